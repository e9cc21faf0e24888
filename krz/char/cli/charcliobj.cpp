// Character objects: construction, the factory, the agents' notices of
// creation, destruction, control and team changes, and the per-character values
// the server reports.
#include "krz/char/cli/charcliobj.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/frame/frame.h"
#include "engine/text/text.h"
#include "krz/agentview/avchar.h"
#include "krz/char/chardata.h"
#include "krz/char/charpool.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclisend.h"
#include "krz/item/itemcli.h"
#include "krz/mission/missioncli.h"

namespace {

constexpr uint32_t kMapOutpost = 0;
constexpr uint32_t kMapGame = 1;

constexpr float kPi = 3.14159265f;
// Used both as the search limit and as the threshold: a point at this distance or nearer counts as
// already reached.
constexpr float kNearDistance = 1.0f;
// One more than the object stores, because the first usable point goes straight to the agent and
// the rest go into m_path.
constexpr unsigned kPathQueryPoints = CHAR_PATH_POINTS + 1;
// An infinite x marks an unused entry. Used entries stay at the front of m_path, so an empty
// m_path[0] means that no further leg is waiting.
constexpr CharPathPoint kEmptyPoint = {INFINITY, INFINITY, 0, 0};

bool IsEmpty(const CharPathPoint& point) { return std::isinf(point.x); }
bool IsZero(float x, float y) { return x == 0 && y == 0; }

// The unit vector from a to b; 0, 0 when they coincide.
Vec2 UnitTowards(float ax, float ay, float bx, float by) {
  float dx = bx - ax, dy = by - ay;
  float length = std::sqrt(dx * dx + dy * dy);
  // Dividing by zero would give NaN, which would pass through the clamp into the speed. With (0,
  // 0) the dot product is 0 and DirectionScale returns 0.33.
  if (length == 0) return {0, 0};
  return {dx / length, dy / length};
}

// The walk's speed along the key direction: the dot product with the direction
// to the next point, held within 0.33..1.0.
float DirectionScale(float dot) { return std::clamp(dot, 0.33f, 1.0f); }

// Speed factors of the keyboard direction codes 1..8; other codes keep theirs.
float SpeedFactor(uint32_t code, float current) {
  switch (code) {
    case 1: case 2: case 3: return 1.0f;
    case 4: case 5: case 6: return 0.66f;
    case 7: case 8: return 0.75f;
    default: return current;
  }
}

// How many leading points lie within walking distance 1.0 of the start on its
// plane.
unsigned CountNearPoints(const MapPoint& start, const MapPoint* points, unsigned count) {
  // Counting stops at the first point that is far away or on another plane, so a later near point
  // is not skipped. From (100, 100), points at x = 100.5 and 150 give 1; a result equal to `count`
  // means there is no step to take.
  unsigned near = 0;
  while (near < count && points[near].plane == start.plane &&
         MapQueryPathLength(points[near], start, kNearDistance, 1) <= kNearDistance)
    ++near;
  return near;
}

bool DisplayHas(CharCliContext* context, uint32_t agent) {
  unsigned index;
  return context->display.Find({agent, 0, 0}, &index) != nullptr;
}

}  // namespace

// Registers the object in the context's list. The agent's facing and class are dealt with later,
// in OnCreate, when the creation notice arrives.
CCharacter::CCharacter(uint32_t agent, uint32_t classId) : m_agent(agent), m_class(classId) {
  for (CharPathPoint& point : m_path) point = {INFINITY, INFINITY, 0, 0};
  // A status that arrived before the agent holds from the start.
  m_status = CharValueInitialStatus(agent);
  CharCliGetContext()->characters.Add(this);
}

// Does not take the object off context->characters; whoever deletes it must do that first, as
// OnDestroy and CharCliContextDestroy do.
CCharacter::~CCharacter() = default;

