// Helpers of the server-connection tests: a default archive in a fresh folder,
// archive streams by file id, and argument slots from pointers.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/rtl/file.h"
#include "base/rtl/fileengine.h"
#include "krz/net/cli/fakeauthsrv.h"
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
