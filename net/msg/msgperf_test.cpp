#include <gtest/gtest.h>

#include <thread>

#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "net/msg/msgconn.h"
#include "net/msg/msgtest_util.h"

namespace {

// The counters on a clock the test sets: a context whose clock mode is 1.
class MsgPerf : public testing::Test {
 protected:
  void SetUp() override {
    m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(m_context);
    TimeUseContextClock();
    TimeSetRealTime(TIME_EPOCH_FILETIME, 1u << 20);  // a bucket start
    MsgPerfReset();
  }
  void TearDown() override {
    TimeUseOsClock();
    PropContextSet(nullptr);
    PropContextDestroy(m_context);
  }
  PropContext* m_context = nullptr;
};

TEST_F(MsgPerf, RateOverTheOldestBucketOfTheLastFourSeconds) {
  MsgPerfCount(MSGPERF_RECV, 0);  // starts the bucket at t0
  TimeAdvance(512);
  MsgPerfCount(MSGPERF_RECV, 0);  // a second bucket, total 0, 512 ms later
  MsgPerfCount(MSGPERF_RECV, 1000);
  TimeAdvance(512);
  MsgPerfCount(MSGPERF_RECV, 0);
  // Oldest qualifying bucket: t0, total 0, 1024 ms back: 1000 x 1000 / 1024.
  EXPECT_EQ(MsgPerfGetRate(MSGPERF_RECV), 976u);
  EXPECT_EQ(MsgPerfGetRate(MSGPERF_SEND), 0u);

  // Buckets older than 4096 ms no longer count.
  TimeAdvance(4096);
  EXPECT_EQ(MsgPerfGetRate(MSGPERF_RECV), 0u);
  MsgPerfCount(MSGPERF_RECV, 5);  // a new bucket carrying the total forward
  EXPECT_EQ(MsgPerfGetRate(MSGPERF_RECV), 5u * 1000 / 4096);  // against the bucket 4096 ms back
  TimeAdvance(2048);
  MsgPerfCount(MSGPERF_RECV, 0);
  EXPECT_EQ(MsgPerfGetRate(MSGPERF_RECV), 0u);  // the previous total already held the 5
}

TEST_F(MsgPerf, TrafficOnlyInTheCurrentBucketGivesNoRate) {
  MsgPerfCount(MSGPERF_SEND, 100);
  MsgPerfCount(MSGPERF_SEND, 100);
  EXPECT_EQ(MsgPerfGetRate(MSGPERF_SEND), 0u);
}

TEST_F(MsgPerf, HighRatesAreComputedInSixtyFourBits) {
  MsgPerfCount(MSGPERF_SEND, 0);
  TimeAdvance(512);
  MsgPerfCount(MSGPERF_SEND, 0);
  MsgPerfCount(MSGPERF_SEND, 40000000);  // 40 MB: x 1000 overflows 32 bits
  TimeAdvance(512);
  MsgPerfCount(MSGPERF_SEND, 0);
  EXPECT_EQ(MsgPerfGetRate(MSGPERF_SEND), uint32_t(40000000ull * 1000 / 1024));
}

TEST_F(MsgPerf, ThreadsCrossingIntoANewBucketTogetherStartItOnce) {
  MsgPerfCount(MSGPERF_RECV, 0);
  TimeAdvance(512);
  // Other threads see the system clock; they count under this context's clock
  // when they share it, so they run with the same context current.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this] {
      PropContextSet(m_context);
      for (int n = 0; n < 1000; ++n) MsgPerfCount(MSGPERF_RECV, 1);
      PropContextSet(nullptr);
    });
  }
  for (auto& t : threads) t.join();
  TimeAdvance(512);
  MsgPerfCount(MSGPERF_RECV, 0);
  EXPECT_EQ(MsgPerfGetRate(MSGPERF_RECV), 4000u * 1000 / 1024);
}

TEST(MsgPerfChecks, ACounterIdOutOfRangeStops) {
  EXPECT_ASSERTS(MsgPerfGetRate(2), "counter < arrsize(s_tables)");
}

}  // namespace
