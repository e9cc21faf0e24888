// The game-server connection against a loopback game server (fake_gamesrv): the
// connect header, the handshake rows of channel 0, closing and losing the
// connection, and the game connect request's place in the queue.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/agent/agent.h"
#include "engine/gr/grperf.h"
#include "testing/peers/fakeauthsrv.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcauthcmd.h"
#include "krz/net/cli/gcgamecmd.h"
#include "krz/net/cli/gcresults.h"
#include "krz/net/cli/gctest_util.h"
#include "net/msg/msgtest.h"
#include "net/msg/msgtest_util.h"

namespace {

// All 32 bytes of the two blocks differ, so a swapped or shifted block shows in the header
// comparison.
const uint8_t kBlock[16] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
                            0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF};
const uint8_t kCharacter[16] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,
                                0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};

// A game server address as the authentication server reports it: its port is
// replaced by the servers' port given to GcApiInitialize.
NetAddress GameAddress() {
  // Zeroing the whole struct matters because a test compares all 24 bytes of the address. Port 1
  // is a placeholder: the connection reaches the fake server only if the layer puts its own port
  // in.
  NetAddress address{};
  address.family = NET_FAMILY_IPV4;
  address.port = htons(1);
  address.address = htonl(INADDR_LOOPBACK);
  return address;
}

// Each test starts the API with the fake server's port, asks for a connect and lets the server
// accept it, then follows the posts. The module's state has no lock, so the helpers read and
// change it inside a run on the harness's context.
class GcGameCmdTest : public NetCliTest {
 protected:
  GcGameCmdTest() : NetCliTest("gcgamecmd") {}
  void TearDown() override {
    NetCliTest::TearDown();
    // The delay is kept in process-wide state, so a short one set by a test would carry over into
    // the next test. Any negative value brings back the default.
    GcGameCmdSetCloseDelayForTest(-1);
  }
  // Initialises the API with the game server's port (the authentication
  // connection waits for its lookup, which never answers).
  void Init(FakeGameServer& game) {
    uint32_t port = game.Port();
    m_harness->Run([&] {
      EXPECT_TRUE(GcApiInitialize(port));
      GcApiSetAccountBlock(kBlock);
      GcApiSetCharacterId(kCharacter);
    });
  }
  // The address sits between the second and third value in the call, but the header keeps the
  // first three values together at byte 12 and puts the last two at byte 56.
  void ConnectGame(uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5) {
    NetAddress address = GameAddress();
    m_harness->Run([&] { GcApiConnectGame(v1, v2, &address, v3, v4, v5); });
  }
  // Connects and waits for the result: the connection is ready.
  void ConnectReady(FakeGameServer& game) {
    // Counting the earlier results first lets a test connect several times: the wait is for one
    // more result than before, not for an old one.
    size_t before = m_harness->Posts(GC_RESULT_CODE_CONNECT_GAME).size();
    ConnectGame(1, 2, 3, 4, 5);
    ASSERT_TRUE(game.Accept());
    HarnessPost result = WaitPost(GC_RESULT_CODE_CONNECT_GAME, before + 1);
    ASSERT_EQ(result.U32(0), 0u);
  }
  MsgConn* AgentConnection() {
    MsgConn* conn = nullptr;
    m_harness->Run([&] { conn = AgentGetConnection(); });
    return conn;
  }
  bool Busy() {
    // Starts as true so that only an answer from the module can end a wait for "not busy".
    bool busy = true;
    m_harness->Run([&] { busy = GcGameCmdIsBusy(); });
    return busy;
  }
};

