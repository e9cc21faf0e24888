// The archive store: whether a requested file is stored, which older version
// the server may send a delta against, and the work of turning each download
// into a stored file. The base id names the current version's entry; an older
// version kept as a delta base is named by its ids with bit 31 set.
//
// Work runs one record at a time, by the background worker (a timer) or by the
// foreground worker (FcPoll, on the client context) for files whose expansion
// must run there. A download that cannot be handled at once is saved as stream
// 255 of its file id, with a trailer, so that it survives a restart.
//
// Changes of the archive's names (older versions retired, wrong names removed)
// are the background worker's, made with no lock of ours held: the callers of
// FcStoreCheck and FcStoreApplyDependencies hold the file client's lock, which
// every progress query waits for, and each change may commit the archive
// (writing its whole file table). FcStoreCheck only looks; a file whose base
// id's names want changing waits (FC_STORE_PREPARING) until the worker has
// walked them, and is asked for then (the worker kicks the client).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <list>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/compress/compress.h"
#include "base/os/exe/mem.h"
#include "base/os/timer.h"
#include "base/rtl/assert.h"
#include "base/rtl/crc32.h"
#include "base/rtl/endian.h"
#include "base/rtl/fileengine.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/services/riff.h"
#include "engine/event/event.h"
#include "net/filecli/fcinternal.h"

