/*
 * Checks the clock functions against the platform clock and against a simulated clock kept in a
 * module context. The plain tests cover constants, conversions, wrapped comparisons and the system
 * mode; the others run on a fixture that gives each one an unset clock. The mode is shared by the
 * whole process while the clock object belongs to one context, so a typical test sets the time,
 * switches the mode, reads, and relies on the teardown to switch back.
 */
#include "base/rtl/time.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/os/ostime.h"
#include "base/rtl/prop.h"
#include "testing/testdir.h"

namespace {

// Runs a test on a fresh module context of its own, made current, and puts the
// clock mode and the thread's context back afterwards.
class TimeContext : public testing::Test {
 protected:
  void SetUp() override {
    m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(m_context);
  }
  // The thread leaves the context before it is destroyed, so no dead context stays current. The
  // mode becomes TIME_MODE_OS and not the start value, so other tests can only assume that it is
  // not TIME_MODE_CONTEXT.
  void TearDown() override {
    TimeUseOsClock();
    PropContextSet(nullptr);
    PropContextDestroy(m_context);
  }
  PropContext* m_context = nullptr;
};

// ms must be read before this call. The platform clock is read here, later, so the difference is
// zero or negative: ms 5000 against a clock now at 5020 gives -20, which passes.
bool NearOsClock(uint32_t ms) {
  int32_t apart = TimeDiff(ms, TimeGetOsMs());
  return apart > -1000 && apart <= 0;
}

}  // namespace

TEST(Time, EpochConstants) {
  EXPECT_EQ(TIME_EPOCH_FILETIME, 0x01C07385C89DC000ull);
  EXPECT_EQ(TIME_EPOCH_SECONDS * TIME_FILETIME_PER_SECOND, TIME_EPOCH_FILETIME);
  EXPECT_EQ(uint64_t(TIME_EPOCH_MINUTES) * 60, TIME_EPOCH_SECONDS);
  EXPECT_EQ(OsDescToFileTime({2001, 1, 1, 1, 0, 0, 0}), TIME_EPOCH_FILETIME);
  EXPECT_EQ(TimeSecondsToFileTime(0), 126227808000000000ull);
  EXPECT_EQ(TimeFileTimeToSeconds(126227808000000000ull), 0u);
  EXPECT_EQ(TimeSecondsToFileTime(0xFFFFFFFFu), TIME_EPOCH_FILETIME + 0xFFFFFFFFull * 10000000u);
  // One unit short of the next second still counts as second 86400, since the division rounds
  // down.
  EXPECT_EQ(TimeFileTimeToSeconds(TimeSecondsToFileTime(86400) + 9999999), 86400u);
  // Before 2001 the count wraps around.
  EXPECT_EQ(TimeFileTimeToSeconds(TIME_EPOCH_FILETIME - TIME_FILETIME_PER_SECOND),
            (0ull - TIME_FILETIME_PER_SECOND) / TIME_FILETIME_PER_SECOND);
}

TEST(Time, MillisecondTimesCompareAcrossTheWrap) {
  // 0xFFFFFF00 - 0x100 is 0xFFFFFE00, or -512 as a signed number, so the time before the wrap is
  // the earlier one although its value is larger.
  EXPECT_TRUE(TimeIsBefore(0xFFFFFF00u, 0x00000100u));
  EXPECT_FALSE(TimeIsBefore(0x00000100u, 0xFFFFFF00u));
  EXPECT_EQ(TimeDiff(0x00000100u, 0xFFFFFF00u), 0x200);
  EXPECT_TRUE(TimeIsBefore(0x7FFFFFF0u, 0x80000010u));
}

// The cases sit on both sides of each unit's limit. Twelve months of 2629744 s make 31556928 s,
// two more than a year, so 31556925 s still gives 11 months and the next second gives one year.
TEST(Time, SplitInterval) {
  struct Case {
    uint32_t seconds;
    TimeUnit unit;
    uint32_t count;
  } cases[] = {
      {0, TIME_UNIT_SECONDS, 0},      {59, TIME_UNIT_SECONDS, 59},
      {60, TIME_UNIT_MINUTES, 1},     {3599, TIME_UNIT_MINUTES, 59},
      {3600, TIME_UNIT_HOURS, 1},     {86399, TIME_UNIT_HOURS, 23},
      {86400, TIME_UNIT_DAYS, 1},     {604799, TIME_UNIT_DAYS, 6},
      {604800, TIME_UNIT_WEEKS, 1},   {2629743, TIME_UNIT_WEEKS, 4},
      {2629744, TIME_UNIT_MONTHS, 1}, {31556925, TIME_UNIT_MONTHS, 11},
      {31556926, TIME_UNIT_YEARS, 1}, {0xFFFFFFFFu, TIME_UNIT_YEARS, 136},
  };
  for (const Case& c : cases) {
    TimeInterval interval;
    TimeSplitInterval(c.seconds, &interval);
    EXPECT_EQ(interval.unit, c.unit) << c.seconds;
    EXPECT_EQ(interval.count, c.count) << c.seconds;
  }
}

