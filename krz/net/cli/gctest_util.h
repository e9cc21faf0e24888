// Helpers of the server-connection tests: a default archive in a fresh folder,
// archive streams by file id, and argument slots from pointers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/rtl/file.h"
#include "base/rtl/fileengine.h"
#include "testing/peers/fakeauthsrv.h"
#include "krz/net/cli/gcauthcmd.h"
#include "net/msg/msgconn.h"
#include "testing/testdir.h"

template <typename T>
uintptr_t PtrOf(const T* p) {
  return reinterpret_cast<uintptr_t>(p);
}

// Opens a new archive and makes it the default for the life of the object.
struct TestArchive {
  HArchive archive = nullptr;
  explicit TestArchive(const std::string& name) {
    std::string path = TestMakeDir(name) + "/archive.dat";
    unsigned error = 99;
    archive = FileArchiveOpen(TestWidePath(path).c_str(), FILE_OPEN_WRITE, &error);
    EXPECT_NE(archive, nullptr);
    FileArchiveSetDefault(archive);
  }
  ~TestArchive() {
    if (archive) HandleClose(archive);
    EXPECT_TRUE(WaitUntil([] { return ExeEngineObjectCount() == 0; }));
  }
};

inline std::string ReadArchiveFile(uint32_t fileId, uint8_t stream) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToStreamPath(fileId, stream, path);
  unsigned error = 0;
  HFile file = FileOpen(path, FILE_OPEN_READ, &error);
  if (!file) return "<missing>";
  unsigned bytes = 0;
  const void* data = FileLock(file, &bytes);
  std::string content(static_cast<const char*>(data), bytes);
  FileUnlock(file, data);
  HandleClose(file);
  return content;
}

inline void WriteArchiveFile(uint32_t fileId, uint8_t stream, const std::string& content) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToStreamPath(fileId, stream, path);
  unsigned error = 0;
  HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
  ASSERT_NE(file, nullptr);
  FileWrite(file, content.data(), unsigned(content.size()));
  HandleClose(file);
}

// The fixture of the tests that run the connection API: a fresh default archive,
// the tests' key parameters, a fresh authentication state (machine identifier,
// last address), the lookup probe (no real name lookup is ever made) and the
// harness whose context runs the API. Each test initialises the API itself.
class NetCliTest : public testing::Test {
 protected:
  explicit NetCliTest(std::string archiveName) : m_archiveName(std::move(archiveName)) {}
  void SetUp() override {
    m_archive = std::make_unique<TestArchive>(m_archiveName);
    FakeAuthUseTestKeys();
    GcAuthCmdResetForTest();
    UseLookupProbe();
    m_harness = std::make_unique<ApiHarness>();
  }
  void TearDown() override {
    m_harness.reset();
    RestoreLookup();
    MsgResetKeyParams();
    MsgResetFoldConstants();
    m_archive.reset();
  }
  // Initialises the API with the authentication fake as the only server (port:
  // the servers' port, which game addresses get), accepts it and greets
  // (challenge 77, value 5).
  void ConnectAndGreet(FakeAuthServer& server, uint32_t port = 6112) {
    std::u16string text = server.AddressText();
    m_harness->Run([&] {
      EXPECT_TRUE(GcApiSetAuthServer(text.c_str()));
      EXPECT_TRUE(GcApiInitialize(port));
    });
    ASSERT_TRUE(server.Accept());
    ASSERT_TRUE(server.WaitFor(2));
    server.Send({1, 77, 5, 0, 0});
    ASSERT_TRUE(server.WaitFor(35));
    ASSERT_TRUE(m_harness->WaitPosts(GC_NOTICE_GREETING));
  }
  // Waits for the nth post of the code (1-based).
  HarnessPost WaitPost(uint32_t code, size_t nth) {
    EXPECT_TRUE(m_harness->WaitPosts(code, nth)) << "code " << code;
    auto posts = m_harness->Posts(code);
    return posts.size() >= nth ? posts[nth - 1] : HarnessPost{};
  }

  std::string m_archiveName;
  std::unique_ptr<TestArchive> m_archive;
  std::unique_ptr<ApiHarness> m_harness;
};
