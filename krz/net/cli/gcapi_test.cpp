// The request queue and the authentication protocol against a loopback server.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "base/compress/compress.h"
#include "base/rtl/crc32.h"
#include "base/rtl/file.h"
#include "base/rtl/fileengine.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "testing/peers/fakeauthsrv.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcauthcmd.h"
#include "krz/net/cli/gcconn.h"
#include "krz/net/cli/gcsrv.h"
#include "krz/net/cli/gctest_util.h"
#include "net/msg/msgtest_util.h"
#include "testing/testdir.h"

namespace {

// A test queues work on the context's thread through m_harness->Run and then waits on its own
// thread for the posts or server messages that follow. The API belongs to the context's thread, so
// calls that need the running API must stay inside a Run step.
class GcApiTest : public NetCliTest {
 protected:
  GcApiTest() : NetCliTest("gcapi") {}

  // Initialises the API with the loopback server as the only address.
  void Init(FakeAuthServer& server) {
    std::u16string text = server.AddressText();
    m_harness->Run([&] {
      // The address must be set first, because initialising already starts the connect: the server
      // can accept before a request is queued.
      EXPECT_TRUE(GcApiSetAuthServer(text.c_str()));
      EXPECT_TRUE(GcApiInitialize(6112));
    });
  }
  uint32_t Queue(uint32_t kind) {
    uint32_t id = 0;
    // The step writes id by reference, so this relies on Run returning only after the step has
    // finished.
    m_harness->Run([&] { id = QueueTestRequest(kind); });
    return id;
  }
  // Waits for the request's result: {error, id}.
  HarnessPost Result(uint32_t kind) {
    // EXPECT, not ASSERT, because gtest's ASSERT macros need a function returning void. On a
    // timeout the caller gets an empty post. The result code depends only on the kind, so each
    // request within a test uses a kind of its own.
    EXPECT_TRUE(m_harness->WaitPosts(TEST_RESULT_BASE + kind));
    auto posts = m_harness->Posts(TEST_RESULT_BASE + kind);
    return posts.empty() ? HarnessPost{} : posts.back();
  }
  // Position of the first post with that code among the posts of all codes, which gives the order
  // of two events. A missing code yields the largest size_t and so sorts last; wait for both codes
  // before comparing them.
  size_t IndexOf(uint32_t code) {
    auto posts = m_harness->Posts();
    for (size_t n = 0; n < posts.size(); ++n)
      if (posts[n].code == code) return n;
    return ~size_t(0);
  }
  void LogIn(FakeAuthServer& server) {
    m_harness->Run([] { GcApiSetCharacterName(u"Hero"); });
    uint8_t blank[200] = {};
    // The transaction id is 0, which the id counter never hands out, so this login data answers no
    // queued request.
    server.Send({17, 0, 0, 0, PtrOf(blank), PtrOf(blank), PtrOf(blank), PtrOf(blank), 0, 0,
                 PtrOf(blank), 0, 0});
    // A greeting behind it shows that it was handled.
    size_t greetings = m_harness->Posts(GC_NOTICE_GREETING).size();
    server.Send({1, 77, 5, 0, 0});
    // The count was taken before sending, so only the new greeting ends the wait: with one
    // greeting already posted, it waits for two.
    ASSERT_TRUE(m_harness->WaitPosts(GC_NOTICE_GREETING, greetings + 1));
  }
};

TEST_F(GcApiTest, HandshakeGreetingKeepAliveAndARequestAnswered) {
  FakeAuthServer server;
  // Set before the connection starts, because message 22 of the opening exchange carries the
  // language; the 3 is checked below.
  m_harness->Run([] { GcApiSetLanguage(3); });
  Init(server);
  ASSERT_TRUE(server.Accept());
  std::vector<uint8_t> connect = server.ConnectBytes();
  // Wraps the raw bytes in a HarnessPost to borrow its U32, which takes a byte offset: word 3 is
  // read at byte 12.
  auto word = [&](size_t n) { return HarnessPost{0, 0, connect}.U32(4 * n); };
  EXPECT_EQ(word(0), 0x000C0400u);
  EXPECT_EQ(word(1), 37116u);
  EXPECT_EQ(word(2), 1u);
  EXPECT_EQ(word(3), 4u);

  // The client sends 1, 2 and 22 without waiting for a greeting. 22 is the last of them, so once
  // it is here the other two can be checked by position.
  ASSERT_TRUE(server.WaitFor(22));
  auto received = server.Received();
  ASSERT_GE(received.size(), 3u);
  EXPECT_EQ(received[0].id, 1u);
  EXPECT_EQ(received[1].id, 2u);
  EXPECT_EQ(received[1].U32(4), 37116u);
  uint8_t machine[16];
  m_harness->Run([&] { GcApiGetMachineId(machine); });
  EXPECT_EQ(0, memcmp(received[1].record.data() + 8, machine, 16));
  EXPECT_EQ(received[2].id, 22u);
  EXPECT_EQ(received[2].U32(4), 3u);
  {
    // The numeric address must bypass name lookup. The inner block releases the probe's lock
    // before the next wait.
    std::lock_guard<std::mutex> guard(TheLookupProbe().lock);
    EXPECT_TRUE(TheLookupProbe().names.empty()) << "a lookup was made";
  }

  server.Send({1, 77, 5, 6, 7});
  ASSERT_TRUE(m_harness->WaitPosts(GC_NOTICE_GREETING));
  EXPECT_EQ(m_harness->Posts(GC_NOTICE_GREETING)[0].U32(0), 5u);
  FakeMsg crc, keepAlive;
  ASSERT_TRUE(server.WaitFor(35, 1, &crc));
  EXPECT_EQ(crc.U32(4), 0u);  // no server data file stored
  ASSERT_TRUE(server.WaitFor(0, 1, &keepAlive));
  EXPECT_EQ(keepAlive.U32(4) & 1, 1u);
  // Both start with values the checks would reject, so a call that wrote nothing cannot pass.
  uint32_t greeting = 0, state = 99;
  m_harness->Run([&] { state = GcApiGetGreeting(&greeting); });
  EXPECT_EQ(state, 0u);
  EXPECT_EQ(greeting, 5u);

  uint32_t id = Queue(0x50);
  FakeMsg sent;
  ASSERT_TRUE(server.WaitFor(23, 1, &sent));
  EXPECT_EQ(sent.U32(4), id);
  server.Send({3, id, 0});
  HarnessPost result = Result(0x50);
  EXPECT_EQ(result.U32(0), 0u);
  EXPECT_EQ(result.U32(4), id);
}

TEST_F(GcApiTest, RequestsCompleteInOrderAndCancellationWaitsItsTurn) {
  FakeAuthServer server;
  ConnectAndGreet(server);
  uint32_t a = Queue(0x51);
  uint32_t b = Queue(0x52);
  ASSERT_TRUE(server.WaitFor(23));
  EXPECT_EQ(server.Received(23)[0].U32(4), a);
  // Request a is at the head and waiting for its reply. Cancelling b must neither complete it
  // ahead of a nor send it: b keeps its place and completes when a leaves the queue.
  m_harness->Run([] { GcApiCancelRequests(0x52); });
  m_harness->Run([] {});  // one more step
  EXPECT_TRUE(m_harness->Posts(TEST_RESULT_BASE + 0x52).empty());
  EXPECT_EQ(server.Received(23).size(), 1u);  // b was never sent

  // Code 9 has no meaning here; it only has to reach a's result unchanged. Its arrival completes
  // a, which lets b complete as cancelled.
  server.Send({3, a, 9});
  HarnessPost second = Result(0x52);
  HarnessPost first = Result(0x51);
  EXPECT_EQ(first.U32(0), 9u);
  EXPECT_EQ(second.U32(0), uint32_t(GC_RESULT_CANCELLED));
  EXPECT_EQ(second.U32(4), b);
  EXPECT_LT(IndexOf(TEST_RESULT_BASE + 0x51), IndexOf(TEST_RESULT_BASE + 0x52));

  // A reply for a completed request changes nothing; the next request is served.
  server.Send({3, a, 0});
  uint32_t c = Queue(0x53);
  // The second message 23 belongs to c, because b was cancelled before it was sent.
  ASSERT_TRUE(server.WaitFor(23, 2));
  EXPECT_EQ(server.Received(23)[1].U32(4), c);
  server.Send({3, c, 0});
  EXPECT_EQ(Result(0x53).U32(0), 0u);
  // Checked only after c's round trip: the stale reply to a travelled ahead of c's reply on the
  // same connection, so it has been handled by now.
  EXPECT_EQ(m_harness->Posts(TEST_RESULT_BASE + 0x51).size(), 1u);
}

TEST(GcApi, TransactionIdsSkipZero) {
  // The counter holds the last id given out: 0xFFFFFFFE gives 0xFFFFFFFF, then the wrap to 0 is
  // skipped and 1 follows.
  GcApiSetTransIdCounter(0xFFFFFFFE);
  EXPECT_EQ(GcApiNextTransId(), 0xFFFFFFFFu);
  EXPECT_EQ(GcApiNextTransId(), 1u);
  EXPECT_EQ(GcApiNextTransId(), 2u);
}

// The statistics mode is 1 once the game server has sent its load; clearing
// (a game connect) forgets mode and load.
TEST(GcApi, StatisticsModeIsOneOnceTheServerSendsItsLoad) {
  // The statistics live outside any fixture and outlast a test, so the test clears them before and
  // after.
  GcApiClearServerStats();
  EXPECT_EQ(GcApiGetStatsMode(), 0u);
  GcApiSetServerLoad(0.25f);
  EXPECT_EQ(GcApiGetStatsMode(), 1u);
  EXPECT_EQ(GcApiGetServerLoad(), 0.25f);
  GcApiSetServerLoad(0.0f);  // an idle server still reports
  EXPECT_EQ(GcApiGetStatsMode(), 1u);
  GcApiClearServerStats();
  EXPECT_EQ(GcApiGetStatsMode(), 0u);
  EXPECT_EQ(GcApiGetServerLoad(), 0.0f);
}

TEST(GcApi, TheLatencyRingAndTheFeatureList) {
  GcApiClearPing();
  uint32_t last = 9, average = 9;
  GcApiGetPing(&last, &average);
  EXPECT_EQ(last, 0u);
  EXPECT_EQ(average, 0u);
  // 5000 is the largest latency accepted. With 5001 dropped, the average is 5300 / 3 = 1766 in
  // integer division.
  for (uint32_t ms : {100u, 5001u, 200u, 5000u}) GcApiAddPing(ms);
  GcApiGetPing(&last, &average);
  EXPECT_EQ(last, 5000u);
  EXPECT_EQ(average, (100u + 200u + 5000u) / 3);  // 5001 was not stored
  // Twelve values push out all three older ones. A single 5000 left among the ten would raise the
  // average to 509.
  for (int n = 0; n < 12; ++n) GcApiAddPing(10);
  GcApiGetPing(&last, &average);
  EXPECT_EQ(average, 10u);  // only the newest ten count
  GcApiClearPing();

  // {feature, count} pairs arrive in any order and are found by binary search.
  const uint16_t pairs[] = {7, 70, 2, 20, 9, 90, 1, 10, 5, 50};
  GcApiSetFeatures(reinterpret_cast<const uint8_t*>(pairs), sizeof(pairs));
  for (uint16_t f : {1, 2, 5, 7, 9}) EXPECT_EQ(GcApiGetAccountFeatureCount(f), f * 10) << f;
  // The misses cover each way a binary search can fail: below the first feature (0), in a gap (3
  // and 8) and past the last (10). An absent feature counts as 0.
  for (uint16_t f : {0, 3, 8, 10}) EXPECT_EQ(GcApiGetAccountFeatureCount(f), 0) << f;
  GcApiSetFeatures(nullptr, 0);

  // In a game server request -3 means the current territory, so it cannot be stored as the
  // territory itself.
  GcApiSetTerritory(4);
  GcApiSetTerritory(-3);  // ignored
  EXPECT_EQ(GcApiGetTerritory(), 4);
  GcApiSetTerritory(0);
}

TEST_F(GcApiTest, LoginDataSendsTheMachineDescriptionOncePerConnection) {
  FakeAuthServer server;
  ConnectAndGreet(server);
  LogIn(server);
  // A second message 17 on the same connection must not make the client describe the machine
  // again.
  LogIn(server);
  // The client sends message 15 while it handles the login data: wait until
  // the server's reader has it, then let one request go round (sent after any
  // second message 15) before counting.
  ASSERT_TRUE(server.WaitFor(15));
  const uint32_t id = Queue(0x50);
  ASSERT_TRUE(server.WaitFor(23));
  server.Send({3, id, 0});
  EXPECT_EQ(Result(0x50).U32(0), 0u);
  auto sysInfo = server.Received(15);
  ASSERT_EQ(sysInfo.size(), 1u);
  EXPECT_EQ(sysInfo[0].U32(4), 92u);           // the block's byte count
  EXPECT_EQ(sysInfo[0].record[8], 3u);         // format version
  // The block starts at offset 8: its first byte is the version, and the upper half of its first
  // word is its size. The machine identifier follows the block, at 8 + 92 = 100.
  EXPECT_EQ(sysInfo[0].U32(8) >> 16, 92u);     // block size
  uint8_t machine[16];
  m_harness->Run([&] { GcApiGetMachineId(machine); });
  EXPECT_EQ(0, memcmp(sysInfo[0].record.data() + 100, machine, 16));
  bool loggedIn = false;
  m_harness->Run([&] { loggedIn = GcApiIsLoggedIn(); });
  EXPECT_TRUE(loggedIn);
}

// The friend list is usable once the authentication connection has logged
// in, whatever character is chosen, and no longer after the logout.
TEST_F(GcApiTest, FriendListIsAvailableWhileTheConnectionIsLoggedIn) {
  const auto available = [this] {
    // Starts true so that the checks for false depend on the call's answer.
    bool value = true;
    m_harness->Run([&] { value = GcApiIsFriendListAvailable(); });
    return value;
  };
  EXPECT_FALSE(available());  // no connection
  FakeAuthServer server;
  ConnectAndGreet(server);
  EXPECT_FALSE(available());  // connected, not logged in
  LogIn(server);
  EXPECT_TRUE(available());
  m_harness->Run([] { GcApiSetCharacterName(u""); });
  EXPECT_TRUE(available());  // no character: the list is the account's
  m_harness->Run([] { GcApiLogout(); });
  FakeMsg logout;
  ASSERT_TRUE(server.WaitFor(13, 1, &logout));
  EXPECT_FALSE(available());
}

TEST_F(GcApiTest, LogoutSendsThirteenClearsTheAccountAndPostsTheLoginState) {
  FakeAuthServer server;
  ConnectAndGreet(server);
  LogIn(server);
  uint8_t ident[16] = {1, 2, 3};
  server.Send({16, 1, 0, PtrOf(ident), PtrOf(u"Friend"), PtrOf(u"Other"), PtrOf(u"hello")});
  // Message 19 brings the friend count notice. As it follows message 16 on the same connection,
  // the notice shows that the friend was stored and the logout has something to clear.
  server.Send({19, 0});
  ASSERT_TRUE(m_harness->WaitPosts(GC_NOTICE_FRIEND_COUNT));
  m_harness->Run([] { GcApiLogout(); });
  FakeMsg logout;
  ASSERT_TRUE(server.WaitFor(13, 1, &logout));
  // The first field is 0, where a request's message carries its transaction id.
  EXPECT_EQ(logout.U32(4), 0u);
  ASSERT_TRUE(m_harness->WaitPosts(GC_NOTICE_LOGIN_STATE));
  EXPECT_EQ(m_harness->Posts(GC_NOTICE_LOGIN_STATE).back().U32(0), 0u);
  unsigned friends = 99;
  bool loggedIn = true;
  m_harness->Run([&] {
    friends = GcApiGetFriendCount();
    loggedIn = GcApiIsLoggedIn();
  });
  EXPECT_EQ(friends, 0u);
  EXPECT_FALSE(loggedIn);
}

TEST_F(GcApiTest, LosingALoggedInConnectionIsReportedOnce) {
  FakeAuthServer server;
  ConnectAndGreet(server);
  LogIn(server);
  uint32_t id = Queue(0x54);
  // The request must be sent before the drop, so that the connection is lost while it waits for
  // its reply.
  ASSERT_TRUE(server.WaitFor(23));
  LogCapture log;
  server.Drop();
  HarnessPost result = Result(0x54);
  EXPECT_EQ(result.U32(0), uint32_t(GC_RESULT_LOST));
  EXPECT_EQ(result.U32(4), id);
  // Waits until the connection's record is gone before counting, so that a second report made
  // during the teardown would be seen. The count starts at 1 so that it cannot pass for gone
  // unread.
  ASSERT_TRUE(WaitUntil([&] {
    unsigned count = 1;
    m_harness->Run([&] { count = GcSrvCount(); });
    return count == 0;
  }));
  auto states = m_harness->Posts(GC_NOTICE_LOGIN_STATE);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].U32(0), 0u);
  std::string text = log.Text();
  size_t first = text.find("Login server connection lost");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("Login server connection lost", first + 1), std::string::npos);
}

