// The terrain's queries over hand-made heights: the segment test (with a
// double-precision reference over every triangle), the altitude queries, the
// line queries, the ground geometry and normals, and the basic conversions.
#include "engine/map/terrain/trnquery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/img/imgmem.h"
#include "engine/map/terrain/trngeometry.h"
#include "engine/map/terrain/trnmap.h"
#include "engine/map/terrain/trntables.h"
#include "engine/map/terrain/trnterrain.h"
#include "engine/map/terrain/trnupdate.h"
#include "engine/map/terrain/trnwindow.h"
#include "testing/logcapture.h"

namespace ITerrain {
namespace {

constexpr float kSide = XY_DIST * CHUNK_SIZE;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using HeightFn = std::function<float(uint32_t x, uint32_t y)>;

// A terrain of chunks x chunks over the world rectangle from (x0, y0), its
// heights set by the test (the extra column and row too).
class TrnQueryTest : public ::testing::Test {
 protected:
  void Make(uint32_t chunks, uint32_t flags = 0, float x0 = -1536.0f, float y0 = -1536.0f) {
    const float rect[4] = {x0, y0, x0 + chunks * kSide, y0 + chunks * kSide};
    m_terrain = TerrainCreate(rect, flags);
    ASSERT_EQ(m_terrain->chunkDims[0], chunks);
  }
  void TearDown() override {
    if (!m_terrain) return;
    m_terrain->updateMgr.window[0] = m_terrain->updateMgr.window[1] = 0;
    m_terrain->updateMgr.window[2] = m_terrain->updateMgr.window[3] = 0;
    TerrainDestroy(m_terrain);
  }
  void SetHeights(const HeightFn& f) {
    for (uint32_t y = 0; y <= m_terrain->dims[1]; ++y)
      for (uint32_t x = 0; x <= m_terrain->dims[0]; ++x) H(x, y) = f(x, y);
    TerrainMapUpdateAllRanges(&m_terrain->mapMgr);
  }
  float& H(uint32_t x, uint32_t y) { return m_terrain->mapMgr.heights.At(x, y); }
  // World position of sample (x, y).
  Vec2 At(float x, float y) const {
    return {m_terrain->mapRect[0] + XY_DIST * x, m_terrain->mapRect[3] - XY_DIST * y};
  }
  // A chunk record with a hand-made triangulation: every cell split (level
  // 0), or only the two triangles of the whole chunk.
  CChunk* HandChunk(uint32_t x, uint32_t y, bool full) {
    CChunk* chunk = ChunkMgrAcquire(&m_terrain->chunkMgr, x, y);
    const uint32_t coord[2] = {x, y};
    ChunkSetCoord(chunk, coord, m_terrain->mapRect);
    ChunkBuildPeakField(m_terrain, chunk);
    CChunkBox* box = chunk->box;
    if (full) {
      ChunkBoxSetFull(box);
      std::memset(box->triMap, 0xFF, CHUNK_BOX_TRI_BYTES);
    } else {
      std::memset(box->triMap, 0, CHUNK_BOX_TRI_BYTES);
      box->triMap[0] = 0x3;  // node 0's triangles 0 and 1
    }
    chunk->flags &= ~CHUNK_FLAG_UNTRIANGULATED;
    return chunk;
  }
  void Window(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    uint32_t* w = m_terrain->updateMgr.window;
    w[0] = x0, w[1] = y0, w[2] = x1, w[3] = y1;
  }
  // The full-resolution height at a world point (the cell's triangle plane).
  double Reference(double wx, double wy) const {
    const double fx = (wx - m_terrain->mapRect[0]) / XY_DIST;
    const double fy = (m_terrain->mapRect[3] - wy) / XY_DIST;
    const uint32_t c = std::min(uint32_t(fx), m_terrain->dims[0] - 1);
    const uint32_t r = std::min(uint32_t(fy), m_terrain->dims[1] - 1);
    const double u = fx - c, v = fy - r;
    const auto& h = m_terrain->mapMgr.heights;
    const double h00 = h.At(c, r), h10 = h.At(c + 1, r), h01 = h.At(c, r + 1),
                 h11 = h.At(c + 1, r + 1);
    if (u + v <= 1) return h00 + u * (h10 - h00) + v * (h01 - h00);
    return h11 + (1 - u) * (h01 - h11) + (1 - v) * (h10 - h11);
  }

