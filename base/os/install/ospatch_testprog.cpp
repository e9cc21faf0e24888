// The program the self-patching test updates: it runs the start-up step, logs
// who it is and with which arguments, and with the argument "start" (and no
// "-image") replaces itself with the signed image the test left beside it.
//
// With the argument "launchfail" it tries to start a program that does not
// exist with its own arguments and logs the failure line the log received.
//
// PATCH_TEST_DIR holds "key" (256-byte modulus then 3-byte exponent,
// little-endian), "image" (the signed image) and receives "log".
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/crypt/codeverify.h"
#include "base/os/install/ospatch.h"
#include "base/os/osutf.h"
#include "base/rtl/log.h"

namespace {

std::string s_dir;

std::string ReadFile(const std::string& path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[65536];
  ssize_t got;
  while ((got = read(fd, buf, sizeof(buf))) > 0) out.append(buf, size_t(got));
  close(fd);
  return out;
}

// One line per write, so lines of several processes never mix.
void Log(const std::string& line) {
  int fd = open((s_dir + "/log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = line + "\n";
  ssize_t put = write(fd, text.data(), text.size());
  (void)put;
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = getenv("PATCH_TEST_DIR");
  if (!dir) return 2;
  s_dir = dir;
  std::string key = ReadFile(s_dir + "/key");
  if (key.size() == 259)
    CodeVerifySetKey(256, reinterpret_cast<const uint8_t*>(key.data()), 3,
                     reinterpret_cast<const uint8_t*>(key.data()) + 256);
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  self[n > 0 ? n : 0] = 0;
  const char* name = strrchr(self, '/') ? strrchr(self, '/') + 1 : self;
  if (!OsPatchFinish()) {
    Log(std::string("handed over by ") + name);
    return 0;
  }
  if (argc > 1 && !strcmp(argv[1], "launchfail")) {
    LogQueue* reader = LogQueueCreate(0);
    bool started = OsPatchLaunch(u"/nonexistent-krz-folder/program", false);
    int severity;
    while (const wchar* text = LogQueueNext(reader, &severity)) {
      char utf8[8192];
      OsUtf16ToUtf8(utf8, sizeof(utf8), text);
      Log(std::string("log ") + utf8);
    }
    LogQueueDestroy(reader);
    Log(started ? "started" : "not started");
    return 0;
  }
  std::string line = std::string("run ") + name;
  bool image = false;
  for (int i = 1; i < argc; ++i) {
    line += std::string("|") + argv[i];
    image = image || !strcmp(argv[i], "-image");
  }
  Log(line);
  if (argc > 1 && !strcmp(argv[1], "start") && !image) {
    std::string signedImage = ReadFile(s_dir + "/image");
    bool started = OsPatchRun(signedImage.data(), unsigned(signedImage.size()), nullptr, true);
    // Written last: the end of the old process.
    Log(started ? "old end" : "refused");
  }
  return 0;
}
