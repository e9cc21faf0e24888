// The file client against a loopback file server of the tests: tasks,
// dependency order, deltas, misbehaving servers, cancel, shutdown and resume.
// Protocol decisions read the test clock; the tests move it, never wait for it.
#include "net/filecli/filecli.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/crypt/codeverify_testsign.h"
#include "base/os/addr.h"
#include "base/os/file.h"
#include "base/os/lookup.h"
#include "base/rtl/endian.h"
#include "base/rtl/fileengine.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/random.h"
#include "base/services/profile.h"
#include "base/services/riff.h"
#include "testing/logcapture.h"
#include "testing/refusedport.h"
#include "base/services/url.h"
#include "engine/event/event.h"
#include "engine/event/eventpriv.h"
#include "testing/peers/fcfakeserver.h"
#include "net/filecli/fcinternal.h"
#include "testing/testdir.h"

namespace {

std::atomic<uint32_t> g_now{0x7FFF0000};  // near a signed wrap on purpose
uint32_t TestClock() { return g_now; }

std::vector<uint8_t> Data(uint32_t seed, size_t bytes, bool compressible = true) {
  CRandom random(seed);
  std::vector<uint8_t> out(bytes);
  for (size_t i = 0; i < bytes; ++i)
    out[i] = compressible ? uint8_t("abcdefgh"[random.GetRange(0, 7)] + (i / 512) % 3)
                          : uint8_t(random.Get());
  return out;
}

struct DepEntry {
  uint32_t fileId;
  uint32_t baseId;
  std::vector<uint32_t> deps;
};

std::vector<uint8_t> DepList(const std::vector<DepEntry>& entries) {
  std::vector<uint8_t> out(4, 0);
  auto push = [&](uint32_t v) {
    uint8_t w[4];
    StoreU32(w, v);
    out.insert(out.end(), w, w + 4);
  };
  for (const DepEntry& e : entries) {
    push(e.fileId);
    push(e.baseId);
    for (uint32_t d : e.deps) push(d);
    push(0);
  }
  return out;
}

// Base ids of the test content and their first versions' file ids.
enum : uint32_t {
  A = 0x3000,
  B = 0x3001,
  C = 0x3002,
  E = 0x3004,
  V1 = 0x10000,  // file id = V1 + base id
  V2 = 0x20000,
  LIST1 = 0x11001,
  LIST2 = 0x21001,
  PROGRAM = 0x12006,
};

struct FileCli : testing::Test {
  FakeFileServer server;
  std::string dir;
  CExeArchive* archive = nullptr;
  PropContext* context = nullptr;
  std::map<uint32_t, std::vector<uint8_t>> content;  // by file id
  bool started = false;

