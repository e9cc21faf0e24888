// The agent status control and the target window on the controls' fixture
// over a world of character views: the bar records' conversion (with the
// server's out-of-range numbers), the bar messages and their order, the
// measure, the name colours, the selection rules, the clicks and their
// calls, the presence tracking, the ready mark, and the target window's
// visibility, fade, tint and clear button.
#include "krz/ui/game/gmagentstatus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/types.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentpriv.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlprogress.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frkeyremap.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/map/mapapi.h"
#include "engine/text/text.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/avnotice.h"
#include "krz/agentview/avselect.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/testlib/charagents.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/const/constdata.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/party/cli/pyclipriv.h"
#include "krz/party/partycli.h"
#include "krz/party/partynotice.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictlprogress.h"
#include "krz/ui/game/gmagentdoll.h"
#include "krz/ui/game/gmagentselection.h"
#include "krz/ui/game/gmview.h"
#include "krz/ui/game/testlib/gminputfakes.h"
#include "platform/window/desktop.h"
#include "platform/window/window.h"

namespace {

using Lines = std::vector<std::string>;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ------------------------------------------------------------ bar records

struct BarCase {
  const char* what;
  AvCharBarRecord record;  // fraction, maximum, rate, cap, flags
  float unit;
  uint32_t minimum;
  float scale;
  bool barMode;
  GmAgentStatusBarValues want;  // value, cap, pips, number shown, number
};

const BarCase kBarCases[] = {
    {"health 0.575 x 480", {0.575f, 480, 0, 1, 0}, 2, 1, 0, true, {1178, 2048, 0, true, 276}},
    {"dead: number and pips 0", {0, 5000, 0, 1, 0x10}, 2, 1, 0, true, {0, 2048, 0, true, 0}},
    {"energy regeneration", {0.5f, 30, 0.022f, 1, 0}, 0.33f, 0, 0, true, {1024, 2048, 2, true, 15}},
    {"health degeneration", {1, 500, -0.008f, 1, 0}, 2, 1, 0, true, {2048, 2048, -2, true, 500}},
    {"minimum number 1", {0.0001f, 100, 0, 1, 0}, 2, 1, 0, true, {0, 2048, 0, true, 1}},
    {"fraction above the cap", {0.9f, 100, 0, 0.5f, 0}, 2, 1, 0, true, {1024, 1024, 0, true, 50}},
    {"scale 0.8", {0.5f, 100, 0, 0.5f, 0}, 2, 1, 0.8f, true, {819, 1638, 0, true, 50}},
    {"outside bar mode: no text, no pips", {0.5f, 100, 1, 1, 0}, 2, 1, 0, false, {1024, 2048, 0, false, 0}},
    // The server's numbers out of range.
    {"NaN everywhere", {kNaN, 100, kNaN, kNaN, 0}, 2, 1, 0, true, {0, 0, 0, true, 1}},
    {"maximum 0xFFFFFFFF", {1, 0xFFFFFFFFu, 1e30f, 1, 0}, 0.33f, 0, 0, true,
     {2048, 2048, INT32_MAX, true, 0xFFFFFFFFu}},
    {"negative rate past the range", {1, 0xFFFFFFFFu, -1e30f, 1, 0}, 2, 1, 0, true,
     {2048, 2048, INT32_MIN, true, 0xFFFFFFFFu}},
    {"fraction and cap past 0..1", {7, 10, 0, 3, 0}, 2, 1, 0, true, {2048, 2048, 0, true, 10}},
    {"negative fraction", {-2, 10, 0, 1, 0}, 2, 1, 0, true, {0, 2048, 0, true, 1}},
    {"NaN scale counts as none", {0.5f, 10, 0, 1, 0}, 2, 1, kNaN, true, {1024, 2048, 0, true, 5}},
    {"pip unit 0", {0.5f, 10, 3, 1, 0}, 0, 1, 0, true, {1024, 2048, 0, true, 5}},
};

TEST(GmAgentStatusBar, RecordsBecomeBarValues) {
  for (const BarCase& c : kBarCases) {
    SCOPED_TRACE(c.what);
    const GmAgentStatusBarValues v =
        GmAgentStatusBarCompute(c.record, c.unit, c.minimum, c.scale, c.barMode);
    EXPECT_EQ(v.value, c.want.value);
    EXPECT_EQ(v.cap, c.want.cap);
    EXPECT_EQ(v.pips, c.want.pips);
    EXPECT_EQ(v.hasNumber, c.want.hasNumber);
    EXPECT_EQ(v.number, c.want.number);
  }
}

// A frame that records the bar messages as "id value" (the text as its
// number string, "none" for null).
Lines g_barMsgs;
uintptr_t BarRecorder(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId >= 70 && hdr->msgId < 0x10000000) {
    std::string line = std::to_string(hdr->msgId) + " ";
    if (hdr->msgId == CTL_PROGRESS_MSG_SET_CODED_TEXT)
      line += param ? std::string("text") : std::string("none");
    else
      line += std::to_string(int64_t(intptr_t(reinterpret_cast<uintptr_t>(param))));
    if (hdr->msgId == CTL_PROGRESS_MSG_SET_CODED_TEXT && param) {
      const std::u16string coded(static_cast<const wchar*>(param));
      EXPECT_EQ(coded, std::u16string(TextEncodeParams(4, 1, 276u, 0)));
    }
    g_barMsgs.push_back(line);
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

// ------------------------------------------------------------ the world

constexpr uint32_t kPlainAgentDef = 8;
int g_plainAgent;
void IgnoreAgentNotice(const AgentNotice*) {}
void PlainAgentFactory(uint32_t, uint32_t, uint32_t, AgentNotifyProc* callback, void** instance,
                       float*, uint32_t*) {
  *callback = IgnoreAgentNotice;
  *instance = &g_plainAgent;
}

// Selections broadcast and notifications to the owner.
Lines g_heard;
uintptr_t ListenerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if ((hdr->msgId == 0x100000B1 || hdr->msgId == 0x100000B2) && param) {
    const auto* select = static_cast<const UiMsgGameSelect*>(param);
    g_heard.push_back(std::string(hdr->msgId == 0x100000B1 ? "agent " : "player ") +
                      std::to_string(select->id) + " " + std::to_string(select->flags));
    return 0;
  }
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    g_heard.push_back("notify " + std::to_string(n->code) + " " + std::to_string(n->value1));
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

// The name row's colours as the control sends them.
std::vector<uint32_t> g_nameColors;
uintptr_t NameColorRecorder(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == GM_AGENT_LABEL_MSG_SET_HOVER_COLOR && param)
    g_nameColors.push_back(*static_cast<const uint32_t*>(param));
  return FrameDefProc(hdr, param, reply);
}

constexpr uint32_t kMapId = 7;
constexpr uint32_t kFoe = 40, kFriend = 41, kPlayerAgent = 42, kNoView = 45, kPlayer = 8,
                   kOwnPlayer = 3;
constexpr uint32_t kFoeTeam = MakeTag("foe1"), kNoneTeam = MakeTag("cnon");

class GmAgentStatusTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    LogMsgOnceForgetForTest();
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    SetMap(1);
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
    const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
    CharCliPlayerSet(kPlayer, kPlayerAgent, data, u"Ann");
    MissionCliGetContext()->playerId = kOwnPlayer;
    for (uint32_t agent : {kFoe, kFriend, kPlayerAgent}) {
      CharTestCreateAgent(agent, kPlainAgentDef, 0, agent == kFriend ? kNoneTeam : kFoeTeam,
                          10.0f * float(agent), 0);
      if (agent == kPlayerAgent)
        AvCreatePlayerChar(agent, CHAR_CLASS_MONSTER_BASE + 1, kPlayer);
      else
        AvCreateChar(agent, CHAR_CLASS_MONSTER_BASE + 1);
    }
    AgentNotifyDeliver();
    m_party.partyId = 5;
    m_party.players.Add(PartyPlayerEntry{kOwnPlayer, 0, 0});
    m_party.players.Add(PartyPlayerEntry{kPlayer, 0, 0});
    PartyCliGetContext()->state.own = &m_party;
    m_owner = FrameCreate(Parent("owner", 0, 0, 1024, 768), 0, 1, ListenerProc, 0, u"Owner");
    FrameSetRect(m_owner, {0, 0}, {1024, 768});
    FrameRegisterMessage(m_owner, 0x100000B1);
    FrameRegisterMessage(m_owner, 0x100000B2);
    g_heard.clear();
    g_nameColors.clear();
    g_barMsgs.clear();
    GmInputFakeReset();
  }
  void TearDown() override {
    GmInputFakeReset();
    if (FrameIsValid(m_owner)) FrameDestroy(m_owner);
    PartyCliGetContext()->state.own = nullptr;
    AvSelectSetTarget(0);
    AvShutdown();
    AgentNotifyDeliver();
    for (AgentNotifyEntry& entry : AgentGetContext()->noticeRegistry)
      if (entry.callback) entry.callback = IgnoreAgentNotice;
    AgentRemoveAll(1);
    MapDestroy();
    CompositeDataFree();
    CharCliPlayerRemove(kPlayer);
    MissionCliContext* mission = MissionCliGetContext();
    mission->playerFlags = 0;
    mission->playerId = 0;
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlFixture::TearDown();
  }
  void SetMap(uint32_t kind, uint32_t flags = 0) {
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = kind;
    mission->mapId = mission->ownMapId = kMapId;
    std::memcpy(&m_maps[size_t{kMapId} * CONST_MISSION_CLIENT_BYTES + 4 * 4], &flags, 4);
  }
  FrameId Status(uint32_t styles, uint32_t agent, float w = 200, float h = 40) {
    const FrameId s = FrameCreate(m_owner, styles, m_nextCode++, GmAgentStatusProc, agent, nullptr);
    FrameSetRect(s, {10, 10}, {w, h});
    if (const FrameId name = FrameGetChild(s, AGENT_STATUS_CHILD_NAME)) {
      // The colour as made is sent again to the recorder.
      FrameAddClass(name, NameColorRecorder, 0);
      Msg(s, AGENT_STATUS_MSG_SET_AGENT, agent);
    }
    Step();
    return s;
  }
  static void Msg(FrameId frame, uint32_t msg, uintptr_t value) {
    FrameSendMessage(frame, msg, reinterpret_cast<void*>(value), nullptr);
  }
  static void Click(FrameId frame, uint32_t button = FRAME_MOUSE_BUTTON_LEFT, uint32_t dbl = 0,
                    uint32_t over = 1) {
    FrameMsgMouse mouse{button, dbl, 5, 5, over, 1, 0};
    FrameLookup(frame)->msg.Send(FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
  }
  static void Targets(uint32_t manual) {
    AvNoticeTargets n{manual, 1, 0, 0, manual, 1};
    FrameBroadcast(AV_NOTICE_TARGETS, &n, nullptr);
  }
  static Lines Heard() {
    Lines out;
    out.swap(g_heard);
    return out;
  }
  uint32_t LastColor() const { return g_nameColors.empty() ? 0 : g_nameColors.back(); }
  static Vec2 Size(FrameId frame, Vec2 limits) { return FrameCalcSize(frame, limits); }

  std::vector<uint8_t> m_maps;
  PartyClient::Party m_party;
  FrameId m_owner = 0;
  int32_t m_nextCode = 10;
};

