// Channel 0's agent rows and handlers, driven with hand-built packed records.
#include <bit>
#include <cmath>
#include <cstdio>
#include <set>

#include "base/rtl/log.h"
#include "engine/agent/agenttest.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgtest.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
uint32_t F(float f) { return std::bit_cast<uint32_t>(f); }

// The fields of a creation record (0x20), in record order.
struct CreateFields {
  uint32_t agent = 1, classData = 7, agentDef = 1, flags = AGENT_FLAG_COLLIDE;
  float x = 1000, y = 1000;
  uint32_t plane = 0;
  float facingX = 1, facingY = 0;
  uint32_t facingCode = 1;
  float maxSpeed = 200, moveSpeed = 1;
  float boundingRadius = 10;
  uint32_t teamToken = 0;
  float teamRadius = 0;
  uint32_t timeStopMovement = 0, timeStopRotation = 0, timeRef = 0, detourCount = 0;
  float velocityX = 0, velocityY = 0, targetX = AGENT_INFINITY, targetY = AGENT_INFINITY;
  uint32_t targetPlane = 0, targetAgent = 0;
  float segmentX = AGENT_INFINITY, segmentY = AGENT_INFINITY;
  uint32_t segmentPlane = 0;

  MsgRecord Record() const {
    MsgRecord r;
    r.U32(AGENT_MSG_CREATE).U32(agent).U32(classData).U32(agentDef).U32(flags);
    r.U32(F(x)).U32(F(y)).U32(plane).U32(F(facingX)).U32(F(facingY)).U32(facingCode);
    r.U32(F(maxSpeed)).U32(F(moveSpeed)).U32(F(boundingRadius)).U32(teamToken).U32(F(teamRadius));
    r.U32(timeStopMovement).U32(timeStopRotation).U32(timeRef).U32(detourCount);
    r.U32(F(velocityX)).U32(F(velocityY)).U32(F(targetX)).U32(F(targetY)).U32(targetPlane);
    r.U32(targetAgent).U32(F(segmentX)).U32(F(segmentY)).U32(segmentPlane);
    return r;
  }
};

MsgRecord Rec(std::initializer_list<uint32_t> words) {
  MsgRecord r;
  for (uint32_t w : words) r.U32(w);
  return r;
}

class AgentMsgTest : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    m_channel = MsgChannelAcquire(0, nullptr, &m_maxBytes);
    ASSERT_TRUE(m_channel);
    m_log = LogQueueCreate(0);
  }
  void TearDown() override {
    LogQueueDestroy(m_log);
    MsgChannelRelease(m_channel);
    AgentTest::TearDown();
  }
  // Hands the record to the channel's receive row of its id, as the connection
  // does after parsing.
  void Send(const MsgRecord& record) {
    uint32_t id;
    memcpy(&id, record.bytes.data(), 4);
    const MsgRecvRow* row = MsgChannelGetRecvRow(m_channel, id);
    ASSERT_TRUE(row) << id;
    std::vector<uint8_t> buffer(std::max<size_t>(m_maxBytes, record.bytes.size()), 0);
    memcpy(buffer.data(), record.bytes.data(), record.bytes.size());
    EXPECT_EQ(row->dispatch(buffer.data(), 0), 1u);
  }
  void Create(const CreateFields& f) { Send(f.Record()); }
  std::vector<std::u16string> Log() { return TestLogSince(m_log); }

  MsgChannel* m_channel = nullptr;
  uint32_t m_maxBytes = 0;
  LogQueue* m_log = nullptr;
};

