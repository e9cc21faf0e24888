// The file client against a loopback file server of the tests: tasks,
// dependency order, deltas, misbehaving servers, cancel, shutdown and resume.
// Protocol decisions read the test clock; the tests move it, never wait for it.
#include "net/filecli/filecli.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/os/addr.h"
#include "base/rtl/endian.h"
#include "base/rtl/fileengine.h"
#include "base/rtl/prop.h"
#include "base/rtl/random.h"
#include "base/services/profile.h"
#include "base/services/testlog.h"
#include "net/filecli/fcfakeserver.h"
#include "net/filecli/fcinternal.h"
#include "testing/testdir.h"

namespace {

std::atomic<uint32_t> g_now{0x7FFF0000};  // near a signed wrap on purpose
uint32_t TestClock() { return g_now; }

bool WaitFor(const std::function<bool()>& done, unsigned ms = 20000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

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
    archive = ExeArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr,
                             nullptr);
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
    Put(LIST1, DepList({{V1 + A, A, {B, C}}, {V1 + B, B, {}}, {V1 + C, C, {B}},
                        {V1 + E, E, {}}}));
    server.SetInfo(PROGRAM, LIST1);
  }
  void Put(uint32_t fileId, std::vector<uint8_t> data) {
    content[fileId] = data;
    server.SetFile(fileId, std::move(data));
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
    return WaitFor([&] {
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