TEST(Time, OsModeReadsThePlatformClock) {
  EXPECT_NE(TimeGetMode(), TIME_MODE_CONTEXT);
  EXPECT_TRUE(NearOsClock(TimeGetMs()));
  uint64_t ft = TimeGetFileTime();
  uint64_t os = ExeTimeGetFileTime();
  EXPECT_LE(ft, os);
  EXPECT_LT(os - ft, 10 * TIME_FILETIME_PER_SECOND);
  EXPECT_GT(TimeGetSeconds(), 700000000u) << "after 2023";
}

TEST_F(TimeContext, EveryContextGetsAZeroClockInSlot1) {
  auto* clock = static_cast<TimeContextClock*>(PropGet(PROP_SLOT_TIME));
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(clock->realTime, 0u);
  EXPECT_EQ(clock->ms, 0u);
  PropContext* bare = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
  EXPECT_EQ(bare->slots[PROP_SLOT_TIME], nullptr);
  PropContextDestroy(bare);
}

TEST_F(TimeContext, ContextClockIsSetAndAdvanced) {
  uint64_t t = TIME_EPOCH_FILETIME + 86400 * TIME_FILETIME_PER_SECOND;  // 2001-01-02 00:00 UTC
  TimeSetRealTime(t, 1000);
  // In the system mode the context clock is ignored.
  TimeUseOsClock();
  EXPECT_TRUE(NearOsClock(TimeGetMs()));
  TimeUseContextClock();
  EXPECT_EQ(TimeGetMode(), TIME_MODE_CONTEXT);
  EXPECT_EQ(TimeGetMs(), 1000u);
  EXPECT_EQ(TimeGetSeconds(), 86400u);
  EXPECT_EQ(TimeGetMinutes(), 1440u);
  EXPECT_EQ(TimeAdvance(250), 1250u);
  EXPECT_EQ(TimeGetMs(), 1250u);
  EXPECT_EQ(TimeGetFileTime(), t + 2500000);
  EXPECT_TRUE(NearOsClock(TimeGetOsMs())) << "the platform clock in every mode";
}

TEST_F(TimeContext, ContextMillisecondsWrap) {
  TimeSetRealTime(TIME_EPOCH_FILETIME, 0xFFFFFF00u);
  TimeUseContextClock();
  // 0xFFFFFF00 + 0x200 passes 2^32 and leaves 0x100, while the 64-bit file time goes on without a
  // wrap.
  EXPECT_EQ(TimeAdvance(0x200), 0x100u);
  EXPECT_EQ(TimeGetFileTime(), TIME_EPOCH_FILETIME + 0x200 * TIME_FILETIME_PER_MS);
}

TEST_F(TimeContext, ThreadsWithoutAContextClockSeeThePlatformClock) {
  TimeSetRealTime(TIME_EPOCH_FILETIME, 5);
  TimeUseContextClock();
  EXPECT_EQ(TimeGetMs(), 5u);
  // Another thread has no current context, and the default context has no clock.
  uint32_t other = 0;
  std::thread([&] { other = TimeGetMs(); }).join();
  EXPECT_TRUE(NearOsClock(other));
  // The same thread after leaving its context.
  PropContextSet(nullptr);
  EXPECT_TRUE(NearOsClock(TimeGetMs()));
  EXPECT_GT(TimeGetSeconds(), 700000000u);
  PropContextSet(m_context);
  EXPECT_EQ(TimeGetMs(), 5u);
}

// EXPECT_EXIT runs each misuse in a child process, so the exit, the mode change and the times set
// there do not reach the next case, which again finds an unset clock.
TEST_F(TimeContext, MisuseIsFatal) {
  struct Case {
    const char* name;
    void (*misuse)();
    const char* text;
  } cases[] = {
      {"read unset",
       [] {
         TimeUseContextClock();
         TimeGetMs();
       },
       "Assertion: context->realTime\r\n"},
      {"advance unset", [] { TimeAdvance(1); }, "Assertion: context->realTime\r\n"},
      {"zero time", [] { TimeSetRealTime(0, 0); }, "Assertion: realTime\r\n"},
      {"set twice",
       [] {
         TimeSetRealTime(TIME_EPOCH_FILETIME, 0);
         TimeSetRealTime(TIME_EPOCH_FILETIME, 0);
       },
       "Assertion: !context->realTime\r\n"},
      {"default context",
       [] {
         PropContextSet(nullptr);
         TimeAdvance(1);
       },
       "Assertion: PropContextGet()\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log keeps the text of earlier cases. Its length before the run limits the check to what
    // this case added, so an equal message from an earlier case cannot pass for it.
    size_t before = TestReadCrashLog().size();
    EXPECT_EXIT(c.misuse(), testing::ExitedWithCode(1), "");
    std::string added = TestReadCrashLog().substr(before);
    EXPECT_NE(added.find(c.text), std::string::npos) << added;
    EXPECT_NE(added.find("base/rtl/time.cpp("), std::string::npos) << added;
  }
}