  CTerrain* m_terrain = nullptr;
};

HeightFn Rolling(uint32_t seed, float amplitude) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> phase(0.0f, 6.0f);
  const float p = phase(random), q = phase(random);
  return [=](uint32_t x, uint32_t y) {
    return amplitude * std::sin(float(x) * 0.13f + p) * std::cos(float(y) * 0.09f + q) +
           0.3f * amplitude * std::sin(float(x + 2 * y) * 0.41f);
  };
}

// --- the segment test

TEST_F(TrnQueryTest, VerticalSegmentFindsTheGroundItPasses) {
  Make(2);
  SetHeights([](uint32_t x, uint32_t y) { return float(x) * 3 - float(y); });
  const Vec2 p = At(10.25f, 20.5f);
  const float ground = float(Reference(p.x, p.y));
  float t = -1;
  ASSERT_EQ(TerrainSegmentHit(m_terrain, Vec3{p.x, p.y, ground - 100}, Vec3{p.x, p.y, ground + 300},
                              0, &t),
            1u);
  EXPECT_NEAR(t, 0.25f, 1e-4);
  // Upward through the same ground: no hit.
  EXPECT_EQ(TerrainSegmentHit(m_terrain, Vec3{p.x, p.y, ground + 300}, Vec3{p.x, p.y, ground - 100},
                              0, &t),
            0u);
  EXPECT_EQ(t, 0.0f);
  // A segment of length 0 above the ground meets nothing.
  EXPECT_EQ(TerrainSegmentHit(m_terrain, Vec3{p.x, p.y, ground - 5}, Vec3{p.x, p.y, ground - 5}, 0,
                              &t),
            0u);
}

TEST_F(TrnQueryTest, FloorCountsOnlyWithTheFlagAndTheNearerWins) {
  for (uint32_t flags : {0u, 1u}) {
    Make(1, flags);
    SetHeights([](uint32_t, uint32_t) { return 50.0f; });  // below z = 0
    const Vec2 p = At(7.5f, 9.5f);
    float t = -1;
    // Crosses z = 0 and ends before the ground.
    EXPECT_EQ(TerrainSegmentHit(m_terrain, Vec3{p.x, p.y, -100}, Vec3{p.x, p.y, 40}, 0, &t), flags);
    EXPECT_NEAR(t, flags ? 100.0f / 140 : 0.0f, 1e-5) << flags;
    // Reaches the ground: with the flag the floor is still the nearer.
    EXPECT_EQ(TerrainSegmentHit(m_terrain, Vec3{p.x, p.y, -100}, Vec3{p.x, p.y, 100}, 0, &t), 1u);
    EXPECT_NEAR(t, flags ? 0.5f : 0.75f, 1e-5) << flags;
    TerrainDestroy(m_terrain);
    m_terrain = nullptr;
  }
}

TEST_F(TrnQueryTest, TminSkipsNearerHitsAndMissesReportZero) {
  Make(2);
  SetHeights([](uint32_t x, uint32_t) { return x < 32 ? 0.0f : 1000.0f; });
  const Vec2 a = At(10, 10), b = At(50, 10);
  float t = -1;
  // A descending segment over both halves meets the high ground (z 0) first.
  const Vec3 p0 = {a.x, a.y, -10}, p1 = {b.x, b.y, 1010};
  ASSERT_EQ(TerrainSegmentHit(m_terrain, p0, p1, 0, &t), 1u);
  const float first = t;
  EXPECT_LT(first, 0.1f);
  ASSERT_EQ(TerrainSegmentHit(m_terrain, p0, p1, first + 0.01f, &t), 1u);
  EXPECT_GT(t, 0.5f);
  // Missing the grid: 0 with t = 0.
  t = -1;
  EXPECT_EQ(TerrainSegmentHit(m_terrain, Vec3{-9000, -9000, -10}, Vec3{-8000, -9500, 500}, 0, &t),
            0u);
  EXPECT_EQ(t, 0.0f);
  // Hostile points: nothing, no assertion.
  for (const Vec3& bad : {Vec3{kNaN, a.y, 0}, Vec3{a.x, kInf, 0}, Vec3{a.x, a.y, kNaN}}) {
    EXPECT_EQ(TerrainSegmentHit(m_terrain, bad, p1, 0, &t), 0u);
    EXPECT_EQ(TerrainSegmentHit(m_terrain, p0, bad, 0, &t), 0u);
  }
}

// The first downward crossing of any triangle of the terrain in double
// precision; *nearEdge when some crossing lies within 1e-3 of a triangle edge.
double BruteForceHit(const CTerrain* terrain, const Vec3& p0, const Vec3& p1, bool* nearEdge) {
  double best = -1;
  *nearEdge = false;
  const double d[3] = {double(p1.x) - p0.x, double(p1.y) - p0.y, double(p1.z) - p0.z};
  const auto& h = terrain->mapMgr.heights;
  for (uint32_t y = 0; y < terrain->dims[1]; ++y)
    for (uint32_t x = 0; x < terrain->dims[0]; ++x) {
      const double x0 = terrain->mapRect[0] + XY_DIST * double(x), x1 = x0 + XY_DIST;
      const double y1 = terrain->mapRect[3] - XY_DIST * double(y), y0 = y1 - XY_DIST;
      const double P[4][3] = {{x0, y1, h.At(x, y)}, {x1, y1, h.At(x + 1, y)},
                              {x0, y0, h.At(x, y + 1)}, {x1, y0, h.At(x + 1, y + 1)}};
      const int tris[2][3] = {{0, 1, 2}, {1, 3, 2}};
      for (const auto& tri : tris) {
        const double* a = P[tri[0]];
        const double* b = P[tri[1]];
        const double* c = P[tri[2]];
        const double u[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
        const double v[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                             u[0] * v[1] - u[1] * v[0]};
        const double nd = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
        if (nd >= 0) continue;
        const double e0 = n[0] * (p0.x - a[0]) + n[1] * (p0.y - a[1]) + n[2] * (p0.z - a[2]);
        const double t = -e0 / nd;
        if (t < 0 || t > 1) continue;
        const double hx = p0.x + t * d[0], hy = p0.y + t * d[1];
        // Signed distances to the three edges (inside: all >= 0 for these
        // clockwise triangles).
        const double* q[3] = {a, b, c};
        double lowest = 1e30;
        for (int k = 0; k < 3; ++k) {
          const double* s = q[k];
          const double* e = q[(k + 1) % 3];
          const double ex = e[0] - s[0], ey = e[1] - s[1];
          const double dist = (ey * (hx - s[0]) - ex * (hy - s[1])) / std::hypot(ex, ey);
          lowest = std::min(lowest, dist);
        }
        if (std::fabs(lowest) < 1e-3) *nearEdge = true;
        if (lowest >= 0 && (best < 0 || t < best)) best = t;
      }
    }
  return best;
}

TEST_F(TrnQueryTest, SegmentHitAgreesWithABruteForceReference) {
  Make(4);
  SetHeights(Rolling(7, 600));
  std::mt19937 random(11);
  const float* r = m_terrain->mapRect;
  std::uniform_real_distribution<float> x(r[0] - 800, r[2] + 800), y(r[1] - 800, r[3] + 800);
  std::uniform_real_distribution<float> z(-1500, 1500), shortStep(-400, 400);
  unsigned compared = 0, hits = 0;
  for (int i = 0; i < 160; ++i) {
    Vec3 p0 = {x(random), y(random), z(random)};
    Vec3 p1 = {x(random), y(random), z(random)};
    if (i % 3 == 0) p1 = {p0.x + shortStep(random), p0.y + shortStep(random), z(random)};
    if (i % 7 == 0) p1.x = p0.x, p1.y = p0.y;  // vertical
    bool nearEdge = false;
    const double want = BruteForceHit(m_terrain, p0, p1, &nearEdge);
    if (nearEdge) continue;
    ++compared;
    float t = -1;
    const uint32_t hit = TerrainSegmentHit(m_terrain, p0, p1, 0, &t);
    ASSERT_EQ(hit, want >= 0 ? 1u : 0u) << i;
    if (!hit) continue;
    ++hits;
    EXPECT_NEAR(t, want, 1e-4 * want + 1e-6) << i;
  }
  EXPECT_GT(compared, 100u);
  EXPECT_GT(hits, 30u);
}

// --- the altitude queries

TEST_F(TrnQueryTest, AltitudeKnownAnswers) {
  Make(2);
  SetHeights([](uint32_t, uint32_t) { return -100.0f; });
  float altitude = 7;
  Vec3 normal = {};
  // Outside the map: false with 0.
  EXPECT_FALSE(TerrainQueryAltitude(m_terrain, MathCircle{-9000, 0, 5}, &altitude, &normal));
  EXPECT_EQ(altitude, 0.0f);
  const Vec2 p = At(20.3f, 30.6f);
  for (float radius : {0.0f, 1.0f, 50.0f, -3.0f}) {
    ASSERT_TRUE(TerrainQueryAltitude(m_terrain, MathCircle{p.x, p.y, radius}, &altitude, &normal));
    EXPECT_EQ(altitude, -100.0f);
    EXPECT_NEAR(normal.x, 0, 1e-6);
    EXPECT_NEAR(normal.y, 0, 1e-6);
    EXPECT_NEAR(normal.z, -1, 4e-3);  // the table root's precision
  }
  // Radius 0 acts as 1: a disc just off the map's left edge by less than 1
  // still reaches it.
  EXPECT_TRUE(TerrainQueryAltitude(m_terrain, MathCircle{m_terrain->mapRect[0] - 0.5f, p.y, 0},
                                   &altitude, nullptr));
  EXPECT_FALSE(TerrainQueryAltitude(m_terrain, MathCircle{m_terrain->mapRect[0] - 1.5f, p.y, 0},
                                    &altitude, nullptr));
  // Hostile discs: nothing, no assertion.
  for (const MathCircle& bad : {MathCircle{kNaN, p.y, 1}, MathCircle{p.x, kInf, 1},
                                MathCircle{p.x, p.y, kNaN}}) {
    EXPECT_FALSE(TerrainQueryAltitude(m_terrain, bad, &altitude, &normal));
    EXPECT_EQ(altitude, 0.0f);
  }
  // A huge radius covers the whole map.
  EXPECT_TRUE(TerrainQueryAltitude(m_terrain, MathCircle{p.x, p.y, 1e30f}, &altitude, nullptr));
  EXPECT_EQ(altitude, -100.0f);
}

// The altitude query's answer walked over every cell of the map, triangle by
// triangle: the lowest z under the disc and the normalised sum of the normals
// of the triangles it meets; false when it meets none.
bool EveryCellReference(const CTerrain* t, const MathCircle& disc, float* lowest, Vec3* normal) {
  *lowest = kInf;
  Vec3 sum = {0, 0, 0};
  bool found = false;
  for (uint32_t y = 0; y < t->dims[1]; ++y)
    for (uint32_t x = 0; x < t->dims[0]; ++x) {
      Vec3 c[4];
      for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t sx = x + (k & 1), sy = y + (k >> 1);
        c[k] = {t->mapRect[0] + XY_DIST * float(sx) - disc.x,
                t->mapRect[3] - XY_DIST * float(sy) - disc.y, t->mapMgr.heights.At(sx, sy)};
      }
      found |= TriangleDiscLowest(c[0], c[1], c[2], disc.radius,
                                  TERRAIN_QUERY_ALTITUDE | TERRAIN_QUERY_NORMAL, lowest, &sum);
      found |= TriangleDiscLowest(c[1], c[3], c[2], disc.radius,
                                  TERRAIN_QUERY_ALTITUDE | TERRAIN_QUERY_NORMAL, lowest, &sum);
    }
  float inv = MathVec3Dot(sum, sum);
  MathInvSqrt(inv);
  *normal = {sum.x * inv, sum.y * inv, sum.z * inv};
  return found;
}

void ExpectSameGround(float altitude, const Vec3& normal, float wantAltitude, const Vec3& want,
                      float normalTolerance, const char* what) {
  EXPECT_EQ(altitude, wantAltitude) << what;
  EXPECT_NEAR(normal.x, want.x, normalTolerance) << what;
  EXPECT_NEAR(normal.y, want.y, normalTolerance) << what;
  EXPECT_NEAR(normal.z, want.z, normalTolerance) << what;
}

// A radius reaching past the map answers as one just covering it: the same
// lowest ground and normal as every triangle tested one by one, however
// large (1e30, the largest float, infinity), from the middle, a corner or
// just inside an edge.
TEST_F(TrnQueryTest, AHugeRadiusAnswersAsOneJustCoveringTheMap) {
  Make(3);
  SetHeights(Rolling(11, 700));
  const float* r = m_terrain->mapRect;
  const Vec2 centres[] = {At(48.3f, 47.6f), At(0.5f, 95.2f), At(95.9f, 1.1f), At(60.2f, 0.3f)};
  for (const Vec2& c : centres) {
    const float dx = std::max(c.x - r[0], r[2] - c.x), dy = std::max(c.y - r[1], r[3] - c.y);
    const float covering = std::sqrt(dx * dx + dy * dy) + 1;  // the far corner inside by 1
    float want;
    Vec3 wantNormal;
    ASSERT_TRUE(EveryCellReference(m_terrain, MathCircle{c.x, c.y, covering}, &want, &wantNormal));
    float just;
    Vec3 justNormal;
    ASSERT_TRUE(
        TerrainQueryAltitude(m_terrain, MathCircle{c.x, c.y, covering}, &just, &justNormal));
    ExpectSameGround(just, justNormal, want, wantNormal, 4e-3f, "just covering");
    for (float radius : {1e30f, std::numeric_limits<float>::max(), kInf}) {
      float altitude;
      Vec3 normal;
      ASSERT_TRUE(TerrainQueryAltitude(m_terrain, MathCircle{c.x, c.y, radius}, &altitude, &normal))
          << radius;
      ExpectSameGround(altitude, normal, want, wantNormal, 4e-3f, "huge");
      // Past the map every radius is the same disc.
      float again;
      Vec3 againNormal;
      ASSERT_TRUE(
          TerrainQueryAltitude(m_terrain, MathCircle{c.x, c.y, 2 * covering}, &again, &againNormal));
      ExpectSameGround(altitude, normal, again, againNormal, 0, "twice covering");
      float alone;
      ASSERT_TRUE(TerrainQueryAltitude(m_terrain, MathCircle{c.x, c.y, radius}, &alone, nullptr));
      EXPECT_EQ(alone, altitude);
    }
  }
}

// Discs covering some chunks whole and others in part answer as every
// triangle tested one by one.
TEST_F(TrnQueryTest, DiscsOverWholeChunksAnswerAsEveryCell) {
  Make(4);
  SetHeights(Rolling(12, 900));
  const struct {
    Vec2 centre;
    float radius;
  } discs[] = {{At(64, 64), 2300},   {At(64, 64), 4500},   {At(16, 16), 6000},
               {At(70.3f, 20.8f), 9000}, {At(127, 127), 12000}, {At(40, 90), 20000}};
  for (const auto& d : discs) {
    const MathCircle disc = {d.centre.x, d.centre.y, d.radius};
    float want, altitude;
    Vec3 wantNormal, normal;
    ASSERT_TRUE(EveryCellReference(m_terrain, disc, &want, &wantNormal));
    ASSERT_TRUE(TerrainQueryAltitude(m_terrain, disc, &altitude, &normal)) << d.radius;
    ExpectSameGround(altitude, normal, want, wantNormal, 4e-3f, "partly whole chunks");
  }
}

// What the query keeps of a chunk it covered follows the chunk's heights
// once their range is updated.
TEST_F(TrnQueryTest, AWholeChunkAnswerFollowsItsHeights) {
  Make(2);
  SetHeights([](uint32_t, uint32_t) { return -100.0f; });
  const Vec2 c = At(32, 32);
  float altitude;
  ASSERT_TRUE(TerrainQueryAltitude(m_terrain, MathCircle{c.x, c.y, 1e30f}, &altitude, nullptr));
  EXPECT_EQ(altitude, -100.0f);
  H(40, 50) = -700.0f;  // chunk (1, 1)
  TerrainMapUpdateRanges(&m_terrain->mapMgr, {1, 1, 2, 2});
  ASSERT_TRUE(TerrainQueryAltitude(m_terrain, MathCircle{c.x, c.y, 1e30f}, &altitude, nullptr));
  EXPECT_EQ(altitude, -700.0f);
}

TEST_F(TrnQueryTest, GroundBelowTheFloorAnswersZeroWithTheFlag) {
  for (uint32_t flags : {0u, 1u}) {
    Make(1, flags);
    SetHeights([](uint32_t x, uint32_t) { return 50.0f + float(x); });
    float altitude;
    Vec3 normal;
    const Vec2 p = At(3, 3);
    ASSERT_TRUE(TerrainQueryAltitude(m_terrain, MathCircle{p.x, p.y, 1}, &altitude, &normal));
    if (flags) {
      EXPECT_EQ(altitude, 0.0f);
      EXPECT_EQ(normal.x, 0.0f);
      EXPECT_EQ(normal.z, -1.0f);
    } else {
      EXPECT_NEAR(altitude, 53 - 1.0f / 96, 1e-3);
      EXPECT_GT(normal.x, 0.0f);  // the ground descends toward +x
    }
    TerrainDestroy(m_terrain);
    m_terrain = nullptr;
  }
}

TEST_F(TrnQueryTest, DiscNearTheDiagonalSeesBothTriangles) {
  Make(1);
  // Cell (4, 4): h11 raised, so triangle (h10, h11, h01) rises toward it.
  SetHeights([](uint32_t x, uint32_t y) { return x == 5 && y == 5 ? -96.0f : 0.0f; });
  // Centre in triangle (h00, h10, h01), 2 units from the diagonal.
  const Vec2 c = At(4.5f - 1.5f / 96, 4.5f - 1.5f / 96);
  float altitude;
  ASSERT_TRUE(TerrainQueryAltitude(m_terrain, MathCircle{c.x, c.y, 5}, &altitude, nullptr));
  // The other triangle's plane z = -96 (u + v - 1) reaches about -3 under
  // the disc; its own triangle is level at 0.
  EXPECT_LT(altitude, -2.0f);
  EXPECT_GT(altitude, -5.0f);
}

TEST_F(TrnQueryTest, SteepPlaneGivesTheRimPoint) {
  Make(1);
  // z = x relative to the centre sample's column.
  SetHeights([](uint32_t x, uint32_t) { return (float(x) - 16) * XY_DIST; });
  const Vec2 c = At(16.25f, 16.6f);
  float altitude;
  ASSERT_TRUE(TerrainQueryAltitude(m_terrain, MathCircle{c.x, c.y, 10}, &altitude, nullptr));
  EXPECT_NEAR(altitude, 0.25f * XY_DIST - 10, 1e-2);
  // The building blocks directly: the plane z = x through the origin.
  const MathPlane plane = PlaneFromTriangle(Vec3{0, 10, 0}, Vec3{10, 10, 10}, Vec3{0, 0, 0});
  const Vec3 q = PlaneDiscLowest(plane, 10);
  EXPECT_NEAR(q.x, -10, 1e-4);
  EXPECT_NEAR(q.y, 0, 1e-4);
  EXPECT_NEAR(q.z, -10, 1e-4);
}

TEST_F(TrnQueryTest, NearlyLevelTriangleIsTakenAsLevel) {
  // Heights a denormal amount apart: the slope's square is 0 in floats.
  float lowest = kInf;
  ASSERT_TRUE(TriangleDiscLowest(Vec3{-50, 50, 0}, Vec3{50, 50, 1e-30f}, Vec3{-50, -50, 0}, 1,
                                 TERRAIN_QUERY_ALTITUDE, &lowest, nullptr));
  EXPECT_EQ(lowest, 0.0f);
}

TEST_F(TrnQueryTest, EdgeDiscLowestRoots) {
  float lowest = kInf;
  // Crossing the rim of radius 1 at x = -1 and 1 with z = x.
  EXPECT_TRUE(EdgeDiscLowest(Vec3{-2, 0, -2}, Vec3{4, 0, 4}, 1, &lowest));
  EXPECT_NEAR(lowest, -1, 1e-6);
  // Both ends inside: their lower z.
  lowest = kInf;
  EXPECT_TRUE(EdgeDiscLowest(Vec3{-0.5f, 0, 3}, Vec3{1, 0, -5}, 1, &lowest));
  EXPECT_EQ(lowest, -2.0f);
  // Passing by, and an edge without extent in the ground plane.
  lowest = kInf;
  EXPECT_FALSE(EdgeDiscLowest(Vec3{-2, 2, 0}, Vec3{4, 0, 0}, 1, &lowest));
  EXPECT_FALSE(EdgeDiscLowest(Vec3{1.5f, 0, 0}, Vec3{0, 0, 9}, 1, &lowest));
  EXPECT_EQ(lowest, kInf);
}

TEST_F(TrnQueryTest, RadiusOneAltitudeLiesWithinTheLocalSlope) {
  Make(2);
  SetHeights(Rolling(3, 800));
  std::mt19937 random(5);
  const float* r = m_terrain->mapRect;
  std::uniform_real_distribution<float> x(r[0] + 1, r[2] - 1), y(r[1] + 1, r[3] - 1);
  for (int i = 0; i < 500; ++i) {
    const float px = x(random), py = y(random);
    float altitude;
    ASSERT_TRUE(TerrainQueryAltitude(m_terrain, MathCircle{px, py, 1}, &altitude, nullptr));
    // The steepest gradient of the cells round the point.
    const uint32_t c = uint32_t((px - r[0]) / XY_DIST), row = uint32_t((r[3] - py) / XY_DIST);
    double slope = 0;
    for (uint32_t j = row > 0 ? row - 1 : 0; j <= std::min(row + 1, m_terrain->dims[1] - 1); ++j)
      for (uint32_t k = c > 0 ? c - 1 : 0; k <= std::min(c + 1, m_terrain->dims[0] - 1); ++k) {
        const double h00 = H(k, j), h10 = H(k + 1, j), h01 = H(k, j + 1), h11 = H(k + 1, j + 1);
        slope = std::max(slope, std::hypot(h10 - h00, h00 - h01) / XY_DIST);
        slope = std::max(slope, std::hypot(h11 - h01, h10 - h11) / XY_DIST);
      }
    const double want = Reference(px, py);
    EXPECT_LE(altitude, want + 0.05) << i;
    EXPECT_GE(altitude, want - slope * 1 - 0.05) << i;
  }
}

TEST_F(TrnQueryTest, DisplayedAltitudeFollowsTheDrawnTriangles) {
  Make(2);
  // Level corners (so the chunk's two triangles are level at -50) over a
  // bumpy inside.
  SetHeights([](uint32_t x, uint32_t y) {
    return (x % 32 == 0 && y % 32 == 0) ? -50.0f : float((x * 7 + y * 13) % 40) - 20.0f;
  });
  HandChunk(0, 0, true);
  HandChunk(1, 0, false);
  float shown, full;
  for (float fx : {3.3f, 10.7f, 21.2f, 30.9f}) {
    const Vec2 p = At(fx, fx * 0.7f + 1);
    ASSERT_TRUE(TerrainQueryDisplayedAltitude(m_terrain, MathCircle{p.x, p.y, 0}, &shown));
    ASSERT_TRUE(TerrainQueryAltitude(m_terrain, MathCircle{p.x, p.y, 0}, &full, nullptr));
    EXPECT_NEAR(shown, full, 1e-3) << fx;
    const Vec2 q = At(32 + fx * 0.9f, fx * 0.7f + 1);
    ASSERT_TRUE(TerrainQueryDisplayedAltitude(m_terrain, MathCircle{q.x, q.y, 0}, &shown));
    EXPECT_NEAR(shown, -50.0f, 1e-3) << fx;
  }
  // Chunk (0, 1) has no record: its full-resolution cells answer.
  const Vec2 p = At(12.5f, 40.5f);
  ASSERT_TRUE(TerrainQueryDisplayedAltitude(m_terrain, MathCircle{p.x, p.y, 0}, &shown));
  ASSERT_TRUE(TerrainQueryAltitude(m_terrain, MathCircle{p.x, p.y, 0}, &full, nullptr));
  EXPECT_NEAR(shown, full, 1e-3);
  // A disc covering whole nodes of the split chunk answers their peak.
  const Vec2 centre = At(8, 8);
  ASSERT_TRUE(TerrainQueryDisplayedAltitude(m_terrain, MathCircle{centre.x, centre.y, 600},
                                            &shown));
  ASSERT_TRUE(TerrainQueryAltitude(m_terrain, MathCircle{centre.x, centre.y, 600}, &full,
                                   nullptr));
  EXPECT_NEAR(shown, full, 1e-3);
  EXPECT_FALSE(TerrainQueryDisplayedAltitude(m_terrain, MathCircle{kNaN, 0, 1}, &shown));
  EXPECT_EQ(shown, 0.0f);
}

// A query that makes a chunk's triangulation current runs the update loop
// inside it (build, decimation and texture tasks), with the scratch stacks
// held: no update step may take them.
TEST_F(TrnQueryTest, QueriesFlushAChunksQueuedTasksInside) {
  Make(4);
  SetHeights(Rolling(9, 300));
  const Vec3 eye = {m_terrain->mapRect[0] + 2 * kSide, m_terrain->mapRect[3] - 2 * kSide, -500};
  UpdateMgrSetCamera(m_terrain, eye, eye, false);
  ASSERT_GT(m_terrain->taskMgr.m_taskCount, 0u);
  CChunk* chunk = m_terrain->chunkMgr.Get(1, 1);
  ASSERT_TRUE(chunk);
  ASSERT_TRUE(chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED));
  const Vec2 p = At(40.5f, 40.5f);
  float shown;
  ASSERT_TRUE(TerrainQueryDisplayedAltitude(m_terrain, MathCircle{p.x, p.y, 0}, &shown));
  EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED));
  EXPECT_TRUE(std::isfinite(shown));
  // The line trace over chunks still queued.
  CChunk* other = m_terrain->chunkMgr.Get(2, 2);
  ASSERT_TRUE(other);
  const Vec2 a = At(70.5f, 70.5f), b = At(90.5f, 80.5f);
  TArray<Vec3> out;
  TerrainQueryLineVertices(m_terrain, Vec3{a.x, a.y, 0}, Vec3{b.x, b.y, 0}, &out);
  EXPECT_FALSE(other->FlagTest(CHUNK_FLAG_UNTRIANGULATED));
  ASSERT_GE(out.Count(), 2u);
  EXPECT_NEAR(out[out.Count() - 1].x, b.x, 1e-2);
  EXPECT_NEAR(out[out.Count() - 1].y, b.y, 1e-2);
  for (const Vec3& v : out) EXPECT_NE(v.z, 0.0f);
}