TEST_F(GcGameCmdTest, ConnectSendsTheHeaderCompletesWith30AndGivesTheAgentsTheConnection) {
  FakeGameServer game;
  Init(game);
  m_harness->Run([] {
    // Leaves traces of an earlier server, so that the zeros expected at the end prove the connect
    // cleared them.
    GcApiAddPing(99);
    GcApiSetServerLoad(0.5f);  // the last server's statistics
  });
  ConnectGame(0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555);
  ASSERT_TRUE(game.Accept());

  MsgRecord expected;
  expected.U32(0x000C0500).U32(37116).U32(1).U32(0x11111111).U32(0x22222222).U32(0x33333333);
  expected.Data(kBlock, 16, 16).Data(kCharacter, 16, 16).U32(0x44444444).U32(0x55555555);
  EXPECT_EQ(game.ConnectBytes(), expected.bytes);

  HarnessPost result = WaitPost(GC_RESULT_CODE_CONNECT_GAME, 1);
  ASSERT_EQ(result.data.size(), sizeof(GcResultConnectGame));
  EXPECT_EQ(result.U32(0), 0u);
  EXPECT_EQ(result.U32(4), 0x11111111u);
  EXPECT_EQ(result.U32(8), 0x22222222u);
  NetAddress given = GameAddress();
  // The result repeats the address as the caller gave it, still with port 1. It fills bytes 12 to
  // 35, which is why the remaining values start at 36.
  EXPECT_EQ(0, memcmp(result.data.data() + 12, &given, 24));
  EXPECT_EQ(result.U32(36), 0x33333333u);
  EXPECT_EQ(result.U32(40), 0x44444444u);
  EXPECT_EQ(result.U32(44), 0x55555555u);

  MsgConn* conn = nullptr;
  // The 99s differ from every expected value, so a variable that was never written fails its
  // check.
  uint32_t state = 99, last = 99, statsMode = 99;
  m_harness->Run([&] {
    conn = GcGameCmdGetConnection();
    state = GcGameCmdGetState();
    GcApiGetPing(&last, nullptr);
    statsMode = GcApiGetStatsMode();
  });
  EXPECT_NE(conn, nullptr);
  EXPECT_EQ(AgentConnection(), conn);
  EXPECT_EQ(state, 0u);
  EXPECT_EQ(last, 0u) << "a game connect clears the latency ring";
  EXPECT_EQ(statsMode, 0u) << "and the statistics of the last server";
}

TEST_F(GcGameCmdTest, HandshakeRowsAnswerTheFrameRateStoreLatencyAndPostNotices) {
  FakeGameServer game;
  Init(game);
  // Drops frames counted earlier, so the first question finds a count of zero.
  m_harness->Run([] { GrPerfResetForTest(); });
  ConnectReady(game);

  // No frame counted: 40.
  game.Send({GC_GAME_MSG_ASK_RATE});
  FakeMsg rate;
  ASSERT_TRUE(game.WaitFor(GC_GAME_MSG_FRAME_RATE, 1, &rate));
  EXPECT_EQ(rate.U32(4), 40u);

  // Frames counted: 1000 divided by the frames of the last second.
  static uint32_t s_now = 0;
  uint32_t frames = 0;
  m_harness->Run([&] {
    // The clock is a plain function pointer, which only a lambda without captures converts to;
    // that is why the time is kept in a static variable.
    GrPerfSetClockForTest([] { return s_now; });
    GrPerfResetForTest();
    // 30 frames 50 ms apart cover 1500 ms, more than the last second, so not all of them count.
    // The test reads the count back instead of assuming it; with 20 frames the answer would be 50.
    for (int n = 0; n < 30; ++n) {
      s_now += 50;
      GrPerfFrameStep();
    }
    frames = GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_LAST_SECOND);
  });
  ASSERT_GT(frames, 0u);
  game.Send({GC_GAME_MSG_ASK_RATE});
  ASSERT_TRUE(game.WaitFor(GC_GAME_MSG_FRAME_RATE, 2, &rate));
  EXPECT_EQ(rate.U32(4), 1000 / frames);
  // The clock is process-wide too and has to be put back for the other tests.
  m_harness->Run([] {
    GrPerfSetClockForTest(nullptr);
    GrPerfResetForTest();
  });

  // Latency: 120 is stored, 5001 and a negative value are not; each posts 162.
  game.Send({GC_GAME_MSG_LATENCY, 120});
  WaitPost(GC_NOTICE_LATENCY, 1);
  game.Send({GC_GAME_MSG_LATENCY, 5001});
  game.Send({GC_GAME_MSG_LATENCY, uintptr_t(uint32_t(-5))});
  // The third notice shows that both bad values have been handled, so the readings below cannot
  // come too early. An average of exactly 120 means that neither was stored.
  WaitPost(GC_NOTICE_LATENCY, 3);
  EXPECT_TRUE(m_harness->Posts(GC_NOTICE_LATENCY)[2].data.empty());
  uint32_t last = 0, average = 0;
  m_harness->Run([&] { GcApiGetPing(&last, &average); });
  EXPECT_EQ(last, 120u);
  EXPECT_EQ(average, 120u);

  // A notice: code 46 with both values and both texts.
  game.Send({GC_GAME_MSG_NOTICE, 7, 8, PtrOf(u"first"), PtrOf(u"second")});
  HarnessPost notice = WaitPost(GC_NOTICE_MESSAGE, 1);
  ASSERT_EQ(notice.data.size(), sizeof(GcNoticeMessage));
  GcNoticeMessage record;
  memcpy(&record, notice.data.data(), sizeof(record));
  EXPECT_EQ(record.value1, 7u);
  EXPECT_EQ(record.value2, 8u);
  EXPECT_EQ(std::u16string(record.text1), u"first");
  EXPECT_EQ(std::u16string(record.text2), u"second");
}

