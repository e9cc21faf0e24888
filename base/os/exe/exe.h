// The process frame: the platform operations table through which the rest of the
// system reaches threads, files and sockets, the main thread's wait for the quit
// request, the I/O counters, and the mapping of system errors to file results.
#pragma once

#include "base/rtl/types.h"

// File results shared by every file operation.
enum : unsigned {
  FILE_RESULT_OK = 0,
  FILE_RESULT_NOT_FOUND = 2,
  FILE_RESULT_BAD_PATH = 3,  // also network errors and every unmapped system error
  FILE_RESULT_ACCESS = 4,    // access denied or already exists
  FILE_RESULT_SHARING = 5,
  FILE_RESULT_ARCHIVE = 6,
};

// The platform operations table. Every slot is filled once, at start-up, and
// never changes afterwards; public operations call through it.
struct ExeOps {
  void (*requestQuit)();
  void (*waitForQuit)();
  void (*initialize)();
  void (*destroy)(unsigned waitMs);
  void (*sleep)(unsigned ms);
};
const ExeOps& ExeGetOps();
// Replaces the slots a later platform module provides; only from that module's
// static set-up, before any thread starts.
void ExeOpsInstall(const ExeOps& ops);

// Asks the main thread to return from ExeWaitForQuit; any thread, any number of times.
void ExeRequestQuit();
// The main thread's wait. A quit requested before the wait returns at once.
void ExeWaitForQuit();

// Starts the worker machinery on first use and registers ExeIoShutdown at exit.
void ExeIoInitialize();
void ExeIoShutdown();

void ThreadSleep(unsigned ms);

// I/O performance counters.
constexpr unsigned NUM_IOPERF_COUNTERS = 17;
enum : unsigned {
  IOPERF_THREADS_ALIVE = 1,
  IOPERF_THREADS_STARTED = 2,
  IOPERF_LOOKUPS_ACTIVE = 14,
  IOPERF_LOOKUPS_STARTED = 15,
};
int32_t ExeIoPerfGet(unsigned id);
void ExeIoPerfAdd(unsigned id, int32_t delta);

// Maps a system error to a file result. With the OS path of the failed call, a
// missing file whose parent folder is missing too is a bad path (3), not 2.
unsigned ExeIoErrorFromErrno(int error, const char* osPath = nullptr);
// The calling thread's last error (errno), mapped as above.
unsigned ExeIoErrorFromWin32();

// The process's command line, as one wide string rebuilt from the arguments:
// an argument holding a blank or tab is wrapped in double quotes.
const wchar* OsGetCommandLine();