// --- the line queries

TEST_F(TrnQueryTest, RayIsTestedOverAtMostFortyThousandUnits) {
  Make(1);
  SetHeights([](uint32_t, uint32_t) { return 20000.0f; });
  const Vec2 p = At(5.5f, 5.5f);
  float distance = 50000;
  ASSERT_TRUE(TerrainQueryRay(m_terrain, Vec3{p.x, p.y, 0}, Vec3{0, 0, 1}, &distance));
  EXPECT_EQ(distance, 20000.0f);  // a hit at 0.5 of 40000
  SetHeights([](uint32_t, uint32_t) { return 45000.0f; });
  distance = 50000;
  EXPECT_FALSE(TerrainQueryRay(m_terrain, Vec3{p.x, p.y, 0}, Vec3{0, 0, 1}, &distance));
  EXPECT_EQ(distance, 50000.0f);
  for (float bad : {kNaN, -1.0f, 0.0f}) {
    distance = bad;
    EXPECT_FALSE(TerrainQueryRay(m_terrain, Vec3{p.x, p.y, 0}, Vec3{0, 0, 1}, &distance));
  }
  float fraction = -1;
  EXPECT_TRUE(TerrainQuerySegment(m_terrain, Vec3{p.x, p.y, 35000}, Vec3{p.x, p.y, 55000},
                                  &fraction));
  EXPECT_NEAR(fraction, 0.5f, 1e-6);
  EXPECT_FALSE(TerrainQuerySegment(m_terrain, Vec3{p.x, p.y, kNaN}, Vec3{p.x, p.y, 55000},
                                   &fraction));
}

