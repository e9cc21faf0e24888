#include "base/os/work.h"

#include <sched.h>

#include "base/os/event.h"
#include "base/os/exe/exe.h"
#include "base/os/exe/mem.h"
#include "base/os/ostime.h"
#include "base/os/socket_internal.h"
#include "base/os/thread.h"
#include "base/os/timer.h"
#include "base/rtl/assert.h"
#include "base/rtl/list.h"

namespace {

struct WorkWaiter {
  Event event{Event::AUTO_RESET};
  TLink<WorkWaiter> link;
};

struct WorkItem {
  ExeWorkObject* object;
  uintptr_t parameter;
  uint32_t key;
  LIST_DECLARE(WorkWaiter, link) waiters;
  TLink<WorkItem> link;  // in the pending or the running list
};

using WorkList = LIST_DECLARE(WorkItem, link);

WorkItem* Find(const WorkList& list, uint32_t key) {
  for (WorkItem* item = list.Head(); item; item = list.Next(item))
    if (item->key == key) return item;
  return nullptr;
}

// Used by the exit handler while threads still run: never destroyed.
struct WorkState {
  CritSect lock;  // the work lock
  WorkList pending;
  WorkList running;
  uint32_t lastKey = 0;
  bool destroying = false;
  Event destroyEvent{Event::MANUAL_RESET};  // tells the workers to end
  Event signalEvent{Event::AUTO_RESET};     // wakes one waiting worker
  Event shutdownEvent{Event::MANUAL_RESET};  // the quit request
  ThreadHandle* workers[2] = {};
  std::atomic<int32_t> idleOwner{-1};  // a worker that raises it to 0 owns the idle run
  // Set by ExeWorkWakeOne. A wake can reach the worker that does not own the idle
  // run while the owner is inside it; the owner then runs the procedures again
  // instead of sleeping on a result they gave before the wake.
  std::atomic<bool> idleWake{false};
};
WorkState& State() {
  static WorkState* s_state = new WorkState;
  return *s_state;
}

thread_local bool t_noWait = false;  // s_tlsFailWaitCall

// Runs the first pending item, if any; true when one ran.
bool RunOneItem(WorkState& state) {
  CritSectEnter(&state.lock);
  WorkItem* item = state.pending.Head();
  if (!item) {
    CritSectLeave(&state.lock);
    return false;
  }
  state.running.InsertTail(item);  // leaves the pending list
  item->object->Run(item->parameter, &state.lock, item->key);  // leaves the work lock
  item->object->ReleaseParameter(item->parameter);
  CritSectEnter(&state.lock);
  state.running.Unlink(item);
  while (WorkWaiter* waiter = item->waiters.PopHead()) waiter->event.Set();
  item->object->Release();
  CritSectLeave(&state.lock);
  delete item;
  return true;
}

uint32_t WorkerProc(uintptr_t slot) {
  WorkState& state = State();
  unsigned workerNumber = unsigned(slot) + 1;
  ExePreciseClock clock;
  ExePreciseClockInit(&clock);
  bool owner = false;
  for (;;) {
    unsigned waitMs = EVENT_INFINITE;
    if (!owner) {
      if (state.idleOwner.fetch_add(1) + 1 == 0)
        owner = true;
      else
        state.idleOwner.fetch_sub(1);
    }
    bool skipWork = false;
    if (owner) {
      state.idleWake.store(false);
      waitMs = ExeIdleProcsRun(ExePreciseClockRead(&clock), workerNumber);
      if (state.idleWake.exchange(false)) waitMs = 0;
      if (waitMs == 0) {
        skipWork = true;  // keeps the idle run and only polls for the end
      } else {
        owner = false;
        state.idleOwner.fetch_sub(1);
        if (state.idleWake.load()) waitMs = 0;  // woken while giving the run up
      }
    }
    if (!skipWork && RunOneItem(state)) waitMs = 0;
    if (waitMs == 0) {
      if (state.destroyEvent.Wait(0)) break;
    } else if (Event::WaitAny(&state.destroyEvent, &state.signalEvent, waitMs) == 0) {
      break;
    }
  }
  if (owner) state.idleOwner.fetch_sub(1);
  return 0;
}

void WorkRequestQuit() { State().shutdownEvent.Set(); }

void WorkWaitForQuit() {
  WorkState& state = State();
  state.signalEvent.Set();
  state.shutdownEvent.Wait(EVENT_INFINITE);
}

void WorkInitialize() {
  WorkState& state = State();
  // Only a stopped pool is reset: a later call (every file open, connect and
  // lookup makes one) must neither revive a pool that is being stopped nor drop a
  // quit request made before it.
  if (state.workers[0] || state.workers[1]) return;
  {
    CritSectLock lock(&state.lock);
    state.destroying = false;
  }
  state.destroyEvent.Reset();
  for (uintptr_t slot = 0; slot < 2; ++slot)
    state.workers[slot] = ThreadCreate(WorkerProc, slot, u"W9xWorker");
}

void WorkDestroy(unsigned waitMs) {
  WorkState& state = State();
  // Every posted item runs first.
  for (;;) {
    {
      CritSectLock lock(&state.lock);
      if (state.pending.Empty() && state.running.Empty()) {
        state.destroying = true;
        break;
      }
    }
    ThreadSleep(10);
  }
  state.destroyEvent.Set();
  for (int slot = 1; slot >= 0; --slot) {
    if (!state.workers[slot]) continue;
    ThreadWait(state.workers[slot], waitMs);
    ThreadClose(state.workers[slot]);
    state.workers[slot] = nullptr;
  }
  SocketThreadStop();
}

void SleepMs(unsigned ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
  }
}

}  // namespace

