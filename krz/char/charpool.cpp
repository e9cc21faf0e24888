// Character pools and timer slots: see charpool.h.
#include "krz/char/charpool.h"

#include "base/rtl/assert.h"
#include "base/rtl/time.h"
#include "engine/agent/agent.h"

namespace {

float ElapsedSeconds(const CharPool* pool, uint32_t now) {
  // The unsigned difference stays right when the clock wraps: from 0xFFFFF000 to 904 is 5000 ms,
  // so 5 seconds.
  return float(now - pool->time) * 0.001f;
}

// The value v becomes, coming from old: at most the maximum; not below 0 when
// old was positive, not below old otherwise.
float Clamp(const CharPool* pool, float v, float old) {
  // Tested whatever old was, so a value left above a lowered maximum comes down here even at rate
  // 0.
  if (v > pool->maximum) return pool->maximum;
  float floor = old > 0 ? 0.0f : old;
  return v < floor ? floor : v;
}

}  // namespace

void CharPoolInit(CharPool* pool) {
  pool->value = 1.0f;
  pool->maximum = 1.0f;
  pool->rate = 0;
  pool->time = 0;
}

float CharPoolGetValue(const CharPool* pool, uint32_t now) {
  return Clamp(pool, pool->value + pool->rate * ElapsedSeconds(pool, now), pool->value);
}

float CharPoolAdvance(CharPool* pool, uint32_t now) {
  // The value must be stored before the time, because CharPoolGetValue measures the elapsed time
  // from pool->time.
  pool->value = CharPoolGetValue(pool, now);
  pool->time = now;
  return pool->value;
}

float CharPoolAdd(CharPool* pool, uint32_t now, float base, float delta, bool clamp) {
  // The stored value and the change since its time are dropped; base alone is the starting point.
  pool->time = now;
  float v = base + delta;
  if (v > pool->maximum)
    pool->value = pool->maximum;
  else
    pool->value = clamp ? Clamp(pool, v, base) : v;
  return pool->value;
}

void CharPoolSetFraction(CharPool* pool, uint32_t now, float fraction) {
  ASSERTMSG(fraction <= 1.0f, "fraction <= 1.0f");
  pool->value = fraction * pool->maximum;
  pool->time = now;
}

void CharPoolSetValue(CharPool* pool, uint32_t now, float value) {
  pool->value = value < pool->maximum ? value : pool->maximum;
  pool->time = now;
}

bool CharPoolSetMax(CharPool* pool, uint32_t now, float range, bool follow) {
  ASSERTMSG(range > 0, "range > 0");
  if (pool->maximum == range) return false;
  // Time already passed is settled under the old maximum before the new one applies.
  CharPoolAdvance(pool, now);
  float change = range - pool->maximum;
  pool->maximum = range;
  if (follow) {
    pool->value += change;
    // Only growth is capped; a shrink can push the value below 0, as 10 of 150 becomes -40 at a
    // maximum of 100.
    if (change > 0 && pool->value > range) pool->value = range;
  }
  return true;
}

bool CharPoolSetRate(CharPool* pool, uint32_t now, float rate) {
  if (pool->rate == rate) return false;
  // Settles the elapsed time at the old rate; otherwise the new rate would apply back to
  // pool->time.
  CharPoolAdvance(pool, now);
  pool->rate = rate;
  return true;
}

void CharTimerArm(CAgentTimer* timer, uint32_t mask, unsigned count, const uint32_t* dueTimes) {
  ASSERT(count <= 32);
  // 32 is tested first because shifting a 32-bit value by 32 is undefined. With count 2 the mask
  // may be 0 to 3.
  ASSERTMSG(count == 32 || !(mask >> count), "slot beyond the due times");
  // A separate flag is needed because 0 is a valid due time and cannot mean "none yet".
  bool found = false;
  uint32_t earliest = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (!(mask & (uint32_t(1) << i))) continue;
    if (!found || TimeIsBefore(dueTimes[i], earliest)) earliest = dueTimes[i];
    found = true;
  }
  if (found)
    AgentTimerSetTime(timer, earliest);
  else
    AgentTimerCancel(timer);
}