TEST_F(TrnQueryTest, LineOffTheMapGivesItsEndsAtZero) {
  Make(1);
  SetHeights([](uint32_t, uint32_t) { return -70.0f; });
  TArray<Vec3> out;
  const Vec3 a = {-9000, -9000, 5}, b = {-8000, -9500, 7};
  TerrainQueryLineVertices(m_terrain, a, b, &out);
  ASSERT_EQ(out.Count(), 2u);
  EXPECT_EQ(out[0].x, a.x);
  EXPECT_EQ(out[0].z, 0.0f);
  EXPECT_EQ(out[1].y, b.y);
  EXPECT_EQ(out[1].z, 0.0f);
  // Without chunk records the trace holds only its start: the same fallback.
  out.Clear();
  const Vec2 p = At(3, 3), q = At(20, 9);
  TerrainQueryLineVertices(m_terrain, Vec3{p.x, p.y, 0}, Vec3{q.x, q.y, 0}, &out);
  ASSERT_EQ(out.Count(), 2u);
  EXPECT_EQ(out[1].x, q.x);
  EXPECT_EQ(out[1].z, 0.0f);
  out.Clear();
  TerrainQueryLineVertices(m_terrain, Vec3{kNaN, p.y, 0}, Vec3{q.x, q.y, 0}, &out);
  EXPECT_EQ(out.Count(), 2u);
}

