// Cells, map obstacles and contacts between agents: each agent computes when its
// next cell crossing, obstacle and contact can happen, and its timer runs then.
#include <cmath>

#include "engine/agent/agentpriv.h"

namespace {
// Calls visit(id) for every set bit of the set, in increasing id order; visit
// returns true to restart from the first bit.
template <class Visit>
void ForEachId(const CBitArray& set, Visit visit) {
  // The second argument is the word to start in and the third masks off that word's low bits, so
  // word 0 with a full mask searches the whole set.
  int bit = BitArrayFindSet(set, 0, ~0u);
  while (bit >= 0) {
    if (visit(uint32_t(bit))) {
      // The restart walks the same set again, not a new query, so visit has to judge each id by
      // the agents' current state.
      bit = BitArrayFindSet(set, 0, ~0u);
      continue;
    }
    // After bit 37 the search resumes at 38: word 1 with its low six bits masked off. After the
    // set's last bit it ends before asking for a word past the end.
    unsigned next = unsigned(bit) + 1;
    if (next >= set.Words() * 32) break;
    bit = BitArrayFindSet(set, next >> 5, ~0u << (next & 31));
  }
}

// The far edges are exclusive in cells, so multiplying gives the outer border: {0, 0, 1, 1}
// becomes 0 to 2048 on both axes.
MapSearchRect RectInWorldUnits(const AgentCellRect& rect) {
  return {rect.x0 * CELL_SIZE, rect.y0 * CELL_SIZE, rect.x1 * CELL_SIZE, rect.y1 * CELL_SIZE};
}

AgentPoint PositionOf(const CAgent* other, uint32_t time) { return other->ProjectPosition(time); }

float Dot(float ax, float ay, float bx, float by) { return ax * bx + ay * by; }

// Fast-normalised dot product of two directions.
float DirDot(Vec2 a, Vec2 b) {
  MathVec2NormalizeFast(&a);
  MathVec2NormalizeFast(&b);
  return MathVec2Dot(a, b);
}

// Milliseconds until an event s seconds ahead, at most the cap, rounded up.
uint32_t EventMs(float seconds) {
  // The cap is applied to the float, so an infinite time becomes the cap before it reaches the
  // rounding.
  float ms = seconds * 1000;
  if (ms > float(AGENT_EVENT_CAP_MS)) ms = float(AGENT_EVENT_CAP_MS);
  return MathCeilUnsigned(ms);
}

CAgent* Candidate(uint32_t world, uint32_t id) {
  ASSERTMSG(id, "index");
  CAgent* checkPtr = AgentFind(world, id);
  ASSERTMSG(checkPtr, "checkPtr");
  return checkPtr;
}
}  // namespace

// Solves |r + v*s|^2 = contactSq for the earlier s, with dot = r.v. For 10000, 100, -1000, 900: c
// is 9100, disc is 1000000 - 910000 = 90000, and s is (1000 - 300) / 100 = 7 seconds. A path that
// just grazes the circle (disc 0) counts as no contact.
float AgentTimeToContact(float distSq, float relSpeedSq, float dot, float contactSq) {
  if (relSpeedSq == 0) return AGENT_INFINITY;
  float c = distSq - contactSq;
  // Both callers handle distSq <= contactSq themselves, so overlapping circles don't get here.
  // With c >= 0 the two roots share a sign, and a negative one means the agents are moving apart.
  ASSERTMSG(c >= 0, "c >= 0");
  float disc = dot * dot - c * relSpeedSq;
  if (disc <= 0) return AGENT_INFINITY;
  float s = (-dot - std::sqrt(disc)) / relSpeedSq;
  return s >= 0 ? s : AGENT_INFINITY;
}

// Two agents of one definition have R0 values that add up to the largest reach in ContactRadiusSq:
// both bounding radii plus the definition's radius once.
float CAgent::R0() const {
  return AgentGetContext()->def[m_agentDef].radius * 0.5f + m_boundingRadius;
}

