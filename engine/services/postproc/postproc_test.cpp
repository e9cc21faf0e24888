// Post-processing on the recording device: the capability test, the effect
// update, the bloom overlay colour, the pass sequences of a frame, the render
// targets through size changes, resets and failures, and the pass constants.
#include "engine/services/postproc/postproc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/testlib/grwindowedfixture.h"
#include "engine/gr/grmatconst.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtexture.h"
#include "engine/services/postproc/postprocmanager.h"

namespace {

struct Traced {
  PostProcPass pass;
  uint32_t source, destination;
  bool operator==(const Traced&) const = default;
};
std::vector<Traced> g_traced;
void Trace(PostProcPass pass, uint32_t source, uint32_t destination) {
  g_traced.push_back({pass, source, destination});
}

constexpr uint32_t kCapable = 0x80000 | 0x4000;

class PostProc : public GrWindowedDeviceFixture {
 protected:
  void SetUp() override {
    GrWindowedDeviceFixture::SetUp();
    Metric(GR_METRIC_CAPS, kCapable);
    Metric(GR_METRIC_VIDEO_MEMORY, 0x4000000);
    Metric(GR_METRIC_SHADER_LEVEL, 3);
    Size(1024, 768);
    PostProcManagerResetForTest();
    g_traced.clear();
    PostProcSetPassTraceForTest(Trace);
  }
  void TearDown() override {
    PostProcSetPassTraceForTest(nullptr);
    PostProcManagerResetForTest();
    GrDeviceFlush(m_device);
    if (m_after) HandleClose(m_after);
    GrWindowedDeviceFixture::TearDown();
  }
  uint32_t RenderTargetRecords() {
    uint32_t n = 0;
    for (const GrRecord& r : m_rec.Records())
      if (r.type == DDI_CMD_RENDER_TARGET) ++n;
    return n;
  }
  std::vector<Traced> Frame(uint32_t afterCount = 0) {
    g_traced.clear();
    if (afterCount && !m_after) {
      const uint32_t red = 0xFFFF0000u;
      HandleRec* material = GrBuildSolidMaterial(&red);
      const float rect[4] = {0, 0, 1, 1};
      m_after = GrBuildQuadModel(rect, 0, 1, material);
      HandleClose(material);
      GrModelSetWorldTransform(m_after, 0);
      GrModelCaptureTransforms(m_after);
    }
    PostProcRender(0, nullptr, afterCount, afterCount ? &m_after : nullptr, true, 0xFF000000u);
    return g_traced;
  }

