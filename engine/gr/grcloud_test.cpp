// Particle clouds: emission, the particle step and obstacles, model-surface
// emitters, and the geometry (ramps, flipbook, sorted quads and triangles).
#include "engine/gr/grcloud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/rtl/random.h"
#include "engine/gr/grmodel_fixture.h"
#include "engine/gr/grperf.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kActive[4] = {1, 1, 1, 1};
constexpr uint32_t kInactive[1] = {0};

class GrClouds : public GrModelFixture {
 protected:
  void SetUp() override {
    GrModelFixture::SetUp();
    RandomCrtSeed(1);
  }
  // A cloud without force, acceleration or drag.
  CGrCloud* Cloud(float lifeMin, float lifeMax, uint32_t flags = 0, float scale = 1) {
    m_cloud = Keep(GrCloudCreate(0, scale, {0, 0, 0}, {0, 0, 0}, 0, lifeMin, lifeMax, 0, nullptr,
                                 flags));
    return GrCloudFromHandle(m_cloud);
  }
  int32_t Emitter(uint32_t shape, float period, Vec2 placement = {0, 0}, Vec3 velocity = {0, 0, 0}) {
    return GrCloudAddEmitter(m_cloud, shape, period, placement, velocity, {0, 0}, {0, 0}, {0, 0},
                             {1, 1});
  }
  GrCloudParticle& AddParticle(Vec3 position, Vec3 velocity, float lifetime = 10) {
    GrCloudParticle* p = GrCloudFromHandle(m_cloud)->Particles().New();
    *p = {position, velocity, {0, 0, 0}, 1, 0, lifetime, 0};
    return *p;
  }
  std::vector<CloudVertex> Fill(CGrCloud* cloud, std::vector<uint16_t>* indices,
                                const GrMatrix& m, uint32_t renderFlags = 0) {
    std::vector<CloudVertex> v(cloud->GetVertexCount());
    indices->assign(cloud->GetIndexCount() + 1, 0xABCD);
    uint32_t transformed = 0;
    GrMatrix view;
    GrMatrixIdentity(&view);
    cloud->OutputVertices(uint32_t(v.size()), v.data(), CloudVertex::Fvf,
                          cloud->GetIndexCount(), indices->data(), &m, view, &transformed,
                          renderFlags);
    EXPECT_EQ(transformed, 1u);
    EXPECT_EQ(indices->back(), 0xABCD);  // nothing past the announced count
    indices->pop_back();
    return v;
  }
  static GrMatrix Identity() {
    GrMatrix m;
    GrMatrixIdentity(&m);
    return m;
  }
  HGrCloud m_cloud = nullptr;
};

float Length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// ---------------------------------------------------------------------------
// RandomCrt-based ranges

TEST(GrRange, RandomValuesAndVectors) {
  RandomCrtSeed(5);
  EXPECT_EQ(GrRangeRandomValue({3, 0}), 3.0f);
  const Vec3 zero = GrRangeRandom({0, 0});
  EXPECT_EQ(zero.x, 0.0f);
  for (int i = 0; i < 200; ++i) {
    const float v = GrRangeRandomValue({2, 3});
    EXPECT_TRUE(v >= 2 && v <= 5);
    EXPECT_LE(Length(GrRangeRandom({0, 2})), 2.0f + 1e-5f);
    EXPECT_NEAR(Length(GrRangeRandom({4, 0})), 4.0f, 0.05f);  // the table square root
    const Vec3 toward = GrRangeRandomToward({1, 0}, {0, 0, 1});
    EXPECT_GE(toward.z, 0.0f);
  }
}

TEST(GrRangeDeath, MinAboveMaxIsFatal) {
  EXPECT_ASSERTS(GrRangeFromMinMax(2, 1), "range.min <= range.max");
}

// ---------------------------------------------------------------------------
// Emission

