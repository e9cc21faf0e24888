// The agent module: every character, item and gadget of the world is an agent,
// a circle on the map that stands, walks in straight segments and turns. Each
// agent exists twice, in the synchronised world (changed only by the game
// server's messages) and in the local world (which runs on the frame clock and in
// which the client moves the agents it controls). Movement is computed from
// events, never stepped per frame: an agent keeps a reference point, time and
// velocity, and its timer fires at its next event (segment end, rotation end,
// cell border, obstacle or contact).
//
// The state lives in slot 2 of the calling thread's module context. Every entry
// point runs on that context's thread.
#pragma once
#include "base/rtl/math.h"
#include "base/rtl/pri.h"
#include "base/rtl/types.h"
#include "engine/map/mappath.h"

struct MsgConn;

// A point of an agent: x, y, path plane and a reserved word (written 0).
using AgentPoint = MapPoint;

enum : uint32_t {
  WORLD_SYNC = 0,
  WORLD_LOCAL = 1,
  AGENT_WORLDS = 2,
};

constexpr uint32_t AGENT_MAX_DEF_COUNT = 9;  // class numbers 1..8
constexpr float AGENT_DEFAULT_DEF_RADIUS = 56.0f;
constexpr float AGENT_MIN_MOVE_SPEED = 0.01f;
constexpr float AGENT_MAX_MOVE_SPEED = 1.0f;
constexpr uint32_t AGENT_FACING_MASK = 0xF;
constexpr uint32_t KRZ_AGENTDEF_CHAR = 1;

// Flag bits: the server gives bits 0..7, bits 16..21 are the module's own.
enum : uint32_t {
  AGENT_FLAG_COLLIDE = 1,
  AGENT_FLAG_INVISIBLE = 2,
  AGENT_FLAG_PERSISTENT_ROTATION = 4,
  AGENT_FLAG_ALWAYS_DETOUR = 8,
  INTERNAL_FLAG_DESTROYING = 0x10000,
  INTERNAL_FLAG_IN_WORLD = 0x20000,
  INTERNAL_FLAG_DETOUR = 0x40000,
  INTERNAL_FLAG_MOVEMENT_STALE = 0x80000,
  AGENT_INTERNAL_FLAGS = 0x3F0000,
};

// Notice codes.
enum : uint32_t {
  AGENT_NOTICE_CREATED = 0,
  AGENT_NOTICE_REMOVED = 1,
  AGENT_NOTICE_SERVER_EVENT = 2,
  AGENT_NOTICE_TEAM = 3,
  AGENT_NOTICE_STOPPED = 4,
  AGENT_NOTICE_ARRIVED = 5,
  AGENT_NOTICE_ROTATION_STOPPED = 6,
  AGENT_NOTICE_ROTATION_DONE = 7,
};

// What a class callback receives.
struct AgentNotice {
  uint32_t code;
  uint32_t agent;
  uint32_t agentDef;
  void* instance;
  uint32_t other;  // 0 when none
  uint32_t otherDef;
  void* otherInstance;
  uint32_t param;
};
using AgentNotifyProc = void (*)(const AgentNotice* notice);

// Called for every agent of the class created in the synchronised world. The
// first visibility radius must be 0 in this client.
using AgentClassFactory = void (*)(uint32_t agent, uint32_t classData, uint32_t param,
                                   AgentNotifyProc* outCallback, void** outInstance,
                                   float outVisibilityRadius[3], uint32_t outVisibilityMask[3]);

// A timer of a world's clock. Agents are timers; module clients put timers of
// their own on the synchronised clock with AgentTimerSetTime. The priority holds
// the due time, the second key breaks ties (agents: their id).
class CAgentTimer : public TPriorityTie {
 public:
  ~CAgentTimer() override = default;
  virtual void OnTimer() = 0;
  uint32_t GetTargetMs() const { return uint32_t(m_priority); }
};
// Sets the timer's due time; a linked timer is re-queued in its queue, an
// unlinked one joins the synchronised world's queue.
void AgentTimerSetTime(CAgentTimer* timer, uint32_t dueTime);
void AgentTimerCancel(CAgentTimer* timer);

// Channel 0's agent messages (the game protocol's id space, shared with the
// handshake and the module clients). The client sends the first two; the server
// the others.
enum : uint32_t {
  AGENT_MSG_STALL = 0x0a,   // the server's clock stopped coming
  AGENT_MSG_RESUME = 0x0b,  // it comes again
  AGENT_MSG_ADVANCE = 0x1e,
  AGENT_MSG_RESET = 0x1f,
  AGENT_MSG_CREATE = 0x20,
  AGENT_MSG_REMOVE = 0x21,
  AGENT_MSG_SERVER_EVENT = 0x22,
  AGENT_MSG_SYNC_CHECK = 0x23,
  AGENT_MSG_CLASS_DATA = 0x24,
  AGENT_MSG_FACING = 0x25,
  AGENT_MSG_FLAGS = 0x26,
  AGENT_MSG_MAX_SPEED = 0x27,
  AGENT_MSG_STOP = 0x28,
  AGENT_MSG_MOVE_TO = 0x29,
  AGENT_MSG_MOVE_TO_AGENT = 0x2a,
  AGENT_MSG_SPEED_FACING = 0x2b,
  AGENT_MSG_POSITION = 0x2c,
  AGENT_MSG_STOP_ROTATION = 0x2d,
  AGENT_MSG_ROTATE = 0x2e,
  AGENT_MSG_TEAM = 0x2f,
};

// Agent ids size the agent arrays of both worlds: creations with an id at or
// above the limit (a setting of the profile) are refused. Process-wide.
constexpr uint32_t AGENT_DEFAULT_ID_LIMIT = 65536;
void AgentSetIdLimit(uint32_t limit);
uint32_t AgentGetIdLimit();

// --- set-up
void AgentDefRegister(uint32_t agentDef, AgentClassFactory factory);
// rect = {x0, y0, x1, y1} of the map. A non-finite or inverted rectangle is
// refused (logged); a world too large for the cell map is clamped (logged).
void AgentSetWorldRect(const float rect[4]);
// The game connection the agents send their messages on (null: none).
void AgentSetConnection(MsgConn* conn);
MsgConn* AgentGetConnection();

// --- clocks
uint32_t AgentAdvanceLocalTime(uint32_t elapsedMs);  // always 0xFFFFFFFF
uint32_t AgentGetSyncTime();

// --- queries (local world)
bool AgentIsValid(uint32_t agent);
bool AgentGetDef(uint32_t agent, uint32_t* outAgentDef, void** outInstance);
void AgentGetPosition(AgentPoint* outPoint, uint32_t agent);
void AgentGetPosition2d(Vec2* outVec, uint32_t agent);
void AgentGetDirection(Vec2* outVec, uint32_t agent);
void AgentGetVelocity(Vec2* outVec, uint32_t agent);
uint32_t AgentGetTeamToken(uint32_t agent);

// --- commands (local world)
void AgentMoveToPoint(uint32_t agent, const AgentPoint& targetPoint, float moveSpeed, uint32_t facing,
                      uint32_t param);
void AgentStop(uint32_t agent, uint32_t param);
void AgentRotate(uint32_t agent, float targetAngle, float rotationRate, uint32_t param);
void AgentStopRotation(uint32_t agent, uint32_t param);
void AgentSetFacing(uint32_t agent, const Vec2& direction, uint32_t facing);
void AgentReleaseControl(uint32_t agent);
void AgentResync();
void AgentRemoveAll(uint32_t flush);
void AgentDisableSyncWarnings();

// --- notices
void AgentNotifyDeliver();
bool AgentNotifyIsEmpty();
