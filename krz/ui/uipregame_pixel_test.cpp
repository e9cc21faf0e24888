// The pregame's 3D scene drawn for real over the Direct3D 9 back end (the
// stand-in behind an offscreen SDL window) and the real post-processing, read
// back after 90 frames of 16 ms and compared with its golden per route: the
// first screen a player sees. The archive holds test-made scene models (lit
// white cylinders of the model test library, reshaped): a low wide stage with
// its action point at the origin, flat surroundings, two columns of scenery
// and a sky around the camera; the marker, the mirror and the character base
// are missing (none of them is drawn without a selection or a post-processing
// target). The neighbours that do not draw
// (sound, composites, downloads, chat, the connection, the character model
// and the child frames) are the recording ones of ui_pregame_test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frpixel_testutil.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/grdevice.h"
#include "engine/model/model.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uipregame.h"
#include "krz/ui/uipregame_pixel_testutil.h"
#include "krz/ui/uipregame_testfakes.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kWidth = 1024, kHeight = 768;
constexpr float kStep = 0.016f;

class UiPregamePixel : public ::testing::Test {
 protected:
  void SetUp() override {
    unsigned error = 0;
    m_dir = TestMakeDir("ui_pregame_pixel");
    m_archive =
        FileArchiveOpen(TestWidePath(m_dir + "/content.dat").c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_NE(m_archive, nullptr);
    FileArchiveSetDefault(m_archive);
    UiPregamePixelWriteModels();
    EXPECT_TRUE(FileArchiveFlush(m_archive, &error));
    g_fakes.Reset();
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
    if (m_root) FrameDestroy(m_root);
    FrameReleaseIds();
    FrameReleaseArt();
    FrameFontFlush();
    ModelShutdown();
    if (m_device) GrDeviceSetCurrent(nullptr);
    m_gpu.Close();
    TimeUseOsClock();
    PropContextSet(nullptr);
    if (m_context) PropContextDestroy(m_context);
    FileArchiveSetDefault(nullptr);
    HandleCloseSafe(m_archive);
    EXPECT_EQ(g_fakes.liveModels, 0);
  }
  // One frame as the engine runs it: the per-frame update (global message
  // 67), then the drawn frames; the whole screen read back.
  void Frame(std::vector<uint32_t>* argb) {
    TimeAdvance(16);
    FrRectLayoutPass();
    FrameMsgLayoutDone done = {kStep};
    FrameMsgHeader hdr = {m_pregame, FRAME_MSG_LAYOUT_DONE, nullptr, 0, 0, 0};
    UiPregameFrameProc(&hdr, &done, nullptr);
    FramePixelDrawOnce(m_device, kWidth, kHeight, kStep, argb);
  }
  std::vector<uint8_t> Run(int frames, int modeAt = -1, uint32_t mode = 0) {
    std::vector<uint32_t> argb;
    for (int i = 0; i < frames; ++i) {
      if (i == modeAt)
        FrameSendMessage(m_pregame, UI_PREGAME_MSG_CAMERA_MODE, reinterpret_cast<void*>(uintptr_t(mode)), nullptr);
      Frame(&argb);
    }
    return GoldenCropArgb(argb.data(), kWidth, 0, 0, kWidth, kHeight);
  }

  dx9test::RealDevice m_gpu;
  HGrDevice m_device = nullptr;
  HArchive m_archive = nullptr;
  FrameId m_root = 0;
  FrameId m_pregame = 0;
  std::string m_dir;
  PropContext* m_context = nullptr;
};

uintptr_t GameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

TEST_F(UiPregamePixel, TheFirstScreen) {
  for (int variant = 0; variant < 2; ++variant) {
    const FrameId game = FrameCreate(0, FRAME_STYLE_PARENT_CLIENT, 2, GameProc, 0, u"Game");
    FrameSetLayer(game, -1);
    static const wchar kAccount[] = u"account";
    m_pregame = FrameCreate(game, FRAME_STYLE_PARENT_CLIENT, 5, UiPregameFrameProc,
                            uintptr_t(kAccount), nullptr);
    const std::vector<uint8_t> rgba = variant == 0 ? Run(90) : Run(90, 30, UI_PREGAME_CAMERA_CLOSE);
    EXPECT_EQ(GoldenCheck(KRZ_UI_GOLDEN_DIR, d3d9::testing::RouteKey(),
                          variant == 0 ? "pregame_first_screen" : "pregame_camera_close", rgba,
                          kWidth, kHeight),
              "");
    FrameDestroy(game);
    FrameReleaseIds();
  }
}

}  // namespace
