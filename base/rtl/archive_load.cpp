// Archive loading, validation and repair. Loading uses only the synchronous
// read; nothing read from the file is trusted before it is checked, and a table
// or directory that fails any check is not used at all. A read that fails (as
// opposed to bytes that fail their checks) stops the load: it neither repairs,
// formats nor commits anything, since the bytes it could not read may be intact.
#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_set>

#include "base/rtl/archive_mgr.h"
#include "base/rtl/assert.h"
#include "base/rtl/crc32.h"
#include "base/rtl/log.h"

namespace {

constexpr uint32_t kRepairBufferBytes = 1u << 20;
constexpr uint64_t kMaxTableBytes = 0xFFFFFFFFu;

// Reads now; false (with loadError set) when this or an earlier read failed.
bool ReadSync(CArchiveMgr* mgr, uint64_t offset, void* buffer, uint32_t bytes) {
  if (mgr->loadError) return false;
  if (uint32_t error = mgr->io.readSync(mgr->io.user, offset, buffer, bytes)) {
    mgr->loadError = error;
    LogMsg(1, u"Reading the archive failed at offset %llu (result %u)",
           static_cast<unsigned long long>(offset), error);
    return false;
  }
  return true;
}

bool IsUsed(const ArchiveEntry& e) { return e.flags & FLAG_ENTRY_USED; }
bool IsFirst(const ArchiveEntry& e) {
  return (e.flags & (FLAG_ENTRY_USED | FLAG_FIRST_STREAM)) ==
         (FLAG_ENTRY_USED | FLAG_FIRST_STREAM);
}

bool IsReservedEntryValid(const ArchiveEntry& e) {
  return !e.extra && e.flags == (FLAG_ENTRY_USED | FLAG_FIRST_STREAM) && !e.stream && !e.next;
}

// Chains: every used entry from 16 on leads through used entries within
// 16..count-1 to 0 with no cycle; no entry is reached from two entries (chains
// never share an entry) and no chain reaches a first-stream entry; a file's
// chain holds no stream number twice.
bool ChainsAreValid(const TArray<ArchiveEntry>& table) {
  const uint32_t count = table.Count();
  std::vector<uint8_t> reached(count, 0);
  for (uint32_t i = INDEX_FIRST_FILE; i < count; ++i) {
    const ArchiveEntry& e = table[i];
    if (!IsUsed(e) || !e.next) continue;
    uint32_t n = e.next;
    if (n < INDEX_FIRST_FILE || n >= count) return false;
    if (!IsUsed(table[n]) || (table[n].flags & FLAG_FIRST_STREAM) || reached[n]) return false;
    reached[n] = 1;
  }
  // Every chain now is a simple path or a cycle; walking from every entry that
  // nothing reaches visits all but the cycles.
  uint32_t visited = 0, used = 0;
  for (uint32_t head = INDEX_FIRST_FILE; head < count; ++head) {
    if (!IsUsed(table[head])) continue;
    used++;
    if (reached[head]) continue;
    bool seen[256] = {};
    bool file = table[head].flags & FLAG_FIRST_STREAM;
    for (uint32_t j = head; j; j = table[j].next) {
      visited++;
      if (file && seen[table[j].stream]) return false;
      seen[table[j].stream] = true;
    }
  }
  return visited == used;
}

}  // namespace

bool ArchiveBuildFreeSpace(CArchiveMgr* mgr, uint64_t fileSize) {
  std::vector<ArchiveSpace> items;
  for (uint32_t i = INDEX_HEADER; i < mgr->table.Count(); ++i) {
    const ArchiveEntry& e = mgr->table[i];
    if (e.bytes) items.push_back({e.offset, e.bytes});
  }
  std::sort(items.begin(), items.end(),
            [](const ArchiveSpace& a, const ArchiveSpace& b) { return a.offset < b.offset; });
  uint64_t end = 0;
  for (const ArchiveSpace& s : items) {
    if (s.offset < end || s.offset > fileSize || s.bytes > fileSize - s.offset) return false;
    if (s.offset > end) ArchiveAddFreeSpace(mgr, end, s.offset - end);
    end = ArchiveRoundUp(mgr, s.offset + s.bytes);
  }
  mgr->spaceEnd = end;
  return true;
}

