// The local realm's servers driven by the client's own code: the file client
// downloading from a content folder, the connection API logging in through a
// portal provider of the test, creating, listing, renaming, deleting and
// playing characters; refused input closing only its connection; the
// characters surviving a restart.
#include <gtest/gtest.h>

#include "engine/model/model.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <cmath>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/crypt/codeverify.h"
#include "base/crypt/codeverify_testsign.h"
#include "base/rtl/endian.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/agent/agent.h"
#include "krz/agentview/avapi.h"
#include "engine/event/event.h"
#include "engine/frame/frame.h"
#include "base/rtl/time.h"
#include "engine/frame/frameint.h"
#include "engine/map/mapapi.h"
#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/char/chardata.h"
#include "krz/mission/msnsummary/charsummary.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/char/cli/charclisend.h"
#include "krz/char/cli/charcliskill.h"
#include "krz/comm/commcli.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/download/dnapi.h"
#include "krz/download/dnbloat.h"
#include "krz/mission/missioncli.h"
#include "krz/mission/missionclinotice.h"
#include "krz/net/cli/gcgamecmd.h"
#include "krz/party/partycli.h"
#include "krz/pref/prapi.h"
#include "testing/realm/content/content.h"
#include "base/rtl/prop.h"
#include "base/rtl/fileengine.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcauthcmd.h"
#include "krz/net/cli/gcportal.h"
#include "krz/net/cli/gcportal_testscript.h"
#include "krz/net/cli/gcresults.h"
#include "krz/net/cli/gctest_util.h"
#include "net/filecli/fcinternal.h"
#include "net/filecli/filecli.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgtest_socket.h"
#include "testing/logcapture.h"
#include "testing/peers/fakeauthsrv.h"
#include "testing/peers/fcfakeserver.h"
#include "testing/realm/realm.h"
#include "testing/testdir.h"

namespace {

std::string TestName() { return testing::UnitTest::GetInstance()->current_test_info()->name(); }

void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                              std::streamsize(data.size()));
}
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Lines of a log procedure.
struct Lines {
  std::mutex lock;
  std::vector<std::string> lines;
  std::function<void(const std::string&)> Proc() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> guard(lock);
      lines.push_back(line);
    };
  }
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> guard(lock);
    return lines;
  }
};

// ---------------------------------------------------------------- serve.txt

