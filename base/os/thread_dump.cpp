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
// the handlers made.
#include <dlfcn.h>
#include <execinfo.h>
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

// Copies bytes of the interrupted stack. The stack holds the sanitizer's poisoned
// red zones between frames, which are plain memory for this purpose.
__attribute__((no_sanitize_address)) void CopyStack(uint8_t* out, uintptr_t from,
                                                    unsigned bytes) {
  const volatile uint8_t* in = reinterpret_cast<const volatile uint8_t*>(from);
  for (unsigned i = 0; i < bytes; ++i) out[i] = in[i];
}


void DumpSignalHandler(int, siginfo_t*, void* context) {
  int savedErrno = errno;
  ThreadRecord* record = ThreadCurrentRecord();
  if (!record || record->dump.state.load() != ThreadDumpSlot::REQUESTED) {
    errno = savedErrno;
    return;
  }
  ThreadDumpSlot& slot = record->dump;
  ErrContextFromSignal(context, &slot.context);
  slot.frameCount = backtrace(slot.frames, int(arrsize(slot.frames)));
  slot.stackBytes = 0;
  uintptr_t sp = uintptr_t(slot.context.rsp);
  if (sp && record->stackHigh > sp) {
    uintptr_t room = record->stackHigh - sp;
    slot.stackBytes = room < sizeof(slot.stack) ? unsigned(room) : unsigned(sizeof(slot.stack));
    CopyStack(slot.stack, sp, slot.stackBytes);
  }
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
  void* frames[4];
  backtrace(frames, 4);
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

void PrintableText(ErrReport* report, const uint8_t* bytes) {
  char text[17];
  for (int i = 0; i < 16; ++i)
    text[i] = bytes[i] >= 32 && bytes[i] <= 126 ? char(bytes[i]) : '.';
  text[16] = 0;
  ErrPrintf(report, "%s", text);
}

uint32_t Word(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One thread of the report, in the crash report's thread-dump layout, from what
// its signal handler copied. This stands in for the crash report's own thread
// dump, which is private to it, until that one takes a context and saved stack.
void WriteStoppedThread(ErrReport* report, const ThreadRecord* record, bool answered) {
  ErrPrintf(report, "*--> %SThread %#x <--*\r\n", record->name, unsigned(record->tid));
  if (!answered) {
    ErrPrintf(report, "(no answer: registers and stack not available)\r\n\r\n");
    return;
  }
  const ThreadDumpSlot& slot = record->dump;
  const ErrCpuContext& c = slot.context;
  ErrPrintf(report,
            "rax=%016lx rbx=%016lx rcx=%016lx rdx=%016lx\r\n"
            "rsi=%016lx rdi=%016lx r8=%016lx r9=%016lx\r\n"
            "r10=%016lx r11=%016lx r12=%016lx r13=%016lx\r\n"
            "r14=%016lx r15=%016lx\r\n"
            "rip=%016lx rsp=%016lx rbp=%016lx\r\n"
            "cs=%04x ss=%04x ds=%04x es=%04x fs=%04x gs=%04x efl=%08lx\r\n\r\n",
            c.rax, c.rbx, c.rcx, c.rdx, c.rsi, c.rdi, c.r8, c.r9, c.r10, c.r11, c.r12, c.r13,
            c.r14, c.r15, c.rip, c.rsp, c.rbp, c.cs, c.ss, c.ds, c.es, c.fs, c.gs, c.eflags);
  // The trace starts at the interrupted frame: the handler's own frames and the
  // signal trampoline come first in the copy.
  Heading(report, "Trace");
  int firstFrame = 0;
  for (int i = 0; i < slot.frameCount; ++i)
    if (uintptr_t(slot.frames[i]) == uintptr_t(c.rip)) firstFrame = i;
  for (int i = firstFrame; i < slot.frameCount; ++i) {
    void* address = slot.frames[i];
    Dl_info info{};
    if (dladdr(address, &info) && info.dli_sname)
      ErrPrintf(report, "%p  %s+%#lx\r\n", address, info.dli_sname,
                (unsigned long)(uintptr_t(address) - uintptr_t(info.dli_saddr)));
    else if (info.dli_fname)
      ErrPrintf(report, "%p  %s+%#lx\r\n", address, info.dli_fname,
                (unsigned long)(uintptr_t(address) - uintptr_t(info.dli_fbase)));
    else
      ErrPrintf(report, "%p\r\n", address);
  }
  ErrPrintf(report, "\r\n");
  Heading(report, "Stack");
  for (unsigned offset = 0; offset + 16 <= slot.stackBytes; offset += 16) {
    const uint8_t* line = slot.stack + offset;
    ErrPrintf(report, "%p  %08x %08x %08x %08x ", reinterpret_cast<void*>(c.rsp + offset),
              Word(line), Word(line + 4), Word(line + 8), Word(line + 12));
    PrintableText(report, line);
    ErrPrintf(report, "\r\n");
  }
  ErrPrintf(report, "\r\n");
}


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
    WriteStoppedThread(report, record, index < arrsize(answered) && answered[index]);
  }
  ErrReportAppendToLog(report);
  ErrReportRelease(report);
}
