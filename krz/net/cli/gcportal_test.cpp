// The portal login with a scripted provider that answers from a thread of its
// own, against the loopback authentication server.
#include "krz/net/cli/gcportal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/peers/fakeauthsrv.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcauthcmd.h"
#include "krz/net/cli/gcportal_testscript.h"
#include "krz/net/cli/gcresults.h"
#include "krz/net/cli/gctest_util.h"
#include "krz/param/param.h"
#include "net/msg/msgtest_util.h"
#include "testing/logcapture.h"

namespace {

class GcPortalTest : public NetCliTest {
 protected:
  GcPortalTest() : NetCliTest("gcportal") {}
  void SetUp() override {
    // The script and provider are in place before the base set-up, because GcPortalStart chooses
    // between test provider and archive when the API is initialised.
    g_portalScript = &m_script;
    m_provider = PortalScriptedProvider();
    GcPortalSetProviderForTest(&m_provider);
    NetCliTest::SetUp();
  }
  void TearDown() override {
    // The base is torn down first and the script joined next; the script pointer is cleared last,
    // when no answering thread needs it any more.
    NetCliTest::TearDown();
    m_script.Join();
    GcPortalSetProviderForTest(nullptr);
    g_portalScript = nullptr;
  }
  void ConnectAndGreet(FakeAuthServer& server) {
    NetCliTest::ConnectAndGreet(server);
    // Each test starts logged out, so the login under test is the one that sets the account state.
    m_harness->Run([] { GcApiLogout(); });
  }
  // Counts from 1, so a test expecting a second result asks for 2.
  HarnessPost PortalResult(size_t nth = 1) { return WaitPost(GC_RESULT_CODE_PORTAL, nth); }