TEST(AgentMsgChannel, ChannelZeroHoldsTheAgentRows) {
  unsigned sendRows = 0, recvRows = 0;
  ASSERT_TRUE(MsgChannelGetTableSizes(0, nullptr, &sendRows, &recvRows));
  // The tables are indexed by message id: the highest agent ids size them here,
  // where no other module of the game protocol is linked.
  EXPECT_EQ(sendRows, AGENT_MSG_RESUME + 1u);
  EXPECT_EQ(recvRows, AGENT_MSG_TEAM + 1u);
  uint32_t maxBytes = 0;
  MsgChannel* channel = MsgChannelAcquire(0, nullptr, &maxBytes);
  ASSERT_TRUE(channel);
  for (uint32_t id = AGENT_MSG_ADVANCE; id <= AGENT_MSG_TEAM; ++id)
    EXPECT_TRUE(MsgChannelGetRecvRow(channel, id)) << id;
  EXPECT_EQ(MsgChannelGetSendRow(channel, AGENT_MSG_STALL)->count, 1u);
  EXPECT_EQ(MsgChannelGetSendRow(channel, AGENT_MSG_RESUME)->count, 1u);
  EXPECT_GE(maxBytes, 116u);
  MsgChannelRelease(channel);
}

TEST_F(AgentMsgTest, AdvanceKeepsOrClosesTheDifference) {
  const struct {
    uint32_t elapsed;
    int32_t diff;
    uint32_t local;
  } cases[] = {{500, 500, 0}, {1001, 0, 1001}};
  for (const auto& c : cases) {
    Send(Rec({AGENT_MSG_RESET, 0}));
    Send(Rec({AGENT_MSG_ADVANCE, c.elapsed}));
    EXPECT_EQ(C()->clockDiff, c.diff);
    EXPECT_EQ(LocalTime(), c.local);
    EXPECT_EQ(AgentGetSyncTime(), c.elapsed);
  }
  // More than 10 s ahead: every local timer runs.
  Send(Rec({AGENT_MSG_RESET, 0}));
  Create(CreateFields{});
  Frame(10500);
  AgentRotate(1, AGENT_INFINITY, 1, 0);
  Send(Rec({AGENT_MSG_ADVANCE, 400}));
  EXPECT_FALSE(Local(1)->IsRotating());
  EXPECT_EQ(C()->clockDiff, 0);
}

TEST_F(AgentMsgTest, CreateShiftsTheLocalTwinsEndTimes) {
  Send(Rec({AGENT_MSG_RESET, 1000}));
  Send(Rec({AGENT_MSG_ADVANCE, 200}));  // local 200 ms behind
  CreateFields f;
  f.timeRef = 1200;
  f.timeStopMovement = 5000;
  f.velocityX = 100;
  f.segmentX = f.targetX = 1380;
  f.segmentY = f.targetY = 1000;
  Create(f);
  ASSERT_TRUE(Sync(1) && Local(1));
  EXPECT_EQ(Sync(1)->m_timeStopMovement, 5000u);
  EXPECT_EQ(Local(1)->m_timeStopMovement, 4800u);
  EXPECT_EQ(Local(1)->m_timeRef, 1200u);  // not shifted
  EXPECT_EQ(CountNotices(AGENT_NOTICE_CREATED, 1), 1u);
}

TEST_F(AgentMsgTest, FacingOfTheControlledAgentChangesOnlyItsSyncTwin) {
  Create(CreateFields{});
  AgentTrackMarkControlled(1);
  Send(Rec({AGENT_MSG_FACING, 1, F(0), F(1), 1}));
  EXPECT_EQ(Sync(1)->m_facing.y, 1.0f);
  EXPECT_EQ(Local(1)->m_facing.x, 1.0f);
  // A free agent turns in both worlds.
  CreateFields other;
  other.agent = 2;
  other.x = 3000;
  Create(other);
  Send(Rec({AGENT_MSG_FACING, 2, F(0), F(1), 4}));  // code 4: the opposite way
  EXPECT_EQ(Sync(2)->m_facing.y, -1.0f);
  EXPECT_EQ(Local(2)->m_facing.y, -1.0f);
}

TEST_F(AgentMsgTest, PositionEndsControlAndMovesBothTwins) {
  Create(CreateFields{});
  AgentTrackMarkControlled(1);
  Send(Rec({AGENT_MSG_POSITION, 1, F(2500), F(3000), 0}));
  EXPECT_FALSE(AgentTrackIsControlled(1));
  EXPECT_EQ(Sync(1)->m_point.x, 2500.0f);
  EXPECT_EQ(Local(1)->m_point.x, 2500.0f);
  EXPECT_EQ(Local(1)->m_point.y, 3000.0f);
}

