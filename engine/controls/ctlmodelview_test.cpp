// The drag-model control: its duplicate of the model handle, layer 4, and no
// mouse input.
#include "engine/controls/ctlmodelview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "base/rtl/handle.h"
#include "engine/controls/ctlview_testutil.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frcache.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/grtransform_internal.h"
#include "engine/model/mdlclock.h"
#include "engine/model/mdldata.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlrender.h"
#include "engine/model/mdltex.h"
#include "engine/model/model.h"
#include "engine/model/testlib/mdltestlib.h"
#include "testing/testdir.h"

namespace {

class CtlDragModel : public CtlViewFixture {
 protected:
  void SetUp() override {
    CtlViewFixture::SetUp();
    uint32_t argb = 0xFF00FF00;
    HGrMaterial material = GrBuildColorMaterial(&argb, 992, 0);
    m_model = GrBuildQuadModel(std::array<float, 4>{0, 0, 1, 1}.data(), 0, 1, material);
    HandleClose(material);
  }
  void TearDown() override {
    if (m_model) HandleClose(m_model);
    CtlViewFixture::TearDown();
  }
  static int32_t Refs(HGrModel model) { return model->object->RefCount(); }
  HGrModel m_model = nullptr;
};

TEST_F(CtlDragModel, KeepsADuplicateAndDrawsItOnLayer4) {
  int32_t base = Refs(m_model);
  FrameId d = Ctl("d", CtlDragModelProc, 0, reinterpret_cast<uintptr_t>(&m_model), 10, 10, 32, 32);
  EXPECT_EQ(FrameSetMouseFlags(d, 0, 0), 0u);
  EXPECT_EQ(Refs(m_model), base + 1);
  Step();
  ASSERT_EQ(LayerCount(d, CTL_DRAGMODEL_LAYER), 1u);
  EXPECT_EQ(Layer(d, CTL_DRAGMODEL_LAYER)[0]->object, m_model->object);
  int32_t shown = Refs(m_model);
  // The same handle again: the old duplicate goes, a new one comes.
  CtlDragModelSetModel(d, m_model);
  EXPECT_EQ(Refs(m_model), shown);
  CtlDragModelSetModel(d, m_model);
  EXPECT_EQ(Refs(m_model), shown);
  Step();
  EXPECT_EQ(LayerCount(d, CTL_DRAGMODEL_LAYER), 1u);
  // Null releases it and draws nothing.
  CtlDragModelSetModel(d, nullptr);
  Step();
  EXPECT_EQ(LayerCount(d, CTL_DRAGMODEL_LAYER), 0u);
  EXPECT_EQ(Refs(m_model), base);
  // Destruction releases a held model.
  CtlDragModelSetModel(d, m_model);
  EXPECT_EQ(Refs(m_model), base + 1);
  FrameDestroy(d);
  Step();
  EXPECT_EQ(Refs(m_model), base);
}

TEST_F(CtlDragModel, CreatedWithoutAModelDrawsNothing) {
  int32_t base = Refs(m_model);
  FrameId d = Ctl("d", CtlDragModelProc, 0, 0, 10, 10, 32, 32);
  Step();
  EXPECT_EQ(LayerCount(d, CTL_DRAGMODEL_LAYER), 0u);
  FrameDestroy(d);
  EXPECT_EQ(Refs(m_model), base);
}

// ---------------------------------------------------------------------------
// 3D model view: its style and the light's lifecycle

TEST(Ctl3dModelLightRecord, KeepsItsFieldOrderWithNaturalAlignment) {
  EXPECT_EQ(offsetof(Ctl3dModelLight, secondIntensity), 4u);
  EXPECT_EQ(offsetof(Ctl3dModelLight, direction), 8u);
  EXPECT_EQ(offsetof(Ctl3dModelLight, color), 20u);
  EXPECT_EQ(offsetof(Ctl3dModelLight, intensity), 24u);
}

using Ctl3dModelView = CtlViewFixture;

TEST_F(Ctl3dModelView, AddsThe3dViewStyleAndKeepsOneLightAndZone) {
  uint32_t base = HandleLiveCount();
  FrameId v = Ctl("v", Ctl3dModelProc, 0, 0, 10, 10, 96, 96);
  EXPECT_TRUE(FrameTestStyles(v, FRAME_STYLE_3D_VIEW));
  uint32_t created = HandleLiveCount();
  const uint8_t white[3] = {255, 255, 255}, grey[3] = {64, 64, 64};
  Ctl3dModelSetLight(v, {1, 0, 0}, white, 1, grey, 0.5f);
  EXPECT_EQ(HandleLiveCount(), created + 2);
  Ctl3dModelSetLight(v, {0, 1, 0}, white, 0.5f, grey, 0.5f);
  EXPECT_EQ(HandleLiveCount(), created + 2);
  // Both intensities 0: no light and no zone; the next record makes them again.
  Ctl3dModelSetLight(v, {0, 1, 0}, white, 0, grey, 0);
  EXPECT_EQ(HandleLiveCount(), created);
  Ctl3dModelSetLight(v, {0, 1, 0}, white, 0, grey, 1);
  EXPECT_EQ(HandleLiveCount(), created + 2);
  // Drawn without a model: nothing, and no assertion.
  Ctl3dModelSetEye(v, {0, -5, 0});
  Ctl3dModelSetTarget(v, {0, 0, 0});
  FrameInvalidate(v);
  Step();
  FrameDestroy(v);
  EXPECT_EQ(HandleLiveCount(), base);
  // A view that never got a light or a model releases nothing more.
  FrameId bare = Ctl("b", Ctl3dModelProc, 0, 0, 10, 10, 96, 96);
  FrameDestroy(bare);
  EXPECT_EQ(HandleLiveCount(), base);
}

// ---------------------------------------------------------------------------
// 3D model view rendering a one-bone, one-sequence model written into the
// test's folder, drawn through the frame system's render cache.

class Ctl3dModelRender : public CtlViewFixture {
 protected:
  static constexpr MdlTestVec3 kBoneOffset{0.5f, 0.25f, -0.25f};
  void SetUp() override {
    CtlViewFixture::SetUp();
    ModelSetClockForTest(1000);
    ModelSetTexturesForcedReady(1);
    // The test library's lit model of one bone, one unit tall, with its
    // texture beside it; written again with the bone standing away from the
    // origin: its pose is not the identity, so a world transform that is not
    // the view's identity shows.
    MdlTestLitModelOptions options;
    options.bones = 1;
    options.height = 1;
    const std::string path = MdlTestWriteLitSkinnedModel(m_dir, "view", options);
    MdlTestExpandedSkeleton s = MdlTestLitSkinnedSkeleton(options);
    s.bones[0].translationTimes = {0};
    s.bones[0].translations = {kBoneOffset};
    MdlChunkLayout layout;
    const MdlBytes geometry = MdlTestBuildGeometry(MdlTestLitSkinnedGeometry(options), &layout);
    const MdlBytes skeleton = MdlTestBuildSkeleton(s, &layout);
    const MdlBytes image = MdlTestBuildRiff(
        MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, geometry},
                        {MDL_CHUNK_SKELETON, skeleton},
                        {MDL_CHUNK_TEXTURES, MdlTestBuildStringList({u"view.dds"})}});
    TestWriteFile(path, std::string(image.begin(), image.end()));
    m_path = TestWidePath(path);
    m_view = Ctl("v", Ctl3dModelProc, 0, 0, 10, 10, 96, 48);
    Ctl3dModelSetEye(m_view, {0, -5, 0});
    Ctl3dModelSetTarget(m_view, {0, 0, 0});
  }
  void TearDown() override {
    if (FrameIsValid(m_view)) FrameDestroy(m_view);
    while (ModelGetTexturesForcedReady() > 0) ModelSetTexturesForcedReady(0);
    ModelSetClockForTest(0);
    ModelShutdown();
    CtlViewFixture::TearDown();
  }
  // Sets the model and finishes its texture's load, so the device draws it.
  void SetModel() {
    Ctl3dModelSetModel(m_view, m_path.c_str());
    if (HandleRec* model = Ctl3dModelGetModelForTest(m_view)) MdlTestFinishTextureLoads(model);
  }
  void Light() {
    const uint8_t white[3] = {255, 255, 255}, grey[3] = {64, 64, 64};
    Ctl3dModelSetLight(m_view, {1, 0, 0}, white, 1, grey, 0.5f);
  }
  // Lays out and draws the frames with elapsed seconds; the device's records.
  std::vector<GrRecord> Draw(float elapsed) {
    Step();
    m_gr.Clear();
    m_draws = 0;
    FrCacheDraw(elapsed);
    GrDeviceFlush(m_device);
    return m_gr.Records();
  }
  CModel* Model() const { return ModelFromHandle(Ctl3dModelGetModelForTest(m_view)); }
  CGrModel* GrModel() const { return GrModelFromHandle(Model()->m_grModel); }
  static bool Same(const GrMatrix& a, const GrMatrix& b) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c)
        if (std::abs(a.m[r][c] - b.m[r][c]) > 1e-5f) return false;
    return true;
  }
  // The lights switched on in the view's zone (the render list's zone).
  uint32_t ZoneLights() const {
    const CGrLightZone* zone = GrModel()->m_lightZone;
    uint32_t n = 0;
    for (const CGrLight* light = zone->m_lights.Head(); light; light = zone->m_lights.Next(light))
      n += light->m_enabled;
    return n;
  }
  static size_t CountOf(const std::vector<GrRecord>& records, uint32_t type) {
    return size_t(std::count_if(records.begin(), records.end(),
                                [type](const GrRecord& r) { return r.type == type; }));
  }
  // A payload word of a record by its byte offset in the record.
  static size_t WordOf(uint32_t offset) { return (offset - 8) / 4; }
  static float FloatOf(uint32_t word) {
    float f;
    memcpy(&f, &word, sizeof(f));
    return f;
  }
  // The bone's pose at the origin: its translation key.
  static GrMatrix BonePose() {
    GrMatrix m;
    GrMatrixIdentity(&m);
    m.m[0][3] = kBoneOffset.x;
    m.m[1][3] = kBoneOffset.y;
    m.m[2][3] = kBoneOffset.z;
    return m;
  }
  static bool Identity(const GrMatrix* m) {
    GrMatrix id;
    GrMatrixIdentity(&id);
    return m && Same(*m, id);
  }

  std::u16string m_path;
  FrameId m_view = 0;
  int m_draws = 0;
};

