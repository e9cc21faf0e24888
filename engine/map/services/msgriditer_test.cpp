// The tiled-grid iterators on the grids of a default terrain of 64 x 64
// samples (65 x 65 cells: a 3 x 3 tile table with four inner tiles, a shared
// right-fringe block and a bottom-fringe block): seeks at tile edges, in the
// fringes and past the table, and whole-rectangle walks through the map's
// forwarders.
#include "engine/map/services/msgriditer.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/map/mapapi.h"
#include "engine/map/mapservices.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/testlib/maptestlib.h"

namespace {

float Value(uint32_t x, uint32_t y) { return float(x * 1000 + y); }

class MsGridIterTest : public testing::Test {
 protected:
  void SetUp() override {
    const float rect[4] = {0, 0, 64 * 96, 64 * 96};
    m_terrain = TerrainCreate(rect, 0);
    for (uint32_t y = 0; y <= 64; ++y)
      for (uint32_t x = 0; x <= 64; ++x) {
        m_terrain->mapMgr.heights.At(x, y) = Value(x, y);
        m_terrain->mapMgr.tiles.At(x, y) = uint8_t(x + 3 * y);
      }
  }
  void TearDown() override { TerrainDestroy(m_terrain); }
  ITerrain::CTerrain* m_terrain = nullptr;
};

TEST_F(MsGridIterTest, SeeksAtEdgesInFringesAndPastTheTable) {
  ChunkGridIter it;
  TerrainHeightIterInit(&it, m_terrain, {0, 0, 65, 65});
  ASSERT_EQ(it.tileCount, 9u);
  struct Case {
    uint32_t x, y;      // seek
    uint32_t atX, atY;  // where it lands
    uint32_t run;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 32},     // first cell
      {31, 0, 31, 0, 1},    // last column of a tile
      {32, 31, 32, 31, 32}, // first column of the next tile, last row of its row
      {63, 63, 63, 63, 1},  // last inner cell
      {64, 0, 64, 0, 1},    // right fringe, first tile row
      {64, 40, 64, 40, 1},  // right fringe, second tile row (same block)
      {5, 64, 5, 64, 27},   // bottom fringe
      {40, 64, 40, 64, 24}, // bottom fringe, second tile column
      {64, 64, 64, 64, 1},  // the corner
      {96, 0, 0, 0, 32},    // past the table's row: tile 3 is the next row's first
      {0, 96, 0, 0, 32},    // past the table: restart at (0, 0)
      {100, 70, 0, 0, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    ChunkGridIterSeek(&it, c.x, c.y);
    if (c.x == 96 && c.y == 0) {
      // Column 96 is tile 3 of row 0, which the table holds as tile 0 of row 1.
      EXPECT_EQ(it.x, 96u);
      EXPECT_EQ(*it.cell, Value(0, 32));
      continue;
    }
    EXPECT_EQ(it.x, c.atX);
    EXPECT_EQ(it.y, c.atY);
    EXPECT_EQ(it.run, c.run);
    EXPECT_EQ(*it.cell, Value(c.atX, c.atY));
    EXPECT_EQ(*it.runEnd, Value(c.atX + c.run - 1, c.atY));
  }
}

TEST_F(MsGridIterTest, RunsEndAtTheRectangle) {
  ChunkGridIter it;
  TerrainHeightIterInit(&it, m_terrain, {10, 3, 20, 5});
  EXPECT_EQ(it.run, 10u);
  ChunkGridIterSeek(&it, 25, 4);  // past the rectangle's edge: one cell
  EXPECT_EQ(it.run, 1u);
  // The byte grid's run ends at its width.
  BlockGridIter bytes;
  TerrainTileIterInit(&bytes, m_terrain, {0, 0, 65, 65});
  bytes.width = 40;
  bytes.Seek(33, 2);
  EXPECT_EQ(bytes.run, 7u);
  EXPECT_EQ(*bytes.cell, uint8_t(33 + 6));
  bytes.Seek(64, 64);
  EXPECT_EQ(bytes.run, 1u);  // beyond the width: one cell
  EXPECT_EQ(*bytes.cell, uint8_t(64 + 192));
}

TEST_F(MsGridIterTest, WalksVisitEveryCellInRowOrder) {
  const MsGridRect rects[] = {{0, 0, 65, 65}, {30, 30, 65, 34}, {31, 62, 34, 65}, {7, 7, 8, 8}};
  for (const MsGridRect& r : rects) {
    SCOPED_TRACE(testing::Message() << r.x0 << "," << r.y0 << "," << r.x1 << "," << r.y1);
    std::vector<float> expected, heights;
    std::vector<uint8_t> expectedTiles, tiles;
    for (uint32_t y = r.y0; y < r.y1; ++y)
      for (uint32_t x = r.x0; x < r.x1; ++x) {
        expected.push_back(Value(x, y));
        expectedTiles.push_back(uint8_t(x + 3 * y));
      }
    ChunkGridIter it;
    for (TerrainHeightIterInit(&it, m_terrain, r); it.cell; TileGridIterNext(&it)) {
      EXPECT_EQ(Value(MsGridIterColumn(it), it.y), *it.cell);
      heights.push_back(*it.cell);
    }
    EXPECT_EQ(heights, expected);
    EXPECT_FALSE(TileGridIterNext(&it));
    BlockGridIter bt;
    for (TerrainTileIterInit(&bt, m_terrain, r); bt.cell; TileGridIterNext(&bt))
      tiles.push_back(*bt.cell);
    EXPECT_EQ(tiles, expectedTiles);
  }
  // An empty rectangle has no cell.
  ChunkGridIter it;
  TerrainHeightIterInit(&it, m_terrain, {3, 3, 3, 9});
  EXPECT_EQ(it.cell, nullptr);
  EXPECT_FALSE(TileGridIterNext(&it));
}

TEST(MsGridIterDeathTest, RectanglesPastTheGridAreFatal) {
  const float rect[4] = {0, 0, 32 * 96, 32 * 96};
  ITerrain::CTerrain* terrain = TerrainCreate(rect, 0);
  ChunkGridIter it;
  EXPECT_DEATH(TerrainHeightIterInit(&it, terrain, {0, 0, 34, 2}), "");
  EXPECT_DEATH(TerrainHeightIterInit(&it, terrain, {0, 5, 2, 4}), "");
  TerrainDestroy(terrain);
}

TEST(MapServices, ForwardersReadTheCurrentTerrain) {
  MapTestFakesReset();
  ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
  ITerrain::CTerrain* terrain = MapGetCurrent()->terrain;
  ASSERT_NE(terrain, nullptr);
  terrain->mapMgr.heights.At(1, 2) = 1234.0f;
  terrain->mapMgr.tiles.At(3, 4) = 5;
  ChunkGridIter it;
  MapTerrainIterInit(&it, {1, 2, 3, 3});
  EXPECT_EQ(*it.cell, 1234.0f);
  BlockGridIter bt;
  MapTileIterInit(&bt, {3, 4, 4, 5});
  EXPECT_EQ(*bt.cell, 5);
  unsigned count = 0;
  // The empty map's terrain has the solid tile only, which has no colour.
  MapGetTileColors(&count);
  EXPECT_EQ(count, 0u);
  MapDestroy();
}

// The default map's terrain: 64 x 64 samples from (-3072, 3072), rows toward
// smaller y.
TEST(MapServices, VertexRectanglesOfTheCurrentTerrain) {
  MapTestFakesReset();
  ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
  MsGridRect bounds = {};
  MapGetTerrainVertexBounds(&bounds);
  EXPECT_EQ(bounds.x0, 0u);
  EXPECT_EQ(bounds.y0, 0u);
  EXPECT_EQ(bounds.x1, 65u);
  EXPECT_EQ(bounds.y1, 65u);
  // Samples 10..20 on both axes.
  const float world[4] = {-3072 + 960, 3072 - 1920, -3072 + 1920, 3072 - 960};
  struct Case {
    uint32_t alignment;
    MsGridRect want;
  } cases[] = {{1, {10, 10, 21, 21}}, {8, {8, 8, 24, 24}}};
  for (const Case& c : cases) {
    MsGridRect rect = {};
    uint32_t centre[2] = {}, size[2] = {};
    EXPECT_TRUE(MapWorldRectToVertexRect(world, c.alignment, &rect, centre, size));
    EXPECT_EQ(rect.x0, c.want.x0) << c.alignment;
    EXPECT_EQ(rect.y0, c.want.y0) << c.alignment;
    EXPECT_EQ(rect.x1, c.want.x1) << c.alignment;
    EXPECT_EQ(rect.y1, c.want.y1) << c.alignment;
    EXPECT_EQ(centre[0], 15u);
    EXPECT_EQ(centre[1], 15u);
    EXPECT_EQ(size[0], 11u);
    EXPECT_EQ(size[1], 11u);
  }
  EXPECT_DEATH(MapWorldRectToVertexRect(world, 1, nullptr, nullptr, nullptr), "");
  MapDestroy();
}

}  // namespace
