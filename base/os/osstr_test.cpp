/*
 * Checks the conversions between UTF-16 and "ANSI" text through two sets of functions: the
 * StrWideToAnsi and StrAnsiToWide pair and the start-up pair OsUtf16ToUtf8 and OsUtf8ToUtf16.
 * Tables of literal text fix the decoding and encoding rules first, then the size limits are
 * walked one value at a time, and a long round trip covers the rest of the code space. The last
 * tests feed one text through both sets, so a change of rule in either one shows up as a
 * difference, and check the error text. Sizes passed in include the terminator; the counts
 * returned do not.
 */
#include "base/os/osstr.h"
#include "base/os/osutf.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

using U16 = std::u16string;

TEST(OsStr, WideToAnsiIsUtf8WithPairsCombined) {
  struct Case {
    U16 wide;
    std::string ansi;
  };
  const Case cases[] = {
      {u"plain", "plain"},
      {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"a\xD800z", "a\xEF\xBF\xBDz"},   // lone high surrogate
      {u"a\xDC00z", "a\xEF\xBF\xBDz"},   // lone low surrogate
      {U16(u"\xD800"), "\xEF\xBF\xBD"},  // high surrogate at the end
      {u"\u07FF\u0800\uFFFF", "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {u"", ""},
  };
  for (const Case& c : cases) {
    char buf[32];
    EXPECT_EQ(StrWideToAnsi(buf, c.wide.c_str(), sizeof(buf)), c.ansi.size());
    EXPECT_EQ(std::string(buf), c.ansi);
    EXPECT_EQ(StrWideToAnsiLen(c.wide.c_str()), c.ansi.size());
  }
}

TEST(OsStr, AnsiToWideKeepsEveryByte) {
  struct Case {
    std::string ansi;
    U16 wide;
  };
  // The rows after the Windows-1252 comment check that a failed sequence gives up one byte at a
  // time. E2 82 followed by A becomes U+00E2, then 82 is tried afresh and becomes U+201A, then A
  // stands for itself. That literal is split because A is a hex digit and would otherwise extend
  // the escape.
  const Case cases[] = {
      {"plain", u"plain"},
      {"\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      // Not UTF-8: each byte is its Windows-1252 character.
      {"caf\xE9", u"caf\u00E9"},
      {"\x80\x81\x8D\x8F\x90\x9D\x9F", u"\u20AC\u0081\u008D\u008F\u0090\u009D\u0178"},
      {"\xC3", u"\u00C3"},                         // cut sequence
      {"\xC0\xAF", u"\u00C0\u00AF"},               // over-long
      {"\xE0\x80\xAF", u"\u00E0\u20AC\u00AF"},     // over-long 3-byte
      {"\xED\xA0\x80", u"\u00ED\u00A0\u20AC"},     // encoded surrogate
      {"\xF4\x90\x80\x80", u"\u00F4\u0090\u20AC\u20AC"},  // above U+10FFFF
      {"\xF5\xFF", u"\u00F5\u00FF"},
      {"\xE2\x82" "A", u"\u00E2\u201A" u"A"},
      {"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ansi);
    wchar buf[32];
    EXPECT_EQ(StrAnsiToWide(buf, c.ansi.c_str(), 32), c.wide.size());
    EXPECT_EQ(U16(buf), c.wide);
    EXPECT_EQ(StrAnsiToWideLen(c.ansi.c_str()), c.wide.size());
  }
}

TEST(OsStr, BoundsNeverCutACharacter) {
  char a[8];
  memset(a, 'z', sizeof(a));
  EXPECT_EQ(StrWideToAnsi(a, u"0123456789", 4), 3u);
  EXPECT_EQ(std::string(a), "012");
  // Size 4 allows three characters and the terminator in a[3], so a[4] must still hold the fill.
  EXPECT_EQ(a[4], 'z');
  EXPECT_EQ(StrWideToAnsi(a, u"abc", 0), 0u);
  // Size 0 leaves no room even for a terminator: a[0] keeps the '0' of the call before, and a null
  // buffer is accepted.
  EXPECT_EQ(a[0], '0');
  EXPECT_EQ(StrWideToAnsi(nullptr, u"abc", 0), 0u);

  // a (1) e-acute (2) euro (3) smiley (4 bytes, 2 units)
  const wchar* wide = u"a\u00E9\u20AC\U0001F600";
  // Indexed by buffer size. The characters end at 1, 3, 6 and 10 bytes, and each needs one more
  // byte for the terminator: size 3 still gives 1 because e-acute needs 1 + 2 + 1 = 4.
  const unsigned bytes[] = {0, 0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 10};
  for (unsigned size = 0; size < 13; ++size) {
    char big[16];
    memset(big, 'z', sizeof(big));
    EXPECT_EQ(StrWideToAnsi(big, wide, size), bytes[size]) << size;
    if (size) {
      EXPECT_EQ(big[bytes[size]], 0) << size;
    }
  }
  const char* ansi = "a\xC3\xA9\xF0\x9F\x98\x80";
  // The same in units, with ends at 1, 2 and 4: size 4 gives 2, as the pair fits only from size 5.
  const unsigned units[] = {0, 0, 1, 2, 2, 4, 4};
  for (unsigned size = 0; size < 7; ++size) {
    wchar w[8];
    for (auto& c : w) c = u'z';
    EXPECT_EQ(StrAnsiToWide(w, ansi, size), units[size]) << size;
    if (size) {
      EXPECT_EQ(w[units[size]], 0) << size;
      EXPECT_EQ(U16(w), U16(u"a\u00E9\U0001F600").substr(0, units[size]));
    } else {
      EXPECT_EQ(w[0], u'z');
    }
  }
}

TEST(OsStr, RoundTripOfEveryCodePoint) {
  std::vector<wchar> wide;
  // Starts at 1 because a zero unit would end the text. Every value below 0x10000 is visited, then
  // each 97th; lone surrogates are skipped since they come back as U+FFFD.
  for (uint32_t cp = 1; cp < 0x110000; cp += cp < 0x10000 ? 1 : 97) {
    if (cp >= 0xD800 && cp < 0xE000) continue;
    if (cp < 0x10000) {
      wide.push_back(wchar(cp));
    } else {
      wide.push_back(wchar(0xD800 + ((cp - 0x10000) >> 10)));
      wide.push_back(wchar(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  wide.push_back(0);
  unsigned bytes = StrWideToAnsiLen(wide.data());
  std::vector<char> ansi(bytes + 1);
  EXPECT_EQ(StrWideToAnsi(ansi.data(), wide.data(), bytes + 1), bytes);
  std::vector<wchar> back(wide.size());
  EXPECT_EQ(StrAnsiToWide(back.data(), ansi.data(), unsigned(back.size())), wide.size() - 1);
  EXPECT_EQ(back, wide);
}

TEST(OsStr, StartUpConversionsFollowTheSameRules) {
  // Seven units: a, euro from the stray 80, e-acute, the smiley pair, U+00FF from the stray FF,
  // and z.
  const char* ansi = "a\x80\xC3\xA9\xF0\x9F\x98\x80\xFFz";
  wchar layer[32];
  unsigned units = StrAnsiToWide(layer, ansi, 32);
  wchar start[32];
  EXPECT_EQ(OsUtf8ToUtf16(start, 32, ansi), units);
  EXPECT_EQ(U16(start), U16(layer));
  EXPECT_EQ(OsUtf8ToUtf16(nullptr, 0, ansi), units);
  // Cut before a pair that does not fit whole.
  EXPECT_EQ(OsUtf8ToUtf16(start, 5, ansi), units);
  // Size 5 has room for four units, but the pair would end at the fifth, so three remain. The
  // return value is still the full length, unlike StrAnsiToWide, which returns what it wrote.
  EXPECT_EQ(U16(start), U16(layer, 3));
  char back[32];
  unsigned bytes = StrWideToAnsi(back, layer, 32);
  char startBack[32];
  EXPECT_EQ(OsUtf16ToUtf8(startBack, 32, layer), bytes);
  EXPECT_STREQ(startBack, back);
  EXPECT_EQ(OsUtf16ToUtf8(startBack, 7, layer), bytes);
  // One, three and two bytes fill six of the seven, and the terminator takes the last.
  EXPECT_EQ(std::string(startBack), std::string(back, 6));
}

TEST(OsStr, CodePageClassAndErrorText) {
  EXPECT_EQ(OsGetCodePageClass(), 1u);
  wchar text[128];
  OsFormatError(ENOENT, 128, text);
  std::string expect = strerror(ENOENT);
  EXPECT_EQ(U16(text), U16(expect.begin(), expect.end()));
  wchar small[4];
  OsFormatError(ENOENT, 4, small);
  EXPECT_EQ(U16(small), U16(expect.begin(), expect.begin() + 3));
  OsFormatError(123456, 128, text);
  EXPECT_GT(U16(text).size(), 0u);
}

}  // namespace
