// Paths by text: the OS form, splitting and composing, full and relative paths.
#include "base/os/ospath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/os/osstr.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"

namespace {

// Working buffers of the full-path functions hold any OS path.
constexpr unsigned kWork = OS_PATH_BYTES;

// Length of a path's drive part: a network root "\\server\share" or "X:".
unsigned DriveLength(const wchar* p) {
  // "\\server\share\x" gives 14, the separator after the share not counted; a bare "\\server"
  // gives its whole length, 8.
  if (PathIsSlash(p[0]) && PathIsSlash(p[1])) {
    unsigned i = 2;
    while (p[i] && !PathIsSlash(p[i])) ++i;  // server
    if (p[i]) {
      ++i;
      while (p[i] && !PathIsSlash(p[i])) ++i;  // share
    }
    return i;
  }
  if (p[0] && !PathIsSlash(p[0]) && p[1] == ':') return 2;
  return 0;
}

// A counted piece of text that needs no terminator. Length 0 means the part is absent, and text
// may then be null.
struct Text {
  const wchar* text;
  unsigned length;
};

Text Whole(const wchar* s) { return {s, s ? StrLen(s) : 0}; }

// Appends to a bounded buffer, turning "/" into "\"; remembers a cut.
struct Writer {
  // The next place to write. It never passes last, so there is always room for the terminator the
  // user of the Writer adds.
  wchar* p;
  wchar* last;  // where the terminator goes at the latest
  bool cut = false;
  void Put(wchar c) {
    if (p < last) *p++ = c == '/' ? '\\' : c;
    else cut = true;
  }
  void Put(const wchar* s, unsigned n) {
    for (unsigned i = 0; i < n; ++i) Put(s[i]);
  }
  void Put(const char* ascii) {
    for (; *ascii; ++ascii) Put(wchar(*ascii));
  }
};

// Joins the parts and supplies what is missing between them: "C:", "a/b", "\f", "txt" become
// "C:\a\b\f.txt". The drive must not end in a separator. A result that is too long is cut and
// still terminated, so dstChars must be at least 1.
void MakeParts(wchar* dst, unsigned dstChars, Text drive, Text dir, Text name, Text ext) {
  Writer w{dst, dst + dstChars - 1};
  if (drive.length) {
    ASSERTMSG(!PathIsSlash(drive.text[drive.length - 1]), "!IsSlash(path[-1])");
    w.Put(drive.text, drive.length);
  }
  if (dir.length) {
    w.Put(dir.text, dir.length);
    if (!PathIsSlash(dir.text[dir.length - 1])) w.Put('\\');
  }
  if (name.length) {
    unsigned skip = PathIsSlash(name.text[0]) ? 1 : 0;
    w.Put(name.text + skip, name.length - skip);
  }
  if (ext.length) {
    if (ext.text[0] != '.') w.Put('.');
    w.Put(ext.text, ext.length);
  }
  *w.p = 0;
}

// A null out means the caller does not want this part. Longer parts are cut, so a buffer of
// PATH_COMPONENT_CHARS is always enough.
void CopyPart(wchar* out, const wchar* s, unsigned n) {
  if (!out) return;
  if (n > PATH_COMPONENT_CHARS - 1) n = PATH_COMPONENT_CHARS - 1;
  memcpy(out, s, n * sizeof(wchar));
  out[n] = 0;
}

// Folds a path into out: root, then components with "." dropped and ".." taking
// the previous one away (never the root). `base`, when given, is an absolute
// path that a relative `path` continues.
bool Fold(wchar* out, unsigned cap, const wchar* base, const wchar* path) {
  const wchar* rootSource = base ? base : path;
  Writer w{out, out + cap - 1};
  unsigned drive = DriveLength(rootSource);
  w.Put(rootSource, drive);
  // The root always gets a separator, so "C:x" folds to "C:\x"; a drive has no current folder of
  // its own here.
  w.Put('\\');
  unsigned rootLength = unsigned(w.p - out);
  // Where each kept component starts in out, used as a stack. A component takes at least two
  // characters with its separator, so in kWork characters the output is cut before this fills up.
  unsigned starts[kWork / 2];
  unsigned depth = 0;
  bool trailing = false;
  auto walk = [&](const wchar* s) {
    // Reset for each walk, so a separator at the end of base does not count as one at the end of
    // path.
    trailing = false;
    while (*s) {
      if (PathIsSlash(*s)) {
        trailing = true;
        ++s;
        continue;
      }
      const wchar* c = s;
      while (*s && !PathIsSlash(*s)) ++s;
      unsigned n = unsigned(s - c);
      trailing = false;
      if (n == 1 && c[0] == '.') continue;
      if (n == 2 && c[0] == '.' && c[1] == '.') {
        // Rewinds the output to where the last component began. With nothing left to take away
        // ".." is ignored: "C:\..\x" gives "C:\x".
        if (depth) w.p = out + starts[--depth];
        continue;
      }
      if (depth < arrsize(starts)) starts[depth++] = unsigned(w.p - out);
      w.Put(c, n);
      w.Put('\\');
    }
    // A path ending in "." or ".." names a folder without the trailing separator.
  };
  if (base) walk(base + drive);
  walk(path + (base ? DriveLength(path) : drive));
  // A cut is final, even if a later ".." would have made the path fit.
  if (w.cut) return false;
  unsigned length = unsigned(w.p - out);
  bool isNetworkRoot = drive > 0 && rootSource[1] != ':';
  // Every component was written with a separator after it, which goes unless the source ended in
  // one: "C:\a" was built as "C:\a\" and loses it. "C:\" and "\" keep theirs, while a network root
  // becomes "\\server\share".
  if (!trailing && length > 1 && (length > rootLength || isNetworkRoot)) --length;
  out[length] = 0;
  return true;
}

// The full path of src into out (kWork characters).
bool FullPath(wchar* out, const wchar* src, bool* cwdFailed = nullptr) {
  // An empty path fails instead of meaning the current folder. cwdFailed is written only when
  // getcwd fails, so the caller must initialise it.
  if (!*src) return false;
  bool absolute = !PathIsRelative(src);
  if (absolute) return Fold(out, kWork, nullptr, src);
  char cwd[OS_PATH_BYTES];
  if (!getcwd(cwd, sizeof(cwd))) {
    if (cwdFailed) *cwdFailed = true;
    return false;
  }
  wchar base[kWork];
  if (!PathFromOs(base, kWork, cwd)) return false;
  return Fold(out, kWork, base, src);
}

// Copies all or nothing: a path that does not fit with its terminator leaves an empty dst, never a
// shortened path that would name something else.
bool CopyOut(wchar* dst, unsigned dstChars, const wchar* full) {
  unsigned n = StrLen(full);
  if (!n || n >= dstChars) {
    dst[0] = 0;
    return false;
  }
  memcpy(dst, full, (n + 1) * sizeof(wchar));
  return true;
}

}  // namespace

