/*
 * Pins down the exact sequences and the range limits of the context generator, the per-thread
 * generator and CRandom. Expected values are written out, so a change to a step rule or a default
 * seed fails here. Some tests run in a temporary context to start from the default seeds, while
 * others set the state by hand to reach one edge case. The per-thread tests that need the initial
 * state start new threads, since the test thread may have drawn or seeded already.
 */
#include "base/rtl/random.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/rtl/prop.h"

namespace {

// Runs body with a fresh module context current (default seeds).
template <class F>
void InFreshContext(F body) {
  PropContext* saved = PropContextGet();
  PropContext* context = PropContextCreate(0);
  PropContextSet(context);
  body();
  // The caller's context is put back first, so the one being destroyed is no longer current.
  PropContextSet(saved);
  PropContextDestroy(context);
}

TEST(Random, ContextSequenceFromDefaultSeeds) {
  InFreshContext([] {
    const uint32_t expected[] = {0x30ED45A2, 0x8AF31F06, 0xF0696900, 0xBCF1D885, 0x995A2466};
    for (uint32_t value : expected) EXPECT_EQ(RandomGet(), value);
    // Seeding with zeros restarts from the default seeds.
    RandomSeed(0, 0);
    EXPECT_EQ(RandomGet(), expected[0]);
  });
}

TEST(Random, StepRule) {
  // The last two words are the states. Each has a zero low half and a carry of 1, so both step to
  // 1 and combine as (1 << 16) + 1.
  RandomRecord record{0, 0, 0x10000, 0x10000};
  EXPECT_EQ(RandomRecordGet(&record), 0x00010001u);
  EXPECT_EQ(record.state0.load(), 1u);
  EXPECT_EQ(record.state1.load(), 1u);
  // A step that reaches 0 restarts from the default seed words.
  RandomRecord zero{0, 0, 0, 0};
  RandomRecordGet(&zero);
  EXPECT_EQ(zero.state0.load(), RANDOM_DEFAULT_SEED0);
  EXPECT_EQ(zero.state1.load(), RANDOM_DEFAULT_SEED1);
}

TEST(Random, FloatNeverReachesOne) {
  // States whose next value is 0xFFFFFFFF.
  RandomRecord record{0, 0, (11535u << 16) | 3, (28566u << 16) | 1};
  EXPECT_EQ(RandomRecordGet(&record), 0xFFFFFFFFu);
  // The draw above has advanced the first record, so the float check needs a second one in the
  // same state.
  RandomRecord again{0, 0, (11535u << 16) | 3, (28566u << 16) | 1};
  float f = RandomRecordGetFloat(&again);
  EXPECT_LT(f, 1.0f);
  EXPECT_EQ(f, 1.0f - 0x1p-24f);
}

TEST(Random, Ranges) {
  InFreshContext([] {
    for (int i = 0; i < 1000; ++i) {
      uint32_t v = RandomRange(10, 20);
      EXPECT_GE(v, 10u);
      EXPECT_LT(v, 20u);
      float f = RandomFloatRange(-2.0f, 3.0f);
      EXPECT_GE(f, -2.0f);
      EXPECT_LT(f, 3.0f);
    }
    // An empty range still draws once and returns low.
    RandomSeed(0, 0);
    EXPECT_EQ(RandomRange(7, 7), 7u);
    // This is the second value of the default sequence, which shows that the empty range used up
    // the first.
    EXPECT_EQ(RandomGet(), 0x8AF31F06u);
  });
}

TEST(Random, ThreadWithoutContextUsesTheDefaultGenerator) {
  void* slot = nullptr;
  bool isDefault = false;
  // A new thread starts with no current context. Joining it before the checks makes the captured
  // locals ready to read.
  std::thread([&] {
    slot = PropGet(PROP_SLOT_RANDOM);
    isDefault = PropIsDefault();
    RandomGet();  // usable
  }).join();
  EXPECT_TRUE(isDefault);
  EXPECT_EQ(slot, RandomGetDefaultRecord());
  // The thread's draw moved the state words only, so the seed still has its default value.
  EXPECT_EQ(RandomGetDefaultRecord()->seed1.load(), RANDOM_DEFAULT_SEED1);
  // A context gets its own record.
  InFreshContext([] { EXPECT_NE(PropGet(PROP_SLOT_RANDOM), RandomGetDefaultRecord()); });
  // Destroying the default record is refused.
  RandomSlotDestroy(RandomGetDefaultRecord());
  EXPECT_EQ(RandomGetDefaultRecord()->seed0.load(), RANDOM_DEFAULT_SEED0);
}

TEST(RandomDeath, ContextWithoutGenerator) {
  // The statement runs in a child process, so the context it makes current does not leak into
  // later tests.
  EXPECT_EXIT(
      {
        PropContextSet(PropContextCreate(PROP_CONTEXT_NO_SLOTS));
        RandomGet();
      },
      testing::ExitedWithCode(1), "");
}

TEST(RandomCrt, FreshThreadStartsAtOneAndSeedRepeats) {
  std::thread([] {
    // From state 1 the step gives 214013 + 2531011 = 2745024, and 2745024 >> 16 is 41.
    EXPECT_EQ(RandomCrt(), 41u);
    EXPECT_EQ(RandomCrt(), 18467u);
    EXPECT_EQ(RandomCrt(), 6334u);
    RandomCrtSeed(1);
    EXPECT_EQ(RandomCrt(), 41u);
    RandomCrtSeed(0);
    EXPECT_EQ(RandomCrt(), 38u);  // (2531011 >> 16) & 0x7FFF
  }).join();
}

TEST(RandomCrt, ThreadsDrawIndependentSequences) {
  // Another thread drawing between this thread's draws does not move its state.
  std::thread([] {
    RandomCrtSeed(7);
    const uint32_t first = RandomCrt();
    std::thread([] {
      for (int i = 0; i < 100; ++i) RandomCrt();
    }).join();
    const uint32_t second = RandomCrt();
    // Replaying seed 7 without the other thread must give the same two values, so its 100 draws
    // left this state alone.
    RandomCrtSeed(7);
    EXPECT_EQ(RandomCrt(), first);
    EXPECT_EQ(RandomCrt(), second);
  }).join();
  std::thread([] { EXPECT_EQ(RandomCrt(), 41u); }).join();
}

TEST(RandomCrt, DrawsStayInRange) {
  RandomCrtSeed(12345);
  for (int i = 0; i < 10000; ++i) {
    const float unit = RandomCrtUnit();
    // A draw of 0 maps to -1 and 32767 maps to 1, so both ends are allowed.
    const float signedDraw = RandomCrtSigned();
    EXPECT_TRUE(unit >= 0.0f && unit <= 1.0f);
    EXPECT_TRUE(signedDraw >= -1.0f && signedDraw <= 1.0f);
  }
}

TEST(CRandom, Sequences) {
  CRandom one(1);
  const uint32_t expected[] = {48271,      182605794, 1291394886, 1914720637,
                               2078669042,  // the 2^31 correction: one above true Park-Miller
                               407403954};
  for (uint32_t value : expected) EXPECT_EQ(one.Get(), value);

  CRandom zero(0), deflt(CRANDOM_DEFAULT_SEED);
  // A zero seed is replaced before it is stored, so GetSeed reports the default and not 0.
  EXPECT_EQ(zero.GetSeed(), CRANDOM_DEFAULT_SEED);
  EXPECT_EQ(zero.Get(), deflt.Get());

  CRandom r;
  r.SetState(44488);
  EXPECT_EQ(r.Get(), 0x7FFFF2B9u);
}

TEST(CRandom, FloatAndRanges) {
  CRandom r;
  // Converting 0x7FFFFFFF to float rounds it up to 2^31, so the scaled result is exactly 1.
  r.SetState(0xEC311C0);  // next value 0x7FFFFFFF
  EXPECT_EQ(r.GetFloat(), 1.0f);
  r.Seed(5);
  for (int i = 0; i < 1000; ++i) {
    uint32_t v = r.GetRange(3, 5);
    EXPECT_GE(v, 3u);
    EXPECT_LE(v, 5u);
    float f = r.GetFloat();
    EXPECT_GT(f, 0.0f);
    EXPECT_LE(f, 1.0f);
  }
  // The whole 32-bit range: low + the drawn value.
  CRandom a(9), b(9);
  // In both calls high - low + 1 wraps to 0, which selects the path without a modulo.
  EXPECT_EQ(a.GetRange(0, 0xFFFFFFFF), b.Get());
  EXPECT_EQ(a.GetRange(100, 99), 100 + b.Get());
}

}  // namespace