  void SetUp() override {
    dir = TestMakeDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    OpenArchive();
    context = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
    PropContextSet(context);
    FcTestSetClock(TestClock);
  }
  void TearDown() override {
    Stop();
    FcSetMode(0);
    FcTestSetClock(nullptr);
    FcTestSetConnectHook(nullptr);
    FcTestSetStoredHook(nullptr);
    FcSetBloatHooks(nullptr, nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    CloseArchive();
  }
  void OpenArchive() {
    unsigned error = 99;
    std::u16string path = TestWidePath(dir + "/Content.dat");
    archive =
        ExeArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr, nullptr);
    ASSERT_NE(nullptr, archive) << error;
  }
  void CloseArchive() {
    if (archive) ExeArchiveRelease(archive);
    archive = nullptr;
    for (int i = 0; i < 5000 && ExeEngineObjectCount(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::u16string Override() {
    std::string s = "127.0.0.1:" + std::to_string(server.Port());
    return std::u16string(s.begin(), s.end());
  }
  void Start(const std::u16string& host = u"") {
    std::u16string h = host.empty() ? Override() : host;
    FcStart(archive, h.c_str(), 0);
    started = true;
  }
  void Stop() {
    if (started) FcShutdown();
    started = false;
  }

  // The first folder: A -> {B, C}, C -> {B}, E alone; the list and program.
  void Folder1() {
    Put(V1 + A, Data(1, 40000, false));  // several data messages, some above 1460 bytes
    Put(V1 + B, Data(2, 3000));
    Put(V1 + C, Data(3, 100));
    Put(V1 + E, Data(4, 5000));
    Put(PROGRAM, Data(5, 7000));
    Put(LIST1, DepList({{V1 + A, A, {B, C}}, {V1 + B, B, {}}, {V1 + C, C, {B}}, {V1 + E, E, {}}}));
    server.SetInfo(PROGRAM, LIST1);
  }
  // The next release: A changed (sent as a delta of its first version), E gone
  // from the list.
  void Folder2() {
    std::vector<uint8_t> a2 = content[V1 + A];
    for (size_t i = 100; i < 200; ++i) a2[i] ^= 0x5A;
    a2.resize(a2.size() + 3000, 7);
    Put(V2 + A, a2);
    Put(LIST2, DepList({{V2 + A, A, {B, C}}, {V1 + B, B, {}}, {V1 + C, C, {B}}}));
    server.SetInfo(PROGRAM, LIST2);
  }
  void Put(uint32_t fileId, std::vector<uint8_t> data) {
    content[fileId] = data;
    server.SetFile(fileId, std::move(data));
  }

  void Write(uint32_t id, const std::vector<uint8_t>& data) {
    uintptr_t hold = 0;
    ASSERT_TRUE(ExeArchiveStreamOpen(archive, id, 0, FILE_OPEN_WRITE, &hold));
    EXPECT_TRUE(ExeArchiveStreamWrite(archive, id, 0, data.data(), unsigned(data.size()), 0, &hold));
    ExeArchiveStreamClose(archive, id, 0, &hold);
  }
  std::vector<uint8_t> Read(uint32_t id, uint8_t stream = 0) {
    uintptr_t hold = 0;
    if (!ExeArchiveStreamOpen(archive, id, stream, FILE_OPEN_READ, &hold)) return {};
    unsigned bytes = 0;
    const void* data = ExeArchiveStreamLock(archive, id, stream, hold, &bytes);
    std::vector<uint8_t> out(static_cast<const uint8_t*>(data),
                             static_cast<const uint8_t*>(data) + bytes);
    ExeBufferUnlock(data);
    ExeArchiveStreamClose(archive, id, stream, &hold);
    return out;
  }
  bool Names(uint32_t id, uint32_t lo, uint32_t hi) {
    uint32_t l = 0, h = 0;
    return ExeArchiveGetLinkRange(archive, id, &l, &h) && l == lo && h == hi;
  }
  bool Named(uint32_t id) {
    uint32_t l, h;
    return ExeArchiveGetLinkRange(archive, id, &l, &h);
  }

  // Waits for the task; while the client has no server, moves the test clock
  // past the retry gaps so that it reconnects.
  bool WaitTask(uint32_t id) {
    return TestWaitUntil([&] {
      if (FcGetTaskState(id) == FILECLI_STATE_COMPLETE) return true;
      if (FcGetTaskState(id) != FILECLI_STATE_CONNECTED) g_now += 2000;
      return false;
    });
  }
  uint32_t Request(std::vector<uint32_t> baseIds, unsigned flags = 1) {
    return FcRequest(baseIds.data(), unsigned(baseIds.size()), flags);
  }
  std::vector<uint32_t> RequestedFiles() {
    std::vector<uint32_t> out;
    for (auto [file, delta] : server.Requests()) out.push_back(file);
    return out;
  }
  void ExpectStored(uint32_t baseId, uint32_t fileId) {
    EXPECT_TRUE(Names(baseId, baseId, fileId)) << std::hex << baseId;
    EXPECT_EQ(content[fileId], Read(baseId)) << std::hex << baseId;
  }
  void ExpectComplete() {
    FcProgress p{};
    EXPECT_EQ(unsigned(FILECLI_STATE_COMPLETE), FcGetProgress(&p));  // asserts the counters agree
    EXPECT_EQ(p.indexTotal, p.downloadIndex);
    EXPECT_EQ(p.indexTotal, p.bloatIndex);
  }
};

TEST_F(FileCli, DependenciesArriveInOrderAndMatchTheFolder) {
  Folder1();
  Start();
  uint32_t id = Request({A});
  ASSERT_NE(0u, id);
  ASSERT_TRUE(WaitTask(id));
  EXPECT_EQ((std::vector<uint32_t>{LIST1, V1 + B, V1 + C, V1 + A}), RequestedFiles());
  EXPECT_EQ(0u, server.BadOpenings());
  ExpectStored(A, V1 + A);
  ExpectStored(B, V1 + B);
  ExpectStored(C, V1 + C);
  EXPECT_TRUE(Names(FC_BASE_DEPLIST, FC_BASE_DEPLIST, LIST1));
  EXPECT_FALSE(Named(E));
  ExpectComplete();
  // Everything stored: a new task completes without asking the server.
  size_t asked = server.Requests().size();
  uint32_t again = Request({C});
  EXPECT_EQ(unsigned(FILECLI_STATE_COMPLETE), FcGetTaskState(again));
  EXPECT_EQ(asked, server.Requests().size());
  uint32_t programId = 0;
  EXPECT_EQ(unsigned(FILECLI_STATE_COMPLETE), FcGetProgramFileId(&programId));
  EXPECT_EQ(uint32_t(PROGRAM), programId);
}

}  // namespace

namespace {

TEST_F(FileCli, NewVersionComesAsDeltaAndTheReplacedListRemovesOldContent) {
  Folder1();
  Start();
  ASSERT_TRUE(WaitTask(Request({A, E})));
  ExpectStored(E, V1 + E);
  Stop();

  Folder2();
  size_t before = server.Requests().size();
  Start();
  ASSERT_TRUE(WaitTask(Request({A})));
  std::vector<std::pair<uint32_t, uint32_t>> asked = server.Requests();
  asked.erase(asked.begin(), asked.begin() + long(before));
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{LIST2, LIST1}, {V2 + A, V1 + A}}), asked);
  ExpectStored(A, V2 + A);
  ExpectStored(B, V1 + B);
  EXPECT_TRUE(Names(FC_BASE_DEPLIST, FC_BASE_DEPLIST, LIST2));
  for (uint32_t gone : {V1 + A, (V1 + A) | 0x80000000u, A | 0x80000000u, uint32_t(LIST1),
                        LIST1 | 0x80000000u, FC_BASE_DEPLIST | 0x80000000u, uint32_t(E),
                        uint32_t(V1 + E), E | 0x80000000u, (V1 + E) | 0x80000000u})
    EXPECT_FALSE(Named(gone)) << std::hex << gone;
  ExpectComplete();
}

TEST_F(FileCli, BadDeltaIsFetchedWholeAndASecondBadCopyDropsTheServer) {
  Folder1();
  Start();
  ASSERT_TRUE(WaitTask(Request({A})));
  Stop();
  std::vector<uint8_t> a2 = content[V1 + A];
  a2[5] ^= 1;
  Put(V2 + A, a2);
  Put(LIST2, DepList({{V2 + A, A, {B, C}}, {V1 + B, B, {}}, {V1 + C, C, {B}}}));
  server.SetInfo(PROGRAM, LIST2);
  server.Script(FakeFileServer::BAD_FILE);  // the list's delta
  server.Script(FakeFileServer::BAD_FILE);  // its whole copy: the server is dropped
  unsigned connections = server.Connections();
  size_t before = server.Requests().size();
  Start();
  ASSERT_TRUE(WaitTask(Request({A})));
  std::vector<std::pair<uint32_t, uint32_t>> asked = server.Requests();
  asked.erase(asked.begin(), asked.begin() + long(before));
  ASSERT_GE(asked.size(), 4u);
  EXPECT_EQ((std::pair<uint32_t, uint32_t>{LIST2, LIST1}), asked[0]);
  EXPECT_EQ((std::pair<uint32_t, uint32_t>{LIST2, 0}), asked[1]);
  EXPECT_EQ((std::pair<uint32_t, uint32_t>{LIST2, 0}), asked[2]);  // after the reconnect
  EXPECT_EQ(connections + 2, server.Connections());
  ExpectStored(A, V2 + A);
  ExpectComplete();
}

TEST_F(FileCli, EveryMisbehaviourDropsTheConnectionAndTheClientFinishes) {
  const FakeFileServer::Misbehave cases[] = {
      FakeFileServer::SEQ_PLUS_2,      FakeFileServer::SIZE_ZERO,      FakeFileServer::SIZE_HUGE,
      FakeFileServer::PROGRAM_ID_ZERO, FakeFileServer::UNREQUESTED,    FakeFileServer::TWICE,
      FakeFileServer::SILENCE,         FakeFileServer::CLOSE_MID_FILE,
  };
  for (FakeFileServer::Misbehave what : cases) {
    SCOPED_TRACE(unsigned(what));
    Stop();
    CloseArchive();
    dir = TestMakeDir("misbehave" + std::to_string(unsigned(what)));
    OpenArchive();
    Folder1();
    server.Script(what);
    unsigned connections = server.Connections();
    Start();
    uint32_t id = Request({A});
    // A server that sent its information and was dropped later is no connect
    // failure: the client reconnects.
    const bool answered =
        what != FakeFileServer::SEQ_PLUS_2 && what != FakeFileServer::PROGRAM_ID_ZERO;
    bool failure = false;
    ASSERT_TRUE(TestWaitUntil([&] {
      unsigned state = FcGetTaskState(id);
      failure = failure || state == FILECLI_STATE_CONNECT_FAILURE;
      if (state == FILECLI_STATE_COMPLETE) return true;
      if (state != FILECLI_STATE_CONNECTED)
        g_now += 2000;
      else if (server.Silent())
        g_now += 31000;  // silent while requests are in flight
      return false;
    }));
    if (answered) {
      EXPECT_FALSE(failure);
    }
    EXPECT_GE(server.Connections(), connections + 2);
    ExpectStored(A, V1 + A);
    ExpectStored(B, V1 + B);
    ExpectStored(C, V1 + C);
    ExpectComplete();
  }
}

TEST_F(FileCli, CancellingTheLastTaskSendsCancelAndTheAnswerRemovesTheMarker) {
  Folder1();
  Start();
  ASSERT_TRUE(WaitTask(Request({E})));
  server.HoldFiles(true);
  for (int round = 0; round < 3; ++round) {
    uint32_t id = Request({A});
    ASSERT_TRUE(TestWaitUntil([&] {
      std::vector<uint32_t> files = RequestedFiles();
      return std::count(files.begin(), files.end(), V1 + A) == round + 1;
    }));
    FcCancelTask(id);
    EXPECT_EQ(unsigned(FILECLI_STATE_COMPLETE), FcGetTaskState(id));
    ASSERT_TRUE(TestWaitUntil([&] { return server.Cancels() == unsigned(round + 1); }));
    // The answer releases the requests: nothing is left.
    ASSERT_TRUE(TestWaitUntil([&] {
      FcProgress p{};
      return FcGetProgress(&p) == FILECLI_STATE_COMPLETE;
    }));
  }
  server.HoldFiles(false);
  uint32_t id = Request({A});
  ASSERT_TRUE(WaitTask(id));
  ExpectStored(A, V1 + A);
  ExpectComplete();
}

TEST_F(FileCli, ShutdownSavesHeldDownloadsAndTheNextStartStoresThemWithoutAsking) {
  Folder1();
  // Map-like files may wait for a later poll: they stay held in memory.
  FcSetBloatHooks([](unsigned, const void*) { return 2u; }, nullptr);
  Start();
  ASSERT_TRUE(WaitTask(Request({E})));  // the list, stored before the mode below
  FcSetMode(FC_MODE_DEFER);
  uint32_t id = Request({A});
  ASSERT_TRUE(TestWaitUntil([&] { return server.FilesSent() >= 5; }));  // list, E, B, C, A
  ASSERT_TRUE(TestWaitUntil([&] {
    FcProgress p{};
    FcGetProgress(&p);
    return p.downloadIndex == p.indexTotal;
  }));
  EXPECT_NE(unsigned(FILECLI_STATE_COMPLETE), FcGetTaskState(id));
  Stop();
  for (uint32_t f : {V1 + A, V1 + B, V1 + C}) {
    EXPECT_TRUE(ExeArchiveHasStream(archive, f, 255)) << std::hex << f;
    EXPECT_FALSE(ExeArchiveHasStream(archive, f, 0)) << std::hex << f;
  }
  FcSetBloatHooks(nullptr, nullptr);
  size_t asked = server.Requests().size();
  Start();
  ASSERT_TRUE(WaitTask(Request({A})));
  EXPECT_EQ(asked, server.Requests().size());
  ExpectStored(A, V1 + A);
  ExpectStored(B, V1 + B);
  ExpectStored(C, V1 + C);
  for (uint32_t f : {V1 + A, V1 + B, V1 + C}) EXPECT_FALSE(ExeArchiveHasStream(archive, f, 255));
}

TEST_F(FileCli, DamagedSavedDownloadIsFetchedAgain) {
  Folder1();
  Start();
  ASSERT_TRUE(WaitTask(Request({E})));
  Stop();
  // Saved downloads whose trailers ask for too much, nothing, or more than the stream.
  auto save = [&](uint32_t fileId, uint32_t out, uint32_t packed, size_t bytes) {
    std::vector<uint8_t> image(bytes + 12, 0x41);
    StoreU32(image.data() + bytes, 0);
    StoreU32(image.data() + bytes + 4, out);
    StoreU32(image.data() + bytes + 8, packed);
    uintptr_t hold = 0;
    ExeArchiveStreamWrite(archive, fileId, 255, image.data(), unsigned(image.size()), 1, &hold);
    ExeArchiveStreamClose(archive, fileId, 255, &hold);
  };
  save(V1 + A, 0xFFFFFFF0, 0, 64);
  save(V1 + B, 100, 0xF0000000, 64);
  save(V1 + C, 0, 0, 64);
  size_t asked = server.Requests().size();
  Start();
  ASSERT_TRUE(WaitTask(Request({A})));
  EXPECT_EQ(asked + 3, server.Requests().size());
  ExpectStored(A, V1 + A);
  ExpectStored(B, V1 + B);
  ExpectStored(C, V1 + C);
}

TEST_F(FileCli, ProgramFileIsStoredByteForByteAndItsSignatureChecks) {
  Folder1();
  TestCodeSigner signer;
  ASSERT_TRUE(signer.SetKey());
  Put(PROGRAM, signer.Sign(Data(5, 70000, false), CODE_ROLE_PROGRAM));
  Start();
  ASSERT_TRUE(TestWaitUntil([] {
    uint32_t id = 0;
    return FcGetProgramFileId(&id) == FILECLI_STATE_COMPLETE;
  }));
  uint32_t id = FcRequestProgram();
  ASSERT_TRUE(WaitTask(id));
  ExpectStored(FC_BASE_PROGRAM, PROGRAM);
  std::vector<uint8_t> stored = Read(FC_BASE_PROGRAM);
  unsigned payload = 0;
  EXPECT_TRUE(CodeVerify(CODE_ROLE_PROGRAM, stored.data(), unsigned(stored.size()), &payload));
  EXPECT_EQ(70000u, payload);
  CodeVerifyClearKey();
}

}  // namespace

