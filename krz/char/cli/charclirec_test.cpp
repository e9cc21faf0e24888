#include <gtest/gtest.h>

#include <iterator>

#include "base/rtl/str.h"
#include "engine/agent/agentpriv.h"
#include "engine/text/text.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/testlib/charfakes.h"
#include "krz/char/testlib/chartest.h"

namespace {

using Lines = std::vector<std::string>;
using CharRecords = CharTest;

const uint32_t kData[8] = {10, 11, 0x80112233, 0x00300000, 0x810, 15, 16, 17};

}  // namespace

TEST_F(CharRecords, PlayersGrowWithDefaultRecordsBetween) {
  CharCliPlayerSetName(3, u"Third");
  CharCliContext* c = CharCliGetContext();
  ASSERT_EQ(c->players.Count(), 4u);
  for (uint32_t id = 0; id < 3; ++id) {
    EXPECT_EQ(CharCliPlayerGetName(id), nullptr);
    EXPECT_EQ(CharCliPlayerGetAgent(id), 0u);
    EXPECT_EQ(c->players[id].group.members.count, 0u);
  }
  EXPECT_EQ(CharTestAscii(CharCliPlayerGetName(3)), "Third");
  const wchar* coded = CharCliPlayerGetEncodedName(3);
  ASSERT_NE(coded, nullptr);
  EXPECT_TRUE(TextValidateCoded(coded));
  // Plain getters beyond the count answer without growing; the growing ones grow.
  EXPECT_EQ(CharCliPlayerGetName(7), nullptr);
  EXPECT_EQ(CharCliPlayerGetValue(7), 0u);
  EXPECT_EQ(c->players.Count(), 4u);
  EXPECT_EQ(CharCliPlayerGetAgent(7), 0u);
  EXPECT_EQ(c->players.Count(), 8u);
  EXPECT_EQ(CharCliPlayerGetData(9)[4], 0u);
  EXPECT_EQ(c->players.Count(), 10u);
}

TEST_F(CharRecords, FindByName) {
  EXPECT_EQ(CharCliPlayerFindByName(u"Ann"), 0u);
  CharCliPlayerSetName(0, u"Ann");  // id 0 is never a player
  CharCliPlayerSetName(1, u"Ann");
  CharCliPlayerSetName(2, u"ann");
  EXPECT_EQ(CharCliPlayerFindByName(u"Ann"), 1u);
  EXPECT_EQ(CharCliPlayerFindByName(u"ann"), 2u);
  EXPECT_EQ(CharCliPlayerFindByName(u"An"), 0u);
  EXPECT_EQ(CharCliPlayerFindByName(nullptr), 0u);
}

TEST_F(CharRecords, Groups) {
  for (uint32_t id : {1u, 2u, 3u, 4u}) CharCliPlayerSetGroup(id, 1);
  EXPECT_EQ(Notices(), (Lines{"10000048 1", "10000048 2", "10000048 3", "10000048 4"}));
  CharCliPlayerSetGroup(2, 1);  // unchanged leader: nothing
  EXPECT_EQ(Notices(), Lines{});
  CharCliPlayerSetGroup(2, 5);  // the last member takes the hole
  EXPECT_EQ(Notices(), Lines{"10000048 2"});
  CharCliContext* c = CharCliGetContext();
  CharIdList& old = c->players[1].group.members;
  ASSERT_EQ(old.count, 3u);
  EXPECT_EQ(old.data[0], 1u);
  EXPECT_EQ(old.data[1], 4u);
  EXPECT_EQ(old.data[2], 3u);
  ASSERT_EQ(c->players[5].group.members.count, 1u);
  CharCliPlayerSetGroupValue(1, 42);
  EXPECT_EQ(Notices(), (Lines{"10000048 1", "10000048 4", "10000048 3"}));
  CharGroupInfo group;
  ASSERT_TRUE(CharCliPlayerGetGroup(3, &group));
  EXPECT_EQ(group.leader, 1u);
  EXPECT_EQ(group.value, 42u);
  EXPECT_EQ(group.memberCount, 3u);
  // A player missing from its old leader's list removes nothing there.
  c->players[5].group.members.count = 0;
  CharCliPlayerSetGroup(2, 1);
  EXPECT_EQ(c->players[1].group.members.count, 4u);
}

