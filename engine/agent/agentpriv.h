// The agent module's internals: the slot-2 state, the agent object, the cell map,
// notices, world timers and the tracking records. Shared by the module's sources
// and its tests.
#pragma once
#include <limits>

#include "base/rtl/array.h"
#include "base/rtl/bitarray.h"
#include "base/rtl/time.h"
#include "engine/agent/agent.h"

#include <vector>

constexpr float AGENT_INFINITY = std::numeric_limits<float>::infinity();
constexpr AgentPoint AGENT_INVALID_POINT = {AGENT_INFINITY, AGENT_INFINITY, 0, 0};

// Milliseconds to seconds. Agent arithmetic stays in single precision, in the
// order the server computes it, because the position checks compare bit
// patterns: this is the one place that decides the factor's type.
constexpr float AGENT_MS_TO_S = 0.001f;

constexpr float AGENT_PI = 3.14159265f;
constexpr float AGENT_TWO_PI = 6.28318531f;
constexpr float AGENT_MIN_ROTATION_RATE = 0.031415928f;  // pi / 100
constexpr float AGENT_MAX_ROTATION_RATE = 62.831856f;    // 20 pi

constexpr uint32_t AGENT_NO_TIME = 0x1FFFFFFF;
constexpr uint32_t AGENT_MAX_SEGMENT_MS = 0x3FFFFF;  // longest duration the rounding handles
constexpr uint32_t AGENT_EVENT_CAP_MS = 60000;
constexpr uint32_t AGENT_MAX_DETOURS = 6;
constexpr float CELL_SIZE = 2048.0f;
constexpr unsigned LINKS = 2;

inline bool AgentPointIsValid(const AgentPoint& p) {
  return !(p.x == AGENT_INFINITY && p.y == AGENT_INFINITY);
}
inline bool AgentSamePosition(const AgentPoint& a, const AgentPoint& b) {
  return a.x == b.x && a.y == b.y;
}
// A stored time: 0 means none, so a computed 0 becomes 1.
inline uint32_t AgentTimeNonZero(uint32_t t) { return t ? t : 1; }

// --- cell map

// {x0, y0, x1, y1} of cells, x1 and y1 exclusive; packed x0 in bits 0-7 ... y1 in 24-31.
struct AgentCellRect {
  int8_t x0, y0, x1, y1;
  bool operator==(const AgentCellRect&) const = default;
};
uint32_t AgentCellRectPack(const AgentCellRect& rect);
AgentCellRect AgentCellRectUnpack(uint32_t packed);

// The cells a circle's bounding box touches, one more on the low side when the
// box starts exactly on a border. Saturates at the signed-byte range.
AgentCellRect AgentMapCircleRect(const AgentPoint& point, float radius);

class CAgentMap {
 public:
  void SetDims(uint32_t packed);
  const AgentCellRect& Dims() const { return m_dims; }
  unsigned CellCount() const { return unsigned(m_cells[0].size()); }
  void ClampRect(AgentCellRect* rect) const;
  bool Move(unsigned link, uint32_t agent, AgentCellRect* storedRect, AgentCellRect newRect);
  CBitArray* Query(CBitArray* out, unsigned link, AgentCellRect rect) const;
  void CheckPoint(const AgentPoint& point) const;
  const CBitArray& Cell(unsigned link, int cx, int cy) const;
  void Free();
  // The element of cell (cx, cy) in each link's array.
  unsigned Index(int cx, int cy) const {
    return unsigned((cy - m_dims.y0) * (m_dims.x1 - m_dims.x0) + (cx - m_dims.x0));
  }

 private:
  void CheckRect(unsigned link, const AgentCellRect& rect) const;
  void SetBits(unsigned link, uint32_t agent, const AgentCellRect& rect);
  void ClearBits(unsigned link, uint32_t agent, const AgentCellRect& rect);
  std::vector<CBitArray> m_cells[LINKS];
  AgentCellRect m_dims = {0, 0, 0, 0};
};

