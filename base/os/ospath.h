// The OS path layer: the system keeps its paths as wide text with "\" as the
// separator ("/" is accepted everywhere); this layer splits and composes them,
// makes full and relative paths, and performs what needs the file system
// (directories, searches, special folders, free space, the single-instance
// check). A full path on Linux begins with "\" (the root): "\home\me\file".
// Every OS call takes the path's OS form (PathToOs): UTF-8, "/" separators.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

template <class T>
class TArray;

constexpr unsigned MAX_PATH = 260;          // the program's own path buffers
constexpr unsigned PATH_COMPONENT_CHARS = 256;  // PathSplit's component buffers
constexpr unsigned OS_PATH_BYTES = 4096;    // PATH_MAX: the OS side's buffers

inline bool PathIsSlash(wchar c) { return c == '\\' || c == '/'; }

// --- OS form
// The OS form of a wide path: UTF-8 (the ANSI text), every "\" turned into "/".
// False, with dst emptied, when it does not fit in dstBytes.
bool PathToOs(char* dst, unsigned dstBytes, const wchar* path);
// The wide form of an OS path ("/" becomes "\"); false and dst emptied when it
// does not fit.
bool PathFromOs(wchar* dst, unsigned dstChars, const char* osPath);

// --- Text only
// True for an empty path and for any path that neither begins with a separator
// nor has ':' as its second character.
bool PathIsRelative(const wchar* path);
// After the last separator or ':' (and never inside a network root "\\srv\share").
const wchar* PathFindFileName(const wchar* path);
// The last '.' of the file name, else the terminator.
const wchar* PathFindExt(const wchar* path);
inline wchar* PathFindFileName(wchar* path) {
  return const_cast<wchar*>(PathFindFileName(static_cast<const wchar*>(path)));
}
inline wchar* PathFindExt(wchar* path) {
  return const_cast<wchar*>(PathFindExt(static_cast<const wchar*>(path)));
}
// Composes drive, folder, name and extension (each may be null) into dst, turning
// "/" into "\": a "\" follows a non-empty folder that lacks one, one leading
// separator of the name is dropped, a "." precedes an extension that lacks one.
// Cut to dstChars, always terminated. dst must be none of the parts.
void PathMake(wchar* dst, unsigned dstChars, const wchar* drive, const wchar* dir,
              const wchar* name, const wchar* ext);
// Splits a path: the drive is a network root ("\\server\share") or "X:"; the
// folder runs to and including the last separator; the extension is the text
// from the last '.' after the last separator; the name is what lies between.
// Each output (any may be null) takes PATH_COMPONENT_CHARS characters.
void PathSplit(const wchar* path, wchar* drive, wchar* dir, wchar* name, wchar* ext);

// Where PathSplit's components lie in a path: [0, dir) drive, [dir, name)
// folder, [name, ext) name, [ext, end) extension.
struct PathParts {
  unsigned dir;
  unsigned name;
  unsigned ext;
  unsigned end;
};
PathParts PathSplitParts(const wchar* path);
// PathMake from counted parts (each may be empty), for callers that keep
// PathSplitParts offsets instead of copying components out.
void PathMakeFromParts(wchar* dst, unsigned dstChars, const wchar* drive, unsigned driveLength,
                       const wchar* dir, unsigned dirLength, const wchar* name,
                       unsigned nameLength, const wchar* ext, unsigned extLength);

// The full path of src against the current directory, by text: "." and ".."
// folded, repeated separators merged, no link followed, no file needed. dst may be
// src. False, with dst emptied, when the current directory cannot be read or the
// result does not fit.
bool PathFromString(wchar* dst, const wchar* src, unsigned dstChars);
// The full path of `path` taken relative to baseDir (which must be an existing
// folder), by text: the process's current directory is neither used for a
// relative path under baseDir nor changed. False and dst emptied otherwise.
bool GetDir(wchar* dst, const wchar* path, unsigned dstChars, const wchar* baseDir);

// The relative path from the folder of `from` (from itself with fromFlags
// PATH_REL_FOLDER) to `to`: "..\" for each folder to climb, "." when none, then
// the rest of `to`. Components compare exactly (Linux names are case-sensitive).
// False, with dst emptied, when the paths share no root or the result does not fit.
enum : unsigned { PATH_REL_FOLDER = 2 };
bool PathMakeRelative(wchar* dst, unsigned fromFlags, const wchar* from, unsigned toFlags,
                      const wchar* to, unsigned dstChars);

