/*
 * Checks the text side of the path layer with tables of paths and expected results: conversion to
 * and from the OS form, splitting and composing, full paths and relative paths. Rows run under a
 * SCOPED_TRACE that prints the path, so a failure names its row. Results are chained where one
 * call should undo or confirm another: split parts are composed again, and a full path is made
 * full a second time. Expectations that depend on the machine are built from the current directory
 * or from a folder made by TestMakeDir.
 */
#include "base/os/ospath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/rtl/str.h"
#include "testing/testdir.h"

namespace {

using U16 = std::u16string;

// Widens OS paths from getcwd and TestMakeDir for comparison with the layer's results. A path that
// does not fit is recorded as a failure and, since PathFromOs empties its output, comes back as an
// empty string.
U16 Wide(const std::string& s) {
  wchar buf[OS_PATH_BYTES];
  EXPECT_TRUE(PathFromOs(buf, OS_PATH_BYTES, s.c_str()));
  return buf;
}

TEST(OsPath, OsFormIsUtf8WithSlashes) {
  char os[64];
  // The accented letter becomes two bytes; U+1F600, a surrogate pair in wide text, becomes one
  // four-byte sequence. The input mixes both separators, so the way back yields "\" where "/"
  // stood.
  EXPECT_TRUE(PathToOs(os, sizeof(os), u"\\home\\me/caf\u00E9\\\U0001F600"));
  EXPECT_STREQ(os, "/home/me/caf\xC3\xA9/\xF0\x9F\x98\x80");
  wchar back[64];
  EXPECT_TRUE(PathFromOs(back, 64, os));
  EXPECT_EQ(U16(back), u"\\home\\me\\caf\u00E9\\\U0001F600");
  // Too long: refused, never cut.
  EXPECT_FALSE(PathToOs(os, 4, u"abcd"));
  EXPECT_STREQ(os, "");
  // Four characters and the terminator need exactly 5 bytes, so 5 passes where 4 was refused.
  EXPECT_TRUE(PathToOs(os, 5, u"abcd"));
  EXPECT_FALSE(PathFromOs(back, 4, "abcd"));
  EXPECT_EQ(back[0], 0);
}

TEST(OsPath, IsRelative) {
  EXPECT_TRUE(PathIsRelative(u""));
  EXPECT_TRUE(PathIsRelative(u"a\\b"));
  EXPECT_TRUE(PathIsRelative(u".\\a"));
  EXPECT_FALSE(PathIsRelative(u"\\a"));
  EXPECT_FALSE(PathIsRelative(u"/a"));
  EXPECT_FALSE(PathIsRelative(u"C:"));
  EXPECT_FALSE(PathIsRelative(u"c:x"));
}

TEST(OsPath, FindFileNameAndExt) {
  struct Case {
    const char16_t* path;
    unsigned name, ext;
  };
  // The numbers are offsets into the path, and an offset equal to the length means "none". In
  // "a.b\c" the dot belongs to the folder, so ext is 5, the terminator; "\\srv\share" has no file
  // name, so both are 11.
  const Case cases[] = {
      {u"a\\b\\c.txt", 4, 5},  {u"a/b/c", 4, 5},          {u"C:file.x", 2, 6},
      {u"file", 0, 4},         {u"a.b\\c", 4, 5},         {u"\\\\srv\\share", 11, 11},
      {u"\\\\srv\\share\\f.e", 12, 13}, {u"dir\\", 4, 4}, {u"a\\.hidden", 2, 2},
      {u"x.tar.gz", 0, 5},     {u"", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path, c.path + StrLen(c.path)));
    EXPECT_EQ(PathFindFileName(c.path) - c.path, c.name);
    EXPECT_EQ(PathFindExt(c.path) - c.path, c.ext);
  }
}

