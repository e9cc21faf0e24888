/*
 * Drives the challenge store, the mission log and the text list through the functions that stand
 * for server messages, then reads them back through the quest log's queries. Results are checked
 * in four places: the queries, the broadcast notices as text lines, the log lines, and the bytes
 * the client sends. Reading notices, logs or wire bytes also empties them, so a bare call between
 * steps throws away what the preparation produced. Order matters within a test, because adding a
 * challenge also makes it the tracked one and later notices depend on which one is tracked.
 */
#include "krz/char/cli/charclichallenge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/text/text.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/testlib/chartest.h"
#include "krz/char/testlib/charwire.h"
#include "net/msg/msgtest.h"

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;
const wchar kBadCoded[] = {0x105, 0x120, 0};  // a reference after a reference
// Finite x and y matter here: TrackedChallengeRequests expects a notice for a tracked challenge at
// this spot and none for one whose marker is infinite.
constexpr CharMapPosition kSpot = {1.5f, 2.5f, 3, 0};

class CharChallengeTest : public CharTest {
 protected:
  // The base fixture goes first, and the wire is attached to what it set up. The bare Logs() drops
  // lines logged during setup, so a test compares its own lines alone.
  void SetUp() override {
    CharTest::SetUp();
    wire = std::make_unique<CharWire>();
    Logs();
  }
  // Reverse order of SetUp: the wire goes while the base fixture still stands.
  void TearDown() override {
    wire.reset();
    CharTest::TearDown();
  }
  // Map 12, value 7 and a null third text are fixed, which is why the expected notices show 12 and
  // the details read 7 with an empty third text.
  static void Add(uint32_t id, uint32_t flags, const CharMapPosition& marker = kSpot) {
    CharCliChallengeAdd(id, marker, 12, flags, TextEncode(500), TextEncode(501), nullptr, 7);
  }
  // Lists the ids in enumeration order with a space after each one, so records 8 and 3 give "3 8 "
  // and an empty store gives "".
  static std::string Ids() {
    std::string text;
    unsigned index = 0;
    // The enumeration advances index itself; the loop ends on CHAR_CHALLENGE_NONE, not on 0.
    for (uint32_t id; (id = CharCliChallengeEnum(&index)) != CHAR_CHALLENGE_NONE;)
      text += std::to_string(id) + " ";
    return text;
  }
  std::unique_ptr<CharWire> wire;
};

// A repeated add makes no second record and leaves the stored flags alone, yet its notice carries
// the flags of the message: 8 keeps 4 while the third notice says 16 (0x10). It does track the
// challenge again, so 8 is active although 3 was added in between.
TEST_F(CharChallengeTest, AddKeepsTheRecordsFlagsAndTracksIt) {
  Add(8, 4);
  Add(3, 0);
  Add(8, 0x10);
  EXPECT_EQ(Ids(), "3 8 ");
  EXPECT_EQ(CharCliChallengeGetInfo(8).flags, 4u);
  EXPECT_EQ(Notices(), (Lines{"10000149 8 1.5,2.5,3,0 12 4", "10000149 3 1.5,2.5,3,0 12 0",
                              "10000149 8 1.5,2.5,3,0 12 16"}));
  uint32_t id, map;
  CharMapPosition marker;
  EXPECT_TRUE(CharCliChallengeGetActive(&id, &marker, &map));
  EXPECT_EQ(id, 8u);
  EXPECT_EQ(map, 12u);
  // Texts read as the empty string when missing; a refused text is missing.
  CharCliChallengeAddInfo(9, 0, kBadCoded, nullptr, nullptr, 1);
  // The bad text is logged but does not stop the message: record 9 is still created, without a
  // name.
  EXPECT_EQ(Logs(), Lines{"CharCliChallengeAddInfo (challenge 9): Invalid coded text"});
  CharChallengeInfo info = CharCliChallengeGetInfo(9);
  EXPECT_EQ(std::u16string(info.name), u"");
  EXPECT_EQ(std::u16string(info.description), u"");
  // AddInfo has no position to give, so a new record starts with an infinite marker and map 877,
  // CHAR_CHALLENGE_MAP_NONE.
  EXPECT_EQ(Notices(), Lines{"10000149 9 inf,inf,0,0 877 0"});
  EXPECT_TRUE(CharCliChallengeGetActive(&id, nullptr, nullptr));
  EXPECT_EQ(id, 8u);  // AddInfo does not track
}