namespace {

constexpr uint32_t OLD = 0x80000000;  // the name of an older version
constexpr uint32_t KIND_UNKNOWN = 0x80000000;
constexpr uint32_t KIND_CLIENT = 1;
constexpr uint32_t KIND_DEFER = 2;
constexpr uint32_t FILE_MAX = 66060288;
constexpr uint32_t TRAILER = 12;
constexpr uint32_t FIRST_CONTENT_ID = 8192;
constexpr uint8_t SAVED_STREAM = 255;
// The worker walks a base id's names this long after FcStoreCheck found them
// wanting it, at the soonest: the checks of one call into the file client (a
// request of many base ids) are over by then, and do not wait for the
// archive's lock while the walks' commits hold it.
constexpr int32_t WALK_DELAY_MS = 10;

enum { BG = 0, FG = 1 };
enum : int {
  STEP_WAIT = 0,    // nothing to do now
  STEP_DONE = 1,    // finished: free the record
  STEP_AGAIN = 2,   // a read or a sliced expansion continues
  STEP_CLIENT = 3,  // must run on the client context
};

struct Record {
  uint32_t fileId = 0;
  uint32_t priority = 0;
  uint32_t baseId = 0;
  uint32_t deltaBase = 0;
  uintptr_t deltaHold = 0;
  bool deltaOpen = false;
  uintptr_t savedHold = 0;
  bool savedOpen = false;
  bool saved = false;
  uint32_t crc = 0;
  uint32_t outputBytes = 0;
  uint32_t compressedBytes = 0;
  void* incremental = nullptr;
  uint8_t* data = nullptr;
  uint32_t kind = KIND_UNKNOWN;
  unsigned expandFailures = 0;  // store-time expansions of this file that failed
  // Its base id's names wait for the worker's walk (toWalk): not to be asked
  // for, nor stepped, until then.
  bool walkPending = false;
  // A worker runs a step on it with the store lock released: the fields above
  // belong to that worker until the step ends.
  std::atomic<bool> stepping{false};
  int list = -1;
  unsigned section = 0;
  std::list<Record*>::iterator it;
};

struct StoreState {
  CritSect lock;
  CExeArchive* archive = nullptr;
  EventContext* clientContext = nullptr;
  Timer* worker = nullptr;
  std::atomic<bool> busy{false};
  unsigned threshold = 0;
  bool defer = false;
  std::unordered_map<uint32_t, Record*> pending;
  // Downloads put below the priority threshold, to be saved as stream 255 by
  // the background worker (file ids: a record may go before its turn comes).
  std::deque<uint32_t> toSave;
  // Records whose base id's names the worker walks (file ids, as for toSave),
  // and whether the list's retirement of older versions waits for it.
  std::deque<uint32_t> toWalk;
  bool applyPending = false;
  // Per list, one section per priority; a walk meets priority 2 first.
  std::list<Record*> lists[2][FILECLI_NUM_PRIORITY];
  StoreState() { CritSectInit(&lock); }
};

StoreState& T() {
  static StoreState* s = new StoreState;  // never destroyed: threads may outlive exit
  return *s;
}

std::atomic<FcBloatNeedsProc> s_needs{nullptr};
std::atomic<FcBloatFileProc> s_bloat{nullptr};
std::atomic<FcStoredHook> s_storedHook{nullptr};

// Files to fetch again, collected during steps and asked for once the worker
// holds no lock of the store and the record is no longer being stepped.
struct Refetch {
  uint32_t fileId, baseId;
  bool badCopy;  // the data proved bad (not only its expansion)
};
thread_local std::vector<Refetch> t_rerequests;

void Rerequest(const Record* rec, bool badCopy = true) {
  t_rerequests.push_back({rec->fileId, rec->baseId, badCopy});
}

void FlushRerequests() {
  std::vector<Refetch> pairs;
  pairs.swap(t_rerequests);
  for (const Refetch& p : pairs) FcRerequest(p.fileId, p.baseId, p.badCopy);
}

void Link(Record* rec, int list, unsigned section) {
  auto& l = T().lists[list][section];
  rec->it = l.insert(l.end(), rec);
  rec->list = list;
  rec->section = section;
}

void Unlink(Record* rec) {
  if (rec->list < 0) return;
  T().lists[rec->list][rec->section].erase(rec->it);
  rec->list = -1;
}

void Wake(int32_t delayMs = 0) {
  StoreState& t = T();
  if (t.worker) TimerSet(t.worker, delayMs, TIMER_SET_EARLIER_ONLY);
}

void CloseDelta(Record* rec) {
  StoreState& t = T();
  if (rec->deltaOpen) ExeArchiveStreamClose(t.archive, rec->deltaBase | OLD, 0, &rec->deltaHold);
  rec->deltaOpen = false;
}

void CloseSaved(Record* rec) {
  StoreState& t = T();
  if (rec->savedOpen) ExeArchiveStreamClose(t.archive, rec->fileId, SAVED_STREAM, &rec->savedHold);
  rec->savedOpen = false;
}

void FreeData(Record* rec) {
  FREE(rec->data);
  rec->data = nullptr;
}

// Writes the held data with its trailer as stream 255 (once) and frees it. A
// record whose file has not arrived has nothing to write. Runs with the store
// lock released (the record is being stepped). When the archive refuses the
// write (logged) the download is dropped: the file counts as neither stored
// nor downloaded, so it is fetched again the next time it is asked for.
void Save(Record* rec) {
  StoreState& t = T();
  if (!rec->saved && rec->data) {
    uint32_t n = rec->compressedBytes ? rec->compressedBytes : rec->outputBytes;
    ASSERTMSG(n, "bytes");
    uint32_t padded = (n + 3) & ~3u;
    std::vector<uint8_t> image(padded + TRAILER, 0);
    memcpy(image.data(), rec->data, n);
    StoreU32(image.data() + padded, rec->crc);
    StoreU32(image.data() + padded + 4, rec->outputBytes);
    StoreU32(image.data() + padded + 8, rec->compressedBytes);
    uintptr_t hold = 0;
    bool written =
        ExeArchiveStreamOpen(t.archive, rec->fileId, SAVED_STREAM, FILE_OPEN_WRITE, &hold) &&
        ExeArchiveStreamWrite(t.archive, rec->fileId, SAVED_STREAM, image.data(),
                              unsigned(image.size()), ARCHIVE_WRITE_STORED, &hold);
    ExeArchiveStreamClose(t.archive, rec->fileId, SAVED_STREAM, &hold);
    if (written)
      rec->saved = true;
    else
      LogMsgA(2, "File %#x: the archive refused its download; it is fetched again when asked for",
              rec->fileId);
  }
  FreeData(rec);
}

void FreeRecord(Record* rec) {
  StoreState& t = T();
  CloseDelta(rec);
  CloseSaved(rec);
  FreeData(rec);
  Unlink(rec);
  t.pending.erase(rec->fileId);
  delete rec;
}

// Raises a record and everything it depends on to priority p.
bool Raise(FcDepState** state, Record* rec, unsigned p) {
  StoreState& t = T();
  if (rec->priority >= p) return false;
  ASSERTMSG(rec->list >= 0, "rec->workLink.IsLinked()");
  TArray<FcPair> pairs(64);
  pairs.Push({rec->fileId, rec->baseId});
  FcDepExpand(&pairs, state, 0);
  pairs.Push({rec->fileId, rec->baseId});
  bool raised = false;
  for (const FcPair& pair : pairs) {
    auto found = t.pending.find(pair.fileId);
    if (found == t.pending.end()) continue;
    Record* r = found->second;
    if (r->priority >= p) continue;
    int list = r->list < 0 ? BG : r->list;
    Unlink(r);
    r->priority = p;
    Link(r, list, p);
    raised = true;
  }
  return raised;
}

// Walks the names of a base id: removes what is wrong, makes the other
// versions older ones (bit 31), and keeps one older version as the delta base
// for fileId (*delta, 0 for none). With change false it only looks, and stops
// at the first change it would make: false then.
bool WalkNames(CExeArchive* archive, uint32_t fileId, uint32_t baseId, bool change,
               uint32_t* delta) {
  *delta = 0;
  uint32_t lo = 0, hi = 0;
  for (unsigned guard = 0; guard < 64; ++guard) {
    if (!ExeArchiveGetLinkRange(archive, baseId, &lo, &hi) &&
        !ExeArchiveGetLinkRange(archive, baseId | OLD, &lo, &hi))
      break;
    uint32_t wrong = 0;  // a name to remove
    if (!(lo & OLD) && lo < baseId)
      wrong = lo;
    else if (!(hi & OLD) && hi > fileId)
      wrong = hi;
    if (wrong) {
      if (!change) return false;
      ExeArchiveDelete(archive, wrong);
      continue;
    }
    bool moved = false;
    for (uint32_t id : {lo, hi}) {
      if (id == fileId || (id & OLD)) continue;
      if (!change) return false;
      ExeArchiveLink(archive, id | OLD, id);
      ExeArchiveDelete(archive, id);
      moved = true;
    }
    if (moved) continue;
    if (hi == fileId) break;
    if (!ExeArchiveHasStream(archive, hi, 0)) {
      if (!change) return false;
      ExeArchiveDelete(archive, hi);
      continue;
    }
    if ((hi & ~OLD) < fileId)
      *delta = hi & ~OLD;
    else if ((lo & ~OLD) < fileId)
      *delta = lo & ~OLD;
    break;
  }
  return true;
}

// The older versions the dependency list retires: every entry named by a base
// id of the list that does not hold the list's file id, committed once.
void RetireOlderVersions(CExeArchive* archive) {
  ExeArchiveSetAutoFlush(archive, false);
  TArray<FcPair> pairs(1024);
  FcDepAll(&pairs);
  std::sort(pairs.begin(), pairs.end(),
            [](const FcPair& a, const FcPair& b) { return a.baseId < b.baseId; });
  TArray<ArchiveFileInfo> files(1024);
  ExeArchiveListFiles(archive, &files);
  std::vector<std::pair<uint32_t, uint32_t>> names;  // lowest, highest of each entry
  for (const ArchiveFileInfo& f : files) names.emplace_back(f.lowestId, f.highestId);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (auto [lowest, highest] : names) {
    if (int32_t(lowest) < 0 || lowest < FIRST_CONTENT_ID) continue;
    auto it = std::lower_bound(pairs.begin(), pairs.end(), lowest,
                               [](const FcPair& p, uint32_t b) { return p.baseId < b; });
    if (it == pairs.end() || it->baseId != lowest || it->fileId == highest) continue;
    for (uint32_t id : {lowest, highest}) {
      if (id & OLD) continue;
      ExeArchiveLink(archive, id | OLD, id);
      ExeArchiveDelete(archive, id);
    }
  }
  ExeArchiveSetAutoFlush(archive, true);
}

// The worker's walks (store lock held; left around each walk): the list's
// retirement of older versions first, then the names of every record waiting
// for it. Under the busy flag: no step runs meanwhile, and no record goes.
void WalkWaiting() {
  StoreState& t = T();
  CExeArchive* archive = t.archive;
  if (t.applyPending) {
    t.applyPending = false;
    CritSectLeave(&t.lock);
    RetireOlderVersions(archive);
    CritSectEnter(&t.lock);
  }
  while (!t.toWalk.empty()) {
    auto found = t.pending.find(t.toWalk.front());
    t.toWalk.pop_front();
    if (found == t.pending.end() || !found->second->walkPending) continue;
    Record* rec = found->second;
    uint32_t fileId = rec->fileId, baseId = rec->baseId, delta = 0;
    CritSectLeave(&t.lock);
    WalkNames(archive, fileId, baseId, true, &delta);
    CritSectEnter(&t.lock);
    rec->deltaBase = delta;
    rec->walkPending = false;
    if (rec->saved && rec->priority >= t.threshold) Wake();  // its saved download can go on
  }
}

}  // namespace

