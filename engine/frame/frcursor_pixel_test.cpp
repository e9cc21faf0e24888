// Frames drawn for real over the Direct3D 9 back end (the stand-in behind an
// offscreen SDL window), read back and compared with their goldens per route:
// the software cursor over a coloured frame (the 64 x 64 pixels centred on
// the hot spot), and one whole rendered frame of the main loop with a
// titled window, its tool tip and the cursor. The screen is 800 x 600: below
// 792 x 536 the UI is enlarged but the pixel size is not, so a smaller screen
// would draw the cursor below 32 pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/event/eventinput.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frmodel_testutil.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frscale.h"
#include "engine/frame/frpixel_testutil.h"
#include "engine/frame/frtext.h"
#include "engine/frame/frtip.h"
#include "engine/gr/dx9/dx9.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/img/imgfile.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kWidth = 800, kHeight = 600;
constexpr uint32_t kCrop = 64;

// The back end answers command 26 with its hardware cursor; the software
// path is drawn here, so the flag is taken away.
DdiExecuteProc s_backEnd = nullptr;
uint32_t WithoutHardwareCursor(uint32_t deviceId, uint32_t bytes, const void* buffer) {
  uint32_t result = s_backEnd(deviceId, bytes, buffer);
  const auto* record = static_cast<const uint8_t*>(buffer);
  if (bytes == DdiAdapterInfo::SIZE && DdiGet32(record, DDI_OFS_TYPE) == DDI_CMD_ADAPTER_INFO) {
    if (auto* flags = DdiGetPtr<uint32_t>(record, DdiAdapterInfo::FLAGS)) *flags &= ~0x40u;
  }
  return result;
}

// Paints the frame's client area in one colour, on layer 0.
void AddSolidRect(FrameId frameId, const FrameRect& r, uint32_t argb) {
  HGrMaterial material = GrBuildSolidMaterial(&argb);
  HGrModel rect = FrModelCreateRect(r, Vec2{0, 0}, Vec2{1, 1}, material);
  HandleClose(material);
  FrContentAddModels(FrameLookup(frameId), 1, &rect, 0, true);
}

// A frame painted in one colour over its whole client area.
constexpr uint32_t kColour = 0xFF3060A0u;
uintptr_t ColourProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_PAINT)
    AddSolidRect(hdr->frameId, static_cast<FrameMsgPaint*>(param)->clientRect, kColour);
  return FrameDefProc(hdr, param, reply);
}

// A window: a coloured background and a two-line title in the built-in font.
constexpr uint32_t kWindowColour = 0xFF204030u;
uintptr_t WindowProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_PAINT) {
    const FrameRect& r = static_cast<FrameMsgPaint*>(param)->clientRect;
    AddSolidRect(hdr->frameId, r, kWindowColour);
    FrameContentAddText(hdr->frameId, u"Backpack\nSlot 3", 0xFFFFFFFF,
                        {r.x0 + 4, r.y0, r.x1 - 4, r.y1 - 4}, 0, FRAME_TEXT_STYLE_DEFAULT, 0,
                        0xFFFFE080u, nullptr, nullptr, FRAME_LAYER_TEXT);
  }
  return FrameDefProc(hdr, param, reply);
}

// The window's tool tip: a small pale frame that sizes itself.
constexpr uint32_t kTipColour = 0xFFE0E0B0u;
uintptr_t TipProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATED) FrameSetSize(hdr->frameId, {60, 18});
  if (hdr->msgId == FRAME_MSG_MEASURE) *static_cast<FrameMsgMeasure*>(param)->result = {60, 18};
  if (hdr->msgId == FRAME_MSG_PAINT)
    AddSolidRect(hdr->frameId, static_cast<FrameMsgPaint*>(param)->clientRect, kTipColour);
  return FrameDefProc(hdr, param, reply);
}