// The bar messages go out in their order, with the empty bar's own order.
TEST_F(GmAgentStatusTest, SetBarSendsTheSixMessagesInOrder) {
  const FrameId bar = FrameCreate(m_owner, 0, 2, BarRecorder, 0, nullptr);
  const AvCharBarRecord record{0.575f, 480, -0.008f, 1, 0};
  GmAgentStatusSetBar(bar, 7, 3, &record, 2, 1, 0, true);
  EXPECT_EQ(g_barMsgs, (Lines{"72 1178", "76 text", "81 2048", "82 -2", "85 3", "84 7"}));
  g_barMsgs.clear();
  GmAgentStatusSetBar(bar, 2, 3, nullptr, 0, 0, 0, true);
  EXPECT_EQ(g_barMsgs, (Lines{"72 0", "76 none", "81 2048", "82 0", "84 2", "85 8"}));
  g_barMsgs.clear();
  // Outside bar mode: no text and no pips.
  GmAgentStatusSetBar(bar, 5, 8, &record, 2, 1, 0, false);
  EXPECT_EQ(g_barMsgs, (Lines{"72 1178", "76 none", "81 2048", "82 0", "85 8", "84 5"}));
}

// The HUD's bars carry the record of the agent view every tick.
TEST_F(GmAgentStatusTest, HudBarsFollowTheAgentViewsRecord) {
  const FrameId health = Status(0xA2000, kFoe);
  const FrameId bar = FrameGetChild(health, AGENT_STATUS_CHILD_HEALTH);
  ASSERT_TRUE(bar);
  EXPECT_FALSE(FrameGetChild(health, AGENT_STATUS_CHILD_NAME));  // bar mode: no name row
  EXPECT_FALSE(FrameGetChild(health, AGENT_STATUS_CHILD_DOT));
  EXPECT_FALSE(FrameGetChild(health, AGENT_STATUS_CHILD_ENERGY));
  EXPECT_EQ(CtlProgressGetMax(bar), AGENT_STATUS_BAR_RANGE);
  AvCharBarRecord record;
  AvGetCharStats(kFoe, &record);
  EXPECT_EQ(CtlProgressGetPos(bar), GmAgentStatusBarCompute(record, 2, 1, 0, true).value);
  // An agent without character data shows the empty bar.
  Msg(health, AGENT_STATUS_MSG_SET_AGENT, kNoView);
  EXPECT_EQ(CtlProgressGetPos(bar), 0u);
  // Inactive: the empty bar too, whatever the agent.
  Msg(health, AGENT_STATUS_MSG_SET_AGENT, kFoe);
  Msg(health, AGENT_STATUS_MSG_SET_ACTIVE, 0);
  EXPECT_EQ(CtlProgressGetPos(bar), 0u);
}

