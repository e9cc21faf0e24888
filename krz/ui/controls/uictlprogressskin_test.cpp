// The stat and thin bar skins on the controls fixture: the fill kept inside
// the frame, the fill source's art, the marker, the caption's size rule, the
// crossfade, the state overlay, vertical bars and the thin bar's flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/controls/ctlprogress.h"
#include "engine/event/event.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "krz/ui/controls/uictlprogress.h"
#include "krz/ui/controls/uictlskin_testutil.h"

namespace {

using ArtList = std::vector<uint32_t>;

// The frame time of the last tick, as every subscriber saw it.
float g_tickSeconds = 0;
uintptr_t TickSpyProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_TICK) g_tickSeconds = static_cast<const FrameMsgTick*>(param)->smoothed;
  return FrameDefProc(hdr, param, reply);
}

class UiCtlBars : public UiCtlSkinFixture {
 protected:
  FrameId Stat(uint32_t styles, float w, float h, uint32_t value, uint32_t maximum) {
    FrameId bar = Ctl("stat", UiCtlProgressStatProc, styles, 0, 20, 20, w, h);
    CtlProgressSetMax(bar, maximum);
    CtlProgressSetPos(bar, value);
    Step();
    return bar;
  }
  // Seconds of frame time: the tick that drives the animations, then a step.
  void Tick(float seconds) {
    const uint32_t ms = uint32_t(std::lround(seconds * 1000));
    EventInfo info{};
    info.bytes = sizeof(ms);
    FrameOnTick(&info, &ms);
    Step(seconds);
  }
  static void Send(FrameId bar, uint32_t msg, uintptr_t value) {
    FrameSendMessage(bar, msg, reinterpret_cast<void*>(value), nullptr);
  }
  // The x extent of a layer's models.
  static std::vector<float> Extent(FrameId f, uint32_t layer) {
    float x0 = 1e9f, x1 = -1e9f;
    for (HGrModel m : Layer(f, layer)) {
      const FrameRect b = Bounds(m);
      x0 = std::min(x0, b.x0);
      x1 = std::max(x1, b.x1);
    }
    return {x0, x1};
  }
};

TEST_F(UiCtlBars, TheStatFillStaysInTheFrameAndShowsItsSource) {
  FrameId bar = Stat(0, 104, 20, 150, 100);
  Send(bar, UI_CTL_PROGRESS_STAT_MSG_SKIN, 0);
  Step();
  const FrameRect client{0, 0, 100, 16};
  // 150 of 100: full, and no further than the client's right edge.
  EXPECT_EQ(Extent(bar, 4), (std::vector<float>{client.x0, client.x1}));
  const ArtList arts = LayerArts(bar, 4);
  ASSERT_FALSE(arts.empty());
  for (uint32_t art : arts) EXPECT_EQ(art, UI_CTL_PROGRESS_ART_STAT[0]);
  // The border art round it, grown by 2.
  EXPECT_EQ(LayerArts(bar, 6), ArtList{UI_CTL_PROGRESS_ART_STAT_BORDER});
  EXPECT_EQ(Extent(bar, 6), (std::vector<float>{-2, 102}));
  // Half: the boundary in the middle of the tip.
  CtlProgressSetPos(bar, 50);
  Step();
  EXPECT_EQ(Extent(bar, 4), (std::vector<float>{0, 100}));
  // Skin 9 has no source: the flat two-colour bar.
  Send(bar, UI_CTL_PROGRESS_STAT_MSG_SKIN, 9);
  Step();
  ASSERT_EQ(LayerCount(bar, 4), 2u);
  EXPECT_TRUE(NearColor(SubmodelColor(Layer(bar, 4)[0]), UI_CTL_PROGRESS_FLAT_FILL) ||
              NearColor(TexelColor(Layer(bar, 4)[0]), UI_CTL_PROGRESS_FLAT_FILL));
  EXPECT_EQ(Bounds(Layer(bar, 4)[0]).x1, 50);
}

TEST_F(UiCtlBars, AMarkerBelowTheMaximumDrawsAndOneAtItDoesNot) {
  FrameId bar = Stat(0, 104, 20, 30, 100);
  Send(bar, UI_CTL_PROGRESS_STAT_MSG_SKIN, 0);
  Send(bar, UI_CTL_PROGRESS_STAT_MSG_MARKER, 60);
  Step();
  ASSERT_FALSE(LayerArts(bar, 5).empty());
  EXPECT_EQ(LayerArts(bar, 5)[0], UI_CTL_PROGRESS_ART_STAT[7]);
  Send(bar, UI_CTL_PROGRESS_STAT_MSG_MARKER, 100);
  Step();
  EXPECT_EQ(LayerCount(bar, 5), 0u);
}

TEST_F(UiCtlBars, TheCaptionNeedsRoomUnlessAlwaysShown) {
  const float font = FrameGetFontHeight(m_parent);
  ASSERT_GT(font * 0.85f, 10.0f);
  for (uint32_t styles : {0u, uint32_t(UI_CTL_PROGRESS_STAT_STYLE_TEXT_ALWAYS)}) {
    FrameId bar = Stat(styles | CTL_PROGRESS_STYLE_PERCENT, 204, 14, 30, 100);
    EXPECT_EQ(LayerCount(bar, 8) > 0, styles != 0) << styles;
    FrameDestroy(bar);
  }
  FrameId tall = Stat(CTL_PROGRESS_STYLE_PERCENT, 204, 24, 30, 100);
  EXPECT_GT(LayerCount(tall, 8), 0u);
}