TEST_F(GcGameCmdTest, RefusalSetsTheStateAndDropsTheConnection) {
  FakeGameServer game;
  Init(game);
  ConnectReady(game);
  // The refusal comes after the handshake. Its handler stores 77 and makes the client drop the
  // connection, and the disconnect that follows must not replace the 77 with 7.
  game.Send({GC_GAME_MSG_REFUSED, 77});
  HarnessPost closed = WaitPost(GC_NOTICE_GAME_CLOSED, 1);
  EXPECT_EQ(closed.U32(0), 77u);
  EXPECT_TRUE(game.WaitClientClosed());
  EXPECT_TRUE(WaitUntil([&] { return !Busy(); }));
  EXPECT_EQ(AgentConnection(), nullptr);
  uint32_t state = 0;
  m_harness->Run([&] { state = GcGameCmdGetState(); });
  EXPECT_EQ(state, 77u);
  // The connect request had already completed with 0.
  ASSERT_EQ(m_harness->Posts(GC_RESULT_CODE_CONNECT_GAME).size(), 1u);
}

TEST_F(GcGameCmdTest, LosingAReadyConnectionPosts31With7) {
  FakeGameServer game;
  Init(game);
  ConnectReady(game);
  // The server vanishes without a refusal or a client close, so no reason is stored yet and the
  // disconnect supplies 7.
  game.Drop();
  HarnessPost closed = WaitPost(GC_NOTICE_GAME_CLOSED, 1);
  EXPECT_EQ(closed.U32(0), 7u);
  EXPECT_TRUE(WaitUntil([&] { return !Busy(); }));
  EXPECT_EQ(AgentConnection(), nullptr);
}

TEST_F(GcGameCmdTest, ClosingTwiceSendsOneGoodbyeAndStartsOneTimer) {
  FakeGameServer game;
  Init(game);
  ConnectReady(game);
  // Shortens the wait for the timer, which is the only thing that ends this connection.
  GcGameCmdSetCloseDelayForTest(0.2f);
  uint32_t timers = GcGameCmdCloseTimersStarted();
  // Both closes share one run, so no event can come between them: the second finds the goodbye
  // sent and the timer pending.
  m_harness->Run([] {
    GcGameCmdClose();
    GcGameCmdClose();
  });
  EXPECT_EQ(GcGameCmdCloseTimersStarted(), timers + 1);
  ASSERT_TRUE(game.WaitFor(GC_GAME_MSG_GOODBYE));
  // The timer closes the connection (the server never does).
  EXPECT_TRUE(game.WaitClientClosed());
  EXPECT_EQ(game.Received(GC_GAME_MSG_GOODBYE).size(), 1u);
  HarnessPost closed = WaitPost(GC_NOTICE_GAME_CLOSED, 1);
  EXPECT_EQ(closed.U32(0), 1u);
  EXPECT_TRUE(WaitUntil([&] { return !Busy(); }));
  EXPECT_EQ(AgentConnection(), nullptr);
}

