// The effect windows on the controls' fixture with the game UI context:
// buffs, morale, counters and mission tallies arrive through the character
// client's receive rows, sends are read back from the test connection and
// timers run on ticks. Covered: one icon per skill with its shown rank, the
// timer's blinking, extensions, the sort groups and child order, the layout
// by quadrant, the special icons' images, texts and removal, the clicks,
// the refusals of hostile records, and the class-wide image lists.
#include "krz/ui/game/gmeffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frtip.h"
#include "krz/pref/prapi.h"
#include "krz/ui/uitip.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentpriv.h"
#include "engine/map/mapapi.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avselect.h"
#include "krz/char/testlib/charagents.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/char/charcli.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclibuff.h"
#include "krz/char/cli/charcliobserve.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclistats.h"
#include "krz/char/testlib/charwire.h"
#include "krz/const/constdata.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmhelpguide.h"
#include "krz/ui/game/testlib/gmitemsplitfakes.h"

namespace {

using Lines = std::vector<std::string>;
constexpr uint32_t kPlayer = 3, kAgent = 30, kOther = 31, kMapId = 9;
// Skills by type.
constexpr uint32_t kSkillA = 100, kSkillB = 101, kElite = 102, kType13 = 103, kBadType = 104,
                   kCallSkill = 2854;

// The requests as "id word word ...".
std::vector<std::string> Decode(const std::vector<uint8_t>& bytes) {
  struct Shape {
    uint32_t id;
    std::vector<unsigned> widths;
  };
  const Shape shapes[] = {{31, {4, 4}}, {32, {4, 4}}, {33, {1, 4}}, {39, {4}}};
  std::vector<std::string> out;
  size_t at = 0;
  while (at + 2 <= bytes.size()) {
    const uint32_t id = bytes[at] | bytes[at + 1] << 8;
    at += 2;
    const Shape* shape = nullptr;
    for (const Shape& s : shapes)
      if (s.id == id) shape = &s;
    if (!shape) {
      out.push_back("? " + std::to_string(id));
      break;
    }
    std::string line = std::to_string(id);
    for (unsigned w : shape->widths) {
      uint32_t v = 0;
      for (unsigned b = 0; b < w && at + b < bytes.size(); ++b) v |= uint32_t(bytes[at + b]) << (8 * b);
      at += w;
      line += " " + std::to_string(v);
    }
    out.push_back(line);
  }
  return out;
}

class GmEffectTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    LogMsgOnceForgetForTest();
    m_log = LogQueueCreate(0);
    m_clockMode = TimeGetMode();
    TimeUseContextClock();
    m_skills.assign(size_t(CONST_SKILLS) * CONST_SKILL_BYTES, 0);
    for (uint32_t s = 0; s < CONST_SKILLS; ++s) Skill(s)[CONST_SKILL_TYPE_BYTE] = 17;
    Skill(kSkillA)[CONST_SKILL_TYPE_BYTE] = 3;
    Skill(kSkillB)[CONST_SKILL_TYPE_BYTE] = 3;
    Skill(kElite)[CONST_SKILL_TYPE_BYTE] = 8;
    Skill(kType13)[CONST_SKILL_TYPE_BYTE] = 13;
    Skill(kBadType)[CONST_SKILL_TYPE_BYTE] = 30;
    m_maps.assign(size_t(CONST_MISSION_MAPS) * CONST_MISSION_CLIENT_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_SKILL, m_skills.data());
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    GmContextCreate();
    m_wire = std::make_unique<CharWire>();
    const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
    CharCliPlayerSet(kPlayer, kAgent, data, u"Player");
    MissionCliContext* mission = MissionCliGetContext();
    mission->playerId = kPlayer;
    mission->map = 1;
    mission->mapId = kMapId;
    m_parent = Parent("owner", 0, 0, 1024, 768);
    GmItemSplitFakeClear();
  }
  void TearDown() override {
    g_gmItemFakesEngaged = false;
    g_gmFakeActionKeyHeld = false;
    if (FrameIsValid(m_parent)) FrameDestroy(m_parent);
    m_wire.reset();
    BuffStoreClear();
    MoraleStoreClear();
    CharCliVoteSetCounts(0, 0);
    CharCliPlayerRemove(kPlayer);
    CharCliAgentForget(kAgent);
    CharCliAgentForget(kOther);
    MissionCliContext* mission = MissionCliGetContext();
    mission->playerId = 0;
    mission->map = 0;
    mission->mapId = 0;
    GmContextDestroy();
    ConstDataOverrideForTest(CONST_TABLE_SKILL, nullptr);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    LogQueueDestroy(m_log);
    if (m_clockMode != TIME_MODE_CONTEXT) TimeUseOsClock();
    UiCtlFixture::TearDown();
  }
  uint8_t* Skill(uint32_t s) { return &m_skills[size_t(s) * CONST_SKILL_BYTES]; }
  void MapWordSet(unsigned word, uint32_t value) {
    StoreU32(&m_maps[size_t(kMapId) * CONST_MISSION_CLIENT_BYTES + 4 * word], value);
  }
  FrameId Window(uint32_t styles, uint32_t agent = kAgent, Vec2 pos = {10, 10}, Vec2 size = {320, 64}) {
    const FrameId w = FrameCreate(m_parent, styles, m_nextCode++, GmEffectWindowProc, 0, u"Effects");
    FrameSetRect(w, pos, size);
    FrameSendMessage(w, GM_EFFECT_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t(agent)), nullptr);
    Update();
    return w;
  }
  // The icons in child order, as child codes.
  static std::vector<int32_t> Icons(FrameId window) {
    std::vector<int32_t> out;
    for (FrameId c = FrameGetRelative(window, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(c, FRAME_REL_NEXT_SIBLING, c))
      out.push_back(FrameGetChildCode(c));
    return out;
  }
  static GmEffectTimerForTest Timer(FrameId icon) {
    GmEffectTimerForTest t{};
    EXPECT_TRUE(GmEffectGetTimerForTest(icon, &t));
    return t;
  }
  static void Tick(FrameId icon, float seconds) {
    FrameMsgTick tick{seconds, seconds};
    FrameLookup(icon)->msg.Send(FRAME_MSG_TICK, &tick, nullptr);
  }
  static void Click(FrameId icon, uint32_t modifiers = 0) {
    FrameMsgMouse mouse{FRAME_MOUSE_BUTTON_LEFT, 0, 5, 5, 1, 1, modifiers};
    FrameLookup(icon)->msg.Send(FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
  }
  static void ActionKey(bool held) {
    g_gmItemFakesEngaged = true;
    g_gmFakeActionKeyHeld = held;
  }
  std::vector<std::string> Sent() { return Decode(m_wire->Take()); }
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    int severity = 0;
    while (const wchar* text = LogQueueNext(m_log, &severity))
      if (severity == 2 && Narrow(text).rfind("Text:", 0) != 0) lines.push_back(Narrow(text));
    return lines;
  }

  std::vector<uint8_t> m_skills, m_maps;
  std::unique_ptr<CharWire> m_wire;
  FrameId m_parent = 0;
  int32_t m_nextCode = 1;
  LogQueue* m_log = nullptr;
  uint32_t m_clockMode = 0;
};

