// The tile list, the atlas and the layers of one tile: records by name and
// their reuse, the files' open modes, the atlas's cell grid, the layer
// patterns of corner groups and their atlas coordinates.
#include "engine/map/terrain/trntileset.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/map/terrain/testlib/trntestlib.h"
#include "engine/map/terrain/testlib/trntestlib_terrain.h"
#include "engine/map/terrain/testlib/trntexfixture.h"
#include "engine/map/terrain/trnmap.h"
#include "engine/map/terrain/trnterrain.h"
#include "engine/map/terrain/trntexmgr.h"
#include "engine/map/terrain/trnsubrecords.h"
#include "engine/map/terrain/trntiletex.h"
#include "engine/map/terrain/trnupdate.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace ITerrain {
namespace {

std::vector<TrnTest::TileOpenRecord>& s_opens = TrnTest::TileOpens();
std::map<std::u16string, std::string>& s_files = TrnTest::TileFiles();
const float kRect[4] = {0.0f, 0.0f, 64 * 96.0f, 64 * 96.0f};

class TrnTileSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_opens.clear();
    s_files.clear();
    m_previous = TexMgrSetTileOpen(TrnTest::RecordingTileOpen);
    m_paths = TrnTest::WriteTileFiles();
    m_terrain = TerrainCreate(kRect, 0);
  }
  void TearDown() override {
    TerrainDestroy(m_terrain);
    TexMgrSetTileOpen(m_previous);
  }
  void SetTiles(const std::vector<std::u16string>& names) {
    std::vector<const wchar*> list;
    for (const auto& name : names) list.push_back(name.c_str());
    TexMgrSetTiles(m_terrain, unsigned(list.size()), list.data());
  }
  const CTileSet& Set() const { return m_terrain->texMgr.m_tileSet; }

  CTerrain* m_terrain = nullptr;
  TexTileOpenFn m_previous = nullptr;
  std::vector<std::string> m_paths;
};

TEST(TrnTileSet, AtlasCellGridByTileCount) {
  const struct {
    unsigned count, x, y;
  } cases[] = {{1, 2, 1}, {3, 2, 2}, {4, 4, 2}, {7, 4, 2}, {8, 4, 4}, {63, 8, 8}};
  for (const auto& c : cases) {
    CTileSet set;
    TileSetResetAtlas(&set, c.count);
    EXPECT_EQ(set.m_tileDims[0], c.x) << c.count;
    EXPECT_EQ(set.m_tileDims[1], c.y) << c.count;
    EXPECT_TRUE(set.m_atlas);
    // The solid cell is the first; the next free cell follows it.
    EXPECT_EQ(set.m_solidTileUV[0], 0.0f);
    EXPECT_EQ(set.m_solidTileCentre[0], 0.5f / float(c.x));
    EXPECT_EQ(set.m_advTilePos[0], 1u);
    EXPECT_EQ(set.m_advTileUV[0], 1.0f / float(c.x));
    // 111 texels of span, quadrant 3 at 136.5 texels.
    EXPECT_FLOAT_EQ(set.m_patternSpan[0] * 256.0f * float(c.x), 111.0f);
    EXPECT_FLOAT_EQ(set.m_quadOrigin[3][1] * 256.0f * float(c.y), 136.5f);
  }
}

// Cells fill row by row: the last cell of a row wraps to the next row.
TEST(TrnTileSet, CellsFillRowByRow) {
  CTileSet set;
  TileSetResetAtlas(&set, 3);  // 2 x 2 cells: solid, then three tiles
  CTileTexture records[3];
  for (auto& record : records) TileSetAddTile(&set, &record);
  EXPECT_EQ(records[0].atlasCorner[0], 0.5f);
  EXPECT_EQ(records[0].atlasCorner[1], 0.0f);
  EXPECT_EQ(records[1].atlasCorner[0], 0.0f);
  EXPECT_EQ(records[1].atlasCorner[1], 0.5f);
  EXPECT_EQ(records[2].atlasCorner[0], 0.5f);
  EXPECT_EQ(records[2].atlasCorner[1], 0.5f);
}

TEST_F(TrnTileSetTest, NoNamesGiveTheSolidTileAndNoColours) {
  SetTiles({});
  EXPECT_EQ(TrnTest::TileNames(m_terrain), std::vector<std::u16string>{u"SolidWhite"});
  EXPECT_EQ(m_terrain->texMgr.m_tileColors.Count(), 0u);
  unsigned count = 1;
  TerrainGetTileColors(m_terrain, &count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Set().m_tileDims[0], 2u);
  EXPECT_EQ(Set().m_tileDims[1], 1u);
  EXPECT_TRUE(s_opens.empty());
  // Made again, the solid record is the same one.
  SetTiles({});
  EXPECT_EQ(Set().m_tilesByName.Count(), 1u);
}

