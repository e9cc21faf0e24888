/*
 * Checks how a controlled character walks, turns, stops and reacts to agent events. The fixture
 * creates the character, then a CharWire that collects outgoing bytes and a CharPathScript that
 * supplies path query answers through `find` for clicks and `walk` for keys. Tests drive
 * CCharacter directly or through posted agent notices, then compare its fields, the local agent's
 * movement state and the bytes taken from the wire. Time moves by SyncAdvance, so timer tests are
 * exact. Taking the wire empties it, which lets a later empty result prove that nothing more was
 * sent.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "engine/agent/agentpriv.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/testlib/charfakes.h"
#include "krz/char/testlib/chartest.h"
#include "krz/char/testlib/charwire.h"
#include "net/msg/msgtest.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kAgent = 8;

// Wire floats are compared by bit pattern, so infinite angles can be expected exactly like finite
// ones.
uint32_t F(float value) { return std::bit_cast<uint32_t>(value); }
// The bytes expected from one SendHeading call: a 16-bit 62, then the angle and the ratio as
// 32-bit float patterns.
Bytes Heading(float angle, float ratio) {
  return MsgWire().U16(62).U32(F(angle)).U32(F(ratio)).bytes;
}

// A controlled player character standing at (100, 100), facing +x, with the
// scripted path data and the test's game connection.
class CharMove : public CharTest {
 protected:
  void SetUp() override {
    CharTest::SetUp();
    me = CreateControlledPlayer(kAgent);
    // MoveInDirection and MoveToPoint assert that they run on the context's controlled character,
    // so the tests depend on this holding.
    ASSERT_EQ(CharCliGetContext()->playerControlledChar, me);
    wire = std::make_unique<CharWire>();
    path = std::make_unique<CharPathScript>();
  }
  void TearDown() override {
    // The agents' notices still queued reach the objects while they live.
    AgentNotifyDeliver();
    path.reset();
    wire.reset();
    CharTest::TearDown();
  }
  CAgent* Local() { return AgentFind(WORLD_LOCAL, kAgent); }
  // Posts a notice and delivers it at once, so CCharacter::OnAgentNotify has run by the time this
  // returns. For an arrival, `param` is the path sequence.
  void Notify(uint32_t code, uint32_t param) {
    AgentNotifyPost(code, kAgent, 0, param);
    AgentNotifyDeliver();
  }
  // Points on plane 0 along y = 100: Line(3, 10) gives x = 110, 120 and 130.
  static std::vector<MapPoint> Line(unsigned count, float step, float x0 = 110) {
    std::vector<MapPoint> points;
    for (unsigned n = 0; n < count; ++n) points.push_back({x0 + step * n, 100, 0, 0});
    return points;
  }
  // The start is fixed at (100, 100) and does not follow the agent. The requested walk is 50 units
  // long, so direction (1, 0) asks for (50, 0).
  bool Key(Vec2 direction, uint32_t code) {
    return me->MoveInDirection({100, 100, 0, 0}, direction, {direction.x * 50, direction.y * 50},
                               code);
  }
  CCharacter* me = nullptr;
  std::unique_ptr<CharWire> wire;
  std::unique_ptr<CharPathScript> path;
};

}  // namespace

TEST_F(CharMove, ClickWalksTheFirstPointAndKeepsTheRest) {
  // Nine points, x = 110 to 190, fill the query completely: 110 goes to the agent at once and the
  // other eight fill m_path.
  path->find = Line(9, 10);
  CharCliGetContext()->lastSentPosition = {1, 2, 3, 4};
  EXPECT_TRUE(me->MoveToPoint({190, 100, 0, 0}));
  EXPECT_EQ(Local()->m_targetPoint.x, 110.0f);
  // The agent's move parameter carries m_pathSequence, which the first walk raises from 0 to 1.
  EXPECT_EQ(Local()->m_moveParam, 1u);
  for (unsigned n = 0; n < CHAR_PATH_POINTS; ++n) EXPECT_EQ(me->m_path[n].x, 120.0f + 10 * n) << n;
  EXPECT_EQ(me->m_facingMode, 1u);
  EXPECT_EQ(me->m_directionCode, 1u);
  // An infinite x marks the last sent position as reset, which every successful move request does.
  EXPECT_TRUE(std::isinf(CharCliGetContext()->lastSentPosition.x));
  ASSERT_FALSE(path->calls.empty());
  EXPECT_EQ(path->calls.back(), "FindPoints (100 100 0) (190 100 0) 10000 9");
  // A path of one point keeps nothing.
  path->find = Line(1, 10, 300);
  EXPECT_TRUE(me->MoveToPoint({300, 100, 0, 0}));
  EXPECT_EQ(Local()->m_targetPoint.x, 300.0f);
  EXPECT_TRUE(std::isinf(me->m_path[0].x));
}

TEST_F(CharMove, ClickWithinWalkingDistanceMovesNothing) {
  CharCliGetContext()->lastSentPosition = {1, 2, 3, 4};
  // The click is 0.5 away, inside the walking distance of 1.0. It still counts as handled, so it
  // returns true, resets the sent position and arms the velocity timer without asking for points.
  EXPECT_TRUE(me->MoveToPoint({100.5f, 100, 0, 0}));
  EXPECT_TRUE(path->calls.empty());
  EXPECT_FALSE(AgentPointIsValid(Local()->m_targetPoint));
  EXPECT_TRUE(std::isinf(CharCliGetContext()->lastSentPosition.x));
  EXPECT_TRUE(me->m_timerFlags & CCharacter::TIMER_VELOCITY);
}

TEST_F(CharMove, TargetReachedWalksOnAlongTheKeyDirection) {
  // The first leg runs along the key direction, so its dot of 1 gives full speed. The second turns
  // off to the side and must be slowed on arrival.
  path->walk = {{110, 100, 0, 0}, {110, 150, 0, 0}};
  ASSERT_TRUE(Key({1, 0}, 1));
  EXPECT_EQ(Local()->m_moveSpeed, 1.0f);
  EXPECT_EQ(me->m_path[0].y, 150.0f);
  // Still at (100, 100): the next leg's direction has a dot of 0.196 with the
  // key direction, held at 0.33.
  Notify(AGENT_NOTICE_ARRIVED, me->m_pathSequence);
  EXPECT_EQ(Local()->m_targetPoint.y, 150.0f);
  EXPECT_EQ(Local()->m_moveSpeed, 0.33f);
  EXPECT_EQ(Local()->m_moveParam, 2u);
  EXPECT_TRUE(std::isinf(me->m_path[0].x));
}

TEST_F(CharMove, TargetReachedWithAStaleSequenceEndsTheWalk) {
  me->m_flags |= CCharacter::FLAG_FACE_MOVEMENT;
  path->find = Line(3, 10);
  ASSERT_TRUE(me->MoveToPoint({130, 100, 0, 0}));
  // MoveToPoint has already armed both timers, and StartHeadingTimer does nothing while its flag
  // is set. Clearing the flags and the link makes the checks below depend on the notice alone.
  me->m_timerFlags = 0;
  AgentTimerCancel(me);
  // A sequence one behind the current one belongs to an earlier movement, so the two remaining
  // points are dropped instead of walked.
  Notify(AGENT_NOTICE_ARRIVED, me->m_pathSequence - 1);
  EXPECT_TRUE(std::isinf(me->m_path[0].x));
  EXPECT_TRUE(me->m_timerFlags & CCharacter::TIMER_HEADING);
  EXPECT_TRUE(me->IsLinked());
}

TEST_F(CharMove, DirectionCodesSetTheSpeedFactor) {
  const struct {
    uint32_t code;
    // Code 9 has no factor of its own and keeps the 0.75 left by code 8, so the order of the cases
    // matters.
    float factor;
  } cases[] = {{1, 1.0f}, {3, 1.0f}, {4, 0.66f}, {6, 0.66f}, {7, 0.75f}, {8, 0.75f}, {9, 0.75f}};
  path->walk = {{150, 100, 0, 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(Key({1, 0}, c.code)) << c.code;
    EXPECT_EQ(me->m_speedFactor, c.factor) << c.code;
    EXPECT_EQ(Local()->m_moveSpeed, c.factor) << c.code;  // dot 1 + 0.01, held at 1.0
    EXPECT_EQ(me->m_facingMode, 0u);
  }
}

TEST_F(CharMove, KeyboardWithoutAStepFails) {
  // Without scripted points the query returns none. The call fails, yet the direction, code and
  // speed factor of the request are kept.
  EXPECT_FALSE(Key({0, 1}, 4));  // no point
  EXPECT_EQ(me->m_keyDir[1], 1.0f);
  EXPECT_EQ(me->m_directionCode, 4u);
  EXPECT_EQ(me->m_speedFactor, 0.66f);
  // Both points are 0.5 from the start, so CountNearPoints skips both and no target is left.
  path->walk = {{100.5f, 100, 0, 0}, {100, 100.5f, 0, 0}};  // only near points
  EXPECT_FALSE(Key({-1, 0}, 7));
  EXPECT_EQ(me->m_keyDir[0], -1.0f);
  EXPECT_EQ(me->m_directionCode, 7u);
  EXPECT_FALSE(AgentPointIsValid(Local()->m_targetPoint));
}

TEST_F(CharMove, CannotMoveOrHeldReleasesTheTrack) {
  path->walk = {{150, 100, 0, 0}};
  path->find = Line(1, 0, 150);
  // Round 0 blocks a key walk by status, round 1 blocks one by being held, and round 2 blocks a
  // click by status. Each first starts a real walk, so there is a controlled track to release.
  for (int which = 0; which < 3; ++which) {
    me->m_status = 0;
    me->m_flags &= ~CCharacter::FLAG_HELD;
    ASSERT_TRUE(Key({1, 0}, 1));
    ASSERT_TRUE(AgentTrackIsControlled(kAgent));
    if (which == 0) me->m_status = CHAR_STATUS_NO_MOVE;
    if (which == 1) me->m_flags |= CCharacter::FLAG_HELD;
    if (which == 2) me->m_status = CHAR_STATUS_NO_MOVE;
    uint32_t sequence = me->m_pathSequence;
    // A blocked request still returns true. It releases the track but starts no movement, so the
    // sequence stays as it was.
    EXPECT_TRUE(which == 2 ? me->MoveToPoint({150, 100, 0, 0}) : Key({1, 0}, 1)) << which;
    EXPECT_FALSE(AgentTrackIsControlled(kAgent)) << which;
    EXPECT_EQ(me->m_pathSequence, sequence) << which;
  }
}

TEST_F(CharMove, HeadingTurnsTowardsTheDesiredDirection) {
  const struct {
    const char* name;
    float angle;
    bool moving;
    bool turns;
    float ratio;
  } cases[] = {
      {"0.05 rad: below 0.1 after doubling", 0.05f, false, false, 0},
      {"1.2 rad: full rate", 1.2f, false, true, 1.0f},
      {"0.6 rad: doubled", 0.6f, false, true, 0.6f / CHAR_TURN_RATE * 2},
      {"exactly pi", 3.14159265f, false, true, 1.0f},
      {"moving: re-armed", 1.2f, true, false, 0},
  };
  me->m_flags |= CCharacter::FLAG_FACE_MOVEMENT;
  for (const auto& c : cases) {
    AgentStop(kAgent, 0);
    AgentStopRotation(kAgent, 0);
    Local()->m_facing = {1, 0};
    // A moving agent has a velocity, which makes UpdateHeading re-arm its timer instead of
    // turning.
    if (c.moving) AgentMoveToPoint(kAgent, {500, 100, 0, 0}, 1, 1, 0);
    me->m_timerFlags = 0;
    me->m_sentHeading[0] = me->m_sentHeading[1] = 0;
    me->m_desiredDir[0] = std::cos(c.angle);
    me->m_desiredDir[1] = std::sin(c.angle);
    me->UpdateHeading();
    // Computed from the stored vector as UpdateHeading does, since c.angle need not survive the
    // round trip. Float pi lies just above pi, so its sine is slightly negative and the angle
    // comes back as about -pi.
    float target = std::atan2(me->m_desiredDir[1], me->m_desiredDir[0]);
    EXPECT_EQ(wire->Take(), c.turns ? Heading(target, c.ratio) : Bytes{}) << c.name;
    if (c.turns) {
      EXPECT_EQ(Local()->m_targetAngle, target) << c.name;
      EXPECT_FLOAT_EQ(Local()->m_rotationRate, CHAR_TURN_RATE * c.ratio) << c.name;
      EXPECT_EQ(me->m_sentHeading[1], c.ratio) << c.name;
    }
    EXPECT_EQ(bool(me->m_timerFlags & CCharacter::TIMER_HEADING), c.moving) << c.name;
  }
}

TEST_F(CharMove, KeyboardTurningReportsTheHeadingOnce) {
  me->Rotate(0.5f);
  EXPECT_EQ(wire->Take(), Heading(INFINITY, 0.5f));
  EXPECT_EQ(Local()->m_rotationRate, 0.5f * CHAR_TURN_RATE);
  // The same angle and ratio as the last heading sent, so nothing goes out although the rotation
  // is requested again.
  me->Rotate(0.5f);
  EXPECT_EQ(wire->Take(), Bytes{});
  me->Rotate(-1);
  EXPECT_EQ(wire->Take(), Heading(-INFINITY, 1.0f));
  // Stopping reports the facing instead of an infinite angle. No time has passed, so the agent
  // still faces +x and the angle is 0.
  me->Rotate(0);
  EXPECT_EQ(wire->Take(), Heading(0, 1.0f));
  EXPECT_EQ(me->m_turnRate, 0.0f);
}

TEST_F(CharMove, VelocityTimerWatchesForTwoSeconds) {
  me->StopMoving();
  EXPECT_EQ(Notices(), std::vector<std::string>{"1000004f 0"});
  // The timer fires every 100 ms and re-arms while less than the watch time has passed since the
  // stop: 1900 ms still re-arms, 2000 ms does not.
  for (uint32_t t = 100; t <= 2000; t += 100) {
    ASSERT_TRUE(me->m_timerFlags & CCharacter::TIMER_VELOCITY) << t;
    EXPECT_EQ(me->m_velocityTime, t);
    SyncAdvance(100);
  }
  EXPECT_FALSE(me->m_timerFlags & CCharacter::TIMER_VELOCITY);
  EXPECT_FALSE(me->IsLinked());
}

TEST_F(CharMove, DeathStopsTurningAndLifeArmsTheHeadingTimer) {
  me->m_flags |= CCharacter::FLAG_FACE_MOVEMENT;
  me->Rotate(1);
  // Drops the heading sent by Rotate(1), so the Take below sees just the one caused by death.
  wire->Take();
  AgentMoveToPoint(kAgent, {500, 100, 0, 0}, 1, 1, 0);
  AgentStop(kAgent, 0);  // standing again: the heading goes out
  me->SetStateFlags(CHAR_STATUS_DEAD);
  EXPECT_EQ(me->m_status, CHAR_STATUS_DEAD);
  EXPECT_EQ(me->m_turnRate, 0.0f);
  EXPECT_EQ(Local()->m_rotationRate, 0.0f);
  EXPECT_EQ(wire->Take(), Heading(0, 1.0f));
  EXPECT_FALSE(me->m_timerFlags & CCharacter::TIMER_HEADING);
  me->SetStateFlags(0);
  EXPECT_TRUE(me->m_timerFlags & CCharacter::TIMER_HEADING);
  // Coming back to life arms the timer at a full delay from now; it does not turn the character at
  // once.
  EXPECT_EQ(me->m_headingTime, AgentGetSyncTime() + CHAR_HEADING_DELAY_MS);
  // Becoming unable to move stops the walk.
  AgentMoveToPoint(kAgent, {500, 100, 0, 0}, 1, 1, 0);
  ASSERT_TRUE(AgentPointIsValid(Local()->m_targetPoint));
  me->SetStateFlags(CHAR_STATUS_NO_MOVE);
  EXPECT_FALSE(AgentPointIsValid(Local()->m_targetPoint));
}

TEST_F(CharMove, AgentEvents) {
  CreateChar(9, CHAR_CLASS_MONSTER_BASE, 0, 300, 400);
  SyncAdvance(0);
  // A nonzero value makes it visible that event 4 clears the field.
  me->m_eventFloat = 2;
  me->OnAgentEvent(4, 9, 0);
  EXPECT_EQ(me->m_eventTarget.x, 300.0f);
  EXPECT_EQ(me->m_eventTarget.y, 400.0f);
  EXPECT_EQ(me->m_eventTime, 1u);  // time 0 is kept as 1
  EXPECT_EQ(me->m_eventFloat, 0.0f);
  me->OnAgentEvent(50, 77, 0);  // no such agent: the point stays
  EXPECT_EQ(me->m_eventTarget.x, 300.0f);
  me->OnAgentEvent(8, 0, 1);
  EXPECT_TRUE(me->IsHeld());
  me->m_flags |= CCharacter::FLAG_FACE_MOVEMENT;
  // Release must clear the held flag before arming the heading timer, which refuses a held
  // character.
  me->OnAgentEvent(8, 0, 0);
  EXPECT_FALSE(me->IsHeld());
  EXPECT_TRUE(me->m_timerFlags & CCharacter::TIMER_HEADING);
  me->OnAgentEvent(13, 0, 0x5);
  EXPECT_EQ(me->m_eventWord, 5u);
}