// Clears the back buffer once the frame's layout is done (message 67, before
// anything is drawn) and reads it back when the frame is drawn (message 68,
// before the frame ends).
std::vector<uint32_t> s_drawn;
uintptr_t ReadBackProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_LAYOUT_DONE) {
    const uint32_t black = 0xFF000000u;
    GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
  }
  if (hdr->msgId == FRAME_MSG_DRAWN) {
    s_drawn.assign(size_t(kWidth) * kHeight, 0);
    const uint32_t dims[2] = {kWidth, kHeight};
    EXPECT_TRUE(GrDeviceReadPixels(nullptr, GR_FORMAT_ARGB8888, dims, s_drawn.data()));
  }
  return FrameDefProc(hdr, param, reply);
}

class FrameCursorPixel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(m_gpu.Open(
        {kWidth, kHeight, GR_MODE_WINDOWED, WithoutHardwareCursor, &s_backEnd}));
    GrDeviceSetCurrent(m_gpu.device);
    m_root = FramePixelCreateRoot(kWidth, kHeight);
    ASSERT_NE(m_root, 0u);
  }
  void TearDown() override {
    if (m_root) FrameDestroy(m_root);
    FrameReleaseIds();
    FrameFontFlush();  // the cached fonts hold text pages of the device
    if (m_gpu.device) GrDeviceSetCurrent(nullptr);
    m_gpu.Close();
  }

  dx9test::RealDevice m_gpu;
  FrameId m_root = 0;
};

