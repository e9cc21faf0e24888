// A small interface drawn end to end: frames with content layers (background
// rects of several layers, an art piece and a nine-slice border from an art
// file the test writes, a dashed outline, a clipped child of a scrolling
// window, a popup over a half-faded window and a modal frame's shade at
// 0.25 s), drawn by the frame render cache on a graphics device over the
// Direct3D 9 back end, read back and compared with its golden per route.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frscale.h"
#include "engine/gr/dx9/dx9.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgfile.h"
#include "engine/gr/img/imgfmt.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kWidth = 96, kHeight = 64;

// What each frame paints on message 8, by frame id, and the frames that
// draw no background element.
std::map<FrameId, std::function<void(FrameId)>> s_paint;
std::set<FrameId> s_noBackground;

uintptr_t PixelProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_DRAW_ELEMENT:
      if (s_noBackground.count(hdr->frameId) &&
          static_cast<FrameDrawElementRecord*>(param)->layer == 0)
        return 0;
      return FrameBaseProc(hdr, param, reply);
    case FRAME_MSG_PAINT: {
      auto it = s_paint.find(hdr->frameId);
      if (it != s_paint.end()) it->second(hdr->frameId);
      return 0;
    }
    default:
      return FrameDefProc(hdr, param, reply);
  }
}

// A 128 x 128 art file: a 32-texel red frame with a yellow mark in its top
// left corner around a blue centre with a green cross. Corner sizes are given
// in UI units and read as texels of the art, so the border's corners are 32.
constexpr uint32_t kArtSide = 128;
std::u16string WriteArt(const std::string& dir) {
  std::vector<uint32_t> pixels(kArtSide * kArtSide);
  for (uint32_t y = 0; y < kArtSide; ++y)
    for (uint32_t x = 0; x < kArtSide; ++x) {
      bool edge = x < 32 || y < 32 || x >= 96 || y >= 96;
      uint32_t argb = edge ? 0xFFE03030u : 0xFF3050E0u;
      if (x < 16 && y < 16) argb = 0xFFFFE000u;
      if (!edge && ((x >= 56 && x < 72) || (y >= 56 && y < 72))) argb = 0xFF30C040u;
      pixels[y * kArtSide + x] = argb;
    }
  const void* levels[1] = {pixels.data()};
  TArray<uint8_t> bytes(1024);
  EXPECT_EQ(ImgDdsEncode(levels, nullptr, GR_FORMAT_ARGB8888, {kArtSide, kArtSide}, 1, &bytes), 1);
  const std::string path = dir + "/panel.dds";
  TestWriteFile(path, std::string(reinterpret_cast<const char*>(bytes.begin()), bytes.Count()));
  return TestWidePath(path);
}

class Dx9InterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(m_gpu.Open({kWidth, kHeight}));
    FrameSetScreenSize(kWidth, kHeight);
    m_root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr)->msg.m_id;
  }
  void TearDown() override {
    if (m_gpu.device) GrDeviceFlush(m_gpu.device);
    FrameDestroy(m_root);
    FrameReleaseIds();
    FrameReleaseArt();
    s_paint.clear();
    s_noBackground.clear();
    m_gpu.Close();
  }
  // A rect given in back-buffer pixels (y upward), in UI units.
  FrameRect Px(float x0, float y0, float x1, float y1) const {
    Vec2 ui = FrameGetUiSize();
    float sx = ui.x / kWidth, sy = ui.y / kHeight;
    return {x0 * sx, y0 * sy, x1 * sx, y1 * sy};
  }
  FrameId Make(FrameId parent, const FrameRect& rect, uint32_t styles,
               std::function<void(FrameId)> paint) {
    FrameId id = FrameCreate(parent, styles, 0, PixelProc, 0, nullptr);
    s_paint[id] = std::move(paint);
    FrameSetRectFlags(id, {rect.x0, rect.y0}, {rect.x1 - rect.x0, rect.y1 - rect.y0},
                      FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM);
    return id;
  }
  // The frame's client area in UI units, from its origin.
  static FrameRect Client(FrameId id) {
    const FrameRect& c = FrameLookup(id)->rect.client;
    return {0, 0, c.x1 - c.x0, c.y1 - c.y0};
  }

  dx9test::RealDevice m_gpu;
  FrameId m_root = 0;
};