TEST_F(GcGameCmdTest, OnlyCancelMasksWithBit29CloseTheConnection) {
  struct Case {
    const char* name;
    uint32_t mask;
    bool closes;
  };
  // Bit 29 is 0x20000000. It is part of 0xFFFFFFFF and 0x60000000, is the one bit missing from
  // 0xDFFFFFFF, and is absent from 0x40000000.
  const Case cases[] = {
      {"logout", 0xFFFFFFFF, true},
      {"game connect", 0x60000000, true},
      {"portal login", 0xDFFFFFFF, false},
      {"map request", 0x40000000, false},
  };
  FakeGameServer game;
  Init(game);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectReady(game);
    m_harness->Run([&] { GcApiCancelMatching(c.mask); });
    // The answer to message 12 comes after a goodbye sent by the cancel.
    game.Send({GC_GAME_MSG_ASK_RATE});
    ASSERT_TRUE(game.WaitFor(GC_GAME_MSG_FRAME_RATE));
    // The expected count starts from zero for every connection, so goodbyes from earlier cases do
    // not add up.
    EXPECT_EQ(game.Received(GC_GAME_MSG_GOODBYE).size(), c.closes ? 1u : 0u);
    // The server ends the connection; the next case connects again.
    game.Drop();
    // The next connect cannot start before the old connection is destroyed. Destruction also
    // cancels the pending close timer, which at its default of 4 seconds could otherwise hit a
    // later case.
    EXPECT_TRUE(WaitUntil([&] { return !Busy(); }));
  }
}

TEST_F(GcGameCmdTest, AHandshakeStatusEndsTheRequestWithIt) {
  FakeGameServer game;
  Init(game);
  game.m_refuseStatus = 12;
  ConnectGame(1, 2, 3, 4, 5);
  ASSERT_TRUE(game.Accept());
  HarnessPost result = WaitPost(GC_RESULT_CODE_CONNECT_GAME, 1);
  // Unlike the authentication connection, which turns a refusal into 58, the game connection
  // passes the handshake's status on to the request unchanged.
  EXPECT_EQ(result.U32(0), 12u);
  EXPECT_TRUE(WaitUntil([&] { return !Busy(); }));
  EXPECT_EQ(AgentConnection(), nullptr);
  EXPECT_TRUE(m_harness->Posts(GC_NOTICE_GAME_CLOSED).empty()) << "never ready";
}

TEST_F(GcGameCmdTest, ClosingDuringTheHandshakeEndsTheRequestWithTheClose) {
  FakeGameServer game;
  Init(game);
  GcGameCmdSetCloseDelayForTest(0.2f);
  // The client's key record has arrived, so its message connection exists.
  game.m_beforeKey = [&] { m_harness->Run([] { GcGameCmdClose(); }); };
  ConnectGame(1, 2, 3, 4, 5);
  ASSERT_TRUE(game.Accept());
  HarnessPost result = WaitPost(GC_RESULT_CODE_CONNECT_GAME, 1);
  // The close stores 1 while the handshake is still running. The handshake then succeeds with 0,
  // and its callback replaces that with the stored 1.
  EXPECT_EQ(result.U32(0), 1u);
  EXPECT_TRUE(game.WaitClientClosed());
  EXPECT_TRUE(WaitUntil([&] { return !Busy(); }));
  EXPECT_EQ(AgentConnection(), nullptr);
  EXPECT_TRUE(game.Received(GC_GAME_MSG_GOODBYE).empty()) << "never open: no goodbye";
  EXPECT_TRUE(m_harness->Posts(GC_NOTICE_GAME_CLOSED).empty()) << "never ready";
}

TEST_F(GcGameCmdTest, ClosingWithoutAMessageConnectionClosesAtOnceAndSendsNothing) {
  FakeGameServer game;
  Init(game);
  // The probe keeps the connect pending, so no message connection exists when the close comes.
  UseConnectProbe();
  ConnectGame(1, 2, 3, 4, 5);
  ASSERT_EQ(TheConnectProbe().Connects(), 1u);
  uint32_t timers = GcGameCmdCloseTimersStarted();
  m_harness->Run([] { GcGameCmdClose(); });
  EXPECT_EQ(TheConnectProbe().Aborts(), 1u) << "the pending connect is aborted at once";
  EXPECT_EQ(GcGameCmdCloseTimersStarted(), timers);
  // The aborted connect's failure ends the request with the close's state.
  ASSERT_TRUE(TheConnectProbe().FailNext());
  HarnessPost result = WaitPost(GC_RESULT_CODE_CONNECT_GAME, 1);
  // The failure event would set 5, but the close has already stored 1 and the first reason stays.
  EXPECT_EQ(result.U32(0), 1u);
  EXPECT_FALSE(Busy());
  RestoreConnect();
  EXPECT_EQ(game.Accept(0), false) << "nothing reached the server";
}