// The coded numbers a bar hears, as decimal numbers (the recorder sits over
// the bar and passes every message on).
std::vector<uint32_t> g_numbers;
uintptr_t NumberRecorder(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == CTL_PROGRESS_MSG_SET_CODED_TEXT && param) {
    const std::u16string coded(static_cast<const wchar*>(param));
    uint32_t found = 0xFFFFFFFFu;
    for (uint32_t n = 0; n <= 1000 && found == 0xFFFFFFFFu; ++n)
      if (coded == std::u16string(TextEncodeParams(4, 1, n, 0))) found = n;
    g_numbers.push_back(found);
  }
  return FrameDefProc(hdr, param, reply);
}

// Every tick sends the bars' numbers again; a number that holds is sent as it
// was, a changed one as its own.
TEST_F(GmAgentStatusTest, TickSendsEachBarsCurrentNumber) {
  IAgentView::CCharData* data = IAgentView::AvCharDataGet(kNoView);
  data->level = 20;
  data->health.maximum = 480;
  data->health.value = data->health.pending = 0.5f;
  data->energy.maximum = 30;
  data->energy.value = data->energy.pending = 0.5f;
  ASSERT_TRUE(AvHasCharData(kNoView));
  const FrameId s = Status(0xB2000, kNoView);
  FrameAddClass(FrameGetChild(s, AGENT_STATUS_CHILD_HEALTH), NumberRecorder, 0);
  FrameAddClass(FrameGetChild(s, AGENT_STATUS_CHILD_ENERGY), NumberRecorder, 0);
  g_numbers.clear();
  const float healths[] = {0.5f, 0.5f, 0.25f, 0.5f, 1.0f};
  std::vector<uint32_t> want;
  for (float health : healths) {
    data->health.value = data->health.pending = health;
    FrameMsgTick tick{0.1f, 0.1f};
    FrameLookup(s)->msg.Send(FRAME_MSG_TICK, &tick, nullptr);
    TextRecycleBuffers();
    want.push_back(15);  // energy first
    want.push_back(uint32_t(health * 480));
  }
  EXPECT_EQ(g_numbers, want);
  IAgentView::AvCharDataGet(kNoView)->level = 255;
}