TEST(OsPath, SplitAndMake) {
  struct Case {
    const char16_t* path;
    const char16_t *drive, *dir, *name, *ext;
  };
  // PathSplit copies separators as they stand ("//srv/share" keeps its slashes); PathMake is what
  // turns them into "\", hence the converted expectation below. A name that starts with its last
  // dot, such as ".profile", is all extension.
  const Case cases[] = {
      {u"C:\\a.b\\file", u"C:", u"\\a.b\\", u"file", u""},
      {u"C:\\a\\b\\f.txt", u"C:", u"\\a\\b\\", u"f", u".txt"},
      {u"\\\\srv\\share\\dir\\f.e", u"\\\\srv\\share", u"\\dir\\", u"f", u".e"},
      {u"//srv/share", u"//srv/share", u"", u"", u""},
      {u"\\\\srv", u"\\\\srv", u"", u"", u""},
      {u"rel/x.y.z", u"", u"rel/", u"x.y", u".z"},
      {u"\\home\\me\\.profile", u"", u"\\home\\me\\", u"", u".profile"},
      {u"name.", u"", u"", u"name", u"."},
      {u"", u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path, c.path + StrLen(c.path)));
    wchar drive[PATH_COMPONENT_CHARS], dir[PATH_COMPONENT_CHARS], name[PATH_COMPONENT_CHARS],
        ext[PATH_COMPONENT_CHARS];
    PathSplit(c.path, drive, dir, name, ext);
    EXPECT_EQ(U16(drive), c.drive);
    EXPECT_EQ(U16(dir), c.dir);
    EXPECT_EQ(U16(name), c.name);
    EXPECT_EQ(U16(ext), c.ext);
    // Composing the parts again gives the path with "\" separators.
    wchar made[64];
    PathMake(made, 64, drive, dir, name, ext);
    U16 expect(c.path);
    for (auto& ch : expect) {
      if (ch == u'/') ch = u'\\';
    }
    EXPECT_EQ(U16(made), expect);
  }
  wchar name[PATH_COMPONENT_CHARS];
  // Null outputs are skipped, so a caller can ask for one component.
  PathSplit(u"a\\b", nullptr, nullptr, name, nullptr);
  EXPECT_EQ(U16(name), u"b");
  // Long components are cut to the component buffers.
  U16 longName(400, u'n');
  PathSplit(longName.c_str(), nullptr, nullptr, name, nullptr);
  EXPECT_EQ(U16(name), longName.substr(0, PATH_COMPONENT_CHARS - 1));
}

