// Path utilities: each splits its source and rebuilds the result from the
// components it keeps.
#include "base/rtl/path.h"

#include "base/os/ospath.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/str.h"

namespace {

// The source buffers: any OS path fits, so long paths are never cut on the way in.
constexpr unsigned kWork = OS_PATH_BYTES;

// Bits saying which components of the source survive in Rebuild; a component whose bit is missing
// is passed on with length 0.
enum Keep : unsigned {
  KEEP_DRIVE = 1,
  KEEP_DIR = 2,
  KEEP_NAME = 4,
  KEEP_EXT = 8,
};

// Rebuilds src's kept components into dst; `ext`, when given, replaces the
// extension.
void Rebuild(wchar* dst, const wchar* src, unsigned dstChars, unsigned keep,
             const wchar* ext = nullptr) {
  ASSERTMSG(dst, "dst");
  ASSERTMSG(src, "src");
  ASSERTMSG(dstChars, "dstChars");
  wchar copy[kWork];
  // The offsets in p refer to this copy, so writing dst cannot disturb parts that are still to be
  // read.
  StrCopy(copy, src, kWork);  // dst may be src
  wchar extCopy[kWork];
  if (ext) StrCopy(extCopy, ext, kWork);
  PathParts p = PathSplitParts(copy);
  // A given ext wins over KEEP_EXT. For "a\b.txt" the split gives name 2, ext 3 and end 7, so the
  // kept extension is the 4 characters ".txt", dot included; with ext "x" the length is 1 instead.
  unsigned extLength = ext ? StrLen(extCopy) : (keep & KEEP_EXT) ? p.end - p.ext : 0;
  PathMakeFromParts(dst, dstChars, copy, (keep & KEEP_DRIVE) ? p.dir : 0, copy + p.dir,
                    (keep & KEEP_DIR) ? p.name - p.dir : 0, copy + p.name,
                    (keep & KEEP_NAME) ? p.ext - p.name : 0, ext ? extCopy : copy + p.ext,
                    extLength);
}

}  // namespace

void PathCombine(wchar* dst, const wchar* dir, const wchar* name, unsigned dstChars) {
  ASSERTMSG(dst, "dst");
  ASSERTMSG(dir, "src");
  ASSERTMSG(name, "src");
  ASSERTMSG(dstChars, "dstChars");
  // dst may be dir or name: both are copied first.
  wchar dirCopy[kWork];
  wchar nameCopy[kWork];
  StrCopy(dirCopy, dir, kWork);
  StrCopy(nameCopy, name, kWork);
  // The whole of dir goes in as the folder part, drive included, and name goes in with its
  // extension still attached, so neither needs splitting.
  PathMakeFromParts(dst, dstChars, nullptr, 0, dirCopy, StrLen(dirCopy), nameCopy,
                    StrLen(nameCopy), nullptr, 0);
}

void PathSetExt(wchar* dst, const wchar* src, const wchar* ext, unsigned dstChars) {
  ASSERTMSG(dst != ext, "dst != ext");
  ASSERTMSG(ext, "src");
  Rebuild(dst, src, dstChars, KEEP_DRIVE | KEEP_DIR | KEEP_NAME, ext);
}

void PathSetDefaultExt(wchar* dst, const wchar* src, const wchar* ext, unsigned dstChars) {
  ASSERTMSG(dst != ext, "dst != ext");
  ASSERTMSG(ext, "src");
  ASSERTMSG(src, "src");
  // Decided before Rebuild writes, because dst may be src.
  bool hasExt = *PathFindExt(src) != 0;
  // With an extension present, the null ext lets KEEP_EXT carry the old one over; otherwise ext
  // takes the place of the empty one.
  Rebuild(dst, src, dstChars, KEEP_DRIVE | KEEP_DIR | KEEP_NAME | KEEP_EXT,
          hasExt ? nullptr : ext);
}

void PathRemoveExt(wchar* dst, const wchar* src, unsigned dstChars) {
  Rebuild(dst, src, dstChars, KEEP_DRIVE | KEEP_DIR | KEEP_NAME);
}

void PathGetDirectory(wchar* dst, const wchar* src, unsigned dstChars) {
  Rebuild(dst, src, dstChars, KEEP_DRIVE | KEEP_DIR);
}

void PathGetFileName(wchar* dst, const wchar* src, unsigned dstChars) {
  Rebuild(dst, src, dstChars, KEEP_NAME | KEEP_EXT);
}

void PathGetProgramDir(wchar* dst, unsigned dstChars) {
  ASSERTMSG(dst, "dst");
  ASSERTMSG(dstChars, "dstChars");
  wchar program[kWork];
  PathGetProgramFile(program, kWork);
  Rebuild(dst, program, dstChars, KEEP_DRIVE | KEEP_DIR);
}

bool PathIsSafeDataName(const wchar* name) {
  if (!name || !name[0]) return false;
  // An encoded id is accepted here, before the separator and character rules below are applied to
  // it.
  if (FileIdFromPath(name)) return true;
  if (name[0] == u'/' || name[0] == u'\\') return false;
  // Marks where the current component begins; it moves past each separator.
  const wchar* start = name;
  for (const wchar* p = name;; ++p) {
    const wchar c = *p;
    if (c == 0 || c == u'/' || c == u'\\') {
      // Tested before the end of the string is accepted, so a trailing ".." is refused as well. In
      // "a\.." start is 2 and p stops at 4, a length of 2; "..." and "x..y" are longer and pass.
      if (p - start == 2 && start[0] == u'.' && start[1] == u'.') return false;
      if (c == 0) return true;
      start = p + 1;
    } else if (c < 0x20 || c == 0x7F || c == u':') {
      return false;
    }
  }
}