TEST(RealmServe, KeysNumbersAndRefusals) {
  struct Case {
    std::string text;
    bool ok;
    uint32_t program, deplist, third;
  };
  const std::vector<Case> cases = {
      {"program 0x12006\ndeplist 69633\n", true, 0x12006, 69633, 0},
      {"# content\nprogram 7 # the program\n\ndeplist 0X10\nthird 0x77\n", true, 7, 16, 0x77},
      {"program 1\n", false, 0, 0, 0},
      {"deplist 1\n", false, 0, 0, 0},
      {"program 1\ndeplist 2\nmaps 3\n", false, 0, 0, 0},
      {"program 1x\ndeplist 2\n", false, 0, 0, 0},
      {"program 0x100000000\ndeplist 2\n", false, 0, 0, 0},
      {"program 1 2\ndeplist 2\n", false, 0, 0, 0},
      {"program\ndeplist 2\n", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    RealmServeInfo info;
    std::string error;
    EXPECT_EQ(RealmParseServe(c.text, &info, &error), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(info.program, c.program) << c.text;
    EXPECT_EQ(info.deplist, c.deplist) << c.text;
    EXPECT_EQ(info.third, c.third) << c.text;
  }
}

// ---------------------------------------------------------------- the file server

std::atomic<uint32_t> g_now{0x7FFF0000};
uint32_t TestClock() { return g_now; }

std::vector<uint8_t> DepList(const std::vector<std::vector<uint32_t>>& entries) {
  std::vector<uint8_t> out(4, 0);
  for (const auto& e : entries) {
    for (uint32_t v : e) {
      uint8_t w[4];
      StoreU32(w, v);
      out.insert(out.end(), w, w + 4);
    }
    out.insert(out.end(), 4, 0);
  }
  return out;
}

std::vector<uint8_t> Bytes(uint32_t seed, size_t n) {
  std::vector<uint8_t> out(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = uint8_t(i % 7 ? x >> 24 : 'a' + i % 5);
  }
  return out;
}

struct RealmFiles : testing::Test {
  std::string dir;
  std::string content;
  std::map<uint32_t, std::vector<uint8_t>> files;
  CExeArchive* archive = nullptr;
  PropContext* context = nullptr;
  Lines log;

  void SetUp() override {
    dir = TestMakeDir("realm_" + TestName());
    content = dir + "/content";
    ASSERT_EQ(0, mkdir(content.c_str(), 0755));
    ASSERT_EQ(0, mkdir((content + "/files").c_str(), 0755));
  }
  void TearDown() override {
    if (archive) {
      FcShutdown();
      FcTestSetClock(nullptr);
      PropContextSet(nullptr);
      PropContextDestroy(context);
      ExeArchiveRelease(archive);
      for (int i = 0; i < 5000 && ExeEngineObjectCount(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void Put(uint32_t id, std::vector<uint8_t> data) {
    char name[16];
    snprintf(name, sizeof(name), "/files/%08x", id);
    WriteFile(content + name, data);
    files[id] = std::move(data);
  }
  std::vector<uint8_t> Read(uint32_t id) {
    uintptr_t hold = 0;
    if (!ExeArchiveStreamOpen(archive, id, 0, FILE_OPEN_READ, &hold)) return {};
    unsigned bytes = 0;
    const void* data = ExeArchiveStreamLock(archive, id, 0, hold, &bytes);
    std::vector<uint8_t> out(static_cast<const uint8_t*>(data),
                             static_cast<const uint8_t*>(data) + bytes);
    ExeBufferUnlock(data);
    ExeArchiveStreamClose(archive, id, 0, &hold);
    return out;
  }
};

TEST_F(RealmFiles, TheFileClientDownloadsTheContentFolderAndWrongNamesAreSkipped) {
  enum : uint32_t { A = 0x3000, B = 0x3001, FA = 0x13000, FB = 0x13001, LIST = 0x11001, PROGRAM = 0x12006 };
  Put(FA, Bytes(1, 30000));
  Put(FB, Bytes(2, 700));
  Put(PROGRAM, Bytes(3, 900));
  Put(LIST, DepList({{FA, A, B}, {FB, B}}));
  WriteText(content + "/files/README", "not a file id");
  WriteText(content + "/files/0001300A", "upper case");
  WriteText(content + "/serve.txt", "program 0x12006\ndeplist 0x11001\n");

  FakeFileServer server;
  RealmServeInfo info;
  std::string error;
  ASSERT_TRUE(RealmLoadContent(content, &server, &info, &error, log.Proc())) << error;
  EXPECT_EQ(info.files, 4u);
  EXPECT_EQ(info.program, uint32_t(PROGRAM));
  EXPECT_EQ(log.Get().size(), 2u);

  unsigned archiveError = 0;
  const std::u16string path = TestWidePath(dir + "/Content.dat");
  archive = ExeArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &archiveError, nullptr,
                           nullptr);
  ASSERT_NE(archive, nullptr) << archiveError;
  context = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
  PropContextSet(context);
  FcTestSetClock(TestClock);
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  const std::u16string wideHost(host.begin(), host.end());
  FcStart(archive, wideHost.c_str(), 0);
  uint32_t base[1] = {A};
  const uint32_t task = FcRequest(base, 1, 1);
  ASSERT_NE(task, 0u);
  ASSERT_TRUE(TestWaitUntil([&] {
    if (FcGetTaskState(task) == FILECLI_STATE_COMPLETE) return true;
    if (FcGetTaskState(task) != FILECLI_STATE_CONNECTED) g_now += 2000;
    return false;
  }));
  EXPECT_EQ(Read(A), files[FA]);
  EXPECT_EQ(Read(B), files[FB]);
  uint32_t programId = 0;
  EXPECT_EQ(unsigned(FILECLI_STATE_COMPLETE), FcGetProgramFileId(&programId));
  EXPECT_EQ(programId, uint32_t(PROGRAM));
  EXPECT_EQ(server.Refusals(), 0u);
}

TEST_F(RealmFiles, AMissingServeFileOrFolderIsRefused) {
  FakeFileServer server;
  RealmServeInfo info;
  std::string error;
  EXPECT_FALSE(RealmLoadContent(content, &server, &info, &error, nullptr));
  EXPECT_NE(error.find("serve.txt"), std::string::npos) << error;
  WriteText(content + "/serve.txt", "program 1\ndeplist 2\n");
  EXPECT_TRUE(RealmLoadContent(content, &server, &info, &error, nullptr)) << error;
  EXPECT_FALSE(RealmLoadContent(dir + "/nothing", &server, &info, &error, nullptr));
}

// The opening the file client sends, then its messages by hand.
int FileClient(unsigned port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) return -1;
  const uint8_t opening[21] = {1, 0, 0, 0, 0, 0xF1, 0, 0x10, 0, 1, 0};
  SendAll(fd, opening, sizeof(opening));
  return fd;
}

// Whether the peer closed the connection within 10 s (reading what comes).
bool ClosedByPeer(int fd) {
  uint8_t buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return false;
    if (recv(fd, buffer, sizeof(buffer), 0) <= 0) return true;
  }
}

TEST_F(RealmFiles, MalformedOrOversizedMessagesCloseOnlyTheirConnection) {
  FakeFileServer server;
  server.SetLog(log.Proc());
  server.SetInfo(0x12006, 0x11001);
  server.SetFile(0x11001, DepList({}));
  struct Case {
    std::string what;
    std::vector<uint8_t> message;
  };
  auto msg = [](uint8_t type, size_t body, uint16_t length = 0) {
    std::vector<uint8_t> m(4 + body, 0);
    m[0] = 0xF1;
    m[1] = type;
    StoreU16(m.data() + 2, length ? length : uint16_t(4 + body));
    return m;
  };
  const std::vector<Case> cases = {
      {"length below 4", msg(3, 0, 2)},
      {"unknown type", msg(99, 0)},
      {"request of 12 bytes", msg(3, 12)},
      {"17 pairs", msg(3, 17 * 8)},
      {"ack of 8 bytes", msg(7, 8)},
  };
  const int healthy = FileClient(server.Port());
  ASSERT_GE(healthy, 0);
  unsigned refused = 0;
  for (const Case& c : cases) {
    const int fd = FileClient(server.Port());
    ASSERT_GE(fd, 0);
    SendAll(fd, c.message);
    EXPECT_TRUE(ClosedByPeer(fd)) << c.what;
    close(fd);
    ++refused;
    EXPECT_TRUE(TestWaitUntil([&] { return server.Refusals() == refused; })) << c.what;
    EXPECT_EQ(log.Get().size(), refused) << c.what;
  }
  // The first connection is still served: its request gets the list.
  std::vector<uint8_t> request = msg(3, 8);
  StoreU32(request.data() + 4, 0x11001);
  SendAll(healthy, request);
  std::vector<uint8_t> got = ReadExactly(healthy, 32 + 20);
  ASSERT_EQ(got.size(), 52u);
  EXPECT_EQ(got[1], 2);   // the information message
  EXPECT_EQ(got[33], 5);  // the file's header
  EXPECT_EQ(LoadU32(got.data() + 36), 0x11001u);
  close(healthy);
}

TEST_F(RealmFiles, AFileTheContentLacksIsLoggedAndTheConnectionStays) {
  FakeFileServer server;
  server.SetLog(log.Proc());
  server.SetInfo(0x12006, 0x11001);
  server.SetFile(0x11001, DepList({}));
  const int fd = FileClient(server.Port());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ReadExactly(fd, 32).size(), 32u);
  std::vector<uint8_t> request = {0xF1, 3, 20, 0};
  for (uint32_t id : {0x99u, 0u, 0x11001u, 0u}) request.push_back(uint8_t(id)), request.push_back(uint8_t(id >> 8)),
                                              request.push_back(uint8_t(id >> 16)), request.push_back(uint8_t(id >> 24));
  SendAll(fd, request);
  // The list still comes; the missing file is one line.
  const std::vector<uint8_t> header = ReadExactly(fd, 20);
  ASSERT_EQ(header.size(), 20u);
  EXPECT_EQ(header[1], 5);
  EXPECT_EQ(LoadU32(header.data() + 4), 0x11001u);
  EXPECT_EQ(log.Get(), (std::vector<std::string>{"file server: file 00000099 is not served"}));
  EXPECT_EQ(server.Refusals(), 0u);
  close(fd);
}

// ---------------------------------------------------------------- the account

TEST(RealmAccountTest, CharactersAgreementAndDataSurviveARestart) {
  const std::string dir = TestMakeDir("realm_account");
  std::vector<uint8_t> summary = {1, 2, 3, 0x20, 0x5C};
  {
    RealmAccount account("me", "pw", dir);
    std::string error;
    ASSERT_TRUE(account.Load(&error)) << error;
    EXPECT_EQ(account.Create(u"Hero Two", summary), "");
    EXPECT_EQ(account.Create(u"Alt\\=x", {}), "");
    EXPECT_EQ(account.Create(u"hero two", {}), "the name is taken");
    EXPECT_EQ(account.Create(u"", {}), "an empty name");
    EXPECT_EQ(account.Create(u"ABCDEFGHIJKLMNOPQRST", {}), "a name longer than 19 characters");
    EXPECT_EQ(account.Create(u"Big", std::vector<uint8_t>(65)), "a summary longer than 64 bytes");
    EXPECT_EQ(account.Rename(u"Alt\\=x", u"Third"), "");
    EXPECT_EQ(account.Rename(u"Third", u"HERO TWO"), "the name is taken");
    EXPECT_EQ(account.Delete(u"Nobody"), "no such character");
    ASSERT_TRUE(account.SetAgreement(4, &error)) << error;
    ASSERT_TRUE(account.SetData({9, 8, 7}, &error)) << error;
  }
  RealmAccount again("me", "pw", dir);
  std::string error;
  ASSERT_TRUE(again.Load(&error)) << error;
  const std::vector<RealmCharacter> characters = again.Characters();
  ASSERT_EQ(characters.size(), 2u);
  EXPECT_EQ(characters[0].name, u"Hero Two");
  EXPECT_EQ(characters[0].summary, summary);
  EXPECT_EQ(characters[1].name, u"Third");
  EXPECT_NE(memcmp(characters[0].id, characters[1].id, 16), 0);
  EXPECT_EQ(again.Agreement(), 4u);
  EXPECT_EQ(again.Data(), (std::vector<uint8_t>{9, 8, 7}));
  EXPECT_EQ(again.Delete(u"hero two"), "");
  RealmAccount third("me", "pw", dir);
  ASSERT_TRUE(third.Load(&error)) << error;
  ASSERT_EQ(third.Characters().size(), 1u);
  // A new character's id is never one used before.
  EXPECT_EQ(third.Create(u"Hero Two", {}), "");
  EXPECT_NE(memcmp(third.Characters()[1].id, characters[0].id, 16), 0);
}

TEST(RealmAccountTest, ADamagedStateFileIsRefused) {
  for (const std::string text : {"character Hero 00\n", "agreement x\n", "colour red\n",
                                 "character Hero 000102030405060708090a0b0c0d0e0f zz\n"}) {
    const std::string dir = TestMakeDir("realm_damaged");
    WriteText(dir + "/characters.txt", text);
    RealmAccount account("me", "pw", dir);
    std::string error;
    EXPECT_FALSE(account.Load(&error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

// ---------------------------------------------------------------- the auth server

const char kAccount[] = "me@realm.test";
const char kPassword[] = "s3cret";
uint8_t g_userId[16], g_token[16];

class RealmAuth : public testing::Test {
 protected:
  void SetUp() override {
    dir = TestMakeDir("realm_" + TestName());
    g_portalScript = &script;
    provider = PortalScriptedProvider();
    // The provider gives what a portal gives for the account and password the
    // test typed (the realm's derivation); the typed password is the
    // login's.
    provider.GetUserId = [] { return static_cast<const uint8_t*>(g_userId); };
    provider.RequestGameToken = [](const char*, const PortalChar*) {
      PortalNotification n{};
      memcpy(n.token, g_token, 16);
      g_portalScript->Notify(PORTAL_NOTIFY_GAME_TOKEN, n);
      return int32_t(0);
    };
    GcPortalSetProviderForTest(&provider);
    FakeAuthUseTestKeys();
    GcAuthCmdResetForTest();
    archive = std::make_unique<TestArchive>("realm_archive_" + TestName());
    record = std::make_unique<RealmRecord>(dir + "/events.log");
    account = std::make_unique<RealmAccount>(kAccount, kPassword, dir);
    std::string error;
    ASSERT_TRUE(account->Load(&error)) << error;
  }
  void TearDown() override {
    harness.reset();
    server.reset();
    archive.reset();
    MsgResetKeyParams();
    MsgResetFoldConstants();
    script.Join();
    GcPortalSetProviderForTest(nullptr);
    g_portalScript = nullptr;
  }
  void StartServer(NetAddress game = {}) {
    RealmAuthServer::Options options;
    options.game = game;
    options.territory = 0;
    options.news = u"Hello";
    server = std::make_unique<RealmAuthServer>(account.get(), record.get(), options, log.Proc());
    ASSERT_NE(server->Port(), 0u);
  }
  // The client's connection API on the harness's context, pointed at the realm.
  void StartClient() {
    harness = std::make_unique<ApiHarness>();
    const std::string text = "127.0.0.1:" + std::to_string(server->Port());
    const std::u16string address(text.begin(), text.end());
    harness->Run([&] {
      EXPECT_TRUE(GcApiSetAuthServer(address.c_str()));
      EXPECT_TRUE(GcApiInitialize(6112));
    });
  }
  // Logs in with the typed password: the result's code (0 on success).
  uint32_t LogIn(const std::string& password) {
    RealmAccountUserId(kAccount, g_userId);
    RealmAccountToken(kAccount, password, g_token);
    const size_t before = harness->Posts(GC_RESULT_CODE_PORTAL).size();
    harness->Run([] { GcApiLoginPortal(u"me@realm.test", u"typed", nullptr, u""); });
    EXPECT_TRUE(harness->WaitPosts(GC_RESULT_CODE_PORTAL, before + 1));
    const auto posts = harness->Posts(GC_RESULT_CODE_PORTAL);
    return posts.empty() ? ~0u : posts.back().U32(0);
  }
  uint32_t Result(uint32_t code, const std::function<void()>& call) {
    const size_t before = harness->Posts(code).size();
    harness->Run(call);
    EXPECT_TRUE(harness->WaitPosts(code, before + 1)) << code;
    const auto posts = harness->Posts(code);
    return posts.empty() ? ~0u : posts.back().U32(0);
  }
  std::vector<std::u16string> ClientCharacters() {
    std::vector<std::u16string> names;
    harness->Run([&] {
      GcCharacter c;
      for (unsigned i = 0; GcApiGetCharacter(i, &c); ++i) names.emplace_back(c.name);
    });
    return names;
  }

  std::string dir;
  std::unique_ptr<TestArchive> archive;
  PortalScript script;
  PortalProvider provider{};
  Lines log;
  std::unique_ptr<RealmRecord> record;
  std::unique_ptr<RealmAccount> account;
  std::unique_ptr<RealmAuthServer> server;
  std::unique_ptr<ApiHarness> harness;
};

TEST_F(RealmAuth, LoginCreateListRenameDeleteAndTheRecord) {
  StartServer();
  StartClient();
  ASSERT_EQ(LogIn(kPassword), 0u);
  EXPECT_TRUE(ClientCharacters().empty());
  // The news came as the server data file: a UTF-16 profile.
  ASSERT_TRUE(WaitUntil([] { return ReadArchiveFile(GC_AUTH_DATA_FILE, 0) != "<missing>"; }));
  std::u16string news;
  const std::string stored = ReadArchiveFile(GC_AUTH_DATA_FILE, 0);
  for (size_t i = 0; i + 1 < stored.size(); i += 2)
    news.push_back(char16_t(uint8_t(stored[i]) | uint8_t(stored[i + 1]) << 8));
  EXPECT_EQ(news, u"\xFEFF[News]\r\nheader=Local realm\r\ntext=Hello\r\n");
  const uint8_t id[16] = {1};
  const uint8_t summary[6] = {6, 5, 4, 3, 2, 1};
  EXPECT_EQ(Result(GC_RESULT_CODE_CREATE_CHARACTER,
                   [&] { GcApiCreateCharacter(u"Aria", id, sizeof(summary), summary); }),
            0u);
  EXPECT_EQ(Result(GC_RESULT_CODE_CREATE_CHARACTER,
                   [&] { GcApiCreateCharacter(u"aria", id, 0, nullptr); }),
            3u);
  EXPECT_EQ(Result(GC_RESULT_CODE_CREATE_CHARACTER,
                   [&] { GcApiCreateCharacter(u"Brin", id, 0, nullptr); }),
            0u);
  EXPECT_EQ(Result(GC_RESULT_CODE_RENAME, [] { GcApiRenameCharacter(u"Brin", u"Cale"); }), 0u);
  EXPECT_EQ(Result(GC_RESULT_CODE_DELETE_CHARACTER, [] { GcApiDeleteCharacter(u"Cale"); }), 0u);
  EXPECT_EQ(Result(GC_RESULT_CODE_DELETE_CHARACTER, [] { GcApiDeleteCharacter(u"Cale"); }), 3u);
  // Without a game server play is refused.
  EXPECT_EQ(Result(GC_RESULT_CODE_PLAY_CHARACTER, [] { GcApiPlayCharacter(u"Aria"); }), 3u);

  // A new login lists what the realm keeps, with the summary as sent.
  harness->Run([] { GcApiLogout(); });
  ASSERT_EQ(LogIn(kPassword), 0u);
  EXPECT_EQ(ClientCharacters(), (std::vector<std::u16string>{u"Aria"}));
  harness->Run([&] {
    GcCharacter c;
    ASSERT_TRUE(GcApiGetCharacter(0, &c));
    ASSERT_EQ(c.summaryBytes, sizeof(summary));
    EXPECT_EQ(0, memcmp(c.summary, summary, sizeof(summary)));
  });
  const std::vector<std::string> lines = record->Lines();
  const std::vector<std::string> expected = {
      "login account=me@realm.test",
      "create name=Aria summary=060504030201",
      "create name=aria summary= refused=the\\x20name\\x20is\\x20taken",
      "create name=Brin summary=",
      "rename from=Brin to=Cale",
      "delete name=Cale",
      "delete name=Cale refused=no\\x20such\\x20character",
      "play name=Aria refused=no\\x20game\\x20server",
      "login account=me@realm.test",
  };
  std::vector<std::string> without;  // the logout the API may send between
  for (const std::string& line : lines)
    if (line != "logout") without.push_back(line);
  EXPECT_EQ(without, expected);
  // The record file holds the same lines.
  std::ifstream in(dir + "/events.log");
  std::vector<std::string> fileLines;
  for (std::string line; std::getline(in, line);) fileLines.push_back(line);
  EXPECT_EQ(fileLines, lines);
  EXPECT_EQ(server->Refusals(), 0u);
}

TEST_F(RealmAuth, AWrongPasswordIsRefusedAndPlayGivesTheGameServer) {
  NetAddress game{};
  game.family = NET_FAMILY_IPV4;
  game.port = htons(7001);
  game.address = htonl(INADDR_LOOPBACK);
  std::string error;
  ASSERT_EQ(account->Create(u"Aria", {}), "");
  StartServer(game);
  StartClient();
  EXPECT_NE(LogIn("guess"), 0u);
  EXPECT_EQ(record->Lines(), (std::vector<std::string>{"login-refused"}));
  ASSERT_EQ(LogIn(kPassword), 0u);
  const size_t before = harness->Posts(GC_RESULT_CODE_PLAY_CHARACTER).size();
  harness->Run([] { GcApiPlayCharacter(u"Aria"); });
  ASSERT_TRUE(harness->WaitPosts(GC_RESULT_CODE_PLAY_CHARACTER, before + 1));
  const HarnessPost post = harness->Posts(GC_RESULT_CODE_PLAY_CHARACTER).back();
  ASSERT_GE(post.data.size(), sizeof(GcResultPlayCharacter));
  GcResultPlayCharacter result;
  memcpy(&result, post.data.data(), sizeof(result));
  EXPECT_EQ(result.result, 0u);
  EXPECT_EQ(0, memcmp(&result.address, &game, sizeof(game)));
  RealmCharacter kept;
  ASSERT_TRUE(account->Find(u"Aria", &kept));
  EXPECT_EQ(0, memcmp(result.characterId, kept.id, 16));
}

// ---------------------------------------------------------------- the portal library

// Runs a program to its end: its exit code (-1: it did not exit normally).
int RunProgram(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> all = {path};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The content generator's folder, made once for the test program by the
// generator itself: the portal library signed with the folder's own key and
// update-key.txt.
const std::string& GeneratedContent() {
  static const std::string dir = [] {
    const std::string d = TestMakeDir("realm_generated") + "/content";
    EXPECT_EQ(RunProgram(KRZ_REALM_CONTENT_EXE, {d}), 0);
    return d;
  }();
  return dir;
}

// The file client downloads the portal library from the file server on the
// port into the archive, as the start does.
void DownloadPortalLibraryFrom(unsigned port, HArchive target) {
  auto* archive = static_cast<CExeArchive*>(FileArchiveGetEngine(target));
  ASSERT_NE(archive, nullptr);
  PropContext* context = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
  PropContextSet(context);
  FcTestSetClock(TestClock);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::u16string wideHost(host.begin(), host.end());
  FcStart(archive, wideHost.c_str(), 0);
  const uint32_t base[1] = {GC_PORTAL_FILE_ID};
  const uint32_t task = FcRequest(base, 1, 1);
  EXPECT_NE(task, 0u);
  EXPECT_TRUE(TestWaitUntil([&] {
    if (FcGetTaskState(task) == FILECLI_STATE_COMPLETE) return true;
    if (FcGetTaskState(task) != FILECLI_STATE_CONNECTED) g_now += 2000;
    return false;
  }));
  FcShutdown();
  FcTestSetClock(nullptr);
  PropContextSet(nullptr);
  PropContextDestroy(context);
}

// The same from the realm's file server over the content folder.
void DownloadPortalLibrary(const std::string& content, HArchive target) {
  FakeFileServer files;
  RealmServeInfo info;
  std::string error;
  ASSERT_TRUE(RealmLoadContent(content, &files, &info, &error, nullptr)) << error;
  DownloadPortalLibraryFrom(files.Port(), target);
  EXPECT_EQ(files.Refusals(), 0u);
}

// The "UpdateKey" text ("<modulus hex>, <exponent hex>") set as the key.
bool SetUpdateKey(const std::string& text) {
  std::vector<uint8_t> parts[2];
  const size_t comma = text.find(", ");
  if (comma == std::string::npos) return false;
  const std::string hex[2] = {text.substr(0, comma), text.substr(comma + 2)};
  for (int k = 0; k < 2; ++k)
    for (size_t i = 0; i + 1 < hex[k].size(); i += 2)
      parts[k].push_back(uint8_t(strtoul(hex[k].substr(i, 2).c_str(), nullptr, 16)));
  return CodeVerifySetKey(unsigned(parts[0].size()), parts[0].data(), unsigned(parts[1].size()),
                          parts[1].data());
}

// The generated portal library, downloaded from the realm and checked with
// the key the realm gives the client, logs in against the realm's
// authentication server with what the player types: the account in any case,
// the right password; a wrong password reaches the server, which refuses it.
TEST_F(RealmAuth, TheGeneratedPortalLibraryFromTheRealmLogsInWithTheTypedPassword) {
  const std::string content = GeneratedContent();
  DownloadPortalLibrary(content, archive->archive);
  std::string key, error;
  ASSERT_TRUE(RealmLoadUpdateKey(content, &key, &error)) << error;
  ASSERT_TRUE(SetUpdateKey(key)) << key;
  ASSERT_EQ(account->Create(u"Aria", {}), "");
  GcPortalSetProviderForTest(nullptr);
  StartServer();
  StartClient();
  bool loaded = false;
  harness->Run([&] { loaded = GcPortalIsLoaded(); });
  ASSERT_TRUE(loaded);
  auto login = [&](const char16_t* name, const char16_t* password) {
    const size_t before = harness->Posts(GC_RESULT_CODE_PORTAL).size();
    harness->Run([&] { GcApiLoginPortal(name, password, nullptr, u""); });
    EXPECT_TRUE(harness->WaitPosts(GC_RESULT_CODE_PORTAL, before + 1));
    const auto posts = harness->Posts(GC_RESULT_CODE_PORTAL);
    return posts.empty() ? ~0u : posts.back().U32(0);
  };
  EXPECT_NE(login(u"me@realm.test", u"guess"), 0u);
  EXPECT_EQ(login(u"Me@Realm.Test", u"s3cret"), 0u);
  EXPECT_EQ(ClientCharacters(), (std::vector<std::u16string>{u"Aria"}));
  // The relogin the game screens make asks the provider for a token again.
  harness->Run([] { GcApiLogout(); });
  EXPECT_EQ(login(nullptr, nullptr), 0u);
  std::vector<std::string> lines;
  for (const std::string& line : record->Lines())
    if (line != "logout") lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"login-refused", "login account=me@realm.test",
                                             "login account=me@realm.test"}));
  harness->Run([] { GcApiShutdown(); });
  EXPECT_FALSE(GcPortalIsLoaded());
  CodeVerifyClearKey();
}

// With a key other than the one the library was signed with, the client
// refuses the library and every portal login ends with "not loaded".
TEST_F(RealmAuth, TheGeneratedPortalLibraryIsRefusedUnderAnotherKey) {
  DownloadPortalLibrary(GeneratedContent(), archive->archive);
  const TestCodeSigner other;
  ASSERT_TRUE(other.SetKey());
  GcPortalSetProviderForTest(nullptr);
  StartServer();
  StartClient();
  bool loaded = true;
  harness->Run([&] { loaded = GcPortalIsLoaded(); });
  EXPECT_FALSE(loaded);
  const size_t before = harness->Posts(GC_RESULT_CODE_PORTAL).size();
  harness->Run([] { GcApiLoginPortal(u"me@realm.test", u"s3cret", nullptr, u""); });
  ASSERT_TRUE(harness->WaitPosts(GC_RESULT_CODE_PORTAL, before + 1));
  EXPECT_EQ(harness->Posts(GC_RESULT_CODE_PORTAL).back().U32(0), uint32_t(GC_PORTAL_NOT_LOADED));
  EXPECT_TRUE(record->Lines().empty());
  harness->Run([] { GcApiShutdown(); });
  CodeVerifyClearKey();
}

TEST_F(RealmAuth, AMalformedOpeningOrMessageClosesOnlyThatConnection) {
  StartServer();
  StartClient();
  ASSERT_EQ(LogIn(kPassword), 0u);
  // Second clients: one whose key record is malformed, one whose messages
  // after a well-formed opening do not parse.
  std::vector<uint8_t> badRecord(16, 0);
  badRecord.push_back(7);  // not the public-value record
  badRecord.push_back(40);
  std::vector<uint8_t> garbage(16, 0);
  garbage.push_back(MSGCONN_RECORD_PUBLIC);
  garbage.push_back(2 + 64);
  for (int k = 0; k < 64; ++k) garbage.push_back(uint8_t(k + 1));
  garbage.insert(garbage.end(), 300, 0xFF);
  struct Case {
    std::vector<uint8_t> bytes;
    std::string line;
  };
  const std::vector<Case> cases = {
      {badRecord, "auth server: a client's opening was short or malformed; connection closed"},
      {garbage, "auth server: a malformed or oversized message; connection closed"},
  };
  unsigned refused = 0;
  for (const Case& c : cases) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(server->Port()));
    ASSERT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
    SendAll(fd, c.bytes);
    EXPECT_TRUE(ClosedByPeer(fd)) << c.line;
    close(fd);
    ++refused;
    ASSERT_TRUE(TestWaitUntil([&] { return server->Refusals() == refused; })) << c.line;
    ASSERT_EQ(log.Get().size(), refused);
    EXPECT_EQ(log.Get().back(), c.line);
  }
  // The first client goes on.
  const uint8_t id[16] = {};
  EXPECT_EQ(Result(GC_RESULT_CODE_CREATE_CHARACTER, [&] { GcApiCreateCharacter(u"Dane", id, 0, nullptr); }),
            0u);
}

// ---------------------------------------------------------------- the game server

// A raw client of the game server at 127.0.0.2: the 64-byte connect header,
// then the given bytes.
int GameClient(const NetAddress& address, const std::vector<uint8_t>& header,
               const std::vector<uint8_t>& bytes) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address.address;
  a.sin_port = address.port;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    close(fd);
    return -1;
  }
  SendAll(fd, header);
  SendAll(fd, bytes);
  return fd;
}

