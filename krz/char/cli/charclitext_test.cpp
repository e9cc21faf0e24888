#include <string>
#include <vector>

#include "engine/text/text.h"
#include "krz/char/charclinotice.h"
#include "krz/char/chardata.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclitext.h"
#include "krz/char/testlib/charfakes.h"
#include "krz/char/testlib/chartest.h"

namespace {

using Lines = std::vector<std::string>;

// The notice text of a coded string as the recorder prints it.
std::string Shown(const wchar* text) {
  if (!text) return "null";
  std::string out = "'";
  for (; *text; ++text) {
    char hex[8];
    snprintf(hex, sizeof(hex), "%x", unsigned(*text));
    out += *text >= 0x20 && *text < 0x7F ? std::string(1, char(*text)) : "<" + std::string(hex) + ">";
  }
  return out + "'";
}

const wchar kBadCoded[] = {0x105, 0x120, 0};  // a reference after a reference

class CharTextTest : public CharTest {
 protected:
  // Player 7 named "Bob" of sex 0 (appearance slot 6 of word 3).
  void AddPlayer(uint32_t player, uint32_t sex, const char16_t* name) {
    uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
    data[CHAR_CLASS_WORD_LOOK] = CharDataAppearanceEncode(6, sex);
    CharCliPlayerSet(player, 0, data, name);
    Notices();
  }
};

// Two pieces make one text: the completion carries it with the sex string of
// the sending player and clears it.
TEST_F(CharTextTest, PiecesCompleteAsOneTextWithTheSexString) {
  AddPlayer(7, 0, u"Bob");
  std::u16string full = TextEncodeParams(500, 7, u"abcd", 0);
  size_t split = full.find(u'c');
  ASSERT_NE(split, std::u16string::npos);
  CharCliTextAppend(full.substr(0, split).c_str());
  CharCliTextAppend(full.substr(split).c_str());
  std::string expected = Shown(TextAppend(full.c_str(), 11));
  CharCliTextMessagePlayer(7, 3);
  EXPECT_EQ(Notices(), Lines({"1000007e 3 " + expected}));
  // The text was cleared: the next completion has none.
  CharCliTextMessagePlayer(7, 3);
  EXPECT_EQ(Notices(), Lines({"1000007e 3 null"}));
  // Sex 1 takes string 10.
  AddPlayer(8, 1, u"Ann");
  CharCliTextAppend(full.c_str());
  CharCliTextMessagePlayer(8, 1);
  EXPECT_EQ(Notices(), Lines({"1000007e 1 " + Shown(TextAppend(full.c_str(), 10))}));
}

// Every completion without a pending text broadcasts a null text.
TEST_F(CharTextTest, CompletionsWithoutATextBroadcastNull) {
  CharCliTextMessagePlayer(0, 1);
  CharCliTextMessageAgent(9, u"dd", 2);
  CharCliTextMessageNamed(u"Sam", u"x", 3);
  CharCliTextMessageAbout(5, 4);
  CharCliText2Complete(9);
  EXPECT_EQ(Notices(), Lines({"1000007e 1 null", "1000007f 2 null 'dd' 9 0", "10000080 3 null 'Sam' 'x'",
                              "10000081 4 null 5", "100000a4 1 9 null"}));
}

// An invalid text is logged once and cleared; the second text goes on as null.
TEST_F(CharTextTest, InvalidTextsAreLoggedAndDropped) {
  Logs();
  CharCliTextAppend(kBadCoded);
  CharCliTextMessagePlayer(0, 1);
  EXPECT_EQ(Notices(), Lines{});
  EXPECT_EQ(Logs(), Lines({"Invalid coded string received from server"}));
  CharCliTextMessagePlayer(0, 1);
  EXPECT_EQ(Notices(), Lines({"1000007e 1 null"}));
  CharCliText2Append(kBadCoded);
  CharCliText2Complete(4);
  EXPECT_EQ(Notices(), Lines({"100000a4 1 4 null"}));
  EXPECT_EQ(Logs(), Lines({"Invalid coded string received from server"}));
  std::u16string good = TextEncode(42);
  CharCliText2Append(good.c_str());
  CharCliText2Complete(4);
  EXPECT_EQ(Notices(), Lines({"100000a4 1 4 " + Shown(good.c_str())}));
}

// Ignored players and senders drop the message (and clear the text).
TEST_F(CharTextTest, IgnoredPlayersAndSendersDropTheMessage) {
  AddPlayer(7, 0, u"Bob");
  CharFake().ignored = {u"Bob", u"Eve"};
  std::u16string text = TextEncode(42);
  CharCliTextAppend(text.c_str());
  CharCliTextMessagePlayer(7, 1);
  CharCliTextAppend(text.c_str());
  CharCliTextMessageAbout(7, 1);
  CharCliTextAppend(text.c_str());
  CharCliTextMessageNamed(u"Eve", u"", 1);
  EXPECT_EQ(Notices(), Lines{});
  CharCliTextMessageNamed(u"Sam", u"", 1);
  EXPECT_EQ(Notices(), Lines({"10000080 1 null 'Sam' ''"}));
}

// A player id with base bits in a coded text has no name: an empty literal.
TEST_F(CharTextTest, APlayerIdWithBaseBitsBecomesAnEmptyLiteral) {
  std::u16string text = TextEncodeParams(500, 13, 0x30000005u, 0);
  ASSERT_TRUE(TextValidateCoded(text.c_str()));
  std::string expected = Shown(TextSubstituteParams(text.c_str(), 13, 15, [](uint32_t) -> const wchar* {
    return nullptr;
  }));
  CharCliTextAppend(text.c_str());
  CharCliTextMessageAgent(3, u"", 0);
  EXPECT_EQ(Notices(), Lines({"1000007f 0 " + expected + " '' 3 0"}));
}

// The accumulated lists: appends, the notices that hand them on and empty
// them, and the preconditions the server can break (logged, no notice).
TEST_F(CharTextTest, AccumulatedListsAndTheirNotices) {
  const uint32_t a[] = {1, 2}, b[] = {7, 8}, c[] = {3};
  CharCliAccumIntAdd(2, a);
  CharCliAccumIntAddTo(true, 2, b);
  CharCliAccumIntNotifyB7(5);
  CharCliAccumIntAdd(2, a);
  CharCliAccumIntAdd1b(1, c);
  CharCliAccumIntNotify52();
  CharCliAccumIntAddTo(false, 1, c);
  CharCliAccumIntNotifyB6(6);
  CharCliAccumIntAdd(1, c);
  CharCliAccumIntAdd1b(2, b);
  CharCliAccumIntNotifyB8(2);
  EXPECT_EQ(Notices(), Lines({"100000b7 5 [1 2] [7 8]", "10000052 [3] [1 2]", "100000b6 6 [3]",
                              "100000b8 2 [3] [7 8]"}));
  Logs();
  // Unequal lists: logged, no notice, both emptied.
  CharCliAccumIntAdd(2, a);
  CharCliAccumIntAdd1b(1, c);
  CharCliAccumIntNotifyB7(1);
  CharCliAccumIntNotifyB8(0);
  EXPECT_EQ(Notices(), Lines({"100000b8 0 [] []"}));
  EXPECT_EQ(Logs(), Lines({"CharCliAccumIntNotifyB7 (value 1): Lists of 2 and 1 values"}));
}

TEST_F(CharTextTest, ListsStopAtTheirCap) {
  std::vector<uint32_t> values(CHAR_ACCUM_LIMIT, 1);
  CharCliAccumIntAdd(CHAR_ACCUM_LIMIT - 1, values.data());
  Logs();
  CharCliAccumIntAdd(2, values.data());
  EXPECT_EQ(Logs(), Lines({"CharCliAccumIntAdd (count 2): List full at 65535 entries; dropped"}));
  CharCliAccumIntAdd(1, values.data());
  EXPECT_EQ(CharCliGetContext()->text.accum[0].Count(), CHAR_ACCUM_LIMIT);
  CharCliAccumIntAdd(1, values.data());
  EXPECT_EQ(Logs(), Lines({"CharCliAccumIntAdd (count 1): List full at 65536 entries; dropped"}));
  // A long text piece by piece: capped too, and whole pieces only.
  std::u16string piece(121, u'a');
  for (int n = 0; n < 542; ++n) CharCliTextAppend(piece.c_str());
  EXPECT_EQ(CharCliGetContext()->text.text[0].Count(), 541u * 121 + 1);
  EXPECT_EQ(Logs().size(), 1u);
}

// The event notices: the caster flag goes with one notice only.
TEST_F(CharTextTest, EventNoticesCarryTheCasterOnce) {
  const uint32_t list[] = {5, 0x80000003u, 9};
  CharCliSkillSetCaster(44);
  CharCliSkillNotify(1, 8);
  CharCliSkillNotify(1, 9);
  EXPECT_EQ(CharCliGetCasterSet(), 0u);
  CharCliSkillSetCaster(45);
  CharCliAccumIntAdd(3, list);
  CharCliSkillNotifyList(2, u"dd");
  const uint32_t words[] = {4, 5};
  CharCliSkillNotify2(3, 6, 2, words);
  CharCliSkillNotify3(4, 1, 2);
  CharCliSkillNotify4(4, 7);
  CharCliAccumIntAdd(1, list);
  CharCliSkillNotifyFloat(5, 1.5f);
  CharCliAccumIntAdd(3, list);
  CharCliSkillNotifyPairs(10);
  CharCliAccumIntAdd(3, list);
  CharCliSkillNotifyPairs(9);  // nothing, but list 0 is emptied
  CharCliSkillNotifyTyped(12, 1, 2, 3);
  CharCliSkillNotifyTyped(13, 1, 2, 3);
  CharCliSkillNotifyTyped(14, 1, 2, 3);
  CharCliAccumIntNotifyB6(0);
  EXPECT_EQ(Notices(), Lines({"100000b3 1 44 8 1", "100000b3 1 44 9 0",
                              "100000b3 2 45 0 1 1 [2147483651 9] 'dd' 5", "100000b3 3 45 6 0 [4 5]",
                              "100000b3 4 45 0 0 [1 2 0]", "100000b3 4 45 0 0 [7 0 0]",
                              "100000b3 5 45 0 0 1.5 [5]", "100000b3 10 45 0 0 [5,0 3,1 9,0]",
                              "100000b3 12 45 0 0 [1 2 3]", "100000b3 13 45 0 0 [1 2 0]",
                              "100000b6 0 []"}));
  // An empty list 0 for 0xC4: logged, no notice, the flag kept.
  CharCliSkillSetCaster(46);
  Logs();
  CharCliSkillNotifyList(2, u"");
  EXPECT_EQ(Notices(), Lines{});
  EXPECT_EQ(Logs(), Lines({"CharCliSkillNotifyList (kind 2): List 0 is empty"}));
  EXPECT_EQ(CharCliGetCasterSet(), 1u);
}

TEST_F(CharTextTest, HintsQuadsAndPlainNotices) {
  Logs();
  CharCliHintShow(0x10000001, u"x", 1, 2, 3);
  EXPECT_EQ(Logs(), Lines({"CharCliHintShow (hint 0x10000001): Hint id with the client bit"}));
  CharCliHintShow(12, u"x", 2, 3, 4);
  CharCliHintClose(12);
  CharCliQuadsAdd(1, 2, 3, 4);
  CharCliQuadsNotify(9, u"q");
  CharCliQuadsNotify(9, u"q");
  CharCliNotify150(0, 0, 0);
  CharCliNotify151(1, 2, 3);
  CharCliNotify153(7, 6, 0, 5, 0);
  CharCliNotify153(7, 6, 1, 5, 2);
  CharCliNotify34(7, 9);
  CharCliNotifyText29(u"", u"b", 1, 2);
  CharCliNotifyEvent40(0, 5, 3);
  CharCliNotifyEvent40(2, 5, 3);
  CharCliNotifyEvent40(4, 5, 3);
  CharCliNotifyEvent40(6, 5, 3);
  EXPECT_EQ(Notices(), Lines({"100000df 12 'x' 3 2500 4", "100000e0 12", "10000152 'q' [1 2 3 4] 9",
                              "10000152 'q' [] 9", "10000150 0 0 null", "10000151 0 1 {4 1 3 2}",
                              "10000153 0 0 null 2 3", "10000153 0 1 {4 1 2 5} 2 3", "10000034 9 1.4",
                              "10000029 null 'b' 1 -1 2", "10000040 [5 1 2]", "10000042 [5 3 0]",
                              "10000044 -"}));
}

// The preload list stays sorted and unique; a new id is requested once.
TEST_F(CharTextTest, UnlockRequestsEachFileOnce) {
  CharCliUnlockAdd(30);
  CharCliUnlockAdd(10);
  CharCliUnlockAdd(30);
  CharCliUnlockAdd(20);
  const TArray<uint32_t>& list = CharCliGetContext()->text.preload;
  EXPECT_EQ(std::vector<uint32_t>(list.begin(), list.end()), (std::vector<uint32_t>{10, 20, 30}));
  EXPECT_EQ(CharFakeCalls(), Lines({"DownloadRequest 30 20", "DownloadRequest 10 20",
                                    "DownloadRequest 20 20"}));
}

TEST_F(CharTextTest, PreferenceMessages) {
  CharCliSetPrefs(12, 77);
  const uint8_t blob[] = {1, 2};
  CharCliPrefsReceive(0, blob);
  CharCliPrefsReceive(2, blob);
  EXPECT_EQ(CharFakeCalls(),
            Lines({"PrefSetValue 34 77", "PrefSetValue 35 20", "PrefSetFlag 73 1", "PrefSetFlag 74 1",
                   "PrefSetFlag 75 1", "PrefSetFlag 76 1", "PrefSetFlag 77 1",
                   "PrefApplyCharacterData 0 null", "PrefApplyCharacterData 2 data"}));
  EXPECT_EQ(Notices(), Lines({"10000061 77", "1000005e 12 8 0 0"}));
}

// The reset empties the texts, lists, records and the preload and score lists
// and zeroes words 0x6F and 0x7B.
TEST_F(CharTextTest, TheResetEmptiesEverything) {
  const uint32_t a[] = {1};
  CharCliTextAppend(u"x");
  CharCliText2Append(u"x");
  CharCliAccumIntAdd(1, a);
  CharCliAccumIntAdd1b(1, a);
  CharCliQuadsAdd(1, 2, 3, 4);
  CharCliUnlockAdd(5);
  CharCliSetWord35(3);
  CharCliSetWord7B(4);
  CharCliGetContext()->text.scoreList.Add(1);
  CharCliContextReset();
  const CharTextStore& store = CharCliGetContext()->text;
  EXPECT_EQ(store.text[0].Count() + store.text[1].Count() + store.accum[0].Count() +
                store.accum[1].Count() + store.quads.Count() + store.preload.Count() +
                store.scoreList.Count(),
            0u);
  EXPECT_EQ(CharCliGetWord35(), 0u);
  EXPECT_EQ(CharCliGetWord7B(), 0u);
}

}  // namespace
