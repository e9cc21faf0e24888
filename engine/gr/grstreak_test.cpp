// Streaks: drops into the ring, ageing and the faded tail, by-distance time,
// bounds and the strip fill.
#include "engine/gr/grstreak.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/gr/grmodel_fixture.h"
#include "testing/testdir.h"

namespace {

class GrStreakTest : public GrModelFixture {
 protected:
  CGrStreak* Make() {
    m_handle = Keep(GrStreakCreate(0));
    return GrStreakFromHandle(m_handle);
  }
  // Edges at (0, 0) and (1, 1), height z; still.
  void Step(uint32_t emitter, float dt, float z) {
    GrStreakUpdateEmitter(m_handle, emitter, dt, {0, 0, z}, {0, 0, 0}, {1, 1, z}, {0, 0, 0});
  }
  std::vector<CloudVertex> Fill(CGrStreak* s, std::vector<uint16_t>* indices,
                                uint32_t flags = 0) {
    std::vector<CloudVertex> v(s->GetVertexCount());
    indices->assign(s->GetIndexCount(), 0);
    uint32_t transformed = 9;
    GrMatrix m;
    GrMatrixIdentity(&m);
    s->OutputVertices(uint32_t(v.size()), v.data(), 0x109, s->GetIndexCount(), indices->data(),
                      &m, m, &transformed, flags);
    EXPECT_EQ(transformed, 0u);
    return v;
  }
  HGrStreak m_handle = nullptr;
};

TEST_F(GrStreakTest, FirstUpdateAppendsTheLiveHead) {
  CGrStreak* s = Make();
  ASSERT_EQ(GrStreakAddEmitter(m_handle, 1, 0.25f, 1, 0), 0);
  EXPECT_EQ(s->Emitter(0).capacity, 7u);  // ceil(1 / 0.25) + 3
  Step(0, 0.1f, 5);
  EXPECT_EQ(s->Emitter(0).count, 1u);  // no drop: the timer started at 0
  EXPECT_EQ(s->GetTotalSegments(), 1u);
  // One segment: two vertices and no index.
  std::vector<uint16_t> idx;
  std::vector<CloudVertex> v = Fill(s, &idx);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_TRUE(idx.empty());
  EXPECT_EQ(v[0].u, 1.0f);  // the live head's u is 1
  EXPECT_EQ(v[1].position.x, 1.0f);
  EXPECT_EQ(v[0].color, 0xFFFFFFFFu);
  // A first step at least one period long drops on the current edges.
  ASSERT_EQ(GrStreakAddEmitter(m_handle, 1, 0.25f, 1, 0), 1);
  Step(1, 0.5f, 7);
  EXPECT_EQ(s->Emitter(1).count, 3u);
  for (uint32_t j = 0; j < 3; ++j) EXPECT_NEAR(s->Emitter(1).ring[j].a.z, 7, 1e-5f);
}

TEST_F(GrStreakTest, StripFillWithAlphaTextureAndIndices) {
  CGrStreak* s = Make();
  GrStreakAddEmitter(m_handle, 1, 0.25f, 2, 0);
  GrStreakSetEmitterColor(m_handle, 0, 0x80102030);
  Step(0, 0.25f, 0);  // one drop (alpha 1) and the live head
  Step(0, 0.25f, 1);  // the first drop ages to 0.75, one more drop, the live head
  ASSERT_EQ(s->Emitter(0).count, 3u);
  std::vector<uint16_t> idx;
  std::vector<CloudVertex> v = Fill(s, &idx);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(idx, (std::vector<uint16_t>{0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3}));
  EXPECT_EQ(v[0].color, 0x60102030u);  // floor(0.75 x 128) = 96
  EXPECT_EQ(v[4].color, 0x80102030u);
  // u falls by the texture scale per life of age: the oldest is 0.25 s older.
  EXPECT_NEAR(v[4].u, 1.0f, 1e-6f);
  EXPECT_NEAR(v[0].u, 0.5f, 1e-5f);
  std::vector<CloudVertex> halved = Fill(s, &idx, GR_DYN_RENDER_HALF_COLOUR);
  EXPECT_EQ(halved[4].color, 0x40081018u);
  // Two emitters' strips do not join.
  GrStreakAddEmitter(m_handle, 1, 0.25f, 1, STREAK_OPAQUE);
  Step(1, 0.25f, 0);
  v = Fill(s, &idx);
  ASSERT_EQ(idx.size(), 18u);
  EXPECT_EQ(idx[12], 6);
  EXPECT_EQ(v[6].color >> 24, 255u);
}

TEST_F(GrStreakTest, TailStaysAtZeroUntilTheNextFades) {
  CGrStreak* s = Make();
  GrStreakAddEmitter(m_handle, 1, 0.5f, 1, 0);
  Step(0, 0.5f, 0);
  for (int i = 0; i < 8; ++i) Step(0, 0.25f, 0);
  const GrStreakEmitter& e = s->Emitter(0);
  ASSERT_GE(e.count, 2u);
  // The oldest has faded to 0 but stays while the one after it is visible.
  EXPECT_EQ(e.ring[e.head].alpha, 0.0f);
  EXPECT_GT(e.ring[(e.head + 1) % e.capacity].alpha, 0.0f);
}

TEST_F(GrStreakTest, FullRingKeepsItsCapacity) {
  CGrStreak* s = Make();
  GrStreakAddEmitter(m_handle, 1, 0.1f, 1, 0);
  const uint32_t capacity = s->Emitter(0).capacity;
  for (int i = 0; i < 500; ++i) Step(0, 0.037f, float(i));
  EXPECT_EQ(s->Emitter(0).capacity, capacity);
  EXPECT_LE(s->Emitter(0).count, capacity);
  std::vector<uint16_t> idx;
  Fill(s, &idx);
}

TEST_F(GrStreakTest, ByDistance) {
  CGrStreak* s = Make();
  GrStreakAddEmitter(m_handle, 1, 0.001f, 1, STREAK_BY_DISTANCE);
  // Not moving: no drop, no ageing. (The second step keeps the first live head,
  // as a step with a single segment does; from then on the count holds.)
  for (int i = 0; i < 5; ++i) Step(0, 0.5f, 0);
  EXPECT_EQ(s->Emitter(0).count, 2u);
  EXPECT_EQ(s->Emitter(0).ring[s->Emitter(0).head].alpha, 1.0f);
  // Teleported 10000 units: the skip is far beyond the integer rounding bound.
  Step(0, 0.016f, 10000);
  const GrStreakEmitter& e = s->Emitter(0);
  EXPECT_LE(e.count, e.capacity);
  EXPECT_GT(e.count, 900u);
  std::vector<uint16_t> idx;
  Fill(s, &idx);
}

TEST_F(GrStreakTest, Bounds) {
  CGrStreak* s = Make();
  GrStreakUpdateBounds(m_handle);  // no emitter: the origin
  GrStreakAddEmitter(m_handle, 1, 0.25f, 1, 0);
  GrStreakAddEmitter(m_handle, 1, 0.25f, 1, 0);
  Step(0, 0.1f, 5);
  Step(1, 0.1f, -5);
  GrStreakUpdateBounds(m_handle);
  EXPECT_EQ(s->Emitter(1).boundMin.z, -5.0f);
  EXPECT_EQ(s->Emitter(0).boundMax.z, 5.0f);
  EXPECT_EQ(s->Emitter(0).boundMax.x, 1.0f);
  EXPECT_FALSE(s->GetBound().IsEmpty());
  EXPECT_TRUE(s->GetBound().IntersectsBox({0.5f, -0.1f, 4.5f}, {0.6f, 0.1f, 4.6f}));
  EXPECT_TRUE(s->GetBound().IntersectsBox({0.5f, -0.1f, -4.6f}, {0.6f, 0.1f, -4.5f}));
}

TEST_F(GrStreakTest, Fatal) {
  Make();
  EXPECT_ASSERTS(GrStreakAddEmitter(m_handle, 0, 1, 1, 0), "lifeTime > 0");
  EXPECT_ASSERTS(GrStreakAddEmitter(m_handle, 1, 0, 1, 0), "period > 0");
  EXPECT_ASSERTS(Step(0, 0.1f, 0), "emitter < m_emitters.Count()");
}

}  // namespace