bool PathToOs(char* dst, unsigned dstBytes, const wchar* path) {
  ASSERT(dst && dstBytes && path);
  // A length equal to dstBytes is refused too, since the terminator needs a place.
  if (StrWideToAnsiLen(path) >= dstBytes) {
    dst[0] = 0;
    return false;
  }
  StrWideToAnsi(dst, path, dstBytes);
  for (char* p = dst; *p; ++p) {
    if (*p == '\\') *p = '/';
  }
  return true;
}

bool PathFromOs(wchar* dst, unsigned dstChars, const char* osPath) {
  ASSERT(dst && dstChars && osPath);
  if (StrAnsiToWideLen(osPath) >= dstChars) {
    dst[0] = 0;
    return false;
  }
  StrAnsiToWide(dst, osPath, dstChars);
  for (wchar* p = dst; *p; ++p) {
    if (*p == '/') *p = '\\';
  }
  return true;
}

// An empty path counts as relative. "\x" and "C:x" do not, although neither names both a drive and
// a root.
bool PathIsRelative(const wchar* path) {
  ASSERTMSG(path, "path");
  if (!path[0]) return true;
  return !PathIsSlash(path[0]) && path[1] != ':';
}

const wchar* PathFindFileName(const wchar* path) {
  ASSERTMSG(path, "path");
  const wchar* p = path;
  // Skips the network root, so that "\\server\share" has an empty file name and not "share".
  if (PathIsSlash(p[0]) && PathIsSlash(p[1])) p += DriveLength(p);
  const wchar* name = p;
  for (; *p; ++p) {
    if (PathIsSlash(*p) || *p == ':') name = p + 1;
  }
  return name;
}