uint32_t FcStoreParseTrailer(const uint8_t* image, unsigned bytes, uint32_t* crc, uint32_t* out,
                             uint32_t* compressed) {
  if (bytes < TRAILER + 1) return 0;
  const uint8_t* tr = image + bytes - TRAILER;
  *crc = LoadU32(tr);
  *out = LoadU32(tr + 4);
  *compressed = LoadU32(tr + 8);
  uint32_t n = *compressed ? *compressed : *out;
  if (!*out || *out > FILE_MAX || *compressed > FILE_MAX) return 0;
  if (!n || n > bytes - TRAILER) return 0;
  return n;
}

namespace {

void DiffLists(const uint8_t* oldList, unsigned oldBytes, const uint8_t* newList,
               unsigned newBytes) {
  StoreState& t = T();
  TArray<FcPair> before(64), after(64);
  if (FcDepParsePairsChecked(oldBytes, oldList, &before) != FCDEP_OK ||
      FcDepParsePairsChecked(newBytes, newList, &after) != FCDEP_OK)
    return;  // the load when storing reports a bad new list
  auto byBase = [](const FcPair& a, const FcPair& b) { return a.baseId < b.baseId; };
  std::sort(before.begin(), before.end(), byBase);
  std::sort(after.begin(), after.end(), byBase);
  const FcPair* a = after.begin();
  for (const FcPair& old : before) {
    while (a != after.end() && a->baseId < old.baseId) ++a;
    if (a != after.end() && a->baseId == old.baseId) continue;
    ExeArchiveDelete(t.archive, old.fileId);
    ExeArchiveDelete(t.archive, old.baseId);
    ExeArchiveDelete(t.archive, old.fileId | OLD);
    ExeArchiveDelete(t.archive, old.baseId | OLD);
  }
}

// Expands a compressed download (delta against the older version when set) and
// checks it. Runs with the store lock released.
bool ExpandDownload(Record* rec) {
  StoreState& t = T();
  const void* old = nullptr;
  unsigned oldBytes = 0;
  if (rec->deltaBase) {
    ASSERTMSG(rec->deltaOpen, "deltaFileOpened");
    old = ExeArchiveStreamLock(t.archive, rec->deltaBase | OLD, 0, rec->deltaHold, &oldBytes);
  }
  auto* out = static_cast<uint8_t*>(ALLOC(rec->outputBytes));
  bool ok = CmpDecompress(out, rec->outputBytes, rec->data, rec->compressedBytes, old, oldBytes);
  if (ok) {
    uint8_t id[4];
    StoreU32(id, rec->fileId);
    uint32_t crc = Crc32(Crc32(0, out, rec->outputBytes), id, 4);
    ok = crc == rec->crc;
    if (!ok) LogMsgA(2, "File %#x: CRC mismatch after expansion", rec->fileId);
  }
  if (ok && old && (rec->baseId == FC_BASE_DEPLIST_OLD || rec->baseId == FC_BASE_DEPLIST))
    DiffLists(static_cast<const uint8_t*>(old), oldBytes, out, rec->outputBytes);
  if (old) ExeBufferUnlock(old);
  CloseDelta(rec);
  rec->deltaBase = 0;
  FreeData(rec);
  if (ok) {
    rec->data = out;
    rec->compressedBytes = 0;
    return true;
  }
  FREE(out);
  if (rec->saved) {
    rec->saved = false;
    ExeArchiveDelete(t.archive, rec->fileId);
  }
  Rerequest(rec);
  return false;
}

// Stores an expanded, checked file; false while a sliced expansion continues
// or when it failed.
bool StoreFile(Record* rec, bool shutdown, bool deferring) {
  StoreState& t = T();
  if (!rec->incremental) {
    ASSERTMSG(!rec->savedOpen, "!rec->savedFileOpened");
    CloseDelta(rec);
    rec->deltaBase = 0;
    rec->saved = false;
    ExeArchiveDelete(t.archive, rec->fileId);
  }
  TArray<uint8_t> newData;
  unsigned corrupt = 0;
  void** incremental = (deferring || rec->incremental) ? &rec->incremental : nullptr;
  FcBloatFileProc bloat = s_bloat.load();
  if (!bloat) bloat = FcBloatFileDefault;
  for (;;) {
    bloat(rec->fileId, rec->outputBytes, rec->data, &corrupt, &newData, incremental);
    if (!incremental || !*incremental) break;
    if (!shutdown) return false;
  }
  if (corrupt && ++rec->expandFailures < 2) {
    // Perhaps a bad copy: fetched once more, whole.
    FreeData(rec);
    rec->saved = false;
    Rerequest(rec, false);
    return false;
  }
  // The same failure on a second copy: the file is what the server holds.
  // Fetching it again would fetch it forever; it is stored as downloaded and
  // the tasks waiting for it learn of the failure.
  if (corrupt) newData.Free();
  const void* bytes = newData.Count() ? static_cast<const void*>(newData.Data()) : rec->data;
  unsigned count = newData.Count() ? newData.Count() : rec->outputBytes;
  uintptr_t hold = 0;
  bool written = ExeArchiveStreamOpen(t.archive, rec->fileId, 0, FILE_OPEN_WRITE, &hold) &&
                 ExeArchiveStreamWrite(t.archive, rec->fileId, 0, bytes, count, 0, &hold);
  ExeArchiveStreamClose(t.archive, rec->fileId, 0, &hold);
  if (!written) {
    // The archive refused the write (open without write access): the file is
    // not stored, and with its data dropped it counts as not downloaded
    // either, so it is fetched again the next time it is asked for.
    LogMsgA(2, "File %#x: the archive refused to store it; it is fetched again when asked for",
            rec->fileId);
    FreeData(rec);
    return false;
  }
  if (corrupt) {
    LogMsgA(2, "File %#x: its expansion failed on two downloads; stored as downloaded",
            rec->fileId);
    FcExpandFailed(rec->fileId);
  }
  // The older version goes.
  for (uint32_t lo, hi;
       ExeArchiveGetLinkRange(t.archive, rec->baseId | OLD, &lo, &hi) && hi > rec->fileId;)
    ExeArchiveDelete(t.archive, hi);
  if (rec->baseId != rec->fileId && !ExeArchiveLink(t.archive, rec->baseId, rec->fileId)) {
    // The base id still names another entry: the new version takes the name.
    ExeArchiveDelete(t.archive, rec->baseId);
    bool result = ExeArchiveLink(t.archive, rec->baseId, rec->fileId);
    ASSERTMSG(result, "result");
  }
  if (rec->baseId == FC_BASE_DEPLIST_OLD) {
    LogMsgA(1, "File %#x: an old-form dependency list, stored as a plain file", rec->fileId);
  } else if (rec->baseId == FC_BASE_DEPLIST) {
    ASSERTMSG(!newData.Count(), "!newData.Bytes()");
    unsigned error = FcDepLoad(rec->outputBytes, rec->data);
    // A refused list is gone from the archive again; its next copy is asked
    // for once this record is freed (whole: the bad copy may be a delta's).
    if (FcDepListStored(rec->fileId, rec->baseId, error)) Rerequest(rec, false);
  }
  if (FcStoredHook hook = s_storedHook.load()) hook(rec->fileId, rec->baseId);
  FreeData(rec);
  return true;
}

bool OnClientContext() {
  StoreState& t = T();
  return t.clientContext && PropContextGet() && EventContextGetActive() == t.clientContext;
}

// One step of a record, with the store lock released.
int Step(Record* rec, bool shutdown, bool deferring) {
  StoreState& t = T();
  if (shutdown && !rec->incremental) {
    Save(rec);
    return STEP_DONE;
  }
  if (rec->saved && !rec->data) {
    if (!rec->savedOpen) {
      if (!ExeArchiveStreamOpen(t.archive, rec->fileId, SAVED_STREAM, FILE_OPEN_READ,
                                &rec->savedHold)) {
        rec->saved = false;
        return STEP_WAIT;
      }
      rec->savedOpen = true;
    }
    if (!ExeArchiveStreamIsReady(t.archive, rec->fileId, SAVED_STREAM, rec->savedHold))
      return STEP_AGAIN;
    unsigned bytes = 0;
    const auto* image = static_cast<const uint8_t*>(
        ExeArchiveStreamLock(t.archive, rec->fileId, SAVED_STREAM, rec->savedHold, &bytes));
    uint32_t crc = 0, out = 0, compressed = 0;
    uint32_t n = image ? FcStoreParseTrailer(image, bytes, &crc, &out, &compressed) : 0;
    if (n) {
      rec->crc = crc;
      rec->outputBytes = out;
      rec->compressedBytes = compressed;
      rec->data = static_cast<uint8_t*>(MemAllocCopy(image, n, 0, __FILE__, __LINE__));
    }
    if (image) ExeBufferUnlock(image);
    CloseSaved(rec);
    if (!n) {
      LogMsgA(2, "File %#x: saved download unusable; fetching it again", rec->fileId);
      rec->saved = false;
      ExeArchiveDelete(t.archive, rec->fileId);
      Rerequest(rec);
      return STEP_WAIT;
    }
  }
  if (rec->data && rec->compressedBytes) {
    if (rec->deltaBase) {
      if (!rec->deltaOpen) {
        if (ExeArchiveStreamOpen(t.archive, rec->deltaBase | OLD, 0, FILE_OPEN_READ,
                                 &rec->deltaHold))
          rec->deltaOpen = true;
        else
          rec->deltaBase = 0;
      }
      if (rec->deltaOpen &&
          !ExeArchiveStreamIsReady(t.archive, rec->deltaBase | OLD, 0, rec->deltaHold))
        return STEP_AGAIN;
    }
    if (!ExpandDownload(rec)) return STEP_WAIT;
  }
  if (!rec->data) return STEP_WAIT;
  if (rec->kind & KIND_UNKNOWN) {
    FcBloatNeedsProc needs = s_needs.load();
    rec->kind = (needs ? needs : FcBloatNeedsDefault)(rec->outputBytes, rec->data);
  }
  if (rec->kind & KIND_CLIENT) {
    if (!t.clientContext) {
      Save(rec);
      return STEP_DONE;
    }
    if (!OnClientContext()) return STEP_CLIENT;
  }
  if (deferring && (rec->kind & KIND_DEFER)) return STEP_WAIT;
  return StoreFile(rec, shutdown, deferring) ? STEP_DONE : STEP_AGAIN;
}

// A record with work to do now: data held, saved, or a sliced expansion.
bool HasWork(const Record* rec) { return rec->data || rec->saved || rec->incremental; }

// Saves one download put below the priority threshold (store lock held; left
// around the write). False when none is waiting.
bool SaveOne() {
  StoreState& t = T();
  while (!t.toSave.empty()) {
    uint32_t fileId = t.toSave.front();
    t.toSave.pop_front();
    auto found = t.pending.find(fileId);
    if (found == t.pending.end()) continue;
    Record* rec = found->second;
    // Raised, stored or saved meanwhile: nothing to do here.
    if (rec->stepping || rec->saved || !rec->data || rec->incremental ||
        rec->priority >= t.threshold)
      continue;
    rec->stepping = true;
    CritSectLeave(&t.lock);
    Save(rec);
    CritSectEnter(&t.lock);
    rec->stepping = false;
    return true;
  }
  return false;
}

// One record of one list (store lock held; left around the step).
int Pass(int list, bool shutdown) {
  StoreState& t = T();
  if (list == BG && !shutdown && SaveOne()) return STEP_AGAIN;
  for (;;) {
    Record* rec = nullptr;
    for (unsigned p = FILECLI_NUM_PRIORITY; p-- > 0 && !rec;) {
      for (Record* r : t.lists[list][p]) {
        if (!shutdown) {
          if (r->priority < t.threshold) return STEP_WAIT;
          if ((r->kind & KIND_DEFER) && !(r->kind & KIND_UNKNOWN) && t.defer) return STEP_WAIT;
          // A file that has not arrived holds up no other: its request may
          // have been cancelled. Nor does one whose names wait for the walk.
          if (!HasWork(r) || r->walkPending) continue;
        }
        rec = r;
        break;
      }
    }
    if (!rec) return STEP_WAIT;
    bool deferring = t.defer && !shutdown;
    rec->stepping = true;
    CritSectLeave(&t.lock);
    int r = Step(rec, shutdown, deferring);
    CritSectEnter(&t.lock);
    rec->stepping = false;
    if (r == STEP_DONE || (shutdown && r == STEP_WAIT)) {
      FreeRecord(rec);
      return 3;
    }
    if (r != STEP_CLIENT) return r;
    ASSERTMSG(list == BG, "thread == THREAD_BG");
    unsigned section = rec->section;
    Unlink(rec);
    Link(rec, FG, section);
  }
}

int32_t WorkerProc(uintptr_t) {
  StoreState& t = T();
  if (t.busy.exchange(true)) return 1;
  int r;
  bool defer;
  {
    CritSectLock lock(&t.lock);
    if (t.archive) WalkWaiting();
    r = t.archive ? Pass(BG, false) : STEP_WAIT;
    defer = t.defer;
  }
  t.busy = false;
  FlushRerequests();
  FcKick(r == 3);
  if (r == STEP_AGAIN || r == 3) return defer ? 1 : 0;
  return 255;
}

void ForegroundShutdown(const EventInfo*, const void*) {
  StoreState& t = T();
  while (t.busy.exchange(true)) std::this_thread::yield();
  {
    CritSectLock lock(&t.lock);
    bool any = true;
    while (any) {
      any = false;
      for (auto& section : t.lists[FG]) any = any || !section.empty();
      if (any) Pass(FG, true);
    }
    t.clientContext = nullptr;
  }
  t.busy = false;
  FlushRerequests();
}

}  // namespace

