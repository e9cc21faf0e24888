// The "Check Deadlock" report of the named threads. A thread cannot be suspended
// from outside here, so each listed thread is stopped with a real-time signal:
// its handler stores the thread's registers, call frames and the top of its stack
// in the thread's record, announces itself and waits until the reporter releases
// it. The reporter waits a bounded time; a thread that does not answer is listed
// without registers and stack. Every blocking wait of the platform layer retries
// when the signal interrupts it.
//
// The text is formatted only after every thread is released (symbol look-up
// takes the loader's lock, which a stopped thread might hold), from the copies
// the handlers made, by the crash report's own thread writer.
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "base/os/thread_record.h"

namespace {

constexpr long kAnswerWaitMs = 1000;  // for all threads together

int DumpSignal() { return SIGRTMIN + 4; }

long Futex(std::atomic<int>* word, int op, int value, const timespec* timeout) {
  return syscall(SYS_futex, reinterpret_cast<int*>(word), op, value, timeout, nullptr, 0);
}

void DumpSignalHandler(int, siginfo_t*, void* context) {
  int savedErrno = errno;
  ThreadRecord* record = ThreadCurrentRecord();
  if (!record || record->dump.state.load() != ThreadDumpSlot::REQUESTED) {
    errno = savedErrno;
    return;
  }
  ThreadDumpSlot& slot = record->dump;
  ErrCpuContext interrupted;
  ErrContextFromSignal(context, &interrupted);
  // Everything the report shows is copied now, while the thread is stopped.
  ErrSnapshotTake(&slot.snapshot, interrupted, true, record->stackHigh);
  int expected = ThreadDumpSlot::REQUESTED;
  if (slot.state.compare_exchange_strong(expected, ThreadDumpSlot::STOPPED)) {
    Futex(&slot.state, FUTEX_WAKE_PRIVATE, 1, nullptr);
    while (slot.state.load() == ThreadDumpSlot::STOPPED)
      Futex(&slot.state, FUTEX_WAIT_PRIVATE, ThreadDumpSlot::STOPPED, nullptr);
    slot.state.store(ThreadDumpSlot::IDLE);
  }
  errno = savedErrno;
}

void InstallHandler() {
  struct sigaction action{};
  action.sa_sigaction = DumpSignalHandler;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(DumpSignal(), &action, nullptr);
  // The unwinder is loaded on first use, which allocates: load it here, not in a
  // signal handler.
  ErrStackWalkInit();
}

long ElapsedMs(const timespec& since) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - since.tv_sec) * 1000 + (now.tv_nsec - since.tv_nsec) / 1000000;
}

// Stops every listed thread but the caller; true for each one that answered.
void StopThreads(ThreadList* list, ThreadRecord* self) {
  for (ThreadRecord* record = list->Head(); record; record = list->Next(record)) {
    if (record == self) continue;
    record->dump.state.store(ThreadDumpSlot::REQUESTED);
    if (pthread_kill(record->thread, DumpSignal()) != 0)
      record->dump.state.store(ThreadDumpSlot::IDLE);
  }
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (ThreadRecord* record = list->Head(); record; record = list->Next(record)) {
    std::atomic<int>& state = record->dump.state;
    while (state.load() == ThreadDumpSlot::REQUESTED) {
      long left = kAnswerWaitMs - ElapsedMs(start);
      if (left <= 0) {
        // Withdraw the request; a handler that answered meanwhile still counts.
        int expected = ThreadDumpSlot::REQUESTED;
        state.compare_exchange_strong(expected, ThreadDumpSlot::IDLE);
        break;
      }
      timespec timeout{left / 1000, (left % 1000) * 1000000L};
      Futex(&state, FUTEX_WAIT_PRIVATE, ThreadDumpSlot::REQUESTED, &timeout);
    }
  }
}

void ReleaseThreads(ThreadList* list) {
  for (ThreadRecord* record = list->Head(); record; record = list->Next(record)) {
    int expected = ThreadDumpSlot::STOPPED;
    if (record->dump.state.compare_exchange_strong(expected, ThreadDumpSlot::RELEASED))
      Futex(&record->dump.state, FUTEX_WAKE_PRIVATE, 1, nullptr);
  }
  // A released handler still touches its slot's state: let each one get back to
  // idle (bounded) before the slots are read and the next report may start.
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (ThreadRecord* record = list->Head(); record; record = list->Next(record))
    while (record->dump.state.load() == ThreadDumpSlot::RELEASED && ElapsedMs(start) < 200)
      sched_yield();
}

void Heading(ErrReport* report, const char* title) { ErrPrintf(report, "*--> %s <--*\r\n", title); }

}  // namespace

void ErrDumpThreads(ThreadList* list) {
  static std::once_flag s_install;
  std::call_once(s_install, InstallHandler);
  ThreadRecord* self = ThreadCurrentRecord();
  StopThreads(list, self);
  bool answered[256] = {};
  unsigned index = 0;
  for (ThreadRecord* record = list->Head(); record; record = list->Next(record), ++index)
    if (index < arrsize(answered))
      answered[index] = record->dump.state.load() == ThreadDumpSlot::STOPPED;
  ReleaseThreads(list);

  ErrReport* report = ErrReportCreate();
  if (!report) return;
  Heading(report, "Crash");
  ErrPrintf(report, "%s\r\n", "Check Deadlock");
  ErrWriteSystemInfo(report);
  index = 0;
  for (ThreadRecord* record = list->Head(); record; record = list->Next(record), ++index) {
    if (record == self) {
      ErrPrintf(report, "*--> %SThread %#x <--*\r\n(the reporting thread)\r\n\r\n", record->name,
                unsigned(record->tid));
      continue;
    }
    if (index < arrsize(answered) && answered[index]) {
      ErrWriteThread(report, record->name, unsigned(record->tid), record->dump.snapshot);
    } else {
      ErrPrintf(report, "*--> %SThread %#x <--*\r\n", record->name, unsigned(record->tid));
      ErrPrintf(report, "(no answer: registers and stack not available)\r\n\r\n");
    }
  }
  ErrReportAppendToLog(report);
  ErrReportRelease(report);
}