// The key agreement's public record a client opens with.
std::vector<uint8_t> PublicRecord() {
  std::vector<uint8_t> record = {MSGCONN_RECORD_PUBLIC, 2 + 64};
  for (int k = 0; k < 64; ++k) record.push_back(uint8_t(k + 1));
  return record;
}

// The connect header as the client builds it for a character id.
std::vector<uint8_t> GameHeader(const uint8_t character[16], uint32_t word = GC_GAME_CONNECT_WORD) {
  uint8_t header[GC_GAME_HEADER_BYTES];
  const uint32_t values[5] = {5, REALM_MAP_OUTPOST, 0, 0, 0};
  const uint8_t block[16] = {};
  GcGameCmdBuildHeader(header, values, block, character);
  memcpy(header, &word, 4);
  return std::vector<uint8_t>(header, header + sizeof(header));
}

// Bad input closes only its own connection, with one line each; a client
// connected before goes on, and the server takes new clients after.
TEST(RealmGame, MalformedInputClosesOnlyItsConnection) {
  const std::string dir = TestMakeDir("realm_game_bad");
  RealmRecord record(dir + "/events.log");
  RealmAccount account(kAccount, kPassword, dir);
  std::string error;
  ASSERT_TRUE(account.Load(&error)) << error;
  ASSERT_EQ(account.Create(u"Aria", {}), "");
  RealmCharacter aria;
  ASSERT_TRUE(account.Find(u"Aria", &aria));
  Lines log;
  RealmGameServer game(&account, &record, RealmGameServer::Options{}, log.Proc());
  ASSERT_NE(game.Port(), 0u);
  EXPECT_EQ(game.Address().address, htonl(0x7F000002));

  // The key agreement's public record, then whatever follows.
  const std::vector<uint8_t> opening = PublicRecord();
  std::vector<uint8_t> badRecord = {7, 40};  // not the public-value record
  std::vector<uint8_t> garbage = opening;
  garbage.insert(garbage.end(), 300, 0xFF);
  const uint8_t stranger[16] = {0xEE};

  // A client whose opening was good: it gets the key and the map's description.
  const int first = GameClient(game.Address(), GameHeader(aria.id), opening);
  ASSERT_GE(first, 0);
  const std::vector<uint8_t> key = ReadExactly(first, 22);
  ASSERT_EQ(key.size(), 22u);
  EXPECT_EQ(key[0], MSGCONN_RECORD_KEY);

  struct Case {
    std::vector<uint8_t> header, bytes;
    std::string line;
  };
  const std::vector<Case> cases = {
      {GameHeader(aria.id), badRecord,
       "game server: a client's opening was short or malformed; connection closed"},
      {GameHeader(aria.id, 0x12345678), opening,
       "game server: a connect header naming no character of the account; connection closed"},
      {GameHeader(stranger), opening,
       "game server: a connect header naming no character of the account; connection closed"},
      {GameHeader(aria.id), garbage, "game server: a malformed or oversized message; connection closed"},
  };
  unsigned refused = 0;
  for (const Case& c : cases) {
    const int fd = GameClient(game.Address(), c.header, c.bytes);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(ClosedByPeer(fd)) << c.line;
    close(fd);
    ++refused;
    ASSERT_TRUE(TestWaitUntil([&] { return game.Refusals() == refused; })) << c.line;
    ASSERT_EQ(log.Get().size(), refused);
    EXPECT_EQ(log.Get().back(), c.line);
  }
  // The first client is still connected; a new one gets its key.
  pollfd p{first, POLLIN, 0};
  uint8_t byte;
  EXPECT_FALSE(poll(&p, 1, 0) == 1 && recv(first, &byte, 1, MSG_PEEK) == 0) << "closed";
  const int again = GameClient(game.Address(), GameHeader(aria.id), opening);
  ASSERT_GE(again, 0);
  EXPECT_EQ(ReadExactly(again, 22).size(), 22u);
  close(again);
  close(first);
  EXPECT_EQ(game.Connections(), 2u + cases.size());
  // No client entered the world: the record holds the two that left.
  EXPECT_TRUE(TestWaitUntil([&] { return record.Lines().size() == 2; }));
  EXPECT_EQ(record.Lines(), (std::vector<std::string>{"leave character=Aria map=1",
                                                      "leave character=Aria map=1"}));
}