  HGrModel m_after = nullptr;
};

TEST_F(PostProc, EnableTestsTheCapabilityWordAndTheMemory) {
  struct Case {
    uint32_t caps, memory;
    bool usable;
  };
  const Case cases[] = {
      {kCapable, 0x2000000, true},           {kCapable, 0x1FFFFFF, false},
      {0x80000, 0x4000000, false},           {0x4000, 0x4000000, false},
      {kCapable | 0x200, 0x4000000, false},  {kCapable | 0x8000 | 0x800000, 0x4000000, true},
  };
  for (const Case& c : cases) {
    PostProcManagerResetForTest();
    Metric(GR_METRIC_CAPS, c.caps);
    Metric(GR_METRIC_VIDEO_MEMORY, c.memory);
    PostProcEnable();
    EXPECT_TRUE(PostProcIsEnabled());
    EXPECT_EQ(PostProcGetTarget(POSTPROC_SCENE) != nullptr, c.usable) << std::hex << c.caps;
    // Bloom on: only a usable device draws through the targets.
    PostProcSetBloomBase(0.5f, false);
    PostProcUpdate(0.016f);
    EXPECT_EQ(!Frame().empty(), c.usable) << std::hex << c.caps << " " << c.memory;
  }
  PostProcDisable();
  EXPECT_FALSE(PostProcIsEnabled());
  EXPECT_EQ(PostProcGetTarget(POSTPROC_SCENE), nullptr);
}

TEST_F(PostProc, UpdateTurnsEffectsOnAboveTheirThresholds) {
  struct Case {
    float bloom, strength, saturation;
    uint32_t bits;
  };
  const Case cases[] = {{0.001f, 0, 1, 0},
                        {0.002f, 0, 1, POSTPROC_BIT_BLOOM},
                        {0, 0, 0.99f, 0},
                        {0, 0, 0.97f, POSTPROC_BIT_FILTER},
                        {0, 0.002f, 1, POSTPROC_BIT_FILTER},
                        {0.5f, 0.5f, 0.5f, POSTPROC_BIT_BLOOM | POSTPROC_BIT_FILTER}};
  for (const Case& c : cases) {
    PostProcSetBloomBase(c.bloom, false);
    PostProcSetColorFilterBase(c.strength, 0xFFFFFFFF, c.saturation);
    PostProcUpdate(0.016f);
    EXPECT_EQ(PostProcGetOutputs().activeBits, c.bits) << c.bloom << " " << c.saturation;
  }
}

TEST_F(PostProc, FadeOutOfZeroEndsEveryTimedEffectAtTheNextUpdate) {
  PostProcSetBloomBase(0.1f, false);
  PostProcSetColorFilterBase(0.2f, 0xFF336699, 0.9f);
  PostProcEffectsFadeIn(0.5f);
  PostProcSetBloom(2);
  PostProcSetZoomBlend(0.5f, 1.5f);
  PostProcSetColorFilter(1, 0xFFFF0000, 0.1f);
  PostProcSetWave(0.1f, 4, 2);
  for (int i = 0; i < 30; ++i) PostProcUpdate(0.05f);
  const PostProcOutputs& o = PostProcGetOutputs();
  EXPECT_GT(o.bloom, 1.0f);
  EXPECT_EQ(o.effectFlags, 15u);
  EXPECT_GT(o.wavePhase, 0.0f);
  PostProcEffectsFadeOut(0);
  PostProcUpdate(0.05f);
  EXPECT_EQ(o.bloom, 0.1f);
  EXPECT_EQ(o.zoom[0], 0.0f);
  EXPECT_EQ(o.zoom[1], 1.0f);
  EXPECT_EQ(o.filter[0], 0.2f);
  EXPECT_EQ(o.filter[1], 0.9f);
  EXPECT_EQ(o.tint[0], float(0x33) * (1.0f / 255));
  EXPECT_EQ(o.tint[2], float(0x99) * (1.0f / 255));
  EXPECT_EQ(o.effectFlags, 0u);
}

// A fade still rising has a velocity: a fade-out of 0 seconds drops it too, so
// the next update is faded out.
TEST_F(PostProc, FadeOutOfZeroStopsARisingFade) {
  PostProcSetBloomBase(0.1f, false);
  PostProcEffectsFadeIn(1);
  PostProcSetBloom(1);
  PostProcUpdate(0.1f);
  PostProcUpdate(0.1f);
  ASSERT_GT(PostProcGetOutputs().fade, 0.01f);
  PostProcEffectsFadeOut(0);
  PostProcUpdate(0.1f);
  EXPECT_EQ(PostProcGetOutputs().bloom, 0.1f);
  EXPECT_EQ(PostProcGetOutputs().effectFlags, 0u);
}

// The strength scales how far the effects move the picture; 0 leaves none.
TEST_F(PostProc, TheStrengthScalesTheEffects) {
  PostProcSetBloomBase(0.5f, false);
  PostProcSetColorFilterBase(0.4f, 0xFF808080u, 0.5f);
  PostProcSetStrength(0.5f);
  PostProcUpdate(0.016f);
  EXPECT_FLOAT_EQ(PostProcGetOutputs().bloom, 0.25f);
  EXPECT_FLOAT_EQ(PostProcGetOutputs().filter[0], 0.2f);
  EXPECT_FLOAT_EQ(PostProcGetOutputs().filter[1], 0.75f);
  PostProcSetStrength(0);
  PostProcUpdate(0.016f);
  EXPECT_EQ(PostProcGetOutputs().activeBits, 0u);
  PostProcSetStrength(7);  // clamped to 1: the full look
  PostProcUpdate(0.016f);
  EXPECT_EQ(PostProcGetOutputs().bloom, 0.5f);
}

TEST_F(PostProc, TheFadeStepsTwicePerFrameWhileItRuns) {
  PostProcEffectsFadeIn(1);
  PostProcUpdate(0.1f);
  MathSpring1 reference{1, 0, 1, 0};
  MathSpringDamp1(&reference, 0.1f);
  MathSpringDamp1(&reference, 0.1f);
  EXPECT_EQ(PostProcGetOutputs().fade, reference.value);
}

TEST_F(PostProc, TheOverlayChannelFollowsTheBloom) {
  PostProcSetBloomBase(0.5f, false);
  PostProcUpdate(0.016f);
  EXPECT_EQ(PostProcBloomOverlayChannel(), 159u);
  PostProcSetBloomBase(0.5f, true);
  EXPECT_EQ(PostProcBloomOverlayChannel(), 143u);
  // A scripted bloom far beyond the converter's range stays white.
  PostProcEffectsFadeIn(0.001f);
  PostProcSetBloom(100000);
  PostProcUpdate(100);
  EXPECT_GT(PostProcGetOutputs().bloom, 65790.0f);
  EXPECT_EQ(PostProcBloomOverlayChannel(), 255u);
}

TEST_F(PostProc, WithoutEffectsAFrameIsDrawnPlainWithTheOverlay) {
  PostProcSetBloomBase(0.5f, false);
  PostProcUpdate(0.016f);
  m_rec.Clear();
  EXPECT_TRUE(Frame().empty());  // disabled: no pass
  EXPECT_EQ(RenderTargetRecords(), 0u);
  const std::vector<uint32_t> types = GrRecordTypes(m_rec.Records());
  EXPECT_NE(std::find(types.begin(), types.end(), DDI_CMD_CLEAR), types.end());
}

TEST_F(PostProc, AFramesPassesFollowItsEffects) {
  PostProcEnable();
  const float tint[3] = {1, 1, 1};
  (void)tint;
  const std::vector<Traced> blur = {{POSTPROC_PASS_DOWNSAMPLE, 3, 1},
                                    {POSTPROC_PASS_BLUR_H, 1, 2},
                                    {POSTPROC_PASS_BLUR_V, 2, 1},
                                    {POSTPROC_PASS_BLUR_H, 1, 2},
                                    {POSTPROC_PASS_BLUR_V, 2, 1}};
  auto with = [&](std::vector<Traced> head, PostProcPass combine) {
    head.insert(head.end(), blur.begin(), blur.end());
    head.push_back({combine, 3, 0});
    return head;
  };
  // Bloom only.
  PostProcSetBloomBase(0.5f, false);
  PostProcUpdate(0.016f);
  EXPECT_EQ(Frame(), with({}, POSTPROC_PASS_BLOOM));
  PostProcSetBloomBase(0.5f, true);
  PostProcUpdate(0.016f);
  EXPECT_EQ(Frame(), with({}, POSTPROC_PASS_BLOOM_ADD_SMOOTH));
  // Filter with a tint strength, and without (the saturation pass).
  PostProcSetBloomBase(0.5f, false);
  PostProcSetColorFilterBase(0.5f, 0xFF804020, 1);
  PostProcUpdate(0.016f);
  EXPECT_EQ(Frame(), with({}, POSTPROC_PASS_BLOOM_TINT));
  PostProcSetColorFilterBase(0, 0xFF804020, 0.5f);
  PostProcUpdate(0.016f);
  EXPECT_EQ(Frame(), with({}, POSTPROC_PASS_BLOOM_SAT));
  // The wave replaces the combine pass.
  PostProcEffectsFadeIn(0.1f);
  PostProcSetWave(0.05f, 3, 1);
  PostProcUpdate(0.016f);
  EXPECT_EQ(Frame(), with({}, POSTPROC_PASS_BLOOM_WAVE));
  // A wave without bloom or filter is not drawn.
  PostProcSetBloomBase(0, false);
  PostProcSetColorFilterBase(0, 0xFFFFFFFF, 1);
  PostProcUpdate(0.016f);
  EXPECT_TRUE(Frame().empty());
  // The zoom blend: scene into the back buffer, blended with the last scene,
  // then copied into target 3. The last frame took the plain path, so target 3
  // holds an older frame: the first zoom frame only fills it.
  PostProcSetZoomBlend(0.5f, 1.2f);
  PostProcUpdate(0.016f);
  const std::vector<Traced> fill = {{POSTPROC_PASSES, 0, 3}};
  const std::vector<Traced> blend = {{POSTPROC_PASS_ZOOM_BLEND, 3, 0}, {POSTPROC_PASSES, 0, 3}};
  EXPECT_EQ(Frame(), fill);
  EXPECT_EQ(Frame(), blend);
  // New targets (another device size) hold nothing to blend over either.
  Size(800, 600);
  EXPECT_EQ(Frame(), fill);
  EXPECT_EQ(Frame(), blend);
  Size(1024, 768);
  EXPECT_EQ(Frame(), fill);
  // Models after the effects alone: the scene is copied to the back buffer.
  PostProcEffectsFadeOut(0);
  PostProcUpdate(0.016f);
  EXPECT_EQ(Frame(1), (std::vector<Traced>{{POSTPROC_PASS_COPY, 3, 0}}));
  // Debug drawing mode 2: the plain path.
  PostProcSetBloomBase(0.5f, false);
  PostProcUpdate(0.016f);
  GrDeviceSetDebugMode(m_device, 2);
  EXPECT_TRUE(Frame().empty());
  GrDeviceSetDebugMode(m_device, 0);
  // Shader level 0: the plain path.
  Metric(GR_METRIC_SHADER_LEVEL, 0);
  EXPECT_TRUE(Frame().empty());
}

TEST_F(PostProc, TargetsFollowTheDeviceSize) {
  PostProcEnable();
  HGrTexture scene = PostProcGetTarget(POSTPROC_SCENE);
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(PostProcGetTargetDims(POSTPROC_SCENE), (ImgDims{1024, 768}));
  EXPECT_EQ(PostProcGetTargetDims(POSTPROC_QUARTER_1), (ImgDims{256, 192}));
  EXPECT_EQ(PostProcGetTargetDims(POSTPROC_QUARTER_2), (ImgDims{256, 192}));
  EXPECT_EQ(PostProcGetTarget(POSTPROC_SCENE_2), nullptr);
  // The same size and reset count: nothing to do.
  m_rec.Clear();
  const uint32_t resets = GrDeviceGetResetCount(m_device);
  EXPECT_TRUE(PostProcPrepare());
  EXPECT_EQ(RenderTargetRecords(), 0u);
  // A reset without a size change reloads them (three targets set, then the
  // back buffer) without a new reset.
  ++Ptr(m_device)->m_resetCount;
  m_rec.Clear();
  EXPECT_TRUE(PostProcPrepare());
  EXPECT_EQ(RenderTargetRecords(), 4u);
  EXPECT_EQ(GrDeviceGetResetCount(m_device), resets + 1);
  EXPECT_EQ(PostProcGetTarget(POSTPROC_SCENE), scene);
  // A new size remakes them in place and resets the device.
  Size(800, 600);
  EXPECT_TRUE(PostProcPrepare());
  EXPECT_EQ(GrDeviceGetResetCount(m_device), resets + 2);
  EXPECT_EQ(PostProcGetTargetDims(POSTPROC_SCENE), (ImgDims{800, 600}));
  EXPECT_EQ(PostProcGetTargetDims(POSTPROC_QUARTER_1), (ImgDims{200, 150}));
}

TEST_F(PostProc, AFailedPreloadKeepsPostProcessingOffUntilEnabledAgain) {
  PostProcEnable();
  PostProcSetBloomBase(0.5f, false);
  PostProcUpdate(0.016f);
  Size(640, 480);
  m_rec.SetResult(DDI_CMD_RENDER_TARGET, DDI_ERR_NOT_POSSIBLE, 1);
  EXPECT_TRUE(Frame().empty());
  EXPECT_EQ(PostProcGetTarget(POSTPROC_SCENE), nullptr);
  EXPECT_TRUE(Frame().empty());  // still off, the recorder answers again
  PostProcEnable();
  EXPECT_FALSE(Frame().empty());
  EXPECT_EQ(PostProcGetTargetDims(POSTPROC_SCENE), (ImgDims{640, 480}));
}

TEST_F(PostProc, ASideOfZeroMakesNoTargetsAndMarksNothingFailed) {
  for (ImgDims bad : {ImgDims{0, 0}, ImgDims{3, 3}}) {
    PostProcManagerResetForTest();
    Size(bad.x, bad.y);  // also as the very first frame
    PostProcEnable();
    PostProcSetBloomBase(0.5f, false);
    PostProcUpdate(0.016f);
    for (int frame = 0; frame < 2; ++frame) {
      EXPECT_FALSE(PostProcPrepare()) << bad.x;
      EXPECT_TRUE(Frame().empty());
      EXPECT_EQ(PostProcGetTarget(POSTPROC_SCENE), nullptr);
    }
    Size(1024, 768);
    EXPECT_FALSE(Frame().empty());
    EXPECT_EQ(PostProcGetTargetDims(POSTPROC_QUARTER_1), (ImgDims{256, 192}));
  }
}

TEST_F(PostProc, PassesSetTheirConstants) {
  PostProcEnable();
  const float tint[3] = {0.25f, 0.5f, 1};
  auto expect4 = [&](const char* name, float a, float b, float c, float d) {
    const float* v = Constant(name);
    EXPECT_FLOAT_EQ(v[0], a) << name;
    EXPECT_FLOAT_EQ(v[1], b) << name;
    EXPECT_FLOAT_EQ(v[2], c) << name;
    EXPECT_FLOAT_EQ(v[3], d) << name;
  };
  PostProcBloomPass(0, 0);
  expect4("BloomAmount", 0.008f, 0.008f, 0.008f, 0.008f);
  PostProcBloomAddSmoothPass(0, 0);
  expect4("BloomAmount", 0.008f, 0.008f, 0.008f, 0.008f);
  PostProcBloomSatPass(0, 0, 0.5f);
  expect4("BloomAmount", 0.008f, 0.008f, 0.008f, 0.008f);
  expect4("PostProcSaturation", 0.498f, 0.498f, 0.498f, 0.498f);
  PostProcBloomTintPass(0, 0, 0.75f, 1, tint);
  expect4("BloomAmount", 0.008f, 0.008f, 0.008f, 0.008f);
  expect4("PostProcTintColor", 0.25f, 0.5f, 1, 0.75f);
  expect4("PostProcTintColorComp", 0.75f, 0.5f, 0, 0.75f);
  PostProcZoomBlendPass(3, 0, 0.6f, 1.5f);
  expect4("MotionBlur", 0.25f, 0.5f, 0, 0.6f);
  PostProcBloomWavePass(0, 0.5f, 0, 1, tint, 0.02f, 3, 1.25f);
  expect4("BloomAmount", 0.498f, 0.498f, 0.498f, 0.498f);
  expect4("DistortAFT", 0.02f, 3 * 3.14159265f, 1.25f, 0);
  PostProcDownsamplePass(3, 1);
  expect4("ScreenDimsInv", 1.0f / 1024, 1.0f / 768, 0, 0);
  PostProcBlurPassH(1, 2, 1);
  expect4("BlurParams", 1.0f / 256, 1.0f / 192, 0, 1);
  PostProcEndTarget();
  // The constants were registered in their order.
  for (uint32_t i = 1; i < POSTPROC_CONSTS; ++i)
    EXPECT_EQ(GrMatConstGetId(kPostProcConstantNames[i]),
              GrMatConstGetId(kPostProcConstantNames[0]) + i);
}

TEST_F(PostProc, TwoPassesIntoOneDestinationSetTheTargetOnce) {
  PostProcEnable();
  m_rec.Clear();
  PostProcDownsamplePass(3, 1);
  PostProcDownsamplePass(3, 1);
  EXPECT_EQ(RenderTargetRecords(), 1u);
  EXPECT_EQ(PostProcGetActiveTarget(), uint32_t(POSTPROC_QUARTER_1));
  // The pass model is cached while its material and textures stay.
  HGrModel model = PostProcPassModelForTest(POSTPROC_PASS_DOWNSAMPLE);
  PostProcDownsamplePass(3, 1);
  EXPECT_EQ(PostProcPassModelForTest(POSTPROC_PASS_DOWNSAMPLE), model);
  PostProcEndTarget();
  EXPECT_EQ(RenderTargetRecords(), 2u);
}

}  // namespace