namespace {

bool LoadTableChecked(CArchiveMgr* mgr, uint64_t offset, uint64_t bytes, uint64_t fileSize,
                      uint32_t* generation) {
  const uint64_t reservedBytes = uint64_t(INDEX_FIRST_FILE) * ARCHIVE_ENTRY_BYTES;
  if (bytes % ARCHIVE_ENTRY_BYTES || bytes < reservedBytes || bytes > kMaxTableBytes) return false;
  if (offset > fileSize || bytes > fileSize - offset) return false;
  const uint32_t count = uint32_t(bytes / ARCHIVE_ENTRY_BYTES);

  std::vector<uint8_t> raw(reservedBytes);
  if (!ReadSync(mgr, offset, raw.data(), uint32_t(reservedBytes))) return false;
  ArchiveDescriptor d = ArchiveDescriptorDecode(raw.data());
  if (memcmp(d.signature, ARCHIVE_MFT_SIGNATURE, 4) || d.reserved || d.count != count)
    return false;
  *generation = d.generation;

  ArchiveEntry reserved[INDEX_MFT + 1];
  for (uint32_t i = INDEX_HEADER; i <= INDEX_MFT; ++i) {
    reserved[i] = ArchiveEntryDecode(raw.data() + i * ARCHIVE_ENTRY_BYTES);
    if (!IsReservedEntryValid(reserved[i])) return false;
  }
  if (reserved[INDEX_HEADER].offset || reserved[INDEX_HEADER].bytes != ARCHIVE_HEADER_BYTES)
    return false;
  if (reserved[INDEX_MFT].offset != offset || reserved[INDEX_MFT].bytes != bytes) return false;

  raw.resize(bytes);
  if (bytes > reservedBytes &&
      !ReadSync(mgr, offset + reservedBytes, raw.data() + reservedBytes,
                uint32_t(bytes - reservedBytes)))
    return false;
  if (ArchiveTableCrc(raw.data(), raw.size()) != reserved[INDEX_MFT].crc) return false;

  ArchiveSetCountZero(mgr->table, count);
  for (uint32_t i = INDEX_HEADER; i < count; ++i) {
    ArchiveEntry e = ArchiveEntryDecode(raw.data() + size_t(i) * ARCHIVE_ENTRY_BYTES);
    if (e.bytes && (e.offset & (mgr->blockSize - 1))) return false;
    if (e.bytes && (e.offset > fileSize || e.bytes > fileSize - e.offset)) return false;
    // (A stream whose trailer is longer than its stored bytes stays in the
    // table: that stream alone reads as corrupt.)
    mgr->table[i] = e;
  }
  if (!ChainsAreValid(mgr->table)) return false;
  for (uint32_t i = INDEX_FIRST_FILE; i < count; ++i)
    if (!IsUsed(mgr->table[i])) mgr->freeEntries.Add(i);
  return ArchiveBuildFreeSpace(mgr, fileSize);
}

// Removes every id naming entry (a record that names no file's first entry).
void DropDirEntry(CArchiveMgr* mgr, uint32_t entry, const std::vector<uint32_t>& slots) {
  LogMsg(2, u"Entry %u exists in directory but not mft", entry);
  for (uint32_t slot : slots) {
    mgr->slots[slot] = {0, 0};
    mgr->freeSlots.Add(slot);
  }
}

// The directory for a loaded table: none when no file entry is used, else entry 2's.
bool LoadDirectoryForTable(CArchiveMgr* mgr) {
  bool anyUsed = false;
  for (uint32_t i = INDEX_FIRST_FILE; i < mgr->table.Count() && !anyUsed; ++i)
    anyUsed = IsUsed(mgr->table[i]);
  if (!anyUsed) {
    ArchiveResetDirectory(mgr);
    return true;
  }
  const ArchiveEntry& dir = mgr->table[INDEX_DIRECTORY];
  if (!dir.bytes || dir.extra) return false;
  return ArchiveLoadDirectory(mgr, dir.offset, dir.bytes, dir.crc);
}

bool LoadTableAndDirectory(CArchiveMgr* mgr, uint64_t offset, uint64_t bytes, uint64_t fileSize,
                           uint32_t* generation) {
  return ArchiveLoadTable(mgr, offset, bytes, fileSize, generation) &&
         LoadDirectoryForTable(mgr);
}

struct Progress {
  CArchiveMgr* mgr;
  uint32_t done;
  uint32_t total;
  void Step() {
    if (mgr->io.progress) mgr->io.progress(mgr->io.user, done, total);
    done++;
  }
};

// Finds the newest intact table in the file and loads it with its directory.
bool ScanForTable(CArchiveMgr* mgr, uint64_t fileSize, Progress& progress) {
  if (!fileSize) return false;
  std::vector<uint8_t> piece(std::min<uint64_t>(kRepairBufferBytes, fileSize));
  bool found = false, loadedIsBest = false;
  uint32_t bestGeneration = 0;
  uint64_t bestOffset = 0, bestBytes = 0;
  for (uint64_t at = 0; at < fileSize; at += kRepairBufferBytes) {
    uint32_t len = uint32_t(std::min<uint64_t>(kRepairBufferBytes, fileSize - at));
    progress.Step();
    if (!ReadSync(mgr, at, piece.data(), len)) return false;
    for (uint64_t pos = 0; pos + ARCHIVE_ENTRY_BYTES <= len; pos += mgr->blockSize) {
      if (!ArchiveDescriptorIsCandidate(piece.data() + pos)) continue;
      uint64_t bytes = uint64_t(LoadU32(piece.data() + pos + 12)) * ARCHIVE_ENTRY_BYTES;
      uint32_t generation;
      bool ok = LoadTableAndDirectory(mgr, at + pos, bytes, fileSize, &generation);
      if (mgr->loadError) return false;
      if (ok && (!found || int32_t(generation - bestGeneration) >= 1)) {
        found = true;
        loadedIsBest = true;
        bestGeneration = generation;
        bestOffset = at + pos;
        bestBytes = bytes;
      } else {
        loadedIsBest = false;
      }
    }
  }
  if (!found) return false;
  uint32_t generation;
  if (!loadedIsBest && !LoadTableAndDirectory(mgr, bestOffset, bestBytes, fileSize, &generation))
    return false;
  mgr->generation = bestGeneration;
  mgr->header.tableOffset = bestOffset;
  mgr->header.tableBytes = uint32_t(bestBytes);
  return true;
}

// Drops the whole file that holds entry: its chain and every id naming it. An
// entry that no file's chain reaches goes with the chain it heads.
void DropFileOf(CArchiveMgr* mgr, uint32_t entry, const std::vector<uint32_t>& prev) {
  uint32_t head = entry;
  while (prev[head]) head = prev[head];
  if (!IsFirst(mgr->table[head])) {
    for (uint32_t i = head; i;) {
      uint32_t next = mgr->table[i].next;
      ArchiveEntryFree(mgr, i);
      i = next;
    }
    return;
  }
  if (head < mgr->entryLinks.Count()) {
    while (uint32_t id = mgr->entryLinks[head].headId) {
      uint32_t freedEntry;
      ArchiveDirRemove(mgr, id, &freedEntry);
      if (freedEntry) {
        ArchiveEntryFreeChain(mgr, freedEntry);
        return;
      }
    }
  }
  ArchiveEntryFreeChain(mgr, head);
}

// Verifies every stream's stored bytes against its CRC; damaged files are dropped.
void CheckFiles(CArchiveMgr* mgr, uint64_t fileSize, Progress& progress, uint32_t filePart) {
  const uint32_t count = mgr->table.Count();
  std::vector<uint32_t> prev(count, 0);
  for (uint32_t i = INDEX_FIRST_FILE; i < count; ++i)
    if (IsUsed(mgr->table[i]) && mgr->table[i].next) prev[mgr->table[i].next] = i;
  std::vector<uint8_t> buffer;
  const uint32_t fileStart = progress.done;
  for (uint32_t i = INDEX_FIRST_FILE; i < mgr->table.Count(); ++i) {
    if (uint64_t(i) * 65536 / count >= uint64_t(progress.done - fileStart) * 65536 / filePart)
      progress.Step();
    const ArchiveEntry e = mgr->table[i];
    if (!IsUsed(e)) continue;
    uint32_t crc = 0;
    if (e.bytes && e.offset <= fileSize && e.bytes <= fileSize - e.offset) {
      buffer.resize(std::min<uint32_t>(e.bytes, kRepairBufferBytes));
      for (uint32_t done = 0; done < e.bytes;) {
        uint32_t n = std::min<uint32_t>(e.bytes - done, kRepairBufferBytes);
        if (!ReadSync(mgr, e.offset + done, buffer.data(), n)) return;
        crc = Crc32(crc, buffer.data(), n);
        done += n;
      }
    }
    // A stream whose trailer is longer than its stored bytes cannot be read.
    if (crc != e.crc || e.extra > e.bytes) DropFileOf(mgr, i, prev);
  }
}

}  // namespace

