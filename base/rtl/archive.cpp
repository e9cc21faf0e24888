// Archive manager: directory, space allocation and commit.
#include <algorithm>
#include <cstring>

#include "base/os/exe/exe.h"
#include "base/os/exe/mem.h"
#include "base/rtl/archive_mgr.h"
#include "base/rtl/assert.h"
#include "base/rtl/crc32.h"
#include "base/rtl/log.h"

namespace {

// Keeps an archive's entry table, file directory and free space in memory and commits changes so
// that the header on disk keeps naming a complete table. Changes go through ArchiveMarkDirty, put
// new data in unused space and queue the replaced space. ArchiveCommit writes the directory and
// table, then ArchiveOnIoDone moves writeState from STATE_TABLE_WRITTEN through
// STATE_HEADER_WRITTEN back to STATE_READY as the flush and barrier complete. Space queued before
// a commit becomes reusable after that commit's barrier. The first I/O failure sets ioFailed,
// which stops further commits for the session.
constexpr uint32_t kMaxSpareNodes = 16;

// Equal sizes fall back to the offset, so two free spaces of the same length stay distinct items
// and Remove takes out the right one. The order also makes FindNotBelow with offset 0 return the
// smallest space that is large enough, the lowest placed one among equals.
int CompareBySize(const void* a, const void* b, uintptr_t) {
  const ArchiveSpace* x = static_cast<const ArchiveSpace*>(a);
  const ArchiveSpace* y = static_cast<const ArchiveSpace*>(b);
  if (x->bytes != y->bytes) return x->bytes < y->bytes ? -1 : 1;
  if (x->offset != y->offset) return x->offset < y->offset ? -1 : 1;
  return 0;
}

int CompareByOffset(const void* a, const void* b, uintptr_t) {
  const ArchiveSpace* x = static_cast<const ArchiveSpace*>(a);
  const ArchiveSpace* y = static_cast<const ArchiveSpace*>(b);
  if (x->offset != y->offset) return x->offset < y->offset ? -1 : 1;
  if (x->bytes != y->bytes) return x->bytes < y->bytes ? -1 : 1;
  return 0;
}

// Matches the free space that ends where the key begins.
int CompareEndsAt(const void* key, const void* item, uintptr_t) {
  // The tree is ordered by offset, not by end, but the search still works: free spaces do not
  // overlap, so their ends rise in the same order as their offsets.
  uint64_t at = static_cast<const ArchiveSpace*>(key)->offset;
  const ArchiveSpace* s = static_cast<const ArchiveSpace*>(item);
  uint64_t end = s->offset + s->bytes;
  return at < end ? -1 : at > end ? 1 : 0;
}

// Matches the free space that begins where the key ends.
int CompareStartsAt(const void* key, const void* item, uintptr_t) {
  const ArchiveSpace* k = static_cast<const ArchiveSpace*>(key);
  uint64_t at = k->offset + k->bytes;
  uint64_t start = static_cast<const ArchiveSpace*>(item)->offset;
  return at < start ? -1 : at > start ? 1 : 0;
}

// Both trees hold the same set of spaces under two orders, so a space must leave or enter them
// together.
void RemoveFree(CArchiveMgr* mgr, const ArchiveSpace& s) {
  ArchiveSpace copy = s;  // s may point into the tree
  mgr->freeBySize.Remove(&copy);
  mgr->freeByOffset.Remove(&copy);
}

void WriteHeaderTail(CArchiveMgr* mgr, uint64_t tableOffset, uint32_t tableBytes, uint32_t flags) {
  uint8_t tail[ARCHIVE_HEADER_TAIL_BYTES];
  ArchiveHeaderEncodeTail(tableOffset, tableBytes, flags, tail);
  mgr->io.write(mgr->io.user, ARCHIVE_HEADER_TAIL_OFFSET, tail, sizeof(tail));
}

// While a repair is not yet committed, the corrupt flag goes to disk with each header written
// through here, without being set in header.flags. ArchiveOnIoDone clears repairPending after the
// barrier, so the next header write drops it unless ArchiveMarkCorrupt set it too.
uint32_t DiskFlags(const CArchiveMgr* mgr) {
  return mgr->header.flags | (mgr->repairPending ? uint32_t(HEADER_FLAG_CORRUPT) : 0u);
}

// Writes bytes 16..31 naming the table the header fields name.
void WriteHeader(CArchiveMgr* mgr) {
  WriteHeaderTail(mgr, mgr->header.tableOffset, mgr->header.tableBytes, DiskFlags(mgr));
}

void ArchiveFail(CArchiveMgr* mgr, uint32_t result);

// After a header that failed its checks, bytes 0..15 are written anew before
// anything else names a table.
void RewriteHeaderStart(CArchiveMgr* mgr) {
  // Cleared before the write, so this runs once per bad header. The write is synchronous because
  // the caller writes the tail next, and a tail behind a bad start would name a table that the
  // header checks reject.
  if (!mgr->headerStartBad) return;
  mgr->headerStartBad = false;
  ArchiveHeader fresh = ArchiveHeaderMake(mgr->blockSize);
  uint8_t bytes[ARCHIVE_HEADER_BYTES];
  ArchiveHeaderEncode(fresh, bytes);
  if (uint32_t result = mgr->io.writeSync(mgr->io.user, 0, bytes, ARCHIVE_HEADER_TAIL_OFFSET)) {
    ArchiveFail(mgr, result);
    return;
  }
  // Only the fields stored in bytes 0..15 are taken over. The table position and flags in
  // mgr->header stay, since WriteHeader still needs them.
  memcpy(mgr->header.signature, fresh.signature, 4);
  mgr->header.headerSize = fresh.headerSize;
  mgr->header.blockSize = fresh.blockSize;
  mgr->header.crc = fresh.crc;
}

// A write or flush failed: later data may be lost even if a later flush reports
// success, so the header must keep naming the last table known to be on disk.
void ArchiveFail(CArchiveMgr* mgr, uint32_t result) {
  // The first failure wins: ioError keeps its code. ioFailed is set before the writes below, so if
  // they fail as well, the call that reports it ends here.
  if (mgr->ioFailed) return;
  mgr->ioFailed = true;
  mgr->ioError = result;
  mgr->writeState = STATE_READY;
  LogMsg(1, u"Archive write failed: changes since the last commit are lost");
  if (!ArchiveIsWritable(mgr)) return;
  // Best effort: make the next open verify every file.
  WriteHeaderTail(mgr, mgr->committedTableOffset, mgr->committedTableBytes,
                  mgr->header.flags | HEADER_FLAG_MODIFYING | HEADER_FLAG_CORRUPT);
  mgr->io.flush(mgr->io.user);
}

// The end of the region the table names (the table itself included).
uint64_t TableEnd(const CArchiveMgr* mgr) {
  uint64_t end = 0;
  for (const ArchiveEntry& e : mgr->table)
    if (e.bytes) end = std::max(end, e.offset + ArchiveRoundUp(mgr, e.bytes));
  return end;
}

// Runs after the barrier that follows the header switch, when the table on disk no longer names
// the waiting spaces. Spaces inside the used region go to the free trees; one at its end shrinks
// the region instead.
void ReleasePending(CArchiveMgr* mgr) {
  while (ArchiveSpaceNode* node = mgr->waiting.PopFront()) {
    ArchiveSpace s = node->space;
    uint64_t end = s.offset + s.bytes;
    ASSERT(end <= mgr->spaceEnd);
    if (end < mgr->spaceEnd) {
      ArchiveAddFreeSpace(mgr, s.offset, s.bytes);
    } else {
      // With spaceEnd 0x3000, releasing {0x2000, 0x1000} lowers it to 0x2000. If the last free
      // space is {0x1800, 0x800}, it now touches the end, so it leaves the trees and spaceEnd
      // becomes 0x1800. One such step is enough, because ArchiveAddFreeSpace has already joined
      // neighbours that touch.
      mgr->spaceEnd = s.offset;
      CBTreeIter it;
      it.Init();
      void* last = it.Last(&mgr->freeByOffset);
      ArchiveSpace lastSpace = last ? *static_cast<ArchiveSpace*>(last) : ArchiveSpace{0, 0};
      it.End();
      if (last && lastSpace.offset + lastSpace.bytes == mgr->spaceEnd) {
        mgr->spaceEnd = lastSpace.offset;
        RemoveFree(mgr, lastSpace);
      }
    }
    // Nodes are kept for ArchiveFreeSpace to reuse, up to kMaxSpareNodes; the rest are deleted.
    if (mgr->spareCount < kMaxSpareNodes) {
      mgr->spare.Append(node);
      mgr->spareCount++;
    } else {
      delete node;
    }
  }
}

// Reuses a freed index before growing the table and returns the entry zeroed, so the caller must
// set its flags and stream. The assert on growth keeps the table's byte size within 32 bits.
uint32_t AllocEntry(CArchiveMgr* mgr) {
  uint32_t index;
  if (!mgr->freeEntries.Empty()) {
    index = mgr->freeEntries.Pop();
  } else {
    index = mgr->table.Count();
    ASSERT(index < 0xFFFFFFFFu / ARCHIVE_ENTRY_BYTES);
    mgr->table.Add({});
  }
  mgr->table[index] = {};
  return index;
}

// Returns 0 when the stream is not in the chain. Index 0 can mean "none" because the table's first
// record is its descriptor, not an entry.
uint32_t FindInChain(const CArchiveMgr* mgr, uint32_t first, uint8_t stream) {
  for (uint32_t i = first; i; i = mgr->table[i].next)
    if (mgr->table[i].stream == stream) return i;
  return 0;
}

// Ends each change to the archive. With autoFlush on, the change is committed at once; if a commit
// is already running, the change stays dirty and ArchiveOnIoDone starts the next commit when that
// one is done.
void CommitIfDue(CArchiveMgr* mgr) {
  if (mgr->writeState == STATE_READY && mgr->autoFlush) ArchiveCommit(mgr);
}

void ResetSpace(CArchiveMgr* mgr) {
  mgr->freeBySize.Destroy();
  mgr->freeByOffset.Destroy();
  mgr->freeBySize.Init(CompareBySize, sizeof(ArchiveSpace));
  mgr->freeByOffset.Init(CompareByOffset, sizeof(ArchiveSpace));
  mgr->spaceEnd = 0;
}

void FreeList(ArchiveSpaceList& list) {
  while (ArchiveSpaceNode* node = list.PopFront()) delete node;
}

}  // namespace