TEST_F(GmAgentStatusTest, MeasureByStyle) {
  struct Case {
    uint32_t styles;
    Vec2 limits, want;
  };
  const Case cases[] = {
      {0x100, {300, 100}, {300, 22}},
      {0x30100, {300, 100}, {300, 34}},        // both bars: 22 + 12
      {0x2000 | 0x20000, {300, 100}, {300, 24}},  // thin: 0.08 of the long side
      {0x2000 | 0x20000, {300, 10}, {300, 10}},   // held to the height
      {0x2000 | 0x20000, {30, 100}, {8, 100}},    // upright
      {0x2000 | 0x20000, {40, 2}, {40, 4}},       // at least 4
  };
  for (const Case& c : cases) {
    const FrameId s = Status(c.styles, kFoe);
    const Vec2 size = Size(s, c.limits);
    EXPECT_FLOAT_EQ(size.x, c.want.x) << std::hex << c.styles;
    EXPECT_FLOAT_EQ(size.y, c.want.y) << std::hex << c.styles;
    FrameDestroy(s);
  }
}

// Name colours by flag and style; the selected row is yellow only with the
// highlight style; on an outpost a selection elsewhere keeps it.
TEST_F(GmAgentStatusTest, NameColourAndSelection) {
  const FrameId plain = Status(0x100, kFoe);
  EXPECT_EQ(LastColor(), AGENT_STATUS_COLOR_NORMAL);
  AvSelectSetTarget(kFoe);
  EXPECT_EQ(LastColor(), AGENT_STATUS_COLOR_NORMAL);  // no highlight style
  FrameDestroy(plain);
  g_nameColors.clear();
  // The agent view's selection when the row is made.

  const FrameId row = Status(0x8100 | 0x40000, kFoe);
  EXPECT_EQ(LastColor(), AGENT_STATUS_COLOR_SELECTED);  // selected when made
  AvSelectSetTarget(kFriend);  // a game map: the selection moves on
  EXPECT_EQ(LastColor(), AGENT_STATUS_COLOR_NORMAL);
  Msg(row, AGENT_STATUS_MSG_SET_SELECTED, 1);
  EXPECT_EQ(LastColor(), AGENT_STATUS_COLOR_SELECTED);
  // Gone (with presence tracking), then back.
  FrameBroadcast(AV_NOTICE_VIEW_DESTROYED, reinterpret_cast<void*>(uintptr_t{kFoe}), nullptr);
  EXPECT_EQ(LastColor(), AGENT_STATUS_COLOR_GONE);
  FrameBroadcast(AV_NOTICE_VIEW_DESTROYED, reinterpret_cast<void*>(uintptr_t{kFriend}), nullptr);
  EXPECT_EQ(LastColor(), AGENT_STATUS_COLOR_GONE);
  FrameBroadcast(AV_NOTICE_VIEW_CREATED, reinterpret_cast<void*>(uintptr_t{kFoe}), nullptr);
  EXPECT_EQ(LastColor(), AGENT_STATUS_COLOR_SELECTED);
  // Death by the status notice, only with the death bit in the mask.
  AvNoticeStatus alive{kFoe, 0x10, 0x2};
  FrameBroadcast(AV_NOTICE_STATUS, &alive, nullptr);
  EXPECT_EQ(LastColor(), AGENT_STATUS_COLOR_SELECTED);
  AvNoticeStatus dead{kFoe, 0x10, 0x10};
  FrameBroadcast(AV_NOTICE_STATUS, &dead, nullptr);
  EXPECT_EQ(LastColor(), AGENT_STATUS_COLOR_DEAD);
  Msg(row, AGENT_STATUS_MSG_SET_ACTIVE, 0);
  EXPECT_EQ(LastColor(), AGENT_STATUS_COLOR_INACTIVE);
  EXPECT_FALSE(FrameIsShown(FrameGetChild(row, AGENT_STATUS_CHILD_DOT)));
  Msg(row, AGENT_STATUS_MSG_SET_ACTIVE, 1);
  EXPECT_EQ(LastColor(), AGENT_STATUS_COLOR_DEAD);
  EXPECT_TRUE(FrameIsShown(FrameGetChild(row, AGENT_STATUS_CHILD_DOT)));

  // Without presence tracking the view's notices leave the flag alone.
  const FrameId untracked = Status(0x100, kFriend);
  FrameBroadcast(AV_NOTICE_VIEW_DESTROYED, reinterpret_cast<void*>(uintptr_t{kFriend}), nullptr);
  EXPECT_EQ(LastColor(), AGENT_STATUS_COLOR_NORMAL);
  FrameDestroy(untracked);

  // An outpost: selecting another agent keeps the row yellow and the owner
  // hears nothing; its own selection notifies 6 with 1.
  SetMap(0);
  Heard();
  AvSelectSetTarget(kFoe);
  EXPECT_EQ(Heard(), Lines{"notify 6 1"});
  Msg(row, AGENT_STATUS_MSG_SET_ACTIVE, 1);
  AvNoticeStatus revived{kFoe, 0, 0x10};
  FrameBroadcast(AV_NOTICE_STATUS, &revived, nullptr);
  EXPECT_EQ(LastColor(), AGENT_STATUS_COLOR_SELECTED);
  AvSelectSetTarget(kFriend);
  EXPECT_EQ(LastColor(), AGENT_STATUS_COLOR_SELECTED);
  EXPECT_EQ(Heard(), Lines{});
}

