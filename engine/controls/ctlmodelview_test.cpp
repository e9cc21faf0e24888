// The drag-model control: its duplicate of the model handle, layer 4, and no
// mouse input.
#include "engine/controls/ctlmodelview.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>

#include "base/rtl/handle.h"
#include "engine/controls/ctlview_testutil.h"
#include "engine/frame/frmouse.h"
#include "engine/gr/grbuild.h"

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

}  // namespace
