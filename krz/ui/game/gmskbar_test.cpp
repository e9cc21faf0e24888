// The skill bar on the controls' fixture: the grid, the layout and the size
// query, the edge and its art, the skill images fed from the character
// client's state and notices, placing skills, clicks, drags and drops, and a
// bar the server dropped without a notice. The character client's state is set
// through its server operations; its requests go out on the test connection.
#include "krz/ui/game/gmskbar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/account/acctcli.h"
#include "krz/account/cli/acctclipriv.h"
#include "krz/char/charcli.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclihero.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charcliskill.h"
#include "krz/char/testlib/charwire.h"
#include "krz/comm/commcli.h"
#include "krz/const/constdata.h"
#include "krz/const/construles.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/controls/skillimage.h"
#include "krz/ui/game/gmskhelpers.h"
#include "krz/ui/game/testlib/gminputfakes.h"
#include "krz/ui/game/testlib/gmitemsplitfakes.h"

namespace {

constexpr uint32_t kPlayer = 4, kAgent = 50, kHero = 60;

// A frame system message delivered to the frame as the frame system does.
void Sys(FrameId frame, uint32_t msg, void* param, void* reply) {
  FrameLookup(frame)->msg.Send(msg, param, reply);
}
constexpr uint32_t kA = 100, kB = 101, kC = 102, kElite1 = 110, kElite2 = 111;
constexpr uint32_t kLimited[4] = {120, 121, 122, 123};

// Notices the test answers or records.
struct Listened {
  uint32_t deckAgent = 0;  // the 0x1000018C answer
  uint32_t aiKeyHeld = 0;  // the 0x1000019B answer
  std::vector<uint32_t> toggled;  // 0x1000018D agents
  std::vector<std::pair<uint32_t, std::u16string>> printed;
};
Listened g_heard;
uintptr_t ListenerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case GM_SKBAR_NOTICE_QUERY_DECK:
      if (reply) *static_cast<uint32_t*>(reply) = g_heard.deckAgent;
      return 0;
    case GM_SKBAR_NOTICE_QUERY_AI_KEY:
      if (reply) *static_cast<uint32_t*>(reply) = g_heard.aiKeyHeld;
      return 0;
    case GM_SKBAR_NOTICE_TOGGLE_DECK:
      g_heard.toggled.push_back(*static_cast<const uint32_t*>(param));
      return 0;
    case COMM_NOTICE_PRINT: {
      const auto* print = static_cast<const CommNoticePrint*>(param);
      g_heard.printed.push_back({print->channel, print->coded});
      return 0;
    }
    default:
      return FrameDefProc(hdr, param, reply);
  }
}

