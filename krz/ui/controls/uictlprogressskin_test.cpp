// The bar skins on the controls fixture: the fill kept inside the frame, the
// fill source's art (the team sources recoloured copies of the team art), the
// marker, the caption's size rule, the crossfades, the state overlay,
// vertical bars, the thin bar's flash, the action bar's flash, skins and
// opacity, and the colour bar's fades, marker, arrows and border.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlprogress.h"
#include "engine/event/event.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frtext.h"
#include "engine/frame/frmodel_testutil.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexfilecache.h"
#include "testing/testdir.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/img/imgxform.h"
#include "krz/const/constcolor.h"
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

// A colour as the team's colour shift turns it.
uint32_t Recoloured(uint32_t argb, const ConstColorShift& c) {
  ImgAdjMatrix m;
  ImgAdjMatrixIdentity(&m);
  if (c.brightness != 0 || c.contrast != 1) ImgAdjMatrixBrightnessContrast(c.brightness, c.contrast, &m);
  if (c.hue != 0 || c.saturation != 1 || c.lightness != 1)
    ImgAdjMatrixHueSaturation(c.hue, c.saturation, c.lightness, &m);
  std::vector<uint32_t> pixels(16, argb);
  void* levels[1] = {pixels.data()};
  ImgAdjApply(levels, GR_FORMAT_ARGB8888, {4, 4}, 1, &m);
  return pixels[0];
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
  FrameId Bar(FrameProc proc, uint32_t styles, float w, float h, uint32_t value,
              uint32_t maximum) {
    FrameId bar = Ctl("bar", proc, styles, 0, 20, 20, w, h);
    CtlProgressSetMax(bar, maximum);
    CtlProgressSetPos(bar, value);
    Step();
    return bar;
  }
  // Ticks of about `step` seconds until `seconds` of frame time (as the
  // subscribers saw it) have passed since the clock was last reset; returns
  // the frame time passed.
  float TickFor(float seconds, float step = 0.02f) {
    if (!m_spy) {
      m_spy = Ctl("spy", TickSpyProc, 0, 0, 0, 0, 1, 1);
      FrameRegisterMessage(m_spy, FRAME_MSG_TICK);
    }
    while (m_elapsed < seconds - 1e-4f) {
      Tick(std::min(step, seconds - m_elapsed));
      m_elapsed += g_tickSeconds;
    }
    return m_elapsed;
  }
  void ResetClock() { m_elapsed = 0; }
  static uint32_t AlphaOf(HGrModel m) { return SubmodelColor(m) >> 24; }
  // A model of the flat bar's filled part (a colour rect).
  static bool FlatFill(HGrModel m) {
    return NearColor(SubmodelColor(m), UI_CTL_PROGRESS_FLAT_FILL) ||
           NearColor(TexelColor(m), UI_CTL_PROGRESS_FLAT_FILL);
  }
  FrameId m_spy = 0;
  float m_elapsed = 0;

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

// The caption's models are turned and faded with the others: a vertical bar
// that always shows its caption, in the faint style (this asserted while the
// caption's handles were let go before the turn).
TEST_F(UiCtlBars, AnAlwaysShownCaptionOnAVerticalFaintBarIsTurnedAndFaded) {
  FrameId bar = Stat(UI_CTL_PROGRESS_STAT_STYLE_TEXT_ALWAYS | UI_CTL_PROGRESS_STAT_STYLE_FAINT |
                         CTL_PROGRESS_STYLE_PERCENT,
                     20, 104, 40, 100);
  Send(bar, UI_CTL_PROGRESS_STAT_MSG_SKIN, 0);
  Step();
  ASSERT_GT(LayerCount(bar, 8), 0u);
  for (uint32_t layer : {4u, 6u, 8u})
    for (HGrModel m : Layer(bar, layer)) {
      EXPECT_EQ(AlphaOf(m), 60u) << layer;
      // Turned back a quarter: x along the frame's height.
      const GrMatrix* world = IGrModelGetWorldTransform(GrModelFromHandle(m), 0);
      EXPECT_EQ(world->m[0][0], 0.0f) << layer;
    }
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

// The team sources are the team art recoloured per team (team 7 for colour
// id 0): a team-coloured bar draws its copy, not the flat bar.
TEST_F(UiCtlBars, TeamColouredBarsDrawTheirTeamsCopyOfTheTeamArt) {
  // With the team art already in, the copies are made at once when the
  // sources are built (the next test builds them while it still loads).
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(UI_CTL_PROGRESS_ART_TEAM, path);
  HGrTexture art = GrTextureCreateFromFile(path, FRAME_ART_TEXTURE_FLAGS | GR_TEXTURE_BLIT_SOURCE);
  TestWaitUntil([] {
    GrTextureFileFrameStep();
    return GrTextureFilePendingCount() == 0;
  });
  FrameId bar = Stat(0, 104, 20, 50, 100);
  HandleClose(art);
  Send(bar, UI_CTL_PROGRESS_STAT_MSG_SKIN, 5);
  for (uint32_t colorId = 0; colorId < UI_CTL_PROGRESS_COLOR_IDS; ++colorId) {
    SCOPED_TRACE(colorId);
    Send(bar, UI_CTL_PROGRESS_STAT_MSG_COLOR_ID, colorId);
    Step(1);
    ASSERT_GT(LayerCount(bar, 4), 0u);
    for (HGrModel m : Layer(bar, 4))
      EXPECT_TRUE(NearColor(TexelColor(m),
                            Recoloured(UiCtlArtColor(UI_CTL_PROGRESS_ART_TEAM), ConstColorGetTeamInfo(colorId ? colorId : 7))))
          << std::hex << TexelColor(m);
  }
  // Another skin with a team colour has no source: the flat bar.
  Send(bar, UI_CTL_PROGRESS_STAT_MSG_SKIN, 2);
  Step(1);
  ASSERT_EQ(LayerCount(bar, 4), 2u);
  EXPECT_TRUE(FlatFill(Layer(bar, 4)[0]));
}

// The real order: the sources are built while the team art is still loading
// (the files held back through the file cache's readiness probe). Each team
// copy is then a chain of queued texture changes (the art into its image, the
// image into a copy, the recolour, the copy into its own image), which the
// per-frame texture upkeep at the device's end of frame finishes once the file
// has arrived; until then the copies show nothing.
TEST_F(UiCtlBars, TeamCopiesBuiltWhileTheArtLoadsAreColouredOnceItArrives) {
  auto pageTexel = [](HGrModel m) {
    const std::vector<uint32_t> ids = FrModelTextureIds(m);
    return ids.empty() ? 0u : FrReadTexture(ids[0], {16, 16}).at(0);
  };
  const uint32_t art = UiCtlArtColor(UI_CTL_PROGRESS_ART_TEAM);
  // A frame's end first lets go of the art earlier tests' copies still hold,
  // so the file is read anew.
  GrTextureFrameBegin();
  GrTextureFrameUpkeep();
  struct HeldFiles {
    HeldFiles() { GrTextureFileSetReadyProbe([](HFile) { return false; }); }
    ~HeldFiles() { GrTextureFileSetReadyProbe(nullptr); }
  };
  auto held = std::make_unique<HeldFiles>();
  FrameId bar = Stat(0, 104, 20, 50, 100);
  Send(bar, UI_CTL_PROGRESS_STAT_MSG_SKIN, 5);
  Send(bar, UI_CTL_PROGRESS_STAT_MSG_COLOR_ID, 3);
  Step(1);
  GrTextureFrameBegin();
  GrTextureFrameUpkeep();
  EXPECT_GT(GrTextureFilePendingCount(), 0u);
  ASSERT_GT(LayerCount(bar, 4), 0u);
  EXPECT_FALSE(NearColor(pageTexel(Layer(bar, 4)[0]), art)) << std::hex << pageTexel(Layer(bar, 4)[0]);
  // The files arrive; frames as the device ends them until the art is in and
  // every queued change has run.
  held.reset();
  TestWaitUntil([] {
    GrTextureFrameBegin();
    GrTextureFrameUpkeep();
    return GrTextureFilePendingCount() == 0 && GrTextureModPendingCount() == 0;
  });
  for (uint32_t colorId = 0; colorId < UI_CTL_PROGRESS_COLOR_IDS; ++colorId) {
    SCOPED_TRACE(colorId);
    Send(bar, UI_CTL_PROGRESS_STAT_MSG_COLOR_ID, colorId);
    Step(1);
    ASSERT_GT(LayerCount(bar, 4), 0u);
    const uint32_t want = Recoloured(art, ConstColorGetTeamInfo(colorId ? colorId : 7));
    for (HGrModel m : Layer(bar, 4)) EXPECT_TRUE(NearColor(pageTexel(m), want)) << std::hex << pageTexel(m);
  }
}

TEST_F(UiCtlBars, TheActionBarsFillFrameAndCaption) {
  FrameId bar = Bar(UiCtlProgressActionProc, CTL_PROGRESS_STYLE_PERCENT, 208, 24, 60, 100);
  EXPECT_EQ(R(FrameGetInsets(bar)), (std::vector<float>{4, 2, 4, 2}));
  // Skin 4 (none, the first) draws the flat bar, a skin its source.
  ASSERT_EQ(LayerCount(bar, 4), 2u);
  EXPECT_TRUE(FlatFill(Layer(bar, 4)[0]));
  EXPECT_EQ(Bounds(Layer(bar, 4)[0]).x1, 120);
  Send(bar, UI_CTL_PROGRESS_ACTION_MSG_SKIN, 2);
  Step();
  for (uint32_t art : LayerArts(bar, 4)) EXPECT_EQ(art, UI_CTL_PROGRESS_ART_ACTION[2]);
  EXPECT_EQ(Extent(bar, 4), (std::vector<float>{0, 200}));
  // The frame art round the rect grown by 3, 3, 4 and 2; the caption.
  EXPECT_EQ(LayerArts(bar, 8), ArtList{UI_CTL_PROGRESS_ART_ACTION_FRAME});
  EXPECT_EQ(R(Bounds(Layer(bar, 8)[0])), (std::vector<float>{-3, -3, 204, 22}));
  EXPECT_GT(LayerCount(bar, 6), 0u);
  EXPECT_EQ(LayerCount(bar, 9), 0u);
  // A maximum of 0 and a value past the maximum stay in the frame.
  CtlProgressSetMax(bar, 0);
  Step();
  EXPECT_EQ(Extent(bar, 4), (std::vector<float>{0, 200}));
  CtlProgressSetMax(bar, 10);
  CtlProgressSetPos(bar, 25);
  Step();
  EXPECT_EQ(Extent(bar, 4), (std::vector<float>{0, 200}));
}

TEST_F(UiCtlBars, TheActionCaptionNeedsRoomAndAVerticalBarIsTurned) {
  const float font = FrameGetFontHeight(m_parent);
  ASSERT_GT(font * 0.85f, 10.0f);
  FrameId low = Bar(UiCtlProgressActionProc, CTL_PROGRESS_STYLE_PERCENT, 208, 14, 30, 100);
  EXPECT_EQ(LayerCount(low, 6), 0u);
  FrameId vertical = Bar(UiCtlProgressActionProc, CTL_PROGRESS_STYLE_PERCENT, 28, 104, 150, 100);
  Send(vertical, UI_CTL_PROGRESS_ACTION_MSG_SKIN, 0);
  Step();
  EXPECT_EQ(LayerCount(vertical, 6), 0u);
  // Built in the turned client {0, -20, 100, 0} and turned back.
  float y0 = 1e9f, y1 = -1e9f, x0 = 1e9f, x1 = -1e9f;
  for (HGrModel m : Layer(vertical, 4)) {
    const FrameRect b = Bounds(m);
    y0 = std::min(y0, b.y0), y1 = std::max(y1, b.y1);
    x0 = std::min(x0, b.x0), x1 = std::max(x1, b.x1);
  }
  EXPECT_EQ((std::vector<float>{x0, y0, x1, y1}), (std::vector<float>{0, -20, 100, 0}));
}

TEST_F(UiCtlBars, TheActionFlashRisesFallsEndsAndRestarts) {
  FrameId bar = Bar(UiCtlProgressActionProc, 0, 208, 24, 60, 100);
  for (uint32_t msg : {UI_CTL_PROGRESS_ACTION_MSG_FLASH, UI_CTL_PROGRESS_ACTION_MSG_FLASH_OTHER}) {
    SCOPED_TRACE(msg);
    TickFor(0);
    ResetClock();
    Send(bar, msg, 0);
    Step();
    ASSERT_EQ(LayerArts(bar, 9), ArtList{msg == UI_CTL_PROGRESS_ACTION_MSG_FLASH
                                             ? UI_CTL_PROGRESS_ART_ACTION_FLASH
                                             : UI_CTL_PROGRESS_ART_ACTION_FLASH_OTHER});
    EXPECT_EQ(AlphaOf(Layer(bar, 9)[0]), 0u);
    // Over the same grown rect as the frame art.
    EXPECT_EQ(R(Bounds(Layer(bar, 9)[0])), (std::vector<float>{-3, -3, 204, 22}));
    for (float at : {0.1f, 0.2f, 0.7f}) {
      const float t = TickFor(at);
      float amount = 0;
      ASSERT_TRUE(UiCtlProgressFlashAmount(t, &amount)) << t;
      ASSERT_EQ(LayerCount(bar, 9), 1u) << t;
      EXPECT_NEAR(float(AlphaOf(Layer(bar, 9)[0])), 255 * amount, 1.0f) << t;
    }
    // A second flash starts again from 0.
    Send(bar, msg, 0);
    ResetClock();
    Step();
    EXPECT_EQ(AlphaOf(Layer(bar, 9)[0]), 0u);
    TickFor(0.1f);
    EXPECT_GT(AlphaOf(Layer(bar, 9)[0]), 60u);
    EXPECT_LT(AlphaOf(Layer(bar, 9)[0]), 200u);
    // Done at 1.2 s: no flash art.
    TickFor(1.21f, 0.05f);
    Step();
    EXPECT_EQ(LayerCount(bar, 9), 0u);
  }
}

TEST_F(UiCtlBars, TheActionSkinsCrossfadeAndTheOpacityReachesEveryModel) {
  FrameId bar = Bar(UiCtlProgressActionProc, CTL_PROGRESS_STYLE_PERCENT, 208, 24, 60, 100);
  Send(bar, UI_CTL_PROGRESS_ACTION_MSG_SKIN, 0);
  Step();
  // From skin 4 (none) no crossfade.
  EXPECT_EQ(LayerCount(bar, 5), 0u);
  TickFor(0);
  ResetClock();
  Send(bar, UI_CTL_PROGRESS_ACTION_MSG_SKIN, 1);
  Step();
  for (uint32_t art : LayerArts(bar, 4)) EXPECT_EQ(art, UI_CTL_PROGRESS_ART_ACTION[1]);
  ASSERT_GT(LayerCount(bar, 5), 0u);
  for (uint32_t art : LayerArts(bar, 5)) EXPECT_EQ(art, UI_CTL_PROGRESS_ART_ACTION[0]);
  // Halfway through the 0.3 s the previous skin is at half alpha.
  const float t = TickFor(0.15f, 0.015f);
  const float expected = 255 * (1 - UiCtlProgressEase(0.3f - t, 0.3f));
  for (HGrModel m : Layer(bar, 5)) EXPECT_NEAR(float(AlphaOf(m)), expected, 1.0f) << t;
  EXPECT_NEAR(expected, 127.5f, 20.0f);
  TickFor(0.35f);
  Step();
  EXPECT_EQ(LayerCount(bar, 5), 0u);
  // To skin 4 no crossfade either.
  Send(bar, UI_CTL_PROGRESS_ACTION_MSG_SKIN, 4);
  Step();
  EXPECT_EQ(LayerCount(bar, 5), 0u);
  // The frame's opacity comes by message and reaches every model.
  FrameSetOpacity(bar, 0.5f);
  Step();
  for (uint32_t layer : {4u, 6u, 8u})
    for (HGrModel m : Layer(bar, layer)) EXPECT_NEAR(float(AlphaOf(m)), 127.5f, 1.0f) << layer;
  CtlProgressSetPos(bar, 20);
  Step();
  for (HGrModel m : Layer(bar, 4)) EXPECT_NEAR(float(AlphaOf(m)), 127.5f, 1.0f);
}

TEST_F(UiCtlBars, TheColourBarsFadesHalfwayAtAQuarterSecondPerChannel) {
  FrameId bar = Bar(UiCtlProgressColorProc, 0, 104, 20, 50, 100);
  EXPECT_EQ(R(FrameGetInsets(bar)), (std::vector<float>{2, 2, 2, 2}));
  for (HGrModel m : Layer(bar, 4)) EXPECT_EQ(SubmodelColor(m), 0xFFFFFFFFu);
  for (uint32_t art : LayerArts(bar, 4)) EXPECT_EQ(art, UI_CTL_PROGRESS_ART_COLOR_BASE);
  for (uint32_t art : LayerArts(bar, 5)) EXPECT_EQ(art, UI_CTL_PROGRESS_ART_COLOR_MARKER);
  EXPECT_EQ(LayerArts(bar, 8), ArtList{UI_CTL_PROGRESS_ART_COLOR_BORDER});
  EXPECT_EQ(R(Bounds(Layer(bar, 8)[0])), (std::vector<float>{-3, -3, 103, 19}));
  TickFor(0);
  ResetClock();
  const uint32_t fill = 0x80204060u, border = 0xFF10E0F0u;
  Send(bar, UI_CTL_PROGRESS_COLOR_MSG_FILL, fill);
  Send(bar, UI_CTL_PROGRESS_COLOR_MSG_BORDER, border);
  const float t = TickFor(0.25f, 0.025f);
  const uint32_t fillNow = UiCtlProgressFadeColor(0xFFFFFFFFu, fill, 0.5f - t, 0.5f);
  const uint32_t borderNow = UiCtlProgressFadeColor(0xFFFFFFFFu, border, 0.5f - t, 0.5f);
  ASSERT_GT(LayerCount(bar, 4), 0u);
  for (HGrModel m : Layer(bar, 4)) EXPECT_TRUE(NearColor(SubmodelColor(m), fillNow)) << std::hex << SubmodelColor(m);
  EXPECT_TRUE(NearColor(SubmodelColor(Layer(bar, 8)[0]), borderNow));
  // Halfway per channel.
  EXPECT_TRUE(NearColor(UiCtlProgressFadeColor(0xFFFFFFFFu, fill, 0.25f, 0.5f), 0xC090A0B0u));
  // The marker keeps its own colours; the fades end at their colours, and a
  // repaint keeps them.
  for (HGrModel m : Layer(bar, 5)) EXPECT_EQ(SubmodelColor(m), 0xFFFFFFFFu);
  TickFor(0.6f);
  CtlProgressSetPos(bar, 70);
  Step();
  for (HGrModel m : Layer(bar, 4)) EXPECT_EQ(SubmodelColor(m), fill);
  EXPECT_EQ(SubmodelColor(Layer(bar, 8)[0]), border);
  // A new fade starts from the colour reached.
  ResetClock();
  Send(bar, UI_CTL_PROGRESS_COLOR_MSG_FILL, 0xFF000000u);
  const float t2 = TickFor(0.1f);
  for (HGrModel m : Layer(bar, 4))
    EXPECT_TRUE(NearColor(SubmodelColor(m), UiCtlProgressFadeColor(fill, 0xFF000000u, 0.5f - t2, 0.5f)));
}

TEST_F(UiCtlBars, TheColourBarsArrowsFollowTheirCount) {
  FrameId bar = Bar(UiCtlProgressColorProc, 0, 204, 20, 50, 100);
  EXPECT_EQ(LayerCount(bar, 6), 0u);
  Send(bar, UI_CTL_PROGRESS_COLOR_MSG_ARROWS, 3);
  Step();
  EXPECT_EQ(LayerCount(bar, 6), 3u);
  Send(bar, UI_CTL_PROGRESS_COLOR_MSG_ARROWS, uintptr_t(intptr_t(-2)));
  Step();
  EXPECT_EQ(LayerCount(bar, 6), 2u);
  Send(bar, UI_CTL_PROGRESS_COLOR_MSG_ARROWS, 0);
  Step();
  EXPECT_EQ(LayerCount(bar, 6), 0u);
}

}  // namespace