TEST_F(GcApiTest, FriendUpdatesReplaceTheirRecord) {
  FakeAuthServer server;
  ConnectAndGreet(server);
  uint8_t ident[16] = {9, 8, 7, 6};
  server.Send({16, 1, 0, PtrOf(ident), PtrOf(u"Ann"), PtrOf(u"Ann2"), PtrOf(u"first")});
  // The third value packs two numbers: 1 day in the low 16 bits and 60 minutes in the high 16
  // bits.
  server.Send({18, 2, 1 | (60u << 16), PtrOf(ident), PtrOf(u"Ann"), PtrOf(u"Ann2"),
               PtrOf(u"second")});
  ASSERT_TRUE(m_harness->WaitPosts(GC_NOTICE_FRIEND_UPDATED));
  auto updated = m_harness->Posts(GC_NOTICE_FRIEND_UPDATED);
  // The notice carries only the identifier; the receiver fetches the record with GcApiGetFriend.
  ASSERT_EQ(updated[0].data.size(), 16u);
  EXPECT_EQ(0, memcmp(updated[0].data.data(), ident, 16));
  GcFriend record{};
  unsigned count = 0;
  bool found = false;
  m_harness->Run([&] {
    count = GcApiGetFriendCount();
    found = GcApiGetFriend(ident, &record);
  });
  EXPECT_EQ(count, 1u);
  ASSERT_TRUE(found);
  EXPECT_EQ(record.status, 2u);
  EXPECT_EQ(std::u16string(record.text), u"second");
  // The cast comes before the shift because shifting a 32-bit value by 32 is undefined.
  uint64_t time = uint64_t(record.timeHigh) << 32 | record.timeLow;
  // File times count units of 100 ns: 864000000000 is one day and 600000000 one minute, so the
  // update lies one day and one hour after the base value.
  EXPECT_EQ(time, 94354848000000000ull + 864000000000ull + 60ull * 600000000ull);
}