// The character requests as "id word word ...".
std::vector<std::string> Decode(const std::vector<uint8_t>& bytes) {
  struct Shape {
    uint32_t id;
    std::vector<unsigned> widths;
  };
  const Shape shapes[] = {{90, {4, 4, 4, 4}}, {92, {4, 4, 4, 4, 4}}, {93, {4, 4, 4, 4}},
                          {23, {4, 4}},       {26, {4, 4, 4, 4}},    {27, {4, 4, 4}},
                          {33, {1, 4}}};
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

class GmSkBarTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    LogMsgOnceForgetForTest();
    g_heard = {};
    m_skills.assign(size_t(CONST_SKILLS) * CONST_SKILL_BYTES, 0);
    m_maps.assign(size_t(CONST_MISSION_MAPS) * CONST_MISSION_CLIENT_BYTES, 0);
    for (uint32_t s = 0; s < CONST_SKILLS; ++s) {
      Rec(s)[CONST_SKILL_TITLE_BYTE] = CONST_SKILL_TITLE_NONE;
      Rec(s)[CONST_SKILL_ATTRIBUTE_BYTE] = CONST_SKILL_ATTRIBUTE_NONE;
      Rec(s)[CONST_SKILL_TYPE_BYTE] = 17;
      StoreU32(Rec(s) + CONST_SKILL_LINKED_BYTE, CONST_SKILL_LINKED_NONE);
      StoreU32(Rec(s) + CONST_SKILL_NAME_BYTE, 50000 + s);
    }
    for (uint32_t s : {kElite1, kElite2}) StoreU32(Rec(s) + CONST_SKILL_FLAGS_BYTE, SKILLFLAG_ELITE);
    for (uint32_t s : kLimited) StoreU32(Rec(s) + CONST_SKILL_FLAGS_BYTE, SKILLFLAG_PVP_LIMITED);
    ConstDataOverrideForTest(CONST_TABLE_SKILL, m_skills.data());
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    m_wire = std::make_unique<CharWire>();
    m_listener = FrameCreate(0, FRAME_STYLE_HIDDEN, 90, ListenerProc, 0, u"SkBarListener");
    for (uint32_t notice : {uint32_t(GM_SKBAR_NOTICE_QUERY_DECK), uint32_t(GM_SKBAR_NOTICE_QUERY_AI_KEY),
                            uint32_t(GM_SKBAR_NOTICE_TOGGLE_DECK), COMM_NOTICE_PRINT})
      FrameRegisterMessage(m_listener, notice);
    SetMap(1);
    CharSkillStoreClear(CharCliGetContext());
    HeroStoreClear(CharCliGetContext());
    const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
    CharCliPlayerSet(kPlayer, kAgent, data, u"Player");
    MissionCliGetContext()->playerId = kPlayer;
    m_parent = Parent("owner", 0, 0, 1024, 768);
  }
  void TearDown() override {
    GmInputFakeReset();
    if (m_bar && FrameIsValid(m_bar)) FrameDestroy(m_bar);
    FrameDestroy(m_listener);
    m_wire.reset();
    CharSkillStoreClear(CharCliGetContext());
    HeroStoreClear(CharCliGetContext());
    MissionCliGetContext()->playerId = 0;
    SetMap(1);
    PrefSetValue(34, 0);
    PrefSetFlag(52, 0);
    ConstDataOverrideForTest(CONST_TABLE_SKILL, nullptr);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlFixture::TearDown();
  }
  uint8_t* Rec(uint32_t skill) { return &m_skills[size_t(skill) * CONST_SKILL_BYTES]; }
  static void SetMap(uint32_t kind, uint32_t mapId = 0) {
    MissionCliGetContext()->map = kind;
    MissionCliGetContext()->mapId = mapId;
  }
  // The bar as the server loads it: a new one, or (create 0) the same keys
  // keeping their state.
  static void Load(uint32_t agent, std::vector<uint32_t> skills, uint32_t create = 1) {
    skills.resize(CHAR_SKILL_HOTKEYS, 0);
    const std::vector<uint32_t> copies(CHAR_SKILL_HOTKEYS, 0);
    HotKeyLoad(agent, CHAR_SKILL_HOTKEYS, skills.data(), copies.data(), create);
  }
  // The player owns one copy of each listed skill.
  static void Own(std::vector<uint32_t> skills) {
    uint32_t words[8] = {};
    for (uint32_t s : skills) words[s / 32] |= 1u << (s % 32);
    SkillInventorySetOwned(8, words);
  }
  FrameId Bar(uint32_t styles, uint32_t agent, float w = 400, float h = 50) {
    m_bar = FrameCreate(m_parent, styles, 101, GmSkBarProc, 0, nullptr);
    FrameSetRect(m_bar, {100, 10}, {w, h});
    FrameSendMessage(m_bar, GM_SKBAR_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t(agent)), nullptr);
    Update();
    return m_bar;
  }
  FrameId Slot(uint32_t i) const { return FrameGetChild(m_bar, int32_t(i)); }
  SkillImageState Image(uint32_t i) const {
    SkillImageState state;
    EXPECT_TRUE(SkillImageGetStateForTest(FrameGetChild(Slot(i), GM_SKSLOT_CHILD_IMAGE), &state));
    return state;
  }
  void Click(uint32_t i) {
    FrameMsgMouse mouse{FRAME_MOUSE_BUTTON_LEFT, 0, 5, 5, 1, 1, 0};
    Sys(Slot(i), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
  }
  int32_t DragOver(uint32_t i, const SkillDragData& data) {
    int32_t result = -1;
    FrameMsgDrag drag{5, 5, MOUSE_OP_DRAG_SKILL, &data, 0, &result, 0, 0};
    Sys(Slot(i), FRAME_MSG_DRAG_OVER, &drag, nullptr);
    return result;
  }
  void Drop(uint32_t i, const SkillDragData& data) {
    int32_t result = 0;
    FrameMsgDrag drag{5, 5, MOUSE_OP_DRAG_SKILL, &data, 0, &result, 0, 0};
    Sys(Slot(i), FRAME_MSG_DRAG_DROP, &drag, nullptr);
  }
  std::vector<std::string> Sent() { return Decode(m_wire->Take()); }
  std::vector<uint32_t> BarSkills(uint32_t agent) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
      uint32_t skill = 0, copy = 0;
      CharCliSkillBarGetSlot(agent, i, &skill, &copy);
      out.push_back(skill);
    }
    return out;
  }

  std::vector<uint8_t> m_skills, m_maps;
  std::unique_ptr<CharWire> m_wire;
  FrameId m_listener = 0, m_parent = 0, m_bar = 0;
};