  PortalScript m_script;
  PortalProvider m_provider{};
};

// Follows one login all the way: provider login, account list, token, message 56, server replies
// and the posted record. The second round leaves out the character name, which must then come from
// the server's character list.
TEST_F(GcPortalTest, ALoginGoesFromTheTokenToTheServerAndBack) {
  for (bool withName : {true, false}) {
    SCOPED_TRACE(withName);
    FakeAuthServer server;
    ConnectAndGreet(server);
    // Without a portal option the provider gets the plain initialisation.
    EXPECT_TRUE(m_script.Called("Initialize 6112"));
    m_harness->Run([&] {
      // Language index 2 is expected to reach the provider as "fr".
      GcApiSetLanguage(2);
      GcApiLoginPortal(u"me@example.org", u"secret", withName ? u"Hero" : nullptr, u"Alt");
    });
    FakeMsg login;
    ASSERT_TRUE(server.WaitFor(56, 1, &login));
    EXPECT_TRUE(m_script.Called("ListGameAccounts krz1"));
    EXPECT_EQ(m_script.lastGameAccount, u"GameAccount1");
    EXPECT_EQ(m_script.lastLanguage, "fr");
    // The second word of the message is its transaction id; the replies below repeat it so that
    // they find the request.
    uint32_t id = login.U32(4);
    // After two 4-byte words come the 16-byte user id at byte 8 and the 16-byte token at byte 24.
    EXPECT_EQ(0, memcmp(login.record.data() + 8, kPortalScriptUserId, 16));
    EXPECT_EQ(0, memcmp(login.record.data() + 24, kPortalScriptToken, 16));

    // The replies are sent before the result is awaited, because the record must already hold
    // their values when it is posted.
    server.Send({20, id, 3});
    uint8_t blob[5] = {1, 2, 3, 4, 5};
    server.Send({22, id, 5, PtrOf(blob)});
    uint8_t ident[16] = {9, 9, 9};
    // Gives character "Hero" the value 61 and a 3-byte summary, both read back through
    // GcApiFindCharacter below.
    server.Send({7, id, PtrOf(ident), 61, PtrOf(u"Hero"), 3, PtrOf(blob)});
    uint8_t twelve[12] = {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    server.Send({34, id, PtrOf(twelve)});
    uint8_t blank[200] = {};
    uint8_t block[16] = {0xB1, 0xB2};
    // Two little-endian 16-bit values, 7 and 2, so the account should report a count of 2 for
    // feature 7.
    uint8_t features[4] = {7, 0, 2, 0};
    // The numbers differ from one another where it matters, so a field read from the wrong place
    // shows: territory 5, login value 6, account type 0x40, value 1 and rename count 2.
    server.Send({17, id, 5, 6, PtrOf(blank), PtrOf(blank), PtrOf(block), PtrOf(ident), 0x40, 4,
                 PtrOf(features), 1, 2});
    server.Send({27, id, 70, 71, 0});
    HarnessPost post = PortalResult();
    // The post must carry the whole record, as the copy below reads sizeof(rec) bytes from it.
    ASSERT_EQ(post.data.size(), 344u);
    GcResultPortal rec;
    memcpy(&rec, post.data.data(), sizeof(rec));
    EXPECT_EQ(rec.result, 0u);
    EXPECT_EQ(std::u16string(rec.accountName), u"me@example.org");
    EXPECT_EQ(std::u16string(rec.secondName), u"Alt");
    EXPECT_EQ(rec.accountKind, 3u);
    EXPECT_EQ(rec.territory, 5u);
    EXPECT_EQ(rec.loginValue, 6u);
    EXPECT_EQ(rec.accountType, 0x40u);
    EXPECT_EQ(rec.accountBlock[1], 0xB2);
    EXPECT_EQ(rec.renameCount, 2u);
    EXPECT_EQ(rec.values27[1], 71u);
    EXPECT_EQ(rec.has34, 1u);
    EXPECT_EQ(rec.data34[0], 12);
    EXPECT_EQ(rec.zero, 0u);
    ASSERT_TRUE(m_harness->WaitPosts(GC_NOTICE_LOGIN_STATE));
    EXPECT_EQ(m_harness->Posts(GC_NOTICE_LOGIN_STATE).back().U32(0), 1u);
    // The record alone does not prove that the API's own state was set, so that is read back as
    // well, on the context's thread.
    m_harness->Run([] {
      wchar name[20];
      GcApiGetCharacterName(name, 20);
      // Holds in both rounds: in the first the name was given, in the second it is the first
      // character from message 7.
      EXPECT_EQ(std::u16string(name), u"Hero");
      EXPECT_EQ(GcApiGetAccountFeatureCount(7), 2u);
      EXPECT_EQ(GcApiGetAccountFlags(), 0x40u);
      TArray<uint8_t> data;
      GcApiGetAuthData(&data);
      EXPECT_EQ(data.Count(), 5u);
      GcCharacter c;
      GcApiFindCharacter(u"Hero", &c);
      EXPECT_EQ(c.value, 61u);
      EXPECT_EQ(c.summaryBytes, 3u);
    });
    // Without a character name, message 14 with 1 follows.
    if (!withName) {
      FakeMsg status;
      ASSERT_TRUE(server.WaitFor(14, 1, &status));
      EXPECT_EQ(status.U32(4), 1u);
    } else {
      // The empty task gives the context's thread a turn before the absence of message 14 is
      // checked.
      m_harness->Run([] {});
      EXPECT_TRUE(server.Received(14).empty());
    }
    // Destroying the harness shuts the API down, which must clean up and destroy the provider.
    m_harness.reset();
    EXPECT_TRUE(m_script.Called("StartCleanup"));
    EXPECT_TRUE(m_script.Called("Destroy"));
    m_script.Join();
    // The recorded calls are cleared so that the checks of the second round cannot be met by calls
    // of the first.
    m_script.calls.clear();
    m_harness = std::make_unique<ApiHarness>();
  }
}

// Runs the outcomes that end a login before the server is involved, all in one harness. Posts pile
// up over the cases, so each case counts them first and waits for one more.
TEST_F(GcPortalTest, EachNotificationHasOneOutcome) {
  FakeAuthServer server;
  ConnectAndGreet(server);
  struct Case {
    const char* name;
    uint32_t code;  // notification to deliver directly, or ~0: a login with the script
    uint16_t error;
    uint32_t accounts;
    uint16_t accountsStatus;
    uint32_t postedCode;
    uint32_t result;
  };
  const Case cases[] = {
      {"no account", ~0u, 0, 0, 0, GC_RESULT_CODE_PORTAL, GC_PORTAL_NO_ACCOUNT},
      {"no account with a status", ~0u, 0, 0, 3, GC_RESULT_CODE_PORTAL,
       GC_PORTAL_NO_ACCOUNT_STATUS},
      {"two accounts", ~0u, 0, 2, 0, GC_RESULT_CODE_PORTAL, GC_PORTAL_TOO_MANY_ACCOUNTS},
      {"login error 42", ~0u, 42, 1, 0, GC_RESULT_CODE_PORTAL, GC_PORTAL_ERROR_42},
      {"login error 17", ~0u, 17, 1, 0, GC_RESULT_CODE_PORTAL, 17},
      {"unknown notification 7", 7, 0, 1, 0, GC_RESULT_CODE_PORTAL, GC_PORTAL_UNKNOWN_NOTIFY},
      {"unknown notification 3", 3, 0, 1, 0, GC_RESULT_CODE_PORTAL, GC_PORTAL_UNKNOWN_NOTIFY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = m_harness->Posts(c.postedCode).size();
    m_script.loginError = c.error;
    m_script.accounts = c.accounts;
    m_script.accountsStatus = c.accountsStatus;
    // A delivered notification comes while the login waits for its token, so the
    // login's own chain posts nothing.
    m_script.answerToken = c.code == ~0u;
    // Counted before the login, so the wait below cannot be satisfied by a token request of an
    // earlier case.
    size_t tokenRequests = m_script.Count("RequestGameToken");
    m_harness->Run([] { GcApiLoginPortal(u"me@example.org", u"secret", u"Hero", u""); });
    if (c.code != ~0u) {
      // Wait until the login's chain has asked for the token (and stopped there,
      // unanswered): a chain still running would ask later, when the script
      // answers tokens again, and send a login.
      ASSERT_TRUE(WaitUntil([&] { return m_script.Count("RequestGameToken") > tokenRequests; }));
      // A notification of the current login, from a provider thread.
      m_script.Join();
      // Counted after the login's chain has stopped, so the next post can only come from the
      // notification delivered below.
      size_t all = m_harness->Posts(GC_RESULT_CODE_PORTAL).size();
      // All zeros, so there is no error status and the code alone decides: 7 and 3 both end in the
      // default branch of HandleNotify.
      PortalNotification n{};
      // The thread is joined within the statement, which keeps n alive for the whole call.
      std::thread([&] { GcPortalNotify(c.code, &n, 0); }).join();
      ASSERT_TRUE(m_harness->WaitPosts(GC_RESULT_CODE_PORTAL, all + 1));
    }
    ASSERT_TRUE(m_harness->WaitPosts(c.postedCode, before + 1));
    HarnessPost post = m_harness->Posts(c.postedCode).back();
    ASSERT_EQ(post.data.size(), 344u);
    // The result is the first word of the record. For login error 42 it is GC_PORTAL_ERROR_42,
    // while the status word checked below is still 42.
    EXPECT_EQ(post.U32(0), c.result);
    if (c.error) {
      uint16_t status;
      // The status words start at byte 240 of the record.
      memcpy(&status, post.data.data() + 240, 2);
      EXPECT_EQ(status, c.error);
    }
    // This result is posted without any server request, so the account name at byte 4 must be the
    // one remembered from the login call.
    if (c.accounts == 0 && c.code == ~0u) {
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(post.data.data() + 4)),
                u"me@example.org");
    }
    m_script.Join();
  }
  // Puts the script back to a normal login, as the cases above share it.
  m_script.loginError = 0;
  m_script.answerToken = true;
  m_script.accounts = 1;
  m_script.accountsStatus = 0;
  // Secondary authentication: code 205 with the value.
  m_harness->Run([] { GcApiPortalSecondaryAuth(1, u"123456"); });
  ASSERT_TRUE(m_harness->WaitPosts(GC_RESULT_CODE_PORTAL_SECONDARY));
  // The script's value must arrive unchanged.
  EXPECT_EQ(m_harness->Posts(GC_RESULT_CODE_PORTAL_SECONDARY)[0].U32(0), 4711u);
  // No login request was ever sent for these.
  m_harness->Run([] {});
  EXPECT_TRUE(server.Received(56).empty());
}

// Checks the serial: a token that is already in the context's queue when the login is cancelled
// must not lead to a server login.
TEST_F(GcPortalTest, ATokenPostedBeforeACancelIsIgnored) {
  FakeAuthServer server;
  ConnectAndGreet(server);
  // Holds back the script's own token, so the one posted by hand below is the only one.
  m_script.answerToken = false;
  m_harness->Run([] { GcApiLoginPortal(u"me@example.org", u"secret", u"Hero", u""); });
  ASSERT_TRUE(WaitUntil([&] { return m_script.Called("RequestGameToken"); }));
  m_script.Join();
  // The token is posted, then the login is cancelled before the context handles
  // it: both happen inside one task on the context's thread.
  m_harness->Run([] {
    PortalNotification n{};
    memcpy(n.token, kPortalScriptToken, 16);
    // Called on the context's thread, where it still only posts; the handler cannot run until this
    // task has returned, and by then the cancel has raised the serial.
    GcPortalNotify(PORTAL_NOTIFY_GAME_TOKEN, &n, 0);
    GcApiCancelRequests(1);
  });
  EXPECT_TRUE(m_script.Called("CancelLogin"));
  // A later greeting shows that the posted token was handled (and ignored).
  size_t greetings = m_harness->Posts(GC_NOTICE_GREETING).size();
  // The greeting is sent after the token was posted, so its arrival marks a point at which the
  // token has had its turn.
  server.Send({1, 77, 5, 0, 0});
  ASSERT_TRUE(m_harness->WaitPosts(GC_NOTICE_GREETING, greetings + 1));
  m_harness->Run([] {});
  EXPECT_TRUE(server.Received(56).empty());
  // An outdated token is dropped silently, without even an error result.
  EXPECT_TRUE(m_harness->Posts(GC_RESULT_CODE_PORTAL).empty());
}

// Shutdown clears the context, so a provider that reports late must neither reach the API nor
// fail.
TEST_F(GcPortalTest, NotificationsAfterShutdownAreDropped) {
  FakeAuthServer server;
  ConnectAndGreet(server);
  m_harness->Run([] {
    GcApiShutdown();
    PortalNotification n{};
    // An account notification with no accounts would normally post GC_PORTAL_NO_ACCOUNT, so the
    // absence of a result shows that it was dropped.
    GcPortalNotify(PORTAL_NOTIFY_GAME_ACCOUNTS, &n, 0);
  });
  m_harness->Run([] {});
  EXPECT_TRUE(m_harness->Posts(GC_EVENT_PORTAL_NOTIFY).empty());
  EXPECT_TRUE(m_harness->Posts(GC_RESULT_CODE_PORTAL).empty());
}

TEST_F(GcPortalTest, ThePortalOptionInitialisesWithItsAddress) {
  struct Case {
    const char16_t* option;
    uint16_t port;  // expected, host order
  };
  // The second address names no port and has to get the default.
  const Case cases[] = {{u"10.1.2.3:7000", 7000}, {u"10.1.2.3", 6600}};
  // A destructor clears the option because a failed ASSERT returns from the test early, and the
  // option would otherwise affect later tests.
  struct ClearOption {
    ~ClearOption() { ParamSetString(PARAM_STRING_PORTAL, u""); }
  } clearOption;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option, c.option + std::char_traits<char16_t>::length(c.option)));
    ASSERT_TRUE(ParamSetString(PARAM_STRING_PORTAL, c.option));
    TestLogCapture log;
    // Cleared because the set-up and the previous case may have recorded calls that would upset
    // the checks below.
    m_script.calls.clear();
    m_harness->Run([] { EXPECT_TRUE(GcApiInitialize(6112)); });
    EXPECT_TRUE(m_script.Called("InitializeWithParams"));
    EXPECT_FALSE(m_script.Called("Initialize 6112"));
    // The separate port argument is 6600 in both cases; a port in the option changes only the
    // address.
    EXPECT_EQ(m_script.initValues, (std::vector<uint32_t>{1, 0, 6600}));
    EXPECT_EQ(m_script.initProduct, "krz1");
    NetAddress address;
    memcpy(&address, m_script.initServer.bytes, sizeof(address));
    EXPECT_EQ(address.family, NET_FAMILY_IPV4);
    EXPECT_EQ(ntohl(address.address), 0x0A010203u);
    EXPECT_EQ(ntohs(address.port), c.port);
    // Shuts down within the loop, so that the next case initialises the provider anew with its own
    // option.
    m_harness->Run([] { GcApiShutdown(); });
    EXPECT_TRUE(m_script.Called("Destroy"));
    EXPECT_TRUE(log.Contains(u"Using Portal DLL"));
  }
}