// ---------------------------------------------------------------- the world

// The content set in the client's archive as the download stores it: the
// files models and maps depend on first, then the models, the maps last.
void StoreContent(const RealmContent& content) {
  for (const char* pass : {"first", "model", "map"})
    for (const RealmContentFile& file : content.files) {
      const RealmContentFile* f = &file;
      const bool model = f->kind == "model", map = f->kind == "map";
      if ((std::string(pass) == "model") != model || (std::string(pass) == "map") != map) continue;
      unsigned corrupt = 9;
      TArray<uint8_t> output;
      DownloadBloatFile(f->id, unsigned(f->bytes.size()), f->bytes.data(), &corrupt, &output, nullptr);
      ASSERT_EQ(corrupt, 0u) << f->name;
      HFile stored = FileOpenArchiveId(nullptr, f->id, 0, FILE_OPEN_WRITE, nullptr);
      ASSERT_NE(stored, nullptr) << f->name;
      if (output.Count())
        FileWrite(stored, output.Data(), output.Count());
      else
        FileWrite(stored, f->bytes.data(), unsigned(f->bytes.size()));
      HandleClose(stored);
    }
}

std::string IdPath(uint32_t id) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(id, path);
  const std::u16string text(path);
  return std::string(text.begin(), text.end());
}