// ---- the grid, the layout and the edge

TEST(GmSkBarGrid, ColumnsRowsAndCell) {
  struct Case {
    float w, h;
    bool single;
    uint32_t columns, rows;
    float cell;
  } cases[] = {
      {400, 50, false, 8, 1, 50},  {100, 100, false, 2, 4, 25}, {100, 320, false, 1, 8, 40},
      {100, 0, false, 8, 1, 0},    {200, 100, true, 8, 1, 25},  {800, 50, true, 8, 1, 50},
      {200, 100, false, 4, 2, 50},
  };
  for (const Case& c : cases) {
    const GmSkBarGrid g = SkillBarComputeGrid(c.w, c.h, c.single);
    EXPECT_EQ(g.columns, c.columns) << c.w << "x" << c.h;
    EXPECT_EQ(g.rows, c.rows) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(g.cell, c.cell) << c.w << "x" << c.h;
  }
}

TEST_F(GmSkBarTest, LayoutPlacesSlotsRowByRowFromTheTopAndSnapsTheSize) {
  Load(kAgent, {});
  Bar(0, kAgent, 100, 100);
  for (uint32_t i = 0; i < 8; ++i) {
    Vec2 pos{}, size{}, parent{};
    uint32_t flags = 0;
    FrameGetGeometry(Slot(i), &pos, &size, &parent, &flags);
    EXPECT_FLOAT_EQ(pos.x, 25.0f * float(i % 2)) << i;
    EXPECT_FLOAT_EQ(pos.y, 75.0f - 25.0f * float(i / 2)) << i;
    EXPECT_FLOAT_EQ(size.x, 25) << i;
  }
  Vec2 result{};
  FrameMsgMeasure measure{110, 100, &result};
  Sys(m_bar, FRAME_MSG_MEASURE, &measure, nullptr);
  EXPECT_FLOAT_EQ(result.x, 50);   // 2 x 25
  EXPECT_FLOAT_EQ(result.y, 100);  // 4 x 25
  Vec2 icon{};
  FrameSendMessage(m_bar, GM_SKBAR_MSG_GET_ICON_SIZE, nullptr, &icon);
  EXPECT_FLOAT_EQ(icon.x, 25);
}