bool ArchiveLoadTable(CArchiveMgr* mgr, uint64_t offset, uint64_t bytes, uint64_t fileSize,
                      uint32_t* generation) {
  ArchiveResetTable(mgr);
  ArchiveResetDirectory(mgr);
  if (LoadTableChecked(mgr, offset, bytes, fileSize, generation)) return true;
  ArchiveResetTable(mgr);
  return false;
}

bool ArchiveLoadDirectory(CArchiveMgr* mgr, uint64_t offset, uint32_t bytes, uint32_t crc) {
  ArchiveResetDirectory(mgr);
  if (bytes % ARCHIVE_DIR_RECORD_BYTES) return false;
  std::vector<uint8_t> raw(bytes);
  if (bytes && !ReadSync(mgr, offset, raw.data(), bytes)) return false;
  if (Crc32(0, raw.data(), bytes) != crc) return false;

  const uint32_t slotCount = bytes / ARCHIVE_DIR_RECORD_BYTES;
  const uint32_t count = mgr->table.Count();
  ArchiveSetCountZero(mgr->slots, slotCount);
  std::unordered_set<uint32_t> seen;
  // Records naming no possible file entry, by entry: dropped after the checks.
  std::map<uint32_t, std::vector<uint32_t>> outside;
  for (uint32_t s = 0; s < slotCount; ++s) {
    ArchiveDirRecord r = ArchiveDirRecordDecode(raw.data() + size_t(s) * ARCHIVE_DIR_RECORD_BYTES);
    mgr->slots[s] = {0, 0};
    if (!r.fileId) continue;
    if (!seen.insert(r.fileId).second) {
      ArchiveResetDirectory(mgr);
      return false;
    }
    // Entry 0 and entries of 2^31 and above stand for no file at all.
    if (!r.entry || r.entry >= 0x80000000u) continue;
    if (r.entry < INDEX_FIRST_FILE || r.entry >= count) {
      mgr->slots[s] = r;
      outside[r.entry].push_back(s);
      continue;
    }
  }
  // Free slots in index order; then every record naming a possible entry.
  ArchiveSetCountZero(mgr->entryLinks, count);
  for (uint32_t s = 0; s < slotCount; ++s) {
    ArchiveDirRecord r = ArchiveDirRecordDecode(raw.data() + size_t(s) * ARCHIVE_DIR_RECORD_BYTES);
    bool inside = r.fileId && r.entry >= INDEX_FIRST_FILE && r.entry < count;
    if (!inside) {
      if (!mgr->slots[s].fileId) mgr->freeSlots.Add(s);
      continue;
    }
    mgr->slots[s] = r;
    ArchiveEntryLinks& links = mgr->entryLinks[r.entry];
    mgr->ids[r.fileId] = {s, r.entry, 0, links.headId};
    if (links.headId) mgr->ids[links.headId].prevId = r.fileId;
    links.headId = r.fileId;
    links.refCount++;
  }

  // Cross-check with the table in increasing entry order.
  auto it = outside.begin();
  for (; it != outside.end() && it->first < INDEX_FIRST_FILE; ++it)
    DropDirEntry(mgr, it->first, it->second);
  // Decided on the table as loaded: freeing a chain may free (and cut off) an
  // entry that a record names later in the walk.
  std::vector<uint8_t> isFirst(count, 0);
  for (uint32_t e = INDEX_FIRST_FILE; e < count; ++e) isFirst[e] = IsFirst(mgr->table[e]);
  for (uint32_t e = INDEX_FIRST_FILE; e < count; ++e) {
    bool named = mgr->entryLinks[e].refCount != 0;
    bool first = isFirst[e];
    if (named && !first) {
      LogMsg(2, u"Entry %u exists in directory but not mft", e);
      while (uint32_t id = mgr->entryLinks[e].headId) {
        uint32_t freedEntry;
        ArchiveDirRemove(mgr, id, &freedEntry);
      }
    } else if (!named && first) {
      LogMsg(2, u"Entry %u exists in mft but not directory", e);
      ArchiveEntryFreeChain(mgr, e);
    }
  }
  for (; it != outside.end(); ++it) DropDirEntry(mgr, it->first, it->second);
  // Dropped records leave free slots; trailing ones are cut off.
  while (!mgr->slots.Empty() && !mgr->slots.Last()->fileId) mgr->slots.Cut(mgr->slots.Count() - 1);
  unsigned kept = 0;
  for (uint32_t s : mgr->freeSlots)
    if (s < mgr->slots.Count()) mgr->freeSlots[kept++] = s;
  mgr->freeSlots.Cut(kept);
  return true;
}