// The result is squared for comparison with squared distances, and it is the same from either
// side. The closer team spacing is dropped as soon as one of the two targets the other.
float CAgent::ContactRadiusSq(const CAgent* other) const {
  float r;
  if (m_agentDef != other->m_agentDef) {
    r = m_boundingRadius + other->m_boundingRadius;
  } else if (m_teamToken && m_teamToken == other->m_teamToken && m_targetAgent != other->Id() &&
             other->m_targetAgent != Id()) {
    r = 2 * MathMinFloat(m_teamRadius, other->m_teamRadius);
  } else {
    r = m_boundingRadius + other->m_boundingRadius + AgentGetContext()->def[m_agentDef].radius;
  }
  return r * r;
}

// Link 0 is where others look for obstacles in their way, link 1 where a mover looks for agents to
// tell. Without a valid point in the world both rectangles stay empty, so Move takes the agent out
// of the cells.
bool CAgent::UpdateCells(uint32_t t, const AgentPoint& point) {
  m_timeCellEvent = 0;
  m_cellPoint = point;
  bool events = AgentPointIsValid(point) && InWorld();
  bool invisible = (m_flags & AGENT_FLAG_INVISIBLE) != 0;
  AgentCellRect rect[LINKS] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
  float r0 = R0(), r1 = R1();
  if (events) {
    if (!invisible) rect[0] = AgentMapCircleRect(point, r0);
    rect[1] = AgentMapCircleRect(point, r1);
  }
  CAgentMap& map = AgentGetContext()->world[m_world].map;
  bool changed = false;
  // Move stands to the left of ||, so link 1 is still moved when link 0 has already changed.
  for (unsigned link = 0; link < LINKS; ++link)
    changed = map.Move(link, Id(), &m_cellRect[link], rect[link]) || changed;
  if (!events) return changed;
  // Time until the circle reaches the far border of its rectangle on each axis.
  // A circle already past that border has a rectangle that saturated at the cell
  // map's last cell (a radius from the server far larger than the map): that
  // border never moves, so it asks for no event. Taken as 0 it gave an event
  // every 64 ms for as long as the agent moved, which made one long advance of
  // the clock run for minutes; it now waits for the event cap like a far border.
  auto beyond = [](float b) { return b < 0 ? AGENT_INFINITY : b; };
  // At position 1000 with r0 38, hi0 1 and velocity 200, the border is 2048 - 1038 = 1010 units
  // away, which gives 5050 ms. An axis without velocity returns false and leaves out unset.
  auto axisMs = [&](float position, float velocity, int lo0, int hi0, int lo1, int hi1,
                    uint32_t* out) {
    if (velocity == 0) return false;
    float b = AGENT_INFINITY;
    // An invisible agent's link 0 rectangle is empty and has no border to reach, so link 1 alone
    // decides.
    if (!invisible)
      b = beyond(velocity > 0 ? hi0 * CELL_SIZE - (position + r0)
                              : (position - r0) - lo0 * CELL_SIZE);
    float b1 =
        beyond(velocity > 0 ? hi1 * CELL_SIZE - (position + r1) : (position - r1) - lo1 * CELL_SIZE);
    b = MathMinFloat(b, b1);
    float ms = b * 1000 / std::fabs(velocity);
    if (ms > float(AGENT_EVENT_CAP_MS)) ms = float(AGENT_EVENT_CAP_MS);
    *out = AgentTimeNonZero(MathCeilUnsigned(ms));
    return true;
  };
  uint32_t tx = 0, ty = 0;
  bool mx = axisMs(point.x, m_velocity.x, rect[0].x0, rect[0].x1, rect[1].x0, rect[1].x1, &tx);
  bool my = axisMs(point.y, m_velocity.y, rect[0].y0, rect[0].y1, rect[1].y0, rect[1].y1, &ty);
  if (mx || my) {
    // tx and ty hold a time only if their axis moves, so a standing axis must not enter the
    // minimum as 0.
    uint32_t d = !mx ? ty : !my ? tx : (tx < ty ? tx : ty);
    m_timeCellEvent = AgentTimeNonZero(t + d);
  }
  return changed;
}