// The heading and velocity timers share the object's one agent timer; the time
// that is due is the synchronised clock's now.
void CCharacter::OnTimer() {
  uint32_t currTime = AgentGetSyncTime();
  // The due time is matched exactly, as two deadlines share one timer and the other may still lie
  // ahead. The flag is cleared first because UpdateHeading may call StartHeadingTimer, which
  // returns at once while it is set.
  if ((m_timerFlags & TIMER_HEADING) && m_headingTime == currTime) {
    m_timerFlags &= ~TIMER_HEADING;
    UpdateHeading();
  }
  if ((m_timerFlags & TIMER_VELOCITY) && m_velocityTime == currTime) {
    m_timerFlags &= ~TIMER_VELOCITY;
    ASSERTMSG(IsControlled(), "m_flags & FLAG_CONTROLLED");
    Vec2 velocity;
    AgentGetVelocity(&velocity, m_agent);
    // Mode 1 is set by MoveToPoint, so click walks turn the desired direction along the actual
    // velocity while key walks, with mode 0, do not. The vector needs no unit length because
    // UpdateHeading uses just its angle.
    if (!IsDead() && m_facingMode == 1 && !IsZero(velocity.x, velocity.y)) {
      m_desiredDir[0] = velocity.x;
      m_desiredDir[1] = velocity.y;
      StartHeadingTimer();
      m_lastMoveTime = currTime;
    }
    // The signed difference stays right when the clock wraps: from 0xFFFFFF9C to 100 it is 200 ms.
    // Movement seen above renews m_lastMoveTime, so the watch ends once a full period passes
    // without it.
    if (int32_t(currTime - m_lastMoveTime) < int32_t(CHAR_VELOCITY_WATCH_MS)) StartVelocityTimer();
  }
  RelinkTimer();
  ASSERTMSG(!IsLinked() || (int32_t(GetTargetMs() - currTime) >= 0),
            "!IsLinked() || ((int)(GetTargetMs() - currTime) >= 0)");
}

// The object has one timer for two deadlines, so this must run after a flag or a due time changes.
// A time whose flag is clear may be left over from earlier.
void CCharacter::RelinkTimer() {
  const uint32_t times[2] = {m_headingTime, m_velocityTime};
  CharTimerArm(this, m_timerFlags, 2, times);
}

void CCharacter::StartHeadingTimer() {
  // An armed timer keeps its due time, so repeated requests do not push the turn further away.
  if (IsDead() || IsHeld() || !IsControlled() || (m_timerFlags & TIMER_HEADING)) return;
  m_headingTime = AgentGetSyncTime() + CHAR_HEADING_DELAY_MS;
  m_timerFlags |= TIMER_HEADING;
  RelinkTimer();
}

void CCharacter::StartVelocityTimer() {
  // Unlike the heading timer, this one also starts while the character is held.
  if (IsDead() || !IsControlled() || (m_timerFlags & TIMER_VELOCITY)) return;
  m_velocityTime = AgentGetSyncTime() + CHAR_VELOCITY_DELAY_MS;
  m_timerFlags |= TIMER_VELOCITY;
  RelinkTimer();
}

// The object is handed to the agent as its instance pointer and comes back in each notice. It
// lives until the removal notice or until the context is destroyed.
void CharCliCharacterCreate(uint32_t agent, uint32_t classId, uint32_t, AgentNotifyProc* outCallback,
                            void** outInstance, float outRadius[3], uint32_t outMask[3]) {
  *outInstance = new CCharacter(agent, classId);
  *outCallback = &CCharacter::OnAgentNotify;
  for (unsigned n = 0; n < 3; ++n) {
    outRadius[n] = 0;
    outMask[n] = 0;
  }
}

CCharacter* CharCliAgentGetChar(uint32_t agent) {
  uint32_t def;
  void* instance;
  // The instance is an untyped pointer, so the definition must be checked before the cast.
  if (!AgentGetDef(agent, &def, &instance) || def != KRZ_AGENTDEF_CHAR) return nullptr;
  return static_cast<CCharacter*>(instance);
}

void CCharacter::OnAgentNotify(const AgentNotice* notice) {
  auto* self = static_cast<CCharacter*>(notice->instance);
  ASSERTMSG(self, "targetChar");
  // A creation notice is excused from the agent check; the others must name the agent this object
  // was built for.
  ASSERTMSG(notice->code == AGENT_NOTICE_CREATED || notice->agent == self->m_agent,
            "(notify.code == notify.NOTIFY_CREATE) || (notify.targetAgent == targetChar->m_agent)");
  switch (notice->code) {
    case AGENT_NOTICE_CREATED:
      self->OnCreate();
      break;
    case AGENT_NOTICE_REMOVED:
      self->OnDestroy();  // deletes self
      break;
    case AGENT_NOTICE_SERVER_EVENT:
      self->OnControlChange(notice->param);
      break;
    case AGENT_NOTICE_TEAM:
      AvCharSetAllegiance(self->m_agent, CharCliAgentGetAllegiance(self->m_agent));
      break;
    case AGENT_NOTICE_ARRIVED:
      // The parameter is the sequence number given to AgentMoveToPoint, which tells
      // OnTargetReached whose arrival this is.
      self->OnTargetReached(notice->param);
      break;
    case AGENT_NOTICE_STOPPED:
      self->OnMovementStopped();
      break;
    default:  // rotation notices are not used
      break;
  }
}

