// The server's clock advances and resets.
#include "engine/agent/agenttest.h"

namespace {

TEST_F(AgentTest, SyncAdvanceKeepsOrClosesTheClockDifference) {
  const struct {
    uint32_t localFirst, syncAdvance;
    int32_t diff;
    uint32_t local;  // the local clock afterwards
  } cases[] = {
      {0, 500, 500, 0},        // 500 ms behind: the rate control closes it
      {0, 1001, 0, 1001},      // more than 1 s behind: the local world jumps
      {10500, 400, -10100, 0},  // more than 10 s ahead: every local timer runs
  };
  for (const auto& c : cases) {
    AgentSyncReset(0);
    Frame(c.localFirst);
    AgentSyncAdvance(c.syncAdvance);
    EXPECT_EQ(C()->sinceSyncAdvance, 0u);
    if (c.diff >= -10000) {
      EXPECT_EQ(C()->clockDiff, c.diff);
      EXPECT_EQ(LocalTime(), c.local);
    } else {
      EXPECT_EQ(C()->clockDiff, 0);
      EXPECT_EQ(LocalTime(), c.localFirst + 0x7FFFFFFFu);
    }
  }
}

TEST_F(AgentTest, SyncAdvanceFarBehindRunsEveryLocalTimer) {
  Create(1, 1000, 1000);
  Frame(20000);
  AgentRotate(1, AGENT_INFINITY, 1, 0);  // due in 0x1FFFFFFF ms
  AgentSyncAdvance(100);
  EXPECT_FALSE(Local(1)->IsRotating());
}

TEST_F(AgentTest, ResetMovesTheAgentsTimesWithTheClocks) {
  for (uint32_t to : {50000u, 10u}) {  // forward, then backward
    Create(1, 1000, 1000);
    Create(2, 3000, 1000);
    Sync(1)->MoveTo(Pt(2000, 1000), 0, 0xFFFFFFFF);
    AgentMoveToPoint(2, Pt(3000, 2000), 1, 1, 0);
    AgentSyncAdvance(300);
    Frame(300);
    ASSERT_NE(C()->track.states[1].history, nullptr);
    uint32_t left = Sync(1)->m_timeStopMovement - AgentGetSyncTime();
    AgentSyncReset(to);
    EXPECT_EQ(AgentGetSyncTime(), to);
    EXPECT_EQ(LocalTime(), to);
    EXPECT_EQ(Sync(1)->m_timeStopMovement - to, left);
    EXPECT_EQ(C()->track.states[1].history, nullptr);
    EXPECT_TRUE(AgentTrackIsControlled(2));
    // Both walk on and end their segments at their points.
    for (int i = 0; i < 100; ++i) {
      AgentSyncAdvance(100);
      Frame(100);
    }
    EXPECT_EQ(Sync(1)->m_point.x, 2000);
    AgentPoint p;
    AgentGetPosition(&p, 2);
    EXPECT_EQ(p.y, 2000);
    AgentRemoveAll(1);
  }
}

TEST_F(AgentTest, ResetDeliversPendingRemovalsFirst) {
  Create(1, 1000, 1000);
  AgentRemoveAll(0);
  AgentSyncReset(500);
  EXPECT_EQ(Sync(1), nullptr);
  EXPECT_EQ(Local(1), nullptr);
  EXPECT_EQ(CountNotices(AGENT_NOTICE_REMOVED, 1), 1u);
}

}  // namespace

namespace {

TEST_F(AgentTest, TwinsGetTheirEndTimesOnTheirOwnClocks) {
  AgentSyncReset(1000);
  Frame(0);
  C()->world[WORLD_LOCAL].timerQueue.time = 800;  // the local clock 200 ms behind
  AgentCreateInfo info = Info(3, 1000, 1000);
  info.timeRef = 1000;
  info.timeStopMovement = 5000;
  info.velocity = {25, 0};
  info.segmentPoint = info.targetPoint = Pt(1100, 1000);
  info.timeStopRotation = 200;  // shifted to 0, which would mean none: becomes 1
  AgentCreateTwins(info);
  EXPECT_EQ(Sync(3)->m_timeStopMovement, 5000u);
  EXPECT_EQ(Local(3)->m_timeStopMovement, 4800u);
  EXPECT_EQ(Local(3)->m_timeStopRotation, 1u);
  EXPECT_EQ(Local(3)->m_timeRef, 1000u);  // the reference time is not shifted
  EXPECT_EQ(CountNotices(AGENT_NOTICE_CREATED, 3), 1u);  // delivered
}

TEST_F(AgentTest, CreatingAnIdStillBeingDestroyedFreesItFirst) {
  Create(1, 1000, 1000);
  AgentRemoveAll(0);
  AgentCreateTwins(Info(1, 2000, 2000));
  EXPECT_EQ(CountNotices(AGENT_NOTICE_REMOVED, 1), 1u);
  EXPECT_TRUE(AgentIsValid(1));
  EXPECT_EQ(Local(1)->m_point.x, 2000);
}

}  // namespace