namespace {

TEST(FcChunk, RoundsAdaptTheChunkSize) {
  struct Round {
    unsigned profile;
    int32_t ms;
    bool send;      // message 16 due
    uint32_t size;  // the profile's size afterwards
  };
  const Round fastThenFifth[] = {
      {0, 0, false, 16384}, {0, 10000, false, 16384},
      {0, 5, false, 16384}, {0, 0, true, 32768},  // four fast rounds double
      {0, 0, false, 32768}, {0, 0, false, 32768},
      {0, 0, false, 32768}, {0, 0, false, 32768},  // a fifth doubling stays
  };
  const Round slowAtSmallest[] = {
      {1, 1000, false, 512},
      {1, 1000, false, 512},
      {1, 1000, false, 512},
      {1, 5000, false, 512},
  };
  const Round fastThenSlowResets[] = {
      {0, 0, false, 16384},     {0, 0, false, 16384},     {0, 0, false, 16384},
      {0, 20000, false, 16384},  // slow after fast: both counts 0
      {0, 20000, false, 16384}, {0, 20000, false, 16384}, {0, 15000, false, 16384},  // between
      {0, 20000, false, 16384}, {0, 20000, false, 16384}, {0, 20000, false, 16384},
      {0, 20000, true, 8192},  // four slow rounds halve
  };
  for (const auto& table :
       {std::vector<Round>(std::begin(fastThenFifth), std::end(fastThenFifth)),
        std::vector<Round>(std::begin(slowAtSmallest), std::end(slowAtSmallest)),
        std::vector<Round>(std::begin(fastThenSlowResets), std::end(fastThenSlowResets))}) {
    FcChunkState s;
    FcChunkReset(&s);
    if (table[0].profile == 1) s.sent = 512;
    for (size_t i = 0; i < table.size(); ++i) {
      EXPECT_EQ(table[i].send, FcChunkAdapt(&s, table[i].profile, table[i].ms)) << i;
      EXPECT_EQ(table[i].size, s.sizes[table[i].profile]) << i;
      if (table[i].send) {
        EXPECT_EQ(table[i].size, s.sent);
      }
    }
  }
}

TEST(FcChoose, LatencyAndDecidedDataCentres) {
  struct Case {
    const char* what;
    std::vector<FcSrvView> servers;
    int current;
    int expected;
  };
  const Case cases[] = {
      {"120 kept against 80", {{0, true, 120, 0}, {1, true, 80, 0}}, 0, -1},
      {"60 taken against 120", {{0, true, 120, 0}, {1, true, 60, 0}}, 0, 1},
      {"none ready", {{0, false, 0, 20000}}, -1, -1},
      {"fast first one", {{0, true, 30, 0}, {1, false, 0, 0}}, -1, 0},
      {"slow one waits for undecided centres", {{0, true, 300, 0}, {1, false, 0, 500}}, -1, -1},
      {"slow one taken once all are decided", {{0, true, 300, 0}, {1, false, 0, 4000}}, -1, 0},
      {"lowest latency, earlier centre on ties", {{2, true, 50, 0}, {1, true, 50, 0}}, -1, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, FcChooseServer(c.servers.data(), unsigned(c.servers.size()), c.current))
        << c.what;
}

std::mutex g_portsLock;
std::vector<unsigned> g_ports;
unsigned g_redirect80 = 0;  // a port that stands in for port 80

bool RecordAndRefuse(NetAddress* address) {
  std::lock_guard<std::mutex> g(g_portsLock);
  g_ports.push_back(AddrGetPort(address));
  return false;
}
bool RefuseDefaultRedirect80(NetAddress* address) {
  std::lock_guard<std::mutex> g(g_portsLock);
  unsigned port = AddrGetPort(address);
  g_ports.push_back(port);
  if (port != 80) return false;
  AddrSetPort(g_redirect80, address);
  return true;
}
size_t PortCount() {
  std::lock_guard<std::mutex> g(g_portsLock);
  return g_ports.size();
}
std::vector<unsigned> Ports() {
  std::lock_guard<std::mutex> g(g_portsLock);
  return g_ports;
}

TEST_F(FileCli, FailedAttemptsAlternatePortsUnlessTheOverridePinsOne) {
  struct Case {
    std::u16string host;
    std::vector<unsigned> ports;
  };
  unsigned pinned = server.Port();
  const Case cases[] = {
      {u"127.0.0.1", {6112, 80, 6112, 80}},
      {Override(), {pinned, pinned, pinned, pinned}},
  };
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> g(g_portsLock);
      g_ports.clear();
    }
    FcTestSetConnectHook(RecordAndRefuse);
    Start(c.host);
    for (size_t n = 1; n <= c.ports.size(); ++n) {
      ASSERT_TRUE(TestWaitUntil([&] { return PortCount() >= n; }));
      g_now += 10001;  // the retry gap of a server
    }
    Stop();
    std::vector<unsigned> seen = Ports();
    seen.resize(c.ports.size());
    EXPECT_EQ(c.ports, seen);
    EXPECT_EQ(0u, server.Connections());
  }
}

// A host override with a port pins the file server's port: that port is the
// one in use, which the game connections take (they go to the file server's
// port), never the default the override stood in for.
TEST_F(FileCli, APortTheOverrideNamesIsThePortInUse) {
  Folder1();
  Start();
  ASSERT_TRUE(WaitTask(Request({E})));
  ASSERT_NE(6112u, server.Port());
  EXPECT_EQ(server.Port(), FcGetServerPort());
}

std::atomic<unsigned> g_serverPort{0};  // where the redirect sends an attempt
bool RedirectToServer(NetAddress* address) {
  AddrSetPort(g_serverPort, address);
  return true;
}

// Servers that never send their information: a port that refuses every
// connection, and a server whose information message is refused. Once every
// known server failed and nothing is pending the state is a connect failure,
// not "connecting" for ever; attempts go on, and a server that answers later
// is used.
TEST_F(FileCli, EveryServerFailingEndsInConnectFailureAndALaterAnswerIsUsed) {
  struct Case {
    const char* what;
    bool refused;
  };
  for (Case c : {Case{"refused", true}, Case{"information refused", false}}) {
    SCOPED_TRACE(c.what);
    Stop();
    CloseArchive();
    dir = TestMakeDir(std::string("failing-") + (c.refused ? "refused" : "info"));
    OpenArchive();
    Folder1();
    std::u16string host = Override();
    if (c.refused) {
      std::string refused = "127.0.0.1:" + std::to_string(TestRefusedPort());
      host.assign(refused.begin(), refused.end());
    } else {
      server.Script(FakeFileServer::PROGRAM_ID_ZERO);
    }
    Start(host);
    uint32_t id = Request({A});
    uint32_t programId = 1;
    ASSERT_TRUE(TestWaitUntil(
        [&] { return FcGetProgramFileId(&programId) == FILECLI_STATE_CONNECT_FAILURE; }));
    EXPECT_EQ(0u, programId);
    EXPECT_EQ(unsigned(FILECLI_STATE_CONNECT_FAILURE), FcGetTaskState(id));
    FcProgress p{};
    EXPECT_EQ(unsigned(FILECLI_STATE_CONNECT_FAILURE), FcGetProgress(&p));
    // The retry reaches a server that answers.
    g_serverPort = server.Port();
    if (c.refused) FcTestSetConnectHook(RedirectToServer);
    ASSERT_TRUE(WaitTask(id));
    ExpectStored(A, V1 + A);
    FcTestSetConnectHook(nullptr);
  }
}

// A server that accepts the connection and never says a word is held to the
// silence limit from the moment the connection is made: it is dropped (with
// one line), counts as down like a refusal, and with no other server the state
// says the connection failed. A later attempt reaching a server that answers
// is used.
TEST_F(FileCli, AServerThatAcceptsAndNeverAnswersEndsInConnectFailure) {
  Folder1();
  SilentFileServer silent;
  TestLogCapture log;
  const std::string host = "127.0.0.1:" + std::to_string(silent.Port());
  Start(std::u16string(host.begin(), host.end()));
  uint32_t id = Request({A});
  ASSERT_TRUE(TestWaitUntil([&] { return silent.Accepted() == 1; }));
  const uint32_t connected = g_now;
  EXPECT_EQ(unsigned(FILECLI_STATE_CONNECTING), FcGetTaskState(id));
  g_now = connected + 29000;  // a few timer ticks short of the limit: still waiting
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(0u, silent.Closed());
  EXPECT_EQ(unsigned(FILECLI_STATE_CONNECTING), FcGetTaskState(id));
  // The client takes the time of the connection when its socket thread hears
  // of it, which on a loaded machine can come after the server's accept and
  // after the clock moved on: go 30 s past the latest it can have taken.
  g_now = connected + 29000 + 30000;
  ASSERT_TRUE(TestWaitUntil([&] { return FcGetTaskState(id) == FILECLI_STATE_CONNECT_FAILURE; }));
  EXPECT_TRUE(TestWaitUntil([&] { return silent.Closed() == 1; }));
  uint32_t programId = 1;
  EXPECT_EQ(unsigned(FILECLI_STATE_CONNECT_FAILURE), FcGetProgramFileId(&programId));
  const std::u16string line = u"File server 127.0.0.1:" +
                              std::u16string(host.begin() + 10, host.end()) +
                              u": no answer within 30 s of connecting; dropped";
  const std::vector<std::u16string>& lines = log.Messages();
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(), line));
  EXPECT_EQ(2, log.Severity(line));
  EXPECT_EQ(1u, silent.Accepted());  // no new attempt within the retry gap

  g_serverPort = server.Port();
  FcTestSetConnectHook(RedirectToServer);
  ASSERT_TRUE(WaitTask(id));
  ExpectStored(A, V1 + A);
  FcTestSetConnectHook(nullptr);
}

