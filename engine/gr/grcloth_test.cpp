// Cloth: the fixed step rate, the rigid teleport, constraints, colliders, soft
// locks, the levels of detail, the switch, the driver's fill through the callback
// table, and the contracts on model-file data. Every cloth hangs in a model of
// two vertex groups (world slots 0 and 1) on the recording driver.
#include "engine/gr/grcloth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/gr/grcallback.h"
#include "engine/gr/grmodel_fixture.h"
#include "engine/gr/grtransform_internal.h"
#include "testing/testdir.h"

namespace {

// A sheet of w x h vertices one unit apart hanging from its top row in the x-z
// plane (vertex r * w + c at (c, 0, -r)); the top row is locked, vertex 0 to
// group 0 (the root) and the rest of the row to group 1.
struct Sheet {
  uint32_t w = 4, h = 4;
  uint32_t sets = 1;
  uint32_t flags = 0;
  uint32_t locked = 0xFFFFFFFF;  // default: the top row
  std::vector<float> vertices;
  std::vector<uint16_t> indices;
  std::vector<uint32_t> groups;

  uint32_t Count() const { return w * h; }
  uint32_t Locked() const { return locked == 0xFFFFFFFF ? w : locked; }
  void Build() {
    vertices.clear();
    indices.clear();
    groups.clear();
    for (uint32_t r = 0; r < h; ++r)
      for (uint32_t c = 0; c < w; ++c) {
        vertices.insert(vertices.end(), {float(c), 0, -float(r)});
        for (uint32_t s = 0; s < sets; ++s)
          vertices.insert(vertices.end(), {float(c) / float(w) + float(s), float(r) / float(h)});
      }
    for (uint32_t r = 0; r + 1 < h; ++r)
      for (uint32_t c = 0; c + 1 < w; ++c) {
        uint16_t a = uint16_t(r * w + c), b = uint16_t(a + 1), d = uint16_t(a + w),
                 e = uint16_t(d + 1);
        indices.insert(indices.end(), {a, d, b, b, d, e});
      }
    const uint32_t groupEntries = (flags & GR_CLOTH_SOFT_LOCK) ? Count() : Locked();
    for (uint32_t i = 0; i < groupEntries; ++i) groups.push_back(i == 0 ? 0 : 1);
  }
};

class GrClothTest : public GrModelFixture {
 protected:
  void TearDown() override {
    GrClothEnable(1);
    GrModelFixture::TearDown();
  }
  HGrCloth Make(Sheet& s) {
    s.Build();
    const uint32_t counts[2] = {1, 1};
    const uint32_t slots[2] = {0, 1};
    return Keep(GrClothCreate(s.sets, s.Count(), s.vertices.data(), uint32_t(s.indices.size()),
                              s.indices.data(), s.Locked(), s.groups.data(), 2, counts, 2, slots,
                              s.flags));
  }
  // The model drawing the cloth, both slots at the given transform.
  HGrModel Hang(HGrCloth cloth, const GrMatrix& world) {
    HGrModel model = Model({cloth}, Material(0));
    SetWorld(model, 0, world);
    SetWorld(model, 1, world);
    return model;
  }
  // Structural constraints along rows and columns at their rest length.
  static void Connect(HGrCloth cloth, const Sheet& s, float length = 1) {
    std::vector<uint16_t> pairs;
    for (uint32_t r = 0; r < s.h; ++r)
      for (uint32_t c = 0; c < s.w; ++c) {
        uint16_t i = uint16_t(r * s.w + c);
        if (c + 1 < s.w) pairs.insert(pairs.end(), {i, uint16_t(i + 1)});
        if (r + 1 < s.h) pairs.insert(pairs.end(), {i, uint16_t(i + s.w)});
      }
    std::vector<float> lengths(pairs.size() / 2, length);
    GrClothSetConstraints(cloth, 0, uint32_t(lengths.size()), pairs.data(), lengths.data());
  }
  static const Vec3* Positions(HGrCloth cloth) {
    const CGrCloth* c = GrClothFromHandle(cloth);
    return c->GetParticles(c->GetLod()).Current();
  }
  static const Vec3* Previous(HGrCloth cloth) {
    const CGrCloth* c = GrClothFromHandle(cloth);
    return c->GetParticles(c->GetLod()).Previous();
  }
  static float Distance(const Vec3& a, const Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
  }
  // One step (the accumulator is always due after a full step's time).
  static void Step(HGrCloth cloth, HGrModel model, uint32_t iterations = 4,
                   Vec3 force = {0, 0, 0}) {
    GrClothStep(cloth, GR_CLOTH_STEP, iterations, model, 0, force, 1);
  }
  // The fill as the driver runs it, with the model's group transforms.
  struct Fill {
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> indices;
    uint32_t transformed = 7;
    const float* Vertex(uint32_t i, uint32_t size) const {
      return reinterpret_cast<const float*>(bytes.data() + size_t(i) * size);
    }
  };
  Fill Output(HGrCloth cloth, HGrModel model) {
    CGrCloth* c = GrClothFromHandle(cloth);
    Fill fill;
    const uint32_t size = GrDynasetVertexSize(c->GetVertexFormat());
    fill.bytes.assign(size_t(c->GetVertexCount()) * size, 0xEE);
    fill.indices.assign(c->GetIndexCount(), 0xEEEE);
    uint32_t count = 0;
    const GrMatrix* groups = IGrModelGetSubmodelTransforms(GrModelFromHandle(model), 0, &count);
    GrMatrix view;
    GrMatrixIdentity(&view);
    c->OutputVertices(c->GetVertexCount(), fill.bytes.data(), c->GetVertexFormat(),
                      c->GetIndexCount(), fill.indices.data(), groups, view, &fill.transformed, 0);
    return fill;
  }
};

TEST_F(GrClothTest, StepsThirtyTimesPerSecondAtAHundredCalls) {
  Sheet s;
  HGrCloth cloth = Make(s);
  HGrModel model = Hang(cloth, Translation(0, 0, 0));
  const CGrCloth* c = GrClothFromHandle(cloth);
  std::vector<int> steps;
  for (int call = 0; call < 100; ++call) {
    float before = c->GetAccumulator();
    GrClothStep(cloth, 0.01f, 1, model, 0, {0, 0, 0}, 1);
    EXPECT_GE(c->GetAccumulator(), 0);
    EXPECT_LE(c->GetAccumulator(), GR_CLOTH_STEP);
    if (c->GetAccumulator() > before) steps.push_back(call);
  }
  ASSERT_EQ(steps.size(), 30u);
  EXPECT_EQ(steps[0], 0);
  for (size_t i = 1; i < steps.size(); ++i) {
    int gap = steps[i] - steps[i - 1];
    EXPECT_TRUE(gap == 3 || gap == 4) << i << ": " << gap;
  }
  // One step per call whatever the elapsed time.
  float before = c->GetAccumulator();
  GrClothStep(cloth, 5.0f, 1, model, 0, {0, 0, 0}, 1);
  EXPECT_EQ(c->GetAccumulator(), 0);
  EXPECT_NE(before, 0);
}

TEST_F(GrClothTest, FirstStepPlacesTheRestPoseAndATeleportMovesRigidly) {
  Sheet s;
  HGrCloth cloth = Make(s);
  HGrModel model = Hang(cloth, Translation(10, 20, 30));
  // Even a zero time step runs the pending reset.
  GrClothStep(cloth, 0, 1, model, 0, {0, 0, 0}, 1);
  std::vector<Vec3> placed(Positions(cloth), Positions(cloth) + s.Count());
  for (uint32_t i = 0; i < s.Count(); ++i) {
    EXPECT_FLOAT_EQ(placed[i].x, s.vertices[i * 5] + 10) << i;
    EXPECT_FLOAT_EQ(placed[i].z, s.vertices[i * 5 + 2] + 30) << i;
  }
  SetWorld(model, 0, Translation(60, 20, 30));
  SetWorld(model, 1, Translation(60, 20, 30));
  Step(cloth, model);
  for (uint32_t i = 0; i < s.Count(); ++i) {
    const Vec3 moved = {placed[i].x + 50, placed[i].y, placed[i].z};
    EXPECT_EQ(Positions(cloth)[i].x, moved.x) << i;
    EXPECT_EQ(Positions(cloth)[i].y, moved.y) << i;
    EXPECT_EQ(Positions(cloth)[i].z, moved.z) << i;
    EXPECT_EQ(memcmp(&Positions(cloth)[i], &Previous(cloth)[i], sizeof(Vec3)), 0) << i;  // no swing
  }
}

TEST_F(GrClothTest, ConstraintsHoldTheirLengthWithinTheTableError) {
  Sheet s;
  HGrCloth cloth = Make(s);
  Connect(cloth, s);
  HGrModel model = Hang(cloth, Translation(0, 0, 0));
  Step(cloth, model, 1);
  Step(cloth, model, 1);
  // At exactly the rest length a pair moves by the reciprocal table's error.
  for (uint32_t i = s.w; i + 1 < s.Count(); ++i)
    if ((i + 1) % s.w) {
      EXPECT_NEAR(Distance(Positions(cloth)[i], Positions(cloth)[i + 1]), 1.0f, 2.0f / 512);
    }
  // Under gravity the sheet hangs with its links close to their length.
  for (int i = 0; i < 60; ++i) Step(cloth, model, 8, {0, 0, -100});
  for (uint32_t i = s.w; i < s.Count(); ++i) {
    EXPECT_TRUE(std::isfinite(Positions(cloth)[i].z));
    EXPECT_NEAR(Distance(Positions(cloth)[i], Positions(cloth)[i - s.w]), 1.0f, 0.2f) << i;
  }
}

TEST_F(GrClothTest, ZeroLengthConstraintStaysFiniteWhenPulledApart) {
  // Before the mend, a = s * inv(0) made every position NaN once the welded
  // particles separated.
  Sheet s;
  s.w = 2;
  s.h = 2;
  HGrCloth cloth = Make(s);
  const uint16_t pairs[4] = {1, 3, 0, 2};
  const float lengths[2] = {0, 0};
  GrClothSetConstraints(cloth, 0, 2, pairs, lengths);
  HGrModel model = Hang(cloth, Translation(0, 0, 0));
  for (int i = 0; i < 10; ++i) {
    // The bone of group 1 swings away; its locked vertex drags vertex 3.
    SetWorld(model, 1, Translation(0, float(i), 0));
    Step(cloth, model, 3);
  }
  for (uint32_t i = 0; i < s.Count(); ++i) {
    EXPECT_TRUE(std::isfinite(Positions(cloth)[i].x) && std::isfinite(Positions(cloth)[i].y) &&
                std::isfinite(Positions(cloth)[i].z))
        << i;
  }
  EXPECT_GT(Positions(cloth)[3].y, 4.0f);  // pulled along, not left behind
}

TEST_F(GrClothTest, CollidersPushOnlyUnlockedParticles) {
  struct Case {
    const char* name;
    uint32_t type;
    Vec3 point, axis;
    float radius;
  } cases[] = {
      {"sphere", GR_CLOTH_SPHERE, {1.2f, 0.3f, -1.2f}, {0, 0, 1}, 1.5f},
      {"plane", GR_CLOTH_PLANE, {0, 0, -1.5f}, {0, 0, 2}, 0},
      {"cylinder", GR_CLOTH_CYLINDER, {1.2f, 0.3f, -3}, {0, 0, 1}, 1.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sheet s;
    HGrCloth cloth = Make(s);
    GrClothAddCollider(cloth, c.type, 1, c.point, c.axis, c.radius);
    HGrModel model = Hang(cloth, Translation(0, 0, 0));
    for (int i = 0; i < 6; ++i) Step(cloth, model, 6);
    for (uint32_t i = 0; i < s.Count(); ++i) {
      const Vec3& p = Positions(cloth)[i];
      if (i < s.w) {  // locked: where the bones put them, inside the shape or not
        EXPECT_EQ(p.x, s.vertices[i * 5]);
        EXPECT_EQ(p.z, 0);
        continue;
      }
      if (c.type == GR_CLOTH_PLANE) {
        EXPECT_GE(p.z, -1.5f - 1e-4f) << i;
      } else {
        Vec3 w = {p.x - c.point.x, p.y - c.point.y,
                  c.type == GR_CLOTH_SPHERE ? p.z - c.point.z : 0};
        float d = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
        EXPECT_GE(d, c.radius * 0.98f) << i;  // on or outside the surface
      }
    }
  }
  // A particle started inside a sphere ends on its surface: each pass takes the
  // distance estimate (|w|^2 + r^2) / 2r, so a few passes of one step converge
  // (0.5 -> 0.8 -> 0.976 -> 0.9997 of the radius).
  Sheet s;
  s.w = 2;
  s.h = 2;
  HGrCloth cloth = Make(s);
  GrClothAddCollider(cloth, GR_CLOTH_SPHERE, 0, {1, 0, -0.5f}, {0, 0, 1}, 1);
  HGrModel model = Hang(cloth, Translation(0, 0, 0));
  Step(cloth, model, 4);
  EXPECT_NEAR(Distance(Positions(cloth)[3], {1, 0, -0.5f}), 1.0f, 0.002f);
  EXPECT_EQ(Positions(cloth)[2].x, 0);  // outside: untouched
  EXPECT_EQ(Positions(cloth)[2].z, -1);
  EXPECT_EQ(Positions(cloth)[1].x, 1);  // locked and inside: untouched
  EXPECT_EQ(Positions(cloth)[1].z, 0);
}

TEST_F(GrClothTest, SoftLockBlendsSimulatedAndSkinnedPositions) {
  for (float weight : {0.0f, 1.0f}) {
    SCOPED_TRACE(weight);
    Sheet s;
    s.flags = GR_CLOTH_SOFT_LOCK;
    HGrCloth cloth = Make(s);
    std::vector<float> weights(s.Count() - s.w, weight);
    GrClothSetSoftLock(cloth, uint32_t(weights.size()), weights.data());
    HGrModel model = Hang(cloth, Translation(0, 0, 0));
    for (int i = 0; i < 5; ++i) Step(cloth, model, 2, {0, 0, -300});
    // Skinned pose: group 1 is moved after the last step.
    SetWorld(model, 1, Translation(0, 3, 0));
    const Fill fill = Output(cloth, model);
    EXPECT_EQ(fill.transformed, 1u);
    const uint32_t size = 24 + 8 * s.sets;
    for (uint32_t i = s.w; i < s.Count(); ++i) {
      const float* v = fill.Vertex(i, size);
      if (weight == 1) {  // the rest position through the vertex's group
        EXPECT_FLOAT_EQ(v[0], s.vertices[i * 5]) << i;
        EXPECT_FLOAT_EQ(v[1], 3) << i;
        EXPECT_FLOAT_EQ(v[2], s.vertices[i * 5 + 2]) << i;
      } else {  // the simulated particle (the root did not move)
        EXPECT_NEAR(v[0], Positions(cloth)[i].x, 1e-4f) << i;
        EXPECT_NEAR(v[2], Positions(cloth)[i].z, 1e-4f) << i;
        EXPECT_LT(v[2], s.vertices[i * 5 + 2] - 0.01f) << i;  // fallen under gravity
      }
    }
  }
}

TEST_F(GrClothTest, DoubleSidedWritesMirroredBackCopy) {
  Sheet s;
  s.flags = GR_CLOTH_DOUBLE_SIDED | GR_CLOTH_NORMALIZE;
  s.sets = 2;
  HGrCloth cloth = Make(s);
  HGrModel model = Hang(cloth, Translation(0, 0, 0));
  Step(cloth, model);
  const CGrCloth* c = GrClothFromHandle(cloth);
  const uint32_t v = s.Count();
  ASSERT_EQ(c->GetVertexCount(), 2 * v);
  ASSERT_EQ(c->GetIndexCount(), 2 * s.indices.size());
  const Fill fill = Output(cloth, model);
  const uint32_t size = 24 + 8 * s.sets;
  for (uint32_t i = 0; i < v; ++i) {
    const float* front = fill.Vertex(i, size);
    const float* back = fill.Vertex(v + i, size);
    // A flat sheet in the x-z plane: unit normals along y (flag 0x2).
    EXPECT_NEAR(std::fabs(front[4]), 1.0f, 0.01f) << i;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(back[k], front[k]);
      EXPECT_EQ(back[3 + k], -front[3 + k]);
    }
    for (uint32_t k = 0; k < 2 * s.sets; ++k) EXPECT_EQ(back[6 + k], s.vertices[i * 7 + 3 + k]);
  }
  const size_t n = s.indices.size();
  for (size_t t = 0; t < n; t += 3) {
    EXPECT_EQ(fill.indices[t], s.indices[t]);
    EXPECT_EQ(fill.indices[n + t], s.indices[t + 2] + v);
    EXPECT_EQ(fill.indices[n + t + 1], s.indices[t + 1] + v);
    EXPECT_EQ(fill.indices[n + t + 2], s.indices[t] + v);
  }
}

TEST_F(GrClothTest, CoarseLevelContinuesFromRebuiltFineVertices) {
  Sheet s;
  HGrCloth cloth = Make(s);
  HGrModel model = Hang(cloth, Translation(0, 0, 0));
  GrClothSetLod(cloth, 5);  // one level: stays fine
  EXPECT_EQ(GrClothFromHandle(cloth)->GetLod(), 0u);
  // Coarse: the first eight vertices (two rows); each later one rebuilt from
  // three of them.
  const uint16_t coarseIdx[6] = {0, 4, 1, 1, 4, 5};
  std::vector<float> weights;
  std::vector<uint16_t> from;
  for (uint32_t i = 8; i < 16; ++i) {
    weights.insert(weights.end(), {0.5f, 0.25f, 0.25f});
    from.insert(from.end(), {uint16_t(i % 4 + 4), uint16_t(i % 4), uint16_t((i + 1) % 4 + 4)});
  }
  GrClothSetCoarseLod(cloth, 8, 6, coarseIdx, weights.data(), from.data());
  GrClothSetLod(cloth, 1);
  const CGrCloth* c = GrClothFromHandle(cloth);
  EXPECT_EQ(c->GetLod(), 1u);
  EXPECT_EQ(c->GetVertexCount(), 8u);
  EXPECT_EQ(c->GetIndexCount(), 6u);
  for (int i = 0; i < 4; ++i) Step(cloth, model, 2, {0, 0, -200});
  std::vector<Vec3> coarse(Positions(cloth), Positions(cloth) + 8);
  GrClothSetLod(cloth, 0);
  EXPECT_EQ(c->GetAccumulator(), 0);
  EXPECT_EQ(c->GetNormals().Count(), 16u);
  for (uint32_t i = 0; i < 8; ++i)
    EXPECT_EQ(memcmp(&Positions(cloth)[i], &coarse[i], sizeof(Vec3)), 0);
  for (uint32_t i = 8; i < 16; ++i) {
    const uint16_t* k = &from[(i - 8) * 3];
    for (const Vec3* buffer : {Positions(cloth), Previous(cloth)}) {
      EXPECT_FLOAT_EQ(buffer[i].z,
                      coarse[k[0]].z * 0.5f + coarse[k[1]].z * 0.25f + coarse[k[2]].z * 0.25f)
          << i;
      EXPECT_FLOAT_EQ(buffer[i].x,
                      coarse[k[0]].x * 0.5f + coarse[k[1]].x * 0.25f + coarse[k[2]].x * 0.25f)
          << i;
    }
  }
  Step(cloth, model, 2, {0, 0, -200});  // the fine level steps on from there
  for (uint32_t i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(Positions(cloth)[i].z));
}

TEST_F(GrClothTest, SwitchOffZeroesCountsAndSteps) {
  Sheet s;
  HGrCloth cloth = Make(s);
  HGrModel model = Hang(cloth, Translation(0, 0, 0));
  const CGrCloth* c = GrClothFromHandle(cloth);
  EXPECT_EQ(c->GetVertexCount(), 16u);
  EXPECT_EQ(c->GetIndexCount(), 54u);
  GrClothEnable(0);
  EXPECT_EQ(c->GetVertexCount(), 0u);
  EXPECT_EQ(c->GetIndexCount(), 0u);
  Step(cloth, model);
  EXPECT_EQ(c->GetAccumulator(), 0);  // no step ran
  GrClothEnable(1);
  EXPECT_EQ(c->GetVertexCount(), 16u);
}

TEST_F(GrClothTest, FillThroughSlotThirteen) {
  auto table = m_rec.tables.find(Id(m_device));
  ASSERT_NE(table, m_rec.tables.end());
  const IGrCallbackTable& cb = *table->second;
  Sheet s;
  s.sets = 3;
  HGrCloth cloth = Make(s);
  HGrModel model = Hang(cloth, Translation(0, 0, 0));
  Step(cloth, model);
  const CGrCloth* c = GrClothFromHandle(cloth);
  const uint32_t id = c->GetId();
  EXPECT_EQ(cb.dynasetGetVertexFormat(id), 0x705u);
  const uint32_t verts = cb.dynasetGetVertexCount(id);
  const uint32_t count = cb.dynasetGetIndexCount(id);
  ASSERT_EQ(verts, 16u);
  const uint32_t size = 24 + 8 * 3;
  std::vector<uint8_t> bytes(verts * size + 8, 0xEE);
  std::vector<uint16_t> indices(count);
  uint32_t groupCount = 0;
  const GrMatrix* groups = IGrModelGetSubmodelTransforms(GrModelFromHandle(model), 0, &groupCount);
  uint32_t transformed = 0;
  cb.dynasetOutputVertices(verts, bytes.data(), 0x705, count, indices.data(), id,
                           GrTransformGetSnapshot()->GetId(), groups, &transformed, 0);
  EXPECT_EQ(transformed, 1u);
  for (uint32_t i = 0; i < verts; ++i) {
    float v[12];
    memcpy(v, bytes.data() + i * size, sizeof v);
    EXPECT_NEAR(v[0], s.vertices[i * 9], 1e-4f);
    EXPECT_NEAR(v[2], s.vertices[i * 9 + 2], 1e-4f);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(v[6 + k], s.vertices[i * 9 + 3 + k]) << i;
  }
  for (size_t i = verts * size; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0xEE);  // nothing past
  EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.end()), s.indices);
}

