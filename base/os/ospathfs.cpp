// The path operations that need the file system: the program and special
// folders, directories, searches, free space, the single-instance check, and the
// wrappers of the system's file-system calls.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/os/datadir.h"
#include "base/os/ospath.h"
#include "base/os/osstr.h"
#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"

namespace {

// Counted in characters, while OS_PATH_BYTES counts bytes of UTF-8. A path with non-ASCII text can
// fit here and still be refused by PathToOs.
constexpr unsigned kWork = OS_PATH_BYTES;

// The full path of a wide path in OS form; false when it cannot be made or does
// not fit.
bool FullOsPath(char* os, const wchar* path, wchar* fullOut = nullptr) {
  // Folding by text comes first, so "." and ".." are gone before the system sees the path and no
  // link decides where ".." leads.
  wchar full[kWork];
  if (!PathFromString(full, path, kWork)) return false;
  if (fullOut) StrCopy(fullOut, full, kWork);
  return PathToOs(os, OS_PATH_BYTES, full);
}

// Converts the path as it stands: a relative one stays relative to the current directory, and ".."
// is left to the system. Only false is reported, so wrappers such as OsCreateDirectory set
// ENAMETOOLONG themselves.
bool OsPath(char* os, const wchar* path) { return PathToOs(os, OS_PATH_BYTES, path); }

// Appends "\" unless the path ends with a separator; false when it does not fit.
bool AddSlash(wchar* path, unsigned chars) {
  // An empty path becomes "\".
  unsigned n = StrLen(path);
  if (n && PathIsSlash(path[n - 1])) return true;
  // Room is needed for the new separator and the terminator.
  if (n + 2 > chars) return false;
  path[n] = '\\';
  path[n + 1] = 0;
  return true;
}

// The start of 1970 gives 116444736000000000. The nanoseconds are cut to whole units, so 250 ns
// add 2.
uint64_t FileTimeOf(const struct timespec& t) {
  // 100 ns units since 1601-01-01; 11644473600 seconds lie between 1601 and 1970.
  int64_t seconds = int64_t(t.tv_sec) + 11644473600LL;
  // Times before 1601 have no unsigned file time and become 0.
  if (seconds < 0) return 0;
  return uint64_t(seconds) * 10000000u + uint64_t(t.tv_nsec) / 100;
}

}  // namespace

// --- The program and special folders

unsigned OsGetModuleFileName(wchar* dst, unsigned chars) {
  ASSERT(dst && chars);
  char os[OS_PATH_BYTES];
  // readlink writes no terminator, so one byte is kept back for the one added below.
  ssize_t n = readlink("/proc/self/exe", os, sizeof(os) - 1);
  if (n <= 0) {
    dst[0] = 0;
    return 0;
  }
  os[n] = 0;
  if (!PathFromOs(dst, chars, os)) {
    errno = ENAMETOOLONG;
    return 0;
  }
  return StrLen(dst);
}

void PathGetProgramFile(wchar* dst, unsigned chars) {
  ASSERTMSG(dst, "dst");
  ASSERTMSG(chars, "dstChars");
  // Read into a full-size buffer first, so that a short dst is reported by the second step and not
  // as a failure to find the program.
  wchar module[kWork];
  if (!OsGetModuleFileName(module, kWork)) {
    LogMsg(2, u"GetModuleName() failed %#x", unsigned(errno));
    dst[0] = 0;
    return;
  }
  if (!PathFromString(dst, module, chars)) {
    LogMsg(2, u"GetFullPathName() failed %#x", unsigned(ENAMETOOLONG));
    dst[0] = 0;
  }
}

void PathSetCurrentToProgramDir() {
  wchar dir[kWork];
  PathGetProgramDir(dir, kWork);
  // An empty folder leaves the current directory as it was.
  if (dir[0]) OsSetCurrentDirectory(dir);
}

namespace {

// The documents folder from the XDG user-dirs file: XDG_DOCUMENTS_DIR="$HOME/...".
// Returns the OS path, or an empty string.
std::string XdgDocumentsDir(const char* home) {
  std::string file;
  // A relative XDG_CONFIG_HOME is ignored, and the file is then looked for under the home folder's
  // .config.
  const char* config = getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') file = std::string(config) + "/user-dirs.dirs";
  else file = std::string(home) + "/.config/user-dirs.dirs";
  FILE* f = fopen(file.c_str(), "re");
  if (!f) return {};
  std::string result;
  char line[OS_PATH_BYTES];
  // The loop does not stop at the first hit, so the last usable line wins. Lines without the key,
  // without quotes or with a value that is not absolute are passed over.
  while (fgets(line, sizeof(line), f)) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    static const char kKey[] = "XDG_DOCUMENTS_DIR=";
    if (strncmp(p, kKey, sizeof(kKey) - 1) != 0) continue;
    p += sizeof(kKey) - 1;
    if (*p++ != '"') continue;
    const char* end = strchr(p, '"');
    if (!end) continue;
    std::string value(p, end);
    // With home "/home/me", "$HOME/Docs" becomes "/home/me/Docs": the five characters of the
    // variable are replaced and the rest, slash included, is kept.
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') result = value;
  }
  fclose(f);
  return result;
}

}  // namespace