// A file that no server sends is asked for again on each connection, three
// rounds over every server (here one), then given up: the task ends with it
// counted as a failed file, said once in the log, and the files that came are
// stored.
TEST_F(FileCli, AFileNoServerSendsIsGivenUpAfterThreeRounds) {
  Put(V1 + A, Data(1, 4000));
  Put(V1 + B, Data(2, 3000));  // C is never sent
  Put(LIST1, DepList({{V1 + A, A, {B, C}}, {V1 + B, B, {}}, {V1 + C, C, {B}}}));
  server.SetInfo(PROGRAM, LIST1);
  TestLogCapture log;
  Start();
  uint32_t id = Request({A});
  ASSERT_TRUE(TestWaitUntil([&] { return server.FilesSent() >= 3; }));  // the list, B, A
  auto asked = [&](uint32_t file) {
    unsigned n = 0;
    for (uint32_t f : RequestedFiles()) n += f == file;
    return n;
  };
  ASSERT_TRUE(TestWaitUntil([&] {
    unsigned state = FcGetTaskState(id);
    if (state == FILECLI_STATE_COMPLETE) return true;
    // Silent with the request in flight: 30 s later the server is dropped;
    // without a server the retry gaps pass.
    g_now += state == FILECLI_STATE_CONNECTED ? 31000 : 2000;
    return false;
  }, 60000));
  EXPECT_EQ(3u, asked(V1 + C));
  EXPECT_EQ(1u, asked(V1 + A));
  ExpectStored(A, V1 + A);
  ExpectStored(B, V1 + B);
  EXPECT_FALSE(Named(C));
  FcProgress p{};
  EXPECT_EQ(unsigned(FILECLI_STATE_COMPLETE), FcGetProgress(&p));  // the counters agree
  EXPECT_EQ(1u, p.expandFailed);
  const std::u16string line =
      u"File 0x13002 (base 0x3002): no file server sent it in 3 rounds over 1 server(s); given "
      u"up as a failed file";
  const std::vector<std::u16string>& lines = log.Messages();
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(), line));
  EXPECT_EQ(2, log.Severity(line));
}

TEST_F(FileCli, PortOfTheChosenServerIsSavedAsFileOne) {
  Folder1();
  // A saved port is where the first attempt goes.
  HProfile profile = ProfileCreate();
  ProfileSetUnsigned(profile, u"File", u"ClientPort", 4321);
  uint8_t* bytes = nullptr;
  unsigned size = 0;
  ProfileSaveToBytes(profile, &bytes, &size);
  uintptr_t hold = 0;
  ExeArchiveStreamWrite(archive, FC_FILE_ID_PROFILE, 0, bytes, size, 0, &hold);
  ExeArchiveStreamClose(archive, FC_FILE_ID_PROFILE, 0, &hold);
  FREE(bytes);
  HandleClose(profile);
  {
    std::lock_guard<std::mutex> g(g_portsLock);
    g_ports.clear();
    g_redirect80 = server.Port();
  }
  FcTestSetConnectHook(RefuseDefaultRedirect80);
  Start(u"127.0.0.1");
  ASSERT_TRUE(TestWaitUntil([&] {
    if (FcGetServerPort() == 80) return true;
    g_now += 2000;
    return false;
  }));
  EXPECT_EQ(4321u, Ports()[0]);
  // 17 ticks of the 300 ms timer later, file id 1 holds the new port.
  ASSERT_TRUE(TestWaitUntil([&] {
    std::vector<uint8_t> text = Read(FC_FILE_ID_PROFILE);
    std::u16string s(reinterpret_cast<const char16_t*>(text.data()), text.size() / 2);
    return s.find(u"ClientPort") != std::u16string::npos && s.find(u"4321") == std::u16string::npos;
  }));
  std::vector<uint8_t> text = Read(FC_FILE_ID_PROFILE);
  HProfile saved = ProfileCreate();
  ProfileParseText(saved, reinterpret_cast<const wchar*>(text.data()), unsigned(text.size() / 2));
  EXPECT_EQ(80u, ProfileGetUnsigned(saved, u"File", u"ClientPort", 0));
  HandleClose(saved);
}

TEST_F(FileCli, KeepAliveAndSilenceFollowTheClock) {
  Folder1();
  Start();
  ASSERT_TRUE(WaitTask(Request({E})));
  unsigned connections = server.Connections();
  g_now += 300000;  // idle: a keep-alive, and not yet silent
  ASSERT_TRUE(TestWaitUntil([&] { return server.KeepAlives() >= 1; }));
  EXPECT_EQ(connections, server.Connections());
  g_now += 60001;  // 360 s without a word from the server
  ASSERT_TRUE(TestWaitUntil([&] {
    if (server.Connections() > connections) return true;
    if (FcGetTaskState(0) != FILECLI_STATE_CONNECTED && FcSrvGetState() != FILECLI_STATE_CONNECTED)
      g_now += 2000;
    return false;
  }));
  // Busy: 30 s of silence is enough.
  server.Script(FakeFileServer::SILENCE);
  connections = server.Connections();
  uint32_t id = Request({A});
  ASSERT_TRUE(TestWaitUntil([&] { return server.Silent(); }));
  g_now += 30000;
  ASSERT_TRUE(WaitTask(id));
  EXPECT_GT(server.Connections(), connections);
}

TEST_F(FileCli, FastRoundsRaiseTheChunkSizeAndTheSmallProfileSends512) {
  Folder1();
  Put(V1 + A, Data(9, 300000, false));
  Start();
  ASSERT_TRUE(WaitTask(Request({A})));
  std::vector<uint32_t> sizes = server.ChunkSizes();
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(32768u, sizes[0]);
  FcSetMode(FC_MODE_SMALL_CHUNKS);
  ASSERT_TRUE(TestWaitUntil([&] { return server.ChunkSizes().size() > sizes.size(); }));
  EXPECT_EQ(512u, server.ChunkSizes().back());
  ExpectStored(A, V1 + A);
}

std::atomic<int> g_lookups{0};
std::atomic<bool> g_releaseLookups{false};
bool HoldLaterLookups(const char*) {
  if (g_lookups++ == 0) return true;
  while (!g_releaseLookups) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

std::mutex g_namesLock;
std::set<std::string> g_names;
// The names are the real servers' names: once released, they fail without
// reaching the system's resolver (a test sends no queries off the machine).
bool HoldAndRecordNames(const char* host) {
  {
    std::lock_guard<std::mutex> g(g_namesLock);
    g_names.insert(host);
  }
  while (!g_releaseLookups) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return false;
}

TEST_F(FileCli, WithoutAnOverrideTheTwelveHostNamesAreBuiltFullyQualified) {
  std::set<std::string> expected;
  for (unsigned n = 1; n <= 12; ++n) {
    wchar name[128];
    DnsNameBuild(DNS_BASE_OWN, u"File", n, 1, 128, name, DNS_FLAG_QUALIFIED);
    std::string narrow;
    for (const wchar* p = name; *p; ++p) narrow += char(*p);
    EXPECT_EQ('.', narrow.back());
    expected.insert(narrow);
  }
  g_releaseLookups = false;
  {
    std::lock_guard<std::mutex> g(g_namesLock);
    g_names.clear();
  }
  AddrLookupSetResolveHook(HoldAndRecordNames);
  FcStart(archive, nullptr, 1);
  started = true;
  EXPECT_TRUE(TestWaitUntil([] {
    std::lock_guard<std::mutex> g(g_namesLock);
    return g_names.size() >= 12;
  }));
  EXPECT_EQ(unsigned(FILECLI_STATE_LOOKUP), FcSrvGetState());  // no server known yet
  Stop();  // the held lookups are cancelled, not waited for
  g_releaseLookups = true;
  AddrLookupSetResolveHook(nullptr);
  std::lock_guard<std::mutex> g(g_namesLock);
  EXPECT_EQ(expected, g_names);
}

TEST_F(FileCli, ShutdownWhileStreamingWithALookupHeldEnds) {
  Folder1();
  Put(V1 + A, Data(9, 200000, false));
  g_lookups = 0;
  g_releaseLookups = false;
  AddrLookupSetResolveHook(HoldLaterLookups);
  server.Script(FakeFileServer::STALL_MID_FILE);  // the list
  Start();
  Request({A});
  ASSERT_TRUE(TestWaitUntil([&] { return server.Stalled(); }));
  g_now += 20000;  // the timers are due
  Stop();          // must not wait for the held lookups
  g_releaseLookups = true;
  AddrLookupSetResolveHook(nullptr);
  EXPECT_FALSE(ExeArchiveHasStream(archive, LIST1, 0));
}

}  // namespace

