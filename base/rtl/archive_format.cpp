/*
 * Converts the archive's fixed-size records between structs and little-endian bytes, and checks
 * raw bytes read back from a file. The make functions fill a struct, the encoders write it into a
 * buffer the caller provides, and the decoders copy fields out without judging them. Checking is
 * therefore a separate step: the loader applies the validity, candidate and CRC functions to the
 * raw bytes before it relies on the decoded values. No state is kept between calls.
 */
#include "base/rtl/archive_format.h"

#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/crc32.h"

ArchiveHeader ArchiveHeaderMake(uint32_t blockSize) {
  ArchiveHeader h{};
  memcpy(h.signature, ARCHIVE_SIGNATURE, 4);
  h.headerSize = ARCHIVE_HEADER_BYTES;
  h.blockSize = blockSize;
  uint8_t bytes[ARCHIVE_HEADER_BYTES];
  // Encoding while crc is still 0 is harmless: the checksum stops at byte 11 and the crc field
  // starts at byte 12.
  ArchiveHeaderEncode(h, bytes);
  h.crc = ArchiveHeaderCrc(bytes);
  return h;
}

void ArchiveHeaderEncode(const ArchiveHeader& h, uint8_t out[ARCHIVE_HEADER_BYTES]) {
  memcpy(out, h.signature, 4);
  StoreU32(out + 4, h.headerSize);
  StoreU32(out + 8, h.blockSize);
  StoreU32(out + 12, h.crc);
  ArchiveHeaderEncodeTail(h.tableOffset, h.tableBytes, h.flags, out + 16);
}

// out points at byte 16 of the header, not at its start, so these 16 bytes can be written alone
// without disturbing the CRC.
void ArchiveHeaderEncodeTail(uint64_t tableOffset, uint32_t tableBytes, uint32_t flags,
                             uint8_t out[ARCHIVE_HEADER_TAIL_BYTES]) {
  StoreU64(out, tableOffset);
  StoreU32(out + 8, tableBytes);
  StoreU32(out + 12, flags);
}

ArchiveHeader ArchiveHeaderDecode(const uint8_t in[ARCHIVE_HEADER_BYTES]) {
  ArchiveHeader h;
  memcpy(h.signature, in, 4);
  h.headerSize = LoadU32(in + 4);
  h.blockSize = LoadU32(in + 8);
  h.crc = LoadU32(in + 12);
  h.tableOffset = LoadU64(in + 16);
  h.tableBytes = LoadU32(in + 24);
  h.flags = LoadU32(in + 28);
  return h;
}

uint32_t ArchiveHeaderCrc(const uint8_t in[ARCHIVE_HEADER_BYTES]) { return Crc32(0, in, 12); }

bool ArchiveHeaderIsValid(const uint8_t in[ARCHIVE_HEADER_BYTES]) {
  ArchiveHeader h = ArchiveHeaderDecode(in);
  // Zero needs its own test because 0 & (0 - 1) is 0 and would pass as a power of two. 512 & 511
  // is 0, while 768 & 767 is 512 and fails.
  return !memcmp(h.signature, ARCHIVE_SIGNATURE, 4) && h.headerSize >= ARCHIVE_HEADER_BYTES &&
         h.blockSize && !(h.blockSize & (h.blockSize - 1)) &&
         h.blockSize <= ARCHIVE_MAX_BLOCK_SIZE && h.crc == ArchiveHeaderCrc(in);
}

void ArchiveEntryEncode(const ArchiveEntry& e, uint8_t out[ARCHIVE_ENTRY_BYTES]) {
  StoreU64(out, e.offset);
  StoreU32(out + 8, e.bytes);
  StoreU16(out + 12, e.extra);
  out[14] = e.flags;
  out[15] = e.stream;
  StoreU32(out + 16, e.next);
  StoreU32(out + 20, e.crc);
}

ArchiveEntry ArchiveEntryDecode(const uint8_t in[ARCHIVE_ENTRY_BYTES]) {
  ArchiveEntry e;
  e.offset = LoadU64(in);
  e.bytes = LoadU32(in + 8);
  e.extra = LoadU16(in + 12);
  e.flags = in[14];
  e.stream = in[15];
  e.next = LoadU32(in + 16);
  e.crc = LoadU32(in + 20);
  return e;
}