TEST_F(GrClothTest, UnevenlyScaledRootStepsAndBoundHoldsEveryParticle) {
  // Before the mend the bound's inverse asserted on non-uniform scale.
  Sheet s;
  HGrCloth cloth = Make(s);
  Connect(cloth, s);
  GrMatrix root;
  const float r0[4] = {0, -3, 0, 5}, r1[4] = {1, 0, 0, -2}, r2[4] = {0, 0, 0.5f, 1};
  GrMatrixFromRows(&root, r0, r1, r2);
  ASSERT_TRUE(root.flags & GR_MATRIX_NON_UNIFORM_SCALE);
  HGrModel model = Hang(cloth, root);
  for (int i = 0; i < 8; ++i) Step(cloth, model, 3, {40, 0, -200});
  const CGrBound& bound = GrClothFromHandle(cloth)->GetBound();
  GrMatrix inverse = root;
  GrMatrixInverse(&inverse);
  for (uint32_t i = 0; i < s.Count(); ++i) {
    const Vec3& p = Positions(cloth)[i];
    const float* m[3] = {inverse.m[0], inverse.m[1], inverse.m[2]};
    const float q[3] = {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
                        m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
                        m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
    const float c[3] = {bound.m_centre.x, bound.m_centre.y, bound.m_centre.z};
    const float e[3] = {bound.m_boxExtent.x, bound.m_boxExtent.y, bound.m_boxExtent.z};
    for (int k = 0; k < 3; ++k) EXPECT_LE(std::fabs(q[k] - c[k]), e[k] + 1e-3f) << i << " " << k;
  }
}

TEST_F(GrClothTest, BoundOfRotatedRootHoldsEveryParticle) {
  Sheet s;
  HGrCloth cloth = Make(s);
  GrMatrix root;
  const float r0[4] = {0.6f, -0.8f, 0, 1}, r1[4] = {0.8f, 0.6f, 0, 2}, r2[4] = {0, 0, 1, 3};
  GrMatrixFromRows(&root, r0, r1, r2);
  HGrModel model = Hang(cloth, root);
  for (int i = 0; i < 4; ++i) Step(cloth, model, 2, {30, 30, -100});
  const CGrBound& bound = GrClothFromHandle(cloth)->GetBound();
  for (uint32_t i = 0; i < s.Count(); ++i) {
    const Vec3 q = GrMatrixInvTransformPoint(root, Positions(cloth)[i]);
    EXPECT_LE(std::fabs(q.x - bound.m_centre.x), bound.m_boxExtent.x + 1e-3f) << i;
    EXPECT_LE(std::fabs(q.y - bound.m_centre.y), bound.m_boxExtent.y + 1e-3f) << i;
    EXPECT_LE(std::fabs(q.z - bound.m_centre.z), bound.m_boxExtent.z + 1e-3f) << i;
  }
}

TEST_F(GrClothTest, StableConstraintOrder) {
  // Equal pairs keep their given order: the last relaxation of a duplicate pair
  // decides, so a reordering would change the result.
  Sheet s;
  s.w = 2;
  s.h = 2;
  HGrCloth cloth = Make(s);
  const uint16_t pairs[8] = {2, 3, 0, 2, 2, 3, 1, 3};
  const float lengths[4] = {1, 1, 3, 1};
  GrClothSetConstraints(cloth, 0, 4, pairs, lengths);
  const TArray<GrClothConstraint>& c = GrClothFromHandle(cloth)->GetParticles(0).m_constraints;
  ASSERT_EQ(c.Count(), 4u);
  const float expected[4][3] = {{0, 2, 1}, {1, 3, 1}, {2, 3, 1}, {2, 3, 3}};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(c[i].index[0], expected[i][0]);
    EXPECT_EQ(c[i].index[1], expected[i][1]);
    EXPECT_EQ(c[i].length, expected[i][2]);
  }
}