TEST_F(TrnQueryTest, LineInsideOneTriangleGivesItsStartAndEnd) {
  Make(1);
  // A plane, so the chunk's two triangles lie on it.
  auto plane = [](float sx, float sy) { return 0.5f * sx * XY_DIST - 0.25f * sy * XY_DIST; };
  SetHeights([&](uint32_t x, uint32_t y) { return plane(float(x), float(y)); });
  HandChunk(0, 0, false);
  const Vec2 a = At(3, 4), b = At(9, 6);  // both in the chunk's top-left triangle
  TArray<Vec3> out;
  TerrainQueryLineVertices(m_terrain, Vec3{a.x, a.y, 0}, Vec3{b.x, b.y, 0}, &out);
  ASSERT_EQ(out.Count(), 2u);
  float start;
  ASSERT_TRUE(TerrainQueryDisplayedAltitude(m_terrain, MathCircle{a.x, a.y, 1}, &start));
  EXPECT_EQ(out[0].z, start);
  EXPECT_NEAR(out[1].x, b.x, 1e-3);
  EXPECT_NEAR(out[1].y, b.y, 1e-3);
  EXPECT_NEAR(out[1].z, plane(9, 6), 1e-2);
}

TEST_F(TrnQueryTest, LineOverSplitCellsStaysOnTheGround) {
  Make(2);
  auto plane = [](float sx, float sy) { return 0.5f * sx * XY_DIST - 0.25f * sy * XY_DIST; };
  SetHeights([&](uint32_t x, uint32_t y) { return plane(float(x), float(y)); });
  HandChunk(1, 0, true);  // chunk (0, 0) has no record
  const Vec2 a = At(10.3f, 5.2f), b = At(50.7f, 12.9f);
  TArray<Vec3> out;
  TerrainQueryLineVertices(m_terrain, Vec3{a.x, a.y, 0}, Vec3{b.x, b.y, 0}, &out);
  ASSERT_GT(out.Count(), 30u);
  EXPECT_EQ(out[0].x, a.x);
  // After the start, no point of the record-less chunk.
  for (unsigned i = 1; i < out.Count(); ++i) {
    const float sx = (out[i].x - m_terrain->mapRect[0]) / XY_DIST;
    const float sy = (m_terrain->mapRect[3] - out[i].y) / XY_DIST;
    EXPECT_GE(sx, 32 - 1e-3) << i;
    EXPECT_NEAR(out[i].z, plane(sx, sy), 0.05f) << i;
    EXPECT_GT(out[i].x, out[i - 1].x) << i;
  }
  EXPECT_NEAR(out[out.Count() - 1].x, b.x, 1e-2);
}

