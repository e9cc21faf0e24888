// The agent object: creation and removal, the movement and rotation model and
// the timer that runs every event of an agent.
#include <cmath>

#include "engine/agent/agentpriv.h"

namespace {
float Wrap(float angle) {
  if (angle > AGENT_PI) return angle - AGENT_TWO_PI;
  if (angle < -AGENT_PI) return angle + AGENT_TWO_PI;
  return angle;
}
// An event time of 0 means none and is never due, and an event exactly at the given time already
// counts as due.
bool Due(uint32_t eventTime, uint32_t time) { return eventTime && TimeDiff(eventTime, time) <= 0; }
}  // namespace

// --- creation and removal

CAgent::CAgent(uint32_t world, const AgentCreateInfo& info)
    : m_classData(info.classData),
      m_agentDef(info.agentDef),
      m_flags(info.flags),
      m_world(world),
      m_maxSpeed(info.maxSpeed),
      m_moveSpeed(info.moveSpeed),
      m_facing(info.facing),
      m_facingCode(info.facingCode),
      m_boundingRadius(info.boundingRadius),
      m_teamToken(info.teamToken),
      m_teamRadius(info.teamRadius) {
  // The timer key doubles as the agent id that Id() returns.
  m_key2 = info.agent;
  ASSERTMSG(m_teamRadius <= m_boundingRadius, "m_teamRadius <= m_boundingRadius");
}

CAgent* AgentCreate(uint32_t world, const AgentCreateInfo& info) {
  AgentContext* c = AgentGetContext();
  AgentWorld& w = c->world[world];
  uint32_t id = info.agent;
  ASSERTMSG(id, "agent");
  CAgent* a = new CAgent(world, info);
  TArray<CAgent*>& array = w.agentArray;
  // The id is the array index, so the array grows to id + 1 and the new slots are nulled;
  // otherwise the check for an occupied slot would read whatever they held.
  if (array.Count() <= id) {
    unsigned old = array.Count();
    array.SetCount(id + 1);
    for (unsigned i = old; i <= id; ++i) array[i] = nullptr;
  }
  ASSERTMSG(!array[id], "!array[agent]");
  array[id] = a;
  AgentTrackRegister(id);
  // Only the synchronised twin runs the class factory and registers a callback, so creating the
  // local twin neither registers again nor posts a second creation notice.
  if (world == WORLD_SYNC) {
    ASSERTMSG(info.agentDef < AGENT_MAX_DEF_COUNT, "agentDef < arrsize(context->def)");
    AgentClassFactory factory = c->def[info.agentDef].classFactoryFunc;
    ASSERTMSG(factory, "context->def[agentDef].classFactoryFunc");
    AgentNotifyProc callback = nullptr;
    void* instance = nullptr;
    float radii[3] = {0, 0, 0};
    uint32_t masks[3] = {0, 0, 0};
    factory(id, info.classData, 0, &callback, &instance, radii, masks);
    // A client has no visibility rings: the pair matrix stays empty.
    ASSERTMSG(!radii[0], "context->contextType.IsServer() || !visibilityRadius[0]");
    AgentNotifyRegister(id, callback, instance);
    AgentNotifyPost(AGENT_NOTICE_CREATED, id, 0, 0);
  }
  // An agent with an invalid point stays in the array but out of the world, with no cells, events
  // or timer.
  if (!AgentPointIsValid(info.point)) return a;
  a->m_flags |= INTERNAL_FLAG_IN_WORLD;
  a->m_point = info.point;
  // A non-zero stop time means the agent is created in the middle of a segment, so the segment's
  // fields are taken over instead of being computed by StartSegment.
  if (info.timeStopMovement) {
    a->m_detourCount = info.detourCount;
    a->m_velocity = info.velocity;
    a->m_segmentPoint = info.segmentPoint;
    a->m_targetPoint = info.targetPoint;
    a->m_targetAgent = info.targetAgent;
    a->m_timeStopMovement = info.timeStopMovement;
    // When the segment ends somewhere other than the target, the flag makes OnTimer start another
    // segment there instead of reporting an arrival.
    if (info.targetPoint.x != info.segmentPoint.x || info.targetPoint.y != info.segmentPoint.y ||
        info.targetPoint.plane != info.segmentPoint.plane)
      a->m_flags |= INTERNAL_FLAG_DETOUR;
  }
  if (info.timeStopRotation) a->m_timeStopRotation = info.timeStopRotation;
  // The point and velocity hold for this reference time, so it must be set before ProjectPosition
  // works out where the agent is now.
  a->m_timeRef = info.timeRef;
  uint32_t t = a->Clock();
  AgentPoint p = a->ProjectPosition(t);
  a->UpdateCells(t, p);
  // Both events are made due at once, so the first obstacle and contact checks run from OnTimer
  // and not inside the creation.
  a->m_timeObstacleEvent = t;
  a->m_timeRadiusEvent = t;
  a->UpdateNeighbourEvents(t, p, true, false);
  a->Reschedule(t);
  return a;
}

