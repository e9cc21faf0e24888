// Fuzzes loading, validation and repair of archive files. The first input byte
// chooses how the rest, an archive image, is used: bit 0 recomputes the header's
// CRC, bit 1 recomputes the CRCs of the directory and table the header names (so
// mutations reach the checks behind the CRCs), bit 2 opens it writable and makes
// a change. Every stream of the loaded archive is then read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/rtl/archive_memdisk.h"
#include "base/rtl/archive_mgr.h"
#include "base/rtl/crc32.h"

namespace {

void FixCrcs(std::vector<uint8_t>& image, uint8_t mode) {
  if (image.size() < ARCHIVE_HEADER_BYTES) return;
  if (mode & 1) StoreU32(image.data() + 12, ArchiveHeaderCrc(image.data()));
  if (!(mode & 2)) return;
  uint64_t offset = LoadU64(image.data() + 16);
  uint64_t bytes = LoadU32(image.data() + 24);
  if (bytes < 96 || offset > image.size() || bytes > image.size() - offset) return;
  uint8_t* table = image.data() + offset;
  uint8_t* dir = table + INDEX_DIRECTORY * ARCHIVE_ENTRY_BYTES;
  uint64_t dirOffset = LoadU64(dir);
  uint64_t dirBytes = LoadU32(dir + 8);
  if (dirOffset <= image.size() && dirBytes <= image.size() - dirOffset)
    StoreU32(dir + 20, Crc32(0, image.data() + dirOffset, dirBytes));
  StoreU32(table + INDEX_MFT * ARCHIVE_ENTRY_BYTES + 20, ArchiveTableCrc(table, bytes));
}

struct Files {
  std::vector<uint32_t> ids;
  static void Add(void* user, uint32_t fileId, uint32_t) {
    static_cast<Files*>(user)->ids.push_back(fileId);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!size) return 0;
  const uint8_t mode = data[0];
  std::vector<uint8_t> image(data + 1, data + size);
  FixCrcs(image, mode);
  const bool writable = mode & 4;

  ArchiveMemDisk disk(image);
  CArchiveMgr* mgr = nullptr;
  disk.onDone = [&mgr](uint32_t code, uint32_t result) { ArchiveOnIoDone(mgr, code, result); };
  // Bit 3: a synchronous read of the load fails (the read number in bits 4..7);
  // a load that fails this way must leave the file as it was.
  if (mode & 8) disk.FailSyncReadsFrom(mode >> 4);
  if (!ArchiveOpen(disk.Size(), writable, disk.Io(writable), &mgr)) {
    if (disk.Image() != image || disk.Queued()) {
      fprintf(stderr, "a failed load changed the file\n");
      abort();
    }
    return 0;
  }
  disk.FailSyncReadsFrom(~uint64_t(0));
  disk.Pump();
  if (const char* fault = ArchiveCheck(mgr)) {
    fprintf(stderr, "inconsistent archive after loading: %s\n", fault);
    if (FILE* f = fopen("archive-fuzz-failure", "wb")) {
      fwrite(data, 1, size, f);
      fclose(f);
    }
    abort();
  }
  if (writable) {
    uint32_t entry;
    const char text[] = "fuzz";
    ArchiveWriteStream(mgr, 0x7FFF0001, 3, &entry, text, sizeof(text), 0);
    ArchiveLink(mgr, 0x7FFF0002, 0x7FFF0001);
    disk.Pump();
  }
  Files files;
  ArchiveForEachFile(mgr, Files::Add, &files);
  std::vector<uint8_t> buffer;
  for (uint32_t id : files.ids) {
    for (uint32_t stream = 0; stream < 256; ++stream) {
      uint32_t entry, bytes, extra, crc;
      if (!ArchiveStreamGetInfo(mgr, id, uint8_t(stream), &entry, &bytes, &extra)) continue;
      buffer.assign(bytes, 0);
      ArchiveReadStream(mgr, entry, buffer.data(), &crc);
      disk.Pump();
      bool hasSize;
      uint32_t uncompressed;
      if (extra <= bytes && Crc32(0, buffer.data(), bytes) == crc)
        ArchiveParseTrailer(buffer.data() + bytes - extra, extra, &hasSize, &uncompressed);
    }
  }
  uint64_t end;
  ArchiveDestroy(mgr, &end);
  return 0;
}