// What the client's world showed, kept by a frame that stands in for the
// Game frame: it loads the map the mission client names, as the Game frame
// does, and records the notices of the world entry, the chat and the speech.
struct WorldView {
  std::mutex lock;
  std::vector<std::string> maps;       // "<file> <x> <y>" per load
  std::vector<std::string> lines;      // chat lines: "<channel> <words>"
  std::vector<uint32_t> speakers;      // agents that spoke
  std::vector<uint32_t> ended;         // connect results
  std::vector<std::string> pending;    // skill uses pending: "<agent> <skill> <copy> <0/1>"
  unsigned creationAsks = 0;           // the creation's go-aheads
  std::vector<std::string> professions;  // "<agent> <primary> <secondary>"
  std::vector<std::string> accepted;   // new characters: "<name> <map> <summary hex>"
  std::vector<uint32_t> createRefusals;  // their reasons
  bool refuseLoads = false;            // as a Game frame whose map load fails
  static WorldView* s_current;

  static uintptr_t Proc(const FrameMsgHeader* hdr, void* param, void*) {
    WorldView* self = s_current;
    if (!self) return 0;
    std::lock_guard<std::mutex> guard(self->lock);
    switch (hdr->msgId) {
      case MISSION_NOTICE_MAP_LOAD: {
        const auto* n = static_cast<const MissionNoticeMapLoad*>(param);
        const bool loaded = !self->refuseLoads && MapLoad(n->fileName, 0, nullptr, nullptr);
        if (n->result) *n->result = loaded ? 1 : 0;
        if (loaded) {
          MapSetId(int32_t(n->mapId));
          float rect[4];
          AgentSetWorldRect(MapGetRect(rect));
          AvResetForMap();
        }
        std::u16string name(n->fileName);
        char text[160];
        snprintf(text, sizeof(text), "%s %.0f %.0f%s", std::string(name.begin(), name.end()).c_str(),
                 double(n->x), double(n->y), loaded ? "" : " not-loaded");
        self->maps.push_back(text);
        return 0;
      }
      case COMM_NOTICE_PRINT: {
        const auto* n = static_cast<const CommNoticePrint*>(param);
        std::string words = std::to_string(n->channel);
        for (const wchar* w = n->coded; w && *w; ++w) words += " " + std::to_string(unsigned(*w));
        self->lines.push_back(words);
        return 0;
      }
      case CHAR_NOTICE_TEXT_AGENT:
        self->speakers.push_back(static_cast<const CharNoticeTextAgent*>(param)->agent);
        return 0;
      case MISSION_NOTICE_CONNECT_ENDED:
        self->ended.push_back(static_cast<const MissionNoticeConnectEnded*>(param)->result);
        return 0;
      case MISSION_NOTICE_CREATE_ASK:
        ++self->creationAsks;
        return 0;
      case CHAR_NOTICE_PROFESSION: {
        const auto* n = static_cast<const CharNoticeProfession*>(param);
        self->professions.push_back(std::to_string(n->agent) + " " + std::to_string(n->primary) +
                                    " " + std::to_string(n->secondary));
        return 0;
      }
      case MISSION_NOTICE_CHAR_ACCEPTED: {
        const auto* n = static_cast<const MissionNoticeCharAccepted*>(param);
        const std::u16string name(n->name ? n->name : u"");
        self->accepted.push_back(RealmU8(name) + " " + std::to_string(n->value) + " " +
                                 RealmHex(n->summary, n->summaryBytes));
        return 0;
      }
      case MISSION_NOTICE_CREATE_REFUSED:
        self->createRefusals.push_back(static_cast<const MissionNoticeValue*>(param)->value);
        return 0;
      case CHAR_NOTICE_SKILL_PENDING: {
        const auto* n = static_cast<const CharNoticeSkillState*>(param);
        self->pending.push_back(std::to_string(n->agent) + " " + std::to_string(n->skill) + " " +
                                std::to_string(n->copy) + " " + std::to_string(n->value));
        return 0;
      }
      default:
        return 0;
    }
  }
  template <typename T>
  T Get(T WorldView::*member) {
    std::lock_guard<std::mutex> guard(lock);
    return this->*member;
  }
};
WorldView* WorldView::s_current = nullptr;

// The game view's step of the agents' local clock, once per rendered frame.
uint32_t g_lastFrameMs = 0;
void OnFrame(const EventInfo*, const void*) {
  const uint32_t now = TimeGetMs();
  if (g_lastFrameMs) AgentAdvanceLocalTime(now - g_lastFrameMs);
  g_lastFrameMs = now;
}

// The words of a coded chat line as the view records them.
std::string CodedWords(uint32_t channel, const std::u16string& coded) {
  std::string words = std::to_string(channel);
  for (char16_t w : coded) words += " " + std::to_string(unsigned(w));
  return words;
}

const RealmContent& Content() {
  static const RealmContent content = RealmContentBuild({});
  return content;
}

