// The file client's tasks and requests: what callers asked for, what is sent to
// the server, and when a task is complete.
#include "net/filecli/filecli.h"

#include <algorithm>
#include <list>
#include <unordered_map>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/os/ostime.h"
#include "base/os/timer.h"
#include "base/rtl/assert.h"
#include "base/rtl/fileengine.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/event/event.h"
#include "net/filecli/fcinternal.h"

std::atomic<bool> g_fcShuttingDown{false};

namespace {

constexpr unsigned MAX_IN_FLIGHT = 32;
constexpr unsigned BATCH_PAIRS = 16;

enum : uint32_t {
  FLAG_SERVER_READY = 0x1,
  FLAG_SERVER_INFO = 0x2,
  FLAG_REQUESTED = 0x4,
  FLAG_START_TIMER = 0x8,
  FLAG_DEPS_LOADED = 0x10,
  FLAG_DEPS_FAILED = 0x20,  // no usable list this run: waiting base ids fail
  FLAG_DEPS_APPLYING = 0x40,
};
enum : uint32_t {
  TASK_NO_EXPAND = 0x1,
  TASK_POST = 0x2,
  TASK_ALL = 0x4,
};
enum : uint32_t {
  REQ_SETTLED = 0x80000000,  // counted in downloadIndex
  REQ_WHOLE = 0x40000000,    // the next transfer must be whole
};

struct Request {
  std::atomic<uint32_t> refs{0};
  uint32_t fileId = 0;  // 0: a cancellation marker
  uint32_t baseId = 0;
  uint32_t deltaBase = 0;
  uint32_t flags = 0;
  bool inFlight = false;
  unsigned failedRounds = 0;  // servers lost while it was in flight
};

struct Task {
  uint32_t priority = 0;
  uint32_t sequence = 0;
  uint32_t cursor = 0;
  EventContext* eventContext = nullptr;
  PropContext* moduleContext = nullptr;
  uint32_t flags = 0;
  bool waiting = false;  // base ids wait for the dependency list
  uint32_t expandFailed = 0;  // its files stored unexpanded (FcExpandFailed)
  std::vector<uint32_t> baseIds;
  std::vector<Request*> requests;
};

struct State {
  CritSect lock;
  CExeArchive* archive = nullptr;
  PropContext* module = nullptr;
  uint32_t flags = 0;
  uint32_t programFileId = 0;
  uint32_t depFileId = 0;
  uint32_t third = 0;
  std::list<Task*> tasks;
  std::unordered_map<uint32_t, Request*> requests;
  std::list<Request*> inFlight;  // with cancellation markers
  unsigned inFlightCount = 0;    // markers not counted
  uint32_t indexTotal = 0;
  uint32_t downloadIndex = 0;
  uint32_t alreadyIndex = 0;
  uint32_t bloatIndex = 0;
  uint32_t expandFailed = 0;
  unsigned depCopiesCorrupt = 0;  // downloaded copies of the list refused this run
  Timer* startTimer = nullptr;
  FcDepState* depState = nullptr;
  State() { CritSectInit(&lock); }
};

State& S() {
  static State* s = new State;  // never destroyed: used by threads that outlive exit
  return *s;
}

void Release(Request* req) {
  State& s = S();
  uint32_t left = --req->refs;
  if (left) return;
  if (req->fileId) {
    s.requests.erase(req->fileId);
    if (!(req->flags & REQ_SETTLED)) {
      req->flags |= REQ_SETTLED;
      ++s.downloadIndex;
      ++s.alreadyIndex;
    }
    ++s.bloatIndex;
  }
  ASSERT(!req->inFlight);
  delete req;
}

void LeaveFlight(std::list<Request*>::iterator it) {
  State& s = S();
  Request* req = *it;
  s.inFlight.erase(it);
  if (!req->fileId) {  // a marker holds no place and no reference
    delete req;
    return;
  }
  req->inFlight = false;
  ASSERT(s.inFlightCount);
  if (--s.inFlightCount == 0) FcSrvSetBusy(false);
  Release(req);
}

void ReleaseAllInFlight() {
  State& s = S();
  while (!s.inFlight.empty()) LeaveFlight(s.inFlight.begin());
}

uint32_t NextTaskId() {
  auto last = uint32_t(reinterpret_cast<uintptr_t>(PropGet(PROP_SLOT_FILECLI)));
  uint32_t id = last + 1;
  if (id == 0) id = 1;
  PropSet(PROP_SLOT_FILECLI, reinterpret_cast<void*>(uintptr_t(id)));
  return id;
}

Task* TaskFind(uint32_t sequence, PropContext* context) {
  for (Task* t : S().tasks)
    if (t->sequence == sequence && t->moduleContext == context) return t;
  return nullptr;
}

void TaskDestroy(Task* task) {
  State& s = S();
  s.tasks.remove(task);
  for (Request* r : task->requests) Release(r);
  delete task;
}

void AddRequests(Task* task, const FcPair* pairs, unsigned count) {
  State& s = S();
  for (unsigned i = 0; i < count; ++i) {
    uint32_t fileId = pairs[i].fileId;
    uint32_t baseId = pairs[i].baseId;
    if (!fileId) continue;
    uint32_t delta = 0;
    unsigned downloaded = 0;
    if (FcStoreCheck(&s.depState, task->priority, fileId, baseId, &delta, &downloaded) ==
        FC_STORE_STORED)
      continue;
    Request*& slot = s.requests[fileId];
    if (!slot) {
      slot = new Request;
      slot->fileId = fileId;
      slot->baseId = baseId;
      ++s.indexTotal;
      if (downloaded) {
        slot->flags |= REQ_SETTLED;
        ++s.downloadIndex;
        ++s.alreadyIndex;
      }
    }
    ++slot->refs;
    task->requests.push_back(slot);
  }
}

// Without a usable dependency list a waiting task's base ids cannot become
// files: each counts as a failed file (a request for every file counts as
// one) and the task completes with nothing to fetch.
void FailWaiting(Task* task) {
  State& s = S();
  unsigned failed = (task->flags & TASK_ALL) ? 1u : unsigned(task->baseIds.size());
  task->expandFailed += failed;
  s.expandFailed += failed;
  task->baseIds.clear();
  task->waiting = false;
}

// No usable dependency list this run (the server named none, or refused its
// copies twice): the waiting tasks fail their base ids, and later ones do so
// at once (Expand). Requests of file ids are not touched.
void GoOnWithoutList() {
  State& s = S();
  s.flags |= FLAG_DEPS_FAILED;
  for (Task* t : s.tasks)
    if (t->waiting) FailWaiting(t);
}

// Expands a task's base ids; false while they wait for the dependency list.
bool Expand(Task* task) {
  State& s = S();
  if (!task->waiting) return true;
  if (s.flags & FLAG_DEPS_FAILED) {
    FailWaiting(task);
    return true;
  }
  if (!(s.flags & FLAG_DEPS_LOADED)) return false;
  TArray<FcPair> pairs(64);
  if (task->flags & TASK_ALL) {
    FcDepAll(&pairs);
  } else {
    for (uint32_t b : task->baseIds) {
      ASSERTMSG(b, "task->baseIds[i]");
      pairs.Push({0, b});
    }
  }
  FcDepExpand(&pairs, &s.depState, task->flags & TASK_NO_EXPAND);
  AddRequests(task, pairs.Data(), pairs.Count());
  task->baseIds.clear();
  task->waiting = false;
  return true;
}

void Send() {
  State& s = S();
  if (!(s.flags & FLAG_SERVER_READY)) return;
  FcPair batch[BATCH_PAIRS];
  unsigned n = 0;
  for (Task* task : s.tasks) {
    if (!Expand(task)) break;  // this task and all after it wait
    while (task->cursor < task->requests.size()) {
      Request* req = task->requests[task->cursor];
      uint32_t delta = 0;
      unsigned downloaded = 0;
      unsigned stored =
          FcStoreCheck(&s.depState, task->priority, req->fileId, req->baseId, &delta, &downloaded);
      // The store's worker walks its names first, then kicks this again; the
      // rest of the task waits with it, in order.
      if (stored == FC_STORE_PREPARING) break;
      if (stored == FC_STORE_MISSING && !downloaded && !req->inFlight) {
        if (s.inFlightCount == MAX_IN_FLIGHT ||
            (n == 0 && MAX_IN_FLIGHT - s.inFlightCount < BATCH_PAIRS))
          break;
        req->deltaBase = (req->flags & REQ_WHOLE) ? 0 : delta;
        req->inFlight = true;
        ++req->refs;
        s.inFlight.push_back(req);
        if (s.inFlightCount++ == 0) FcSrvSetBusy(true);
        batch[n++] = {req->fileId, req->deltaBase};
        if (n == BATCH_PAIRS) {
          FcSrvSendRequests(n, batch);
          n = 0;
        }
      }
      ++task->cursor;
    }
  }
  if (n) FcSrvSendRequests(n, batch);
}

void FinishTask(Task* task) {
  uint32_t id = task->sequence;
  if (task->eventContext) {
    EventContextSignal(task->eventContext, id);
    if (task->flags & TASK_POST) {
      const uint32_t data[2] = {id, task->expandFailed};
      EventPost(task->eventContext, 0, 0, data, sizeof(data));
    }
  }
  TaskDestroy(task);
}

void Complete(unsigned minCursor) {
  State& s = S();
  for (auto it = s.tasks.begin(); it != s.tasks.end();) {
    Task* task = *it++;
    if (task->waiting) continue;
    size_t limit = std::min<size_t>(std::max(task->cursor, minCursor), task->requests.size());
    for (size_t i = 0; i < limit;) {
      Request* req = task->requests[i];
      uint32_t delta = 0;
      unsigned downloaded = 0;
      if (FcStoreCheck(&s.depState, task->priority, req->fileId, req->baseId, &delta,
                       &downloaded) == FC_STORE_STORED &&
          !downloaded) {
        task->requests.erase(task->requests.begin() + long(i));
        if (i < task->cursor) --task->cursor;
        --limit;
        Release(req);
      } else {
        ++i;
      }
    }
    if (task->requests.empty()) FinishTask(task);
  }
}

Task* NewTask(unsigned priority, uint32_t flags, bool internal) {
  State& s = S();
  auto* task = new Task;
  task->priority = priority;
  task->sequence = NextTaskId();
  ASSERTMSG(!TaskFind(task->sequence, PropContextGet()), "!TaskFind(sequence)");
  task->flags = flags;
  task->moduleContext = PropContextGet();
  task->eventContext = task->moduleContext ? EventContextGetActive() : nullptr;
  if (internal) {
    s.tasks.push_front(task);
  } else {
    auto it = s.tasks.begin();
    while (it != s.tasks.end() && (*it)->priority >= priority) ++it;
    s.tasks.insert(it, task);
  }
  return task;
}

uint32_t InternalTask(uint32_t fileId, uint32_t baseId) {
  Task* task = NewTask(2, 0, true);
  FcPair pair{fileId, baseId};
  AddRequests(task, &pair, 1);
  return task->sequence;
}

int32_t StartTimerProc(uintptr_t);

void StartTimerIfDue() {
  State& s = S();
  if ((s.flags & (FLAG_SERVER_INFO | FLAG_REQUESTED)) != (FLAG_SERVER_INFO | FLAG_REQUESTED) ||
      (s.flags & FLAG_START_TIMER))
    return;
  s.flags |= FLAG_START_TIMER;
  TimerCreate(&s.startTimer, StartTimerProc, 0, 0, s.module);
}

// Whether one entry of the archive holds both ids (as a stored file and the
// base id it is linked under do). Ids are unique, so equal ranges are one entry.
bool LinkedAs(CExeArchive* archive, uint32_t fileId, uint32_t baseId) {
  uint32_t lo = 0, hi = 0, baseLo = 0, baseHi = 0;
  return ExeArchiveGetLinkRange(archive, fileId, &lo, &hi) &&
         ExeArchiveGetLinkRange(archive, baseId, &baseLo, &baseHi) && lo == baseLo && hi == baseHi;
}

// A corrupt dependency list: both of its names leave the archive and the
// archive is committed, so that a later fetch (or the next start) stores it
// anew; logged once per copy. Only an entry linked as the list goes: whatever
// else the archive holds under that id stays. The table keeps nothing of it.
// Called with no lock of ours held (the commit's wait is I/O); the caller's
// step keeps the archive alive (FcShutdown waits for the start timer and for
// the store's steps).
void DropCorruptList(CExeArchive* archive, uint32_t fileId, uint32_t baseId, unsigned error) {
  FcDepFreeAll();
  if (LinkedAs(archive, fileId, baseId)) {
    ExeArchiveDelete(archive, fileId);
    ExeArchiveDelete(archive, baseId);
    ExeArchiveSetAutoFlush(archive, true);
    if (uint32_t result = ExeArchiveFlush(archive))
      LogMsgA(1, "File %#x:%#x: the archive's commit failed (result %u)", fileId, baseId,
              unsigned(result));
  }
  LogMsgA(2, "File %#x:%#x corrupt (%u)", fileId, baseId, error);
}

// Reads stream 0 of a file into memory (no lock of ours held: this waits for I/O).
bool ReadStream(CExeArchive* archive, uint32_t fileId, std::vector<uint8_t>* out) {
  uintptr_t hold = 0;
  if (!ExeArchiveStreamOpen(archive, fileId, 0, FILE_OPEN_READ, &hold)) return false;
  unsigned bytes = 0;
  const void* data = ExeArchiveStreamLock(archive, fileId, 0, hold, &bytes);
  if (data) {
    out->assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
    ExeBufferUnlock(data);
  }
  ExeArchiveStreamClose(archive, fileId, 0, &hold);
  return data != nullptr;
}

void ApplyLoadedList() {
  State& s = S();
  s.flags |= FLAG_DEPS_APPLYING;
  FcStoreApplyDependencies();
  s.flags = (s.flags | FLAG_DEPS_LOADED) & ~uint32_t(FLAG_DEPS_APPLYING);
}

int32_t StartTimerProc(uintptr_t) {
  State& s = S();
  CExeArchive* archive;
  uint32_t depFileId;
  {
    CritSectLock lock(&s.lock);
    if (g_fcShuttingDown || !s.archive) return TIMER_STOPPED;
    archive = s.archive;
    depFileId = s.depFileId;
  }
  // A file of the client's own is never taken for the list: not read, not
  // deleted, not fetched (the server's file would replace it).
  bool local = FcIsLocalFileId(depFileId);
  std::vector<uint8_t> list;
  bool have = depFileId && !local && LinkedAs(archive, depFileId, FC_BASE_DEPLIST) &&
              ExeArchiveHasStream(archive, depFileId, 0) && ReadStream(archive, depFileId, &list);
  unsigned error = 0;
  {
    CritSectLock lock(&s.lock);
    if (g_fcShuttingDown || s.archive != archive) return TIMER_STOPPED;
    if (local) {
      LogMsgA(2, "The file server named file %#x, a file of this client, as its dependency list; "
              "going on without one", depFileId);
      GoOnWithoutList();
    } else if (depFileId && have) {
      error = FcDepLoad(unsigned(list.size()), list.data());
      if (!error) ApplyLoadedList();
    } else if (depFileId) {
      InternalTask(depFileId, FC_BASE_DEPLIST);
    } else {
      // Nothing would ever load a list: the base ids must not wait for one.
      LogMsgA(2, "The file server named no dependency list; going on without one");
      GoOnWithoutList();
    }
    if (!error) {
      Send();
      Complete(0);
      return TIMER_STOPPED;
    }
  }
  // The archive's copy is damaged: it goes, and the start goes on as if it
  // had never been stored.
  DropCorruptList(archive, depFileId, FC_BASE_DEPLIST, error);
  CritSectLock lock(&s.lock);
  if (g_fcShuttingDown || s.archive != archive) return TIMER_STOPPED;
  InternalTask(depFileId, FC_BASE_DEPLIST);
  Send();
  Complete(0);
  return TIMER_STOPPED;
}

// Module slot 8 holds the last task id of its context; when the context goes,
// so do the tasks made under it.
void SlotDestroy(void*) {
  State& s = S();
  CritSectLock lock(&s.lock);
  PropContext* context = PropContextGet();
  for (auto it = s.tasks.begin(); it != s.tasks.end();) {
    Task* task = *it++;
    if (task->moduleContext == context) TaskDestroy(task);
  }
}

struct SlotRegistration {
  SlotRegistration() { PropSetDestroyProc(PROP_SLOT_FILECLI, SlotDestroy); }
} s_slotRegistration;

}  // namespace

