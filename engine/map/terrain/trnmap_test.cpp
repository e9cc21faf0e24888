// The terrain preferences and the terrain map.
#include "engine/map/terrain/trnmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "base/rtl/endian.h"
#include "engine/map/terrain/trnshadowcodec.h"
#include "testing/testdir.h"

namespace {

using namespace ITerrain;

// A terrain map on its own, without a CTerrain around it. The destructor frees the grids even when
// a failed ASSERT leaves the test early.
struct MapFixture {
  explicit MapFixture(uint32_t w, uint32_t h) {
    const uint32_t dims[2] = {w, h};
    TerrainMapInit(&map, dims);
  }
  ~MapFixture() { TerrainMapDestroy(&map); }
  CTerrainMap map;
};

// dims.x x dims.y values in chunk order; value(x, y) per sample.
template <class T, class F>
std::vector<uint8_t> ChunkOrder(uint32_t w, uint32_t h, F value) {
  // Tiles follow each other row by row, and each holds 32 rows of 32 samples: at a width of 64,
  // sample (0, 1) is entry 32 and sample (32, 0) is entry 1024. Both sides must be multiples of
  // 32, as the tile loops drop any remainder.
  std::vector<uint8_t> out;
  for (uint32_t ty = 0; ty < h / 32; ++ty)
    for (uint32_t tx = 0; tx < w / 32; ++tx)
      for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
          const T v = value(tx * 32 + x, ty * 32 + y);
          const size_t at = out.size();
          out.resize(at + sizeof(T));
          memcpy(out.data() + at, &v, sizeof(T));
        }
  return out;
}

TEST(TrnPrefs, RangesAndOtherTypes) {
  for (int value = 0; value < 4; ++value) {
    TerrainSetPref(TERRAIN_PREF_REFLECTIONS, value);
    EXPECT_EQ(TerrainGetPref(TERRAIN_PREF_REFLECTIONS), value);
  }
  for (int value = 0; value < 5; ++value) {
    TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, value);
    EXPECT_EQ(TerrainGetPref(TERRAIN_PREF_TEX_QUALITY), value);
  }
  // An unknown type must change nothing, so both preferences still hold the last values of the
  // loops above, 3 and 4.
  TerrainSetPref(3, 0);
  EXPECT_EQ(TerrainGetPref(TERRAIN_PREF_REFLECTIONS), 3);
  EXPECT_EQ(TerrainGetPref(TERRAIN_PREF_TEX_QUALITY), 4);
  // The preferences are shared by the whole process, so the defaults are put back for the tests
  // that run after this one.
  TerrainSetPref(TERRAIN_PREF_REFLECTIONS, 1);
  TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, 2);
}

TEST(TrnPrefsDeath, OutOfRangeIsFatal) {
  // 4 and 5 are the first values past each range; the largest valid ones, 3 and 4, are stored in
  // the test above.
  EXPECT_ASSERTS(TerrainSetPref(TERRAIN_PREF_REFLECTIONS, 4),
                 "s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM");
  EXPECT_ASSERTS(TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, 5),
                 "s_prefs.texQuality < MAP_PREF_TEX_QUALITY_TERM");
  EXPECT_ASSERTS(TerrainGetPref(3), "No valid case for switch variable '\"Invalid pref\"'");
}

TEST(TrnMap, TileTableOf64By64) {
  MapFixture f(64, 64);
  const CTiledGrid<float>& g = f.map.heights;
  // Two inner tiles and one fringe tile per row, and the same per column, make 3 x 3.
  ASSERT_EQ(g.TilesPerRow(), 3u);
  ASSERT_EQ(g.TileCount(), 9u);
  const float* base = g.Tile(0, 0);
  // Four inner tiles in tile order, then one right-fringe block, then one
  // bottom-fringe block, all in one allocation.
  EXPECT_EQ(g.Tile(1, 0), base + 1024);
  EXPECT_EQ(g.Tile(0, 1), base + 2048);
  EXPECT_EQ(g.Tile(1, 1), base + 3072);
  // The right fringe begins after the four inner tiles, at 4 * 1024 = 4096.
  EXPECT_EQ(g.Tile(2, 0), base + 4096);
  EXPECT_EQ(g.Tile(2, 1), base + 4097);  // the next cell column of the same block
  // The bottom fringe follows the right one's block, at 4096 + 1024 = 5120. Each of its tiles uses
  // one row of 32 cells, so the next tile starts 32 further on and the corner 64 further on.
  EXPECT_EQ(g.Tile(0, 2), base + 5120);
  EXPECT_EQ(g.Tile(1, 2), base + 5120 + 32);
  EXPECT_EQ(g.Tile(2, 2), base + 5120 + 64);
}