bool OsGetPersonalFolder(wchar* dst) {
  ASSERT(dst);
  dst[0] = 0;
  const char* home = getenv("HOME");
  // HOME is required even when XDG_DOCUMENTS_DIR is set in the environment.
  if (!home || home[0] != '/') {
    errno = ENOENT;
    return false;
  }
  std::string dir;
  // The sources are tried in order: the environment, the user-dirs file, then "Documents" in the
  // home folder. The first absolute one is used.
  const char* env = getenv("XDG_DOCUMENTS_DIR");
  if (env && env[0] == '/') dir = env;
  if (dir.empty()) dir = XdgDocumentsDir(home);
  if (dir.empty()) dir = std::string(home) + "/Documents";
  wchar wide[kWork];
  if (!PathFromOs(wide, kWork, dir.c_str())) {
    errno = ENAMETOOLONG;
    return false;
  }
  // PATH_CREATE_SYSTEM_ERROR makes the result an errno value, which can be handed on as it is; 0
  // also covers a folder that was there already.
  unsigned result = PathCreateDirectory(wide, PATH_CREATE_PARENTS | PATH_CREATE_SYSTEM_ERROR);
  if (result) {
    errno = int(result);
    return false;
  }
  if (!PathFromString(dst, wide, MAX_PATH)) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

void GetPersonalDir(wchar* dst, unsigned dstChars) {
  ASSERTMSG(dst, "dst");
  ASSERTMSG(dstChars >= MAX_PATH, "chars>=MAX_PATH");
  // OsGetPersonalFolder writes up to MAX_PATH characters without knowing dstChars, hence the
  // assertion above. The separator is then added against the real size.
  if (!OsGetPersonalFolder(dst) || !AddSlash(dst, dstChars)) {
    LogMsg(2, u"GetPersonalDir() failed %#x", unsigned(errno));
    dst[0] = 0;
  }
}

unsigned OsGetTempPath(unsigned chars, wchar* dst) {
  ASSERT(dst || !chars);
  const char* tmp = getenv("TMPDIR");
  std::string dir = tmp && tmp[0] == '/' ? tmp : "/tmp";
  if (dir.back() != '/') dir += '/';
  wchar wide[kWork];
  if (!PathFromOs(wide, kWork, dir.c_str())) return 0;
  unsigned n = StrLen(wide);
  // The result tells both outcomes apart: "\tmp\" has 5 characters, so a buffer of 6 returns 5,
  // and a buffer of 5 returns 6 and is left untouched. This test also keeps a null dst with chars
  // 0 from being written.
  if (n >= chars) return n + 1;
  StrCopy(dst, wide, chars);
  return n;
}

void PathGetTempDir(wchar* dst, unsigned dstChars) {
  ASSERTMSG(dst, "dst");
  ASSERTMSG(dstChars, "dstChars");
  unsigned n = OsGetTempPath(dstChars, dst);
  // 0 means the folder could not be converted; dstChars or more means nothing was written. Both
  // take the fixed folder.
  if (!n || n >= dstChars) StrCopy(dst, u"\\tmp\\", dstChars);
}

// --- Directories and files

unsigned PathCreateDirectory(const wchar* path, unsigned flags) {
  ASSERTMSG(path, "path");
  // Selects the kind of number returned: an errno value or a PATH_CREATE_ result. Success is 0 in
  // both.
  bool systemErrors = flags & PATH_CREATE_SYSTEM_ERROR;
  wchar full[kWork];
  if (!PathFromString(full, path, kWork)) {
    return systemErrors ? unsigned(ENAMETOOLONG) : PATH_CREATE_FAILED;
  }
  // Cuts "\a\b\f.txt" to "\a\b\"; the separator left at the end is stripped from the OS form
  // below.
  if (flags & PATH_CREATE_FILE_PATH) *PathFindFileName(full) = 0;
  char os[OS_PATH_BYTES];
  if (!OsPath(os, full)) return systemErrors ? unsigned(ENAMETOOLONG) : PATH_CREATE_FAILED;
  // Strip trailing separators (but not the root).
  size_t length = strlen(os);
  while (length > 1 && os[length - 1] == '/') os[--length] = 0;
  if (flags & PATH_CREATE_PARENTS) {
    // Every prefix that ends at a separator below the root (or the network share).
    size_t start = 1;
    // For "//srv/share/a/b" the scan passes the separators at 5 and 11 and stops at 12, so
    // "//srv/share/a" is the first prefix to be created. A drive path starts after "C:/" in the
    // same way.
    if (full[0] == '\\' && full[1] == '\\') {
      start = 2;
      for (int shares = 0; shares < 2 && start < length; ++start) {
        if (os[start] == '/') ++shares;
      }
    } else if (full[0] && full[1] == ':') {
      start = 3;
    }
    for (size_t i = start; i < length; ++i) {
      if (os[i] != '/') continue;
      os[i] = 0;
      // The result is ignored on purpose: parents usually exist, and a parent that could not be
      // made shows up as the error of the final mkdir. The separator is put back before the next,
      // longer prefix.
      mkdir(os, 0777);
      os[i] = '/';
    }
  }
  int error = mkdir(os, 0777) == 0 ? 0 : errno;
  if (error == EEXIST) {
    struct stat st;
    // stat follows links, so a link to a folder counts as an existing folder. Anything else under
    // that name is reported as a file.
    if (stat(os, &st) == 0 && S_ISDIR(st.st_mode)) {
      if (!(flags & PATH_CREATE_EXISTING_FAILS)) return PATH_CREATE_OK;
      return systemErrors ? unsigned(EEXIST) : PATH_CREATE_EXISTS;
    }
    return systemErrors ? unsigned(EEXIST) : PATH_CREATE_IS_FILE;
  }
  if (systemErrors) return unsigned(error);
  if (!error) return PATH_CREATE_OK;
  if (error == EACCES || error == EPERM || error == EROFS) return PATH_CREATE_ACCESS;
  if (error == ENOTDIR) return PATH_CREATE_IS_FILE;  // a parent is a file
  return PATH_CREATE_FAILED;
}

// Removes the folder and, with PATH_REMOVE_PARENTS, goes up until a step fails. rmdir refuses a
// folder that still has entries, which is what ends the climb at the first parent in use. Nothing
// is reported to the caller.
void PathRemoveDirectory(const wchar* path, unsigned flags) {
  ASSERTMSG(path, "path");
  wchar full[kWork];
  if (!PathFromString(full, path, kWork)) return;
  if (flags & PATH_REMOVE_FILE_PATH) *PathFindFileName(full) = 0;
  char os[OS_PATH_BYTES];
  if (!OsPath(os, full)) return;
  size_t length = strlen(os);
  for (;;) {
    while (length > 1 && os[length - 1] == '/') os[--length] = 0;
    struct stat st;
    // lstat keeps a link to a folder from being taken for the folder; the walk ends there.
    if (lstat(os, &st) != 0 || !S_ISDIR(st.st_mode) || rmdir(os) != 0) return;
    if (!(flags & PATH_REMOVE_PARENTS)) return;
    // Finds the parent: in "/a/b/c" the first loop moves cut from 6 to 5, the second drops the
    // separator and leaves 4, "/a/b". The second loop stops at 1, so the root keeps its "/".
    size_t cut = length;
    while (cut > 0 && os[cut - 1] != '/') --cut;
    while (cut > 1 && os[cut - 1] == '/') --cut;
    if (cut == 0 || cut >= length) return;
    length = cut;
    os[length] = 0;
  }
}

bool PathDeleteFile(const wchar* path) { return OsDeleteFile(path); }

// Links are followed: a link to a folder and a dangling link both give false.
bool PathFileExists(const wchar* path) {
  ASSERTMSG(path, "path");
  char os[OS_PATH_BYTES];
  struct stat st;
  return OsPath(os, path) && stat(os, &st) == 0 && !S_ISDIR(st.st_mode);
}

uint64_t OsGetDiskFreeSpace(const wchar* path) {
  ASSERTMSG(path, "path");
  char os[OS_PATH_BYTES];
  struct statvfs vfs;
  if (!FullOsPath(os, path) || statvfs(os, &vfs) != 0) return 0;
  // Blocks free to an unprivileged caller: never more than the volume's free blocks.
  return uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize);
}