// A player's party record is its leader's group record: it names the player
// only when the player leads (the party markers show only there).
TEST_F(CharRecords, PartyRecordIsTheLeadersGroupRecord) {
  for (uint32_t id : {1u, 2u, 3u}) CharCliPlayerSetGroup(id, 1);
  CharCliPlayerSetGroup(5, 6);  // a leader whose group record never came
  CharCliPlayerSetName(4, u"Alone");
  CharCliPlayerSetGroupValue(1, 3);
  struct Row {
    uint32_t player;
    bool has;
    uint32_t leader, value;
  };
  const Row rows[] = {{2, true, 1, 3}, {3, true, 1, 3}, {1, true, 1, 3},
                      {4, false, 0, 0}, {5, false, 0, 0}, {77, false, 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.player);
    const uint32_t* record = CharCliPlayerGetPartyRecord(row.player);
    ASSERT_EQ(record != nullptr, row.has);
    if (!record) continue;
    EXPECT_EQ(record[0], row.leader);
    EXPECT_EQ(record[1], row.value);
  }
  // Leaving the group: no record.
  CharCliPlayerSetGroup(2, 0);
  EXPECT_EQ(CharCliPlayerGetPartyRecord(2), nullptr);
  EXPECT_TRUE(Logs().empty());
}

// The standing towards the local player (4): 0 itself, 1 a member of its
// group (found through its leader, or the local player leads), 2 any other.
TEST_F(CharRecords, StandingFollowsTheLocalPlayersGroup) {
  CharFake().playerId = 4;
  for (uint32_t id : {1u, 2u, 4u}) CharCliPlayerSetGroup(id, 1);
  CharCliPlayerSetGroup(7, 8);
  CharCliPlayerSetName(9, u"Alone");
  struct Row {
    uint32_t player;
    bool has;
    uint32_t standing;
  };
  const Row inGroup[] = {{4, true, 0}, {1, true, 1}, {2, true, 1}, {7, true, 2},
                         {8, true, 2}, {9, true, 2}, {0, false, 0}, {300, false, 0}};
  auto check = [](const Row* rows, size_t count) {
    for (size_t n = 0; n < count; ++n) {
      SCOPED_TRACE(rows[n].player);
      const uint32_t* record = CharCliPlayerGetStandingRecord(rows[n].player);
      ASSERT_EQ(record != nullptr, rows[n].has);
      if (!record) continue;
      EXPECT_EQ(record[0], rows[n].player);
      EXPECT_EQ(record[1], rows[n].standing);
    }
  };
  check(inGroup, std::size(inGroup));
  // The local player leaves and leads a group of its own: only its members.
  CharCliPlayerSetGroup(4, 0);
  CharCliPlayerSetGroup(9, 4);
  const Row leading[] = {{4, true, 0}, {9, true, 1}, {1, true, 2}, {2, true, 2}};
  check(leading, std::size(leading));
  // Without a local player nobody is in its group.
  CharFake().playerId = 0;
  const Row none[] = {{9, true, 2}, {1, true, 2}};
  check(none, std::size(none));
}

