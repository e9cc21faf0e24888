/*
 * The pool tests are tables of a starting pool, a call and the expected value, with the time
 * checked too, since a value means nothing without the moment it belongs to. They show where a
 * pool is advanced before a change and where an unchanged setting leaves it untouched. The timer
 * tests need a current property context, which their fixture sets up; they arm a real agent timer,
 * look at its target and queue, then move the clock to see it run.
 */
#include "krz/char/charpool.h"

#include <gtest/gtest.h>

#include "base/rtl/prop.h"
#include "engine/agent/agentpriv.h"

namespace {

CharPool Pool(float value, float maximum, float rate, uint32_t time) {
  return {value, maximum, rate, time};
}

}  // namespace

TEST(CharPool, Init) {
  CharPool pool;
  CharPoolInit(&pool);
  EXPECT_EQ(pool.value, 1.0f);
  EXPECT_EQ(pool.maximum, 1.0f);
  EXPECT_EQ(pool.rate, 0.0f);
  EXPECT_EQ(pool.time, 0u);
}

TEST(CharPool, AdvanceClamps) {
  const struct {
    CharPool pool;
    uint32_t now;
    float value;
  } cases[] = {
      {Pool(0.5f, 1, -0.1f, 0), 10000, 0.0f},    // a positive pool stops at 0
      {Pool(-1, 1, -0.1f, 0), 10000, -1.0f},     // one below 0 sinks no further
      {Pool(0, 1, -0.1f, 0), 10000, 0.0f},
      {Pool(0.9f, 1, 0.05f, 0), 4000, 1.0f},     // stops at the maximum
      {Pool(10, 100, 2, 0), 5000, 20.0f},
      // The elapsed time is an unsigned difference: the clock may wrap.
      {Pool(10, 100, 2, 0xFFFFF000), 904, 20.0f}  // 5000 ms after 0xFFFFF000,
  };
  for (const auto& c : cases) {
    CharPool pool = c.pool;
    // The getter runs first, so both calls start from the same stored value and time and must
    // agree.
    EXPECT_FLOAT_EQ(CharPoolGetValue(&pool, c.now), c.value) << c.pool.value;
    EXPECT_EQ(pool.time, c.pool.time);  // the getter leaves the pool alone
    EXPECT_FLOAT_EQ(CharPoolAdvance(&pool, c.now), c.value) << c.pool.value;
    EXPECT_EQ(pool.time, c.now);
  }
}

TEST(CharPool, Add) {
  const struct {
    float base, delta;
    bool clamp;
    float value;
  } cases[] = {
      {50, 80, false, 100}, {50, 80, true, 100},  // capped at the maximum either way
      {10, -30, false, -20}, {10, -30, true, 0},  {-5, -3, true, -5}, {20, 5, true, 25},
  };
  for (const auto& c : cases) {
    // The value 1 and rate 3 are there to be ignored: after 700 ms the result must depend on base
    // and delta alone.
    CharPool pool = Pool(1, 100, 3, 0);
    EXPECT_FLOAT_EQ(CharPoolAdd(&pool, 700, c.base, c.delta, c.clamp), c.value);
    EXPECT_FLOAT_EQ(pool.value, c.value);
    EXPECT_EQ(pool.time, 700u);
  }
}

TEST(CharPool, SetFractionAndValue) {
  CharPool pool = Pool(0, 200, 1, 0);
  CharPoolSetFraction(&pool, 50, 0.25f);
  EXPECT_FLOAT_EQ(pool.value, 50);
  EXPECT_EQ(pool.time, 50u);
  CharPoolSetValue(&pool, 60, 500);
  EXPECT_FLOAT_EQ(pool.value, 200);
  CharPoolSetValue(&pool, 70, -4);
  EXPECT_FLOAT_EQ(pool.value, -4);
  EXPECT_EQ(pool.time, 70u);
}