void CCharacter::OnCreate() {
  CharCliContext* context = CharCliGetContext();
  Vec2 facing;
  AgentGetDirection(&facing, m_agent);
  // Starting from the agent's own facing means a first heading update finds no difference to turn
  // through.
  m_desiredDir[0] = facing.x;
  m_desiredDir[1] = facing.y;
  // Player id 0 is never a player: it never matches an unset local player id.
  if (IsPlayer() && PlayerId() && PlayerId() == context->localPlayerId) {
    m_flags |= FLAG_CONTROLLED;
    context->playerControlledChar = this;
    // 0xF1 may arrive after the agent.
    if (context->playerTeamToken != AgentGetTeamToken(m_agent))
      LogMsgA(2, "CCharacter::OnCreate (agent %u): Team token differs from the player's", m_agent);
  }
  // The masked bits of the class id select the kind of character; for monsters the remaining bits
  // are the index of the class record.
  switch (m_class & CHAR_CLASS_BASE_MASK) {
    case CHAR_CLASS_MONSTER_BASE: {
      uint32_t index = m_class & ~CHAR_CLASS_BASE_MASK;
      if (index >= context->monsterClasses.Count())
        LogMsgA(2, "CCharacter::OnCreate (agent %u): Monster class %u has no record", m_agent, index);
      AvCreateChar(m_agent, m_class);
      uint32_t classFlags = CharCliMonsterClassData(context, index)[CHAR_CLASS_WORD_FLAGS];
      // Copies three record bits into the object's flags, so 0x1010 sets FLAG_CLASS_BIT4 and
      // FLAG_CLASS_BIT12. The first affects what OnDestroy keeps; the last makes Rotate and
      // UpdateHeading do nothing.
      if (classFlags & (1u << 4)) m_flags |= FLAG_CLASS_BIT4;
      if (classFlags & (1u << 5)) m_flags |= FLAG_CLASS_BIT5;
      if (classFlags & (1u << 12)) m_flags |= FLAG_CLASS_BIT12;
      if (MissionCliGetMap() == kMapGame && DisplayHas(context, m_agent)) m_flags |= FLAG_DISPLAYED;
      break;
    }
    case CHAR_CLASS_PLAYER_BASE:
      AvCreatePlayerChar(m_agent, m_class, PlayerId());
      break;
    default:  // the agents' message 0x20 carries the class id as the server sent it
      LogMsgA(2, "CCharacter::OnCreate (agent %u): Class 0x%x is not a character class", m_agent,
              m_class);
      break;
  }
}

void CCharacter::OnDestroy() {
  CharCliContext* context = CharCliGetContext();
  // The context must not keep a pointer to an object about to be deleted.
  if (context->playerControlledChar == this) {
    context->playerControlledChar = nullptr;
    CharCliResetSentPosition(context);
  }
  if (!IsPlayer() && m_agent < context->agents.Count()) {
    // The agent's record outlives the object in two cases: the class has bit 4 and the map is the
    // outpost, or the agent is in the display list.
    bool keepForOutpost = (m_flags & FLAG_CLASS_BIT4) && MissionCliGetMap() == kMapOutpost;
    if (!keepForOutpost && !DisplayHas(context, m_agent))
      CharCliAgentRecordClear(&context->agents[m_agent]);
  }
  // A player with the local player's team token keeps its view data; for others it is reset.
  if (IsPlayer() && CharCliAgentTeamToken(m_agent) != context->playerTeamToken)
    AvCharDataReset(m_agent);
  AvDestroyAgent(m_agent);
  TArray<CCharacter*>& list = context->characters;
  for (unsigned n = 0; n < list.Count(); ++n) {
    if (list[n] != this) continue;
    // Off the list before the delete, or CharCliContextDestroy would delete the object a second
    // time. The constructor adds it once, so the search can end here.
    list.RemoveAt(n);
    break;
  }
  delete this;
}

