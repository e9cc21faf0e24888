// Models drawn for real over the Direct3D 9 back end (the stand-in behind an
// offscreen SDL window), read back and compared with their goldens per route:
// the lit, skinned test model rendered by ModelRender into a 64 x 64 frame
// halfway through its bending sequence; its impostor picture for angle 0, read
// from the cell of its sheet with the alpha the picture leaves (transparent
// around the model); and what the picture render does to the device on the
// way: fog and haze off inside the picture and the scene's back afterwards,
// the second pass of effect 2 only where the device offers it, and the quad
// showing the picture over a coloured background without hiding it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grid.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/testlib/grrecorder.h"
#include "engine/model/mdlclock.h"
#include "engine/model/mdlimpostor.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlrender.h"
#include "engine/model/mdlseq.h"
#include "engine/model/model.h"
#include "engine/model/testlib/mdltestlib.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kSize = 64;
constexpr uint32_t kPictureSequence = 0x8985FC36u;
constexpr uint32_t kImpostorBit = 0x100000, kSecondPassBit = 0x8000;
constexpr float kImpostorDistance = 300;
const float kOrigin[3] = {0, 0, 0};

// Every record the back end executes, while recording is on.
std::vector<GrRecord> g_records;
bool g_recording = false;
DdiExecuteProc g_execute = nullptr;
float Float(uint32_t bits) {
  float f;
  memcpy(&f, &bits, 4);
  return f;
}
uint32_t Recording(uint32_t deviceId, uint32_t bytes, const void* buffer) {
  if (g_recording) {
    std::vector<GrRecord> r = GrDecodeRecords(buffer, bytes);
    g_records.insert(g_records.end(), r.begin(), r.end());
  }
  return g_execute(deviceId, bytes, buffer);
}

class ModelPixel : public ::testing::Test {
 protected:
  void SetUp() override {
    dx9test::RealDeviceOptions options;
    options.width = options.height = kSize;
    options.execute = Recording;
    options.replaced = &g_execute;
    ASSERT_NO_FATAL_FAILURE(m_gpu.Open(options));
    m_device = m_gpu.device;
    GrDeviceSetCurrent(m_device);
    m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(m_context);
    m_dir = TestMakeDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    ModelSetClockForTest(1000);
    // A white sun from above, behind the viewer's left, over a dim ambient.
    const uint8_t white[3] = {255, 255, 255}, ambient[3] = {60, 60, 60};
    m_sun = GrLightCreate(GR_LIGHT_DIRECTIONAL, white, 1);
    GrLightSetSecondaryColor(m_sun, ambient, 1);
    GrLightSetDirection(m_sun, {-0.45f, 0.35f, 0.82f}, 0);
  }
  void TearDown() override {
    g_recording = false;
    g_records.clear();
    for (size_t i = m_handles.size(); i-- > 0;) HandleClose(m_handles[i]);
    m_handles.clear();
    ModelImpostorsStop();
    ModelShutdown();
    EXPECT_EQ(ModelGetLiveCount(), 0u);
    EXPECT_EQ(GrTextureFilePendingCount(), 0u);
    ModelSetClockForTest(0);
    if (m_sun) HandleClose(m_sun);
    PropContextSet(nullptr);
    PropContextDestroy(m_context);
    if (m_device) GrDeviceSetCurrent(nullptr);
    m_gpu.Close();
  }

