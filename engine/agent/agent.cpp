// The agent module's state in module slot 2, the class table, the world
// rectangle and the public queries and commands.
#include "engine/agent/agent.h"

#include <cmath>

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/agent/agentpriv.h"

// --- slot 2

void* AgentContextCreate() { return new AgentContext(); }

// Accepts null. The timer queues are emptied before the agent arrays are freed, because agents are
// themselves timers and may still be linked in a heap.
void AgentContextDestroy(void* object) {
  auto* c = static_cast<AgentContext*>(object);
  if (!c) return;
  AgentTrackFree(&c->track);
  for (AgentWorld& world : c->world) {
    world.timerQueue.heap.PriQueueClear();
    world.map.Free();
    world.agentArray.Free();
  }
  // The context owns these sets: AgentNeighbourSet allocates them on demand and hands them back by
  // depth alone, so they live until here.
  for (CBitArray* set : c->neighbourSets) delete set;
  delete c;
}

namespace {
// The constructor of the static object registers both procedures during static initialisation, so
// contexts created from main onwards get an agent module in their slot.
struct RegisterSlot {
  RegisterSlot() {
    PropSetCreateProc(PROP_SLOT_AGENT, AgentContextCreate);
    PropSetDestroyProc(PROP_SLOT_AGENT, AgentContextDestroy);
  }
} s_registerSlot;
}  // namespace

// The lookup goes through the calling thread's current context on each call. A thread without one,
// or with a context created without slots, fails the assertion.
AgentContext* AgentGetContext() {
  auto* c = static_cast<AgentContext*>(PropGet(PROP_SLOT_AGENT));
  ASSERTMSG(c, "context");
  return c;
}

// Returns null for an id past the end of the array as well as for an empty entry, so it suits ids
// that may be unknown. An agent already being destroyed is still returned, and world itself is not
// checked.
CAgent* AgentFind(uint32_t world, uint32_t agent) {
  AgentContext* c = AgentGetContext();
  TArray<CAgent*>& array = c->world[world].agentArray;
  return agent < array.Count() ? array[agent] : nullptr;
}

// For ids that must exist: an empty entry asserts, and the index is not compared with the count
// here. Use AgentFind when absence is a normal case.
CAgent* AgentGet(uint32_t world, uint32_t agent) {
  CAgent* agentPtr = AgentGetContext()->world[world].agentArray[agent];
  ASSERTMSG(agentPtr, "ptr");
  return agentPtr;
}

// The sets form a stack indexed by neighbourDepth. The first scan takes set 0 and raises the depth
// to 1, a scan nested in it takes set 1, and a set is allocated only when the depth reaches a new
// maximum. The constructor does not clear the set it hands out.
AgentNeighbourSet::AgentNeighbourSet() {
  AgentContext* c = AgentGetContext();
  if (c->neighbourDepth == c->neighbourSets.Count()) c->neighbourSets.Add(new CBitArray());
  set = c->neighbourSets[c->neighbourDepth++];
}

// Only the depth drops, so the objects must be destroyed in reverse order of construction, as
// locals are; otherwise two live scans could share one set.
AgentNeighbourSet::~AgentNeighbourSet() { --AgentGetContext()->neighbourDepth; }

// --- set-up

void AgentDefRegister(uint32_t agentDef, AgentClassFactory factory) {
  ASSERTMSG(agentDef, "agentDef");
  ASSERTMSG(agentDef < AGENT_MAX_DEF_COUNT, "agentDef < AGENT_MAX_DEF_COUNT");
  // Registering a number again replaces the whole entry, so the middle field and the radius return
  // to their defaults too.
  AgentGetContext()->def[agentDef] = {factory, 0, AGENT_DEFAULT_DEF_RADIUS};
}