bool ArchiveIsWritable(const CArchiveMgr* mgr) { return mgr->io.write != nullptr; }

// Works only for a block size that is a power of two. With a block of 512, 700 bytes become (700 +
// 511) & ~511 = 1024, while 0 stays 0 and 1024 stays 1024.
uint64_t ArchiveRoundUp(const CArchiveMgr* mgr, uint64_t bytes) {
  return (bytes + mgr->blockSize - 1) & ~uint64_t(mgr->blockSize - 1);
}

// Joins the range with free neighbours on both sides, so that no two free spaces touch. With
// {0x1000, 0x200} and {0x1600, 0x200} free, adding {0x1200, 0x400} leaves the single space
// {0x1000, 0x800}. The neighbours are copied before RemoveFree takes them out of the trees.
void ArchiveAddFreeSpace(CArchiveMgr* mgr, uint64_t offset, uint64_t bytes) {
  ArchiveSpace merged = {offset, bytes};
  ArchiveSpace key = merged;
  if (void* before = mgr->freeByOffset.Find(&key, CompareEndsAt, 0)) {
    ArchiveSpace b = *static_cast<ArchiveSpace*>(before);
    RemoveFree(mgr, b);
    merged.offset = b.offset;
    merged.bytes += b.bytes;
  }
  if (void* after = mgr->freeByOffset.Find(&key, CompareStartsAt, 0)) {
    ArchiveSpace a = *static_cast<ArchiveSpace*>(after);
    RemoveFree(mgr, a);
    merged.bytes += a.bytes;
  }
  mgr->freeBySize.Insert(&merged);
  mgr->freeByOffset.Insert(&merged);
}