namespace {

// A client context of its own: files whose expansion must run there are stored
// by FcPoll in its render, and the finished task arrives as event 35.
struct ClientRun {
  CExeArchive* archive = nullptr;
  std::u16string host;
  std::atomic<EventContext*> context{nullptr};
  std::atomic<uint32_t> taskId{0};
  std::atomic<uint32_t> postedId{0}, postedCode{99}, postedSource{99}, postedBytes{0};
  std::atomic<uint32_t> postedFailed{99};
  std::atomic<uint32_t> failFile{0};  // its expansion always fails
  std::atomic<int> bloatOnClient{0}, bloatElsewhere{0};
  std::atomic<bool> shutDown{false};
  void Reset(CExeArchive* a, std::u16string h, uint32_t fail) {
    archive = a;
    host = std::move(h);
    context = nullptr;
    taskId = 0;
    postedId = 0;
    postedCode = postedSource = postedFailed = 99;
    postedBytes = 0;
    failFile = fail;
    bloatOnClient = bloatElsewhere = 0;
    shutDown = false;
  }
} g_run;

void OnPosted(const EventInfo*, const void* data) {
  const auto* posted = static_cast<const PostedEvent*>(data);
  g_run.postedCode = posted->code;
  g_run.postedSource = posted->source;
  g_run.postedBytes = posted->bytes;
  uint32_t words[2] = {0, 99};
  memcpy(words, posted + 1, std::min<size_t>(posted->bytes, sizeof(words)));
  g_run.postedId = words[0];
  g_run.postedFailed = words[1];
  EventContextShutdown();
}
void OnRender(const EventInfo*, const void*) { FcPoll(); }
void OnShutdown(const EventInfo*, const void*) {
  FcShutdown();  // after the store's own handler of event 6
  g_run.shutDown = true;
}
void OnCreate(const EventInfo*, const void*) {
  g_run.context = EventContextGetActive();
  EventHandlerRegister(EVENT_POSTED, OnPosted, 0);
  EventHandlerRegister(EVENT_RENDER, OnRender, 0);
  EventHandlerRegister(EVENT_SHUTDOWN, OnShutdown, -1);
  FcSetBloatHooks(
      [](unsigned, const void*) { return 1u; },
      [](uint32_t fileId, unsigned, const void*, unsigned* corrupt, TArray<uint8_t>*,
         void** incremental) {
        *corrupt = fileId == g_run.failFile;
        if (incremental) *incremental = nullptr;
        if (EventContextGetActive() == g_run.context.load())
          ++g_run.bloatOnClient;
        else
          ++g_run.bloatElsewhere;
      });
  FcStart(g_run.archive, g_run.host.c_str(), 0);
  uint32_t a = A;
  g_run.taskId = FcRequest(&a, 1, FC_REQUEST_POST | 1);
}

TEST_F(FileCli, ClientContextStoresItsFilesAndReceivesTheFinishedTask) {
  Folder1();
  g_run.Reset(archive, Override(), 0);
  std::thread([] { EventContextCreate(OnCreate, 0, nullptr, nullptr); }).join();
  ASSERT_TRUE(TestWaitUntil([] { return EventSchedulerContextCount() == 0; }));
  EventSchedulerResetForTest();
  EXPECT_TRUE(g_run.shutDown);
  EXPECT_NE(0u, g_run.taskId.load());
  EXPECT_EQ(g_run.taskId.load(), g_run.postedId.load());
  EXPECT_EQ(0u, g_run.postedCode.load());
  EXPECT_EQ(0u, g_run.postedSource.load());
  EXPECT_EQ(8u, g_run.postedBytes.load());
  EXPECT_EQ(0u, g_run.postedFailed.load());
  EXPECT_EQ(4, g_run.bloatOnClient.load());  // the list, B, C, A
  EXPECT_EQ(0, g_run.bloatElsewhere.load());
  ExpectStored(A, V1 + A);
  ExpectStored(C, V1 + C);
}

// A file of the task that cannot be expanded on either of two copies: the task
// still finishes, and its post says that one of its files failed.
TEST_F(FileCli, TheFinishedTasksPostCountsItsFilesThatFailedToExpand) {
  Folder1();
  g_run.Reset(archive, Override(), V1 + C);
  std::thread([] { EventContextCreate(OnCreate, 0, nullptr, nullptr); }).join();
  ASSERT_TRUE(TestWaitUntil([] { return EventSchedulerContextCount() == 0; }));
  EventSchedulerResetForTest();
  g_run.failFile = 0;
  EXPECT_EQ(g_run.taskId.load(), g_run.postedId.load());
  EXPECT_EQ(1u, g_run.postedFailed.load());
  EXPECT_EQ(5, g_run.bloatOnClient.load());  // the list, B, C twice, A
  ExpectStored(C, V1 + C);
  ExpectStored(A, V1 + A);
}

// Module slot 8: tasks go with the module context that made them.
TEST_F(FileCli, DestroyingAModuleContextDestroysItsTasks) {
  Folder1();
  Start();
  // Let the dependency list's own task finish first, so that the only task
  // left when files are held is the other context's.
  ASSERT_TRUE(WaitTask(Request({B})));
  server.HoldFiles(true);
  PropContext* other = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
  PropContextSet(other);
  uint32_t id = Request({E});
  EXPECT_EQ(1u, id);  // the first task id of a context
  EXPECT_NE(unsigned(FILECLI_STATE_COMPLETE), FcGetTaskState(0));
  PropContextSet(context);
  EXPECT_EQ(unsigned(FILECLI_STATE_COMPLETE), FcGetTaskState(id));  // another context's task
  PropContextDestroy(other);
  EXPECT_EQ(unsigned(FILECLI_STATE_COMPLETE), FcGetTaskState(0));
  server.HoldFiles(false);
}

}  // namespace

namespace {

TEST_F(FileCli, CyclicListStillCompletesItsTask) {
  Folder1();
  Put(LIST1, DepList({{V1 + A, A, {B, C}}, {V1 + B, B, {A}}, {V1 + C, C, {B}}}));
  TestLogCapture log;
  Start();
  ASSERT_TRUE(WaitTask(Request({A})));
  ExpectStored(A, V1 + A);
  ExpectStored(B, V1 + B);
  ExpectStored(C, V1 + C);
  EXPECT_TRUE(log.Contains(u"cycle"));
}

// A list the table refuses: a base id twice (error 6).
std::vector<uint8_t> CorruptList() { return DepList({{V1 + A, A, {}}, {V1 + B, A, {}}}); }

// The lines that report the list's copies refused.
size_t CorruptLines(TestLogCapture& log, const std::u16string& text) {
  size_t lines = 0;
  for (size_t i = 0; i < log.Messages().size(); ++i)
    if (log.Messages()[i].find(u" corrupt (") != std::u16string::npos) {
      ++lines;
      EXPECT_EQ(text, log.Messages()[i]);
      EXPECT_EQ(2, log.Severity(log.Messages()[i]));
    }
  return lines;
}

// A damaged list in the archive at start goes, and the start goes on as if it
// had never been stored: the list is fetched and the task completes.
TEST_F(FileCli, CorruptListInTheArchiveIsFetchedAgainAndTheStartCompletes) {
  Folder1();
  std::vector<uint8_t> damaged = content[LIST1];
  damaged[0] = 1;  // the first word must be 0 (error 2)
  uintptr_t hold = 0;
  ASSERT_TRUE(ExeArchiveStreamOpen(archive, LIST1, 0, FILE_OPEN_WRITE, &hold));
  ExeArchiveStreamWrite(archive, LIST1, 0, damaged.data(), unsigned(damaged.size()), 0, &hold);
  ExeArchiveStreamClose(archive, LIST1, 0, &hold);
  ASSERT_TRUE(ExeArchiveLink(archive, FC_BASE_DEPLIST, LIST1));
  TestLogCapture log;
  Start();
  ASSERT_TRUE(WaitTask(Request({A})));
  EXPECT_EQ((std::vector<uint32_t>{LIST1, V1 + B, V1 + C, V1 + A}), RequestedFiles());
  EXPECT_EQ(1u, CorruptLines(log, u"File 0x11001:0x1001 corrupt (2)"));
  EXPECT_TRUE(Names(FC_BASE_DEPLIST, FC_BASE_DEPLIST, LIST1));
  EXPECT_EQ(content[LIST1], Read(LIST1));
  ExpectStored(A, V1 + A);
  ExpectStored(B, V1 + B);
  ExpectStored(C, V1 + C);
  ExpectComplete();
}

// A server whose list is always refused: two copies are fetched, each leaves
// the archive (committed, or the failed commit logged) with one line, and the
// client goes on without a list: the waiting tasks finish with their base ids
// counted as failed files, and later tasks do the same without asking.
void CorruptListEveryTime(FileCli& f, bool commitFails) {
  f.Folder1();
  f.Put(LIST1, CorruptList());
  TestLogCapture log;
  if (commitFails) ExeIoFileTestFailWrites(EIO);
  f.Start();
  uint32_t one = f.Request({A});
  uint32_t two = f.Request({B, C}, 2);
  EXPECT_TRUE(f.WaitTask(one));
  EXPECT_TRUE(f.WaitTask(two));
  ExeIoFileTestFailWrites(0);
  std::vector<uint32_t> files = f.RequestedFiles();
  EXPECT_EQ(2, std::count(files.begin(), files.end(), LIST1));
  EXPECT_EQ(2u, CorruptLines(log, u"File 0x11001:0x1001 corrupt (6)"));
  EXPECT_EQ(commitFails, log.Contains(u"File 0x11001:0x1001: the archive's commit failed"));
  EXPECT_FALSE(f.Named(LIST1));
  EXPECT_FALSE(f.Named(FC_BASE_DEPLIST));
  EXPECT_EQ(1u, f.server.Connections());  // the copies arrived as sent
  FcProgress p{};
  EXPECT_EQ(unsigned(FILECLI_STATE_COMPLETE), FcGetProgress(&p));  // asserts the counters agree
  EXPECT_EQ(4u, p.expandFailed);  // the list, A, B and C
  EXPECT_EQ(p.indexTotal, p.downloadIndex);
  size_t asked = f.server.Requests().size();
  EXPECT_EQ(unsigned(FILECLI_STATE_COMPLETE), FcGetTaskState(f.Request({E})));
  uint32_t none = 0;
  EXPECT_EQ(unsigned(FILECLI_STATE_COMPLETE), FcGetTaskState(FcRequest(&none, 0, FC_REQUEST_ALL)));
  EXPECT_EQ(asked, f.server.Requests().size());
  f.Stop();
  EXPECT_EQ(2u, CorruptLines(log, u"File 0x11001:0x1001 corrupt (6)"));
}

TEST_F(FileCli, CorruptListEveryTimeEndsWithoutAListAndTheTasksFinish) {
  CorruptListEveryTime(*this, false);
}

TEST_F(FileCli, CorruptListEveryTimeWithFailingCommitsSaysSoAndGoesOn) {
  CorruptListEveryTime(*this, true);
}

// The task that waited for the list posts its base id as a failed file.
TEST_F(FileCli, CorruptListEveryTimePostsTheWaitingTaskWithItsFailure) {
  Folder1();
  Put(LIST1, CorruptList());
  g_run.Reset(archive, Override(), 0);
  std::thread([] { EventContextCreate(OnCreate, 0, nullptr, nullptr); }).join();
  ASSERT_TRUE(TestWaitUntil([] { return EventSchedulerContextCount() == 0; }));
  EventSchedulerResetForTest();
  EXPECT_TRUE(g_run.shutDown);
  EXPECT_EQ(g_run.taskId.load(), g_run.postedId.load());
  EXPECT_EQ(1u, g_run.postedFailed.load());
  EXPECT_FALSE(Named(A));
}

// A server whose information names no dependency list (file id 0): nothing
// will ever load one, so the client goes on without it as after a list refused
// twice: the tasks for base ids finish with them counted as failed files (they
// waited for ever before), later ones finish at once without asking, and a
// file id is still fetched.
TEST_F(FileCli, ServerNamingNoListEndsTheWaitingTasksAndFileIdsStillDownload) {
  Folder1();
  server.SetInfo(PROGRAM, 0);
  TestLogCapture log;
  Start();
  uint32_t one = Request({A});
  uint32_t two = Request({B, C}, 2);
  ASSERT_TRUE(WaitTask(one));  // bounded: false rather than a hang
  ASSERT_TRUE(WaitTask(two));
  uint32_t none = 0;
  EXPECT_EQ(unsigned(FILECLI_STATE_COMPLETE), FcGetTaskState(FcRequest(&none, 0, FC_REQUEST_ALL)));
  EXPECT_EQ(unsigned(FILECLI_STATE_COMPLETE), FcGetTaskState(Request({E})));
  EXPECT_TRUE(server.Requests().empty());
  FcProgress p{};
  EXPECT_EQ(unsigned(FILECLI_STATE_COMPLETE), FcGetProgress(&p));  // asserts the counters agree
  EXPECT_EQ(5u, p.expandFailed);  // A, B, C, every file, E
  EXPECT_EQ(0u, p.waiting);
  EXPECT_FALSE(Named(A));
  EXPECT_FALSE(Named(FC_BASE_DEPLIST));

  ASSERT_TRUE(WaitTask(FcRequestProgram()));
  EXPECT_EQ((std::vector<uint32_t>{PROGRAM}), RequestedFiles());
  ExpectStored(FC_BASE_PROGRAM, PROGRAM);
  ExpectComplete();
  const std::u16string line = u"The file server named no dependency list; going on without one";
  const std::vector<std::u16string>& lines = log.Messages();
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(), line));
  EXPECT_EQ(2, log.Severity(line));
}

