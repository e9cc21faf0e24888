// The connection layer: lookups through the seam, attempts, retries and the
// posts of socket events.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "base/services/profile.h"
#include "base/services/url.h"
#include "testing/peers/fakeauthsrv.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcauthcmd.h"
#include "krz/net/cli/gcconn.h"
#include "krz/net/cli/gctest_util.h"
#include "krz/param/param.h"
#include "net/msg/msgtest_util.h"
#include "testing/refusedport.h"

namespace {

// Counts overlapping hits too, because the search resumes one character after each match: "aa" is
// found twice in "aaa".
size_t Count(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

// Runs each test against a lookup probe instead of real name resolution. A test starts the API or
// the connection layer on the harness's context, answers or fails the outside calls through the
// probes, and reads what the layer posted. Request kinds have to differ within a test, since a
// result is recognised by its kind alone.
class GcConn : public testing::Test {
 protected:
  void SetUp() override {
    m_archive = std::make_unique<TestArchive>("gcconn");
    FakeAuthUseTestKeys();
    GcAuthCmdResetForTest();
    // Has to be installed before a test calls GcApiInitialize, which already asks for the first
    // name.
    UseLookupProbe();
    HProfile settings = ProfileCreate();
    ProfileSetString(settings, u"Web", u"DnsBaseOwn", u"auth.test");
    UrlApplySettings(settings);
    HandleClose(settings);
    m_harness = std::make_unique<ApiHarness>();
  }
  void TearDown() override {
    // The harness goes first, while the probe and the settings it ran with are still in place. A
    // test may have destroyed it earlier; resetting an empty pointer does nothing.
    m_harness.reset();
    RestoreLookup();
    UrlResetSettings();
    MsgResetKeyParams();
    MsgResetFoldConstants();
    m_archive.reset();
  }
  uint32_t Queue(uint32_t kind) {
    uint32_t id = 0;
    m_harness->Run([&] { id = QueueTestRequest(kind); });
    return id;
  }
  // Reads only the first post of the kind, so a request completed twice goes unnoticed here; tests
  // that care also check the number of posts. After a timeout the 0xDEAD marker makes the caller's
  // comparison fail instead of indexing an empty list.
  uint32_t ResultCode(uint32_t kind) {
    EXPECT_TRUE(m_harness->WaitPosts(TEST_RESULT_BASE + kind));
    auto posts = m_harness->Posts(TEST_RESULT_BASE + kind);
    return posts.empty() ? 0xDEAD : posts[0].U32(0);
  }
  std::unique_ptr<TestArchive> m_archive;
  std::unique_ptr<ApiHarness> m_harness;
};

TEST_F(GcConn, TheLookupAsksForTheFirstAuthenticationHost) {
  struct Case {
    uint32_t noFqdn;
    const char16_t* name;
  };
  // Without the flag the name ends in a dot, which makes it fully qualified, so a resolver adds no
  // search suffix. The probe is installed anew in each round so that exactly one name is expected
  // both times.
  for (Case c : {Case{0, u"Auth1.auth.test."}, Case{1, u"Auth1.auth.test"}}) {
    UseLookupProbe();
    ParamSetFlag(PARAM_FLAG_NOFQDN, c.noFqdn);
    m_harness->Run([] { GcApiInitialize(6112); });
    {
      // The guard's block ends before the shutdown below, so the shutdown never runs while this
      // thread holds the probe's lock.
      std::lock_guard<std::mutex> guard(TheLookupProbe().lock);
      ASSERT_EQ(TheLookupProbe().names.size(), 1u);
      EXPECT_EQ(TheLookupProbe().names[0], c.name);
    }
    m_harness->Run([] { GcApiShutdown(); });
  }
  ParamSetFlag(PARAM_FLAG_NOFQDN, 0);
}

TEST_F(GcConn, AnEmptyAnswerCompletesTheWaitingRequestWith26) {
  m_harness->Run([] { GcApiInitialize(6112); });
  Queue(0x70);
  // An empty run is a round trip through the context: work queued before it has had its turn,
  // which gives the check for "no result yet" its meaning.
  m_harness->Run([] {});
  EXPECT_TRUE(m_harness->Posts(TEST_RESULT_BASE + 0x70).empty());
  // An empty list still counts as an answer: the wait ends, the address event is posted, and the
  // state turns from pending to 26 because there is nothing to connect to.
  TheLookupProbe().Answer({});
  EXPECT_EQ(ResultCode(0x70), uint32_t(GC_ERROR_NO_ADDRESS));
  ASSERT_TRUE(m_harness->WaitPosts(GC_EVENT_ADDRESSES));
}

TEST_F(GcConn, ARetryStaysTheAttemptUntilItFails) {
  // The probe holds every connect until FailNext reports its failure, so the test decides when an
  // attempt moves on.
  UseConnectProbe();
  ConnectProbe& connects = TheConnectProbe();
  m_harness->Run([] { GcApiInitialize(6112); });
  Queue(0x71);
  LogCapture log;
  TheLookupProbe().Answer({RefusingAddress()});
  ASSERT_TRUE(WaitUntil([&] { return connects.Connects() == 1; }));
  ASSERT_TRUE(connects.FailNext());  // the retry starts inside the notification
  EXPECT_EQ(connects.Connects(), 2u);
  EXPECT_EQ(Count(log.Text(), "Retrying auth server connection"), 1u);

  // While the retry runs: still pending, and a new request neither completes
  // nor starts a second attempt.
  uint32_t state = 0;
  m_harness->Run([&] {
    state = GcConnGetAuthState();
    QueueTestRequest(0x72);
  });
  // Drives the queue once more with the second request in it, so the unchanged connect count shows
  // that the request was held back and not merely unprocessed.
  m_harness->Run([] { GcApiRunQueue(); });
  EXPECT_EQ(state, NET_PENDING);
  EXPECT_EQ(connects.Connects(), 2u);
  EXPECT_TRUE(m_harness->Posts(TEST_RESULT_BASE + 0x71).empty());
  EXPECT_TRUE(m_harness->Posts(TEST_RESULT_BASE + 0x72).empty());

  // The retry fails: the first request gets 58 once; the second then makes its
  // own attempt.
  ASSERT_TRUE(connects.FailNext());
  EXPECT_EQ(ResultCode(0x71), uint32_t(GC_ERROR_NO_CONNECT));
  // Connects 1 and 2 belonged to the first request's attempt. The third opens the second request's
  // own attempt, and its retry is the fourth.
  ASSERT_TRUE(WaitUntil([&] { return connects.Connects() == 3; }));
  EXPECT_TRUE(m_harness->Posts(TEST_RESULT_BASE + 0x72).empty());
  ASSERT_TRUE(connects.FailNext());
  ASSERT_TRUE(connects.FailNext());
  EXPECT_EQ(ResultCode(0x72), uint32_t(GC_ERROR_NO_CONNECT));
  m_harness->Run([] {});
  EXPECT_EQ(m_harness->Posts(TEST_RESULT_BASE + 0x71).size(), 1u);
  EXPECT_EQ(m_harness->Posts(TEST_RESULT_BASE + 0x72).size(), 1u);
  // Four connects failed but only two attempts did, and the failure is posted once for each
  // attempt.
  EXPECT_EQ(m_harness->Posts(GC_EVENT_CONNECT_FAILED).size(), 2u);
  // The failed connect cleared the stored last address.
  NetAddress stored{}, zero{};
  m_harness->Run([&] { stored = GcAuthCmdGetLastAddress(); });
  EXPECT_EQ(0, memcmp(&stored, &zero, sizeof(zero)));
  // The harness is destroyed while the probe is still installed, so its shutdown cannot reach the
  // real socket calls.
  m_harness.reset();
  RestoreConnect();
}

TEST_F(GcConn, RefusingAddressesOverRealSocketsEndWith58) {
  m_harness->Run([] { GcApiInitialize(6112); });
  Queue(0x73);
  LogCapture log;
  TheLookupProbe().Answer({RefusingAddress()});
  EXPECT_EQ(ResultCode(0x73), uint32_t(GC_ERROR_NO_CONNECT));
  // The record may be released a little after the result is posted, hence the wait instead of a
  // direct comparison.
  EXPECT_TRUE(WaitUntil([] { return GcConnOutstanding() == 0; }));
  EXPECT_EQ(Count(log.Text(), "Retrying auth server connection"), 1u);
}

TEST_F(GcConn, TheLastGoodAddressIsPreferred) {
  FakeAuthServer server;
  struct {
    NetAddress address;
    uint32_t time;
  } stored{server.Address(), uint32_t(TimeGetSeconds())};
  // Written before the API starts, which is when the stored address has to be there. The record is
  // the 24-byte address followed by the time, set to now so that the address counts as recent.
  WriteArchiveFile(GC_AUTH_STATE_FILE, GC_AUTH_STREAM_ADDRESS,
                   std::string(reinterpret_cast<char*>(&stored), sizeof(stored)));
  m_harness->Run([] { GcApiInitialize(6112); });
  std::vector<NetAddress> list;
  for (int n = 0; n < 7; ++n) list.push_back(RefusingAddress());
  // The good address is the fourth of eight. A random first pick would find it only once in eight
  // runs, so a connection without any retry points to the stored address.
  list.insert(list.begin() + 3, server.Address());
  LogCapture log;
  TheLookupProbe().Answer(list);
  ASSERT_TRUE(server.Accept());
  ASSERT_TRUE(server.WaitFor(2));
  EXPECT_EQ(Count(log.Text(), "Retrying"), 0u);
  EXPECT_TRUE(m_harness->Posts(GC_EVENT_CONNECT_FAILED).empty());
}

TEST_F(GcConn, AGameConnectRetriesTwiceThenPostsItsProtocolOnce) {
  NetAddress refusing = RefusingAddress();
  LogCapture log;
  // The first four bytes are the connect word 0x000C0500 in little-endian order; the other 60 are
  // zero.
  uint8_t header[64] = {0x00, 0x05, 0x0C, 0x00};
  m_harness->Run([&] {
    GcConnInit(AddrGetPort(&refusing));
    NetAddress other = refusing;
    AddrSetPort(1, &other);  // the layer's port replaces it
    GcConnConnectGame(GC_PROTOCOL_GAME, &other, header, 64);
  });
  ASSERT_TRUE(m_harness->WaitPosts(GC_EVENT_CONNECT_FAILED));
  EXPECT_TRUE(WaitUntil([] { return GcConnOutstanding() == 0; }));
  m_harness->Run([] {});
  auto failed = m_harness->Posts(GC_EVENT_CONNECT_FAILED);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].data.size(), 4u);
  EXPECT_EQ(failed[0].U32(0), uint32_t(GC_PROTOCOL_GAME));
  EXPECT_EQ(Count(log.Text(), "Retrying game server connection"), 2u);

