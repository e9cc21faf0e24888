// Lightning: firing, ageing and re-shaping, the colour ramp and the ribbon fill.
#include "engine/gr/grlightning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/rtl/random.h"
#include "engine/gr/grmodel_fixture.h"
#include "testing/testdir.h"

namespace {

// Tests work through m_handle, which Make overwrites, and reach into the object for timers and
// bolts. The fixed seed gives every test the same random sequence, whatever ran before it.
class GrLightningTest : public GrModelFixture {
 protected:
  void SetUp() override {
    GrModelFixture::SetUp();
    RandomCrtSeed(1);
  }
  // The defaults keep bolts still: they live 10 s, and jitter rate 0 means no re-shaping. Scroll
  // rate 1, texture length 10 and half width 0.5 are what the fill tests compute with.
  CGrLightning* Make(uint32_t segments = 4, float lifeMin = 10, float lifeMax = 10,
                     float jitterRate = 0) {
    m_handle = Keep(GrLightningCreate(0, lifeMin, lifeMax, jitterRate, segments, 1, 10, 0.5f,
                                      0.1f, 0));
    return GrLightningFromHandle(m_handle);
  }
  // One source at (-100, 0, 0) whose timer starts at 0, and targets along +x.
  CGrLightning* WithEnds(uint32_t targets, float period = 0.25f, uint32_t segments = 4) {
    CGrLightning* l = Make(segments);
    GrLightningAddSource(m_handle, 2, period, {0, 0}, {-100, 0, 0}, 0xFFFFFFFFu);
    // AddSource gives the timer a random start; setting it to 0 makes the number of shots
    // predictable. A range of {0, 0} puts the bolt ends exactly on the given positions.
    l->Sources()[0].timer = 0;
    for (uint32_t i = 0; i < targets; ++i)
      GrLightningAddTarget(m_handle, 2, {0, 0}, {100, float(i) * 10, 0});
    return l;
  }
  std::vector<CloudVertex> Fill(CGrLightning* l, std::vector<uint16_t>* indices,
                                const GrMatrix& m) {
    std::vector<CloudVertex> v(l->GetVertexCount());
    indices->assign(l->GetIndexCount(), 0);
    // Starts at a value other than 0 so that the check below proves the fill wrote it.
    uint32_t transformed = 9;
    l->OutputVertices(uint32_t(v.size()), v.data(), 0x109, l->GetIndexCount(), indices->data(),
                      &m, *GrTransformGetTop(GR_TRANSFORM_VIEW), &transformed, 0);
    EXPECT_EQ(transformed, 0u);
    return v;
  }
  // Forgets the bolts (their buffers freed), to count what the next step fires.
  static void DropBolts(CGrLightning* l) {
    // The bolts own these buffers, and once the array is cleared the destructor can no longer find
    // them.
    for (GrLightningBolt& b : l->Bolts()) MemFree(b.offsets);
    l->Bolts().Clear();
  }
  HGrLightning m_handle = nullptr;
};

// With period 0.25 a step of 1 s fires at timer values 1, 0.75 and 0.5. A step of 3 s must give
// the same three bolts, because it counts as 1 s.
TEST_F(GrLightningTest, PeriodTimerAndTheOneSecondCap) {
  for (float step : {1.0f, 3.0f}) {
    SCOPED_TRACE(step);
    CGrLightning* l = WithEnds(1);
    EXPECT_TRUE(GrLightningUpdate(m_handle, step, 1, 1));
    // While period < timer: a timer equal to the period waits for the next step.
    EXPECT_EQ(l->Bolts().Count(), 3u);
    EXPECT_EQ(l->Sources()[0].timer, 0.25f);
    // Closed inside the loop because the next pass replaces m_handle.
    Close(m_handle);
  }
}

TEST_F(GrLightningTest, SourceMaskZeroStillAgesAndReshapes) {
  // Rate 100 makes the jitter interval 0.01 s, so both steps below run it out.
  CGrLightning* l = Make(8, 10, 10, 100);
  GrLightningAddSource(m_handle, 2, 0.25f, {0, 0}, {-100, 0, 0}, 1);
  l->Sources()[0].timer = 0;
  GrLightningAddTarget(m_handle, 2, {0, 0}, {100, 0, 0});
  GrLightningUpdate(m_handle, 0.3f, 1, 1);
  ASSERT_EQ(l->Bolts().Count(), 1u);
  // 8 segments have 10 offset pairs, hence 20 floats, and the last pair starts at index 18.
  const std::vector<float> before(l->Bolts()[0].offsets, l->Bolts()[0].offsets + 20);
  GrLightningUpdate(m_handle, 0.5f, 0, 1);
  ASSERT_EQ(l->Bolts().Count(), 1u);
  // The bolt was fired after the ageing part of the first step, so its age is 0.5 and not 0.8.
  EXPECT_NEAR(l->Bolts()[0].age, 0.5f, 1e-6f);
  EXPECT_NE(std::vector<float>(l->Bolts()[0].offsets, l->Bolts()[0].offsets + 20), before);
  // The ends stay at rest.
  EXPECT_EQ(l->Bolts()[0].offsets[0], 0.0f);
  EXPECT_EQ(l->Bolts()[0].offsets[18], 0.0f);
}

TEST_F(GrLightningTest, TargetChoiceAndSourcesPastIndex31) {
  // The short period gives dozens of shots per step, enough for each allowed target to be hit. The
  // source's own mask allows everything, so only the mask passed to Update decides.
  CGrLightning* l = WithEnds(5, 0.01f);
  // A mask allowing only target 3 always hits it.
  GrLightningUpdate(m_handle, 0.5f, 1, 1u << 3);
  ASSERT_GT(l->Bolts().Count(), 10u);
  for (const GrLightningBolt& b : l->Bolts()) EXPECT_EQ(b.target, 3u);
  // Several allowed targets: only those are hit.
  DropBolts(l);
  // The mask allows targets 1, 2 and 4.
  GrLightningUpdate(m_handle, 0.5f, 1, 0b10110);
  std::vector<int> hits(5, 0);
  for (const GrLightningBolt& b : l->Bolts()) ++hits[b.target];
  EXPECT_EQ(hits[0] + hits[3], 0);
  EXPECT_GT(hits[1], 0);
  EXPECT_GT(hits[2], 0);
  EXPECT_GT(hits[4], 0);
  // No allowed target: nothing fires.
  DropBolts(l);
  // Bit 7 names no target, as there are only five, and is cut off before firing.
  GrLightningUpdate(m_handle, 0.5f, 1, 1u << 7);
  EXPECT_EQ(l->Bolts().Count(), 0u);
  // Source 32 has no bit in the source mask.
  for (int i = 0; i < 32; ++i)
    GrLightningAddSource(m_handle, 2, 0.01f, {0, 0}, {-100, 0, 0}, 0xFFFFFFFFu);
  // With the first source there are now 33, so index 32 is the last. Its timer began at a random
  // value, so it is compared with itself.
  const float timer32 = l->Sources()[32].timer;
  GrLightningUpdate(m_handle, 0.5f, 0xFFFFFFFFu, 0xFFFFFFFFu);
  EXPECT_EQ(l->Sources()[32].timer, timer32);
  for (const GrLightningBolt& b : l->Bolts()) EXPECT_LT(b.source, 32u);
}

TEST_F(GrLightningTest, MovingEndsDragsBoltsWithoutReshaping) {
  CGrLightning* l = WithEnds(2);
  // Only target 0 is allowed, so moving target 0 has to drag all three bolts.
  GrLightningUpdate(m_handle, 1, 1, 0b01);
  ASSERT_EQ(l->Bolts().Count(), 3u);
  const std::vector<float> offsets(l->Bolts()[0].offsets, l->Bolts()[0].offsets + 12);
  GrLightningSetTarget(m_handle, 0, 2, {0, 0}, {100, 0, 7});
  GrLightningSetSource(m_handle, 0, 2, 0.001f, {0, 0}, {-100, 0, -3}, 0xFFFFFFFFu);
  for (const GrLightningBolt& b : l->Bolts()) {
    EXPECT_EQ(b.end.z, 7.0f);
    EXPECT_EQ(b.start.z, -3.0f);
  }
  EXPECT_EQ(std::vector<float>(l->Bolts()[0].offsets, l->Bolts()[0].offsets + 12), offsets);
  EXPECT_EQ(l->Sources()[0].period, 0.01f);  // periods are at least 10 ms
  // Index 2 is the first past two targets, and index 1 below is the first past the single source.
  EXPECT_ASSERTS(GrLightningSetTarget(m_handle, 2, 2, {0, 0}, {}), "index < m_targets.Count()");
  EXPECT_ASSERTS(GrLightningSetSource(m_handle, 1, 2, 1, {0, 0}, {}, 1),
                 "index < m_sources.Count()");
}

TEST_F(GrLightningTest, DeadBoltsRecycleTheirBuffers) {
  // The lifetime is exactly 0.1 s, so a step of 0.2 s kills every bolt.
  CGrLightning* l = Make(4, 0.1f, 0.1f);
  GrLightningAddSource(m_handle, 2, 0.25f, {0, 0}, {-100, 0, 0}, 1);
  l->Sources()[0].timer = 0;
  GrLightningAddTarget(m_handle, 2, {0, 0}, {100, 0, 0});
  GrLightningUpdate(m_handle, 1, 1, 1);
  ASSERT_EQ(l->Bolts().Count(), 3u);
  const float* first = l->Bolts()[0].offsets;
  // Source mask 0 stops new shots, so the three buffers stay in the spare list to be counted.
  GrLightningUpdate(m_handle, 0.2f, 0, 1);
  EXPECT_EQ(l->Bolts().Count(), 0u);
  EXPECT_EQ(l->GetSpareCount(), 3u);
  l->Sources()[0].timer = 0.3f;
  // A step of 0 still fires, since the timer of 0.3 already exceeds the period; the new bolt takes
  // one of the three spare buffers.
  GrLightningUpdate(m_handle, 0, 1, 1);
  ASSERT_EQ(l->Bolts().Count(), 1u);
  EXPECT_EQ(l->GetSpareCount(), 2u);
  (void)first;
}

// The smallest bolt: start, one pair and end, joined by two triangles without any quad between
// them. The pair may be displaced, so only the end vertices are compared with exact positions.
TEST_F(GrLightningTest, OneSegmentBoltLayout) {
  CGrLightning* l = WithEnds(1, 0.25f, 1);
  GrLightningUpdate(m_handle, 0.3f, 1, 1);
  ASSERT_EQ(l->Bolts().Count(), 1u);
  EXPECT_EQ(l->GetVertexCount(), 4u);
  EXPECT_EQ(l->GetIndexCount(), 6u);
  std::vector<uint16_t> idx;
  std::vector<CloudVertex> v = Fill(l, &idx, *GrTransformGetTop(GR_TRANSFORM_WORLD));
  EXPECT_EQ(idx, (std::vector<uint16_t>{0, 2, 1, 1, 2, 3}));
  EXPECT_EQ(v[0].position.x, -100.0f);
  EXPECT_EQ(v[3].position.x, 100.0f);
  EXPECT_EQ(v[0].v, 0.5f);
  EXPECT_EQ(v[1].v, 0.0f);
  EXPECT_EQ(v[2].v, 1.0f);
  // The ribbon is turned to the viewer at (0, -50, 0): its width lies along z.
  EXPECT_NEAR(v[1].position.z - v[2].position.z, 1.0f, 0.01f);
  // u runs one texture repeat per 10 units: 200 / 10 over the bolt.
  EXPECT_NEAR(v[3].u - v[0].u, 20.0f, 1e-3f);
}

// Ten vertices and eight triangles: one at the start, three quads of two, and one at the end.
TEST_F(GrLightningTest, FourSegmentIndices) {
  CGrLightning* l = WithEnds(1, 0.25f, 4);
  GrLightningUpdate(m_handle, 0.3f, 1, 1);
  std::vector<uint16_t> idx;
  Fill(l, &idx, *GrTransformGetTop(GR_TRANSFORM_WORLD));
  const std::vector<uint16_t> want = {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5, 4, 6, 5,
                                      5, 6, 7, 6, 8, 7, 7, 8, 9};
  EXPECT_EQ(idx, want);
}

TEST_F(GrLightningTest, NonUniformlyScaledObjectFills) {
  CGrLightning* l = WithEnds(1, 0.25f, 3);
  GrLightningUpdate(m_handle, 0.3f, 1, 1);
  GrMatrix m;
  GrMatrixIdentity(&m);
  m.m[0][0] = 1;
  m.m[1][1] = 2;
  m.m[2][2] = 3;
  // The fill chooses the full inverse by this flag and not by looking at the matrix, so it has to
  // be set along with the scales.
  m.flags = GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
  std::vector<uint16_t> idx;
  std::vector<CloudVertex> v = Fill(l, &idx, m);
  // The eye (0, -50, 0) is (0, -25, 0) in the object's space: the width still
  // lies along z.
  EXPECT_NEAR(std::fabs(v[1].position.z - v[2].position.z), 1.0f, 0.01f);
}

// A lifetime of 1 s asks for floor(60) + 1 = 61 steps, which the cap brings to 16. The rate is 15
// / 1, so age 1 lands on entry 15, the last key's colour.
TEST_F(GrLightningTest, ColorRamp) {
  CGrLightning* l = Make(2, 1, 1);
  const float times[2] = {0, 1};
  const uint32_t colors[2] = {0xFF000000, 0xFF0000F0};
  GrLightningSetColorRamp(m_handle, 2, times, colors);
  ASSERT_EQ(l->ColorTable().Count(), 16u);  // at most 16 steps
  EXPECT_EQ(l->GetRampRate(), 15.0f);
  EXPECT_EQ(l->ColorTable()[15], 0xFF0000F0u);
  EXPECT_EQ(l->ColorTable()[0], 0xFF000000u);
  // Going back to one key must shrink the table and reset the rate; an old rate of 15 would index
  // past the single entry.
  GrLightningSetColorRamp(m_handle, 1, times, colors);
  EXPECT_EQ(l->ColorTable().Count(), 1u);
  EXPECT_EQ(l->GetRampRate(), 0.0f);
}

// A lifetime of 0 gives floor(0) + 1 = 1 entry and rate 0. The bolt is still there to draw because
// ageing ran before it was fired, and its age of 0 picks the first colour.
TEST_F(GrLightningTest, RampOverZeroLifetimeDraws) {
  CGrLightning* l = Make(2, 0, 0);
  const float times[2] = {0, 1};
  const uint32_t colors[2] = {0xFF000000, 0xFF0000F0};
  GrLightningSetColorRamp(m_handle, 2, times, colors);
  EXPECT_EQ(l->ColorTable().Count(), 1u);
  EXPECT_EQ(l->GetRampRate(), 0.0f);
  GrLightningAddSource(m_handle, 2, 0.25f, {0, 0}, {-100, 0, 0}, 1);
  l->Sources()[0].timer = 0;
  GrLightningAddTarget(m_handle, 2, {0, 0}, {100, 0, 0});
  GrLightningUpdate(m_handle, 0.3f, 1, 1);
  ASSERT_EQ(l->Bolts().Count(), 1u);
  std::vector<uint16_t> idx;
  std::vector<CloudVertex> v = Fill(l, &idx, *GrTransformGetTop(GR_TRANSFORM_WORLD));
  EXPECT_EQ(v[0].color, 0xFF000000u);
}

TEST_F(GrLightningTest, Fatal) {
  EXPECT_ASSERTS(GrLightningCreate(0, 1, 1, 0, 0, 0, 1, 1, 1, 0), "numSegments >= 1");
  // Fills all 32 places, so the next target added is one too many.
  CGrLightning* l = WithEnds(32);
  (void)l;
  EXPECT_ASSERTS(GrLightningAddTarget(m_handle, 2, {0, 0}, {}), "m_targets.Count() < 32");
  // Shape 7 is accepted when added and caught only on firing. This is source 1, so mask 2 steps it
  // alone, and 0.3 s against a period of 0.25 fires it once.
  GrLightningAddSource(m_handle, 7, 0.25f, {0, 0}, {}, 1);
  GrLightningFromHandle(m_handle)->Sources()[1].timer = 0;
  EXPECT_ASSERTS(GrLightningUpdate(m_handle, 0.3f, 2, 1),
                 "No valid case for switch variable 'ep.shape'");
}

}  // namespace
