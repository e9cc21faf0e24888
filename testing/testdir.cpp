#include "testing/testdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {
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
    char* made = mkdtemp(pattern.data());
    s_dir = new std::string(made ? made : "/tmp");
    setenv("KRZ_TEST_DATADIR", s_dir->c_str(), 1);
  }
  return *s_dir;
}

std::string TestMakeDir(const std::string& name) {
  std::string dir = TestDataDir() + "/" + name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

void TestDataDirRemove() {
  if (s_dir) {
    std::error_code ec;
    std::filesystem::remove_all(*s_dir, ec);
    delete s_dir;
    s_dir = nullptr;
  }
}