TEST_F(FrameCursorPixel, TheSoftwareCursorOverAColouredFrame) {
  ASSERT_NE(FrCursorGetStateForTest().softwareModel, nullptr);
  Vec2 ui = FrameGetUiSize();
  FrameId frame = FrameCreate(0, 0, 0, ColourProc, 0, nullptr);
  FrameSetRect(frame, {0, 0}, ui);
  FrRectLayoutPass();

  // The default image as an art file, shown with hot spot (5, 3).
  TArray<uint8_t> dds(1024);
  const void* levels[1] = {FrCursorGetDefaultImage()};
  ASSERT_EQ(ImgDdsEncode(levels, nullptr, GR_FORMAT_DXT1, ImgDims{32, 32}, 1, &dds), 1u);
  std::string path = TestMakeDir("cursorpixel") + "/arrow.dds";
  TestWriteFile(path, std::string(reinterpret_cast<const char*>(dds.begin()), dds.Count()));
  std::u16string wide = TestWidePath(path);
  FrameSetCursorArt(frame, wide.c_str(), 5, 3);
  GrTextureRefPrepare(GrTextureRefFromHandle(FrCursorGetStateForTest().texture));

  // The mouse on pixel (400, 300) counted from the top: as Direct3D 9 has it,
  // pixel centres lie on whole coordinates, and the texel centres of the
  // cursor, half a texel off its corner, fall on them.
  const float x = 400.0f / kWidth, y = 300.0f / kHeight;
  uint32_t move[6] = {BUTTONS, 0, 0, 0, 0, 0};
  std::memcpy(&move[2], &x, 4);
  std::memcpy(&move[3], &y, 4);
  uint32_t stop = 0;
  EventInfo info{EVENT_MODE_LIVE, EVENT_MOUSE_MOVE, sizeof(move), &stop, nullptr};
  FrMouseOnMoveEvent(&info, move);
  EXPECT_EQ(FrameGetMouseOver(), frame);
  EXPECT_EQ(FrCursorGetStateForTest().hotX, 5);

  const uint32_t black = 0xFF000000u;
  GrDeviceClear(m_gpu.device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
  FrContentUpdate(0);
  FrCacheDraw(0);
  FrCursorDraw(0);
  std::vector<uint32_t> argb(size_t(kWidth) * kHeight);
  const uint32_t dims[2] = {kWidth, kHeight};
  ASSERT_TRUE(GrDeviceReadPixels(m_gpu.device, GR_FORMAT_ARGB8888, dims, argb.data()));
  auto pixel = [&](uint32_t px, uint32_t py) { return argb[size_t(py) * kWidth + px] & 0xFFFFFFu; };
  // Texel (tx, ty) of the image lies on pixel (400 - 5 + tx, 300 - 3 + ty).
  EXPECT_EQ(pixel(395, 297), 0u);         // texel (0, 0): black
  EXPECT_EQ(pixel(396, 299), 0xFFFFFFu);  // texel (1, 2): white
  EXPECT_EQ(pixel(397, 299), 0u);         // texel (2, 2): black
  uint32_t background = pixel(0, 0);      // the frame's colour, as its DXT1 texture keeps it
  for (int shift = 0; shift < 24; shift += 8)
    EXPECT_NEAR(int(background >> shift & 0xFF), int(kColour >> shift & 0xFF), 8) << shift;
  EXPECT_EQ(pixel(400, 300), background);  // texel (5, 3) is transparent
  std::vector<uint8_t> rgba = GoldenCropArgb(argb.data(), kWidth, 400 - kCrop / 2, 300 - kCrop / 2, kCrop, kCrop);
  EXPECT_EQ(GoldenCheck(KRZ_FRAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "cursor_software", rgba,
                        kCrop, kCrop),
            "");
  GrDeviceEndFrame(m_gpu.device);
}

TEST_F(FrameCursorPixel, OneRenderedFrameOfTheMainLoop) {
  // A window at UI (45, 360) of 180 x 90 with a tool tip above its right
  // corner; the mouse over the window makes the tip and carries the cursor.
  FrameId window = FrameCreate(0, 0, 0, WindowProc, 0, nullptr);
  FrameSetRect(window, {45, 360}, {180, 90});
  FrameSetTip(window, 0, TipProc, nullptr, 0);
  FrameId probe = FrameCreate(0, 0, 0, ReadBackProc, 0, nullptr);
  FrameRegisterMessage(probe, FRAME_MSG_LAYOUT_DONE);
  FrameRegisterMessage(probe, FRAME_MSG_DRAWN);
  FrRectLayoutPass();
  // Pixel (150, 240) counted from the top; the event counts y from the bottom.
  const float x = 150.0f / kWidth, y = 360.0f / kHeight;
  uint32_t move[6] = {BUTTONS, 0, 0, 0, 0, 0};
  std::memcpy(&move[2], &x, 4);
  std::memcpy(&move[3], &y, 4);
  uint32_t stop = 0;
  EventInfo info{EVENT_MODE_LIVE, EVENT_MOUSE_MOVE, sizeof(move), &stop, nullptr};
  FrMouseOnMoveEvent(&info, move);
  ASSERT_EQ(FrameGetMouseOver(), window);
  ASSERT_NE(FrameGetChild(m_root, FRAME_CODE_TOOLTIP), 0u);

  FrStartupTestReset();
  uint32_t ms = 16;
  EventInfo tick{EVENT_MODE_LIVE, EVENT_TICK, 4, &stop, nullptr};
  FrameOnTick(&tick, &ms);
  EventRenderOut out{};
  EventInfo render{EVENT_MODE_LIVE, EVENT_RENDER, 4, &stop, &out};
  s_drawn.clear();
  FrameOnRender(&render, &ms);
  ASSERT_EQ(s_drawn.size(), size_t(kWidth) * kHeight);
  // The window's background and the tip's colour are where they belong (as
  // their DXT1 textures keep them, within 8 per channel).
  auto has = [&](uint32_t rgb, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    for (uint32_t py = y0; py < y1; ++py)
      for (uint32_t px = x0; px < x1; ++px) {
        const uint32_t v = s_drawn[size_t(py) * kWidth + px];
        bool near = true;
        for (int shift = 0; shift < 24; shift += 8)
          near &= std::abs(int(v >> shift & 0xFF) - int(rgb >> shift & 0xFF)) <= 8;
        if (near) return true;
      }
    return false;
  };
  // In pixels from the top: the window spans x 40..202, y 195..276, and its
  // tip x 202..256, y 179..195.
  EXPECT_TRUE(has(kWindowColour & 0xFFFFFF, 40, 200, 200, 270));
  EXPECT_TRUE(has(kTipColour & 0xFFFFFF, 204, 181, 254, 193));
  EXPECT_EQ(GoldenCheck(KRZ_FRAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "main_loop_frame",
                        GoldenCropArgb(s_drawn.data(), kWidth, 24, 150, 256, 160), 256, 160),
            "");
  FrameDestroy(probe);
  FrameDestroy(window);
}

}  // namespace