// Only queues the space: the table on disk may still name it, so it must not be handed out yet.
// ArchiveCommit moves the queue to waiting and ReleasePending makes it allocatable. The size is
// rounded just as ArchiveAllocSpace rounded it, so the whole allocation comes back.
void ArchiveFreeSpace(CArchiveMgr* mgr, uint64_t offset, uint64_t bytes) {
  ArchiveSpaceNode* node = mgr->spare.PopFront();
  if (node)
    mgr->spareCount--;
  else
    node = new ArchiveSpaceNode;
  node->space = {offset, ArchiveRoundUp(mgr, bytes)};
  mgr->freed.Append(node);
}

// Gives an entry new space and records its size and CRC; writing the data is left to the caller.
// The old space is queued rather than reused, so data of the last commit is not overwritten even
// when the size is unchanged. Zero bytes take no space and leave offset 0.
void ArchiveAllocSpace(CArchiveMgr* mgr, uint32_t entry, uint32_t bytes, uint32_t extraBytes,
                       uint32_t crc) {
  ASSERT(extraBytes <= bytes);
  ASSERT(entry != INDEX_HEADER || !crc);
  ArchiveEntry& e = mgr->table[entry];
  if (e.bytes) ArchiveFreeSpace(mgr, e.offset, e.bytes);
  uint64_t offset = 0;
  if (bytes) {
    uint64_t n = ArchiveRoundUp(mgr, bytes);
    ArchiveSpace key = {0, n};
    // Best fit: the smallest free space that holds n, with the remainder put back. For n = 0x400,
    // a free {0x2000, 0x600} gives offset 0x2000 and leaves {0x2400, 0x200}. Without a fit, the
    // used region grows at its end.
    if (void* found = mgr->freeBySize.FindNotBelow(&key)) {
      ArchiveSpace s = *static_cast<ArchiveSpace*>(found);
      RemoveFree(mgr, s);
      offset = s.offset;
      if (s.bytes > n) {
        ArchiveSpace rest = {s.offset + n, s.bytes - n};
        mgr->freeBySize.Insert(&rest);
        mgr->freeByOffset.Insert(&rest);
      }
    } else {
      offset = mgr->spaceEnd;
      mgr->spaceEnd += n;
    }
  }
  // The header lives at the start of the file, so its entry has to be allocated first, from empty
  // space, as ArchiveFormat does.
  ASSERT(entry != INDEX_HEADER || !offset);
  e.offset = offset;
  e.bytes = bytes;
  e.extra = uint16_t(extraBytes);
  // extra has 16 bits; this catches a count that the cast cut short.
  ASSERT(e.extra == extraBytes);
  e.crc = crc;
}

void ArchiveEntryFree(CArchiveMgr* mgr, uint32_t index) {
  ArchiveEntry& e = mgr->table[index];
  if (e.bytes) ArchiveFreeSpace(mgr, e.offset, e.bytes);
  e = {};
  // Only an entry in use is cut off the end, so freeEntries does not come to hold an index beyond
  // the table. Free entries just below it stay in the table until AllocEntry takes them.
  if (index + 1 == mgr->table.Count())
    mgr->table.Cut(index);
  else
    mgr->freeEntries.Add(index);
}

void ArchiveEntryFreeChain(CArchiveMgr* mgr, uint32_t first) {
  ASSERT(first >= INDEX_FIRST_FILE && first < mgr->table.Count());
  ASSERT(mgr->table[first].flags & FLAG_ENTRY_USED);
  ASSERT(mgr->table[first].flags & FLAG_FIRST_STREAM);
  for (uint32_t i = first; i;) {
    // Read before ArchiveEntryFree, which zeroes the entry or cuts it off the table.
    uint32_t next = mgr->table[i].next;
    ArchiveEntryFree(mgr, i);
    i = next;
  }
}

