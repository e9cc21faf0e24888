#include "base/os/thread.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/os/event.h"
#include "base/os/exe/errdump/err.h"
#include "base/os/exe/exe.h"
#include "base/os/osinput.h"
#include "base/os/osutf.h"
#include "base/rtl/log.h"
#include "base/os/thread_record.h"
#include "base/rtl/assert.h"

struct ThreadHandle {
  pthread_t thread;
  Event ended{Event::MANUAL_RESET};
  std::atomic<int> refs{2};  // the caller's and the thread's
  uint32_t exitCode = 0;
};

namespace {

// Everything here is used by the exit handler while threads still run: it lives
// in storage that is never destroyed.
struct ThreadState {
  CritSect lock;
  ThreadList list;
  // Watchdog.
  std::atomic<uint32_t> chordFlags{0};
  std::atomic<bool> started{false};
  std::atomic<bool> stop{false};
  Event* wake = nullptr;
  ThreadHandle* watchdog = nullptr;
  std::atomic<ThreadChordProbe> probe{OsInputChordHeld};
  std::atomic<unsigned> shutdownPolls{1000};
  std::atomic<unsigned> watchdogPeriod{5000};
};
ThreadState& State() {
  static ThreadState* s_state = new ThreadState;
  return *s_state;
}

thread_local ThreadRecord* t_record = nullptr;

void ReleaseHandle(ThreadHandle* handle) {
  if (handle->refs.fetch_sub(1) == 1) delete handle;
}

struct StartBlock {
  ThreadRecord* record;  // null for the watchdog, which is not listed
  ThreadProc procedure;
  uintptr_t argument;
  ThreadHandle* handle;
};

void* ThreadStart(void* param) {
  StartBlock start = *static_cast<StartBlock*>(param);
  delete static_cast<StartBlock*>(param);
  ThreadState& state = State();
  // Set first: a deadlock report may stop this thread while it waits at the gate.
  t_record = start.record;
  ErrInstallThreadSignalStack();
  if (ThreadRecord* record = start.record) {
    // The creator links the record while holding the list lock: passing through
    // the lock once means the record is in the list before the procedure runs.
    CritSectEnter(&state.lock);
    record->tid = pid_t(gettid());
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* base;
      size_t size;
      if (pthread_attr_getstack(&attr, &base, &size) == 0) {
        record->stackLow = uintptr_t(base);
        record->stackHigh = uintptr_t(base) + size;
      }
      pthread_attr_destroy(&attr);
    }
    CritSectLeave(&state.lock);
    char name[64];
    OsUtf16ToUtf8(name, sizeof(name), record->name);
    name[15] = 0;  // the system keeps 15 bytes
    pthread_setname_np(pthread_self(), name);
    ExeIoPerfAdd(IOPERF_THREADS_STARTED, 1);
    ExeIoPerfAdd(IOPERF_THREADS_ALIVE, 1);
  }

  uint32_t code = start.procedure(start.argument);

  if (ThreadRecord* record = start.record) {
    CritSectEnter(&state.lock);
    state.list.Unlink(record);
    CritSectLeave(&state.lock);
    t_record = nullptr;
    delete record;
    ExeIoPerfAdd(IOPERF_THREADS_ALIVE, -1);
  }
  ErrReleaseThreadSignalStack();
  start.handle->exitCode = code;
  start.handle->ended.Set();
  ReleaseHandle(start.handle);
  return nullptr;
}

ThreadHandle* Create(ThreadProc procedure, uintptr_t argument, ThreadRecord* record) {
  ThreadState& state = State();
  ThreadHandle* handle = new ThreadHandle;
  StartBlock* start = new StartBlock{record, procedure, argument, handle};
  CritSectLock lock(&state.lock);
  int error = pthread_create(&handle->thread, nullptr, ThreadStart, start);
  if (error) {
    LogMsgA(2, "%s (%u)", __FILE__, unsigned(error));
    ASSERTMSG(false, "_beginthreadex");
  }
  if (record) {
    record->thread = handle->thread;
    state.list.InsertTail(record);
  }
  return handle;
}

