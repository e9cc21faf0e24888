/*
 * Runs timer callbacks on one thread, started by the first TimerCreate, from a queue ordered by
 * due time. TimerCreate and TimerSet change the queue under the lock and wake the thread when
 * their timer is at its head; the thread runs what is due with the lock released and queues it
 * again by the callback's result. TimerDestroy only lists a timer, and the thread frees it on a
 * later pass. Idle procedures are a separate list with its own lock, copied and run by the thread
 * that calls ExeIdleProcsRun.
 */
#include "base/os/timer.h"

#include <atomic>
#include <vector>

#include "base/os/event.h"
#include "base/os/exe/exe.h"
#include "base/os/exe/mem.h"
#include "base/os/ostime.h"
#include "base/os/thread.h"
#include "base/rtl/log.h"
#include "base/os/work.h"
#include "base/rtl/assert.h"
#include "base/rtl/list.h"
#include "base/rtl/pri.h"
#include "base/rtl/prop.h"

// A timer is queued by its due time (the priority: ExeTimeGetMs values compared
// by signed difference, earlier first). Deleting it takes it out of its queue.
struct Timer {
  TPriority link;
  TimerProc callback;
  uintptr_t parameter;
  PropContext* context;  // current while the callback runs
  TLink<Timer> deleteLink;
  bool warned;  // the negative-delay warning was written

  bool Queued() const { return link.IsLinked(); }
  uint32_t Due() const { return uint32_t(link.m_priority); }
};

namespace {

// Used by the exit handler while threads still run: never destroyed.
struct TimerState {
  CritSect lock;
  PRIQUEUE_DECLARE(Timer, link) queue;  // s_timerProcs
  LIST_DECLARE(Timer, deleteLink) deleteList;
  // The callback, not the timer: a waiting destroy also waits for other timers that share the
  // procedure.
  std::atomic<TimerProc> running{nullptr};
  ThreadHandle* thread = nullptr;
  Event* wake = nullptr;
  std::atomic<bool> run{false};
  // Idle procedures.
  CritSect idleLock;
  std::vector<ExeIdleProc> idleProcs;  // s_idleProcs
};
TimerState& State() {
  static TimerState* s_state = new TimerState;
  return *s_state;
}

// A delay other than TIMER_STOPPED that is negative: warn once per timer.
int32_t CheckDelay(Timer* timer, int32_t delay) {
  if (delay >= 0 || delay == TIMER_STOPPED) return delay;
  if (!timer->warned) {
    timer->warned = true;
    LogMsgA(2, "ExeTimer: negative sleep from %p", reinterpret_cast<void*>(timer->callback));
  }
  return TIMER_NEGATIVE_DELAY_MS;
}

uint32_t TimerThreadProc(uintptr_t) {
  TimerState& state = State();
  while (state.run.load()) {
    unsigned waitMs = EVENT_INFINITE;
    CritSectEnter(&state.lock);
    uint32_t now = ExeTimeGetMs();
    for (;;) {
      // Destroyed timers go first, before each look at the queue, so one that is listed here is
      // not run even when it is due.
      if (Timer* timer = state.deleteList.PopHead()) {
        delete timer;  // leaves the queue
        continue;
      }
      Timer* timer = state.queue.Top();
      if (!timer) break;
      // The unsigned difference wraps with the clock: due 5 at time 0xFFFFFFFE gives 7 ms left.
      int32_t left = int32_t(timer->Due() - now);
      if (left > 0) {
        waitMs = unsigned(left);
        break;
      }
      state.queue.Remove(timer);
      // Set before the lock is left, so a destroy that takes the lock during the callback finds it
      // running and can wait for it.
      state.running.store(timer->callback);
      CritSectLeave(&state.lock);
      PropContextSet(timer->context);
      int32_t result = timer->callback(timer->parameter);
      PropContextSet(nullptr);
      state.running.store(nullptr);
      CritSectEnter(&state.lock);
      // The delay counts from the callback's end: started at 1000, ending at 1030 with result 50,
      // it is due at 1080.
      now = ExeTimeGetMs();
      // A TimerSet made during the callback still stands: the timer is then queued already and
      // stays so.
      if (result == TIMER_STOPPED) continue;
      result = CheckDelay(timer, result);
      uint32_t due = now + uint32_t(result);
      // Re-queued by its own callback: the earlier time stays.
      if (!timer->Queued() || int32_t(due - timer->Due()) < 0)
        state.queue.SetPriority(timer, int32_t(due));
      if (!timer->Queued()) state.queue.Add(timer);
    }
    CritSectLeave(&state.lock);
    state.wake->Wait(waitMs);
  }
  return 0;
}

}  // namespace