// A file server naming a file the client writes itself (the port profile, the
// local preferences) as its dependency list is refused with one line, and the
// client goes on without a list: the file is neither read as a list, deleted,
// nor replaced by what the server holds under its id (here a list), nothing is
// asked for under its id, and the tasks for base ids finish with them counted
// as failed files.
TEST_F(FileCli, AListIdNamingALocalFileLeavesItAndGoesOnWithoutAList) {
  Folder1();
  for (uint32_t local : {FC_FILE_ID_PROFILE, 3u}) {
    SCOPED_TRACE(local);
    const std::vector<uint8_t> blob = Data(local, 300, false);
    Write(local, blob);
    Put(local, content[LIST1]);
    server.SetInfo(PROGRAM, local);
    size_t asked = server.Requests().size();
    TestLogCapture log;
    Start();
    ASSERT_TRUE(WaitTask(Request({A})));
    FcProgress p{};
    EXPECT_EQ(unsigned(FILECLI_STATE_COMPLETE), FcGetProgress(&p));  // asserts the counters agree
    EXPECT_EQ(1u, p.expandFailed);
    Stop();
    EXPECT_EQ(blob, Read(local));
    EXPECT_FALSE(Named(FC_BASE_DEPLIST));
    EXPECT_FALSE(Named(A));
    EXPECT_EQ(asked, server.Requests().size());
    char text[128];
    snprintf(text, sizeof(text),
             "The file server named file %#x, a file of this client, as its dependency list; "
             "going on without one",
             local);
    const std::u16string line(text, text + strlen(text));
    const std::vector<std::u16string>& lines = log.Messages();
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), line));
    EXPECT_EQ(2, log.Severity(line));
  }
}

// A file server naming a file the client writes itself as the program is
// refused as one naming program 0 is: its information message is a protocol
// violation (the connection drops), nothing is asked for, and the file stays
// as it was. (A list naming one in an entry is refused as a damaged list.)
TEST_F(FileCli, AProgramIdNamingALocalFileIsRefused) {
  Folder1();
  const std::vector<uint8_t> blob = Data(3, 300, false);
  Write(3, blob);
  Put(3, content[PROGRAM]);
  server.SetInfo(3, LIST1);
  Start();
  uint32_t id = Request({A});
  ASSERT_TRUE(TestWaitUntil([&] {
    if (server.Connections() >= 2) return true;
    g_now += 2000;
    return false;
  }));
  uint32_t program = 99;
  EXPECT_NE(unsigned(FILECLI_STATE_COMPLETE), FcGetProgramFileId(&program));
  EXPECT_EQ(0u, program);
  EXPECT_NE(unsigned(FILECLI_STATE_COMPLETE), FcGetTaskState(id));
  Stop();
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(blob, Read(3));
}

}  // namespace

// --- killed clients
//
// A child process (this test binary again, running only FileCliKill.Child) runs
// the client against the parent's file server and reports every file the store
// wrote over a pipe; the parent kills it with SIGKILL at seeded moments,
// reopens the archive (it must open, repaired or not) and starts the next child.
// Every reported file is still there, no child asks again for a file that the
// archive held when it started, and the last one, left to finish, ends with the
// archive equal to the folder.

