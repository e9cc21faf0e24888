// Timers and idle procedures: two ways to get code run later without owning a
// thread. Timer callbacks run on the one "ExeTimer" thread when they are due,
// with their timer's module context current; the callback's result says when it
// runs next. Idle procedures are run over and over by the worker that owns the
// idle run (see work.h), each run returning how long it may sleep.
#pragma once

#include "base/rtl/types.h"

struct PropContext;
struct Timer;

// A callback's result: the delay in ms until its next run, TIMER_STOPPED to stay
// stopped until TimerSet. Any other negative value is logged once per timer and
// taken as 120000 ms.
using TimerProc = int32_t (*)(uintptr_t parameter);
constexpr int32_t TIMER_STOPPED = -1;
constexpr int32_t TIMER_NEGATIVE_DELAY_MS = 120000;

enum : uint32_t {
  TIMER_SET_EARLIER_ONLY = 1,  // TimerSet: only ever bring the due time earlier
  TIMER_DESTROY_WAIT = 1,      // TimerDestroy: also wait until the callback is not running
};

// Creates a timer due in delayMs (TIMER_STOPPED: created stopped). *timer is set
// before the callback can run. Starts the timer thread on first use.
void TimerCreate(Timer** timer, TimerProc callback, int32_t delayMs, uintptr_t parameter,
                 PropContext* context);
// Re-times a timer; TIMER_STOPPED stops it (with TIMER_SET_EARLIER_ONLY: nothing).
void TimerSet(Timer* timer, int32_t delayMs, uint32_t flags);
// Destroys a timer: it never runs after its freeing on the timer thread. With
// TIMER_DESTROY_WAIT (not from the timer's own callback, nor from a thread that
// must not wait) also waits until its callback is not running.
void TimerDestroy(Timer* timer, uint32_t flags);
// Called by the exit handler: stops the timer thread, frees destroyed timers and
// asserts that no timer is queued and no idle procedure is registered.
void TimerShutdown(unsigned waitMs);

// An idle procedure: (now on the worker's precise clock, worker number 1 or 2)
// -> ms it may sleep (0: call again at once; 0xFFFFFFFF: no wish).
using ExeIdleProc = uint32_t (*)(uint32_t now, unsigned workerNumber);
// Starts the workers (ExeIoInitialize) and appends the procedure; the same
// procedure may be added twice.
void ExeIdleProcAdd(ExeIdleProc procedure);
// Removes the procedure's first occurrence; an unknown procedure changes nothing.
void ExeIdleProcRemove(ExeIdleProc procedure);
// Runs every procedure (no module context current, waiting allowed) and returns
// the smallest result, 0xFFFFFFFF when there is none.
uint32_t ExeIdleProcsRun(uint32_t now, unsigned workerNumber);