// ---------------------------------------------------------------- directory

uint32_t ArchiveDirFind(const CArchiveMgr* mgr, uint32_t fileId) {
  auto it = mgr->ids.find(fileId);
  return it == mgr->ids.end() ? 0 : it->second.entry;
}

// Adds a file id that names the first entry of a chain. Several ids may name the same entry; they
// form a doubly linked list through prevId and nextId, with its head and count in entryLinks. If
// id 5 names an entry and id 9 is added, the head becomes 9, 9 is followed by 5, and refCount is
// 2. The id must not be in the directory yet.
void ArchiveDirAdd(CArchiveMgr* mgr, uint32_t fileId, uint32_t entry) {
  ASSERTMSG(fileId, "fileId != FILE_ID_UNUSED");
  ASSERTMSG(!mgr->ids.count(fileId), "curr->fileId != fileId");
  uint32_t slot;
  if (!mgr->freeSlots.Empty()) {
    slot = mgr->freeSlots.Pop();
  } else {
    slot = mgr->slots.Count();
    mgr->slots.Add({});
  }
  mgr->slots[slot] = {fileId, entry};
  if (mgr->entryLinks.Count() <= entry) ArchiveSetCountZero(mgr->entryLinks, entry + 1);
  ArchiveEntryLinks& links = mgr->entryLinks[entry];
  mgr->ids[fileId] = {slot, entry, 0, links.headId};
  if (links.headId) mgr->ids[links.headId].prevId = fileId;
  links.headId = fileId;
  links.refCount++;
}

// Takes one id out of the directory and leaves the entry chain alone. freedEntry is nonzero only
// when the last id naming that entry went; the caller must then free the chain, or its entries and
// space stay in use with no file naming them.
bool ArchiveDirRemove(CArchiveMgr* mgr, uint32_t fileId, uint32_t* freedEntry) {
  *freedEntry = 0;
  auto it = mgr->ids.find(fileId);
  if (it == mgr->ids.end()) return false;
  ArchiveDirId id = it->second;
  mgr->ids.erase(it);
  // A slot in the middle becomes a hole with file id 0, which ArchiveForEachFile skips and
  // ArchiveDirAdd fills again. Other ids keep their slot numbers.
  mgr->slots[id.slot] = {0, 0};
  if (id.slot + 1 == mgr->slots.Count())
    mgr->slots.Cut(id.slot);
  else
    mgr->freeSlots.Add(id.slot);
  ArchiveEntryLinks& links = mgr->entryLinks[id.entry];
  ASSERTMSG((links.headId == fileId) == !id.prevId, "(mft.head == &hash) == !hash.prevInMft");
  if (id.prevId)
    mgr->ids[id.prevId].nextId = id.nextId;
  else
    links.headId = id.nextId;
  if (id.nextId) mgr->ids[id.nextId].prevId = id.prevId;
  ASSERT(links.refCount);
  if (!--links.refCount) *freedEntry = id.entry;
  return true;
}

void ArchiveResetDirectory(CArchiveMgr* mgr) {
  mgr->slots.Clear();
  mgr->freeSlots.Clear();
  mgr->ids.clear();
  mgr->entryLinks.Clear();
}

void ArchiveResetTable(CArchiveMgr* mgr) {
  mgr->table.Clear();
  mgr->freeEntries.Clear();
  // Nodes freed on behalf of an abandoned table name nothing on disk yet.
  FreeList(mgr->freed);
  ResetSpace(mgr);
}

// ------------------------------------------------------------------- commit

void ArchiveMarkDirty(CArchiveMgr* mgr) {
  ASSERT(!mgr->dirty);
  ASSERT(ArchiveIsWritable(mgr));
  mgr->dirty = true;
  if (mgr->writeState == STATE_READY && !mgr->ioFailed) {
    ASSERTMSG(!(mgr->header.flags & HEADER_FLAG_MODIFYING),
              "!header.IsModificationInProgress()");
    mgr->header.flags |= HEADER_FLAG_MODIFYING;
    RewriteHeaderStart(mgr);
    if (!mgr->ioFailed) WriteHeader(mgr);
  }
}