// The summary's chapter is the one the UI gave (kept across the reset) and
// unknown until then; an agent's level is the server's (value types 36 and
// 37), else the class's default level, and unknown when that is 0.
TEST_F(CharRecords, SummaryWordsAnswerOnlyWhatTheClientKnows) {
  uint32_t word = 99;
  EXPECT_FALSE(CharCliGetSummaryWord(&word));
  EXPECT_EQ(word, 99u);
  CharCliSetSummaryWord(0);  // a PvP character's chapter
  ASSERT_TRUE(CharCliGetSummaryWord(&word));
  EXPECT_EQ(word, 0u);
  CharCliSetSummaryWord(3);
  CharCliContextReset();
  ASSERT_TRUE(CharCliGetSummaryWord(&word));
  EXPECT_EQ(word, 3u);
  CharCliForgetSummaryWord();
  EXPECT_FALSE(CharCliGetSummaryWord(&word));

  uint32_t data[8] = {};
  data[7] = 0x1207;  // default level 7 in byte 0
  CharCliClassSetData(5, data, nullptr);
  data[7] = 0x300;
  CharCliClassSetData(6, data, nullptr);
  CreateChar(60, CHAR_CLASS_MONSTER_BASE + 5);
  CreateChar(61, CHAR_CLASS_MONSTER_BASE + 6);
  data[7] = 0;  // message 0x58 gives a player no class word 7
  CharCliPlayerSet(2, 62, data, u"Player");
  CreateChar(62, CHAR_CLASS_PLAYER_BASE + 2);
  Logs();
  CharFakeCalls();
  uint32_t level = 99;
  ASSERT_TRUE(CharCliAgentGetSummaryWord(60, &level));
  EXPECT_EQ(level, 7u);
  // Byte 0 of 0x300 is 0; the player has no class word 7: unknown.
  EXPECT_FALSE(CharCliAgentGetSummaryWord(61, &level));
  EXPECT_FALSE(CharCliAgentGetSummaryWord(62, &level));
  EXPECT_FALSE(CharCliAgentGetSummaryWord(63, &level));  // no character
  EXPECT_EQ(level, 7u);
  CharCliAgentUpdate(36, 62, 0, 12);
  ASSERT_TRUE(CharCliAgentGetSummaryWord(62, &level));
  EXPECT_EQ(level, 12u);
  CharCliAgentUpdate(37, 60, 0, 20);
  ASSERT_TRUE(CharCliAgentGetSummaryWord(60, &level));
  EXPECT_EQ(level, 20u);
}

TEST_F(CharRecords, ValuesAndAgentNames) {
  CharCliPlayerSetValue(2, 9);
  EXPECT_EQ(Notices(), Lines{"10000064 2 9"});
  EXPECT_EQ(CharCliPlayerGetValue(2), 9u);
  // 0x9A: a notice only for a displayed agent, and only when the name changes.
  const wchar* nameA = StrDup(TextEncode(100));
  CharCliAgentSetName(5, nameA);
  CharCliAgentSetName(5, nameA);
  EXPECT_EQ(Notices(), Lines{});
  CharCliGetContext()->display.Insert({6, 0, 0});
  CharCliAgentSetName(6, nameA);
  CharCliAgentSetName(6, nameA);
  EXPECT_EQ(Notices(), Lines{"1000001e 6 named"});
  FREE(const_cast<wchar*>(nameA));
}

TEST_F(CharRecords, ClassData) {
  CharCliClassSetData(2, kData, nullptr);
  const uint32_t ids[3] = {7, 8, 9};
  CharCliClassSetIds(2, 3, ids);
  CharCliContext* c = CharCliGetContext();
  EXPECT_EQ(c->monsterClasses[2].partIds.count, 3u);
  EXPECT_EQ(CharCliClassGetData(CHAR_CLASS_MONSTER_BASE + 2)[2], 0x80112233u);
  // A class without a record reads as eight zero words.
  EXPECT_EQ(CharCliClassGetData(CHAR_CLASS_MONSTER_BASE + 40)[7], 0u);
  CharCliClassSetData(2, kData, nullptr);  // empties the part ids
  EXPECT_EQ(c->monsterClasses[2].partIds.count, 0u);
  CharCliPlayerSetName(1, u"P");
  EXPECT_EQ(CharCliClassGetData(CHAR_CLASS_PLAYER_BASE + 1)[4], 0u);
}

