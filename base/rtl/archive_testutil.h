// Test helpers: an archive manager over the in-memory disk, and the content of
// an archive image read back through the file table.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/rtl/archive_memdisk.h"
#include "base/rtl/archive_mgr.h"
#include "base/rtl/crc32.h"
#include "base/rtl/log.h"

// file id -> stream -> bytes
using ArchiveContent = std::map<uint32_t, std::map<uint8_t, std::string>>;

struct TestArchive {
  ArchiveMemDisk disk;
  CArchiveMgr* mgr = nullptr;

  explicit TestArchive(std::vector<uint8_t> image = {}) : disk(std::move(image)) {
    disk.onDone = [this](uint32_t code, uint32_t result) { ArchiveOnIoDone(mgr, code, result); };
  }
  ~TestArchive() { Close(); }
  bool Open(bool writable = true) {
    return ArchiveOpen(disk.Size(), writable, disk.Io(writable), &mgr);
  }
  void Close() {
    if (!mgr) return;
    disk.Pump();
    uint64_t end;
    ArchiveDestroy(mgr, &end);
    mgr = nullptr;
  }
  uint32_t Write(uint32_t fileId, uint8_t stream, const std::string& data) {
    uint32_t entry;
    ArchiveWriteStream(mgr, fileId, stream, &entry, data.data(), uint32_t(data.size()), 0);
    return entry;
  }
  // Reads a stream through the asynchronous read; "<missing>" or "<corrupt>".
  std::string Read(uint32_t fileId, uint8_t stream) {
    uint32_t entry, bytes, extra, crc;
    if (!ArchiveStreamGetInfo(mgr, fileId, stream, &entry, &bytes, &extra)) return "<missing>";
    std::string data(bytes, '\0');
    ArchiveReadStream(mgr, entry, data.data(), &crc);
    disk.Pump();
    return Crc32(0, data.data(), data.size()) == crc ? data : "<corrupt>";
  }
  ArchiveContent Content();
};

// Every file of the manager, its streams read from the disk's current image.
inline ArchiveContent TestArchive::Content() {
  ArchiveContent content;
  for (const ArchiveDirRecord& r : mgr->slots) {
    if (!r.fileId) continue;
    for (uint32_t i = r.entry; i; i = mgr->table[i].next) {
      const ArchiveEntry& e = mgr->table[i];
      std::string data(e.bytes, '\0');
      const auto& image = disk.Image();
      for (uint32_t k = 0; k < e.bytes && e.offset + k < image.size(); ++k)
        data[k] = char(image[e.offset + k]);
      EXPECT_EQ(Crc32(0, data.data(), data.size()), e.crc) << "file " << r.fileId;
      content[r.fileId][e.stream] = data;
    }
  }
  return content;
}

inline std::string Bytes(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char(seed + i * 7 + (i >> 8));
  return s;
}

// Collects the log's messages from its creation on.
struct TestLog {
  LogQueue* queue = LogQueueCreate(0);
  ~TestLog() { LogQueueDestroy(queue); }
  // "severity:text" of every message since the last call.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    int severity;
    while (const wchar* text = LogQueueNext(queue, &severity)) {
      std::string s = std::to_string(severity) + ":";
      for (; *text; ++text) s += char(*text);
      out.push_back(s);
    }
    return out;
  }
};
