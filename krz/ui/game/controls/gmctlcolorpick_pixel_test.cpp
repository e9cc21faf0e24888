// The colour pick drawn for real over the Direct3D 9 back end and compared
// with its golden per route: nine item dye swatches in two rows over a dark
// panel, swatch 4 checked (grown, its frame highlighted and the selection
// band over its edge), the others at rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/controls/ctlshared.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grtex2d.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/controls/uictlanimselection.h"
#include "krz/ui/game/controls/gmctlcolorpick.h"
#include "krz/ui/game/controls/gmctlcolorpick_testutil.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

uintptr_t PanelProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_PAINT) {
    const auto* paint = static_cast<const FrameMsgPaint*>(param);
    if (paint->invalid & 1) CtlAddColorRect(hdr->frameId, paint->frameRect, 0xFF283038u, 0, nullptr);
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

class GmCtlColorPickPixel : public UiCtlPixelFixture {
 protected:
  void SetUp() override {
    GmCtlColorPickUseTestDyes();
    UiCtlPixelFixture::SetUp();
  }
  void TearDown() override {
    UiCtlPixelFixture::TearDown();
    GmCtlColorPickClearTestDyes();
  }
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    // The swatch art: a grey ring, nothing, a gold ring and the shape to tint
    // (a light red square with a darker rim, so the tint shows its shading).
    Write(GM_CTL_COLOR_PICK_ART, UiPixelDds({128, 32}, [](uint32_t x, uint32_t y) {
            const uint32_t image = x / 32, ix = x % 32;
            const uint32_t edge = std::min(std::min(ix, 31 - ix), std::min(y, 31 - y));
            if (image == GM_CTL_COLOR_PICK_IMAGE_FRAME) return edge < 3 ? 0xFF909090u : 0u;
            if (image == GM_CTL_COLOR_PICK_IMAGE_FRAME_HIGHLIGHT) return edge < 3 ? 0xFFFFD040u : 0u;
            if (image == GM_CTL_COLOR_PICK_IMAGE_SHAPE)
              return edge < 4 ? 0u : edge < 7 ? 0xFF902020u : 0xFFE06060u;
            return 0u;
          }));
    // The selection band: one light colour, half transparent, so that its
    // scroll (moved by the clock) never shows.
    Write(UI_CTL_ANIM_SELECTION_ART,
          UiPixelDds({64, 64}, [](uint32_t, uint32_t) { return 0x80FFF0A0u; }));
  }
  // Draws until the swatches' colour images (texture changes queued on the
  // art) are in.
  std::vector<uint8_t> DrawSettled(float x, float y, float w, float h) {
    std::vector<uint32_t> argb;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      DrawOnce(&argb);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while ((GrTextureFilePendingCount() || GrTextureModPendingCount()) &&
             std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(GrTextureModPendingCount(), 0u);
    return Draw(x, y, w, h);
  }
};

TEST_F(GmCtlColorPickPixel, NineSwatchesWithOneChecked) {
  constexpr float x = 100, y = 100, w = 270, h = 120;
  const FrameId panel = FrameCreate(m_root, 0, 1, PanelProc, 0, nullptr);
  FrameSetRect(panel, {x, y}, {w, h});
  // Item dyes 1..9, one dye each: eight hues and a grey.
  const uint32_t colors[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const GmCtlColorPickCreate create{colors, GM_CTL_COLOR_PALETTE_ITEM, 0, 9, 2, 4};
  const FrameId pick = FrameCreate(panel, 0, 1, GmCtlColorPickProc,
                                   reinterpret_cast<uintptr_t>(&create), nullptr);
  ASSERT_TRUE(pick);
  FrameSetRect(pick, {10, 10}, {250, 100});
  // The first paint gives the checked swatch its target.
  std::vector<uint32_t> argb;
  DrawOnce(&argb);
  // The checked swatch grown: a second of frames at 60 a second (no wall clock).
  FrameMsgTick tick{1.0f / 60, 1.0f / 60};
  for (int n = 0; n < 60; ++n) CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
  const std::vector<uint8_t> rgba = DrawSettled(x, y, w, h);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "color_pick", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
  FrameDestroy(panel);
}

}  // namespace
