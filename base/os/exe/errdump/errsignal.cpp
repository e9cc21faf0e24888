// The fault path: fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) are
// caught on a per-thread alternate signal stack and turned into the exception
// report; a breakpoint (SIGTRAP) resumes after the breakpoint instruction.
// The static set-up here also gathers the process facts the report prints.
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/os/exe/errdump/err.h"
#include "base/os/exe/errdump/errpriv.h"
#include "base/os/ossysinfo.h"
#include "platform/window/window.h"

namespace {

constinit ErrProcessInfo s_process{};
// The window layer's display check, made once here: the crash path reads the
// flag and calls nothing.
constinit std::atomic<bool> s_display{false};

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// The thread reporting a fault (kernel id), 0 when none.
constinit std::atomic<uint32_t> s_reportingThread{0};

struct ThreadStack {
  bool known;
  uintptr_t low, high;
  size_t guard;
  void* signalStack;  // our mapping, with one guard page below
  size_t signalStackBytes;
  stack_t previous;   // the alternate stack we replaced
};
thread_local ThreadStack t_stack{};

bool HandlerDisabled() {
#ifdef KRZ_FUZZ_BUILD
  // libFuzzer keeps a handler already in place, so ours would take its aborts
  // and deadly signals, and the input that reached them would be lost.
  return true;
#endif
  const char* value = getenv(ERR_ENV_NO_FAULT_HANDLER);
  return value && value[0] && strcmp(value, "0") != 0;
}

int FirstModule(dl_phdr_info* info, size_t, void* data) {
  uintptr_t lowest = ~uintptr_t(0);
  for (int i = 0; i < info->dlpi_phnum; ++i)
    if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest)
      lowest = info->dlpi_phdr[i].p_vaddr;
  if (lowest == ~uintptr_t(0)) lowest = 0;
  *static_cast<uintptr_t*>(data) = (info->dlpi_addr + lowest) & ~uintptr_t(4095);
  return 1;  // the first object is the program itself
}

void GatherProcessInfo() {
  s_display.store(WinDisplayPresent());
  ssize_t n = readlink("/proc/self/exe", s_process.exePath, sizeof(s_process.exePath) - 1);
  s_process.exePath[n > 0 ? n : 0] = 0;
  const char* slash = strrchr(s_process.exePath, '/');
  s_process.exeName = slash ? slash + 1 : s_process.exePath;
  dl_iterate_phdr(FirstModule, &s_process.baseAddress);
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  s_process.processors = processors > 0 ? unsigned(processors) : 1;
  uint32_t ecx = 0, edx = 0, ext1Edx = 0;
  bool haveExtended = false;
  OsReadCpuLeaves(s_process.cpuVendor, &s_process.cpuSignature, &ecx, &edx, &haveExtended,
                  &ext1Edx);
  s_process.cpuFeatures = edx;
  s_process.cpuFeaturesEcx = ecx;
  time_t now = time(nullptr);
  tm local{};
  if (localtime_r(&now, &local)) s_process.utcOffsetSeconds = local.tm_gmtoff;
}


// A fault in the thread's stack guard (or just above it) is a stack overflow.
bool InStackGuard(uintptr_t address) {
  uintptr_t low, high;
  size_t guard;
  if (!ErrGetThreadStack(&low, &high, &guard)) return false;
  // The main thread's stack keeps a gap of 1 MB below its limit.
  size_t below = guard > (1u << 20) ? guard : (1u << 20);
  return address + below >= low && address < low + 64 * 1024;
}

[[gnu::noinline]] void ReraiseDefault(int sig) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  // Pending until the mask is lifted, then the default action ends the process.
  syscall(SYS_tgkill, long(getpid()), long(syscall(SYS_gettid)), long(sig));
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
}

