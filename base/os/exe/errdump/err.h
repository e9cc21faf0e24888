// The assertion handler and crash report. Every failed assertion and unhandled
// fault ends here: a plain-text report is appended to "Zentharo.log" in the data
// folder and a minidump "Crash.dmp" is written beside it.
//
// Nothing on the report path uses the heap: the report text lives in memory
// mapped from the system, faults are handled on an alternate signal stack, and
// memory is read through the kernel so that unreadable lines are skipped.
#pragma once

#include <cstdarg>

#include "base/rtl/assert.h"
#include "base/rtl/types.h"

// --- the report text

constexpr uint32_t ERR_REPORT_CAPACITY = 0x80000;  // text bytes of one report

// One report under construction, private to the reporting thread.
struct ErrReport {
  uint32_t length;                       // text bytes written so far
  char logPath[4096];                    // OS path of "Zentharo.log"
  char text[ERR_REPORT_CAPACITY + 1];    // the last byte is always 0
};

// Maps a fresh report context from the system (never the heap); null when even
// that fails. ErrReportRelease unmaps it.
ErrReport* ErrReportCreate();
void ErrReportRelease(ErrReport* report);

// Appends formatted text: "%s" is a narrow string, "%S" a wide (UTF-16) one,
// "%p" 16 upper-case hex digits; width, precision, flags and the length
// modifiers of printf. The result is cut to the free space and always
// terminated; a line feed that does not follow a carriage return becomes a blank.
// Never allocates.
void ErrPrintf(ErrReport* report, const char* format, ...);
void ErrPrintfV(ErrReport* report, const char* format, va_list args);
// Appends the report's text to "Zentharo.log" (creating it); skipped silently
// when the file cannot be opened. Never allocates.
void ErrReportAppendToLog(const ErrReport* report);
// The program and System sections of a report (program, build, time; machine
// name and addresses, processors, system version).
void ErrWriteSystemInfo(ErrReport* report);

// --- the assertion report

// The register context of a report: the x86-64 general registers, flags and
// segments, and the 512-byte floating-point save area (fxsave layout).
struct ErrCpuContext {
  uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp;
  uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  uint64_t rip, eflags;
  uint16_t cs, ss, ds, es, fs, gs;
  alignas(16) uint8_t fpu[512];
  bool hasFpu;
};

// The register context saved by the kernel for a signal handler (its third
// argument, a ucontext_t). Usable from a signal handler.
void ErrContextFromSignal(const void* ucontext, ErrCpuContext* context);

// Fills the context with the calling thread's registers at the call.
void ErrCaptureContext(ErrCpuContext* context);

// --- the stack walk

// One frame of a walk: its instruction, its canonical frame address and the
// four words stored there (0 when unreadable).
constexpr unsigned ERR_TRACE_FRAMES = 100;
struct ErrStackFrame {
  uintptr_t pc;      // the instruction (exact) or the return address into the frame
  uintptr_t frame;   // canonical frame address
  uint64_t args[4];  // the words at the frame address
  bool exact;        // pc is the instruction itself (the frame a signal interrupted)
};

// Walks the calling thread's stack from the caller of this function with the C
// library's unwinder, through signal frames, into at most `capacity` frames;
// returns the count. Usable from a signal handler once ErrStackWalkInit ran.
unsigned ErrStackWalk(ErrStackFrame* frames, unsigned capacity);
// The unwinder allocates on its first use: the static set-up and the deadlock
// report's handler installation walk once here, never first in a signal handler.
void ErrStackWalkInit();
void ErrStackWalkRelease();

struct ErrReport;
// The Trace section: its heading, then one line per frame from the one whose pc
// is `ip` (the frames above it, the report's own and the signal trampoline, are
// skipped; all frames when none matches): "Pc:%p Fr:%p Rt:%p Arg:%p %p %p %p "
// with Rt the next frame's pc (0 after the last), then the module's file name
// and offset and the symbol and offset when the dynamic symbol table names one.
void ErrStackTrace(ErrReport* report, const ErrStackFrame* frames, unsigned count, uintptr_t ip);

// --- thread dumps

// Everything the thread dump of a report shows, copied from the thread: taken by
// a stopped thread in its own signal handler before it is released, or by the
// reporting thread itself. One writer (ErrWriteThread) formats every report's
// thread dumps from it.
constexpr unsigned ERR_SNAPSHOT_FRAMES = ERR_TRACE_FRAMES;
constexpr unsigned ERR_SNAPSHOT_STACK = 1024;
constexpr unsigned ERR_SNAPSHOT_REGISTERS = 6;  // rax, rbx, rcx, rdx, rsi, rdi
constexpr unsigned ERR_SNAPSHOT_LINES = 6;      // 16-byte lines around an address
struct ErrThreadSnapshot {
  ErrCpuContext context;
  // The walk from the snapshot's taker: its own frames first, then (from the
  // one at context.rip) the thread's.
  ErrStackFrame frames[ERR_SNAPSHOT_FRAMES];
  unsigned frameCount;
  uint8_t stack[ERR_SNAPSHOT_STACK];  // from the stack pointer upwards
  unsigned stackBytes;
  bool registerMemory;  // whether the lines around the registers were taken
  // Lines -32..+48 around each register (4-byte aligned); bit n of the mask: line
  // n was readable.
  uint8_t around[ERR_SNAPSHOT_REGISTERS][ERR_SNAPSHOT_LINES * 16];
  uint8_t aroundLines[ERR_SNAPSHOT_REGISTERS];
  uint8_t code[ERR_SNAPSHOT_LINES * 16];  // rip - 32 .. rip + 64
  uint8_t codeLines;
};