void AgentSetWorldRect(const float rect[4]) {
  // This check has to precede the comparisons below: any comparison with NaN is false, so a NaN
  // edge would pass as not inverted. Both refusals return before the context is touched, leaving
  // the old rectangle in force.
  for (int i = 0; i < 4; ++i) {
    if (!std::isfinite(rect[i])) {
      LogMsgA(2, "Agent world rectangle (%f,%f,%f,%f) refused: not finite", double(rect[0]),
              double(rect[1]), double(rect[2]), double(rect[3]));
      return;
    }
  }
  if (rect[2] < rect[0] || rect[3] < rect[1]) {
    LogMsgA(2, "Agent world rectangle (%f,%f,%f,%f) refused: inverted", double(rect[0]),
            double(rect[1]), double(rect[2]), double(rect[3]));
    return;
  }
  AgentContext* c = AgentGetContext();
  // The margin lets positions lie up to 1024 units outside the map: 0 to 10000 becomes -1024 to
  // 11024.
  float dims[4] = {rect[0] - 1024, rect[1] - 1024, rect[2] + 1024, rect[3] + 1024};
  // The cell map's range must fit signed bytes: cells -128 .. 126 on each axis,
  // the world rectangle cut to them.
  constexpr float kLow = -128 * CELL_SIZE;
  // The upper cell bound is the floor plus one and must fit a signed byte. One unit below the
  // border the floor is 126 and the bound 127; on the border itself it would be 128 and overflow.
  constexpr float kHigh = 127 * CELL_SIZE - 1;
  bool clamped = false;
  for (float& d : dims) {
    if (d < kLow) d = kLow, clamped = true;
    if (d > kHigh) d = kHigh, clamped = true;
  }
  if (clamped)
    LogMsgA(2, "Agent world rectangle (%f,%f,%f,%f) too large for the cell map: clamped to "
            "(%f,%f,%f,%f)", double(rect[0]), double(rect[1]), double(rect[2]), double(rect[3]),
            double(dims[0]), double(dims[1]), double(dims[2]), double(dims[3]));
  for (int i = 0; i < 4; ++i) c->worldDims[i] = dims[i];
  // The lower bounds are inclusive and the upper ones exclusive, hence the + 1 on the last two.
  // The clamp above guarantees that the narrowing to int8_t loses nothing.
  AgentCellRect cells = {int8_t(MathFloorInt(dims[0] / CELL_SIZE)),
                         int8_t(MathFloorInt(dims[1] / CELL_SIZE)),
                         int8_t(MathFloorInt(dims[2] / CELL_SIZE) + 1),
                         int8_t(MathFloorInt(dims[3] / CELL_SIZE) + 1)};
  uint32_t packed = AgentCellRectPack(cells);
  for (AgentWorld& world : c->world) world.map.SetDims(packed);
}

void AgentSetConnection(MsgConn* conn) { AgentGetContext()->track.conn = conn; }
MsgConn* AgentGetConnection() { return AgentGetContext()->track.conn; }

// --- clocks

uint32_t AgentAdvanceLocalTime(uint32_t elapsedMs) {
  // Read as signed, values from 0x80000000 up are negative, which catches a time difference that
  // was subtracted the wrong way round.
  ASSERTMSG(int32_t(elapsedMs) >= 0, "(int)elapsedMs >= 0");
  AgentContext* c = AgentGetContext();
  uint32_t scaled = AgentTrackRate(elapsedMs);
  AgentTrackReconcile();
  // Comes last, after the rate and the reconciliation, and receives the scaled time rather than
  // elapsedMs. Only the local world's queue is advanced here.
  AgentTimerAdvance(&c->world[WORLD_LOCAL].timerQueue, scaled);
  return 0xFFFFFFFF;
}

uint32_t AgentGetSyncTime() { return AgentGetContext()->world[WORLD_SYNC].timerQueue.time; }

// --- queries

bool AgentIsValid(uint32_t agent) {
  // A removed agent stays in the array until its removal notice is delivered, so being found is
  // not enough.
  CAgent* agentPtr = AgentFind(WORLD_LOCAL, agent);
  return agentPtr && !agentPtr->Destroying();
}

