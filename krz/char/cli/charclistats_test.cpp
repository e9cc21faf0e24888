/*
 * Exercises the client's statistics, factions, titles, tiers and votes through the CharCli
 * functions and compares what comes out: notices, log lines, calls into faked services and values
 * read back. Notices(), Logs() and CharFakeCalls() hand over what was recorded since they were
 * last called, so an expectation covers just the steps before it and the order of the checks
 * matters. An added delta becomes a confirmed value only when CharFakeRunAfterActions() runs the
 * queued flush. Expected notices are strings of the hexadecimal code followed by the payload.
 */
#include "krz/char/cli/charclistats.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/text/text.h"
#include "krz/agentview/avchar.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/testlib/charfakes.h"
#include "krz/char/testlib/chartest.h"
#include "krz/char/testlib/charwire.h"
#include "net/msg/msgtest.h"

namespace {

using Lines = std::vector<std::string>;
constexpr uint32_t kAgent = 20;
const wchar kBadCoded[] = {0x105, 0x120, 0};  // a reference after a reference

class CharStatsTest : public CharTest {
 protected:
  // The controlled character: player 6 on agent 20.
  void Control() {
    // The player record comes first, since the character created next refers to player 6 through
    // its class. The two calls at the end throw away the records of this setup, so a test sees
    // only its own.
    uint32_t data[8] = {};
    CharCliPlayerSet(6, kAgent, data, u"Me");
    CreateChar(kAgent, CHAR_CLASS_PLAYER_BASE + 6);
    ServerEvent(kAgent, 1);
    CharFakeCalls();
    Notices();
  }
  // The parameters are (number, value) pairs closed by 0: parameter 1 is the value, parameter 2
  // the band.
  static std::u16string Rank(uint32_t value, uint32_t band) {
    return TextEncodeParams(84410, 1, value, 2, band, 0);
  }
};

TEST_F(CharStatsTest, StatsSetNotifiesChangedConfirmedValues) {
  uint32_t values[CHAR_STATS] = {};
  for (uint32_t n = 0; n < CHAR_STATS; ++n) values[n] = n + 1;
  CharCliStatsSet(values);
  EXPECT_EQ(Notices(), Lines{});  // every old confirmed value was 0
  values[2] = 30;
  values[7] = 0;
  CharCliStatsSet(values);
  // Only the two changed statistics are announced: 2 went from 3 to 30 and 7 from 8 to 0. A fall
  // to 0 still counts as a change, while a rise from 0 above did not.
  EXPECT_EQ(Notices(), (Lines{"10000066 2", "10000066 7"}));
  EXPECT_EQ(CharCliGetStat(2), 30u);
}

TEST_F(CharStatsTest, DeltasFlushOnceBehindTheAgentView) {
  CharCliStatAdd(9, 10);
  CharCliStatAdd(2, 3);
  CharCliStatAdd(9, 0);
  // Three adds queue a single flush, because the first one leaves a delta pending and the later
  // ones join it.
  EXPECT_EQ(CharFakeCalls(), Lines{"AvRunAfterActions"});
  EXPECT_EQ(CharCliGetStat(9), 0u);  // confirmed only by the flush
  CharFakeRunAfterActions();
  // The flush announces in order of statistic, not of arrival: 9 was added first but comes second.
  EXPECT_EQ(Notices(), (Lines{"10000066 2", "10000066 9"}));
  EXPECT_EQ(CharCliGetStat(9), 10u);
  // The rank line: band 5 below 11, 10 below 16, else 15.
  CharCliStatAdd(9, 5);
  // Each add needs its own flush here. Without this one, 5 and 1 would merge into a single delta
  // and the line for 15 would not be printed.
  CharFakeRunAfterActions();
  CharCliStatAdd(9, 1);
  CharFakeRunAfterActions();
  EXPECT_EQ(CharFake().printed,
            (std::vector<std::u16string>{Rank(10, 5), Rank(15, 10), Rank(16, 15)}));
  // The first flush request was already taken by the check above, so this list opens with the line
  // that the first flush printed.
  EXPECT_EQ(CharFakeCalls(),
            (Lines{"CommCliPrintMessage 10", "AvRunAfterActions", "CommCliPrintMessage 10",
                   "AvRunAfterActions", "CommCliPrintMessage 10"}));
}

TEST_F(CharStatsTest, TheAgentViewShowsGrowthOfTheControlledCharacter) {
  CharCliStatAdd(1, 4);  // no controlled character: nothing shown
  EXPECT_EQ(CharFakeCalls(), Lines{"AvRunAfterActions"});
  Control();
  CharCliStatAdd(0, 4);
  CharCliStatAdd(1, 5);
  CharCliStatAdd(3, 6);
  CharCliStatAdd(5, 7);
  CharCliStatAdd(11, 8);
  CharCliStatAdd(2, 9);   // not shown
  CharCliStatAdd(1, -1);  // a negative delta changes only the sum
  // Statistic 0 has an event of its own; 1, 3, 5 and 11 share the other one and are told apart by
  // the selectors 0, 1, 3 and 2. The last word is the delta, not the total. No new flush request
  // appears, because the one queued before Control() has not run yet.
  EXPECT_EQ(CharFakeCalls(),
            (Lines{"AvCharEvent 4000 20 4", "AvCharEvent 4001 20 0 5", "AvCharEvent 4001 20 1 6",
                   "AvCharEvent 4001 20 3 7", "AvCharEvent 4001 20 2 8"}));
  CharFakeRunAfterActions();
  // All three deltas of statistic 1 arrive in one flush: 4 + 5 - 1 = 8.
  EXPECT_EQ(CharCliGetStat(1), 8u);
}

TEST_F(CharStatsTest, VisibilityBalanceAndFactions) {
  CharCliStatsVisSet(0x5, 0xF);
  // The second argument is a mask of the bits to replace. Here 5 keeps its bit 2 and takes the low
  // two bits from the value: (5 & ~3) | 2 = 6.
  CharCliStatsVisSet(0x2, 0x3);
  EXPECT_EQ(CharCliGetStatsVisibility(), 6u);
  EXPECT_TRUE(CharCliIsStatVisible(2));
  EXPECT_FALSE(CharCliIsStatVisible(0));
  // The notice carries the mask and then the whole resulting word, not the value passed in.
  EXPECT_EQ(Notices(), (Lines{"1000006b 15 5", "1000006b 3 6"}));
  // The balance follows the confirmed values: 4 while all are 0, 1 once statistic 3 is 2, and 0
  // once statistic 1 is 3 as well.
  EXPECT_EQ(CharCliGetStatBalance(), 4u);
  uint32_t values[CHAR_STATS] = {};
  values[3] = 2;
  CharCliStatsSet(values);
  EXPECT_EQ(CharCliGetStatBalance(), 1u);
  values[1] = 3;
  CharCliStatsSet(values);
  EXPECT_EQ(CharCliGetStatBalance(), 0u);
  Notices();
  CharCliFactionSet0(1);
  CharCliFactionSet1(2);
  CharCliFactionSet2(3);
  CharCliFactionSet3(4);
  EXPECT_EQ(Notices(), (Lines{"10000067 0", "10000068 0", "10000069 0", "1000006a 0"}));
  // Each faction fills its own decimal digit, so a setter or getter using the wrong slot would
  // change the sum.
  EXPECT_EQ(CharCliGetFaction0() + CharCliGetFaction1() * 10 + CharCliGetFaction2() * 100 +
                CharCliGetFaction3() * 1000,
            4321u);
}

TEST_F(CharStatsTest, TitlesAndTiers) {
  // The second word of each title is its value: titles 1 and 3 start with one, 0 and 2 with 0.
  const uint32_t words[4][CHAR_TITLE_WORDS] = {{0, 0}, {0, 3}, {0, 0}, {0, 7}};
  for (uint32_t title = 0; title < 4; ++title)
    CharCliTitleSet(title, words[title], TextEncode(500), title == 2 ? TextEncode(501) : nullptr);
  EXPECT_EQ(Notices(), (Lines{"10000065 0", "10000065 1", "10000065 2", "10000065 3"}));
  std::vector<uint32_t> listed;
  unsigned index = 0;
  // The enumeration keeps its place in index and ends with 0xFFFFFFFF. Titles whose value is 0 are
  // passed over, even title 2, which has a description.
  for (uint32_t title; (title = CharCliTitleEnum(&index)) != 0xFFFFFFFF;) listed.push_back(title);
  EXPECT_EQ(listed, (std::vector<uint32_t>{1, 3}));
  // Only a title with a description takes a value.
  CharCliTitleSetValue(1, 9);
  // Title 40 lies beyond the four titles set, so the call is ignored without a notice.
  CharCliTitleSetValue(40, 9);
  EXPECT_EQ(Notices(), Lines{});
  EXPECT_EQ(CharCliTitleGetValue(1), 3u);
  CharCliTitleSetValue(2, 9);
  EXPECT_EQ(CharCliTitleGetValue(2), 9u);
  EXPECT_EQ(Notices(), Lines{"10000065 2"});
  EXPECT_EQ(CharCliTitleGetDesc(1), nullptr);
  EXPECT_EQ(std::u16string(CharCliTitleGetName(1)), std::u16string(TextEncode(500)));

  // Format 1 splits the number into tens and units, 25 becoming 2 and 5; format 0 passes it whole.
  EXPECT_EQ(std::u16string(CharCliTierFormat(1, 25)),
            std::u16string(TextEncodeParams(33145, 1, 2, 2, 5, 0)));
  EXPECT_EQ(std::u16string(CharCliTierFormat(0, 25)),
            std::u16string(TextEncodeParams(4, 1, 25, 0)));
  std::u16string name = TextEncode(700);
  CharCliTierSet(2, 1, 25, name.c_str());
  EXPECT_EQ(std::u16string(CharCliTierGetName(2, true, false)), name);
  std::u16string formatted = CharCliTierFormat(1, 25);
  // With the last argument true the name is joined to the formatted number. The middle argument
  // picks the leading text, 10 for true and 11 for false.
  std::u16string expected =
      TextAppendParams(TextEncode(10), 33146, 10, name.c_str(), 11, formatted.c_str(), 0);
  EXPECT_EQ(std::u16string(CharCliTierGetName(2, true, true)), expected);
  expected = TextAppendParams(TextEncode(11), 33146, 10, name.c_str(), 11, formatted.c_str(), 0);
  EXPECT_EQ(std::u16string(CharCliTierGetName(2, false, true)), expected);
  // A refused name is absent: no name in either form.
  CharCliTierSet(3, 0, 1, kBadCoded);
  EXPECT_EQ(Logs(), Lines{"CharCliTierSet (tier 3): Invalid coded text"});
  EXPECT_EQ(CharCliTierGetName(3, true, false), nullptr);
  EXPECT_EQ(CharCliTierGetName(3, true, true), nullptr);
  EXPECT_EQ(CharCliTierGetName(30, true, true), nullptr);
  EXPECT_EQ(Notices(), Lines{});
  // Tiers survive the reset, titles do not.
  CharCliContextReset();
  EXPECT_EQ(CharCliTitleGet(1), nullptr);
  ASSERT_NE(CharCliTitleTierGet(2), nullptr);
  EXPECT_EQ(CharCliTitleTierGet(2)->number, 25u);
}

TEST_F(CharStatsTest, QueriesBeyondTheCountAnswerNull) {
  EXPECT_EQ(CharCliTitleGet(45), nullptr);
  EXPECT_EQ(CharCliTitleGetName(46), nullptr);
  EXPECT_EQ(CharCliTitleGetDesc(46), nullptr);
  EXPECT_EQ(CharCliTitleGetValue(45), 0u);
  EXPECT_EQ(CharCliTitleTierGet(3), nullptr);
  EXPECT_EQ(CharCliTierGetName(3, false, true), nullptr);
}

TEST_F(CharStatsTest, Votes) {
  CharCliVoteSetCounts(3, 4);
  CharCliVoteStart(u"kick", 7);
  EXPECT_EQ(Notices(), (Lines{"1000006c 3 4", "1000006d 'kick' 7"}));
  // One sum checks both counts: 3 * 10 + 4 = 34.
  EXPECT_EQ(CharCliVoteGetCount0() * 10 + CharCliVoteGetCount1(), 34u);
  // The mission tallies read the same two values, in the notice's order.
  EXPECT_EQ(CharCliGetMissionTally1(), 3u);
  EXPECT_EQ(CharCliGetMissionTally2(), 4u);
  CharWire wire;
  CharCliSendVote(u"kick", 5);
  EXPECT_EQ(wire.Take(), MsgWire().U16(190).Str(u"kick").U8(5).bytes);
  CharCliContextReset();
  EXPECT_EQ(CharCliVoteGetCount0() + CharCliVoteGetCount1(), 0u);
  EXPECT_EQ(CharCliGetMissionTally1() + CharCliGetMissionTally2(), 0u);
}

// Each (message, hostile value): a log line, the state as it was, no notice.
TEST_F(CharStatsTest, HostileValuesAreRefused) {
  const uint32_t words[CHAR_TITLE_WORDS] = {0, 1};
  struct Row {
    const char* name;
    std::function<void()> message;
    const char* log;
  };
  const Row rows[] = {
      {"statistic 15", [] { CharCliStatAdd(15, 1); },
       "CharCliStatAdd (stat 15, delta 1): No such statistic"},
      {"title 0xFFFFFFFF", [&] { CharCliTitleSet(0xFFFFFFFF, words, TextEncode(500), nullptr); },
       "CharCliTitleSet (title 4294967295): Title id out of range"},
      {"title 0x10000", [&] { CharCliTitleSet(0x10000, words, nullptr, nullptr); },
       "CharCliTitleSet (title 65536): Title id out of range"},
      {"tier 0xFFFFFFFF", [] { CharCliTierSet(0xFFFFFFFF, 0, 0, nullptr); },
       "CharCliTierSet (tier 4294967295): Tier id out of range"},
  };
  for (const Row& row : rows) {
    row.message();
    // Logs() is emptied for each row, so a row cannot pass on the line of the one before it.
    EXPECT_EQ(Logs(), Lines{row.log}) << row.name;
    EXPECT_EQ(Notices(), Lines{}) << row.name;
    EXPECT_EQ(CharFakeCalls(), Lines{}) << row.name;
    CharCliContext* c = CharCliGetContext();
    // These are unsigned, so a sum of 0 shows in one check that no title or tier was stored and no
    // delta is pending.
    EXPECT_EQ(c->stats.titles.Count() + c->stats.tiers.Count() + c->stats.pendingStat, 0u)
        << row.name;
  }
}

// A reset between a delta and its flush: the flush finds nothing pending.
TEST_F(CharStatsTest, ResetBeforeTheFlush) {
  CharCliStatAdd(2, 5);
  CharCliContextReset();
  CharFakeRunAfterActions();
  EXPECT_EQ(Notices(), Lines{});
  EXPECT_EQ(CharCliGetStat(2), 0u);
  EXPECT_EQ(CharCliGetContext()->stats.pendingStat, 0u);
  // The next delta queues a flush again.
  CharCliStatAdd(2, 1);
  CharFakeRunAfterActions();
  EXPECT_EQ(Notices(), Lines{"10000066 2"});
}

}  // namespace