  // The test model written and created at the origin, its texture loaded.
  HModel Model(const MdlTestLitModelOptions& options, const std::string& name) {
    const std::u16string path = TestWidePath(MdlTestWriteLitSkinnedModel(m_dir, name, options));
    HModel model = ModelCreate(path.c_str(), kOrigin, 0, nullptr);
    m_handles.push_back(model);
    EXPECT_EQ(ModelIsLoaded(model), 1u);
    MdlTestFinishTextureLoads(model);
    return model;
  }
  // The camera for the frame and the model view: a perspective of the given
  // vertical field from eye toward the model's middle, up being -z.
  static void Camera(const float eye[3], float fov) {
    const float target[3] = {0, 0, -72};
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, fov, 2000, 1, GR_PERSPECTIVE_VERTICAL);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {eye[0], eye[1], eye[2]}, {target[0], target[1], target[2]},
                      {0, 0, -1});
    float dir[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    ModelSetView(eye[0], eye[1], eye[2], dir[0] / len, dir[1] / len, dir[2] / len);
  }
  // Clears the back buffer to the colour, draws the list and reads the frame.
  std::vector<uint32_t> Frame(const ModelRenderList& list, uint32_t background) {
    GrModelsCaptureTransforms(list.Count(), list.Data());
    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &background);
    GrDeviceRenderModels(m_device, list.Count(), list.Data(), 0);
    std::vector<uint32_t> argb(size_t(kSize) * kSize);
    const uint32_t dims[2] = {kSize, kSize};
    EXPECT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, dims, argb.data()));
    GrDeviceEndFrame(m_device);
    return argb;
  }
  // The pixels of an angle's cell (ARGB, top row first), read from its sheet.
  std::vector<uint32_t> Cell(uint32_t set, uint32_t angle, uint32_t* w, uint32_t* h) {
    HandleRec* sheet = nullptr;
    uint32_t rect[4];
    if (!ModelImpostorCellForTest(set, angle, &sheet, rect) || !sheet) {
      ADD_FAILURE() << "no cell";
      return {};
    }
    std::vector<uint32_t> argb(256 * 256);
    const uint32_t dims[2] = {256, 256};
    GrDeviceSetRenderTarget(m_device, sheet, false);
    EXPECT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, dims, argb.data()));
    GrDeviceSetRenderTarget(m_device, nullptr, true);
    GrDeviceFlush(m_device);
    *w = rect[2] - rect[0];
    *h = rect[3] - rect[1];
    // The cell rectangle counts rows from the bottom of the sheet (as the
    // viewport does); the read-back rows run from the top.
    std::vector<uint32_t> cell;
    for (uint32_t y = 256 - rect[3]; y < 256 - rect[1]; ++y)
      for (uint32_t x = rect[0]; x < rect[2]; ++x) cell.push_back(argb[y * 256 + x]);
    return cell;
  }
  static std::string Check(const std::vector<uint32_t>& argb, uint32_t w, uint32_t h,
                           const char* golden) {
    return GoldenCheck(KRZ_MODEL_GOLDEN_DIR, d3d9::testing::RouteKey(), golden,
                       GoldenCropArgb(argb.data(), w, 0, 0, w, h), w, h);
  }
  // The impostor model: the picture sequence, impostor distance 300, seen
  // from the eye at 400 units in the direction of angle 0.
  HModel ImpostorModel(const std::string& name) {
    MdlTestLitModelOptions options;
    options.impostor = true;
    options.impostorDistance = kImpostorDistance;
    options.sequenceId = kPictureSequence;
    return Model(options, name);
  }
  static void ImpostorCamera() {
    const float eye[3] = {400 * 0.9238795f, -400 * 0.3826834f, -72};
    Camera(eye, 0.5f);
  }
  // Starts the impostors with the device's capabilities, the second-pass bit
  // set or cleared.
  void StartImpostors(bool secondPass) {
    uint32_t caps = GrDeviceGetMetric(m_device, GR_METRIC_CAPS);
    EXPECT_TRUE(caps & kImpostorBit) << "the stand-in offers impostors";
    caps = secondPass ? caps | kSecondPassBit : caps & ~kSecondPassBit;
    GrDeviceSetModeMetric(m_device, GrDeviceGetMode(m_device), GR_METRIC_CAPS, caps);
    ModelImpostorsStart();
    ASSERT_TRUE(ModelImpostorsRunning());
  }
  // The scene's red fog from 1 to 2 and haze from 1 to 2: it would swallow a
  // picture it reached.
  void SetSceneFog() {
    const uint32_t red = 0xFFFF0000u;
    GrDeviceSetFog(m_device, &red, 1, 2);
    GrDeviceSetHaze(m_device, 1, 2);
  }
  // Renders the impostor model from the impostor camera, recording what the
  // back end executes; the model's impostor entry.
  uint32_t RenderImpostor(HModel model, ModelRenderList* list) {
    ImpostorCamera();
    g_records.clear();
    g_recording = true;
    ModelRender(model, 0, list, 0);
    GrDeviceFlush(m_device);
    g_recording = false;
    return ModelFromHandle(model)->m_impostor;
  }
  // The records from the picture's render target to the back buffer's: the
  // fog and haze off, the viewport of the cell, the clear, `passes` batches,
  // and after it the scene's red fog from 1 to 2 and haze from 1 to 2.
  static void ExpectPictureRecords(uint32_t passes) {
    size_t start = g_records.size(), end = g_records.size();
    for (size_t i = 0; i < g_records.size(); ++i) {
      const GrRecord& r = g_records[i];
      if (r.type != DDI_CMD_RENDER_TARGET) continue;
      if (r.words.at(0) != DDI_INVALID_ID && start == g_records.size()) {
        start = i;
        EXPECT_EQ(r.words.at(1), 1u);  // with depth
      } else if (r.words.at(0) == DDI_INVALID_ID && start < i) {
        end = i;
        break;
      }
    }
    ASSERT_LT(end, g_records.size());
    std::vector<uint32_t> types, shaders;
    uint32_t batches = 0;
    for (size_t i = start + 1; i < end; ++i) {
      const GrRecord& r = g_records[i];
      if (r.type == DDI_CMD_BATCH) ++batches;
      if (r.type == DDI_CMD_BATCH_SHADER) shaders.push_back(r.words.at(0));
      if (r.type == DDI_CMD_FOG || r.type == DDI_CMD_HAZE || r.type == DDI_CMD_VIEWPORT ||
          r.type == DDI_CMD_CLEAR)
        types.push_back(r.type);
      if (r.type == DDI_CMD_FOG) {
        EXPECT_EQ(Float(r.words.at(2)), 0.0f) << "fog off";
      } else if (r.type == DDI_CMD_HAZE) {
        EXPECT_EQ(Float(r.words.at(1)), 0.0f) << "haze off";
      } else if (r.type == DDI_CMD_CLEAR) {
        EXPECT_EQ(r.words.at(0), 3u);
      }
    }
    EXPECT_EQ(types, (std::vector<uint32_t>{DDI_CMD_FOG, DDI_CMD_HAZE, DDI_CMD_VIEWPORT, DDI_CMD_CLEAR}));
    EXPECT_EQ(batches, passes);
    // The second pass draws with the materials of effect 2: another shader.
    if (passes == 2) {
      ASSERT_EQ(shaders.size(), 2u);
      EXPECT_NE(shaders[0], shaders[1]);
    }
    bool fog = false, haze = false;
    for (size_t i = end + 1; i < g_records.size(); ++i) {
      const GrRecord& r = g_records[i];
      if (r.type == DDI_CMD_FOG) {
        fog = true;
        EXPECT_EQ(r.words.at(0), 0xFFFF0000u);
        EXPECT_EQ(Float(r.words.at(1)), 1.0f);
        EXPECT_EQ(Float(r.words.at(2)), 2.0f);
      }
      if (r.type == DDI_CMD_HAZE) {
        haze = true;
        EXPECT_EQ(Float(r.words.at(0)), 1.0f);
        EXPECT_EQ(Float(r.words.at(1)), 2.0f);
      }
    }
    EXPECT_TRUE(fog && haze) << "the scene's fog and haze come back";
  }
  // RGBA rows keeping the alpha, top row first.
  static std::vector<uint8_t> Rgba(const std::vector<uint32_t>& argb) {
    std::vector<uint8_t> rgba;
    for (uint32_t p : argb)
      rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
    return rgba;
  }

  dx9test::RealDevice m_gpu;
  HGrDevice m_device = nullptr;
  PropContext* m_context = nullptr;
  HGrLight m_sun = nullptr;
  std::vector<HandleRec*> m_handles;
  std::string m_dir;
};