bool ArchiveLoad(CArchiveMgr* mgr, uint64_t fileSize, bool writable) {
  ArchiveResetTable(mgr);
  ArchiveResetDirectory(mgr);
  if (fileSize < ARCHIVE_HEADER_BYTES) return false;
  uint8_t raw[ARCHIVE_HEADER_BYTES];
  if (!ReadSync(mgr, 0, raw, sizeof(raw))) return false;
  const bool headerOk = ArchiveHeaderIsValid(raw);
  ArchiveHeader h = ArchiveHeaderDecode(raw);
  if (headerOk) {
    mgr->header = h;
    mgr->blockSize = h.blockSize;
  } else {
    // The header shares its sector with the in-place writes of bytes 16..31, so
    // damage there must not cost the content: look for the newest table.
    mgr->header = ArchiveHeaderMake(ARCHIVE_NEW_BLOCK_SIZE);
    mgr->blockSize = ARCHIVE_NEW_BLOCK_SIZE;
  }
  bool repair = !headerOk || (h.flags & HEADER_FLAG_CORRUPT) || h.tableOffset > fileSize ||
                h.tableBytes > fileSize - h.tableOffset;
  mgr->header.flags &= ~(HEADER_FLAG_MODIFYING | HEADER_FLAG_CORRUPT);

  bool scan = true;
  if (headerOk && h.tableBytes) {
    uint32_t generation;
    bool loaded = LoadTableAndDirectory(mgr, h.tableOffset, h.tableBytes, fileSize, &generation);
    if (mgr->loadError) return false;
    if (loaded) {
      mgr->generation = generation;
      mgr->committedTableOffset = h.tableOffset;
      mgr->committedTableBytes = h.tableBytes;
      mgr->skipGeneration = true;
      if (!repair) return true;
      scan = false;
    }
  }

  // Repair.
  LogMsg(1, u"Repairing corrupt archive");
  const uint32_t mib = uint32_t((fileSize + kRepairBufferBytes - 1) / kRepairBufferBytes);
  const uint32_t filePart = std::max<uint32_t>(mib, 10);
  const uint32_t tablePart = scan ? mib : 0;
  Progress progress = {mgr, 0, tablePart + filePart};
  if (scan) {
    if (!ScanForTable(mgr, fileSize, progress)) {
      ArchiveResetTable(mgr);
      ArchiveResetDirectory(mgr);
      return false;
    }
    // What the header on disk names is unknown; a failure falls back to the table found.
    mgr->committedTableOffset = mgr->header.tableOffset;
    mgr->committedTableBytes = mgr->header.tableBytes;
    mgr->skipGeneration = true;
  }
  progress.done = tablePart;
  CheckFiles(mgr, fileSize, progress, filePart);
  if (mgr->loadError) {
    ArchiveResetTable(mgr);
    ArchiveResetDirectory(mgr);
    return false;
  }
  if (mgr->io.progress) mgr->io.progress(mgr->io.user, progress.total, progress.total);
  if (writable) {
    // Committed by ArchiveOpenFinish.
    mgr->headerStartBad = !headerOk;
    mgr->repairPending = true;
    mgr->repairCommitPending = true;
  }
  return true;
}