// Follows one record's flags through the notices: SetDetails raises bit 1, then SetMarker adds bit
// 2, which gives 3. Challenge 9 is added last so that 8 starts out untracked.
TEST_F(CharChallengeTest, DetailsTextTwoMarkerAndPositions) {
  Add(8, 0);
  Add(9, 0);
  Notices();
  CharCliChallengeSetText2(8, TextEncode(600));  // before the details: nothing
  EXPECT_EQ(Notices(), Lines{});
  CharChallengeDetails details;
  // The record exists, but its details are refused until SetDetails has raised
  // CHAR_CHALLENGE_FLAG_DESC_FILLED.
  EXPECT_FALSE(CharCliChallengeGetDetails(8, &details));
  CharCliChallengeSetDetails(8, TextEncode(601), nullptr);
  // Replaces the second objective, which SetDetails left null, and keeps the first.
  CharCliChallengeSetText2(8, TextEncode(602));
  ASSERT_TRUE(CharCliChallengeGetDetails(8, &details));
  EXPECT_EQ(std::u16string(details.objective1), std::u16string(TextEncode(601)));
  EXPECT_EQ(std::u16string(details.objective2), std::u16string(TextEncode(602)));
  EXPECT_EQ(std::u16string(details.third), u"");
  EXPECT_EQ(details.value, 7u);
  const CharMapPosition other = {9, 9, 1, 0};
  CharCliChallengeSetMarker(8, other, 40);
  CharCliChallengeSetPosition(8, other, 41);  // 9 is tracked: no notice
  // Besides moving the marker this makes 8 the tracked challenge, so the same SetPosition call
  // that was silent for map 41 gives a notice for map 43.
  CharCliChallengeSetActivePosition(8, other, 42);
  CharCliChallengeSetPosition(8, other, 43);
  EXPECT_EQ(Notices(), (Lines{"1000014a 8 1.5,2.5,3,0 12 1", "1000014a 8 1.5,2.5,3,0 12 1",
                              "1000014f 8 9,9,1,0 40 3", "1000014e 8 9,9,1,0 42 3",
                              "1000014c 8 9,9,1,0 43 3"}));
}