// The client's own connection API and module clients against the realm's
// authentication and game servers: login, play, the world entry, moves, chat,
// travel and the log-out. The API's shutdown drops channel 0's rows for the
// rest of the process, so the whole road is one test, in a process of its own
// (ctest runs each suite apart).
class RealmWorld : public RealmAuth {
 protected:
  void SetUp() override {
    RealmAuth::SetUp();
    PrefInitialize();
    RealmGameServer::Options options;
    options.wanderMs = 2500;
    game = std::make_unique<RealmGameServer>(account.get(), record.get(), options, gameLog.Proc());
    ASSERT_NE(game->Port(), 0u);
    StartServer(game->Address());
    view.s_current = &view;
  }
  void TearDown() override {
    if (harness)
      harness->Run([this] {
        DownloadInitialize(true);
        // As the program ends: the agents and their views go, then the frames.
        EventHandlerUnregister(EVENT_RENDER, OnFrame);
        AvShutdown();
        MapDestroy();
        if (root) FrameDestroy(root);
        FrameReleaseIds();
        CompositeDataFree();
        // The model data the agents and the map loaded (kept a while after
        // their last user, with the files they hold), as the program's end
        // releases it.
        ModelShutdown();
      });
    RealmAuth::TearDown();
    game.reset();
    WorldView::s_current = nullptr;
  }
  // The connection API with the game server's port as the servers' port, and
  // the view's frame listening.
  void StartWorldClient() {
    harness = std::make_unique<ApiHarness>();
    const std::string text = "127.0.0.1:" + std::to_string(server->Port());
    const std::u16string address(text.begin(), text.end());
    const uint32_t port = game->Port();
    harness->Run([&] {
      EXPECT_TRUE(GcApiSetAuthServer(address.c_str()));
      EXPECT_TRUE(GcApiInitialize(port));
      // The archive holds the content already: the map's manifest completes
      // at once (the program downloads it through its file client).
      DownloadInitialize(false);
      MissionCliRegisterConnectHandler();
      IFrame* top = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
      root = top->msg.m_id;
      const FrameId frame = FrameCreate(root, 0, 0, &WorldView::Proc, 0, nullptr);
      g_lastFrameMs = 0;
      EventHandlerRegister(EVENT_RENDER, OnFrame, 0);
      for (uint32_t code : {uint32_t(MISSION_NOTICE_MAP_LOAD), uint32_t(COMM_NOTICE_PRINT), uint32_t(CHAR_NOTICE_TEXT_AGENT),
                            uint32_t(MISSION_NOTICE_CONNECT_ENDED), uint32_t(CHAR_NOTICE_SKILL_PENDING),
                            uint32_t(MISSION_NOTICE_CREATE_ASK), uint32_t(CHAR_NOTICE_PROFESSION),
                            uint32_t(MISSION_NOTICE_CHAR_ACCEPTED), uint32_t(MISSION_NOTICE_CREATE_REFUSED)})
        FrameRegisterMessage(frame, code);
    });
  }
  // Logs in, creates and plays Aria, then connects as the Game frame does.
  void Play() {
    StoreContent(Content());
    StartWorldClient();
    // The start loads the composite data before any character is drawn.
    harness->Run([] { ASSERT_TRUE(CompositeDataLoad(COMPOSITE_DATA_FILE_ID)); });
    ASSERT_EQ(LogIn(kPassword), 0u);
    // The summary the creation screens make: profession 2, sex 1.
    CharSummary made{};
    made.words[CHAR_SUMMARY_APPEARANCE] = CharDataAppearanceEncode(3, 2) | CharDataAppearanceEncode(6, 1);
    TArray<uint8_t> packed;
    CharSummaryWrite(made, &packed);
    summary.assign(packed.begin(), packed.end());
    const uint8_t id[16] = {};
    ASSERT_EQ(Result(GC_RESULT_CODE_CREATE_CHARACTER,
                     [&] { GcApiCreateCharacter(u"Aria", id, uint32_t(summary.size()), summary.data()); }),
              0u);
    const size_t plays = harness->Posts(GC_RESULT_CODE_PLAY_CHARACTER).size();
    harness->Run([] { GcApiPlayCharacter(u"Aria"); });
    ASSERT_TRUE(harness->WaitPosts(GC_RESULT_CODE_PLAY_CHARACTER, plays + 1));
    GcResultPlayCharacter played;
    memcpy(&played, harness->Posts(GC_RESULT_CODE_PLAY_CHARACTER).back().data.data(), sizeof(played));
    ASSERT_EQ(played.result, 0u);
    const NetAddress address = game->Address();
    EXPECT_EQ(0, memcmp(&played.address, &address, sizeof(address)));
    harness->Run([&] {
      MissionCliSetCharacterName(u"Aria");
      MissionCliSetCharacterGuid(played.characterId);
      MissionCliConnect(false);
    });
  }

  // Lines of the record without the authentication server's logouts.
  std::vector<std::string> Record() {
    std::vector<std::string> out;
    for (const std::string& line : record->Lines())
      if (line != "logout") out.push_back(line);
    return out;
  }
  bool RecordHas(const std::string& line) {
    return TestWaitUntil([&] {
      const std::vector<std::string> lines = Record();
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    });
  }
  uint32_t Controlled() {
    uint32_t agent = 0;
    harness->Run([&] { agent = CharCliAgentGetControlled(); });
    return agent;
  }
  Vec2 Position(uint32_t agent) {
    Vec2 at{NAN, NAN};
    harness->Run([&] {
      if (AgentIsValid(agent)) AgentGetPosition2d(&at, agent);
    });
    return at;
  }
  // Waits until the agent stands (at the end of its segment).
  bool Stopped(uint32_t agent) {
    return TestWaitUntil([&] {
      Vec2 v{1, 1};
      harness->Run([&] { AgentGetVelocity(&v, agent); });
      return v.x == 0 && v.y == 0;
    });
  }
  bool Near(uint32_t agent, float x, float y) {
    return TestWaitUntil([&] {
      const Vec2 at = Position(agent);
      return std::fabs(at.x - x) < 2 && std::fabs(at.y - y) < 2;
    });
  }

  std::unique_ptr<RealmGameServer> game;
  Lines gameLog;
  WorldView view;
  FrameId root = 0;
  TestLogCapture clientLog;
  std::vector<uint8_t> summary;  // Aria's, as created
};

TEST_F(RealmWorld, LogInPlayEnterMoveChatTravelAndLeave) {
  Play();
  if (HasFatalFailure()) return;

  // The world entry: the outpost's map file at its first start point, the
  // player's agent placed there under the client's control.
  ASSERT_TRUE(RecordHas("enter character=Aria map=1")) << ::testing::PrintToString(Record());
  ASSERT_TRUE(TestWaitUntil([&] { return Controlled() == 1; }));
  const std::string outpost = IdPath(2002000);
  EXPECT_EQ(view.Get(&WorldView::maps), (std::vector<std::string>{outpost + " 100 100"}));
  harness->Run([] {
    EXPECT_EQ(MissionCliGetMapId(), 1u);
    EXPECT_EQ(MissionCliGetMap(), uint32_t(MISSION_MAP_GATHER));
    EXPECT_TRUE(MissionCliIsConnected());
  });
  EXPECT_TRUE(Near(1, 100, 100));
  // The NPC spoke; the monster wanders from its start point.
  EXPECT_TRUE(TestWaitUntil([&] { return !view.Get(&WorldView::speakers).empty(); }));
  EXPECT_EQ(view.Get(&WorldView::speakers), (std::vector<uint32_t>{2}));
  // The NPC's and the monster's classes name the content's models for them.
  harness->Run([] {
    EXPECT_EQ(CharCliClassGetData(CHAR_CLASS_MONSTER_BASE | 0)[0], REALM_CONTENT_NPC_MODEL);
    EXPECT_EQ(CharCliClassGetData(CHAR_CLASS_MONSTER_BASE | 1)[0], REALM_CONTENT_MONSTER_MODEL);
  });
  EXPECT_TRUE(Near(3, -300, 400));
  EXPECT_TRUE(Near(3, -600, 400));

  // A move to a point: recorded, and the player's agent walks there.
  harness->Run([] { CharCliMoveToPoint(MapPoint{400, 100, 0, 0}); });
  EXPECT_TRUE(RecordHas("move x=400 y=100"));
  EXPECT_TRUE(Near(1, 400, 100));
  EXPECT_TRUE(Stopped(1));
  EXPECT_EQ(Controlled(), 1u) << "the server's echo keeps the agent on its recorded path";

  // A step with the keys (a direction and a length), then the position where
  // the character stopped: both recorded, the agent where they put it.
  harness->Run([] { CharCliMoveDirection(Vec2{1, 0}, 200, 1, 0, true); });
  EXPECT_TRUE(RecordHas("move x=600 y=100"));
  EXPECT_TRUE(Near(1, 600, 100));
  EXPECT_TRUE(Stopped(1));
  harness->Run([] { CharCliSendPosition(); });
  EXPECT_TRUE(RecordHas("stop x=600 y=100"));
  EXPECT_EQ(Controlled(), 1u);

  // A chat line on the local channel comes back as the player's line.
  harness->Run([] { CommCliSendChat(u"!hello there", 0); });
  EXPECT_TRUE(RecordHas("chat channel=3 text=hello\\x20there"));
  ASSERT_TRUE(TestWaitUntil([&] { return !view.Get(&WorldView::lines).empty(); }));
  const std::string line = view.Get(&WorldView::lines)[0];
  EXPECT_EQ(line.rfind(CodedWords(3, RealmCodedLiteral(8, u"Aria: hello there")), 0), 0u) << line;
  harness->Run([&] {
    std::u16string coded;
    for (size_t at = 2; at < line.size();) {
      const size_t end = line.find(' ', at);
      coded.push_back(char16_t(std::stoul(line.substr(at, end - at))));
      at = end == std::string::npos ? line.size() : end + 1;
    }
    EXPECT_TRUE(TextValidateCoded(coded.c_str()));
  });

  // Travel to a map the realm does not have is refused; the player stays.
  harness->Run([] { PartyCliSendTravelToMap(9, uint32_t(-3), 0, uint32_t(-1), 0); });
  EXPECT_TRUE(RecordHas("travel map=9 refused=no\\x20such\\x20map"));
  harness->Run([] { EXPECT_EQ(MissionCliGetMapId(), 1u); });

  // Travel to the explorable area: a new connection enters the other map.
  harness->Run([] { PartyCliSendTravelToMap(2, uint32_t(-3), 0, uint32_t(-1), 0); });
  EXPECT_TRUE(RecordHas("travel map=2"));
  ASSERT_TRUE(RecordHas("enter character=Aria map=2")) << ::testing::PrintToString(Record());
  const std::string area = IdPath(2002001);
  EXPECT_TRUE(TestWaitUntil([&] { return view.Get(&WorldView::maps).size() == 2; }));
  EXPECT_EQ(view.Get(&WorldView::maps), (std::vector<std::string>{outpost + " 100 100", area + " 0 0"}));
  ASSERT_TRUE(TestWaitUntil([&] { return Controlled() == 1; }));
  EXPECT_TRUE(Near(1, 0, 0));
  harness->Run([] {
    EXPECT_EQ(MissionCliGetMapId(), 2u);
    EXPECT_EQ(MissionCliGetMap(), uint32_t(MISSION_MAP_GAME));
  });

  // A skill use is answered: the use is no longer pending. The client's
  // steps once its checks passed (the placeholder skill table gives every
  // skill type 0, which the client never uses, so the bar cannot start one).
  harness->Run([] {
    SkillPendingAdd(1, 7, 0);
    CharSend68(7, 0, 3, 0);
  });
  EXPECT_TRUE(RecordHas("skill id=7 target=3"));
  EXPECT_TRUE(TestWaitUntil([&] { return view.Get(&WorldView::pending).size() == 2; }));
  EXPECT_EQ(view.Get(&WorldView::pending), (std::vector<std::string>{"1 7 0 1", "1 7 0 0"}));

  // The log-out: the goodbye ends the connection cleanly.
  harness->Run([] { GcGameCmdClose(); });
  EXPECT_TRUE(RecordHas("leave character=Aria map=2"));
  EXPECT_EQ(Record(), (std::vector<std::string>{
                          "login account=me@realm.test",
                          "create name=Aria summary=" + RealmHex(summary.data(), summary.size()),
                          "play name=Aria",
                          "game-server map=1",
                          "enter character=Aria map=1",
                          "move x=400 y=100",
                          "move x=600 y=100",
                          "stop x=600 y=100",
                          "chat channel=3 text=hello\\x20there",
                          "travel map=9 refused=no\\x20such\\x20map",
                          "travel map=2",
                          "leave character=Aria map=1",
                          "enter character=Aria map=2",
                          "skill id=7 target=3",
                          "leave character=Aria map=2",
                      }));
  EXPECT_EQ(game->Refusals(), 0u);
  EXPECT_EQ(game->Connections(), 2u);
  // The client refused nothing the realm sent.
  for (const std::u16string& message : clientLog.Messages()) {
    const std::string text(message.begin(), message.end());
    for (const char* refusal :
         {"ignored", "dropped", "Invalid coded", "out of range", "refused", "no view for agent",
          "Substituting"})
      EXPECT_EQ(text.find(refusal), std::string::npos) << text;
  }
  EXPECT_TRUE(gameLog.Get().empty()) << gameLog.Get().front();
}