TEST_F(GcPortalTest, AChosenAccountGetsTheTokenAndIsKeptForTheNextLogin) {
  FakeAuthServer server;
  ConnectAndGreet(server);
  // Two game accounts: the login stops with 245 and the player chooses one.
  m_script.accounts = 2;
  m_harness->Run([] { GcApiLoginPortal(u"me@example.org", u"secret", u"Hero", u""); });
  HarnessPost tooMany = PortalResult(1);
  EXPECT_EQ(tooMany.U32(0), uint32_t(GC_PORTAL_TOO_MANY_ACCOUNTS));
  m_script.Join();
  // With two accounts there is no single name to ask for, so no token request may have been made
  // yet.
  EXPECT_FALSE(m_script.Called("RequestGameToken"));

  m_harness->Run([] { GcApiPortalChooseAccount(u"SecondAccount"); });
  FakeMsg login;
  ASSERT_TRUE(server.WaitFor(56, 1, &login));
  // The chosen name takes the place of the one the account list would have supplied.
  EXPECT_EQ(m_script.lastGameAccount, u"SecondAccount");
  EXPECT_EQ(0, memcmp(login.record.data() + 24, kPortalScriptToken, 16));
  // Ends the server login with result 0. It is the second portal result, as the first was the
  // refusal for too many accounts.
  server.Send({3, login.U32(4), 0});
  ASSERT_EQ(PortalResult(2).U32(0), 0u);
  m_script.Join();

  // A login without account and password asks for the chosen account's token.
  m_script.lastGameAccount.clear();
  m_harness->Run([] { GcApiLoginPortal(nullptr, nullptr, u"Hero", u""); });
  ASSERT_TRUE(server.WaitFor(56, 2));
  EXPECT_EQ(m_script.lastGameAccount, u"SecondAccount");
}

