/*
 * Checks the path functions, the data name filter and the memory helpers against literal expected
 * results. Path results are written to a local wchar buffer and then wrapped in a std::u16string,
 * so that gtest compares text and not pointers. Tables drive the component and name checks, while
 * separate tests cover shared buffers, short buffers and calls that must end the process. The
 * tests share no state and can run in any order.
 */
#include "base/rtl/path.h"

#include <gtest/gtest.h>

#include <string>

#include "base/rtl/file.h"
#include "base/rtl/str.h"

namespace {

using U16 = std::u16string;

TEST(Path, ComponentsKeptByEachFunction) {
  struct Case {
    const char16_t* src;
    const char16_t* removeExt;
    const char16_t* directory;
    const char16_t* fileName;
    const char16_t* setExt;  // with "x"
    const char16_t* defaultExt;  // with ".ini"
  };
  // The less obvious rows: a dot in a folder name ("a.b\c") is no extension, just the last dot of
  // "c.d.e" starts one, forward slashes come out as backslashes, and a path ending in a separator
  // has an empty name, so setting an extension appends ".x" right after the folder.
  const Case cases[] = {
      {u"C:\\a\\b.txt", u"C:\\a\\b", u"C:\\a\\", u"b.txt", u"C:\\a\\b.x", u"C:\\a\\b.txt"},
      {u"a\\b", u"a\\b", u"a\\", u"b", u"a\\b.x", u"a\\b.ini"},
      {u"a.b\\c", u"a.b\\c", u"a.b\\", u"c", u"a.b\\c.x", u"a.b\\c.ini"},
      {u"a/b/c.d.e", u"a\\b\\c.d", u"a\\b\\", u"c.d.e", u"a\\b\\c.d.x", u"a\\b\\c.d.e"},
      {u"file", u"file", u"", u"file", u"file.x", u"file.ini"},
      {u"\\\\srv\\share\\d\\f.z", u"\\\\srv\\share\\d\\f", u"\\\\srv\\share\\d\\", u"f.z",
       u"\\\\srv\\share\\d\\f.x", u"\\\\srv\\share\\d\\f.z"},
      {u"\\home\\me\\", u"\\home\\me\\", u"\\home\\me\\", u"", u"\\home\\me\\.x",
       u"\\home\\me\\.ini"},
      {u"", u"", u"", u"", u".x", u".ini"},
  };
  for (const Case& c : cases) {
    // Narrowing each UTF-16 unit to char loses nothing here, since the sources are plain ASCII.
    SCOPED_TRACE(std::string(c.src, c.src + StrLen(c.src)));
    wchar out[64];
    PathRemoveExt(out, c.src, 64);
    EXPECT_EQ(U16(out), c.removeExt);
    PathGetDirectory(out, c.src, 64);
    EXPECT_EQ(U16(out), c.directory);
    PathGetFileName(out, c.src, 64);
    EXPECT_EQ(U16(out), c.fileName);
    PathSetExt(out, c.src, u"x", 64);
    EXPECT_EQ(U16(out), c.setExt);
    PathSetDefaultExt(out, c.src, u".ini", 64);
    EXPECT_EQ(U16(out), c.defaultExt);
  }
}

TEST(Path, CombineJoinsWithOneSeparator) {
  wchar out[64];
  PathCombine(out, u"data", u"file.txt", 64);
  EXPECT_EQ(U16(out), u"data\\file.txt");
  PathCombine(out, u"data\\", u"\\file.txt", 64);
  EXPECT_EQ(U16(out), u"data\\file.txt");
  PathCombine(out, u"data/sub/", u"/f", 64);
  EXPECT_EQ(U16(out), u"data\\sub\\f");
  // An empty folder adds no separator, whereas an empty name after "dir" still leaves one at the
  // end.
  PathCombine(out, u"", u"f.txt", 64);
  EXPECT_EQ(U16(out), u"f.txt");
  PathCombine(out, u"dir", u"", 64);
  EXPECT_EQ(U16(out), u"dir\\");
  PathCombine(out, u"C:\\a", u"b", 64);
  EXPECT_EQ(U16(out), u"C:\\a\\b");
}

// Covers dst as the first input, as the second input and as the sole source. The calls on buf
// build on each other, so one failure can make the later checks fail too.
TEST(Path, OutputMayBeAnInput) {
  wchar buf[64];
  StrCopy(buf, u"data", 64);
  PathCombine(buf, buf, u"file.txt", 64);
  EXPECT_EQ(U16(buf), u"data\\file.txt");
  wchar name[64];
  StrCopy(name, u"file.txt", 64);
  PathCombine(name, u"dir", name, 64);
  EXPECT_EQ(U16(name), u"dir\\file.txt");
  PathSetExt(buf, buf, u"bak", 64);
  EXPECT_EQ(U16(buf), u"data\\file.bak");
  PathGetFileName(buf, buf, 64);
  EXPECT_EQ(U16(buf), u"file.bak");
  PathRemoveExt(buf, buf, 64);
  EXPECT_EQ(U16(buf), u"file");
}

TEST(Path, ResultsAreCutAndTerminated) {
  // The size counts the terminator: 1 gives an empty string, 5 gives "dir\", and from 13 on the 12
  // characters fit whole.
  for (unsigned chars = 1; chars < 16; ++chars) {
    wchar out[16];
    // Filler that would show up in the comparison if the terminator were missing.
    for (auto& c : out) c = u'z';
    PathCombine(out, u"dir", u"name.txt", chars);
    U16 full = u"dir\\name.txt";
    EXPECT_EQ(U16(out), full.substr(0, chars - 1)) << chars;
  }
  // Long paths pass through whole.
  U16 longDir(600, u'd');
  wchar out[1024];
  PathCombine(out, longDir.c_str(), u"f", 1024);
  EXPECT_EQ(U16(out), longDir + u"\\f");
}

// Each call breaks one precondition: a zero size, dst equal to ext, and a null dst. EXPECT_EXIT
// runs the call in a child process, so the exit with code 1 does not stop the test program.
TEST(Path, ArgumentMisuseIsFatal) {
  wchar out[8];
  EXPECT_EXIT(PathCombine(out, u"a", u"b", 0), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(PathSetExt(out, u"a", out, 8), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(PathRemoveExt(nullptr, u"a", 8), testing::ExitedWithCode(1), "");
}

TEST(Path, ProgramDirIsTheExecutablesFolder) {
  wchar dir[1024];
  PathGetProgramDir(dir, 1024);
  U16 d(dir);
  ASSERT_FALSE(d.empty());
  // Expects a program path that starts with a separator, with no drive letter in front.
  EXPECT_EQ(d.front(), u'\\');
  EXPECT_EQ(d.back(), u'\\');
  EXPECT_NE(d.find(u"rtl"), U16::npos);  // the test binary lives in base/rtl
}

TEST(Path, MemoryHelpers) {
  unsigned char a[5] = {1, 2, 3, 4, 0x05};
  // 0xF0 would be negative as a signed byte and sort below 0x05, so the results depend on an
  // unsigned comparison.
  unsigned char b[5] = {1, 2, 3, 4, 0xF0};
  EXPECT_EQ(MemCmp(a, b, 5), -1);
  EXPECT_EQ(MemCmp(b, a, 5), 1);
  EXPECT_EQ(MemCmp(a, b, 4), 0);
  EXPECT_EQ(MemCmp(nullptr, nullptr, 0), 0);
  unsigned char c[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  // Source and target overlap by five bytes. The result is 0 0 1 2 3 4 5 7; a plain ascending byte
  // copy would spread the first 0 over the whole range.
  MemMove(c + 1, c, 6);
  EXPECT_EQ(c[1], 0);
  EXPECT_EQ(c[6], 5);
  MemCopy(c, a, 5);
  EXPECT_EQ(MemCmp(c, a, 5), 0);
  MemSet(c, 0xAB, 3);
  EXPECT_EQ(c[2], 0xAB);
  MemZero(c, 8);
  EXPECT_EQ(c[7], 0);
  // Null is fine with size 0 because the helper then skips the library call.
  MemCopy(nullptr, nullptr, 0);
}

}  // namespace

namespace {

TEST(Path, SafeDataNames) {
  wchar id[FILE_ID_MAX_PATH];
  FileIdToPath(175192, id);
  // Names with dots that are not exactly ".." stand beside real parent components. The control
  // character row is split into two literals so that the "b" is not read as another hex digit of
  // the escape.
  const struct {
    const wchar* name;
    bool safe;
  } cases[] = {
      {id, true},
      {u"x.mp3", true},
      {u"sounds\\x.mp3", true},
      {u"a/b/c", true},
      {u"x..y", true},
      {u"...", true},
      {u"..", false},
      {u"..\\x", false},
      {u"a/../x", false},
      {u"a\\..", false},
      {u"/x", false},
      {u"\\x", false},
      {u"c:x", false},
      {u"x:", false},
      {u"a\x01" u"b", false},
      {u"a\x7f", false},
      {u"", false},
      {nullptr, false},
  };
  for (const auto& c : cases) EXPECT_EQ(PathIsSafeDataName(c.name), c.safe) << (c.name ? "" : "null");
}

}  // namespace
