/*
 * Pins down the string library's exact results at the edges: buffer sizes from zero up, embedded
 * terminators, non-ASCII units, numeric overflow and malformed UTF-8. Several tests are tables of
 * inputs and expected results run through one loop, which widens the narrow text so that the
 * narrow and wide functions answer to the same row. Buffers are first filled with a marker letter,
 * so a write past the bound or a forgotten terminator shows up. The tests are independent of each
 * other, except that the locale one changes process-wide state and has to put it back.
 */
#include "base/rtl/str.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/rtl/array.h"
#include "testing/comma_locale.h"

namespace {

using U16 = std::u16string;

TEST(Str, LengthsAndSizes) {
  EXPECT_EQ(StrLen(u""), 0u);
  EXPECT_EQ(StrLen(u"abc\xFFFF"), 4u);
  EXPECT_EQ(StrLenA("abc\xFF"), 4u);
  EXPECT_EQ(StrBytes(u"abc"), 8u);
  EXPECT_EQ(StrBytes(u""), 2u);
  EXPECT_EQ(StrBytesA("abc"), 4u);
}

TEST(Str, SearchesStopAtTheBoundAndTheTerminator) {
  const wchar* s = u"abcabc";
  EXPECT_EQ(StrChr(s, u'c'), s + 2);
  // A bound of 2 examines indexes 0 and 1 only, so the 'c' at index 2 is missed; a bound of 3 just
  // reaches it.
  EXPECT_EQ(StrChr(s, u'c', 2), nullptr);
  EXPECT_EQ(StrChr(s, u'c', 3), s + 2);
  EXPECT_EQ(StrChr(s, u'z'), nullptr);
  EXPECT_EQ(StrChr(s, u'\0'), s + 6);  // the terminator is examined
  // The terminator sits at index 6, one past the six characters this bound allows.
  EXPECT_EQ(StrChr(s, u'\0', 6), nullptr);
  // The search never runs past the terminator, whatever the bound.
  const char t[] = "ab\0c";
  EXPECT_EQ(StrChrA(t, 'c', 4), nullptr);
  EXPECT_EQ(StrRChr(s, u'a'), s + 3);
  EXPECT_EQ(StrRChr(u"", u'a'), nullptr);
  const char* path = "x/y/z";
  EXPECT_EQ(StrRChrA(path, '/'), path + 3);
  EXPECT_EQ(StrStr(s, u"cab"), s + 2);
  EXPECT_EQ(StrStr(s, u""), s);
  // The first six characters match, then the text's terminator meets 'd'; the search has to give
  // up there instead of reading on.
  EXPECT_EQ(StrStr(s, u"abcabcd"), nullptr);
  EXPECT_EQ(StrStr(u"", u"a"), nullptr);
  EXPECT_EQ(StrStrA(path, "y/"), path + 2);
  const wchar* hello = u"Hello World";
  EXPECT_EQ(StrStrI(hello, u"wORLD"), hello + 6);
  const char* mixed = "xxABCabc";
  // Folding applies to text and pattern alike: "Ca" at index 4 spans the upper-case and lower-case
  // halves.
  EXPECT_EQ(StrStrIA(mixed, "CA"), mixed + 4);
  EXPECT_EQ(StrStrIA(mixed, "zz"), nullptr);
  // Only ASCII letters fold.
  EXPECT_EQ(StrStrI(u"\u00C9", u"\u00E9"), nullptr);
}

TEST(Str, ComparisonOrder) {
  // One table serves narrow and wide because its texts are all ASCII, where signed bytes and
  // unsigned units sort alike. The cases where the two orders part are checked after the loop.
  struct Case {
    const char* a;
    const char* b;
    unsigned n;
    int cmp, cmpI;
  };
  const Case cases[] = {
      {"a", "ab", STR_UNBOUNDED, -1, -1},
      {"ab", "a", STR_UNBOUNDED, 1, 1},
      {"abc", "abc", STR_UNBOUNDED, 0, 0},
      {"ABC", "abc", STR_UNBOUNDED, -1, 0},
      {"abX", "abY", 2, 0, 0},
      {"abX", "abY", 3, -1, -1},
      {"x", "y", 0, 0, 0},
      {"", "", STR_UNBOUNDED, 0, 0},
      {"[", "a", STR_UNBOUNDED, -1, -1},  // '[' is 0x5B: below 'a' ...
      {"[", "A", STR_UNBOUNDED, 1, -1},   // ... but above 'A', which folds to 'a'
      {"a\0x", "a\0y", STR_UNBOUNDED, 0, 0},  // stops after the common terminator
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(StrCmpA(c.a, c.b, c.n), c.cmp);
    EXPECT_EQ(StrCmpIA(c.a, c.b, c.n), c.cmpI);
    // strlen ends at an embedded terminator, so the "a\0x" row reaches the wide functions as plain
    // "a".
    U16 a(c.a, c.a + strlen(c.a)), b(c.b, c.b + strlen(c.b));
    EXPECT_EQ(StrCmp(a.c_str(), b.c_str(), c.n), c.cmp);
    EXPECT_EQ(StrCmpI(a.c_str(), b.c_str(), c.n), c.cmpI);
  }
  // Narrow bytes compare signed: 0x80..0xFF sort before 0x00..0x7F.
  EXPECT_EQ(StrCmpA("\x80", "a"), -1);
  EXPECT_EQ(StrCmpA("\xFF", "\x01"), -1);
  EXPECT_EQ(StrCmpA("a", "ab"), -1);
  // 0xE9 is -23 as a signed byte and is not folded, while 'A' folds to 97, so the narrow text
  // sorts first.
  EXPECT_EQ(StrCmpIA("\xE9", "A"), -1);
  // Wide units compare unsigned.
  EXPECT_EQ(StrCmp(u"\xFFFF", u"a"), 1);
  EXPECT_EQ(StrCmp(u"\x8000", u"\x7FFF"), 1);
  EXPECT_EQ(StrCmpI(u"\u00C9", u"\u00E9"), -1);
}

TEST(Str, CopyTruncatesAndTerminatesAtEveryBound) {
  const wchar* src = u"abcdef";
  for (unsigned chars = 0; chars <= 9; ++chars) {
    wchar dst[12];
    for (auto& c : dst) c = u'z';
    unsigned n = StrCopyLen(dst, src, chars);
    // Zero has to be handled first: chars - 1 is unsigned and would wrap to a huge value, giving
    // 6. Otherwise the terminator takes one place, so size 4 copies 3 characters and sizes from 7
    // up copy all 6.
    unsigned expect = chars == 0 ? 0 : chars - 1 < 6 ? chars - 1 : 6;
    EXPECT_EQ(n, expect) << chars;
    if (chars) {
      EXPECT_EQ(U16(dst), U16(src, expect)) << chars;
    }
    // Starts at the first cell outside the buffer size given. With chars 9 the text and terminator
    // fill cells 0 to 6; cells 7 and 8 are within the size, so nothing is claimed about them.
    for (unsigned i = chars > expect + 1 ? chars : expect + 1; i < 12; ++i) {
      EXPECT_EQ(dst[i], u'z') << chars << " " << i;
    }
    char adst[12];
    memset(adst, 'z', sizeof(adst));
    EXPECT_EQ(StrCopyLenA(adst, "abcdef", chars), expect);
    if (chars) {
      EXPECT_EQ(std::string(adst), std::string("abcdef", expect));
    } else {
      EXPECT_EQ(adst[0], 'z');
    }
  }
  wchar one[2] = {u'q', u'q'};
  StrCopy(one, u"abc", 1);
  EXPECT_EQ(one[0], 0);
  EXPECT_EQ(one[1], u'q');
  char none = 'q';
  StrCopyA(&none, "abc", 0);
  EXPECT_EQ(none, 'q');
}

TEST(Str, CatFindsTheEndWithinTheBound) {
  // A destination without a terminator in its first chars - 1 is cut there.
  char d[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'z', 'z'};
  // The size of 4 leaves three characters to look at, "abc", with no terminator among them. The
  // text is cut at index 3 and nothing is appended.
  StrCatA(d, "xyz", 4);
  EXPECT_STREQ(d, "abc");
  wchar w[8] = {u'a', u'b', u'c', u'd', u'e', u'f', u'z', u'z'};
  StrCat(w, u"xyz", 4);
  EXPECT_EQ(U16(w), u"abc");
  // "ab" needs three cells with its terminator. Sizes 1 to 3 therefore leave no room to append,
  // and 1 and 2 even shorten the old text, to "" and "a". Size 4 is the first to take a character
  // from "cdef", and 7 the first to hold all of it.
  for (unsigned chars = 0; chars <= 8; ++chars) {
    char buf[10];
    memset(buf, 'z', sizeof(buf));
    strcpy(buf, "ab");
    StrCatA(buf, "cdef", chars);
    std::string full = "abcdef";
    if (chars == 0) {
      EXPECT_STREQ(buf, "ab");
    } else if (chars <= 3) {
      EXPECT_EQ(std::string(buf), full.substr(0, chars - 1)) << chars;
    } else {
      EXPECT_EQ(std::string(buf), full.substr(0, std::min<size_t>(chars - 1, 6))) << chars;
    }
  }
  wchar t[16] = u"dir";
  StrCat(t, u"\\file", 16);
  EXPECT_EQ(U16(t), u"dir\\file");
}

TEST(Str, DupCopiesThroughTheAllocator) {
  wchar* w = StrDup(u"wide text");
  EXPECT_EQ(U16(w), u"wide text");
  // The copy is a block of our allocator: its usable size covers the whole
  // string with its terminator (the C library may round the block up).
  EXPECT_GE(MemSize(w), sizeof(u"wide text"));
  EXPECT_EQ(memcmp(w, u"wide text", sizeof(u"wide text")), 0);
  FREE(w);
  // An empty string still gets a block of its own for the terminator, so the caller has to release
  // it too.
  char* a = StrDupA("");
  EXPECT_STREQ(a, "");
  FREE(a);
}

TEST(Str, CaseFolding) {
  wchar s[] = u"ABC def \u00C9XYZ";
  StrLower(s, 4);  // at most three characters
  EXPECT_EQ(U16(s), u"abc def \u00C9XYZ");
  StrLower(s);
  EXPECT_EQ(U16(s), u"abc def \u00C9xyz");  // only A-Z
  wchar d[6];
  // Five characters fit beside the terminator, which lands in d[5]; the returned address lets a
  // caller go on appending without measuring the text again.
  wchar* end = StrCopyLower(d, u"HeLLo World", 6);
  EXPECT_EQ(U16(d), u"hello");
  EXPECT_EQ(end, d + 5);
  EXPECT_EQ(*end, 0);
  end = StrCopyLower(d, u"AB", 6);
  EXPECT_EQ(end, d + 2);
  EXPECT_EQ(StrCopyLower(d, u"AB", 0), d);

  struct Fold {
    wchar in, out;
  };
  // The rows sit on the edges of the folded ranges: '@' and '[' enclose A-Z, 0xBF and 0xDE enclose
  // the Latin-1 letters, and 0xD7 and 0xD8 are the gap inside them. 0xD6 + 32 gives 0xF6, while
  // 0xD7 stays as it is.
  const Fold folds[] = {{u'A', u'a'},         {u'Z', u'z'},         {u'a', u'a'},
                        {u'@', u'@'},         {u'[', u'['},         {0xC0, 0xE0},
                        {0xC9, 0xE9},         {0xD6, 0xF6},         {0xD7, 0xD7},
                        {0xD8, 0xD8},         {0xD9, 0xF9},         {0xDD, 0xFD},
                        {0xDE, 0xDE},         {0xDF, 0xDF},         {0xBF, 0xBF},
                        {0xE0, 0xE0},         {0x0100, 0x0100},     {0x0410, 0x0410}};
  for (const Fold& f : folds) EXPECT_EQ(StrCharLower(f.in), f.out) << unsigned(f.in);
  EXPECT_EQ(StrHexDigit(0), u'0');
  EXPECT_EQ(StrHexDigit(10), u'A');
  EXPECT_EQ(StrHexDigit(0x1F), u'F');
}

TEST(Str, HashesKnownAnswers) {
  // Fixed values pin the algorithm itself. A different hash that still gave equal strings equal
  // values would fail here.
  EXPECT_EQ(StrHash(u""), 0x325D1EAEu);
  EXPECT_EQ(StrHashA(""), 0x325D1EAEu);
  EXPECT_EQ(StrHash(u"ABC"), 0x34EA7428u);
  EXPECT_EQ(StrHash(u"abc"), 0x34EA71C8u);
  // The case-blind hash equals the plain hash of the upper-case text, although the comparisons
  // fold to lower case. Both treat the same strings as equal, which is what a lookup needs.
  EXPECT_EQ(StrHashI(u"abc"), StrHash(u"ABC"));
  EXPECT_EQ(StrHashI(u"aBc"), StrHash(u"ABC"));
  EXPECT_EQ(StrHashA("abc"), StrHash(u"abc"));
  EXPECT_EQ(StrHash(u"Hello, World"), 0xFF5D538Au);
  EXPECT_EQ(StrHash(u"Hello, World", 3), 0x54F20CBCu);
  EXPECT_EQ(StrHash(u"Hello, World", 0), 0x325D1EAEu);
  // Narrow bytes are sign-extended, wide units are not.
  EXPECT_EQ(StrHashA("\xE9"), 0x0367A4BDu);
  // The same code 0xE9 enters the hash as -23 from narrow text and as 233 from wide text. Narrow
  // and wide hashes can therefore be mixed only for ASCII text.
  EXPECT_EQ(StrHash(u"\u00E9"), 0x6F0D9DBDu);
}

TEST(Str, IntegerConversions) {
  // i and u are the signed and unsigned results for the same text. end counts from the start of
  // the text, so skipped blanks and the sign are included.
  struct Case {
    const char* text;
    int base;
    int32_t i;
    uint32_t u;
    int end;  // characters parsed
  };
  // Negation comes after the unsigned range check: "-2147483649" is 0x80000001 negated,
  // 0x7FFFFFFF, but a magnitude that overflows stays at 0xFFFFFFFF despite its '-'. "019" in base
  // 0 is octal and stops before the 9, giving 1 with end 2. "zz" in base 36 is 35 * 36 + 35 =
  // 1295.
  const Case cases[] = {
      {"123", 10, 123, 123, 3},
      {"  \t\n-42xyz", 10, -42, uint32_t(-42), 7},
      {"+7", 10, 7, 7, 2},
      {"2147483647", 10, 0x7FFFFFFF, 0x7FFFFFFF, 10},
      {"2147483648", 10, 0x7FFFFFFF, 0x80000000u, 10},
      {"-2147483648", 10, INT32_MIN, 0x80000000u, 11},
      {"-2147483649", 10, INT32_MIN, 0x7FFFFFFFu, 11},
      {"4294967295", 10, 0x7FFFFFFF, 0xFFFFFFFFu, 10},
      {"4294967296", 10, 0x7FFFFFFF, 0xFFFFFFFFu, 10},
      {"99999999999999999999999", 10, 0x7FFFFFFF, 0xFFFFFFFFu, 23},
      {"-99999999999999999999999", 10, INT32_MIN, 0xFFFFFFFFu, 24},
      {"-1", 10, -1, 0xFFFFFFFFu, 2},
      {"0x1F", 0, 31, 31, 4},
      {"0X1f", 16, 31, 31, 4},
      {"1f", 16, 31, 31, 2},
      {"017", 0, 15, 15, 3},
      {"019", 0, 1, 1, 2},
      {"0", 0, 0, 0, 1},
      {"0x", 0, 0, 0, 0},  // no digits after the prefix: nothing parsed
      {"0xg", 16, 0, 0, 0},
      {"", 10, 0, 0, 0},
      {"   ", 10, 0, 0, 0},
      {"-", 10, 0, 0, 0},
      {"- 5", 10, 0, 0, 0},
      {"zz", 36, 1295, 1295, 2},
      {"101", 2, 5, 5, 3},
      {"12", 1, 0, 0, 0},  // invalid base
      {"12", 37, 0, 0, 0},
      {"\x0B\x0C\r 8", 10, 8, 8, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const char* end = nullptr;
    EXPECT_EQ(StrToIntA(c.text, &end, c.base), c.i);
    EXPECT_EQ(end - c.text, c.end);
    EXPECT_EQ(StrToUnsignedA(c.text, &end, c.base), c.u);
    EXPECT_EQ(end - c.text, c.end);
    U16 w(c.text, c.text + strlen(c.text));
    const wchar* wend = nullptr;
    EXPECT_EQ(StrToInt(w.c_str(), &wend, c.base), c.i);
    EXPECT_EQ(wend - w.c_str(), c.end);
    EXPECT_EQ(StrToUnsigned(w.c_str(), &wend, c.base), c.u);
    EXPECT_EQ(wend - w.c_str(), c.end);
  }
  // A null end is allowed for callers that need only the value.
  EXPECT_EQ(StrToIntA("55", nullptr, 10), 55);
  // Only ASCII digits count in wide text.
  const wchar* wend;
  // U+FF11 is a full-width digit one; it does not count as a digit, so nothing is parsed.
  EXPECT_EQ(StrToInt(u"\uFF11", &wend, 10), 0);
}

TEST(Str, FloatConversions) {
  struct Case {
    const char* text;
    float value;
    int end;
  };
  const float inf = INFINITY;
  // An exponent without digits is left unread, so "1e+" ends after the 1. "1e39" fits a double but
  // becomes infinity when narrowed to float, whereas "-1e400" is already beyond a double. "
  // -2.25e2x" ends at 9: two blanks and seven characters of number.
  const Case cases[] = {
      {"1.5", 1.5f, 3},
      {"  -2.25e2x", -225.0f, 9},
      {".5", 0.5f, 2},
      {"5.", 5.0f, 2},
      {"+3", 3.0f, 2},
      {"1e", 1.0f, 1},
      {"1e+", 1.0f, 1},
      {"2E-1", 0.2f, 4},
      {"0.000001234", 1.234e-6f, 11},
      {"123456789012345678901234567890", 1.2345679e29f, 30},
      {"1e39", inf, 4},
      {"-1e400", -inf, 6},
      {"1e-400", 0.0f, 6},
      {"1,5", 1.0f, 1},
      {".", 0.0f, 0},
      {"-.e1", 0.0f, 0},
      {"abc", 0.0f, 0},
      {"inf", inf, 3},
      {"-Infinity", -inf, 9},
      {"0.1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000001",
       0.1f, 129},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const char* end = nullptr;
    float v = StrToFloatA(c.text, &end);
    // Compared exactly, not within a tolerance: the result has to be the very float the compiler
    // makes of the literal.
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(end - c.text, c.end);
    U16 w(c.text, c.text + strlen(c.text));
    const wchar* wend = nullptr;
    EXPECT_EQ(StrToFloat(w.c_str(), &wend), c.value);
    EXPECT_EQ(wend - w.c_str(), c.end);
  }
  const char* end;
  // NaN is unequal even to itself, so it cannot be a row of the table above.
  EXPECT_TRUE(std::isnan(StrToFloatA("nan", &end)));
  EXPECT_EQ(*end, 0);
  // -0.0 compares equal to 0.0; only the sign bit shows that the '-' was kept.
  EXPECT_TRUE(std::signbit(StrToFloatA("-0.0", &end)));
}

TEST(Str, FloatConversionIgnoresTheNumericLocale) {
  if (!StrTestUseCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma can be built";
  // The C library's own result proves that the comma locale is really in force; without it the
  // test could pass under a '.' locale and show nothing.
  double theirs = strtod("2.75", nullptr);
  const char* end;
  float v = StrToFloatA("2.75", &end);
  const wchar* wend;
  float w = StrToFloat(u"1,5", &wend);
  // The locale belongs to the whole process, so it is restored once the results are collected and
  // before anything is checked.
  setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(theirs, 2.0);  // the C library stops at the '.' ...
  EXPECT_EQ(v, 2.75f);     // ... ours does not
  EXPECT_EQ(*end, 0);
  EXPECT_EQ(w, 1.0f);
  EXPECT_EQ(*wend, u',');
}

// Collects tokens until StrTokenize reports that only separators remain. chars must not exceed 64,
// the size of the local buffer.
std::vector<U16> Tokens(const wchar* text, const wchar* separators, unsigned chars = 64) {
  std::vector<U16> out;
  wchar token[64];
  const wchar* cursor = text;
  while (StrTokenize(&cursor, token, chars, separators)) out.push_back(token);
  return out;
}

TEST(Str, Tokenize) {
  using V = std::vector<U16>;
  EXPECT_EQ(Tokens(u"one two", u" \""), (V{u"one", u"two"}));
  EXPECT_EQ(Tokens(u"  one   two  ", u" "), (V{u"one", u"two"}));
  EXPECT_EQ(Tokens(u"a \"b c\" d", u" \""), (V{u"a", u"b c", u"d"}));
  EXPECT_EQ(Tokens(u"\"\" x", u" \""), (V{u"", u"x"}));  // an empty quoted token counts
  // A missing closing quote is no error: the token runs to the end of the text, blanks included.
  EXPECT_EQ(Tokens(u"\"unterminated text", u" \""), (V{u"unterminated text"}));
  // Without '"' among the separators quotes are plain characters.
  EXPECT_EQ(Tokens(u"\"a b\"", u" "), (V{u"\"a", u"b\""}));
  EXPECT_EQ(Tokens(u"", u" "), V{});
  EXPECT_EQ(Tokens(u"   ", u" "), V{});
  EXPECT_EQ(Tokens(u"a,b;;c", u",;"), (V{u"a", u"b", u"c"}));
  // Long tokens are cut to chars - 1 and the rest is consumed.
  EXPECT_EQ(Tokens(u"abcdef gh", u" ", 4), (V{u"abc", u"gh"}));

  // The separator that ended a token stays at the cursor.
  const wchar* text = u"key=value";
  const wchar* cursor = text;
  wchar token[16];
  EXPECT_TRUE(StrTokenize(&cursor, token, 16, u"="));
  EXPECT_EQ(U16(token), u"key");
  // The cursor rests on the '=', which a further call with the same separators would skip as a
  // leading one.
  EXPECT_EQ(cursor, text + 3);
  // A closing quote is consumed.
  text = u"\"a b\"c";
  cursor = text;
  EXPECT_TRUE(StrTokenize(&cursor, token, 16, u" \""));
  EXPECT_EQ(U16(token), u"a b");
  // The quoted token spans five characters with its quotes, so the cursor is already on the 'c'.
  EXPECT_EQ(cursor, text + 5);
}

TEST(Str, TokenizeIntoAGrowableString) {
  std::u16string longToken(500, u't');
  std::u16string text = u"  " + longToken + u" \"quoted token\" \"\"";
  const wchar* cursor = text.c_str();
  std::vector<U16> tokens;
  for (;;) {
    // A fresh array for each token, because the function insists on an empty one; the end of this
    // test shows what a used one leads to.
    TArray<wchar> token;
    if (!StrTokenizeArray(&cursor, &token, u" \"")) {
      // Even when no token is found the array receives a terminator, so its count is 1, not 0, and
      // its data can be read as an empty string.
      EXPECT_EQ(token.Count(), 1u);
      EXPECT_EQ(token.Data()[0], 0);
      break;
    }
    EXPECT_EQ(token.Count(), StrLen(token.Data()) + 1);
    tokens.push_back(token.Data());
  }
  EXPECT_EQ(tokens, (std::vector<U16>{longToken, u"quoted token", u""}));
  TArray<wchar> used;
  used.Add(u'x');
  const wchar* c = u"a";
  // Passing an array that already has elements ends the process with exit code 1, so the call is
  // run as a death test.
  EXPECT_EXIT(StrTokenizeArray(&c, &used, u" "), testing::ExitedWithCode(1), "");
}

TEST(Str, Utf8WireFormEncoding) {
  char buf[16];
  memset(buf, 'z', sizeof(buf));
  EXPECT_EQ(StrToUtf8(buf, u"\u20AC", 3), 0u);  // no room for 3 bytes and the terminator
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 'z');
  EXPECT_EQ(StrToUtf8(buf, u"\u20AC", 4), 3u);
  EXPECT_EQ(std::string(buf), "\xE2\x82\xAC");
  EXPECT_EQ(StrToUtf8(buf, u"a\u00E9\u20AC", 16), 6u);
  EXPECT_EQ(std::string(buf), "a\xC3\xA9\xE2\x82\xAC");
  // Each surrogate on its own, as three bytes (the wire form is UCS-2).
  EXPECT_EQ(StrToUtf8(buf, u"\U0001F600", 16), 6u);
  // The pair D83D DE00 becomes two 3-byte sequences, where standard UTF-8 would use a single
  // 4-byte one.
  EXPECT_EQ(std::string(buf), "\xED\xA0\xBD\xED\xB8\x80");
  // Whole characters at every bound.
  const wchar* text = u"a\u00E9\u20AC";
  // Indexed by buffer size. The characters take 1, 2 and 3 bytes, and the terminator one more:
  // size 3 has no room for the second character and yields 1, size 4 yields 3, and only size 7
  // yields all 6.
  const unsigned expect[] = {0, 0, 1, 1, 3, 3, 3, 6, 6};
  for (unsigned bytes = 0; bytes < 9; ++bytes) {
    memset(buf, 'z', sizeof(buf));
    EXPECT_EQ(StrToUtf8(buf, text, bytes), expect[bytes]) << bytes;
    if (bytes) {
      EXPECT_EQ(buf[expect[bytes]], 0) << bytes;
    } else {
      EXPECT_EQ(buf[0], 'z');
    }
  }
  EXPECT_EQ(StrUtf8Bytes(text), 7u);
  // The limit counts characters, not bytes: 1 + 2 for the first two, plus the terminator.
  EXPECT_EQ(StrUtf8Bytes(text, 2), 4u);
  EXPECT_EQ(StrUtf8Bytes(text, 0), 1u);
  EXPECT_EQ(StrUtf8Bytes(u""), 1u);
  // Both sides of the length steps: U+07FF takes 2 bytes, U+0800 takes 3, U+007F takes 1, and the
  // terminator makes 7.
  EXPECT_EQ(StrUtf8Bytes(u"\u07FF\u0800\u007F"), 7u);
}

TEST(Str, Utf8WireFormDecoding) {
  struct Case {
    const char* bytes;
    U16 text;
  };
  // A cut sequence yields the bits gathered so far: 0xC3 alone leaves its low five bits, 3, and E2
  // 82 gives (2 << 6) | 2 = 0x82. Some literals are split because a hex escape would otherwise
  // swallow the following "A" or "b" as further digits.
  const Case cases[] = {
      {"\xC3\xA9", u"\u00E9"},
      {"\xC3", u"\x0003"},                     // cut by the end: its character, then stop
      {"a\xE2\x82", u"a\x0082"},                // the same for a 3-byte sequence
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\x80\xBFx", u"x"},                     // stray continuation bytes are skipped
      {"\xF0\x9F\x98\x80y", u"y"},             // so is a 4-byte sequence
      {"\xC3" "A" "b", U16(u"\x0003") + u"b"},   // a non-continuation byte is consumed
      {"\xED\xA0\xBD\xED\xB8\x80", u"\U0001F600"},  // surrogates encoded one by one
      {"abc", u"abc"},
      {"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    wchar out[16];
    unsigned n = StrFromUtf8(out, c.bytes, 16);
    EXPECT_EQ(n, c.text.size());
    EXPECT_EQ(U16(out), c.text);
  }
  // The bound leaves room for the terminator.
  wchar out[4] = {u'z', u'z', u'z', u'z'};
  EXPECT_EQ(StrFromUtf8(out, "abcdef", 3), 2u);
  EXPECT_EQ(U16(out), u"ab");
  EXPECT_EQ(out[3], u'z');
  EXPECT_EQ(StrFromUtf8(out, "abc", 0), 0u);
  // Size 0 writes nothing, so the 'a' of the previous call is still there; size 1 then replaces it
  // with the terminator.
  EXPECT_EQ(out[0], u'a');
  EXPECT_EQ(StrFromUtf8(out, "abc", 1), 0u);
  EXPECT_EQ(out[0], 0);
  // Round trip of every unit through the wire form.
  std::vector<wchar> all;
  // Starts at 1 because a 0 would end the text. Lone surrogates are included, since the wire form
  // treats them like other units.
  for (unsigned c = 1; c < 0x10000; ++c) all.push_back(wchar(c));
  all.push_back(0);
  std::vector<char> wire(StrUtf8Bytes(all.data()));
  EXPECT_EQ(StrToUtf8(wire.data(), all.data(), unsigned(wire.size())), wire.size() - 1);
  std::vector<wchar> back(all.size());
  EXPECT_EQ(StrFromUtf8(back.data(), wire.data(), unsigned(back.size())), all.size() - 1);
  EXPECT_EQ(back, all);
}

}  // namespace
