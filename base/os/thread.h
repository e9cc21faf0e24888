// Named threads and the deadlock watchdog. Every long-lived thread of the program
// (workers, timer, socket and lookup threads, ...) is started by ThreadCreate,
// which gives it a short name and keeps it in one process-wide list: a deadlock
// report can then stop and dump every listed thread, and the exit handler can
// wait for all of them with a bound.
#pragma once

#include "base/rtl/types.h"

using ThreadProc = uint32_t (*)(uintptr_t argument);

// A thread handle: valid until closed, also after its thread has ended.
struct ThreadHandle;

// Starts procedure(argument) on a new thread named name (cut to 15 characters).
// The thread is in the list before it runs. Never fails: a thread that cannot be
// created is a fatal assertion.
ThreadHandle* ThreadCreate(ThreadProc procedure, uintptr_t argument, const wchar* name);
// True when the thread has ended within ms (EVENT_INFINITE: no time-out).
bool ThreadWait(ThreadHandle* handle, unsigned ms);
// The procedure's result, once the thread has ended.
uint32_t ThreadExitCode(ThreadHandle* handle);
// Releases the handle: joins an ended thread, detaches a running one.
void ThreadClose(ThreadHandle* handle);
// Waits without time-out for the thread to end, then closes its handle.
void ThreadWaitClose(ThreadHandle* handle);

// Chord flag bit: a held key chord (D, L, Alt, Shift, Ctrl) writes a report.
constexpr uint32_t THREAD_WATCHDOG_CHORD = 1;
// Flags = (flags | enable) & ~disable; a non-zero enable starts the watchdog
// (once per process until ThreadShutdown stops it).
void ThreadWatchdogStart(uint32_t enableBits, uint32_t disableBits);

// At exit: stops the watchdog, gives the named threads a bounded time to end,
// then logs "Deadlock on shutdown" with a report of the threads left.
void ThreadShutdown(unsigned waitMs);

// Writes a "Check Deadlock" report of every named thread to the log file. The
// process goes on.
void ThreadDumpAll();

// The name of the calling named thread, or null for other threads.
const wchar* ThreadGetName();

// Test seams. The watchdog asks the probe whether the key chord is held (the
// asynchronous key state of the window layer answers by default,
// OsInputChordHeld). The shutdown bound is polls x 10 ms
// (1000 by default).
using ThreadChordProbe = bool (*)();
void ThreadSetChordProbe(ThreadChordProbe probe);
void ThreadSetShutdownPolls(unsigned polls);
// The watchdog's wake-up period in ms (5000 by default).
void ThreadSetWatchdogPeriod(unsigned ms);
