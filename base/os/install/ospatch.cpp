#include "base/os/install/ospatch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/crypt/codeverify.h"
#include "base/os/datadir.h"
#include "base/os/exe/exe.h"
#include "base/os/file.h"
#include "base/os/osprocess.h"
#include "base/os/ospath.h"
#include "base/os/osutf.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"

const wchar OS_PROGRAM_EXT[] = u"";

namespace {

std::mutex s_lock;  // guards the values below
int s_patchFd = -1;
std::u16string s_programPath;  // the test seam's

std::string ToOs(const wchar* path) {
  char buf[OS_PATH_BYTES];
  if (!PathToOs(buf, sizeof(buf), path)) return std::string();
  return buf;
}

std::u16string ProgramPath() {
  {
    std::lock_guard<std::mutex> lock(s_lock);
    if (!s_programPath.empty()) return s_programPath;
  }
  wchar path[OS_PATH_BYTES];
  if (!OsGetModuleFileName(path, OS_PATH_BYTES)) return std::u16string();
  return path;
}

// The path with its extension replaced ("" removes it).
std::u16string WithExt(const std::u16string& path, const wchar* ext) {
  std::u16string out = path;
  const wchar* dot = PathFindExt(path.c_str());
  out.resize(size_t(dot - path.c_str()));
  out += ext;
  return out;
}

bool IsFile(const std::string& osPath) {
  struct stat st;
  return !osPath.empty() && stat(osPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void OsPatchLock() {
  std::lock_guard<std::mutex> lock(s_lock);
  if (s_patchFd >= 0) return;
  // Beside the single-instance lock: the session's runtime folder, else the
  // data folder.
  const char* dir = getenv("XDG_RUNTIME_DIR");
  std::string path = std::string(dir && dir[0] == '/' ? dir : DataDirGetOs()) +
                     "/ZT-Mutex-OsPatch";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  ASSERT(fd >= 0 && "s_mutex");
  // The kernel frees the lock of a process that ended, so an abandoned lock
  // is simply taken.
  while (flock(fd, LOCK_EX) != 0) ASSERT(errno == EINTR && "flock");
  s_patchFd = fd;
}

void OsPatchUnlock() {
  std::lock_guard<std::mutex> lock(s_lock);
  if (s_patchFd < 0) return;
  close(s_patchFd);  // releases the lock
  s_patchFd = -1;
}

void OsPatchSetProgramPathForTest(const wchar* path) {
  std::lock_guard<std::mutex> lock(s_lock);
  s_programPath = path ? path : u"";
}

int OsPatchOpenFile(const wchar* path, bool write, unsigned waitMs) {
  std::string os = ToOs(path);
  if (os.empty()) return -1;
  for (;;) {
    int fd = write ? open(os.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0755)
                   : open(os.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) return fd;
    // A running program cannot be opened for writing: a sharing violation.
    if (errno != ETXTBSY || !waitMs) return -1;
    unsigned step = waitMs < 50 ? waitMs : 50;
    std::this_thread::sleep_for(std::chrono::milliseconds(step));
    waitMs -= step;
  }
}

bool OsPatch(const wchar* path, const void* data, unsigned size, unsigned waitMs) {
  (void)waitMs;
  ASSERT(data || !size);
  std::string os = ToOs(path);
  if (os.empty()) return false;
  // Through a hidden sibling, never one of the program's own sibling names.
  const char* step = "";
  int error = OsFileWriteReplace(os.c_str(), data, size, 0755, "patch", &step);
  if (error) {
    LogMsgA(2, "OsPatch: %s failed [%u]", strcmp(step, "close") == 0 ? "close" : "write",
            unsigned(error));
    return false;
  }
  return true;
}

namespace {

constexpr char kMask[] = "********";

// Where the password option's name ends in an option token ("-password",
// "/PASSWORD", "-windowed-password", "-perfassword": a name after a switch may
// leave out what it shares with the switch's name), case ignored; 0 when the
// token names no password. Only the part before the first "=" or ":" holds
// names: after it everything is a value.
size_t PasswordNameEnd(const char* token) {
  if (token[0] != '-' && token[0] != '/') return 0;
  static const char kName[] = "assword";
  for (size_t at = 1; token[at] && token[at] != '=' && token[at] != ':'; ++at) {
    size_t k = 0;
    while (kName[k] && tolower(static_cast<unsigned char>(token[at + k])) == kName[k]) ++k;
    if (!kName[k]) return at + k;
  }
  return 0;
}

}  // namespace

std::string OsPatchShownCommandLine(const char* const* argv) {
  // Appended piece by piece: GCC 12's optimiser warns (wrongly) of an
  // overlapping copy in the "literal" + temporary form.
  std::string shown = "\"";
  shown += argv[0] ? argv[0] : "";
  shown += '"';
  bool valueNext = false;  // "-password" alone: the next argument is its value
  for (size_t i = 1; argv[0] && argv[i]; ++i) {
    std::string arg = argv[i];
    if (valueNext) {
      arg = kMask;
      valueNext = false;
    } else if (size_t end = PasswordNameEnd(argv[i])) {
      // "-password=x", "-password:x" and "-passwordx" hold the value; the rest
      // of the argument goes, whatever the parser would make of it.
      bool separator = arg[end] == '=' || arg[end] == ':';
      if (separator) ++end;
      if (separator || end < arg.size()) arg = arg.substr(0, end) + kMask;
      else valueNext = true;
    }
    bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    shown += quote ? " \"" + arg + "\"" : " " + arg;
  }
  return shown;
}

bool OsPatchLaunch(const wchar* path, bool imageFlag) {
  std::string program = ToOs(path);
  int count = 0;
  const char* const* args = OsGetArguments(&count);
  std::vector<const char*> argv;
  argv.push_back(program.c_str());
  for (int i = 1; i < count; ++i) argv.push_back(args[i]);
  if (imageFlag) argv.push_back("-image");
  argv.push_back(nullptr);
  OsProcessStart start;
  start.argv = argv.data();
  pid_t pid;
  int error = program.empty() ? ENAMETOOLONG : OsProcessSpawn(start, &pid);
  if (error) {
    LogMsgA(2, "CreateProcess(%s) failed [%u]", OsPatchShownCommandLine(argv.data()).c_str(),
            unsigned(error));
    return false;
  }
  OsProcessDetach(pid);
  return true;
}

bool OsPatchRun(const void* image, unsigned size, const wchar* target, bool imageFlag) {
  unsigned payload = 0;
  if (size) {
    ASSERT(image);
    // Downloaded code runs only when its signature holds.
    if (!CodeVerify(CODE_ROLE_PROGRAM, image, size, &payload)) {
      LogMsgA(2, "OsPatchRun: the new program was refused");
      return false;
    }
  }
  OsPatchLock();
  std::u16string path = target && *target && IsFile(ToOs(target)) ? std::u16string(target)
                                                                   : ProgramPath();
  if (size) {
    std::u16string written = WithExt(path, u".tmp");
    for (unsigned n = 0; !OsPatch(written.c_str(), image, payload, 0); ++n) {
      // A rename either lands or leaves nothing: try the numbered names only
      // while something is in the way.
      if (!IsFile(ToOs(written.c_str())) || n == 1000) {
        char text[OS_PATH_BYTES + 64];
        snprintf(text, sizeof(text), "Unable to write patch file '%s'",
                 ToOs(written.c_str()).c_str());
        ErrAssert(text, __FILE__, __LINE__);
      }
      wchar ext[8];
      StrPrintf(ext, 8, u".%03u", n);
      written = WithExt(path, ext);
    }
    path = written;
  }
  if (!OsPatchLaunch(path.c_str(), imageFlag)) {
    char text[OS_PATH_BYTES + 64];
    snprintf(text, sizeof(text), "Unable to execute patch file '%s'", ToOs(path.c_str()).c_str());
    ErrAssert(text, __FILE__, __LINE__);
  }
  return true;
}

bool OsPatchFinish() {
  OsPatchLock();
  std::u16string self = ProgramPath();
  if (*PathFindExt(self.c_str())) {
    // A new image: copy itself over the program file and start that.
    std::u16string real = WithExt(self, OS_PROGRAM_EXT);
    std::vector<uint8_t> data;
    int fd = OsPatchOpenFile(self.c_str(), false, 0);
    bool ok = fd >= 0;
    if (ok) {
      uint8_t buf[65536];
      for (;;) {
        ssize_t got = read(fd, buf, sizeof(buf));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        data.insert(data.end(), buf, buf + got);
      }
      close(fd);
    }
    ok = ok && OsPatch(real.c_str(), data.data(), unsigned(data.size()), 2000) &&
         OsPatchLaunch(real.c_str(), false);
    if (ok) return false;  // the lock stays held until this process ends
    OsPatchUnlock();
    return true;
  }
  // The program file: clear the leftovers of an update.
  OsPatch(WithExt(self, u".tmp").c_str(), nullptr, 0, 0);
  for (unsigned n = 0; n < 100; ++n) {
    wchar ext[8];
    StrPrintf(ext, 8, u".%03u", n);
    if (unlink(ToOs(WithExt(self, ext).c_str()).c_str()) != 0) break;
  }
  OsPatchUnlock();
  return true;
}