  // After stop nothing is posted, and an aborted connect is not retried.
  UseConnectProbe();
  ConnectProbe& connects = TheConnectProbe();
  m_harness->Run([&] { GcConnConnectGame(GC_PROTOCOL_GAME, &refusing, header, 64); });
  EXPECT_EQ(connects.Connects(), 1u);
  m_harness->Run([] { GcConnStop(); });
  // The stop only asked for the abort. The record lives until the connect's failure is reported,
  // and this report must neither start a retry nor post anything.
  ASSERT_TRUE(connects.FailNext());
  EXPECT_EQ(connects.Connects(), 1u);
  EXPECT_EQ(GcConnOutstanding(), 0u);
  m_harness->Run([] {});
  // Still the single post from the first half of the test.
  EXPECT_EQ(m_harness->Posts(GC_EVENT_CONNECT_FAILED).size(), 1u);
  RestoreConnect();
}

}  // namespace

namespace {

// An authentication server given as an address (the "authsrv" option) that
// cannot be used: nothing listens on its port, it refuses the key agreement
// with a status, or it closes the connection at once. The request waiting for
// the connection ends with 58 and the state says 58, nothing stays pending.
TEST_F(GcConn, AnAuthServerThatRefusesEndsTheRequestWith58) {
  enum How { NOTHING_LISTENS, STATUS, CLOSES };
  for (How how : {NOTHING_LISTENS, STATUS, CLOSES}) {
    SCOPED_TRACE(int(how));
    FakeAuthServer server;
    std::u16string text = server.AddressText();
    if (how == NOTHING_LISTENS) {
      std::string refused = "127.0.0.1:" + std::to_string(TestRefusedPort());
      text.assign(refused.begin(), refused.end());
    }
    if (how == STATUS) server.m_refuseStatus = 12;
    // Each round ends by destroying its harness, so later rounds need a new one; the first uses
    // the one from SetUp.
    if (!m_harness) m_harness = std::make_unique<ApiHarness>();
    m_harness->Run([&] {
      // The address must be set before the start, which then connects to it directly instead of
      // waiting for a lookup that nobody answers here.
      EXPECT_TRUE(GcApiSetAuthServer(text.c_str()));
      GcApiInitialize(6112);
    });
    uint32_t kind = 0x74 + uint32_t(how);
    Queue(kind);
    if (how != NOTHING_LISTENS) {
      // The request waits for the start's attempt, which is under way: the
      // server has not answered the key agreement yet.
      ASSERT_TRUE(server.Accept());
      if (how == CLOSES) server.Drop();
    }
    // The refusal status 12 does not reach the request: on the authentication connection all three
    // failures look alike and give 58.
    EXPECT_EQ(ResultCode(kind), uint32_t(GC_ERROR_NO_CONNECT));
    uint32_t state = 0, greeting = 0, greetingState = 0;
    m_harness->Run([&] {
      state = GcApiGetAuthState();
      greetingState = GcApiGetGreeting(&greeting);
    });
    EXPECT_EQ(state, uint32_t(GC_ERROR_NO_CONNECT));
    EXPECT_EQ(greetingState, uint32_t(GC_ERROR_NO_CONNECT));
    EXPECT_EQ(greeting, NET_PENDING);
    m_harness.reset();
    EXPECT_EQ(GcConnOutstanding(), 0u);
  }
}

}  // namespace