TEST_F(TrnQueryTest, CloseTracePointsCollapse) {
  const Vec3 points[] = {{0, 0, 0}, {0.05f, 0.05f, 0.05f}, {1, 0, 0}, {1, 0, 0.3f}, {1, 0.01f, 0.3f}};
  TArray<Vec3> out;
  LineVerticesAppend(points, 5, &out);
  ASSERT_EQ(out.Count(), 3u);
  EXPECT_EQ(out[0].x, 0.05f);
  EXPECT_EQ(out[1].z, 0.0f);
  EXPECT_EQ(out[2].y, 0.01f);
  // Two points are kept as they are.
  out.Clear();
  LineVerticesAppend(points, 2, &out);
  EXPECT_EQ(out.Count(), 2u);
}

TEST_F(TrnQueryTest, LineAlongAnEdgeIsAnOverlapClampedToTheEdge) {
  float s[2], t[2];
  ASSERT_TRUE(SegmentIntersect2(Vec2{0, 0}, Vec2{10, 0}, Vec2{-5, 0}, Vec2{10, 0}, s, t));
  EXPECT_EQ(s[0], 0.0f);
  EXPECT_EQ(s[1], 0.5f);
  EXPECT_EQ(t[0], 0.5f);
  EXPECT_EQ(t[1], 1.0f);
  // Reversed along a vertical edge.
  ASSERT_TRUE(SegmentIntersect2(Vec2{3, 0}, Vec2{0, 8}, Vec2{3, 6}, Vec2{0, -4}, s, t));
  EXPECT_EQ(s[0], 0.25f);
  EXPECT_EQ(s[1], 0.75f);
  EXPECT_EQ(t[0], 0.0f);
  EXPECT_EQ(t[1], 1.0f);
  // Parallel but apart, crossing, missing, and a line of no length.
  EXPECT_FALSE(SegmentIntersect2(Vec2{0, 0}, Vec2{10, 0}, Vec2{-5, 1}, Vec2{10, 0}, s, t));
  ASSERT_TRUE(SegmentIntersect2(Vec2{0, 0}, Vec2{10, 0}, Vec2{4, -2}, Vec2{0, 4}, s, t));
  EXPECT_FLOAT_EQ(s[0], 0.4f);
  EXPECT_FLOAT_EQ(t[0], 0.5f);
  EXPECT_FALSE(SegmentIntersect2(Vec2{0, 0}, Vec2{10, 0}, Vec2{4, 1}, Vec2{0, 4}, s, t));
  EXPECT_FALSE(SegmentIntersect2(Vec2{0, 0}, Vec2{10, 0}, Vec2{4, 0}, Vec2{0, 0}, s, t));
}

TEST_F(TrnQueryTest, LeafTrianglesContainTheirPoints) {
  Make(1);
  SetHeights([](uint32_t, uint32_t) { return 0.0f; });
  CChunk* chunk = HandChunk(0, 0, true);
  std::mt19937 random(2);
  std::uniform_real_distribution<float> local(0.01f, kSide - 0.01f);
  const TerrainTables& tables = TerrainTablesGet();
  for (int i = 0; i < 300; ++i) {
    const Vec2 p = {local(random), local(random)};
    const uint32_t node = LeafNodeAt(chunk->box, p);
    ASSERT_GE(node, QUAD_SPLIT_NODES);
    EXPECT_EQ(tables.nodeCorner[node][0], uint32_t(p.x / XY_DIST));
    EXPECT_EQ(tables.nodeCorner[node][1], uint32_t(p.y / XY_DIST));
    const uint32_t t = LeafTriangleAt(chunk->box, node, p);
    const float u = p.x / XY_DIST - float(tables.nodeCorner[node][0]);
    const float v = p.y / XY_DIST - float(tables.nodeCorner[node][1]);
    EXPECT_EQ(t, u + v < 1 ? 0u : 1u) << u << "," << v;
  }
}

// --- ground geometry and normals

TEST_F(TrnQueryTest, CircleInsideOneTriangleYieldsThatTriangle) {
  Make(2);
  SetHeights([](uint32_t, uint32_t) { return -30.0f; });
  HandChunk(0, 0, false);
  Window(0, 0, 2, 2);
  const Vec2 c = At(8, 8);  // deep in the chunk's top-left triangle
  HandleRec* geoset = nullptr;
  uint32_t hash = 0;
  EXPECT_EQ(TerrainQueryGeoCircle(m_terrain, MathCircle{c.x, c.y, 50}, &geoset, &hash), 1u);
  ASSERT_NE(geoset, nullptr);
  ASSERT_EQ(GeoList().Count(), 3u);
  const Vec2 corners[3] = {At(0, 0), At(32, 0), At(0, 32)};
  for (const Vec2& corner : corners) {
    bool listed = false;
    for (const Vec3& v : GeoList()) listed |= v.x == corner.x && v.y == corner.y && v.z == -30.0f;
    EXPECT_TRUE(listed) << corner.x << "," << corner.y;
  }
  // The same circle again: unchanged, the same handle.
  HandleRec* const first = geoset;
  const uint32_t firstHash = hash;
  EXPECT_EQ(TerrainQueryGeoCircle(m_terrain, MathCircle{c.x, c.y, 50}, &geoset, &hash), 0u);
  EXPECT_EQ(geoset, first);
  EXPECT_EQ(hash, firstHash);
  // Radius 0 closes the caller's geoset.
  EXPECT_EQ(TerrainQueryGeoCircle(m_terrain, MathCircle{c.x, c.y, 0}, &geoset, &hash), 1u);
  EXPECT_EQ(geoset, nullptr);
  EXPECT_EQ(hash, firstHash);
  // Off the map or outside the window: nothing.
  EXPECT_EQ(TerrainQueryGeoCircle(m_terrain, MathCircle{-90000, 0, 50}, &geoset, &hash), 1u);
  EXPECT_EQ(geoset, nullptr);
  EXPECT_EQ(TerrainQueryGeoCircle(m_terrain, MathCircle{kNaN, 0, 50}, &geoset, &hash), 1u);
  EXPECT_EQ(geoset, nullptr);
}