TEST_F(Dx9InterfaceTest, InterfaceOfLayersArtOutlinePopupFadeAndShade) {
  const std::u16string art = WriteArt(TestMakeDir("art"));
  const ImgDims artDims{kArtSide, kArtSide};
  const FrameBorderCorners corners{32, 32, 32, 32};
  const float s = FrameGetUiSize().x / kWidth;
  auto inset = [](FrameRect r, float d) { return FrameRect{r.x0 + d, r.y0 + d, r.x1 - d, r.y1 - d}; };
  const uint32_t opaque = 0, blend = 7;  // texture operations

  // A window with backgrounds of layers 0, 1 and 2, an art piece, a nine-slice
  // border and a dashed outline. It scrolls, so its child is cut at its edge.
  FrameId w1 = Make(0, Px(2, 4, 50, 44), 0, [&](FrameId id) {
    FrameRect c = Client(id);
    FrameDrawElement(id, 0, 0, inset(c, 2 * s), 1, nullptr);
    FrameDrawElement(id, 0, 0, {4 * s, 4 * s, 14 * s, 14 * s}, 2, nullptr);
    FrameContentAddArt(id, {16 * s, 4 * s, 32 * s, 20 * s}, art.c_str(), artDims, {0, 0},
                       artDims, opaque, 0, 4, nullptr);
    FrameContentAddArtBorder(id, {4 * s, 22 * s, 30 * s, 36 * s}, corners, art.c_str(), artDims, opaque, 0, 5, nullptr);
    FrameContentAddOutline(id, {1 * s, 1 * s, 47 * s, 39 * s}, 0xFFFFE000u, 0x0F0F0F0Fu, 6,
                           nullptr);
  });
  FrameStateChange(FrameLookup(w1), FRAME_STATE_SCROLLS, 0, 0);
  Make(w1, Px(36, 2, 60, 10), 0, [&](FrameId id) {
    FrameDrawElement(id, 0, 0, Client(id), 3, nullptr);
  });

  // A half-faded window of blended art with a popup child that keeps its own
  // opacity.
  FrameId w2 = Make(0, Px(52, 20, 94, 62), 0, [&](FrameId id) {
    FrameContentAddArtBorder(id, Client(id), corners, art.c_str(), artDims,
                             blend, 0, 4, nullptr);
  });
  s_noBackground.insert(w2);
  Make(w2, Px(4, 4, 24, 24), FRAME_STYLE_POPUP, [&](FrameId id) {
    FrameContentAddArt(id, inset(Client(id), 2 * s), art.c_str(), artDims, {0, 0}, artDims,
                       blend, 0, 4, nullptr);
  });
  FrameSetOpacity(w2, 0.5f);

  // A modal popup, centred on the screen: its shade dims everything below it.
  Make(0, Px(0, 0, 20, 10), FRAME_STYLE_MODAL | FRAME_STYLE_POPUP, [&](FrameId id) {
    FrameDrawElement(id, 0, 0, inset(Client(id), 1 * s), 3, nullptr);
  });

  FrRectLayoutPass();
  FrContentUpdate(0);
  FrContentUpdate(0.25f);
  // The art file loads through the file engine: wait for its texture.
  ASSERT_TRUE(TestWaitUntil([] {
    GrTextureFileFrameStep();
    return GrTextureFilePendingCount() == 0;
  }));

  const uint32_t clearColor = 0xFF204060u;
  GrDeviceClear(m_gpu.device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &clearColor);
  FrCacheDraw(0);
  std::vector<uint32_t> argb(size_t(kWidth) * kHeight);
  const uint32_t dims[2] = {kWidth, kHeight};
  ASSERT_TRUE(GrDeviceReadPixels(m_gpu.device, GR_FORMAT_ARGB8888, dims, argb.data()));
  std::vector<uint8_t> rgba(argb.size() * 4);
  for (size_t i = 0; i < argb.size(); ++i) {
    rgba[4 * i] = uint8_t(argb[i] >> 16);
    rgba[4 * i + 1] = uint8_t(argb[i] >> 8);
    rgba[4 * i + 2] = uint8_t(argb[i]);
    rgba[4 * i + 3] = 0xFF;
  }
  EXPECT_EQ(GoldenCheck(KRZ_DX9_GOLDEN_DIR, d3d9::testing::RouteKey(), "frame_interface", rgba,
                        kWidth, kHeight),
            "");
  // The shade (alpha 51) dims the background to 0.8; the modal frame above it
  // keeps its white.
  auto pixel = [&](uint32_t x, uint32_t y) {  // y from the top
    const uint8_t* p = &rgba[(size_t(y) * kWidth + x) * 4];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  };
  EXPECT_EQ(pixel(0, 0), 0x1A334Du);
  EXPECT_EQ(pixel(kWidth / 2, kHeight / 2), 0xFFFFFFu);
  GrDeviceEndFrame(m_gpu.device);
}

}  // namespace