// Expects RemoveFromWorld to have run first: it clears the in-world flag, updates the cells and
// sets the destroying flag, all of which are asserted here.
CAgent::~CAgent() {
  ASSERTMSG(m_flags & INTERNAL_FLAG_DESTROYING, "m_flags & INTERNAL_FLAG_DESTROYING");
  ASSERTMSG(!(m_flags & INTERNAL_FLAG_IN_WORLD), "!(m_flags & INTERNAL_FLAG_IN_WORLD)");
  AgentContext* c = AgentGetContext();
  AgentNotifyUnregister(Id());
  TArray<CAgent*>& array = c->world[m_world].agentArray;
  ASSERTMSG(array[Id()] == this, "context->world[m_world].agentArray[agent] == this");
  array[Id()] = nullptr;
  AgentTrackUnregister(Id());
  // The cell map must not keep the id of a deleted agent.
  ASSERT(m_cellRect[0].x0 == m_cellRect[0].x1 || m_cellRect[0].y0 == m_cellRect[0].y1);
  ASSERT(m_cellRect[1].x0 == m_cellRect[1].x1 || m_cellRect[1].y0 == m_cellRect[1].y1);
}

// A second call does nothing, because the destroying flag is set at the end of the first.
void CAgent::RemoveFromWorld() {
  if (Destroying()) return;
  AgentPoint p = m_point;
  if (AgentPointIsValid(p)) p = ProjectPosition(Clock());
  // Cleared before SetPosition, so that the cell, contact and neighbour updates it runs already
  // see an agent outside the world. The destructor asserts that both cell rectangles are empty.
  m_flags &= ~INTERNAL_FLAG_IN_WORLD;
  SetPosition(p);
  if (m_world == WORLD_SYNC) AgentNotifyPost(AGENT_NOTICE_REMOVED, Id(), 0, 0);
  m_flags |= INTERNAL_FLAG_DESTROYING;
}

uint32_t CAgent::Clock() const { return AgentGetContext()->world[m_world].timerQueue.time; }

// Sends a notice for the local twin only and then zeroes the caller's parameter, so a value such
// as m_moveParam is reported once and later notices carry 0.
void CAgent::Post(uint32_t code, uint32_t other, uint32_t* param) {
  if (m_world != WORLD_LOCAL) return;
  AgentNotifyPost(code, Id(), other, *param);
  *param = 0;
}

// --- position

AgentPoint CAgent::ProjectPosition(uint32_t time) const {
  // Extrapolates in a straight line from m_point at m_timeRef. The time may not lie past the end
  // of the segment; PositionAt handles that case.
  ASSERTMSG(AgentPointIsValid(m_point), "m_point.position != AGENT_INVALID_POSITION");
  ASSERTMSG(!m_timeStopMovement || TimeDiff(m_timeStopMovement, time) >= 0,
            "!m_timeStopMovement || ((int)(m_timeStopMovement - time) >= 0)");
  float dt = float(TimeDiff(time, m_timeRef));
  // The factor is applied to the velocity before the time, and regrouping could change the last
  // bits that GetSyncCheck compares. At 300 units a second, 500 ms give 300 * 0.001 * 500 = 150
  // units.
  AgentPoint p = {m_point.x + (m_velocity.x * AGENT_MS_TO_S) * dt,
                  m_point.y + (m_velocity.y * AGENT_MS_TO_S) * dt, m_point.plane, 0};
  // The order is lowest x, lowest y, highest x, highest y.
  const float* dims = AgentGetContext()->worldDims;
  p.x = MathMinFloat(MathMaxFloat(p.x, dims[0]), dims[2]);
  p.y = MathMinFloat(MathMaxFloat(p.y, dims[1]), dims[3]);
  return p;
}