// Repeats the query with the current velocity until the next obstacle is at least 1 ms ahead or
// out of range. Returns true if an obstacle was met right here, even when the course then stayed
// as it was.
bool CAgent::CheckObstacles(uint32_t t, const AgentPoint& point) {
  if ((m_velocity.x == 0 && m_velocity.y == 0) || !(m_flags & AGENT_FLAG_COLLIDE)) {
    m_timeObstacleEvent = 0;
    return false;
  }
  bool result = false;
  uint32_t ms = 0;
  bool found;
  for (;;) {
    AgentPoint centre;
    float obstacleRadius;
    float s = MapQueryPathObstacle(point, m_velocity, m_boundingRadius,
                                   RectInWorldUnits(m_cellRect[0]), &centre, &obstacleRadius);
    ASSERTMSG(s >= 0, "timeToEvent >= 0");
    ASSERTMSG(s == AGENT_INFINITY || !AgentSamePosition(m_point, centre),
              "(timeToEvent == (float)HUGE_VAL) || (m_point.position != obstacleCenter)");
    // No segment lasts longer than the rounding's range, so a later obstacle
    // is looked at again when the segment ends.
    float sms = s * 1000;
    found = sms <= float(AGENT_MAX_SEGMENT_MS);
    ms = found ? MathRoundUnsigned(sms) : 0;
    if (!found || ms != 0) break;
    result = true;
    float reach = m_boundingRadius + obstacleRadius;
    float combined = reach * reach;
    float tx = m_targetPoint.x - centre.x, ty = m_targetPoint.y - centre.y;
    // A target inside the obstacle's reach can't be walked to, so the move ends here instead of
    // using up detours.
    if (!(m_flags & AGENT_FLAG_ALWAYS_DETOUR) && combined > tx * tx + ty * ty) {
      Post(AGENT_NOTICE_STOPPED, 0, &m_moveParam);
      Place(point);
      continue;
    }
    // The count goes up before Detour is asked, so a refused sidestep also uses one of the tries.
    if (m_detourCount++ < AGENT_MAX_DETOURS) {
      AgentPoint detour = Detour(point, centre, combined);
      if (AgentPointIsValid(detour)) {
        StartSegment(detour, true, false);
        // The cell event was timed for the old velocity and has to be computed again for the new
        // segment.
        UpdateCells(t, point);
        continue;
      }
    }
    m_timeObstacleEvent = 0;
    return true;
  }
  m_timeObstacleEvent = found ? AgentTimeNonZero(t + ms) : 0;
  return result;
}

// Steps sideways until the agent is r + 10 from the centre, measured across its line to the
// target. From (1000, 1000) to (3000, 1000) with a centre at (1029, 1012) and r 30, d is -12, so
// the step is 28 towards -y, to (1000, 972).
AgentPoint CAgent::Detour(const AgentPoint& from, const AgentPoint& c, float contactSq) {
  ASSERTMSG(AgentPointIsValid(m_targetPoint), "m_targetPoint.position != AGENT_INVALID_POSITION");
  ASSERTMSG(!AgentSamePosition(m_targetPoint, from), "m_targetPoint.position != point.position");
  float tcx = m_targetPoint.x - c.x, tcy = m_targetPoint.y - c.y;
  if (tcx * tcx + tcy * tcy < contactSq) return AGENT_INVALID_POINT;
  Vec2 n = {m_targetPoint.y - from.y, from.x - m_targetPoint.x};
  float inv = n.x * n.x + n.y * n.y;
  MathInvSqrt(inv);
  n = {n.x * inv, n.y * inv};
  float d = Dot(n.x, n.y, c.x - from.x, c.y - from.y);
  float r = contactSq;
  MathSqrt(r);
  ASSERTMSG(r + 1.0f >= d, "MathSqrt(combinedRadiusSq) + 1.0f >= distFromLine");
  // The sign of d tells on which side of the line the centre lies, and the step goes to the other
  // side. A centre exactly on the line counts as d >= 0.
  Vec2 side = d >= 0 ? Vec2{-m_velocity.y, m_velocity.x} : Vec2{m_velocity.y, -m_velocity.x};
  MathVec2NormalizeFast(&side);
  float step = r + 10 - std::fabs(d);
  AgentPoint detour = {from.x + side.x * step, from.y + side.y * step, from.plane, 0};
  // A sidestep off the world is none.
  const float* dims = AgentGetContext()->worldDims;
  // Written as a negated test so that a NaN coordinate is refused too.
  if (!(detour.x >= dims[0] && detour.x <= dims[2] && detour.y >= dims[1] && detour.y <= dims[3]))
    return AGENT_INVALID_POINT;
  if (!MapIsPathPointValid(detour) || !IsPathClear(from, detour)) return AGENT_INVALID_POINT;
  MapPoint walk[4];
  unsigned count = 0;
  MapQueryPathDir(from, {detour.x - from.x, detour.y - from.y}, 1, 4, &count, walk);
  // The sidestep must stay on the starting plane at every point the walk reports.
  for (unsigned i = 0; i < count; ++i)
    if (walk[i].plane != from.plane) return AGENT_INVALID_POINT;
  return detour;
}

