// The light intensity of the terrain samples.
#include "engine/map/terrain/trnintensity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "testing/testdir.h"

namespace {

using namespace ITerrain;

Vec3 Sun(float elevation) { return {std::cos(elevation), 0.0f, std::sin(elevation)}; }
const float kDeg40 = 0.6981317f;
const float kDeg90 = 1.5707964f;

TEST(TrnIntensity, SampleIntensity) {
  EXPECT_EQ(SampleIntensity(7, 7, 7, 7, 7, Sun(kDeg40)), 251);
  EXPECT_EQ(SampleIntensity(7, 7, 7, 7, 7, Sun(kDeg90)), 255);
  EXPECT_EQ(SampleIntensity(0, 0, 0, 0, 0, {0.0f, 0.0f, -1.0f}), 0);
  // z grows downward: the ground falls away towards +x, from the sun.
  EXPECT_EQ(SampleIntensity(0, -192, 0, 192, 0, Sun(kDeg40)), 0);
  // Facing the sun at 40 degrees: fully lit.
  EXPECT_EQ(SampleIntensity(0, 80.5f, 0, -80.5f, 0, Sun(kDeg40)), 255);
  // Each neighbour counts.
  const uint8_t flat = SampleIntensity(0, 0, 0, 0, 0, Sun(kDeg40));
  EXPECT_NE(SampleIntensity(60, 0, 0, 0, 0, Sun(kDeg40)), flat);
  EXPECT_NE(SampleIntensity(0, 60, 0, 0, 0, Sun(kDeg40)), flat);
  EXPECT_NE(SampleIntensity(0, 0, 0, 60, 0, Sun(kDeg40)), flat);
  EXPECT_NE(SampleIntensity(0, 0, 0, 0, 60, Sun(kDeg40)), flat);
}

// A terrain of w x h samples with heights from f (the fringe included).
struct ReliefFixture {
  template <class F>
  ReliefFixture(uint32_t w, uint32_t h, F f) : terrain(*Create(w, h)) {
    for (uint32_t y = 0; y <= h; ++y)
      for (uint32_t x = 0; x <= w; ++x) terrain.mapMgr.heights.At(x, y) = f(x, y);
  }
  // The heights inside dims in chunk order as bytes.
  std::vector<uint8_t> ChunkOrderHeights() const {
    std::vector<uint8_t> out;
    const uint32_t w = terrain.dims[0], h = terrain.dims[1];
    for (uint32_t ty = 0; ty < h / 32; ++ty)
      for (uint32_t tx = 0; tx < w / 32; ++tx)
        for (uint32_t y = 0; y < 32; ++y)
          for (uint32_t x = 0; x < 32; ++x) {
            const float v = terrain.mapMgr.heights.At(tx * 32 + x, ty * 32 + y);
            const size_t at = out.size();
            out.resize(at + 4);
            memcpy(out.data() + at, &v, 4);
          }
    return out;
  }
  ~ReliefFixture() { TerrainDestroy(&terrain); }
  static CTerrain* Create(uint32_t w, uint32_t h) {
    const float rect[4] = {0.0f, 0.0f, 96.0f * w, 96.0f * h};
    return TerrainCreate(rect, 0);
  }
  CTerrain& terrain;
};

float Bumpy(uint32_t x, uint32_t y) {
  return 150.0f * std::sin(float(x) * 0.37f) + 90.0f * std::cos(float(y) * 0.23f + float(x) * 0.05f);
}

// The bake's output for the fixture, as a grid of (x, y).
std::vector<uint8_t> Bake(const ReliefFixture& f, const Vec3& light, unsigned prefix = 0) {
  const std::vector<uint8_t> heights = f.ChunkOrderHeights();
  TArray<uint8_t> out;
  // Heights inside the output array, as the expansion hands them over.
  out.SetCount(prefix + unsigned(heights.size()));
  memcpy(out.Data() + prefix, heights.data(), heights.size());
  TerrainBakeIntensity(f.terrain.dims, light, out.Data() + prefix, &out);
  const uint32_t w = f.terrain.dims[0], h = f.terrain.dims[1];
  EXPECT_EQ(out.Count(), prefix + heights.size() + w * h);
  std::vector<uint8_t> grid(w * h);
  const uint8_t* in = out.Data() + prefix + heights.size();
  for (uint32_t ty = 0; ty < h / 32; ++ty)
    for (uint32_t tx = 0; tx < w / 32; ++tx)
      for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) grid[(ty * 32 + y) * w + tx * 32 + x] = *in++;
  return grid;
}