unsigned FcBloatNeedsDefault(unsigned bytes, const void* data) {
  return RiffGetType(bytes, data) == 3 ? 3u : 0u;
}

void FcBloatFileDefault(uint32_t, unsigned, const void*, unsigned* corrupt, TArray<uint8_t>*,
                       void** incremental) {
  *corrupt = 0;
  if (incremental) *incremental = nullptr;
}

void FcSetBloatHooks(FcBloatNeedsProc needs, FcBloatFileProc file) {
  s_needs = needs;
  s_bloat = file;
}

void FcTestSetStoredHook(FcStoredHook hook) { s_storedHook = hook; }

void FcStoreStart(CExeArchive* archive) {
  StoreState& t = T();
  // The file client's lock comes before ours: its context is asked for first.
  PropContext* module = FcGetModuleContext();
  CritSectLock lock(&t.lock);
  t.archive = archive;  // the mode set by FcSetMode stays
  TimerCreate(&t.worker, WorkerProc, 0, 0, module);
}

void FcStoreRegisterClient() {
  StoreState& t = T();
  EventContext* context = PropContextGet() ? EventContextGetActive() : nullptr;
  {
    CritSectLock lock(&t.lock);
    t.clientContext = context;
  }
  if (context) EventHandlerRegister(EVENT_SHUTDOWN, ForegroundShutdown, 0);
}

