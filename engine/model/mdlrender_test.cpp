// Level of detail and ModelRender on the recording device: the levels by
// distance and size, the full-detail counter, geosets of the least detail,
// hidden clouds and geosets, the animation pass with and without a list, the
// texture fade-in, queueing without animation, linked children and one-shot
// children that end.
#include "engine/model/mdlrender.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/gr/grcloud.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmodel.h"
#include "engine/model/mdlbuild.h"
#include "engine/model/mdlclock.h"
#include "engine/model/mdleffects.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlmodel_fixture.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlseq.h"
#include "engine/model/mdltex.h"
#include "engine/model/model.h"
#include "engine/model/testlib/mdlsndfake.h"

namespace {

class MdlRenderTest : public MdlBuiltModelFixture {
 protected:
  void SetUp() override {
    MdlModelFixture::SetUp();
    MdlSndFakeReset();
    ModelSetView(0, 0, 0, 0, 1, 0);
    ModelSetClockForTest(1000);
  }
  void TearDown() override {
    CloseModels();
    while (ModelIsFullDetailForced()) ModelSetFullDetailForced(0);
    ModelSetClockForTest(0);
    MdlModelFixture::TearDown();
    MdlSndFakeReset();
  }

  static MdlTestExpandedGeometry Geosets(unsigned count) {
    MdlTestExpandedGeometry g = Geometry();
    g.geosets.resize(count, g.geosets[0]);
    return g;
  }
  // A built model of the skeleton (its one bone carries the action points)
  // and geometry, with one material.
  HModel Built(uint32_t id, MdlTestExpandedSkeleton s, const MdlTestExpandedGeometry& g,
               uint32_t flags = 0) {
    s.bones[0].flags |= uint32_t(s.actionPoints.size()) << 8;
    HModel model = Create(id, s, g, flags);
    SetMaterials(Object(model)->m_geom, 1);
    Rebuild(model);
    EXPECT_EQ(ModelIsLoaded(model), 1u);
    return model;
  }
  HModel Built(uint32_t id) { return Built(id, Skeleton(), Geometry()); }