void FcStart(CExeArchive* archive, const wchar* hostOverride, unsigned fqdn) {
  State& s = S();
  {
    CritSectLock lock(&s.lock);
    ASSERT(archive);
    ASSERTMSG(!s.archive, "!s_archive");
    s.archive = archive;
    s.module = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
    s.flags = 0;
    s.programFileId = s.depFileId = s.third = 0;
    s.indexTotal = s.downloadIndex = s.alreadyIndex = s.bloatIndex = 0;
    s.expandFailed = 0;
    s.depCopiesCorrupt = 0;
    g_fcShuttingDown = false;
    FcStoreStart(archive);
    FcStoreRegisterClient();
  }
  FcSrvStart(archive, hostOverride, fqdn);
}

void FcShutdown() {
  State& s = S();
  Timer* startTimer;
  {
    CritSectLock lock(&s.lock);
    if (!s.archive) return;
    g_fcShuttingDown = true;
    startTimer = s.startTimer;
    s.startTimer = nullptr;
  }
  // With the file-client lock released: socket and timer threads may be waiting
  // for it, and each of these waits for them.
  FcSrvStop();
  if (startTimer) TimerDestroy(startTimer, TIMER_DESTROY_WAIT);
  FcStoreStop();
  CritSectLock lock(&s.lock);
  ReleaseAllInFlight();
  while (!s.tasks.empty()) TaskDestroy(s.tasks.front());
  ASSERT(s.requests.empty());
  PropContextDestroy(s.module);
  s.module = nullptr;
  s.archive = nullptr;
  s.flags = 0;
  FcDepFreeAll();
  FcDepFreeState(s.depState);
  s.depState = nullptr;
  g_fcShuttingDown = false;
}