void FcStoreStop() {
  StoreState& t = T();
  Timer* worker;
  {
    CritSectLock lock(&t.lock);
    ASSERTMSG(!t.clientContext, "!s_clientContext");
    worker = t.worker;
    t.worker = nullptr;
  }
  if (worker) TimerDestroy(worker, TIMER_DESTROY_WAIT);
  while (t.busy.exchange(true)) std::this_thread::yield();
  {
    CritSectLock lock(&t.lock);
    for (int list : {BG, FG}) {
      for (;;) {
        bool any = false;
        for (auto& section : t.lists[list]) any = any || !section.empty();
        if (!any) break;
        Pass(list, true);
      }
    }
    ASSERTMSG(t.pending.empty(), "!s_pending.Head()");
    t.toSave.clear();
    t.toWalk.clear();
    t.applyPending = false;  // the next start's list retires them
    t_rerequests.clear();  // nothing is fetched any more
    t.archive = nullptr;
  }
  t.busy = false;
}

unsigned FcStoreCheck(FcDepState** state, unsigned priority, uint32_t fileId, uint32_t baseId,
                      uint32_t* deltaBase, unsigned* downloaded) {
  StoreState& t = T();
  ASSERTMSG(priority < FILECLI_NUM_PRIORITY, "priority < FILECLI_NUM_PRIORITY");
  ASSERTMSG(int32_t(fileId) > 0, "(int) fileId > 0");
  ASSERTMSG(int32_t(baseId) > 0, "(int) baseId > 0");
  CritSectLock lock(&t.lock);
  *deltaBase = 0;
  *downloaded = 0;
  auto found = t.pending.find(fileId);
  if (found != t.pending.end()) {
    Record* rec = found->second;
    if (Raise(state, rec, priority)) Wake();
    if (rec->walkPending) {
      *downloaded = rec->saved ? 1 : 0;
      return FC_STORE_PREPARING;
    }
    if (rec->stepping) {
      // Its download is being worked on; should that fail, the worker asks
      // for it again once the step is over.
      *downloaded = 1;
      return FC_STORE_MISSING;
    }
    *deltaBase = rec->deltaBase;
    *downloaded = rec->data ? 1 : (rec->saved ? 1 : 0);
    return FC_STORE_MISSING;
  }
  if (!t.archive) return FC_STORE_MISSING;
  uint32_t lo = 0, hi = 0;
  if (ExeArchiveHasStream(t.archive, fileId, 0) &&
      ExeArchiveGetLinkRange(t.archive, fileId, &lo, &hi) && lo == baseId && hi == fileId)
    return FC_STORE_STORED;
  // The names of the base id: when they are as the walk leaves them, the delta
  // base is known now; else the worker walks them first.
  uint32_t delta = 0;
  bool walked = WalkNames(t.archive, fileId, baseId, false, &delta);
  auto* rec = new Record;
  rec->fileId = fileId;
  rec->priority = priority;
  rec->baseId = baseId;
  rec->deltaBase = delta;
  rec->walkPending = !walked;
  t.pending[fileId] = rec;
  Link(rec, BG, priority);
  rec->saved = ExeArchiveHasStream(t.archive, fileId, SAVED_STREAM);
  *downloaded = rec->saved ? 1 : 0;
  if (!walked) {
    t.toWalk.push_back(fileId);
    Wake(WALK_DELAY_MS);
    return FC_STORE_PREPARING;
  }
  if (rec->saved && priority >= t.threshold) Wake();
  *deltaBase = delta;
  return FC_STORE_MISSING;
}