// Finds the earliest contact with a visible agent ahead and acts at once on one already within
// reach. Without recalcAll the stored event stays as the limit, and just an earlier contact
// replaces it.
bool CAgent::CheckContacts(uint32_t t, const AgentPoint& point, bool recalcAll, bool force) {
  ASSERTMSG(recalcAll || !m_timeRadiusEvent || TimeDiff(m_timeRadiusEvent, t) > 0,
            "recalcAll || !m_timeRadiusEvent || ((int)(m_timeRadiusEvent - time) > 0)");
  // The subtraction is unsigned, so a stored event before t would wrap to a huge wait. The
  // assertion above rules that out.
  uint32_t best = (m_timeRadiusEvent && !recalcAll) ? m_timeRadiusEvent - t : AGENT_NO_TIME;
  float horizon = float(best) * AGENT_MS_TO_S;
  bool result = false;
  AgentNeighbourSet scratch;
  const CBitArray& candidates =
      *AgentGetContext()->world[m_world].map.Query(scratch.set, 0, m_cellRect[1]);
  ForEachId(candidates, [&](uint32_t id) {
    if (id == Id()) return false;
    CAgent* other = Candidate(m_world, id);
    ASSERTMSG(!(other->m_flags & AGENT_FLAG_INVISIBLE),
              "!(checkPtr->m_flags & AGENT_FLAG_INVISIBLE)");
    // Read again for each candidate, because an earlier visit may have stopped or turned this
    // agent.
    bool moving = IsMoving() && (m_velocity.x != 0 || m_velocity.y != 0);
    if (!moving || !(m_flags & AGENT_FLAG_COLLIDE) || !(other->m_flags & AGENT_FLAG_COLLIDE))
      return false;
    AgentPoint po = PositionOf(other, t);
    float rx = po.x - point.x, ry = po.y - point.y;
    float vx = other->m_velocity.x - m_velocity.x, vy = other->m_velocity.y - m_velocity.y;
    float dot = Dot(rx, ry, vx, vy);
    if (!(dot <= 0 || force) || AgentSamePosition(po, point)) return false;
    // A dot product above 0.5 means less than about 60 degrees off the course, so agents beside or
    // behind don't block.
    if (!(DirDot(m_velocity, {rx, ry}) > 0.5f)) return false;
    float contactSq = ContactRadiusSq(other);
    float distSq = rx * rx + ry * ry;
    if (distSq <= contactSq) {
      if (id == m_targetAgent) {
        Post(AGENT_NOTICE_ARRIVED, id, &m_moveParam);
      } else {
        // An agent already standing on its target skips the detour, and the && then leaves the
        // count alone.
        if (!AgentSamePosition(m_point, m_targetPoint) && m_detourCount++ < AGENT_MAX_DETOURS) {
          AgentPoint detour = Detour(point, po, contactSq);
          if (AgentPointIsValid(detour)) {
            StartSegment(detour, true, false);
            CheckObstacles(t, point);
            UpdateCells(t, point);
            result = true;
            // The new course may run into an agent already passed over, so the walk starts again
            // from the first id.
            return true;
          }
        }
        Post(AGENT_NOTICE_STOPPED, 0, &m_moveParam);
      }
      Place(point);
      result = true;
      return true;
    }
    float s = AgentTimeToContact(distSq, vx * vx + vy * vy, dot, contactSq);
    if (s < horizon) {
      horizon = s;
      best = AgentTimeNonZero(EventMs(s));
    }
    return false;
  });
  m_timeRadiusEvent = best != AGENT_NO_TIME ? AgentTimeNonZero(t + best) : 0;
  return result;
}