// Writes the directory and the table to fresh space and starts the flush; the header on disk still
// names the old table until ArchiveOnIoDone sees the flush complete. Needs dirty, STATE_READY and
// the modifying flag.
void ArchiveCommit(CArchiveMgr* mgr) {
  if (mgr->ioFailed) return;  // nothing more reaches the header this session
  ASSERT(mgr->dirty);
  ASSERT(mgr->writeState == STATE_READY);
  ASSERT(mgr->header.flags & HEADER_FLAG_MODIFYING);
  // Cleared at the start, so changes made while this commit is on its way mark the archive dirty
  // again and go into the next one.
  mgr->dirty = false;
  mgr->uncommitted = 0;
  mgr->flushRequested = false;
  mgr->commitsStarted++;
  ASSERT(mgr->waiting.Empty());
  // Done before the directory and table get new space below. Their old places therefore land in
  // the emptied freed list and wait for the next commit, so the previous directory and table stay
  // intact for one commit longer.
  mgr->waiting.Splice(mgr->freed);
  // An archive without files has an empty directory, not one of free slots.
  if (mgr->ids.empty()) {
    mgr->slots.Clear();
    mgr->freeSlots.Clear();
  }

  // Directory.
  size_t dirBytes = mgr->slots.Count() * ARCHIVE_DIR_RECORD_BYTES;
  ASSERT(dirBytes <= 0xFFFFFFFFu);
  mgr->ioBuffer.resize(dirBytes);
  for (size_t i = 0; i < mgr->slots.Count(); ++i)
    ArchiveDirRecordEncode(mgr->slots[i], mgr->ioBuffer.data() + i * ARCHIVE_DIR_RECORD_BYTES);
  ArchiveAllocSpace(mgr, INDEX_DIRECTORY, uint32_t(dirBytes), 0,
                    Crc32(0, mgr->ioBuffer.data(), dirBytes));
  if (dirBytes)
    mgr->io.write(mgr->io.user, mgr->table[INDEX_DIRECTORY].offset, mgr->ioBuffer.data(),
                  uint32_t(dirBytes));

  // Table.
  auto next = [](uint32_t g) { return g == 0xFFFFFFFFu ? 1 : g + 1; };
  // The generation wraps from 0xFFFFFFFF to 1 and so skips 0. With skipGeneration set it advances
  // twice, from 5 to 7 for example.
  if (mgr->skipGeneration) mgr->generation = next(mgr->generation);
  mgr->skipGeneration = false;
  mgr->generation = next(mgr->generation);
  uint32_t count = uint32_t(mgr->table.Count());
  size_t tableBytes = size_t(count) * ARCHIVE_ENTRY_BYTES;
  mgr->ioBuffer.resize(tableBytes);
  uint8_t* out = mgr->ioBuffer.data();
  ArchiveDescriptorEncode(ArchiveDescriptorMake(mgr->generation, count), out);
  for (uint32_t i = 1; i < count; ++i)
    ArchiveEntryEncode(mgr->table[i], out + size_t(i) * ARCHIVE_ENTRY_BYTES);
  ArchiveAllocSpace(mgr, INDEX_MFT, uint32_t(tableBytes), 0, ArchiveTableCrc(out, tableBytes));
  // The loop above encoded the table's own entry with its previous place and CRC.
  // ArchiveAllocSpace has just set the new ones, so the entry is encoded again before the write.
  ArchiveEntryEncode(mgr->table[INDEX_MFT], out + INDEX_MFT * ARCHIVE_ENTRY_BYTES);
  mgr->io.write(mgr->io.user, mgr->table[INDEX_MFT].offset, out, uint32_t(tableBytes));

  // From here the header in memory names a table not yet known to be on disk. ArchiveMarkDirty and
  // ArchiveMarkCorrupt check writeState so that they do not write this header too early.
  mgr->header.tableOffset = mgr->table[INDEX_MFT].offset;
  mgr->header.tableBytes = mgr->table[INDEX_MFT].bytes;
  mgr->pendingEnd = TableEnd(mgr);
  // Set before the flush is requested, since ArchiveOnIoDone acts on its completion only in this
  // state.
  mgr->writeState = STATE_TABLE_WRITTEN;
  mgr->io.flush(mgr->io.user);
}

// Drives the commit from I/O completions. Only a flush in STATE_TABLE_WRITTEN and a barrier in
// STATE_HEADER_WRITTEN move it on; other successful completions, such as the flush after the
// header write, change nothing.
void ArchiveOnIoDone(CArchiveMgr* mgr, uint32_t code, uint32_t result) {
  if (result) {
    ArchiveFail(mgr, result);
    return;
  }
  if (mgr->ioFailed) return;
  if (mgr->writeState == STATE_TABLE_WRITTEN && code == ARCHIVE_IO_FLUSH) {
    // The new table and everything it names are on disk: switch the header.
    WriteHeader(mgr);
    mgr->committedTableOffset = mgr->header.tableOffset;
    mgr->committedTableBytes = mgr->header.tableBytes;
    mgr->committedEnd = mgr->pendingEnd;
    mgr->writeState = STATE_HEADER_WRITTEN;
    mgr->io.flush(mgr->io.user);
    mgr->io.barrier(mgr->io.user);
  } else if (mgr->writeState == STATE_HEADER_WRITTEN && code == ARCHIVE_IO_BARRIER) {
    // Has to empty the waiting list before the next ArchiveCommit, which asserts that it is empty
    // and refills it.
    ReleasePending(mgr);
    mgr->writeState = STATE_READY;
    mgr->repairPending = false;
    mgr->commitsDone++;
    // The modifying flag comes off only if nothing changed during the commit. Otherwise it stays
    // on, and the next commit starts now or when a caller asks for it.
    if (!mgr->dirty) {
      mgr->header.flags &= ~HEADER_FLAG_MODIFYING;
      WriteHeader(mgr);
    } else if (mgr->autoFlush || mgr->flushRequested) {
      ArchiveCommit(mgr);
    }
  }
}