// The draw callback reaches the view: a skin above it counts message 49.
#define COUNT_DRAWS()                                                          \
  FrameAddClass(m_view, CtlSkinProc, CLASS_FLAG_DISPATCHABLE);                 \
  g_skin[FRAME_MSG_DRAW] = [this](const FrameMsgHeader* h, void* p, void* r) { \
    ++m_draws;                                                                 \
    return FrameDefProc(h, p, r);                                              \
  }

TEST_F(Ctl3dModelRender, OneRenderClearsDepthSwitchesFogOffAndDrawsTheLitModel) {
  Light();
  SetModel();
  ASSERT_TRUE(Model());
  ASSERT_TRUE(Model()->m_flags & MODEL_FLAG_BUILT);
  const GrMatrix projection = *GrTransformGetTop(GR_TRANSFORM_PROJECTION);
  const GrMatrix view = *GrTransformGetTop(GR_TRANSFORM_VIEW);
  std::vector<GrRecord> records = Draw(0);
  // The depth clear, fog and haze off (the push sends nothing), the light
  // (sent as the lit batch gathers it, so it was on), the model's batch, then
  // the pop sends the fog and haze that were before.
  std::vector<GrRecord> picked;
  for (const GrRecord& r : records)
    if (r.type == DDI_CMD_CLEAR || r.type == DDI_CMD_FOG || r.type == DDI_CMD_HAZE ||
        r.type == DDI_CMD_LIGHT || r.type == DDI_CMD_BATCH || r.type == DDI_CMD_DRAW_GEOSET)
      picked.push_back(r);
  ASSERT_EQ(GrRecordTypes(picked),
            (std::vector<uint32_t>{DDI_CMD_CLEAR, DDI_CMD_FOG, DDI_CMD_HAZE, DDI_CMD_LIGHT,
                                   DDI_CMD_BATCH, DDI_CMD_DRAW_GEOSET, DDI_CMD_FOG,
                                   DDI_CMD_HAZE}));
  // The view's light: directional, white at 1, the second colour grey at 0.5,
  // along +x; and the model's draw takes it by its slot.
  const std::vector<uint32_t>& light = picked[3].words;
  const uint32_t slot = light.at(WordOf(DdiLight::SLOT));
  ASSERT_LT(slot, GR_LIGHT_SLOTS);
  EXPECT_EQ(light.at(WordOf(DdiLight::LIGHT_TYPE)), uint32_t(GR_LIGHT_DIRECTIONAL));
  const float grey = 0.5f * 64 / 255;
  const float expected[9] = {1, 1, 1, grey, grey, grey, 1, 0, 0};
  for (unsigned k = 0; k < 9; ++k)  // the direction is normalised by the fast square root
    EXPECT_NEAR(FloatOf(light.at(WordOf(DdiLight::COLOR) + k)), expected[k], k < 6 ? 1e-6f : 1e-2f)
        << k;
  EXPECT_EQ(picked[5].words.at(WordOf(DdiDraw::LIGHT_MASK)), 1u << slot);
  // And off again once the batch is drawn, so nothing else in the zone takes it.
  ASSERT_TRUE(GrModel()->m_lightZone);
  EXPECT_EQ(ZoneLights(), 0u);
  EXPECT_EQ(picked[0].words.at(WordOf(DdiClear::FLAGS)), 2u);  // depth only
  // The transforms are as before, and the model was drawn with the view's camera.
  EXPECT_TRUE(Same(*GrTransformGetTop(GR_TRANSFORM_PROJECTION), projection));
  EXPECT_TRUE(Same(*GrTransformGetTop(GR_TRANSFORM_VIEW), view));
  CGrTransformSnapshot* snapshot = GrModel()->m_frustum;
  ASSERT_TRUE(snapshot);
  GrTransformPush(GR_TRANSFORM_PROJECTION);
  GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
  GrTransformPerspective(GR_TRANSFORM_PROJECTION, float(M_PI / 6), 1000, 2, 0);
  EXPECT_TRUE(Same(snapshot->m_projection, *GrTransformGetTop(GR_TRANSFORM_PROJECTION)));
  GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
  GrTransformPush(GR_TRANSFORM_VIEW);
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  GrTransformLookAt(GR_TRANSFORM_VIEW, {0, -5, 0}, {0, 0, 0}, {0, 0, -1});
  EXPECT_TRUE(Same(snapshot->m_view, *GrTransformGetTop(GR_TRANSFORM_VIEW)));
  GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

TEST_F(Ctl3dModelRender, PlaySequenceStartsAtTheNextRenderAndElapsedTimeAdvancesIt) {
  Light();
  SetModel();
  ASSERT_TRUE(Model());
  Ctl3dModelPlaySequence(m_view, 1, 0);
  ASSERT_TRUE(Model()->m_main.sequence);
  const int32_t start = Model()->m_main.time;
  Draw(0.25f);
  EXPECT_EQ(Model()->m_main.time, start + 25000);
  Draw(0.125f);
  EXPECT_EQ(Model()->m_main.time, start + 37500);
}

TEST_F(Ctl3dModelRender, ANewModelTakesTheIdentityWorldTransform) {
  Light();
  for (int round = 0; round < 2; ++round) {
    // Another world top must not leak into the model either.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {3, 4, 5});
    SetModel();
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    ASSERT_TRUE(Model());
    ASSERT_TRUE(Model()->m_grModel);
    EXPECT_TRUE(Identity(IGrModelGetWorldTransform(GrModel(), 0))) << round;
    // The next render animates it: the bone's pose replaces the identity (the
    // second round sets the model after a render).
    Ctl3dModelPlaySequence(m_view, 1, 0);
    Draw(0.1f);
    EXPECT_TRUE(Same(*IGrModelGetWorldTransform(GrModel(), 0), BonePose())) << round;
  }
}

// A first render that yields no graphics model gives none the identity, and
// asserts nothing; the first render that yields one does, once. (The view's
// models neither wait for textures nor take impostors, and a missing file
// yields the placeholder, so the test asks the render to queue nothing.)
TEST_F(Ctl3dModelRender, AModelWhoseFirstRenderYieldsNothingWaitsForTheIdentity) {
  Light();
  Ctl3dModelSetRenderFlagsForTest(m_view, MODEL_RENDER_NO_QUEUE);
  SetModel();
  ASSERT_TRUE(Model());
  ASSERT_TRUE(Model()->m_grModel);
  EXPECT_TRUE(Same(*IGrModelGetWorldTransform(GrModel(), 0), BonePose()));
  std::vector<GrRecord> records = Draw(0.1f);
  EXPECT_EQ(CountOf(records, DDI_CMD_BATCH), 0u);
  EXPECT_TRUE(Same(*IGrModelGetWorldTransform(GrModel(), 0), BonePose()));
  // A render yields the model: it takes the identity.
  Ctl3dModelSetRenderFlagsForTest(m_view, 0);
  records = Draw(0.1f);
  EXPECT_EQ(CountOf(records, DDI_CMD_BATCH), 1u);
  EXPECT_TRUE(Identity(IGrModelGetWorldTransform(GrModel(), 0)));
  // Only once: later renders animate it as usual.
  Ctl3dModelPlaySequence(m_view, 1, 0);
  Draw(0.1f);
  EXPECT_TRUE(Same(*IGrModelGetWorldTransform(GrModel(), 0), BonePose()));
}

TEST_F(Ctl3dModelRender, WithoutALightOrAModelNothingIsDrawn) {
  COUNT_DRAWS();
  // No model, no light; then a light only; then a model without a light.
  for (int c = 0; c < 3; ++c) {
    if (c == 1) Light();
    if (c == 2) {
      const uint8_t black[3] = {0, 0, 0};
      Ctl3dModelSetLight(m_view, {1, 0, 0}, black, 0, black, 0);
      SetModel();
    }
    std::vector<GrRecord> records = Draw(0.1f);
    EXPECT_EQ(m_draws, 1) << c;
    for (const GrRecord& r : records) {
      EXPECT_NE(r.type, DDI_CMD_CLEAR) << c;
      EXPECT_NE(r.type, DDI_CMD_FOG) << c;
      EXPECT_NE(r.type, DDI_CMD_BATCH) << c;
    }
  }
  g_skin.clear();
}

TEST_F(Ctl3dModelRender, AFrameCreatedWithoutThe3dStyleStillGetsTheCallback) {
  ASSERT_FALSE(FrameTestStyles(m_parent, FRAME_STYLE_3D_VIEW));
  EXPECT_TRUE(FrameTestStyles(m_view, FRAME_STYLE_3D_VIEW));
  COUNT_DRAWS();
  Draw(0);
  EXPECT_EQ(m_draws, 1);
  g_skin.clear();
}

}  // namespace