TEST_F(GrClouds, CreationDefaultsAndBadArguments) {
  CGrCloud* cloud = Cloud(1, 2, GR_CLOUD_GROUND_ALIGNED, 3);
  EXPECT_EQ(cloud->GetFlags(), uint32_t(GR_CLOUD_GROUND_ALIGNED | GR_CLOUD_QUAD_GEOMETRY));
  ASSERT_EQ(cloud->ColorTable().Count(), 1u);
  EXPECT_EQ(cloud->ColorTable()[0], 0xFFFFFFFFu);
  EXPECT_EQ(cloud->GetScale(), 3.0f);
  EXPECT_EQ(cloud->GetRampRate(), 0.0f);
  EXPECT_EQ(cloud->GetVertexFormat(), 0x109u);
  EXPECT_ASSERTS(GrCloudCreate(0, 1, {}, {}, 0, 0, 1, 0, nullptr, 0), "particleLifetime.min > 0");
  EXPECT_ASSERTS(GrCloudCreate(0, 1, {}, {}, 0, 1, 1, 0.5f, nullptr, 0),
                 "rebirthCloudPtr || !rebirthProbability");
  EXPECT_ASSERTS(Emitter(0, 0), "period > 0");
  EXPECT_ASSERTS(GrCloudAddEmitter(m_cloud, 0, 1, {}, {}, {}, {}, {}, {0, 1}),
                 "particleMass.min > 0");
  // A rebirth cloud is held for the cloud's life.
  HGrCloud rebirth = GrCloudCreate(0, 1, {}, {}, 0, 1, 1, 0, nullptr, 0);
  HGrCloud holder = Keep(GrCloudCreate(0, 1, {}, {}, 0, 1, 1, 0.5f, rebirth, 0));
  EXPECT_EQ(GrCloudFromHandle(holder)->GetRebirthThreshold(), 16384u);
  CGrCloud* rebirthObject = GrCloudFromHandle(rebirth);
  HandleClose(rebirth);
  EXPECT_EQ(rebirthObject->RefCount(), 1);
  Close(holder);
}

TEST_F(GrClouds, AnotherKindOfDynamicGeometryIsNotACloud) {
  HGrDynaset dynaset = Keep(GrDynasetCreate(0x109, 0));
  EXPECT_ASSERTS(GrCloudUpdate(dynaset, 0.1f, nullptr, 0, nullptr), "is a cloud");
}

TEST_F(GrClouds, EmitterReservesItsParticles) {
  Cloud(1, 1);
  Emitter(0, 0.1f);  // floor(1 / 0.1) + 1 = 11
  EXPECT_GE(GrCloudFromHandle(m_cloud)->Particles().Alloc(), 11u);
  Emitter(0, 0.001f);  // capped at 128
  EXPECT_GE(GrCloudFromHandle(m_cloud)->Particles().Alloc(), 139u);
  EXPECT_EQ(GrCloudFromHandle(m_cloud)->Particles().Count(), 0u);
}

TEST_F(GrClouds, FirstUpdateDropsAtOnceAndInactiveEmittersWait) {
  CGrCloud* cloud = Cloud(10, 10);
  Emitter(0, 1);
  EXPECT_TRUE(GrCloudUpdate(m_cloud, 0.01f, nullptr, 1, kActive));
  EXPECT_EQ(cloud->Particles().Count(), 1u);
  EXPECT_NEAR(cloud->Emitters()[0].timer, 0.01f, 1e-6f);
  // The first drop has a bound around its particle (scale 1: grown by 1.5).
  EXPECT_FALSE(cloud->GetBound().IsEmpty());
  for (int i = 0; i < 5; ++i) GrCloudUpdate(m_cloud, 0.5f, nullptr, 1, kInactive);
  EXPECT_EQ(cloud->Particles().Count(), 1u);
  EXPECT_NEAR(cloud->Emitters()[0].timer, 0.01f, 1e-6f);
  // An emitter count past the emitters is cut to them.
  GrCloudUpdate(m_cloud, 1, nullptr, 4, kActive);
  EXPECT_EQ(cloud->Particles().Count(), 2u);
}