TEST_F(GmSkBarTest, EdgeFromThePositionInEachQuadrantAndTheTypeFromTheMap) {
  Load(kAgent, {});
  Bar(0, kAgent);
  uint32_t edge = 9, type = 9;
  ASSERT_TRUE(GmSkBarGetMode(m_bar, &edge, &type));
  EXPECT_EQ(edge, 0u);
  EXPECT_EQ(type, 0u);  // a game map: locked
  struct Case {
    FrameMsgGeometry g;
    uint32_t edge;
  } cases[] = {
      {{100, 10, 400, 50, 1024, 768}, 0},  {{100, 700, 400, 50, 1024, 768}, 3},
      {{10, 100, 50, 400, 1024, 768}, 1},  {{960, 100, 50, 400, 1024, 768}, 2},
  };
  for (const Case& c : cases) {
    FrameMsgGeometry g = c.g;
    Sys(m_bar, FRAME_MSG_GEOMETRY, &g, nullptr);
    ASSERT_TRUE(GmSkBarGetMode(m_bar, &edge, &type));
    EXPECT_EQ(edge, c.edge) << c.g.x << "," << c.g.y;
  }
  FrameDestroy(m_bar);
  SetMap(0);
  Bar(0, kAgent);
  ASSERT_TRUE(GmSkBarGetMode(m_bar, &edge, &type));
  EXPECT_EQ(type, 1u);  // an outpost: unlocked
  // The art rows: the right edge mirrors the left's art horizontally and its
  // tips stand to the left; the top mirrors the bottom vertically.
  EXPECT_EQ(GmSkBarGetArt(1, 2).fileId, 143024u);
  EXPECT_TRUE(GmSkBarGetArt(1, 2).mirrorH);
  EXPECT_FLOAT_EQ(GmSkBarGetArt(1, 2).tipX, -18);
  EXPECT_EQ(GmSkBarGetArt(0, 3).fileId, 143021u);
  EXPECT_TRUE(GmSkBarGetArt(0, 3).mirrorV);
  EXPECT_EQ(GmSkBarGetArt(0, 0).tipOwner, 10u);
  EXPECT_EQ(GmSkBarGetArt(0, 0).tipTip, 3u);
}

// ---- the skill images

TEST_F(GmSkBarTest, ImagesFollowTheClientsStateAndNotices) {
  StoreU32(Rec(kA) + CONST_SKILL_RECHARGE_BYTE, 20);
  StoreU32(Rec(kB) + CONST_SKILL_RECHARGE_BYTE, CONST_SKILL_RECHARGE_NONE);
  Rec(kA)[CONST_SKILL_ADRENALINE_BYTE] = 75;
  Load(kAgent, {kA, kB, kC});
  Bar(SKILL_BAR_STYLE_USABLE, kAgent);
  EXPECT_EQ(Image(0).skill, kA);
  EXPECT_EQ(Image(1).skill, kB);
  EXPECT_EQ(Image(3).skill, 0u);
  EXPECT_TRUE(Image(0).usable);
  EXPECT_FALSE(Image(3).usable);
  EXPECT_TRUE(Image(0).hasAdrenaline);
  EXPECT_EQ(Image(0).adrenaline.cost, 75u);
  EXPECT_FALSE(Image(3).hasAdrenaline);
  // 0x1000005b, 0x1000005c, 0x1000005a.
  SkillPendingAdd(kAgent, kA, 0);
  EXPECT_TRUE(Image(0).usePending);
  EXPECT_FALSE(Image(1).usePending);
  HotKeySetCasting(kAgent, kB, 0);
  EXPECT_TRUE(Image(1).activating);
  HotKeySetFlag(kAgent, 2, 1);
  EXPECT_TRUE(Image(2).disabled);
  EXPECT_FALSE(Image(0).disabled);
  // 0x1000005d: the server's seconds as sent.
  SkillRechargeStart(kAgent, kA, 0, 30);
  EXPECT_FLOAT_EQ(Image(0).recharge.remaining, 30);
  SkillDisable(kAgent, kC, 0);
  EXPECT_TRUE(std::isinf(Image(2).recharge.remaining));
  // 0x1000005e re-reads: a recharge longer than the skill's own total shows
  // itself as the total; an endless one shows infinity; the skill's own
  // total when longer.
  StoreU32(Rec(kA) + CONST_SKILL_RECHARGE_BYTE, 45);
  SkillRechargeStart(kAgent, kB, 0, 12);
  Load(kAgent, {kA, kB, kC}, 0);
  EXPECT_GT(Image(0).recharge.remaining, 25.0f);
  EXPECT_FLOAT_EQ(Image(0).recharge.total, 45);
  EXPECT_FLOAT_EQ(Image(1).recharge.total, Image(1).recharge.remaining);  // own recharge none
  // 0x10000058 reaches the image as the adrenaline timer.
  CharNoticeAdrenalineGain gain{kAgent, 25};
  FrameBroadcast(CHAR_NOTICE_ADRENALINE_GAIN, &gain, nullptr);
  EXPECT_EQ(Image(0).adrenalineTimer, 25u);
  // A hint at slot 6 + n flashes slot n of the controlled character.
  uint32_t hint = 6 + 1;
  const uint32_t before = Image(1).flashes;
  FrameBroadcast(GM_SKBAR_NOTICE_HINT, &hint, nullptr);
  EXPECT_EQ(Image(1).flashes, before + 1);
  // A changed skill on a game map flashes.
  const uint32_t flashes = Image(4).flashes;
  HotKeyAssign(kAgent, 4, kC, 1);
  EXPECT_EQ(Image(4).skill, kC);
  EXPECT_EQ(Image(4).flashes, flashes + 1);
}