TEST_F(CharRecords, DialogQueriesOfAgentsWithoutRecords) {
  EXPECT_EQ(CharCliAgentGetDialog(50), 0u);
  EXPECT_EQ(CharCliAgentGetDialogButton(50, 4), 0u);
  EXPECT_EQ(CharCliAgentGetDialogButtonLabel(50, 0), 0u);
}

TEST_F(CharRecords, ForwardsToTheDataTables) {
  EXPECT_EQ(CharCliAppearanceEncodeSlot(6, 0x3F), 1u);
  EXPECT_EQ(CharCliAppearanceDecodeSlot(2, 0xFFFFFFFF), 63u);
  uint32_t level, progress;
  CharCliExperienceGetLevel(2000, &level, &progress);
  EXPECT_EQ(level, 2000u);
  EXPECT_EQ(progress, 4600u);
}

// Server values that would size arrays without bound, reach assertions or make
// coded strings the text service refuses: a log line, nothing changed.
TEST_F(CharRecords, HostileValuesAreRefused) {
  CharCliContext* c = CharCliGetContext();
  const wchar badName[] = {u'A', 1, u'B', 0};
  const wchar badCoded[] = {0x105, 0x120, 0};  // a reference after a reference
  const struct {
    const char* what;
    void (*send)();
    const char* log;
  } cases[] = {
      {"player 0xFFFFFFFF", [] { CharCliPlayerSetName(0xFFFFFFFF, u"X"); },
       "CharCliPlayerSetName (player 4294967295): Player id has class base bits"},
      {"player 70000", [] { CharCliPlayerSetValue(70000, 1); },
       "CharCliPlayerSetValue (player 70000): Player id out of range"},
      {"player with base bits", [] { CharCliPlayerSetGroup(0x30000001, 0); },
       "CharCliPlayerSetGroup (player 805306369): Player id has class base bits"},
      {"class 0xFFFFFFFF", [] { CharCliClassSetData(0xFFFFFFFF, kData, nullptr); },
       "CharCliClassSetData (class 4294967295): Class index out of range"},
      {"class ids 70000", [] { CharCliClassSetIds(70000, 0, nullptr); },
       "CharCliClassSetIds (class 70000): Class index out of range"},
      {"agent limit", [] { CharCliAgentSetColor(AgentGetIdLimit(), 1); },
       nullptr},
  };
  for (const auto& item : cases) {
    item.send();
    Lines logs = Logs();
    ASSERT_EQ(logs.size(), 1u) << item.what;
    if (item.log) {
      EXPECT_EQ(logs[0], item.log) << item.what;
    }
    EXPECT_EQ(c->players.Count(), 0u) << item.what;
    EXPECT_EQ(c->monsterClasses.Count(), 0u) << item.what;
    EXPECT_EQ(c->agents.Count(), 0u) << item.what;
  }
  // The growing getters read ids from the server too (a transformed form's
  // class names a player id): beyond the limit, zeros with one log line per
  // getter, and nothing grows.
  for (int n = 0; n < 2; ++n) {
    EXPECT_EQ(CharCliClassGetData(CHAR_CLASS_PLAYER_BASE + 0x0FFFFFFF)[0], 0u);
    EXPECT_EQ(CharCliPlayerGetData(70000)[3], 0u);
    EXPECT_EQ(CharCliPlayerGetAgent(0x0FFFFFFF), 0u);
  }
  EXPECT_EQ(Logs(), (Lines{"CharCliPlayerGetData (player 268435455): Player id out of range",
                           "CharCliPlayerGetAgent (player 268435455): Player id out of range"}));
  EXPECT_EQ(c->players.Count(), 0u);
  // A name holding U+0001 still makes a valid coded name; the literal keeps it.
  CharCliPlayerSetName(1, badName);
  EXPECT_TRUE(TextValidateCoded(CharCliPlayerGetEncodedName(1)));
  EXPECT_EQ(CharCliPlayerGetName(1)[1], 1);
  // An invalid coded class name is logged and kept as absent.
  CharCliClassSetData(1, kData, badCoded);
  EXPECT_EQ(Logs(), Lines{"CharCliClassSetData (class 1): Invalid coded text"});
  EXPECT_EQ(c->monsterClasses[1].name, nullptr);
  EXPECT_EQ(Notices(), Lines{});
}

