/*
 * Produces random numbers from three kinds of state: a record reached through the current
 * context's slot, a self-contained CRandom object, and one word per thread. Static initialisation
 * puts the default record into the default context and registers the slot procedures, so contexts
 * created later with slots get records of their own. The context functions look the record up on
 * each call and then step it. Drawing changes only the state words; the seed words keep the last
 * seeds set.
 */
#include "base/rtl/random.h"

#include <new>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/prop.h"

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// The default context's generator. Seed 1 is completed by RandomInitDefault.
constinit RandomRecord s_defaultRandom{RANDOM_DEFAULT_SEED0, 0, 0, 0};

// A context made with PROP_CONTEXT_NO_SLOTS has null here, which the assertion catches before a
// caller uses the record.
RandomRecord* ContextRecord() {
  auto* record = static_cast<RandomRecord*>(PropGet(PROP_SLOT_RANDOM));
  ASSERTMSG(record, "context");
  return record;
}

void RandomRegisterSlot() {
  PropSet(PROP_SLOT_RANDOM, &s_defaultRandom);
  PropSetCreateProc(PROP_SLOT_RANDOM, &RandomSlotCreate);
  PropSetDestroyProc(PROP_SLOT_RANDOM, &RandomSlotDestroy);
}

void RandomInitDefault() {
  if (!s_defaultRandom.seed1.load(kRelaxed))
    s_defaultRandom.seed1.store(RANDOM_DEFAULT_SEED1, kRelaxed);
  // The constant initialiser leaves both state words zero, so the seeds are copied in before main
  // can draw.
  s_defaultRandom.state0.store(s_defaultRandom.seed0.load(kRelaxed), kRelaxed);
  s_defaultRandom.state1.store(s_defaultRandom.seed1.load(kRelaxed), kRelaxed);
}

// Runs before main, in this order.
const bool s_registered = (RandomRegisterSlot(), RandomInitDefault(), true);

}  // namespace

void* RandomSlotCreate() {
  auto* record = static_cast<RandomRecord*>(ALLOC(sizeof(RandomRecord)));
  new (record) RandomRecord{RANDOM_DEFAULT_SEED0, RANDOM_DEFAULT_SEED1, RANDOM_DEFAULT_SEED0,
                            RANDOM_DEFAULT_SEED1};
  return record;
}

void RandomSlotDestroy(void* record) {
  // The default record has static storage and must not reach FREE, yet the default context's
  // clean-up at exit passes it here.
  if (record == &s_defaultRandom) return;
  static_cast<RandomRecord*>(record)->~RandomRecord();
  FREE(record);
}

RandomRecord* RandomGetDefaultRecord() {
  (void)s_registered;
  return &s_defaultRandom;
}

uint32_t RandomRecordGet(RandomRecord* record) {
  uint32_t s1 = record->state1.load(kRelaxed);
  uint32_t s0 = record->state0.load(kRelaxed);
  // The low half is multiplied and the high half is added as the carry: 0x10000 gives 0 + 1 = 1.
  s1 = 36969 * (s1 & 0xFFFF) + (s1 >> 16);
  // Zero steps to zero, so without the reset this half would stay stuck.
  if (!s1) s1 = RANDOM_DEFAULT_SEED1;
  s0 = 18000 * (s0 & 0xFFFF) + (s0 >> 16);
  if (!s0) s0 = RANDOM_DEFAULT_SEED0;
  record->state1.store(s1, kRelaxed);
  record->state0.store(s0, kRelaxed);
  return (s1 << 16) + s0;
}

float RandomRecordGetFloat(RandomRecord* record) {
  // (1 - 2^-24) * 2^-32: the largest value maps to 1 - 2^-24, never 1.
  constexpr double kScale = (1.0 - 0x1p-24) * 0x1p-32;
  // Rounding to float can lift 0xFFFFFFFF to 2^32, which is why the scale is slightly below 2^-32.
  float value = float(RandomRecordGet(record));
  return float(double(value) * kScale);
}

void RandomSeed(uint32_t seed0, uint32_t seed1) {
  RandomRecord* record = ContextRecord();
  if (!seed0) seed0 = RANDOM_DEFAULT_SEED0;
  if (!seed1) seed1 = RANDOM_DEFAULT_SEED1;
  record->seed0.store(seed0, kRelaxed);
  record->seed1.store(seed1, kRelaxed);
  record->state0.store(seed0, kRelaxed);
  record->state1.store(seed1, kRelaxed);
}

uint32_t RandomGet() { return RandomRecordGet(ContextRecord()); }

uint32_t RandomRange(uint32_t low, uint32_t high) {
  uint32_t value = RandomGet();
  // For 10 and 20 the span is 10, so a drawn 25 gives 10 + 5 = 15.
  uint32_t span = high - low;
  return span ? low + value % span : low;
}

float RandomFloat() { return RandomRecordGetFloat(ContextRecord()); }

float RandomFloatRange(float low, float high) {
  float unit = RandomRecordGetFloat(ContextRecord());
  return float(double(low) + double(unit) * (double(high) - double(low)));
}

uint32_t CRandom::Get() {
  // Schrage's form; a negative result is corrected by 2^31 (not 2^31 - 1).
  uint32_t q = m_state / 44488;
  uint32_t x = m_state * 48271u - q * 0x7FFFFFFFu;
  // State 44488 gives q = 1 and 2147480248 - 2147483647 = -3399, which wraps above 0x7FFFFFFF;
  // adding 2^31 makes it 0x7FFFF2B9.
  if (x > 0x7FFFFFFF) x += 0x80000000u;
  if (!x) x = CRANDOM_DEFAULT_SEED;
  m_state = x;
  return x;
}

float CRandom::GetFloat() { return float(double(float(Get())) * 0x1p-31); }

uint32_t CRandom::GetRange(uint32_t low, uint32_t high) {
  uint32_t value = Get();
  uint32_t span = high - low + 1;
  return span ? low + value % span : low + value;
}

namespace {
thread_local uint32_t t_randomCrtState = 1;
}  // namespace

uint32_t RandomCrt() {
  t_randomCrtState = t_randomCrtState * 214013u + 2531011u;
  return (t_randomCrtState >> 16) & RANDOM_CRT_MAX;
}

void RandomCrtSeed(uint32_t seed) { t_randomCrtState = seed; }