TEST_F(GmSkBarTest, DroppedBarWithoutANoticeLogsOnceAndRereads) {
  Load(kAgent, {kA, kB});
  Bar(0, kAgent);
  EXPECT_EQ(Image(0).skill, kA);
  LogCapture log;
  HotKeyStateRemove(kAgent);  // 0xF7: no notice
  PrefSetFlag(52, 1);         // a preference notice reaches the slots
  EXPECT_EQ(Image(0).skill, 0u);
  EXPECT_EQ(Image(1).skill, 0u);
  EXPECT_EQ(log.Count(u"GmSkSlot: slot 0 of agent 50 out of step"), 1u);
  PrefSetFlag(52, 0);
  EXPECT_EQ(log.Count(u"GmSkSlot: slot 0 of agent 50 out of step"), 1u);
}

// ---- placing skills

TEST_F(GmSkBarTest, PlacingSkillsFromOutsideTheBar) {
  SetMap(0);
  Own({kA, kB, kC, kElite1, kElite2, kLimited[0], kLimited[1], kLimited[2], kLimited[3]});
  struct Case {
    const char* name;
    std::vector<uint32_t> bar;
    uint32_t slot, skill;
    std::vector<uint32_t> after;
    bool printed;
  } cases[] = {
      {"into an empty bar", {}, 2, kA, {0, 0, kA, 0, 0, 0, 0, 0}, false},
      {"a second elite empties the first", {kElite1, kB}, 3, kElite2, {0, kB, 0, kElite2, 0, 0, 0, 0}, false},
      {"one owned copy moves", {kA, kB}, 5, kA, {0, kB, 0, 0, 0, kA, 0, 0}, false},
      {"a fourth limited skill empties one",
       {kLimited[0], kLimited[1], kLimited[2]}, 6, kLimited[3],
       {0, kLimited[1], kLimited[2], 0, 0, 0, kLimited[3], 0}, true},
      {"an unowned skill is not placed", {kA}, 1, 130, {kA, 0, 0, 0, 0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    Load(kAgent, c.bar);
    if (m_bar) FrameDestroy(m_bar);
    Bar(SKILL_BAR_STYLE_USABLE, kAgent);
    g_heard.printed.clear();
    Drop(c.slot, {c.skill, kAgent, CHAR_SKILL_BAR_SLOTS});
    Update();
    EXPECT_EQ(BarSkills(kAgent), c.after) << c.name;
    EXPECT_EQ(Image(c.slot).skill, c.after[c.slot]) << c.name;
    EXPECT_EQ(!g_heard.printed.empty(), c.printed) << c.name;
    if (c.printed) {
      // The third limited skill counted from slot 7 down is slot 0's.
      const std::u16string name = TextEncode(50000 + kLimited[0]);
      EXPECT_EQ(g_heard.printed[0].first, 10u);
      EXPECT_EQ(g_heard.printed[0].second, std::u16string(TextEncodeParams(72196, 1, 3, 10, name.c_str(), 0)));
    }
    m_wire->Take();
  }
  // The requests: message 90 per change.
  Load(kAgent, {kA});
  Drop(4, {kB, kAgent, CHAR_SKILL_BAR_SLOTS});
  EXPECT_EQ(Sent(), (std::vector<std::string>{"90 50 4 101 0"}));
}

TEST_F(GmSkBarTest, AllSkillsAndSealedDeckMapsAndHeroes) {
  SetMap(0, 723);  // every skill allowed: one copy of any
  Load(kAgent, {});
  Bar(0, kAgent);
  Drop(0, {kA, kAgent, CHAR_SKILL_BAR_SLOTS});
  EXPECT_EQ(BarSkills(kAgent)[0], kA);
  // A sealed-deck map with a seed: only the deck's skills.
  std::vector<uint8_t> pools(size_t(CONST_SEALED_POOLS) * CONST_SEALED_POOL_BYTES, 0);
  StoreU32(pools.data(), 2);
  StoreU32(pools.data() + 4, kB);
  StoreU32(pools.data() + 8, kC);
  ConstDataOverrideForTest(CONST_TABLE_SEALED_POOL, pools.data());
  SetMap(0, 796);
  PrefSetValue(34, 77);
  const bool bHeld = ConstSealedDeckContainsSkill(kB, 77, 0, false);
  Drop(1, {kB, kAgent, CHAR_SKILL_BAR_SLOTS});
  Drop(2, {kC, kAgent, CHAR_SKILL_BAR_SLOTS});
  EXPECT_EQ(BarSkills(kAgent)[1], bHeld ? kB : 0u);
  EXPECT_EQ(BarSkills(kAgent)[2], bHeld ? 0u : kC);
  ConstDataOverrideForTest(CONST_TABLE_SEALED_POOL, nullptr);
  // A hero takes the account's unlocked skills.
  FrameDestroy(m_bar);
  SetMap(0);
  HeroDataAdd(2, CharHeroMsgData{});
  HeroActivate(2, kHero, 0, 0);
  Load(kHero, {});
  Bar(0, kHero);
  AccountCliGetContext()->skillUnlocks.SetBit(kA);
  Drop(0, {kA, kHero, CHAR_SKILL_BAR_SLOTS});
  Drop(1, {kB, kHero, CHAR_SKILL_BAR_SLOTS});
  EXPECT_EQ(BarSkills(kHero)[0], kA);
  EXPECT_EQ(BarSkills(kHero)[1], 0u);
  AccountCliGetContext()->skillUnlocks.ClearBit(kA);
}

// ---- clicks

TEST_F(GmSkBarTest, OutpostBarOpensTheDeckBuilderAndDarkensWhileItIsOpen) {
  SetMap(0);
  Load(kAgent, {kA});
  Bar(SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON | SKILL_BAR_STYLE_USABLE, kAgent);
  Click(0);
  EXPECT_EQ(g_heard.toggled, std::vector<uint32_t>{kAgent});
  uint32_t deck = kAgent;
  FrameBroadcast(GM_SKBAR_NOTICE_DECK_AGENT, &deck, nullptr);
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_TRUE(FrameGetChild(Slot(i), GM_SKSLOT_CHILD_DARKENER)) << i;
    EXPECT_TRUE(Image(i).desaturated) << i;
  }
  deck = 0;
  FrameBroadcast(GM_SKBAR_NOTICE_DECK_AGENT, &deck, nullptr);
  EXPECT_FALSE(FrameGetChild(Slot(0), GM_SKSLOT_CHILD_DARKENER));
  EXPECT_FALSE(Image(0).desaturated);
  // A bar made while the deck builder is open darkens at once.
  FrameDestroy(m_bar);
  g_heard.deckAgent = kAgent;
  Bar(SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON, kAgent);
  EXPECT_TRUE(FrameGetChild(Slot(3), GM_SKSLOT_CHILD_DARKENER));
}

TEST_F(GmSkBarTest, ClicksUseCancelToggleAndCallTargets) {
  HeroDataAdd(2, CharHeroMsgData{});
  HeroActivate(2, kHero, 0, 0);
  Load(kAgent, {kA, kB});
  Load(kHero, {kA, kB});
  GmInputFakeReset();
  // The player's slot on a game map uses the skill.
  Bar(SKILL_BAR_STYLE_USABLE, kAgent);
  GmInputFakeEngage(true);
  Click(1);
  Click(3);  // empty: nothing
  EXPECT_EQ(GmInputFakeTake(), std::vector<std::string>{"skill.use 50 1"});
  GmInputFakeEngage(false);
  FrameDestroy(m_bar);
  // A hero's slots: the activating one cancels (27), another uses (26); with
  // key action 208 held a slot toggles (23).
  Bar(SKILL_BAR_STYLE_USABLE, kHero);
  HotKeySetCasting(kHero, kA, 0);
  m_wire->Take();
  Click(0);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"27 60 100 0"}));
  GmInputFakeEngage(true);
  Click(1);
  EXPECT_EQ(GmInputFakeTake(), std::vector<std::string>{"hotkey.use 60 1 0"});
  g_heard.aiKeyHeld = 1;
  Click(1);
  EXPECT_EQ(GmInputFakeTake(), std::vector<std::string>{"hotkey.toggle 60 1"});
  GmInputFakeEngage(false);
}