// A bar-mode click selects; with the action key held it also calls the
// target by the bars shown; outside bar mode the flags tell a double click.
TEST_F(GmAgentStatusTest, ClicksSelectAndCallTheTarget) {
  WinSoftReset();
  WinCreateInfo info;
  info.width = 64;
  info.height = 64;
  info.proc = [](HWindow w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
    return WinDefWindowProc(w, m, wp, lp);
  };
  HWindow window = WinCreate(info);
  ASSERT_TRUE(window);
  uint32_t saved[FRAME_KEY_REMAP_COUNT], table[FRAME_KEY_REMAP_COUNT];
  FrameGetKeyRemapTable(FRAME_KEY_REMAP_COUNT, saved);
  std::iota(table, table + FRAME_KEY_REMAP_COUNT, 0u);
  constexpr uint32_t kKeyD = 68, kScanD = 0x20;
  table[kKeyD] = 148;
  FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, table);
  GmInputFakeEngage(true);

  struct Case {
    const char* what;
    uint32_t styles;
    bool key;
    uint32_t button, dbl, over;
    Lines heard, calls;
  };
  const Case cases[] = {
      {"bar mode, no key", 0xA2000, false, 0, 0, 1, {"agent 40 6"}, {}},
      {"bar mode, double click", 0xA2000, false, 0, 1, 1, {"agent 40 7"}, {}},
      {"health bar, key", 0xA2000, true, 0, 0, 1, {"agent 40 6"}, {"send.calltarget 5 40"}},
      {"energy bar, key", 0x92000, true, 0, 0, 1, {"agent 40 6"}, {"send.calltarget 1 40"}},
      {"both bars, key", 0xB2000, true, 0, 0, 1, {"agent 40 6"},
       {"send.calltarget 5 40", "send.calltarget 1 40"}},
      {"name row, key", 0x20100, true, 0, 0, 1, {"agent 40 6"}, {}},
      {"name row, double click", 0x20100, false, 0, 1, 1, {"agent 40 3"}, {}},
      {"right button", 0xA2000, true, 1, 0, 1, {}, {}},
      {"not over", 0xA2000, true, 0, 0, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WinInputKey(window, kScanD, false, 0, c.key, false);
    const FrameId s = Status(c.styles, kFoe);
    Heard();
    Click(s, c.button, c.dbl, c.over);
    EXPECT_EQ(Heard(), c.heard);
    EXPECT_EQ(GmInputFakeTake(), c.calls);
    FrameDestroy(s);
  }
  // A player's row selects by player id; an outpost also notifies 6.
  WinInputKey(window, kScanD, false, 0, false, false);
  SetMap(0);
  const FrameId s = Status(0x20100, 0);
  Msg(s, AGENT_STATUS_MSG_SET_PLAYER, kPlayer);
  Heard();
  Click(s);
  EXPECT_EQ(Heard(), (Lines{"player 8 6", "notify 6 1"}));

  GmInputFakeEngage(false);
  FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, saved);
  WinDestroy(window);
}

