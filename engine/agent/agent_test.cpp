// The module state, the world rectangle, the cell map, world timers and notices.
#include "engine/agent/agenttest.h"
#include "testing/testdir.h"

namespace {

TEST(AgentSlot, EveryNewContextGetsTheAgentModule) {
  PropContext* context = PropContextCreate(0);
  EXPECT_NE(context->slots[PROP_SLOT_AGENT], nullptr);
  PropContextDestroy(context);
  // Without slots the agent module is not created, so AgentGetContext would assert while such a
  // context is current.
  PropContext* bare = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
  EXPECT_EQ(bare->slots[PROP_SLOT_AGENT], nullptr);
  PropContextDestroy(bare);
}

// The expected numbers follow from a world of 0 to 10000 and cells of 2048. The margin gives -1024
// to 11024; -0.5 floors to cell -1, and 5.38 floors to 5, plus one for the exclusive bound 6.
// Seven columns by seven rows make 49 cells.
TEST_F(AgentTest, WorldRectGivesDimsAndCellRange) {
  const float* d = C()->worldDims;
  EXPECT_EQ(d[0], -1024.0f);
  EXPECT_EQ(d[1], -1024.0f);
  EXPECT_EQ(d[2], 11024.0f);
  EXPECT_EQ(d[3], 11024.0f);
  for (const AgentWorld& world : C()->world) {
    EXPECT_EQ(world.map.Dims(), (AgentCellRect{-1, -1, 6, 6}));
    EXPECT_EQ(world.map.CellCount(), 49u);
  }
  // The lower corner occupies the two low bytes, where -1 is FF, and the upper corner the two high
  // bytes.
  EXPECT_EQ(AgentCellRectPack({-1, -1, 6, 6}), 0x0606FFFFu);
}

TEST_F(AgentTest, CellZeroZeroIsElementEight) {
  CAgentMap& map = C()->world[WORLD_SYNC].map;
  AgentCellRect stored = {0, 0, 0, 0};
  ASSERT_TRUE(map.Move(0, 5, &stored, {0, 0, 1, 1}));
  // The map starts at cell -1 on both axes, so (0, 0) comes after one full line of 7 cells and one
  // more cell: 7 + 1 = 8.
  EXPECT_EQ(map.Index(0, 0), 8u);
  EXPECT_TRUE(map.Cell(0, 0, 0).TestBit(5));
  EXPECT_FALSE(map.Cell(0, -1, 0).TestBit(5));
  EXPECT_FALSE(map.Cell(1, 0, 0).TestBit(5));  // the other link
  // Moving to an empty rectangle takes agent 5 out of its cells again.
  ASSERT_TRUE(map.Move(0, 5, &stored, {0, 0, 0, 0}));
}

TEST_F(AgentTest, RefusedAndClampedWorldRects) {
  struct Case {
    float rect[4];
    bool kept;          // the old rectangle stays
    const char* log;
    AgentCellRect dims;  // when not kept
  };
  const float inf = AGENT_INFINITY;
  const Case cases[] = {
      {{0, 0, inf, 100}, true, "not finite", {}},
      {{0, NAN, 100, 100}, true, "not finite", {}},
      {{100, 0, 0, 100}, true, "inverted", {}},
      {{0, 100, 100, 0}, true, "inverted", {}},
      {{-1e9f, 0, 1e9f, 100}, false, "clamped", {-128, -1, 127, 1}},
      {{0, 0, 300000, 300000}, false, "clamped", {-1, -1, 127, 127}},
  };
  for (const Case& c : cases) {
    // Each case starts from the same rectangle, so a refusal shows as the unchanged 11024,
    // whatever the case before it left behind.
    const float reset[4] = {0, 0, 10000, 10000};
    AgentSetWorldRect(reset);
    // Created after the reset, so the lines collected come from the call under test.
    LogQueue* reader = LogQueueCreate(0);
    AgentSetWorldRect(c.rect);
    auto lines = TestLogSince(reader);
    LogQueueDestroy(reader);
    EXPECT_TRUE(TestLogContains(lines, c.log)) << c.log;
    const CAgentMap& map = C()->world[WORLD_LOCAL].map;
    if (c.kept) {
      EXPECT_EQ(C()->worldDims[2], 11024.0f);
      EXPECT_EQ(map.Dims(), (AgentCellRect{-1, -1, 6, 6}));
      continue;
    }
    // In the clamped cases -1e9 is cut to -262144, the start of cell -128, and 301024 to 260095,
    // which lies in cell 126 and gives the exclusive bound 127.
    EXPECT_EQ(map.Dims(), c.dims);
    // Every position the world allows lies inside the cell map.
    EXPECT_GE(C()->worldDims[0], map.Dims().x0 * CELL_SIZE);
    EXPECT_LE(C()->worldDims[2], map.Dims().x1 * CELL_SIZE);
    EXPECT_GE(C()->worldDims[1], map.Dims().y0 * CELL_SIZE);
    EXPECT_LE(C()->worldDims[3], map.Dims().y1 * CELL_SIZE);
  }
}

// The rectangles are half-open, but a circle that just touches a border also takes the cell before
// it: 2148 - 100 = 2048 gives x0 = 0 rather than 1, and 100 - 100 = 0 gives y0 = -1. Far outside
// the byte range both bounds saturate to the same value, which leaves an empty rectangle.
TEST(AgentMap, CircleRects) {
  struct Case {
    float x, y, r;
    AgentCellRect rect;
  } const cases[] = {
      {100, 100, 50, {0, 0, 1, 1}},
      {100, 100, 2000, {-1, -1, 2, 2}},
      {2148, 100, 100, {0, -1, 2, 1}},  // x - r exactly on the border at 2048
      {-100, -5000, 10, {-1, -3, 0, -2}},
      {1e6f, -1e6f, 10, {127, -128, 127, -128}},  // saturates, never wraps
  };
  for (const Case& c : cases)
    EXPECT_EQ(AgentMapCircleRect({c.x, c.y, 0, 0}, c.r), c.rect) << c.x << " " << c.r;
}

TEST(AgentMap, ClampEmptyQueryAndTrailingWords) {
  CAgentMap map;
  map.SetDims(AgentCellRectPack({-1, -1, 6, 6}));
  AgentCellRect rect = {-5, 2, 9, 3};
  map.ClampRect(&rect);
  EXPECT_EQ(rect, (AgentCellRect{-1, 2, 6, 3}));

  // Equal bounds mean that the agent is in no cell yet. Move compares with this stored rectangle
  // and updates it, so each agent needs its own, kept between calls.
  AgentCellRect a = {0, 0, 0, 0}, b = {0, 0, 0, 0};
  ASSERT_TRUE(map.Move(0, 3, &a, {0, 0, 2, 1}));
  ASSERT_TRUE(map.Move(0, 70, &b, {1, 0, 9, 1}));  // clamped to the map
  EXPECT_EQ(b, (AgentCellRect{1, 0, 6, 1}));
  // The request is clamped before it is compared: {1, 0, 9, 1} becomes the stored {1, 0, 6, 1}, so
  // nothing changes and Move returns false.
  EXPECT_FALSE(map.Move(0, 70, &b, {1, 0, 9, 1}));  // unchanged rectangle

  CBitArray out;
  map.Query(&out, 0, {1, 0, 1, 5});  // no columns
  EXPECT_TRUE(out.Empty());
  map.Query(&out, 1, {0, 0, 6, 6});  // nothing in link 1
  EXPECT_TRUE(out.Empty());
  map.Query(&out, 0, {0, 0, 2, 1});
  // The query unites the cells' bits. Bit 70 lies in the third 32-bit word, 70 / 32 = 2, so the
  // result has words 0 to 2.
  EXPECT_EQ(out.Words(), 3u);
  EXPECT_TRUE(out.TestBit(3) && out.TestBit(70));

  // Agent 70 leaves cell 1: its high word goes, the cell equals one holding only 3.
  ASSERT_TRUE(map.Move(0, 70, &b, {3, 0, 4, 1}));
  // A cell drops trailing zero words when a bit goes. The comparison below relies on this, since
  // both cells then have the same length.
  EXPECT_EQ(map.Cell(0, 1, 0).Words(), 1u);
  EXPECT_TRUE(map.Cell(0, 1, 0) == map.Cell(0, 0, 0));
  ASSERT_TRUE(map.Move(0, 3, &a, {0, 0, 0, 0}));
  EXPECT_EQ(map.Cell(0, 0, 0).Words(), 0u);
  map.Move(0, 70, &b, {0, 0, 0, 0});
}

// --- world timers

struct TestTimer : CAgentTimer {
  std::vector<uint32_t>* runs;
  uint32_t* clock;
  void OnTimer() override {
    // Packs key and clock into one number: 100030 is key 1 run at 30. This stays readable while
    // the clock is below 100000.
    runs->push_back(m_key2 * 100000 + *clock);
    // Cancelling itself leaves one entry in runs for each time the test sets.
    AgentTimerCancel(this);
  }
};

TEST_F(AgentTest, TimersRunAtTheirTimesWithinAnAdvance) {
  AgentTimerQueue& q = C()->world[WORLD_SYNC].timerQueue;
  std::vector<uint32_t> runs;
  TestTimer a, b, c;
  for (TestTimer* t : {&a, &b, &c}) t->runs = &runs, t->clock = &q.time;
  a.m_key2 = 1, b.m_key2 = 2, c.m_key2 = 3;
  // These timers are not linked yet, so AgentTimerSetTime puts them in the synchronised world's
  // queue, the one held in q.
  AgentTimerSetTime(&a, 30);
  AgentTimerSetTime(&b, 70);
  AgentTimerSetTime(&c, 250);
  // The result is the time left until the next timer, 250 - 100 = 150. The entries below show that
  // each callback saw its own due time on the clock, 30 and 70, not the end of the advance.
  EXPECT_EQ(AgentTimerAdvance(&q, 100), 150u);
  EXPECT_EQ(q.time, 100u);
  EXPECT_EQ(runs, (std::vector<uint32_t>{100030, 200070}));
  // An advance of 0 runs what is due and leaves the clock.
  AgentTimerSetTime(&a, 100);
  EXPECT_EQ(AgentTimerAdvance(&q, 0), 150u);
  EXPECT_EQ(runs.back(), 100100u);
  EXPECT_EQ(q.time, 100u);
  AgentTimerCancel(&c);
  // With c cancelled the queue is empty, and an empty queue is reported as 0xFFFFFFFF.
  EXPECT_EQ(AgentTimerAdvance(&q, 10), 0xFFFFFFFFu);
}

TEST_F(AgentTest, EqualDueTimesRunInKeyOrderAndSetClockMovesTimers) {
  AgentTimerQueue& q = C()->world[WORLD_LOCAL].timerQueue;
  std::vector<uint32_t> runs;
  TestTimer timers[4];
  const uint32_t keys[4] = {7, 2, 9, 4};
  AgentTimerSetClock(&q, 1000);
  for (int i = 0; i < 4; ++i) {
    timers[i].runs = &runs, timers[i].clock = &q.time, timers[i].m_key2 = keys[i];
    // The due time must be in place before the insertion. AgentTimerInsert is used because
    // AgentTimerSetTime would put an unlinked timer on the synchronised clock instead of this
    // local one.
    timers[i].m_priority = 1200;
    AgentTimerInsert(&q, &timers[i]);
  }
  // Setting the clock keeps the time that remains: 200 ms were left at 1000, so the due time moves
  // from 1200 to 5200.
  AgentTimerSetClock(&q, 5000);
  EXPECT_EQ(timers[0].GetTargetMs(), 5200u);
  EXPECT_EQ(AgentTimerAdvance(&q, 300), 0xFFFFFFFFu);
  // All four are due at 5200 and run by rising key, 2, 4, 7, 9, not in the order of insertion, 7,
  // 2, 9, 4.
  EXPECT_EQ(runs, (std::vector<uint32_t>{205200, 405200, 705200, 905200}));
}

// A timer that keeps itself due at the same millisecond is stopped by the guard.
struct RunawayTimer : CAgentTimer {
  void OnTimer() override { AgentTimerSetTime(this, GetTargetMs()); }
};

// The timer falls due at 5 and sets itself to 5 again on each run, so the clock could never move
// on to 10. The assertion on repsAtTime ends the loop.
TEST_F(AgentTest, TimerGuardStopsARunawayTimer) {
  EXPECT_ASSERTS(
      {
        RunawayTimer t;
        AgentTimerSetTime(&t, 5);
        AgentTimerAdvance(&C()->world[WORLD_SYNC].timerQueue, 10);
      },
      "repsAtTime < 0x1000");
}

TEST_F(AgentTest, FiveThousandAgentsCreatedAtOnceRun) {
  // Every new agent is due at the end of the first 64-ms block.
  for (uint32_t id = 1; id <= 5000; ++id)
    Create(id, 100 + float(id % 70) * 140, 100 + float(id / 70) * 130);
  // All 5000 agents fall due at one moment, more than the guard's 0x1000 = 4096, so this also
  // checks that many separate timers sharing a time do not trip it.
  Frame(100);
  AdvanceSync(100);
  EXPECT_EQ(LocalTime(), 100u);
  EXPECT_TRUE(AgentIsValid(5000));
}

// --- notices

uint32_t g_removedSeen;
bool g_twinsPresentInCallback;
void RemovalNotify(const AgentNotice* notice) {
  if (notice->code != AGENT_NOTICE_REMOVED) return;
  ++g_removedSeen;
  // Records the state while the callback runs, since the test can only look again after the
  // delivery, when both twins are gone.
  g_twinsPresentInCallback = AgentFind(WORLD_SYNC, notice->agent) &&
                             AgentFind(WORLD_LOCAL, notice->agent);
}
void RemovalFactory(uint32_t, uint32_t, uint32_t, AgentNotifyProc* callback, void** instance, float*,
                    uint32_t*) {
  *callback = RemovalNotify;
  *instance = nullptr;
}

TEST_F(AgentTest, RemovalNoticeDeletesBothTwinsAfterTheCallback) {
  AgentDefRegister(3, RemovalFactory);
  AgentCreateInfo info = Info(4, 500, 500);
  info.agentDef = 3;
  Create(info);
  // Delivers the creation notice now, so the queue count further down sees nothing but the
  // removal.
  AgentNotifyDeliver();
  g_removedSeen = 0;
  g_twinsPresentInCallback = false;
  AgentRemove(4);
  EXPECT_FALSE(AgentIsValid(4));
  ASSERT_NE(Local(4), nullptr);  // until delivery
  // A notice for an agent being destroyed is dropped when posted.
  AgentNotifyPost(AGENT_NOTICE_SERVER_EVENT, 4, 0, 1);
  // One notice stands for both twins, although AgentRemove marks each of them, and the post just
  // above has added none.
  EXPECT_EQ(C()->noticeQueue[0].Count() + C()->noticeQueue[1].Count(), 1u);
  AgentNotifyDeliver();
  EXPECT_EQ(g_removedSeen, 1u);
  EXPECT_TRUE(g_twinsPresentInCallback);
  EXPECT_EQ(Local(4), nullptr);
  EXPECT_EQ(Sync(4), nullptr);
  EXPECT_TRUE(AgentNotifyIsEmpty());
  // The id's cells are empty again.
  CBitArray all;
  C()->world[WORLD_SYNC].map.Query(&all, 1, {-1, -1, 6, 6});
  EXPECT_TRUE(all.Empty());
}

// A callback that posts during delivery: its notice waits for the second pass.
uint32_t g_posts;
void PostingNotify(const AgentNotice* notice) {
  TestNotices().push_back(*notice);
  // Only the first three calls post, each with param one higher. The condition stops on the code
  // first, so other notices do not use up the count.
  if (notice->code == AGENT_NOTICE_CREATED && g_posts++ < 3)
    AgentNotifyPost(AGENT_NOTICE_CREATED, notice->agent, 0, notice->param + 1);
}
void PostingFactory(uint32_t, uint32_t, uint32_t, AgentNotifyProc* callback, void** instance, float*,
                    uint32_t*) {
  *callback = PostingNotify;
  *instance = nullptr;
}

TEST_F(AgentTest, DeliveryRunsAtMostTwoPasses) {
  AgentDefRegister(3, PostingFactory);
  AgentCreateInfo info = Info(2, 500, 500);
  info.agentDef = 3;
  g_posts = 0;
  Create(info);
  // A notice posted by a callback waits for the next delivery: each delivery
  // here hands over exactly one.
  for (size_t n = 1; n <= 4; ++n) {
    // Delivery n hands over param n - 1 and its callback posts the next one. The fourth callback
    // finds g_posts at 3 and posts nothing, which is why the queue is empty only after n = 4.
    AgentNotifyDeliver();
    ASSERT_EQ(TestNotices().size(), n);
    EXPECT_EQ(TestNotices().back().param, n - 1);
    EXPECT_EQ(AgentNotifyIsEmpty(), n == 4);
  }
}

// --- queries

TEST_F(AgentTest, IsValidGetDefAndRemoveAll) {
  EXPECT_FALSE(AgentIsValid(0));
  EXPECT_FALSE(AgentIsValid(100));
  // Both outputs start with values that a failed lookup must overwrite, so the zero and null below
  // prove that they were written.
  uint32_t def = 99;
  void* instance = &def;
  EXPECT_FALSE(AgentGetDef(3, &def, &instance));
  EXPECT_EQ(def, 0u);
  EXPECT_EQ(instance, nullptr);
  Create(3, 100, 100);
  Create(9, 300, 100);
  EXPECT_TRUE(AgentIsValid(3));
  EXPECT_FALSE(AgentIsValid(0));
  EXPECT_TRUE(AgentGetDef(3, &def, &instance));
  EXPECT_EQ(def, 1u);
  EXPECT_EQ(instance, &g_testInstance);

  // Without flush the agents are only marked: they are no longer valid but still in the arrays,
  // and no removal notice has arrived yet.
  AgentRemoveAll(0);
  EXPECT_FALSE(AgentIsValid(3));
  EXPECT_NE(Local(3), nullptr);
  EXPECT_TRUE(Local(9)->Destroying() && Sync(9)->Destroying());
  EXPECT_EQ(CountNotices(AGENT_NOTICE_REMOVED, 9), 0u);
  AgentRemoveAll(1);
  EXPECT_EQ(Local(3), nullptr);
  EXPECT_EQ(Sync(9), nullptr);
  // Exactly one notice despite two AgentRemoveAll calls, because the second skips agents already
  // being destroyed.
  EXPECT_EQ(CountNotices(AGENT_NOTICE_REMOVED, 9), 1u);
  EXPECT_EQ(CountNotices(AGENT_NOTICE_CREATED, 9), 1u);
}

TEST_F(AgentTest, NestedNeighbourScansKeepTheirOwnSets) {
  CBitArray* outer;
  {
    AgentNeighbourSet a;
    outer = a.set;
    outer->SetBit(3);
    {
      AgentNeighbourSet b;
      EXPECT_NE(b.set, outer);
      // Written to the inner set while the outer one is in use; the checks after the inner scope
      // show that bit 9 did not leak and bit 3 survived.
      b.set->SetBit(9);
      EXPECT_EQ(C()->neighbourDepth, 2u);
    }
    EXPECT_TRUE(outer->TestBit(3));
    EXPECT_FALSE(outer->TestBit(9));
  }
  EXPECT_EQ(C()->neighbourDepth, 0u);
  AgentNeighbourSet again;
  EXPECT_EQ(again.set, outer);  // reused by depth
}

TEST_F(AgentTest, ConnectionIsKeptUntilItCloses) {
  // Any distinct address will do, since the test only compares the pointer and sets it back to
  // null before it ends.
  auto* conn = reinterpret_cast<MsgConn*>(&g_testInstance);
  AgentSetConnection(conn);
  EXPECT_EQ(C()->track.conn, conn);
  AgentSetConnection(nullptr);
  EXPECT_EQ(C()->track.conn, nullptr);
}

TEST_F(AgentTest, AdvanceLocalTimeAlwaysReturnsAllOnes) {
  Create(1, 100, 100);
  for (uint32_t ms : {0u, 1u, 63u, 5000u}) EXPECT_EQ(AgentAdvanceLocalTime(ms), 0xFFFFFFFFu);
}

TEST_F(AgentTest, ControlFlagAndResync) {
  Create(1, 100, 100);
  Create(2, 400, 100);
  AgentMoveToPoint(1, Pt(600, 100), 1, 1, 7);
  EXPECT_TRUE(AgentTrackIsControlled(1));
  EXPECT_EQ(C()->track.lastControlled, 1u);
  AgentReleaseControl(1);
  EXPECT_FALSE(AgentTrackIsControlled(1));
  // Setting a facing takes control of agent 2 and, coming after the move of agent 1, makes it the
  // last controlled one. AgentResync treats that agent differently.
  AgentSetFacing(2, {0, 1}, 1);
  EXPECT_TRUE(AgentTrackIsControlled(2));
  Frame(100);
  // Resync puts every local twin back where its synchronised twin stands.
  AgentResync();
  AgentNotifyDeliver();
  EXPECT_FALSE(AgentTrackIsControlled(2));
  AgentPoint p;
  AgentGetPosition(&p, 1);
  // Only the local twin was told to move, so the synchronised twin still stands at x = 100 and the
  // resync brings the local one back there, stopped, with one notice.
  EXPECT_EQ(p.x, 100.0f);
  EXPECT_FALSE(Local(1)->IsMoving());
  EXPECT_EQ(CountNotices(AGENT_NOTICE_STOPPED, 1), 1u);
  // The last controlled agent keeps its own facing.
  Vec2 dir;
  AgentGetDirection(&dir, 2);
  // Agent 2 still faces (0, 1), the direction set locally, because AgentResync passes false for
  // the last controlled agent.
  EXPECT_EQ(dir.y, 1.0f);
}

}  // namespace