// Starts an empty archive: reserved entries, a header at offset 0, then a first commit. The header
// is written synchronously and whole, so that later tail writes have a valid start in front of
// them.
void ArchiveFormat(CArchiveMgr* mgr) {
  ArchiveResetTable(mgr);
  ArchiveResetDirectory(mgr);
  FreeList(mgr->waiting);
  mgr->blockSize = ARCHIVE_NEW_BLOCK_SIZE;
  mgr->generation = 0;
  mgr->skipGeneration = false;
  ArchiveSetCountZero(mgr->table, INDEX_FIRST_FILE);
  for (uint32_t i = INDEX_HEADER; i <= INDEX_MFT; ++i)
    mgr->table[i] = {0, 0, 0, FLAG_ENTRY_USED | FLAG_FIRST_STREAM, 0, 0, 0};
  mgr->header = ArchiveHeaderMake(ARCHIVE_NEW_BLOCK_SIZE);
  mgr->header.flags = HEADER_FLAG_MODIFYING;
  mgr->committedTableOffset = 0;
  mgr->committedTableBytes = 0;
  mgr->headerStartBad = false;
  mgr->repairPending = false;
  ArchiveAllocSpace(mgr, INDEX_HEADER, ARCHIVE_HEADER_BYTES, 0, 0);
  uint8_t bytes[ARCHIVE_HEADER_BYTES];
  ArchiveHeaderEncode(mgr->header, bytes);
  mgr->committedEnd = 0;
  mgr->dirty = true;
  if (uint32_t result = mgr->io.writeSync(mgr->io.user, 0, bytes, sizeof(bytes))) {
    // Nothing on disk names anything of this session: nothing more to write.
    LogMsg(1, u"Archive write failed: the new archive's header was not written");
    // ArchiveFail is not used, as there is no committed table to point back to. dirty stays true,
    // and ArchiveOpenFinish tells this failure from a later one by it, because ArchiveCommit
    // clears dirty.
    mgr->ioFailed = true;
    mgr->ioError = result;
    return;
  }
  ArchiveCommit(mgr);
}

// ---------------------------------------------------------------- interface

bool ArchiveOpen(uint64_t fileSize, bool writable, const ArchiveIo& io, CArchiveMgr** out,
                 uint32_t* ioError) {
  return ArchiveOpenLoad(fileSize, writable, io, out, ioError) && ArchiveOpenFinish(out, ioError);
}

bool ArchiveOpenLoad(uint64_t fileSize, bool writable, const ArchiveIo& io, CArchiveMgr** out,
                     uint32_t* ioError) {
  if (ioError) *ioError = 0;
  ASSERT(io.readSync && io.read);
  // Write procedures come all together or not at all.
  ASSERT(!io.write == !io.writeSync && !io.write == !io.flush && !io.write == !io.barrier);
  CArchiveMgr* mgr = new CArchiveMgr;
  mgr->io = io;
  mgr->blockSize = ARCHIVE_NEW_BLOCK_SIZE;
  mgr->spareCount = 0;
  mgr->spaceEnd = 0;
  mgr->freeBySize.Init(CompareBySize, sizeof(ArchiveSpace));
  mgr->freeByOffset.Init(CompareByOffset, sizeof(ArchiveSpace));
  mgr->header = ArchiveHeaderMake(ARCHIVE_NEW_BLOCK_SIZE);
  mgr->generation = 0;
  mgr->committedTableOffset = 0;
  mgr->committedTableBytes = 0;
  mgr->autoFlush = true;
  mgr->dirty = false;
  mgr->writeState = STATE_READY;
  mgr->ioFailed = false;
  mgr->ioError = 0;
  mgr->commitsStarted = 0;
  mgr->commitsDone = 0;
  mgr->flushRequested = false;
  mgr->repairPending = false;
  mgr->headerStartBad = false;
  mgr->skipGeneration = false;
  mgr->loadError = 0;
  mgr->uncommitted = 0;
  mgr->committedEnd = 0;
  mgr->pendingEnd = 0;
  mgr->repairCommitPending = false;
  mgr->formatPending = false;
  writable = writable && ArchiveIsWritable(mgr);
  auto fail = [&](uint32_t error) {
    if (ioError) *ioError = error;
    // Keeps ArchiveDestroy from reporting dropped changes for an archive that never opened.
    mgr->dirty = false;
    uint64_t end;
    ArchiveDestroy(mgr, &end);
    *out = nullptr;
    return false;
  };
  if (ArchiveLoad(mgr, fileSize, writable)) {
    mgr->committedEnd = std::max(mgr->committedEnd, mgr->spaceEnd);
  } else {
    // A failed read says nothing about the file's content: it stays as it is.
    if (mgr->loadError) return fail(mgr->loadError);
    // An error of 0 tells the caller that the content could not be loaded, as opposed to a failed
    // read.
    if (!writable) return fail(0);
    // The format is left to ArchiveOpenFinish, so a caller that splits the two steps can still
    // decide before the file is overwritten.
    mgr->formatPending = true;
  }
  *out = mgr;
  return true;
}

