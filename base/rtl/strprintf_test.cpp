/*
 * Tests the bounded and the growing formatting functions in two ways. Where the C library agrees
 * on the meaning, Check runs the same format and arguments through snprintf and compares text and
 * count, with Same as its short form for calls that also go through the wide function. Where the
 * Windows meaning, the text conversion or the locale makes results differ, the expected text is
 * written out. The remaining tests cover truncation, buffer bounds, and the growth and terminator
 * handling of the arrays.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "base/rtl/array.h"
#include "base/rtl/str.h"
#include "testing/comma_locale.h"

namespace {

// Makes one unit of each byte without decoding UTF-8, so it suits ASCII formats and results only.
// The unsigned loop variable keeps bytes from 0x80 up from being sign-extended.
std::u16string Widen(const std::string& s) {
  std::u16string w;
  for (unsigned char c : s) w += char16_t(c);
  return w;
}

// Formats with StrPrintfA and snprintf (and, when the arguments hold no string,
// with the wide StrPrintf on the same format) and compares all three.
template <typename... A>
void Check(bool wideToo, const char* format, A... args) {
  SCOPED_TRACE(format);
  static char ours[4096];
  static char theirs[4096];
  unsigned n = StrPrintfA(ours, sizeof(ours), format, args...);
  int m = snprintf(theirs, sizeof(theirs), format, args...);
  ASSERT_GE(m, 0);
  EXPECT_EQ(std::string(ours), std::string(theirs));
  // StrPrintfA returns the stored length and snprintf the full one, so they agree only while the
  // text fits the 4096-byte buffers.
  EXPECT_EQ(n, unsigned(m));
  if (wideToo) {
    static wchar wide[4096];
    std::u16string wformat = Widen(format);
    unsigned w = StrPrintf(wide, 4096, wformat.c_str(), args...);
    EXPECT_EQ(std::u16string(wide), Widen(theirs));
    EXPECT_EQ(w, unsigned(m));
  }
}

// Not for string arguments: the wide function would read a narrow string behind %s as wide text.
template <typename... A>
void Same(const char* format, A... args) {
  Check(true, format, args...);
}

TEST(StrPrintf, IntegersMatchTheCRuntime) {
  // Includes zero, which has special cases for precision 0 and #, and both ends of the int range,
  // where negation and digit count are at their limits.
  const int ints[] = {0, 1, -1, 42, -42, 7, 255, 4096, INT_MAX, INT_MIN};
  const char* formats[] = {"%d", "%i", "%5d", "%-5d|", "%05d", "%+d", "% d", "%+05d", "% 05d",
                           "%.3d", "%5.3d", "%-8.3d|", "%.0d", "%+.0d", "%08.3d", "%-05d|",
                           "%x", "%X", "%#x", "%#X", "%#010x", "%#.0x", "%o", "%#o", "%#.0o",
                           "%#5o", "%u", "%8u", "%hd", "%hu", "%hhd", "%hhx", "%+u", "% x"};
  for (const char* f : formats) {
    for (int v : ints) Same(f, v);
  }
  // Both runtimes must narrow the promoted arguments: 70000 becomes 4464 as a short, and 300
  // becomes 44 as a char.
  Same("%hd|%hu|%hhd|%hhu", 70000, 70000, 300, 300);
  Same("%lld %llu %llx %llX %#llo", LLONG_MIN, ULLONG_MAX, 0x123456789ABCDEFull,
       0x123456789ABCDEFull, 01234567012345670ull);
  Same("%lld|%20lld|%-20lld|%+lld", LLONG_MAX, -5ll, 6ll, 7ll);
  // Covers negative star arguments: a width of -8 left-aligns in 8, and a precision of -1 counts
  // as not given.
  Same("%*d|%-*d|%*d|%.*d|%.*d", 8, 42, 8, 42, -8, 42, 4, 7, -1, 7);
  Same("%zu %zx %jd %td", size_t(12345), SIZE_MAX, intmax_t(-9), ptrdiff_t(-3));
}

TEST(StrPrintf, CharactersStringsAndPercentMatchTheCRuntime) {
  Same("%c|%5c|%-5c|", 'x', 'y', 'z');
  Same("100%% a%%b");
  Check(false, "%s|%10s|%-10s|%.2s|%10.2s|%.0s|%-3s|", "abc", "abc", "abc", "abc", "abc", "abc",
        "abcdef");
  // The expected text is "abc|ab    |x    |": precision 3, a negative width that left-aligns, then
  // width and precision both taken from arguments.
  Check(false, "%.*s|%*s|%-*.*s|", 3, "abcdef", -6, "ab", 5, 1, "xyz");
  Check(false, "%s", "");
  Same("text without conversions");
  Same("");
}

TEST(StrPrintf, FloatsMatchTheCRuntime) {
  // Several values sit at the borders of %g. 9.9999999e-5 rounds up to 0.0001 at six digits, which
  // moves its exponent to -4 and so into the fixed form.
  const double values[] = {0.0,      -0.0,     1.0,       -1.5,      0.5,    2.5,
                           3.14159265358979, 1e20, 1e-7,  123456789.125,  0.1,    99.995,
                           1e100,    1e-300,   DBL_MAX,   DBL_MIN,   5e-324, 100000.0,
                           1e6,      1e-4,     1e-5,      123.456,   0.0001234, 9.9999999e-5,
                           999999.4, 0.00001};
  const char* formats[] = {"%f",    "%.0f",   "%#.0f",  "%.10f",  "%10.3f", "%-10.3f|", "%010.3f",
                           "%+f",   "% f",    "%F",     "%e",     "%.0e",   "%#.0e",    "%E",
                           "%12.4e", "%+013.2e", "%g",  "%.0g",   "%#g",    "%#.3g",    "%G",
                           "%10.4g", "%-12g|", "%012g", "%.20g", "%.17g",  "%+g",      "%#.0g",
                           "%.1g", "%.3e"};
  for (const char* f : formats) {
    for (double v : values) Same(f, v);
  }
  const double special[] = {std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(),
                            -std::numeric_limits<double>::quiet_NaN()};
  // The width formats include "%08f" because infinity and NaN are padded with blanks there, not
  // zeros.
  for (const char* f : {"%f", "%e", "%g", "%F", "%E", "%G", "%8f", "%-8f|", "%08f", "%+f"}) {
    for (double v : special) Same(f, v);
  }
  // Precisions past every significant digit of a double.
  Same("%.1200f|%.1200e|%#.1200g", 1.0, 1.0 / 3, 2.0);
  Same("%.400f", 5e-324);
  // Both values are exact as a double, so narrowing the long double argument loses nothing.
  Same("%Lf %Le", 1.25L, -2.5L);
  // Rounding that carries into a new exponent keeps the zeros that # asks for
  // (the C library drops them here).
  char a[32];
  // At six digits the value rounds to 1.00000e+06. Its exponent 6 is no longer below the precision
  // 6, so both conversions take the scientific form.
  StrPrintfA(a, sizeof(a), "%#g|%g", 999999.5, 999999.5);
  EXPECT_STREQ(a, "1.00000e+06|1e+06");
}

TEST(StrPrintf, BoundsTruncateAndTerminate) {
  char buf[8];
  // The filler shows any write past the given size: with size 5, index 4 may hold the terminator
  // and index 5 must stay untouched.
  memset(buf, 'z', sizeof(buf));
  EXPECT_EQ(StrPrintfA(buf, 5, "%s", "abcdef"), 4u);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(buf[5], 'z');
  EXPECT_EQ(StrPrintfA(buf, 5, "%s", "abc"), 3u);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(StrPrintfA(buf, 5, "%s", "abcd"), 4u);  // exactly fills
  EXPECT_STREQ(buf, "abcd");
  memset(buf, 'z', sizeof(buf));
  // A size of 0 stores nothing, not even a terminator, which is why a null buffer is accepted in
  // the next call.
  EXPECT_EQ(StrPrintfA(buf, 0, "%s", "abc"), 0u);
  EXPECT_EQ(StrPrintfA(nullptr, 0, "%s", "abc"), 0u);
  EXPECT_EQ(buf[0], 'z');
  // With size 1 there is room for the terminator only, so the result is an empty string and a
  // count of 0.
  EXPECT_EQ(StrPrintfA(buf, 1, "%d", 12345), 0u);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 'z');

  wchar w[8];
  for (auto& c : w) c = u'z';
  EXPECT_EQ(StrPrintf(w, 5, u"%s", u"abcdef"), 4u);
  EXPECT_EQ(std::u16string(w), u"abcd");
  EXPECT_EQ(w[5], u'z');
  EXPECT_EQ(StrPrintf(w, 5, u"%d%s", 12, u"3"), 3u);
  EXPECT_EQ(std::u16string(w), u"123");
  EXPECT_EQ(StrPrintf(w, 0, u"abc"), 0u);

  // Every bound of a mixed format: the prefix of the full text, terminated.
  char full[64];
  unsigned length = StrPrintfA(full, sizeof(full), "%s=%5d|%-4x|%.2f", "key", -17, 0xab, 2.5);
  // The full text has 19 characters, so the sizes run from 1 through the exact fit of 20 to one
  // spare unit at 21. Cuts fall inside literals, padding and digits alike.
  for (unsigned size = 1; size <= length + 2; ++size) {
    char out[64];
    memset(out, 'z', sizeof(out));
    unsigned n = StrPrintfA(out, size, "%s=%5d|%-4x|%.2f", "key", -17, 0xab, 2.5);
    unsigned expect = size - 1 < length ? size - 1 : length;
    EXPECT_EQ(n, expect) << size;
    EXPECT_EQ(std::string(out), std::string(full, expect)) << size;
    EXPECT_EQ(out[size], 'z') << size;
  }
}

TEST(StrPrintf, HugeWidthIsCountedNotWrittenPastTheBuffer) {
  char buf[8];
  // The width is below the clamp of 0x7FFFFFFF and so is taken as given. Only 7 blanks are stored,
  // and the digit falls outside the buffer.
  EXPECT_EQ(StrPrintfA(buf, sizeof(buf), "%2000000000d", 5), 7u);
  EXPECT_STREQ(buf, "       ");
  char small[4];
  // StrFormatA takes a va_list, so a variadic lambda builds one. It returns the uncut length:
  // 2000000000 for the number, 1 for the bar and 2 for "ab".
  auto measure = [&](const char* format, ...) {
    va_list args;
    va_start(args, format);
    size_t n = StrFormatA(small, sizeof(small), format, args);
    va_end(args);
    return n;
  };
  EXPECT_EQ(measure("%2000000000d|%s", 5, "ab"), 2000000003u);
  EXPECT_STREQ(small, "   ");
}

TEST(StrPrintf, WideAndNarrowStringConversionsFollowTheWindowsMeaning) {
  wchar w[64];
  char a[64];
  // The plain letters take the kind of the format and the capitals the other kind, while h, l and
  // w fix the kind. The narrow call below therefore swaps the arguments for %s and %S.
  StrPrintf(w, 64, u"%s|%S|%hs|%ls|%ws|%c|%C|%hc|%lc", u"wide", "narrow", "h", u"l", u"w",
            u'\x263A', 'n', 'h', u'L');
  EXPECT_EQ(std::u16string(w), u"wide|narrow|h|l|w|\x263A|n|h|L");
  StrPrintfA(a, 64, "%s|%S|%hs|%ls|%ws|%c|%C|%hc|%lc", "narrow", u"wide", "h", u"l", u"w", 'c',
             u'C', 'h', u'L');
  EXPECT_STREQ(a, "narrow|wide|h|l|w|c|C|h|L");
  // Null strings of either kind.
  StrPrintf(w, 64, u"%s %S", static_cast<const wchar*>(nullptr), static_cast<const char*>(nullptr));
  EXPECT_EQ(std::u16string(w), u"(null) (null)");
  StrPrintfA(a, 64, "%s %S", static_cast<const char*>(nullptr), static_cast<const wchar*>(nullptr));
  EXPECT_STREQ(a, "(null) (null)");
}

TEST(StrPrintf, NarrowTextIsTheAnsiCodePage) {
  char a[64];
  // Wide into narrow: UTF-8, pairs combined, a lone surrogate is U+FFFD.
  EXPECT_EQ(StrPrintfA(a, 64, "%S|%S", u"\u00E9\u20AC\U0001F600", u"x\xD800y"), 15u);
  EXPECT_STREQ(a, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80|x\xEF\xBF\xBDy");
  // The precision counts bytes and never cuts a character; width counts bytes.
  EXPECT_EQ(StrPrintfA(a, 64, "[%.4S][%6S][%-4S]", u"\u00E9\u20AC", u"\u00E9", u"\u00E9"), 18u);
  EXPECT_STREQ(a, "[\xC3\xA9][    \xC3\xA9][\xC3\xA9  ]");
  StrPrintfA(a, 64, "%lc%C", u'\u20AC', u'\xDC00');
  EXPECT_STREQ(a, "\xE2\x82\xAC\xEF\xBF\xBD");

  // Narrow into wide: UTF-8 decoded; a byte that is no UTF-8 is its 1252 character.
  wchar w[64];
  StrPrintf(w, 64, u"%S|%S|%C%C", "\xC3\xA9\xF0\x9F\x98\x80", "a\x80\x81\xE9z", 'e', '\x80');
  EXPECT_EQ(std::u16string(w), u"\u00E9\U0001F600|a\u20AC\u0081\u00E9z|e\u20AC");
  // The precision counts wide units and never cuts a pair.
  EXPECT_EQ(StrPrintf(w, 64, u"[%.2S][%5S]", "a\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"), 10u);
  EXPECT_EQ(std::u16string(w), u"[a][   \U0001F600]");
}

TEST(StrPrintf, LongIs32BitsAnd64BitNeedsLlOrI64) {
  char a[128];
  // The l prefix reads 32 bits, so the arguments are 32-bit types. The final 77 shows that the
  // argument list is still in step after them.
  StrPrintfA(a, sizeof(a), "%ld %lu %lx %d", int32_t(-5), uint32_t(0xFFFFFFFF), uint32_t(0xABC),
             77);
  EXPECT_STREQ(a, "-5 4294967295 abc 77");
  // The value for %Iu needs more than 32 bits, so reading it at the wrong size would show in the
  // result.
  StrPrintfA(a, sizeof(a), "%I64d %I64u %I64X %I32d %Iu %d", INT64_MIN, UINT64_MAX,
             uint64_t(0xABCDEF0123ull), int32_t(-3), size_t(1) << 40, 9);
  EXPECT_STREQ(a, "-9223372036854775808 18446744073709551615 ABCDEF0123 -3 1099511627776 9");
  wchar w[64];
  StrPrintf(w, 64, u"%ld|%lld|%I64x", int32_t(-1), -2ll, uint64_t(0x1FFFFFFFFull));
  EXPECT_EQ(std::u16string(w), u"-1|-2|1ffffffff");
}

TEST(StrPrintf, PointerIsSixteenUpperCaseHexDigits) {
  char a[128];
  StrPrintfA(a, sizeof(a), "%p|%p|%20p|%-18p|", reinterpret_cast<void*>(0xABCDEF12345ull),
             nullptr, reinterpret_cast<void*>(1), reinterpret_cast<void*>(2));
  EXPECT_STREQ(a,
               "00000ABCDEF12345|0000000000000000|    0000000000000001|0000000000000002  |");
  wchar w[32];
  StrPrintf(w, 32, u"%p", reinterpret_cast<void*>(UINTPTR_MAX));
  EXPECT_EQ(std::u16string(w), u"FFFFFFFFFFFFFFFF");
}

TEST(StrPrintf, UnknownConversionsAndNAreCopiedAsWritten) {
  char a[64];
  int target = 5;
  // %y takes no argument, so %d prints the 3. %n copies itself and leaves target alone, and the
  // unfinished "%5" at the end is copied as text.
  EXPECT_EQ(StrPrintfA(a, sizeof(a), "%y|%d|%n|%5", 3, &target), 10u);
  EXPECT_STREQ(a, "%y|3|%n|%5");
  EXPECT_EQ(target, 5);
}

TEST(StrPrintf, DecimalPointIsAlwaysADotWhateverTheLocale) {
  if (!StrTestUseCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma can be built";
  char theirs[16];
  // Formatted while the comma locale is active, to prove that the locale really took effect;
  // otherwise the test would show nothing.
  snprintf(theirs, sizeof(theirs), "%.2f", 1.5);
  char a[64];
  wchar w[64];
  StrPrintfA(a, sizeof(a), "%.2f %g %e", 1.5, 0.25, 2.0);
  StrPrintf(w, 64, u"%.2f", 1.5);
  // The numeric locale is put back before the checks, so it is no longer active for whatever runs
  // after them.
  setlocale(LC_NUMERIC, "C");
  EXPECT_STREQ(theirs, "1,50");  // the C library follows the locale ...
  EXPECT_STREQ(a, "1.50 0.25 2.000000e+00");  // ... ours does not
  EXPECT_EQ(std::u16string(w), u"1.50");
}

}  // namespace

namespace {

TEST(StrAppendPrintf, AppendsBeforeTheTerminatorAndRestartsTheArguments) {
  TArray<wchar> w;
  // Starts from an empty array, which has no terminator to drop; the count becomes 5 characters
  // plus one terminator.
  EXPECT_EQ(StrAppendPrintf(&w, u"%d-%s", 12, u"ab"), 5u);
  EXPECT_EQ(w.Count(), 6u);
  EXPECT_EQ(std::u16string(w.Data()), u"12-ab");
  // Longer than the first attempt's 128 characters: the arguments are read again
  // from the start on the second attempt.
  std::u16string longText(1000, u'x');
  EXPECT_EQ(StrAppendPrintf(&w, u"[%s|%d|%S]", longText.c_str(), 7, "end"), 1008u);
  EXPECT_EQ(std::u16string(w.Data()), u"12-ab[" + longText + u"|7|end]");
  EXPECT_EQ(w.Count(), 5u + 1008u + 1u);
  EXPECT_EQ(w.Data()[w.Count() - 1], 0);
  // Appending nothing replaces the old terminator with a new one, so the count stays at 1014.
  EXPECT_EQ(StrAppendPrintf(&w, u""), 0u);
  EXPECT_EQ(w.Count(), 1014u);

  TArray<char> a;
  std::string big(300, 'y');
  // 301 characters do not fit the first 128. Doubling to 256 would not be enough either, so the
  // retry uses the reported length plus one.
  EXPECT_EQ(StrAppendPrintfA(&a, "%s%d", big.c_str(), 5), 301u);
  EXPECT_EQ(StrAppendPrintfA(&a, "%c", 'z'), 1u);
  EXPECT_EQ(std::string(a.Data()), big + "5z");
  EXPECT_EQ(a.Count(), 303u);

  // An array whose last element is not a terminator keeps all its characters.
  TArray<char> raw;
  raw.Add('a');
  raw.Add('b');
  // The count becomes the 2 kept characters, the new one and the added terminator.
  StrAppendPrintfA(&raw, "%s", "c");
  EXPECT_EQ(raw.Count(), 4u);
  EXPECT_STREQ(raw.Data(), "abc");
}

}  // namespace