TEST(TrnMap, PageGridReadFillsFringes) {
  MapFixture f(64, 32);
  const uint32_t dims[2] = {64, 32};
  // x stays below 100, so x + 100 * y differs for every sample and a misplaced one shows.
  auto bytes = ChunkOrder<float>(64, 32, [](uint32_t x, uint32_t y) { return float(x + 100 * y); });
  // A spare byte behind the grid shows that the read stops at its own end and does not run on to
  // the end of the data.
  bytes.push_back(7);
  const uint8_t* cursor = bytes.data();
  ASSERT_TRUE(PageGridReadFloats(&f.map.heights, dims, &cursor, bytes.data() + bytes.size()));
  EXPECT_EQ(cursor, bytes.data() + bytes.size() - 1);
  // Includes the extra column and row, where the nearest inner sample is expected: the corner (64,
  // 32) repeats (63, 31), which is 63 + 3100 = 3163.
  for (uint32_t y = 0; y <= 32; ++y)
    for (uint32_t x = 0; x <= 64; ++x)
      ASSERT_EQ(f.map.heights.At(x, y), float((x < 64 ? x : 63) + 100 * (y < 32 ? y : 31)))
          << x << "," << y;
  // One byte short.
  cursor = bytes.data();
  // The spare byte counts too, so taking off two leaves 8191 of the 8192 bytes needed.
  EXPECT_FALSE(PageGridReadFloats(&f.map.heights, dims, &cursor, bytes.data() + bytes.size() - 2));
  EXPECT_EQ(cursor, bytes.data());
}

TEST(TrnMap, PageGridReadFloatsRefusesBadAltitudes) {
  const uint32_t dims[2] = {32, 32};
  // The limit is inclusive on both sides. 1048577 is exactly representable as a float, so it tests
  // the first whole number beyond it.
  struct Case {
    float value;
    bool ok;
  } cases[] = {{1048576.0f, true},
               {-1048576.0f, true},
               {1048577.0f, false},
               {-1048577.0f, false},
               {std::numeric_limits<float>::quiet_NaN(), false},
               {std::numeric_limits<float>::infinity(), false}};
  for (const Case& c : cases) {
    MapFixture f(32, 32);
    // The tested value sits in the tile's last row, at entry 31 * 32 + 5 = 997 of 1024, so a check
    // that stops early would pass it.
    auto bytes = ChunkOrder<float>(32, 32, [&](uint32_t x, uint32_t y) {
      return x == 5 && y == 31 ? c.value : 1.0f;
    });
    const uint8_t* cursor = bytes.data();
    EXPECT_EQ(PageGridReadFloats(&f.map.heights, dims, &cursor, bytes.data() + bytes.size()), c.ok)
        << c.value;
  }
}

TEST(TrnMap, VariationMapFromTileOrder) {
  MapFixture f(64, 32);
  // Tile 0's rows hold bytes 0..255, tile 1's 256.. (mod 256): rows of 8 bytes.
  std::vector<uint8_t> bytes(64 / 4 * 32);
  // 7 is odd, so the 256 bytes of a tile all differ and a run copied to the wrong row shows.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
  const uint8_t* cursor = bytes.data();
  ASSERT_TRUE(VariationMapRead(&f.map, &cursor, bytes.data() + bytes.size()));
  for (unsigned row = 0; row < 32; ++row)
    for (unsigned col = 0; col < 16; ++col) {
      // Maps a byte of the row-major result back to its place in the data: row 2, column 10 lies
      // in tile 1, at 256 + 2 * 8 + 2 = 274.
      const size_t tile = col / 8, source = tile * 256 + row * 8 + col % 8;
      ASSERT_EQ(f.map.variation[row * 16 + col], uint8_t(source * 7));
    }
  cursor = bytes.data();
  // One byte less than the 512 needed must be refused.
  EXPECT_FALSE(VariationMapRead(&f.map, &cursor, bytes.data() + bytes.size() - 1));
}

