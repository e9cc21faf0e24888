// The agent status control drawn for real over the Direct3D 9 back end, read
// back and compared with its golden per route: one control in bar mode with
// both framed bars (the HUD's "StatHealth" and "StatEnergy" bars together;
// the HUD's frameless thin bars are left out: two of them meeting edge to
// edge on one layer draw their shared edge in either order) for a
// character out of sight whose record the agent view keeps: health 0.575 of
// 480 degenerating (the number 276 and two pips down), energy 0.5 of 30
// regenerating (15 and two pips up).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctlprogress.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frrect.h"
#include "engine/text/text_testutil.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentpriv.h"
#include "engine/map/mapapi.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avselect.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/testlib/charagents.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/game/gmagentselection.h"
#include "krz/ui/game/gmagentstatusdot.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/controls/uictlprogress.h"
#include "krz/ui/game/gmagentstatus.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

constexpr float kCropW = 240, kCropH = 60;
constexpr uint32_t kAgent = 60;

class GmAgentStatusPixel : public UiCtlPixelFixture {
 protected:
  // The stat bar's art: each fill source filled at its left in its own
  // colour, a white tip, a dark rest; frames, state overlays and the rate
  // arrows (red down, green up).
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    for (uint32_t i = 0; i < 10; ++i) {
      const uint32_t fill = 0xFF000000u | ((40 + 20 * i) << 16) | ((200 - 15 * i) << 8) | 60u;
      Write(UI_CTL_PROGRESS_ART_STAT[i], UiPixelDds({16, 16}, [=](uint32_t x, uint32_t) {
              return x < 5 ? fill : x < 9 ? 0xFFF0F0F0u : 0xFF202020u;
            }));
    }
    Write(UI_CTL_PROGRESS_ART_TEAM, UiPixelDds({16, 16}, [](uint32_t x, uint32_t) {
            return x < 5 ? 0xFFD03030u : x < 9 ? 0xFFF0F0F0u : 0xFF202020u;
          }));
    Write(UI_CTL_PROGRESS_ART_STAT_BORDER, UiPixelFrameArt({16, 16}, 2, 0xFFB0B0B0u, 0));
    Write(UI_CTL_PROGRESS_ART_STAT_BORDER_WIDE, UiPixelFrameArt({32, 32}, 3, 0xFFC0C0C0u, 0));
    Write(UI_CTL_PROGRESS_ART_STATE_A, UiPixelFrameArt({16, 16}, 2, 0xFF4080FFu, 0x204080FFu));
    Write(UI_CTL_PROGRESS_ART_STATE_B, UiPixelFrameArt({16, 16}, 2, 0xFFFFE040u, 0x20FFE040u));
    Write(UI_CTL_PROGRESS_ART_STATE_AB, UiPixelFrameArt({16, 16}, 2, 0xFF80FF80u, 0x2080FF80u));
    Write(UI_CTL_PROGRESS_ART_RATE_ARROWS, UiPixelDds({32, 16}, [](uint32_t x, uint32_t) {
            if (x % 10 < 2) return 0xFFF0F0F0u;
            return x < 10 ? 0xFFD04040u : x < 20 ? 0xFF40D040u : 0u;
          }));
  }
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    // Text 4: one number.
    UiCtlPixelUseStrings("gmagentstatus_pixel_strings", {u"-", u"-", u"-", u"-", kSlotTag[1]});
  }
  void TearDown() override {
    AvCharDataReset(kAgent);
    UiCtlPixelFixture::TearDown();
  }
};

TEST_F(GmAgentStatusPixel, BothBarsWithNumbersAndPips) {
  AvCharSetLevel(kAgent, 20);
  AvCharBarMax(kAgent, AV_CHAR_BAR_HEALTH, 480);
  AvCharBarSet(kAgent, AV_CHAR_BAR_HEALTH, 0.575f, 0);
  AvCharBarRate(kAgent, AV_CHAR_BAR_HEALTH, -0.008f);
  AvCharBarMax(kAgent, AV_CHAR_BAR_ENERGY, 30);
  AvCharBarSet(kAgent, AV_CHAR_BAR_ENERGY, 0.5f, 0);
  AvCharBarRate(kAgent, AV_CHAR_BAR_ENERGY, 0.022f);
  ASSERT_TRUE(AvHasCharData(kAgent));
  AvCharBarRecord health, energy;
  AvGetCharStats(kAgent, &health);
  AvGetCharEnergyStats(kAgent, &energy);
  const GmAgentStatusBarValues h = GmAgentStatusBarCompute(health, 2, 1, 0, true);
  const GmAgentStatusBarValues e = GmAgentStatusBarCompute(energy, 0.33f, 0, 0, true);
  EXPECT_EQ(h.number, 276u);
  EXPECT_EQ(h.pips, -2);
  EXPECT_EQ(e.number, 15u);
  EXPECT_EQ(e.pips, 2);
  const uint32_t styles = AGENT_STATUS_STYLE_BAR_MODE | AGENT_STATUS_STYLE_SHOW_HEALTH |
                          AGENT_STATUS_STYLE_SHOW_ENERGY;
  const FrameId status = FrameCreate(m_root, styles, 1, GmAgentStatusProc, kAgent, nullptr);
  FrameSetRect(status, {10, 10}, {220, 40});
  ASSERT_TRUE(TextPumpUntilSettled([&] { FrRectLayoutPass(); }));
  // The skins' crossfade from the neutral look runs to its end.
  FrameMsgTick tick{1, 1};
  for (int i = 0; i < 3; ++i) CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
  FrRectLayoutPass();
  EXPECT_EQ(CtlProgressGetPos(FrameGetChild(status, AGENT_STATUS_CHILD_HEALTH)), h.value);
  EXPECT_EQ(CtlProgressGetPos(FrameGetChild(status, AGENT_STATUS_CHILD_ENERGY)), e.value);
  const std::vector<uint8_t> rgba = Draw(0, 0, kCropW, kCropH);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "agent_status_bars", rgba,
                        uint32_t(kCropW), uint32_t(kCropH)),
            "");
}

