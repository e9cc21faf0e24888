/*
 * Gives a test process one scratch folder, made on first use, with file and polling helpers beside
 * it. Its path is kept in s_dir and exported through the environment, so a child process started
 * afterwards works in the same folder.
 */
#include "testing/testdir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/os/ospath.h"

namespace {
// Null until the first TestDataDir call; TestDataDirRemove frees it, which ends references handed
// out earlier.
std::string* s_dir = nullptr;
}

const std::string& TestDataDir() {
  if (!s_dir) {
    // A death-test child (re-run of this executable) inherits the parent's folder.
    if (const char* inherited = getenv("KRZ_TEST_DATADIR"); inherited && *inherited) {
      s_dir = new std::string(inherited);
      return *s_dir;
    }
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/krz-test-XXXXXX";
    // mkdtemp fills in the six X's in place and returns a pointer into pattern, hence the writable
    // string and the copy below.
    char* made = mkdtemp(pattern.data());
    s_dir = new std::string(made ? made : "/tmp");
    setenv("KRZ_TEST_DATADIR", s_dir->c_str(), 1);
  }
  return *s_dir;
}

std::string TestMakeDir(const std::string& name) {
  std::string dir = TestDataDir() + "/" + name;
  // Clears what an earlier test left under the same name.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

void TestDataDirRemove() {
  if (s_dir) {
    // With an error code, a failed removal is ignored instead of throwing.
    std::error_code ec;
    std::filesystem::remove_all(*s_dir, ec);
    delete s_dir;
    s_dir = nullptr;
  }
}

std::u16string TestWidePath(const std::string& osPath) {
  wchar buffer[OS_PATH_BYTES];
  EXPECT_TRUE(PathFromOs(buffer, OS_PATH_BYTES, osPath.c_str()));
  return buffer;
}

void TestWriteFile(const std::string& path, const std::string& content) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
  close(fd);
}

std::string TestReadFile(const std::string& path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<missing>";
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof(buffer))) > 0) out.append(buffer, size_t(n));
  close(fd);
  return out;
}

std::string TestReadCrashLog() {
  std::string log = TestReadFile(TestDataDir() + "/Zentharo.log");
  // EXPECT_ASSERTS uses this text's size as an offset: "<missing>" would count as 9 and cut the
  // first 9 characters of a new log.
  return log == "<missing>" ? std::string() : log;
}

bool TestWaitUntil(const std::function<bool()>& done, unsigned ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    // Looks again because done may have become true while this thread was held up past the
    // deadline.
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