TEST_F(GcGameCmdTest, AConnectThatFailsThreeTimesCompletesWith5) {
  FakeGameServer game;
  Init(game);
  UseConnectProbe();
  ConnectGame(1, 2, 3, 4, 5);
  // One connect and two retries. The first two failures only lead to another connect; the third
  // ends the request.
  for (int n = 0; n < 3; ++n) {
    ASSERT_TRUE(WaitUntil([&] { return TheConnectProbe().Connects() == unsigned(n + 1); }));
    ASSERT_TRUE(TheConnectProbe().FailNext());
  }
  HarnessPost result = WaitPost(GC_RESULT_CODE_CONNECT_GAME, 1);
  EXPECT_EQ(result.U32(0), 5u);
  EXPECT_FALSE(Busy());
  RestoreConnect();
}

TEST_F(GcGameCmdTest, ANewConnectWaitsUntilTheOldConnectionIsDestroyed) {
  FakeGameServer game;
  Init(game);
  ConnectReady(game);
  NetAddress address = GameAddress();
  bool waiting = false;
  m_harness->Run([&] {
    // The next request takes the id after the counter, so it can be looked up as 1001 below.
    GcApiSetTransIdCounter(1000);
    GcApiConnectGame(6, 7, &address, 8, 9, 10);
    GcTransaction* request = GcApiFindRequest(1001);
    // Read in the same run as the connect, before any event can change it: the request exists but
    // has not been started, because the old connection still counts as busy.
    waiting = request && request->m_state == GC_STATE_NEW && GcGameCmdIsBusy();
  });
  EXPECT_TRUE(waiting);
  // The old connection says goodbye; the second connect starts only once the
  // server ended it and it was destroyed.
  ASSERT_TRUE(game.WaitFor(GC_GAME_MSG_GOODBYE));
  EXPECT_EQ(m_harness->Posts(GC_RESULT_CODE_CONNECT_GAME).size(), 1u);
  game.Drop();
  ASSERT_TRUE(game.Accept());
  HarnessPost result = WaitPost(GC_RESULT_CODE_CONNECT_GAME, 2);
  EXPECT_EQ(result.U32(0), 0u);
  EXPECT_EQ(result.U32(4), 6u);
  // Byte 12 is the low byte of the first value. The 6 shows that the header belongs to the second
  // connect, as the first one sent 1 there.
  EXPECT_EQ(game.ConnectBytes()[12], 6);
  // The new connect closed the old connection itself, so the notice says 1 although it was the
  // server that dropped the line.
  EXPECT_EQ(WaitPost(GC_NOTICE_GAME_CLOSED, 1).U32(0), 1u);
  EXPECT_NE(AgentConnection(), nullptr);
}

TEST_F(GcGameCmdTest, GameMessage10CompletesAWaitingRequest) {
  FakeAuthServer auth;
  FakeGameServer game;
  ConnectAndGreet(auth, game.Port());
  ConnectReady(game);

  uint32_t id = 0;
  m_harness->Run([&] { id = QueueTestRequest(0x50); });
  // Makes sure the request is under way at the authentication server before the game server
  // completes it over the other connection.
  ASSERT_TRUE(auth.WaitFor(23));
  game.Send({GC_GAME_MSG_DONE, id, 66});
  HarnessPost result = WaitPost(TEST_RESULT_BASE + 0x50, 1);
  EXPECT_EQ(result.U32(0), 66u);
  // Completion is matched by the transaction id sent in message 10, not by the connection on which
  // the request went out.
  EXPECT_EQ(result.U32(4), id);
}

}  // namespace