TEST_F(AgentMsgTest, RemoveAllFlagsEveryAgentAndNextDeliveryDeletes) {
  Create(CreateFields{});
  CreateFields other;
  other.agent = 2;
  other.x = 3000;
  Create(other);
  Send(Rec({AGENT_MSG_SERVER_EVENT, 0, 0}));
  EXPECT_TRUE(Sync(1)->Destroying() && Local(2)->Destroying());
  AgentNotifyDeliver();
  EXPECT_FALSE(Sync(1) || Local(1) || Sync(2) || Local(2));
}

TEST_F(AgentMsgTest, ServerEventReachesTheClassOnlyForAPresentAgent) {
  Create(CreateFields{});
  Send(Rec({AGENT_MSG_SERVER_EVENT, 1, 42}));
  EXPECT_EQ(CountNotices(AGENT_NOTICE_SERVER_EVENT, 1), 1u);
  Send(Rec({AGENT_MSG_SERVER_EVENT, 9, 42}));        // absent: nothing
  Send(Rec({AGENT_MSG_SERVER_EVENT, 0xFFFFFFF0, 1}));  // far past the arrays
  EXPECT_EQ(TestNotices().back().param, 42u);
}

TEST_F(AgentMsgTest, RemoveAllThenResetOrReuseInOneRead) {
  for (int next = 0; next < 2; ++next) {
    Create(CreateFields{});
    Send(Rec({AGENT_MSG_SERVER_EVENT, 0, 0}));
    if (next == 0) {
      Send(Rec({AGENT_MSG_RESET, 100}));
      EXPECT_FALSE(Sync(1) || Local(1));
      EXPECT_EQ(AgentGetSyncTime(), 100u);
    } else {
      CreateFields again;
      again.x = 2000;
      Create(again);
      ASSERT_TRUE(Sync(1) && Local(1));
      EXPECT_FALSE(Sync(1)->Destroying());
      EXPECT_EQ(Local(1)->m_point.x, 2000.0f);
    }
    AgentRemoveAll(1);
  }
}

TEST_F(AgentMsgTest, SyncCheckLogsEachMismatchUntilDisabled) {
  Create(CreateFields{});
  uint32_t good = Sync(1)->GetSyncCheck();
  Send(Rec({AGENT_MSG_SYNC_CHECK, 1, good}));
  EXPECT_FALSE(TestLogContains(Log(), "out of sync"));
  for (int i = 0; i < 2; ++i) {
    Send(Rec({AGENT_MSG_SYNC_CHECK, 1, good + 1}));
    auto lines = Log();
    EXPECT_TRUE(TestLogContains(lines, "Agent 1 position out of sync with server")) << i;
  }
  AgentDisableSyncWarnings();
  Send(Rec({AGENT_MSG_SYNC_CHECK, 1, good + 1}));
  EXPECT_FALSE(TestLogContains(Log(), "out of sync"));
}

// What a violation must leave alone: both worlds' agents and clocks.
std::vector<uint32_t> Snapshot(AgentContext* c) {
  std::vector<uint32_t> s;
  for (uint32_t w = 0; w < AGENT_WORLDS; ++w) {
    s.push_back(c->world[w].timerQueue.time);
    s.push_back(c->world[w].agentArray.Count());
    for (CAgent* a : c->world[w].agentArray) {
      if (!a) continue;
      for (uint32_t v : {a->Id(), a->m_flags, F(a->m_point.x), F(a->m_point.y), a->m_facingCode,
                         F(a->m_maxSpeed), F(a->m_moveSpeed), a->m_timeStopMovement,
                         a->m_timeStopRotation, a->m_teamToken, a->m_classData, a->m_targetAgent})
        s.push_back(v);
    }
  }
  s.push_back(uint32_t(c->clockDiff));
  return s;
}