// Bit 0 gives control to this character; bit 1 frees the mission log, resets the sent position and
// refreshes the player's text setting. The value 3 does both, and 2 leaves the controlled
// character as it is.
void CCharacter::OnControlChange(uint32_t flags) {
  CharCliContext* context = CharCliGetContext();
  bool control = flags & 1;
  if (control && !IsPlayer()) {
    LogMsgA(2, "CCharacter::OnControlChange (agent %u): Not a player character", m_agent);
    control = false;
  }
  // Control first, so the record read below is the new local player's.
  if (control) {
    m_flags |= FLAG_CONTROLLED;
    context->playerControlledChar = this;
    context->localPlayerId = PlayerId();
    if (context->playerTeamToken != AgentGetTeamToken(m_agent))
      LogMsgA(2, "CCharacter::OnControlChange (agent %u): Team token differs from the player's",
              m_agent);
  }
  if (flags & 2) {
    CharCliMissionLogFree(context);
    CharCliResetSentPosition(context);
    uint32_t look = CharCliPlayerGetData(context->localPlayerId)[CHAR_CLASS_WORD_LOOK];
    TextSetPlayerSex(CharDataAppearanceDecode(6, look));
  }
  // Both broadcasts come after the context is fully updated, so a receiver that reads it finds the
  // new player.
  if (flags & 2) FrameBroadcast(CHAR_NOTICE_CONTROL_LOST_LOG, nullptr, nullptr);
  if (control) FrameBroadcast(CHAR_NOTICE_CONTROLLED_PLAYER, (void*)(uintptr_t)PlayerId(), nullptr);
  AvSetFocusAgent(m_agent);
}

// A point of the path was reached: the walk goes on to the next one while the
// movement is still the one this object started.
void CCharacter::OnTargetReached(uint32_t sequence) {
  // An arrival from an earlier movement has an old number, and an empty first entry means the last
  // point was reached. Both end the walk and clear what is left of the path.
  if (sequence != m_pathSequence || IsEmpty(m_path[0])) {
    OnMovementStopped();
    return;
  }
  float speed = m_speedFactor;
  // Click walks have a zero key direction and skip the scaling. For a key walk with factor 0.66
  // and a leg 45 degrees off, the dot is 0.707 and the speed about 0.47.
  if (!IsZero(m_keyDir[0], m_keyDir[1])) {
    Vec2 position;
    AgentGetPosition2d(&position, m_agent);
    Vec2 unit = UnitTowards(position.x, position.y, m_path[0].x, m_path[0].y);
    speed *= DirectionScale(unit.x * m_keyDir[0] + unit.y * m_keyDir[1]);
  }
  // Raised before the move, so the next arrival carries the new number and late ones from the
  // previous leg no longer match.
  ++m_pathSequence;
  const CharPathPoint& next = m_path[0];
  // `next` refers to m_path[0] itself, so the move must be issued before the entries shift down.
  AgentMoveToPoint(m_agent, {next.x, next.y, next.plane, 0}, speed, m_facingMode, m_pathSequence);
  for (unsigned n = 1; n < CHAR_PATH_POINTS; ++n) m_path[n - 1] = m_path[n];
  m_path[CHAR_PATH_POINTS - 1] = kEmptyPoint;
}

void CCharacter::OnMovementStopped() {
  for (CharPathPoint& point : m_path) point = kEmptyPoint;
  StartHeadingTimer();
}

// Replaces the whole path and empties the unused tail. `count` may be at most CHAR_PATH_POINTS;
// the callers meet this by capping the query at one more and taking off at least the point sent to
// the agent.
void CCharacter::SetPath(const MapPoint* points, unsigned count) {
  unsigned n = 0;
  for (; n < count; ++n) {
    ASSERTMSG(n < CHAR_PATH_POINTS, "index < arrsize(m_path)");
    m_path[n] = {points[n].x, points[n].y, points[n].plane, 0};
  }
  for (; n < CHAR_PATH_POINTS; ++n) m_path[n] = kEmptyPoint;
}