// --- Searches

namespace {

// '*' any run, '?' one character, over pattern[0, length).
bool Glob(const wchar* pattern, unsigned length, const wchar* name) {
  // Matches without recursion by remembering just the latest '*': on a mismatch that star takes
  // one more character and matching resumes behind it. An earlier star need not be revisited,
  // because the text between the two has already been matched at its earliest place.
  const wchar* p = pattern;
  const wchar* end = pattern + length;
  const wchar* n = name;
  const wchar* star = nullptr;  // pattern position after the last '*'
  const wchar* resume = nullptr;
  while (*n) {
    if (p < end && *p == '*') {
      while (p < end && *p == '*') ++p;
      star = p;
      resume = n;
    } else if (p < end && (*p == '?' || *p == *n)) {
      ++p;
      ++n;
    } else if (star) {
      // For "*b" and "abb" the first b uses up the pattern while a character is left; the star
      // then also takes that b, and the second one completes the match.
      p = star;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < end && *p == '*') ++p;
  return p == end;
}

}  // namespace

bool PathMatchWildcard(const wchar* pattern, const wchar* name) {
  ASSERT(pattern && name);
  unsigned length = StrLen(pattern);
  if (Glob(pattern, length, name)) return true;
  // A final ".*" also matches no extension at all ("*.*" matches every name), and
  // a final "." matches names without a dot.
  if (length >= 2 && pattern[length - 2] == '.' && pattern[length - 1] == '*') {
    // "*.*" fails on "README" for want of a dot; the retry with "*" matches it. Likewise "a.*"
    // matches "a".
    return Glob(pattern, length - 2, name);
  }
  // "*." matches "README" but not "a.txt".
  if (length >= 1 && pattern[length - 1] == '.' && !StrChr(name, u'.')) {
    return Glob(pattern, length - 1, name);
  }
  return false;
}

namespace {

// One folder entry as ReadFolder collects it, shared by the recursive search and by
// OsFindFirstFile. flags holds PATH_FIND_ bits and time is a file time.
struct Entry {
  std::string name;
  uint32_t flags;
  uint64_t size;
  uint64_t time;
  bool link;  // a directory reached through a link: reported, not searched
};

// The entries of one folder in name order; false (errno set) when it cannot be read.
bool ReadFolder(const char* os, std::vector<Entry>& entries) {
  DIR* dir = opendir(os);
  if (!dir) return false;
  int fd = dirfd(dir);
  while (dirent* e = readdir(dir)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    struct stat st;
    bool link = false;
    // An entry deleted since readdir returned it is left out, without failing the whole folder.
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      // Set for links to files too, which AttributesOf reports; Search asks for it only with
      // folders.
      link = true;
      struct stat target;
      if (fstatat(fd, e->d_name, &target, 0) == 0) st = target;  // a dangling link stays a link
    }
    Entry entry;
    entry.name = e->d_name;
    if (S_ISDIR(st.st_mode)) entry.flags = PATH_FIND_DIRS;
    else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) entry.flags = PATH_FIND_FILES;
    else entry.flags = PATH_FIND_FILES | PATH_FIND_SYSTEM;
    if (e->d_name[0] == '.') entry.flags |= PATH_FIND_HIDDEN;
    entry.size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
    entry.time = FileTimeOf(st.st_mtim);
    entry.link = link;
    entries.push_back(std::move(entry));
  }
  closedir(dir);
  // readdir gives no useful order. Names compare by bytes, so "B" comes before "a".
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return true;
}