uint32_t FcRequest(const uint32_t* baseIds, unsigned count, unsigned flags) {
  State& s = S();
  ASSERTMSG(baseIds, "baseIds");
  ASSERTMSG(PropContextGet(), "PropContextGet()");
  CritSectLock lock(&s.lock);
  s.flags |= FLAG_REQUESTED;
  StartTimerIfDue();
  uint32_t taskFlags = 0;
  if (flags & FC_REQUEST_POST) taskFlags |= TASK_POST;
  if (flags & FC_REQUEST_NO_EXPAND) taskFlags |= TASK_NO_EXPAND;
  if (flags & FC_REQUEST_ALL) taskFlags |= TASK_ALL;
  unsigned priority = std::min(flags & 3u, FILECLI_NUM_PRIORITY - 1);
  Task* task = NewTask(priority, taskFlags, false);
  task->baseIds.assign(baseIds, baseIds + count);
  task->waiting = count != 0 || (taskFlags & TASK_ALL);
  uint32_t id = task->sequence;
  Send();
  Complete(0);
  return id;
}

uint32_t FcRequestProgram() {
  State& s = S();
  CritSectLock lock(&s.lock);
  ASSERTMSG(s.programFileId, "s_programFileId");
  uint32_t id = InternalTask(s.programFileId, FC_BASE_PROGRAM);
  Send();
  Complete(0);
  return id;
}