// --- The program and special folders
// The full path of the program's executable; empty on failure (logged).
void PathGetProgramFile(wchar* dst, unsigned chars);
// Makes the program's folder the current directory.
void PathSetCurrentToProgramDir();
// The user's documents folder (XDG), created when missing, with a trailing "\";
// dstChars at least MAX_PATH. Empty on failure (logged).
void GetPersonalDir(wchar* dst, unsigned dstChars);
// The temporary folder ($TMPDIR, else "/tmp/") with a trailing "\"; "\tmp\" when
// it cannot be read or does not fit.
void PathGetTempDir(wchar* dst, unsigned dstChars);

// --- Directories and files
enum : unsigned {
  PATH_CREATE_PARENTS = 1,        // create missing parents
  PATH_CREATE_EXISTING_FAILS = 2, // an existing directory is an error
  PATH_CREATE_SYSTEM_ERROR = 4,   // return the system error (errno) instead of a result
  PATH_CREATE_FILE_PATH = 8,      // the path names a file: use its folder
};
enum : unsigned {
  PATH_CREATE_OK = 0,
  PATH_CREATE_FAILED = 1,
  PATH_CREATE_ACCESS = 2,
  PATH_CREATE_IS_FILE = 3,
  PATH_CREATE_EXISTS = 4,
};
unsigned PathCreateDirectory(const wchar* path, unsigned flags);
enum : unsigned {
  PATH_REMOVE_PARENTS = 1,  // also remove the parents that become empty
  PATH_REMOVE_FILE_PATH = 8,
};
void PathRemoveDirectory(const wchar* path, unsigned flags);
bool PathDeleteFile(const wchar* path);
// True for an existing entry that is not a directory.
bool PathFileExists(const wchar* path);
// The identity of an existing regular file (its device and inode), to tell
// whether two paths name one file. False when the path names no regular file.
struct OsFileId {
  uint64_t device;
  uint64_t inode;
  bool operator==(const OsFileId&) const = default;
};
bool OsGetFileId(const wchar* path, OsFileId* id);
// Free bytes for the caller on the volume holding path; 0 on failure.
uint64_t OsGetDiskFreeSpace(const wchar* path);

// --- Searches
enum : unsigned {
  PATH_FIND_FILES = 1,
  PATH_FIND_DIRS = 2,
  PATH_FIND_HIDDEN = 4,  // names beginning with "."
  PATH_FIND_SYSTEM = 8,  // entries that are neither files nor folders (devices, pipes, sockets)
  PATH_FIND_RECURSE = 0x10,
};
// One found entry. flags: PATH_FIND_FILES, PATH_FIND_DIRS, PATH_FIND_HIDDEN,
// PATH_FIND_SYSTEM; the time is the last write as a file time (100 ns since 1601).
struct PathFindRecord {
  uint32_t flags;
  uint32_t reserved;
  uint64_t size;
  uint64_t lastWriteTime;
  wchar path[MAX_PATH];
};
// Calls `found` for every entry that matches the pattern's file part (Windows
// wildcards: '*' any run, '?' one character, "*.*" every name, "**" like '*' and
// searching the subfolders too) in the pattern's folder, in name order, then
// searches the subfolders when asked. "." and ".." are never reported; folders
// reached through a link are reported but not searched. An entry whose full path
// does not fit in MAX_PATH is skipped.
using PathFindProc = void (*)(const PathFindRecord& record, void* param);
void PathForEachFile(const wchar* pattern, unsigned flags, PathFindProc found, void* param);
// Appends the found records to the array (its growth step raised to at least 64).
// A failure other than a missing folder is logged; errno stays set.
void PathFindFiles(TArray<PathFindRecord>* array, const wchar* pattern, unsigned flags);
// Whether a name matches a Windows wildcard pattern (case-sensitive).
bool PathMatchWildcard(const wchar* pattern, const wchar* name);