TEST_F(TrnQueryTest, OneCellWithoutARecordGivesSixVerticesInOrder) {
  Make(1);
  SetHeights([](uint32_t x, uint32_t y) { return float(x * 10 + y); });
  Window(0, 0, 1, 1);
  const Vec2 c = At(5.5f, 7.5f);
  HandleRec* geoset = nullptr;
  uint32_t hash = 0;
  EXPECT_EQ(TerrainQueryGeoCircle(m_terrain, MathCircle{c.x, c.y, 10}, &geoset, &hash), 1u);
  ASSERT_EQ(GeoList().Count(), 6u);
  const uint32_t order[6][2] = {{5, 7}, {6, 7}, {5, 8}, {6, 8}, {6, 7}, {5, 8}};
  for (unsigned i = 0; i < 6; ++i) {
    const Vec2 p = At(float(order[i][0]), float(order[i][1]));
    EXPECT_EQ(GeoList()[i].x, p.x) << i;
    EXPECT_EQ(GeoList()[i].y, p.y) << i;
    EXPECT_EQ(GeoList()[i].z, H(order[i][0], order[i][1])) << i;
  }
  // A quad over the same cell gives the same six; the hash is the same, so
  // the geoset stays.
  const Vec2 quad[4] = {{c.x - 10, c.y + 10}, {c.x + 10, c.y + 10}, {c.x + 10, c.y - 10},
                        {c.x - 10, c.y - 10}};
  EXPECT_EQ(TerrainQueryGeoQuad(m_terrain, quad, &geoset, &hash), 0u);
  EXPECT_EQ(GeoList().Count(), 6u);
  HandleClose(geoset);
}

TEST_F(TrnQueryTest, QuadOverARecordCollectsTheTrianglesItMeets) {
  Make(1);
  SetHeights([](uint32_t, uint32_t) { return 0.0f; });
  HandChunk(0, 0, true);
  Window(0, 0, 1, 1);
  // A clockwise quad (y up) over cells 2..3 x 2..3, inside their squares.
  const Vec2 a = At(2.2f, 2.2f), b = At(3.8f, 3.8f);
  const Vec2 quad[4] = {{a.x, a.y}, {b.x, a.y}, {b.x, b.y}, {a.x, b.y}};
  HandleRec* geoset = nullptr;
  uint32_t hash = 0;
  EXPECT_EQ(TerrainQueryGeoQuad(m_terrain, quad, &geoset, &hash), 1u);
  EXPECT_EQ(GeoList().Count(), 4u * 2 * 3);
  HandleClose(geoset);
}

TEST_F(TrnQueryTest, LargeRegionIsTruncatedAndLoggedOnce) {
  Make(4);
  SetHeights([](uint32_t, uint32_t) { return 0.0f; });
  Window(0, 0, 4, 4);
  TestLogCapture log;
  HandleRec* geoset = nullptr;
  uint32_t hash = 0;
  const Vec2 c = At(64, 64);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(TerrainQueryGeoCircle(m_terrain, MathCircle{c.x, c.y, 40 * XY_DIST}, &geoset, &hash),
              i == 0 ? 1u : 0u);
    EXPECT_EQ(GeoList().Count(), GEO_LIST_MAX_VERTICES);
  }
  ASSERT_NE(geoset, nullptr);
  unsigned lines = 0;
  for (const std::u16string& m : log.Messages())
    lines += m.find(u"Terrain geometry query truncated at 16383 vertices") != std::u16string::npos;
  EXPECT_EQ(lines, 1u);
  HandleClose(geoset);
}

TEST_F(TrnQueryTest, PointNormals) {
  Make(1);
  SetHeights([](uint32_t, uint32_t) { return 10.0f; });
  Vec3 n;
  TerrainQueryNormalPoint(m_terrain, At(4.3f, 7.1f), &n);
  EXPECT_NEAR(n.x, 0, 1e-6);
  EXPECT_NEAR(n.y, 0, 1e-6);
  EXPECT_NEAR(n.z, -1, 4e-3);  // the table root's precision
  // Cell (4, 7): h10 raised by 96, the rest level.
  H(5, 7) = 10 - 96;
  // fy < fx: the (h11, h01, h10) gradients: (0, 96 (h10 - h11), -9216).
  TerrainQueryNormalPoint(m_terrain, At(4.8f, 7.1f), &n);
  EXPECT_NEAR(n.x, 0, 1e-6);
  EXPECT_NEAR(n.y, -std::sqrt(0.5f), 4e-3);
  EXPECT_NEAR(n.z, -std::sqrt(0.5f), 4e-3);
  // Otherwise (h00, h10, h01): (96 (h10 - h00), 96 (h00 - h01), -9216).
  TerrainQueryNormalPoint(m_terrain, At(4.1f, 7.8f), &n);
  EXPECT_NEAR(n.x, -std::sqrt(0.5f), 4e-3);
  EXPECT_NEAR(n.y, 0, 1e-6);
  // Off the map: the nearest edge cell's normal, no assertion.
  H(32, 0) = 10 + 96;  // the top-right cell (31, 0): h10 lowered
  Vec3 edge;
  TerrainQueryNormalPoint(m_terrain, At(31.9f, 0.05f), &edge);
  for (const Vec2& off : {At(40, -5), At(32, 0), Vec2{m_terrain->mapRect[2] + 1e6f, 1e9f}}) {
    TerrainQueryNormalPoint(m_terrain, off, &n);
    EXPECT_NEAR(n.x, edge.x, 1e-6);
    EXPECT_NEAR(n.y, edge.y, 1e-6);
  }
  EXPECT_GT(edge.y, 0.5f);
  TerrainQueryNormalPoint(m_terrain, Vec2{kNaN, 0}, &n);
  EXPECT_EQ(n.z, -1.0f);
}

TEST_F(TrnQueryTest, AreaNormals) {
  Make(1);
  // A plane rising toward -x: every sample normal tilts toward +x.
  SetHeights([](uint32_t x, uint32_t) { return float(x) * 48; });
  Vec3 n;
  const Vec2 c = At(16, 16);
  TerrainQueryNormalArea(m_terrain, MathCircle{c.x, c.y, 500}, &n);
  const float want = 1.0f / std::sqrt(1.0f + 0.25f);  // (0.5, 0, -1) normalised
  EXPECT_NEAR(n.x, 0.5f * want, 2e-3);
  EXPECT_NEAR(n.y, 0, 1e-5);
  EXPECT_NEAR(n.z, -want, 2e-3);
  // Below 96: the point normal.
  Vec3 point;
  TerrainQueryNormalPoint(m_terrain, c, &point);
  TerrainQueryNormalArea(m_terrain, MathCircle{c.x, c.y, 40}, &n);
  EXPECT_EQ(n.x, point.x);
  EXPECT_EQ(n.z, point.z);
  // Wholly off the map, or hostile: up.
  for (const MathCircle& off : {MathCircle{-1e6f, 0, 500}, MathCircle{kNaN, 0, 500},
                                MathCircle{c.x, c.y, -500}}) {
    TerrainQueryNormalArea(m_terrain, off, &n);
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.z, -1.0f);
  }
}

// --- basic queries