namespace {

constexpr uint32_t kMonster = CHAR_CLASS_MONSTER_BASE;
constexpr uint32_t kPlayer = CHAR_CLASS_PLAYER_BASE;

}  // namespace

TEST_F(CharRecords, PlayerSetTellsTheAgentViewTheLook) {
  CharCliPlayerSet(2, 0, kData, u"NoAgent");
  EXPECT_EQ(CharFakeCalls(), Lines{});
  CharCliPlayerSet(3, 44, kData, u"Agent");
  EXPECT_EQ(CharFakeCalls(), Lines{"AvCharEvent 3058 44 15 16"});
  EXPECT_EQ(CharCliPlayerGetData(3)[4], 0x818u);  // flag 0x8 added
  EXPECT_EQ(CharCliPlayerGetAgent(3), 44u);
}

TEST_F(CharRecords, PlayerRemoveKeepsTheNamesAndRemovesTheAgentFirst) {
  CharCliPlayerSet(3, 44, kData, u"Agent");
  CharCliTrackedAgentAdd(44);
  CharFake().mapKind = 1;
  CharFake().teamParties = {31};
  CharCliDisplayAdd(44, 0x55, kPlayer + 3);
  CharFakeCalls();
  Notices();
  const wchar* coded = CharCliPlayerGetEncodedName(3);
  CharCliPlayerRemove(3);
  EXPECT_EQ(CharFakeCalls(), (Lines{"PartyCliRemoveAgent 44 31", "AvCharDataReset 44"}));
  EXPECT_EQ(Notices(), Lines{"10000037 44"});
  EXPECT_EQ(CharCliPlayerGetAgent(3), 0u);
  EXPECT_EQ(CharCliPlayerGetData(3)[4], 0u);
  EXPECT_EQ(CharTestAscii(CharCliPlayerGetName(3)), "Agent");
  EXPECT_EQ(CharCliPlayerGetEncodedName(3), coded);
}

TEST_F(CharRecords, OverrideClass) {
  CreateChar(60, kMonster + 1);
  Logs();  // the class has no record yet
  CharFakeCalls();
  uint32_t data[8] = {};
  data[7] = 0x77;
  CharCliClassSetData(5, data, nullptr);
  CharCliAgentSetOverrideClass(60, 5);
  EXPECT_EQ(CharFakeCalls(), Lines{"AvCharEvent 30ad 60 536870917"});
  EXPECT_EQ(CharCliAgentGetClassWord7(60), 0x77u);
  CharCliAgentSetColor(60, 0);  // makes the per-agent record
  CharCliGetContext()->agents[60].classWord7 = 0x99;  // the per-agent override wins
  EXPECT_EQ(CharCliAgentGetClassWord7(60), 0x99u);
  CharCliAgentSetOverrideClass(60, 0);
  EXPECT_EQ(CharCliAgentGetChar(60)->m_overrideClass, 0u);
  EXPECT_EQ(CharFakeCalls(), Lines{"AvCharEvent 30ad 60 0"});
  // Not a character with an object: refused.
  CharCliAgentSetOverrideClass(61, 5);
  EXPECT_EQ(Logs(), Lines{"CharCliAgentSetOverrideClass (agent 61): Not a character"});
  EXPECT_EQ(CharFakeCalls(), Lines{});
}