// The character creation's connection, as the choice pane's card opens it: a
// game server for the creation (game type 11) and a connect header naming no
// character. The realm gives the go-ahead, answers the profession the
// creation screens ask for on the player's agent, and makes the character the
// name and appearance describe: the account holds it, the client learns its
// name, map and summary; a name the account holds already is refused (a suite
// of its own: a process of its own).
class RealmWorldCreation : public RealmWorld {};

TEST_F(RealmWorldCreation, TheCreationConnectionMakesTheCharacter) {
  StoreContent(Content());
  StartWorldClient();
  harness->Run([] { ASSERT_TRUE(CompositeDataLoad(COMPOSITE_DATA_FILE_ID)); });
  ASSERT_EQ(LogIn(kPassword), 0u);
  harness->Run([] { MissionCliConnect(false); });
  ASSERT_TRUE(TestWaitUntil([&] { return view.Get(&WorldView::creationAsks) == 1; }))
      << ::testing::PrintToString(Record()) << ::testing::PrintToString(gameLog.Get());
  EXPECT_TRUE(RecordHas("game-server map=1"));
  EXPECT_TRUE(RecordHas("creation"));
  EXPECT_EQ(Controlled(), 1u);

  // The profession asked for (chapter 1, profession 3) becomes the player's.
  harness->Run([] { CharCliSendRequest94(1, 3); });
  ASSERT_TRUE(TestWaitUntil([&] { return !view.Get(&WorldView::professions).empty(); }));
  EXPECT_EQ(view.Get(&WorldView::professions), (std::vector<std::string>{"1 3 0"}));

  // The name and the appearance word: the character is made.
  const uint32_t look = CharDataAppearanceEncode(3, 3) | CharDataAppearanceEncode(6, 1);
  uint8_t bytes[8] = {};
  memcpy(bytes, &look, 4);
  harness->Run([&] { MissionCliSendName(u"Road Walker", bytes); });
  ASSERT_TRUE(TestWaitUntil([&] { return !view.Get(&WorldView::accepted).empty(); }));
  RealmCharacter made;
  ASSERT_TRUE(account->Find(u"Road Walker", &made));
  CharSummary summary{};
  ASSERT_TRUE(CharSummaryRead(unsigned(made.summary.size()), made.summary.data(), &summary, nullptr));
  EXPECT_EQ(summary.words[CHAR_SUMMARY_APPEARANCE], look);
  const std::string hex = RealmHex(made.summary.data(), made.summary.size());
  EXPECT_EQ(view.Get(&WorldView::accepted), (std::vector<std::string>{"Road Walker 1 " + hex}));
  EXPECT_TRUE(RecordHas("create name=Road\\x20Walker summary=" + hex));

  // The same name again: refused, the account unchanged.
  harness->Run([&] { MissionCliSendName(u"Road Walker", bytes); });
  ASSERT_TRUE(TestWaitUntil([&] { return !view.Get(&WorldView::createRefusals).empty(); }));
  EXPECT_EQ(view.Get(&WorldView::createRefusals), (std::vector<uint32_t>{29}));
  EXPECT_EQ(account->Characters().size(), 1u);
  EXPECT_EQ(view.Get(&WorldView::accepted).size(), 1u);
  EXPECT_EQ(game->Refusals(), 0u);
  EXPECT_TRUE(gameLog.Get().empty()) << gameLog.Get().front();
}

// A map the client cannot load: it answers 0x8a, the realm records it and
// places no one (a suite of its own: a process of its own).
class RealmWorldMapFailure : public RealmWorld {};

TEST_F(RealmWorldMapFailure, AMapTheClientCannotLoadIsRecordedAndNoOneEnters) {
  view.refuseLoads = true;
  Play();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(RecordHas("map-failed map=1")) << ::testing::PrintToString(Record());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Record(), (std::vector<std::string>{"login account=me@realm.test",
                                                "create name=Aria summary=" + RealmHex(summary.data(), summary.size()),
                                                "play name=Aria", "game-server map=1",
                                                "map-failed map=1"}));
  EXPECT_EQ(Controlled(), 0u);
  EXPECT_EQ(game->Refusals(), 0u);
}

// A move to a point that is not a number closes that client's game
// connection with one line (a suite of its own: a process of its own).
class RealmWorldBadMove : public RealmWorld {};

TEST_F(RealmWorldBadMove, AMoveToAPointThatIsNotANumberClosesTheConnection) {
  Play();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(RecordHas("enter character=Aria map=1"));
  harness->Run([] { CharSend60(CharPosition{NAN, 0, 0}); });
  ASSERT_TRUE(TestWaitUntil([&] { return game->Refusals() == 1; }));
  EXPECT_EQ(gameLog.Get(), (std::vector<std::string>{
                               "game server: a move to a point that is not a number; connection closed"}));
  // The client sees its game connection lost.
  EXPECT_TRUE(TestWaitUntil([&] {
    bool connected = true;
    harness->Run([&] { connected = MissionCliIsConnected(); });
    return !connected;
  }));
  const std::vector<std::string> lines = Record();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("move", 0) == 0; }),
            0);
}

// A message of a type the game server's channel 0 does not hold closes that
// client's connection with one line: the client here has a row the realm
// never mirrored (a suite of its own: a process of its own).
class RealmWorldUnknownMessage : public RealmWorld {};

TEST_F(RealmWorldUnknownMessage, AMessageOfAnUnknownTypeClosesTheConnection) {
  // Registered on the client's channel 0 after the realm mirrored it.
  static const uint32_t kUnknown[] = {0xc0};
  static const MsgSendRow kRow[] = {{kUnknown, 1}};
  MsgChannelRegister(GC_PROTOCOL_GAME, nullptr, kRow, 1, nullptr, 0);
  Play();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(RecordHas("enter character=Aria map=1"));
  harness->Run([] {
    const uintptr_t args[1] = {0xc0};
    MsgConnSendArgs(GcGameCmdGetConnection(), args, 1);
    MsgConnFlush(GcGameCmdGetConnection());
  });
  ASSERT_TRUE(TestWaitUntil([&] { return game->Refusals() == 1; }));
  EXPECT_EQ(gameLog.Get(), (std::vector<std::string>{
                               "game server: a malformed or oversized message; connection closed"}));
  EXPECT_TRUE(TestWaitUntil([&] {
    bool connected = true;
    harness->Run([&] { connected = MissionCliIsConnected(); });
    return !connected;
  }));
}