AgentPoint CAgent::PositionAt(uint32_t time) const {
  // From the stop time on, the stored end point is returned: the duration was cut to whole
  // milliseconds, so a projection could fall slightly short of it.
  if (m_timeStopMovement && TimeDiff(time, m_timeStopMovement) >= 0) return m_segmentPoint;
  return ProjectPosition(time);
}

// Moves the stored state up to the present. Movement and rotation share m_timeRef, so both must be
// brought forward together, and the reference changes last because both calculations still need
// the old one.
void CAgent::Update() {
  uint32_t t = Clock();
  if (IsMoving()) {
    m_point = ProjectPosition(t);
    AgentGetContext()->world[m_world].map.CheckPoint(m_point);
  }
  if (IsRotating()) {
    m_facingAngle = AngleAt(t);
    m_facing = {std::cos(m_facingAngle), std::sin(m_facingAngle)};
  }
  m_timeRef = t;
}

// Combines bit patterns, so the smallest rounding difference shows. It reads m_point as last
// stored, not projected to the clock.
uint32_t CAgent::GetSyncCheck() const {
  return std::bit_cast<uint32_t>(m_point.x) ^ std::bit_cast<uint32_t>(m_point.y) ^ m_point.plane ^
         std::bit_cast<uint32_t>(m_velocity.x) ^ std::bit_cast<uint32_t>(m_velocity.y);
}

// --- segments

void CAgent::StartSegment(const AgentPoint& s, bool viaDetour, bool turn) {
  ASSERTMSG(AgentPointIsValid(s), "segmentPoint.position != AGENT_INVALID_POSITION");
  ASSERTMSG(AgentPointIsValid(m_point), "m_point.position != AGENT_INVALID_POSITION");
  AgentGetContext()->world[m_world].map.CheckPoint(s);
  // Brings m_point to the present under the old velocity, so the new segment starts where the
  // agent really is.
  Update();
  uint32_t t0 = m_timeRef;
  // Without the persistent flag a new segment drops a running rotation, and no notice is posted
  // for it.
  if (!(m_flags & AGENT_FLAG_PERSISTENT_ROTATION)) {
    m_rotationRate = 0;
    m_targetAngle = 0;
    m_timeStopRotation = 0;
  }
  if (viaDetour) {
    m_flags |= INTERNAL_FLAG_DETOUR;
  } else {
    m_flags &= ~INTERNAL_FLAG_DETOUR;
    m_detourCount = 0;
  }
  float dx = s.x - m_point.x, dy = s.y - m_point.y;
  float d2 = dx * dx + dy * dy;
  // Within one unit the agent is put on the point and the timer ends the segment 1 ms later, so
  // arrival still goes through OnTimer. This also keeps a zero distance out of the division below.
  if (d2 <= 1) {
    m_point = s;
    m_segmentPoint = s;
    m_velocity = {0, 0};
    m_timeStopMovement = AgentTimeNonZero(t0 + 1);
    return;
  }
  float speed = m_moveSpeed * m_maxSpeed;
  // Written as a negation so that NaN is caught along with zero and negative speeds.
  if (!(speed > 0) || !std::isfinite(speed)) {
    // An agent without a speed stands where it is and keeps its target, so a new
    // maximum speed moves it on.
    m_velocity = {0, 0};
    m_timeStopMovement = 0;
    m_segmentPoint = AGENT_INVALID_POINT;
    return;
  }
  float d = std::sqrt(d2);
  // A distance of 300 at speed 200 takes 1500 ms.
  float ms = d * 1000 / speed;
  Vec2 dir = {dx / d, dy / d};
  m_velocity = {dir.x * speed, dir.y * speed};
  if (ms <= float(AGENT_MAX_SEGMENT_MS)) {
    m_segmentPoint = s;
    m_timeStopMovement = AgentTimeNonZero(t0 + MathFloorUnsigned(ms));
  } else {
    // Longer than the rounding can time: this segment ends where the agent is
    // after the longest duration, and the timer goes on toward the target.
    float dt = float(AGENT_MAX_SEGMENT_MS);
    m_segmentPoint = {m_point.x + (m_velocity.x * AGENT_MS_TO_S) * dt,
                      m_point.y + (m_velocity.y * AGENT_MS_TO_S) * dt, m_point.plane, 0};
    m_timeStopMovement = AgentTimeNonZero(t0 + AGENT_MAX_SEGMENT_MS);
    // Makes OnTimer start a further segment; without it OnTimer would assert that this point is
    // within one unit of the target.
    m_flags |= INTERNAL_FLAG_DETOUR;
  }
  if (turn) SetFacing(dir, m_facingCode);
  AgentTrackNote(this);
}

