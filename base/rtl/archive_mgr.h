// Inside of the archive manager, shared by its sources and its tests.
#pragma once

#include <cstring>
#include <unordered_map>
#include <vector>

#include "base/rtl/archive.h"
#include "base/rtl/archive_format.h"
#include "base/rtl/array.h"
#include "base/rtl/btree.h"

enum : uint32_t {
  STATE_READY = 0,
  STATE_TABLE_WRITTEN = 1,   // directory and table issued, first flush pending
  STATE_HEADER_WRITTEN = 2,  // header names the new table; barrier pending
};

// A range of blocks; sizes are whole blocks. 64-bit sizes, since a gap of free
// space in a large file can exceed 4 GiB.
struct ArchiveSpace {
  uint64_t offset;
  uint64_t bytes;
};

struct ArchiveSpaceNode {
  ArchiveSpace space;
  ArchiveSpaceNode* next;
};

// A first-in first-out chain of space nodes.
struct ArchiveSpaceList {
  ArchiveSpaceNode* head = nullptr;
  ArchiveSpaceNode** tail = &head;
  bool Empty() const { return !head; }
  void Append(ArchiveSpaceNode* node) {
    node->next = nullptr;
    *tail = node;
    tail = &node->next;
  }
  ArchiveSpaceNode* PopFront() {
    ArchiveSpaceNode* node = head;
    if (node && !(head = node->next)) tail = &head;
    return node;
  }
  // Moves every node of other to the end of this list.
  void Splice(ArchiveSpaceList& other) {
    if (other.Empty()) return;
    *tail = other.head;
    tail = other.tail;
    other.head = nullptr;
    other.tail = &other.head;
  }
};

// Directory: slots are exactly the directory's bytes; each id also sits in the
// link list of its first-stream entry (ids naming one entry are links to one file).
struct ArchiveDirId {
  uint32_t slot;
  uint32_t entry;
  uint32_t prevId;  // neighbours in the entry's link list, 0 for none
  uint32_t nextId;
};
struct ArchiveEntryLinks {
  uint32_t headId;
  uint32_t refCount;
};

struct CArchiveMgr {
  ArchiveIo io;
  uint32_t blockSize;
  uint32_t spareCount;
  uint64_t spaceEnd;
  ArchiveSpaceList freed;    // freed since the current commit began
  ArchiveSpaceList waiting;  // freed before the commit in progress
  ArchiveSpaceList spare;
  CBTree freeBySize;    // ArchiveSpace by bytes, then offset
  CBTree freeByOffset;  // ArchiveSpace by offset, then bytes

  // Directory.
  TArray<ArchiveDirRecord> slots;
  TArray<uint32_t> freeSlots;
  std::unordered_map<uint32_t, ArchiveDirId> ids;
  TArray<ArchiveEntryLinks> entryLinks;

  // Header and table.
  ArchiveHeader header;
  uint32_t generation;
  TArray<ArchiveEntry> table;  // entry 0 (the descriptor) is kept as zeros
  TArray<uint32_t> freeEntries;
  // The table the header on disk names (what a failure falls back to).
  uint64_t committedTableOffset;
  uint32_t committedTableBytes;

  bool autoFlush;
  bool dirty;
  uint32_t writeState;
  bool ioFailed;         // a write or flush failed: nothing more is committed
  uint32_t ioError;      // the result of that first failure (0 none)
  // Commits begun and completed this session, and whether a commit was asked
  // for (ArchiveFlush) while one was in progress: it then follows at once,
  // whatever auto-flush says.
  uint64_t commitsStarted;
  uint64_t commitsDone;
  bool flushRequested;
  bool repairPending;    // keep the corrupt flag on disk until the repair's commit lands
  bool headerStartBad;   // bytes 0..15 on disk failed their checks: rewrite them
  // The first commit after a load skips a generation: a table of the next
  // generation may already lie in free space, written by a commit whose header
  // never reached the disk, and a table scan must never take it for this
  // session's.
  bool skipGeneration;
  // The first failed read of the load (0 none): the load stops and changes nothing.
  uint32_t loadError;
  // Changes since the last commit began (what a close with auto-flush off drops).
  uint32_t uncommitted;
  // The end of the region the committed table names, and that of the table of
  // the commit in progress: the file is never cut below the committed one.
  uint64_t committedEnd;
  uint64_t pendingEnd;
  // What the load decided to write, left to ArchiveOpenFinish.
  bool repairCommitPending;
  bool formatPending;

  std::vector<uint8_t> ioBuffer;  // directory and table bytes being issued
};

// Loading, validation and repair.
// False when nothing usable was found or a read failed (loadError set).
bool ArchiveLoad(CArchiveMgr* mgr, uint64_t fileSize, bool writable);
// Derives the free space from the loaded table: items in offset order may
// neither overlap nor pass the end of the file; the gaps between them are free.
bool ArchiveBuildFreeSpace(CArchiveMgr* mgr, uint64_t fileSize);
bool ArchiveLoadTable(CArchiveMgr* mgr, uint64_t offset, uint64_t bytes, uint64_t fileSize,
                      uint32_t* generation);
bool ArchiveLoadDirectory(CArchiveMgr* mgr, uint64_t offset, uint32_t bytes, uint32_t crc);

// Checks that the manager's image is consistent: every id names a used
// first-stream entry through its slot, chains are valid, free entries are free,
// and no two items or free spaces overlap. Null when it is, else what is wrong.
const char* ArchiveCheck(CArchiveMgr* mgr);

// Sets the count of an array, new elements zero.
template <class T>
void ArchiveSetCountZero(TArray<T>& array, unsigned count) {
  unsigned old = array.Count();
  array.SetCount(count);
  if (count > old) memset(static_cast<void*>(array.Data() + old), 0, (count - old) * sizeof(T));
}

// Manager internals used by loading and by tests.
bool ArchiveIsWritable(const CArchiveMgr* mgr);
void ArchiveFormat(CArchiveMgr* mgr);
void ArchiveCommit(CArchiveMgr* mgr);
void ArchiveMarkDirty(CArchiveMgr* mgr);
void ArchiveResetTable(CArchiveMgr* mgr);
void ArchiveResetDirectory(CArchiveMgr* mgr);
void ArchiveAllocSpace(CArchiveMgr* mgr, uint32_t entry, uint32_t bytes, uint32_t extraBytes,
                       uint32_t crc);
void ArchiveFreeSpace(CArchiveMgr* mgr, uint64_t offset, uint64_t bytes);
void ArchiveAddFreeSpace(CArchiveMgr* mgr, uint64_t offset, uint64_t bytes);
void ArchiveEntryFreeChain(CArchiveMgr* mgr, uint32_t first);
void ArchiveEntryFree(CArchiveMgr* mgr, uint32_t index);
uint32_t ArchiveDirFind(const CArchiveMgr* mgr, uint32_t fileId);
void ArchiveDirAdd(CArchiveMgr* mgr, uint32_t fileId, uint32_t entry);
bool ArchiveDirRemove(CArchiveMgr* mgr, uint32_t fileId, uint32_t* freedEntry);
uint64_t ArchiveRoundUp(const CArchiveMgr* mgr, uint64_t bytes);
