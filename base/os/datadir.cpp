#include "base/os/datadir.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/os/osutf.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"

namespace {

constexpr size_t kMaxPath = 4096;
std::mutex s_lock;
std::atomic<bool> s_ready{false};
char s_osPath[kMaxPath];
wchar s_path[kMaxPath];
// Why the folder could not be created (an errno; 0: it exists), and whether
// that was logged (outside the lock: the log names files in this folder).
std::atomic<int> s_createError{0};
std::atomic<bool> s_createLogged{false};

// Creates a folder and its parents (mode 0700 for the ones we create); 0, or
// the errno of the step that failed.
int CreateFolders(const char* path) {
  char partial[kMaxPath];
  size_t len = strlen(path);
  if (len >= sizeof(partial)) return ENAMETOOLONG;
  memcpy(partial, path, len + 1);
  for (size_t i = 1; i <= len; ++i) {
    if (partial[i] == '/' || partial[i] == 0) {
      char saved = partial[i];
      partial[i] = 0;
      if (mkdir(partial, 0700) != 0 && errno != EEXIST) return errno;
      partial[i] = saved;
    }
  }
  struct stat st;
  if (stat(path, &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

void LogCreateError() {
  const int error = s_createError;
  if (!error || s_createLogged.exchange(true)) return;
  LogMsgA(2, "DataDir: the data folder %s cannot be created: %s", s_osPath, strerror(error));
}

void SetOsPath(const char* path) {
  size_t len = strlen(path);
  while (len > 1 && path[len - 1] == '/') --len;
  if (len >= kMaxPath) len = kMaxPath - 1;
  memcpy(s_osPath, path, len);
  s_osPath[len] = 0;
  // The system's own paths use the Windows separator (as PathFromString makes
  // them); the OS layer turns them back into POSIX paths.
  OsUtf8ToUtf16(s_path, kMaxPath, s_osPath);
  for (wchar* p = s_path; *p; ++p)
    if (*p == u'/') *p = u'\\';
  s_createError = CreateFolders(s_osPath);
  s_ready = true;
}

void EnsureDefault() {
  if (s_ready) return;
  const char* xdg = getenv("XDG_DATA_HOME");
  char path[kMaxPath];
  if (xdg && xdg[0] == '/') {
    snprintf(path, sizeof(path), "%s/Zentharo", xdg);
  } else {
    const char* home = getenv("HOME");
    snprintf(path, sizeof(path), "%s/.local/share/Zentharo", home && *home ? home : "/tmp");
  }
  SetOsPath(path);
}

}  // namespace

void DataDirSet(const wchar* path) {
  {
    std::lock_guard<std::mutex> lock(s_lock);
    if (s_ready || !path) return;
    char osPath[kMaxPath];
    OsUtf16ToUtf8(osPath, sizeof(osPath), path);
    // Both separators are accepted on the system's side.
    for (char* p = osPath; *p; ++p)
      if (*p == '\\') *p = '/';
    SetOsPath(osPath);
  }
  LogCreateError();
}

int DataDirGetCreateError() { return s_createError; }

void DataDirResetForTest() {
  std::lock_guard<std::mutex> lock(s_lock);
  s_ready = false;
  s_createError = 0;
  s_createLogged = false;
  s_osPath[0] = 0;
  s_path[0] = 0;
}

void DataDirGet(unsigned chars, wchar* out) {
  ASSERT(out);
  ASSERT(chars);
  size_t len;
  {
    std::lock_guard<std::mutex> lock(s_lock);
    EnsureDefault();
    len = 0;
    while (s_path[len]) ++len;
    if (len < chars) {
      memcpy(out, s_path, (len + 1) * sizeof(wchar));
      len = 0;
    }
  }
  LogCreateError();
  if (!len) return;
  out[0] = 0;
  LogMsgA(1, "DataDirGet: the data folder %s needs %zu characters, not %u", DataDirGetOs(),
          len + 1, chars);
}

const char* DataDirGetOs() {
  if (s_ready) return s_osPath;
  std::lock_guard<std::mutex> lock(s_lock);
  EnsureDefault();
  return s_osPath;
}