// Looks only behind the last separator, so the dot in "a.b\c" is no extension. Without a dot the
// result points at the path's terminator; it is an empty string, never null.
const wchar* PathFindExt(const wchar* path) {
  const wchar* name = PathFindFileName(path);
  const wchar* dot = StrRChr(name, u'.');
  return dot ? dot : name + StrLen(name);
}

// Returns offsets that cut the path into four adjoining ranges. For "C:\a\b.txt" dir is 2, name 5,
// ext 6 and end 10, so the folder part keeps both separators and the extension its dot.
PathParts PathSplitParts(const wchar* path) {
  ASSERTMSG(path, "path");
  PathParts parts;
  parts.end = StrLen(path);
  parts.dir = DriveLength(path);
  parts.name = parts.dir;
  for (unsigned i = parts.dir; i < parts.end; ++i) {
    if (PathIsSlash(path[i])) parts.name = i + 1;
  }
  parts.ext = parts.end;
  for (unsigned i = parts.end; i > parts.name; --i) {
    if (path[i - 1] == '.') {
      parts.ext = i - 1;
      break;
    }
  }
  return parts;
}

void PathSplit(const wchar* path, wchar* drive, wchar* dir, wchar* name, wchar* ext) {
  PathParts p = PathSplitParts(path);
  CopyPart(drive, path, p.dir);
  CopyPart(dir, path + p.dir, p.name - p.dir);
  CopyPart(name, path + p.name, p.ext - p.name);
  CopyPart(ext, path + p.ext, p.end - p.ext);
}

void PathMake(wchar* dst, unsigned dstChars, const wchar* drive, const wchar* dir,
              const wchar* name, const wchar* ext) {
  ASSERTMSG(dst, "dst");
  ASSERTMSG(dstChars, "dstChars");
  // dst is written while the parts are still being read, so none of them may share its storage.
  ASSERTMSG(dst != drive, "path != drive");
  ASSERTMSG(dst != dir, "path != dir");
  ASSERTMSG(dst != name, "path != fname");
  ASSERTMSG(dst != ext, "path != ext");
  MakeParts(dst, dstChars, Whole(drive), Whole(dir), Whole(name), Whole(ext));
}

bool PathFromString(wchar* dst, const wchar* src, unsigned dstChars) {
  ASSERTMSG(dst, "dst");
  ASSERTMSG(src, "src");
  ASSERTMSG(dstChars, "dstChars");
  // The path is built aside and copied at the end, so dst may be the same buffer as src.
  wchar full[kWork];
  if (!FullPath(full, src)) {
    dst[0] = 0;
    return false;
  }
  return CopyOut(dst, dstChars, full);
}

bool GetDir(wchar* dst, const wchar* path, unsigned dstChars, const wchar* baseDir) {
  ASSERTMSG(dst, "dst");
  ASSERTMSG(path, "path");
  ASSERTMSG(dstChars, "dstChars");
  ASSERTMSG(baseDir, "baseDir");
  // Cleared first so that the early failures leave an empty string. path and baseDir are read
  // later and so must not share dst's storage.
  dst[0] = 0;
  wchar base[kWork];
  bool cwdFailed = false;
  if (!FullPath(base, baseDir, &cwdFailed)) {
    if (cwdFailed) LogMsg(2, u"GetDir() failed %#x", unsigned(errno));
    return false;
  }
  // The base must be a folder that could be made current.
  char os[OS_PATH_BYTES];
  struct stat st;
  if (!PathToOs(os, sizeof(os), base) || stat(os, &st) != 0 || !S_ISDIR(st.st_mode) ||
      access(os, X_OK) != 0) {
    return false;
  }
  wchar full[kWork];
  // An absolute path ignores the base, though the base had to pass the checks above. An empty path
  // goes to FullPath, which refuses it.
  bool ok = PathIsRelative(path) && path[0] ? Fold(full, kWork, base, path) : FullPath(full, path);
  return ok && CopyOut(dst, dstChars, full);
}

