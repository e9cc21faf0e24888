// The "Check Deadlock" report of the named threads. A thread cannot be suspended
// from outside here, so each listed thread is stopped with a real-time signal:
// its handler stores the thread's registers, call frames and the top of its stack
// in the thread's record, announces itself and waits until the reporter releases
// it. The reporter waits a bounded time; a thread that does not answer is listed
// without registers and stack. The text is formatted only after every thread is
// released, so a stopped thread holding the allocator's lock cannot block it.
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "base/os/datadir.h"
#include "base/os/osutf.h"
#include "base/os/thread_record.h"

namespace {

constexpr unsigned kReportBytes = 0x80000;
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
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  slot.registerCount = NGREG < 32 ? NGREG : 32;
  for (unsigned i = 0; i < slot.registerCount; ++i)
    slot.registers[i] = uintptr_t(uc->uc_mcontext.gregs[i]);
  slot.ip = uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
  slot.sp = uintptr_t(uc->uc_mcontext.gregs[REG_RSP]);
  slot.fp = uintptr_t(uc->uc_mcontext.gregs[REG_RBP]);
#elif defined(__aarch64__)
  slot.registerCount = 31;
  for (unsigned i = 0; i < 31; ++i) slot.registers[i] = uintptr_t(uc->uc_mcontext.regs[i]);
  slot.ip = uintptr_t(uc->uc_mcontext.pc);
  slot.sp = uintptr_t(uc->uc_mcontext.sp);
  slot.fp = uintptr_t(uc->uc_mcontext.regs[29]);
#else
  (void)uc;
  slot.registerCount = 0;
  slot.ip = slot.sp = slot.fp = 0;
#endif
  slot.frameCount = backtrace(slot.frames, int(arrsize(slot.frames)));
  slot.stackBytes = 0;
  if (slot.sp && record->stackHigh > slot.sp) {
    uintptr_t room = record->stackHigh - slot.sp;
    slot.stackBytes = room < sizeof(slot.stack) ? unsigned(room) : unsigned(sizeof(slot.stack));
    CopyStack(slot.stack, slot.sp, slot.stackBytes);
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

struct Report {
  char* text;
  size_t length;
};

void Printf(Report& report, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Printf(Report& report, const char* format, ...) {
  size_t room = kReportBytes - report.length;
  if (room <= 1) return;
  va_list args;
  va_start(args, format);
  int n = vsnprintf(report.text + report.length, room, format, args);
  va_end(args);
  if (n < 0) return;
  report.length += size_t(n) < room ? size_t(n) : room - 1;
}

void Heading(Report& report, const char* title) { Printf(report, "*--> %s <--*\r\n", title); }

void PrintableText(char out[17], const uint8_t* bytes) {
  for (int i = 0; i < 16; ++i) out[i] = bytes[i] >= 32 && bytes[i] <= 126 ? char(bytes[i]) : '.';
  out[16] = 0;
}

#if defined(__x86_64__)
const char* const kRegisterNames[] = {"r8",  "r9",  "r10", "r11", "r12", "r13", "r14",
                                      "r15", "rdi", "rsi", "rbp", "rbx", "rdx", "rax",
                                      "rcx", "rsp", "rip", "efl", "csgsfs", "err", "trapno",
                                      "oldmask", "cr2"};
#endif

void PrintThread(Report& report, const ThreadRecord* record, bool answered, bool self) {
  char name[64];
  OsUtf16ToUtf8(name, sizeof(name), record->name);
  Printf(report, "*--> %sThread %#x <--*\r\n", name, unsigned(record->tid));
  if (self) {
    Printf(report, "(the reporting thread)\r\n\r\n");
    return;
  }
  if (!answered) {
    Printf(report, "(no answer: registers and stack not available)\r\n\r\n");
    return;
  }
  const ThreadDumpSlot& slot = record->dump;
  for (unsigned i = 0; i < slot.registerCount; ++i) {
#if defined(__x86_64__)
    const char* regName = i < arrsize(kRegisterNames) ? kRegisterNames[i] : "r";
#else
    char regName[8];
    snprintf(regName, sizeof(regName), "x%u", i);
#endif
    Printf(report, "%s=%016llx%s", regName, (unsigned long long)slot.registers[i],
           (i % 4 == 3 || i + 1 == slot.registerCount) ? "\r\n" : " ");
  }
  Printf(report, "\r\n");
  Heading(report, "Trace");
  // Frame 0 is the signal handler; frame 1 the signal trampoline.
  for (int i = 0; i < slot.frameCount; ++i) {
    void* address = slot.frames[i];
    Dl_info info{};
    if (dladdr(address, &info) && info.dli_sname) {
      int status = 0;
      char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
      Printf(report, "%p  %s+%#lx\r\n", address, status == 0 && demangled ? demangled : info.dli_sname,
             (unsigned long)(uintptr_t(address) - uintptr_t(info.dli_saddr)));
      free(demangled);
    } else if (info.dli_fname) {
      Printf(report, "%p  %s+%#lx\r\n", address, info.dli_fname,
             (unsigned long)(uintptr_t(address) - uintptr_t(info.dli_fbase)));
    } else {
      Printf(report, "%p\r\n", address);
    }
  }
  Printf(report, "\r\n");
  Heading(report, "Stack");
  for (unsigned offset = 0; offset + 16 <= slot.stackBytes; offset += 16) {
    const uint8_t* line = slot.stack + offset;
    uint32_t words[4];
    memcpy(words, line, 16);
    char printable[17];
    PrintableText(printable, line);
    Printf(report, "%p  %08x %08x %08x %08x %s\r\n", reinterpret_cast<void*>(slot.sp + offset),
           words[0], words[1], words[2], words[3], printable);
  }
  Printf(report, "\r\n");
}

void AppendToLog(const char* text, size_t bytes) {
  char path[4200];
  snprintf(path, sizeof(path), "%s/Zentharo.log", DataDirGetOs());
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  while (bytes) {
    ssize_t n = write(fd, text, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text += n;
    bytes -= size_t(n);
  }
  close(fd);
}

}  // namespace

void ErrDumpThreads(ThreadRecord* first) {
  static std::once_flag s_install;
  std::call_once(s_install, InstallHandler);
  ThreadRecord* self = ThreadCurrentRecord();

  // Stop every listed thread, then wait (bounded) for each to answer.
  for (ThreadRecord* record = first; record; record = record->next) {
    if (record == self) continue;
    record->dump.state.store(ThreadDumpSlot::REQUESTED);
    if (pthread_kill(record->thread, DumpSignal()) != 0)
      record->dump.state.store(ThreadDumpSlot::IDLE);
  }
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (ThreadRecord* record = first; record; record = record->next) {
    if (record == self) continue;
    std::atomic<int>& state = record->dump.state;
    for (;;) {
      if (state.load() != ThreadDumpSlot::REQUESTED) break;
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
  bool answered[256] = {};
  unsigned index = 0;
  for (ThreadRecord* record = first; record; record = record->next, ++index)
    if (index < arrsize(answered)) answered[index] = record->dump.state.load() == ThreadDumpSlot::STOPPED;
  // Release them before formatting (the handlers copied what the report needs).
  for (ThreadRecord* record = first; record; record = record->next) {
    int expected = ThreadDumpSlot::STOPPED;
    if (record->dump.state.compare_exchange_strong(expected, ThreadDumpSlot::RELEASED))
      Futex(&record->dump.state, FUTEX_WAKE_PRIVATE, 1, nullptr);
  }
  // A released handler still reads its slot's state; wait until each one is back
  // to idle (bounded) so the next report starts clean.
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (ThreadRecord* record = first; record; record = record->next)
    while (record->dump.state.load() == ThreadDumpSlot::RELEASED && ElapsedMs(start) < 200)
      sched_yield();

  // The report comes from its own memory, not from the heap.
  void* memory = mmap(nullptr, kReportBytes + 1, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;
  Report report{static_cast<char*>(memory), 0};
  Heading(report, "Crash");
  Printf(report, "%s\r\n", "Check Deadlock");
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  Printf(report, "When: %d/%d/%d %02d:%02d:%02d\r\n\r\n", local.tm_mon + 1, local.tm_mday,
         local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  index = 0;
  for (ThreadRecord* record = first; record; record = record->next, ++index)
    PrintThread(report, record, index < arrsize(answered) && answered[index], record == self);
  report.text[report.length] = 0;
  AppendToLog(report.text, report.length);
  munmap(memory, kReportBytes + 1);
}
