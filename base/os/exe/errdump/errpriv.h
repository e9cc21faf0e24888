// Shared between the pieces of the crash report (report text, fault handler,
// minidump writer). Everything here is usable from a signal handler.
#pragma once

#include "base/os/exe/errdump/err.h"

// Reads memory of this process through the kernel, so that an unreadable
// address gives false instead of a fault. All bytes or nothing.
bool ErrReadMemory(uintptr_t address, void* out, size_t bytes);
// Reads as many bytes as are readable from the start; returns that count.
size_t ErrReadMemoryPrefix(uintptr_t address, void* out, size_t bytes);

// A fault taken by the signal handler.
struct ErrFault {
  uint32_t code;       // exception code (ERR_EXCEPTION_...)
  int signal;
  int signalCode;      // siginfo si_code
  uintptr_t address;   // fault address (si_addr)
  bool write;          // page fault on a write (error code bit 1)
  bool sentBy;         // sent by a process (kill, sigqueue, tgkill), not raised
  int senderPid;       // the sending process when sentBy
};

// The exception report of a fault on the calling thread (hooks already run).
void ErrExceptionReport(const ErrFault& fault, const ErrCpuContext& context);

// Facts gathered once by the static set-up, so that the report path need not
// call anything that locks or allocates.
struct ErrProcessInfo {
  char exePath[4096];    // the program file
  const char* exeName;   // its file name part
  uintptr_t baseAddress; // load address of the program module
  unsigned processors;
  char cpuVendor[13];
  uint32_t cpuSignature;  // leaf 1 eax
  uint32_t cpuFeatures;   // leaf 1 edx
  uint32_t cpuFeaturesEcx;
  long utcOffsetSeconds;  // local time = UTC + offset
};
const ErrProcessInfo& ErrGetProcessInfo();

// The calling thread's stack as recorded by ErrInstallThreadSignalStack:
// [low, high) usable, with `guard` bytes of guard below low. False when unknown.
bool ErrGetThreadStack(uintptr_t* low, uintptr_t* high, size_t* guard);

// Calls the calling thread's before-report hooks, innermost first.
void ErrRunReportHooks();

// The kernel thread id.
uint32_t ErrThreadId();

// Writes "Crash.dmp" (the public minidump container format) into `path`: system
// information, the calling thread with its context and stack memory, the module
// list and, for a fault, the exception stream. Returns false when the file
// cannot be written.
bool ErrWriteMinidump(const char* path, const ErrCpuContext& context, const ErrFault* fault);

// Whether the window layer found a display at start-up (a flag, no call).
bool ErrDisplayPresent();