TEST_F(TrnQueryTest, WorldRectToVertexRect) {
  Make(2, 0, -3072.0f, -3072.0f);
  const float x0 = m_terrain->mapRect[0];
  const float top = m_terrain->mapRect[3];
  const float world[4] = {x0 + 960, top - 1920, x0 + 1920, top - 960};
  MsGridRect rect;
  uint32_t centre[2], size[2];
  ASSERT_TRUE(TerrainWorldRectToVertexRect(m_terrain, world, 1, &rect, centre, size));
  EXPECT_EQ(rect.x0, 10u);
  EXPECT_EQ(rect.x1, 21u);
  EXPECT_EQ(rect.y0, 10u);
  EXPECT_EQ(rect.y1, 21u);
  EXPECT_EQ(size[0], 11u);
  EXPECT_EQ(centre[0], 15u);
  ASSERT_TRUE(TerrainWorldRectToVertexRect(m_terrain, world, 8, &rect, nullptr, nullptr));
  EXPECT_EQ(rect.x0, 8u);
  EXPECT_EQ(rect.x1, 24u);
  // Limited to dims at the far edge.
  const float far[4] = {x0 + 6000, top - 6100, x0 + 6144, top - 6000};
  ASSERT_TRUE(TerrainWorldRectToVertexRect(m_terrain, far, 16, &rect, centre, nullptr));
  EXPECT_EQ(rect.x1, 64u);
  EXPECT_EQ(rect.y1, 64u);
  // Wholly outside, inverted or not numbers: false with an empty rectangle.
  const float outside[][4] = {{x0 - 5000, top - 100, x0 - 4000, top}, {x0 + 10, top + 500, x0 + 20, top + 900},
                              {x0 + 20, top - 100, x0 + 10, top}, {kNaN, top - 100, x0 + 10, top},
                              {-1e30f, -1e30f, 1e30f, 1e30f}};
  for (const auto& o : outside) {
    rect = {9, 9, 9, 9};
    EXPECT_FALSE(TerrainWorldRectToVertexRect(m_terrain, o, 1, &rect, centre, size));
    EXPECT_EQ(rect.x1, 0u);
  }
  // Partly off the map: the centre is taken at the edge.
  const float partly[4] = {x0 - 1000, top - 200, x0 + 100, top - 100};
  ASSERT_TRUE(TerrainWorldRectToVertexRect(m_terrain, partly, 1, &rect, centre, size));
  EXPECT_EQ(rect.x0, 0u);
  EXPECT_EQ(centre[0], 0u);
  TerrainGetVertexBounds(m_terrain, &rect);
  EXPECT_EQ(rect.x1, 65u);
  EXPECT_EQ(rect.y1, 65u);
}

TEST_F(TrnQueryTest, SampleAtAndElementSizes) {
  Make(1);
  uint32_t x = 9, y = 9;
  const float x0 = m_terrain->mapRect[0], top = m_terrain->mapRect[3];
  EXPECT_TRUE(TerrainGetSampleAt(m_terrain, Vec2{x0 - 40, top - 200}, &x, &y));
  EXPECT_EQ(x, 0u);
  EXPECT_EQ(y, 2u);
  EXPECT_FALSE(TerrainGetSampleAt(m_terrain, Vec2{x0 - 50, top - 200}, &x, &y));
  EXPECT_TRUE(TerrainGetSampleAt(m_terrain, Vec2{x0 + kSide + 47, top - kSide - 47}, &x, &y));
  EXPECT_EQ(x, 32u);
  EXPECT_EQ(y, 32u);
  EXPECT_FALSE(TerrainGetSampleAt(m_terrain, Vec2{x0 + kSide + 48, top}, &x, &y));
  EXPECT_FALSE(TerrainGetSampleAt(m_terrain, Vec2{kNaN, top}, &x, &y));
  Vec2 size;
  TerrainGetElementSize(m_terrain, 0, &size);
  EXPECT_EQ(size.x, 3072.0f);
  TerrainGetElementSize(m_terrain, 1, &size);
  EXPECT_EQ(size.y, 96.0f);
}

TEST(TrnQueryDeathTest, ElementTwoIsFatal) {
  Vec2 size;
  EXPECT_DEATH(TerrainGetElementSize(nullptr, 2, &size), "");
}

// A light map of three levels whose alpha is 255 on `unlitLevel` only.
HandleRec* LightMap(unsigned unlitLevel) {
  void** image = ImgMemAlloc(GR_FORMAT_ARGB8888, {16, 16}, 3, nullptr);
  for (unsigned level = 0; level < 3; ++level) {
    const uint32_t side = 16u >> level;
    auto* p = static_cast<uint32_t*>(image[level]);
    for (uint32_t i = 0; i < side * side; ++i) p[i] = level == unlitLevel ? 0xFF000000u : 0x10000000u;
  }
  return GrTextureCreate(image, GR_FORMAT_ARGB8888, {16, 16}, 3, GR_TEXTURE_TRANSFER_OWNERSHIP);
}

TEST_F(TrnQueryTest, UnlitPointsReadTheRightMip) {
  Make(2);
  SetHeights([](uint32_t, uint32_t) { return 0.0f; });
  const Vec2 p = At(40.5f, 10.5f);  // chunk (1, 0)
  EXPECT_FALSE(TerrainIsPointUnlit(m_terrain, p));  // no record
  CChunk* chunk = HandChunk(1, 0, false);
  EXPECT_FALSE(TerrainIsPointUnlit(m_terrain, p));  // no light map
  const struct {
    int32_t level;
    unsigned mip;
  } cases[] = {{0, 2}, {1, 1}, {3, 0}};
  for (const auto& c : cases) {
    for (unsigned unlit = 0; unlit < 3; ++unlit) {
      HandleRec* texture = LightMap(unlit);
      ChunkSetLightMap(chunk, texture);
      HandleClose(texture);
      chunk->texLevelBuilt = c.level;
      EXPECT_EQ(TerrainIsPointUnlit(m_terrain, p), unlit == c.mip) << c.level << " " << unlit;
    }
  }
  // Level 0 now reads mip 2, which is unlit in the last map set.
  chunk->texLevelBuilt = 0;
  HandleRec* texture = LightMap(2);
  ChunkSetLightMap(chunk, texture);
  HandleClose(texture);
  CChunk* corner = HandChunk(1, 1, false);
  ChunkSetLightMap(corner, chunk->handles[CHUNK_HANDLE_LIGHT_MAP]);
  corner->texLevelBuilt = 0;
  const float* r = m_terrain->mapRect;
  // The right edge is not tested; just left of it, and on the bottom edge,
  // the last chunk column and row answer.
  EXPECT_FALSE(TerrainIsPointUnlit(m_terrain, Vec2{r[2], p.y}));
  EXPECT_TRUE(TerrainIsPointUnlit(m_terrain, Vec2{std::nextafter(r[2], 0.0f), p.y}));
  EXPECT_TRUE(TerrainIsPointUnlit(m_terrain, Vec2{r[2] - 0.01f, r[1]}));
  EXPECT_FALSE(TerrainIsPointUnlit(m_terrain, Vec2{kNaN, p.y}));
}

}  // namespace
}  // namespace ITerrain
