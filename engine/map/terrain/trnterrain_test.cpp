// The terrain object: dims, the empty terrain, preferences, the scratch
// stacks and the quad index list.
#include "engine/map/terrain/trnterrain.h"

#include <gtest/gtest.h>

#include "engine/map/terrain/testlib/trntestlib_terrain.h"
#include "engine/map/terrain/trnmap.h"
#include "engine/map/terrain/trnsubrecords.h"
#include "testing/testdir.h"

namespace {

using namespace ITerrain;

TEST(TrnTerrain, AdjustDims) {
  struct Case {
    float width, height;
    // In order: a width of 0 takes the 64 default while 100 rows become 128; 4096 is accepted at
    // the limit; 31.6 rounds to 32 and needs no further padding.
    uint32_t x, y;
  } cases[] = {{0, 96 * 100, 64, 128}, {96 * 4096, 96 * 32, 4096, 32}, {96 * 31.6f, 96 * 64, 32, 64}};
  for (const Case& c : cases) {
    // An origin away from zero makes a mix-up between kept and moved edges show.
    const float rect[4] = {-500.0f, 1000.0f, -500.0f + c.width, 1000.0f + c.height};
    uint32_t dims[2];
    float adjusted[4];
    TerrainAdjustDims(rect, dims, adjusted);
    EXPECT_EQ(dims[0], c.x);
    EXPECT_EQ(dims[1], c.y);
    EXPECT_EQ(adjusted[0], rect[0]);
    EXPECT_EQ(adjusted[3], rect[3]);
    EXPECT_EQ(adjusted[2], rect[0] + 96.0f * float(c.x));
    EXPECT_EQ(adjusted[1], rect[3] - 96.0f * float(c.y));
  }
}

TEST(TrnTerrain, EmptyTerrain) {
  // 64 by 32 samples already fill whole chunks, so the rectangle is not padded and the chunk grid
  // is 2 by 1.
  const float rect[4] = {0.0f, 0.0f, 64 * 96.0f, 32 * 96.0f};
  CTerrain* terrain = TerrainCreate(rect, 0x20);
  ASSERT_TRUE(terrain);
  EXPECT_EQ(terrain->chunkDims[0], 2u);
  EXPECT_EQ(terrain->chunkDims[1], 1u);
  const CTerrainMap& map = terrain->mapMgr;
  // The bounds are inclusive to reach the extra row 32 and column 64, which TerrainCreate leaves
  // at 0.
  for (uint32_t y = 0; y <= 32; ++y)
    for (uint32_t x = 0; x <= 64; ++x)
      ASSERT_EQ(map.heights.At(x, y), x < 64 && y < 32 ? -100.0f : 0.0f) << x << "," << y;
  ASSERT_EQ(map.tileBytes.Count(), 1u);
  ASSERT_EQ(map.tileValues.Count(), 1u);
  EXPECT_EQ(map.tileBytes[0], 0);
  EXPECT_EQ(map.tileValues[0], 0u);
  EXPECT_EQ(map.intensity.At(10, 10), 255);
  EXPECT_EQ(TrnTest::TileNames(terrain), std::vector<std::u16string>{u"SolidWhite"});
  // The colour table follows the requested count of 0, although the tile table holds one record.
  EXPECT_EQ(terrain->texMgr.m_tileColors.Count(), 0u);
  EXPECT_EQ(terrain->texMgr.m_overbright, 1u);
  EXPECT_EQ(terrain->texMgr.m_shadowColor, 0u);
  EXPECT_EQ(terrain->texMgr.m_texQuality, TerrainGetPref(TERRAIN_PREF_TEX_QUALITY));
  uint8_t image[272 * 34];
  // The second of the two chunks, so the blank shadows are shown to cover more than chunk (0, 0).
  const uint32_t coord[2] = {1, 0};
  EXPECT_TRUE(ShadowStoreDecode(map.shadows, coord, image));
  TerrainDestroy(terrain);
}

TEST(TrnTerrain, ApplyingTheSameQualityTwiceDoesNothing) {
  const float rect[4] = {0.0f, 0.0f, 32 * 96.0f, 32 * 96.0f};
  CTerrain* terrain = TerrainCreate(rect, 0);
  // Taken after creation, so that only the invalidations made by TerrainApplyPrefs are counted.
  const uint32_t generation = terrain->updateMgr.generation;
  TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, 4);
  TerrainApplyPrefs(terrain);
  EXPECT_EQ(terrain->texMgr.m_texQuality, 4);
  // The window's invalidation starts a new generation.
  EXPECT_EQ(terrain->updateMgr.generation, generation + 1);
  EXPECT_TRUE(terrain->updateMgr.flags & UPDATE_FLAG_LOD_PENDING);
  // The stored quality is now 4, so this call must return before it invalidates anything.
  TerrainApplyPrefs(terrain);
  EXPECT_EQ(terrain->updateMgr.generation, generation + 1);
  // The preference is not part of the terrain and outlives it, so it is set to 2 for later tests.
  // The terrain itself keeps quality 4 until it is destroyed.
  TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, 2);
  TerrainDestroy(terrain);
}

TEST(TrnTerrain, QuadIndices) {
  uint16_t indices[1024 * 6];
  ChunkBuildQuadIndices(indices);
  const uint16_t first[6] = {0, 1, 2, 2, 1, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(indices[i], first[i]);
  // The last index of the last quad, 4095, shows that the list is filled to its end.
  EXPECT_EQ(indices[6 * 1023 + 5], 4 * 1023 + 3);
}

TEST(TrnTerrain, StacksAcquireAndRelease) {
  for (unsigned i = 0; i < TERRAIN_STACKS; ++i) TerrainStackAcquire(i);
  // Writing the final byte of the last slot checks that the full size is usable, not only the
  // start of the block.
  static_cast<uint8_t*>(TerrainStackGet(3))[TERRAIN_STACK_BYTES - 1] = 1;
  // Every slot has to be emptied again, as the slots are module-wide and a later acquire would
  // assert on a busy one.
  for (unsigned i = 0; i < TERRAIN_STACKS; ++i) TerrainStackRelease(i);
}

TEST(TrnTerrainDeath, MisuseIsFatal) {
  EXPECT_ASSERTS(
      {
        TerrainStackAcquire(1);
        TerrainStackAcquire(1);
      },
      "!s_stack[index]");
  EXPECT_ASSERTS(TerrainStackGet(2), "s_stack[index]");
  // Index 4 is the first one past the four slots.
  EXPECT_ASSERTS(TerrainStackAcquire(4), "index < arrsize(s_stack)");
  EXPECT_ASSERTS(TerrainDestroy(nullptr), "terrain");
  // A width of -96 fails the first extent check, before any sample count is computed.
  const float negative[4] = {0.0f, 0.0f, -96.0f, 96.0f};
  uint32_t dims[2];
  float adjusted[4];
  EXPECT_ASSERTS(TerrainAdjustDims(negative, dims, adjusted), "mapRect.x1 - mapRect.x0 >= 0");
  // One sample over the limit: 4097 fails the comparison made on the unrounded extent, so the
  // output arrays are not written.
  const float wide[4] = {0.0f, 0.0f, 96.0f * 4097, 96.0f};
  EXPECT_ASSERTS(TerrainAdjustDims(wide, dims, adjusted), "adjDims->x <= 4096");
}

}  // namespace