void ExeWorkObject::ReleaseParameter(uintptr_t) {}

uint32_t ExeWorkPost(ExeWorkObject* object, uintptr_t parameter) {
  ASSERT(object);
  WorkState& state = State();
  WorkItem* item = new WorkItem;
  item->object = object;
  item->parameter = parameter;
  object->AddRef();
  uint32_t key;
  {
    CritSectLock lock(&state.lock);
    ASSERTMSG(!state.destroying, "!s_destroying");
    if (++state.lastKey == 0) ++state.lastKey;
    key = item->key = state.lastKey;
    state.pending.InsertTail(item);
  }
  state.signalEvent.Set();
  return key;
}

namespace {

unsigned WorkWait(uint32_t key, unsigned ms) {
  WorkState& state = State();
  WorkWaiter waiter;
  WorkItem* item;
  {
    CritSectLock lock(&state.lock);
    item = Find(state.pending, key);
    if (!item) item = Find(state.running, key);
    if (!item) return 1;
    if (ms == 0) return 0;
    item->waiters.InsertTail(&waiter);
  }
  if (waiter.event.Wait(ms)) return 1;
  // Timed out. The worker may have run the item meanwhile and released the
  // waiter: it then did so under the work lock, so once this thread has held the
  // lock the waiter's event is no longer used and may be destroyed.
  CritSectLock lock(&state.lock);
  if (!waiter.link.IsLinked()) return 1;
  waiter.link.Unlink();
  return 0;
}

}  // namespace

void ExeWorkWakeOne() {
  State().idleWake.store(true);
  State().signalEvent.Set();
}

CritSect* ExeWorkLock() { return &State().lock; }

bool ExeThreadCanWait() { return !t_noWait; }
void ExeThreadSetNoWait(bool noWait) { t_noWait = noWait; }

// The work module's slots of the operations table.
void ExeOpRequestQuit() { WorkRequestQuit(); }
void ExeOpWaitForQuit() { WorkWaitForQuit(); }
void ExeOpInitialize() { WorkInitialize(); }
void ExeOpDestroy(unsigned waitMs) { WorkDestroy(waitMs); }
void ExeOpSleep(unsigned ms) { SleepMs(ms); }
unsigned ExeOpWorkWait(uint32_t key, unsigned ms) { return WorkWait(key, ms); }
