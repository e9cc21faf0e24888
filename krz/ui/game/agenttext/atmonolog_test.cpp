// The speech bubble's text cleaning.
#include <gtest/gtest.h>

#include <string>

#include "base/rtl/handle.h"
#include "base/services/profile.h"
#include "krz/chat/ctfilter.h"
#include "krz/ui/game/agenttext/atmonolog.h"

namespace {

// Runs the cleaner on a copy with room for the terminator and returns the part up to the new
// length. The size passed in leaves that terminator out, and the result must not be longer than
// the input.
std::u16string Clean(const std::u16string& input, bool shorten = false, uint32_t level = 0) {
  std::u16string buffer = input;
  buffer.push_back(0);
  const uint32_t n = AtMonologCleanText(buffer.data(), uint32_t(input.size()), level, shorten);
  EXPECT_LE(n, input.size());
  return buffer.substr(0, n);
}

// Several cases show where a scan stops: in "[a;b] [no link" the first link is cut, then the
// missing ";" leaves the rest as it stands.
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
  // 26 letters and 2 digits make the 28 kept characters; with the dots the result is 31 long.
  EXPECT_EQ(Clean(thirtyTwo, true), u"abcdefghijklmnopqrstuvwxyz01...");
  EXPECT_EQ(Clean(thirtyTwo, false), thirtyTwo);
}

TEST(AtMonologClean, AZeroInsideTheTextEndsIt) {
  std::u16string input = u"ab";
  // Pushed separately because a 0 within the literal would end the string there. The length passed
  // is 5, yet the result has 2 characters.
  input.push_back(0);
  input += u"cd";
  EXPECT_EQ(Clean(input), u"ab");
}

// The built-in word list's "blorftang" (masked on level 1, and with its
// letters spaced out on levels 2 and 3) after the links are cut, before the
// shortening.
TEST(AtMonologClean, FilterWordsOfTheBuiltInListAreMaskedByLevel) {
  // In the shortened case the masked text has 34 characters; the first 28 end right after "more",
  // and the dots follow.
  const struct {
    const char16_t* in;
    uint32_t level;
    bool shorten;
    const char16_t* out;
  } cases[] = {
      {u"Buy [Blorftang;code] now", 0, false, u"Buy [Blorftang] now"},
      {u"Buy [Blorftang;code] now", 1, false, u"Buy [---------] now"},
      {u"<p>BLORFTANG!", 3, false, u"---------!"},
      {u"b l o r f t a n g", 1, false, u"b l o r f t a n g"},
      {u"b l o r f t a n g", 2, false, u"- - - - - - - - -"},
      {u"blorftang and then some more words", 1, true, u"--------- and then some more..."},
      {u"nothing listed here", 3, false, u"nothing listed here"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Clean(c.in, c.shorten, c.level), c.out)
        << "level " << c.level << " case " << (&c - cases);
}

// The player's own lists: a censored word masked at any level, a suppressed
// one empties the text.
TEST(AtMonologClean, LocalListsCensorAndSuppress) {
  HProfile profile = ProfileCreate();
  const std::u16string lists = u"\ufeff[ChatFilter]\nspam = Suppress\nheck =\n";
  ProfileParseText(profile, lists.c_str(), unsigned(lists.size()));
  // The lists stay in force for later calls, so the reset at the end keeps them out of other
  // tests.
  ChatFilterSetLocalListsForTest(profile);
  HandleClose(profile);
  // An entry with nothing after its "=" censors. The link's code is cut as well, so the 4 masked
  // letters remain in their brackets.
  EXPECT_EQ(Clean(u"oh [heck;x]", false, 0), u"oh [----]");
  EXPECT_EQ(Clean(u"<p>buy spam now", false, 2), u"");
  ChatFilterResetForTest();
}

}  // namespace