// Heads straight for the target with the current speed and facing code, dropping any detour. A
// plane of 0xFFFFFFFF keeps the present one.
void CAgent::MoveTo(const AgentPoint& target, uint32_t targetAgent, uint32_t plane) {
  ASSERTMSG(InWorld(), "m_flags & INTERNAL_FLAG_IN_WORLD");
  m_flags &= ~INTERNAL_FLAG_MOVEMENT_STALE;
  if (plane != 0xFFFFFFFF) m_point.plane = plane;
  m_segmentPoint = target;
  m_targetPoint = target;
  m_targetAgent = targetAgent;
  StartSegment(target, false, true);
  uint32_t t = m_timeRef;
  AgentPoint p = m_point;
  UpdateCells(t, p);
  CheckObstacles(t, p);
  CheckContacts(t, p, true, false);
  UpdateNeighbourEvents(t, p, true, false);
  // Comes last because it reads the stored event times, which the steps above may change.
  Reschedule(t);
}

// Ends the movement without a notice. Cells, contacts and the timer are left to the caller, as
// SetPosition does it.
void CAgent::Place(const AgentPoint& point) {
  ASSERTMSG(AgentPointIsValid(point), "point.position != AGENT_INVALID_POSITION");
  Update();
  m_velocity = {0, 0};
  // Must be copied before the target is cleared: OnTimer passes m_targetPoint itself by reference,
  // and the other order would put the agent at the invalid point.
  m_point = point;
  m_segmentPoint = AGENT_INVALID_POINT;
  m_targetPoint = AGENT_INVALID_POINT;
  m_targetAgent = 0;
  m_timeCellEvent = 0;
  m_timeObstacleEvent = 0;
  m_timeStopMovement = 0;
  AgentTrackNote(this);
}

void CAgent::SetPosition(const AgentPoint& point) {
  uint32_t t = Clock();
  if (IsMoving()) {
    Place(point);
  } else {
    // A standing agent keeps its target and its m_timeRef, so a waiting move can still go on and a
    // running rotation is not disturbed.
    m_point = point;
    AgentTrackNote(this);
  }
  UpdateCells(t, m_point);
  m_timeObstacleEvent = 0;
  CheckContacts(t, m_point, true, true);
  UpdateNeighbourEvents(t, m_point, true, true);
  Reschedule(t);
}

// Posts the notice even for an agent that stands. The timer is not rescheduled, so it may still
// fire at the old time; OnTimer then finds no segment end and sorts out the queue.
void CAgent::Stop() {
  if (!InWorld()) return;
  Post(AGENT_NOTICE_STOPPED, 0, &m_moveParam);
  Update();
  Place(m_point);
  ASSERTMSG(m_timeRef == Clock(), "time == context->world[m_world].timerQueue.GetTime()");
  UpdateNeighbourEvents(m_timeRef, m_point, true, false);
}

void CAgent::SetMaxSpeed(float speed) {
  ASSERTMSG(speed >= 0, "maxSpeed >= 0");
  Update();
  m_maxSpeed = speed;
  // The target is also valid for an agent halted by zero speed, so raising the speed from 0 to 200
  // sets it walking again. No valid target means only the number changes.
  if (InWorld() && AgentPointIsValid(m_targetPoint)) MoveTo(m_targetPoint, m_targetAgent, 0xFFFFFFFF);
}