bool CCharacter::MoveInDirection(const MapPoint& start, const Vec2& direction, const Vec2& walk,
                                 uint32_t directionCode) {
  CharCliContext* context = CharCliGetContext();
  // A character that may not move gives up its track, but the request counts as handled: the sent
  // position is still reset and the result is true.
  if ((m_status & (CHAR_STATUS_NO_MOVE | CHAR_STATUS_DEAD)) || IsHeld()) {
    AgentReleaseControl(m_agent);
  } else {
    MapPoint points[kPathQueryPoints];
    unsigned count = 0;
    MapQueryPathDir(start, walk, 0, kPathQueryPoints, &count, points);
    // The loops below index `points` by this count, so it must not exceed the array.
    if (count > kPathQueryPoints) count = kPathQueryPoints;
    unsigned first = CountNearPoints(start, points, count);
    // Covers both an empty answer and one whose points are all too near.
    if (first >= count) {
      // No step: only the request itself is kept.
      m_keyDir[0] = direction.x;
      m_keyDir[1] = direction.y;
      m_directionCode = directionCode;
      m_speedFactor = SpeedFactor(directionCode, m_speedFactor);
      return false;
    }
    float dx = direction.x - m_keyDir[0], dy = direction.y - m_keyDir[1];
    // The limit is on the squared distance, so for unit vectors it is a turn of about one degree.
    // Smaller changes leave m_keyDir alone, so they add up against the stored direction until the
    // facing is set again.
    if (dx * dx + dy * dy >= 0.0003f || directionCode != m_directionCode) {
      m_keyDir[0] = direction.x;
      m_keyDir[1] = direction.y;
      m_directionCode = directionCode;
      AgentSetFacing(m_agent, direction, directionCode);
    }
    m_speedFactor = SpeedFactor(directionCode, m_speedFactor);
    const MapPoint& target = points[first];
    Vec2 unit = UnitTowards(start.x, start.y, target.x, target.y);
    float dot = unit.x * m_keyDir[0] + unit.y * m_keyDir[1];
    // The added 0.01 lifts a leg that is nearly straight to full speed: 0.995 becomes 1.005 and is
    // held at 1.0.
    float speed = m_speedFactor * DirectionScale(dot + 0.01f);
    ++m_pathSequence;
    // Mode 0 is reused by OnTargetReached for later legs and keeps OnTimer from replacing the
    // desired direction with the velocity.
    m_facingMode = 0;
    AgentMoveToPoint(m_agent, {target.x, target.y, target.plane, 0}, speed, 0, m_pathSequence);
    SetPath(points + first + 1, count - first - 1);
  }
  ASSERTMSG(this == context->playerControlledChar, "this == context->playerControlledChar");
  CharCliResetSentPosition(context);
  return true;
}

bool CCharacter::MoveToPoint(const MapPoint& point) {
  CharCliContext* context = CharCliGetContext();
  AgentPoint position;
  AgentGetPosition(&position, m_agent);
  // A click on the exact position has no direction, so the previous desired direction stays.
  if (point.x != position.x || point.y != position.y) {
    Vec2 unit = UnitTowards(position.x, position.y, point.x, point.y);
    m_desiredDir[0] = unit.x;
    m_desiredDir[1] = unit.y;
    StartHeadingTimer();
  }
  // Set before the timer starts, since OnTimer measures the watch period from it. This happens
  // even if no walk follows.
  m_lastMoveTime = AgentGetSyncTime();
  StartVelocityTimer();
  if ((m_status & CHAR_STATUS_NO_MOVE) || IsHeld()) {
    AgentReleaseControl(m_agent);
  } else if (MapQueryPathLength(point, position, kNearDistance, 1) > kNearDistance) {
    MapPoint points[kPathQueryPoints];
    unsigned count = 0;
    MapQueryPath(position, point, 10000.0f, kPathQueryPoints, &count, points);
    if (count > kPathQueryPoints) count = kPathQueryPoints;
    unsigned first = CountNearPoints(position, points, count);
    // The timers are already armed here, but the current walk, its sequence and the sent position
    // stay untouched.
    if (first >= count) return false;
    ++m_pathSequence;
    // A zero key direction marks this as a click walk, so OnTargetReached runs later legs at the
    // plain speed factor.
    m_keyDir[0] = m_keyDir[1] = 0;
    m_speedFactor = 1.0f;
    m_directionCode = 1;
    m_facingMode = 1;
    const MapPoint& target = points[first];
    AgentMoveToPoint(m_agent, {target.x, target.y, target.plane, 0}, 1.0f, 1, m_pathSequence);
    SetPath(points + first + 1, count - first - 1);
  }
  ASSERTMSG(this == context->playerControlledChar, "this == context->playerControlledChar");
  CharCliResetSentPosition(context);
  return true;
}

