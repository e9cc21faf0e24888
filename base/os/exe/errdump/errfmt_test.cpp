/*
 * Checks the report formatter against literal expected texts: conversions, length modifiers,
 * padding rules, UTF-16 input, cut output and unknown conversions. Apart from the truncation test,
 * which needs its own buffer sizes and contents, the tests go through Fmt, which also checks the
 * returned count.
 */
#include "base/os/exe/errdump/errfmt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The strlen check holds only for output without a zero character, so "%c" of 0 cannot be tested
// through here. Output of 256 bytes or more would be cut.
template <typename... Args>
std::string Fmt(const char* format, Args... args) {
  char buffer[256];
  size_t n = ErrFormat(buffer, sizeof(buffer), format, args...);
  EXPECT_EQ(n, strlen(buffer));
  return std::string(buffer, n);
}

}  // namespace

TEST(ErrFormat, ConversionsMatchTheReportFormats) {
  EXPECT_EQ(Fmt("%s: %s\r\n%s(%d)\r\n", "Assertion", "x", "a.cpp", 12),
            "Assertion: x\r\na.cpp(12)\r\n");
  EXPECT_EQ(Fmt("%08x", 0xC0000005u), "c0000005");
  EXPECT_EQ(Fmt("%08llx", 0ull), "00000000");
  EXPECT_EQ(Fmt("%08llx", 0x123456789abull), "123456789ab");
  EXPECT_EQ(Fmt("%016llx", 0x1234ull), "0000000000001234");
  EXPECT_EQ(Fmt("%04x", 0x33), "0033");
  EXPECT_EQ(Fmt("%#x", 0u), "0");
  EXPECT_EQ(Fmt("%#x", 0x1cu), "0x1c");
  EXPECT_EQ(Fmt("%#X", 255u), "0XFF");
  EXPECT_EQ(Fmt("%p", reinterpret_cast<void*>(0xabcdef)), "0000000000ABCDEF");
  EXPECT_EQ(Fmt("%p", static_cast<void*>(nullptr)), "0000000000000000");
  EXPECT_EQ(Fmt("%02d:%02d", 5, 30), "05:30");
  EXPECT_EQ(Fmt("%u", 4294967295u), "4294967295");
  EXPECT_EQ(Fmt("%d", -2147483647 - 1), "-2147483648");
  EXPECT_EQ(Fmt("%lld", -9223372036854775807LL - 1), "-9223372036854775808");
  EXPECT_EQ(Fmt("%zu", size_t(77)), "77");
  // The value is cut after it is read: 300 - 256 = 44, and below 70000 - 65536 = 4464.
  EXPECT_EQ(Fmt("%hhu", 300), "44");
  EXPECT_EQ(Fmt("%hd", 70000), "4464");
  EXPECT_EQ(Fmt("%o", 8u), "10");
  EXPECT_EQ(Fmt("%c%c", 'o', 'k'), "ok");
  EXPECT_EQ(Fmt("100%%"), "100%");
  EXPECT_EQ(Fmt("%s", static_cast<const char*>(nullptr)), "(null)");
}

TEST(ErrFormat, LengthModifiersMeanWhatTheyMeanToStrPrintf) {
  // "l" is 32 bits, as in the string library: only the low word is read.
  struct Case {
    const char* format;
    unsigned long long value;
    const char* text;
  } cases[] = {
      {"%lx", 0x1122334455667788ull, "55667788"},
      {"%I32x", 0x1122334455667788ull, "55667788"},
      {"%llx", 0x1122334455667788ull, "1122334455667788"},
      {"%I64x", 0x1122334455667788ull, "1122334455667788"},
      {"%jx", 0x1122334455667788ull, "1122334455667788"},
      {"%qx", 0x1122334455667788ull, "1122334455667788"},
      {"%zx", 0x1122334455667788ull, "1122334455667788"},
      {"%Ix", 0x1122334455667788ull, "1122334455667788"},
      {"%lu", 0xFFFFFFFFull, "4294967295"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fmt(c.format, c.value), c.text) << c.format;
}

TEST(ErrFormat, FlagsWidthAndPrecision) {
  // The register dump's offsets: sign always, width 3.
  EXPECT_EQ(Fmt("%+ 3d|%+ 3d|%+ 3d|%+ 3d", -32, -16, 0, 48), "-32|-16| +0|+48");
  EXPECT_EQ(Fmt("% d|% d", 5, -5), " 5|-5");
  EXPECT_EQ(Fmt("[%5d][%-5d][%05d][%-05d]", 42, 42, -42, 7), "[   42][42   ][-0042][7    ]");
  // For "%8.3x" of 0xa, the precision adds two zeros to the one digit, then five blanks fill the
  // width.
  EXPECT_EQ(Fmt("[%.3d][%8.3x][%.0d]", 7, 0xa, 0), "[007][     00a][]");
  EXPECT_EQ(Fmt("[%*d][%-*d]", 4, 1, 3, 2), "[   1][2  ]");
  EXPECT_EQ(Fmt("[%*d]", -4, 1), "[1   ]");
  EXPECT_EQ(Fmt("[%.*s]", 12, "GenuineIntelXYZ"), "[GenuineIntel]");
  EXPECT_EQ(Fmt("[%6s][%-6s][%.2s]", "ab", "ab", "abc"), "[    ab][ab    ][ab]");
}

TEST(ErrFormat, WideStringsBecomeUtf8) {
  EXPECT_EQ(Fmt("%S", u"Thread"), "Thread");
  // The expected literal is split before the "e" because the hex escape would otherwise take that
  // letter as another digit.
  EXPECT_EQ(Fmt("(%u) %S", 2u, u"gr\u00fc\u00dfe \u20ac"), "(2) gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac");
  EXPECT_EQ(Fmt("%S", u"\U0001F600"), "\xf0\x9f\x98\x80");
  // A lone surrogate becomes the replacement character.
  const char16_t lone[] = {0xD800, u'x', 0};
  EXPECT_EQ(Fmt("%S", lone), "\xef\xbf\xbdx");
  EXPECT_EQ(Fmt("[%4S][%.2S]", u"ab", u"abc"), "[  ab][ab]");
  EXPECT_EQ(Fmt("%S", static_cast<const char16_t*>(nullptr)), "(null)");
}

TEST(ErrFormat, OutputIsCutAndAlwaysTerminated) {
  char buffer[8];
  memset(buffer, 'z', sizeof(buffer));
  // The full text "abcdef-12345" has 12 characters; the result is the 7 stored, where snprintf
  // would return 12.
  EXPECT_EQ(ErrFormat(buffer, sizeof(buffer), "%s-%d", "abcdef", 12345), 7u);
  EXPECT_STREQ(buffer, "abcdef-");
  EXPECT_EQ(ErrFormat(buffer, 1, "abc"), 0u);
  EXPECT_EQ(buffer[0], 0);
  buffer[0] = 'q';
  EXPECT_EQ(ErrFormat(buffer, 0, "abc"), 0u);
  EXPECT_EQ(buffer[0], 'q');  // nothing is stored without room
}

TEST(ErrFormat, UnknownConversionIsCopied) {
  EXPECT_EQ(Fmt("a%yb"), "a%yb");
  // The format ends right after the percent sign, so this also checks that parsing stops at the
  // terminator.
  EXPECT_EQ(Fmt("end%"), "end%");
}