// The mirror of CheckContacts: tells moving neighbours about this agent instead of timing its own
// contacts. Both differences are taken the other way round, so dot has the same sign as there.
void CAgent::UpdateNeighbourEvents(uint32_t t, const AgentPoint& point, bool recalcAll, bool force) {
  bool invisible = (m_flags & AGENT_FLAG_INVISIBLE) != 0;
  if (invisible && !recalcAll) return;
  if (!AgentPointIsValid(point)) return;
  AgentNeighbourSet scratch;
  const CBitArray& candidates =
      *AgentGetContext()->world[m_world].map.Query(scratch.set, 1, m_cellRect[0]);
  ForEachId(candidates, [&](uint32_t id) {
    if (id == Id()) return false;
    // Link 1 holds invisible agents too: they are told of visible agents in their way.
    CAgent* other = Candidate(m_world, id);
    if (!other->IsMoving() || !(m_flags & AGENT_FLAG_COLLIDE) ||
        !(other->m_flags & AGENT_FLAG_COLLIDE))
      return false;
    AgentPoint po = PositionOf(other, t);
    float rx = point.x - po.x, ry = point.y - po.y;
    float vx = m_velocity.x - other->m_velocity.x, vy = m_velocity.y - other->m_velocity.y;
    float dot = Dot(rx, ry, vx, vy);
    if (!(dot <= 0 || force) || AgentSamePosition(po, point)) return false;
    float contactSq = ContactRadiusSq(other);
    float distSq = rx * rx + ry * ry;
    // AgentTimeToContact asserts on overlap, so a neighbour already within reach gets 0 seconds,
    // an event at t.
    float s = distSq <= contactSq ? 0 : AgentTimeToContact(distSq, vx * vx + vy * vy, dot, contactSq);
    // A neighbour's event is moved earlier here but not later. With no event stored, a finite time
    // is enough.
    bool sooner = other->m_timeRadiusEvent
                      ? s < float(TimeDiff(other->m_timeRadiusEvent, t)) * AGENT_MS_TO_S
                      : s != AGENT_INFINITY;
    if (sooner) {
      other->m_timeRadiusEvent = AgentTimeNonZero(t + EventMs(s));
      other->Reschedule(t);
    }
    return false;
  });
}

bool CAgent::IsPathClear(const AgentPoint& from, const AgentPoint& to) {
  AgentContext* c = AgentGetContext();
  uint32_t t = Clock();
  // Detour calls this while CheckContacts is still walking its own scratch set, so the query needs
  // a different set to write to.
  c->world[m_world].map.Query(&c->pathSet, 0, m_cellRect[0]);
  Vec2 dir = {to.x - from.x, to.y - from.y};
  bool blocked = false;
  ForEachId(c->pathSet, [&](uint32_t id) {
    if (id == Id()) return false;
    CAgent* other = Candidate(m_world, id);
    ASSERTMSG(!(other->m_flags & AGENT_FLAG_INVISIBLE),
              "!(checkPtr->m_flags & AGENT_FLAG_INVISIBLE)");
    AgentPoint po = PositionOf(other, t);
    float rx = po.x - from.x, ry = po.y - from.y;
    // Agents count as blocking if they are within contact reach of the start and ahead of it.
    // Those further along the path are left to CheckContacts.
    if (DirDot(dir, {rx, ry}) > 0.5f && rx * rx + ry * ry <= ContactRadiusSq(other)) {
      blocked = true;
      return false;
    }
    return false;
  });
  if (blocked) return false;
  float speed = m_moveSpeed * m_maxSpeed;
  Vec2 velocity = dir;
  MathVec2NormalizeFast(&velocity);
  velocity = {velocity.x * speed, velocity.y * speed};
  AgentPoint centre;
  float obstacleRadius;
  float s = MapQueryPathObstacle(from, velocity, m_boundingRadius, RectInWorldUnits(m_cellRect[0]),
                                 &centre, &obstacleRadius);
  ASSERTMSG(s >= 0, "timeToEvent >= 0");
  ASSERTMSG(s == AGENT_INFINITY || !AgentSamePosition(m_point, centre),
            "(timeToEvent == (float)HUGE_VAL) || (m_point.position != obstacleCenter)");
  // Below half a millisecond CheckObstacles would round the time to 0 and treat the new segment as
  // blocked at once.
  return s >= 0.0005f;
}