// The ready mark: only for a player of the own party who is not the player,
// on an outpost, not observing; it follows the party's toggle notice for its
// own player only; the shared image list lives with the marks.
TEST_F(GmAgentStatusTest, ReadyMarkFollowsOwnPartysPlayer) {
  SetMap(0);
  const FrameId row = Status(0x100, 0);
  Msg(row, AGENT_STATUS_MSG_SET_PLAYER, kPlayer);
  const FrameId mark = FrameGetChild(row, AGENT_STATUS_CHILD_READY_MARK);
  ASSERT_TRUE(mark);
  EXPECT_TRUE(GmAgentStatusMarkListExistsForTest());
  EXPECT_EQ(FrameIsShown(mark), PartyCliIsPlayerToggled(0, kPlayer));
  const bool before = FrameIsShown(mark);
  // The toggle bit flips; a notice for another player leaves the mark.
  m_party.players[1].flags ^= 0x2;
  PartyPlayerEntry other{kOwnPlayer, 0, 0};
  PartyNoticePlayer n{0, &other};
  FrameBroadcast(PARTY_NOTICE_PLAYER_TOGGLE, &n, nullptr);
  EXPECT_EQ(FrameIsShown(mark), before);
  n.player = &m_party.players[1];
  FrameBroadcast(PARTY_NOTICE_PLAYER_TOGGLE, &n, nullptr);
  EXPECT_EQ(FrameIsShown(mark), PartyCliIsPlayerToggled(0, kPlayer));
  EXPECT_NE(FrameIsShown(mark), before);
  // Not for the player himself, a player outside the party, a game map or
  // an observer.
  struct Case {
    const char* what;
    uint32_t map, player;
    bool observing;
  };
  const Case none[] = {{"own player", 0, kOwnPlayer, false},
                       {"outside the party", 0, 77, false},
                       {"game map", 1, kPlayer, false},
                       {"observing", 0, kPlayer, true}};
  for (const Case& c : none) {
    SCOPED_TRACE(c.what);
    SetMap(c.map);
    MissionCliGetContext()->playerFlags = c.observing ? uint32_t{MISSION_PLAYER_OBSERVER} : 0u;
    Msg(row, AGENT_STATUS_MSG_SET_PLAYER, c.player);
    EXPECT_FALSE(FrameGetChild(row, AGENT_STATUS_CHILD_READY_MARK));
    EXPECT_FALSE(GmAgentStatusMarkListExistsForTest());
  }
  MissionCliGetContext()->playerFlags = 0;
}