// Hidden and system entries need their own flag in addition to the one for their kind: a pipe has
// FILES and SYSTEM, so a search for FILES alone leaves it out.
bool Allowed(uint32_t entryFlags, unsigned flags) {
  if ((entryFlags & PATH_FIND_HIDDEN) && !(flags & PATH_FIND_HIDDEN)) return false;
  if ((entryFlags & PATH_FIND_SYSTEM) && !(flags & PATH_FIND_SYSTEM)) return false;
  return (entryFlags & flags & (PATH_FIND_FILES | PATH_FIND_DIRS)) != 0;
}

// Works in two passes over one folder: first it reports the matches, then it descends, so a
// folder's own entries come before those of its subfolders. The entry list was read beforehand, so
// files that `found` creates or deletes in this folder do not disturb the walk. `pattern` is
// carried along just for the log.
void Search(const wchar* folder, unsigned folderLength, const wchar* filePart, unsigned flags,
            PathFindProc found, void* param, const wchar* pattern, unsigned depth) {
  wchar dir[kWork];
  StrCopy(dir, folder, folderLength + 1 < kWork ? folderLength + 1 : kWork);
  char os[OS_PATH_BYTES];
  // A pattern without a folder, such as "*.txt", searches the current directory.
  if (!OsPath(os, dir[0] ? dir : u".")) return;
  std::vector<Entry> entries;
  if (!ReadFolder(os, entries)) {
    if (errno != ENOENT && errno != ENOTDIR) {
      // Logging may change errno, which callers of PathFindFiles can still examine.
      int saved = errno;
      LogMsg(2, u"PathFindFiles(%s) failed %#x", pattern, unsigned(saved));
      errno = saved;
    }
    return;
  }
  for (const Entry& e : entries) {
    wchar name[kWork];
    if (!PathFromOs(name, kWork, e.name.c_str())) continue;
    if (!Allowed(e.flags, flags) || !PathMatchWildcard(filePart, name)) continue;
    PathFindRecord record;
    record.flags = e.flags;
    record.reserved = 0;
    record.size = e.size;
    record.lastWriteTime = e.time;
    // Counts the name, a separator and the terminator: with a folder of 200 characters a name of
    // 58 gives 260 and passes, one of 59 is skipped.
    unsigned needed = folderLength + StrLen(name) + 2;
    if (needed > MAX_PATH) continue;  // a cut path would name another file
    PathCombine(record.path, dir, name, MAX_PATH);
    found(record, param);
  }
  // The depth limit bounds the recursion, whose frames hold several path buffers each.
  if (!(flags & PATH_FIND_RECURSE) || depth >= 256) return;
  for (const Entry& e : entries) {
    // Folders are entered whether or not their own name matched or folders were asked for. Linked
    // ones are left out, since a link to a parent would make the walk circle.
    if (!(e.flags & PATH_FIND_DIRS) || e.link) continue;
    if ((e.flags & PATH_FIND_HIDDEN) && !(flags & PATH_FIND_HIDDEN)) continue;
    wchar name[kWork];
    wchar sub[kWork];
    if (!PathFromOs(name, kWork, e.name.c_str())) continue;
    PathCombine(sub, dir, name, kWork);
    // The next level expects its folder with the separator at the end, as PathForEachFile passes
    // it.
    if (!AddSlash(sub, kWork)) continue;
    Search(sub, StrLen(sub), filePart, flags, found, param, pattern, depth + 1);
  }
}

}  // namespace

