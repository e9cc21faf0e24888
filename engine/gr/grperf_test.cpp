#include "engine/gr/grperf.h"

#include <gtest/gtest.h>

namespace {

uint32_t s_nowMs;
uint32_t TestClock() { return s_nowMs; }

class GrPerfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start near a wrap of the clock, as the millisecond clock does.
    s_nowMs = 0xFFFFF000u;
    GrPerfSetClockForTest(TestClock);
    GrPerfResetForTest();
  }
  void TearDown() override {
    GrPerfSetClockForTest(nullptr);
    GrPerfResetForTest();
  }
  // n frames at the given spacing, each drawing `draws` draw calls.
  static void Frames(int n, uint32_t spacingMs, int32_t draws) {
    for (int i = 0; i < n; ++i) {
      IGrPerfAddCounter(GR_COUNTER_DRAW_CALLS, draws);
      s_nowMs += spacingMs;
      GrPerfFrameStep();
    }
  }
};

TEST_F(GrPerfTest, BeforeTheFirstFrameEverythingIsZero) {
  for (uint32_t period : {GR_PERIOD_CURRENT_FRAME, GR_PERIOD_LAST_FRAME, GR_PERIOD_LAST_SECOND,
                          GR_PERIOD_TOTAL})
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, period), 0u) << period;
  IGrPerfAddCounter(GR_COUNTER_DRAW_CALLS, 7);
  EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_CURRENT_FRAME), 7u);
  EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_TOTAL), 0u);
  EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_LAST_FRAME), 0u);
}

TEST_F(GrPerfTest, SixtyFramesPerSecondOverTheClockWrap) {
  // 16.67 ms per frame: 2 s of frames, alternating 16 and 17 ms steps.
  for (int i = 0; i < 120; ++i) Frames(1, (i % 3 == 0) ? 16 : 17, 3);
  uint32_t lastSecond = GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_LAST_SECOND);
  EXPECT_TRUE(lastSecond == 60 || lastSecond == 61) << lastSecond;
  EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_AVERAGE_PER_FRAME), 1u);
  EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_TOTAL), 120u);
  EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_LAST_FRAME), 1u);
  EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_AVERAGE_PER_FRAME), 3u);
  EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_LAST_SECOND), 3 * lastSecond);
  EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_TOTAL), 360u);
}

TEST_F(GrPerfTest, TheWindowKeepsTheNewestSnapshotAtLeastOneSecondOld) {
  // Snapshots at 0, 300, ..., 3000 ms (frames 0..10). The oldest kept is the newest
  // one at least 1000 ms older than the newest: 1800 ms (frame 6).
  Frames(10, 300, 1);
  EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_LAST_SECOND), 4u);
  EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_LAST_SECOND), 4u);
  // A long stall: only the previous frame remains as the oldest.
  Frames(1, 5000, 2);
  EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_LAST_SECOND), 1u);
  EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_LAST_FRAME), 2u);
  EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_AVERAGE_PER_FRAME), 2u);
}

TEST_F(GrPerfTest, AddsWrapAroundAndNegativeDriverAmountsSubtract) {
  IGrPerfAddCounter(GR_COUNTER_VIDMEM_TOTAL, 100);
  IGrPerfAddCounter(GR_COUNTER_VIDMEM_TOTAL, -40);
  GrPerfAddEngineCounter(12, 0xFFFFFFF0u);
  Frames(1, 10, 0);
  GrPerfAddEngineCounter(12, 0x20);
  Frames(1, 10, 0);
  EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_VIDMEM_TOTAL, GR_PERIOD_TOTAL), 60u);
  EXPECT_EQ(GrPerfGetCounter(12, GR_PERIOD_TOTAL), 0x10u);
  // The difference across the wrap is still the amount added in the frame.
  EXPECT_EQ(GrPerfGetCounter(12, GR_PERIOD_LAST_FRAME), 0x20u);
}

TEST(GrPerfDeathTest, CountersOfTheOtherSideAndOutOfRangeArgumentsAssert) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(GrPerfGetCounter(GR_COUNTERS, 0), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(GrPerfGetCounter(0, GR_PERIODS), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(IGrPerfAddCounter(12, 1), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(GrPerfAddEngineCounter(GR_COUNTER_DRAW_CALLS, 1), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(GrPerfAddEngineCounter(GR_COUNTER_FRAMES, 1), ::testing::ExitedWithCode(1), "");
}

}  // namespace