TEST(CharPool, SetMaxAndRate) {
  // The rate is 0 in these rows, so the advance inside CharPoolSetMax adds nothing and the result
  // shows only the effect of follow.
  const struct {
    float value, from, to;
    bool follow;
    float result;
  } cases[] = {
      {80, 100, 150, true, 130}, {100, 100, 150, true, 150}, {130, 150, 100, true, 80},
      {10, 150, 100, true, -40},  // a shrinking maximum has no lower bound
      {80, 100, 150, false, 80},
      {130, 150, 100, false, 130},  // the next advance clamps it
  };
  for (const auto& c : cases) {
    CharPool pool = Pool(c.value, c.from, 0, 0);
    EXPECT_TRUE(CharPoolSetMax(&pool, 10, c.to, c.follow));
    EXPECT_FLOAT_EQ(pool.value, c.result) << c.value << " " << c.from << " " << c.to;
    EXPECT_FLOAT_EQ(pool.maximum, c.to);
    EXPECT_EQ(pool.time, 10u);
  }
  // Growing with follow first advances the pool to now.
  CharPool pool = Pool(50, 100, 1, 0);
  // Ten seconds at rate 1 bring 50 to 60, and following the maximum from 100 to 200 adds 100.
  EXPECT_TRUE(CharPoolSetMax(&pool, 10000, 200, true));
  EXPECT_FLOAT_EQ(pool.value, 160);
  // Unchanged maximum and rate: false, and the pool does not advance.
  pool = Pool(50, 100, 1, 0);
  // Had the pool advanced, five seconds at rate 1 would have made it 55.
  EXPECT_FALSE(CharPoolSetMax(&pool, 5000, 100, true));
  EXPECT_FALSE(CharPoolSetRate(&pool, 5000, 1));
  EXPECT_FLOAT_EQ(pool.value, 50);
  EXPECT_EQ(pool.time, 0u);
  EXPECT_TRUE(CharPoolSetRate(&pool, 5000, -2));
  // The first five seconds count at the old rate, 50 + 5 = 55; the new rate then takes 2 per
  // second, leaving 51 at 7000.
  EXPECT_FLOAT_EQ(pool.value, 55);
  EXPECT_EQ(pool.time, 5000u);
  EXPECT_FLOAT_EQ(CharPoolGetValue(&pool, 7000), 51);
}

TEST(CharPoolDeathTest, FractionAboveOneAndRangeZeroAreFatal) {
  // A fraction above 1 would exceed the maximum, and a maximum of 0 is refused because the range
  // must be positive.
  CharPool pool = Pool(1, 1, 0, 0);
  EXPECT_DEATH(CharPoolSetFraction(&pool, 0, 1.5f), "");
  EXPECT_DEATH(CharPoolSetMax(&pool, 0, 0, false), "");
}

namespace {

// Counts its runs and cancels itself in OnTimer, so a single arming shows up as a single run.
class TestTimer : public CAgentTimer {
 public:
  // A timer that ran leaves the queue unless it arms itself again.
  void OnTimer() override {
    ++m_runs;
    AgentTimerCancel(this);
  }
  int m_runs = 0;
};

// Makes a fresh context current for each test. Timers local to a test body are destroyed before
// TearDown destroys the context.
class CharTimer : public testing::Test {
 protected:
  void SetUp() override {
    m_context = PropContextCreate(0);
    PropContextSet(m_context);
  }
  void TearDown() override {
    PropContextDestroy(m_context);
    PropContextSet(nullptr);
  }
  PropContext* m_context = nullptr;
};

}  // namespace

TEST_F(CharTimer, ArmsTheEarliestSelectedSlot) {
  const struct {
    uint32_t mask;
    uint32_t due[2];
    uint32_t target;
  } cases[] = {
      {3, {1000, 900}, 900},
      {1, {1000, 900}, 1000},
      {2, {1000, 900}, 900},
      {3, {0xFFFFFF00, 0x100}, 0xFFFFFF00},  // compared across the wrap
  };
  // One timer serves all rows, so every row after the first re-arms a timer that is already
  // linked, and the new target must replace the old one even when it is later.
  TestTimer timer;
  for (const auto& c : cases) {
    CharTimerArm(&timer, c.mask, 2, c.due);
    EXPECT_TRUE(timer.IsLinked());
    EXPECT_EQ(timer.GetTargetMs(), c.target) << c.mask;
    // The timer must land in the sync world's queue, the one the next test advances.
    EXPECT_EQ(timer.m_queue, &AgentGetContext()->world[WORLD_SYNC].timerQueue.heap);
  }
  const uint32_t due[2] = {1000, 900};
  CharTimerArm(&timer, 0, 2, due);
  EXPECT_FALSE(timer.IsLinked());
  CharTimerArm(&timer, 0, 2, due);  // an unlinked timer stays so
  EXPECT_FALSE(timer.IsLinked());
}

TEST_F(CharTimer, ArmedTimerRunsWhenTheClockReachesIt) {
  TestTimer timer;
  const uint32_t due[3] = {500, 300, 100};
  // Mask 3 selects slots 0 and 1 only; the due time 100 in slot 2 is ignored, so the timer is set
  // for 300.
  CharTimerArm(&timer, 3, 3, due);
  // The second argument is a step, not a time: 299 stops one millisecond short and the further 1
  // reaches 300.
  AgentTimerAdvance(&AgentGetContext()->world[WORLD_SYNC].timerQueue, 299);
  EXPECT_EQ(timer.m_runs, 0);
  AgentTimerAdvance(&AgentGetContext()->world[WORLD_SYNC].timerQueue, 1);
  EXPECT_EQ(timer.m_runs, 1);
}