const char* ArchiveCheck(CArchiveMgr* mgr) {
  const uint32_t count = mgr->table.Count();
  if (count < INDEX_FIRST_FILE) return "table shorter than the reserved entries";
  for (const auto& [id, d] : mgr->ids) {
    if (d.slot >= mgr->slots.Count() || mgr->slots[d.slot].fileId != id ||
        mgr->slots[d.slot].entry != d.entry)
      return "id without its slot";
    if (d.entry < INDEX_FIRST_FILE || d.entry >= count || !IsFirst(mgr->table[d.entry]))
      return "id naming no first-stream entry";
  }
  size_t usedSlots = 0;
  for (const ArchiveDirRecord& r : mgr->slots) usedSlots += r.fileId != 0;
  if (usedSlots != mgr->ids.size()) return "slot without its id";
  if (!ChainsAreValid(mgr->table)) return "invalid chains";
  std::vector<uint8_t> isFree(count, 0);
  for (uint32_t i : mgr->freeEntries) {
    if (i < INDEX_FIRST_FILE || i >= count || IsUsed(mgr->table[i]) || isFree[i])
      return "bad free entry";
    isFree[i] = 1;
  }
  std::vector<ArchiveSpace> items;
  for (uint32_t i = INDEX_HEADER; i < count; ++i)
    if (mgr->table[i].bytes)
      items.push_back({mgr->table[i].offset, ArchiveRoundUp(mgr, mgr->table[i].bytes)});
  for (ArchiveSpaceList* list : {&mgr->freed, &mgr->waiting})
    for (ArchiveSpaceNode* n = list->head; n; n = n->next) items.push_back(n->space);
  CBTreeIter it;
  it.Init();
  uint32_t freeCount = 0;
  for (void* p = it.Last(&mgr->freeByOffset); p; p = it.Prev(), ++freeCount)
    items.push_back(*static_cast<ArchiveSpace*>(p));
  if (freeCount != mgr->freeBySize.Count()) return "free sets differ";
  std::sort(items.begin(), items.end(),
            [](const ArchiveSpace& a, const ArchiveSpace& b) { return a.offset < b.offset; });
  uint64_t end = 0;
  for (const ArchiveSpace& s : items) {
    if (s.offset < end) return "overlapping spaces";
    end = s.offset + s.bytes;
  }
  if (end > mgr->spaceEnd) return "space beyond the space end";
  return nullptr;
}