constexpr int32_t Code(uint32_t skill) { return CTL_EFFECT_SKILL_FIRST + int32_t(skill); }

// The same skill twice: one icon, its tip at the higher rank (keys above 99
// less 100); the second instance's removal brings the rank back, the last
// removal the icon.
TEST_F(GmEffectTest, OneIconPerSkillShowsTheHighestRank) {
  const FrameId w = Window(GM_EFFECT_STYLE_HUD);
  CharCliBuffTargetAdd(kAgent, kOther, kSkillA, 5, 21);
  CharCliBuffTargetAdd(kAgent, kOther, kSkillA, 112, 22);
  EXPECT_EQ(Icons(w), (std::vector<int32_t>{Code(kSkillA)}));
  const FrameId icon = FrameGetChild(w, Code(kSkillA));
  EXPECT_EQ(Timer(icon).shownRank, 12u);
  CharCliBuffTargetRemove(kAgent, 22);
  EXPECT_EQ(Timer(icon).shownRank, 5u);
  CharCliBuffTargetRemove(kAgent, 21);
  EXPECT_TRUE(Icons(w).empty());
  // The window's agent only: another agent's buff makes nothing.
  CharCliBuffTargetAdd(kOther, kAgent, kSkillB, 1, 23);
  EXPECT_TRUE(Icons(w).empty());
  // The recent skills heard of both of the agent's effects, not the other's.
  uint32_t skill = 0;
  ASSERT_TRUE(GmHelpGuideGetRecentSkill(0, &skill));
  EXPECT_EQ(skill, kSkillA);
  EXPECT_FALSE(GmHelpGuideGetRecentSkill(1, &skill));
}