TEST_F(CharRecords, Colours) {
  uint32_t data[8] = {};
  data[2] = 0xFF0000AA;
  CharCliClassSetData(1, data, nullptr);
  CreateChar(62, kMonster + 1);
  EXPECT_EQ(CharCliAgentGetColor(62), 0xFF0000AAu);
  CharCliAgentSetColor(62, 0x00123456);  // top byte 0: ignored
  EXPECT_EQ(CharCliAgentGetColor(62), 0xFF0000AAu);
  CharCliAgentSetColor(62, 0x10123456);
  EXPECT_EQ(CharCliAgentGetColor(62), 0x10123456u);
  data[2] = 0xFF00BB00;
  CharCliPlayerSet(4, 63, data, u"P");
  CreateChar(63, kPlayer + 4);
  CharCliAgentSetColor(63, 0x10123456);  // players use their class colour
  EXPECT_EQ(CharCliAgentGetColor(63), 0xFF00BB00u);
}

TEST_F(CharRecords, NameRules) {
  CharCliContext* c = CharCliGetContext();
  std::u16string classCoded(TextEncode(500));
  std::u16string agentCoded(TextEncode(501));
  std::u16string localCoded(TextEncode(502));
  uint32_t data[8] = {};
  CharCliClassSetData(1, data, classCoded.c_str());
  CharCliPlayerSetName(2, u"Hero");
  CharCliSetPlayerName(localCoded.c_str());
  c->localPlayerId = 2;
  CreateChar(70, kPlayer + 2);  // controlled
  CreateChar(71, kMonster + 1);
  CreateChar(72, kMonster + 1);
  CharCliAgentSetName(72, agentCoded.c_str());
  CharCliPlayerSetName(3, u"Other");
  CreateChar(73, kPlayer + 3);
  const struct {
    const char* what;
    uint32_t agent;
    std::u16string name;
  } cases[] = {
      {"controlled with a cached name", 70, localCoded},
      {"monster", 71, classCoded},
      {"per-agent name", 72, agentCoded},
      {"player", 73, CharCliPlayerGetEncodedName(3)},
      {"unknown agent", 99, TextEncode(3)},
  };
  for (const auto& item : cases)
    EXPECT_EQ(std::u16string(CharCliAgentGetName(item.agent)), item.name) << item.what;
  // The encoded name of the local player is the cached one.
  CharFake().playerId = 2;
  EXPECT_EQ(std::u16string(CharCliPlayerGetEncodedName(2)), localCoded);
  CharCliSetPlayerName(nullptr);
  EXPECT_NE(std::u16string(CharCliPlayerGetEncodedName(2)), localCoded);
  EXPECT_EQ(CharCliPlayerGetEncodedName(2), c->players[2].codedName);
  // Without the cache the controlled player is named by its record.
  EXPECT_EQ(CharCliAgentGetName(70), c->players[2].codedName);
}

TEST_F(CharRecords, NameOfAGadgetAgentIsString3) {
  AgentCreateInfo info = {};
  info.agent = 80;
  info.agentDef = 2;
  info.point = {10, 10, 0, 0};
  info.facing = {1, 0};
  info.maxSpeed = 1;
  info.moveSpeed = 1;
  info.boundingRadius = 1;
  info.targetPoint = AGENT_INVALID_POINT;
  info.segmentPoint = AGENT_INVALID_POINT;
  AgentDefRegister(2, [](uint32_t, uint32_t, uint32_t, AgentNotifyProc* callback, void** instance,
                         float radius[3], uint32_t mask[3]) {
    *callback = [](const AgentNotice*) {};
    *instance = nullptr;
    for (int n = 0; n < 3; ++n) radius[n] = 0, mask[n] = 0;
  });
  AgentCreate(WORLD_SYNC, info);
  AgentCreate(WORLD_LOCAL, info);
  AgentNotifyDeliver();
  EXPECT_EQ(std::u16string(CharCliAgentGetName(80)), std::u16string(TextEncode(3)));
  EXPECT_EQ(CharCliAgentGetClassData(80)[0], 0u);
  EXPECT_EQ(CharCliAgentGetAllegiance(80), 4u);
}