// The target window over a hostile character on a game map: its health in
// the status control on the panel tinted with the character's colour at half
// alpha, the clear button at the right.
constexpr uint32_t kAgentDef = 8, kFoe = 40;
int g_plainAgent;
void IgnoreAgentNotice(const AgentNotice*) {}
void PlainAgentFactory(uint32_t, uint32_t, uint32_t, AgentNotifyProc* callback, void** instance,
                       float*, uint32_t*) {
  *callback = IgnoreAgentNotice;
  *instance = &g_plainAgent;
}

class GmAgentSelectionPixel : public GmAgentStatusPixel {
 protected:
  void WriteArt() override {
    GmAgentStatusPixel::WriteArt();
    // The clear button: normal grey, hovered light, pushed dark, each a
    // cross on its square.
    Write(AGENT_SELECTION_CLEAR_ART, UiPixelDds({64, 16}, [](uint32_t x, uint32_t y) -> uint32_t {
            const uint32_t cx = x % 16, image = x / 16;
            if (cx == y || cx + y == 15) return 0xFFFFFFFFu;
            return image == 0 ? 0xFF606060u : image == 1 ? 0xFFA0A0A0u : 0xFF303030u;
          }));
    Write(UI_CTL_TIP_ART_BORDER, UiPixelFrameArt({32, 32}, 3, 0xFFA0A0A0u, 0xE0202020u));
    Write(UI_CTL_TIP_ART_BORDER_TINTED, UiPixelFrameArt({32, 32}, 3, 0xFFFFFFFFu, 0));
    // The status dots (none shown here).
    for (uint32_t fileId : {GM_AGENT_STATUS_DOT_ART, GM_AGENT_STATUS_COMBO_ART})
      Write(fileId, UiPixelDds({32, 32}, [](uint32_t, uint32_t) { return 0xFF40A0F0u; }));
    // The agent view's own art, loaded when it resets for the map.
    for (uint32_t fileId : {191423u, 9087u, 9089u, 9091u, 95099u, 104587u})
      Write(fileId, UiPixelDds({16, 16}, [](uint32_t, uint32_t) { return 0xFF808080u; }));
  }
  void SetUp() override {
    GmAgentStatusPixel::SetUp();
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = 1;
    ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
    AgentDefRegister(kAgentDef, PlainAgentFactory);
    float rect[4];
    MapGetRect(rect);
    AgentSetWorldRect(rect);
    AvResetForMap();
    const std::vector<uint8_t> composites = CpsTestBuild(CpsTestPlayerData(0x7200, 0x7210));
    ASSERT_TRUE(CompositeDataParse(composites.data(), unsigned(composites.size())));
    const uint32_t plain[CHAR_CLASS_DATA_WORDS] = {0, 0, 0, 0, 0, 0, 0, 5};
    CharCliClassSetData(1, plain, u"plain");
    CharTestCreateAgent(kFoe, kAgentDef, 0, MakeTag("foe1"), 0, 0);
    AvCreateChar(kFoe, CHAR_CLASS_MONSTER_BASE + 1);
    AgentNotifyDeliver();
    AvCharSetAllegiance(kFoe, 3);
    AvCharBarMax(kFoe, AV_CHAR_BAR_HEALTH, 480);
    AvCharBarSet(kFoe, AV_CHAR_BAR_HEALTH, 0.575f, 0);
    for (int i = 0; i < 8; ++i) AvUpdate(0.25f);
  }
  void TearDown() override {
    AvSelectSetTarget(0);
    AvShutdown();
    AgentNotifyDeliver();
    for (AgentNotifyEntry& entry : AgentGetContext()->noticeRegistry)
      if (entry.callback) entry.callback = IgnoreAgentNotice;
    AgentRemoveAll(1);
    MapDestroy();
    CompositeDataFree();
    MissionCliGetContext()->map = 0;
    GmAgentStatusPixel::TearDown();
  }
};

TEST_F(GmAgentSelectionPixel, TintedForAHostileCharacter) {
  const FrameId target = FrameCreate(m_root, 0, 111, GmAgentSelectionProc, 0, u"Target");
  FrameSetRect(target, {10, 10}, {220, 44});
  AvSelectSetTarget(kFoe);
  ASSERT_EQ(AvSelectGetManualTarget(), kFoe);
  ASSERT_EQ(AvGetCharAllegiance(kFoe), 3u);
  EXPECT_NE(GmAgentSelectionTint(kFoe), 0u);
  ASSERT_TRUE(TextPumpUntilSettled([&] { FrRectLayoutPass(); }));
  FrameMsgTick tick{1, 1};
  for (int i = 0; i < 3; ++i) CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
  FrRectLayoutPass();
  const std::vector<uint8_t> rgba = Draw(0, 0, kCropW, kCropH);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "target_window_foe", rgba,
                        uint32_t(kCropW), uint32_t(kCropH)),
            "");
  FrameDestroy(target);
}

}  // namespace