void FcCancelTask(uint32_t taskId) {
  State& s = S();
  CritSectLock lock(&s.lock);
  Task* task = TaskFind(taskId, PropContextGet());
  if (task) {
    TaskDestroy(task);
    // The server answers message 15 with message 15; the marker tells that
    // answer where the requests of before the cancel end. Without a ready
    // server nothing is sent and nothing will answer.
    if (s.tasks.empty() && (s.flags & FLAG_SERVER_READY)) {
      s.inFlight.push_back(new Request);
      FcSrvCancelAll();
    }
  }
  FcStoreLowerAll();
  Complete(~0u);
}

unsigned FcGetTaskState(uint32_t taskId) {
  State& s = S();
  CritSectLock lock(&s.lock);
  bool exists = taskId ? TaskFind(taskId, PropContextGet()) != nullptr : !s.tasks.empty();
  return exists ? FcSrvGetState() : unsigned(FILECLI_STATE_COMPLETE);
}

unsigned FcGetProgress(FcProgress* progress) {
  State& s = S();
  ASSERTMSG(progress, "progress");
  CritSectLock lock(&s.lock);
  FcSrvGetProgress(&progress->bytesReceived, &progress->bytesTotal, &progress->totalBytes);
  progress->downloadIndex = s.downloadIndex;
  progress->alreadyIndex = s.alreadyIndex;
  progress->bloatIndex = s.bloatIndex;
  progress->indexTotal = s.indexTotal;
  progress->expandFailed = s.expandFailed;
  bool waiting = !s.programFileId;
  for (Task* t : s.tasks) waiting = waiting || t->waiting;
  progress->waiting = waiting ? 1 : 0;
  if (s.programFileId && s.tasks.empty() && s.requests.empty()) {
    ASSERTMSG(progress->downloadIndex == s.indexTotal, "progress->downloadIndex == s_indexTotal");
    ASSERTMSG(progress->bloatIndex == s.indexTotal, "progress->bloatIndex == s_indexTotal");
    return FILECLI_STATE_COMPLETE;
  }
  return FcSrvGetState();
}