TEST_F(AgentMsgTest, ProtocolViolationsAreDroppedAndLogged) {
  Send(Rec({AGENT_MSG_RESET, 1000}));
  Create(CreateFields{});              // agent 1, in the world
  {
    // Agent 2 is present but out of the world (messages cannot create one).
    AgentCreateInfo info = Info(2, 0, 0);
    info.point = AGENT_INVALID_POINT;
    AgentTest::Create(info);
  }
  auto create = [](auto change) {
    CreateFields f;
    f.agent = 3;
    change(f);
    return f.Record();
  };
  const std::vector<std::pair<const char*, MsgRecord>> cases = {
      {"create id 0", create([](CreateFields& f) { f.agent = 0; })},
      {"create id at limit", create([](CreateFields& f) { f.agent = AGENT_DEFAULT_ID_LIMIT; })},
      {"create id huge", create([](CreateFields& f) { f.agent = 0xFFFFFFFF; })},
      {"create present id", create([](CreateFields& f) { f.agent = 1; })},
      {"create class 0", create([](CreateFields& f) { f.agentDef = 0; })},
      {"create class 9", create([](CreateFields& f) { f.agentDef = 9; })},
      {"create class unregistered", create([](CreateFields& f) { f.agentDef = 5; })},
      {"create invalid point", create([](CreateFields& f) { f.x = f.y = AGENT_INFINITY; })},
      {"create NaN point", create([](CreateFields& f) { f.x = kNaN; })},
      {"create point outside", create([](CreateFields& f) { f.x = 20000; })},
      {"create NaN facing", create([](CreateFields& f) { f.facingY = kNaN; })},
      {"create infinite speed", create([](CreateFields& f) { f.maxSpeed = AGENT_INFINITY; })},
      {"create negative max speed", create([](CreateFields& f) { f.maxSpeed = -1; })},
      {"create move speed low", create([](CreateFields& f) { f.moveSpeed = 0.001f; })},
      {"create move speed high", create([](CreateFields& f) { f.moveSpeed = 1.5f; })},
      {"create NaN radius", create([](CreateFields& f) { f.boundingRadius = kNaN; })},
      {"create team radius too big", create([](CreateFields& f) { f.teamRadius = 11; })},
      {"create NaN velocity", create([](CreateFields& f) { f.velocityX = kNaN; })},
      {"create facing code 16", create([](CreateFields& f) { f.facingCode = 16; })},
      {"create segment outside", create([](CreateFields& f) {
         f.timeStopMovement = 2000;
         f.targetX = f.targetY = 500;
         f.segmentX = -5000;
         f.segmentY = 500;
       })},
      {"create target outside", create([](CreateFields& f) {
         f.timeStopMovement = 2000;
         f.segmentX = f.segmentY = 500;
       })},
      {"create segment end past", create([](CreateFields& f) {
         f.timeStopMovement = 999;
         f.segmentX = f.segmentY = f.targetX = f.targetY = 500;
       })},
      {"create segment end too far", create([](CreateFields& f) {
         f.timeStopMovement = 1000 + 0x400000;
         f.segmentX = f.segmentY = f.targetX = f.targetY = 500;
       })},
      {"advance negative", Rec({AGENT_MSG_ADVANCE, 0x80000000})},
      {"facing code 16", Rec({AGENT_MSG_FACING, 1, F(1), F(0), 16})},
      {"facing NaN", Rec({AGENT_MSG_FACING, 1, F(kNaN), F(0), 1})},
      {"max speed negative", Rec({AGENT_MSG_MAX_SPEED, 1, F(-1)})},
      {"max speed NaN", Rec({AGENT_MSG_MAX_SPEED, 1, F(kNaN)})},
      {"move to outside", Rec({AGENT_MSG_MOVE_TO, 1, F(-3000), F(0), 0, 0})},
      {"move to NaN", Rec({AGENT_MSG_MOVE_TO, 1, F(kNaN), F(0), 0, 0})},
      {"move to agent outside", Rec({AGENT_MSG_MOVE_TO_AGENT, 1, F(0), F(30000), 0, 0, 0})},
      {"speed facing code 16", Rec({AGENT_MSG_SPEED_FACING, 1, F(1), 16})},
      {"speed facing slow", Rec({AGENT_MSG_SPEED_FACING, 1, F(0.001f), 1})},
      {"speed facing NaN", Rec({AGENT_MSG_SPEED_FACING, 1, F(kNaN), 1})},
      {"position outside", Rec({AGENT_MSG_POSITION, 1, F(AGENT_INFINITY), F(0), 0})},
      {"rotate NaN angle", Rec({AGENT_MSG_ROTATE, 1, F(kNaN), F(1)})},
      {"rotate NaN rate", Rec({AGENT_MSG_ROTATE, 1, F(1), F(kNaN)})},
      {"rotate infinite rate", Rec({AGENT_MSG_ROTATE, 1, F(1), F(AGENT_INFINITY)})},
      {"rotate zero rate", Rec({AGENT_MSG_ROTATE, 1, F(1), F(0)})},
      {"flags out of world", Rec({AGENT_MSG_FLAGS, 2, 1})},
      {"move to out of world", Rec({AGENT_MSG_MOVE_TO, 2, F(10), F(10), 0, 0})},
      {"speed out of world", Rec({AGENT_MSG_SPEED_FACING, 2, F(1), 1})},
      {"rotate out of world", Rec({AGENT_MSG_ROTATE, 2, F(1), F(1)})},
  };
  std::vector<std::pair<std::string, MsgRecord>> all;
  for (const auto& [name, record] : cases) all.emplace_back(name, record);
  // Every message about an unknown id or one past the arrays.
  const struct {
    uint32_t id;
    std::vector<uint32_t> tail;  // the fields after the agent
  } messages[] = {
      {AGENT_MSG_REMOVE, {}},
      {AGENT_MSG_SERVER_EVENT, {0}},
      {AGENT_MSG_SYNC_CHECK, {0}},
      {AGENT_MSG_CLASS_DATA, {0}},
      {AGENT_MSG_FACING, {F(1), F(0), 1}},
      {AGENT_MSG_FLAGS, {1}},
      {AGENT_MSG_MAX_SPEED, {F(1)}},
      {AGENT_MSG_STOP, {}},
      {AGENT_MSG_MOVE_TO, {F(10), F(10), 0, 0}},
      {AGENT_MSG_MOVE_TO_AGENT, {F(10), F(10), 0, 0, 0}},
      {AGENT_MSG_SPEED_FACING, {F(1), 1}},
      {AGENT_MSG_POSITION, {F(10), F(10), 0}},
      {AGENT_MSG_STOP_ROTATION, {}},
      {AGENT_MSG_ROTATE, {F(1), F(1)}},
      {AGENT_MSG_TEAM, {5}},
  };
  for (const auto& m : messages) {
    for (uint32_t agent : {9u, 0x10000u, 0xFFFFFFFFu}) {
      MsgRecord r = Rec({m.id, agent});
      for (uint32_t w : m.tail) r.U32(w);
      all.emplace_back("agent " + std::to_string(agent) + " message " + std::to_string(m.id), r);
    }
  }
  // A repeated rule of one message id is logged once per 10 seconds: the log is
  // checked per id over the whole table.
  std::set<uint32_t> dropped;
  std::vector<std::u16string> lines;
  Log();
  for (const auto& [name, record] : all) {
    std::vector<uint32_t> before = Snapshot(C());
    size_t notices = TestNotices().size();
    Send(record);
    EXPECT_EQ(Snapshot(C()), before) << name;
    EXPECT_EQ(TestNotices().size(), notices) << name;
    uint32_t id;
    memcpy(&id, record.bytes.data(), 4);
    // 0x22 for an absent agent is no violation: there is nothing to tell.
    if (id != AGENT_MSG_SERVER_EVENT) dropped.insert(id);
    for (auto& line : Log()) lines.push_back(line);
  }
  for (uint32_t id : dropped) {
    char text[64];
    snprintf(text, sizeof(text), "Agent message 0x%02x dropped", id);
    EXPECT_TRUE(TestLogContains(lines, text)) << text;
  }
}