TEST(TrnMap, RangesAreTheExtremesOfEachChunksSamples) {
  // Random heights over 3 x 2 chunks, against a sample-by-sample scan of each
  // chunk's 33 x 33 samples (its own tile, the right and lower neighbours,
  // the fringes).
  MapFixture f(96, 64);
  // A fixed seed gives the same heights on every run, so a failure can be repeated.
  uint32_t seed = 12345;
  // The fringe gets heights of its own, not copies of its neighbours, so a range that skipped it
  // could differ from the scan.
  for (uint32_t y = 0; y <= 64; ++y)
    for (uint32_t x = 0; x <= 96; ++x) {
      seed = seed * 1103515245u + 12345u;
      // The shift drops the generator's low bits, which repeat after short periods. The heights
      // fall between 0 and about 14286.
      f.map.heights.At(x, y) = float(int32_t(seed >> 8) % 100000) / 7.0f;
    }
  TerrainMapUpdateAllRanges(&f.map);
  for (uint32_t cy = 0; cy < 2; ++cy)
    for (uint32_t cx = 0; cx < 3; ++cx) {
      float lo = f.map.heights.At(32 * cx, 32 * cy), hi = lo;
      for (uint32_t y = 32 * cy; y <= 32 * cy + 32; ++y)
        for (uint32_t x = 32 * cx; x <= 32 * cx + 32; ++x) {
          lo = std::min(lo, f.map.heights.At(x, y));
          hi = std::max(hi, f.map.heights.At(x, y));
        }
      const TerrainHeightRange& range = f.map.ranges[cy * 3 + cx];
      EXPECT_EQ(range.minHeight, lo) << cx << "," << cy;
      EXPECT_EQ(range.maxHeight, hi) << cx << "," << cy;
    }
}

TEST(TrnMap, RangesCoverTheFringeSamples) {
  MapFixture f(64, 64);
  for (uint32_t y = 0; y <= 64; ++y)
    for (uint32_t x = 0; x <= 64; ++x) f.map.heights.At(x, y) = 0.0f;
  f.map.heights.At(32, 10) = -500.0f;  // chunk (0, 0)'s right edge, chunk (1, 0)'s left
  f.map.heights.At(64, 64) = 700.0f;   // the corner sample, chunk (1, 1) only
  TerrainMapUpdateAllRanges(&f.map);
  const float rect[4] = {1000.0f, 2000.0f, 1000.0f + 6144.0f, 2000.0f + 6144.0f};
  const uint32_t c00[2] = {0, 0}, c10[2] = {1, 0}, c11[2] = {1, 1}, c01[2] = {0, 1};
  EXPECT_EQ(TerrainMapGetChunkBounds(f.map, rect, c00).minHeight, -500.0f);
  EXPECT_EQ(TerrainMapGetChunkBounds(f.map, rect, c10).minHeight, -500.0f);
  // Chunk (0, 1) covers sample rows 32 to 64, so the low sample in row 10 must not reach it.
  EXPECT_EQ(TerrainMapGetChunkBounds(f.map, rect, c01).minHeight, 0.0f);
  const TerrainChunkBounds b = TerrainMapGetChunkBounds(f.map, rect, c11);
  EXPECT_EQ(b.maxHeight, 700.0f);
  EXPECT_EQ(b.x0, 1000.0f + 3072.0f);
  EXPECT_EQ(b.x1, 1000.0f + 6144.0f);
  // Rows count down from the top edge at 8144, so the lower chunk's y1 is 5072 and its y0 is the
  // bottom edge of the map.
  EXPECT_EQ(b.y1, 8144.0f - 3072.0f);
  EXPECT_EQ(b.y0, 2000.0f);
}