void CCharacter::StopMoving() {
  AgentReleaseControl(m_agent);
  // The sequence does not change here, so emptying the path is what stops an arrival still queued
  // from starting another leg.
  for (CharPathPoint& point : m_path) point = kEmptyPoint;
  m_lastMoveTime = AgentGetSyncTime();
  StartVelocityTimer();
  // The notice names no character, so it goes out just for the controlled one.
  if (CharCliGetContext()->playerControlledChar == this)
    FrameBroadcast(CHAR_NOTICE_STOPPED, nullptr, nullptr);
}

void CCharacter::StopAgent() { AgentStop(m_agent, 0); }

void CCharacter::SetMoveDirection(const Vec2& direction) {
  m_desiredDir[0] = direction.x;
  m_desiredDir[1] = direction.y;
  StartHeadingTimer();
}

void CCharacter::SetFaceMovement(bool face) {
  if (!face) {
    m_flags &= ~FLAG_FACE_MOVEMENT;
    return;
  }
  m_flags |= FLAG_FACE_MOVEMENT;
  // The flag is set even during a cinematic, but then the timer is left for a later event to
  // start.
  if (!AvIsCinematic()) StartHeadingTimer();
}

// Remembers the pair it sent so that Rotate can hold back a repeat.
void CCharacter::SendHeading(float angle, float ratio) {
  CharSend62(angle, ratio);
  m_sentHeading[0] = angle;
  m_sentHeading[1] = ratio;
}

void CCharacter::Rotate(float rate) {
  if (IsDead() || IsHeld() || !IsControlled()) {
    // A blocked character must not keep an old rate, because UpdateHeading puts off its turn while
    // the rate is not zero.
    m_turnRate = 0;
    return;
  }
  if (m_flags & FLAG_CLASS_BIT12) return;
  m_turnRate = rate;
  float angle, ratio;
  if (rate == 0) {
    Vec2 facing;
    AgentGetDirection(&facing, m_agent);
    angle = std::atan2(facing.y, facing.x);
    ratio = 1.0f;
    AgentStopRotation(m_agent, 0);
  } else {
    // An infinite angle stands for turning without a target, with the sign giving the direction. A
    // rate of -0.5 becomes angle -infinity and ratio 0.5.
    angle = rate > 0 ? INFINITY : -INFINITY;
    ratio = std::fabs(rate);
    AgentRotate(m_agent, angle, ratio * CHAR_TURN_RATE, 0);
  }
  Vec2 velocity;
  AgentGetVelocity(&velocity, m_agent);
  // The heading is sent just while standing. Equal infinities compare equal, so holding the same
  // turn key sends one message.
  if (IsZero(velocity.x, velocity.y) && (angle != m_sentHeading[0] || ratio != m_sentHeading[1]))
    SendHeading(angle, ratio);
}