// Reads the synchronised world, unlike the neighbouring queries. Both outputs are written even on
// failure, as 0 and null, and an agent being destroyed still counts as found.
bool AgentGetDef(uint32_t agent, uint32_t* outAgentDef, void** outInstance) {
  AgentContext* c = AgentGetContext();
  CAgent* agentPtr = AgentFind(WORLD_SYNC, agent);
  if (!agentPtr) {
    *outAgentDef = 0;
    *outInstance = nullptr;
    return false;
  }
  *outAgentDef = agentPtr->m_agentDef;
  *outInstance = agent < c->noticeRegistry.Count() ? c->noticeRegistry[agent].instance : nullptr;
  return true;
}

namespace {
// The limits are inclusive and are those of the widened, possibly clamped rectangle, not of the
// map passed to AgentSetWorldRect.
void CheckInWorldRect(const AgentPoint& pos) {
  const float* dims = AgentGetContext()->worldDims;
  ASSERTMSG(pos.x >= dims[0], "pos.x >= worldDims.x0");
  ASSERTMSG(pos.y >= dims[1], "pos.y >= worldDims.y0");
  ASSERTMSG(pos.x <= dims[2], "pos.x <= worldDims.x1");
  ASSERTMSG(pos.y <= dims[3], "pos.y <= worldDims.y1");
}
}  // namespace

void AgentGetPosition(AgentPoint* outPoint, uint32_t agent) {
  CAgent* a = AgentGet(WORLD_LOCAL, agent);
  *outPoint = a->PositionAt(a->Clock());
  CheckInWorldRect(*outPoint);
}

void AgentGetPosition2d(Vec2* outVec, uint32_t agent) {
  AgentPoint p;
  AgentGetPosition(&p, agent);
  *outVec = {p.x, p.y};
}

void AgentGetDirection(Vec2* outVec, uint32_t agent) {
  CAgent* a = AgentGet(WORLD_LOCAL, agent);
  *outVec = a->DirectionAt(a->Clock());
}

void AgentGetVelocity(Vec2* outVec, uint32_t agent) {
  *outVec = AgentGet(WORLD_LOCAL, agent)->m_velocity;
}

uint32_t AgentGetTeamToken(uint32_t agent) { return AgentGet(WORLD_LOCAL, agent)->m_teamToken; }

// --- commands

void AgentMoveToPoint(uint32_t agent, const AgentPoint& targetPoint, float moveSpeed, uint32_t facing,
                      uint32_t param) {
  ASSERTMSG(AgentPointIsValid(targetPoint), "targetPoint.position != AGENT_INVALID_POSITION");
  ASSERTMSG(moveSpeed >= AGENT_MIN_MOVE_SPEED, "moveSpeed >= AGENT_MIN_MOVE_SPEED");
  ASSERTMSG(moveSpeed <= AGENT_MAX_MOVE_SPEED, "moveSpeed <= AGENT_MAX_MOVE_SPEED");
  CheckInWorldRect(targetPoint);
  CAgent* a = AgentGet(WORLD_LOCAL, agent);
  AgentTrackMarkControlled(agent);
  // Higher bits are dropped silently here, so 0x12 becomes 2, whereas AgentSetFacing asserts on
  // them.
  uint32_t code = facing & AGENT_FACING_MASK;
  // MoveTo takes no speed, so a changed speed or facing has to be set before the walk starts;
  // unchanged values skip the call.
  if (moveSpeed != a->m_moveSpeed || code != a->m_facingCode) a->SetSpeedFacing(moveSpeed, code);
  a->m_moveParam = param;
  a->MoveTo(targetPoint, 0, 0xFFFFFFFF);
}

void AgentStop(uint32_t agent, uint32_t param) {
  CAgent* a = AgentGet(WORLD_LOCAL, agent);
  a->m_moveParam = param;
  a->Stop();
}