TEST_F(GrClouds, LongStepDropsOnlyParticlesThatCanStillLive) {
  CGrCloud* cloud = Cloud(1, 1);
  Emitter(0, 0.1f);
  GrCloudUpdate(m_cloud, 0.1f, nullptr, 1, kActive);  // the first drop; timer 0
  cloud->Particles().Clear();
  EXPECT_NEAR(cloud->Emitters()[0].timer, 0, 1e-6f);
  GrCloudUpdate(m_cloud, 5, nullptr, 1, kActive);
  // Timer 5, cut by 0.1 x 40: about ten drops instead of fifty.
  EXPECT_GE(cloud->Particles().Count(), 9u);
  EXPECT_LE(cloud->Particles().Count(), 11u);
  for (const GrCloudParticle& p : cloud->Particles()) EXPECT_LE(p.age, 1.0f);
}

TEST_F(GrClouds, HugeStepsNeitherAssertNorLoopLong) {
  // A 1 ms period after a 70-minute step: the count of skipped drops is far
  // beyond the integer rounding helper's range.
  CGrCloud* cloud = Cloud(1, 1);
  Emitter(0, 0.001f);
  GrCloudUpdate(m_cloud, 4200, nullptr, 1, kActive);
  EXPECT_GT(cloud->Particles().Count(), 0u);
  EXPECT_LE(cloud->Particles().Count(), 1100u);
}

TEST_F(GrClouds, AgeEqualToLifetimeSurvivesBeyondIsRemoved) {
  CGrCloud* cloud = Cloud(1, 1);
  AddParticle({0, 0, 0}, {0, 0, 0}, 0.5f);
  AddParticle({1, 0, 0}, {0, 0, 0}, 0.25f);
  AddParticle({2, 0, 0}, {0, 0, 0}, 0.5f);
  EXPECT_TRUE(GrCloudUpdate(m_cloud, 0.25f, nullptr, 0, nullptr));
  EXPECT_EQ(cloud->Particles().Count(), 3u);
  GrCloudUpdate(m_cloud, 0.125f, nullptr, 0, nullptr);
  // The middle one died; the last moved into its slot.
  ASSERT_EQ(cloud->Particles().Count(), 2u);
  EXPECT_EQ(cloud->Particles()[1].position.x, 2.0f);
  // The step that removes the last particles still bounds where particle 0 was;
  // the next one, with none, empties the bound.
  EXPECT_FALSE(GrCloudUpdate(m_cloud, 1, nullptr, 0, nullptr));
  EXPECT_FALSE(cloud->GetBound().IsEmpty());
  EXPECT_FALSE(GrCloudUpdate(m_cloud, 1, nullptr, 0, nullptr));
  EXPECT_TRUE(cloud->GetBound().IsEmpty());
}

TEST_F(GrClouds, ZeroRangesStartOnThePathWithTheEmitterVelocity) {
  CGrCloud* cloud = Cloud(10, 10);
  GrTransformSetTop(GR_TRANSFORM_WORLD, Translation(4, 5, 6));
  Emitter(1, 1, {0, 0}, {0, 0, 0});
  GrCloudSetEmitterTransform(m_cloud, 0);
  // Before the first update the previous position follows: no jump from the origin.
  EXPECT_EQ(cloud->Emitters()[0].previousPosition.x, 4.0f);
  GrCloudUpdate(m_cloud, 0.01f, nullptr, 1, kActive);
  ASSERT_EQ(cloud->Particles().Count(), 1u);
  const GrCloudParticle& p = cloud->Particles()[0];
  EXPECT_NEAR(p.position.x, 4, 1e-5f);
  EXPECT_NEAR(p.position.y, 5, 1e-5f);
  EXPECT_NEAR(p.position.z, 6, 1e-5f);
}