void CAgent::SetSpeedFacing(float moveSpeed, uint32_t facingCode) {
  ASSERTMSG(moveSpeed >= AGENT_MIN_MOVE_SPEED, "moveSpeed >= AGENT_MIN_MOVE_SPEED");
  ASSERTMSG(moveSpeed <= AGENT_MAX_MOVE_SPEED, "moveSpeed <= AGENT_MAX_MOVE_SPEED");
  ASSERTMSG(!(facingCode & ~AGENT_FACING_MASK), "!(facing & ~AGENT_FACING_MASK)");
  ASSERTMSG(InWorld(), "m_flags & INTERNAL_FLAG_IN_WORLD");
  // Takes effect with the next segment, so ResyncFrom calls this before MoveTo.
  m_moveSpeed = moveSpeed;
  m_facingCode = facingCode;
  m_flags |= INTERNAL_FLAG_MOVEMENT_STALE;
}

void CAgent::SetFlags(uint32_t flags) {
  ASSERTMSG(InWorld(), "m_flags & INTERNAL_FLAG_IN_WORLD");
  uint32_t old = m_flags;
  // The internal bits are kept from the old value, whatever the caller passes for them.
  m_flags = (flags & ~AGENT_INTERNAL_FLAGS) | (old & AGENT_INTERNAL_FLAGS);
  // Only a change of visibility needs new cells and contacts here; other flags are just stored.
  if (!((old ^ m_flags) & AGENT_FLAG_INVISIBLE)) return;
  if (!IsMoving()) {
    SetPosition(m_point);
    return;
  }
  // A walking agent keeps walking: its cells and events are recomputed where it is.
  Update();
  uint32_t t = m_timeRef;
  UpdateCells(t, m_point);
  CheckObstacles(t, m_point);
  CheckContacts(t, m_point, true, true);
  UpdateNeighbourEvents(t, m_point, true, true);
  Reschedule(t);
}

void CAgent::SetTeamToken(uint32_t token) {
  m_teamToken = token;
  // Post zeroes what it is given, so it gets a copy; passing m_teamToken would erase the team.
  uint32_t param = token;
  Post(AGENT_NOTICE_TEAM, 0, &param);
}

// --- facing and rotation

void CAgent::SetFacing(const Vec2& d, uint32_t code) {
  Vec2 v;
  switch (code) {
    case 1: v = {d.x, d.y}; break;
    case 2: v = {2 * d.x + d.y, 2 * d.y - d.x}; MathVec2NormalizeFast(&v); break;
    case 3: v = {2 * d.x - d.y, d.x + 2 * d.y}; MathVec2NormalizeFast(&v); break;
    case 4: v = {-d.x, -d.y}; break;
    case 5: v = {d.y - d.x, -d.x - d.y}; MathVec2NormalizeFast(&v); break;
    case 6: v = {-d.x - d.y, d.x - d.y}; MathVec2NormalizeFast(&v); break;
    case 7: v = {d.y, -d.x}; break;
    case 8: v = {-d.y, d.x}; break;
    default: return;  // 0 and 9..15 leave the facing as it is
  }
  // Infinity marks the cached angle as unknown, so CurrentAngle derives it again from the new
  // vector.
  m_facingAngle = AGENT_INFINITY;
  m_facing = v;
}

float CAgent::CurrentAngle() {
  if (m_facingAngle == AGENT_INFINITY) m_facingAngle = std::atan2(m_facing.y, m_facing.x);
  return m_facingAngle;
}

float CAgent::AngleAt(uint32_t time) {
  float a0 = CurrentAngle();
  if (!IsRotating()) return a0;
  // Takes the shorter way round: from 3.0 to -3.0 the difference -6 wraps to about 0.28, a
  // positive turn. An infinite target stays infinite and its sign alone picks the direction.
  float diff = Wrap(m_targetAngle - a0);
  float rate = diff >= 0 ? m_rotationRate : -m_rotationRate;
  // The remainder is less than one full turn either way, which is what Wrap needs.
  float a = std::fmod(a0 + float(TimeDiff(time, m_timeRef)) * rate * AGENT_MS_TO_S, AGENT_TWO_PI);
  return Wrap(a);
}