// --- Single instance
// 0 when this is the only instance of the program with this title, 1 when another
// holds it. The title is held by an exclusive lock on "ZT-Mutex-Window-<title>"
// in $XDG_RUNTIME_DIR (else the data folder). When the holder has marked its
// window shown, the answer is 1 at once; otherwise the check waits for the holder
// up to 60 s (250 ms steps): a holder that ends frees the title (0); else
// timedOut is set and the answer is 1.
unsigned OsCheckSingleInstance(const wchar* title, bool* timedOut);
// The holder marks (or clears) "window shown" for later checks.
void OsSingleInstanceSetShown(bool shown);
// True when this process holds a title and has marked its window shown.
bool OsSingleInstanceIsShown();
// A later copy asks the holder of the title to bring its window to the front:
// true when the request reached the holder. The holder gets it on a thread of
// its own, which calls the raise procedure (the window layer sets it; until
// then requests are dropped).
bool OsSingleInstanceRaiseHolder(const wchar* title);
using OsRaiseProc = void (*)();
void OsSingleInstanceSetRaiseProc(OsRaiseProc proc);
// Test seam: the wait's step and total in milliseconds (250 and 60000).
void OsSingleInstanceSetWait(unsigned stepMs, unsigned totalMs);

// --- Wrappers of the system's file-system calls with wide paths. Results follow
// the Windows calls they stand for; failures leave errno set.
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
enum : uint32_t {
  FILE_ATTRIBUTE_READONLY = 0x1,
  FILE_ATTRIBUTE_HIDDEN = 0x2,
  FILE_ATTRIBUTE_SYSTEM = 0x4,
  FILE_ATTRIBUTE_DIRECTORY = 0x10,
  FILE_ATTRIBUTE_NORMAL = 0x80,
  FILE_ATTRIBUTE_REPARSE_POINT = 0x400,
};
bool OsCreateDirectory(const wchar* path);
bool OsRemoveDirectory(const wchar* path);
bool OsDeleteFile(const wchar* path);
// Fails when `to` exists.
bool OsMoveFile(const wchar* from, const wchar* to);
// The current directory: its length when it fits in chars, else the size needed
// (terminator included) with dst untouched; 0 on failure.
unsigned OsGetCurrentDirectory(unsigned chars, wchar* dst);
bool OsSetCurrentDirectory(const wchar* dir);
uint32_t OsGetFileAttributes(const wchar* path);
// Only FILE_ATTRIBUTE_READONLY has a meaning here (the owner's write permission).
bool OsSetFileAttributes(const wchar* path, uint32_t attributes);
// PathFromString with the Windows call's results: the length, or the size needed
// when it does not fit, 0 on failure; *filePart (if given) at the file name.
unsigned OsGetFullPathName(const wchar* path, unsigned chars, wchar* dst, wchar** filePart);
unsigned OsGetModuleFileName(wchar* dst, unsigned chars);
unsigned OsGetTempPath(unsigned chars, wchar* dst);
bool OsGetPersonalFolder(wchar* dst);  // MAX_PATH characters

// Creates or opens a file. access: OS_GENERIC_READ and/or OS_GENERIC_WRITE;
// disposition numbered as the Windows call does. Returns a descriptor
// (close-on-exec), or -1 with errno set (EEXIST for CREATE_NEW on an existing
// file, ENOENT for OPEN_EXISTING or TRUNCATE_EXISTING on a missing one).
enum : uint32_t {
  OS_GENERIC_READ = 0x80000000,
  OS_GENERIC_WRITE = 0x40000000,
};
enum : uint32_t {
  OS_CREATE_NEW = 1,
  OS_CREATE_ALWAYS = 2,
  OS_OPEN_EXISTING = 3,
  OS_OPEN_ALWAYS = 4,
  OS_TRUNCATE_EXISTING = 5,
};
int OsCreateFile(const wchar* path, uint32_t access, uint32_t disposition);

// A search of one folder, one entry per call: the entries whose names match the
// pattern's file part ('*' and '?', case-sensitive), in name order, "." and ".."
// left out. attributes as OsGetFileAttributes gives them; the time is the last
// write as a file time.
struct OsFindData {
  uint32_t attributes;
  uint64_t lastWriteTime;
  uint64_t size;
  wchar fileName[MAX_PATH];
};
struct OsFind;
// The first entry and the search, or null (errno: ENOENT when nothing matches).
OsFind* OsFindFirstFile(const wchar* pattern, OsFindData* data);
// The next entry; false (errno ENOENT) when there are no more.
bool OsFindNextFile(OsFind* find, OsFindData* data);
void OsFindClose(OsFind* find);