// ------------------------------------------------------------ target window

class GmAgentSelectionTest : public GmAgentStatusTest {
 protected:
  FrameId Window() {
    m_window = FrameCreate(m_owner, 0, 111, GmAgentSelectionProc, 0, u"Target");
    FrameSetRect(m_window, {100, 100}, {300, 60});
    Step();
    return m_window;
  }
  bool Shown(int32_t code) const { return FrameIsShown(FrameGetChild(m_window, code)); }
  FrameId m_window = 0;
};

TEST_F(GmAgentSelectionTest, ShownOnlyForAHandPickedTarget) {
  Window();
  const FrameId status = FrameGetChild(m_window, AGENT_SELECTION_CHILD_STATUS);
  EXPECT_EQ(FrameTestStyles(status, ~0u) & 0xFFFFFF, AGENT_SELECTION_STATUS_STYLE);
  for (int32_t code : {0, 1, 2}) EXPECT_FALSE(Shown(code)) << code;
  // The measure: 0.2 of the client width at most (insets 1 at the top and
  // 2 at the bottom around it).
  EXPECT_FLOAT_EQ(FrameCalcSize(m_window, {300, 100}).y, 63.0f);
  EXPECT_FLOAT_EQ(FrameCalcSize(m_window, {300, 40}).y, 40.0f);
  // A target picked by hand (the agent view's own notice): shown at full
  // opacity at once.
  AvSelectSetTarget(kFoe);
  ASSERT_EQ(AvSelectGetManualTarget(), kFoe);
  for (int32_t code : {0, 1, 2}) EXPECT_TRUE(Shown(code)) << code;
  EXPECT_FLOAT_EQ(FrameGetOpacity(status), 1.0f);
  // A second foe while shown: fades in from 0.65 over 0.25 s.
  AvSelectSetTarget(kPlayerAgent);
  EXPECT_NEAR(FrameGetOpacity(status), 0.65f, 0.01f);
  // The clear button clears the hand-picked target; the notice that follows
  // hides the window.
  FrameNotifyParent(FrameGetChild(m_window, AGENT_SELECTION_CHILD_CLEAR), CTL_BTN_NOTIFY_CLICKED, 0, 0);
  EXPECT_EQ(AvSelectGetManualTarget(), 0u);
  Targets(0);
  for (int32_t code : {0, 1, 2}) EXPECT_FALSE(Shown(code)) << code;
  EXPECT_TRUE(GmAgentSelectionClearListExistsForTest());
  FrameDestroy(m_window);
  EXPECT_FALSE(GmAgentSelectionClearListExistsForTest());
}

