// The program's clocks. Game logic reads time only through these functions: while
// the event layer runs an event context on its own simulated clock (clock mode 1),
// readers on that context's thread see that clock; everything else sees the
// system clock.
//
// Three forms of time: a 32-bit millisecond clock compared by signed difference
// (TimeIsBefore and friends), a 64-bit file time (100 ns units since 1601-01-01
// UTC), and counts of seconds or minutes since the program's epoch, 2001-01-01
// 00:00 UTC.
#pragma once

#include "base/rtl/types.h"

// 2001-01-01 00:00 UTC as a file time, and in seconds and minutes after 1601-01-01.
constexpr uint64_t TIME_EPOCH_FILETIME = 126227808000000000ull;  // 0x01C07385C89DC000
constexpr uint64_t TIME_EPOCH_SECONDS = 12622780800ull;
constexpr uint32_t TIME_EPOCH_MINUTES = 210379680u;
constexpr uint64_t TIME_FILETIME_PER_MS = 10000u;
constexpr uint64_t TIME_FILETIME_PER_SECOND = 10000000u;

// Millisecond times wrap at 2^32: compare them by signed difference only.
constexpr int32_t TimeDiff(uint32_t later, uint32_t earlier) { return int32_t(later - earlier); }
constexpr bool TimeIsBefore(uint32_t a, uint32_t b) { return TimeDiff(a, b) < 0; }

// Milliseconds: the context clock in mode 1 when the calling thread's context has
// one (which must have been set), else the platform clock.
uint32_t TimeGetMs();
// The platform millisecond clock in every mode.
uint32_t TimeGetOsMs();
// The file time, from the same source as TimeGetMs.
uint64_t TimeGetFileTime();
// Seconds since 2001-01-01 (unsigned 64-bit) and minutes since then (the minute
// count of the file time on its low 32 bits, minus the epoch's).
uint64_t TimeGetSeconds();
uint32_t TimeGetMinutes();
uint64_t TimeSecondsToFileTime(uint32_t seconds);
// A file time before 2001 wraps around.
uint64_t TimeFileTimeToSeconds(uint64_t fileTime);

// The context clock of the calling thread's current module context: set once with
// a non-zero file time and a millisecond count, then advanced step by step.
void TimeSetRealTime(uint64_t realTime, uint32_t ms);
// Adds ms to both clocks (the millisecond counter wraps) and returns the new count.
uint32_t TimeAdvance(uint32_t ms);

// The process-wide clock mode: 0 at start and 2 mean the system clock, 1 the
// context clock.
enum : uint32_t {
  TIME_MODE_START = 0,
  TIME_MODE_CONTEXT = 1,
  TIME_MODE_OS = 2,
};
void TimeUseContextClock();
void TimeUseOsClock();
uint32_t TimeGetMode();

// The object in module slot 1: one per module context, zero until set.
struct TimeContextClock {
  uint64_t realTime;  // file time; 0 means not set yet
  uint32_t ms;
};
void* TimeSlotCreate();
void TimeSlotDestroy(void* clock);

// An interval of seconds as the largest unit of which one whole fits, and the
// whole number of those units.
enum TimeUnit : uint32_t {
  TIME_UNIT_SECONDS = 0,
  TIME_UNIT_MINUTES = 1,
  TIME_UNIT_HOURS = 2,
  TIME_UNIT_DAYS = 3,
  TIME_UNIT_WEEKS = 4,
  TIME_UNIT_MONTHS = 5,  // 2629744 s
  TIME_UNIT_YEARS = 6,   // 31556926 s
};
struct TimeInterval {
  TimeUnit unit;
  uint32_t count;
};
void TimeSplitInterval(uint32_t seconds, TimeInterval* interval);
