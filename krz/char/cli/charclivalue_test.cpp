/*
 * Drives the character client's integer, float, pair and status updates and checks them in three
 * places: the stored pools and words, the character object, and the entries that reach the
 * recording agent view. The fixture creates its agents and then empties the log, notice and call
 * recordings, so a test sees only what it caused itself. Recordings are emptied by reading them,
 * which lets a test check one stage, then the next. Pools are read at the current sync time, so
 * tests move the clock when a rate or an age matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/agent/agent.h"
#include "engine/agent/agentpriv.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclivalue.h"
#include "krz/char/charclinotice.h"
#include "krz/char/testlib/charfakes.h"
#include "krz/char/testlib/chartest.h"

namespace {

using Lines = std::vector<std::string>;
constexpr uint32_t kAgent = 8, kSource = 9, kAway = 10;

// An argument as the recording agent view prints it: floats by their bits.
std::string F(float value) {
  uint32_t bits;
  // The comparison is therefore exact to the bit: 0.5f must come out as 1056964608, and a result
  // one rounding step away fails.
  memcpy(&bits, &value, 4);
  return std::to_string(bits);
}

// A controlled character at (100, 100), a source at (100, 200) and one on the
// same spot.
class CharValueTest : public CharTest {
 protected:
  void SetUp() override {
    CharTest::SetUp();
    const float rect[4] = {0, 0, 10000, 10000};
    AgentSetWorldRect(rect);
    // Set before the agents are created: kAgent's class carries the same 4, and its creation must
    // already find it to become the controlled character, which the assertion below checks.
    CharCliGetContext()->localPlayerId = 4;
    CreateChar(kAgent, CHAR_CLASS_PLAYER_BASE + 4);
    CreateChar(kSource, CHAR_CLASS_MONSTER_BASE + 1, 0, 100, 200);
    CreateChar(kAway, CHAR_CLASS_MONSTER_BASE + 1, 0, 100, 100);
    me = CharCliAgentGetChar(kAgent);
    ASSERT_EQ(CharCliGetContext()->playerControlledChar, me);
    Logs();  // the monsters' class has no record
    Notices();
    // Creating the agents recorded view calls too; they are dropped here.
    CharFakeCalls();
  }
  void TearDown() override {
    // Queued notices carry the objects they were posted for, so they are delivered before the base
    // fixture tears down.
    AgentNotifyDeliver();
    CharTest::TearDown();
  }
  // Turning is checked on the local world's twin of the agent, not on the sync one.
  CAgent* Local() { return AgentFind(WORLD_LOCAL, kAgent); }
  // The agent view's entries since the last call.
  Lines Events() {
    // Reading takes the whole call list, so calls other than view events are lost here. The prefix
    // "AvCharEvent " is 12 characters long; what remains is the entry in hex, then the agent and
    // the arguments in decimal, as in "1029 8 0 300".
    Lines events;
    for (std::string& call : CharFakeCalls())
      if (call.rfind("AvCharEvent ", 0) == 0) events.push_back(call.substr(12));
    return events;
  }
  // The agent must already have a state: the lookup gives null otherwise, as after a context
  // reset.
  const CharPool& Pool(uint32_t agent, unsigned pool) {
    return CharCliAgentGetState(agent)->pools[pool];
  }
  // A pool with a rate changes over time, so its stored value alone is not the current one.
  float Value(uint32_t agent, unsigned pool) {
    return CharPoolGetValue(&Pool(agent, pool), AgentGetSyncTime());
  }
  CharValueStore& Store() { return CharCliGetContext()->values; }
  CCharacter* me = nullptr;
};

TEST_F(CharValueTest, TurnTowardTheSourceUnlessForbiddenOrOnTheSameSpot) {
  // The refused cases come first: once a turn succeeds the rate stays set, and a refusal could no
  // longer be told apart.
  CharCliTurnToward(me, kAway);  // same x and y
  CharCliTurnToward(me, 555);    // not live
  EXPECT_EQ(Local()->m_rotationRate, 0.0f);
  me->m_flags |= CCharacter::FLAG_CLASS_BIT12;
  CharCliTurnToward(me, kSource);
  EXPECT_EQ(Local()->m_rotationRate, 0.0f);
  me->m_flags &= ~CCharacter::FLAG_CLASS_BIT12;
  CharCliTurnToward(me, kSource);
  EXPECT_FLOAT_EQ(Local()->m_rotationRate, CHAR_TURN_TOWARD_RATE);
  // From (100, 100) to (100, 200) the direction is (0, 100), which is a quarter turn. On the same
  // spot there is no direction to take.
  EXPECT_FLOAT_EQ(Local()->m_targetAngle, float(M_PI / 2));
}

TEST_F(CharValueTest, ControlledQueries) {
  EXPECT_FALSE(CharCliControlledHadRecentEvent());
  // An event time of 0 would read as no event, so the clock first moves away from zero.
  SyncAdvance(100);
  me->m_eventTime = AgentGetSyncTime();
  ASSERT_NE(me->m_eventTime, 0u);
  // The window excludes its end: an event 2499 old still counts, one 2500 old does not.
  SyncAdvance(2499);
  EXPECT_TRUE(CharCliControlledHadRecentEvent());
  SyncAdvance(1);
  EXPECT_FALSE(CharCliControlledHadRecentEvent());
  me->m_desiredDir[0] = 0.5f;
  EXPECT_EQ(CharCliGetControlledDirection().x, 0.5f);
  EXPECT_FALSE(CharCliIsControlledHeld());
  me->m_flags |= CCharacter::FLAG_HELD;
  EXPECT_TRUE(CharCliIsControlledHeld());
}

// Every integer type's agent-view entry, with the source and value it takes.
TEST_F(CharValueTest, IntegerUpdatesReachTheirViewEntries) {
  struct Row {
    uint32_t type, source, value;
    Lines events;
  };
  // The low digits of an entry are mostly the type in hex, 59 giving 103b. Some types share an
  // entry: 14 and 15 use that of type 0, 57 that of 45, and 6 and 7 differ in the last argument
  // only. Type 21 reports the agent itself where 20 reports the source.
  const Row rows[] = {
      {0, 0, 77, {"1000 8"}},
      {14, 2, 5, {"1000 8"}},
      {15, 4, 6, {"1000 8"}},
      {1, 0, 1, {"1001 8"}},
      {59, 0, 1, {"103b 8"}},
      {45, 0, 1, {"102d 8"}},
      {57, 0, 1, {"102d 8"}},
      {4, 0, 9, {"1004 8 0 0"}},
      {38, 9, 3, {"1026 8 9 3"}},
      {20, 9, 3, {"1014 8 9 3"}},
      {21, 9, 3, {"1014 8 8 3"}},
      {6, 0, 12, {"4002 8 12 1"}},
      {7, 0, 12, {"4002 8 12 0"}},
      {11, 0, 4, {"100b 8 4"}},
      {36, 0, 15, {"1024 8 15"}},
      {37, 0, 16, {"1025 8 16"}},
      {32, 0, 0, {"202b 8 1 " + F(0.0f), "2021 8 1 " + F(1.0f)}},
      {35, 0, 0, {"203f 8 " + F(0.4f)}},
      {41, 0, 300, {"1029 8 0 300"}},
      {42, 0, 200, {"1029 8 1 200"}},
      {54, 0, 7, {"1036 8 0 7"}},
      {48, 0, 7, {}},
      {8, 0, 0, {}},
      {66, 0, 2, {"1042 8 2"}},
      {67, 0, 2, {}},
  };
  // The rows share one context, so what they store stays and is checked after the loop.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    CharCliAgentUpdate(row.type, kAgent, row.source, row.value);
    EXPECT_EQ(Events(), row.events);
  }
  // The whole table posts just this one notice.
  EXPECT_EQ(Notices(), Lines{"10000025 8 7"});
  EXPECT_EQ(CharCliAgentGetDialog(kAgent), 77u);
  // For types 14 and 15 the source is the button index, here 2 and 4.
  EXPECT_EQ(CharCliAgentGetDialogButton(kAgent, 2), 5u);
  EXPECT_EQ(CharCliAgentGetDialogButtonLabel(kAgent, 4), 6u);
  // This is the 16 of type 37; the 15 sent with type 36 is not what is read back.
  EXPECT_EQ(CharCliAgentGetClassWord7(kAgent), 16u);
  EXPECT_TRUE(Logs().empty());
}

// Types 23 to 27 store pending words 0 to 4, here a to e. A following 22 or 28 builds a single
// entry from them and clears them all, so words never carry over to a later effect.
TEST_F(CharValueTest, PendingWordsPickTheEffectEntry) {
  struct Row {
    const char* name;
    uint32_t type;
    uint32_t a, b, c, d, e;
    const char* event;
  };
  const Row rows[] = {
      // Each of D, E, C has its own entry (0x4005, 0x4006, 0x4004).
      {"D before E", 22, 1, 2, 3, 4, 5, "4005 8 9 4"},
      {"E before C", 22, 1, 2, 3, 0, 5, "4006 8 9 5"},
      {"C", 22, 1, 2, 3, 0, 0, "4004 8 9 3"},
      {"B and A", 22, 1, 2, 0, 0, 0, "1016 8 9 2 1"},
      {"none set", 22, 0, 0, 0, 0, 0, "1016 8 9 0 0"},
      {"28", 28, 1, 2, 3, 4, 5, "101c 8 9 2 17"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const uint32_t words[] = {row.a, row.b, row.c, row.d, row.e};
    // Zero words are not sent; they must be 0 already because the row before cleared them, which
    // the next line checks.
    for (uint32_t n = 0; n < CHAR_PENDING_WORDS; ++n)
      if (words[n]) CharCliAgentUpdate(23 + n, kAgent, 0, words[n]);
    for (uint32_t n = 0; n < CHAR_PENDING_WORDS; ++n) EXPECT_EQ(Store().pending[n], words[n]);
    CharCliAgentUpdate(row.type, kAgent, 0, 9);
    EXPECT_EQ(Events(), Lines{row.event});
    for (uint32_t word : Store().pending) EXPECT_EQ(word, 0u);
  }
}

// The synthetic client changes the pools and its character object, but step 5
// (dialog fields, pending words, the agent view) is skipped.
TEST_F(CharValueTest, SyntheticClientChangesPoolsOnly) {
  CharCliSetClientFlags(CHAR_CLIENT_FLAG_SYNTH);
  CharCliAgentUpdate(41, kAgent, 0, 250);
  CharCliAgentUpdate(0, kAgent, 0, 77);
  CharCliAgentUpdate(23, kAgent, 0, 5);
  CharCliAgentUpdate(10, kAgent, 0, 1234);
  CharCliAgentUpdate(64, kAgent, 0, 1);
  CharCliAgentUpdate(8, kAgent, 0, 1);
  CharCliAgentUpdateFloat(43, kAgent, 0, -0.5f);
  // Type 41 sets the range of pools 0 and 1 together.
  EXPECT_EQ(Pool(kAgent, 0).maximum, 250.0f);
  EXPECT_EQ(Pool(kAgent, 1).maximum, 250.0f);
  // The rate is a fraction of the range: -0.5 * 250 = -125 per unit of the pool's rate.
  EXPECT_EQ(Pool(kAgent, 0).rate, -125.0f);
  EXPECT_EQ(CharCliAgentGetDialog(kAgent), 0u);
  EXPECT_EQ(Store().pending[0], 0u);
  // Unlike the pending words, the value of type 10 is kept for a synthetic client as well.
  EXPECT_EQ(Store().pendingSkill, 1234u);
  // Type 64 keeps the agent's id; the value 1 sent with it is not what is read back.
  EXPECT_EQ(CharCliGetAgentWord64(), kAgent);
  EXPECT_TRUE(me->IsHeld());
  EXPECT_TRUE(Events().empty());
}

TEST_F(CharValueTest, DeathEmptiesThePoolsAndRangesNoLongerMoveTheValue) {
  CharCliAgentUpdate(41, kAgent, 0, 100);
  EXPECT_EQ(Value(kAgent, 0), 100.0f);  // alive: the value follows the range
  CharCliAgentUpdateFloat(44, kAgent, 0, 0.5f);
  EXPECT_EQ(Events(), (Lines{"1029 8 0 100", "202b 8 1 " + F(0.5f)}));
  CharCliAgentSetStatusA(kAgent, CHAR_STATUS_DEAD);
  EXPECT_EQ(Events(), (Lines{"30ef 8 16"}));
  EXPECT_TRUE(me->IsDead());
  // Time passes so that a rate surviving death would show up as a value other than 0.
  SyncAdvance(1000);
  for (unsigned pool = 0; pool < CHAR_AGENT_POOLS; ++pool) {
    EXPECT_EQ(Value(kAgent, pool), 0.0f);
    EXPECT_EQ(Pool(kAgent, pool).rate, 0.0f);
  }
  CharCliAgentUpdate(41, kAgent, 0, 300);
  EXPECT_EQ(Pool(kAgent, 0).maximum, 300.0f);
  EXPECT_EQ(Value(kAgent, 0), 0.0f);
  CharCliAgentSetStatusB(kAgent, 0);
  EXPECT_FALSE(me->IsDead());
  CharCliAgentUpdate(41, kAgent, 0, 400);
  // Alive again, the value moves by the change of the range and is not refilled: 0 + (400 - 300) =
  // 100.
  EXPECT_EQ(Value(kAgent, 0), 100.0f);
}

TEST_F(CharValueTest, FloatUpdatesChangeThePoolsAndReachTheirEntries) {
  CharCliAgentUpdate(41, kAgent, 0, 200);
  CharCliAgentUpdate(42, kAgent, 0, 100);
  Events();
  CharCliAgentUpdateFloat(33, kAgent, 0, 0.25f);
  // A fraction of the range: 0.25 * 200 = 50. Type 34 does the same to pool 2, whose range is 100.
  EXPECT_EQ(Value(kAgent, 0), 50.0f);
  CharCliAgentUpdateFloat(34, kAgent, 0, 0.5f);
  EXPECT_EQ(Value(kAgent, 2), 50.0f);
  // 52: from the smaller of pools 0 and 1 (pool 1 is still full).
  CharCliAgentUpdateFloat(52, kAgent, kSource, 0.1f);
  // The smaller of 50 and 200, plus 0.1 * 200, gives 70.
  EXPECT_FLOAT_EQ(Value(kAgent, 0), 70.0f);
  CharCliAgentSetPair(kAgent, 0.1f, 0.0f);  // pool 1 to 20
  CharCliAgentUpdateFloat(62, kAgent, 0, 0.1f);
  // Now pool 1 is the smaller one: 20 + 0.1 * 200 = 40, although pool 0 stood at 70.
  EXPECT_FLOAT_EQ(Value(kAgent, 0), 40.0f);
  // 16: pool 2 with the floor; 55 the same.
  CharCliAgentUpdateFloat(16, kAgent, kSource, -0.9f);
  // 50 - 0.9 * 100 would be -40, so the value stops at 0.
  EXPECT_EQ(Value(kAgent, 2), 0.0f);
  CharCliAgentUpdate(10, kAgent, 0, 321);
  CharCliAgentUpdateFloat(55, kAgent, kSource, 0.3f);
  EXPECT_FLOAT_EQ(Value(kAgent, 2), 30.0f);
  CharCliAgentUpdateFloat(17, kAgent, kSource, 2.0f);
  CharCliAgentUpdateFloat(53, kAgent, kSource, 2.0f);
  CharCliAgentUpdateFloat(61, kAgent, 0, 3.0f);
  CharCliAgentUpdateFloat(60, kAgent, 0, 3.0f);
  EXPECT_EQ(me->m_eventFloat, 3.0f);
  // The 321 from type 10 appears only in the entry of type 55, the first to use it after it was
  // stored; the next entries carry 0 in its place.
  EXPECT_EQ(Events(), (Lines{"2021 8 0 " + F(0.25f), "2021 8 1 " + F(0.5f),
                             "2034 8 9 0 " + F(0.1f) + " 0 0", "309c 8 " + F(0.1f) + " " + F(0.0f),
                             "203e 8 0 " + F(0.1f), "2010 8 9 " + F(-0.9f) + " 0 0 0",
                             "2037 8 9 1 " + F(0.3f) + " 321 0", "2010 8 9 " + F(2.0f) + " 0 0 1",
                             "2034 8 9 0 " + F(2.0f) + " 0 1", "203d 8 " + F(3.0f)}));
  EXPECT_EQ(Store().pendingSkill, 0u);
}

TEST_F(CharValueTest, UpdatesGrowTheStateWithDefaultsInBetween) {
  constexpr uint32_t kFar = 5000;
  // No agent 5000 was created: the state is kept, and the view told, without a character.
  CharCliAgentUpdate(0, kFar, 0, 3);
  ASSERT_EQ(CharCliGetContext()->values.states.Count(), kFar + 1);
  ASSERT_GE(CharCliGetContext()->agents.Count(), kFar + 1);
  // This id was never addressed, so it shows what growing fills in. The range starts at 1 because
  // a range must stay above 0.
  const CharAgentState* middle = CharCliAgentGetState(kFar - 1);
  for (const CharPool& pool : middle->pools) {
    EXPECT_EQ(pool.value, 1.0f);
    EXPECT_EQ(pool.maximum, 1.0f);
    EXPECT_EQ(pool.rate, 0.0f);
  }
  EXPECT_EQ(middle->status, 0u);
  EXPECT_EQ(CharCliAgentGetDialog(kFar - 1), 0u);
  EXPECT_EQ(CharCliAgentGetDialog(kFar), 3u);
  EXPECT_EQ(Events(), Lines{"1000 5000"});
}

// Values the pools or records cannot take: a log line, nothing changed.
TEST_F(CharValueTest, HostileValuesAreLoggedAndChangeNothing) {
  CharCliAgentUpdate(41, kAgent, 0, 100);
  CharCliAgentUpdate(42, kAgent, 0, 100);
  Events();
  // The two 3e38 rows are finite floats themselves, but multiplied by the range of 100 they pass
  // the largest float, about 3.4e38. The check must thus cover the product as well as the input.
  const std::pair<const char*, std::function<void()>> rows[] = {
      {"source 5 with type 14", [] { CharCliAgentUpdate(14, kAgent, 5, 1); }},
      {"agent at the id limit", [] { CharCliAgentUpdate(1, AgentGetIdLimit(), 0, 1); }},
      {"range 0", [] { CharCliAgentUpdate(42, kAgent, 0, 0); }},
      {"NaN", [] { CharCliAgentUpdateFloat(33, kAgent, 0, NAN); }},
      {"infinity", [] { CharCliAgentUpdateFloat(43, kAgent, 0, INFINITY); }},
      {"rate beyond the floats", [] { CharCliAgentUpdateFloat(43, kAgent, 0, 3e38f); }},
      {"fraction beyond the floats", [] { CharCliAgentUpdateFloat(34, kAgent, 0, -3e38f); }},
      {"pair NaN", [] { CharCliAgentSetPair(kAgent, NAN, 0); }},
      {"status at the id limit", [] { CharCliAgentSetStatusA(AgentGetIdLimit(), 0x10); }},
  };
  for (const auto& [name, message] : rows) {
    SCOPED_TRACE(name);
    message();
    EXPECT_EQ(Logs().size(), 1u);
    for (unsigned pool = 0; pool < CHAR_AGENT_POOLS; ++pool) {
      EXPECT_EQ(Value(kAgent, pool), 100.0f);
      EXPECT_EQ(Pool(kAgent, pool).maximum, 100.0f);
      EXPECT_EQ(Pool(kAgent, pool).rate, 0.0f);
    }
    EXPECT_EQ(CharCliAgentGetDialogButton(kAgent, 0), 0u);
    // A refused id must not grow the state array either.
    EXPECT_LT(CharCliGetContext()->values.states.Count(), AgentGetIdLimit());
    EXPECT_TRUE(Notices().empty());
    Events();  // range 0 still tells the view
  }
  // A fraction above 1 is taken as 1.
  CharCliAgentUpdateFloat(33, kAgent, 0, 1.5f);
  EXPECT_EQ(Logs().size(), 1u);
  EXPECT_EQ(Value(kAgent, 0), 100.0f);
  // The first 1.5 left a full pool full, which proves little. Lowering it to 50 first shows that
  // the second 1.5 really writes the full 100.
  CharCliAgentUpdateFloat(33, kAgent, 0, 0.5f);
  CharCliAgentUpdateFloat(33, kAgent, 0, 1.5f);
  EXPECT_EQ(Value(kAgent, 0), 100.0f);
  EXPECT_EQ(Events(), (Lines{"2021 8 0 " + F(1.0f), "2021 8 0 " + F(0.5f), "2021 8 0 " + F(1.0f)}));
}

TEST_F(CharValueTest, SourcesTurnTheCharacterAndPendingValuesAreKept) {
  CharCliAgentUpdate(4, kAgent, kSource, 0);
  EXPECT_FLOAT_EQ(Local()->m_rotationRate, CHAR_TURN_TOWARD_RATE);
  // An update with a live source also stamps the event time that the recent-event query reads.
  EXPECT_NE(me->m_eventTime, 0u);
  CharCliAgentUpdate(64, kSource, 0, 0);
  EXPECT_EQ(CharCliGetAgentWord64(), kSource);
  CharCliAgentUpdate(10, kAgent, 0, 55);
  EXPECT_EQ(Store().pendingSkill, 55u);
}

TEST_F(CharValueTest, ANewCharacterTakesTheStatusThatCameFirst) {
  constexpr uint32_t kLate = 30;
  // There is no character 30 yet, so the status waits in the agent's state until creation copies
  // it over. Agent 31 then shows that a character without an earlier status starts at 0.
  CharCliAgentSetStatusB(kLate, CHAR_STATUS_DEAD | CHAR_STATUS_NO_MOVE);
  CreateChar(kLate, CHAR_CLASS_MONSTER_BASE + 1);
  EXPECT_EQ(CharCliAgentGetChar(kLate)->m_status, CHAR_STATUS_DEAD | CHAR_STATUS_NO_MOVE);
  CreateChar(kLate + 1, CHAR_CLASS_MONSTER_BASE + 1);
  EXPECT_EQ(CharCliAgentGetChar(kLate + 1)->m_status, 0u);
}

TEST_F(CharValueTest, ResetEmptiesTheValues) {
  CharCliAgentUpdate(23, kAgent, 0, 5);
  CharCliAgentUpdate(10, kAgent, 0, 5);
  CharCliAgentUpdate(64, kAgent, 0, 5);
  CharCliContextReset();
  // The states themselves are gone, not merely set back to defaults.
  EXPECT_EQ(CharCliAgentGetState(kAgent), nullptr);
  EXPECT_EQ(Store().pending[0], 0u);
  EXPECT_EQ(Store().pendingSkill, 0u);
  EXPECT_EQ(CharCliGetAgentWord64(), 0u);
}

}  // namespace