bool ArchiveOpenFinish(CArchiveMgr** mgrIo, uint32_t* ioError) {
  CArchiveMgr* mgr = *mgrIo;
  if (mgr->formatPending) {
    mgr->formatPending = false;
    ArchiveFormat(mgr);
    if (mgr->ioFailed && mgr->dirty) {
      // The new header did not reach the file: nothing could be committed.
      if (ioError) *ioError = FILE_RESULT_ACCESS;
      mgr->dirty = false;
      uint64_t end;
      ArchiveDestroy(mgr, &end);
      *mgrIo = nullptr;
      return false;
    }
  } else if (mgr->repairCommitPending) {
    // The repair has no change of its own to trigger a commit, so the archive is marked dirty by
    // hand; ArchiveCommit needs both dirty and the modifying flag that ArchiveMarkDirty sets.
    mgr->repairCommitPending = false;
    ArchiveMarkDirty(mgr);
    ArchiveCommit(mgr);
  }
  return true;
}

// Drops what is not committed and frees the manager; a caller that wants its changes kept must
// flush and wait first. spaceEnd receives an end that covers both the committed table's region and
// the space handed out since.
void ArchiveDestroy(CArchiveMgr* mgr, uint64_t* spaceEnd) {
  if (mgr->dirty && mgr->uncommitted)
    LogMsg(1, u"Archive closed with %u uncommitted changes: they are dropped", mgr->uncommitted);
  *spaceEnd = std::max(mgr->spaceEnd, mgr->committedEnd);
  FreeList(mgr->freed);
  FreeList(mgr->waiting);
  FreeList(mgr->spare);
  mgr->freeBySize.Destroy();
  mgr->freeByOffset.Destroy();
  delete mgr;
}

bool ArchiveFindStream(CArchiveMgr* mgr, uint32_t fileId, uint8_t stream, uint32_t* entry) {
  ASSERTMSG(fileId, "fileId != FILE_ID_UNUSED");
  uint32_t first = ArchiveDirFind(mgr, fileId);
  *entry = first ? FindInChain(mgr, first, stream) : 0;
  return *entry != 0;
}

bool ArchiveStreamGetInfo(CArchiveMgr* mgr, uint32_t fileId, uint8_t stream, uint32_t* entry,
                          uint32_t* storedBytes, uint32_t* extraBytes) {
  if (!ArchiveFindStream(mgr, fileId, stream, entry)) {
    *storedBytes = *extraBytes = 0;
    return false;
  }
  const ArchiveEntry& e = mgr->table[*entry];
  *storedBytes = e.bytes;
  *extraBytes = e.extra;
  return true;
}

// Starts the read and hands back the CRC recorded in the table; comparing it with the data is up
// to the caller. The buffer must hold the stored size. An empty stream starts no read.
void ArchiveReadStream(CArchiveMgr* mgr, uint32_t entry, void* buffer, uint32_t* crc) {
  ASSERT(entry >= INDEX_FIRST_FILE && entry < mgr->table.Count());
  const ArchiveEntry& e = mgr->table[entry];
  ASSERT(e.flags & FLAG_ENTRY_USED);
  if (e.bytes) mgr->io.read(mgr->io.user, e.offset, buffer, e.bytes);
  *crc = e.crc;
}

void ArchiveWriteStream(CArchiveMgr* mgr, uint32_t fileId, uint8_t stream, uint32_t* entry,
                        const void* data, uint32_t bytes, uint32_t extraBytes) {
  ArchiveWriteStreamCrc(mgr, fileId, stream, entry, data, bytes, extraBytes,
                        Crc32(0, data, bytes));
}

// Creates the file or stream if needed, or replaces its data in new space. crc is stored as given,
// so it must match data.
void ArchiveWriteStreamCrc(CArchiveMgr* mgr, uint32_t fileId, uint8_t stream, uint32_t* entry,
                           const void* data, uint32_t bytes, uint32_t extraBytes, uint32_t crc) {
  ASSERTMSG(fileId, "fileId != FILE_ID_UNUSED");
  ASSERT(extraBytes <= bytes && extraBytes <= 0xFFFF);
  ASSERT(data || !bytes);
  if (!mgr->dirty) ArchiveMarkDirty(mgr);
  mgr->uncommitted++;
  uint32_t first = ArchiveDirFind(mgr, fileId);
  if (!first) {
    first = AllocEntry(mgr);
    mgr->table[first].flags = FLAG_ENTRY_USED | FLAG_FIRST_STREAM;
    mgr->table[first].stream = stream;
    ArchiveDirAdd(mgr, fileId, first);
  }
  uint32_t index = FindInChain(mgr, first, stream);
  if (!index) {
    index = AllocEntry(mgr);
    mgr->table[index].flags = FLAG_ENTRY_USED;
    mgr->table[index].stream = stream;
    // A new stream goes in second place, because the directory names the first entry and that must
    // not change. Adding entry 12 to the chain 7, 9 gives 7, 12, 9.
    mgr->table[index].next = mgr->table[first].next;
    mgr->table[first].next = index;
  }
  ArchiveAllocSpace(mgr, index, bytes, extraBytes, crc);
  if (bytes) mgr->io.write(mgr->io.user, mgr->table[index].offset, data, bytes);
  CommitIfDue(mgr);
  *entry = index;
}

bool ArchiveDelete(CArchiveMgr* mgr, uint32_t fileId) {
  ASSERTMSG(fileId, "fileId != FILE_ID_UNUSED");
  if (!mgr->ids.count(fileId)) return false;
  if (!ArchiveIsWritable(mgr)) {
    LogMsg(2, u"Archive is read-only: file 0x%x not deleted", fileId);
    return false;
  }
  if (!mgr->dirty) ArchiveMarkDirty(mgr);
  mgr->uncommitted++;
  uint32_t freedEntry;
  ArchiveDirRemove(mgr, fileId, &freedEntry);
  // Other ids linked to the same entry keep the streams alive; the chain goes with the last id.
  if (freedEntry) ArchiveEntryFreeChain(mgr, freedEntry);
  CommitIfDue(mgr);
  return true;
}