unsigned FcGetProgramFileId(uint32_t* fileId) {
  State& s = S();
  CritSectLock lock(&s.lock);
  *fileId = s.programFileId;
  return s.programFileId ? unsigned(FILECLI_STATE_COMPLETE) : FcSrvGetState();
}

unsigned FcGetServerPort() { return FcSrvGetPort(); }

void FcSetMode(unsigned mode) {
  State& s = S();
  CritSectLock lock(&s.lock);
  FcStoreSetMode(mode & FC_MODE_THRESHOLD_MASK, (mode & FC_MODE_DEFER) != 0);
  FcSrvSetProfile((mode & FC_MODE_SMALL_CHUNKS) ? 1 : 0);
}

unsigned FcPoll() {
  State& s = S();
  {
    CritSectLock lock(&s.lock);
    if (!s.archive) return 0;
  }
  // The store step runs with no lock of ours held: it expands and writes files.
  int result = FcStorePollForeground();
  if (result < 0) return 0;
  FcKick(result == 3);
  return result == 3 ? 1 : 0;
}

PropContext* FcGetModuleContext() {
  State& s = S();
  CritSectLock lock(&s.lock);
  return s.module;
}

// --- calls of the server layer and the store

void FcServerInfo(uint32_t programFileId, uint32_t depListFileId, uint32_t third) {
  State& s = S();
  CritSectLock lock(&s.lock);
  if (g_fcShuttingDown || !s.archive) return;
  if (programFileId) {
    if (!s.programFileId) {
      s.programFileId = programFileId;
      s.depFileId = depListFileId;
      s.third = third;
    }
    s.flags |= FLAG_SERVER_READY | FLAG_SERVER_INFO;
    StartTimerIfDue();
    Send();
    Complete(0);
  } else {
    s.flags &= ~uint32_t(FLAG_SERVER_READY);
    for (Task* t : s.tasks) t->cursor = 0;
    ReleaseAllInFlight();
  }
}

