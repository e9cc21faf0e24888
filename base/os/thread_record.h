// The named-thread record and list, shared by the thread module and its
// deadlock report. Private to the platform layer.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>

#include "base/os/exe/errdump/err.h"
#include "base/os/exe/mem.h"
#include "base/os/thread.h"
#include "base/rtl/list.h"

// What a stopped thread leaves for the deadlock report: filled by the thread
// itself in its signal handler, read by the reporting thread while it waits.
struct ThreadDumpSlot {
  enum : int { IDLE = 0, REQUESTED = 1, STOPPED = 2, RELEASED = 3 };
  std::atomic<int> state{IDLE};
  // Registers where the signal interrupted the thread, frames, stack and the
  // memory around the registers and the instruction.
  ErrThreadSnapshot snapshot;
};

struct ThreadRecord {
  TLink<ThreadRecord> link;
  ThreadProc procedure;
  ThreadHandle* handle;
  uintptr_t argument;
  wchar name[16];
  pthread_t thread;
  pid_t tid = 0;
  uintptr_t stackLow = 0;  // bounds of the thread's stack, 0 until it runs
  uintptr_t stackHigh = 0;
  ThreadDumpSlot dump;
};

using ThreadList = LIST_DECLARE(ThreadRecord, link);

// The thread-list lock and the list.
CritSect* ThreadListLock();
ThreadList* ThreadListGet();
// The calling thread's record, or null when it is not a named thread.
ThreadRecord* ThreadCurrentRecord();

// Writes the "Check Deadlock" report of every listed thread. The caller holds the
// thread-list lock.
void ErrDumpThreads(ThreadList* list);
