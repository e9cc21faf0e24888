// The game server's agent messages: channel 0's agent rows and their handlers.
// Every record is outside data: it is checked before it changes either world,
// and one that would break a contract of the agents is dropped (logged once per
// rule and message id every 10 seconds) while the connection goes on. A lost
// message only drifts positions, which the server's next messages correct.
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/rtl/log.h"
#include "engine/agent/agentpriv.h"
#include "net/msg/msgchannel.h"

namespace {

// The bound is exclusive: CreateFault takes ids from 1 to the limit minus 1. It is atomic because
// the setter and the handlers need not run on the same thread.
std::atomic<uint32_t> g_idLimit{AGENT_DEFAULT_ID_LIMIT};

// An integer of 1, 2 or 4 wire bytes fills a whole 32-bit word in the record. kFlags shows it: id,
// agent and a one-byte value unpack to 12 bytes.
constexpr uint32_t kInt1 = 0x104, kInt2 = 0x204, kInt4 = 0x404;
// kPos and kVec2 unpack to two floats each, kMaxSpeed and kSpeed to one. A position's plane is a
// separate kInt2 behind it.
constexpr uint32_t kPos = 0x12, kVec2 = 0x2, kMaxSpeed = 0x21, kSpeed = 0x1;

// --- definitions (word 0: id) and the packed records they give
constexpr uint32_t kSendStall[] = {AGENT_MSG_STALL};
constexpr uint32_t kSendResume[] = {AGENT_MSG_RESUME};

constexpr uint32_t kAdvance[] = {AGENT_MSG_ADVANCE, kInt4};
constexpr uint32_t kReset[] = {AGENT_MSG_RESET, kInt4};
// Fields stand in the order of the definition's words. The asserts compare total sizes, so two
// swapped fields of equal size would still compile: keep the order by hand.
struct RecWord {
  uint32_t id, value;
};
static_assert(MsgDefGetSendBytes(kAdvance) == sizeof(RecWord));
static_assert(MsgDefGetSendBytes(kReset) == sizeof(RecWord));

// The 24 words unpack to 29 record words, since the three kPos and two kVec2 entries give two
// each: 29 * 4 = 116 bytes, the size asserted below.
constexpr uint32_t kCreate[] = {AGENT_MSG_CREATE, kInt4, kInt4, kInt1, kInt1, kPos, kInt2, kVec2,
                                kInt1, kMaxSpeed, kSpeed, kInt4, kInt4, kInt4, kInt4, kInt4,
                                kInt4, kInt4, kVec2, kPos, kInt2, kInt4, kPos, kInt2};
struct RecCreate {
  uint32_t id, agent, classData, agentDef, flags;
  float x, y;
  uint32_t plane;
  float facingX, facingY;
  uint32_t facingCode;
  float maxSpeed, moveSpeed;
  // The definition carries the two radii as plain integers, so they must go through Bits before
  // any comparison or arithmetic.
  uint32_t boundingRadius, teamToken, teamRadius;  // radii: float bits
  uint32_t timeStopMovement, timeStopRotation, timeRef, detourCount;
  float velocityX, velocityY, targetX, targetY;
  uint32_t targetPlane, targetAgent;
  float segmentX, segmentY;
  uint32_t segmentPlane;
};
static_assert(sizeof(RecCreate) == 116 && offsetof(RecCreate, velocityX) == 80 &&
              offsetof(RecCreate, segmentPlane) == 112);
static_assert(MsgDefGetSendBytes(kCreate) == sizeof(RecCreate));

constexpr uint32_t kRemove[] = {AGENT_MSG_REMOVE, kInt4};
constexpr uint32_t kStop[] = {AGENT_MSG_STOP, kInt4};
constexpr uint32_t kStopRotation[] = {AGENT_MSG_STOP_ROTATION, kInt4};
// Shared by the three messages that carry nothing but an agent. Their definitions have the same
// fields, so one size assert covers them.
struct RecAgent {
  uint32_t id, agent;
};
static_assert(MsgDefGetSendBytes(kRemove) == sizeof(RecAgent));

constexpr uint32_t kServerEvent[] = {AGENT_MSG_SERVER_EVENT, kInt4, kInt4};
constexpr uint32_t kSyncCheck[] = {AGENT_MSG_SYNC_CHECK, kInt4, kInt4};
constexpr uint32_t kClassData[] = {AGENT_MSG_CLASS_DATA, kInt4, kInt4};
constexpr uint32_t kFlags[] = {AGENT_MSG_FLAGS, kInt4, kInt1};
constexpr uint32_t kMaxSpeedMsg[] = {AGENT_MSG_MAX_SPEED, kInt4, kMaxSpeed};
constexpr uint32_t kTeam[] = {AGENT_MSG_TEAM, kInt4, kInt4};
// The meaning of value depends on the message: an integer for most, but float bits for the maximum
// speed, which OnMaxSpeed converts.
struct RecAgentWord {
  uint32_t id, agent, value;
};
static_assert(MsgDefGetSendBytes(kServerEvent) == sizeof(RecAgentWord));
static_assert(MsgDefGetSendBytes(kFlags) == sizeof(RecAgentWord));
static_assert(MsgDefGetSendBytes(kMaxSpeedMsg) == sizeof(RecAgentWord));

constexpr uint32_t kFacing[] = {AGENT_MSG_FACING, kInt4, kVec2, kInt1};
struct RecFacing {
  uint32_t id, agent;
  float x, y;
  uint32_t facingCode;
};
static_assert(MsgDefGetSendBytes(kFacing) == sizeof(RecFacing));

constexpr uint32_t kMoveTo[] = {AGENT_MSG_MOVE_TO, kInt4, kPos, kInt2, kInt2};
constexpr uint32_t kMoveToAgent[] = {AGENT_MSG_MOVE_TO_AGENT, kInt4, kPos, kInt2, kInt2, kInt4};
// The two move messages agree up to plane, giving 24 bytes and 28 bytes. targetAgent has to stay
// last for one struct to serve both.
struct RecMoveTo {
  uint32_t id, agent;
  float x, y;
  uint32_t targetPlane, plane, targetAgent;  // targetAgent: 0x2a only
};
static_assert(MsgDefGetSendBytes(kMoveTo) + 4 == sizeof(RecMoveTo));
static_assert(MsgDefGetSendBytes(kMoveToAgent) == sizeof(RecMoveTo));

constexpr uint32_t kSpeedFacing[] = {AGENT_MSG_SPEED_FACING, kInt4, kSpeed, kInt1};
struct RecSpeedFacing {
  uint32_t id, agent;
  float moveSpeed;
  uint32_t facingCode;
};
static_assert(MsgDefGetSendBytes(kSpeedFacing) == sizeof(RecSpeedFacing));

constexpr uint32_t kPosition[] = {AGENT_MSG_POSITION, kInt4, kPos, kInt2};
struct RecPosition {
  uint32_t id, agent;
  float x, y;
  uint32_t plane;
};
static_assert(MsgDefGetSendBytes(kPosition) == sizeof(RecPosition));

constexpr uint32_t kRotate[] = {AGENT_MSG_ROTATE, kInt4, kInt4, kInt4};
struct RecRotate {
  uint32_t id, agent, targetAngle, rate;  // float bits
};
static_assert(MsgDefGetSendBytes(kRotate) == sizeof(RecRotate));

template <typename T>
T Read(const void* record) {
  // Copying into a local puts no alignment demand on the record and gives the handler a value it
  // may change, as OnMoveTo does.
  T r;
  memcpy(&r, record, sizeof(T));
  return r;
}
// Reinterprets the bits and does not convert the number: 0x3f800000 gives 1.0. The result can be
// NaN or infinite, so callers test it before use.
float Bits(uint32_t u) { return std::bit_cast<float>(u); }

// Logs a dropped message: the id and the broken rule, never the agent, so that a
// flood of one fault is written once every 10 seconds.
uint32_t Drop(uint32_t id, const char* rule) {
  LOG_MSG_ONCE_A(2, "Agent message 0x%02x dropped: %s", id, rule);
  // The same result as for a handled record, so a handler can end with "return Drop(...)" and the
  // caller sees no difference.
  return 1;
}

// The twin of a world when it exists and is not being destroyed.
CAgent* Live(uint32_t world, uint32_t agent) {
  // A twin being destroyed counts as absent. Handlers therefore never change it, and CreateFault
  // does not take its id as occupied.
  CAgent* a = AgentFind(world, agent);
  return a && !a->Destroying() ? a : nullptr;
}
bool InRect(float x, float y) {
  const float* d = AgentGetContext()->worldDims;
  // worldDims holds minimum x, minimum y, maximum x, maximum y, and points on the edges are
  // inside. NaN and infinities are refused whatever the bounds are.
  return std::isfinite(x) && std::isfinite(y) && x >= d[0] && y >= d[1] && x <= d[2] && y <= d[3];
}
// Whether the client leaves the local twin to the server's messages.
bool LocalIsFree(uint32_t agent) {
  // The agent controlled last is held back as well as one under control now. The rotation handlers
  // ask this before they touch the local twin; the sync twin takes the message either way.
  return !AgentTrackIsControlled(agent) && AgentGetContext()->track.lastControlled != agent;
}

// Both live twins of a "both" message, or a logged drop.
bool Both(uint32_t id, uint32_t agent, CAgent** sync, CAgent** local) {
  *sync = Live(WORLD_SYNC, agent);
  *local = Live(WORLD_LOCAL, agent);
  // One live twin is not enough, since changing it alone would let the worlds drift apart. The
  // drop is already logged here, so callers just return 1.
  if (*sync && *local) return true;
  Drop(id, "agent not present");
  return false;
}

uint32_t OnAdvance(const void* record, uintptr_t) {
  RecWord r = Read<RecWord>(record);
  // The word is unsigned on the wire, so 0xffffffff would read as -1. Refusing the upper half
  // keeps one advance below 2^31 ms.
  if (int32_t(r.value) < 0) return Drop(r.id, "negative elapsed time");
  AgentSyncAdvance(r.value);
  return 1;
}

uint32_t OnReset(const void* record, uintptr_t) {
  // Sets the clock that later advances add to, and takes any value. A reset to 0 followed by
  // advances of 100, 1000 and 3000 leaves the sync time at 4100.
  AgentSyncReset(Read<RecWord>(record).value);
  return 1;
}

// The rule a creation record breaks, or null.
const char* CreateFault(const RecCreate& r) {
  AgentContext* c = AgentGetContext();
  // Id 0 cannot name an agent: OnServerEvent reads it as a request to remove them all.
  if (!r.agent || r.agent >= AgentGetIdLimit()) return "agent id out of range";
  for (uint32_t w = 0; w < AGENT_WORLDS; ++w)
    if (Live(w, r.agent)) return "agent already present";
  // The index is tested before it is used on the def table. Definition 0 is refused like an empty
  // slot.
  if (!r.agentDef || r.agentDef >= AGENT_MAX_DEF_COUNT || !c->def[r.agentDef].classFactoryFunc)
    return "class not registered";
  if (!InRect(r.x, r.y)) return "point outside the world";
  float radius = Bits(r.boundingRadius), teamRadius = Bits(r.teamRadius);
  // This has to come before the range tests below: NaN < 0 is false, so a NaN speed or radius
  // would pass them. The point is not listed because InRect has already refused non-finite values.
  for (float f : {r.facingX, r.facingY, r.maxSpeed, r.moveSpeed, radius, teamRadius, r.velocityX,
                  r.velocityY})
    if (!std::isfinite(f)) return "value not finite";
  if (r.maxSpeed < 0) return "maximum speed below 0";
  if (!(r.moveSpeed >= AGENT_MIN_MOVE_SPEED && r.moveSpeed <= AGENT_MAX_MOVE_SPEED))
    return "move speed out of range";
  if (r.facingCode > AGENT_FACING_MASK) return "facing code out of range";
  if (radius < 0 || teamRadius < 0) return "radius below 0";
  // Equal radii are accepted, and so is a team radius of 0 inside a bounding radius of 10.
  if (teamRadius > radius) return "team radius above the bounding radius";
  // A stop time of 0 means there is no movement under way. The segment and target are then not
  // checked, because a standing agent may carry AGENT_INFINITY in them.
  if (r.timeStopMovement) {
    if (!InRect(r.segmentX, r.segmentY) || !InRect(r.targetX, r.targetY))
      return "segment or target outside the world";
    // The segment must end now or later, by at most AGENT_MAX_SEGMENT_MS. With the sync time at
    // 4100, an end at 4600 is 500 ahead and one at 4000 is -100 and refused. The negative test
    // must stay first, as the cast would turn -100 into a huge number.
    int32_t ahead = TimeDiff(r.timeStopMovement, AgentGetSyncTime());
    if (ahead < 0 || uint32_t(ahead) > AGENT_MAX_SEGMENT_MS) return "segment end out of range";
  }
  return nullptr;
}

uint32_t OnCreate(const void* record, uintptr_t) {
  RecCreate r = Read<RecCreate>(record);
  // Everything is checked before the first twin is made, so a refused record leaves neither world
  // with half a pair.
  if (const char* fault = CreateFault(r)) return Drop(r.id, fault);
  // Cleared first, so a member that the record does not supply reaches AgentCreateTwins as zero.
  AgentCreateInfo info = {};
  info.agent = r.agent;
  info.classData = r.classData;
  info.agentDef = r.agentDef;
  info.flags = r.flags;
  info.point = {r.x, r.y, r.plane, 0};
  info.facing = {r.facingX, r.facingY};
  info.facingCode = r.facingCode;
  info.maxSpeed = r.maxSpeed;
  info.moveSpeed = r.moveSpeed;
  info.boundingRadius = Bits(r.boundingRadius);
  info.teamToken = r.teamToken;
  info.teamRadius = Bits(r.teamRadius);
  info.timeStopMovement = r.timeStopMovement;
  info.timeStopRotation = r.timeStopRotation;
  info.timeRef = r.timeRef;
  info.detourCount = r.detourCount;
  info.velocity = {r.velocityX, r.velocityY};
  info.targetPoint = {r.targetX, r.targetY, r.targetPlane, 0};
  info.targetAgent = r.targetAgent;
  info.segmentPoint = {r.segmentX, r.segmentY, r.segmentPlane, 0};
  AgentCreateTwins(info);
  return 1;
}

uint32_t OnRemove(const void* record, uintptr_t) {
  RecAgent r = Read<RecAgent>(record);
  CAgent *sync, *local;
  if (!Both(r.id, r.agent, &sync, &local)) return 1;
  sync->RemoveFromWorld();
  local->RemoveFromWorld();
  // Notices are delivered after both twins have changed, so whoever receives them does not find
  // one world still in the old state. The other handlers that change both twins keep this order.
  AgentNotifyDeliver();
  return 1;
}

uint32_t OnServerEvent(const void* record, uintptr_t) {
  RecAgentWord r = Read<RecAgentWord>(record);
  // Agent 0 addresses the whole world instead of one agent, so it is handled before the lookup.
  if (!r.agent) {
    AgentRemoveAll(0);
    return 1;
  }
  if (!Live(WORLD_SYNC, r.agent)) return 1;  // gone already: nothing to tell
  AgentNotifyPost(AGENT_NOTICE_SERVER_EVENT, r.agent, r.agent, r.value);
  AgentNotifyDeliver();
  return 1;
}

uint32_t OnSyncCheck(const void* record, uintptr_t) {
  RecAgentWord r = Read<RecAgentWord>(record);
  CAgent* sync = Live(WORLD_SYNC, r.agent);
  if (!sync) return Drop(r.id, "agent not present");
  // A mismatch is reported and nothing is moved. The line names the agent and, unlike Drop, is not
  // limited in rate; syncWarningsOff silences it.
  if (sync->GetSyncCheck() != r.value && !AgentGetContext()->syncWarningsOff)
    LogMsgA(2, "Agent %u position out of sync with server", r.agent);
  return 1;
}

uint32_t OnClassData(const void* record, uintptr_t) {
  RecAgentWord r = Read<RecAgentWord>(record);
  CAgent *sync, *local;
  if (!Both(r.id, r.agent, &sync, &local)) return 1;
  sync->SetClassData(r.value);
  local->SetClassData(r.value);
  AgentNotifyDeliver();
  return 1;
}

uint32_t OnFacing(const void* record, uintptr_t) {
  RecFacing r = Read<RecFacing>(record);
  CAgent* sync = Live(WORLD_SYNC, r.agent);
  if (!sync) return Drop(r.id, "agent not present");
  if (r.facingCode > AGENT_FACING_MASK) return Drop(r.id, "facing code out of range");
  if (!std::isfinite(r.x) || !std::isfinite(r.y)) return Drop(r.id, "value not finite");
  sync->SetFacing({r.x, r.y}, r.facingCode);
  CAgent* local = Live(WORLD_LOCAL, r.agent);
  // The local twin is optional here: if it is gone or held by the client, the message still counts
  // as handled for the sync twin.
  if (local && LocalIsFree(r.agent)) local->SetFacing({r.x, r.y}, r.facingCode);
  AgentNotifyDeliver();
  return 1;
}

uint32_t OnFlags(const void* record, uintptr_t) {
  RecAgentWord r = Read<RecAgentWord>(record);
  CAgent *sync, *local;
  if (!Both(r.id, r.agent, &sync, &local)) return 1;
  // A twin can be live and yet not in the world. Both are tested before either is changed, so a
  // drop cannot leave the flags different between the worlds.
  if (!sync->InWorld() || !local->InWorld()) return Drop(r.id, "agent not in the world");
  sync->SetFlags(r.value);
  local->SetFlags(r.value);
  AgentNotifyDeliver();
  return 1;
}

uint32_t OnMaxSpeed(const void* record, uintptr_t) {
  RecAgentWord r = Read<RecAgentWord>(record);
  CAgent *sync, *local;
  if (!Both(r.id, r.agent, &sync, &local)) return 1;
  float speed = Bits(r.value);
  // 0 is a valid maximum speed, whereas a move speed must reach AGENT_MIN_MOVE_SPEED.
  if (!std::isfinite(speed) || speed < 0) return Drop(r.id, "maximum speed out of range");
  sync->SetMaxSpeed(speed);
  local->SetMaxSpeed(speed);
  AgentNotifyDeliver();
  return 1;
}

uint32_t OnStop(const void* record, uintptr_t) {
  RecAgent r = Read<RecAgent>(record);
  CAgent *sync, *local;
  if (!Both(r.id, r.agent, &sync, &local)) return 1;
  sync->Stop();
  // LocalIsFree is not asked: a stop from the server also stops an agent the client controls.
  local->Stop();
  AgentNotifyDeliver();
  return 1;
}

uint32_t OnMoveTo(const void* record, uintptr_t) {
  RecMoveTo r = Read<RecMoveTo>(record);
  // AGENT_MSG_MOVE_TO carries no target agent, so the field is set to 0 before anything reads it.
  if (r.id == AGENT_MSG_MOVE_TO) r.targetAgent = 0;
  CAgent* sync = Live(WORLD_SYNC, r.agent);
  if (!sync || !sync->InWorld()) return Drop(r.id, "agent not in the world");
  if (!InRect(r.x, r.y)) return Drop(r.id, "point outside the world");
  // Only the sync twin is given the move; the local one catches up over the following frames.
  // targetPlane belongs to the target point, while plane is handed over separately.
  sync->MoveTo({r.x, r.y, r.targetPlane, 0}, r.targetAgent, r.plane);
  AgentNotifyDeliver();
  return 1;
}

uint32_t OnSpeedFacing(const void* record, uintptr_t) {
  RecSpeedFacing r = Read<RecSpeedFacing>(record);
  CAgent* sync = Live(WORLD_SYNC, r.agent);
  if (!sync || !sync->InWorld()) return Drop(r.id, "agent not in the world");
  if (r.facingCode > AGENT_FACING_MASK) return Drop(r.id, "facing code out of range");
  // Written as a negated range so that NaN, for which both comparisons are false, is dropped
  // without a test of its own.
  if (!(r.moveSpeed >= AGENT_MIN_MOVE_SPEED && r.moveSpeed <= AGENT_MAX_MOVE_SPEED))
    return Drop(r.id, "move speed out of range");
  sync->SetSpeedFacing(r.moveSpeed, r.facingCode);
  AgentNotifyDeliver();
  return 1;
}

uint32_t OnPosition(const void* record, uintptr_t) {
  RecPosition r = Read<RecPosition>(record);
  CAgent *sync, *local;
  if (!Both(r.id, r.agent, &sync, &local)) return 1;
  if (!InRect(r.x, r.y)) return Drop(r.id, "point outside the world");
  // Control is released after the checks, so a dropped record leaves it alone, and before the
  // twins move, so the server's position is set on an agent the client no longer steers.
  AgentReleaseControl(r.agent);
  AgentPoint p = {r.x, r.y, r.plane, 0};
  sync->SetPosition(p);
  // The first move may have removed or re-synchronised agents: look again.
  if (CAgent* again = Live(WORLD_LOCAL, r.agent)) again->SetPosition(p);
  AgentNotifyDeliver();
  return 1;
}

uint32_t OnStopRotation(const void* record, uintptr_t) {
  RecAgent r = Read<RecAgent>(record);
  CAgent* sync = Live(WORLD_SYNC, r.agent);
  if (!sync) return Drop(r.id, "agent not present");
  sync->StopRotation();
  CAgent* local = Live(WORLD_LOCAL, r.agent);
  if (local && LocalIsFree(r.agent)) local->StopRotation();
  AgentNotifyDeliver();
  return 1;
}

uint32_t OnRotate(const void* record, uintptr_t) {
  RecRotate r = Read<RecRotate>(record);
  CAgent* sync = Live(WORLD_SYNC, r.agent);
  if (!sync || !sync->InWorld()) return Drop(r.id, "agent not in the world");
  float angle = Bits(r.targetAngle), rate = Bits(r.rate);
  // The angle may be infinite, as only NaN is refused. The rate must be finite and above 0.
  if (std::isnan(angle) || !std::isfinite(rate) || !(rate > 0))
    return Drop(r.id, "rotation out of range");
  sync->Rotate(angle, rate);
  CAgent* local = Live(WORLD_LOCAL, r.agent);
  // Rotation needs a twin that is in the world, a condition OnStopRotation does not make.
  if (local && local->InWorld() && LocalIsFree(r.agent)) local->Rotate(angle, rate);
  AgentNotifyDeliver();
  return 1;
}

uint32_t OnTeam(const void* record, uintptr_t) {
  RecAgentWord r = Read<RecAgentWord>(record);
  CAgent *sync, *local;
  if (!Both(r.id, r.agent, &sync, &local)) return 1;
  sync->SetTeamToken(r.value);
  local->SetTeamToken(r.value);
  AgentNotifyDeliver();
  return 1;
}

// Takes the word count from the array itself, so def must be the array and not a pointer: kAdvance
// gives 2.
#define AGENT_ROW(def, handler) {def, uint32_t(std::size(def)), handler}
// Both messages are a bare id, so their definitions are one word long and two bytes go out on the
// wire.
const MsgSendRow kSendRows[] = {{kSendStall, 1}, {kSendResume, 1}};
// kMoveTo and kMoveToAgent share OnMoveTo, which tells them apart by the id in the record.
const MsgRecvRow kRecvRows[] = {
    AGENT_ROW(kAdvance, OnAdvance),           AGENT_ROW(kReset, OnReset),
    AGENT_ROW(kCreate, OnCreate),             AGENT_ROW(kRemove, OnRemove),
    AGENT_ROW(kServerEvent, OnServerEvent),   AGENT_ROW(kSyncCheck, OnSyncCheck),
    AGENT_ROW(kClassData, OnClassData),       AGENT_ROW(kFacing, OnFacing),
    AGENT_ROW(kFlags, OnFlags),               AGENT_ROW(kMaxSpeedMsg, OnMaxSpeed),
    AGENT_ROW(kStop, OnStop),                 AGENT_ROW(kMoveTo, OnMoveTo),
    AGENT_ROW(kMoveToAgent, OnMoveTo),        AGENT_ROW(kSpeedFacing, OnSpeedFacing),
    AGENT_ROW(kPosition, OnPosition),         AGENT_ROW(kStopRotation, OnStopRotation),
    AGENT_ROW(kRotate, OnRotate),             AGENT_ROW(kTeam, OnTeam),
};
#undef AGENT_ROW
// Raise this count together with a new row; it catches a row lost or added by accident.
static_assert(std::size(kRecvRows) == 18);

// Channel 0 gathers the rows of every module speaking the game protocol; each
// adds its own, and an id registered twice is fatal at start-up.
[[maybe_unused]] const bool g_registered = [] {
  // Runs during static initialisation. The row tables stand above g_registered in the same source,
  // so they are ready by then.
  MsgChannelRegister(0, nullptr, kSendRows, unsigned(std::size(kSendRows)), kRecvRows,
                     unsigned(std::size(kRecvRows)));
  return true;
}();

}  // namespace

// Only stores the number: agents already created with ids above a lowered limit stay, and the next
// creation record is checked against the new one.
void AgentSetIdLimit(uint32_t limit) { g_idLimit = limit; }
uint32_t AgentGetIdLimit() { return g_idLimit; }