unsigned FcStoreDownload(uint32_t fileId, uint32_t crc, uint32_t outputBytes,
                         uint32_t compressedBytes, void* data) {
  State& s = S();
  ASSERTMSG(data, "data");
  ASSERTMSG(outputBytes, "outputBytes");
  ASSERTMSG(compressedBytes, "compressedBytes");
  CritSectLock lock(&s.lock);
  auto found = s.requests.find(fileId);
  if (g_fcShuttingDown || !s.archive || found == s.requests.end() || !found->second->inFlight) {
    if (!g_fcShuttingDown) LogMsgA(2, "FcStoreDownload: file %#x was not requested", fileId);
    FREE(data);
    return 0;
  }
  Request* req = found->second;
  FcStorePut(fileId, req->deltaBase, crc, outputBytes, compressedBytes, data);
  if (!(req->flags & REQ_SETTLED)) {
    req->flags |= REQ_SETTLED;
    ++s.downloadIndex;
  }
  for (auto it = s.inFlight.begin(); it != s.inFlight.end(); ++it) {
    if (*it == req) {
      LeaveFlight(it);
      break;
    }
  }
  Send();
  Complete(0);
  return 1;
}

void FcServerReset(uint32_t fileId) {
  State& s = S();
  CritSectLock lock(&s.lock);
  if (g_fcShuttingDown || !s.archive) return;
  auto marker = s.inFlight.begin();
  auto after = s.inFlight.begin();  // first request to release
  bool found = false;
  for (; marker != s.inFlight.end() && (*marker)->fileId; ++marker) {
    if (!found && (*marker)->fileId == fileId) {
      found = true;
      after = std::next(marker);
    }
  }
  if (!found) after = s.inFlight.begin();
  bool hadMarker = marker != s.inFlight.end();
  while (after != marker) LeaveFlight(after++);
  if (hadMarker) LeaveFlight(marker);
  for (Task* t : s.tasks) t->cursor = 0;
  Send();
}

