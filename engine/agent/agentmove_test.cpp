// Movement, rotation, the agent timer, obstacles and contacts.
#include "engine/agent/agenttest.h"
#include "testing/testdir.h"

namespace {

TEST_F(AgentTest, MoveTakesItsDurationAndArrivesExactly) {
  Create(1, 1000, 1000);
  AgentMoveToPoint(1, Pt(1100, 1000), 0.5f, 1, 42);  // 200 x 0.5 = 100 units/s
  CAgent* a = Local(1);
  // 100 units at 100 units/s take 1000 ms, and the clock starts at 0.
  EXPECT_EQ(a->m_timeStopMovement, 1000u);
  EXPECT_FALSE(a->m_flags & INTERNAL_FLAG_MOVEMENT_STALE);
  Frame(500);
  AgentPoint p;
  AgentGetPosition(&p, 1);
  EXPECT_FLOAT_EQ(p.x, 1050);
  EXPECT_EQ(p.y, 1000);
  EXPECT_EQ(CountNotices(AGENT_NOTICE_ARRIVED, 1), 0u);
  Frame(500);
  AgentGetPosition(&p, 1);
  // Compared exactly, unlike the midpoint: the end of a move is the target point itself, not a sum
  // of steps.
  EXPECT_EQ(p.x, 1100);
  EXPECT_FALSE(a->IsMoving());
  ASSERT_EQ(CountNotices(AGENT_NOTICE_ARRIVED, 1), 1u);
  EXPECT_EQ(TestNotices().back().param, 42u);
  // The notice still carries 42, while the agent's own copy has been cleared.
  EXPECT_EQ(a->m_moveParam, 0u);
}

TEST_F(AgentTest, MoveWithinOneUnitEndsOneMillisecondLater) {
  Create(1, 1000, 1000);
  Vec2 before;
  AgentGetDirection(&before, 1);
  AgentMoveToPoint(1, Pt(1000.5f, 1000.5f), 1, 8, 0);
  CAgent* a = Local(1);
  // The distance is about 0.71 units, too short for a velocity or a new facing, so the agent
  // stands for 1 ms and is then put on the target.
  EXPECT_EQ(a->m_timeStopMovement, 1u);
  EXPECT_EQ(a->m_velocity.x, 0);
  Vec2 after;
  AgentGetDirection(&after, 1);
  EXPECT_EQ(after.x, before.x);
  Frame(1);
  EXPECT_EQ(CountNotices(AGENT_NOTICE_ARRIVED, 1), 1u);
  EXPECT_EQ(a->m_point.x, 1000.5f);
}

TEST_F(AgentTest, ProjectedPositionStaysInTheWorld) {
  AgentCreateInfo info = Info(1, 10000, 5000);
  info.timeStopMovement = 100;
  info.velocity = {1000, 0};
  info.segmentPoint = info.targetPoint = Pt(10100, 5000);
  CAgent* a = Create(info);
  EXPECT_EQ(a->ProjectPosition(100).x, 10100);
  EXPECT_EQ(a->ProjectPosition(50).x, 10050);
  // A projection past the world's edge is clamped.
  a->m_velocity.x = 50000;
  // 50000 units/s for 100 ms would lead to x 15000, and the world ends at 11024.
  EXPECT_EQ(a->ProjectPosition(100).x, 11024);
  a->m_velocity.x = 1000;
  // Unlike a plain projection, which would give 10150 here, PositionAt stops at the end of the
  // segment.
  EXPECT_EQ(a->PositionAt(150).x, 10100);  // past the end: the segment point
}

TEST_F(AgentTest, RotationTakesTheShortWay) {
  AgentCreateInfo info = Info(1, 1000, 1000);
  info.facing = {std::cos(3.0f), std::sin(3.0f)};
  Create(info);
  AgentRotate(1, -3.0f, 1.0f, 9);
  CAgent* a = Local(1);
  // From 3.0 up through pi to -3.0 is 2 * pi - 6 = 0.283 radians, 283 ms at 1 radian/s. The way
  // down would be 6 radians.
  EXPECT_EQ(a->m_timeStopRotation, 283u);
  Frame(100);
  Vec2 dir;
  AgentGetDirection(&dir, 1);
  EXPECT_NEAR(std::atan2(dir.y, dir.x), 3.1f, 1e-4);  // turning up through pi
  // 100 + 183 ms is exactly the end of the turn, where the facing is that of the requested angle.
  Frame(183);
  EXPECT_EQ(CountNotices(AGENT_NOTICE_ROTATION_DONE, 1), 1u);
  AgentGetDirection(&dir, 1);
  EXPECT_FLOAT_EQ(dir.x, std::cos(-3.0f));
  EXPECT_FLOAT_EQ(dir.y, std::sin(-3.0f));
}

TEST_F(AgentTest, RotationRatesAreClamped) {
  const struct {
    float rate, used;
  } cases[] = {{1000, AGENT_MAX_ROTATION_RATE}, {0.001f, AGENT_MIN_ROTATION_RATE}, {2, 2}};
  Create(1, 1000, 1000);
  for (const auto& c : cases) {
    AgentRotate(1, AGENT_INFINITY, c.rate, 0);
    EXPECT_EQ(Local(1)->m_rotationRate, c.used);
    // An infinite angle has no end to compute, so the stop time is a fixed distance ahead whatever
    // the rate.
    EXPECT_EQ(Local(1)->m_timeStopRotation, LocalTime() + 0x1FFFFFFFu);
  }
  AgentStopRotation(1, 3);
  // No Frame runs in this test, so the queued notices have to be delivered by hand before they are
  // counted.
  AgentNotifyDeliver();
  EXPECT_FALSE(Local(1)->IsRotating());
  EXPECT_EQ(CountNotices(AGENT_NOTICE_ROTATION_STOPPED, 1), 1u);
}

TEST_F(AgentTest, RotationOfAMovingAgentNeedsPersistentRotation) {
  Create(1, 1000, 1000);
  AgentMoveToPoint(1, Pt(2000, 1000), 1, 1, 0);
  AgentRotate(1, 1.0f, 1.0f, 0);
  // The agent is moving without the persistent flag, so the request has no effect.
  EXPECT_FALSE(Local(1)->IsRotating());
  Local(1)->m_flags |= AGENT_FLAG_PERSISTENT_ROTATION;
  AgentRotate(1, 1.0f, 1.0f, 0);
  EXPECT_TRUE(Local(1)->IsRotating());
  // Without the flag the rotation still running no longer survives the next move.
  Local(1)->m_flags &= ~AGENT_FLAG_PERSISTENT_ROTATION;
  AgentMoveToPoint(1, Pt(3000, 1000), 1, 1, 0);  // a new segment cancels the rotation
  EXPECT_FALSE(Local(1)->IsRotating());
}

TEST_F(AgentTest, EventsRunAtTheEndOfTheirBlockSegmentsOnTime) {
  CAgent* a = Create(1, 1000, 1000);
  a->m_timeRadiusEvent = 1000;
  a->Reschedule(0);
  // Contact events wait for the end of their 64 ms block: 1000 lies in 960 to 1023, so the timer
  // is due at 1023.
  EXPECT_EQ(a->GetTargetMs(), 1023u);
  a->m_timeStopMovement = 1000;
  a->Reschedule(0);
  // The end of a segment is not rounded, so it comes before the contact event set for the same
  // time.
  EXPECT_EQ(a->GetTargetMs(), 1000u);
  a->m_timeStopMovement = 0;
  a->m_timeRadiusEvent = 0;
  a->Reschedule(0);
  // With every event time at 0 there is nothing to wait for, and the agent leaves the timer.
  EXPECT_FALSE(a->IsLinked());
}

TEST_F(AgentTest, FacingCodes) {
  const Vec2 d = {0.6f, 0.8f};
  auto norm = [](float x, float y) {
    float l = std::sqrt(x * x + y * y);
    return Vec2{x / l, y / l};
  };
  // Codes 2 and 3 add half a unit across the direction. For d (0.6, 0.8) code 2 gives (2.0, 1.0),
  // normalised to (0.894, 0.447), a turn of -26.565 degrees.
  const struct {
    uint32_t code;
    Vec2 facing;
  } cases[] = {
      {1, d},
      {2, norm(2 * d.x + d.y, 2 * d.y - d.x)},
      {3, norm(2 * d.x - d.y, d.x + 2 * d.y)},
      {4, {-d.x, -d.y}},
      {5, norm(d.y - d.x, -d.x - d.y)},
      {6, norm(-d.x - d.y, d.x - d.y)},
      {7, {d.y, -d.x}},
      {8, {-d.y, d.x}},
  };
  CAgent* a = Create(1, 1000, 1000);
  for (const auto& c : cases) {
    a->m_facing = {1, 0};
    // The angle starts at 0 so that the change to infinity below shows that SetFacing dropped it.
    a->m_facingAngle = 0;
    a->SetFacing(d, c.code);
    // The fast normalisation is good to about half a percent.
    EXPECT_NEAR(a->m_facing.x, c.facing.x, 6e-3) << c.code;
    EXPECT_NEAR(a->m_facing.y, c.facing.y, 6e-3) << c.code;
    EXPECT_EQ(a->m_facingAngle, AGENT_INFINITY);
  }
  // The turns from the direction of motion.
  const float turn[] = {0, -26.565f, 26.565f, 180, -135, 135, -90, 90};
  for (uint32_t code = 1; code <= 8; ++code) {
    a->SetFacing(d, code);
    float deg = (std::atan2(a->m_facing.y, a->m_facing.x) - std::atan2(d.y, d.x)) * 57.29578f;
    // The difference of two atan2 results can leave the range of -180 to 180, and this folds it
    // back.
    deg = std::remainder(deg, 360.0f);
    // A half turn may come out as 180 or -180, so its sign is removed.
    if (code == 4) deg = std::fabs(deg);
    EXPECT_NEAR(deg, turn[code - 1], 0.2f) << code;
  }
  // Codes outside 1 to 8 leave both the facing and its angle as they were.
  for (uint32_t code : {0u, 9u, 12u, 15u}) {
    a->m_facing = {1, 0};
    a->m_facingAngle = 0.25f;
    a->SetFacing(d, code);
    EXPECT_EQ(a->m_facing.x, 1.0f);
    EXPECT_EQ(a->m_facingAngle, 0.25f);
  }
}

TEST_F(AgentTest, SetFlagsKeepsTheInternalBits) {
  CAgent* a = Create(1, 1000, 1000);
  a->m_flags |= INTERNAL_FLAG_DETOUR;
  // The argument has every upper bit set, yet the internal ones among them must keep the agent's
  // own values, while the low 16 and the top ten bits are taken over.
  a->SetFlags(0xFFFF0000u | AGENT_FLAG_ALWAYS_DETOUR);
  EXPECT_EQ(a->m_flags & 0xFFFF, uint32_t(AGENT_FLAG_ALWAYS_DETOUR));
  EXPECT_EQ(a->m_flags & AGENT_INTERNAL_FLAGS, uint32_t(INTERNAL_FLAG_IN_WORLD | INTERNAL_FLAG_DETOUR));
  EXPECT_EQ(a->m_flags & 0xFFC00000u, 0xFFC00000u);
}

TEST_F(AgentTest, SyncCheckIsTheXorOfTheStoredBits) {
  CAgent* a = Create(1, 1000, 1000);
  a->m_velocity = {3.5f, -2.0f};
  a->m_point.plane = 7;
  // x and y are both 1000, so their bits cancel out and the result rests on the plane and the
  // velocity.
  uint32_t expect = std::bit_cast<uint32_t>(1000.0f) ^ std::bit_cast<uint32_t>(1000.0f) ^ 7 ^
                    std::bit_cast<uint32_t>(3.5f) ^ std::bit_cast<uint32_t>(-2.0f);
  EXPECT_EQ(a->GetSyncCheck(), expect);
  a->m_velocity = {0, 0};
}

// --- sound behaviours where the plain model would crash

TEST_F(AgentTest, SpeedZeroStandsUntilItHasASpeed) {
  AgentCreateInfo info = Info(1, 1000, 1000);
  info.maxSpeed = 0;
  Create(info);
  AgentMoveToPoint(1, Pt(1100, 1000), 1, 1, 0);
  CAgent* a = Local(1);
  EXPECT_FALSE(a->IsMoving());
  EXPECT_EQ(a->m_velocity.x, 0);
  // The target is kept although the agent can't start, so that SetMaxSpeed can begin the move
  // later.
  EXPECT_EQ(a->m_targetPoint.x, 1100);
  Frame(1000);
  EXPECT_EQ(a->m_point.x, 1000);
  a->SetMaxSpeed(100);
  EXPECT_TRUE(a->IsMoving());
  // 100 units at the new speed of 100 units/s take exactly this second.
  Frame(1000);
  AgentPoint p;
  AgentGetPosition(&p, 1);
  EXPECT_EQ(p.x, 1100);
  EXPECT_EQ(CountNotices(AGENT_NOTICE_ARRIVED, 1), 1u);
}

TEST_F(AgentTest, AFarMoveAtTheMinimumSpeedKeepsItsSpeedToTheTarget) {
  AgentCreateInfo info = Info(1, 1000, 1000);
  info.maxSpeed = 5;
  Create(info);
  // 8000 units at 0.05 units/s: 160000 s, far beyond one segment.
  AgentMoveToPoint(1, Pt(9000, 1000), AGENT_MIN_MOVE_SPEED, 1, 0);
  CAgent* a = Local(1);
  // A segment lasts at most 0x3FFFFF ms, about 4194 s. At 0.05 units/s that covers some 210 units,
  // so the whole way takes 39 segments.
  EXPECT_EQ(a->m_timeStopMovement, 0x3FFFFFu);
  EXPECT_TRUE(a->m_flags & INTERNAL_FLAG_DETOUR);
  const float speed = a->m_velocity.x;
  Frame(0x3FFFFF);
  EXPECT_TRUE(a->IsMoving());
  EXPECT_EQ(a->m_velocity.x, speed);
  // Splitting a long way into segments must not use up the tries meant for getting round
  // obstacles.
  EXPECT_EQ(a->m_detourCount, 0u);
  uint32_t total = 0;
  // The limit lies above the 160000000 ms the walk needs, and ends the loop if the agent never
  // arrives.
  while (a->IsMoving() && total < 200000000u) {
    Frame(0x3FFFFF);
    total += 0x3FFFFF;
    if (a->IsMoving()) {
      EXPECT_EQ(a->m_velocity.x, speed);
    }
  }
  AgentPoint p;
  AgentGetPosition(&p, 1);
  EXPECT_EQ(p.x, 9000);
  EXPECT_EQ(CountNotices(AGENT_NOTICE_ARRIVED, 1), 1u);
}

TEST_F(AgentTest, SpeedChangeOfATurningAgentLeavesItsMovementStale) {
  AgentCreateInfo info = Info(1, 1000, 1000);
  info.flags |= AGENT_FLAG_PERSISTENT_ROTATION;
  Create(info);
  CAgent* a = Sync(1);
  a->MoveTo(Pt(3000, 1000), 0, 0xFFFFFFFF);
  a->Rotate(1.0f, 2.0f);
  a->SetSpeedFacing(0.5f, 1);
  const Vec2 v = a->m_velocity;
  AdvanceSync(1000);  // past the rotation's end
  EXPECT_FALSE(a->IsRotating());
  // The new speed was set while the agent turned, so the velocity keeps its old value even after
  // the turn has ended, and the flag records that.
  EXPECT_TRUE(a->m_flags & INTERNAL_FLAG_MOVEMENT_STALE);
  EXPECT_EQ(a->m_velocity.x, v.x);
  a->MoveTo(Pt(3000, 1000), 0, 0xFFFFFFFF);
  EXPECT_FALSE(a->m_flags & INTERNAL_FLAG_MOVEMENT_STALE);
  // A fresh MoveTo computes the velocity again and picks up the halved speed.
  EXPECT_FLOAT_EQ(a->m_velocity.x, v.x * 0.5f);
}

TEST_F(AgentTest, TurningInvisibleWhileMovingKeepsTheMovement) {
  Create(1, 1000, 1000);
  AgentMoveToPoint(1, Pt(5000, 1000), 1, 1, 0);
  Frame(100);
  CAgent* a = Local(1);
  a->SetFlags(AGENT_FLAG_COLLIDE | AGENT_FLAG_INVISIBLE);
  EXPECT_TRUE(a->IsMoving());
  // Others search link 0, so an empty rectangle there hides the agent from them.
  EXPECT_EQ(a->m_cellRect[0], (AgentCellRect{0, 0, 0, 0}));
  // 100 ms at 200 units/s: the cells were updated at the current position, not at the start of the
  // segment.
  EXPECT_EQ(a->m_cellPoint.x, 1020);
  CBitArray all;
  C()->world[WORLD_LOCAL].map.Query(&all, 0, {-1, -1, 6, 6});
  EXPECT_FALSE(all.TestBit(1));
  a->SetFlags(AGENT_FLAG_COLLIDE);
  EXPECT_TRUE(a->IsMoving());
  C()->world[WORLD_LOCAL].map.Query(&all, 0, {-1, -1, 6, 6});
  EXPECT_TRUE(all.TestBit(1));
  Frame(20000);
  EXPECT_EQ(CountNotices(AGENT_NOTICE_ARRIVED, 1), 1u);
}

// --- contacts

TEST_F(AgentTest, ContactDistances) {
  AgentCreateInfo a = Info(1, 1000, 1000), b = Info(2, 2000, 1000);
  const struct {
    uint32_t defA, defB, teamA, teamB;
    float radiusA, radiusB, teamRadiusA, teamRadiusB, distance;
  } cases[] = {
      {1, 2, 0, 0, 10, 20, 0, 0, 30},
      {1, 1, 0, 0, 10, 20, 0, 0, 86},
      {1, 1, 5, 5, 10, 20, 5, 8, 10},
      {1, 1, 5, 6, 10, 20, 5, 8, 86},  // different teams
  };
  for (const auto& c : cases) {
    a.agentDef = c.defA, b.agentDef = c.defB;
    a.teamToken = c.teamA, b.teamToken = c.teamB;
    a.boundingRadius = c.radiusA, b.boundingRadius = c.radiusB;
    a.teamRadius = c.teamRadiusA, b.teamRadius = c.teamRadiusB;
    CAgent* pa = Create(a);
    CAgent* pb = Create(b);
    EXPECT_FLOAT_EQ(pa->ContactRadiusSq(pb), c.distance * c.distance);
    // Checked from both sides, because each agent times contacts by its own call and they have to
    // agree.
    EXPECT_FLOAT_EQ(pb->ContactRadiusSq(pa), c.distance * c.distance);
    AgentRemoveAll(1);
  }
}

TEST(AgentContact, TimeToContact) {
  const struct {
    float distSq, relSpeedSq, dot, contactSq, seconds;
  } cases[] = {
      {10000, 100, -1000, 900, 7},             // 100 apart closing at 10 units/s
      {10000, 100, 1000, 900, AGENT_INFINITY},  // moving apart
      {10000, 0, 0, 900, AGENT_INFINITY},       // no relative motion
      {10000, 100, -100, 900, AGENT_INFINITY},  // passing wide
      {900, 100, -10, 900, 0},                  // touching and closing
  };
  for (const auto& c : cases)
    EXPECT_EQ(AgentTimeToContact(c.distSq, c.relSpeedSq, c.dot, c.contactSq), c.seconds);
}

TEST_F(AgentTest, ClosingAgentsMeetAfterSevenSeconds) {
  AgentCreateInfo a = Info(1, 1000, 1000), b = Info(2, 1100, 1000);
  a.maxSpeed = 10;
  b.agentDef = 2;
  b.boundingRadius = 20;
  Create(a);
  Create(b);
  // The target lies within the blocker's reach, so the contact stops the walker.
  AgentMoveToPoint(1, Pt(1110, 1000), 1, 1, 5);
  CAgent* pa = Local(1);
  // The gap is 100 - 10 - 20 = 70 units, closed at 10 units/s.
  EXPECT_EQ(pa->m_timeRadiusEvent, 7000u);
  // The event at 7000 runs at the end of its 64 ms block, 7039. By then the agent has walked 70.39
  // units, a little past the point of contact.
  Frame(7038);
  EXPECT_TRUE(pa->IsMoving());
  Frame(1);
  EXPECT_FALSE(pa->IsMoving());
  ASSERT_EQ(CountNotices(AGENT_NOTICE_STOPPED, 1), 1u);
  EXPECT_EQ(TestNotices().back().param, 5u);
  EXPECT_NEAR(pa->m_point.x, 1070.39f, 1e-3);
}

TEST_F(AgentTest, NoContactEventMovingAwayOrOutsideTheCone) {
  struct Case {
    float bx, by;
    bool event;
  } const cases[] = {
      {1200, 1000, true},    // ahead
      {800, 1000, false},    // behind
      {1050, 1100, false},   // 63 degrees off: outside the cone
      {1100, 1010, true},    // a few degrees off, passing within reach
  };
  for (const Case& c : cases) {
    AgentCreateInfo b = Info(2, c.bx, c.by);
    b.agentDef = 2;
    Create(1, 1000, 1000);
    Create(b);
    AgentMoveToPoint(1, Pt(3000, 1000), 1, 1, 0);
    EXPECT_EQ(Local(1)->m_timeRadiusEvent != 0, c.event) << c.bx << "," << c.by;
    Frame(2000);
    if (!c.event) {
      EXPECT_EQ(CountNotices(AGENT_NOTICE_STOPPED, 1), 0u);
    }
    AgentRemoveAll(1);
    TestNotices().clear();
  }
}

TEST_F(AgentTest, NeighbourEventsOnlyForApproachingUnlessForced) {
  Create(1, 1000, 1000);
  AgentCreateInfo b = Info(2, 1300, 1000);
  b.agentDef = 2;
  Create(b);
  AgentMoveToPoint(1, Pt(1, 1000), 1, 1, 0);  // walks away from 2
  CAgent* a = Local(1);
  // Cleared by hand, so that a time found later can only come from the neighbour's call.
  a->m_timeRadiusEvent = 0;
  a->Reschedule(LocalTime());
  Local(2)->UpdateNeighbourEvents(LocalTime(), Local(2)->m_point, true, false);
  EXPECT_EQ(a->m_timeRadiusEvent, 0u);
  // Forced, the receding walker is still told nothing: it never meets 2.
  Local(2)->UpdateNeighbourEvents(LocalTime(), Local(2)->m_point, true, true);
  EXPECT_EQ(a->m_timeRadiusEvent, 0u);
  // Walking toward 2, it is told when they would touch.
  AgentMoveToPoint(1, Pt(2000, 1000), 1, 1, 0);
  a->m_timeRadiusEvent = 0;
  Local(2)->UpdateNeighbourEvents(LocalTime(), Local(2)->m_point, true, false);
  EXPECT_EQ(a->m_timeRadiusEvent, LocalTime() + 1400);  // (300 - 20) / 200 s
}

TEST_F(AgentTest, SixDetoursThenTheNextContactStops) {
  // One leg: each contact with a blocker turns the agent aside until the sixth.
  Create(1, 1000, 1000);
  AgentCreateInfo b = Info(2, 1029, 1000);
  b.agentDef = 2;
  b.boundingRadius = 20;
  Create(b);
  CAgent* a = Local(1);
  // Five tries are used, so one is left. The blocker is 29 units away with a reach of 30, so the
  // agent is in contact from the start.
  a->m_detourCount = 5;
  a->m_targetPoint = Pt(3000, 1000);
  a->m_segmentPoint = Pt(3000, 1000);
  a->StartSegment(Pt(3000, 1000), true, false);  // a leg already turned aside five times
  // CheckContacts searches the cells stored here, so they must be current before it is called.
  a->UpdateCells(LocalTime(), a->m_point);
  EXPECT_TRUE(a->CheckContacts(LocalTime(), a->m_point, true, false));
  EXPECT_EQ(a->m_detourCount, 6u);
  EXPECT_TRUE(a->IsMoving());  // detoured
  EXPECT_TRUE(a->m_flags & INTERNAL_FLAG_DETOUR);
  EXPECT_EQ(CountNotices(AGENT_NOTICE_STOPPED, 1), 0u);
  // Back on the blocker: the seventh contact stops it.
  a->StartSegment(Pt(3000, 1000), true, false);
  EXPECT_TRUE(a->CheckContacts(LocalTime(), a->m_point, true, false));
  EXPECT_FALSE(a->IsMoving());
  AgentNotifyDeliver();
  EXPECT_EQ(CountNotices(AGENT_NOTICE_STOPPED, 1), 1u);
}

TEST_F(AgentTest, ObstacleOverTheTargetStopsUnlessAlwaysDetour) {
  TestPathData path;
  path.circles.push_back({1100, 1000, 50});
  MapPathSetCurrent(&path);
  for (uint32_t flags : {0u, uint32_t(AGENT_FLAG_ALWAYS_DETOUR)}) {
    // 1100 - 50 - 10 = 1040 is where the two circles meet.
    AgentCreateInfo info = Info(1, 1040, 1000);  // touching the obstacle
    info.flags |= flags;
    Create(info);
    AgentMoveToPoint(1, Pt(1100, 1000), 1, 1, 3);
    AgentNotifyDeliver();
    CAgent* a = Local(1);
    if (!flags) {
      EXPECT_FALSE(a->IsMoving());
      EXPECT_EQ(CountNotices(AGENT_NOTICE_STOPPED, 1), 1u);
      EXPECT_EQ(a->m_point.x, 1040);
    } else {
      EXPECT_EQ(CountNotices(AGENT_NOTICE_STOPPED, 1), 0u);
      // The flag skips the stop, and Detour then refuses because the target lies within the
      // obstacle's reach. The course is left unchanged, so the agent goes on moving.
      EXPECT_TRUE(a->IsMoving());
    }
    AgentRemoveAll(1);
    TestNotices().clear();
  }
}

TEST_F(AgentTest, ObstacleAheadIsTimedAndDetoured) {
  TestPathData path;
  path.circles.push_back({1500, 1000, 50});
  MapPathSetCurrent(&path);
  Create(1, 1000, 1000);
  AgentMoveToPoint(1, Pt(2000, 1000), 1, 1, 0);
  CAgent* a = Local(1);
  EXPECT_EQ(a->m_timeObstacleEvent, 2200u);  // (500 - 60) / 200 s
  // The event set for 2200 runs at the end of its 64 ms block, 2239.
  Frame(2200 | 63);
  // At the obstacle it sidesteps and walks on to its target.
  EXPECT_TRUE(a->IsMoving());
  EXPECT_EQ(CountNotices(AGENT_NOTICE_STOPPED, 1), 0u);
  Frame(20000);
  EXPECT_EQ(CountNotices(AGENT_NOTICE_ARRIVED, 1), 1u);
  AgentPoint p;
  AgentGetPosition(&p, 1);
  EXPECT_EQ(p.x, 2000);
}

TEST_F(AgentTest, ObstacleBeyondTheLongestSegmentCountsAsNone) {
  TestPathData path;
  path.circles.push_back({6000, 1000, 50});
  MapPathSetCurrent(&path);
  AgentCreateInfo info = Info(1, 1000, 1000);
  info.maxSpeed = 1;
  Create(info);
  // 4940 units at 0.5 units/s: about 9880 s, beyond what a segment lasts.
  AgentMoveToPoint(1, Pt(6000, 1000), 0.5f, 1, 0);  // the target lies in the obstacle
  CAgent* a = Local(1);
  EXPECT_EQ(a->m_timeObstacleEvent, 0u);
  EXPECT_EQ(a->m_timeStopMovement, 0x3FFFFFu);
  // Past the first segment end the obstacle is timed again, and met.
  while (a->IsMoving() && LocalTime() < 12000000u) Frame(1000000);
  EXPECT_FALSE(a->IsMoving());
  EXPECT_EQ(CountNotices(AGENT_NOTICE_STOPPED, 1), 1u);
  EXPECT_NEAR(a->m_point.x, 5940, 1);
}

TEST_F(AgentTest, DetourRefusedOntoAnotherPlane) {
  TestPathData path;
  path.circles.push_back({1500, 1000, 50});
  path.plane1 = {0, 0, 10000, 10000};  // every walk ends on plane 1
  MapPathSetCurrent(&path);
  Create(1, 1000, 1000);
  AgentMoveToPoint(1, Pt(2000, 1000), 1, 1, 0);
  Frame(2200 | 63);
  // No sidestep: the agent keeps its course into the obstacle's reach.
  CAgent* a = Local(1);
  // Detour finds a sidestep but its walk leaves plane 0, so no new segment is started and the flag
  // stays off.
  EXPECT_FALSE(a->m_flags & INTERNAL_FLAG_DETOUR);
  EXPECT_EQ(a->m_timeObstacleEvent, 0u);
}

TEST_F(AgentTest, InvisibleAgents) {
  AgentCreateInfo ghost = Info(2, 1200, 1000);
  ghost.agentDef = 2;
  ghost.flags |= AGENT_FLAG_INVISIBLE;
  Create(1, 1000, 1000);
  Create(ghost);
  // No candidate for others: a visible walker passes through.
  AgentMoveToPoint(1, Pt(1400, 1000), 1, 1, 0);
  // The ghost stands right on the walker's line, yet link 0 doesn't hold it, so no contact is
  // timed.
  EXPECT_EQ(Local(1)->m_timeRadiusEvent, 0u);
  Frame(2000);
  EXPECT_EQ(CountNotices(AGENT_NOTICE_ARRIVED, 1), 1u);
  // It still stops for a visible agent in its way.
  AgentMoveToPoint(2, Pt(1500, 1000), 1, 1, 0);
  EXPECT_NE(Local(2)->m_timeRadiusEvent, 0u);
  // And a visible agent that starts walking tells it.
  Local(2)->m_timeRadiusEvent = 0;
  AgentMoveToPoint(1, Pt(1399, 1000), 1, 1, 0);
  EXPECT_NE(Local(2)->m_timeRadiusEvent, 0u);
}

TEST_F(AgentTest, TargetAgentReachedGivesArrival) {
  AgentCreateInfo b = Info(2, 1100, 1000);
  b.agentDef = 2;
  Create(1, 1000, 1000);
  Create(b);
  CAgent* a = Local(1);
  a->MoveTo(Pt(1100, 1000), 2, 0xFFFFFFFF);
  // The reach is 20, so contact comes after 80 units at 400 ms and is handled at 447, before the
  // 500 ms the whole segment would take.
  Frame(1000);
  ASSERT_EQ(CountNotices(AGENT_NOTICE_ARRIVED, 1), 1u);
  // Contact with the target agent counts as arrival, and the notice names that agent instead of
  // reporting a stop.
  EXPECT_EQ(TestNotices().back().other, 2u);
  EXPECT_FALSE(a->IsMoving());
}

TEST_F(AgentTest, PathClearAgainstAgentsAndObstacles) {
  TestPathData path;
  path.circles.push_back({1000, 1500, 50});
  MapPathSetCurrent(&path);
  AgentCreateInfo b = Info(2, 1018, 1000);
  b.agentDef = 2;
  Create(1, 1000, 1000);
  Create(b);
  CAgent* a = Local(1);
  // Agent 2 is 18 units away and the reach is 20. In the opposite direction, checked next, it lies
  // behind and doesn't block.
  EXPECT_FALSE(a->IsPathClear(a->m_point, Pt(1200, 1000)));  // agent 2 within reach ahead
  EXPECT_TRUE(a->IsPathClear(a->m_point, Pt(800, 1000)));
  EXPECT_FALSE(a->IsPathClear(Pt(1000, 1441), Pt(1000, 1600)));  // touching the obstacle
}

}  // namespace