bool ArchiveDeleteStream(CArchiveMgr* mgr, uint32_t fileId, uint8_t stream) {
  ASSERTMSG(fileId, "fileId != FILE_ID_UNUSED");
  uint32_t first = ArchiveDirFind(mgr, fileId);
  if (!first) return false;
  uint32_t previous = 0, index = first;
  while (index && mgr->table[index].stream != stream) {
    previous = index;
    index = mgr->table[index].next;
  }
  if (!index) return false;
  // The first entry is the one the file's ids name: it goes only with the file.
  if (index == first) {
    if (mgr->table[first].next) {
      LogMsg(2, u"Archive: file 0x%x stream 0x%x is the file's first stream, not deleted", fileId,
             unsigned(stream));
      return false;
    }
    // The file's only stream is removed by deleting this id, so linked ids still keep the data.
    return ArchiveDelete(mgr, fileId);
  }
  if (!ArchiveIsWritable(mgr)) {
    LogMsg(2, u"Archive is read-only: file 0x%x not deleted", fileId);
    return false;
  }
  if (!mgr->dirty) ArchiveMarkDirty(mgr);
  mgr->uncommitted++;
  mgr->table[previous].next = mgr->table[index].next;
  ArchiveEntryFree(mgr, index);
  CommitIfDue(mgr);
  return true;
}

bool ArchiveLink(CArchiveMgr* mgr, uint32_t linkId, uint32_t existingId) {
  ASSERTMSG(linkId && existingId, "fileId != FILE_ID_UNUSED");
  uint32_t first = ArchiveDirFind(mgr, existingId);
  if (!first) return false;
  if (linkId == existingId) return true;
  if (!ArchiveIsWritable(mgr)) {
    LogMsg(2, u"Archive is read-only: file 0x%x not linked", linkId);
    return false;
  }
  if (!mgr->dirty) ArchiveMarkDirty(mgr);
  mgr->uncommitted++;
  uint32_t freedEntry;
  // The old file under linkId is freed only if no other id names it. If linkId already shares the
  // entry with existingId, existingId still counts, so first stays valid for the add below.
  if (ArchiveDirRemove(mgr, linkId, &freedEntry) && freedEntry)
    ArchiveEntryFreeChain(mgr, freedEntry);
  ArchiveDirAdd(mgr, linkId, first);
  CommitIfDue(mgr);
  return true;
}

bool ArchiveGetLinkRange(CArchiveMgr* mgr, uint32_t fileId, uint32_t* lowest, uint32_t* highest) {
  uint32_t first = ArchiveDirFind(mgr, fileId);
  if (!first) return false;
  *lowest = 0xFFFFFFFFu;
  *highest = 0;
  for (uint32_t id = mgr->entryLinks[first].headId; id; id = mgr->ids[id].nextId) {
    if (id < *lowest) *lowest = id;
    if (id > *highest) *highest = id;
  }
  return true;
}

// Commits pending changes whichever value is set, so turning autoFlush off starts from a committed
// state. If a commit is running, changes made meanwhile wait for its end.
void ArchiveSetAutoFlush(CArchiveMgr* mgr, bool on) {
  mgr->autoFlush = on;
  if (mgr->dirty && mgr->writeState == STATE_READY) ArchiveCommit(mgr);
}

// Returns the value that ArchiveCommitsDone must reach for the current changes to be on disk. With
// 4 commits started, 3 done and new changes made meanwhile, it returns 5. After a failure it
// returns the present count, so there is nothing to wait for; ArchiveIoError holds the cause.
uint64_t ArchiveFlush(CArchiveMgr* mgr) {
  if (mgr->ioFailed || !ArchiveIsWritable(mgr)) return mgr->commitsDone;
  if (!mgr->dirty) return mgr->commitsStarted;  // the commit in progress holds everything
  if (mgr->writeState == STATE_READY) {
    ArchiveCommit(mgr);
    return mgr->commitsStarted;
  }
  // Changes made during the commit in progress: the next commit holds them.
  mgr->flushRequested = true;
  return mgr->commitsStarted + 1;
}

uint64_t ArchiveCommitsDone(const CArchiveMgr* mgr) { return mgr->commitsDone; }

uint32_t ArchiveIoError(const CArchiveMgr* mgr) { return mgr->ioError; }

void ArchiveMarkCorrupt(CArchiveMgr* mgr) {
  mgr->header.flags |= HEADER_FLAG_CORRUPT;
  // During a commit only the flag in memory is set, and the commit's next header write carries it
  // to disk.
  if (mgr->writeState == STATE_READY && !mgr->ioFailed && ArchiveIsWritable(mgr)) WriteHeader(mgr);
}

void ArchiveForEachFile(CArchiveMgr* mgr, void (*fn)(void* user, uint32_t fileId, uint32_t entry),
                        void* user) {
  for (const ArchiveDirRecord& r : mgr->slots)
    if (r.fileId) fn(user, r.fileId, r.entry);
}