void FcServerLost(unsigned serversKnown) {
  State& s = S();
  CritSectLock lock(&s.lock);
  if (g_fcShuttingDown || !s.archive) return;
  const unsigned servers = std::max(serversKnown, 1u);
  const unsigned limit = FC_FILE_ROUNDS * servers;
  std::vector<Request*> given;
  for (Request* req : s.inFlight)
    if (req->fileId && ++req->failedRounds >= limit) given.push_back(req);
  bool listLost = false;
  for (Request* req : given) {
    LogMsgA(2, "File %#x (base %#x): no file server sent it in %u rounds over %u server(s); "
            "given up as a failed file", req->fileId, req->baseId, FC_FILE_ROUNDS, servers);
    // Its place in flight keeps it alive until the server's loss releases it.
    unsigned held = 0;
    for (Task* t : s.tasks) {
      for (size_t i = t->requests.size(); i-- > 0;) {
        if (t->requests[i] != req) continue;
        t->requests.erase(t->requests.begin() + long(i));
        if (i < t->cursor) --t->cursor;
        ++t->expandFailed;
        ++held;
      }
    }
    if (held) ++s.expandFailed;
    while (held--) Release(req);
    if (req->baseId == FC_BASE_DEPLIST && !(s.flags & FLAG_DEPS_LOADED)) listLost = true;
  }
  // Without its list nothing would expand the waiting base ids: they fail too.
  if (listLost) {
    LogMsgA(2, "The dependency list never arrived; going on without one");
    GoOnWithoutList();
  }
  if (!given.empty()) Complete(0);
}

void FcRerequest(uint32_t fileId, uint32_t baseId, bool badCopy) {
  State& s = S();
  if (!PropContextGet()) return;
  CritSectLock lock(&s.lock);
  if (g_fcShuttingDown || !s.archive) return;
  auto found = s.requests.find(fileId);
  if (found != s.requests.end()) {
    Request* req = found->second;
    if (badCopy && (req->flags & REQ_WHOLE)) {
      LogMsgA(2, "File %#x arrived bad twice; dropping the server", fileId);
      FcSrvDropCurrent();
    } else {
      req->flags |= REQ_WHOLE;
    }
  }
  InternalTask(fileId, baseId);
  Send();
  Complete(0);
}

void FcExpandFailed(uint32_t fileId) {
  State& s = S();
  CritSectLock lock(&s.lock);
  ++s.expandFailed;
  auto found = s.requests.find(fileId);
  if (found == s.requests.end()) return;
  for (Task* t : s.tasks)
    if (std::find(t->requests.begin(), t->requests.end(), found->second) != t->requests.end())
      ++t->expandFailed;
}

void FcKick(unsigned complete) {
  State& s = S();
  CritSectLock lock(&s.lock);
  if (g_fcShuttingDown || !s.archive) return;
  Send();
  if (complete) Complete(0);
}

bool FcDepListStored(uint32_t fileId, uint32_t baseId, unsigned error) {
  State& s = S();
  CExeArchive* archive;
  {
    CritSectLock lock(&s.lock);
    archive = s.archive;
  }
  if (!archive) return false;
  if (error) DropCorruptList(archive, fileId, baseId, error);
  CritSectLock lock(&s.lock);
  if (!s.archive) return false;
  if (!error) {
    ApplyLoadedList();
  } else if (++s.depCopiesCorrupt < 2) {
    // Perhaps a bad copy: fetched once more, whole, once this store is over.
    return !g_fcShuttingDown;
  } else {
    // The server's list itself is bad: the client goes on without one. The
    // tasks holding the list's request lose it (counted as a failed file) and
    // every waiting task fails its base ids; nothing asks for the list again
    // this run.
    auto found = s.requests.find(fileId);
    Request* req = found == s.requests.end() ? nullptr : found->second;
    unsigned held = 0;
    for (Task* t : s.tasks) {
      for (size_t i = t->requests.size(); req && i-- > 0;) {
        if (t->requests[i] != req) continue;
        t->requests.erase(t->requests.begin() + long(i));
        if (i < t->cursor) --t->cursor;
        ++t->expandFailed;
        ++held;
      }
    }
    if (held) ++s.expandFailed;
    while (held--) Release(req);  // the last may free it
    GoOnWithoutList();
  }
  if (g_fcShuttingDown) return false;
  Send();
  Complete(0);
  return false;
}