// ---------------------------------------------------------------- the program

// krz-realm started with the arguments, its standard output read line by line.
struct RealmProcess {
  pid_t pid = -1;
  int out = -1;
  std::string pending;
  explicit RealmProcess(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<std::string> all = {KRZ_REALM_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, KRZ_REALM_EXE, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out = fds[0];
  }
  ~RealmProcess() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
  }
  // The next line (empty at the end of the output or after 20 s).
  std::string Line() {
    for (;;) {
      if (const size_t end = pending.find('\n'); end != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        return line;
      }
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, 20000) != 1) return "";
      char buffer[512];
      const ssize_t got = read(out, buffer, sizeof(buffer));
      if (got <= 0) return "";
      pending.append(buffer, size_t(got));
    }
  }
  // Lines until "ready" (or the end).
  std::vector<std::string> UntilReady() {
    std::vector<std::string> lines;
    for (std::string line = Line(); !line.empty(); line = Line()) {
      lines.push_back(line);
      if (line == "ready") break;
    }
    return lines;
  }
  // The exit status after SIGTERM (-1: it did not exit normally).
  int Stop() {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int Wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

unsigned PortOf(const std::vector<std::string>& lines, const std::string& key) {
  for (const std::string& line : lines)
    if (line.rfind(key + " 127.0.0.1:", 0) == 0)
      return unsigned(strtoul(line.c_str() + key.size() + 11, nullptr, 10));
  return 0;
}

TEST(RealmProgram, ServesOnChosenPortsPrintsTheAccountAndStopsOnRequest) {
  const std::string dir = TestMakeDir("realm_program");
  const std::string content = dir + "/content", state = dir + "/state";
  ASSERT_EQ(0, mkdir(content.c_str(), 0755));
  ASSERT_EQ(0, mkdir((content + "/files").c_str(), 0755));
  WriteText(content + "/serve.txt", "program 0x12006\ndeplist 0x11001\n");
  WriteFile(content + "/files/00011001", DepList({}));
  RealmProcess realm({"--content", content, "--state", state, "--password", "pw"});
  ASSERT_GT(realm.pid, 0);
  const std::vector<std::string> lines = realm.UntilReady();
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(lines.back(), "ready");
  const unsigned filePort = PortOf(lines, "file-server"), authPort = PortOf(lines, "auth-server");
  EXPECT_NE(filePort, 0u);
  EXPECT_NE(authPort, 0u);
  auto has = [&](const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  };
  EXPECT_TRUE(has("account player@realm.local (default)"));
  EXPECT_TRUE(has("password pw"));
  EXPECT_TRUE(has("client-args -authsrv=127.0.0.1:" + std::to_string(authPort)));
  // The game server listens on 127.0.0.2 at the servers' port, the file server's.
  EXPECT_TRUE(has("game-server 127.0.0.2:" + std::to_string(filePort)));
  // It does: a game client naming no character of the account is refused
  // there with one line.
  {
    NetAddress game{};
    game.family = NET_FAMILY_IPV4;
    game.port = htons(uint16_t(filePort));
    game.address = htonl(0x7F000002);
    const uint8_t stranger[16] = {0xEE};
    const int client = GameClient(game, GameHeader(stranger), PublicRecord());
    ASSERT_GE(client, 0);
    EXPECT_TRUE(ClosedByPeer(client));
    close(client);
    EXPECT_EQ(realm.Line(),
              "game server: a connect header naming no character of the account; connection closed");
  }
  // The file server answers the opening with the information of serve.txt.
  const int fd = FileClient(filePort);
  ASSERT_GE(fd, 0);
  const std::vector<uint8_t> info = ReadExactly(fd, 32);
  ASSERT_EQ(info.size(), 32u);
  EXPECT_EQ(info[1], 2);
  EXPECT_EQ(LoadU32(info.data() + 8), 0x11001u);
  EXPECT_EQ(LoadU32(info.data() + 12), 0x12006u);
  close(fd);
  // The client's settings name the file server and the peers' keys.
  std::ifstream ini(state + "/client.ini");
  std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Host = 127.0.0.1:" + std::to_string(filePort) + "\n"), std::string::npos);
  EXPECT_NE(text.find("KeyParams = " + PeerKeyParamsText() + "\n"), std::string::npos);
  EXPECT_NE(text.find("FoldConstants = " + PeerFoldConstantsText() + "\n"), std::string::npos);
  EXPECT_EQ(realm.Stop(), 0);
}

TEST(RealmProgram, BadCommandLinesAndContentEndWithACode) {
  const std::string dir = TestMakeDir("realm_program_bad");
  {
    RealmProcess realm({"--state", dir + "/state"});
    EXPECT_EQ(realm.Wait(), 2);
  }
  {
    RealmProcess realm({"--content", dir, "--file-port", "70000"});
    EXPECT_EQ(realm.Wait(), 2);
  }
  {
    RealmProcess realm({"--content", dir + "/none", "--state", dir + "/state"});
    EXPECT_EQ(realm.Wait(), 1);
  }
}

// The realm program as tools/run starts it, over the generated content: the
// client given only what the realm printed and wrote (client.ini's key block,
// fold constants and update key, the authentication server's address)
// downloads the portal library from the program's file server and logs in
// through the program's authentication server with the typed password.
TEST_F(RealmAuth, TheRealmProgramServesALoginWithWhatItGivesTheClient) {
  const std::string state = dir + "/program-state";
  RealmProcess realm({"--content", GeneratedContent(), "--state", state, "--password", "pw"});
  ASSERT_GT(realm.pid, 0);
  const std::vector<std::string> lines = realm.UntilReady();
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(lines.back(), "ready");
  // The client's side takes its keys from client.ini only.
  MsgResetKeyParams();
  MsgResetFoldConstants();
  std::ifstream ini(state + "/client.ini");
  std::map<std::string, std::string> values;
  for (std::string line; std::getline(ini, line);)
    if (const size_t eq = line.find(" = "); eq != std::string::npos)
      values[line.substr(0, eq)] = line.substr(eq + 3);
  ASSERT_EQ(values.count("KeyParams"), 1u);
  ASSERT_EQ(values.count("FoldConstants"), 1u);
  ASSERT_EQ(values.count("UpdateKey"), 1u);
  std::vector<uint8_t> params;
  for (size_t i = 0; i + 1 < values["KeyParams"].size(); i += 2)
    params.push_back(uint8_t(strtoul(values["KeyParams"].substr(i, 2).c_str(), nullptr, 16)));
  ASSERT_TRUE(MsgSetKeyParams(uint32_t(params.size()), params.data()));
  MsgFoldConstants fold{};
  std::istringstream words(values["FoldConstants"]);
  uint32_t* slots[10];
  for (int i = 0; i < 7; ++i) slots[i] = &fold.k[i];
  for (int i = 0; i < 3; ++i) slots[7 + i] = &fold.m[i];
  for (uint32_t* slot : slots) {
    std::string word;
    ASSERT_TRUE(std::getline(words >> std::ws, word, ','));
    *slot = uint32_t(strtoul(word.c_str(), nullptr, 16));
  }
  ASSERT_TRUE(MsgSetFoldConstants(fold));
  ASSERT_TRUE(SetUpdateKey(values["UpdateKey"]));

  DownloadPortalLibraryFrom(PortOf(lines, "file-server"), archive->archive);
  GcPortalSetProviderForTest(nullptr);
  harness = std::make_unique<ApiHarness>();
  const std::string text = "127.0.0.1:" + std::to_string(PortOf(lines, "auth-server"));
  const std::u16string address(text.begin(), text.end());
  bool loaded = false;
  harness->Run([&] {
    EXPECT_TRUE(GcApiSetAuthServer(address.c_str()));
    EXPECT_TRUE(GcApiInitialize(6112));
    loaded = GcPortalIsLoaded();
  });
  ASSERT_TRUE(loaded);
  const size_t before = harness->Posts(GC_RESULT_CODE_PORTAL).size();
  harness->Run([] { GcApiLoginPortal(u"player@realm.local", u"pw", nullptr, u""); });
  ASSERT_TRUE(harness->WaitPosts(GC_RESULT_CODE_PORTAL, before + 1));
  EXPECT_EQ(harness->Posts(GC_RESULT_CODE_PORTAL).back().U32(0), 0u);
  EXPECT_EQ(realm.Line(), "event login account=player@realm.local");
  harness->Run([] { GcApiShutdown(); });
  CodeVerifyClearKey();
  EXPECT_EQ(realm.Stop(), 0);
}

}  // namespace