void PathForEachFile(const wchar* pattern, unsigned flags, PathFindProc found, void* param) {
  ASSERT(pattern && found);
  // The doubled star just switches recursion on; when matching names, Glob treats a run of stars
  // as one.
  if (StrStr(pattern, u"**")) flags |= PATH_FIND_RECURSE;
  const wchar* filePart = PathFindFileName(pattern);
  // The folder part is passed as a length into the pattern, so the pattern need not be copied or
  // changed here.
  Search(pattern, unsigned(filePart - pattern), filePart, flags, found, param, pattern, 0);
}

void PathFindFiles(TArray<PathFindRecord>* array, const wchar* pattern, unsigned flags) {
  ASSERT(array);
  // Raised before the first Add, so that a large folder does not make the array grow in tiny
  // steps.
  if (array->m_chunk < 64) array->m_chunk = 64;
  PathForEachFile(
      pattern, flags,
      [](const PathFindRecord& record, void* param) {
        static_cast<TArray<PathFindRecord>*>(param)->Add(record);
      },
      array);
}

// --- Single instance

namespace {

// Guards the held descriptor, its title and s_listening. It is not recursive, and HoldsTitle,
// DupHeldFile and ListenForRaise take it themselves, so they must be called without it.
std::mutex s_instanceLock;
// The open descriptor is what holds the title: the lock goes with it when the process ends,
// however it ends. -1 while no title is held.
int s_instanceFd = -1;
std::string s_instanceTitle;
// Atomic because the wait reads them without the lock; OsCheckSingleInstance copies both once, so
// a change affects later checks.
std::atomic<unsigned> s_waitStepMs{250};
std::atomic<unsigned> s_waitTotalMs{60000};

// "ZT-Mutex-Window-<title>" with the title made file-name safe, at most 255 bytes.
std::string InstanceFile(const wchar* title) {
  // The runtime folder is used only when its path is absolute. Copies must arrive at the same
  // folder to see each other's lock.
  const char* dir = getenv("XDG_RUNTIME_DIR");
  std::string folder = dir && dir[0] == '/' ? dir : DataDirGetOs();
  char name[1024];
  StrWideToAnsi(name, title, sizeof(name));
  std::string file = "ZT-Mutex-Window-";
  for (const char* p = name; *p && file.size() < 255; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Separators and control characters become "_", so a title "a/b" names the file
    // "ZT-Mutex-Window-a_b" and cannot lead into another folder.
    file += c < 0x20 || c == 0x7F || c == '/' || c == '\\' ? '_' : char(c);
  }
  while (file.size() > 255) file.pop_back();
  // Never end inside a UTF-8 sequence.
  while ((static_cast<unsigned char>(file.back()) & 0xC0) == 0x80) file.pop_back();
  if (static_cast<unsigned char>(file.back()) >= 0xC0) file.pop_back();
  return folder + "/" + file;
}

// Raise requests: the holder of a title listens on an abstract local datagram
// socket named after its lock file's identity; a later copy sends to it.
std::atomic<OsRaiseProc> s_raiseProc{nullptr};
std::vector<std::string> s_listening;  // names listened on (s_instanceLock)

// Both sides compute the address from the lock file they opened, so holder and later copy agree on
// it without exchanging anything.
bool RaiseAddress(int lockFd, sockaddr_un* address, socklen_t* length) {
  struct stat st;
  if (fstat(lockFd, &st) != 0) return false;
  char name[64];
  int chars = snprintf(name, sizeof(name), "ZT-Raise-%llx-%llx",
                       static_cast<unsigned long long>(st.st_dev),
                       static_cast<unsigned long long>(st.st_ino));
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  // An abstract name has no terminator: its extent comes from the length, so bind and sendto must
  // pass the same one. The name leaves no file behind and disappears with its socket.
  memcpy(address->sun_path + 1, name, size_t(chars));  // sun_path[0] 0: abstract
  *length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(chars));
  return true;
}

