// Random numbers. The context generator lives in slot 0 of each module
// context, so every event context draws from its own sequence; threads without
// a context share the default generator. CRandom is a small private generator
// that a module embeds where it needs its own seedable sequence.
#pragma once

#include <atomic>

#include "base/rtl/types.h"

constexpr uint32_t RANDOM_DEFAULT_SEED0 = 0x1F123BB5;
constexpr uint32_t RANDOM_DEFAULT_SEED1 = 0x159A55E5;
constexpr uint32_t CRANDOM_DEFAULT_SEED = 123459876;

// The context generator record: two multiply-with-carry generators. The words
// are relaxed atomics because the default record is shared by every thread
// without a context: each draw is then well defined, though concurrent draws
// may see the same state.
struct RandomRecord {
  std::atomic<uint32_t> seed0;
  std::atomic<uint32_t> seed1;
  std::atomic<uint32_t> state0;
  std::atomic<uint32_t> state1;
};

// Slot procedures (registered for slot 0 by this module).
void* RandomSlotCreate();
void RandomSlotDestroy(void* record);
// The default context's generator, never freed.
RandomRecord* RandomGetDefaultRecord();

// The context generator of the calling thread's current (or default) context.
void RandomSeed(uint32_t seed0, uint32_t seed1);
uint32_t RandomGet();
// low + (next value mod (high - low)): a value in [low, high). With high equal
// to low a value is still drawn and low is returned.
uint32_t RandomRange(uint32_t low, uint32_t high);
// A float in [0, 1).
float RandomFloat();
// low + RandomFloat() * (high - low), rounded to float once.
float RandomFloatRange(float low, float high);

uint32_t RandomRecordGet(RandomRecord* record);

// The small per-thread generator the effects draw from: a linear congruential
// state (x 214013 + 2531011, modulo 2^32) starting at 1 on every thread, giving
// values 0 to 32767. The state is thread_local, so a thread that seeds it gets
// the same sequence whatever other threads draw.
constexpr uint32_t RANDOM_CRT_MAX = 0x7FFF;
uint32_t RandomCrt();
void RandomCrtSeed(uint32_t seed);
// RandomCrt() / 32767 (0..1) and RandomCrt() * 2 / 32767 - 1 (-1..1).
inline float RandomCrtUnit() { return float(RandomCrt()) / float(RANDOM_CRT_MAX); }
inline float RandomCrtSigned() { return float(RandomCrt()) * 2.0f / float(RANDOM_CRT_MAX) - 1.0f; }
float RandomRecordGetFloat(RandomRecord* record);

// The local generator: Park-Miller, multiplier 48271, modulus 2^31 - 1.
class CRandom {
 public:
  explicit CRandom(uint32_t seed = 0) { Seed(seed); }

  void Seed(uint32_t seed) { m_seed = m_state = seed ? seed : CRANDOM_DEFAULT_SEED; }
  // The next value, in [1, 2^31 - 1].
  uint32_t Get();
  // value * 2^-31, in (0, 1] (float rounding can give exactly 1.0).
  float GetFloat();
  // low + (next value mod (high - low + 1)): a value in [low, high]. When the
  // range is the whole 32-bit range, low + the drawn value.
  uint32_t GetRange(uint32_t low, uint32_t high);

  uint32_t GetSeed() const { return m_seed; }
  uint32_t GetState() const { return m_state; }
  void SetState(uint32_t state) { m_state = state; }

 private:
  uint32_t m_seed;
  uint32_t m_state;
};
