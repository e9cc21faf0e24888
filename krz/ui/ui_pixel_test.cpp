// The UI art helpers drawn for real over the Direct3D 9 back end (the stand-in
// behind an offscreen SDL window), read back and compared with their golden
// per route: a panel with its border, a banner, a highlight frame and a small
// button in its first state; and the loading screen's foot banner 1024 and 600
// wide. The art files are test-written images in the default archive under the
// art's content file ids. At 1024 x 768 one UI unit is one pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frpixel_testutil.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/img/imgfile.h"
#include "krz/ui/uiart.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kWidth = 1024, kHeight = 768;

// An image of dims whose pixel (x, y), top row first, is colour(x, y).
std::string DdsFile(ImgDims dims, const std::function<uint32_t(uint32_t x, uint32_t y)>& colour) {
  std::vector<uint32_t> pixels(size_t(dims.x) * dims.y);
  for (uint32_t y = 0; y < dims.y; ++y)
    for (uint32_t x = 0; x < dims.x; ++x) pixels[y * dims.x + x] = colour(x, y);
  const void* levels[1] = {pixels.data()};
  TArray<uint8_t> bytes(1024);
  EXPECT_EQ(ImgDdsEncode(levels, nullptr, GR_FORMAT_ARGB8888, dims, 1, &bytes), 1);
  return std::string(reinterpret_cast<const char*>(bytes.begin()), bytes.Count());
}

// A nine-slice frame art: an edge of the colour a third of the side wide at
// most `edge` texels, the inside see-through or filled.
std::string FrameArt(uint32_t side, uint32_t edge, uint32_t colour, uint32_t inside) {
  return DdsFile({side, side}, [=](uint32_t x, uint32_t y) {
    const uint32_t d = std::min(std::min(x, y), std::min(side - 1 - x, side - 1 - y));
    return d < edge ? colour : inside;
  });
}

// The frame whose paint draws a test's content.
std::function<void(FrameId, const FrameMsgPaint&)> g_paint;
uintptr_t PaintProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_PAINT && g_paint)
    g_paint(hdr->frameId, *static_cast<const FrameMsgPaint*>(param));
  return FrameDefProc(hdr, param, reply);
}