void FaultHandler(int sig, siginfo_t* info, void* raw) {
  if (sig == SIGTRAP) {
    // The kernel already reports the address after the breakpoint instruction:
    // returning resumes there, and nothing is reported.
    return;
  }
  uint32_t self = ErrThreadId();
  uint32_t expected = 0;
  if (!s_reportingThread.compare_exchange_strong(expected, self)) {
    // A fault inside the report ends the process at once; another thread's
    // fault waits for the report that is being written to end the process.
    if (expected == self) ReraiseDefault(sig);
    for (;;) pause();
  }
  const auto* uc = static_cast<const ucontext_t*>(raw);
  ErrCpuContext context;
  ErrContextFromSignal(uc, &context);
  ErrFault fault{};
  fault.signal = sig;
  fault.signalCode = info->si_code;
  fault.address = uintptr_t(info->si_addr);
  // kill, sigqueue and tgkill name the sender; si_addr then holds its pid and
  // uid, not an address.
  fault.sentBy = info->si_code == SI_USER || info->si_code == SI_QUEUE ||
                 info->si_code == SI_TKILL;
  if (fault.sentBy) {
    fault.senderPid = int(info->si_pid);
    fault.address = 0;
  }
  fault.code = ErrExceptionCodeFromSignal(sig, info->si_code);
  // Bit 1 of the page-fault error code is set for a write.
  fault.write = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
  if (sig == SIGSEGV && !fault.sentBy && InStackGuard(fault.address))
    fault.code = ERR_EXCEPTION_STACK_OVERFLOW;
  ErrRunReportHooks();
  ErrExceptionReport(fault, context);
  ReraiseDefault(sig);
}

// With AddressSanitizer: the sanitizer installs its own deadly-signal handlers
// (and a small alternate stack) before any static initialiser runs. Ours replace
// them for these signals, which the sanitizer allows by default, so a fault
// still gives our report and ends by the signal. The sanitizers' own findings
// end the process through their exit path, not through a signal, so they are
// never reported twice. KRZ_NO_FAULT_HANDLER leaves the sanitizer's handlers in
// place (its SEGV report instead of ours).
void InstallHandlers() {
  struct sigaction action {};
  action.sa_sigaction = FaultHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // Every fatal signal stays blocked while one is handled, so a fault inside
  // the handler ends the process at once.
  sigemptyset(&action.sa_mask);
  for (int sig : kFatalSignals) sigaddset(&action.sa_mask, sig);
  sigaddset(&action.sa_mask, SIGTRAP);
  for (int sig : kFatalSignals) sigaction(sig, &action, nullptr);
  sigaction(SIGTRAP, &action, nullptr);
}

// The static set-up of the fault path, early among the static initialisers.
__attribute__((constructor(120))) void ErrStartup() {
  GatherProcessInfo();
  if (HandlerDisabled()) return;
  ErrInstallThreadSignalStack();
  InstallHandlers();
  // The stack walk of the reports loads its unwinder on first use, which
  // allocates: load it now, never in a signal handler.
  ErrStackWalkInit();
}

}  // namespace

void ErrContextFromSignal(const void* ucontext, ErrCpuContext* c) {
  const auto* uc = static_cast<const ucontext_t*>(ucontext);
  const greg_t* g = uc->uc_mcontext.gregs;
  c->rax = uint64_t(g[REG_RAX]);
  c->rbx = uint64_t(g[REG_RBX]);
  c->rcx = uint64_t(g[REG_RCX]);
  c->rdx = uint64_t(g[REG_RDX]);
  c->rsi = uint64_t(g[REG_RSI]);
  c->rdi = uint64_t(g[REG_RDI]);
  c->rbp = uint64_t(g[REG_RBP]);
  c->rsp = uint64_t(g[REG_RSP]);
  c->r8 = uint64_t(g[REG_R8]);
  c->r9 = uint64_t(g[REG_R9]);
  c->r10 = uint64_t(g[REG_R10]);
  c->r11 = uint64_t(g[REG_R11]);
  c->r12 = uint64_t(g[REG_R12]);
  c->r13 = uint64_t(g[REG_R13]);
  c->r14 = uint64_t(g[REG_R14]);
  c->r15 = uint64_t(g[REG_R15]);
  c->rip = uint64_t(g[REG_RIP]);
  c->eflags = uint64_t(g[REG_EFL]);
  // cs, gs, fs and (on current kernels) ss share one word; ds and es are not
  // saved by the kernel and never change in a 64-bit process.
  uint64_t segments = uint64_t(g[REG_CSGSFS]);
  c->cs = uint16_t(segments);
  c->gs = uint16_t(segments >> 16);
  c->fs = uint16_t(segments >> 32);
  c->ss = uint16_t(segments >> 48);
  uint16_t ds = 0, es = 0;
  asm volatile("movw %%ds, %0\n\tmovw %%es, %1" : "=r"(ds), "=r"(es));
  c->ds = ds;
  c->es = es;
  c->hasFpu = uc->uc_mcontext.fpregs != nullptr;
  if (c->hasFpu) memcpy(c->fpu, uc->uc_mcontext.fpregs, sizeof(c->fpu));
}

