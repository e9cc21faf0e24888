#include "base/rtl/time.h"

#include <atomic>

#include "base/os/exe/mem.h"
#include "base/os/ostime.h"
#include "base/rtl/assert.h"
#include "base/rtl/prop.h"

namespace {

// Changed by the event layer without a lock; readers only need to see some value.
constinit std::atomic<uint32_t> s_mode{TIME_MODE_START};

// The context clock of the calling thread's context (current or default), or null
// when the context has none.
TimeContextClock* ContextClock() { return static_cast<TimeContextClock*>(PropGet(PROP_SLOT_TIME)); }

// The clock to read: the context's in mode 1, else none.
TimeContextClock* ActiveClock() {
  if (s_mode.load(std::memory_order_relaxed) != TIME_MODE_CONTEXT) return nullptr;
  TimeContextClock* clock = ContextClock();
  if (clock) ASSERTMSG(clock->realTime, "context->realTime");
  return clock;
}

// The clock of the current module context, which setting and advancing require.
TimeContextClock* CurrentClock() {
  ASSERT(PropContextGet());
  TimeContextClock* clock = ContextClock();
  ASSERT(clock);
  return clock;
}

// Every module context gets its clock from slot 1's factory, registered before main.
struct TimeRegisterSlot {
  TimeRegisterSlot() {
    PropSetCreateProc(PROP_SLOT_TIME, TimeSlotCreate);
    PropSetDestroyProc(PROP_SLOT_TIME, TimeSlotDestroy);
  }
} s_registerSlot;

constexpr struct {
  TimeUnit unit;
  uint32_t seconds;
} kUnits[] = {
    {TIME_UNIT_YEARS, 31556926}, {TIME_UNIT_MONTHS, 2629744}, {TIME_UNIT_WEEKS, 604800},
    {TIME_UNIT_DAYS, 86400},     {TIME_UNIT_HOURS, 3600},     {TIME_UNIT_MINUTES, 60},
};

}  // namespace

uint32_t TimeGetMs() {
  if (TimeContextClock* clock = ActiveClock()) return clock->ms;
  return ExeTimeGetMs();
}

uint32_t TimeGetOsMs() { return ExeTimeGetMs(); }

uint64_t TimeGetFileTime() {
  if (TimeContextClock* clock = ActiveClock()) return clock->realTime;
  return ExeTimeGetFileTime();
}

uint64_t TimeGetSeconds() { return TimeFileTimeToSeconds(TimeGetFileTime()); }

uint32_t TimeGetMinutes() {
  return uint32_t(TimeGetFileTime() / (60 * TIME_FILETIME_PER_SECOND)) - TIME_EPOCH_MINUTES;
}

uint64_t TimeSecondsToFileTime(uint32_t seconds) {
  return uint64_t(seconds) * TIME_FILETIME_PER_SECOND + TIME_EPOCH_FILETIME;
}

uint64_t TimeFileTimeToSeconds(uint64_t fileTime) {
  return (fileTime - TIME_EPOCH_FILETIME) / TIME_FILETIME_PER_SECOND;
}

void TimeSetRealTime(uint64_t realTime, uint32_t ms) {
  TimeContextClock* clock = CurrentClock();
  ASSERT(realTime);
  ASSERTMSG(!clock->realTime, "!context->realTime");
  clock->realTime = realTime;
  clock->ms = ms;
}

uint32_t TimeAdvance(uint32_t ms) {
  TimeContextClock* clock = CurrentClock();
  ASSERTMSG(clock->realTime, "context->realTime");
  clock->realTime += uint64_t(ms) * TIME_FILETIME_PER_MS;
  clock->ms += ms;
  return clock->ms;
}

void TimeUseContextClock() { s_mode.store(TIME_MODE_CONTEXT, std::memory_order_relaxed); }

void TimeUseOsClock() { s_mode.store(TIME_MODE_OS, std::memory_order_relaxed); }

uint32_t TimeGetMode() { return s_mode.load(std::memory_order_relaxed); }

void* TimeSlotCreate() { return ALLOCZERO(sizeof(TimeContextClock)); }

void TimeSlotDestroy(void* clock) { FREE(clock); }

void TimeSplitInterval(uint32_t seconds, TimeInterval* interval) {
  ASSERT(interval);
  for (const auto& u : kUnits) {
    if (seconds >= u.seconds) {
      *interval = {u.unit, seconds / u.seconds};
      return;
    }
  }
  *interval = {TIME_UNIT_SECONDS, seconds};
}