Vec2 CAgent::DirectionAt(uint32_t time) {
  if (!IsRotating()) return m_facing;
  // Limited to the end of the rotation, since AngleAt would otherwise turn on past the target.
  uint32_t at = TimeIsBefore(m_timeStopRotation, time) ? m_timeStopRotation : time;
  float a = AngleAt(at);
  return {std::cos(a), std::sin(a)};
}

void CAgent::Rotate(float targetAngle, float rate) {
  ASSERTMSG(InWorld(), "m_flags & INTERNAL_FLAG_IN_WORLD");
  if (IsMoving() && !(m_flags & AGENT_FLAG_PERSISTENT_ROTATION)) return;
  // A rate that is not a positive number starts nothing.
  if (!(rate > 0) || !std::isfinite(rate) || std::isnan(targetAngle)) return;
  m_targetAngle = targetAngle;
  m_rotationRate = rate;
  Update();
  uint32_t duration;
  if (std::isinf(targetAngle)) {
    // An infinite target means turning without a goal, so the end is set about six days ahead.
    duration = 0x1FFFFFFF;
  } else {
    // Turning from 3.0 to -3.0 at rate 1 covers about 0.283 and lasts 283 ms.
    float ms = std::fabs(Wrap(targetAngle - CurrentAngle())) * 1000 / rate;
    duration = ms < float(AGENT_MAX_SEGMENT_MS) ? MathFloorUnsigned(ms) : AGENT_MAX_SEGMENT_MS;
  }
  m_timeStopRotation = AgentTimeNonZero(m_timeRef + duration);
  Reschedule(m_timeRef);
}

void CAgent::StopRotation() {
  if (!InWorld()) return;
  Post(AGENT_NOTICE_ROTATION_STOPPED, 0, &m_rotateParam);
  // Must run before the rate is cleared, or the turn made since m_timeRef would be lost.
  Update();
  m_rotationRate = 0;
  m_targetAngle = 0;
  m_timeStopRotation = 0;
}

// --- the timer

void CAgent::Reschedule(uint32_t t) {
  uint32_t d = AGENT_NO_TIME;
  // The subtraction is unsigned, so a time already past becomes a huge delay and is passed over.
  if (m_timeStopMovement && m_timeStopMovement - t < 0x20000000) d = m_timeStopMovement - t;
  if (m_timeStopRotation && m_timeStopRotation - t <= d) d = m_timeStopRotation - t;
  for (uint32_t event : {m_timeCellEvent, m_timeObstacleEvent, m_timeRadiusEvent}) {
    if (!event) continue;
    // Rounds the event up to the end of its 64 ms block, so nearby events share one firing: an
    // event at 1000 fires at 1023. Movement and rotation ends are not rounded.
    uint32_t c = (event | 63) - t;
    if (c < d) d = c;
  }
  AgentTimerQueue& queue = AgentGetContext()->world[m_world].timerQueue;
  if (!m_timeStopMovement && !m_timeStopRotation && !m_timeCellEvent && !m_timeObstacleEvent &&
      !m_timeRadiusEvent) {
    if (IsLinked()) queue.heap.Remove(this);
    return;
  }
  // Taken out before the priority changes, because altering the key of a queued element would
  // break the heap's order.
  if (IsLinked()) queue.heap.Remove(this);
  m_priority = int32_t(t + d);
  AgentTimerInsert(&queue, this);
}