void TimerCreate(Timer** out, TimerProc callback, int32_t delayMs, uintptr_t parameter,
                 PropContext* context) {
  ASSERT(out);
  ASSERT(callback);
  TimerState& state = State();
  Timer* timer = new Timer;
  timer->callback = callback;
  timer->parameter = parameter;
  timer->context = context;
  timer->warned = false;
  // No lock is needed for the warned flag: no other thread knows the timer yet.
  delayMs = CheckDelay(timer, delayMs);
  timer->link.m_priority = int32_t(ExeTimeGetMs() + uint32_t(delayMs));
  *out = timer;
  bool earliest = false;
  {
    CritSectLock lock(&state.lock);
    if (!state.run.load()) {
      state.run.store(true);
      if (!state.wake) state.wake = new Event(Event::AUTO_RESET);
      state.thread = ThreadCreate(TimerThreadProc, 0, u"ExeTimer");
    }
    if (delayMs != TIMER_STOPPED) {
      state.queue.Add(timer);
      earliest = state.queue.Top() == timer;
    }
  }
  // A timer behind the head cannot shorten the thread's sleep, so it needs no wake-up.
  if (earliest) state.wake->Set();
}

void TimerSet(Timer* timer, int32_t delayMs, uint32_t flags) {
  ASSERT(timer);
  TimerState& state = State();
  bool earliest = false;
  {
    CritSectLock lock(&state.lock);
    if (delayMs == TIMER_STOPPED) {
      if (!(flags & TIMER_SET_EARLIER_ONLY) && timer->Queued()) state.queue.Remove(timer);
      return;
    }
    delayMs = CheckDelay(timer, delayMs);
    uint32_t due = ExeTimeGetMs() + uint32_t(delayMs);
    // The earlier-only flag does not matter for a stopped timer: it has no due time to keep.
    if (!timer->Queued()) {
      timer->link.m_priority = int32_t(due);
      state.queue.Add(timer);
    } else if (!(flags & TIMER_SET_EARLIER_ONLY) || int32_t(due - timer->Due()) < 0) {
      state.queue.SetPriority(timer, int32_t(due));
    }
    earliest = state.queue.Top() == timer;
  }
  if (earliest) state.wake->Set();
}

void TimerDestroy(Timer* timer, uint32_t flags) {
  ASSERT(timer);
  TimerState& state = State();
  ASSERTMSG(!timer->deleteLink.IsLinked(), "!timer->deleteLink.IsLinked()");
  // Read now: once the lock below is released, the timer thread may free the timer.
  TimerProc callback = timer->callback;
  {
    CritSectLock lock(&state.lock);
    state.deleteList.InsertTail(timer);
  }
  if (flags & TIMER_DESTROY_WAIT) {
    ASSERTMSG(ExeThreadCanWait(), "AssertCanWait");
    while (state.running.load() == callback) ThreadSleep(1);
  }
}

void TimerShutdown(unsigned waitMs) {
  TimerState& state = State();
  state.run.store(false);
  if (state.thread) {
    state.wake->Set();
    ThreadWait(state.thread, waitMs);
    ThreadClose(state.thread);
    state.thread = nullptr;
  }
  {
    // Timers destroyed since the thread's last pass are freed first; otherwise they could still be
    // queued and trip the assertion.
    CritSectLock lock(&state.lock);
    while (Timer* timer = state.deleteList.PopHead()) delete timer;
    ASSERTMSG(!state.queue.Top(), "!s_timerProcs.Root()");
  }
  CritSectLock lock(&state.idleLock);
  ASSERTMSG(state.idleProcs.empty(), "!s_idleProcs.Count()");
}

void ExeIdleProcAdd(ExeIdleProc procedure) {
  ASSERT(procedure);
  ExeIoInitialize();
  TimerState& state = State();
  {
    CritSectLock lock(&state.idleLock);
    state.idleProcs.push_back(procedure);
  }
  // Workers with nothing to do sleep without a time-out: wake one to run it.
  ExeWorkWakeOne();
}

void ExeIdleProcRemove(ExeIdleProc procedure) {
  TimerState& state = State();
  CritSectLock lock(&state.idleLock);
  for (size_t i = 0; i < state.idleProcs.size(); ++i) {
    if (state.idleProcs[i] != procedure) continue;
    // The last entry fills the gap, so the order is not kept: removing A from A, B, C leaves C, B.
    state.idleProcs[i] = state.idleProcs.back();
    state.idleProcs.pop_back();
    return;
  }
}

uint32_t ExeIdleProcsRun(uint32_t now, unsigned workerNumber) {
  TimerState& state = State();
  PropContextSet(nullptr);
  ExeIdleProc procs[64];
  std::vector<ExeIdleProc> more;
  size_t count;
  {
    // The list is copied so that the procedures run without the lock and may add or remove
    // procedures themselves. One removed meanwhile can still be called from this copy.
    CritSectLock lock(&state.idleLock);
    count = state.idleProcs.size();
    if (count <= arrsize(procs))
      std::copy(state.idleProcs.begin(), state.idleProcs.end(), procs);
    else
      more = state.idleProcs;
  }
  const ExeIdleProc* list = count <= arrsize(procs) ? procs : more.data();
  ExeThreadSetNoWait(false);
  uint32_t smallest = 0xFFFFFFFF;
  for (size_t i = 0; i < count; ++i) {
    uint32_t wait = list[i](now, workerNumber);
    if (wait < smallest) smallest = wait;
  }
  // Leaves the caller marked as a thread that must not wait, whatever it was before.
  ExeThreadSetNoWait(true);
  PropContextSet(nullptr);
  return smallest;
}
