/*
 * Tests the stores of heroes and pets through the functions that server messages call, and checks
 * the notices, log lines and stored records that result. Most tests first add a pool record, since
 * a hero can be activated only when one exists, and then read the recorded notices once to drop
 * those of the setup. Further tests cover the look lent by the player, the names of active heroes,
 * pets as targets and the messages sent to the server.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "krz/char/charclinotice.h"
#include "krz/char/cli/charcliattrib.h"
#include "krz/char/cli/charclihero.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/char/cli/charclistats.h"
#include "krz/char/testlib/charfakes.h"
#include "krz/char/testlib/chartest.h"
#include "krz/const/constdata.h"
#include "engine/agent/agent.h"
#include "engine/text/text.h"
#include "krz/char/testlib/charwire.h"
#include "net/msg/msgtest.h"

namespace {

using Lines = std::vector<std::string>;
constexpr uint32_t kHero = 5, kAgent = 40, kPet = 41, kPlayer = 8;

// Builds message data with appearance words 100 to 104, so a word stored in the wrong place is
// visible. Fields without a parameter stay zero.
CharHeroMsgData Data(uint32_t level, uint32_t look = 0, const wchar* name = nullptr) {
  CharHeroMsgData data = {};
  data.level = level;
  data.look = look;
  for (unsigned n = 0; n < CHAR_HERO_APPEARANCE_WORDS; ++n) data.appearance[n] = 100 + n;
  data.name = name;
  return data;
}

// Joins the five words with single spaces, so one comparison covers a whole appearance or color
// array.
std::string Words(const uint32_t* words) {
  std::string out;
  for (unsigned n = 0; n < CHAR_HERO_APPEARANCE_WORDS; ++n) out += (n ? " " : "") + std::to_string(words[n]);
  return out;
}

using CharHeroTest = CharTest;

TEST_F(CharHeroTest, PoolRecordsComeOnceAndKeepNineteenCharacters) {
  HeroDataAdd(kHero, Data(3));  // 0x72: look 0, no name
  // Refused although it brings a look and a name: a second message for a hero never updates the
  // first record.
  HeroDataAdd(kHero, Data(4, 1, u"Other"));
  EXPECT_EQ(Notices(), Lines({"10000039 hero 5 agent 0 level 3 flags 0 look 0 ''"}));
  EXPECT_EQ(Logs(), Lines({"HeroDataAdd (hero 5, level 4): Hero already added"}));
  // The 25 letters are cut to 19, ending at S, because the 20 places include the terminator.
  HeroDataAdd(6, Data(7, 9, u"ABCDEFGHIJKLMNOPQRSTUVWXY"));
  EXPECT_EQ(CharTestAscii(HeroDataFind(6)->name), "ABCDEFGHIJKLMNOPQRS");
  EXPECT_EQ(Words(HeroDataFind(6)->appearance), "100 101 102 103 104");
  // Without a look the name stays empty.
  HeroDataAdd(7, Data(7, 0, u"Named"));
  EXPECT_EQ(CharTestAscii(HeroDataFind(7)->name), "");
}

TEST_F(CharHeroTest, ActivationAndDeactivationKeepThePoolRecord) {
  HeroDataAdd(kHero, Data(3));
  Notices();
  HeroActivate(kHero, kAgent, 2, 1);
  HeroActivate(kHero, kAgent, 2, 1);
  EXPECT_EQ(Logs(), Lines({"HeroActivate (hero 5, agent 40, inventoryId 2, aiMode 1): Hero already activated"}));
  EXPECT_EQ(HeroDataFind(kHero)->agent, kAgent);
  HeroSetTargetAgent(kAgent, 77);
  HeroSetLevel(kAgent, 9);
  HeroDeactivate(kAgent);
  EXPECT_EQ(HeroFindByAgent(kAgent), nullptr);
  EXPECT_EQ(HeroDataFind(kHero)->agent, 0u);
  EXPECT_EQ(HeroDataFind(kHero)->level, 9u);
  // The level change leaves no line of its own. The last notice still shows target 77, as it
  // carries a copy of the record made before the removal.
  EXPECT_EQ(Notices(), Lines({"10000038 hero 5 agent 40 inv 2 mode 1 target 0",
                              "1000003f hero 5 agent 40 inv 2 mode 1 target 77",
                              "1000003b hero 5 agent 40 inv 2 mode 1 target 77"}));
  HeroDeactivate(kAgent);
  EXPECT_EQ(Logs(), Lines({"HeroDeactivate (agent 40): Hero not activated"}));
}

TEST_F(CharHeroTest, AiModeAndTargetReachHeroAndPetEachWhenPresent) {
  HeroDataAdd(kHero, Data(3));
  HeroActivate(kHero, kAgent, 2, 1);
  PetAdd(kPet, kAgent, u"Rex", 1, 2, 0);
  Notices();
  // Every agent gets both calls, as the shared message does. The pet and the hero each answer one
  // of them, and 99, which is neither, answers none.
  for (uint32_t agent : {kPet, kAgent, 99u}) {
    HeroSetAiMode(agent, 2);
    PetSetAiMode(agent, 2);
  }
  EXPECT_EQ(Notices(), Lines({"1000004b 41 2", "1000003a hero 5 agent 40 inv 2 mode 2 target 0"}));
  CharPet pet;
  ASSERT_TRUE(PetFindByAgent(kPet, &pet));
  EXPECT_EQ(pet.owner, kAgent);
  EXPECT_EQ(CharTestAscii(pet.name), "Rex");
  PetRename(kPet, u"Max");
  // Fetched again because the earlier copy points at the name that PetRename has freed.
  ASSERT_TRUE(PetFindByAgent(kPet, &pet));
  EXPECT_EQ(CharTestAscii(pet.name), "Max");
  // Forgetting an agent drops its pet or active hero record, with the same notices as an explicit
  // removal.
  CharCliAgentForget(kPet);
  CharCliAgentForget(kAgent);
  EXPECT_FALSE(PetFindByAgent(kPet, &pet));
  EXPECT_EQ(HeroFindByAgent(kAgent), nullptr);
  EXPECT_EQ(Notices(), Lines({"100000ab 41", "1000004a 41",
                              "1000003b hero 5 agent 40 inv 2 mode 2 target 0"}));
}

// Server values the stores cannot hold: logged, nothing changed.
TEST_F(CharHeroTest, InconsistentMessagesAreLogged) {
  // CHAR_HEROES is 38, one past the highest valid id. No row adds anything, so the rows stay
  // independent of each other.
  const std::pair<const char*, std::function<void()>> rows[] = {
      {"hero 38", [] { HeroDataAdd(CHAR_HEROES, Data(1)); }},
      {"hero 0", [] { HeroDataAdd(0, Data(1)); }},
      {"0x71 without a pool record", [] { HeroActivate(9, kAgent, 1, 1); }},
      {"0x75 unknown", [] { HeroDisable(9); }},
      {"0x76 unknown", [] { HeroEnable(9); }},
      {"0x78 unknown", [] { HeroDataSetValue(9, 1); }},
      {"0x65 not active", [] { CommandMoveToPoint(kAgent, 1, 2, 3); }},
      {"0xB2 unknown", [] { PetRemove(kPet); }},
      {"0xB3 unknown", [] { PetRename(kPet, u"x"); }},
  };
  for (const auto& [name, message] : rows) {
    SCOPED_TRACE(name);
    message();
    EXPECT_EQ(Logs().size(), 1u);
    EXPECT_TRUE(Notices().empty());
    // An enumeration that starts at 0 and returns null at once proves the store empty.
    unsigned index = 0;
    EXPECT_EQ(HeroDataEnum(&index), nullptr);
    index = 0;
    EXPECT_EQ(HeroEnumActive(&index), nullptr);
  }
}

// The player lends its look: items of slots 2..6, costumes when shown.
class CharHeroLookTest : public CharTest {
 protected:
  void SetUp() override {
    CharTest::SetUp();
    // A row of 44 bytes holds eleven words, one for each profession. The first row's first word is
    // the file id by which the set is found.
    m_hats.assign(59 * 44, 0);
    uint32_t fileId = 900, part = 0x1234;
    memcpy(&m_hats[0], &fileId, 4);
    // Primary profession 3, set below, becomes index 2, so its hat model is the word at byte 8.
    memcpy(&m_hats[2 * 4], &part, 4);  // profession 2
    ConstDataOverrideForTest(CONST_TABLE_COSTUME_HAT, m_hats.data());
    CharFake().inventoryAgent = 3;
    CharFake().playerId = kPlayer;
    CharFake().items[11] = ItemData{500, 1, 2, 0x77, 0, 0, 0};
    CharFake().items[18] = ItemData{900, 1, 4, 0x55, 0, 0, 0};
    // The key is the inventory agent and the slot, and the first value is the item id. Slot 2
    // feeds appearance word 0, and slot 8 holds the hat costume.
    CharFake().equipped[{3, 2}] = {11, 1};
    CharFake().equipped[{3, 8}] = {18, 1};
    CharFake().equipped[{3, 3}] = {99, 1};  // an item the client does not hold
    CharCliPlayerSetName(kPlayer, u"Lender");
    ProfessionSet(CharCliAgentGetControlled(), 3, 0, 0);
    HeroDataAdd(kHero, Data(3));
    Notices();
    Logs();
  }
  void TearDown() override {
    // The table must be released while m_hats still exists.
    ConstDataOverrideForTest(CONST_TABLE_COSTUME_HAT, nullptr);
    CharTest::TearDown();
  }
  std::vector<uint8_t> m_hats;
};

TEST_F(CharHeroLookTest, EmptySlotsGiveZeroUnlessTheHatShows) {
  HeroSetPlayerLook(kHero, 7);
  const CharHeroData* data = HeroDataFind(kHero);
  // The shift binds before the or, giving 131572: file id 500 with material 2 above it. Word 1 is
  // 0 because item 99 is unknown, the others because their slots are empty.
  EXPECT_EQ(Words(data->appearance), std::to_string(500 | 2 << 16) + " 0 0 0 0");
  EXPECT_EQ(Words(data->colors), "119 0 0 0 0");
  EXPECT_EQ(CharTestAscii(data->name), "Lender");
  EXPECT_EQ(data->look, 7u);
  EXPECT_EQ(Logs(), Lines({"HeroSetPlayerLook (item 99): Item not known"}));
  // Sets the hat bit only. The notices read next are dropped so that the final check sees just
  // those of HeroSetPlayerLook.
  CharCliStatsVisSet(0x40, 0x40);
  Notices();
  HeroSetPlayerLook(kHero, 7);
  // Slot 4 is empty, so this word was 0 before; now it is the hat model with the item's material
  // 4, 0x41234. The data pointer still holds because the pool has not changed.
  EXPECT_EQ(data->appearance[2], 0x1234u | 4 << 16);
  EXPECT_EQ(data->colors[2], 0x55u);
  HeroSetPlayerLook(kHero, 0);
  EXPECT_EQ(Words(data->appearance), "0 0 0 0 0");
  EXPECT_EQ(CharTestAscii(data->name), "Lender");
  EXPECT_TRUE(Notices().empty());  // the caller notifies
}

TEST_F(CharHeroTest, ActiveHeroesAreNamedFromTheHeroTable) {
  std::vector<uint8_t> heroes(CONST_HEROES * CONST_HERO_BYTES, 0);
  uint32_t nameId = 4321;
  memcpy(&heroes[kHero * CONST_HERO_BYTES + CONST_HERO_NAME_BYTE], &nameId, 4);
  ConstDataOverrideForTest(CONST_TABLE_HERO, heroes.data());
  CreateChar(kAgent, CHAR_CLASS_MONSTER_BASE + 1);
  // Kept as a string of its own, to compare with the name after activation. The agent stays the
  // same monster, so activation alone accounts for the difference.
  std::u16string unnamed = CharCliAgentGetName(kAgent);
  HeroDataAdd(kHero, Data(3));
  HeroActivate(kHero, kAgent, 2, 1);
  std::u16string named = CharCliAgentGetName(kAgent);
  EXPECT_EQ(named, std::u16string(TextEncode(nameId)));
  EXPECT_NE(named, unnamed);
  ConstDataOverrideForTest(CONST_TABLE_HERO, nullptr);
}

TEST_F(CharHeroTest, TargetTypeSevenIsADeadPetOfTheControlledCharacter) {
  const float rect[4] = {0, 0, 10000, 10000};
  AgentSetWorldRect(rect);
  // Has to match the 4 in the class below: that is how the new character becomes the controlled
  // one, which the ASSERT confirms before the test goes on.
  CharCliGetContext()->localPlayerId = 4;
  CreateChar(kPlayer, CHAR_CLASS_PLAYER_BASE + 4);
  ASSERT_EQ(CharCliGetContext()->playerControlledChar, CharCliAgentGetChar(kPlayer));
  CreateChar(kPet, CHAR_CLASS_MONSTER_BASE + 1);
  CreateChar(kPet + 1, CHAR_CLASS_MONSTER_BASE + 1);
  PetAdd(kPet, kPlayer, u"Rex", 0, 0, 0);
  PetAdd(kPet + 1, kAgent, u"Other", 0, 0, 0);
  EXPECT_FALSE(CharCliIsValidTarget(7, kPet));  // alive
  CharCliAgentGetChar(kPet)->m_status |= CHAR_STATUS_DEAD;
  // Both monsters are now dead pets and differ only in their owner, 8 or 40, so the owner decides
  // the last two results.
  CharCliAgentGetChar(kPet + 1)->m_status |= CHAR_STATUS_DEAD;
  EXPECT_TRUE(CharCliIsValidTarget(7, kPet));
  EXPECT_FALSE(CharCliIsValidTarget(7, kPet + 1));  // another's pet
}

TEST_F(CharHeroTest, ReleaseAndLendSendTheirMessages) {
  CharWire wire;
  HeroDataAdd(kHero, Data(3));
  CharFake().mapKind = 0;
  CharCliHeroUsePlayerLook(kHero, 2);
  CharFake().mapKind = 1;
  CharCliHeroRelease(kHero);
  // Releasing disables the hero locally and takes back the look lent just before.
  EXPECT_TRUE(HeroDataIsDisabled(kHero));
  EXPECT_EQ(HeroDataFind(kHero)->look, 0u);
  EXPECT_EQ(wire.Take(), MsgWire().U16(29).U16(kHero).U16(84).U16(kHero).U32(3).U16(84).U16(kHero).U32(0).bytes);
}

}  // namespace