ArchiveDescriptor ArchiveDescriptorMake(uint32_t generation, uint32_t count) {
  // Zeroing matters: the loader rejects a descriptor whose reserved word is not 0.
  ArchiveDescriptor d{};
  memcpy(d.signature, ARCHIVE_MFT_SIGNATURE, 4);
  d.generation = generation;
  d.count = count;
  return d;
}

void ArchiveDescriptorEncode(const ArchiveDescriptor& d, uint8_t out[ARCHIVE_ENTRY_BYTES]) {
  memcpy(out, d.signature, 4);
  StoreU32(out + 4, d.generation);
  StoreU32(out + 8, d.reserved);
  StoreU32(out + 12, d.count);
  StoreU64(out + 16, d.reserved2);
}

ArchiveDescriptor ArchiveDescriptorDecode(const uint8_t in[ARCHIVE_ENTRY_BYTES]) {
  ArchiveDescriptor d;
  memcpy(d.signature, in, 4);
  d.generation = LoadU32(in + 4);
  d.reserved = LoadU32(in + 8);
  d.count = LoadU32(in + 12);
  d.reserved2 = LoadU64(in + 16);
  return d;
}

// Only a cheap filter for scanning: count has no upper limit here, so the table's size must still
// be checked against the file.
bool ArchiveDescriptorIsCandidate(const uint8_t in[ARCHIVE_ENTRY_BYTES]) {
  return !memcmp(in, ARCHIVE_MFT_SIGNATURE, 4) && LoadU32(in + 8) == 0 &&
         LoadU32(in + 12) >= INDEX_FIRST_FILE;
}

void ArchiveDirRecordEncode(const ArchiveDirRecord& r, uint8_t out[ARCHIVE_DIR_RECORD_BYTES]) {
  StoreU32(out, r.fileId);
  StoreU32(out + 4, r.entry);
}

ArchiveDirRecord ArchiveDirRecordDecode(const uint8_t in[ARCHIVE_DIR_RECORD_BYTES]) {
  return {LoadU32(in), LoadU32(in + 4)};
}

uint32_t ArchiveTableCrc(const uint8_t* table, size_t bytes) {
  constexpr size_t kSkipStart = INDEX_MFT * ARCHIVE_ENTRY_BYTES;       // 72
  constexpr size_t kSkipEnd = (INDEX_MFT + 1) * ARCHIVE_ENTRY_BYTES;   // 96
  ASSERT(bytes >= kSkipEnd);
  // Passing the first CRC as the seed continues it across the gap. A table of exactly 96 bytes
  // adds nothing in the second step.
  return Crc32(Crc32(0, table, kSkipStart), table + kSkipEnd, bytes - kSkipEnd);
}

// The outputs mean something only on true; a size record followed by a bad one leaves them set.
bool ArchiveParseTrailer(const uint8_t* trailer, uint32_t extra, bool* hasSize,
                         uint32_t* uncompressedSize) {
  *hasSize = false;
  *uncompressedSize = 0;
  uint32_t pos = 0;
  // Cannot wrap, since pos never exceeds extra.
  while (extra - pos >= 4) {
    uint16_t bytes = LoadU16(trailer + pos);
    uint16_t tag = LoadU16(trailer + pos + 2);
    // A record shorter than its head cannot be walked.
    if (bytes < 4 || bytes > extra - pos) return false;
    // Tested before the required bit, which this tag also carries.
    if (tag == TRAILER_TAG_UNCOMPRESSED_SIZE) {
      if (bytes != TRAILER_SIZE_RECORD_BYTES) return false;
      *hasSize = true;
      *uncompressedSize = LoadU32(trailer + pos + 4);
    } else if (tag & TRAILER_TAG_REQUIRED) {
      return false;
    }
    pos += bytes;
  }
  // With extra 9 and one 8-byte record, pos stops at 8 and the stray byte makes this false.
  return pos == extra;
}

void ArchiveEncodeSizeTrailer(uint32_t uncompressedSize, uint8_t out[TRAILER_SIZE_RECORD_BYTES]) {
  StoreU16(out, TRAILER_SIZE_RECORD_BYTES);
  StoreU16(out + 2, TRAILER_TAG_UNCOMPRESSED_SIZE);
  StoreU32(out + 4, uncompressedSize);
}