// --- world timers

struct AgentTimerQueue {
  AgentTimerQueue() : heap(0) {}
  uint32_t advancing = 0;
  uint32_t errorRepsAtTime = 0;
  TPriQueue<CAgentTimer, TPriorityTie> heap;
  uint32_t time = 0;
};
struct AgentContext;
uint32_t AgentTimerAdvance(AgentTimerQueue* queue, uint32_t elapsedMs);
uint32_t AgentTimerInsert(AgentTimerQueue* queue, CAgentTimer* timer);
void AgentTimerSetClock(AgentTimerQueue* queue, uint32_t time);

// --- notices

struct AgentNotifyEntry {
  AgentNotifyProc callback;
  void* instance;
};
struct AgentQueuedNotice {
  AgentNotifyProc callback;
  AgentNotice notice;
};
void AgentNotifyRegister(uint32_t agent, AgentNotifyProc callback, void* instance);
void AgentNotifyUnregister(uint32_t agent);
void AgentNotifyPost(uint32_t code, uint32_t agent, uint32_t other, uint32_t param);

// --- tracking (the part the movement needs: records, control, notes)

// One recorded state of an agent's movement: where it was at a time, how it moved.
struct AgentTrackNode {
  uint32_t time;  // the clock of the recorded twin's world
  AgentTrackNode* older;
  AgentPoint point;
  Vec2 velocity;
  float maxSpeed;
  float moveSpeed;
  uint32_t facingCode;
};
constexpr unsigned AGENT_TRACK_CHUNK_NODES = 256;
struct AgentTrackChunk {
  uint32_t used;
  AgentTrackNode nodes[AGENT_TRACK_CHUNK_NODES];
};
struct AgentTrackRecord {
  uint32_t clientControlled;
  AgentTrackNode* history;  // newest node, null when none
  AgentPoint endPoint;      // where the recorded movement ends
  uint32_t endTime;
};
constexpr uint32_t RATE_DENOM = 32;
constexpr uint32_t TOLERANCE_TIME = 250;
struct AgentTrackState {
  uint32_t agentCount = 0;
  uint32_t rateRemainder = 0;
  TArray<AgentTrackChunk*> chunks{8};  // oldest first
  uint32_t lastControlled = 0;
  uint32_t prevSince = 0;
  MsgConn* conn = nullptr;
  TArray<AgentTrackRecord> states{9};
};
void AgentTrackFree(AgentTrackState* state);
void AgentTrackRegister(uint32_t agent);
void AgentTrackUnregister(uint32_t agent);
void AgentTrackMarkControlled(uint32_t agent);
void AgentTrackRelease(uint32_t agent);
bool AgentTrackIsControlled(uint32_t agent);
class CAgent;
// Told whenever an agent's movement changes.
void AgentTrackNote(CAgent* agent);
void AgentTrackRecordMove(AgentTrackRecord* record, CAgent* agent);
bool AgentTrackCheck(AgentTrackRecord* record, CAgent* syncTwin);
bool AgentTrackSegmentNear(const AgentPoint& p, const AgentPoint& a, const AgentPoint& b, float r);
// The point of the recorded path near time t (H), the point it goes on to (T,
// invalid when none) and the node they belong to.
AgentTrackNode* AgentTrackFindHistory(uint32_t t, const AgentPoint& p, const Vec2& v,
                                      AgentTrackRecord* record, AgentPoint* h, AgentPoint* next);
// The local clock's rate: the frame's elapsed time scaled (may send a stall message).
uint32_t AgentTrackRate(uint32_t elapsedMs);
// Steers the followed local twins onto their recorded paths (once per frame).
void AgentTrackReconcile();

// --- the agent