// Records by name, shared by a repeated name (case-insensitive), a missing
// file substituted; after the atlas is made no record holds a high tile.
TEST_F(TrnTileSetTest, RecordsByNameAndTheirColours) {
  s_files[u"tiles/a.attx"] = m_paths[0];
  s_files[u"tiles/b.attx"] = m_paths[1];
  TestLogCapture log;
  SetTiles({u"tiles/a.attx", u"tiles/b.attx", u"TILES/A.ATTX", u"tiles/missing.attx"});
  EXPECT_EQ(log.Severity(u"Terrain texture 'tiles/missing.attx' failed to load.Solid texture "
                         u"substituted."),
            2);
  const CTileSet& set = Set();
  ASSERT_EQ(set.m_tiles.Count(), 4u);
  EXPECT_EQ(set.m_tiles[0], set.m_tiles[2]);
  EXPECT_NE(set.m_tiles[0], set.m_tiles[1]);
  EXPECT_EQ(set.m_tilesByName.Count(), 4u);  // with the creation's "SolidWhite"
  // Three names of four opened, the repeat not; relative paths for reading.
  ASSERT_EQ(s_opens.size(), 3u);
  for (const auto& open : s_opens) EXPECT_EQ(open.flags, unsigned(FILE_OPEN_READ));
  // Room for 4 tiles and the solid cell (4 x 2 cells); the repeat takes no
  // cell, so the fifth cell is the next free one.
  EXPECT_EQ(set.m_tileDims[0], 4u);
  EXPECT_EQ(set.m_advTilePos[0], 0u);
  EXPECT_EQ(set.m_advTilePos[1], 1u);
  for (const CTileTexture* record : set.m_tiles) EXPECT_FALSE(record->highTile);
  const TArray<uint16_t>& colours = m_terrain->texMgr.m_tileColors;
  ASSERT_EQ(colours.Count(), 4u);
  EXPECT_EQ(colours[0], set.m_tiles[0]->colour);
  EXPECT_EQ(colours[2], colours[0]);
  EXPECT_EQ(colours[3], 0xFFFF);
  EXPECT_NE(colours[0], 0xFFFF);
}

// A name of an earlier list: its record gave its high tile to the old atlas,
// so it is opened and loaded again into the same record for the new atlas.
TEST_F(TrnTileSetTest, ASpentRecordIsLoadedAgainForTheNewAtlas) {
  s_files[u"tiles/a.attx"] = m_paths[0];
  s_files[u"tiles/b.attx"] = m_paths[1];
  SetTiles({u"tiles/a.attx"});
  CTileTexture* first = Set().m_tiles[0];
  const uint16_t colour = first->colour;
  s_opens.clear();
  TestLogCapture log;
  SetTiles({u"tiles/b.attx", u"tiles/a.attx"});
  EXPECT_EQ(Set().m_tiles[1], first);
  EXPECT_EQ(first->colour, colour);
  ASSERT_EQ(s_opens.size(), 2u);
  EXPECT_EQ(s_opens[1].name, u"tiles/a.attx");
  // Its cell in the new atlas: the third (after the solid cell and b).
  EXPECT_EQ(first->atlasCorner[0], 0.0f);
  EXPECT_EQ(first->atlasCorner[1], 0.5f);
  EXPECT_FALSE(first->highTile);
  EXPECT_TRUE(first->lowTile);
  for (const auto& message : log.Messages())
    EXPECT_EQ(message.find(u"failed to load"), std::u16string::npos) << message.size();
}

// An archive file id is opened for writing too (its expansion is written
// back); a relative path never is.
TEST_F(TrnTileSetTest, AFileIdNameOpensForWriting) {
  wchar id[FILE_ID_MAX_PATH];
  FileIdToPath(0x1234, id);
  s_files[id] = m_paths[0];
  s_files[u"tiles/b.attx"] = m_paths[1];
  SetTiles({id, u"tiles/b.attx"});
  ASSERT_EQ(s_opens.size(), 3u);
  EXPECT_EQ(s_opens[0].flags, unsigned(FILE_OPEN_READ));
  EXPECT_EQ(s_opens[1].name, std::u16string(id));
  EXPECT_EQ(s_opens[1].flags, unsigned(FILE_OPEN_READ | FILE_OPEN_WRITE));
  EXPECT_EQ(s_opens[2].flags, unsigned(FILE_OPEN_READ));
}