void CCharacter::UpdateHeading() {
  ASSERTMSG(IsControlled(), "m_flags & FLAG_CONTROLLED");
  // These cases end without a new timer; setting a direction or the face-movement flag again can
  // start one.
  if ((m_flags & FLAG_CLASS_BIT12) || IsZero(m_desiredDir[0], m_desiredDir[1]) ||
      !(m_flags & FLAG_FACE_MOVEMENT))
    return;
  Vec2 velocity;
  AgentGetVelocity(&velocity, m_agent);
  // Moving or turning by key puts the turn off by another delay. When dead or held,
  // StartHeadingTimer refuses, so the timer stays off until that state ends.
  if (IsDead() || IsHeld() || m_turnRate != 0 || !IsZero(velocity.x, velocity.y)) {
    StartHeadingTimer();
    return;
  }
  Vec2 facing;
  AgentGetDirection(&facing, m_agent);
  float target = std::atan2(m_desiredDir[1], m_desiredDir[0]);
  // Each angle lies within -pi to pi, so the raw difference can take the long way round: from -3.0
  // to 3.0 it is 6.0, corrected below to about -0.28.
  float difference = target - std::atan2(facing.y, facing.x);
  // One step of 2 pi at most: exactly pi stays as it is.
  if (difference > kPi)
    difference -= 2 * kPi;
  else if (difference < -kPi)
    difference += 2 * kPi;
  float ratio = std::fabs(difference) / CHAR_TURN_RATE;
  // Small turns run slower. A ratio of 0.4 becomes 0.8, and 0.5 and above give 1.0, so the two
  // halves meet without a jump; 0.04 becomes 0.08 and is dropped as too small.
  ratio = ratio < 0.5f ? ratio * 2 : 1.0f;
  if (ratio < 0.1f) return;
  AgentRotate(m_agent, target, CHAR_TURN_RATE * ratio, 0);
  SendHeading(target, ratio);
}

void CCharacter::SetStateFlags(uint32_t flags) {
  uint32_t changed = flags ^ m_status;
  if (changed & CHAR_STATUS_DEAD) {
    if (flags & CHAR_STATUS_DEAD) {
      AgentStop(m_agent, 0);
      // m_status must still hold the old value here: Rotate returns early for a dead character and
      // would neither stop the rotation nor report the heading.
      Rotate(0);
    } else {
      m_status = flags;  // alive again before the timer asks
      StartHeadingTimer();
    }
  }
  // Acts on the change into this state; repeating the same flags does not stop the agent again.
  if ((changed & CHAR_STATUS_NO_MOVE) && (flags & CHAR_STATUS_NO_MOVE)) AgentStop(m_agent, 0);
  m_status = flags;
}

void CCharacter::OnAgentEvent(uint32_t type, uint32_t agent, uint32_t value) {
  switch (type) {
    case 4:
    case 50:
      // An event without a valid agent keeps the previous point and time. Otherwise the position
      // is copied now and does not follow the agent.
      if (agent && AgentIsValid(agent)) {
        AgentPoint point;
        AgentGetPosition(&point, agent);
        m_eventTarget = {point.x, point.y, point.plane, point.reserved};
        uint32_t now = AgentGetSyncTime();
        // A stored time is never 0, so a synchronised clock still at 0 is recorded as 1.
        m_eventTime = now ? now : 1;
      }
      m_eventFloat = 0;
      break;
    case 60:
      m_eventFloat = 0;
      break;
    case 8:
      if (value) {
        m_flags |= FLAG_HELD;
        // The held flag is already set, so Rotate just clears m_turnRate and returns.
        Rotate(0);
      } else {
        m_flags &= ~FLAG_HELD;
        StartHeadingTimer();
      }
      break;
    case 13:
      m_eventWord = value;
      break;
    default:
      break;
  }
}

void CCharacter::SetEquippedItem(unsigned part, uint32_t item) {
  if (part >= CHAR_EQUIP_SLOTS) {
    LogMsgA(2, "CCharacter::SetEquippedItem (agent %u, part %u): No such part", m_agent, part);
    return;
  }
  // The item is stored even if the item client does not know it. Part 0 alone decides the weapon
  // type, which falls back to CHAR_WEAPON_NONE for item 0 or an unknown one.
  m_equipment[part] = item;
  if (part != 0) return;
  // The item client asserts on an item it does not know.
  m_weaponType = item && ItemCliValidate(item) ? ItemCliGetData(item)->type : CHAR_WEAPON_NONE;
}

void CCharacter::SetEventValue(uint32_t type, float value) {
  // The setting half of a pair: events 4, 50 and 60 clear this value in OnAgentEvent, while types
  // 5, 51 and 61 fill it here. Other types are ignored.
  if (type == 5 || type == 51 || type == 61) m_eventFloat = value;
}

// Releases every member; the character objects still listed are deleted (a
// queued timer leaves its queue as it dies). The agents' context, destroyed
// after this one, is not told.
void CharCliContextDestroy(CharCliContext* context) {
  while (context->characters.Count()) delete context->characters.Pop();
  // The list's storage goes after the objects, since the loop above still takes them from it.
  context->characters.Free();
  context->playerControlledChar = nullptr;
}
