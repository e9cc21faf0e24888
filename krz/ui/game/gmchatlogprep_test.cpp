// The chat line's preparation as a table of decoded lines and the markup it
// composes, with a small filter and template-type answer of the test's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krz/ui/game/gmchatlog.h"

namespace {

// Codes "code" and "skill" are skill templates, "gear" equipment; others none.
uint32_t TestType(const wchar* code, void*) {
  // The answer 2 is the first value past the known types, and the preparation takes it as "no
  // template" and stops looking for links.
  const std::u16string c = code;
  if (c == u"code" || c == u"skill") return 0;
  if (c == u"gear") return 1;
  return 2;
}
const wchar* TestDisclaimer(uint32_t type, void*) { return type ? u"Gear: " : u"Build: "; }
// Censors "quote", "color" and "bad" anywhere; "spam" suppresses the text.
void TestFilter(wchar* text, unsigned) {
  // The search runs on a copy taken before any masking, so a word already masked in the buffer
  // can't change what is found later. The text is changed in place and keeps its length, which the
  // "<quote=N>" counts rely on. Ending it at the first character is the sign for a suppressed
  // text: the preparation then drops the whole line.
  std::u16string s = text;
  if (s.find(u"spam") != std::u16string::npos) {
    text[0] = 0;
    return;
  }
  for (const std::u16string word : {u"quote", u"color", u"bad"}) {
    for (size_t at = s.find(word); at != std::u16string::npos; at = s.find(word, at + 1))
      for (size_t i = 0; i < word.size(); ++i) text[at + i] = u'-';
  }
}

constexpr uint32_t kColor = 0xFFF0F0F0;  // 4293980400

// One row of the table: the decoded line that goes in and the exact markup that must come out. An
// empty result also means that the function has to return false.
struct Case {
  const char* what;
  uint32_t channel;
  std::u16string decoded;
  std::u16string composed;  // empty: filtered out
};

const std::u16string kSpeaker = u"<a=1>Ann</a>: ";
// What "[MyBuild;code]" turns into. All three anchors have index 2, so a click on either bracket
// or on the name is the same link, and the number is kColor in decimal.
const std::u16string kBuild =
    u"<a=2 color=@Quest>[Build: </a><a=2 color=4293980400><quote=7>MyBuild</a>"
    u"<a=2 color=@Quest>]</a>";

const std::vector<Case>& Cases() {
  // The counts can be checked by hand. "See [MyBuild;code] now" on channel 3 stays whole: 4 + 14 +
  // 4 = 22. On channel 0 the link is cut out and leaves "See " and " now", 4 each. Two links side
  // by side have nothing between them, so "<quote=0>" stands before, between and after them. On
  // channel 11 "One<br>Two<p>Three" meets another tag first, so nothing is split, not even at the
  // later "<p>", and all 18 characters are quoted.
  static const std::vector<Case> cases = {
      {"a plain system line stays markup", 10, u"Welcome <b>back</b>.",
       u"Welcome <b>back</b>."},
      {"a speaker line quotes the message exactly", 0, kSpeaker + u"<quote>Hi <b>there</b>",
       kSpeaker + u"<quote=15>Hi <b>there</b>"},
      {"an empty message", 0, kSpeaker + u"<quote>", kSpeaker + u"<quote=0>"},
      {"channel 11 splits at two paragraph tags", 11,
       kSpeaker + u"<quote>One<p>Two<p>Three <b>x",
       kSpeaker + u"<quote=3>One<quote=3>Two<quote=10>Three <b>x"},
      {"channel 11 stops at another tag", 11, kSpeaker + u"<quote>One<br>Two<p>Three",
       kSpeaker + u"<quote=18>One<br>Two<p>Three"},
      {"paragraph tags split nothing elsewhere", 0, kSpeaker + u"<quote>One<p>Two",
       kSpeaker + u"<quote=9>One<p>Two"},
      {"a skill template link with its disclaimer", 0,
       kSpeaker + u"<quote>See [MyBuild;code] now",
       kSpeaker + u"<quote=4>See " + kBuild + u"<quote=4> now"},
      {"the same text on channel 3 is literal", 3, kSpeaker + u"<quote>See [MyBuild;code] now",
       kSpeaker + u"<quote=22>See [MyBuild;code] now"},
      {"and on channel 12", 12, kSpeaker + u"<quote>[MyBuild;code]",
       kSpeaker + u"<quote=14>[MyBuild;code]"},
      {"two links count from 2, equipment has its own disclaimer", 0,
       kSpeaker + u"<quote>[A;skill][B;gear]",
       kSpeaker +
           u"<quote=0><a=2 color=@Quest>[Build: </a><a=2 color=4293980400><quote=1>A</a>"
           u"<a=2 color=@Quest>]</a><quote=0><a=3 color=@Quest>[Gear: </a>"
           u"<a=3 color=4293980400><quote=1>B</a><a=3 color=@Quest>]</a><quote=0>"},
      {"a bracket without a link ends the scan", 0, kSpeaker + u"<quote>[a] [b;code]",
       kSpeaker + u"<quote=12>[a] [b;code]"},
      {"an empty name ends the scan", 0, kSpeaker + u"<quote>[;code]",
       kSpeaker + u"<quote=7>[;code]"},
      {"a code of no template type ends the scan", 0, kSpeaker + u"<quote>[x;zz] [y;code]",
       kSpeaker + u"<quote=15>[x;zz] [y;code]"},
      {"a time stamp before the speaker stays markup", 0,
       u"<c=3372220415>[12:30]</c> " + kSpeaker + u"<quote>Hi",
       u"<c=3372220415>[12:30]</c> " + kSpeaker + u"<quote=2>Hi"},
      {"the filter masks a tag word only in the text", 0, kSpeaker + u"<quote>a quote color",
       kSpeaker + u"<quote=13>a ----- -----"},
      {"the filter masks the prefix's text, not its tags", 0,
       u"<a=1 color=@Quest>bad</a>: <quote>x", u"<a=1 color=@Quest>---</a>: <quote=1>x"},
      {"a masked link name keeps its length", 0, kSpeaker + u"<quote>[bad;code]",
       kSpeaker +
           u"<quote=0><a=2 color=@Quest>[Build: </a><a=2 color=4293980400><quote=3>---</a>"
           u"<a=2 color=@Quest>]</a><quote=0>"},
      {"a suppressed message empties the line", 0, kSpeaker + u"<quote>buy spam now", u""},
      {"a suppressed link name empties the line", 0, kSpeaker + u"<quote>[spam;code]", u""},
      {"markup in the message is never markup", 0, kSpeaker + u"<quote>a<a=9>b</a><b>c",
       kSpeaker + u"<quote=15>a<a=9>b</a><b>c"},
  };
  return cases;
}

TEST(GmChatLogPrepare, ComposedStrings) {
  // No user pointer and filter level 0: the test's own callbacks ignore both.
  const GmChatLogPrepareEnv env{TestType, TestDisclaimer, TestFilter, nullptr, 0, kColor};
  for (const Case& c : Cases()) {
    std::u16string out;
    std::vector<GmChatLogLink> links;
    const bool kept = GmChatLogPrepareLine(c.decoded.c_str(), c.channel, env, &out, &links);
    // The whole string is compared, since a count that is off by one would let player text be read
    // as markup or swallow a tag that follows.
    EXPECT_EQ(out, c.composed) << c.what;
    EXPECT_EQ(kept, !c.composed.empty()) << c.what;
  }
}

TEST(GmChatLogPrepare, LinksAreRemembered) {
  const GmChatLogPrepareEnv env{TestType, TestDisclaimer, TestFilter, nullptr, 0, kColor};
  std::u16string out;
  std::vector<GmChatLogLink> links;
  // With no speaker in front of "<quote>" the prefix is simply empty. Indices start at 2 because 1
  // belongs to the speaker's anchor, whether or not the line has one.
  ASSERT_TRUE(GmChatLogPrepareLine(u"<quote>[One;skill] and [bad;gear]", 0, env, &out, &links));
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].index, 2u);
  EXPECT_EQ(links[0].code, u"skill");
  EXPECT_EQ(links[0].name, u"One");
  EXPECT_EQ(links[0].type, 0u);
  EXPECT_EQ(links[1].index, 3u);
  EXPECT_EQ(links[1].code, u"gear");
  // The remembered name is the filtered one, as it is shown, while the code is kept as written,
  // because a masked code could not be read any more.
  EXPECT_EQ(links[1].name, u"---");
  EXPECT_EQ(links[1].type, 1u);
  // A line filtered out keeps no links.
  EXPECT_FALSE(GmChatLogPrepareLine(u"<quote>[One;skill] spam", 0, env, &out, &links));
  EXPECT_TRUE(links.empty());
}

}  // namespace