// The server data file: chunks of up to 4096 bytes, then an empty chunk.
class GcApiDataFile : public GcApiTest {
 protected:
  void Transfer(FakeAuthServer& server, const std::vector<uint8_t>& bytes) {
    for (size_t at = 0; at < bytes.size(); at += 4096) {
      size_t n = std::min<size_t>(4096, bytes.size() - at);
      server.Send({23, n, PtrOf(bytes.data() + at)});
    }
    // Only the empty chunk ends a transfer and posts the notice, so counting after the data chunks
    // is early enough. The notice comes for a refused file too, which lets the same wait serve
    // every case.
    size_t ends = m_harness->Posts(GC_NOTICE_DATA_FILE).size();
    uint8_t none = 0;
    server.Send({23, 0, PtrOf(&none)});
    ASSERT_TRUE(m_harness->WaitPosts(GC_NOTICE_DATA_FILE, ends + 1));
  }
  // Layout: expanded size (4 bytes), CRC of the expanded content (4 bytes), compressed content.
  // Size and CRC are parameters so that a test can pass values that don't match the content.
  static std::vector<uint8_t> Pack(const std::string& content, uint32_t size, uint32_t crc) {
    std::vector<uint8_t> out(8 + content.size());
    memcpy(out.data(), &size, 4);
    memcpy(out.data() + 4, &crc, 4);
    unsigned packed = 0;
    CmpCompress(out.data() + 8, &packed, content.data(), unsigned(content.size()), nullptr, 0, 0);
    out.resize(8 + packed);
    return out;
  }
};

