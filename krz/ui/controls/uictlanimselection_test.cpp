// The animated selection band: its ring, its fit to the frame, the scroll
// that only its second half takes, the offset per style and its wrap.
#include "krz/ui/controls/uictlanimselection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/frame/frapi.h"
#include "engine/frame/frmodel_testutil.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "krz/ui/controls/uictlskin_testutil.h"

namespace {

using Floats = std::vector<float>;

class UiCtlAnimSelection : public UiCtlSkinFixture {
 protected:
  static CGrModel* Band(FrameId f) {
    EXPECT_EQ(LayerCount(f, 9), 1u);
    return LayerCount(f, 9) ? GrModelFromHandle(Layer(f, 9)[0]) : nullptr;
  }
  // The scroll offset: minus the texture transform's u translation.
  static float Offset(FrameId f) {
    uint32_t count = 0;
    const GrMatrix* m = IGrModelGetTextureTransforms(Band(f), &count);
    return count ? -m[0].m[0][3] : -1.0f;
  }
};

TEST_F(UiCtlAnimSelection, TheRingRunsRoundTheUnitSquareInsideItsInset) {
  UiCtlAnimSelectionVertex v[UI_CTL_ANIM_SELECTION_VERTICES];
  uint16_t idx[UI_CTL_ANIM_SELECTION_INDICES];
  const float d = 0.1299f;
  UiCtlAnimSelectionBuildRing(d, 0.5f, 1.0f, v, idx);
  const float expected[10][4] = {{0, 0, 0, 0.5f},     {d, d, 0, 1},
                                 {1, 0, 0.25f, 0.5f}, {1 - d, d, 0.25f, 1},
                                 {1, 1, 0.5f, 0.5f},  {1 - d, 1 - d, 0.5f, 1},
                                 {0, 1, 0.75f, 0.5f}, {d, 1 - d, 0.75f, 1},
                                 {0, 0, 1, 0.5f},     {d, d, 1, 1}};
  for (uint32_t i = 0; i < 10; ++i)
    EXPECT_EQ((Floats{v[i].x, v[i].y, v[i].u, v[i].v}),
              (Floats{expected[i][0], expected[i][1], expected[i][2], expected[i][3]}))
        << i;
  // The triangles cover the ring once: their areas sum to the square less
  // the hole, and none is turned the other way.
  float area = 0;
  for (uint32_t t = 0; t < 8; ++t) {
    const auto& a = v[idx[3 * t]];
    const auto& b = v[idx[3 * t + 1]];
    const auto& c = v[idx[3 * t + 2]];
    const float signedArea = ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
    EXPECT_GT(signedArea, 0) << t;
    area += signedArea;
  }
  EXPECT_NEAR(area, 1 - (1 - 2 * d) * (1 - 2 * d), 1e-5f);
}

TEST_F(UiCtlAnimSelection, TheBandFitsTheFrameOnLayerNineAndScrollsOnlyItsSecondHalf) {
  FrameId f = Ctl("sel", UiCtlAnimSelectionProc, 0, 0, 20, 30, 120, 40);
  Step();
  CGrModel* band = Band(f);
  ASSERT_TRUE(band);
  ASSERT_EQ(band->m_submodel.Count(), 2u);
  // Unit square to the frame's rect in its client.
  const FrameRect r = FrameRectInClient(f);
  const GrMatrix* world = IGrModelGetWorldTransform(band, 0);
  EXPECT_EQ((Floats{world->m[0][0], world->m[1][1], world->m[0][3], world->m[1][3]}),
            (Floats{r.x1 - r.x0, r.y1 - r.y0, r.x0, r.y0}));
  // The texture's art, the standing half without a texture transform and
  // the scrolling half with one.
  EXPECT_EQ(ArtOf(Layer(f, 9)[0]), UI_CTL_ANIM_SELECTION_ART);
  EXPECT_EQ(GrMaterialGetTextureTransformCount(band->m_submodel[0].material), 0u);
  EXPECT_EQ(GrMaterialGetTextureTransformCount(band->m_submodel[1].material), 1u);
  // A resized frame refits the band.
  FrameSetSize(f, {200, 60});
  Step();
  world = IGrModelGetWorldTransform(Band(f), 0);
  const FrameRect grown = FrameRectInClient(f);
  EXPECT_EQ((Floats{world->m[0][0], world->m[1][1]}),
            (Floats{grown.x1 - grown.x0, grown.y1 - grown.y0}));
}

TEST_F(UiCtlAnimSelection, TheOffsetAdvancesBySpeedPerStyleAndWraps) {
  struct Case {
    uint32_t styles;
    float inset;
    float afterHalfSecond;
  };
  const Case cases[] = {{0, 0.1299f, 0.25f}, {UI_CTL_ANIM_SELECTION_STYLE_THIN, 0.0519f, 0.1f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.styles);
    FrameId f = Ctl("sel", UiCtlAnimSelectionProc, c.styles, 0, 20, 30, 100, 100);
    Step();
    // The ring's inner edge: the first inner vertex of each geoset.
    for (uint32_t sub = 0; sub < 2; ++sub) {
      const GrGeosetData* d = Band(f)->m_submodel[sub].geoset->m_data;
      ASSERT_EQ(d->vertexCount, UI_CTL_ANIM_SELECTION_VERTICES);
      const auto* v = reinterpret_cast<const UiCtlAnimSelectionVertex*>(d->vertices);
      EXPECT_FLOAT_EQ(v[1].x, c.inset);
      EXPECT_FLOAT_EQ(v[1].v, sub ? 0.5f : 1.0f);
    }
    EXPECT_EQ(Offset(f), 0.0f);
    Step(0.5f);
    EXPECT_NEAR(Offset(f), c.afterHalfSecond, 1e-6f);
    // Two seconds in all at the wide speed make a whole turn: back to 0.
    Step(1.5f);
    EXPECT_NEAR(Offset(f), std::fmod(c.afterHalfSecond * 4, 1.0f), 1e-6f);
    FrameDestroy(f);
  }
  // Small steps, the timer firing at each, keep to the speed (the timer's
  // own elapsed time would count each step twice).
  FrameId f = Ctl("sel", UiCtlAnimSelectionProc, 0, 0, 20, 30, 100, 100);
  for (int i = 0; i < 25; ++i) Step(0.02f);
  EXPECT_NEAR(Offset(f), 0.25f, 1e-4f);
  for (int i = 0; i < 75; ++i) Step(0.02f);
  const float o = Offset(f);
  EXPECT_TRUE(o < 1e-4f || o > 1 - 1e-4f) << o;
  EXPECT_GE(o, 0.0f);
  EXPECT_LT(o, 1.0f);
}

TEST_F(UiCtlAnimSelection, TheWrapKeepsTheOffsetInsideZeroToOne) {
  struct Case {
    float offset, speed, elapsed, expected;
  };
  const Case cases[] = {{0, 0.5f, 0.5f, 0.25f},     {0.75f, 0.5f, 0.5f, 0},
                        {0.9f, 0.5f, 0.4f, 0.1f},   {0.5f, 0.5f, 5.0f, 0},
                        {0.2f, 0.2f, 1e9f, 0.2f},   {0.3f, 0.5f, INFINITY, 0}};
  for (const Case& c : cases) {
    const float got = UiCtlAnimSelectionAdvance(c.offset, c.speed, c.elapsed);
    EXPECT_GE(got, 0.0f);
    EXPECT_LT(got, 1.0f);
    if (c.elapsed < 100) {
      EXPECT_NEAR(got, c.expected, 1e-6f) << c.offset << " " << c.elapsed;
    }
  }
}

}  // namespace
