// Test helpers: an archive manager over the in-memory disk, and the content of
// an archive image read back through the file table.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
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
  // Every file with its streams, read from the disk's image; checkCrc expects
  // every stream to match its stored CRC.
  ArchiveContent Content(bool checkCrc = true);
};

inline ArchiveContent TestArchive::Content(bool checkCrc) {
  ArchiveContent content;
  for (const ArchiveDirRecord& r : mgr->slots) {
    if (!r.fileId) continue;
    for (uint32_t i = r.entry; i; i = mgr->table[i].next) {
      const ArchiveEntry& e = mgr->table[i];
      std::string data(e.bytes, '\0');
      const auto& image = disk.Image();
      for (uint32_t k = 0; k < e.bytes && e.offset + k < image.size(); ++k)
        data[k] = char(image[e.offset + k]);
      if (checkCrc) {
        EXPECT_EQ(Crc32(0, data.data(), data.size()), e.crc) << "file " << r.fileId;
      }
      content[r.fileId][e.stream] = data;
    }
  }
  return content;
}

// One line per stream: "id:stream:length:crc", for readable comparisons.
inline std::string Summary(const ArchiveContent& content) {
  std::string s;
  for (const auto& [id, streams] : content)
    for (const auto& [stream, data] : streams)
      s += std::to_string(id) + ":" + std::to_string(stream) + ":" + std::to_string(data.size()) +
           ":" + std::to_string(Crc32(0, data.data(), data.size())) + "\n";
  return s;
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

// The table and directory an archive image's header names, decoded for editing;
// Build() writes them back in place with their CRCs recomputed.
struct ImageTables {
  std::vector<uint8_t> image;
  uint64_t tableOffset = 0;
  std::vector<ArchiveEntry> entries;
  ArchiveDescriptor descriptor = {};
  std::vector<ArchiveDirRecord> dir;

  explicit ImageTables(std::vector<uint8_t> img) : image(std::move(img)) {
    tableOffset = LoadU64(image.data() + 16);
    uint32_t bytes = LoadU32(image.data() + 24);
    descriptor = ArchiveDescriptorDecode(image.data() + tableOffset);
    for (uint32_t i = 0; i < bytes / ARCHIVE_ENTRY_BYTES; ++i)
      entries.push_back(ArchiveEntryDecode(image.data() + tableOffset + i * ARCHIVE_ENTRY_BYTES));
    const ArchiveEntry& d = entries[INDEX_DIRECTORY];
    for (uint32_t i = 0; i < d.bytes / ARCHIVE_DIR_RECORD_BYTES; ++i)
      dir.push_back(ArchiveDirRecordDecode(image.data() + d.offset + i * ARCHIVE_DIR_RECORD_BYTES));
  }
  // The entry of a file's stream, by walking the directory and the chain.
  uint32_t StreamEntry(uint32_t fileId, uint8_t stream) const {
    for (const ArchiveDirRecord& r : dir)
      if (r.fileId == fileId)
        for (uint32_t i = r.entry; i; i = entries[i].next)
          if (entries[i].stream == stream) return i;
    return 0;
  }
  std::vector<uint8_t> Build(bool fixCrcs = true) {
    std::vector<uint8_t> out = image;
    ArchiveEntry& d = entries[INDEX_DIRECTORY];
    std::vector<uint8_t> dirBytes(dir.size() * ARCHIVE_DIR_RECORD_BYTES);
    for (size_t i = 0; i < dir.size(); ++i)
      ArchiveDirRecordEncode(dir[i], dirBytes.data() + i * ARCHIVE_DIR_RECORD_BYTES);
    if (fixCrcs) d.crc = Crc32(0, dirBytes.data(), dirBytes.size());
    if (!dirBytes.empty() && d.offset + dirBytes.size() <= out.size())
      memcpy(out.data() + d.offset, dirBytes.data(), dirBytes.size());
    std::vector<uint8_t> table(entries.size() * ARCHIVE_ENTRY_BYTES);
    ArchiveDescriptorEncode(descriptor, table.data());
    for (size_t i = 1; i < entries.size(); ++i)
      ArchiveEntryEncode(entries[i], table.data() + i * ARCHIVE_ENTRY_BYTES);
    if (fixCrcs) {
      entries[INDEX_MFT].crc = ArchiveTableCrc(table.data(), table.size());
      ArchiveEntryEncode(entries[INDEX_MFT], table.data() + INDEX_MFT * ARCHIVE_ENTRY_BYTES);
    }
    if (out.size() < tableOffset + table.size()) out.resize(tableOffset + table.size());
    memcpy(out.data() + tableOffset, table.data(), table.size());
    return out;
  }
};