// Starts the holder's listener once per lock file; each request (the bytes say
// nothing) calls the raise procedure on the listener's own thread.
void ListenForRaise(int lockFd) {
  sockaddr_un address;
  socklen_t length;
  if (!RaiseAddress(lockFd, &address, &length)) return;
  std::string name(address.sun_path + 1, size_t(length) - offsetof(sockaddr_un, sun_path) - 1);
  {
    std::lock_guard<std::mutex> lock(s_instanceLock);
    // The name is entered under the same lock as the test, so two threads cannot both start a
    // listener for one lock file.
    if (std::find(s_listening.begin(), s_listening.end(), name) != s_listening.end()) return;
    s_listening.push_back(name);
  }
  int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0 || bind(sock, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    LogMsgA(1, "Single instance: a later copy cannot ask this one to the front (%s)",
            strerror(errno));
    if (sock >= 0) close(sock);
    return;
  }
  // Lives with the process: it only waits for requests.
  std::thread([sock] {
    pthread_setname_np(pthread_self(), "InstanceRaise");
    for (;;) {
      char byte[16];
      ssize_t got = recv(sock, byte, sizeof(byte), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      // The procedure is loaded anew for each request, so one set later takes effect, and a
      // request that arrives before that is dropped. It runs on this thread, not on the window's.
      if (OsRaiseProc proc = s_raiseProc.load()) proc();
    }
    close(sock);
  }).detach();
}

// pread takes an explicit offset, which matters because duplicated descriptors share one file
// position. An empty file, as a new holder leaves it, reads as not shown.
bool HolderShown(int fd) {
  char mark = 0;
  return pread(fd, &mark, 1, 0) == 1 && mark == '1';
}

// Whether this process holds the title already (another of its threads may have
// taken it meanwhile).
bool HoldsTitle(const char* name) {
  std::lock_guard<std::mutex> lock(s_instanceLock);
  return s_instanceFd >= 0 && s_instanceTitle == name;
}

// A descriptor of the held lock file that stays valid without the lock, so its
// reads and writes need not hold s_instanceLock; -1 when nothing is held.
int DupHeldFile() {
  // The duplicate refers to the same open file, so closing it does not release the lock while
  // s_instanceFd is open. The caller must close it.
  std::lock_guard<std::mutex> lock(s_instanceLock);
  return s_instanceFd >= 0 ? fcntl(s_instanceFd, F_DUPFD_CLOEXEC, 0) : -1;
}

}  // namespace

// The wait for another holder runs without s_instanceLock: the other calls stay
// answered while this one sleeps.
unsigned OsCheckSingleInstance(const wchar* title, bool* timedOut) {
  ASSERT(title);
  ASSERT(timedOut);
  *timedOut = false;
  char name[1024];
  StrWideToAnsi(name, title, sizeof(name));
  // Needed before the lock is tried: a second open of the file conflicts with the lock even within
  // one process, so asking again would wait for itself.
  if (HoldsTitle(name)) return 0;
  std::string file = InstanceFile(title);
  // Opening must not truncate, since the file may carry the current holder's mark. Close-on-exec
  // keeps a started program from inheriting the lock.
  int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    LogMsg(2, u"CreateMutexA() failed with GetLastError() %x", unsigned(errno));
    LogMsg(2, u"OpenMutexA() failed with GetLastError() %x", unsigned(errno));
    *timedOut = true;
    return 1;
  }
  unsigned step = s_waitStepMs;
  unsigned total = s_waitTotalMs;
  // Rounded up: 60000 by 250 gives 240 sleeps and 241 attempts, 250 by 100 gives 3 sleeps. A step
  // of 0 means a single attempt.
  unsigned rounds = step ? (total + step - 1) / step : 0;
  for (unsigned round = 0;; ++round) {
    // Non-blocking, so that the loop can look at the mark and the time limit between attempts.
    // Success also covers a file left by a holder that has ended.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // Ours: a new holder starts without the window mark.
      if (ftruncate(fd, 0) != 0) {
        // The mark is only a hint for later checks; the lock is what counts.
      }
      int previous;
      {
        std::lock_guard<std::mutex> lock(s_instanceLock);
        // Taking a new title gives up the former one. The old descriptor is swapped out under the
        // lock and closed after it, so that other threads see either the old pair of descriptor
        // and title or the new one.
        previous = s_instanceFd;
        s_instanceFd = fd;
        s_instanceTitle = name;
      }
      if (previous >= 0) close(previous);
      // Called after the lock is released, because it takes s_instanceLock itself.
      ListenForRaise(fd);
      return 0;
    }
    // Any other error will not pass by waiting; it ends the loop and is reported like a timeout.
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    // The mark is read again in each round, so a holder that shows its window during the wait ends
    // it early. The second test catches another thread of this process that took the title
    // meanwhile, for which the answer is 0.
    if (HolderShown(fd) || HoldsTitle(name)) {
      close(fd);
      return HoldsTitle(name) ? 0 : 1;
    }
    // Tested after the attempt, so the last sleep is still followed by one more try for the lock.
    if (round >= rounds) break;
    usleep(step * 1000);
  }
  close(fd);
  *timedOut = true;
  return 1;
}

// Writes one byte at the start of the lock file, which HolderShown reads in the other copies.
// Without a held title it does nothing.
void OsSingleInstanceSetShown(bool shown) {
  int fd = DupHeldFile();
  if (fd < 0) return;
  char mark = shown ? '1' : '0';
  if (pwrite(fd, &mark, 1, 0) != 1) {
    // Without the mark a second instance waits for this one instead of giving up at once.
  }
  close(fd);
}

