// The software cursor drawn for real: a frame tree over the Direct3D 9 back
// end (the stand-in behind an offscreen SDL window), a coloured frame with the
// default cursor image at hot spot (5, 3) at the mouse point, read back and the
// 64 x 64 pixels centred on the hot spot compared with their golden per route.
// The screen is 800 x 600: below 792 x 536 the UI is enlarged but the pixel
// size is not, so a smaller screen would draw the cursor below 32 pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/os/osinput.h"
#include "base/rtl/handle.h"
#include "engine/event/eventinput.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frmodel_testutil.h"
#include "engine/frame/frscale.h"
#include "engine/gr/dx9/dx9.h"
#include "engine/gr/dx9/dx9buffer.h"
#include "engine/gr/dx9/dx9draw.h"
#include "engine/gr/dx9/dx9perfhud.h"
#include "engine/gr/dx9/dx9target.h"
#include "engine/gr/dx9/dx9texture.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/grtransform_test_seams.h"
#include "engine/gr/img/imgfile.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/d3d9fixture.h"
#include "platform/d3d9/testlib/golden.h"
#include "platform/window/desktop.h"
#include "platform/window/sdl/windowsdl.h"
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

// A frame painted in one colour over its whole client area.
constexpr uint32_t kColour = 0xFF3060A0u;
uintptr_t ColourProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_PAINT) {
    const FrameRect& r = static_cast<FrameMsgPaint*>(param)->clientRect;
    HGrMaterial material = GrBuildSolidMaterial(&kColour);
    HGrModel rect = FrModelCreateRect(r, Vec2{0, 0}, Vec2{1, 1}, material);
    HandleClose(material);
    FrContentAddModels(FrameLookup(hdr->frameId), 1, &rect, 0, true);
  }
  return FrameDefProc(hdr, param, reply);
}

class FrameCursorPixel : public ::testing::Test {
 protected:
  void SetUp() override {
    D3d9TestEnvironment();
    d3d9::testing::ClearInjections();
    IDxGetHooks() = IDxHooks{};
    IDxShaderInstallHooks(IDxGetHooks());
    IDxBufferInstallHooks(IDxGetHooks());
    IDxTextureInstallHooks(IDxGetHooks());
    IDxTargetInstallHooks(IDxGetHooks());
    IDxDrawInstallHooks(IDxGetHooks());
    IDxPerfHudInstallHooks(IDxGetHooks());
    IDxDrawSetVertexShaderForTest(nullptr);
    WinSoftReset();
    OsInputResetForTest();
    WinSdlUseOffscreen();
    WinSdlInstall();
    GrDeviceResetInterfaceForTest();
    GrTransformResetForTest();
    GrLightResetSlots();
    s_backEnd = DdiSetExecute(GR_INTERFACE_DIRECT3D9, WithoutHardwareCursor);
    m_device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
    ASSERT_NE(m_device, nullptr);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_BACKBUFFER_CX, kWidth);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_BACKBUFFER_CY, kHeight);
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    GrDeviceSetCurrent(m_device);
    FrameSetScreenSize(kWidth, kHeight);
    IFrame* root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
    ASSERT_TRUE(root);
    m_root = root->msg.m_id;
    FrameSetMouseFlags(m_root, 0, ~0u);
    FrRectLayoutPass();
  }
  void TearDown() override {
    if (m_root) FrameDestroy(m_root);
    FrameReleaseIds();
    if (m_device) {
      GrDeviceSetCurrent(nullptr);
      GrDeviceRelease(m_device);
    }
    if (s_backEnd) DdiSetExecute(GR_INTERFACE_DIRECT3D9, s_backEnd);
    GrLightResetSlots();
    GrTransformResetForTest();
    GrDeviceResetInterfaceForTest();
    IDxD3DFreeIfUnused();
    EXPECT_EQ(d3d9::testing::LiveObjects(), 0u);
    for (const std::string& error : d3d9::testing::TakeGlErrors()) ADD_FAILURE() << "GL: " << error;
    WinSetBackend(nullptr);
    OsInputResetForTest();
  }

  HGrDevice m_device = nullptr;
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
  GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
  FrContentUpdate(0);
  FrCacheDraw(0);
  FrCursorDraw(0);
  std::vector<uint32_t> argb(size_t(kWidth) * kHeight);
  const uint32_t dims[2] = {kWidth, kHeight};
  ASSERT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, dims, argb.data()));
  auto pixel = [&](uint32_t px, uint32_t py) { return argb[size_t(py) * kWidth + px] & 0xFFFFFFu; };
  // Texel (tx, ty) of the image lies on pixel (400 - 5 + tx, 300 - 3 + ty).
  EXPECT_EQ(pixel(395, 297), 0u);         // texel (0, 0): black
  EXPECT_EQ(pixel(396, 299), 0xFFFFFFu);  // texel (1, 2): white
  EXPECT_EQ(pixel(397, 299), 0u);         // texel (2, 2): black
  uint32_t background = pixel(0, 0);      // the frame's colour, as its DXT1 texture keeps it
  for (int shift = 0; shift < 24; shift += 8)
    EXPECT_NEAR(int(background >> shift & 0xFF), int(kColour >> shift & 0xFF), 8) << shift;
  EXPECT_EQ(pixel(400, 300), background);  // texel (5, 3) is transparent
  std::vector<uint8_t> rgba(size_t(kCrop) * kCrop * 4);
  for (uint32_t row = 0; row < kCrop; ++row) {
    for (uint32_t col = 0; col < kCrop; ++col) {
      uint32_t v = argb[size_t(300 - kCrop / 2 + row) * kWidth + 400 - kCrop / 2 + col];
      uint8_t* out = &rgba[(size_t(row) * kCrop + col) * 4];
      out[0] = uint8_t(v >> 16);
      out[1] = uint8_t(v >> 8);
      out[2] = uint8_t(v);
      out[3] = 0xFF;
    }
  }
  EXPECT_EQ(GoldenCheck(KRZ_FRAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "cursor_software", rgba,
                        kCrop, kCrop),
            "");
  GrDeviceEndFrame(m_device);
}

}  // namespace