void FcStorePut(uint32_t fileId, uint32_t deltaBase, uint32_t crc, uint32_t outputBytes,
                uint32_t compressedBytes, void* data) {
  StoreState& t = T();
  ASSERTMSG(fileId, "fileId");
  ASSERTMSG(outputBytes, "outputBytes");
  ASSERTMSG(compressedBytes, "compressedBytes");
  CritSectLock lock(&t.lock);
  if (!t.archive) {
    FREE(data);
    return;
  }
  auto found = t.pending.find(fileId);
  ASSERTMSG(found != t.pending.end(), "rec");
  Record* rec = found->second;
  ASSERTMSG(!rec->data, "!rec->data");
  ASSERTMSG(!rec->saved, "!rec->savedDataOnDisk");
  ASSERTMSG(!rec->savedOpen, "!rec->savedFileOpened");
  ASSERTMSG(!rec->incremental, "!rec->incrementalBloat");
  ASSERTMSG(rec->list >= 0, "rec->workLink.IsLinked()");
  if (deltaBase != rec->deltaBase) {
    CloseDelta(rec);
    rec->deltaBase = deltaBase;
  }
  // Nothing here reads or writes the archive: the caller holds the file
  // client's lock, which every progress query waits for. The worker opens the
  // delta base when it expands the file and saves a download below the
  // priority threshold as stream 255.
  rec->crc = crc;
  rec->outputBytes = outputBytes;
  rec->compressedBytes = compressedBytes;
  rec->data = static_cast<uint8_t*>(data);
  if (rec->priority < t.threshold) t.toSave.push_back(fileId);
  Wake();
}