TEST_F(GcApiDataFile, StoredOnlyWhenItExpandsAndChecks) {
  FakeAuthServer server;
  ConnectAndGreet(server);
  std::string text;
  for (int n = 0; n < 900; ++n) text += "word" + std::to_string(n % 37) + " ";
  uint32_t crc = Crc32(0, text.data(), text.size());
  Transfer(server, Pack(text, uint32_t(text.size()), crc));
  EXPECT_EQ(ReadArchiveFile(GC_AUTH_DATA_FILE, 0), text);
  uint32_t state = 99;
  m_harness->Run([&] { state = GcApiGetDataFileState(); });
  EXPECT_EQ(state, 0u);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Packs small but expands to 40000 bytes, so the limit on the declared size is what it meets,
  // not the one on the transfer.
  std::string big(40000, 'x');
  std::vector<uint8_t> oversized = Pack(text, uint32_t(text.size()), crc);
  // Header and CRC stay valid; only the length is wrong, one byte over the 8-byte header plus
  // 32768. The 32777 bytes travel as eight full chunks and one of 9 bytes.
  oversized.resize(8 + 32768 + 1, 0);
  const Case refused[] = {
      {"bad CRC", Pack(text, uint32_t(text.size()), crc ^ 1)},
      {"size above 32768", Pack(big, uint32_t(big.size()), Crc32(0, big.data(), big.size()))},
      {"oversized transfer", oversized},
      {"shorter than its header", {1, 2, 3}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    // The cases share one connection, so a refused transfer must also leave nothing behind that
    // would spoil the next one.
    Transfer(server, c.bytes);
    EXPECT_EQ(ReadArchiveFile(GC_AUTH_DATA_FILE, 0), text);
  }

  // An empty file with a valid CRC removes it.
  Transfer(server, Pack("", 0, 0));
  EXPECT_EQ(ReadArchiveFile(GC_AUTH_DATA_FILE, 0), "<missing>");
}

TEST_F(GcApiDataFile, TheGreetingAnswersWithTheStoredFilesCrc) {
  std::string content = "stored filter words";
  // The file must exist before the greeting arrives, because the client answers the greeting with
  // its CRC in message 35; without a file it sends 0.
  WriteArchiveFile(GC_AUTH_DATA_FILE, 0, content);
  FakeAuthServer server;
  ConnectAndGreet(server);
  FakeMsg crc;
  ASSERT_TRUE(server.WaitFor(35, 1, &crc));
  EXPECT_EQ(crc.U32(4), Crc32(0, content.data(), content.size()));
}

TEST_F(GcApiTest, ShutdownEndsWithAConnectedEventNeverDispatched) {
  FakeAuthServer server;
  std::u16string text = server.AddressText();
  // The loopback connect completes without an accept. Inside one step: start,
  // wait for the connected event to be posted, then quit before it is dispatched.
  bool posted = false;
  m_harness->Run([&] {
    GcApiSetAuthServer(text.c_str());
    GcApiInitialize(6112);
    // Waiting inside the step keeps the context's thread busy, so the connected event is posted
    // but cannot be dispatched before EventQuit.
    posted = WaitUntil([] { return GcConnUndispatched() == 1; });
    EventQuit();
  });
  EXPECT_TRUE(posted);
  EXPECT_TRUE(m_harness->Shutdown());
  // Both counts must return to zero: shutdown has to release the undelivered event as well as the
  // connection it announces.
  EXPECT_EQ(GcConnOutstanding(), 0u);
  EXPECT_EQ(GcConnUndispatched(), 0u);
}

}  // namespace