  static void Place(HModel model, float x, float y, float z) {
    const float p[3] = {x, y, z};
    ModelSetPositionOnly(model, p);
  }
  static void SetBounds(HModel model, float radius, float top, float bottom) {
    Object(model)->m_skel->m_cylinders[0] = {radius, top, bottom};
  }
  static uint32_t Level(HModel model) {
    return Object(model)->m_detailState & MODEL_DETAIL_LEVEL_MASK;
  }
  static uint32_t Visible(HModel model, uint32_t submodel) {
    return GrModelFromHandle(Object(model)->m_grModel)->m_submodel[submodel].visible;
  }
  static CGrGeoset* Geoset(HModel model, uint32_t submodel) {
    return GrModelFromHandle(Object(model)->m_grModel)->m_submodel[submodel].geoset;
  }
  static std::vector<HGrModel> Items(const ModelRenderList& list) {
    return std::vector<HGrModel>(list.begin(), list.end());
  }
};

// ------------------------------------------------------------------ level of detail

TEST_F(MdlRenderTest, LevelFollowsDistanceTimesSeventyTwoOverSize) {
  struct Case {
    float distance, size;
    uint32_t level;
  } const cases[] = {
      {100, 200, 1},   // m = 3600
      {833, 200, 1},   // 249800
      {834, 200, 2},   // 250402
      {2083, 200, 2},  // 1561998
      {2084, 200, 4},  // 1563498
      {2500, 200, 4},  // 2250000
      {0, 0, 1},       // no bounds: the default cylinder's height
  };
  for (const Case& c : cases)
    EXPECT_EQ(ModelLevelForDistance(c.distance * c.distance, c.size), c.level) << c.distance;
}

TEST_F(MdlRenderTest, ModelsTakeTheirLevelFromTheViewAndTheLargerBound) {
  HModel model = Built(0x100);
  SetBounds(model, 100, 200, 0);
  Place(model, 0, 100, 0);
  ModelApplyLevelOfDetail(Object(model), 0);
  EXPECT_EQ(Level(model), 1u);
  Place(model, 0, 2500, 0);
  ModelApplyLevelOfDetail(Object(model), 0);
  EXPECT_EQ(Level(model), 4u);
  // A flat model (height 10, radius 50) counts as size 100: at 580 units
  // m = 242208 (level 1), where size 10 would give level 4.
  SetBounds(model, 50, 10, 0);
  Place(model, 0, 580, 0);
  ModelApplyLevelOfDetail(Object(model), 0);
  EXPECT_EQ(Level(model), 1u);
  // Render flag 0x2 keeps the level.
  Place(model, 0, 2500, 0);
  ModelApplyLevelOfDetail(Object(model), MODEL_RENDER_KEEP_DETAIL);
  EXPECT_EQ(Level(model), 1u);
  // Flag 0x10 forces level 1.
  Object(model)->m_flags |= MODEL_FLAG_FULL_DETAIL;
  ModelApplyLevelOfDetail(Object(model), 0);
  EXPECT_EQ(Level(model), 1u);
}

TEST_F(MdlRenderTest, TheFullDetailCounterForcesLevelOneWhileAboveZero) {
  HModel model = Built(0x101);
  SetBounds(model, 100, 200, 0);
  Place(model, 0, 2500, 0);
  ModelSetFullDetailForced(1);
  ModelSetFullDetailForced(1);
  ModelSetFullDetailForced(0);
  ModelApplyLevelOfDetail(Object(model), 0);
  EXPECT_EQ(Level(model), 1u);
  ModelSetFullDetailForced(0);
  ModelSetFullDetailForced(0);  // never below 0
  EXPECT_FALSE(ModelIsFullDetailForced());
  ModelApplyLevelOfDetail(Object(model), 0);
  EXPECT_EQ(Level(model), 4u);
  ModelSetFullDetailForced(1);
  EXPECT_TRUE(ModelIsFullDetailForced());
}

TEST_F(MdlRenderTest, LevelsSwapGeosetSetsAndHideLeastDetailGeosetsAtFourOnly) {
  HModel model = Built(0x102, Skeleton(), Geosets(2));
  CModel* m = Object(model);
  CModelGeometry* g = m->m_geom;
  g->m_geosets[1].flags |= 0x1;
  SetBounds(model, 100, 200, 0);
  const float distances[] = {1000, 2500, 100, 2500, 1000};
  const uint32_t levels[] = {2, 4, 1, 4, 2};
  for (unsigned i = 0; i < 5; ++i) {
    Place(model, 0, distances[i], 0);
    m->m_flags &= ~MODEL_FLAG_POSE_DIRTY;
    ModelApplyLevelOfDetail(m, 0);
    ASSERT_EQ(Level(model), levels[i]);
    EXPECT_TRUE(m->m_flags & MODEL_FLAG_POSE_DIRTY);
    const uint32_t set = levels[i] == 4 ? 2 : levels[i] - 1;
    for (uint32_t k = 0; k < 2; ++k)
      EXPECT_EQ(Geoset(model, k), GrGeosetFromHandle(g->m_grGeosets[set * 2 + k])) << i;
    EXPECT_EQ(Visible(model, 0), 1u);
    EXPECT_EQ(Visible(model, 1), levels[i] == 4 ? 0u : 1u) << i;
  }
  // The same level again changes nothing.
  m->m_flags &= ~MODEL_FLAG_POSE_DIRTY;
  ModelApplyLevelOfDetail(m, 0);
  EXPECT_FALSE(m->m_flags & MODEL_FLAG_POSE_DIRTY);
}

TEST_F(MdlRenderTest, RenderFlagsHideAndRestoreCloudsAndGeosets) {
  HModel model = Built(0x103, Skeleton(), Geosets(2));
  CModel* m = Object(model);
  CModelGeometry* g = m->m_geom;
  std::array<uint32_t, 22> cloud = MdlTestCloud();
  g->m_clouds = {cloud};
  g->m_cloudCount = 1;
  g->m_geosets[1].flags |= 0x1;
  MdlGeometryUpdateWorldSlotCount(g);
  Rebuild(model);
  SetBounds(model, 100, 200, 0);
  Place(model, 0, 100, 0);
  const uint32_t cloudSubmodel = 2;
  ModelApplyLevelOfDetail(m, MODEL_RENDER_HIDE_CLOUDS);
  EXPECT_EQ(Visible(model, cloudSubmodel), 0u);
  EXPECT_EQ(Visible(model, 0), 1u);
  ModelApplyLevelOfDetail(m, MODEL_RENDER_HIDE_GEOSETS);
  EXPECT_EQ(Visible(model, cloudSubmodel), 1u);
  EXPECT_EQ(Visible(model, 0), 0u);
  EXPECT_EQ(Visible(model, 1), 0u);
  // Shown again at level 4, the least-detail geoset stays hidden.
  Place(model, 0, 2500, 0);
  ModelApplyLevelOfDetail(m, 0);
  EXPECT_EQ(Visible(model, 0), 1u);
  EXPECT_EQ(Visible(model, 1), 0u);
  EXPECT_EQ(m->m_detailState & (MODEL_DETAIL_CLOUDS_HIDDEN | MODEL_DETAIL_GEOSETS_HIDDEN), 0u);
  // Stopped particles with hiding act as flag 0x10.
  m->m_flags |= MODEL_FLAG_PARTICLES_STOPPED;
  ModelApplyLevelOfDetail(m, 0);
  EXPECT_EQ(Visible(model, 0), 0u);
}

// ------------------------------------------------------------------ render

TEST_F(MdlRenderTest, WithoutAListSequencesAdvanceButNothingIsPosedOrQueued) {
  HModel model = Built(0x110);
  ModelPlaySequenceIndex(model, 0, 0);
  CModel* m = Object(model);
  m->m_flags &= ~MODEL_FLAG_POSED;
  const int32_t before = m->m_main.time;
  const uint32_t flags = ModelRender(model, 0.25f, nullptr, 0);
  EXPECT_EQ(m->m_main.time, before + 25000);
  EXPECT_FALSE(flags & MODEL_FLAG_POSED);
  EXPECT_TRUE(m->m_flags & MODEL_FLAG_POSE_DIRTY);  // only a render with a list clears it
  EXPECT_EQ(m->m_detailState & MODEL_DETAIL_TEXTURES_READY, 0u);
}

TEST_F(MdlRenderTest, AModelReadyAtItsFirstRenderIsQueuedAtFullOpacity) {
  ModelSetTexturesForcedReady(1);
  HModel model = Built(0x111);
  ModelPlaySequenceIndex(model, 0, 0);
  ModelSetOpacity(model, 200);
  ModelRenderList list;
  const uint32_t flags = ModelRender(model, 0.01f, &list, 0);
  EXPECT_TRUE(flags & MODEL_FLAG_POSED);
  EXPECT_EQ(Items(list), std::vector<HGrModel>{Object(model)->m_grModel});
  EXPECT_EQ(Object(model)->m_appliedOpacity, 200u);
  EXPECT_EQ(Object(model)->m_detailState & MODEL_DETAIL_FADING, 0u);
}

TEST_F(MdlRenderTest, TexturesArrivingLaterFadeTheModelInOverFourTenthsOfASecond) {
  HModel model = Built(0x112);
  CModel* m = Object(model);
  ASSERT_FALSE(ModelAreTexturesReady(m));
  ModelSetOpacity(model, 200);
  m->m_main.sequence = nullptr;  // a still model: nothing but the fade keeps it in the pass
  ModelRenderList list;
  // Not ready: nothing queued, and the model stays in the pass.
  ModelRender(model, 0, &list, 0);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_TRUE(m->m_detailState & MODEL_DETAIL_FADING);
  EXPECT_TRUE(m->m_flags & MODEL_FLAG_POSE_DIRTY);
  ModelRender(model, 0, &list, 0);
  EXPECT_EQ(list.Count(), 0u);
  // The textures arrive at clock 5000 (the start of a 64-bit clock far past
  // the 32-bit range).
  const int64_t start = (int64_t(1) << 33) + 5000;
  ModelSetClockForTest(start);
  ModelSetTexturesForcedReady(1);
  struct Step {
    int64_t at;
    uint32_t opacity;
  } const steps[] = {{0, 0}, {10000, 50}, {20000, 100}, {39999, 199}, {40000, 200}, {90000, 200}};
  for (const Step& s : steps) {
    ModelSetClockForTest(start + s.at);
    list.Clear();
    ModelRender(model, 0, &list, 0);
    EXPECT_EQ(m->m_appliedOpacity, s.opacity) << s.at;
    // Queued once the textures are ready, unless fully transparent.
    EXPECT_EQ(list.Count(), s.opacity ? 1u : 0u) << s.at;
  }
  EXPECT_EQ(m->m_detailState & MODEL_DETAIL_FADING, 0u);
  EXPECT_EQ(m->m_fadeStartClock, start);
}

TEST_F(MdlRenderTest, AModelWithoutPassFlagsOnlyQueuesItselfAndEnabledChildren) {
  ModelSetTexturesForcedReady(1);
  MdlTestExpandedSkeleton s = Skeleton();
  s.actionPoints = {MdlTestActionPoint(0x66), MdlTestActionPoint(0x77)};
  HModel parent = Built(0x120, s, Geometry());
  HModel a = Built(0x121), b = Built(0x122);
  ModelLink(parent, 0x66, a, MODEL_LINK_OWN_SEQUENCE);
  ModelLink(parent, 0x77, b, MODEL_LINK_OWN_SEQUENCE);
  ModelRenderList list;
  ModelRender(parent, 0, &list, 0);
  // A model whose sequence plays stays in the pass; a still one (as after a
  // held end) has none of the pass flags.
  CModel* p = Object(parent);
  p->m_flags &= ~MODEL_FLAGS_ANIMATING;
  const int32_t time = p->m_main.time;
  p->m_actionPoints[1].enabled = 0;
  list.Clear();
  ModelRender(parent, 0.5f, &list, 0);
  EXPECT_EQ(p->m_main.time, time);  // not advanced
  EXPECT_EQ(Items(list), (std::vector<HGrModel>{p->m_grModel, Object(a)->m_grModel}));
}

TEST_F(MdlRenderTest, LinkedChildrenQueueDepthFirstAndDrawDisabledStillDraws) {
  ModelSetTexturesForcedReady(1);
  MdlTestExpandedSkeleton s = Skeleton();
  s.actionPoints = {MdlTestActionPoint(0x66), MdlTestActionPoint(0x77), MdlTestActionPoint(0x88)};
  HModel parent = Built(0x130, s, Geometry());
  MdlTestExpandedSkeleton cs = Skeleton();
  cs.actionPoints = {MdlTestActionPoint(0x66)};
  HModel a = Built(0x131, cs, Geometry());
  HModel grandchild = Built(0x132), b = Built(0x133), hidden = Built(0x134);
  ModelLink(a, 0x66, grandchild, MODEL_LINK_OWN_SEQUENCE);
  ModelLink(parent, 0x66, a, MODEL_LINK_OWN_SEQUENCE);
  ModelLink(parent, 0x77, b, MODEL_LINK_OWN_SEQUENCE | MODEL_LINK_DRAW_DISABLED);
  ModelLink(parent, 0x88, hidden, MODEL_LINK_OWN_SEQUENCE);
  CModel* p = Object(parent);
  p->m_actionPoints[1].enabled = 0;
  p->m_actionPoints[2].enabled = 0;
  ModelPlaySequenceIndex(parent, 0, 0);
  ModelRenderList list;
  ModelRender(parent, 0.01f, &list, 0);
  EXPECT_EQ(Items(list), (std::vector<HGrModel>{p->m_grModel, Object(a)->m_grModel,
                                                Object(grandchild)->m_grModel,
                                                Object(b)->m_grModel}));
  // Render flag 0x8 passes to the children: nothing of anyone is queued.
  list.Clear();
  p->m_flags |= MODEL_FLAG_POSE_DIRTY;
  for (HModel c : {a, grandchild, b}) Object(c)->m_flags |= MODEL_FLAG_POSE_DIRTY;
  ModelRender(parent, 0.01f, &list, MODEL_RENDER_NO_QUEUE);
  EXPECT_EQ(list.Count(), 0u);
}

TEST_F(MdlRenderTest, AOneShotChildRendersUntilItsParticlesAreGoneThenIsUnlinkedOnce) {
  ModelSetTexturesForcedReady(1);
  MdlTestExpandedSkeleton s = Skeleton();
  s.actionPoints = {MdlTestActionPoint(0x66)};
  s.sequences[0].end = 10000;  // 0.1 s
  HModel parent = Built(0x140, s, Geometry());
  MdlTestExpandedSkeleton cs = Skeleton();
  cs.sequences[0].end = 10000;
  HModel child = Built(0x141, cs, Geometry());
  // The child gets a cloud with one live particle.
  CModel* c = Object(child);
  std::array<uint32_t, 22> cloud = MdlTestCloud();
  c->m_geom->m_clouds = {cloud};
  c->m_geom->m_cloudCount = 1;
  MdlGeometryUpdateWorldSlotCount(c->m_geom);
  Rebuild(child);
  ASSERT_EQ(c->m_clouds.size(), 1u);
  GrCloudParticle particle{};
  particle.lifetime = 100;
  particle.inverseMass = 1;
  GrCloudFromHandle(c->m_clouds[0])->Particles().Add(particle);
  ModelLink(parent, 0x66, child, MODEL_LINK_ONE_SHOT);
  CModel* p = Object(parent);
  ASSERT_EQ(p->m_linkCount, 1u);
  ModelPlaySequenceIndex(parent, 0, 0);
  ModelRenderList list;
  // Past the end of the sequence the child still renders: its particle lives.
  for (int i = 0; i < 4; ++i) {
    list.Clear();
    ModelRender(parent, 0.05f, &list, 0);
    ASSERT_EQ(p->m_linkCount, 1u) << i;
  }
  EXPECT_TRUE(c->m_flags & MODEL_FLAG_PARTICLES_STOPPED);
  EXPECT_EQ(Items(list), (std::vector<HGrModel>{p->m_grModel, c->m_grModel}));
  // The particle goes: the next pass unlinks the child, having queued nothing
  // of it.
  GrCloudFromHandle(c->m_clouds[0])->Particles().Clear();
  list.Clear();
  p->m_flags |= MODEL_FLAG_POSE_DIRTY;
  ModelRender(parent, 0.05f, &list, 0);
  EXPECT_EQ(p->m_linkCount, 0u);
  EXPECT_TRUE(p->m_actionPoints[0].children.empty());
  EXPECT_FALSE(c->m_flags & MODEL_FLAG_LINKED);
  EXPECT_EQ(Items(list), std::vector<HGrModel>{p->m_grModel});
  // Once: later renders find nothing to unlink.
  p->m_flags |= MODEL_FLAG_POSE_DIRTY;
  ModelRender(parent, 0.05f, &list, 0);
  EXPECT_EQ(p->m_linkCount, 0u);
}

TEST_F(MdlRenderTest, AnEndedOneShotChildLeavesThePointItWasWalkedAt) {
  ModelSetTexturesForcedReady(1);
  // Points 0 and 1 share a key; the bone carries only points 0 and 1, so
  // point 2 is never posed and its state keeps no key.
  MdlTestExpandedSkeleton s = Skeleton();
  s.actionPoints = {MdlTestActionPoint(0x66), MdlTestActionPoint(0x66), MdlTestActionPoint(0x77)};
  s.sequences[0].end = 10000;
  s.bones[0].flags |= 2u << 8;
  HModel parent = Create(0x150, s, Geometry());
  SetMaterials(Object(parent)->m_geom, 1);
  Rebuild(parent);
  ASSERT_EQ(ModelIsLoaded(parent), 1u);
  MdlTestExpandedSkeleton cs = Skeleton();
  cs.sequences[0].end = 10000;
  HModel shared = Built(0x151, cs, Geometry());
  HModel unposed = Built(0x152, cs, Geometry());
  HModel kept = Built(0x153);
  CModel* p = Object(parent);
  // A one-shot child at the second point of key 0x66, below a lasting child
  // at the first.
  ASSERT_TRUE(ModelLink(parent, 0x66, shared, MODEL_LINK_ONE_SHOT));
  std::swap(p->m_actionPoints[0].children, p->m_actionPoints[1].children);
  ASSERT_TRUE(ModelLink(parent, 0x66, kept, MODEL_LINK_OWN_SEQUENCE));
  ASSERT_TRUE(ModelLink(parent, 0x77, unposed, MODEL_LINK_ONE_SHOT));
  ASSERT_EQ(p->m_linkCount, 3u);
  ModelPlaySequenceIndex(parent, 0, 0);
  ModelRenderList list;
  for (int i = 0; i < 6; ++i) {
    list.Clear();
    p->m_flags |= MODEL_FLAG_POSE_DIRTY;
    ModelRender(parent, 0.05f, &list, 0);
  }
  // Both ended children are gone from their own points; the lasting one stays.
  EXPECT_EQ(p->m_linkCount, 1u);
  EXPECT_EQ(p->m_actionPoints[0].children, std::vector<CModel*>{Object(kept)});
  EXPECT_TRUE(p->m_actionPoints[1].children.empty());
  EXPECT_TRUE(p->m_actionPoints[2].children.empty());
  EXPECT_FALSE(Object(shared)->m_flags & MODEL_FLAG_LINKED);
  EXPECT_FALSE(Object(unposed)->m_flags & MODEL_FLAG_LINKED);
  EXPECT_EQ(Items(list), (std::vector<HGrModel>{p->m_grModel, Object(kept)->m_grModel}));
}

}  // namespace