TEST_F(GrClouds, ShapeOffsetsLieOnTheirShapes) {
  struct Case {
    uint32_t shape;
    Vec2 placement;
  };
  const Case cases[] = {{0, {2, 2}}, {1, {1, 3}}, {3, {1, 3}}, {4, {0, 2}}, {4, {2, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    CGrCloud* cloud = Cloud(100, 100);
    Emitter(c.shape, 1, c.placement);
    for (int i = 0; i < 50; ++i) GrCloudUpdate(m_cloud, 1, nullptr, 1, kActive);
    ASSERT_GE(cloud->Particles().Count(), 50u);
    for (const GrCloudParticle& p : cloud->Particles()) {
      const Vec3& o = p.position;  // the emitter sits at the origin, nothing moves
      switch (c.shape) {
        case 0:  // the ring of radius 2 in the plane of rows 0 and 1
          EXPECT_NEAR(std::hypot(o.x, o.y), 2, 1e-4f);
          EXPECT_EQ(o.z, 0.0f);
          break;
        case 1:  // along row 0 at 1..3
          EXPECT_TRUE(o.x >= 1 && o.x <= 3 && o.y == 0 && o.z == 0);
          break;
        case 3:  // half-extents 3 along row 0 and 1 along row 1
          EXPECT_TRUE(std::fabs(o.x) <= 3 && std::fabs(o.y) <= 1 && o.z == 0);
          break;
        default:
          if (c.placement.x == 0)
            EXPECT_LE(Length(o), 2 + 1e-5f);
          else
            EXPECT_NEAR(Length(o), 2, 0.02f);
      }
    }
    Close(m_cloud);
  }
}

TEST_F(GrClouds, ModelSurfaceEmitterOnAnUngroupedGeosetOfAMovedModel) {
  CGrCloud* cloud = Cloud(100, 100);
  HGrModel model = Model({Square(0, 0, 0, 1)}, Material(1));
  SetWorld(model, 0, Translation(100, 0, 0));
  Emitter(GR_CLOUD_EMITTER_MODEL_SURFACE, 1);
  const uint32_t submodel = 0;
  GrCloudAttachEmitterToModel(m_cloud, 0, model, 1, &submodel);
  // An emitter past the end changes nothing.
  GrCloudAttachEmitterToModel(m_cloud, 5, model, 1, &submodel);
  for (int i = 0; i < 20; ++i) GrCloudUpdate(m_cloud, 1, nullptr, 1, kActive);
  ASSERT_GE(cloud->Particles().Count(), 20u);
  for (const GrCloudParticle& p : cloud->Particles()) {
    EXPECT_NEAR(std::fabs(p.position.x - 100), 1, 1e-4f);  // a corner of the moved square
    EXPECT_NEAR(std::fabs(p.position.z), 1, 1e-4f);
  }
  // The emitter holds the model until the emitters are cleared.
  CGrModel* object = GrModelFromHandle(model);
  const int32_t refs = object->RefCount();
  GrCloudClearEmitters(m_cloud);
  EXPECT_EQ(object->RefCount(), refs - 1);
}

TEST_F(GrClouds, ObstacleTypes) {
  struct Case {
    uint32_t type;
    float damping;
    Vec3 velocity;
    bool alive;
    Vec3 position;
    Vec3 velocityAfter;
  };
  // From z = 1 downwards through the plane z = 0 in a 0.2 s step (crossing at half).
  const Case cases[] = {
      // Reflected and halved, then the rest of the step on the new velocity.
      {0, 0.5f, {0, 0, -10}, true, {0, 0, 0.5f}, {0, 0, 5}},
      // Type 1 takes the normal part away only from a particle that would leave
      // the plane again; one driving into it goes back to the crossing and moves
      // on with its damped velocity.
      {1, 0.5f, {2, 0, -10}, true, {0.3f, 0, -0.5f}, {1, 0, -5}},
      // Resting at the crossing point.
      {2, 0, {2, 0, -10}, true, {0.2f, 0, 0}, {0, 0, 0}},
      {3, 0, {0, 0, -10}, false, {}, {}},
  };
  const MathPlane plane{0, 0, 1, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CGrCloud* cloud = Cloud(10, 10);
    GrCloudSetObstacles(m_cloud, 1, &plane, &c.type, &c.damping);
    AddParticle({0, 0, 1}, c.velocity);
    AddParticle({0, 0, -1}, {0, 0, 10});  // leaving the half-space below: untouched
    GrCloudUpdate(m_cloud, 0.2f, nullptr, 0, nullptr);
    ASSERT_EQ(cloud->Particles().Count(), c.alive ? 2u : 1u);
    const GrCloudParticle& below = cloud->Particles()[c.alive ? 1 : 0];
    EXPECT_NEAR(below.position.z, 1, 1e-5f);
    if (c.alive) {
      const GrCloudParticle& p = cloud->Particles()[0];
      EXPECT_NEAR(p.position.x, c.position.x, 1e-5f);
      EXPECT_NEAR(p.position.z, c.position.z, 1e-5f);
      EXPECT_NEAR(p.velocity.x, c.velocityAfter.x, 1e-5f);
      EXPECT_NEAR(p.velocity.z, c.velocityAfter.z, 1e-5f);
    }
    Close(m_cloud);
  }
}

TEST_F(GrClouds, BadObstacleTypeAndShapeAreFatal) {
  Cloud(10, 10);
  const MathPlane plane{0, 0, 1, 0};
  const uint32_t type = 7;
  const float damping = 0;
  GrCloudSetObstacles(m_cloud, 1, &plane, &type, &damping);
  AddParticle({0, 0, 1}, {0, 0, -10});
  EXPECT_ASSERTS(GrCloudUpdate(m_cloud, 0.2f, nullptr, 0, nullptr),
                 "No valid case for switch variable 'obstacle->type'");
  GrCloudFromHandle(m_cloud)->Particles().Clear();
  Emitter(9, 1);
  EXPECT_ASSERTS(GrCloudUpdate(m_cloud, 0.2f, nullptr, 1, kActive),
                 "No valid case for switch variable 'emitter->shape'");
}

TEST_F(GrClouds, ClearEmittersReturnsLongestRemainingLife) {
  CGrCloud* cloud = Cloud(10, 10);
  EXPECT_EQ(GrCloudClearEmitters(m_cloud), 0.0f);
  Emitter(0, 1);
  AddParticle({}, {}, 3).age = 1;
  AddParticle({}, {}, 5).age = 1.5f;
  EXPECT_EQ(GrCloudClearEmitters(m_cloud), 3.5f);
  EXPECT_EQ(cloud->Emitters().Count(), 0u);
  EXPECT_TRUE(GrCloudUpdate(m_cloud, 1, nullptr, 1, kActive));  // particles live on
  EXPECT_EQ(cloud->Particles().Count(), 2u);
}

TEST_F(GrClouds, ParticleCounterRisesByTheParticleCount) {
  Cloud(10, 10);
  for (int i = 0; i < 3; ++i) AddParticle({}, {});
  const uint32_t before = GrPerfGetCounter(GR_COUNTER_PARTICLES, GR_PERIOD_CURRENT_FRAME);
  GrCloudUpdate(m_cloud, 0, nullptr, 0, nullptr);
  GrCloudUpdate(m_cloud, 0.1f, nullptr, 0, nullptr);
  EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_PARTICLES, GR_PERIOD_CURRENT_FRAME) - before, 6u);
}