void CAgent::OnTimer() {
  // A speed change without a new move (server message 0x2b) leaves the movement
  // stale: the segment keeps its velocity until the next MoveTo.
  ASSERTMSG(IsLinked(), "IsLinked()");
  uint32_t t = Clock();
  ASSERTMSG(t, "time");
  uint32_t e = m_timeStopMovement;
  // Exact equality is enough, because Reschedule puts the timer on the unrounded stop time.
  bool segmentEnd = e && t == e;
  AgentPoint p = PositionAt(t);
  if (segmentEnd) {
    ASSERT(AgentPointIsValid(p));
    ASSERT(AgentPointIsValid(m_segmentPoint));
    ASSERT(AgentPointIsValid(m_targetPoint));
    if (!(m_flags & INTERNAL_FLAG_DETOUR)) {
      float dx = m_targetPoint.x - p.x, dy = m_targetPoint.y - p.y;
      ASSERTMSG(dx * dx + dy * dy <= 1.0f,
                "MathMagnitudeSq(m_targetPoint.position - point.position) <= SQ(1.0f)");
      Place(m_targetPoint);
      Post(AGENT_NOTICE_ARRIVED, 0, &m_moveParam);
    } else {
      // The detour point is reached: go on to the real target without changing the facing. This
      // clears the detour flag and count.
      StartSegment(m_targetPoint, false, false);
    }
    // Both branches may have moved the agent, so the checks below need the new point.
    p = m_point;
  }
  if (m_timeStopRotation && t == m_timeStopRotation) {
    // A finite rotation lands exactly on its target, free of rounding. The angle is read before
    // the stop time is cleared, as AngleAt returns the old angle once nothing rotates.
    float angle = std::isinf(m_targetAngle) ? AngleAt(t) : m_targetAngle;
    m_timeStopRotation = 0;
    Update();
    m_facingAngle = angle;
    m_facing = {std::cos(angle), std::sin(angle)};
    m_rotationRate = 0;
    m_targetAngle = 0;
    Post(AGENT_NOTICE_ROTATION_DONE, 0, &m_rotateParam);
  }
  // Each stage feeds the next: new cells force an obstacle check, and either one forces a contact
  // check. The end of a segment runs them all.
  bool cells = (Due(m_timeCellEvent, t) || segmentEnd) ? UpdateCells(t, p) : false;
  bool obst = (Due(m_timeObstacleEvent, t) || segmentEnd || cells) ? CheckObstacles(t, p) : false;
  bool res;
  // CheckContacts stands left of the operator so that it runs even when the obstacle check was
  // already true.
  if (Due(m_timeRadiusEvent, t) || segmentEnd)
    res = CheckContacts(t, p, true, false) || obst;
  else if (cells)
    res = CheckContacts(t, p, obst, false) || obst;
  else if (obst)
    res = CheckContacts(t, p, true, false) || obst;
  else
    res = false;
  if (segmentEnd)
    UpdateNeighbourEvents(t, p, true, false);
  else if (cells)
    UpdateNeighbourEvents(t, p, res, false);
  else if (res)
    UpdateNeighbourEvents(t, p, true, false);
  Reschedule(t);
}

// --- re-synchronisation of a local twin

void CAgent::ResyncFrom(CAgent* twin, bool withRotation) {
  uint32_t ts = twin->Clock();
  uint32_t t = Clock();
  if (IsMoving()) Stop();
  if (AgentPointIsValid(twin->m_point)) {
    // The twin is evaluated at this agent's clock, which may differ from its own; past the end of
    // its segment the end point is used.
    AgentPoint p = twin->m_timeStopMovement && TimeDiff(t, twin->m_timeStopMovement) >= 0
                       ? twin->m_segmentPoint
                       : twin->ProjectPosition(t);
    ASSERTMSG(AgentPointIsValid(p), "syncPoint.position != AGENT_INVALID_POSITION");
    SetPosition(p);
    // The move is taken over only if this clock is not behind the twin's and the twin's segment
    // has not ended by then.
    if (twin->IsMoving() && TimeDiff(t, ts) >= 0 && TimeDiff(twin->m_timeStopMovement, t) >= 0 &&
        InWorld()) {
      SetSpeedFacing(twin->m_moveSpeed, twin->m_facingCode);
      MoveTo(twin->m_targetPoint, twin->m_targetAgent, 0xFFFFFFFF);
    }
  }
  if (!withRotation) return;
  if (IsRotating() && InWorld()) StopRotation();
  uint32_t at = twin->IsRotating() && TimeIsBefore(twin->m_timeStopRotation, t)
                    ? twin->m_timeStopRotation
                    : t;
  float a = twin->AngleAt(at);
  m_facingAngle = a;
  m_facing = {std::cos(a), std::sin(a)};
  if (twin->IsRotating() && TimeDiff(t, ts) >= 0 && TimeDiff(twin->m_timeStopRotation, t) >= 0 &&
      InWorld())
    Rotate(twin->m_targetAngle, twin->m_rotationRate);
}