const ErrProcessInfo& ErrGetProcessInfo() { return s_process; }

bool ErrDisplayPresent() { return s_display.load(std::memory_order_relaxed); }

bool ErrGetThreadStack(uintptr_t* low, uintptr_t* high, size_t* guard) {
  if (!t_stack.known) return false;
  *low = t_stack.low;
  *high = t_stack.high;
  *guard = t_stack.guard;
  return true;
}

void ErrInstallThreadSignalStack() {
  ThreadStack& ts = t_stack;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    void* address = nullptr;
    size_t size = 0, guard = 0;
    if (pthread_attr_getstack(&attributes, &address, &size) == 0 && address) {
      ts.low = uintptr_t(address);
      ts.high = ts.low + size;
      pthread_attr_getguardsize(&attributes, &guard);
      ts.guard = guard;
      ts.known = true;
    }
    pthread_attr_destroy(&attributes);
  }
  if (ts.signalStack || HandlerDisabled()) return;
  size_t page = size_t(sysconf(_SC_PAGESIZE));
  size_t bytes = ERR_SIGNAL_STACK_BYTES + page;
  void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return;
  // A guard page below the signal stack turns its overflow into a plain kill.
  mprotect(mapped, page, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(mapped) + page;
  stack.ss_size = ERR_SIGNAL_STACK_BYTES;
  if (sigaltstack(&stack, &ts.previous) != 0) {
    munmap(mapped, bytes);
    return;
  }
  ts.signalStack = mapped;
  ts.signalStackBytes = bytes;
}

void ErrReleaseThreadSignalStack() {
  ThreadStack& ts = t_stack;
  if (ts.signalStack) {
    stack_t previous = ts.previous;
    if (!previous.ss_sp || previous.ss_size == 0) {
      previous.ss_flags = SS_DISABLE;
    } else {
      previous.ss_flags = 0;
    }
    if (sigaltstack(&previous, nullptr) == 0) munmap(ts.signalStack, ts.signalStackBytes);
  }
  ts = ThreadStack{};
}

uint32_t ErrExceptionCodeFromSignal(int signal, int code) {
  switch (signal) {
    case SIGSEGV:
      return ERR_EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS:
      return ERR_EXCEPTION_IN_PAGE_ERROR;
    case SIGILL:
      return ERR_EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE:
      switch (code) {
        case FPE_INTOVF:
          return ERR_EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV:
          return ERR_EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF:
          return ERR_EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND:
          return ERR_EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES:
          return ERR_EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTINV:
          return ERR_EXCEPTION_FLT_INVALID_OPERATION;
        default:
          return ERR_EXCEPTION_INT_DIVIDE_BY_ZERO;
      }
    case SIGABRT:
      return ERR_EXCEPTION_ABORT;
    case SIGTRAP:
      return ERR_EXCEPTION_BREAKPOINT;
    default:
      return ERR_EXCEPTION_ACCESS_VIOLATION;
  }
}
