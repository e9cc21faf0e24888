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
#include "krz/agentview/avchar.h"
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

}  // namespace