// The layers of one tile from its corners (top-left, top-right, bottom-left,
// bottom-right): tile ids 0 (A), 1 (B), 2 (C), 3 (D) drawn in that order.
TEST_F(TrnTileSetTest, LayersOfCornerGroups) {
  const uint8_t orders[4] = {0, 1, 2, 3};
  TerrainMapSetTileBytes(&m_terrain->mapMgr, 4, orders);
  constexpr uint16_t T = TILE_PATTERN_TURNED;
  const struct {
    const char* name;
    uint8_t ids[4];
    uint32_t variation;
    unsigned count, lowCount;
    uint32_t tiles[3];
    uint16_t patterns[3];  // layer 0's is the variant
    uint16_t cells[3];     // the low-resolution image's; layer 0's by the variant
  } cases[] = {
      {"one order", {1, 1, 1, 1}, 0, 1, 1, {1}, {0}, {0}},
      {"A B B A", {0, 1, 1, 0}, 0, 3, 2, {0, 1, 1}, {0, 1 | T, 1}, {0, 6}},
      {"A B C C", {0, 1, 2, 2}, 0, 3, 3, {0, 1, 2}, {0, 1, 0}, {0, 2, 12}},
      {"variation 3", {2, 2, 2, 2}, 3, 1, 1, {2}, {3}, {8}},
      {"four layers", {0, 1, 2, 3}, 0, 3, 3, {0, 1, 2}, {0, 1, 1 | T}, {0, 2, 4}},
  };
  static constexpr uint16_t kBase[4] = {12, 2, 5, 8};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t sorted[4];
    for (unsigned i = 0; i < 4; ++i) sorted[i] = orders[c.ids[i]];
    const uint8_t orderByte = TexCornerOrderByte(sorted);
    const uint32_t sample[2] = {5, 6};
    for (bool low : {false, true}) {
      CRandom expected(77);
      m_terrain->texMgr.m_random.Seed(77);
      TileLayers layers;
      TexTileLayers(m_terrain, c.ids, orderByte, c.variation, low, sample, &layers);
      // One value drawn whatever the variation.
      const uint32_t drawn = expected.Get();
      EXPECT_EQ(m_terrain->texMgr.m_random.GetState(), expected.GetState());
      const uint32_t variant = c.variation ? c.variation : drawn & 3;
      ASSERT_EQ(layers.count, low ? c.lowCount : c.count) << low;
      EXPECT_EQ(layers.tile[0], c.tiles[0]);
      EXPECT_EQ(layers.pattern[0], low ? kBase[variant] : variant);
      for (unsigned k = 1; k < layers.count; ++k) {
        EXPECT_EQ(layers.tile[k], c.tiles[k]) << k;
        EXPECT_EQ(layers.pattern[k], low ? c.cells[k] : c.patterns[k]) << k << " " << low;
      }
    }
  }
}

// A tile past three layers keeps the first three and is logged once per
// terrain, in both qualities.
TEST_F(TrnTileSetTest, FourLayersKeepThreeAndLogOnce) {
  const uint8_t orders[4] = {0, 1, 2, 3};
  TerrainMapSetTileBytes(&m_terrain->mapMgr, 4, orders);
  const uint8_t ids[4] = {0, 1, 2, 3};
  const uint32_t sample[2] = {33, 40};
  TestLogCapture log;
  TileLayers layers;
  EXPECT_FALSE(TexTileLayers(m_terrain, ids, 0xE4, 0, false, sample, &layers));
  EXPECT_EQ(layers.count, 3u);
  EXPECT_FALSE(TexTileLayers(m_terrain, ids, 0xE4, 0, true, sample, &layers));
  EXPECT_EQ(layers.count, 3u);
  unsigned lines = 0;
  for (const auto& message : log.Messages())
    lines += message == u"Terrain tile needs more than three layers at sample (33, 40)";
  EXPECT_EQ(lines, 1u);
}

// Atlas coordinates: a layer spans 111 texels from its quadrant's origin in
// its tile's cell (a turned one from the far corner); an absent layer points
// at one texel of the solid cell.
TEST_F(TrnTileSetTest, TileUVsOfLayers) {
  SetTiles({u"x", u"y"});  // 2 x 2 cells; x at (0.5, 0), y at (0, 0.5)
  const CTileSet& set = Set();
  TileLayers layers = {2, {0, 1, 0}, {2, 1 | TILE_PATTERN_TURNED, 0}};
  TerrainDetailVertex quad[4] = {};
  TileSetWriteTileUVs(&set, layers, quad);
  const float texel = 1.0f / 512.0f, span = 111.0f * texel;
  const float a[2] = {0.5f + 8.5f * texel, 136.5f * texel};
  EXPECT_FLOAT_EQ(quad[0].uv[0][0], a[0]);
  EXPECT_FLOAT_EQ(quad[0].uv[0][1], a[1]);
  EXPECT_FLOAT_EQ(quad[3].uv[0][0], a[0] + span);
  EXPECT_FLOAT_EQ(quad[1].uv[0][1], a[1]);
  const float b[2] = {136.5f * texel, 0.5f + 8.5f * texel};
  EXPECT_FLOAT_EQ(quad[0].uv[1][0], b[0] + span);
  EXPECT_FLOAT_EQ(quad[0].uv[1][1], b[1] + span);
  EXPECT_FLOAT_EQ(quad[1].uv[1][0], b[0]);
  EXPECT_FLOAT_EQ(quad[1].uv[1][1], b[1] + span);
  EXPECT_FLOAT_EQ(quad[3].uv[1][0], b[0]);
  EXPECT_FLOAT_EQ(quad[3].uv[1][1], b[1]);
  EXPECT_FLOAT_EQ(quad[0].uv[2][0], 0.25f);
  EXPECT_FLOAT_EQ(quad[0].uv[2][1], 0.25f);
  EXPECT_FLOAT_EQ(quad[3].uv[2][0], 0.25f + texel);
  EXPECT_FLOAT_EQ(quad[3].uv[2][1], 0.25f + texel);
}

}  // namespace
}  // namespace ITerrain
