// The two worker threads "W9xWorker" and their work items. At most one worker at
// a time owns the idle run (it calls the idle procedures of timer.h and sleeps as
// long as they allow); posted work items run on whichever worker is free, one at
// a time per worker, in posting order. This module also holds the main thread's
// quit request.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/types.h"

struct CritSect;

// An object that runs posted work. Each posted item holds a reference on it
// (Release of the last reference destroys it).
class ExeWorkObject : public CHandleObject {
 public:
  // Runs one item. Called on a worker with the work lock held: it must leave the
  // lock exactly once (CritSectLeave(workLock)), as soon as it holds whatever
  // keeps its own items in order.
  virtual void Run(uintptr_t parameter, CritSect* workLock, uint32_t key) = 0;
  // Called after Run, without the work lock.
  virtual void ReleaseParameter(uintptr_t parameter);
};

// Queues an item that calls object->Run(parameter, ...) and wakes a worker;
// returns its key (never 0).
uint32_t ExeWorkPost(ExeWorkObject* object, uintptr_t parameter);
// 1 when the item has run (or no item has that key), 0 when it has not within ms
// (0: do not wait; EVENT_INFINITE: no time-out).
unsigned ExeWorkWait(uint32_t key, unsigned ms);
// Wakes one sleeping worker (a new idle procedure is run without waiting for
// the next post).
void ExeWorkWakeOne();
// The work lock, for objects whose last reference is dropped outside a worker.
CritSect* ExeWorkLock();

// The calling thread's no-wait mark: a thread marked no-wait must not block
// (workers outside their idle procedures). Threads start unmarked.
bool ExeThreadCanWait();
void ExeThreadSetNoWait(bool noWait);
