// Tracking: the local clock's rate, the recorded movements of the agents the
// client follows and of the one it controls, and the steering of the local twins
// onto the server's movement.
#include <cmath>

#include "engine/agent/agentpriv.h"
#include "net/msg/msgconn.h"

namespace {
constexpr uint32_t kStallMsg = AGENT_MSG_STALL;
constexpr uint32_t kResumeMsg = AGENT_MSG_RESUME;
constexpr uint32_t kNewNodeMs = 2500;   // a standing record gets a fresh node after this
// The oldest chunk is taken over only when its last node is more than this much older than the
// node about to be made.
constexpr uint32_t kChunkReuseMs = 5000;
// AgentTrackReconcile records an agent again once its newest node is older than this. The value
// lies below kChunkReuseMs, so a record in use is normally renewed before the chunk that holds its
// node may be taken over.
constexpr uint32_t kRefreshMs = 3333;

AgentTrackState& Track() { return AgentGetContext()->track; }

bool SamePoint(const AgentPoint& a, const AgentPoint& b) {
  return a.x == b.x && a.y == b.y && a.plane == b.plane;
}

// Stall and resume notices both go through here. Without a connection the notice is dropped, not
// kept for later.
void SendStall(uint32_t id) {
  MsgConn* conn = Track().conn;
  if (!conn) return;
  uint32_t record = id;  // the record holds only the message id
  MsgConnSend(conn, 4, &record);
}

// Clears every link into the chunk: older links of all chunks, newest pointers of
// all records.
void UnlinkChunk(AgentTrackState& t, AgentTrackChunk* chunk) {
  auto inside = [chunk](const AgentTrackNode* node) {
    return node >= chunk->nodes && node < chunk->nodes + AGENT_TRACK_CHUNK_NODES;
  };
  for (AgentTrackChunk* other : t.chunks)
    for (uint32_t i = 0; i < other->used; ++i)
      if (inside(other->nodes[i].older)) other->nodes[i].older = nullptr;
  for (AgentTrackRecord& r : t.states)
    if (inside(r.history)) r.history = nullptr;
}

// The chunk list is in filling order: the last chunk takes new nodes and the first holds the
// oldest ones. When the last is full, the first is emptied and moved to the end, or a new chunk is
// added. The node comes back zeroed except for its time, and the caller links it into a record.
AgentTrackNode* NewNode(uint32_t time) {
  AgentTrackState& t = Track();
  AgentTrackChunk* chunk = t.chunks.Count() ? t.chunks[t.chunks.Count() - 1] : nullptr;
  if (!chunk || chunk->used >= AGENT_TRACK_CHUNK_NODES) {
    AgentTrackChunk* oldest = t.chunks.Count() ? t.chunks[0] : nullptr;
    // An empty chunk, as AgentSyncReset leaves behind, can be reused at once. Otherwise age
    // decides: with a last node at 1000, a new node at 6000 still allocates, while one at 6001
    // reuses the chunk.
    if (oldest && (oldest->used == 0 ||
                   TimeDiff(time, oldest->nodes[oldest->used - 1].time) > int32_t(kChunkReuseMs))) {
      // Links must go before the nodes are overwritten, or one agent's history would run on into
      // another agent's movement.
      UnlinkChunk(t, oldest);
      t.chunks.RemoveAt(0);
      oldest->used = 0;
      chunk = oldest;
    } else {
      chunk = static_cast<AgentTrackChunk*>(ALLOC(sizeof(AgentTrackChunk)));
      chunk->used = 0;
    }
    t.chunks.Add(chunk);
  }
  AgentTrackNode* node = &chunk->nodes[chunk->used++];
  *node = {};
  node->time = time;
  return node;
}

// The point of node n's segment at time x (next: the newer point and its time).
// The next time is always a real time: the server's clock may stand at 0, so 0
// cannot stand for "no newer point".
AgentPoint SegmentPointAt(const AgentTrackNode* n, uint32_t x, const AgentPoint& nextPoint,
                          uint32_t nextTime) {
  ASSERTMSG(TimeDiff(x, n->time) >= 0, "(int)(time - history.time) >= 0");
  ASSERTMSG(TimeDiff(nextTime, x) >= 0, "(int)(nextTime - time) >= 0");
  // The end is returned as stored, so it carries the newer point's plane and no rounding from the
  // velocity.
  if (x == nextTime) return nextPoint;
  float dt = float(x - n->time);
  return {n->point.x + (n->velocity.x * AGENT_MS_TO_S) * dt,
          n->point.y + (n->velocity.y * AGENT_MS_TO_S) * dt, n->point.plane, 0};
}

float DistSq(const AgentPoint& a, const AgentPoint& b) {
  float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

void ResyncEveryLocalAgent() {
  AgentContext* c = AgentGetContext();
  TArray<CAgent*>& local = c->world[WORLD_LOCAL].agentArray;
  for (uint32_t id = 0; id < local.Count(); ++id) {
    CAgent* a = local[id];
    if (!a || a->Destroying()) continue;
    AgentTrackRelease(id);
    CAgent* twin = AgentFind(WORLD_SYNC, id);
    // Releasing control leaves lastControlled set, so the agent that has just lost control is
    // still told apart from the others here.
    if (twin) a->ResyncFrom(twin, id != c->track.lastControlled);
  }
}
}  // namespace

void AgentTrackFree(AgentTrackState* state) {
  // The array holds bare pointers, so each chunk is freed by hand. The records go as well, because
  // their history points into these chunks.
  for (AgentTrackChunk* chunk : state->chunks) FREE(chunk);
  state->chunks.Free();
  state->states.Free();
}

// --- registration and control

void AgentTrackRegister(uint32_t agent) {
  AgentTrackState& t = Track();
  // Records are indexed by agent id. With 3 records and agent 7, the array grows to 8 and entries
  // 3 to 7 start empty.
  if (t.states.Count() <= agent) {
    unsigned old = t.states.Count();
    t.states.SetCount(agent + 1);
    for (unsigned i = old; i <= agent; ++i) t.states[i] = {0, nullptr, AGENT_INVALID_POINT, 0};
  }
  ++t.agentCount;
  // A new agent that takes over the id of the last controlled one must not pass for it; 0 stands
  // for none.
  if (t.lastControlled == agent) t.lastControlled = 0;
}

void AgentTrackUnregister(uint32_t agent) {
  AgentTrackState& t = Track();
  t.states[agent] = {0, nullptr, AGENT_INVALID_POINT, 0};
  ASSERTMSG(t.agentCount, "m_agentCount");
  // The last agent to go takes the clock remainder, the stall state and all chunks along, so the
  // next agent starts from nothing.
  if (--t.agentCount == 0) {
    t.rateRemainder = 0;
    t.lastControlled = 0;
    t.prevSince = 0;
    AgentTrackFree(&t);
  }
}

void AgentTrackMarkControlled(uint32_t agent) {
  AgentTrackState& t = Track();
  AgentTrackRecord& r = t.states[agent];
  if (r.clientControlled) return;
  t.lastControlled = agent;
  r.clientControlled = 1;
  // The history so far came from the server's twin. From now on AgentTrackNote records the local
  // twin, and the two must not mix in one chain.
  r.history = nullptr;
}

void AgentTrackRelease(uint32_t agent) {
  AgentTrackRecord& r = Track().states[agent];
  if (!r.clientControlled) return;
  r.clientControlled = 0;
  r.history = nullptr;
}

bool AgentTrackIsControlled(uint32_t agent) {
  // An id beyond the array has no record yet and counts as not controlled.
  AgentTrackState& t = Track();
  return agent < t.states.Count() && t.states[agent].clientControlled;
}

// --- the local clock's rate

uint32_t AgentTrackRate(uint32_t e) {
  AgentContext* c = AgentGetContext();
  AgentTrackState& t = c->track;
  // Time since the server's last advance, which AgentSyncAdvance sets back to 0.
  uint32_t since = c->sinceSyncAdvance + e;
  if (since < c->sinceSyncAdvance) since = 0xFFFFFFFF;  // saturates instead of wrapping
  c->sinceSyncAdvance = since;
  uint32_t rate;
  if (since >= 3250) {
    rate = 0;
  } else if (since >= 1250) {
    // The clock slows evenly from full rate at 1250 ms to a stop at 3250 ms. At 2250 ms the term
    // is (72000 - 40000) / 2000 = 16, which is half speed.
    rate = RATE_DENOM - (since * 32 - 40000) / 2000;
    ASSERTMSG(rate <= RATE_DENOM + 1, "rate <= RATE_DENOM + 1");
  } else {
    // clockDiff is the server's clock minus the local one. Over 250 ms behind, the local clock
    // gains 1 ms in every 32; over 50 ms ahead, it loses as much.
    rate = c->clockDiff > 250 ? 33 : c->clockDiff >= -50 ? 32 : 31;
  }
  // The rate counts 32nds, and the part below a whole millisecond is carried to the next call. Two
  // frames of 16 ms at rate 33 give 528, so 16 with 16 left over, then 544, so 17 with nothing
  // left.
  uint64_t s = uint64_t(e) * rate + t.rateRemainder;
  t.rateRemainder = uint32_t(s & (RATE_DENOM - 1));
  // Comparing with the previous call's value sends each notice once per crossing of 1250 ms, not
  // on every frame.
  if (since >= 1250 && t.prevSince < 1250) SendStall(kStallMsg);
  if (since < 1250 && t.prevSince >= 1250) SendStall(kResumeMsg);
  t.prevSince = since;
  return uint32_t(s >> 5);
}

// --- recording

void AgentTrackRecordMove(AgentTrackRecord* r, CAgent* a) {
  if (!AgentPointIsValid(a->m_point)) return;
  uint32_t t = a->Clock();
  AgentPoint p = a->PositionAt(t);
  // A standing agent is recorded as a segment that ends where it stands, at the current time.
  AgentPoint endPoint = a->IsMoving() ? a->m_segmentPoint : p;
  uint32_t endTime = a->IsMoving() ? a->m_timeStopMovement : t;
  AgentTrackNode* newest = r->history;
  // An unchanged movement keeps its node until the node is over 2500 ms old. A stand recorded at
  // 1000 and noted again at 3000 only has its end time moved to 3000; at 3501 it gets a new node.
  bool fresh = !newest || TimeDiff(t, newest->time) > int32_t(kNewNodeMs) ||
               !SamePoint(endPoint, r->endPoint) || a->m_velocity.x != newest->velocity.x ||
               a->m_velocity.y != newest->velocity.y || a->m_maxSpeed != newest->maxSpeed ||
               a->m_moveSpeed != newest->moveSpeed || a->m_facingCode != newest->facingCode;
  if (fresh) {
    uint32_t id = a->Id();
    AgentTrackNode* node = NewNode(t);
    // The allocation may have cleared links into a reused chunk: read the record again.
    r = &Track().states[id];
    // The record's end belongs to the newest node alone. An older segment ends at the point and
    // time of the node after it.
    r->endPoint = endPoint;
    r->endTime = endTime;
    node->older = r->history;
    node->point = p;
    node->velocity = a->m_velocity;
    node->maxSpeed = a->m_maxSpeed;
    node->moveSpeed = a->m_moveSpeed;
    node->facingCode = a->m_facingCode;
    r->history = node;
  } else if (!a->IsMoving()) {
    ASSERTMSG(!newest->velocity.x, "!state->history->velocity.x");
    ASSERTMSG(!newest->velocity.y, "!state->history->velocity.y");
    r->endPoint = endPoint;
    r->endTime = endTime;
  }
}

// Decides which twin feeds the history. For a controlled agent the local twin is recorded and the
// server's is checked against it; for the others the server's twin is recorded and the local one
// is ignored.
void AgentTrackNote(CAgent* a) {
  AgentTrackState& t = Track();
  uint32_t id = a->Id();
  AgentTrackRecord* r = &t.states[id];
  bool sync = a->GetWorld() == WORLD_SYNC;
  if (r->clientControlled) {
    if (!sync) {
      AgentTrackRecordMove(r, a);
      return;
    }
    if (AgentTrackCheck(r, a)) return;
    // The server's position left the client's path: control ends, and every
    // local agent takes the server's state again.
    AgentTrackRelease(id);
    // Control is already off here, so the release inside the resync passes over this record and
    // the node made now survives.
    AgentTrackRecordMove(&t.states[id], a);
    ResyncEveryLocalAgent();
  } else if (sync) {
    AgentTrackRecordMove(r, a);
  }
}

// --- checking the controlled agent

bool AgentTrackSegmentNear(const AgentPoint& p, const AgentPoint& a, const AgentPoint& b, float r) {
  // A segment without length has no direction to project on, so the plain distance is used.
  if (a.x == b.x && a.y == b.y) return DistSq(p, a) < r * r;
  float f;
  float d2 = MathSegmentDistSq2Param({p.x, p.y}, {a.x, a.y}, {b.x, b.y}, &f);
  // The straight distance rules out far segments before the costlier path query, which then
  // refuses a point that is near but only reachable by a longer way.
  if (d2 >= r * r) return false;
  AgentPoint q = f >= 0.99f ? b : AgentPoint{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.plane, 0};
  return MapQueryPathLength(p, q, r, 0) <= r;
}

// Returns true while the server's position is compatible with the path the client walked. Recorded
// segments are tried first; if none is near, the two current positions are compared.
bool AgentTrackCheck(AgentTrackRecord* r, CAgent* source) {
  ASSERTMSG(r->clientControlled, "state->clientControlled");
  ASSERTMSG(source->GetWorld() == WORLD_SYNC, "source.GetWorld() == WORLD_SYNC");
  if (source->IsMoving() && source->m_facingCode == 9) return true;
  AgentPoint p = source->m_point;
  if (!AgentPointIsValid(p)) return true;
  AgentTrackNode* oldestMatch = nullptr;
  AgentPoint next = r->endPoint;
  for (AgentTrackNode* n = r->history; n; n = n->older) {
    // The walk goes from new to old and keeps the last match. Cutting behind the oldest one drops
    // only segments older than any the server may still be on.
    if (AgentPointIsValid(next) && AgentTrackSegmentNear(p, n->point, next, 100)) oldestMatch = n;
    next = n->point;
  }
  if (oldestMatch) {
    oldestMatch->older = nullptr;
    return true;
  }
  CAgent* local = AgentFind(WORLD_LOCAL, source->Id());
  ASSERTMSG(local, "asyncPtr");
  if (!AgentPointIsValid(local->m_point)) return false;
  AgentPoint a = source->PositionAt(source->Clock());
  AgentPoint b = local->PositionAt(local->Clock());
  // Without a matching segment, the twins may be at most 300 apart by path, and the server's twin
  // needs a clear way to the first point of that path.
  if (MapQueryPathLength(a, b, 300, 1) > 300) return false;
  AgentPoint path[4];
  unsigned count = 0;
  MapQueryPath(a, b, 300, 4, &count, path);
  if (!count) return false;
  return source->IsPathClear(a, path[0]);
}

// --- following the server

AgentTrackNode* AgentTrackFindHistory(uint32_t t, const AgentPoint& p, const Vec2& v,
                                      AgentTrackRecord* r, AgentPoint* h, AgentPoint* target) {
  // Finds where the local twin should be at time t, preferring a place near p within
  // TOLERANCE_TIME of t. It gives that place in h and the point to walk to in target, which stays
  // invalid when there is no walk. A null result means the record ended too long ago, so the twin
  // belongs at its end.
  ASSERTMSG(r->history, "historyState->history");
  // next is always set: the record's end, then each newer node (whose time may
  // be 0, a time like any other of the server's clock).
  AgentPoint nextPoint = r->endPoint;
  uint32_t nextTime = r->endTime;
  *target = AGENT_INVALID_POINT;
  if (TimeDiff(t, r->endTime) > int32_t(TOLERANCE_TIME)) {
    *h = AgentPointIsValid(r->endPoint) ? r->endPoint : r->history->point;
    return nullptr;
  }
  AgentTrackNode* n = r->history;
  while (TimeDiff(n->time, t) > int32_t(TOLERANCE_TIME)) {
    // Even the oldest node starts too far in the future: its starting point is used, without a
    // target.
    if (!n->older) {
      *h = n->point;
      return n;
    }
    nextPoint = n->point;
    nextTime = n->time;
    n = n->older;
  }
  // The square of 25, the same distance at which AgentTrackReconcile moves a twin outright.
  float best = 625.0f;
  AgentTrackNode* chosen = nullptr;
  for (; n; n = n->older) {
    uint32_t ct = t;
    if (TimeDiff(ct, n->time) < 0) ct = n->time;
    if (TimeDiff(ct, nextTime) > 0) ct = nextTime;
    ASSERTMSG(std::abs(TimeDiff(ct, t)) <= int32_t(TOLERANCE_TIME),
              "MathAbs((int)(nearestTime - compareTime)) <= TOLERANCE_TIME");
    bool standing = n->velocity.x == 0 && n->velocity.y == 0;
    // Until some segment comes within 25 of p, time alone chooses: the newest candidate first,
    // then older ones as long as their clamped time is not before t.
    if (best == 625.0f && (!chosen || TimeDiff(ct, t) >= 0)) {
      chosen = n;
      *h = AgentPointIsValid(nextPoint) ? SegmentPointAt(n, ct, nextPoint, nextTime) : n->point;
      *target = standing ? AGENT_INVALID_POINT : nextPoint;
    }
    if (standing) {
      float d2 = DistSq(p, n->point);
      if (d2 <= best) {
        best = d2;
        chosen = n;
        *h = n->point;
        *target = AGENT_INVALID_POINT;
      }
    } else {
      // The place on the segment nearest to p is turned into a time. For a segment from 1000 to
      // 3000 and f = 0.25 this is 1000 + 500 = 1500. That time is then held within the tolerance
      // around t and must still fall inside the segment.
      float f = 0;
      if (AgentPointIsValid(nextPoint) && DistSq(n->point, nextPoint) >= 1)
        MathSegmentDistSq2Param({p.x, p.y}, {n->point.x, n->point.y}, {nextPoint.x, nextPoint.y}, &f);
      // The span is limited so the rounding stays in its range.
      float span = float(uint32_t(nextTime - n->time)) * f;
      if (span > float(AGENT_MAX_SEGMENT_MS)) span = float(AGENT_MAX_SEGMENT_MS);
      uint32_t ct2 = n->time + MathRoundUnsigned(span);
      if (TimeDiff(ct2, t - TOLERANCE_TIME) < 0) ct2 = t - TOLERANCE_TIME;
      if (TimeDiff(ct2, t + TOLERANCE_TIME) > 0) ct2 = t + TOLERANCE_TIME;
      if (TimeDiff(ct2, n->time) >= 0 && TimeDiff(nextTime, ct2) >= 0) {
        AgentPoint q = SegmentPointAt(n, ct2, nextPoint, nextTime);
        float d2 = DistSq(p, q);
        if (d2 <= best) {
          best = d2;
          chosen = n;
          *h = q;
          *target = nextPoint;
        }
      }
    }
    // A standing twin is content with the newest match. Otherwise the search ends at a segment
    // that began before the tolerance, since older ones ended earlier still.
    if ((v.x == 0 && v.y == 0 && best < 625.0f) || TimeDiff(t, n->time) > int32_t(TOLERANCE_TIME))
      break;
    nextPoint = n->point;
    nextTime = n->time;
  }
  ASSERTMSG(chosen, "returnedSegment");
  // Later searches must not fall back to movements before the chosen one. The cut nodes stay in
  // their chunk until it is reused.
  chosen->older = nullptr;
  return chosen;
}

void AgentTrackReconcile() {
  AgentContext* c = AgentGetContext();
  uint32_t t = c->world[WORLD_LOCAL].timerQueue.time;
  for (uint32_t id = 0; id < c->track.states.Count(); ++id) {
    AgentTrackRecord* r = &c->track.states[id];
    if (!r->history) continue;
    CAgent* local = AgentFind(WORLD_LOCAL, id);
    if (local && local->Destroying()) continue;
    // Only followed twins are steered. A controlled one moves by itself and goes straight to the
    // refresh below.
    if (!r->clientControlled && local && local->InWorld()) {
      AgentPoint p = local->PositionAt(t);
      AgentPoint h, target;
      AgentTrackNode* node = AgentTrackFindHistory(t, p, local->m_velocity, r, &h, &target);
      ASSERTMSG(AgentPointIsValid(h), "historyPoint.position != AGENT_INVALID_POSITION");
      // Copies: the moves below record nothing for a followed local twin, but
      // keep the node's values apart from the history anyway.
      float moveSpeed = node ? node->moveSpeed : local->m_moveSpeed;
      uint32_t facingCode = node ? node->facingCode : local->m_facingCode;
      // Over 25 away by path, the twin is put on the history point and sent on from there. Closer
      // than that it keeps its place and is only redirected, when its target differs, so small
      // errors close without a visible jump.
      if (MapQueryPathLength(h, p, 25, 0) > 25) {
        local->SetPosition(h);
        if (node && AgentPointIsValid(target) && !AgentSamePosition(target, h)) {
          local->SetSpeedFacing(moveSpeed, facingCode);
          local->MoveTo(target, 0, 0xFFFFFFFF);
        }
      } else if (node && AgentPointIsValid(target) && !AgentSamePosition(target, p) &&
                 !AgentSamePosition(target, local->m_targetPoint)) {
        local->SetSpeedFacing(moveSpeed, facingCode);
        local->MoveTo(target, 0, 0xFFFFFFFF);
      }
      r = &c->track.states[id];
    }
    // The refresh records from the twin that feeds this history: the local one under control, else
    // the server's.
    if (r->history && TimeDiff(t, r->history->time) > int32_t(kRefreshMs)) {
      if (r->clientControlled) {
        ASSERTMSG(local, "asyncPtr");
        AgentTrackRecordMove(r, local);
      } else {
        CAgent* sync = AgentFind(WORLD_SYNC, id);
        ASSERTMSG(sync, "syncPtr");
        AgentTrackRecordMove(r, sync);
      }
    }
  }
}