// A 10-second effect first blinks at 8 s (span 2 s), a 30-second one at 26 s
// (span capped at 4 s); the step shrinks to 0.0625 s; past the end the image
// stays dim and the ticks stop.
TEST_F(GmEffectTest, TimerBlinksTowardsTheEnd) {
  const FrameId w = Window(GM_EFFECT_STYLE_HUD);
  struct Case {
    uint32_t skill, buff;
    float seconds, firstBlink;
  };
  for (const Case& c : {Case{kSkillA, 31, 10, 8}, Case{kSkillB, 32, 30, 26}}) {
    SCOPED_TRACE(c.seconds);
    CharCliBuffTargetAddTimed(kAgent, c.skill, 1, c.buff, c.seconds);
    const FrameId icon = FrameGetChild(w, Code(c.skill));
    ASSERT_TRUE(icon);
    GmEffectTimerForTest t = Timer(icon);
    EXPECT_FLOAT_EQ(t.duration, c.seconds);
    EXPECT_FLOAT_EQ(t.nextBlink, c.firstBlink);
    EXPECT_TRUE(t.ticking);
    Tick(icon, c.firstBlink - 0.01f);
    EXPECT_FLOAT_EQ(Timer(icon).opacity, 1.0f);
    Tick(icon, 0.02f);
    t = Timer(icon);
    EXPECT_FLOAT_EQ(t.opacity, 0.25f);
    const float firstStep = std::clamp((c.seconds - c.firstBlink) * 0.125f, 0.0625f, 0.333f);
    EXPECT_FLOAT_EQ(t.nextBlink, c.firstBlink + firstStep);
    // Small ticks to the end: the steps shrink to 0.0625 s.
    float last = t.nextBlink, smallest = 1;
    while (Timer(icon).ticking) {
      Tick(icon, 0.005f);
      const float next = Timer(icon).nextBlink;
      if (next != last) smallest = std::min(smallest, next - last), last = next;
    }
    EXPECT_NEAR(smallest, 0.0625f, 1e-4f);
    EXPECT_FLOAT_EQ(Timer(icon).opacity, 0.25f);
  }
  EXPECT_FLOAT_EQ(GmEffectWarningSpan(10), 2);
  EXPECT_FLOAT_EQ(GmEffectWarningSpan(30), 4);
  EXPECT_FLOAT_EQ(GmEffectWarningSpan(15), 3);
  EXPECT_FLOAT_EQ(GmEffectBlinkStep(100, 0), 0.333f);
}

// The time already passed since the server started the buff counts; the
// 32-bit millisecond clock is compared by difference, across its wrap.
TEST_F(GmEffectTest, StartTimeCountsAcrossTheClockWrap) {
  TimeAdvance(0xFFFFFFFFu - TimeGetMs() - 999);  // 1 s before the wrap
  CharCliBuffTargetAddTimed(kAgent, kSkillA, 1, 41, 10);
  TimeAdvance(3000);  // the clock wrapped
  const FrameId w = Window(GM_EFFECT_STYLE_HUD);
  EXPECT_NEAR(Timer(FrameGetChild(w, Code(kSkillA))).duration, 7.0f, 0.01f);
}

// An extension shorter than the time left is ignored; a longer one restarts.
TEST_F(GmEffectTest, ShorterExtensionIsIgnored) {
  const FrameId w = Window(GM_EFFECT_STYLE_HUD);
  CharCliBuffTargetAddTimed(kAgent, kSkillA, 1, 51, 30);
  const FrameId icon = FrameGetChild(w, Code(kSkillA));
  Tick(icon, 5);
  CharCliBuffTargetExtendTimed(kAgent, 1, 51, 10);
  GmEffectTimerForTest t = Timer(icon);
  EXPECT_FLOAT_EQ(t.duration, 30);
  EXPECT_FLOAT_EQ(t.elapsed, 5);
  CharCliBuffTargetExtendTimed(kAgent, 107, 51, 40);
  t = Timer(icon);
  EXPECT_FLOAT_EQ(t.duration, 40);
  EXPECT_FLOAT_EQ(t.elapsed, 0);
  EXPECT_FLOAT_EQ(t.maxDuration, 40);
  EXPECT_EQ(t.shownRank, 7u);
}