TEST(TrnIntensity, BakeUsesTheCentreOutsideTheGrid) {
  ReliefFixture f(64, 32, Bumpy);
  const Vec3 sun = Sun(kDeg40);
  const std::vector<uint8_t> grid = Bake(f, sun, 3);
  const auto h = [&](int x, int y) {
    x = x < 0 ? 0 : x;
    return f.terrain.mapMgr.heights.At(uint32_t(x), uint32_t(y));
  };
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      const float c = h(int(x), int(y));
      const uint8_t want =
          SampleIntensity(y ? h(int(x), int(y) - 1) : c, x ? h(int(x) - 1, int(y)) : c, c,
                          x < 63 ? h(int(x) + 1, int(y)) : c, y < 31 ? h(int(x), int(y) + 1) : c, sun);
      ASSERT_EQ(grid[y * 64 + x], want) << x << "," << y;
    }
}

TEST(TrnIntensityDeath, BakeWithASidewaysSunIsFatal) {
  ReliefFixture f(32, 32, Bumpy);
  const std::vector<uint8_t> heights = f.ChunkOrderHeights();
  TArray<uint8_t> out;
  EXPECT_ASSERTS(TerrainBakeIntensity(f.terrain.dims, {0.6f, 0.1f, 0.8f}, heights.data(), &out),
                 "lightDir.y == 0");
}

// Bumpy inside dims, the extra column and row copies of the last ones (as the
// import fills them).
float BumpyCopied(uint32_t x, uint32_t y) { return Bumpy(x < 96 ? x : 95, y < 96 ? y : 95); }

TEST(TrnIntensity, RelitRectangleEqualsAFreshBake) {
  ReliefFixture f(96, 96, BumpyCopied);
  const Vec3 sun = Sun(0.9f);
  TerrainRelightRect(&f.terrain, sun, {0, 0, 97, 97});
  // Change the heights of chunk (1, 1) and relight it with its ring.
  for (uint32_t y = 32; y <= 64; ++y)
    for (uint32_t x = 32; x <= 64; ++x) f.terrain.mapMgr.heights.At(x, y) += float(x * y % 37) * 9.0f;
  TerrainRelightRect(&f.terrain, sun, {31, 31, 66, 66});
  const std::vector<uint8_t> fresh = Bake(f, sun);
  for (uint32_t y = 0; y < 96; ++y)
    for (uint32_t x = 0; x < 96; ++x)
      ASSERT_EQ(f.terrain.mapMgr.intensity.At(x, y), fresh[y * 96 + x]) << x << "," << y;
}

TEST(TrnIntensity, RelightReadsNeighboursAcrossChunks) {
  ReliefFixture f(96, 96, [](uint32_t, uint32_t) { return 0.0f; });
  const Vec3 sun = Sun(kDeg40);
  // A middle chunk's edge samples read each neighbouring chunk.
  auto& h = f.terrain.mapMgr.heights;
  h.At(31, 40) = 200.0f;  // left of (32, 40)
  h.At(65, 41) = 200.0f;  // right of (64, 41)
  h.At(42, 31) = 200.0f;  // above (42, 32)
  h.At(43, 65) = 200.0f;  // below (43, 64)
  TerrainRelightRect(&f.terrain, sun, {32, 32, 65, 65});
  const auto& in = f.terrain.mapMgr.intensity;
  EXPECT_EQ(in.At(32, 40), SampleIntensity(0, 200, 0, 0, 0, sun));
  EXPECT_EQ(in.At(64, 41), SampleIntensity(0, 0, 0, 200, 0, sun));
  EXPECT_EQ(in.At(42, 32), SampleIntensity(200, 0, 0, 0, 0, sun));
  EXPECT_EQ(in.At(43, 64), SampleIntensity(0, 0, 0, 0, 200, sun));
  EXPECT_EQ(in.At(31, 40), 255);  // outside the rectangle: untouched
}

TEST(TrnIntensity, RelightUsesTheCentrePastTheLastColumnAndRow) {
  ReliefFixture f(64, 64, Bumpy);
  const Vec3 sun = Sun(kDeg40);
  // The last chunk, clamped to dims + 1.
  TerrainRelightRect(&f.terrain, sun, {32, 32, 200, 200});
  const auto& h = f.terrain.mapMgr.heights;
  const float c = h.At(64, 50);
  EXPECT_EQ(f.terrain.mapMgr.intensity.At(64, 50),
            SampleIntensity(h.At(64, 49), h.At(63, 50), c, c, h.At(64, 51), sun));
  const float d = h.At(64, 64);
  EXPECT_EQ(f.terrain.mapMgr.intensity.At(64, 64),
            SampleIntensity(h.At(64, 63), h.At(63, 64), d, d, d, sun));
  // And before column and row 0.
  TerrainRelightRect(&f.terrain, sun, {0, 0, 2, 2});
  const float e = h.At(0, 0);
  EXPECT_EQ(f.terrain.mapMgr.intensity.At(0, 0),
            SampleIntensity(e, e, e, h.At(1, 0), h.At(0, 1), sun));
}

}  // namespace