TEST_F(AgentMsgTest, IdLimitFollowsTheSetting) {
  AgentSetIdLimit(100);
  CreateFields f;
  f.agent = 100;
  Create(f);
  EXPECT_FALSE(Sync(100));
  f.agent = 99;
  Create(f);
  EXPECT_TRUE(Sync(99));
  AgentSetIdLimit(AGENT_DEFAULT_ID_LIMIT);
}

TEST_F(AgentMsgTest, HandledCasesRunWithoutAssertions) {
  Send(Rec({AGENT_MSG_RESET, 1000}));
  Create(CreateFields{});
  // A moving agent, then a forward reset: it ends its segment at its point.
  Send(Rec({AGENT_MSG_MOVE_TO, 1, F(3000), F(1000), 0, 0}));
  Send(Rec({AGENT_MSG_ADVANCE, 100}));
  Frame(100);
  ASSERT_TRUE(Sync(1)->IsMoving());
  Send(Rec({AGENT_MSG_RESET, 60000}));
  Send(Rec({AGENT_MSG_ADVANCE, 30000}));
  Frame(30000);
  EXPECT_FALSE(Sync(1)->IsMoving());
  EXPECT_NEAR(Sync(1)->m_point.x, 3000.0f, 1.0f);
  // Backward reset with histories recorded.
  Send(Rec({AGENT_MSG_MOVE_TO, 1, F(1000), F(1000), 0, 0}));
  Send(Rec({AGENT_MSG_ADVANCE, 100}));
  Frame(100);
  Send(Rec({AGENT_MSG_RESET, 10}));
  Send(Rec({AGENT_MSG_ADVANCE, 100}));
  Frame(100);
  // A speed change while turning, then an advance past the rotation end.
  Send(Rec({AGENT_MSG_ROTATE, 1, F(3.0f), F(1.0f)}));
  Send(Rec({AGENT_MSG_SPEED_FACING, 1, F(0.5f), 2}));
  Send(Rec({AGENT_MSG_ADVANCE, 10000}));
  Frame(10000);
  EXPECT_FALSE(Sync(1)->IsRotating());
}

