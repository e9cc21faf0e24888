/*
 * Checks the team ranking, its timer, the morale records and the score store through the notices,
 * log lines and view calls they produce. Most observer tests place players of two teams round a
 * marker, choose a focus and compare the broadcast token order, then advance the synchronised time
 * to make the timer fire. Reading the notices, logs or view calls empties them, so setup steps end
 * with a bare read. The score tests use numbered words, so that each expected series shows which
 * word went where.
 */
#include "krz/char/cli/charcliobserve.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclimap.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/testlib/charfakes.h"
#include "krz/char/testlib/chartest.h"

namespace {

using Lines = std::vector<std::string>;
using Words = std::vector<uint32_t>;
// Team A has the smaller token, so a broadcast of 20 before 10 can come only from the weights.
constexpr uint32_t kTeamA = 10;
constexpr uint32_t kTeamB = 20;
constexpr uint32_t kMarker = 1;

class CharObserveTest : public CharTest {
 protected:
  void SetUp() override {
    CharTest::SetUp();
    const float rect[4] = {0, 0, 10000, 10000};
    AgentSetWorldRect(rect);
  }
  // A player character: player id = agent - 20.
  void Player(uint32_t agent, uint32_t team, float x, float y = 3000) {
    uint32_t data[8] = {};
    // The player is registered with its agent as well as created as a character: ObserverUpdate
    // takes the teams from the player list and the weights from the characters. Agent 21 becomes
    // player 1.
    CharCliPlayerSet(agent - 20, agent, data, u"P");
    CreateChar(agent, CHAR_CLASS_PLAYER_BASE + agent - 20, team, x, y);
  }
  // Team A: one character 1000 units from the marker; team B: three at 1500.
  void Teams() {
    CharCliMapMarkerSet(kMarker, {3000, 3000, 0, 0}, 0, 0, 0, nullptr);
    Player(21, kTeamA, 4000);
    // At 1500 units each character of team B adds 0.5, together 1.5 against A's 1.0.
    Player(22, kTeamB, 3000, 4500);
    Player(23, kTeamB, 1500);
    Player(24, kTeamB, 3000, 1500);
    CharFakeCalls();
    Notices();
  }
  static const ObserverState& Observer() { return *ObserverGet(); }
  static Words Series(uint32_t kind, unsigned column) {
    TArray<uint32_t> out{8};
    ScoreGetSeries(kind, column, &out);
    return Words(out.begin(), out.end());
  }
};

TEST_F(CharObserveTest, TeamsAreRankedByNearness) {
  Teams();
  EXPECT_TRUE(ObserverSetFocusPoint(kMarker));
  EXPECT_EQ(CharFakeCalls(), Lines{"AvSetFocusMarker 1"});
  EXPECT_EQ(Notices(), Lines{"1000010c 2: 20 10"});  // B 1.5, A 1.0
  EXPECT_EQ(Observer().teams[0].weight, 1.0f);       // kept in token order
  EXPECT_EQ(Observer().teams[1].weight, 1.5f);
  // The watched agent's team gains 100.
  ObserverSetFocusAgent(21);
  EXPECT_EQ(CharFakeCalls(), Lines{"AvSetFocusAgent 21"});
  EXPECT_EQ(Notices(), Lines{"1000010c 2: 10 20"});
  // So does the manually selected target's.
  CharFake().manualTarget = 23;
  ObserverUpdate();
  // Team A still has 100 for the watched agent 21, but B now has 100 for the target plus its two
  // others.
  EXPECT_EQ(Notices(), Lines{"1000010c 2: 20 10"});
  EXPECT_EQ(Observer().teams[1].weight, 100.0f + 0.5f + 0.5f);  // 22 and 24 are 1803 units from 21
}

TEST_F(CharObserveTest, EqualWeightsKeepTokenOrder) {
  // All three players stand 100 units from the marker and weigh 1 each; they are created in the
  // order 30, 5, 20, so the result cannot come from creation order.
  CharCliMapMarkerSet(kMarker, {3000, 3000, 0, 0}, 0, 0, 0, nullptr);
  Player(21, 30, 3100);
  Player(22, 5, 2900);
  Player(23, 20, 3000, 3100);
  Notices();
  ObserverSetFocusPoint(kMarker);
  EXPECT_EQ(Notices(), Lines{"1000010c 3: 5 20 30"});
}

TEST_F(CharObserveTest, TheTimerUpdatesEveryFiveSeconds) {
  // Without a spot: no notice and no timer.
  ObserverSetFocusAgent(0);
  EXPECT_EQ(Notices(), Lines{});
  EXPECT_FALSE(Observer().IsLinked());
  Teams();
  ObserverSetFocusPoint(kMarker);
  Notices();
  // One millisecond short of the period; the next step reaches the armed time exactly.
  SyncAdvance(4999);
  EXPECT_EQ(Notices(), Lines{});
  SyncAdvance(1);
  EXPECT_EQ(Notices(), Lines{"1000010c 2: 20 10"});
  // A second full period shows that the update armed the timer again.
  SyncAdvance(5000);
  EXPECT_EQ(Notices(), Lines{"1000010c 2: 20 10"});
  // The marker goes: the next firing finds no spot and stops.
  CharCliMapMarkerRemove(kMarker);
  Notices();
  SyncAdvance(5000);
  EXPECT_EQ(Notices(), Lines{});
  EXPECT_FALSE(Observer().IsLinked());
}

TEST_F(CharObserveTest, AfterResetALinkedTimerFiresOnceAndUnlinks) {
  Teams();
  ObserverSetFocusPoint(kMarker);
  Notices();
  // The reset clears the timer flags but leaves the timer in its queue.
  ObserverReset();
  EXPECT_TRUE(Observer().IsLinked());
  // The timer still fires, but with no flag set it skips the update and is not armed again.
  SyncAdvance(5000);
  EXPECT_EQ(Notices(), Lines{});
  EXPECT_FALSE(Observer().IsLinked());
  EXPECT_EQ(Observer().focusMarker, 0u);
}

TEST_F(CharObserveTest, FocusOnAMarkerTheContextLacksIsRefused) {
  Teams();
  ObserverSetFocusAgent(21);
  CharFakeCalls();
  Notices();
  // Marker 5 exists and is removed again, so the loop covers an id that was once valid, besides
  // the unused 99 and 0.
  CharCliMapMarkerSet(5, {0, 0, 0, 0}, 0, 0, 0, nullptr);
  CharCliMapMarkerRemove(5);
  Notices();
  for (uint32_t marker : {99u, 5u, 0u}) {
    EXPECT_FALSE(ObserverSetFocusPoint(marker)) << marker;
    EXPECT_EQ(Logs(), Lines{"ObserverSetFocusPoint (marker " + std::to_string(marker) +
                            "): No such marker"});
    EXPECT_EQ(CharFakeCalls(), Lines{}) << marker;
    EXPECT_EQ(Notices(), Lines{}) << marker;
    // The refusal comes before any change, so the earlier focus on agent 21 stays.
    EXPECT_EQ(Observer().focusAgent, 21u) << marker;
  }
}

TEST_F(CharObserveTest, Morale) {
  EXPECT_EQ(MoraleGet(4), 0u);
  MoraleSet(4, 3);
  // Setting the same agent again changes its record instead of adding one, though both calls send
  // a notice.
  MoraleSet(4, 7);
  EXPECT_EQ(MoraleGet(4), 7u);
  EXPECT_EQ(CharCliGetContext()->morale.Count(), 1u);
  EXPECT_EQ(Notices(), (Lines{"10000047 4 3", "10000047 4 7"}));
  CharCliContextReset();
  EXPECT_EQ(MoraleGet(4), 0u);
  EXPECT_TRUE(CharCliGetContext()->morale.Empty());
}

TEST_F(CharObserveTest, ScoresSetAllAndSliceBySlice) {
  Words words(18);
  // Each word equals its position. Kind 0 takes words 0 to 8 and kind 2 takes 9 to 17, so column 1
  // of kind 2 reads 10, 13, 16.
  for (uint32_t n = 0; n < 18; ++n) words[n] = n;
  ScoreSetAll(3, 0b101, 18, words.data());
  EXPECT_EQ(ScoreGetSliceCount(), 3u);
  EXPECT_EQ(Series(0, 0), (Words{0, 3, 6}));
  EXPECT_EQ(Series(2, 1), (Words{10, 13, 16}));
  // Kind 1 exists only because the array had to reach kind 2, and it has no slices.
  EXPECT_EQ(Series(1, 0), Words{});
  unsigned index = 0;
  EXPECT_EQ(ScoreEnumKinds(&index), 0u);
  EXPECT_EQ(ScoreEnumKinds(&index), 2u);
  EXPECT_EQ(index, 3u);
  // Replaced whole: kind 2 goes.
  ScoreSetAll(2, 0b1, 6, words.data());
  EXPECT_EQ(Series(0, 2), (Words{2, 5}));
  const uint32_t slice[3] = {7, 8, 9};
  // Two slices are stored, so 2 is the next number. Kind 1 begins here and gets zeros for slices 0
  // and 1.
  ScoreAddTimeSlice(2, 0b10, 3, slice);
  ScoreAddTimeSlice(3, 0b10, 3, slice);
  // Kind 0 missed slices 2 and 3, which are filled with zeros before the 7 of slice 4.
  ScoreAddTimeSlice(4, 0b1, 3, slice);
  EXPECT_EQ(Series(0, 0), (Words{0, 3, 0, 0, 7}));
  EXPECT_EQ(Series(1, 1), (Words{0, 0, 8, 8}));
  EXPECT_EQ(ScoreGetSliceCount(), 5u);
  // The reset leaves the scores alone.
  CharCliContextReset();
  EXPECT_EQ(ScoreGetSliceCount(), 5u);
}

// Each (message, hostile value): a log line, the store as it was.
TEST_F(CharObserveTest, ScoreMessagesThatDoNotMatchAreRefused) {
  Words words(18, 1);
  ScoreSetAll(3, 0b101, 18, words.data());
  struct Row {
    const char* name;
    std::function<void()> message;
    const char* log;
  };
  // The 0x10000 row has a matching word count, since an empty mask needs none, and fails on the
  // slice limit alone. Mask 0b11 needs 6 words for one slice, not 5. The last row has the right
  // word count but number 7 where 3 is due.
  const Row rows[] = {
      {"one word short", [&] { ScoreSetAll(3, 0b101, 17, words.data()); },
       "ScoreSetAll (slices 3, mask 0x5, words 17): Word count does not match"},
      {"one word over", [&] { ScoreSetAll(3, 0b101, 18 + 1, words.data()); },
       "ScoreSetAll (slices 3, mask 0x5, words 19): Word count does not match"},
      {"empty mask, 0x10000 slices", [&] { ScoreSetAll(0x10000, 0, 0, words.data()); },
       "ScoreSetAll (slices 65536, mask 0x0, words 0): Word count does not match"},
      {"slice words off by one", [&] { ScoreAddTimeSlice(3, 0b11, 5, words.data()); },
       "ScoreAddTimeSlice (slice 3, mask 0x3, words 5): Out of order or word count does not match"},
      {"slice out of order", [&] { ScoreAddTimeSlice(7, 0b1, 3, words.data()); },
       "ScoreAddTimeSlice (slice 7, mask 0x1, words 3): Out of order or word count does not match"},
  };
  // The rows share one store, so the checks after each row also show that no earlier message left
  // a trace.
  for (const Row& row : rows) {
    row.message();
    EXPECT_EQ(Logs(), Lines{row.log}) << row.name;
    EXPECT_EQ(ScoreGetSliceCount(), 3u) << row.name;
    EXPECT_EQ(Series(2, 0), (Words{1, 1, 1})) << row.name;
    // Starting at 1 passes over kind 0, so the 2 shows that kind 1 is still empty and kind 2 still
    // filled.
    unsigned index = 1;
    EXPECT_EQ(ScoreEnumKinds(&index), 2u) << row.name;
    EXPECT_EQ(CharCliGetContext()->scores.kinds.Count(), 3u) << row.name;
  }
}

}  // namespace
