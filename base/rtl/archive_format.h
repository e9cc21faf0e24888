// The bytes of the local archive file: header, file table entries, table
// descriptor, directory records and stream trailers. Every field is read and
// written one by one, little-endian; nothing here depends on the layout of an
// in-memory record.
#pragma once

#include <cstddef>
#include <cstdint>
#include "base/rtl/endian.h"

constexpr uint32_t ARCHIVE_PROGRAM_ID = 1;
constexpr uint32_t ARCHIVE_HEADER_BYTES = 32;
constexpr uint32_t ARCHIVE_HEADER_TAIL_OFFSET = 16;  // bytes 16..31 are rewritten in place
constexpr uint32_t ARCHIVE_HEADER_TAIL_BYTES = 16;
constexpr uint32_t ARCHIVE_ENTRY_BYTES = 24;
constexpr uint32_t ARCHIVE_DIR_RECORD_BYTES = 8;
constexpr uint32_t ARCHIVE_NEW_BLOCK_SIZE = 512;
constexpr uint32_t ARCHIVE_MAX_BLOCK_SIZE = 65536;

// Header signature: "2" plus the program id, "ZT", 0x1A.
constexpr uint8_t ARCHIVE_SIGNATURE[4] = {uint8_t('2' + ARCHIVE_PROGRAM_ID), 'Z', 'T', 0x1A};
// Table descriptor signature.
constexpr uint8_t ARCHIVE_MFT_SIGNATURE[4] = {'M', 'f', 't', 0x1A};

// Header flags.
enum : uint32_t {
  HEADER_FLAG_MODIFYING = 1,  // a change is in progress
  HEADER_FLAG_CORRUPT = 2,    // corrupt data seen: the next open repairs
};

// Entry flags.
enum : uint8_t {
  FLAG_ENTRY_USED = 1,
  FLAG_FIRST_STREAM = 2,
};

// Reserved entry indexes.
enum : uint32_t {
  INDEX_DESCRIPTOR = 0,
  INDEX_HEADER = 1,
  INDEX_DIRECTORY = 2,
  INDEX_MFT = 3,
  INDEX_FIRST_FILE = 16,
};

// Trailer record tags.
constexpr uint16_t TRAILER_TAG_REQUIRED = 0x8000;  // a reader must understand it
constexpr uint16_t TRAILER_TAG_UNCOMPRESSED_SIZE = 0x8001;
constexpr uint16_t TRAILER_SIZE_RECORD_BYTES = 8;

struct ArchiveHeader {
  uint8_t signature[4];
  uint32_t headerSize;
  uint32_t blockSize;
  uint32_t crc;  // CRC-32 of bytes 0..11
  uint64_t tableOffset;
  uint32_t tableBytes;
  uint32_t flags;
};

struct ArchiveEntry {
  uint64_t offset;  // multiple of the block size; 0 when the item has no bytes
  uint32_t bytes;   // stored bytes
  uint16_t extra;   // trailer length at the end of the stored bytes
  uint8_t flags;
  uint8_t stream;
  uint32_t next;  // next stream entry of the same file, 0 for the last
  uint32_t crc;   // CRC-32 of the stored bytes
};

struct ArchiveDescriptor {
  uint8_t signature[4];
  uint32_t generation;
  uint32_t reserved;  // 0
  uint32_t count;     // entries, reserved ones included
  uint64_t reserved2;  // 0
};

struct ArchiveDirRecord {
  uint32_t fileId;  // 0: free slot
  uint32_t entry;   // first-stream entry
};


// A header for a new archive of the given block size: signature, size 32, block
// size and the CRC of bytes 0..11 filled in; table 0, flags 0.
ArchiveHeader ArchiveHeaderMake(uint32_t blockSize);
void ArchiveHeaderEncode(const ArchiveHeader& header, uint8_t out[ARCHIVE_HEADER_BYTES]);
// Writes the in-place part (bytes 16..31): table offset, table size and flags.
void ArchiveHeaderEncodeTail(uint64_t tableOffset, uint32_t tableBytes, uint32_t flags,
                             uint8_t out[ARCHIVE_HEADER_TAIL_BYTES]);
ArchiveHeader ArchiveHeaderDecode(const uint8_t in[ARCHIVE_HEADER_BYTES]);
// CRC-32 of bytes 0..11 of an encoded header.
uint32_t ArchiveHeaderCrc(const uint8_t in[ARCHIVE_HEADER_BYTES]);
// Whether a header is usable: signature, header size of at least 32, a block
// size that is a power of two up to 65536, and the CRC of bytes 0..11.
bool ArchiveHeaderIsValid(const uint8_t in[ARCHIVE_HEADER_BYTES]);

void ArchiveEntryEncode(const ArchiveEntry& entry, uint8_t out[ARCHIVE_ENTRY_BYTES]);
ArchiveEntry ArchiveEntryDecode(const uint8_t in[ARCHIVE_ENTRY_BYTES]);

ArchiveDescriptor ArchiveDescriptorMake(uint32_t generation, uint32_t count);
void ArchiveDescriptorEncode(const ArchiveDescriptor& d, uint8_t out[ARCHIVE_ENTRY_BYTES]);
ArchiveDescriptor ArchiveDescriptorDecode(const uint8_t in[ARCHIVE_ENTRY_BYTES]);
// A descriptor as a table scan accepts a candidate: signature, 0 in the third
// word, at least 16 entries.
bool ArchiveDescriptorIsCandidate(const uint8_t in[ARCHIVE_ENTRY_BYTES]);

void ArchiveDirRecordEncode(const ArchiveDirRecord& record, uint8_t out[ARCHIVE_DIR_RECORD_BYTES]);
ArchiveDirRecord ArchiveDirRecordDecode(const uint8_t in[ARCHIVE_DIR_RECORD_BYTES]);

// CRC of an encoded file table: bytes 0..71, then bytes 96..end (entry 3, which
// holds this CRC, is left out). bytes is at least 96.
uint32_t ArchiveTableCrc(const uint8_t* table, size_t bytes);

// Walks a stream's trailer (extra bytes at the end of its stored bytes). False
// when the stream is corrupt: an unknown record a reader must understand, a size
// record that is not 8 bytes, a record shorter than its own 4-byte head, or a
// walk that does not end exactly at the trailer's end. hasSize tells whether an
// uncompressed-size record was found (the payload is then compressed).
bool ArchiveParseTrailer(const uint8_t* trailer, uint32_t extra, bool* hasSize,
                         uint32_t* uncompressedSize);
// Encodes the uncompressed-size record {8, 0x8001, size}.
void ArchiveEncodeSizeTrailer(uint32_t uncompressedSize, uint8_t out[TRAILER_SIZE_RECORD_BYTES]);