TEST_F(UiCtlBars, ATeamColourCrossfadesBackToTheSkinsOwnSource) {
  FrameId bar = Stat(0, 104, 20, 50, 100);
  Send(bar, UI_CTL_PROGRESS_STAT_MSG_SKIN, 5);
  Step(0.5f);
  Send(bar, UI_CTL_PROGRESS_STAT_MSG_COLOR_ID, 3);
  Step(0.5f);
  Send(bar, UI_CTL_PROGRESS_STAT_MSG_COLOR_ID, 8);
  Tick(0.1f);
  // Mid-crossfade the team fill fades out on layer 5 over the own source.
  EXPECT_GT(LayerCount(bar, 5), 0u);
  ASSERT_FALSE(LayerArts(bar, 4).empty());
  EXPECT_EQ(LayerArts(bar, 4)[0], UI_CTL_PROGRESS_ART_STAT[5]);
  for (int i = 0; i < 5; ++i) Tick(0.1f);
  EXPECT_EQ(LayerCount(bar, 5), 0u);
}

TEST_F(UiCtlBars, TheStateOverlayPerFlags) {
  FrameId bar = Stat(0, 104, 20, 50, 100);
  struct Case {
    bool a, b;
    uint32_t art;
  };
  const Case cases[] = {{true, false, UI_CTL_PROGRESS_ART_STATE_A},
                        {false, true, UI_CTL_PROGRESS_ART_STATE_B},
                        {true, true, UI_CTL_PROGRESS_ART_STATE_AB},
                        {false, false, 0}};
  for (const Case& c : cases) {
    Send(bar, UI_CTL_PROGRESS_STAT_MSG_STATE_A, c.a);
    Send(bar, UI_CTL_PROGRESS_STAT_MSG_STATE_B, c.b);
    Step();
    EXPECT_EQ(LayerArts(bar, 9), c.art ? ArtList{c.art} : ArtList{}) << c.a << c.b;
  }
}

TEST_F(UiCtlBars, AVerticalBarDrawsTheSameFillTurned) {
  FrameId bar = Stat(0, 20, 104, 150, 100);
  Send(bar, UI_CTL_PROGRESS_STAT_MSG_SKIN, 0);
  Step();
  float y0 = 1e9f, y1 = -1e9f, x0 = 1e9f, x1 = -1e9f;
  for (HGrModel m : Layer(bar, 4)) {
    const FrameRect b = Bounds(m);
    y0 = std::min(y0, b.y0), y1 = std::max(y1, b.y1);
    x0 = std::min(x0, b.x0), x1 = std::max(x1, b.x1);
  }
  // Built in the turned client {0, -16, 100, 0} (full, clamped) and turned
  // back by the world transform.
  EXPECT_EQ((std::vector<float>{x0, y0, x1, y1}), (std::vector<float>{0, -16, 100, 0}));
}

TEST_F(UiCtlBars, TheThinBarsFlashSpringsBack) {
  FrameId bar = Ctl("thin", UiCtlProgressThinProc, 0, 0, 20, 20, 100, 3);
  CtlProgressSetMax(bar, 100);
  CtlProgressSetPos(bar, 150);
  Step();
  ASSERT_EQ(LayerCount(bar, 0), 1u);
  ASSERT_EQ(LayerCount(bar, 1), 1u);
  // Red, then a flash: white, and after 0.1 s the spring's amount.
  Send(bar, UI_CTL_PROGRESS_THIN_MSG_COLOR, 0xFF0000FFu);
  FrameId spy = Ctl("spy", TickSpyProc, 0, 0, 0, 0, 1, 1);
  FrameRegisterMessage(spy, FRAME_MSG_TICK);
  Send(bar, UI_CTL_PROGRESS_THIN_MSG_FLASH, 0);
  Tick(0.1f);
  // The spring's closed form over the tick's (smoothed) frame time.
  ASSERT_GT(g_tickSeconds, 0.0f);
  const float dt = g_tickSeconds;
  const float w = 4, x = w * dt;
  const float e = 1 / (1 + x + x * x / 2 + x * x * x / 6);
  const float amount = (1 + w * dt) * e;
  const uint32_t gb = uint32_t(std::lround(amount * 255));
  EXPECT_TRUE(NearColor(TexelColor(Layer(bar, 1)[0]), 0xFFFF0000u | gb << 8 | gb, 2))
      << std::hex << TexelColor(Layer(bar, 1)[0]);
  // 150 of 100: the foreground one pixel inside and no wider than the inside.
  EXPECT_EQ(R(Bounds(Layer(bar, 1)[0])), (std::vector<float>{1, 1, 99, 2}));
  EXPECT_EQ(R(Bounds(Layer(bar, 0)[0])), (std::vector<float>{0, 0, 100, 3}));
}

}  // namespace