uint32_t WatchdogProc(uintptr_t) {
  ThreadState& state = State();
  for (;;) {
    state.wake->Wait(state.watchdogPeriod.load());
    if (state.stop.load()) break;
    CritSectLock lock(&state.lock);
    ThreadChordProbe probe = state.probe.load();
    if ((state.chordFlags.load() & THREAD_WATCHDOG_CHORD) && probe && probe())
      ErrDumpThreads(&state.list);
  }
  return 0;
}

}  // namespace

CritSect* ThreadListLock() { return &State().lock; }
ThreadList* ThreadListGet() { return &State().list; }
ThreadRecord* ThreadCurrentRecord() { return t_record; }

ThreadHandle* ThreadCreate(ThreadProc procedure, uintptr_t argument, const wchar* name) {
  ASSERT(procedure);
  ThreadRecord* record = new ThreadRecord;
  record->procedure = procedure;
  record->argument = argument;
  size_t i = 0;
  for (; name && name[i] && i < arrsize(record->name) - 1; ++i) record->name[i] = name[i];
  record->name[i] = 0;
  record->handle = Create(procedure, argument, record);
  return record->handle;
}

bool ThreadWait(ThreadHandle* handle, unsigned ms) {
  ASSERT(handle);
  return handle->ended.Wait(ms);
}

uint32_t ThreadExitCode(ThreadHandle* handle) {
  ASSERT(handle);
  return handle->exitCode;
}

void ThreadClose(ThreadHandle* handle) {
  ASSERT(handle);
  // An ended thread has only its last few instructions left: join it so that
  // nothing of it outlives the handle; a running one is left to end on its own.
  if (handle->ended.Wait(0))
    pthread_join(handle->thread, nullptr);
  else
    pthread_detach(handle->thread);
  ReleaseHandle(handle);
}

void ThreadWaitClose(ThreadHandle* handle) {
  ThreadWait(handle, EVENT_INFINITE);
  ThreadClose(handle);
}

const wchar* ThreadGetName() { return t_record ? t_record->name : nullptr; }

void ThreadWatchdogStart(uint32_t enableBits, uint32_t disableBits) {
  ThreadState& state = State();
  uint32_t flags = state.chordFlags.load();
  while (!state.chordFlags.compare_exchange_weak(flags, (flags | enableBits) & ~disableBits)) {
  }
  if (!enableBits || state.started.exchange(true)) return;
  if (!state.wake) state.wake = new Event(Event::AUTO_RESET);
  state.watchdog = Create(WatchdogProc, 0, nullptr);
  // The watchdog must be able to report while other threads spin; raising its
  // priority needs privileges here, so a refusal is ignored.
  sched_param param{};
  param.sched_priority = sched_get_priority_max(SCHED_RR);
  pthread_setschedparam(state.watchdog->thread, SCHED_RR, &param);
}

void ThreadShutdown(unsigned waitMs) {
  ThreadState& state = State();
  if (state.watchdog) {
    state.stop.store(true);
    state.wake->Set();
    ThreadWait(state.watchdog, waitMs);
    ThreadClose(state.watchdog);
    state.stop.store(false);
    state.watchdog = nullptr;
    state.started.store(false);
  }
  for (unsigned polls = state.shutdownPolls.load();
       ExeIoPerfGet(IOPERF_THREADS_ALIVE) > 0 && polls; --polls)
    ThreadSleep(10);
  CritSectLock lock(&state.lock);
  if (!state.list.Empty()) {
    LogMsgA(2, "Deadlock on shutdown");
    ErrDumpThreads(&state.list);
  }
}

void ThreadDumpAll() {
  CritSectLock lock(&State().lock);
  ErrDumpThreads(&State().list);
}

void ThreadSetChordProbe(ThreadChordProbe probe) { State().probe.store(probe); }
void ThreadSetShutdownPolls(unsigned polls) { State().shutdownPolls.store(polls); }
void ThreadSetWatchdogPeriod(unsigned ms) { State().watchdogPeriod.store(ms); }