TEST_F(GcPortalTest, TheAccountListIsTheProvidersOrNothing) {
  m_harness->Run([] { EXPECT_TRUE(GcApiInitialize(6112)); });
  PortalAccountList list{};
  bool got = false;
  m_harness->Run([&] { got = GcApiGetPortalAccounts(&list); });
  EXPECT_TRUE(got);
  EXPECT_EQ(list.count, 1u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(list.names)), u"GameAccount1");
  m_harness->Run([&] {
    GcApiShutdown();
    // A nonzero count put in beforehand shows that the function empties the list itself even when
    // it returns false.
    list.count = 99;
    got = GcApiGetPortalAccounts(&list);
  });
  EXPECT_FALSE(got) << "no provider after shutdown";
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.names, nullptr);
}

// Without a provider the API still initialises, and a login gets its answer as a posted result
// instead of waiting for a notification that cannot come.
TEST(GcPortalAbsent, WithoutAProviderALoginPosts248) {
  TestArchive archive("gcportal-absent");
  FakeAuthUseTestKeys();
  GcAuthCmdResetForTest();
  UseLookupProbe();
  // Null selects the archive, which holds no library file here.
  GcPortalSetProviderForTest(nullptr);
  {
    ApiHarness harness;
    harness.Run([] {
      EXPECT_TRUE(GcApiInitialize(6112));
      // Checked inside the task, after initialisation and before the login, since the state
      // belongs to the context's thread.
      EXPECT_FALSE(GcPortalIsLoaded());  // no archive file, no key
      GcApiLoginPortal(u"me@example.org", u"secret", u"Hero", u"");
    });
    ASSERT_TRUE(harness.WaitPosts(GC_RESULT_CODE_PORTAL));
    HarnessPost post = harness.Posts(GC_RESULT_CODE_PORTAL)[0];
    EXPECT_EQ(post.data.size(), 344u);
    EXPECT_EQ(post.U32(0), uint32_t(GC_PORTAL_NOT_LOADED));
  }
  // These settings are global, so they are put back after the harness has gone.
  RestoreLookup();
  MsgResetKeyParams();
  MsgResetFoldConstants();
}

}  // namespace