// The server's clock may stand at 0 (or wrap through it) while a followed agent
// changes its movement twice: its moving node's newer node then has time 0,
// which the steering used to take for "no newer node" and assert on.
TEST_F(AgentMsgTest, MovesRecordedAtServerTimeZeroAreFollowed) {
  Send(Rec({AGENT_MSG_RESET, 0}));
  Create(CreateFields{});
  Send(Rec({AGENT_MSG_MOVE_TO, 1, F(3000), F(1000), 0, 0}));
  Frame(16);
  Frame(16);  // the local twin moves too
  ASSERT_TRUE(Local(1)->IsMoving());
  // A second move while the server's clock still stands at 0.
  Send(Rec({AGENT_MSG_MOVE_TO, 1, F(1000), F(3000), 0, 0}));
  Frame(16);
  Send(Rec({AGENT_MSG_ADVANCE, 1000}));
  for (int i = 0; i < 64; ++i) Frame(16);
  // The local twin follows the second move.
  ASSERT_TRUE(Local(1)->IsMoving());
  EXPECT_EQ(Local(1)->m_targetPoint.y, 3000.0f);
}

// A bounding radius far larger than the cell map saturates the agent's cell
// rectangle: its far border never moves, so a moving agent waits for the event
// cap instead of re-checking its cells every 64 ms (which made one long advance
// of the server's clock run for minutes).
TEST_F(AgentMsgTest, AHugeRadiusAsksForNoCellEventsWhileMoving) {
  Send(Rec({AGENT_MSG_RESET, 1000}));
  CreateFields f;
  f.boundingRadius = 1e30f;
  Create(f);
  Send(Rec({AGENT_MSG_MOVE_TO, 1, F(3000), F(1000), 0, 0}));
  Send(Rec({AGENT_MSG_ADVANCE, 100}));
  Frame(100);
  for (CAgent* a : {Sync(1), Local(1)}) {
    ASSERT_TRUE(a && a->IsMoving());
    // Set when the move started, the cap away.
    EXPECT_GT(TimeDiff(a->m_timeCellEvent, a->Clock()), int32_t(AGENT_EVENT_CAP_MS) - 1000);
  }
}

