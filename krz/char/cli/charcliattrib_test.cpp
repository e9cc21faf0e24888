/*
 * Drives the attribute and profession store with the calls that server messages make, then
 * compares four outputs: the stored state as text, the broadcast notices, the bytes sent and the
 * log lines. The fixture replaces two constant tables with small made-up ones, so that which
 * attributes a profession brings is known exactly. Tests create an agent's attribute state first,
 * since the other attribute messages are refused without one, and usually set a profession before
 * refreshing the list. Notices, log lines and sent bytes pile up until they are read, and reading
 * empties them, so a bare read in a test discards what the setup caused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "krz/char/charclinotice.h"
#include "krz/char/cli/charcliattrib.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/testlib/charfakes.h"
#include "krz/char/testlib/chartest.h"
#include "krz/char/testlib/charwire.h"
#include "krz/const/constdata.h"
#include "net/msg/msgtest.h"

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;
constexpr uint32_t kAgent = 5;

// Copies the value in the machine's own byte order, and through memcpy so that the byte tables
// need no particular alignment.
void Put32(uint8_t* to, uint32_t value) { memcpy(to, &value, 4); }

// Attributes 0, 1 (profession 1), 2 (profession 1, primary only), 3, 4
// (profession 2), 5 (profession 2, primary only), 6 (no profession: 11); the
// rest have profession 0. Profession 1 is of chapter 0, profession 2 of chapter 2.
class CharAttribTest : public CharTest {
 protected:
  // Fills the tables before handing them over. In an attribute record the id is at byte 0, the
  // profession at 12 and the primary-only mark at 16. The closing read of the log discards what
  // the setup wrote.
  void SetUp() override {
    CharTest::SetUp();
    const uint32_t professions[7] = {1, 1, 1, 2, 2, 2, 11};
    for (uint32_t id = 0; id < CONST_ATTRIBS; ++id) {
      uint8_t* record = m_attribs + id * CONST_ATTRIB_BYTES;
      Put32(record, id);
      Put32(record + 12, id < 7 ? professions[id] : 0);
      Put32(record + 16, id == 2 || id == 5 ? 1 : 0);
    }
    // Profession records are 16 bytes with the chapter at byte 12, so this writes byte 44.
    // Profession 1 keeps chapter 0 from the zeroed array.
    Put32(m_professions + 2 * 16 + 12, 2);
    ConstDataOverrideForTest(CONST_TABLE_ATTRIB, m_attribs);
    ConstDataOverrideForTest(CONST_TABLE_PROFESSION, m_professions);
    wire = std::make_unique<CharWire>();
    Logs();
  }
  // The overrides point into this fixture, so they must be withdrawn before it is destroyed.
  void TearDown() override {
    wire.reset();
    ConstDataOverrideForTest(CONST_TABLE_ATTRIB, nullptr);
    ConstDataOverrideForTest(CONST_TABLE_PROFESSION, nullptr);
    CharTest::TearDown();
  }
  // The listed attributes as "id:level/value" and the points.
  std::string State(uint32_t agent = kAgent) {
    // Keeps an agent without a state apart from one whose list is empty: the first gives "none",
    // the second just "points 5 0".
    if (!AttribHasState(agent)) return "none";
    std::string text;
    unsigned index = 0;
    while (const CharAttrib* r = AttribEnum(agent, &index))
      text += std::to_string(r->id) + ":" + std::to_string(r->baseValue) + "/" +
              std::to_string(r->value) + " ";
    return text + "points " + std::to_string(AttribGetPointsAvail(agent)) + " " +
           std::to_string(AttribGetPointsTotal(agent));
  }
  // The expected bytes of one raise: a 2-byte message number and three 4-byte fields, 14 bytes in
  // all.
  Bytes Raise(uint32_t sequence, uint32_t attrib) {
    return MsgWire().U16(13).U32(kAgent).U32(sequence).U32(attrib).bytes;
  }
  uint8_t m_attribs[CONST_ATTRIBS * CONST_ATTRIB_BYTES] = {};
  uint8_t m_professions[CONST_CHAR_PROFESSIONS * 16] = {};
  std::unique_ptr<CharWire> wire;
};

}  // namespace

// The step from 11 to 12 costs 20, exactly the points available, so a raise that leaves zero must
// be accepted. At 12 the cost turns to -1 and the same 20 becomes the refund.
TEST_F(CharAttribTest, RaisingToTheTopSpendsTheLastPoints) {
  AttribStateCreate(kAgent, 20, 30);
  ProfessionSet(kAgent, 1, 0, 0);
  AttribSet(kAgent, 0, 11, 11);
  EXPECT_EQ(AttribGet(kAgent, 0)->cost, 20);
  Notices();
  AttribIncrease(kAgent, 0);
  EXPECT_EQ(AttribGetPointsAvail(kAgent), 0);
  EXPECT_EQ(AttribGet(kAgent, 0)->baseValue, 12);
  EXPECT_EQ(AttribGet(kAgent, 0)->cost, -1);
  EXPECT_EQ(AttribGet(kAgent, 0)->refund, 20);
  EXPECT_EQ(Notices(), (Lines{"1000002e 5 0", "10000030 5 0:12/12"}));
  EXPECT_EQ(wire->Take(), Raise(0, 0));
  // With the cost at -1 another raise must do nothing at all: no bytes and no notice.
  AttribIncrease(kAgent, 0);
  EXPECT_EQ(wire->Take(), Bytes{});
  EXPECT_EQ(Notices(), Lines{});
  // Lowering gives the refund back.
  AttribDecrease(kAgent, 0);
  EXPECT_EQ(AttribGetPointsAvail(kAgent), 20);
  // Lowering is message 12 and shares the numbering with raises. The raise still holds number 0,
  // so this one gets 1.
  EXPECT_EQ(wire->Take(), MsgWire().U16(12).U32(kAgent).U32(1).U32(0).bytes);
}

// The shown level is the server's level plus the unconfirmed raises. With two pending, a repeated
// 3 still shows 5. Each confirmation takes one pending raise away without touching the server's
// level, so it falls to 4 and then 3 unless the server sends a new level.
TEST_F(CharAttribTest, PendingRaisesStayOnTopOfTheServersLevel) {
  AttribStateCreate(kAgent, 50, 0);
  ProfessionSet(kAgent, 1, 0, 0);
  AttribSet(kAgent, 1, 3, 3);
  AttribIncrease(kAgent, 1);
  AttribIncrease(kAgent, 1);
  AttribSet(kAgent, 1, 3, 3);
  EXPECT_EQ(AttribGet(kAgent, 1)->baseValue, 5);
  AttribChangeConfirm(kAgent, 0);
  EXPECT_EQ(AttribGet(kAgent, 1)->baseValue, 4);
  AttribChangeConfirm(kAgent, 1);
  EXPECT_EQ(AttribGet(kAgent, 1)->baseValue, 3);
  EXPECT_EQ(Logs(), Lines{});
}

// Numbers 0, 1 and 2 are handed out in turn and freed in that order by the confirmations. The next
// raise takes 2, the one freed last, rather than 0 or a fresh 3.
TEST_F(CharAttribTest, ConfirmedNumbersAreReusedLastFirst) {
  AttribStateCreate(kAgent, 100, 0);
  ProfessionSet(kAgent, 1, 0, 0);
  AttribRefresh(kAgent);
  for (int n = 0; n < 3; ++n) AttribIncrease(kAgent, 0);
  EXPECT_EQ(wire->Take(), [&] {
    Bytes all;
    for (uint32_t s = 0; s < 3; ++s) {
      Bytes one = Raise(s, 0);
      all.insert(all.end(), one.begin(), one.end());
    }
    return all;
  }());
  for (uint32_t s = 0; s < 3; ++s) AttribChangeConfirm(kAgent, s);
  AttribIncrease(kAgent, 1);
  EXPECT_EQ(wire->Take(), Raise(2, 1));
}

// A full list from the server wins over local guesses: each pending raise is undone and its point
// returned before the new levels go in. Two raises take 10 points to 8, and the first two notices
// show them climbing back through 9 to 10.
TEST_F(CharAttribTest, SetAllUndoesThePendingChanges) {
  AttribStateCreate(kAgent, 10, 0);
  ProfessionSet(kAgent, 1, 0, 0);
  AttribRefresh(kAgent);
  AttribIncrease(kAgent, 0);
  AttribIncrease(kAgent, 1);
  EXPECT_EQ(AttribGetPointsAvail(kAgent), 8);
  Notices();
  const uint32_t ids[] = {1}, levels[] = {4}, values[] = {6};
  AttribSetAll(kAgent, 1, ids, levels, values);
  Lines notices = Notices();
  // Stops the test here if there are too few notices, since the next lines index the first three.
  // Later ones are left unchecked.
  ASSERT_GE(notices.size(), 3u);
  EXPECT_EQ(notices[0], "1000002e 5 9");
  EXPECT_EQ(notices[1], "1000002e 5 10");
  EXPECT_EQ(notices[2], "10000030 5 1:4/6");
  EXPECT_EQ(State(), "0:0/0 1:4/6 2:0/0 points 10 0");
  // Their numbers come back, last first.
  AttribIncrease(kAgent, 0);
  EXPECT_EQ(wire->Take().size(), 3 * 14u);  // the two raises and this one
  // Undoing freed 0 and then 1, so the new raise holds 1. Confirming it without a log line proves
  // it is the oldest pending change.
  AttribChangeConfirm(kAgent, 1);
  EXPECT_EQ(Logs(), Lines{});
}

// On a profession change the refresh drops attributes still at level 0 and adds those of the new
// profession. Attribute 1 has a point in it, so it stays although profession 2 does not own it,
// and the points stay at 9. The notices pin the order too: removals from the highest id down, then
// additions upwards.
TEST_F(CharAttribTest, ProfessionChangeReplacesTheUnspentAttributes) {
  AttribStateCreate(kAgent, 10, 0);
  ProfessionSet(kAgent, 1, 0, 0);
  AttribRefresh(kAgent);
  EXPECT_EQ(State(), "0:0/0 1:0/0 2:0/0 points 10 0");
  AttribIncrease(kAgent, 1);
  Notices();
  ProfessionSet(kAgent, 2, 0, 0);
  AttribRefresh(kAgent);
  EXPECT_EQ(Notices(), (Lines{"1000004e 5 2 0", "1000002d 5 2", "1000002d 5 0", "10000030 5 3:0/0",
                              "10000030 5 4:0/0", "10000030 5 5:0/0"}));
  EXPECT_EQ(State(), "1:1/1 3:0/0 4:0/0 5:0/0 points 9 0");
}

// With profession 1 primary and 2 secondary, attribute 5 is left out of the list. If the server
// sets it anyway it gets a record, but its cost is -1 and a raise spends nothing.
TEST_F(CharAttribTest, SecondaryPrimaryOnlyAttributeIsNeverListed) {
  AttribStateCreate(kAgent, 10, 0);
  ProfessionSet(kAgent, 1, 2, 0);
  AttribRefresh(kAgent);
  EXPECT_EQ(State(), "0:0/0 1:0/0 2:0/0 3:0/0 4:0/0 points 10 0");
  AttribSet(kAgent, 5, 1, 1);
  EXPECT_EQ(AttribGet(kAgent, 5)->cost, -1);
  AttribIncrease(kAgent, 5);
  EXPECT_EQ(AttribGetPointsAvail(kAgent), 10);
  EXPECT_EQ(AttribGet(kAgent, 3)->cost, 1);  // the secondary's others can be raised
}

// The chapter mask filters professions for the controlled agent alone. Its primary is 2 (chapter
// 2) and its secondary 1 (chapter 0). The PvP mask has just bit 0, leaving attributes 0 and 1; the
// other mask has just bit 2, leaving 3, 4 and 5.
TEST_F(CharAttribTest, ControlledCharacterUsesItsChapterMask) {
  CharCliGetContext()->localPlayerId = 4;
  CharFake().playerId = 4;
  const uint32_t data[8] = {};
  CharCliPlayerSet(4, 8, data, u"Me");
  CreateChar(8, CHAR_CLASS_PLAYER_BASE + 4);
  // The rest of the test means nothing unless agent 8 is the controlled one, so it ends here
  // otherwise.
  ASSERT_EQ(CharCliAgentGetControlled(), 8u);
  CharFake().chapterMask = 1u << 2;
  CharFake().pvpChapterMask = 1u << 0;
  for (uint32_t pvp : {1u, 0u}) {
    // Creating a state over an existing one is refused, so each round clears the old one first.
    AttribStateRemove(8);
    AttribStateCreate(8, 0, 0);
    ProfessionSet(8, 2, 1, pvp);
    AttribRefresh(8);
    EXPECT_EQ(State(8), pvp ? "0:0/0 1:0/0 points 0 0" : "3:0/0 4:0/0 5:0/0 points 0 0");
  }
  // Others use every chapter.
  AttribStateCreate(kAgent, 0, 0);
  ProfessionSet(kAgent, 2, 1, 1);
  AttribRefresh(kAgent);
  EXPECT_EQ(State(), "0:0/0 1:0/0 3:0/0 4:0/0 5:0/0 points 0 0");
}

TEST_F(CharAttribTest, HostileServerValuesAreRefused) {
  // The bad value, attribute 51 or level 13, stands second behind a valid entry. A list must be
  // checked whole before the first entry is written or a pending raise undone; otherwise the state
  // comparison below fails.
  const uint32_t goodIds[] = {0, 51}, goodLevels[] = {1, 1}, values[] = {1, 1};
  const uint32_t highLevels[] = {1, 13}, okIds[] = {0, 1};
  const struct {
    const char* name;
    std::function<void()> message;
    const char* log;
  } cases[] = {
      {"second 0x37", [] { AttribStateCreate(kAgent, 1, 1); },
       "AttribStateCreate (agent 5): State already created"},
      {"0x38 without state", [] { AttribSetPointsAvail(99, 3); },
       "AttribSetPointsAvail (agent 99, points 3): No attribute state"},
      {"0x39 without state", [] { AttribSetPointsTotal(99, 3); },
       "AttribSetPointsTotal (agent 99, points 3): No attribute state"},
      {"0x3B without state", [] { AttribSet(99, 0, 1, 1); },
       "AttribSet (agent 99, attrib 0): No attribute state"},
      {"0x3A without state", [&] { AttribSetAll(99, 2, okIds, goodLevels, values); },
       "AttribSetAll (agent 99, count 2): No attribute state"},
      {"0x36 not the oldest", [] { AttribChangeConfirm(kAgent, 1); },
       "AttribChangeConfirm (agent 5, sequence 1): Not the oldest pending change"},
      {"0x3B attribute 51", [] { AttribSet(kAgent, 51, 1, 1); },
       "AttribSet (agent 5, attrib 51, level 1): Attribute or level out of range"},
      {"0x3B level 13", [] { AttribSet(kAgent, 0, 13, 1); },
       "AttribSet (agent 5, attrib 0, level 13): Attribute or level out of range"},
      {"0x3A second attribute 51", [&] { AttribSetAll(kAgent, 2, goodIds, goodLevels, values); },
       "AttribSetAll (agent 5, attrib 51, level 1): Attribute or level out of range"},
      {"0x3A level 13", [&] { AttribSetAll(kAgent, 2, okIds, highLevels, values); },
       "AttribSetAll (agent 5, attrib 1, level 13): Attribute or level out of range"},
      {"0xB6 primary 11", [] { ProfessionSet(kAgent, 11, 0, 0); },
       "ProfessionSet (agent 5, primary 11, secondary 0): Profession out of range"},
      {"0xB6 secondary 200", [] { ProfessionSet(kAgent, 1, 200, 0); },
       "ProfessionSet (agent 5, primary 1, secondary 200): Profession out of range"},
      {"0xB5 without record", [] { OnProfessionSecondaryBits(99, 3); },
       "OnProfessionSecondaryBits (agent 99, secondaryBits 3): Agent not found in sort array"},
      {"refresh without state", [] { AttribRefresh(99); }, nullptr},
  };
  AttribStateCreate(kAgent, 10, 4);
  ProfessionSet(kAgent, 1, 0, 0);
  AttribRefresh(kAgent);
  // Leaves number 0 pending, which makes a confirmation of 1 the wrong one and lets the final
  // check see whether a refused message disturbed it.
  AttribIncrease(kAgent, 0);
  wire->Take();
  Notices();
  Logs();
  std::string before = State();
  for (const auto& c : cases) {
    c.message();
    // A null log means the call must be silent, as refreshing an unknown agent is.
    EXPECT_EQ(Logs(), c.log ? Lines{c.log} : Lines{}) << c.name;
    EXPECT_EQ(State(), before) << c.name;
    // A refused message must not create a state for the agent it names either.
    EXPECT_EQ(State(99), "none") << c.name;
    EXPECT_EQ(ProfessionGetPrimary(kAgent), 1u) << c.name;
    EXPECT_EQ(Notices(), Lines{}) << c.name;
    EXPECT_EQ(wire->Take(), Bytes{}) << c.name;
  }
  // The pending change is still the oldest.
  AttribChangeConfirm(kAgent, 0);
  EXPECT_EQ(Logs(), Lines{});
}

// The server's 12 arrives while two raises are still counted on top, so the level briefly reads
// 14. Cost and refund must then be those of level 12, -1 and 20, as the first test shows. The
// confirmations bring the level back to 12.
TEST_F(CharAttribTest, PendingRaisesAboveTheTopReadTheTableAtTwelve) {
  AttribStateCreate(kAgent, 100, 0);
  ProfessionSet(kAgent, 1, 0, 0);
  AttribSet(kAgent, 0, 10, 10);
  AttribIncrease(kAgent, 0);
  AttribIncrease(kAgent, 0);
  AttribSet(kAgent, 0, 12, 12);  // before the confirmations
  EXPECT_EQ(AttribGet(kAgent, 0)->baseValue, 14);
  EXPECT_EQ(AttribGet(kAgent, 0)->cost, -1);
  EXPECT_EQ(AttribGet(kAgent, 0)->refund, 20);
  AttribChangeConfirm(kAgent, 0);
  AttribChangeConfirm(kAgent, 1);
  EXPECT_EQ(AttribGet(kAgent, 0)->baseValue, 12);
}

// A level from the server is kept and listed even before a profession is known, but the attribute
// cannot be raised yet.
TEST_F(CharAttribTest, AttributesBeforeAnyProfession) {
  AttribStateCreate(kAgent, 5, 0);
  AttribSet(kAgent, 3, 3, 3);
  EXPECT_EQ(State(), "3:3/3 points 5 0");
  EXPECT_EQ(AttribGet(kAgent, 3)->cost, -1);
  EXPECT_EQ(ProfessionGetPrimary(kAgent), CHAR_PROFESSION_NONE);
}

// Forgetting an agent must clear both its attribute state and its profession record. The secondary
// bits need that record, so the profession is set first. The second half checks that resetting the
// context clears the states too.
TEST_F(CharAttribTest, ForgettingTheAgentDropsItsStores) {
  AttribStateCreate(kAgent, 5, 0);
  ProfessionSet(kAgent, 1, 2, 1);
  OnProfessionSecondaryBits(kAgent, 6);
  EXPECT_EQ(ProfessionGetSecondaryBits(kAgent), 6u);
  EXPECT_EQ(ProfessionGetFlags(kAgent), 1u);
  CharCliAgentForget(kAgent);
  EXPECT_EQ(State(), "none");
  EXPECT_EQ(ProfessionGetPrimary(kAgent), CHAR_PROFESSION_NONE);
  AttribStateCreate(kAgent, 5, 0);
  CharCliContextReset();
  EXPECT_EQ(State(), "none");
}
