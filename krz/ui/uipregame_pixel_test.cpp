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

#include <cmath>
#include <cstring>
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
#include "engine/model/mdlmatbuild.h"
#include "engine/model/mdlfvf.h"
#include "engine/model/mdlmodel_fixture.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlpose.h"
#include "engine/model/testlib/mdltestlib.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uipregame.h"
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
    WriteModels();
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
  // A lit white cylinder of the given height (z from 0 up to -height), its
  // radius scaled to `radius` and moved by (dx, dy); the stage's carries the
  // action point of the stage point at the origin.
  static void WriteCylinder(uint32_t fileId, float height, float radius, float dx, float dy,
                            bool stagePoint = false) {
    MdlTestLitModelOptions options;
    options.bones = 1;
    options.textured = false;
    options.height = height;
    MdlTestExpandedGeometry g = MdlTestLitSkinnedGeometry(options);
    const float scale = radius / (height / 7);
    for (MdlTestGeoset& geoset : g.geosets) {
      const unsigned stride = MdlFvfGetVertexSize(geoset.fvf);
      for (uint32_t v = 0; v < geoset.vertexCount; ++v) {
        float xy[2];
        memcpy(xy, geoset.vertices.data() + size_t(v) * stride, sizeof(xy));
        xy[0] = xy[0] * scale + dx;
        xy[1] = xy[1] * scale + dy;
        memcpy(geoset.vertices.data() + size_t(v) * stride, xy, sizeof(xy));
      }
    }
    MdlTestExpandedSkeleton s = MdlTestLitSkinnedSkeleton(options);
    // The bounding cylinder (its radius at bytes 4..7) around the moved shape.
    const float bound = radius + std::hypot(dx, dy);
    memcpy(s.cylinders[0].data() + 4, &bound, sizeof(bound));
    if (stagePoint) {
      s.actionPoints.push_back(MdlTestActionPoint(36543));
      s.bones[0].flags |= 1u << MDL_BONE_ACTION_POINT_SHIFT;
    }
    MdlModelFixture::WriteStream(fileId, MDL_STREAM_EXPANDED,
                                 MdlModelFixture::Image(MdlModelFixture::Build(g),
                                                        MdlModelFixture::Build(s)));
  }
  static void WriteModels() {
    WriteCylinder(301007, 10, 100, 0, 0, true);   // the stage
    // The surroundings, plain and rich (this device has the rich ones' capability).
    WriteCylinder(300852, 4, 600, 0, 0);
    WriteCylinder(300851, 4, 600, 0, 0);
    WriteCylinder(301016, 150, 20, -150, -220);   // scenery 1
    WriteCylinder(301026, 100, 30, 170, -260);    // scenery 2
    WriteCylinder(301069, 6000, 8000, 0, 0);      // the sky, around the camera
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