TEST(TrnShadowStore, BlankDecodesClearAndRoundTrips) {
  CShadowStore store;
  const uint32_t chunkDims[2] = {2, 1};
  ShadowStoreInit(&store, chunkDims);
  ShadowStoreSetBlank(&store);
  // Filled with set bits so that a byte the decoder leaves untouched fails the comparison with 0.
  std::vector<uint8_t> image(SHADOW_SIDE * SHADOW_STRIDE, 0xAA);
  // The second chunk is decoded, which works only if its record points at the shared image too.
  const uint32_t coord[2] = {1, 0};
  ASSERT_TRUE(ShadowStoreDecode(store, coord, image.data()));
  for (uint8_t b : image) ASSERT_EQ(b, 0);
  // A mark in the second chunk's mask shows that each mask is written and read back at its own
  // chunk's place.
  store.masks[SHADOW_MASK_BYTES + 3] = 9;
  TArray<uint8_t> written;
  ShadowStoreWrite(store, &written);
  // Both chunks are written in full although they share their coded bytes: 2 * (4 + 544 + 128) =
  // 1352.
  ASSERT_EQ(written.Count(), 2 * (4 + SHADOW_SIDE * 2 + SHADOW_MASK_BYTES));
  CShadowStore back;
  ShadowStoreInit(&back, chunkDims);
  const uint8_t* cursor = written.Data();
  ASSERT_TRUE(ShadowStoreRead(&back, &cursor, written.Data() + written.Count()));
  EXPECT_EQ(cursor, written.Data() + written.Count());
  EXPECT_EQ(back.masks[SHADOW_MASK_BYTES + 3], 9);
  TArray<uint8_t> again;
  // After the read each chunk has its own copy of the coded bytes, and writing them must still
  // give identical output.
  ShadowStoreWrite(back, &again);
  ASSERT_EQ(again.Count(), written.Count());
  EXPECT_EQ(memcmp(again.Data(), written.Data(), written.Count()), 0);
}

TEST(TrnShadowStore, ReadTakesOneAllocationOfTheCodedBytes) {
  // 41 x 39 chunks of 544 coded bytes each: appended record by record, the
  // data grew by about one record at a time and was copied at each step.
  const uint32_t chunkDims[2] = {41, 39};
  CShadowStore store;
  ShadowStoreInit(&store, chunkDims);
  ShadowStoreSetBlank(&store);
  TArray<uint8_t> written{0x20000};
  ShadowStoreWrite(store, &written);
  CShadowStore back;
  ShadowStoreInit(&back, chunkDims);
  const uint8_t* cursor = written.Data();
  ASSERT_TRUE(ShadowStoreRead(&back, &cursor, written.Data() + written.Count()));
  EXPECT_EQ(back.data.Count(), 1599u * 2 * SHADOW_SIDE);
  // Equal capacity and count show that the data was reserved once at its exact size, 1599 * 544 =
  // 869856 bytes, and did not grow during the appends.
  EXPECT_EQ(back.data.Alloc(), back.data.Count());
  EXPECT_EQ(back.records[1598].offset, 1598u * 2 * SHADOW_SIDE);
}

TEST(TrnShadowStore, CountsPastTheSectionFail) {
  const uint32_t chunkDims[2] = {1, 1};
  // The data is 132 bytes with room for no coded bytes, so 1 is the smallest count that fails. In
  // 32 bits 0xFFFFFF80 + 132 would wrap to 4 and 0xFFFFFFFF + 132 to 131, and both would seem to
  // fit; the 64-bit sum refuses them.
  for (uint32_t count : {1u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF80u}) {
    std::vector<uint8_t> bytes(4 + SHADOW_MASK_BYTES, 0);
    StoreU32(bytes.data(), count);
    CShadowStore store;
    ShadowStoreInit(&store, chunkDims);
    const uint8_t* cursor = bytes.data();
    EXPECT_FALSE(ShadowStoreRead(&store, &cursor, bytes.data() + bytes.size())) << count;
    EXPECT_EQ(store.data.Count(), 0u);
  }
  // A count of zero fits the 132 bytes exactly and is accepted, as reading does not decode the
  // image.
  std::vector<uint8_t> exact(4 + SHADOW_MASK_BYTES, 0);
  CShadowStore store;
  ShadowStoreInit(&store, chunkDims);
  const uint8_t* cursor = exact.data();
  EXPECT_TRUE(ShadowStoreRead(&store, &cursor, exact.data() + exact.size()));
}

