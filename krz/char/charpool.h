// Regenerating character quantities (health, energy, ...): a value that moves
// at a rate per second from the agent time it was set, so the current value at
// any moment needs no message. Times are agent milliseconds passed in by the
// callers. Also the arming of a character object's one agent timer for the
// earliest of its timer slots.
#pragma once

#include <cstdint>

class CAgentTimer;

struct CharPool {
  float value;    // at `time`
  float maximum;  // upper bound of the value
  float rate;     // change per second, negative for degeneration
  uint32_t time;  // agent milliseconds of the value
};

// Value and maximum 1, rate 0, time 0.
void CharPoolInit(CharPool* pool);
// Moves the value to now and clamps it: above the maximum it stops at the
// maximum; a positive value stops at 0 and one at or below 0 sinks no further.
float CharPoolAdvance(CharPool* pool, uint32_t now);
// What CharPoolAdvance would give, leaving the pool alone.
float CharPoolGetValue(const CharPool* pool, uint32_t now);
// base + delta at now, capped at the maximum; with clamp also held at the floor
// that base gives (0 for a positive base, else base itself).
float CharPoolAdd(CharPool* pool, uint32_t now, float base, float delta, bool clamp);
// fraction (at most 1) of the maximum at now.
void CharPoolSetFraction(CharPool* pool, uint32_t now, float fraction);
// value at now, capped at the maximum.
void CharPoolSetValue(CharPool* pool, uint32_t now, float value);
// A new maximum (above 0); false and no change when it is the same. With follow
// the value moves by the change (up to the new maximum when it grows).
bool CharPoolSetMax(CharPool* pool, uint32_t now, float range, bool follow);
// A new rate from now on; false and no change when it is the same.
bool CharPoolSetRate(CharPool* pool, uint32_t now, float rate);

// Bit i of mask selects timer slot i (i < count) due at dueTimes[i]: the timer is
// scheduled for the earliest of them (compared across clock wrap-around). Mask 0
// takes the timer out of its queue.
void CharTimerArm(CAgentTimer* timer, uint32_t mask, unsigned count, const uint32_t* dueTimes);
