// The local clock's rate, following the server's movement and client control.
#include "engine/agent/agenttest.h"

namespace {

TEST_F(AgentTest, LocalClockRate) {
  const struct {
    int32_t clockDiff;
    uint32_t since;  // before the frame
    uint32_t frame, scaled;
  } cases[] = {
      {300, 0, 32, 33},    // local clock 300 ms behind
      {0, 0, 32, 32},
      {-60, 0, 32, 31},    // 60 ms ahead
      {-50, 0, 32, 32},
      {0, 2230, 20, 10},   // since 2250: rate 16
      {0, 1230, 20, 20},   // since 1250: rate 32
      {0, 3280, 20, 0},    // since 3300: standing
  };
  for (const auto& c : cases) {
    C()->clockDiff = c.clockDiff;
    C()->sinceSyncAdvance = c.since;
    C()->track.rateRemainder = 0;
    EXPECT_EQ(AgentTrackRate(c.frame), c.scaled) << c.clockDiff << " " << c.since;
    EXPECT_EQ(C()->sinceSyncAdvance, c.since + c.frame);
  }
  // Fractions of a millisecond carry over.
  C()->clockDiff = 300;
  C()->sinceSyncAdvance = 0;
  C()->track.rateRemainder = 0;
  uint32_t total = 0;
  for (int i = 0; i < 5; ++i) total += AgentTrackRate(1);
  EXPECT_EQ(total, 5u);
  EXPECT_EQ(C()->track.rateRemainder, 5u);
}

TEST_F(AgentTest, LocalClockStandsWhenTheServerClockStops) {
  Create(1, 1000, 1000);
  AgentAdvanceLocalTime(1000);
  EXPECT_EQ(LocalTime(), 1000u);
  AgentAdvanceLocalTime(3000);  // since 4000: standing
  EXPECT_EQ(LocalTime(), 1000u);
  C()->sinceSyncAdvance = 0;  // the server's clock comes again
  AgentAdvanceLocalTime(16);
  EXPECT_EQ(LocalTime(), 1016u);
}

class AgentFollowTest : public AgentTest {
 protected:
  // Agent 1 walks from (1000, 1000) to (2000, 1000) in the synchronised world;
  // the first frame puts its local twin on the way.
  void SetUp() override {
    AgentTest::SetUp();
    Create(1, 1000, 1000);
    Sync(1)->MoveTo(Pt(2000, 1000), 0, 0xFFFFFFFF);
    Frame(0);
    ASSERT_TRUE(Local(1)->IsMoving());
    ASSERT_EQ(Local(1)->m_targetPoint.x, 2000);
  }
};

TEST_F(AgentFollowTest, AFollowedAgentFarOffItsPathIsPutBack) {
  CAgent* local = Local(1);
  local->SetPosition(Pt(1000, 1030));
  Frame(0);
  EXPECT_EQ(local->m_point.x, 1000);
  EXPECT_EQ(local->m_point.y, 1000);
  EXPECT_TRUE(local->IsMoving());
  EXPECT_EQ(local->m_targetPoint.x, 2000);
}

TEST_F(AgentFollowTest, AFollowedAgentNearItsPathOnlyGetsItsTarget) {
  CAgent* local = Local(1);
  local->SetPosition(Pt(1000, 1020));
  EXPECT_FALSE(local->IsMoving());
  Frame(0);
  EXPECT_EQ(local->m_point.y, 1020);  // not moved back
  EXPECT_TRUE(local->IsMoving());
  EXPECT_EQ(local->m_targetPoint.x, 2000);
}

class AgentControlTest : public AgentTest {
 protected:
  // Agent 1 is walked by the client: first toward (2000, 1000), after 100 ms
  // toward (2000, 2000). Agent 2 stands elsewhere.
  void SetUp() override {
    AgentTest::SetUp();
    Create(1, 1000, 1000);
    Create(2, 5000, 5000);
    AgentMoveToPoint(1, Pt(2000, 1000), 1, 1, 0);
    Frame(100);
    AgentMoveToPoint(1, Pt(2000, 2000), 1, 1, 0);
    AgentTrackRecord& r = C()->track.states[1];
    ASSERT_TRUE(r.clientControlled);
    ASSERT_NE(r.history, nullptr);
    ASSERT_NE(r.history->older, nullptr);
    // The second leg, from (1020, 1000) to (2000, 2000), and its unit normal.
    from = Pt(1020, 1000);
    float dx = 980, dy = 1000, len = std::sqrt(dx * dx + dy * dy);
    normal = {dy / len, -dx / len};
  }
  AgentPoint Off(float distance) {
    return Pt(from.x + 490 + normal.x * distance, from.y + 500 + normal.y * distance);
  }
  AgentPoint from;
  Vec2 normal;
};

TEST_F(AgentControlTest, AServerMoveNearTheRecordedPathKeepsControl) {
  Sync(1)->Place(Off(80));
  AgentTrackRecord& r = C()->track.states[1];
  EXPECT_TRUE(r.clientControlled);
  ASSERT_NE(r.history, nullptr);
  EXPECT_EQ(r.history->older, nullptr);  // the older leg is dropped
  EXPECT_TRUE(Local(1)->IsMoving());
}

TEST_F(AgentControlTest, AServerMoveFarFromThePathEndsControlAndResyncs) {
  Local(2)->SetPosition(Pt(5100, 5000));  // a local twin off its server position
  AgentPoint server = Off(150);
  Sync(1)->Place(server);
  AgentNotifyDeliver();
  EXPECT_FALSE(AgentTrackIsControlled(1));
  AgentPoint p;
  AgentGetPosition(&p, 1);
  EXPECT_EQ(p.x, server.x);
  EXPECT_EQ(p.y, server.y);
  EXPECT_FALSE(Local(1)->IsMoving());
  EXPECT_EQ(CountNotices(AGENT_NOTICE_STOPPED, 1), 1u);
  AgentGetPosition(&p, 2);
  EXPECT_EQ(p.x, 5000);  // every local agent takes the server's state again
}

TEST_F(AgentControlTest, AServerMoveOffThePathButNearTheLocalTwinKeepsControl) {
  // 150 off the recorded path, but the local twin (at (1020, 1000)) is reachable.
  Sync(1)->Place(Pt(1020 - 150 * normal.x, 1000 - 150 * normal.y));
  EXPECT_TRUE(AgentTrackIsControlled(1));
}

TEST_F(AgentTest, LongRunsOfRecordedMovesKeepABoundedNumberOfChunks) {
  Create(1, 1000, 1000);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(500, 9500);
  for (int frame = 0; frame < 4000; ++frame) {
    AgentMoveToPoint(1, Pt(u(rng), u(rng)), 1, 1, 0);
    Frame(20);
  }
  // 20-ms moves for 80 s: each chunk of 256 nodes is reused once 5 s old.
  EXPECT_LE(C()->track.chunks.Count(), 3u);
  EXPECT_GE(C()->track.chunks.Count(), 2u);
}

}  // namespace