// Climbs from the folder of from to the last shared folder, then appends the rest of to. From
// "C:\a\b\f.txt" to "C:\a\c\g.txt" the common run is "C:\a", one component "b" is left to climb,
// and the result is "..\c\g.txt". Letters are compared exactly, so case matters.
bool PathMakeRelative(wchar* dst, unsigned fromFlags, const wchar* from, unsigned toFlags,
                      const wchar* to, unsigned dstChars) {
  ASSERTMSG(dst, "dst");
  ASSERTMSG(from, "from");
  ASSERTMSG(to, "to");
  ASSERTMSG(dstChars, "dstChars");
  (void)toFlags;
  dst[0] = 0;
  unsigned fromLength = (fromFlags & PATH_REL_FOLDER) ? StrLen(from)
                                                      : unsigned(PathFindFileName(from) - from);
  // The longest common run of whole components: a boundary is where both have a
  // separator or their end.
  unsigned common = 0;
  for (unsigned i = 0;; ++i) {
    bool fromEnd = i == fromLength || PathIsSlash(from[i]);
    bool toEnd = !to[i] || PathIsSlash(to[i]);
    if (fromEnd && toEnd && i > 0) common = i;
    // Must come before the comparison: from may go on past fromLength with a file name that takes
    // no part.
    if (i == fromLength || !to[i]) break;
    if (from[i] != to[i] && !(PathIsSlash(from[i]) && PathIsSlash(to[i]))) break;
  }
  unsigned drive = DriveLength(from);
  unsigned fromStart;
  if (drive) {
    // Another drive or network share cannot be reached by climbing.
    if (common < drive) return false;
    fromStart = common == drive && PathIsSlash(from[drive]) ? drive + 1 : common;
  } else if (PathIsSlash(from[0])) {
    // A rooted path without a drive can only lead to another such path; two leading separators
    // would mean a network root.
    if (!PathIsSlash(to[0]) || PathIsSlash(to[1])) return false;
    fromStart = common ? common : 1;  // the root is shared
  } else {
    if (!common) return false;
    fromStart = common;
  }
  Writer w{dst, dst + dstChars - 1};
  unsigned climbs = 0;
  for (unsigned i = fromStart; i < fromLength;) {
    if (PathIsSlash(from[i])) {
      ++i;
      continue;
    }
    while (i < fromLength && !PathIsSlash(from[i])) ++i;
    ++climbs;
  }
  // With nothing to climb the result starts with ".": equal folders give ".", and a file x inside
  // gives ".\x".
  if (!climbs) w.Put(".");
  for (unsigned k = 0; k < climbs; ++k) w.Put(k + 1 < climbs ? "..\\" : "..");
  if (to[common]) {
    ASSERTMSG(PathIsSlash(to[common]), "IsSlash(to[prefixLength])");
    w.Put(to + common, StrLen(to + common));
  }
  if (w.cut) {
    dst[0] = 0;
    return false;
  }
  *w.p = 0;
  return true;
}

// Used by the path utilities of the runtime library (path.cpp).
void PathMakeFromParts(wchar* dst, unsigned dstChars, const wchar* drive, unsigned driveLength,
                       const wchar* dir, unsigned dirLength, const wchar* name,
                       unsigned nameLength, const wchar* ext, unsigned extLength) {
  // The parts are counted, so they may be slices of one longer path, but not of dst.
  MakeParts(dst, dstChars, {drive, driveLength}, {dir, dirLength}, {name, nameLength},
            {ext, extLength});
}