// Halfway through the sequence the upper half leans 50 degrees; the lit
// cylinder is shaded across its round side, with its texture's stripes.
TEST_F(ModelPixel, TheSkinnedModelHalfwayThroughItsSequence) {
  HModel model = Model({}, "lit");
  ModelPlaySequence(model, 1, 0);
  const float eye[3] = {212, -212, -72};
  Camera(eye, 0.6f);
  ModelRenderList list;
  ModelRender(model, 0.5f, &list, 0);
  ASSERT_GT(list.Count(), 0u);
  EXPECT_EQ(ModelFromHandle(model)->m_main.time, 50000);
  const uint32_t background = 0xFF203040u;
  const std::vector<uint32_t> argb = Frame(list, background);
  EXPECT_EQ(Check(argb, kSize, kSize, "model_skinned_lit"), "");
  // The corners show the background; the model covers a good part of the
  // frame with more than one shade.
  EXPECT_EQ(argb[0] & 0xFFFFFF, background & 0xFFFFFF);
  EXPECT_EQ(argb[kSize * kSize - 1] & 0xFFFFFF, background & 0xFFFFFF);
  uint32_t covered = 0, darkest = 255, brightest = 0;
  for (uint32_t p : argb) {
    if ((p & 0xFFFFFF) == (background & 0xFFFFFF)) continue;
    ++covered;
    const uint32_t red = p >> 16 & 0xFF;
    darkest = std::min(darkest, red);
    brightest = std::max(brightest, red);
  }
  EXPECT_GT(covered, kSize * kSize / 8);
  EXPECT_GT(brightest, darkest + 60);
}

