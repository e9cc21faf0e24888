// The speech bubble's text cleaning.
#include <gtest/gtest.h>

#include <string>

#include "krz/ui/game/agenttext/atmonolog.h"

namespace {

std::u16string Clean(const std::u16string& input, bool shorten = false, uint32_t level = 0) {
  std::u16string buffer = input;
  buffer.push_back(0);
  const uint32_t n = AtMonologCleanText(buffer.data(), uint32_t(input.size()), level, shorten);
  EXPECT_LE(n, input.size());
  return buffer.substr(0, n);
}

TEST(AtMonologClean, TemplateLinksAndParagraphs) {
  const struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"Buy [Shield;code] now", u"Buy [Shield] now"},
      {u"[a;b] and [c;d]", u"[a] and [c]"},
      {u"[;x] then [a;b]", u"[;x] then [a;b]"},   // nothing before ";" stops the scan
      {u"[a;] then [a;b]", u"[a;] then [a;b]"},   // nothing before "]" stops it
      {u"[a;b] [no link", u"[a] [no link"},
      {u"[a;b", u"[a;b"},
      {u"<p><p>Hello<p>you", u"Helloyou"},
      {u"<p>Hi <b><p>", u"Hi <b><p>"},
      {u"<p", u"<p"},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(Clean(c.in), c.out) << std::string(c.in, c.in + 3);
}

TEST(AtMonologClean, ShortenKeeps31AndCuts32) {
  const std::u16string thirtyOne(31, u'x');
  EXPECT_EQ(Clean(thirtyOne, true), thirtyOne);
  const std::u16string thirtyTwo = u"abcdefghijklmnopqrstuvwxyz012345";
  ASSERT_EQ(thirtyTwo.size(), 32u);
  EXPECT_EQ(Clean(thirtyTwo, true), u"abcdefghijklmnopqrstuvwxyz01...");
  EXPECT_EQ(Clean(thirtyTwo, false), thirtyTwo);
}

TEST(AtMonologClean, AZeroInsideTheTextEndsIt) {
  std::u16string input = u"ab";
  input.push_back(0);
  input += u"cd";
  EXPECT_EQ(Clean(input), u"ab");
}

}  // namespace