TEST_F(CharChallengeTest, RemoveCompleteAndTheCompletedSet) {
  Add(8, 0);
  Notices();
  CharCliChallengeRemove(5);  // no record: still told
  EXPECT_EQ(Notices(), Lines{"1000014d 5"});
  // Completion does not need a record: the bit is set and the removal notice still goes out.
  CharCliChallengeComplete(70);  // not listed
  EXPECT_TRUE(CharCliGetCompletedChallenges()->TestBit(70));
  CharCliChallengeComplete(8);
  EXPECT_EQ(Ids(), "");
  EXPECT_FALSE(CharCliChallengeGetActive(nullptr, nullptr, nullptr));
  // Losing the tracked challenge puts 0 here, whereas ClearActive leaves CHAR_CHALLENGE_NONE;
  // GetActive returns false for both.
  EXPECT_EQ(CharCliGetContext()->challenges.tracked, 0u);
  EXPECT_EQ(Notices(), (Lines{"1000014d 70", "1000014d 8"}));
  // Eight bytes make two 32-bit words covering ids 0 to 63, with id 0 in the lowest bit of the
  // first byte. Bit 70 would be in the third word, so it must be gone after the replacement.
  const uint8_t bytes[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  CharCliChallengeSetCompleted(8, bytes);  // replaced
  EXPECT_FALSE(CharCliGetCompletedChallenges()->TestBit(70));
  EXPECT_TRUE(CharCliGetCompletedChallenges()->TestBit(0));
  // Sets a bit in the second word after the replacement, so the checks after the reset cover both
  // a bit sent in bulk and one set singly.
  CharCliChallengeComplete(33);
  Add(4, 0);
  CharCliContextReset();
  EXPECT_EQ(Ids(), "");
  EXPECT_TRUE(CharCliGetCompletedChallenges()->TestBit(33));
  EXPECT_TRUE(CharCliGetCompletedChallenges()->TestBit(0));
}

TEST_F(CharChallengeTest, TrackedChallengeRequests) {
  Add(8, 0);
  // An infinite marker means there is no place to show; this is the case SetActive treats
  // differently below.
  Add(9, 0, {INFINITY, INFINITY, 0, 0});
  wire->Take();
  Notices();
  CharCliChallengeSetActive(8);
  CharCliChallengeSetActive(9);
  // Activating 9 gives no notice, as it has no finite marker to announce.
  EXPECT_EQ(Notices(), Lines{"1000014c 8 1.5,2.5,3,0 12 0"});
  CharCliChallengeAbandon(8);
  CharCliChallengeRequestInfo(9);
  CharCliChallengeClearActive();
  // Requests in call order. Message 18 ends in a byte that is 0 for challenge 8, with its finite
  // marker, and 1 for challenge 9, with its infinite one. Abandon (15) and the info request (16)
  // carry an id, and clearing (17) carries nothing.
  Bytes expected = MsgWire()
                       .U16(18)
                       .U32(8)
                       .U8(0)
                       .U16(18)
                       .U32(9)
                       .U8(1)
                       .U16(15)
                       .U32(8)
                       .U16(16)
                       .U32(9)
                       .U16(17)
                       .bytes;
  EXPECT_EQ(wire->Take(), expected);
  // Clearing is the one notice here. Abandon sends its request without announcing a removal.
  EXPECT_EQ(Notices(), Lines{"1000014b 0"});
  // The start values differ from the expected ones, which proves that the outs are written even
  // when the result is false: id goes from 1 to 0 and map from 0 to 877.
  uint32_t id = 1, map = 0;
  CharMapPosition marker = {};
  EXPECT_FALSE(CharCliChallengeGetActive(&id, &marker, &map));
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(map, 877u);
  EXPECT_TRUE(std::isinf(marker.x) && std::isinf(marker.y));
  EXPECT_EQ(CharCliGetContext()->challenges.tracked, CHAR_CHALLENGE_NONE);
}

TEST_F(CharChallengeTest, MissionLogAndTextList) {
  CharCliMissionLogAdd(7, 1, TextEncode(500));
  CharCliMissionLogAdd(3, 0, nullptr);
  CharCliMissionLogAdd(7, 0, TextEncode(501));  // present: nothing
  EXPECT_EQ(std::u16string(CharCliMissionLogGet(7).name), std::u16string(TextEncode(500)));
  CharCliMissionLogMark(7);
  // No entry has id 4, so nothing is marked and the notices below hold no line for it.
  CharCliMissionLogMark(4);
  CharCliMissionLogSetText(3, TextEncode(502));
  // Mark adds bit 2 to the stored flags: 1 becomes 3.
  EXPECT_EQ(CharCliMissionLogGet(7).flags, 3u);
  std::vector<uint32_t> ids;
  unsigned index = 0;
  for (uint32_t id; (id = CharCliMissionLogEnum(&index)) != CHAR_CHALLENGE_NONE;) ids.push_back(id);
  // Entries come back in id order, although 7 was added before 3.
  EXPECT_EQ(ids, (std::vector<uint32_t>{3, 7}));
  CharCliTextListAdd(TextEncode(503), 5);
  // A null text still makes an entry, and it reads back as the empty string.
  CharCliTextListAdd(nullptr, 6);
  const wchar* text;
  uint32_t value;
  index = 0;
  ASSERT_TRUE(CharCliTextListEnum(&index, &text, &value));
  EXPECT_EQ(value, 5u);
  ASSERT_TRUE(CharCliTextListEnum(&index, &text, &value));
  EXPECT_EQ(std::u16string(text), u"");
  EXPECT_FALSE(CharCliTextListEnum(&index, &text, &value));
  EXPECT_EQ(Notices(), (Lines{"10000155 7 '?' 1", "10000155 3 '' 0", "10000156 7", "10000157 3",
                              "10000147 text 5", "10000147 empty 6"}));
  CharCliTextListReset();
  index = 0;
  EXPECT_FALSE(CharCliTextListEnum(&index, &text, &value));
  CharCliTextListAdd(TextEncode(503), 5);
  // A finite position is planted so that the check at the end can see the clear put it back to
  // infinity.
  CharCliGetContext()->lastSentPosition = {1, 2, 3, 4};
  Notices();
  // One call empties both the text list and the mission log and forgets the last sent position,
  // with a single notice.
  CharCliLogClear();
  EXPECT_EQ(Notices(), Lines{"10000013 0"});
  index = 0;
  EXPECT_FALSE(CharCliTextListEnum(&index, &text, &value));
  EXPECT_EQ(CharCliMissionLogEnum(&index), CHAR_CHALLENGE_NONE);
  EXPECT_TRUE(std::isinf(CharCliGetContext()->lastSentPosition.x));
}

// The entry is added before the server event on agent 20 and must be gone after it. Enumeration
// starts at index 0, so getting the end value at once means an empty log.
TEST_F(CharChallengeTest, ControlChangeEmptiesTheMissionLog) {
  const float rect[4] = {0, 0, 10000, 10000};
  AgentSetWorldRect(rect);
  CreateChar(20, CHAR_CLASS_PLAYER_BASE + 6);
  CharCliMissionLogAdd(7, 1, TextEncode(500));
  ServerEvent(20, 2);
  unsigned index = 0;
  EXPECT_EQ(CharCliMissionLogEnum(&index), CHAR_CHALLENGE_NONE);
}

// Each (message, hostile value): a log line, the records as they were, no notice.
TEST_F(CharChallengeTest, MessagesForAbsentRecordsAreDropped) {
  // The baseline for the rows: one record, 8, which is also tracked.
  Add(8, 0);
  Notices();
  struct Row {
    const char* name;
    std::function<void()> message;
    const char* log;
  };
  const Row rows[] = {
      {"0x4B unknown", [] { CharCliChallengeSetDetails(5, TextEncode(500), nullptr); },
       "CharCliChallengeSetDetails (challenge 5): No such challenge"},
      {"0x4C unknown", [] { CharCliChallengeSetMarker(5, kSpot, 1); },
       "CharCliChallengeSetMarker (challenge 5): No such challenge"},
      {"0x50 unknown", [] { CharCliChallengeSetPosition(5, kSpot, 1); },
       "CharCliChallengeSetPosition (challenge 5): No such challenge"},
      {"0x52 unknown", [] { CharCliChallengeSetActivePosition(5, kSpot, 1); },
       "CharCliChallengeSetActivePosition (challenge 5): No such challenge"},
      {"0x53 unknown", [] { CharCliChallengeSetText2(5, TextEncode(500)); },
       "CharCliChallengeSetText2 (challenge 5): No such challenge"},
      {"0x4F with the objectives flag",
       [] { CharCliChallengeAddInfo(5, 1, nullptr, nullptr, nullptr, 0); },
       "CharCliChallengeAddInfo (challenge 5, flags 0x1): Objectives come only with their texts"},
  };
  // The rows share one context, so a change that slipped through in one row would also show in the
  // rows after it.
  for (const Row& row : rows) {
    row.message();
    EXPECT_EQ(Logs(), Lines{row.log}) << row.name;
    EXPECT_EQ(Notices(), Lines{}) << row.name;
    EXPECT_EQ(Ids(), "8 ") << row.name;
    EXPECT_EQ(CharCliGetContext()->challenges.tracked, 8u) << row.name;
  }
  // An id beyond the completed set's 64 words is not set; the removal still runs.
  CharCliChallengeComplete(0x7FFFFFFF);
  // The limit is 64 * 32 = 2048, so 2047 is the highest id the set takes.
  EXPECT_EQ(Logs(),
            Lines{"CharCliChallengeComplete (challenge 2147483647): Challenge id out of range"});
  EXPECT_EQ(Notices(), Lines{"1000014d 2147483647"});
  EXPECT_TRUE(CharCliGetCompletedChallenges()->Empty());
}

}  // namespace