// ---- drags

TEST_F(GmSkBarTest, DragsBetweenSlotsAndFromLists) {
  Load(kAgent, {kA, kB});
  Bar(SKILL_BAR_STYLE_USABLE, kAgent);
  // Away from an outpost a skill from a list is refused; one from a slot is taken.
  EXPECT_EQ(DragOver(3, {kC, kAgent, CHAR_SKILL_BAR_SLOTS}), SKILL_DROP_REFUSE);
  EXPECT_EQ(DragOver(3, {kA, kAgent, 0}), SKILL_DROP_PLACE);
  EXPECT_TRUE(Image(3).dropTarget);
  Sys(Slot(3), FRAME_MSG_DRAG_TARGET, nullptr, nullptr);
  EXPECT_FALSE(Image(3).dropTarget);
  EXPECT_EQ(DragOver(0, {kA, kAgent, 1}), SKILL_DROP_REFUSE);  // the same skill
  EXPECT_EQ(DragOver(3, {kA, 77, 0}), SKILL_DROP_REFUSE);      // another agent
  // A swap onto a filled slot (92) and a move onto an empty one (93).
  m_wire->Take();
  Drop(1, {kA, kAgent, 0});
  EXPECT_EQ(Sent(), (std::vector<std::string>{"92 50 100 0 101 0"}));
  EXPECT_EQ(BarSkills(kAgent)[0], kB);
  Drop(5, {kA, kAgent, 1});
  EXPECT_EQ(Sent(), (std::vector<std::string>{"93 50 100 0 5"}));
  // A stale source slot is ignored.
  Drop(6, {kC, kAgent, 0});
  EXPECT_TRUE(Sent().empty());
  // Drop effect 5 at the drag's end empties the source slot (in an outpost).
  SetMap(0);
  FrameMsgDrag end{0, 0, MOUSE_OP_DRAG_SKILL, nullptr, SKILL_DROP_REMOVE, nullptr, 0, 0};
  Sys(Slot(0), FRAME_MSG_DRAG_END, &end, nullptr);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"90 50 0 0 0"}));
  EXPECT_EQ(BarSkills(kAgent)[0], 0u);
}

TEST_F(GmSkBarTest, ActionKeyInAnOutpostCallsTheTarget) {
  SetMap(0);
  Load(kAgent, {kA});
  Bar(SKILL_BAR_STYLE_USABLE, kAgent);
  GmInputFakeReset();
  GmInputFakeEngage(true);
  g_gmItemFakesEngaged = true;
  g_gmFakeActionKeyHeld = true;
  Click(0);
  g_gmFakeActionKeyHeld = false;
  g_gmItemFakesEngaged = false;
  EXPECT_EQ(GmInputFakeTake(), std::vector<std::string>{"send.calltarget 9 50"});
  GmInputFakeEngage(false);
}

}  // namespace