class UiPixel : public ::testing::Test {
 protected:
  void SetUp() override {
    // The default archive is set from the default module context.
    unsigned error = 0;
    m_dir = TestMakeDir("ui_pixel");
    m_archive =
        FileArchiveOpen(TestWidePath(m_dir + "/content.dat").c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_NE(m_archive, nullptr);
    FileArchiveSetDefault(m_archive);
    WriteArt();
    // On disk before the textures read them.
    EXPECT_TRUE(FileArchiveFlush(m_archive, &error));
    ASSERT_NO_FATAL_FAILURE(m_gpu.Open({kWidth, kHeight, GR_MODE_WINDOWED}));
    m_device = m_gpu.device;
    GrDeviceSetCurrent(m_device);
    m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(m_context);
    TimeUseContextClock();
    TimeSetRealTime(TIME_EPOCH_FILETIME, 5000);
    m_root = FramePixelCreateRoot(kWidth, kHeight);
    ASSERT_NE(m_root, 0u);
  }
  void TearDown() override {
    g_paint = nullptr;
    if (m_root) FrameDestroy(m_root);
    FrameReleaseIds();
    FrameReleaseArt();
    UiArtRelease();
    FrameFontFlush();
    if (m_device) GrDeviceSetCurrent(nullptr);
    m_gpu.Close();
    TimeUseOsClock();
    PropContextSet(nullptr);
    if (m_context) PropContextDestroy(m_context);
    FileArchiveSetDefault(nullptr);
    HandleCloseSafe(m_archive);
  }
  void Write(uint32_t fileId, const std::string& bytes) {
    HFile file = FileOpenArchiveId(nullptr, fileId, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, bytes.data(), unsigned(bytes.size()));
    HandleClose(file);
  }
  void WriteArt() {
    // The banner: four bands of 64 texels, so its stretch shows.
    const uint32_t bands[4] = {0xFF803030u, 0xFF308030u, 0xFF303080u, 0xFF808030u};
    Write(UI_ART_FILE_BANNER, DdsFile({256, 64}, [&](uint32_t x, uint32_t) { return bands[x / 64]; }));
    Write(UI_ART_FILE_HIGHLIGHT, FrameArt(16, 2, 0xFFE0E0E0u, 0));
    Write(UI_ART_FILE_SELECTED, FrameArt(16, 2, 0xFFE0C040u, 0));
    Write(UI_ART_FILE_SELECTED_HIGHLIGHT, FrameArt(16, 3, 0xFFFFE080u, 0));
    Write(UI_ART_FILE_PANEL, FrameArt(128, 12, 0xFF706050u, 0xFF202830u));
    // The small button: image 0 grey, 1 green, 2 dark red, each with a light
    // top row; the fourth quarter unused.
    const uint32_t images[4] = {0xFF606060u, 0xFF40A040u, 0xFF602020u, 0xFFFF00FFu};
    Write(UI_ART_FILE_SMALL_BUTTON, DdsFile({64, 32}, [&](uint32_t x, uint32_t y) {
            return y % 16 == 0 ? 0xFFD0D0D0u : images[(y / 16) * 2 + x / 32];
          }));
    // The foot banner: a horizontal ramp (so its mirror shows) over a dark
    // lower half. Kept small: larger archive files written here were never
    // reported ready to the texture loader in this test.
    Write(UI_ART_FILE_LOADING_BANNER, DdsFile({64, 32}, [](uint32_t x, uint32_t y) {
            const uint32_t r = x * 4, b = y < 16 ? 0x80u : 0x20u;
            return 0xFF000000u | r << 16 | 0x40u << 8 | b;
          }));
  }
  // Draws frames until the file textures have loaded, then returns the
  // w x h pixels at UI (x, y).
  std::vector<uint8_t> Draw(float x, float y, float w, float h) {
    std::vector<uint32_t> argb;
    DrawOnce(&argb);
    // The foot banner's texture, made by the first frame's paint, is read
    // before the next frame (a file texture whose material is not ready is
    // skipped by the draw and not read by it).
    {
      wchar path[FILE_ID_MAX_PATH];
      FileIdToPath(UI_ART_FILE_LOADING_BANNER, path);
      HGrTexture texture = GrTextureCreateFromFile(path, FRAME_ART_TEXTURE_FLAGS);
      GrTextureRefPrepare(GrTextureRefFromHandle(texture));
      HandleClose(texture);
    }
    for (int i = 0; i < 200 && GrTextureFilePendingCount(); ++i) {
      DrawOnce(&argb);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    DrawOnce(&argb);
    EXPECT_EQ(GrTextureFilePendingCount(), 0u);
    return GoldenCropArgb(argb.data(), kWidth, uint32_t(x), kHeight - uint32_t(y + h), uint32_t(w),
                          uint32_t(h));
  }
  void DrawOnce(std::vector<uint32_t>* argb) {
    FrRectLayoutPass();
    FramePixelDrawOnce(m_device, kWidth, kHeight, 0, argb);
  }

  dx9test::RealDevice m_gpu;
  HGrDevice m_device = nullptr;
  HArchive m_archive = nullptr;
  FrameId m_root = 0;
  std::string m_dir;
  PropContext* m_context = nullptr;
};

TEST_F(UiPixel, APanelWithABannerAHighlightAndASmallButton) {
  constexpr float x = 100, y = 300, w = 320, h = 200;
  const FrameRect button{40, 100, 72, 116};
  g_paint = [&](FrameId id, const FrameMsgPaint& paint) {
    if (paint.invalid & 2) UiArtAddBanner(id, {paint.clientWidth, paint.clientHeight}, 1);
    if (paint.invalid & 4) UiArtAddHighlight(id, button, 2, true, true, nullptr);
  };
  FrameId panel = FrameCreate(0, 0, 0, PaintProc, 0, nullptr);
  FrameAddClass(panel, UiArtPanelProc, CLASS_FLAG_DISPATCHABLE);
  FrameSetRect(panel, {x, y}, {w, h});
  FrameId small = FrameCreate(panel, 0, 1, UiArtSmallButtonProc, 0, nullptr);
  FrameSetRect(small, {button.x0, button.y0}, {button.x1 - button.x0, button.y1 - button.y0});
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GOLDEN_DIR, d3d9::testing::RouteKey(), "art_panel", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
  FrameDestroy(panel);
}

TEST_F(UiPixel, TheLoadingBannerWideAndNarrow) {
  for (float w : {1024.0f, 600.0f}) {
    constexpr float h = 128;
    g_paint = [&](FrameId id, const FrameMsgPaint& paint) {
      if (paint.invalid & 1) UiArtAddLoadingBanner(id, {paint.clientWidth, paint.clientHeight}, 0);
    };
    FrameId foot = FrameCreate(0, 0, 0, PaintProc, 0, nullptr);
    FrameSetRect(foot, {0, 0}, {w, h});
    const std::vector<uint8_t> rgba = Draw(0, 0, w, h);
    EXPECT_EQ(GoldenCheck(KRZ_UI_GOLDEN_DIR, d3d9::testing::RouteKey(),
                          "loading_banner_" + std::to_string(uint32_t(w)), rgba, uint32_t(w),
                          uint32_t(h)),
              "");
    FrameDestroy(foot);
  }
}

}  // namespace