// ---- Loading the library from the archive.

#include "base/crypt/codeverify_testsign.h"

namespace {

// Returns an empty vector when the file cannot be opened; the caller must check for that.
std::vector<uint8_t> ReadWhole(const char* path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = fopen(path, "rb")) {
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
  }
  return bytes;
}

const TestCodeSigner& Signer() {
  // One signer serves all cases, so the files and the key set for checking them come from the same
  // place.
  static TestCodeSigner* signer = new TestCodeSigner;
  return *signer;
}

// The same library is offered under different conditions, and it may load only with a valid
// signature for the portal role, a key set and all entry points present. The login at the end
// shows from outside whether a provider is really in use.
TEST(GcPortalLoad, OnlyTheLibrarySignedForItsRoleIsLoaded) {
  std::vector<uint8_t> whole = ReadWhole(KRZ_TEST_PORTAL_LIB);
  std::vector<uint8_t> partial = ReadWhole(KRZ_TEST_PORTAL_PARTIAL_LIB);
  ASSERT_FALSE(whole.empty());
  ASSERT_FALSE(partial.empty());
  std::vector<uint8_t> changed = Signer().Sign(whole, CODE_ROLE_PORTAL);
  // Flips one bit in the middle of the signed file, after signing, so the signature no longer fits
  // the contents.
  changed[changed.size() / 2] ^= 1;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;  // empty: no archive file
    bool key;
    bool loaded;
  };
  const Case cases[] = {
      {"signed for the portal", Signer().Sign(whole, CODE_ROLE_PORTAL), true, true},
      {"one byte changed", changed, true, false},
      {"signed as the program", Signer().Sign(whole, CODE_ROLE_PROGRAM), true, false},
      {"no key", Signer().Sign(whole, CODE_ROLE_PORTAL), false, false},
      {"an entry point missing", Signer().Sign(partial, CODE_ROLE_PORTAL), true, false},
      {"no file", {}, true, false},
  };
  GcPortalSetProviderForTest(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets an archive of its own, numbered by its position in the table, so no library
    // file is left over from the case before.
    TestArchive archive(std::string("gcportal-load-") + std::to_string(&c - cases));
    if (!c.file.empty()) {
      unsigned error = 0;
      // Written before the harness exists, because the library is looked up during
      // GcApiInitialize.
      HFile file = FileOpenId(GC_PORTAL_FILE_ID, FILE_OPEN_WRITE, &error);
      ASSERT_NE(file, nullptr);
      FileWrite(file, c.file.data(), unsigned(c.file.size()));
      HandleClose(file);
    }
    // The key is global and survives from one case to the next, so it is set or cleared explicitly
    // each time.
    if (c.key)
      ASSERT_TRUE(Signer().SetKey());
    else
      CodeVerifyClearKey();
    FakeAuthUseTestKeys();
    GcAuthCmdResetForTest();
    UseLookupProbe();
    {
      ApiHarness harness;
      // Starts as the opposite of what is expected, so the check fails if the task never sets it.
      bool loaded = !c.loaded;
      harness.Run([&] {
        EXPECT_TRUE(GcApiInitialize(6112));  // the library is optional
        loaded = GcPortalIsLoaded();
        GcApiLoginPortal(u"me@example.org", u"secret", u"Hero", u"");
      });
      EXPECT_EQ(loaded, c.loaded);
      // The loaded library answers from inside the login with error 17.
      ASSERT_TRUE(harness.WaitPosts(GC_RESULT_CODE_PORTAL));
      // A loaded library answers 17 through the callback; otherwise the API posts
      // GC_PORTAL_NOT_LOADED itself.
      EXPECT_EQ(harness.Posts(GC_RESULT_CODE_PORTAL)[0].U32(0),
                c.loaded ? 17u : uint32_t(GC_PORTAL_NOT_LOADED));
      harness.Run([] { GcApiShutdown(); });
      // After shutdown the portal must be unloaded in all cases, including those where it never
      // loaded.
      EXPECT_FALSE(GcPortalIsLoaded());
    }
    RestoreLookup();
    MsgResetKeyParams();
    MsgResetFoldConstants();
  }
  // Keeps the test key from staying in force for tests that run later.
  CodeVerifyClearKey();
}

}  // namespace