// Fills a snapshot of the calling thread at `context` (its registers where the
// thread was interrupted, or the caller's for an assertion); usable from a
// signal handler. The frames are walked from here. The stack is copied up to
// stackHigh (0: as far as readable, at most ERR_SNAPSHOT_STACK bytes).
void ErrSnapshotTake(ErrThreadSnapshot* snapshot, const ErrCpuContext& context,
                     bool registerMemory, uintptr_t stackHigh);
struct ErrReport;
// Writes one thread of a report: heading, registers, the memory around the
// registers, Code, Trace (frames with symbol names) and Stack.
void ErrWriteThread(ErrReport* report, const wchar* name, uint32_t handle,
                    const ErrThreadSnapshot& snapshot);

// The assertion report with a register context whose instruction, stack and
// frame pointers are the caller's; ends the process with exit code 1 without
// running exit handlers. ErrAssert (base/rtl/assert.h) captures and calls it.
[[noreturn]] void ErrAssertReport(const char* expression, const char* sourceFile, int line,
                                  const ErrCpuContext* context);

// --- extra sections

// Appends a section ("*--> title <--*" and the text) that every later report
// includes. Safe from the fault path: the text is kept in mapped memory, cut
// once it holds a full report's worth.
void ErrAddSection(const char* title, const char* text);

// --- before-report hooks

// A per-thread stack of procedures called on the fault path, innermost first,
// just before the report is built; they add their sections with ErrAddSection.
// They run inside the signal handler, so they must not allocate or take locks.
using ErrReportHook = void (*)(void* context);
constexpr unsigned ERR_MAX_REPORT_HOOKS = 16;
void ErrPushReportHook(ErrReportHook hook, void* context);
void ErrPopReportHook();

// Pushes a hook for the life of a scope.
class ErrReportHookScope {
 public:
  ErrReportHookScope(ErrReportHook hook, void* context) { ErrPushReportHook(hook, context); }
  ~ErrReportHookScope() { ErrPopReportHook(); }
  ErrReportHookScope(const ErrReportHookScope&) = delete;
  ErrReportHookScope& operator=(const ErrReportHookScope&) = delete;
};

// --- the "Error Logs" section

// The log module registers a walker at its static initialisation. The walker
// calls emit once per kept message, oldest first, without allocating; the text
// is valid during the call only.
using ErrLogEmit = void (*)(void* ctx, unsigned severity, const wchar* text);
using ErrLogWalker = void (*)(ErrLogEmit emit, void* ctx);  // walks every kept message, oldest first, without allocating
void ErrSetLogWalker(ErrLogWalker walker);

// --- the fault path

// Each thread that the platform layer starts calls this first in its start
// routine: it maps the thread's alternate signal stack (the fault handler runs
// there, so that a stack overflow can still be reported) and records the
// thread's stack bounds. The main thread's is installed by the static set-up.
// ErrReleaseThreadSignalStack, called last in the start routine, puts the
// previous alternate stack back and unmaps this one.
void ErrInstallThreadSignalStack();
void ErrReleaseThreadSignalStack();

constexpr size_t ERR_SIGNAL_STACK_BYTES = 256 * 1024;

// Environment variable that turns the program's own fault handler off (for
// debuggers and sanitizers): any non-empty value other than "0".
constexpr const char* ERR_ENV_NO_FAULT_HANDLER = "KRZ_NO_FAULT_HANDLER";

// Exception codes of the report and the minidump, from the fatal signals.
enum : uint32_t {
  ERR_EXCEPTION_ACCESS_VIOLATION = 0xC0000005,      // SIGSEGV
  ERR_EXCEPTION_IN_PAGE_ERROR = 0xC0000006,         // SIGBUS
  ERR_EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D,   // SIGILL
  ERR_EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008D,
  ERR_EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008E,
  ERR_EXCEPTION_FLT_INEXACT_RESULT = 0xC000008F,
  ERR_EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090,
  ERR_EXCEPTION_FLT_OVERFLOW = 0xC0000091,
  ERR_EXCEPTION_FLT_UNDERFLOW = 0xC0000093,
  ERR_EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094,    // SIGFPE, integer divide
  ERR_EXCEPTION_INT_OVERFLOW = 0xC0000095,
  ERR_EXCEPTION_STACK_OVERFLOW = 0xC00000FD,        // SIGSEGV in the stack guard
  ERR_EXCEPTION_ABORT = 0x40000015,                 // SIGABRT
  ERR_EXCEPTION_BREAKPOINT = 0x80000003,            // SIGTRAP: resumed, not reported
};

// The exception code of a fatal signal (siginfo si_code as given); the stack
// guard case is decided by the handler from the fault address.
uint32_t ErrExceptionCodeFromSignal(int signal, int code);

// --- exception filters

// What a filter is given about a fault: the signal, its si_code, and the
// registers at the fault (a filter may change them before execution resumes).
struct ErrExceptionPointers {
  int signal;
  int signalCode;
  ErrCpuContext* context;
};

// Decides about a breakpoint before a report: 1 reports the fault, -1 continues.
// Anything but a breakpoint (SIGTRAP with si_code SI_KERNEL or TRAP_BRKPT)
// gives 1. The kernel reports the instruction pointer after the breakpoint
// instruction, so the breakpoint lies at rip - 1: a breakpoint followed by a
// return or another breakpoint (a deliberate one) gives 1; a stray one inside
// code gives -1 with rip left where it is, which is already past it.
int ErrBreakpointFilter(const ErrExceptionPointers* pointers);