TEST_F(GrClouds, SeededRunsRepeat) {
  auto run = [this] {
    RandomCrtSeed(99);
    CGrCloud* cloud = Cloud(1, 2);
    GrCloudAddEmitter(m_cloud, 4, 0.05f, {0, 1}, {0, 0, 1}, {0, 0}, {0.5f, 1}, {0, 1}, {1, 2});
    for (int i = 0; i < 10; ++i) GrCloudUpdate(m_cloud, 0.1f, nullptr, 1, kActive);
    std::vector<float> state;
    for (const GrCloudParticle& p : cloud->Particles()) {
      state.push_back(p.position.x);
      state.push_back(p.lifetime);
    }
    Close(m_cloud);
    return state;
  };
  const std::vector<float> first = run();
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(run(), first);
}

// ---------------------------------------------------------------------------
// Geometry

TEST_F(GrClouds, RampTables) {
  CGrCloud* cloud = Cloud(1, 1);
  const float t1[1] = {0};
  const uint32_t c1[1] = {0x11223344};
  GrCloudSetColorRamp(m_cloud, 1, t1, c1);
  ASSERT_EQ(cloud->ColorTable().Count(), 1u);
  EXPECT_EQ(cloud->ColorTable()[0], 0x11223344u);
  EXPECT_EQ(cloud->GetRampRate(), 0.0f);
  // A multi-key scale ramp: n = 61 entries, and the colour table follows.
  const float ts[2] = {0.25f, 0.75f};
  const float scales[2] = {2, -4};
  GrCloudSetScaleRamp(m_cloud, 2, ts, scales);
  ASSERT_EQ(cloud->ScaleTable().Count(), 61u);
  EXPECT_EQ(cloud->GetRampRate(), 60.0f);
  ASSERT_EQ(cloud->ColorTable().Count(), 61u);
  EXPECT_EQ(cloud->ColorTable()[60], 0x11223344u);
  EXPECT_EQ(cloud->GetScale(), 2.0f);
  EXPECT_EQ(cloud->ScaleTable()[0], 2.0f);    // held at the first key
  EXPECT_EQ(cloud->ScaleTable()[60], -4.0f);  // and at the last
  EXPECT_NEAR(cloud->ScaleTable()[30], -1.0f, 1e-4f);
  // Colour channels are linear and truncated.
  const float tc[2] = {0, 1};
  const uint32_t cc[2] = {0x00000000, 0xFF0000FF};
  GrCloudSetColorRamp(m_cloud, 2, tc, cc);
  EXPECT_EQ(cloud->ColorTable()[15], 0x3F00003Fu);  // 255 x 0.25 = 63.75
  // A single scale key frees the table.
  GrCloudSetScaleRamp(m_cloud, 1, ts, scales);
  EXPECT_TRUE(cloud->ScaleTable().Empty());
  EXPECT_EQ(cloud->GetScale(), 2.0f);
  // Long lives cap the tables at 256 entries.
  CGrCloud* longLived = Cloud(100, 100);
  GrCloudSetColorRamp(m_cloud, 2, tc, cc);
  EXPECT_EQ(longLived->ColorTable().Count(), 256u);
  EXPECT_ASSERTS(GrCloudSetColorRamp(m_cloud, 0, tc, cc), "rampKeyCount");
}

