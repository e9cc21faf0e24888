/*
 * Checks the client's skill bar, adrenaline, recharge and skill inventory by calling their
 * handlers directly and comparing what comes out. Results are read from the bar as Keys() renders
 * it, the bytes from wire->Take(), the notices, the log lines and the recorded fake calls. Reading
 * one of these lists also empties it, so a bare Notices(), Logs() or CharFakeCalls() discards what
 * the preparation caused. The fixture swaps in its own skill and effect tables and a recording
 * model preload, and ClockTo gives a test a clock it moves by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/time.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charcliskill.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/testlib/charfakes.h"
#include "krz/char/testlib/chartest.h"
#include "krz/char/testlib/charwire.h"
#include "krz/const/constdata.h"
#include "net/msg/msgtest.h"

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;
// Appears as the first word after the notice id in the expected strings, as in "1000005a 8 0 1".
constexpr uint32_t kAgent = 8;
// Bar edits by the player pass in an outpost, while loading or assigning a skill preloads its
// model in a game map, so tests switch mapKind between the two.
constexpr uint32_t kMapOutpost = 0, kMapGame = 1;

// memcpy lets the value land at any byte offset of a table record, aligned or not.
void Put16(uint8_t* to, uint16_t value) { memcpy(to, &value, 2); }
void Put32(uint8_t* to, uint32_t value) { memcpy(to, &value, 4); }

// Writes to the shared call list, so CharFakeCalls() shows a preload together with the other
// recorded calls.
uint32_t RecordPreload(const wchar* fileName) {
  CharFake().calls.push_back("ModelPreload " + CharTestAscii(fileName));
  return 1;
}

// Skills 1..9 cost 10 * id adrenaline (skill 9 none); every effect slot holds
// 2077 (none) but skill 4's first two: effects 10 (model file 700) and 11 (no
// model).
class CharSkillTest : public CharTest {
 protected:
  void SetUp() override {
    CharTest::SetUp();
    m_skills.assign(size_t(CONST_SKILLS) * CONST_SKILL_BYTES, 0);
    m_effects.assign(size_t(CONST_EFFECTS) * CONST_EFFECT_BYTES, 0);
    for (uint32_t id = 0; id < CONST_SKILLS; ++id) {
      uint8_t* record = &m_skills[size_t(id) * CONST_SKILL_BYTES];
      // Skill 0 and the skills from 9 up keep the zero from assign, which means no adrenaline
      // cost.
      if (id && id < 9) Put16(record + CONST_SKILL_ADRENALINE_BYTE, uint16_t(10 * id));
      // The slots need an explicit "none", because a zeroed slot would name effect 0.
      for (unsigned n = 0; n < CONST_SKILL_EFFECT_COUNT; ++n)
        Put32(record + CONST_SKILL_EFFECTS_BYTE + 4 * n, CONST_EFFECT_NONE);
    }
    Put32(&m_skills[4 * CONST_SKILL_BYTES + CONST_SKILL_EFFECTS_BYTE], 10);
    Put32(&m_skills[4 * CONST_SKILL_BYTES + CONST_SKILL_EFFECTS_BYTE + 4], 11);
    // Effect 11 keeps a zero model field, so preloading skill 4 must give exactly one call, for
    // file 700.
    Put32(&m_effects[10 * CONST_EFFECT_BYTES + CONST_EFFECT_MODEL_BYTE], 700);
    // The tables are handed over as raw pointers, so neither vector may be resized until TearDown
    // has passed nullptr.
    ConstDataOverrideForTest(CONST_TABLE_SKILL, m_skills.data());
    ConstDataOverrideForTest(CONST_TABLE_EFFECT, m_effects.data());
    CharFake().mapKind = kMapOutpost;
    CharCliSetModelPreloadForTest(RecordPreload);
    wire = std::make_unique<CharWire>();
    // Remembered because ClockTo switches to the context clock and TearDown has to put the earlier
    // mode back.
    m_timeMode = TimeGetMode();
  }
  void TearDown() override {
    if (m_timeMode == TIME_MODE_CONTEXT)
      TimeUseContextClock();
    else
      TimeUseOsClock();
    // Goes before the base TearDown, the reverse of SetUp, and the overrides are lifted while the
    // vectors behind them still exist.
    wire.reset();
    CharCliSetModelPreloadForTest(nullptr);
    ConstDataOverrideForTest(CONST_TABLE_SKILL, nullptr);
    ConstDataOverrideForTest(CONST_TABLE_EFFECT, nullptr);
    CharTest::TearDown();
  }
  // A bar for the agent with the skills on hot keys 0.. (copies 0).
  void Bar(std::vector<uint32_t> skills, uint32_t agent = kAgent) {
    // Every key gets copy 0, even for a repeated skill; a test that needs distinct copies loads
    // the bar again. The final 1 creates the agent's state when it has none, and the load's own
    // notice is dropped.
    std::vector<uint32_t> copies(skills.size(), 0);
    HotKeyLoad(agent, unsigned(skills.size()), skills.data(), copies.data(), 1);
    Notices();
  }
  // The bar as "skill/copy a shown end" per hot key.
  std::string Keys(uint32_t agent = kAgent) {
    // A key prints as skill/copy:adrenaline,shown,rechargeEnd, so "2/0:9,9,6000" is copy 0 of
    // skill 2 with charge 9, shown as 9, recharging until clock 6000. An agent without a state
    // gives "none".
    std::string out;
    for (unsigned n = 0; n < CHAR_SKILL_HOTKEYS; ++n) {
      const CharHotKey* k = CharCliHotKeyGet(agent, n);
      if (!k) return "none";
      out += (n ? " " : "") + std::to_string(k->skill) + "/" + std::to_string(k->copy) + ":" +
             std::to_string(k->adrenaline) + "," + std::to_string(k->adrenalineShown) + "," +
             std::to_string(k->rechargeEnd);
    }
    return out;
  }
  // The context clock (set by the fixture's agents) moved forward to ms.
  void ClockTo(uint32_t ms) {
    // The unsigned difference moves the clock forward only: a target behind the current time would
    // wrap into a jump of almost the whole 32-bit range.
    TimeUseContextClock();
    TimeAdvance(ms - TimeGetMs());
  }
  // Builds the expected text through FileIdToPath, so the tests do not depend on how a file id is
  // spelled as a path.
  std::string Preload700() {
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(700, path);
    return "ModelPreload " + CharTestAscii(path);
  }
  std::vector<uint8_t> m_skills, m_effects;
  std::unique_ptr<CharWire> wire;
  uint32_t m_timeMode = 0;
};

TEST_F(CharSkillTest, SetAllNumbersCopiesAndSends91) {
  Bar({1});
  // Skill 7 is listed twice: the bar must number the second one copy 1, while the message carries
  // just the skill ids.
  const uint32_t skills[] = {3, 1, 7, 2, 6, 7};
  CharCliHotKeySetAll(kAgent, 6, skills);
  MsgWire w;
  w.U16(91).U32(kAgent).U16(6);
  for (uint32_t s : skills) w.U32(s);
  EXPECT_EQ(wire->Take(), w.bytes);
  EXPECT_EQ(Keys(), "3/0:0,0,0 1/0:0,0,0 7/0:0,0,0 2/0:0,0,0 6/0:0,0,0 7/1:0,0,0 0/0:0,0,0 0/0:0,0,0");
  // After the agent comes the hot key. The value 8 is one past the last key and stands for the
  // whole bar; a single assignment names its key, as in "1000005e 8 1 4 0".
  EXPECT_EQ(Notices(), Lines({"1000005e 8 8 0 0"}));
}

TEST_F(CharSkillTest, BarEditsNeedAnOutpostOrTheSyntheticFlag) {
  Bar({1, 2});
  // Outside an outpost both edits must be dropped without a message or a notice.
  CharFake().mapKind = kMapGame;
  CharCliHotKeySet(kAgent, 0, 5, 0);
  const uint32_t skills[] = {5};
  CharCliHotKeySetAll(kAgent, 1, skills);
  EXPECT_TRUE(wire->Take().empty());
  EXPECT_TRUE(Notices().empty());
  // With this flag the same edit passes although the map is still a game map.
  CharCliSetClientFlags(CHAR_CLIENT_FLAG_SYNTH);
  HotKeySetFlag(kAgent, 0, 1);
  Notices();
  CharCliHotKeySet(kAgent, 0, 5, 1);
  EXPECT_EQ(wire->Take(), MsgWire().U16(90).U32(kAgent).U32(0).U32(5).U32(1).bytes);
  // Putting a new skill on the key also clears the disabled bit set above.
  EXPECT_FALSE(CharCliHotKeyIsDisabled(kAgent, 0));
  EXPECT_EQ(Notices(), Lines({"1000005e 8 8 0 0"}));
}

TEST_F(CharSkillTest, SwapSendsByWhatTheKeysHold) {
  Bar({1, 2, 0, 0});
  HotKeySetFlag(kAgent, 0, 1);
  Notices();
  // Nothing is sent for two empty keys, yet the bar notice still goes out.
  CharCliHotKeySwap(kAgent, 2, 3);  // both empty
  EXPECT_TRUE(wire->Take().empty());
  EXPECT_EQ(Notices(), Lines({"1000005e 8 8 0 0"}));
  CharCliHotKeySwap(kAgent, 0, 1);
  // With two filled keys, message 92 names both skills with their copies rather than the key
  // numbers.
  EXPECT_EQ(wire->Take(), MsgWire().U16(92).U32(kAgent).U32(1).U32(0).U32(2).U32(0).bytes);
  // The disabled bit travels with skill 1 from key 0 to key 1.
  EXPECT_TRUE(CharCliHotKeyIsDisabled(kAgent, 1));
  EXPECT_FALSE(CharCliHotKeyIsDisabled(kAgent, 0));
  // The bar is now 2, 1, empty, empty. Message 93 therefore names skill 1 copy 0 and the empty key
  // 3 it moves to, whichever order the keys are passed in.
  CharCliHotKeySwap(kAgent, 3, 1);  // only the second holds a skill
  EXPECT_EQ(wire->Take(), MsgWire().U16(93).U32(kAgent).U32(1).U32(0).U32(3).bytes);
}

TEST_F(CharSkillTest, LoadKeepsMovedCopiesAndPreloadsInGameMaps) {
  Bar({1, 2, 3});
  AdrenalineGain(kAgent, 15);
  CharFakeRunAfterActions();
  SkillRechargeStart(kAgent, 3, 0, 0);
  AdrenalineSet(kAgent, 2, 0, 7);
  ClockTo(1000);
  // Starts at clock 1000 and lasts 5 seconds, which gives the end 6000 expected after the load.
  SkillRechargeStart(kAgent, 2, 0, 5);
  AdrenalineSet(kAgent, 2, 0, 9);
  // Drops the calls recorded so far, so the list checked below holds what the load itself caused.
  CharFakeCalls();
  CharFake().mapKind = kMapGame;
  const uint32_t skills[] = {4, 0, 0, 0, 2, 1}, copies[] = {0, 0, 0, 0, 0, 1};
  HotKeyLoad(kAgent, 6, skills, copies, 0);
  // Skill 2 moved from hot key 1 to 4 keeps its charge and recharge; copy 1 of
  // skill 1 is new and starts empty.
  EXPECT_EQ(Keys(),
            "4/0:0,0,0 0/0:0,0,0 0/0:0,0,0 0/0:0,0,0 2/0:9,9,6000 1/1:0,0,0 0/0:0,0,0 0/0:0,0,0");
  EXPECT_EQ(CharFakeCalls(), Lines({Preload700()}));
  // Without create and without a state nothing is made.
  HotKeyLoad(kAgent + 1, 6, skills, copies, 0);
  EXPECT_EQ(Keys(kAgent + 1), "none");
}

TEST_F(CharSkillTest, PreloadOnlyInGameMapsButAlwaysForAReplacement) {
  Bar({1});
  HotKeyAssign(kAgent, 1, 4, 0);
  // In an outpost the assignment changes the bar but preloads no model.
  EXPECT_TRUE(CharFakeCalls().empty());
  EXPECT_EQ(Notices(), Lines({"1000005e 8 1 4 0"}));
  CharFake().mapKind = kMapGame;
  HotKeyAssign(kAgent, 2, 4, 1);
  EXPECT_EQ(CharFakeCalls(), Lines({Preload700()}));
  CharFake().mapKind = kMapOutpost;
  // The replacement needs an owned copy of skill 5 to take away.
  SkillInventorySetCopies(5, 1);
  SkillInventoryReplace(4, 5, 0);
  EXPECT_EQ(CharFakeCalls(), Lines({Preload700()}));
}

TEST_F(CharSkillTest, SpendTakesAStrikeFromTheOthers) {
  Bar({1, 2, 3, 4});
  // Skills 1 to 4 cost 10 to 40, so these charges lie above the costs: setting a charge does not
  // stop at the cost as a gain does.
  const uint32_t charges[][2] = {{1, 30}, {2, 25}, {3, 60}, {4, 50}};
  for (auto& c : charges) AdrenalineSet(kAgent, c[0], 0, c[1]);
  Notices();
  // Skill 4 drops to 0 and the others lose 25 without going below zero: 30 becomes 5, 25 becomes 0
  // and 60 becomes 35.
  AdrenalineSpend(kAgent, 4, 0);
  EXPECT_EQ(Keys(),
            "1/0:5,5,0 2/0:0,0,0 3/0:35,35,0 4/0:0,0,0 0/0:0,0,0 0/0:0,0,0 0/0:0,0,0 0/0:0,0,0");
  EXPECT_EQ(Notices(), Lines({"10000059 8"}));
}

TEST_F(CharSkillTest, GainStopsAtTheCostAndTheShownValueWaitsForTheAgentView) {
  Bar({1, 2, 9});  // costs 10, 20 and none
  // Skill 1 stops at its cost of 10, skill 2 takes the full 15, and skill 9 stays at 0 because it
  // has no cost. The shown values wait for the queued update.
  AdrenalineGain(kAgent, 15);
  EXPECT_EQ(Keys(),
            "1/0:10,0,0 2/0:15,0,0 9/0:0,0,0 0/0:0,0,0 0/0:0,0,0 0/0:0,0,0 0/0:0,0,0 0/0:0,0,0");
  EXPECT_EQ(Notices(), Lines({"10000058 8 25"}));
  CharFakeRunAfterActions();
  EXPECT_EQ(Keys(),
            "1/0:10,10,0 2/0:15,15,0 9/0:0,0,0 0/0:0,0,0 0/0:0,0,0 0/0:0,0,0 0/0:0,0,0 0/0:0,0,0");
  EXPECT_EQ(Notices(), Lines({"10000059 8"}));
  // Nothing more to gain: no notice and nothing queued.
  AdrenalineGain(kAgent, 5);
  AdrenalineGain(kAgent, 5);
  // Just the first gain raises a charge, skill 2 from 15 to its cost of 20. The notice carries 25
  // here and after the gain of 15, so that word is not the amount gained.
  EXPECT_EQ(Notices(), Lines({"10000058 8 25"}));
  CharFakeCalls();
  AdrenalineGain(kAgent, 100);
  EXPECT_TRUE(CharFakeCalls().empty());
}

TEST_F(CharSkillTest, RechargeEndsAreTimesNeverZeroAndStayVisibleUntilTheServerEndsThem) {
  Bar({1, 2});
  // Sets the clock to 0xFFFFFC18, exactly 1000 ms before it wraps to 0.
  ClockTo(0xFFFFFFFFu - 999);
  SkillRechargeStart(kAgent, 1, 0, 0);
  EXPECT_EQ(CharCliHotKeyGetRecharge(kAgent, 0), 0u);
  SkillRechargeStart(kAgent, 1, 0, 1);  // ends at clock 0
  // The end would be 0, which is the value for "not recharging", so 1 is stored instead.
  EXPECT_EQ(CharCliHotKeyGet(kAgent, 0)->rechargeEnd, 1u);
  EXPECT_EQ(Notices(), Lines({"1000005d 8 1 0 0 0", "1000005d 8 1 0 1 1"}));
  TimeAdvance(2000);  // clock 1000
  SkillRechargeStart(kAgent, 2, 0, 2);
  // Started at clock 1000 for 2 seconds, so the end is 3000.
  EXPECT_EQ(CharCliHotKeyGetRecharge(kAgent, 1), 2000u);
  TimeAdvance(2001);
  // The clock is 3001, one past the end. The getter keeps answering 1 ms, so the key stays in
  // recharge until SkillRechargeEnd clears it.
  EXPECT_EQ(CharCliHotKeyGetRecharge(kAgent, 1), 1u);
  TimeAdvance(5000);
  EXPECT_EQ(CharCliHotKeyGetRecharge(kAgent, 1), 1u);
  SkillRechargeEnd(kAgent, 2, 0);
  EXPECT_EQ(CharCliHotKeyGetRecharge(kAgent, 1), 0u);
  SkillDisable(kAgent, 2, 0);
  EXPECT_EQ(CharCliHotKeyGetRecharge(kAgent, 1), CHAR_RECHARGE_UNUSABLE);
  Notices();
  // The exact form rounds and leaves adrenaline alone.
  AdrenalineSet(kAgent, 1, 0, 7);
  SkillRechargeStartExact(kAgent, 1, 0, 3, 1.2345f);
  EXPECT_EQ(CharCliHotKeyGet(kAgent, 0)->adrenaline, 7u);
  // 1.2345 seconds are 1234.5 ms, rounded up to 1235.
  EXPECT_EQ(CharCliHotKeyGetRecharge(kAgent, 0), 1235u);
  EXPECT_EQ(Notices(), Lines({"10000059 8", "1000005d 8 1 0 3 1.2345"}));
}

TEST_F(CharSkillTest, PendingUsesAreCountedPerCopy) {
  Bar({1, 2});
  SkillPendingAdd(kAgent, 2, 0);
  SkillPendingAdd(kAgent, 2, 0);
  SkillPendingRemove(kAgent, 2, 0);
  EXPECT_TRUE(CharCliHotKeyIsPending(kAgent, 1));
  EXPECT_FALSE(CharCliHotKeyIsPending(kAgent, 0));
  // Two adds and one remove leave a count of 1. A notice goes out when the count leaves zero or
  // returns to it, not for the steps between.
  EXPECT_EQ(Notices(), Lines({"1000005b 8 2 0 1"}));
  SkillPendingRemove(kAgent, 2, 0);
  EXPECT_EQ(Notices(), Lines({"1000005b 8 2 0 0"}));
  Logs();
  SkillPendingRemove(kAgent, 2, 0);
  EXPECT_EQ(Logs(), Lines({"Pending skill 2 copy 0 not found"}));
}

TEST_F(CharSkillTest, CastingNotifiesTheOldKeyThenTheNew) {
  Bar({1, 2});
  // Repeating the same key or clearing twice adds no notice; a change of key first reports the old
  // one with 0, then the new one with 1.
  HotKeySetCasting(kAgent, 1, 0);
  HotKeySetCasting(kAgent, 1, 0);
  HotKeySetCasting(kAgent, 2, 0);
  HotKeyClearCasting(kAgent);
  HotKeyClearCasting(kAgent);
  EXPECT_EQ(Notices(), Lines({"1000005c 8 1 0 1", "1000005c 8 1 0 0", "1000005c 8 2 0 1",
                              "1000005c 8 2 0 0"}));
}

TEST_F(CharSkillTest, FlagsNotifyEveryChangedBit) {
  Bar({1});
  HotKeySetFlags(kAgent, 0x05);
  // 0x05 to 0x84 changes bits 0 and 7. Bit 2 is set in both and must stay silent.
  HotKeySetFlags(kAgent, 0x84);
  EXPECT_EQ(Notices(), Lines({"1000005a 8 0 1", "1000005a 8 2 1", "1000005a 8 0 0",
                              "1000005a 8 7 1"}));
  // Key 7 holds no skill, so the disabled bits belong to the keys themselves.
  EXPECT_TRUE(CharCliHotKeyIsDisabled(kAgent, 7));
}

TEST_F(CharSkillTest, InventoryCopiesAndRemoval) {
  SkillInventoryAddCopies(6, 3);
  SkillInventorySetCopies(7, 1);
  EXPECT_EQ(CharCliSkillInventoryGetCopies(6), 3u);
  EXPECT_EQ(CharCliSkillInventoryGetCopies(7), 1u);
  unsigned index = 0;
  uint32_t skill, copies;
  std::string owned;
  // The enumeration moves index itself and must start from 0.
  while (CharCliSkillInventoryEnum(&index, &skill, &copies))
    owned += std::to_string(skill) + "x" + std::to_string(copies) + " ";
  EXPECT_EQ(owned, "6x3 7x1 ");
  SkillInventoryRemove(6);
  EXPECT_EQ(CharCliSkillInventoryGetCopies(6), 0u);
  // Three copies are numbered 0 to 2. The add reports the last number, and the removal reports
  // them from the highest down.
  EXPECT_EQ(Notices(), Lines({"10000051 6 2 -1", "10000060 6 2", "10000060 6 1", "10000060 6 0"}));
}

TEST_F(CharSkillTest, ReplaceMovesTheBarToTheNewSkill) {
  // The bar's copies 0..2 of skill 5; replace copy 1.
  const uint32_t skills[] = {5, 5, 5, 1}, copies[] = {0, 1, 2, 0};
  SkillInventoryAddCopies(5, 3);
  Notices();
  uint32_t controlled = CharCliAgentGetControlled();
  Bar({5, 5, 5, 1}, controlled);
  // Bar gave all three entries of skill 5 copy 0; this second load sets copies 0, 1 and 2 on the
  // state it created.
  HotKeyLoad(controlled, 4, skills, copies, 0);
  Notices();
  SkillInventoryReplace(6, 5, 1);
  EXPECT_EQ(CharCliSkillInventoryGetCopies(5), 2u);
  EXPECT_EQ(CharCliSkillInventoryGetCopies(6), 1u);
  // Copy 2 of skill 5 becomes copy 1 to close the gap left by the replaced copy. The 34 characters
  // are three keys of 10 and "1/0:".
  EXPECT_EQ(Keys(controlled).substr(0, 34), "5/0:0,0,0 6/0:0,0,0 5/1:0,0,0 1/0:");
  EXPECT_EQ(Notices(), Lines({"10000051 6 0 -1", "10000060 5 1",
                              "1000005e " + std::to_string(controlled) + " 8 0 0"}));
}

// Server values that the bar or the inventory cannot hold: logged, nothing
// changed.
TEST_F(CharSkillTest, HostileValuesAreLoggedAndChangeNothing) {
  struct Row {
    const char* name;
    std::function<void()> message;
  };
  // The second skill is one past the table. The first is valid, and the whole load must still be
  // refused.
  const uint32_t bad[] = {1, CONST_SKILLS}, zeros[] = {0, 0};
  std::vector<uint32_t> bit3433(128, 0), bit0(128, 0);
  // Word 107 begins at skill 3424, so bit 9 is 3433, the first id past the table, and bit 3 is
  // 3427.
  bit3433[CONST_SKILLS / 32] = 1u << (CONST_SKILLS % 32) | 1u << 3;  // skill 3427 stays
  bit0[0] = 1;
  const Row rows[] = {
      {"0xD8 hot key 8", [] { HotKeyAssign(kAgent, 8, 1, 0); }},
      {"0xD8 skill 3433", [] { HotKeyAssign(kAgent, 0, CONST_SKILLS, 0); }},
      {"0x63 hot key 40", [] { HotKeySetFlag(kAgent, 40, 1); }},
      {"0xD9 skill 3433", [&] { HotKeyLoad(kAgent, 2, bad, zeros, 0); }},
      {"0xDB skill 3433", [] { SkillInventoryAddCopies(CONST_SKILLS, 2); }},
      {"0xDB copies 0", [] { SkillInventoryAddCopies(5, 0); }},
      {"0xDC skill 0", [] { SkillInventorySetCopies(0, 2); }},
      {"0xD0 skill 0", [] { AdrenalineSet(kAgent, 0, 0, 5); }},
      {"0xD1 skill 0", [] { AdrenalineSpend(kAgent, 0, 0); }},
      {"0x67 not on the bar", [] { HotKeySetCasting(kAgent, 9, 3); }},
      {"0xE7 NaN", [] { SkillRechargeStartExact(kAgent, 1, 0, 1, NAN); }},
      {"0xE7 -1", [] { SkillRechargeStartExact(kAgent, 1, 0, 1, -1.0f); }},
      {"0xE7 +inf", [] { SkillRechargeStartExact(kAgent, 1, 0, 1, INFINITY); }},
      {"0xE7 4294967", [] { SkillRechargeStartExact(kAgent, 1, 0, 1, 4294967.0f); }},
      {"0xD5 same skill", [] { SkillInventoryReplace(1, 1, 0); }},
      {"0xD5 copy -1", [] { SkillInventoryReplace(2, 1, -1); }},
      {"0xD5 copy not owned", [] { SkillInventoryReplace(2, 1, 1); }},
      {"0xD5 target 3433", [] { SkillInventoryReplace(CONST_SKILLS, 1, 0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh context for each row keeps one case from hiding or causing a failure in the next.
    CharCliContextReset();
    Bar({1, 2});
    // One owned copy of skill 1 makes the replace rows fail for the reason they name, not for lack
    // of a copy.
    SkillInventorySetCopies(1, 1);
    std::string before = Keys();
    Logs();
    row.message();
    EXPECT_EQ(Keys(), before);
    EXPECT_EQ(CharCliSkillInventoryGetCopies(1), 1u);
    EXPECT_EQ(CharCliSkillInventoryGetCopies(2), 0u);
    EXPECT_EQ(CharCliSkillInventoryGetCopies(5), 0u);
    // Exactly one line: a refused value must be reported, and reported once.
    EXPECT_EQ(Logs().size(), 1u);
    EXPECT_TRUE(Notices().empty());
  }
  // The owned set drops skill 0 and the bits past the table.
  const std::vector<uint32_t>* sets[] = {&bit3433, &bit0};
  for (const std::vector<uint32_t>* set : sets) {
    Logs();
    // Valid bits are kept while bad ones are dropped. The call replaces the earlier set, so the
    // 3427 from the first round is gone after the second.
    SkillInventorySetOwned(128, set->data());
    EXPECT_EQ(Logs().size(), 1u);
    unsigned index = 0;
    uint32_t skill, copies;
    std::string owned;
    while (CharCliSkillInventoryEnum(&index, &skill, &copies)) owned += std::to_string(skill) + " ";
    EXPECT_EQ(owned, set == &bit0 ? "" : "3427 ");
  }
}

TEST_F(CharSkillTest, AResetBetweenAGainAndItsUpdateLeavesTheUpdateNothingToDo) {
  Bar({1});
  AdrenalineGain(kAgent, 5);
  CharCliContextReset();
  Bar({1});
  Notices();
  // The update queued by the first gain still runs, now against a new bar for the same agent, and
  // must not touch it.
  CharFakeRunAfterActions();
  EXPECT_TRUE(Notices().empty());
  EXPECT_EQ(CharCliHotKeyGet(kAgent, 0)->adrenalineShown, 0u);
}

TEST_F(CharSkillTest, ForgettingTheAgentDropsItsBar) {
  Bar({1});
  CharCliAgentForget(kAgent);
  EXPECT_EQ(CharCliHotKeyGet(kAgent, 0), nullptr);
  Bar({1});
  // The direct removal must leave the same result as forgetting the agent: no state at all, not an
  // empty bar.
  HotKeyStateRemove(kAgent);
  EXPECT_EQ(Keys(), "none");
}

}  // namespace
