/*
 * Runs character objects through a faked agent world and compares what they leave behind: flags
 * and fields of the object, calls to the agent view, log lines, notices and the per-agent records
 * of the client context. A test prepares the context first (class record, map kind, team token,
 * local player), because creation already reads these, then creates the agent and sends it events,
 * team changes or its removal. Reading CharFakeCalls, Logs or Notices also empties that record, so
 * a bare call drops the lines of the setup and the next comparison sees just the step under test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/rtl/str.h"
#include "engine/agent/agentpriv.h"
#include "engine/text/text.h"
#include "engine/text/textint.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/testlib/charfakes.h"
#include "krz/char/testlib/chartest.h"

namespace {

using Lines = std::vector<std::string>;
using CharObject = CharTest;

constexpr uint32_t kMonster = CHAR_CLASS_MONSTER_BASE;
constexpr uint32_t kPlayer = CHAR_CLASS_PLAYER_BASE;

// Writes a class record that is zero but for word 4, the class flags. It has to run before
// CreateChar, since the object takes its flags from the record at creation.
void SetClassFlags(uint32_t index, uint32_t flags) {
  uint32_t data[8] = {};
  data[4] = flags;
  CharCliClassSetData(index, data, nullptr);
}

}  // namespace

TEST_F(CharObject, MonsterCreationFlagsFromTheClass) {
  // Each single class bit maps to one object flag. The row with all class bits set gives 0x38 =
  // 0x8 + 0x10 + 0x20, so the remaining class bits must leave no trace in m_flags.
  const struct {
    uint32_t classFlags;
    bool displayed;
    uint32_t mapKind;
    uint32_t flags;
  } cases[] = {
      {0, false, 1, 0},
      {1u << 4, false, 1, CCharacter::FLAG_CLASS_BIT4},
      {1u << 5, false, 1, CCharacter::FLAG_CLASS_BIT5},
      {1u << 12, false, 1, CCharacter::FLAG_CLASS_BIT12},
      {0xFFFFFFFF, false, 0, 0x38},
      {0, true, 1, CCharacter::FLAG_DISPLAYED},
      {0, true, 0, 0},  // only in a game map
  };
  // Every case gets its own agent id, because the objects and display entries of the earlier cases
  // stay in the context.
  uint32_t agent = 10;
  for (const auto& c : cases) {
    SetClassFlags(3, c.classFlags);
    CharFake().mapKind = c.mapKind;
    if (c.displayed) CharCliGetContext()->display.Insert({agent, 0, 0});
    CreateChar(agent, kMonster + 3);
    CCharacter* character = CharCliAgentGetChar(agent);
    ASSERT_NE(character, nullptr);
    EXPECT_EQ(character->m_flags, c.flags) << std::hex << c.classFlags;
    // 536870915 is 0x20000003, the monster base plus class index 3.
    EXPECT_EQ(CharFakeCalls(), Lines{"AvCreateChar " + std::to_string(agent) + " 536870915"});
    ++agent;
  }
  EXPECT_EQ(Logs(), Lines{});
}

TEST_F(CharObject, Construction) {
  CreateChar(5, kPlayer + 2);
  CCharacter* character = CharCliAgentGetChar(5);
  ASSERT_NE(character, nullptr);
  EXPECT_EQ(character->m_agent, 5u);
  EXPECT_EQ(character->m_class, kPlayer + 2);
  EXPECT_EQ(character->m_weaponType, CHAR_WEAPON_NONE);
  EXPECT_EQ(character->m_directionCode, 1u);
  EXPECT_EQ(character->m_facingMode, 1u);
  EXPECT_EQ(character->m_speedFactor, 1.0f);
  // An infinite x marks an empty path point; the last one shows that the whole path starts empty.
  EXPECT_TRUE(std::isinf(character->m_path[7].x));
  EXPECT_EQ(character->m_desiredDir[0], 1.0f);  // the agent's facing
  // Creation alone arms neither the heading nor the velocity timer.
  EXPECT_FALSE(character->IsLinked());
  // 805306370 is 0x30000002, and the last number is the player id, the low 28 bits of the class.
  EXPECT_EQ(CharFakeCalls(), Lines{"AvCreatePlayerChar 5 805306370 2"});
  // Objects hang on the list in creation order.
  CreateChar(6, kMonster);
  ASSERT_EQ(CharCliGetContext()->characters.Count(), 2u);
  EXPECT_EQ(CharCliGetContext()->characters[1], CharCliAgentGetChar(6));
}

TEST_F(CharObject, LocalPlayerBecomesControlledAtCreation) {
  CharCliContext* c = CharCliGetContext();
  c->localPlayerId = 4;
  CharCliSetTeamToken(9);
  // Player 3 shares the team token but is not local player 4, so team membership alone gives no
  // control.
  CreateChar(7, kPlayer + 3, 9);
  EXPECT_EQ(c->playerControlledChar, nullptr);
  CreateChar(8, kPlayer + 4, 9);
  EXPECT_EQ(c->playerControlledChar, CharCliAgentGetChar(8));
  EXPECT_TRUE(CharCliAgentGetChar(8)->m_flags & CCharacter::FLAG_CONTROLLED);
  EXPECT_EQ(Logs(), Lines{});
  // Player id 0 never matches an unset local player id.
  c->localPlayerId = 0;
  // Agent 8 is still alive and controlled, so the pointer is cleared by hand; otherwise the last
  // check would see the old object.
  c->playerControlledChar = nullptr;
  CreateChar(9, kPlayer + 0, 9);
  EXPECT_EQ(c->playerControlledChar, nullptr);
}

TEST_F(CharObject, ControlChange) {
  CharCliContext* c = CharCliGetContext();
  uint32_t data[8] = {};
  data[3] = 1;  // appearance slot 6: the sex
  CharCliPlayerSet(6, 20, data, u"Me");
  CharFakeCalls();
  CreateChar(20, kPlayer + 6);
  // Finite values, so that the infinity found after the event proves that the position was reset.
  c->lastSentPosition = {1, 2, 3, 4};
  CharFakeCalls();
  Notices();
  ServerEvent(20, 1 | 2);
  // No line of this test assigns localPlayerId; it becomes 6 through the event on a character of
  // class kPlayer + 6.
  EXPECT_EQ(c->localPlayerId, 6u);
  EXPECT_EQ(c->playerControlledChar, CharCliAgentGetChar(20));
  EXPECT_EQ(Notices(), (Lines{"10000013 0", "10000021 6"}));
  EXPECT_EQ(CharFakeCalls(), Lines{"AvSetFocusAgent 20"});
  EXPECT_TRUE(std::isinf(c->lastSentPosition.x));
  EXPECT_EQ(TextGetContext()->playerSex, 1u);  // slot 6 of the player's look
  EXPECT_EQ(CharCliAgentGetControlled(), 0u);  // the mission client has no id yet
  // localPlayerId is already 6 here, yet the result was 0: the lookup depends on the id the faked
  // mission client reports.
  CharFake().playerId = 6;
  EXPECT_EQ(CharCliAgentGetControlled(), 20u);
}

TEST_F(CharObject, ControlChangeOfAMonsterIsIgnored) {
  SetClassFlags(0, 0);
  CreateChar(21, kMonster);
  CharFakeCalls();
  ServerEvent(21, 1);
  EXPECT_EQ(CharCliGetContext()->playerControlledChar, nullptr);
  EXPECT_EQ(Logs(), Lines{"CCharacter::OnControlChange (agent 21): Not a player character"});
  EXPECT_EQ(Notices(), Lines{});
  // The view's focus still moves to the agent; the refusal covers the controlled character and its
  // notices.
  EXPECT_EQ(CharFakeCalls(), Lines{"AvSetFocusAgent 21"});
}

// Removal always destroys the view, but the per-agent record survives only in some cases. A
// monster's record is kept for a displayed agent, or outside a game map when its m_flags hold 0x8,
// which class flag 1 << 4 sets. Both player rows keep theirs, and the one with a foreign team
// token also has its view data reset first.
TEST_F(CharObject, Destruction) {
  CharCliContext* c = CharCliGetContext();
  CharCliSetTeamToken(1);
  SetClassFlags(2, 1u << 4);
  const struct {
    uint32_t agent;
    uint32_t classId;
    uint32_t token;
    uint32_t mapKind;
    bool displayed;
    bool recordKept;
    Lines calls;
  } cases[] = {
      {30, kMonster + 1, 1, 1, false, false, {"AvDestroyAgent 30"}},
      {31, kMonster + 2, 1, 0, false, true, {"AvDestroyAgent 31"}},   // bit 3 in an outpost
      {32, kMonster + 2, 1, 1, false, false, {"AvDestroyAgent 32"}},  // bit 3 in a game map
      {33, kMonster + 1, 1, 1, true, true, {"AvDestroyAgent 33"}},    // displayed
      {34, kPlayer + 1, 2, 1, false, true, {"AvCharDataReset 34", "AvDestroyAgent 34"}},
      {35, kPlayer + 2, 1, 1, false, true, {"AvDestroyAgent 35"}},
  };
  for (const auto& item : cases) {
    CharFake().mapKind = item.mapKind;
    if (item.displayed) c->display.Insert({item.agent, 0, 0});
    CreateChar(item.agent, item.classId, item.token);
    // The colour is the probe: a nonzero value that reads 0 after the removal shows that the
    // record was cleared.
    CharCliAgentSetColor(item.agent, 0xFF123456);
    CharFakeCalls();
    RemoveAgent(item.agent);
    EXPECT_EQ(CharFakeCalls(), item.calls) << item.agent;
    EXPECT_EQ(c->agents[item.agent].color != 0, item.recordKept) << item.agent;
    EXPECT_EQ(CharCliAgentGetChar(item.agent), nullptr);
  }
  EXPECT_EQ(c->characters.Count(), 0u);
}

TEST_F(CharObject, ControlledDestructionResetsTheSentPosition) {
  CharCliContext* c = CharCliGetContext();
  c->localPlayerId = 3;
  CreateChar(40, kPlayer + 3);
  ASSERT_NE(c->playerControlledChar, nullptr);
  c->lastSentPosition = {1, 2, 3, 4};
  RemoveAgent(40);
  EXPECT_EQ(c->playerControlledChar, nullptr);
  EXPECT_TRUE(std::isinf(c->lastSentPosition.y));
}

TEST_F(CharObject, TeamChangeSetsTheAllegiance) {
  CharCliSetTeamToken(5);
  CreateChar(41, kMonster, 5);
  CharFakeCalls();
  // This token differs from the player's 5 and gives allegiance 2; setting 5 afterwards gives 4.
  SetTeamToken(41, 0x616E696D);
  EXPECT_EQ(CharFakeCalls(), Lines{"AvCharSetAllegiance 41 2"});
  SetTeamToken(41, 5);
  EXPECT_EQ(CharFakeCalls(), Lines{"AvCharSetAllegiance 41 4"});
}

TEST_F(CharObject, EquipmentAndEventValues) {
  CreateChar(42, kMonster);
  CCharacter* character = CharCliAgentGetChar(42);
  // The second field, 12, is what comes back as the weapon type once the item sits in part 0.
  CharFake().items[7] = ItemData{1, 12, 0, 0, 0, 0, 0};
  character->SetEquippedItem(0, 7);
  EXPECT_EQ(character->m_weaponType, 12u);
  character->SetEquippedItem(0, 8);  // unknown to the item client
  EXPECT_EQ(character->m_weaponType, CHAR_WEAPON_NONE);
  // The weapon is put back first, so that the following removal with item 0 has a type to clear.
  character->SetEquippedItem(0, 7);
  character->SetEquippedItem(0, 0);
  EXPECT_EQ(character->m_weaponType, CHAR_WEAPON_NONE);
  character->SetEquippedItem(3, 7);
  EXPECT_EQ(character->m_equipment[3], 7u);
  // These three event types write the same field, so the last pass leaves 61 in it.
  for (uint32_t type : {5u, 51u, 61u}) {
    character->SetEventValue(type, float(type));
    EXPECT_EQ(character->m_eventFloat, float(type));
  }
  // Type 6 does not write m_eventFloat, so the 61 from the loop must still be there.
  character->SetEventValue(6, 1.5f);
  EXPECT_EQ(character->m_eventFloat, 61.0f);
}

// Class ids the agents' message 0x20 carries as the server sent them.
TEST_F(CharObject, ServerMadeClassIds) {
  // The top digit is 1, neither the monsters' 2 nor the players' 3: no view is created, and the
  // name falls back to coded text 3.
  CreateChar(43, 0x10000005);
  EXPECT_EQ(CharFakeCalls(), Lines{});
  EXPECT_EQ(Logs(), Lines{"CCharacter::OnCreate (agent 43): Class 0x10000005 is not a character class"});
  EXPECT_EQ(StrCmp(CharCliAgentGetName(43), TextEncode(3)), 0);
  // A monster created before its class record still gets its view.
  CreateChar(44, kMonster + 9);
  EXPECT_EQ(CharFakeCalls(), Lines{"AvCreateChar 44 536870921"});
  EXPECT_EQ(Logs(), Lines{"CCharacter::OnCreate (agent 44): Monster class 9 has no record"});
  EXPECT_EQ(CharCliAgentGetChar(44)->m_flags, 0u);
  // Class data can be read without a record too and gives zero flags.
  EXPECT_EQ(CharCliAgentGetClassData(44)[4], 0u);
  // A team token that differs at creation is logged, not asserted.
  CharCliGetContext()->localPlayerId = 2;
  CharCliSetTeamToken(8);
  // The agent is local player 2 but carries token 9 against the player's 8.
  CreateChar(45, kPlayer + 2, 9);
  EXPECT_EQ(Logs(), Lines{"CCharacter::OnCreate (agent 45): Team token differs from the player's"});
}

TEST_F(CharObject, ContextDestroyDeletesLiveObjects) {
  SetClassFlags(1, 0);
  CreateChar(50, kMonster + 1);
  CreateChar(51, kPlayer + 1);
  CreateChar(52, kPlayer + 2);
  // TearDown destroys the module context with the objects alive: the sanitizer
  // build reports any object left behind.
  EXPECT_EQ(CharCliGetContext()->characters.Count(), 3u);
}