struct AgentCreateInfo {
  uint32_t agent;
  uint32_t classData;
  uint32_t agentDef;
  uint32_t flags;
  AgentPoint point;
  Vec2 facing;
  uint32_t facingCode;
  float maxSpeed;
  float moveSpeed;
  float boundingRadius;
  uint32_t teamToken;
  float teamRadius;
  uint32_t timeStopMovement;
  uint32_t timeStopRotation;
  uint32_t timeRef;
  uint32_t detourCount;
  Vec2 velocity;
  AgentPoint targetPoint;
  uint32_t targetAgent;
  AgentPoint segmentPoint;
};

class CAgent : public CAgentTimer {
 public:
  CAgent(uint32_t world, const AgentCreateInfo& info);
  ~CAgent() override;
  void OnTimer() override;

  uint32_t Id() const { return m_key2; }
  uint32_t GetWorld() const { return m_world; }
  bool IsMoving() const { return m_timeStopMovement != 0; }
  bool IsRotating() const { return m_timeStopRotation != 0; }
  bool InWorld() const { return (m_flags & INTERNAL_FLAG_IN_WORLD) != 0; }
  bool Destroying() const { return (m_flags & INTERNAL_FLAG_DESTROYING) != 0; }
  uint32_t Clock() const;

  void RemoveFromWorld();
  AgentPoint PositionAt(uint32_t time) const;
  AgentPoint ProjectPosition(uint32_t time) const;
  float AngleAt(uint32_t time);
  Vec2 DirectionAt(uint32_t time);
  uint32_t GetSyncCheck() const;

  void Update();
  void StartSegment(const AgentPoint& segmentPoint, bool viaDetour, bool turn);
  void MoveTo(const AgentPoint& targetPoint, uint32_t targetAgent, uint32_t plane);
  void Place(const AgentPoint& point);
  void SetPosition(const AgentPoint& point);
  void Stop();
  void SetFacing(const Vec2& direction, uint32_t facingCode);
  void Rotate(float targetAngle, float rate);
  void StopRotation();
  void SetFlags(uint32_t flags);
  void SetMaxSpeed(float speed);
  void SetSpeedFacing(float moveSpeed, uint32_t facingCode);
  void SetTeamToken(uint32_t token);
  void SetClassData(uint32_t word) { m_classData = word; }
  void Reschedule(uint32_t time);
  void ResyncFrom(CAgent* twin, bool withRotation);

  // Cells, obstacles and contacts.
  float R0() const;
  float R1() const { return R0(); }
  bool UpdateCells(uint32_t time, const AgentPoint& point);
  bool CheckObstacles(uint32_t time, const AgentPoint& point);
  bool CheckContacts(uint32_t time, const AgentPoint& point, bool recalcAll, bool force);
  void UpdateNeighbourEvents(uint32_t time, const AgentPoint& point, bool recalcAll, bool force);
  AgentPoint Detour(const AgentPoint& from, const AgentPoint& blockerCentre, float contactSq);
  bool IsPathClear(const AgentPoint& from, const AgentPoint& to);
  float ContactRadiusSq(const CAgent* other) const;

  uint32_t m_classData;
  uint32_t m_agentDef;
  uint32_t m_flags;
  uint32_t m_world;
  uint32_t m_timeCellEvent = 0;
  uint32_t m_timeObstacleEvent = 0;
  uint32_t m_timeRadiusEvent = 0;
  uint32_t m_timeStopMovement = 0;
  uint32_t m_timeStopRotation = 0;
  uint32_t m_moveParam = 0;
  uint32_t m_rotateParam = 0;
  uint32_t m_timeRef = 0;
  float m_maxSpeed;
  float m_moveSpeed;
  uint32_t m_detourCount = 0;
  AgentPoint m_point = AGENT_INVALID_POINT;
  AgentPoint m_segmentPoint = AGENT_INVALID_POINT;
  uint32_t m_targetAgent = 0;
  AgentPoint m_targetPoint = AGENT_INVALID_POINT;
  Vec2 m_velocity = {0, 0};
  float m_facingAngle = AGENT_INFINITY;
  Vec2 m_facing;
  uint32_t m_facingCode;
  float m_rotationRate = 0;
  float m_targetAngle = 0;
  float m_boundingRadius;
  uint32_t m_visibilityDefMask[2] = {0, 0};
  float m_visibilityRadius[2] = {0, 0};
  uint32_t m_visibilityRadiusCount = 0;
  uint32_t m_teamToken;
  float m_teamRadius;
  AgentCellRect m_cellRect[LINKS] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
  // Where UpdateCells last ran (for checks of the cell map).
  AgentPoint m_cellPoint = AGENT_INVALID_POINT;