void FcStoreLowerAll() {
  StoreState& t = T();
  CritSectLock lock(&t.lock);
  for (auto& sections : t.lists) {
    // Everything lowered lands in section 0, ahead of what is added later.
    std::list<Record*> lowered;
    for (unsigned p = FILECLI_NUM_PRIORITY; p-- > 0;) lowered.splice(lowered.end(), sections[p]);
    for (Record* r : lowered) {
      r->priority = 0;
      r->section = 0;
    }
    sections[0].swap(lowered);
  }
}

void FcStoreSetMode(unsigned threshold, bool defer) {
  StoreState& t = T();
  CritSectLock lock(&t.lock);
  t.threshold = std::min(threshold, 3u);
  t.defer = defer;
  Wake();
}

void FcStoreApplyDependencies() {
  StoreState& t = T();
  CritSectLock lock(&t.lock);
  if (!t.archive) return;
  t.applyPending = true;
  Wake(WALK_DELAY_MS);
}

int FcStorePollForeground() {
  StoreState& t = T();
  {
    CritSectLock lock(&t.lock);
    ASSERTMSG(t.clientContext, "s_clientContext");
    ASSERTMSG(t.clientContext == EventContextGetActive(),
              "s_clientContext == EventContextGetActive()");
  }
  if (t.busy.exchange(true)) return -1;
  int r;
  {
    CritSectLock lock(&t.lock);
    r = Pass(FG, false);
  }
  t.busy = false;
  FlushRerequests();
  return r;
}

unsigned FcStorePendingCount() {
  StoreState& t = T();
  CritSectLock lock(&t.lock);
  return unsigned(t.pending.size());
}