namespace {

int g_reportFd = -1;
CExeArchive* g_childArchive = nullptr;
// Reports a stored file once a commit holding it has reached the file (a
// failed commit reports nothing: the parent then misses the file or the end).
void ReportStored(uint32_t fileId, uint32_t baseId) {
  if (ExeArchiveFlush(g_childArchive)) return;
  uint32_t pair[2] = {fileId, baseId};
  [[maybe_unused]] ssize_t n = write(g_reportFd, pair, sizeof(pair));
}

TEST(FileCliKill, Child) {
  const char* childArgs = getenv("KRZ_FILECLI_CHILD");
  if (!childArgs) GTEST_SKIP() << "run by FileCliKill.KilledClientsResumeWithoutAskingAgain";
  char path[512] = {};
  unsigned port = 0;
  ASSERT_EQ(3, sscanf(childArgs, "%d %u %511s", &g_reportFd, &port, path));
  unsigned error = 0;
  std::string p(path);
  CExeArchive* archive = ExeArchiveOpen(TestWidePath(p).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                        &error, nullptr, nullptr);
  ASSERT_NE(nullptr, archive) << error;
  g_childArchive = archive;
  PropContext* context = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
  PropContextSet(context);
  FcTestSetStoredHook(ReportStored);
  std::string host = "127.0.0.1:" + std::to_string(port);
  std::u16string wideHost(host.begin(), host.end());
  FcStart(archive, wideHost.c_str(), 0);
  uint32_t none = 0;
  uint32_t id = FcRequest(&none, 0, FC_REQUEST_ALL | 1);
  ASSERT_TRUE(TestWaitUntil([&] { return FcGetTaskState(id) == FILECLI_STATE_COMPLETE; }, 60000));
  FcShutdown();
  ReportStored(0, 0);  // finished
  PropContextSet(nullptr);
  PropContextDestroy(context);
  ExeArchiveRelease(archive);
  for (int i = 0; i < 5000 && ExeEngineObjectCount(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(FileCliKill, KilledClientsResumeWithoutAskingAgain) {
  FakeFileServer server;
  std::map<uint32_t, std::vector<uint8_t>> byBase;
  std::vector<DepEntry> entries;
  for (uint32_t i = 0; i < 40; ++i) {
    uint32_t base = 0x4000 + i;
    std::vector<uint8_t> data = Data(100 + i, 20000 + 7000 * (i % 9), i % 2 == 0);
    server.SetFile(0x40000 + i, data);
    byBase[base] = data;
    DepEntry e{0x40000 + i, base, {}};
    if (i >= 2) e.deps = {0x4000 + i / 2, 0x4000 + i / 3};
    entries.push_back(e);
  }
  server.SetFile(LIST1, DepList(entries));
  server.SetInfo(PROGRAM, LIST1);
  const std::string dir = TestMakeDir("filecli-kill");
  const std::string path = dir + "/Content.dat";
  char self[1024] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
  std::mt19937 rng(4242);

  std::set<uint32_t> heldBefore;  // files the archive held when the child started
  for (int round = 0; round < 7; ++round) {
    bool last = round == 6;
    size_t asked = server.Requests().size();
    int fds[2];
    ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
    std::string childArgs =
        std::to_string(fds[1]) + " " + std::to_string(server.Port()) + " " + path;
    std::string env = "KRZ_FILECLI_CHILD=" + childArgs;
    std::string filter = "--gtest_filter=FileCliKill.Child";
    std::vector<char*> argv{self, filter.data(), nullptr};
    std::vector<char*> envp;
    // The child makes (and removes) a data folder of its own.
    for (char** e = environ; *e; ++e)
      if (strncmp(*e, "KRZ_TEST_DATADIR=", 17) != 0) envp.push_back(*e);
    envp.push_back(env.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], fds[1]);  // clears close-on-exec
    pid_t child = 0;
    ASSERT_EQ(0, posix_spawn(&child, self, &actions, nullptr, argv.data(), envp.data()));
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    unsigned wanted = last ? ~0u : unsigned(rng() % 8);
    unsigned reports = 0;
    bool finished = false;
    std::set<uint32_t> committed;
    uint32_t pair[2];
    auto take = [&] {
      if (!pair[0]) {
        finished = true;
        return;
      }
      ++reports;
      committed.insert(pair[0]);
    };
    while (reports < wanted && !finished && read(fds[0], pair, sizeof(pair)) == sizeof(pair))
      take();
    int status = 0;
    if (!last) {
      usleep(rng() % 4000);
      kill(child, SIGKILL);
    }
    waitpid(child, &status, 0);
    while (!finished && read(fds[0], pair, sizeof(pair)) == sizeof(pair)) take();
    close(fds[0]);
    if (last) {
      ASSERT_TRUE(finished);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // Nothing the archive held at this child's start was asked for again.
    std::vector<std::pair<uint32_t, uint32_t>> requests = server.Requests();
    for (size_t i = asked; i < requests.size(); ++i)
      EXPECT_FALSE(heldBefore.count(requests[i].first))
          << "round " << round << " asked again for " << std::hex << requests[i].first;
    // The archive opens, and what it holds now is what the next child starts with.
    unsigned error = 0;
    CExeArchive* archive = ExeArchiveOpen(
        TestWidePath(path).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr, nullptr);
    ASSERT_NE(nullptr, archive) << "round " << round << " error " << error;
    heldBefore.clear();
    uint32_t listLo = 0, listHi = 0;
    if (ExeArchiveGetLinkRange(archive, FC_BASE_DEPLIST, &listLo, &listHi) &&
        listLo == FC_BASE_DEPLIST && ExeArchiveHasStream(archive, listHi, 0))
      heldBefore.insert(listHi);
    for (const auto& [base, data] : byBase) {
      uint32_t lo = 0, hi = 0;
      if (!ExeArchiveGetLinkRange(archive, base, &lo, &hi) || lo != base) continue;
      if (!ExeArchiveHasStream(archive, hi, 0)) continue;
      heldBefore.insert(hi);
      if (last) {
        uintptr_t hold = 0;
        ASSERT_TRUE(ExeArchiveStreamOpen(archive, base, 0, FILE_OPEN_READ, &hold));
        unsigned bytes = 0;
        const void* got = ExeArchiveStreamLock(archive, base, 0, hold, &bytes);
        EXPECT_EQ(data, std::vector<uint8_t>(static_cast<const uint8_t*>(got),
                                             static_cast<const uint8_t*>(got) + bytes))
            << std::hex << base;
        ExeBufferUnlock(got);
        ExeArchiveStreamClose(archive, base, 0, &hold);
      }
    }
    for (uint32_t f : committed)
      EXPECT_TRUE(heldBefore.count(f)) << "round " << round << " lost " << std::hex << f;
    if (last) {
      EXPECT_EQ(byBase.size() + 1, heldBefore.size());
    }
    ExeArchiveRelease(archive);
    for (int i = 0; i < 5000 && ExeEngineObjectCount(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // At most 32 requests in flight, in batches of at most 16 pairs.
  EXPECT_EQ(16u, server.MaxBatch());
  EXPECT_LE(server.MaxQueued(), 32u);
  EXPECT_GT(server.MaxQueued(), 16u);  // two batches were out at once
}

}  // namespace

namespace {

TEST(FcBloat, DefaultNeedsMarksMapsOnly) {
  for (uint32_t type : {1u, 2u, 3u, 8u}) {
    HRiff riff = RiffCreate(type);
    TArray<uint8_t> image;
    RiffSave(riff, &image);
    HandleClose(riff);
    EXPECT_EQ(type == 3 ? 3u : 0u, FcBloatNeedsDefault(image.Count(), image.Data())) << type;
  }
  const uint8_t junk[] = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 99, 0, 0, 0};
  EXPECT_EQ(0u, FcBloatNeedsDefault(sizeof(junk), junk));
  EXPECT_EQ(0u, FcBloatNeedsDefault(0, junk));
}

// A scripted store-time expansion: A in three slices, B fails once, C gets new
// data that replaces stream 0.
std::atomic<int> g_sliceCalls{0}, g_bFailures{0};
void ScriptedBloat(uint32_t fileId, unsigned bytes, const void* data, unsigned* corrupt,
                   TArray<uint8_t>* newData, void** incremental) {
  *corrupt = 0;
  if (fileId == V1 + A) {
    static int token;
    int call = ++g_sliceCalls;
    if (incremental) *incremental = call < 3 ? &token : nullptr;
  } else {
    if (incremental) *incremental = nullptr;
    if (fileId == V1 + B && g_bFailures++ == 0) *corrupt = 1;
    if (fileId == V1 + C) {
      const auto* p = static_cast<const uint8_t*>(data);
      for (unsigned i = 0; i < bytes; ++i) newData->Push(p[i]);
      for (char c : std::string("+expanded")) newData->Push(uint8_t(c));
    }
  }
}

// An expansion that fails on every copy of E.
std::atomic<int> g_eExpansions{0};
void FailingBloatOfE(uint32_t fileId, unsigned, const void*, unsigned* corrupt, TArray<uint8_t>*,
                     void** incremental) {
  if (incremental) *incremental = nullptr;
  *corrupt = fileId == V1 + E;
  if (*corrupt) ++g_eExpansions;
}

TEST_F(FileCli, AnExpansionFailingOnASecondCopyIsStoredAsDownloadedAndReported) {
  Folder1();
  g_eExpansions = 0;
  FcSetBloatHooks(nullptr, FailingBloatOfE);
  TestLogCapture log;
  Start();
  ASSERT_TRUE(WaitTask(Request({E})));
  EXPECT_EQ(2, g_eExpansions.load());
  std::vector<uint32_t> files = RequestedFiles();
  EXPECT_EQ(2, std::count(files.begin(), files.end(), V1 + E));
  unsigned lines = 0;
  for (const std::u16string& m : log.Messages())
    if (m.find(u"0x13004") != std::u16string::npos) ++lines;
  EXPECT_EQ(1u, lines);
  EXPECT_TRUE(log.Contains(u"File 0x13004: its expansion failed on two downloads"));
  FcProgress p{};
  EXPECT_EQ(unsigned(FILECLI_STATE_COMPLETE), FcGetProgress(&p));
  EXPECT_EQ(1u, p.expandFailed);
  ExpectStored(E, V1 + E);
  EXPECT_EQ(1u, server.Connections());  // an expansion says nothing of the server
  // Stored: a later request asks for nothing.
  size_t asked = server.Requests().size();
  EXPECT_EQ(unsigned(FILECLI_STATE_COMPLETE), FcGetTaskState(Request({E})));
  EXPECT_EQ(asked, server.Requests().size());
  EXPECT_EQ(2, g_eExpansions.load());
}

TEST_F(FileCli, StoreTimeExpansionSlicesFailsOnceAndReplacesData) {
  Folder1();
  g_sliceCalls = 0;
  g_bFailures = 0;
  FcSetBloatHooks(nullptr, ScriptedBloat);
  FcSetMode(FC_MODE_DEFER);  // expansions work in slices
  Start();
  ASSERT_TRUE(WaitTask(Request({A})));
  EXPECT_EQ(3, g_sliceCalls.load());
  ExpectStored(A, V1 + A);
  std::vector<uint8_t> c = content[V1 + C];
  for (char ch : std::string("+expanded")) c.push_back(uint8_t(ch));
  EXPECT_EQ(c, Read(C));
  ExpectStored(B, V1 + B);
  std::vector<uint32_t> files = RequestedFiles();
  EXPECT_EQ(2, std::count(files.begin(), files.end(), V1 + B));
  ExpectComplete();
}

}  // namespace

namespace {

// The UI shell asks for the download state from its own thread while the
// client starts and stops on another: one thread sets the mode and asks for
// the task state and the progress in a loop while the test starts and stops
// the client many times, fetching files in some rounds. Two paths taking the
// client's locks in opposite orders deadlock here; the watchdog then ends the
// run as a failure instead of letting it hang. Run in a child process, so a
// deadlocked client cannot take the other tests with it.
TEST_F(FileCli, StartAndStopWhileAnotherThreadQueriesNeverDeadlock) {
  Folder1();
  EXPECT_EXIT(
      {
        std::atomic<bool> stop{false};
        std::atomic<unsigned> rounds{0};
        std::thread watchdog([&] {
          unsigned seen = 0;
          auto since = std::chrono::steady_clock::now();
          while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            auto now = std::chrono::steady_clock::now();
            if (rounds != seen) {
              seen = rounds;
              since = now;
            } else if (now - since > std::chrono::seconds(60)) {
              fprintf(stderr, "watchdog: round %u made no progress in 60 s (deadlock)\n", seen);
              fflush(stderr);
              std::_Exit(3);
            }
          }
        });
        std::thread queries([&] {
          const unsigned modes[] = {0, FC_MODE_SMALL_CHUNKS, FC_MODE_SMALL_CHUNKS | FC_MODE_DEFER};
          for (unsigned i = 0; !stop; ++i) {
            FcSetMode(modes[i % 3]);
            FcGetTaskState(0);
            FcProgress p{};
            FcGetProgress(&p);
          }
        });
        bool allDone = true;
        for (unsigned round = 0; round < 40; ++round) {
          if (round % 5 == 1) {
            // These come again: their names leave the archive.
            for (uint32_t id : {uint32_t(A), uint32_t(B), uint32_t(C), V1 + A, V1 + B, V1 + C}) ExeArchiveDelete(archive, id);
          }
          Start();
          if (round % 5 == 1) allDone = WaitTask(Request({A})) && allDone;
          if (round % 5 == 3) Request({E});  // stopped while it may still be under way
          Stop();
          ++rounds;
        }
        stop = true;
        queries.join();
        watchdog.join();
        std::_Exit(allDone && !testing::Test::HasFailure() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// An archive open without write access refuses every store. Each file that
// arrives is logged once as refused and counts as neither stored nor
// downloaded (no name of it is left behind, and no assertion is reached); the
// next start on a writable archive fetches the files again and stores them.
TEST_F(FileCli, ArchiveRefusingTheWriteLeavesTheFileToBeFetchedAgain) {
  Folder1();
  Start();
  ASSERT_TRUE(WaitTask(Request({E})));  // the list is stored
  Stop();
  CloseArchive();
  unsigned error = 99;
  std::u16string path = TestWidePath(dir + "/Content.dat");
  archive = ExeArchiveOpen(path.c_str(), FILE_OPEN_READ, &error, nullptr, nullptr);
  ASSERT_NE(nullptr, archive) << error;
  auto refusals = [](TestLogCapture& log, const char16_t* file) {
    unsigned n = 0;
    for (const std::u16string& m : log.Messages())
      if (m.find(file) != std::u16string::npos &&
          m.find(u"the archive refused to store it") != std::u16string::npos)
        ++n;
    return n;
  };
  {
    TestLogCapture log;
    Start();
    uint32_t id = Request({C});  // C and the B it needs
    ASSERT_TRUE(TestWaitUntil([&] {
      return refusals(log, u"File 0x13001:") + refusals(log, u"File 0x13002:") == 2;
    }));
    EXPECT_NE(unsigned(FILECLI_STATE_COMPLETE), FcGetTaskState(id));
    uint32_t delta = 0;
    unsigned downloaded = 99;
    FcDepState* state = nullptr;
    EXPECT_EQ(0u, FcStoreCheck(&state, 1, V1 + B, B, &delta, &downloaded));
    EXPECT_EQ(0u, downloaded);
    FcDepFreeState(state);
    Stop();
    EXPECT_EQ(1u, refusals(log, u"File 0x13001:"));
    EXPECT_EQ(1u, refusals(log, u"File 0x13002:"));
  }
  for (uint32_t id : {uint32_t(B), uint32_t(C), V1 + B, V1 + C}) EXPECT_FALSE(Named(id)) << std::hex << id;
  CloseArchive();
  OpenArchive();
  size_t asked = server.Requests().size();
  Start();
  ASSERT_TRUE(WaitTask(Request({C})));
  ExpectStored(B, V1 + B);
  ExpectStored(C, V1 + C);
  std::vector<uint32_t> files = RequestedFiles();
  files.erase(files.begin(), files.begin() + long(asked));
  EXPECT_EQ(1, std::count(files.begin(), files.end(), V1 + B));
  EXPECT_EQ(1, std::count(files.begin(), files.end(), V1 + C));
  ExpectComplete();
}

// Holds the first write of at least minBytes the engine issues until the
// test's progress query has answered (for 5 s at most), and tells whether it
// answered in time.
struct WriteGate {
  std::atomic<bool> armed{false}, inWrite{false}, answered{false}, answeredInTime{false};
  std::atomic<uint64_t> minBytes{0};
  void Arm(uint64_t bytes) {
    inWrite = answered = answeredInTime = false;
    minBytes = bytes;
    armed = true;
  }
} g_gate;
void GateWrite(void*, const wchar*, const char* op, uint64_t, uint64_t bytes) {
  if (strcmp(op, "write") != 0 || bytes < g_gate.minBytes || !g_gate.armed.exchange(false)) return;
  g_gate.inWrite = true;
  for (int i = 0; i < 5000 && !g_gate.answered; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  g_gate.answeredInTime = g_gate.answered.load();
}

// A download below the store's priority threshold is saved as stream 255 by
// the store's worker, not by the thread that hands it over with the file
// client's lock held: the per-frame progress query answers while that write
// is under way.
TEST_F(FileCli, ProgressAnswersWhileADownloadBelowTheThresholdIsSaved) {
  Folder1();
  Put(V1 + A, Data(1, 300000, false));  // its saved image is the one large write
  Start();
  ASSERT_TRUE(WaitTask(Request({E})));  // the list is stored
  FcSetMode(2);                         // priority 1 downloads are saved, not stored
  g_gate.Arm(250000);
  ExeEngineSetIoTrace(GateWrite, nullptr);
  uint32_t id = Request({A}, 1);
  bool reached = TestWaitUntil([] { return g_gate.inWrite.load(); });
  FcProgress p{};
  FcGetProgress(&p);
  g_gate.answered = true;
  ExeEngineSetIoTrace(nullptr, nullptr);
  ASSERT_TRUE(reached);
  EXPECT_TRUE(g_gate.answeredInTime);
  // Saved, not stored, until the threshold comes down.
  ASSERT_TRUE(TestWaitUntil([&] { return ExeArchiveHasStream(archive, V1 + A, 255); }));
  EXPECT_FALSE(ExeArchiveHasStream(archive, V1 + A, 0));
  EXPECT_NE(unsigned(FILECLI_STATE_COMPLETE), FcGetTaskState(id));
  FcSetMode(0);
  ASSERT_TRUE(WaitTask(id));
  ExpectStored(A, V1 + A);
  EXPECT_FALSE(ExeArchiveHasStream(archive, V1 + A, 255));
}

// At the start of a new release the store retires the older versions the
// archive holds (the old list first) by renaming them, each rename committed
// (auto-flush is on). The store's worker makes them, with no lock of ours
// held: the progress query answers while the first write of the archive's
// tables after the start (a commit of the old list's retirement) is held. No
// change is lost: closing the archive drops nothing uncommitted, and reopened
// it holds the new versions and none of the old names.
TEST_F(FileCli, ProgressAnswersWhileTheRetiredOlderVersionsAreCommitted) {
  Folder1();
  Start();
  ASSERT_TRUE(WaitTask(Request({A})));
  Stop();
  ASSERT_EQ(0u, ExeArchiveFlush(archive));  // no write of the first run is left to issue
  Folder2();
  size_t before = server.Requests().size();
  server.HoldFiles(true);  // nothing arrives to be stored while the write is held
  // Writes of 64 bytes or more: the commit's directory and table (the first
  // change after a commit marks the header, 16 bytes, where it is made).
  g_gate.Arm(64);
  ExeEngineSetIoTrace(GateWrite, nullptr);
  Start();
  uint32_t id = Request({A});
  bool reached = TestWaitUntil([] { return g_gate.inWrite.load(); });
  FcProgress p{};
  FcGetProgress(&p);
  g_gate.answered = true;
  ExeEngineSetIoTrace(nullptr, nullptr);
  server.HoldFiles(false);
  ASSERT_TRUE(reached);
  EXPECT_TRUE(g_gate.answeredInTime);
  ASSERT_TRUE(WaitTask(id));
  std::vector<std::pair<uint32_t, uint32_t>> asked = server.Requests();
  asked.erase(asked.begin(), asked.begin() + long(before));
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{LIST2, LIST1}, {V2 + A, V1 + A}}), asked);
  TestLogCapture log;
  Stop();
  CloseArchive();
  EXPECT_FALSE(log.Contains(u"uncommitted changes"));
  OpenArchive();
  ExpectStored(A, V2 + A);
  ExpectStored(B, V1 + B);
  EXPECT_TRUE(Names(FC_BASE_DEPLIST, FC_BASE_DEPLIST, LIST2));
  for (uint32_t gone : {V1 + A, (V1 + A) | 0x80000000u, A | 0x80000000u, uint32_t(LIST1),
                        LIST1 | 0x80000000u, FC_BASE_DEPLIST | 0x80000000u})
    EXPECT_FALSE(Named(gone)) << std::hex << gone;
}

}  // namespace
