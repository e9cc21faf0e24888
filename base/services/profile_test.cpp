/*
 * Tests profiles through their public calls: parsing, typed getters, saving, queued files and
 * enumeration. FromText builds a profile from a literal, Values reads one key's slots back, and
 * SavedText turns the saved bytes into a string that can be compared. Round trips feed SavedText,
 * less its mark, back into FromText. The tests that touch files work in directories of their own
 * from TestMakeDir, and log messages are checked through a TestLogCapture that must exist before
 * the call that logs.
 */
#include "base/services/profile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <cerrno>
#include <iterator>

#include "base/os/exe/mem.h"
#include "base/os/file.h"
#include "base/rtl/str.h"
#include "base/services/testlog.h"
#include "testing/testdir.h"

namespace {

// The parser accepts only text that starts with U+FEFF, so literals in the tests can leave it out.
std::u16string WithMark(const std::u16string& text) { return u"\uFEFF" + text; }

// The caller owns the returned handle and closes it. The text passed in must not carry a mark of
// its own, since one is added here.
HProfile FromText(const std::u16string& text) {
  HProfile p = ProfileCreate();
  std::u16string t = WithMark(text);
  ProfileParseText(p, t.data(), unsigned(t.size()));
  return p;
}

// An empty slot comes back as "<d>" because the getter falls back to the default for it. A key
// without slots, or one that does not exist, gives an empty vector.
std::vector<std::u16string> Values(HProfile p, const wchar* section, const wchar* key) {
  std::vector<std::u16string> out;
  unsigned n = ProfileGetValueCount(p, section, key);
  for (unsigned i = 0; i < n; ++i) out.emplace_back(ProfileGetString(p, section, key, u"<d>", i));
  return out;
}
using V = std::vector<std::u16string>;

TEST(Profile, ParseCases) {
  struct Case {
    const char16_t* text;
    const char16_t* section;
    const char16_t* key;
    // The expected result of Values. For example "k=1,,3," has three slots, the middle one empty
    // and none after the last comma, while "k=" has no slot and k="" has one empty slot.
    V values;
  } cases[] = {
      {u"[s]\nname = a, b , \"c, d\"\n", u"s", u"name", {u"a", u"b", u"c, d"}},
      {u"key=value;x", u"", u"key", {u"value;x"}},
      {u"key=value ;x", u"", u"key", {u"value"}},
      {u"[S]\r\nk=1,,3,\r\n", u"s", u"K", {u"1", u"<d>", u"3"}},
      {u"k=\"line1\r\nline2\"", u"", u"k", {u"line1\nline2"}},
      {u"k=\" a \" ,b", u"", u"k", {u" a ", u"b"}},
      {u"a=1,2\na=3", u"", u"a", {u"3", u"2"}},
      {u"[x]\nk=1\n[y]\nk=2\n[X]\nj=3", u"x", u"j", {u"3"}},
      {u"  inner key  = v", u"", u"inner key", {u"v"}},
      {u"; comment\nk=v ; trailing\n;k=w", u"", u"k", {u"v"}},
      {u"[sec] k=v", u"sec", u"k", {u"v"}},
      {u"[unterminated\nk=v", u"unterminated", u"k", {u"v"}},
      {u"k=", u"", u"k", {}},
      {u"nokey", u"", u"nokey", {}},
      {u"k=\"\"", u"", u"k", {u"<d>"}},
      {u"k=a;b,c", u"", u"k", {u"a;b", u"c"}},
  };
  for (const Case& c : cases) {
    HProfile p = FromText(c.text);
    // The failure message narrows each unit to a char, which loses nothing because the case texts
    // are ASCII.
    EXPECT_EQ(Values(p, c.section, c.key), c.values)
        << std::string(c.text, c.text + StrLen(c.text));
    HandleClose(p);
  }
}

TEST(Profile, MissingAndDefaults) {
  HProfile p = FromText(u"[Screen]\nWidth=800\nnoequals\n");
  EXPECT_EQ(std::u16string(ProfileGetString(p, u"SCREEN", u"WIDTH", u"d")), u"800");
  // A line without "=" gives no value, so the default is returned.
  EXPECT_EQ(std::u16string(ProfileGetString(p, u"Screen", u"noequals", u"d")), u"d");
  // Width has a single value at index 0, so index 1 is past the end and gives the default.
  EXPECT_EQ(std::u16string(ProfileGetString(p, u"Screen", u"Width", u"d", 1)), u"d");
  EXPECT_EQ(std::u16string(ProfileGetString(p, u"Other", u"Width", u"d")), u"d");
  EXPECT_EQ(ProfileGetInt(p, u"Other", u"Width", -5), -5);
  HandleClose(p);

  TestLogCapture log;
  HProfile bad = ProfileCreate();
  const wchar noMark[] = u"k=v";
  // The length 3 leaves out the terminator. The text is dropped for its missing mark, so the
  // getter below finds no key and returns its default 4.
  ProfileParseText(bad, noMark, 3);
  EXPECT_TRUE(log.Contains(u"Profile: Invalid unicode file"));
  EXPECT_EQ(ProfileGetInt(bad, u"", u"k", 4), 4);
  HandleClose(bad);
}

TEST(Profile, TypedGetters) {
  // The numbers cover the prefixes and the endings: 0x1F is read as hexadecimal 31, 010 as octal
  // 8, "12ab" as 12 with a logged complaint, and "ab" has no digits, so the default is used.
  HProfile p = FromText(u"port=0x1F\nq=12ab\nr=ab\nf=1.5 \ni=-7\nu=010");
  EXPECT_EQ(ProfileGetUnsigned(p, u"", u"port", 9), 31u);
  {
    // Each block has its own capture, so a message logged by an earlier getter cannot satisfy a
    // later check.
    TestLogCapture log;
    EXPECT_EQ(ProfileGetUnsigned(p, u"", u"q", 9), 12u);
    EXPECT_TRUE(log.Contains(u"The profile string []:q:'12ab' contains trailing non-whitespace characters."));
  }
  {
    TestLogCapture log;
    EXPECT_EQ(ProfileGetUnsigned(p, u"", u"r", 9), 9u);
    EXPECT_TRUE(log.Contains(u"The profile string []:r:'ab' is not a valid unsigned integer."));
    EXPECT_EQ(ProfileGetInt(p, u"", u"r", 3), 3);
    EXPECT_TRUE(log.Contains(u"is not a valid integer."));
    EXPECT_EQ(ProfileGetFloat(p, u"", u"r", 2.5f), 2.5f);
    EXPECT_TRUE(log.Contains(u"is not a valid float."));
  }
  EXPECT_EQ(ProfileGetFloat(p, u"", u"f", 0), 1.5f);
  EXPECT_EQ(ProfileGetInt(p, u"", u"i", 0), -7);
  EXPECT_EQ(ProfileGetUnsigned(p, u"", u"u", 0), 8u);
  HandleClose(p);
}

// Joins the little-endian byte pairs into units and frees the buffer, which belongs to the caller.
// The mark stays at the front of the result.
std::u16string SavedText(HProfile p) {
  uint8_t* bytes;
  unsigned size;
  ProfileSaveToBytes(p, &bytes, &size);
  std::u16string text;
  for (unsigned i = 0; i + 1 < size; i += 2) text += char16_t(bytes[i] | bytes[i + 1] << 8);
  FREE(bytes);
  return text;
}

TEST(Profile, SaveFormat) {
  HProfile p = FromText(u"k=v\n[B]\nx=1,,2\ny\n");
  // Keys before the first section header are saved under "[]", an empty slot is written as nothing
  // between its commas, a key without values keeps its "=", and a blank line ends each section.
  EXPECT_EQ(SavedText(p), WithMark(u"[]\r\nk=v\r\n\r\n[B]\r\nx=1,,2\r\ny=\r\n\r\n"));
  // Setting index 2 of a new key leaves slots 0 and 1 empty, hence "z=,,42". The name "b" finds
  // section "B", which keeps its first spelling.
  ProfileSetUnsigned(p, u"b", u"z", 42, 2);
  EXPECT_EQ(SavedText(p),
            WithMark(u"[]\r\nk=v\r\n\r\n[B]\r\nx=1,,2\r\ny=\r\nz=,,42\r\n\r\n"));
  HandleClose(p);
}

TEST(Profile, AwkwardValuesRoundTrip) {
  std::u16string longValue;
  for (unsigned i = 0; i < 5000; ++i) longValue += char16_t(u'a' + i % 26);
  // The comma means the long value must be quoted, so quoting is tested on 5000 characters as well
  // as on short values.
  longValue[100] = u',';
  const std::u16string values[] = {
      u"plain", u"with, comma", u"semi;colon", u"blank ;comment", u" lead", u"trail ",
      u"two\nlines", u"tab\tinside", u"", u"=equals=", u"[bracket]", longValue,
      u"\u00e9\u4e00 wide"};
  HProfile p = ProfileCreate();
  // All the values go into one key, each at its own index, so a value that split or merged on
  // reading would also shift the ones after it.
  for (unsigned i = 0; i < arrsize(values); ++i)
    ProfileSetString(p, u"Sec", u"key", values[i].c_str(), i);
  std::u16string saved = SavedText(p);
  // Drops the saved mark, since FromText puts one in front again.
  HProfile q = FromText(saved.substr(1));
  for (unsigned i = 0; i < arrsize(values); ++i) {
    // An empty value reads back as the getter's default, not as an empty string.
    const std::u16string expect = values[i].empty() ? u"<d>" : values[i];
    EXPECT_EQ(std::u16string(ProfileGetString(q, u"Sec", u"key", u"<d>", i)), expect) << i;
  }
  HandleClose(p);
  HandleClose(q);

  // Quotes and CR cannot travel through the text: they are dropped and logged.
  TestLogCapture log;
  HProfile r = ProfileCreate();
  ProfileSetString(r, u"s", u"k", u"say \"hi\"\r\n");
  HProfile back = FromText(SavedText(r).substr(1));
  // The quotes and the CR are gone, but the line break survives.
  EXPECT_EQ(std::u16string(ProfileGetString(back, u"s", u"k", u"")), u"say hi\n");
  EXPECT_TRUE(log.Contains(u"dropping the double quotes"));
  HandleClose(r);
  HandleClose(back);
}

TEST(Profile, FilesAreQueuedAndSaved) {
  std::string dir = TestMakeDir("profile_files");
  // Widens byte by byte, which is right for an ASCII path.
  std::u16string a(dir.begin(), dir.end()), b = a;
  a += u"/a.ini";
  b += u"/b.ini";
  // The temporary stream is destroyed at the end of the statement, so the file is flushed and
  // closed before the profile opens it. The file has no mark, and its bytes C3 A9 must be read as
  // the single character U+00E9.
  std::ofstream(dir + "/a.ini", std::ios::binary) << "[main]\nk=1,2\nname=ansi \xC3\xA9\n";
  std::string utf16 = "\xFF\xFE";
  // The braces build a two-character string, the letter and a zero byte, which is one
  // little-endian UTF-16 unit. FF FE above is the matching mark.
  for (char c : std::string("[main]\r\nk=3\r\n")) utf16 += std::string{c, '\0'};
  std::ofstream(dir + "/b.ini", std::ios::binary) << utf16;

  HProfile p = ProfileCreate();
  std::u16string missing = a + u".missing";
  EXPECT_EQ(ProfileAddFile(p, missing.c_str()), 0);
  EXPECT_EQ(ProfileAddFile(p, a.c_str()), 1);
  EXPECT_EQ(ProfileAddFile(p, b.c_str()), 1);
  // Files are parsed in the order added: b.ini overwrites index 0 with 3, and the 2 from a.ini
  // stays at index 1.
  EXPECT_EQ(Values(p, u"main", u"k"), (V{u"3", u"2"}));
  EXPECT_EQ(std::u16string(ProfileGetString(p, u"main", u"name", u"")), u"ansi \u00e9");

  std::u16string out = a + u".saved";
  EXPECT_EQ(ProfileSave(p, out.c_str()), 1);
  HandleClose(p);
  HProfile q = ProfileCreate();
  ASSERT_EQ(ProfileAddFile(q, out.c_str()), 1);
  EXPECT_EQ(Values(q, u"main", u"k"), (V{u"3", u"2"}));
  HandleClose(q);
  // The path goes through a.ini, which is a regular file and not a directory, so the save cannot
  // open its target.
  std::u16string badDir = a + u"/no/such/dir.ini";
  HProfile r = ProfileCreate();
  EXPECT_EQ(ProfileSave(r, badDir.c_str()), 0);
  HandleClose(r);
}

TEST(Profile, Enumerators) {
  // The second "[one]" continues the first section, so the name is listed once, and "two" is
  // listed although it has no keys.
  HProfile p = FromText(u"[one]\nb=1\na=2\n[two]\n[one]\nc=3");
  HProfSectionEnum se = ProfileEnumSections(p);
  HandleClose(p);  // the enumerator keeps the profile alive
  V sections;
  while (const wchar* s = ProfileSectionEnumNext(se)) sections.emplace_back(s);
  EXPECT_EQ(sections, (V{u"one", u"two"}));
  HandleClose(se);

  p = FromText(u"[one]\nb=1\na=2\n[one]\nc=3");
  HProfKeyEnum ke = ProfileEnumKeys(p, u"ONE");
  V keys;
  while (const wchar* k = ProfileKeyEnumNext(ke)) keys.emplace_back(k);
  // Keys come in the order they first appear in the text, not sorted, and the repeated section
  // adds its key at the end.
  EXPECT_EQ(keys, (V{u"b", u"a", u"c"}));
  HandleClose(ke);
  ke = ProfileEnumKeys(p, u"none");
  // A section that does not exist still gives an enumerator, which ends at once.
  EXPECT_EQ(ProfileKeyEnumNext(ke), nullptr);
  HandleClose(ke);
  HandleClose(p);
}

// A save that fails at any write leaves the previous file byte for byte and
// reports the failure; the save that succeeds replaces it whole.
TEST(Profile, AFailedSaveKeepsThePreviousFile) {
  std::string dir = TestMakeDir("profile_save_fail");
  std::string old = "[main]\r\nk=old\r\n";
  std::ofstream(dir + "/s.ini", std::ios::binary) << old;
  std::u16string path(dir.begin(), dir.end());
  path += u"/s.ini";
  HProfile p = ProfileCreate();
  ProfileSetString(p, u"main", u"k", std::u16string(5000, u'n').c_str(), 0);
  int saved = 0;
  uint32_t after = 0;
  // Each round lets one more write through before the failure, until a save succeeds. The limit of
  // 20 stops the loop if none does.
  for (; !saved && after < 20; ++after) {
    TestLogCapture log;
    ExeIoFileTestFailWrites(EIO, after);
    saved = ProfileSave(p, path.c_str());
    // Switched off before the file is checked, so the injected error stays confined to the save.
    ExeIoFileTestFailWrites(0);
    if (!saved) {
      std::ifstream in(dir + "/s.ini", std::ios::binary);
      // The extra parentheses keep this from being read as a function declaration.
      std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_TRUE(now == old) << "failing after " << after << " writes";
    }
  }
  EXPECT_EQ(saved, 1);
  // The counter is raised after the successful round too, so a save that worked at once would
  // leave it at 1.
  EXPECT_GT(after, 1u);  // at least one save failed
  HProfile back = ProfileCreate();
  ASSERT_EQ(ProfileAddFile(back, path.c_str()), 1);
  EXPECT_EQ(std::u16string(ProfileGetString(back, u"main", u"k", u"", 0)), std::u16string(5000, u'n'));
  HandleClose(back);
  HandleClose(p);
}

}  // namespace