 private:
  float CurrentAngle();
  void Post(uint32_t code, uint32_t other, uint32_t* param);
};

// Creates the agent of a world from the creation fields (the synchronised twin
// first, then the local twin); returns it.
CAgent* AgentCreate(uint32_t world, const AgentCreateInfo& info);
// Begins the removal of both twins (the objects go when notice 1 is delivered).
void AgentRemove(uint32_t agent);

// The server's clock: advances the synchronised world by elapsedMs (the local
// world catches up when more than 1 s behind, or runs every timer when more than
// 10 s ahead), then delivers the notices.
void AgentSyncAdvance(uint32_t elapsedMs);
// Sets both clocks to time; pending notices are delivered first, every agent's
// times move with its world's clock and the recorded histories are dropped.
void AgentSyncReset(uint32_t time);

// Creates both twins of an agent from the server's creation fields: the local
// twin's non-zero end times are shifted onto the local clock (0 becoming 1). An
// id whose removal is still pending is freed first. Delivers the notices.
void AgentCreateTwins(const AgentCreateInfo& info);

// Seconds until two circles touch (+infinity when never), from their squared
// distance, squared relative speed, the dot product of relative position and
// velocity, and the squared contact distance.
float AgentTimeToContact(float distSq, float relSpeedSq, float dot, float contactSq);

// --- the module state

struct AgentClassDef {
  AgentClassFactory classFactoryFunc;
  uint32_t reserved;
  float radius;
};

struct AgentWorld {
  TArray<CAgent*> agentArray{64};
  CAgentMap map;
  AgentTimerQueue timerQueue;
};

struct AgentContext {
  CBitArray pathSet;  // the path test's candidates
  AgentClassDef def[AGENT_MAX_DEF_COUNT] = {};
  // The neighbour queries' candidate sets, one per nesting depth: a scan may be
  // reached again from inside itself.
  TArray<CBitArray*> neighbourSets{4};
  unsigned neighbourDepth = 0;
  uint32_t noticeCurrent = 0;
  TArray<AgentNotifyEntry> noticeRegistry{21};
  TArray<AgentQueuedNotice> noticeQueue[2] = {TArray<AgentQueuedNotice>(7),
                                              TArray<AgentQueuedNotice>(7)};
  // Updates recorded for the synchronised world; nothing in this client fills it.
  TArray<uint8_t> updateQueue{256};
  AgentWorld world[AGENT_WORLDS];
  float worldDims[4] = {0, 0, 0, 0};
  int32_t clockDiff = 0;
  uint32_t sinceSyncAdvance = 0;
  uint32_t syncWarningsOff = 0;
  AgentTrackState track;
};

AgentContext* AgentGetContext();
void* AgentContextCreate();
void AgentContextDestroy(void* context);

// Looks up an agent of a world; null when the id names none.
CAgent* AgentFind(uint32_t world, uint32_t agent);
// Looks up an agent that must exist ("index < m_count", "ptr").
CAgent* AgentGet(uint32_t world, uint32_t agent);

// A neighbour-scan candidate set, taken by nesting depth for the scope's life.
class AgentNeighbourSet {
 public:
  AgentNeighbourSet();
  ~AgentNeighbourSet();
  AgentNeighbourSet(const AgentNeighbourSet&) = delete;
  AgentNeighbourSet& operator=(const AgentNeighbourSet&) = delete;
  CBitArray* set;
};