// A reset that moves an agent's timer onto clock 0 (where its own times, for
// which 0 is "no time", move onto 1): the timer runs at 1, never at 0.
TEST_F(AgentMsgTest, AResetMovingATimerOntoClockZeroRunsItAtOne) {
  Send(Rec({AGENT_MSG_RESET, 1000}));
  Create(CreateFields{});
  Send(Rec({AGENT_MSG_MOVE_TO, 1, F(3000), F(1000), 0, 0}));
  Send(Rec({AGENT_MSG_ADVANCE, 100}));
  ASSERT_TRUE(Sync(1)->IsMoving());
  uint32_t due = Sync(1)->GetTargetMs(), wait = due - AgentGetSyncTime();
  Send(Rec({AGENT_MSG_RESET, AgentGetSyncTime() - due}));
  EXPECT_EQ(Sync(1)->GetTargetMs(), 1u);
  Send(Rec({AGENT_MSG_ADVANCE, wait + 1}));  // past clock 0 to 1
  EXPECT_TRUE(Sync(1)->IsMoving());
  EXPECT_NE(Sync(1)->GetTargetMs(), 1u);  // it ran
}

// What a connection without socket writes, deciphered as the server would.
struct StallSink {
  MsgCipher server;
  std::vector<uint8_t> bytes;
  static void Write(void* context, const void* data, uint32_t n) {
    auto* sink = static_cast<StallSink*>(context);
    std::vector<uint8_t> plain(n);
    MsgCipherProcess(&sink->server, n, data, plain.data());
    sink->bytes.insert(sink->bytes.end(), plain.begin(), plain.end());
  }
};
uint32_t AcceptAll(uintptr_t, uint32_t) { return 1; }

TEST_F(AgentMsgTest, StallAndResumeAreSentOnceEachOnTheConnection) {
  const uint8_t secret[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  const uint8_t key[20] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 22, 33, 44, 55, 66, 77, 88, 99, 111};
  MsgConn* mc = MsgConnCreate(nullptr, 0, AcceptAll, MSG_KEY_PARAM_BYTES,
                              MsgTestServerParams().params, 20, secret);
  ASSERT_TRUE(mc);
  std::vector<uint8_t> keyRecord = MsgTestKeyRecord(secret, key);
  MsgConnReceive(mc, keyRecord.data(), uint32_t(keyRecord.size()), 0);
  StallSink sink;
  MsgCipherInit(&sink.server, 20, key);
  MsgConnSetWriteProc(mc, &StallSink::Write, &sink);
  AgentSetConnection(mc);
  auto frame = [&](uint32_t ms) {
    AgentAdvanceLocalTime(ms);
    MsgConnFlush(mc);
    std::vector<uint8_t> sent;
    sent.swap(sink.bytes);
    return sent;
  };
  const std::vector<uint8_t> none, stall = {AGENT_MSG_STALL, 0}, resume = {AGENT_MSG_RESUME, 0};
  Send(Rec({AGENT_MSG_RESET, 0}));
  uint32_t since = 0;
  while (since + 32 < 1250) {
    EXPECT_EQ(frame(32), none) << since;
    since += 32;
  }
  EXPECT_EQ(frame(32), stall);  // since reaches 1250 in this frame
  for (int i = 0; i < 5; ++i) EXPECT_EQ(frame(32), none);
  Send(Rec({AGENT_MSG_ADVANCE, 100}));
  EXPECT_EQ(frame(32), resume);
  EXPECT_EQ(frame(32), none);
  AgentSetConnection(nullptr);
  MsgConnDestroy(mc, 0, 0);
}

}  // namespace