TEST(TrnMapDeath, TileIdPastTheTablesIsFatal) {
  const float rect[4] = {0.0f, 0.0f, 32 * 96.0f, 32 * 96.0f};
  CTerrain* terrain = TerrainCreate(rect, 0);
  // The new terrain's tables have no entry 1, so looking this sample up must stop at the
  // assertion.
  terrain->mapMgr.tiles.At(1, 1) = 1;
  EXPECT_ASSERTS(TerrainGetTileValue(terrain, 1, 1), "tileId < terrain->mapMgr.GetTileCount()");
  TerrainDestroy(terrain);
}

// Owns a whole terrain for one test. Sizes are in world units at 96 per sample, so the default is
// 64 x 64 samples.
struct TerrainFixture {
  explicit TerrainFixture(float w = 64 * 96.0f, float h = 64 * 96.0f) : terrain(*Create(w, h)) {}
  ~TerrainFixture() { TerrainDestroy(&terrain); }
  static CTerrain* Create(float w, float h) {
    const float rect[4] = {0.0f, 0.0f, w, h};
    return TerrainCreate(rect, 0);
  }
  CTerrain& terrain;
};

TEST(TrnMap, CopyHeightsFromTheTopEdge) {
  TerrainFixture f(64 * 96.0f, 32 * 96.0f);
  // Fills the extra column and row as well, so a copy that wrongly included them would shift the
  // values checked below.
  for (uint32_t y = 0; y <= 32; ++y)
    for (uint32_t x = 0; x <= 64; ++x) f.terrain.mapMgr.heights.At(x, y) = float(x + 1000 * y);
  TArray<float> heights;
  uint32_t dims[2] = {};
  TerrainCopyHeights(&f.terrain, dims, &heights);
  ASSERT_EQ(dims[0], 64u);
  ASSERT_EQ(dims[1], 32u);
  ASSERT_EQ(heights.Count(), 64u * 32u);
  EXPECT_EQ(heights[0], 0.0f);
  EXPECT_EQ(heights[63], 63.0f);
  // Entry 64 starts the second row. With the extra column copied it would be 64 instead of 1000.
  EXPECT_EQ(heights[64], 1000.0f);
  EXPECT_EQ(heights[64 * 32 - 1], 63.0f + 31000.0f);
}

TEST(TrnMap, HeightIteratorCrossesATileEdgeIntoTheFringe) {
  TerrainFixture f;
  for (uint32_t x = 0; x <= 64; ++x) f.terrain.mapMgr.heights.At(x, 3) = float(x);
  ChunkGridIter iter;
  // The rectangle is half open, so it covers columns 30 to 64 of row 3: two samples in the first
  // tile, 32 in the second and one in the fringe, 35 in all.
  TerrainHeightIterInit(&iter, &f.terrain, {30, 3, 65, 4});
  std::vector<float> seen;
  // The iterator stands on the first cell after its initialisation, so the cell is read before the
  // first step.
  do seen.push_back(*iter.cell);
  while (TileGridIterNext(&iter));
  ASSERT_EQ(seen.size(), 35u);
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], float(30 + i));
}

TEST(TrnMap, TileValuesAndTheirChecks) {
  TerrainFixture f;
  const uint32_t values[3] = {5, 6, 7};
  const uint8_t bytes[3] = {1, 2, 3};
  // Both tables get three entries, because the lookup checks the id against the tile count as well
  // as the value table.
  TerrainMapSetTileValues(&f.terrain.mapMgr, 3, values);
  TerrainMapSetTileBytes(&f.terrain.mapMgr, 3, bytes);
  // Uses the fringe corner, the largest coordinates the lookup accepts; id 2 selects the third
  // value, 7.
  f.terrain.mapMgr.tiles.At(64, 64) = 2;
  EXPECT_EQ(TerrainGetTileValue(&f.terrain, 64, 64), 7u);
  EXPECT_EQ(TerrainGetTileValue(&f.terrain, 0, 0), 5u);
  unsigned count = 0;
  EXPECT_EQ(TerrainGetTileValues(&f.terrain, &count)[1], 6u);
  EXPECT_EQ(count, 3u);
  EXPECT_FALSE(f.terrain.mapMgr.showBorders);
  TerrainToggleBorders(&f.terrain);
  EXPECT_TRUE(f.terrain.mapMgr.showBorders);
}

}  // namespace