bool OsSingleInstanceIsShown() {
  int fd = DupHeldFile();
  if (fd < 0) return false;
  bool shown = HolderShown(fd);
  close(fd);
  return shown;
}

void OsSingleInstanceSetRaiseProc(OsRaiseProc proc) { s_raiseProc = proc; }

bool OsSingleInstanceRaiseHolder(const wchar* title) {
  ASSERT(title);
  std::string file = InstanceFile(title);
  // Opened without O_CREAT: a missing lock file means there is no holder to ask, and asking must
  // not create one.
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  sockaddr_un address;
  socklen_t length;
  bool known = RaiseAddress(fd, &address, &length);
  close(fd);
  if (!known) return false;
  int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return false;
  const char request = 'R';
  // Fails when nobody listens at the address, as with a lock file whose holder has ended. Success
  // means the request was delivered, not that the window has been raised.
  bool sent = sendto(sock, &request, 1, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
                     length) == 1;
  close(sock);
  return sent;
}

void OsSingleInstanceSetWait(unsigned stepMs, unsigned totalMs) {
  s_waitStepMs = stepMs;
  s_waitTotalMs = totalMs;
}

// --- Wrappers

bool OsCreateDirectory(const wchar* path) {
  ASSERT(path);
  char os[OS_PATH_BYTES];
  if (!OsPath(os, path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  // Creates one level; a missing parent is an error here, unlike PathCreateDirectory with
  // PATH_CREATE_PARENTS. The mode is reduced by the process's umask.
  return mkdir(os, 0777) == 0;
}

bool OsRemoveDirectory(const wchar* path) {
  ASSERT(path);
  char os[OS_PATH_BYTES];
  if (!OsPath(os, path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  return rmdir(os) == 0;
}

bool OsDeleteFile(const wchar* path) {
  ASSERTMSG(path, "path");
  char os[OS_PATH_BYTES];
  if (!OsPath(os, path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  struct stat st;
  // Folders are refused with a definite error. lstat looks at the link itself, so a link to a
  // folder is deleted like a file and its target stays.
  if (lstat(os, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  return unlink(os) == 0;
}

bool OsMoveFile(const wchar* from, const wchar* to) {
  ASSERT(from && to);
  char a[OS_PATH_BYTES];
  char b[OS_PATH_BYTES];
  if (!OsPath(a, from) || !OsPath(b, to)) {
    errno = ENAMETOOLONG;
    return false;
  }
  // The kernel tests for the target and renames in one step. Other errors, such as EXDEV for a
  // move between file systems, go back to the caller; nothing is copied.
  if (renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename.
  struct stat st;
  // lstat makes a dangling link count as existing, where stat would miss it and the rename would
  // replace it.
  if (lstat(b, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(a, b) == 0;
}

unsigned OsGetCurrentDirectory(unsigned chars, wchar* dst) {
  char os[OS_PATH_BYTES];
  if (!getcwd(os, sizeof(os))) return 0;
  wchar wide[kWork];
  if (!PathFromOs(wide, kWork, os)) return 0;
  unsigned n = StrLen(wide);
  // n leaves out the terminator, so n equal to chars is already too long, and the needed size is n
  // + 1.
  if (n >= chars) return n + 1;
  StrCopy(dst, wide, chars);
  return n;
}

bool OsSetCurrentDirectory(const wchar* dir) {
  ASSERTMSG(dir, "dir");
  char os[OS_PATH_BYTES];
  if (!OsPath(os, dir)) {
    errno = ENAMETOOLONG;
    return false;
  }
  return chdir(os) == 0;
}

uint32_t OsGetFileAttributes(const wchar* path) {
  ASSERT(path);
  char os[OS_PATH_BYTES];
  struct stat st;
  if (!OsPath(os, path) || lstat(os, &st) != 0) return INVALID_FILE_ATTRIBUTES;
  uint32_t attributes = 0;
  // A link to a folder gets both the link and the directory attribute, and the write permission
  // below is the target's. A dangling link keeps its own data and counts as neither directory nor
  // system.
  if (S_ISLNK(st.st_mode)) {
    attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    struct stat target;
    if (stat(os, &target) == 0) st = target;
  }
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) attributes |= FILE_ATTRIBUTE_SYSTEM;
  if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  const wchar* name = PathFindFileName(path);
  // Taken from the path's text, since Linux keeps no hidden attribute in the file.
  if (name[0] == '.') attributes |= FILE_ATTRIBUTE_HIDDEN;
  // NORMAL stands alone: it is returned just when no other attribute applies, so a valid result is
  // not 0.
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

bool OsSetFileAttributes(const wchar* path, uint32_t attributes) {
  ASSERT(path);
  char os[OS_PATH_BYTES];
  struct stat st;
  if (!OsPath(os, path) || stat(os, &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  // Setting read-only takes write permission from everyone, clearing it gives it back to the owner
  // alone: 0666 becomes 0444 and then 0644.
  if (attributes & FILE_ATTRIBUTE_READONLY) mode &= mode_t(~(S_IWUSR | S_IWGRP | S_IWOTH));
  else mode |= S_IWUSR;
  return chmod(os, mode) == 0;
}

unsigned OsGetFullPathName(const wchar* path, unsigned chars, wchar* dst, wchar** filePart) {
  ASSERT(path);
  wchar full[kWork];
  if (!PathFromString(full, path, kWork)) return 0;
  unsigned n = StrLen(full);
  if (n >= chars) return n + 1;
  StrCopy(dst, full, chars);
  if (filePart) {
    // A path that ends with a separator has no file part, and *filePart becomes null. When dst is
    // too small the function has returned before this, and *filePart is untouched.
    wchar* name = PathFindFileName(dst);
    *filePart = *name ? name : nullptr;
  }
  return n;
}

bool OsGetFileId(const wchar* path, OsFileId* id) {
  char osPath[4096];
  struct stat st;
  // stat follows links, so a link and its target give the same identity. The device is needed as
  // well because inode numbers repeat between file systems.
  if (!path || !*path || !PathToOs(osPath, sizeof(osPath), path) || stat(osPath, &st) != 0 ||
      !S_ISREG(st.st_mode))
    return false;
  *id = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
  return true;
}

// --- Create file and find first / next

int OsCreateFile(const wchar* path, uint32_t access, uint32_t disposition) {
  ASSERT(path);
  char os[OS_PATH_BYTES];
  if (!OsPath(os, path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int flags = O_CLOEXEC;
  bool read = access & OS_GENERIC_READ, write = access & OS_GENERIC_WRITE;
  // Access without either bit opens for reading, as Linux has no open mode without access that
  // fits here.
  flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case OS_CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    // CREATE_ALWAYS empties an existing file, while OPEN_ALWAYS below keeps its contents.
    case OS_CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OS_OPEN_EXISTING: break;
    case OS_OPEN_ALWAYS: flags |= O_CREAT; break;
    case OS_TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default:
      errno = EINVAL;
      return -1;
  }
  // Truncating needs write access, as in the system call.
  if ((flags & O_TRUNC) && !write) {
    errno = EACCES;
    return -1;
  }
  int fd;
  // An open interrupted by a signal is repeated, so callers do not see EINTR.
  do {
    fd = open(os, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A snapshot: OsFindFirstFile fills the list completely, so changes in the folder afterwards do
// not appear. `next` is the index of the entry to hand out next.
struct OsFind {
  std::vector<OsFindData> entries;
  size_t next = 0;
};

namespace {

// The bits are combined: a link to a folder gives 0x10 and 0x400, together 0x410.
uint32_t AttributesOf(const Entry& e) {
  uint32_t attributes = 0;
  if (e.flags & PATH_FIND_DIRS) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (e.flags & PATH_FIND_SYSTEM) attributes |= FILE_ATTRIBUTE_SYSTEM;
  if (e.flags & PATH_FIND_HIDDEN) attributes |= FILE_ATTRIBUTE_HIDDEN;
  if (e.link) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

}  // namespace

OsFind* OsFindFirstFile(const wchar* pattern, OsFindData* data) {
  ASSERT(pattern && data);
  const wchar* filePart = PathFindFileName(pattern);
  wchar dir[kWork];
  unsigned folderLength = unsigned(filePart - pattern);
  // The size includes the terminator: "a\*.txt" has a folder part of 2 characters, so 3 are
  // allowed and dir becomes "a\".
  StrCopy(dir, pattern, folderLength + 1 < kWork ? folderLength + 1 : kWork);
  char os[OS_PATH_BYTES];
  if (!OsPath(os, dir[0] ? dir : u".")) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  std::vector<Entry> entries;
  if (!ReadFolder(os, entries)) return nullptr;
  auto* find = new OsFind;
  for (const Entry& e : entries) {
    OsFindData found{};
    // A name that does not fit in the record is left out instead of being cut to a name that does
    // not exist.
    if (!PathFromOs(found.fileName, MAX_PATH, e.name.c_str())) continue;
    if (!PathMatchWildcard(filePart, found.fileName)) continue;
    found.attributes = AttributesOf(e);
    found.lastWriteTime = e.time;
    found.size = e.size;
    find->entries.push_back(found);
  }
  // The first entry is taken by the same call as the later ones, which also sets ENOENT when
  // nothing matched. On success the search belongs to the caller, who ends it with OsFindClose.
  if (!OsFindNextFile(find, data)) {
    delete find;
    return nullptr;
  }
  return find;
}

bool OsFindNextFile(OsFind* find, OsFindData* data) {
  ASSERT(find && data);
  if (find->next >= find->entries.size()) {
    errno = ENOENT;
    return false;
  }
  *data = find->entries[find->next++];
  return true;
}

void OsFindClose(OsFind* find) { delete find; }