// An automatic target alone (the nearest agent, nothing picked by hand)
// leaves the window hidden; picking one by hand shows it.
TEST_F(GmAgentSelectionTest, HiddenWithOnlyAnAutomaticTarget) {
  Window();
  // The nearest automatic target takes a living character of allegiance 6.
  AvCharSetAllegiance(kFoe, 6);
  for (int i = 0; i < 4; ++i) AvUpdate(0.1f);
  AvSetFocusPoint({10.0f * float(kFoe), 0, 0});
  AvSelectEnableNearestAuto(true);
  ASSERT_NE(AvSelectGetAutoTarget(), 0u);
  ASSERT_EQ(AvSelectGetManualTarget(), 0u);
  ASSERT_EQ(AvSelectGetTarget(), AvSelectGetAutoTarget());
  Targets(0);
  for (int32_t code : {0, 1, 2}) EXPECT_FALSE(Shown(code)) << code;
  AvSelectSetTarget(kFoe);
  for (int32_t code : {0, 1, 2}) EXPECT_TRUE(Shown(code)) << code;
  AvSelectSetTarget(0);
  for (int32_t code : {0, 1, 2}) EXPECT_FALSE(Shown(code)) << code;
  AvSelectEnableNearestAuto(false);
}

TEST_F(GmAgentSelectionTest, TintByMapAllegianceAndTeam) {
  const uint32_t color = (AvGetCharColor(kFoe, false) & 0xFFFFFF) | 0x80000000u;
  AvCharSetAllegiance(kFoe, 3);
  AvCharSetAllegiance(kPlayerAgent, 1);
  for (int i = 0; i < 4; ++i) AvUpdate(0.1f);
  ASSERT_EQ(AvGetCharAllegiance(kPlayerAgent), 1u);
  struct Case {
    const char* what;
    uint32_t map, mapFlags, target, want;
  };
  const Case cases[] = {
      {"outpost", 0, 0, kFoe, 0},
      {"game map", 1, 0, kFoe, color},
      {"flag 0x20000, hostile", 1, 0x20000, kFoe, color},
      {"flag 0x20000, not hostile", 1, 0x20000, kPlayerAgent, 0},
      {"team cnon", 1, 0, kFriend, 0},
      {"no view", 1, 0, kNoView, 0},
      {"none", 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetMap(c.map, c.mapFlags);
    if (c.target == kFoe) {
      EXPECT_EQ(AvGetCharAllegiance(kFoe), 3u);
    }
    EXPECT_EQ(GmAgentSelectionTint(c.target), c.want);
  }
}

}  // namespace