TEST_F(GrClouds, FillCameraFacingQuadsWithHalfColourAndClampedRamp) {
  CGrCloud* cloud = Cloud(1, 1, GR_CLOUD_QUAD_GEOMETRY, 2);
  const float t1[1] = {0};
  const uint32_t c1[1] = {0xFF804020};
  GrCloudSetColorRamp(m_cloud, 1, t1, c1);
  AddParticle({1, 2, 3}, {}).age = 50;  // far past the table
  GrMatrix m = Translation(10, 0, 0);
  std::vector<uint16_t> idx;
  std::vector<CloudVertex> v = Fill(cloud, &idx, m, GR_DYN_RENDER_HALF_COLOUR);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(idx, (std::vector<uint16_t>{0, 1, 3, 3, 1, 2}));
  EXPECT_EQ(v[0].color, 0x7F402010u);
  // Corners (-h, h), (h, h), (h, -h), (-h, -h) with h = a / 2 = 0.5, times size 2
  // (a, M's scale, comes from the table square root: within 0.4%).
  EXPECT_NEAR(v[0].position.x, 10, 1e-2f);
  EXPECT_NEAR(v[0].position.y, 3, 1e-2f);
  EXPECT_NEAR(v[2].position.x, 12, 1e-2f);
  EXPECT_NEAR(v[2].position.y, 1, 1e-2f);
  EXPECT_EQ(v[2].u, 1.0f);
  EXPECT_EQ(v[2].v, 1.0f);
}