TEST(GmEffectGroups, SkillTypesAsATable) {
  const uint32_t rows[][2] = {{8, 4},  {4, 5},  {22, 6},  {5, 7},  {10, 8}, {3, 9},  {19, 10},
                              {12, 11}, {6, 12}, {1, 13}, {29, 13}, {13, 13}, {0, 14}, {30, 14}};
  for (const auto& r : rows) EXPECT_EQ(GmEffectSortGroupOfSkillType(r[0]), r[1]) << r[0];
}

// Morale first, then the counter, the elite type-8 effect, then the others
// by group; a skill type without a group is logged and sorts last.
TEST_F(GmEffectTest, IconsSortByGroup) {
  const FrameId w = Window(GM_EFFECT_STYLE_HUD);
  CharCliBuffTargetAdd(kAgent, kOther, kType13, 1, 61);
  CharCliBuffTargetAdd(kAgent, kOther, kBadType, 1, 62);
  CharCliBuffTargetAdd(kAgent, kOther, kSkillA, 1, 63);
  LogLines();
  CharCliMoraleSet(kAgent, 90);
  CharCliAgentSetLink(kAgent, 4);
  CharCliBuffTargetAdd(kAgent, kOther, kElite, 1, 64);
  EXPECT_EQ(Icons(w), (std::vector<int32_t>{CTL_EFFECT_MORALE, CTL_EFFECT_COUNTER, Code(kElite), Code(kSkillA),
                                            Code(kType13), Code(kBadType)}));
  EXPECT_EQ(FrameGetUserData(FrameGetChild(w, Code(kElite))), 4u);
  EXPECT_EQ(FrameGetUserData(FrameGetChild(w, Code(kBadType))), 14u);
  // An elite effect is not a skill the help guide lists.
  uint32_t skill = 0;
  ASSERT_TRUE(GmHelpGuideGetRecentSkill(0, &skill));
  EXPECT_EQ(skill, kSkillA);
  // The bad type's line came when it was added.
  CharCliBuffTargetAdd(kOther, kAgent, kBadType, 1, 65);
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(GmEffectTest, BadSkillTypeIsLogged) {
  const FrameId w = Window(GM_EFFECT_STYLE_HUD);
  LogLines();
  CharCliBuffTargetAdd(kAgent, kOther, kBadType, 1, 62);
  EXPECT_EQ(Icons(w), (std::vector<int32_t>{Code(kBadType)}));
  EXPECT_EQ(LogLines(), (Lines{"GmEffect::ActivateEffect() ERROR: Skill type 30 could not be assigned to a sort "
                               "group. (Skill: 104) \n PLEASE REPORT THIS ERROR IN THE FORUMS!"}));
}

// A window in the right half with bit 1 clear starts at the right edge and
// fills leftwards, at the top line (y = h - cell), then the next line down.
TEST_F(GmEffectTest, LayoutFollowsTheQuadrant) {
  const FrameId w = Window(GM_EFFECT_STYLE_HUD, kAgent, {700, 500}, {100, 64});
  FrameMsgGeometry moved{};
  FrameLookup(w)->msg.Send(FRAME_MSG_GEOMETRY, &moved, nullptr);
  for (uint32_t i = 0; i < 4; ++i) CharCliBuffTargetAdd(kAgent, kOther, 200 + i, 1, 70 + i);
  Update();
  std::vector<std::pair<float, float>> at;
  for (int32_t code : Icons(w)) {
    const FrameRect r = FrameLookup(FrameGetChild(w, code))->rect.frame;
    const FrameRect p = FrameLookup(w)->rect.frame;
    at.emplace_back(r.x0 - p.x0, r.y0 - p.y0);
    EXPECT_FLOAT_EQ(r.x1 - r.x0, 32);
  }
  ASSERT_EQ(at.size(), 4u);
  // Three cells along; the first at the right, the next ones leftwards.
  EXPECT_EQ(at[0], (std::pair<float, float>{68, 32}));
  EXPECT_EQ(at[1], (std::pair<float, float>{36, 32}));
  EXPECT_EQ(at[2], (std::pair<float, float>{4, 32}));
  EXPECT_EQ(at[3], (std::pair<float, float>{68, 0}));
  // The tip placements of the flags.
  uint32_t owner = 0, tip = 0;
  GmEffectTipPlacement(1, &owner, &tip);
  EXPECT_EQ(owner, 2u | 1u);
  EXPECT_EQ(tip, 2u | 8u);
  GmEffectTipPlacement(2 | 4, &owner, &tip);
  EXPECT_EQ(owner, 4u | 8u);
  EXPECT_EQ(tip, 2u | 8u);
  // The size query of a window that is not the player's: its icons' cells.
  const FrameId sized = Window(0, kAgent, {10, 10}, {320, 64});
  Vec2 size{};
  FrameMsgMeasure m{320, 64, &size};
  FrameLookup(sized)->msg.Send(FRAME_MSG_MEASURE, &m, nullptr);
  EXPECT_EQ(size.x, 4 * 32.f);
  EXPECT_EQ(size.y, 32.f);
}

// Morale 90 shows "-10%" with the low image; 100 removes the icon. An agent
// the character client has no morale for gets none.
TEST_F(GmEffectTest, MoraleIcon) {
  const FrameId w = Window(GM_EFFECT_STYLE_HUD);
  EXPECT_TRUE(Icons(w).empty());
  CharCliMoraleSet(kAgent, 90);
  const FrameId icon = FrameGetChild(w, CTL_EFFECT_MORALE);
  ASSERT_TRUE(icon);
  TArray<wchar> coded;
  CtlTextGetCodedText(FrameGetChild(icon, GM_EFFECT_ICON_CHILD_TEXT), &coded);
  EXPECT_EQ(std::u16string(coded.Data()), std::u16string(TextEncodeParams(8, 7, u"-10%", 0)));
  EXPECT_EQ(GmEffectIconImageForTest(icon), 1u);
  CharCliMoraleSet(kAgent, 110);
  CtlTextGetCodedText(FrameGetChild(icon, GM_EFFECT_ICON_CHILD_TEXT), &coded);
  EXPECT_EQ(std::u16string(coded.Data()), std::u16string(TextEncodeParams(8, 7, u"+10%", 0)));
  EXPECT_EQ(GmEffectIconImageForTest(icon), 0u);
  EXPECT_TRUE(GmEffectImageListsExistForTest());
  CharCliMoraleSet(kAgent, 100);
  EXPECT_FALSE(FrameGetChild(w, CTL_EFFECT_MORALE));
  // The last special icon gone: its image lists are released.
  EXPECT_FALSE(GmEffectImageListsExistForTest());
}

TEST_F(GmEffectTest, CounterIconGoesAtZero) {
  CharCliAgentSetLink(kAgent, 3);
  const FrameId w = Window(GM_EFFECT_STYLE_HUD);
  const FrameId icon = FrameGetChild(w, CTL_EFFECT_COUNTER);
  ASSERT_TRUE(icon);
  TArray<wchar> coded;
  CtlTextGetCodedText(FrameGetChild(icon, GM_EFFECT_ICON_CHILD_TEXT), &coded);
  EXPECT_EQ(std::u16string(coded.Data()), std::u16string(TextEncodeParams(4, 1, 3u, 0)));
  CharCliAgentSetLink(kAgent, 0);
  EXPECT_FALSE(FrameGetChild(w, CTL_EFFECT_COUNTER));
  EXPECT_FALSE(GmEffectImageListsExistForTest());
}

// The mission icon (skill 1912): its image by the map and the completion,
// its bar and text by the tallies.
TEST_F(GmEffectTest, MissionIconByMapAndTallies) {
  const FrameId w = Window(GM_EFFECT_STYLE_HUD);
  struct Case {
    const char* what;
    uint32_t mapType, flags, completion, tally1, tally2;
    uint32_t image;
    bool bar, text;
  };
  const Case cases[] = {
      {"a map that cannot be completed", 1, 0, 2, 0, 0, 1, false, false},
      {"a mission not complete", 5, 0, 2, 0, 0, 0, false, false},
      {"tallies: bar and text", 5, 0, 2, 3, 1, 0, true, true},
      {"only reached: bar, no text", 5, 0, 2, 0, 4, 0, true, false},
      {"a tally map with tally 1", 1, 0x10000000, 2, 2, 1, 0, true, true},
      {"a tally map without tally 1", 1, 0x10000000, 2, 0, 1, 1, true, false},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MapWordSet(3, c.mapType);
    MapWordSet(4, c.flags);
    MapWordSet(28, c.completion);
    CharCliVoteSetCounts(c.tally1, c.tally2);
    if (first) {
      CharCliBuffTargetAdd(kAgent, kOther, GM_EFFECT_SKILL_MISSION, 1, 80);
      first = false;
    }
    const FrameId icon = FrameGetChild(w, CTL_EFFECT_MISSION);
    ASSERT_TRUE(icon);
    EXPECT_EQ(GmEffectIconImageForTest(icon), c.image);
    EXPECT_EQ(FrameIsShown(FrameGetChild(icon, GM_EFFECT_ICON_CHILD_BAR)), c.bar);
    EXPECT_EQ(FrameIsShown(FrameGetChild(icon, GM_EFFECT_ICON_CHILD_TEXT)), c.text);
  }
  EXPECT_FALSE(FrameGetChild(w, Code(GM_EFFECT_SKILL_MISSION)));
  const GmEffectMissionStatus status = GmEffectGetMissionStatus();
  EXPECT_FALSE(status.canComplete);
  EXPECT_TRUE(status.usesMedals);
}

// Clicks: with the action key a skill effect calls its skill (32), skill
// 2854 the target (33 {8}); an upkeep with the modifier drops its buff (39)
// and with the action key calls its source (31); the special icons call
// 33 {4, 6 or 7}. Without the key nothing is sent.
TEST_F(GmEffectTest, ClicksSendTheirRequests) {
  const FrameId w = Window(GM_EFFECT_STYLE_HUD);
  CharCliBuffTargetAdd(kAgent, kOther, kSkillA, 1, 91);
  CharCliBuffTargetAdd(kAgent, kOther, kCallSkill, 1, 92);
  CharCliBuffTargetAdd(kAgent, kOther, GM_EFFECT_SKILL_MISSION, 1, 93);
  CharCliAgentSetLink(kAgent, 2);
  CharCliMoraleSet(kAgent, 95);
  const FrameId up = Window(GM_EFFECT_STYLE_HUD | GM_EFFECT_STYLE_UPKEEP);
  CharCliBuffSourceAdd(kOther, kAgent, kSkillB, 0, 94);
  m_wire->Take();
  struct Case {
    const char* what;
    FrameId window;
    int32_t code;
    bool key;
    uint32_t modifiers;
    Lines sent;
  };
  const Case cases[] = {
      {"skill without the key", w, Code(kSkillA), false, 0, {}},
      {"skill with the key", w, Code(kSkillA), true, 0, {"32 30 100"}},
      {"skill 2854", w, Code(kCallSkill), true, 0, {"33 8 30"}},
      {"mission", w, CTL_EFFECT_MISSION, true, 0, {"33 4 30"}},
      {"counter", w, CTL_EFFECT_COUNTER, true, 0, {"33 6 30"}},
      {"morale", w, CTL_EFFECT_MORALE, true, 0, {"33 7 30"}},
      {"morale without the key", w, CTL_EFFECT_MORALE, false, 0, {}},
      // The drop (39) goes only for a controlled character, which this test
      // has none of; the modifier keeps the call away even with the key.
      {"upkeep with the modifier", up, CTL_EFFECT_UPKEEP_FIRST + 94, true, 1, {}},
      {"upkeep with the key", up, CTL_EFFECT_UPKEEP_FIRST + 94, true, 0, {"31 30 94"}},
      {"upkeep without", up, CTL_EFFECT_UPKEEP_FIRST + 94, false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FrameId icon = FrameGetChild(c.window, c.code);
    ASSERT_TRUE(icon);
    ActionKey(c.key);
    Click(icon, c.modifiers);
    EXPECT_EQ(Sent(), c.sent);
  }
}

// Records the server may send that the window cannot show: logged, left out,
// the rest goes on.
TEST_F(GmEffectTest, HostileRecordsAreRefused) {
  const FrameId w = Window(GM_EFFECT_STYLE_HUD);
  const FrameId up = Window(GM_EFFECT_STYLE_HUD | GM_EFFECT_STYLE_UPKEEP);
  LogLines();
  // A skill beyond the table on the agent, directly as the notice.
  const CharBuffTarget bad{3433, 1, 101, kOther, 0, 0};
  CharNoticeBuffTarget target{kAgent, &bad};
  FrameBroadcast(CHAR_NOTICE_BUFF_TARGET_ADD, &target, nullptr);
  // An upkeep whose buff id leaves the codes, and one of a bad skill.
  const CharBuffSource far{kSkillA, 0, 0x1000000, kOther};
  CharNoticeBuffSource source{kAgent, &far};
  FrameBroadcast(CHAR_NOTICE_BUFF_SOURCE_ADD, &source, nullptr);
  const CharBuffSource badSkill{5000, 0, 7, kOther};
  source.record = &badSkill;
  FrameBroadcast(CHAR_NOTICE_BUFF_SOURCE_ADD, &source, nullptr);
  // The same upkeep twice.
  const CharBuffSource good{kSkillA, 0, 8, kOther};
  source.record = &good;
  FrameBroadcast(CHAR_NOTICE_BUFF_SOURCE_ADD, &source, nullptr);
  FrameBroadcast(CHAR_NOTICE_BUFF_SOURCE_ADD, &source, nullptr);
  EXPECT_TRUE(Icons(w).empty());
  EXPECT_EQ(Icons(up), (std::vector<int32_t>{CTL_EFFECT_UPKEEP_FIRST + 8}));
  EXPECT_EQ(LogLines(), (Lines{"GmEffect: effect of skill 3433 (buff 101, agent 30) left out: no such skill",
                               "GmEffect: upkeep of buff 16777216 (skill 100, agent 30) left out: buff id out of range",
                               "GmEffect: upkeep of skill 5000 (buff 7, agent 30) left out: no such skill",
                               "GmEffect: upkeep of buff 8 (skill 100, agent 30) left out: its icon exists"}));
  // The upkeep's removal notice of its agent and buff removes it.
  CharNoticeBuffRemove removed{kAgent, 8};
  FrameBroadcast(CHAR_NOTICE_BUFF_SOURCE_REMOVE, &removed, nullptr);
  EXPECT_TRUE(Icons(up).empty());
}

// A new agent rebuilds the window from the client's records.
TEST_F(GmEffectTest, NewAgentRebuilds) {
  CharCliBuffTargetAdd(kOther, kAgent, kSkillA, 1, 111);
  CharCliMoraleSet(kOther, 80);
  const FrameId w = Window(GM_EFFECT_STYLE_HUD);
  EXPECT_TRUE(Icons(w).empty());
  FrameSendMessage(w, GM_EFFECT_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t(kOther)), nullptr);
  EXPECT_EQ(Icons(w), (std::vector<int32_t>{CTL_EFFECT_MORALE, Code(kSkillA)}));
  FrameSendMessage(w, GM_EFFECT_MSG_SET_AGENT, nullptr, nullptr);
  EXPECT_TRUE(Icons(w).empty());
  EXPECT_FALSE(GmEffectImageListsExistForTest());
}


// The special icons' tips: the text of the controlled character's morale and
// counter and of another agent's (with its name), rebuilt on their notice;
// preference 51 takes the tips away.
TEST_F(GmEffectTest, SpecialTipsFollowTheirNotices) {
  auto tipText = [](FrameId icon) {
    FrTipTrack(FrameLookup(icon));
    const FrameId tip = FrameGetChild(FrRelationGetRoot()->msg.m_id, -1);
    std::u16string coded;
    if (tip && FrameHasClass(tip, UiTipContentProc)) {
      TArray<wchar> text;
      FrameSendMessage(FrameGetChild(tip, UI_TIP_CHILD_TEXT), CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &text);
      if (text.Count()) coded = text.Data();
    }
    return coded;
  };
  CharCliMoraleSet(kAgent, 90);
  CharCliAgentSetLink(kAgent, 5);
  const FrameId w = Window(GM_EFFECT_STYLE_HUD);
  const FrameId morale = FrameGetChild(w, CTL_EFFECT_MORALE), counter = FrameGetChild(w, CTL_EFFECT_COUNTER);
  ASSERT_TRUE(morale && counter);
  EXPECT_EQ(tipText(morale), std::u16string(TextEncode(50503)));
  CharCliMoraleSet(kAgent, 110);  // the shown tip is rebuilt
  const FrameId tip = FrameGetChild(FrRelationGetRoot()->msg.m_id, -1);
  TArray<wchar> text;
  FrameSendMessage(FrameGetChild(tip, UI_TIP_CHILD_TEXT), CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &text);
  EXPECT_EQ(std::u16string(text.Data()), std::u16string(TextEncode(50501)));
  EXPECT_EQ(tipText(counter), std::u16string(TextEncodeParams(50499, 1, 5u, 0)));
  FrTipTrack(nullptr);
  // Another agent: its name in slot 10.
  const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
  CharCliPlayerSet(kPlayer + 1, kOther, data, u"Ann");
  CharCliMoraleSet(kOther, 80);
  const FrameId other = Window(GM_EFFECT_STYLE_HUD, kOther);
  const std::u16string otherName = CharCliAgentGetName(kOther) ? CharCliAgentGetName(kOther) : u"";
  EXPECT_EQ(tipText(FrameGetChild(other, CTL_EFFECT_MORALE)),
            std::u16string(TextEncodeParams(50502, 10, otherName.c_str(), 0)));
  FrTipTrack(nullptr);
  // Preference 51 set: no tips.
  PrefSetFlag(51, 1);
  EXPECT_EQ(tipText(morale), u"");
  FrTipTrack(nullptr);
  PrefSetFlag(51, 0);
  EXPECT_EQ(tipText(morale), std::u16string(TextEncode(50501)));
  FrTipTrack(nullptr);
  CharCliPlayerRemove(kPlayer + 1);
}


// ---- clicks over agents with views

constexpr uint32_t kPlainAgentDef = 8;
int g_plainAgent;
void IgnoreAgentNotice(const AgentNotice*) {}
void PlainAgentFactory(uint32_t, uint32_t, uint32_t, AgentNotifyProc* callback, void** instance, float*,
                       uint32_t*) {
  *callback = IgnoreAgentNotice;
  *instance = &g_plainAgent;
}
std::vector<std::string> g_selected;
uintptr_t SelectListener(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == 0x100000B1 && param) {
    const auto* words = static_cast<const uint32_t*>(param);
    g_selected.push_back(std::to_string(words[0]) + " " + std::to_string(words[1]));
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

class GmEffectWorldTest : public GmEffectTest {
 protected:
  static constexpr uint32_t kSeen = 41;  // an agent with a view; kOther has none
  void SetUp() override {
    GmEffectTest::SetUp();
    ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
    AgentDefRegister(kPlainAgentDef, PlainAgentFactory);
    float rect[4];
    MapGetRect(rect);
    AgentSetWorldRect(rect);
    AvResetForMap();
    const std::vector<uint8_t> composites = CpsTestBuild(CpsTestPlayerData(0x7200, 0x7210));
    ASSERT_TRUE(CompositeDataParse(composites.data(), unsigned(composites.size())));
    const uint32_t plain[CHAR_CLASS_DATA_WORDS] = {0, 0, 0, 0, 0, 0, 0, 5};
    CharCliClassSetData(1, plain, u"plain");
    CharTestCreateAgent(kSeen, kPlainAgentDef, 0, MakeTag("foe1"), 410.0f, 0);
    AvCreateChar(kSeen, CHAR_CLASS_MONSTER_BASE + 1);
    AgentNotifyDeliver();
    m_listener = FrameCreate(0, FRAME_STYLE_HIDDEN, 91, SelectListener, 0, u"SelectListener");
    FrameRegisterMessage(m_listener, 0x100000B1);
    g_selected.clear();
  }
  void TearDown() override {
    FrameDestroy(m_listener);
    AvSelectSetTarget(0);
    AvShutdown();
    AgentNotifyDeliver();
    for (AgentNotifyEntry& entry : AgentGetContext()->noticeRegistry)
      if (entry.callback) entry.callback = IgnoreAgentNotice;
    AgentRemoveAll(1);
    MapDestroy();
    CompositeDataFree();
    GmEffectTest::TearDown();
  }
  FrameId m_listener = 0;
};

// A skill effect selects the last source that has a view (6, or 7 with the
// modifier); an upkeep's target with a view becomes the selected target.
TEST_F(GmEffectWorldTest, ClicksSelectAgentsWithViews) {
  ASSERT_TRUE(AvValidate(kSeen));
  ASSERT_FALSE(AvValidate(kOther));
  const FrameId w = Window(GM_EFFECT_STYLE_HUD);
  CharCliBuffTargetAdd(kAgent, kSeen, kSkillA, 1, 121);
  CharCliBuffTargetAdd(kAgent, kOther, kSkillA, 5, 122);  // the last instance, no view
  const FrameId icon = FrameGetChild(w, Code(kSkillA));
  Click(icon);
  Click(icon, 1);
  EXPECT_EQ(g_selected, (Lines{"6 41", "7 41"}));
  // No instance with a view: no selection.
  g_selected.clear();
  CharCliBuffTargetAdd(kAgent, kOther, kSkillB, 1, 123);
  Click(FrameGetChild(w, Code(kSkillB)));
  EXPECT_TRUE(g_selected.empty());
  // The upkeep on the seen agent.
  const FrameId up = Window(GM_EFFECT_STYLE_HUD | GM_EFFECT_STYLE_UPKEEP);
  CharCliBuffSourceAdd(kSeen, kAgent, kSkillB, 0, 124);
  Click(FrameGetChild(up, CTL_EFFECT_UPKEEP_FIRST + 124));
  EXPECT_EQ(AvSelectGetManualTarget(), kSeen);
}

}  // namespace