void AgentRotate(uint32_t agent, float targetAngle, float rotationRate, uint32_t param) {
  // Infinity of either sign requests a rotation without a target angle. NaN is not infinite and
  // fails the range assertions below.
  bool endless = std::isinf(targetAngle);
  ASSERTMSG(endless || targetAngle >= -AGENT_PI, "infinity || (targetAngle >= -PI)");
  ASSERTMSG(endless || targetAngle <= AGENT_PI, "infinity || (targetAngle <= PI)");
  ASSERTMSG(rotationRate > 0, "rotationRate > 0");
  // A positive rate outside the limits is clamped, while zero and negative rates have already
  // failed the assertion.
  if (rotationRate < AGENT_MIN_ROTATION_RATE) rotationRate = AGENT_MIN_ROTATION_RATE;
  if (rotationRate > AGENT_MAX_ROTATION_RATE) rotationRate = AGENT_MAX_ROTATION_RATE;
  CAgent* a = AgentGet(WORLD_LOCAL, agent);
  a->m_rotateParam = param;
  a->Rotate(targetAngle, rotationRate);
}

void AgentStopRotation(uint32_t agent, uint32_t param) {
  CAgent* a = AgentGet(WORLD_LOCAL, agent);
  a->m_rotateParam = param;
  a->StopRotation();
}

void AgentSetFacing(uint32_t agent, const Vec2& direction, uint32_t facing) {
  ASSERTMSG(!(facing & ~AGENT_FACING_MASK), "!(facing & ~AGENT_FACING_MASK)");
  CAgent* a = AgentGet(WORLD_LOCAL, agent);
  AgentTrackMarkControlled(agent);
  a->SetFacing(direction, facing);
}

void AgentReleaseControl(uint32_t agent) { AgentTrackRelease(agent); }

void AgentResync() {
  AgentContext* c = AgentGetContext();
  TArray<CAgent*>& local = c->world[WORLD_LOCAL].agentArray;
  for (uint32_t id = 0; id < local.Count(); ++id) {
    CAgent* a = local[id];
    if (!a || a->Destroying()) continue;
    AgentTrackRelease(id);
    // The synchronised twin must exist, or AgentGet asserts. The second argument is false only for
    // the last controlled agent, which thereby keeps its own facing.
    a->ResyncFrom(AgentGet(WORLD_SYNC, id), id != c->track.lastControlled);
  }
}

void AgentRemoveAll(uint32_t flush) {
  AgentContext* c = AgentGetContext();
  // With flush, a local advance of 0 handles pending work first; without it the caller must come
  // with an empty update queue.
  if (flush)
    AgentAdvanceLocalTime(0);
  else
    ASSERTMSG(c->updateQueue.Empty(), "context->updateQueue.IsEmpty()");
  for (uint32_t world = 0; world < AGENT_WORLDS; ++world) {
    TArray<CAgent*>& array = c->world[world].agentArray;
    // Testing before decrementing lets the unsigned id reach 0 without wrapping: a count of 3
    // visits 2, 1, 0, and an empty array visits nothing.
    for (uint32_t id = array.Count(); id-- > 0;) {
      CAgent* a = array[id];
      // Skipping agents already being destroyed makes a second call harmless to those marked by
      // the first.
      if (a && !a->Destroying()) a->RemoveFromWorld();
    }
  }
  if (flush) AgentAdvanceLocalTime(0);
}

// Both twins must exist. They are only marked here and stay in their arrays until the removal
// notice has been delivered.
void AgentRemove(uint32_t agent) {
  AgentGet(WORLD_SYNC, agent)->RemoveFromWorld();
  AgentGet(WORLD_LOCAL, agent)->RemoveFromWorld();
}

void AgentDisableSyncWarnings() { AgentGetContext()->syncWarningsOff = 1; }