TEST_F(GrClouds, FillGroundAlignedVariantZero) {
  CGrCloud* cloud = Cloud(1, 1, GR_CLOUD_GROUND_ALIGNED, 2);
  AddParticle({0, 0, 0}, {});
  std::vector<uint16_t> idx;
  std::vector<CloudVertex> v = Fill(cloud, &idx, Identity());
  // 0.5 a s along +x, -y, -x, +y.
  const float want[4][2] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(v[k].position.x, want[k][0], 1e-2f);
    EXPECT_NEAR(v[k].position.y, want[k][1], 1e-2f);
    EXPECT_EQ(v[k].position.z, 0.0f);
  }
}

TEST_F(GrClouds, FlipbookCountsTheFirstCellTwice) {
  CGrCloud* cloud = Cloud(1, 1);
  GrCloudSetFlipbook(m_cloud, 4, 2, 2, 4, 10);
  EXPECT_TRUE(cloud->GetFlags() & GR_CLOUD_QUAD_GEOMETRY);
  AddParticle({}, {});
  std::vector<uint16_t> idx;
  std::vector<CloudVertex> v = Fill(cloud, &idx, Identity());
  // Cell 2 + ((0 + 2) mod 4) = 4: column 0, row 1 of a 4 x 2 sheet.
  EXPECT_EQ(v[0].u, 0.0f);
  EXPECT_EQ(v[0].v, 0.5f);
  EXPECT_EQ(v[2].u, 0.25f);
  EXPECT_EQ(v[2].v, 1.0f);
  EXPECT_ASSERTS(GrCloudSetFlipbook(m_cloud, 0, 2, 0, 4, 1), "cellsX >= 1");
  EXPECT_ASSERTS(GrCloudSetFlipbook(m_cloud, 2, 2, 0, 0, 1), "count >= 1");
}

TEST_F(GrClouds, TrianglesWriteThreeVerticesAndNoIndex) {
  CGrCloud* cloud = Cloud(1, 1, 0, 1);
  AddParticle({0, 0, 0}, {});
  EXPECT_EQ(cloud->GetVertexCount(), 3u);
  EXPECT_EQ(cloud->GetIndexCount(), 0u);
  std::vector<uint16_t> idx;
  std::vector<CloudVertex> v = Fill(cloud, &idx, Identity());
  EXPECT_TRUE(idx.empty());
  EXPECT_NEAR(v[0].position.y, 1.5f, 1e-2f);
  EXPECT_NEAR(v[1].position.x, 1, 1e-2f);
  EXPECT_EQ(v[0].u, 0.5f);
  EXPECT_EQ(v[0].v, -1.0f);
  EXPECT_EQ(v[2].u, -0.5f);
}

TEST_F(GrClouds, SortFarthestFirstKeepsTies) {
  CGrCloud* cloud = Cloud(10, 10, GR_CLOUD_QUAD_GEOMETRY);
  // The identity view: depth is z. Ties at z = 1 keep their order (by x).
  const float zs[6] = {1, 5, 1, -2, 1, 5};
  for (int i = 0; i < 6; ++i) AddParticle({float(i), 0, zs[i]}, {});
  std::vector<uint16_t> idx;
  Fill(cloud, &idx, Identity(), 0x20000);
  const float order[6] = {1, 5, 0, 2, 4, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cloud->Particles()[unsigned(i)].position.x, order[i]);
}

TEST_F(GrClouds, FillWithOtherCountsIsFatal) {
  CGrCloud* cloud = Cloud(10, 10, GR_CLOUD_QUAD_GEOMETRY);
  AddParticle({}, {});
  std::vector<CloudVertex> v(8);
  uint16_t idx[12];
  uint32_t out = 0;
  const GrMatrix m = Identity();
  EXPECT_ASSERTS(cloud->OutputVertices(8, v.data(), 0x109, 6, idx, &m, m, &out, 0),
                 "vertexCount ==");
  EXPECT_ASSERTS(cloud->OutputVertices(4, v.data(), 0x101, 6, idx, &m, m, &out, 0),
                 "vertexFvf == CloudVertex::Fvf");
}

}  // namespace