TEST(OsPath, MakeAddsAndDropsSeparators) {
  wchar out[64];
  // One call covers three repairs: the folder gains its "\", "/f" loses its leading separator and
  // "txt" gains a dot.
  PathMake(out, 64, u"C:", u"\\a/b", u"/f", u"txt");
  EXPECT_EQ(U16(out), u"C:\\a\\b\\f.txt");
  // Nothing is inserted between drive and folder: "C:" with "a/b" stays the drive-relative
  // "C:a\b\".
  PathMake(out, 64, u"C:", u"a/b", u"f", u".txt");
  EXPECT_EQ(U16(out), u"C:a\\b\\f.txt");
  PathMake(out, 64, nullptr, nullptr, u"f", nullptr);
  EXPECT_EQ(U16(out), u"f");
  PathMake(out, 64, nullptr, u"d", nullptr, u"e");
  EXPECT_EQ(U16(out), u"d\\.e");
  // The whole result has 10 characters, so sizes 1 to 10 cut it (size 1 leaves just the
  // terminator) and 11 to 13 hold it complete.
  for (unsigned chars = 1; chars < 14; ++chars) {
    wchar cut[16];
    // Filled with non-zero characters so that a missing terminator would show in the comparison.
    for (auto& c : cut) c = u'z';
    PathMake(cut, chars, u"C:", u"\\a", u"f", u"txt");
    EXPECT_EQ(U16(cut), U16(u"C:\\a\\f.txt").substr(0, chars - 1)) << chars;
  }
  // Both calls break a precondition, dst used as a part and a drive that ends in a separator; the
  // child process that runs each must end with exit code 1.
  EXPECT_EXIT(PathMake(out, 64, out, nullptr, nullptr, nullptr), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(PathMake(out, 64, u"C:\\", nullptr, nullptr, nullptr), testing::ExitedWithCode(1),
              "");
}

TEST(OsPath, FullPathsByText) {
  char cwd[OS_PATH_BYTES];
  ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
  U16 here = Wide(cwd);
  // Made in one step: assigning to the cut copy draws gcc 12's false -Wrestrict
  // warning at -O2.
  size_t slash = here.rfind(u'\\');
  // For a current directory directly under the root, such as "\home", the last separator is at 0
  // and the parent is the root itself, not an empty string.
  const U16 parent = slash == 0 ? U16(u"\\") : here.substr(0, slash);
  struct Case {
    U16 src, full;
  };
  // ".." stops at the root or the network share instead of failing. A trailing separator survives
  // folding: "\a\b\..\" gives "\a\", while "\a\b\.." gives "\a".
  const Case cases[] = {
      {u"\\a\\b\\..\\c", u"\\a\\c"},
      {u"/a/./b//c/", u"\\a\\b\\c\\"},
      {u"\\..\\..\\x", u"\\x"},
      {u"\\", u"\\"},
      {u"\\a\\b\\.", u"\\a\\b"},
      {u"\\a\\b\\..", u"\\a"},
      {u"\\a\\b\\..\\", u"\\a\\"},
      {u"C:\\x\\..\\y", u"C:\\y"},
      {u"C:", u"C:\\"},
      {u"\\::x\\.", u"\\::x"},  // a colon after the root is no drive
      {u"\\\\srv\\share\\a\\..\\..\\b", u"\\\\srv\\share\\b"},
      {u"x", here + u"\\x"},
      {u"x\\", here + u"\\x\\"},
      {u".", here},
      {u"..", parent},
      {u"a\\..\\b\\.\\c", here + u"\\b\\c"},
      {u"no\\such\\file", here + u"\\no\\such\\file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.src.begin(), c.src.end()));
    wchar out[OS_PATH_BYTES];
    EXPECT_TRUE(PathFromString(out, c.src.c_str(), OS_PATH_BYTES));
    EXPECT_EQ(U16(out), c.full);
    // A full path is its own full path.
    wchar again[OS_PATH_BYTES];
    EXPECT_TRUE(PathFromString(again, out, OS_PATH_BYTES));
    EXPECT_EQ(U16(again), U16(out));
  }
  // In place, and failures empty the output.
  wchar buf[64] = u"\\a\\.\\b";
  EXPECT_TRUE(PathFromString(buf, buf, 64));
  EXPECT_EQ(U16(buf), u"\\a\\b");
  EXPECT_FALSE(PathFromString(buf, u"\\abcdef", 4));
  EXPECT_EQ(buf[0], 0);
  // An empty path has no full path, although PathIsRelative counts it as relative.
  EXPECT_FALSE(PathFromString(buf, u"", 64));
  EXPECT_EQ(buf[0], 0);
}

TEST(OsPath, FullPathFollowsNoLink) {
  std::string dir = TestMakeDir("nolink");
  // Through the file system "link\.." would lead to "/", the parent of /usr; folding by text must
  // stay in the test folder.
  ASSERT_EQ(symlink("/usr", (dir + "/link").c_str()), 0);
  wchar out[OS_PATH_BYTES];
  U16 src = Wide(dir) + u"\\link\\..\\x";
  EXPECT_TRUE(PathFromString(out, src.c_str(), OS_PATH_BYTES));
  EXPECT_EQ(U16(out), Wide(dir) + u"\\x");
}

TEST(OsPath, GetDirWorksFromABaseWithoutChangingTheCurrentDirectory) {
  std::string dir = TestMakeDir("getdir");
  char before[OS_PATH_BYTES];
  ASSERT_TRUE(getcwd(before, sizeof(before)));
  wchar out[OS_PATH_BYTES];
  U16 base = Wide(dir);
  EXPECT_TRUE(GetDir(out, u"sub\\..\\f.txt", OS_PATH_BYTES, base.c_str()));
  EXPECT_EQ(U16(out), base + u"\\f.txt");
  // A path that is already full ignores the base.
  EXPECT_TRUE(GetDir(out, u"\\abs\\x", OS_PATH_BYTES, base.c_str()));
  EXPECT_EQ(U16(out), u"\\abs\\x");
  char after[OS_PATH_BYTES];
  ASSERT_TRUE(getcwd(after, sizeof(after)));
  EXPECT_STREQ(before, after);
  // A base that is no folder fails with an empty result.
  U16 missing = base + u"\\missing";
  // A non-empty start shows that the failing call itself empties the output.
  out[0] = u'z';
  EXPECT_FALSE(GetDir(out, u"f", OS_PATH_BYTES, missing.c_str()));
  EXPECT_EQ(out[0], 0);
  EXPECT_FALSE(GetDir(out, u"f", 4, base.c_str()));
  EXPECT_EQ(out[0], 0);
}

TEST(OsPath, MakeRelative) {
  struct Case {
    unsigned fromFlags;
    const char16_t* from;
    const char16_t* to;
    const char16_t* rel;  // null: no relative path
  };
  // With flags 0 the last component of `from` is a file and does not count as a folder to climb:
  // "C:\a\b\f.txt" to "C:\a\c\x.txt" shares "C:\a", climbs b and gives "..\c\x.txt". Whole
  // components must match, so b is no prefix of bc. The share name is part of a network root, so
  // s1 and s2 have no relative path.
  const Case cases[] = {
      {0, u"C:\\a\\b\\f.txt", u"C:\\a\\c\\x.txt", u"..\\c\\x.txt"},
      {PATH_REL_FOLDER, u"C:\\a\\b", u"C:\\a\\b\\x.txt", u".\\x.txt"},
      {0, u"C:\\a\\b\\f.txt", u"C:\\a\\b\\x.txt", u".\\x.txt"},
      {PATH_REL_FOLDER, u"C:\\a\\b\\", u"C:\\a\\b\\c\\x", u".\\c\\x"},
      {0, u"C:\\a\\f", u"C:\\b\\x", u"..\\b\\x"},
      {PATH_REL_FOLDER, u"C:\\a\\b\\c", u"C:\\a", u"..\\.."},
      {PATH_REL_FOLDER, u"C:\\a\\b", u"C:\\a\\bc\\x", u"..\\bc\\x"},
      {0, u"\\home\\me\\f", u"\\home\\you\\g", u"..\\you\\g"},
      {0, u"\\a\\f", u"\\b\\x", u"..\\b\\x"},
      {0, u"\\f", u"\\x", u".\\x"},
      {0, u"/a/b/f", u"/a/b/c/g", u".\\c\\g"},
      {PATH_REL_FOLDER, u"\\a\\b", u"\\a\\b", u"."},
      {0, u"C:\\a\\f", u"D:\\a\\f", nullptr},
      {0, u"\\a\\f", u"C:\\a\\f", nullptr},
      {0, u"\\\\srv\\s1\\f", u"\\\\srv\\s2\\f", nullptr},
      {0, u"a\\f", u"b\\g", nullptr},
      {0, u"\\Home\\f", u"\\home\\g", u"..\\home\\g"},  // exact comparison
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from, c.from + StrLen(c.from)) + " -> " +
                 std::string(c.to, c.to + StrLen(c.to)));
    wchar out[64];
    out[0] = u'z';
    bool ok = PathMakeRelative(out, c.fromFlags, c.from, 0, c.to, 64);
    EXPECT_EQ(ok, c.rel != nullptr);
    EXPECT_EQ(U16(out), c.rel ? c.rel : u"");
  }
  wchar small[6];
  // "..\c\x" needs 7 characters with its terminator and fails in 6; ".\x" below needs 4.
  EXPECT_FALSE(PathMakeRelative(small, 0, u"C:\\a\\b\\f", 0, u"C:\\a\\c\\x", 6));
  EXPECT_EQ(small[0], 0);
  EXPECT_TRUE(PathMakeRelative(small, 0, u"C:\\a\\f", 0, u"C:\\a\\x", 6));
  EXPECT_EQ(U16(small), u".\\x");
}

}  // namespace