TEST_F(GrClothTest, ModelFileContractsAreFatal) {
  Sheet s;
  s.Build();
  const uint32_t counts[2] = {1, 1}, slots[2] = {0, 1};
  std::vector<uint16_t> badIndex = s.indices;
  badIndex[4] = uint16_t(s.Count());
  EXPECT_ASSERTS(GrClothCreate(1, s.Count(), s.vertices.data(), uint32_t(badIndex.size()),
                               badIndex.data(), 4, s.groups.data(), 2, counts, 2, slots, 0),
                 "index < vertexCount");
  std::vector<uint32_t> badGroups = s.groups;
  badGroups[2] = 2;
  EXPECT_ASSERTS(GrClothCreate(1, s.Count(), s.vertices.data(), uint32_t(s.indices.size()),
                               s.indices.data(), 4, badGroups.data(), 2, counts, 2, slots, 0),
                 "m_vertGroups[i] < groupCount");
  EXPECT_ASSERTS(GrClothCreate(1, s.Count(), s.vertices.data(), uint32_t(s.indices.size()),
                               s.indices.data(), 0, nullptr, 2, counts, 2, slots, 0),
                 "m_vertGroups.Count()");
  HGrCloth cloth = Make(s);
  const uint16_t pair[2] = {0, 16};
  const float length = 1;
  EXPECT_ASSERTS(GrClothSetConstraints(cloth, 0, 1, pair, &length), "curr->index[1] < m_count");
  const uint16_t coarseIdx[3] = {0, 4, 1};
  std::vector<float> weights(24, 1.0f / 3);
  std::vector<uint16_t> from(24, 0);
  from[7] = 8;
  EXPECT_ASSERTS(GrClothSetCoarseLod(cloth, 8, 3, coarseIdx, weights.data(), from.data()),
                 "index < coarse vertexCount");
  EXPECT_ASSERTS(GrClothAddCollider(cloth, 3, 0, {0, 0, 0}, {0, 0, 1}, 1),
                 "No valid case for switch variable 'curr->type'");
  // A collider's slot past the model's slots is caught when it is used.
  GrClothAddCollider(cloth, GR_CLOTH_SPHERE, 9, {0, 0, 0}, {0, 0, 1}, 1);
  HGrModel model = Hang(cloth, Translation(0, 0, 0));
  EXPECT_ASSERTS(Step(cloth, model), "index < m_worldToCombined.Count()");
  // A dynaset is not a cloth; a cloth is not a model.
  HGrDynaset dynaset = Keep(GrDynasetCreate(GR_FVF_POSITION, 0));
  EXPECT_ASSERTS(GrClothSetLod(dynaset, 0), "not a cloth");
  EXPECT_ASSERTS(GrClothStep(cloth, 1, 1, cloth, 0, {0, 0, 0}, 1), "accessKey");
}

}  // namespace