// The picture of angle 0 (from the +x side, slightly from -y, looking down a
// little), in a 32 x 64 cell: the straight model at the start of the picture
// sequence, lit and shaded, its background transparent black. A scene fog
// that would swallow everything is set before and does not reach the picture.
TEST_F(ModelPixel, TheImpostorPictureForAngle0WithATransparentBackground) {
  ASSERT_NO_FATAL_FAILURE(StartImpostors(false));
  HModel model = ImpostorModel("imp");
  SetSceneFog();
  ModelRenderList list;
  const uint32_t pictures = ModelImpostorPictureCount();
  const uint32_t id = RenderImpostor(model, &list);
  ASSERT_NE(id, 0u);
  const uint32_t set = ModelImpostorSetOf(id);
  EXPECT_EQ(ModelImpostorPictureCount(), pictures + 1);
  EXPECT_EQ(ModelImpostorAngleStatus(set, 0), 1u);
  uint32_t w = 0, h = 0;
  const std::vector<uint32_t> cell = Cell(set, 0, &w, &h);
  ASSERT_EQ(w, 32u);
  ASSERT_EQ(h, 64u);
  EXPECT_EQ(GoldenCheck(KRZ_MODEL_GOLDEN_DIR, d3d9::testing::RouteKey(), "model_impostor_angle0",
                        Rgba(cell), w, h),
            "");
  // Transparent black around the model, opaque over it, and no red of the fog.
  EXPECT_EQ(cell[0], 0u);
  EXPECT_EQ(cell[w - 1], 0u);
  EXPECT_EQ(cell[(h - 1) * w], 0u);
  uint32_t opaque = 0, clear = 0;
  for (uint32_t p : cell) {
    if (p >> 24 == 0xFF) ++opaque;
    if (p == 0) ++clear;
    if (p >> 24) {
      EXPECT_LT(p >> 16 & 0xFF, 250u);  // not the fog's red
    }
  }
  EXPECT_GT(opaque, w * h / 8);
  EXPECT_GT(clear, w * h / 16);
  // The records of the picture: the cell's sheet as target with depth, fog
  // and haze off, the cell's viewport, the clear of colour and depth, one
  // pass of the model; then the back buffer, the whole viewport and the
  // scene's fog and haze again.
  ExpectPictureRecords(1);
}

// Where the device offers the second pass (metric 19 bit 0x8000), the picture
// of a model with its own (layered) materials is drawn once as it is and once
// more with material effect 2; without the bit only once. The first case's
// fog and haze are as above.
TEST_F(ModelPixel, TheSecondPassOfEffect2OnlyWithItsDeviceBit) {
  ASSERT_NO_FATAL_FAILURE(StartImpostors(true));
  HModel model = ImpostorModel("second");
  SetSceneFog();
  ModelRenderList list;
  const uint32_t pictures = ModelImpostorPictureCount();
  ASSERT_NE(RenderImpostor(model, &list), 0u);
  EXPECT_EQ(ModelImpostorPictureCount(), pictures + 1);
  ExpectPictureRecords(2);
}

// The quad of the impostor drawn in a frame over a coloured background: the
// picture's transparent pixels leave the background as it was, the model's
// pixels show the picture.
TEST_F(ModelPixel, TheImpostorQuadLeavesTheBackgroundAroundTheModel) {
  ASSERT_NO_FATAL_FAILURE(StartImpostors(false));
  HModel model = ImpostorModel("quad");
  ModelRenderList list;
  const uint32_t id = RenderImpostor(model, &list);
  ASSERT_NE(id, 0u);
  // Beyond the impostor distance from the start: the impostor alone.
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list[0], ModelImpostorQuad(id));
  const uint32_t background = 0xFF3060C0u;
  const std::vector<uint32_t> argb = Frame(list, background);
  EXPECT_EQ(Check(argb, kSize, kSize, "model_impostor_frame"), "");
  uint32_t shown = 0, kept = 0;
  for (uint32_t p : argb) {
    if ((p & 0xFFFFFF) == (background & 0xFFFFFF))
      ++kept;
    else
      ++shown;
  }
  EXPECT_GT(shown, 100u);
  EXPECT_GT(kept, kSize * kSize / 2);
  // Left and right of the model, at its middle height, the background stays.
  const uint32_t middle = kSize / 2 * kSize;
  EXPECT_EQ(argb[middle + 2] & 0xFFFFFF, background & 0xFFFFFF);
  EXPECT_EQ(argb[middle + kSize - 3] & 0xFFFFFF, background & 0xFFFFFF);
}

}  // namespace
