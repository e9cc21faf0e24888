// The import of Bloated terrain payloads built by the test library.
#include "engine/map/terrain/trnimport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/rtl/endian.h"
#include "engine/gr/testlib/grwindowedfixture.h"
#include "engine/map/services/msprogress.h"
#include "engine/map/terrain/testlib/trntestlib_terrain.h"
#include "engine/map/terrain/testlib/trntexfixture.h"
#include "engine/map/terrain/trnmap.h"
#include "engine/map/terrain/trnsubrecords.h"
#include "testing/logcapture.h"

namespace {

using namespace ITerrain;
using TrnTest::BloatedTerrain;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Owns the progress object and records each value it reports. The callback holds the fixture's
// address, so the fixture must stay where it was built.
struct ImportFixture {
  ImportFixture() {
    MsProgressInit(&progress, Record, this);
  }
  // Static, since the callback is a plain function; self is the pointer given to MsProgressInit.
  static void Record(uintptr_t, void* self, float value) {
    static_cast<ImportFixture*>(self)->values.push_back(value);
  }
  // Imports t over a rectangle of its dims (or of rectDims).
  CTerrain* Import(const BloatedTerrain& t, const std::u16string& names = std::u16string(1, 0),
                   uint32_t flags = 0, const uint32_t* rectDims = nullptr, bool withNames = true) {
    const std::vector<uint8_t> bytes = TrnTest::BloatedTerrainBuild(t);
    const uint32_t* d = rectDims ? rectDims : t.dims;
    // The corner is away from the origin, so an import that took the far corner for the size would
    // fail. A 64-sample side runs from -1000 to 5144.
    const float rect[4] = {-1000.0f, 500.0f, -1000.0f + 96.0f * float(d[0]),
                           500.0f + 96.0f * float(d[1])};
    // The payload is a local that dies on return, so the terrain handed back must not point into
    // it.
    return TerrainImport(rect, flags, unsigned(bytes.size()), bytes.data(), names.data(), &progress,
                         withNames);
  }
  // For cases where only success matters: destroys the terrain, if there is one, and returns
  // whether there was.
  bool Imports(const BloatedTerrain& t) {
    CTerrain* terrain = Import(t);
    if (terrain) TerrainDestroy(terrain);
    return terrain != nullptr;
  }
  MsProgress progress;
  std::vector<float> values;
};

// Each case changes one thing in a payload that otherwise imports, so a failure can only come from
// that change. The huge view distance passes the header's own range test and is refused by
// TerrainSetViewDistance.
TEST(TrnImport, VersionsAndHeaders) {
  ImportFixture f;
  struct Case {
    const char* what;
    std::function<void(BloatedTerrain*)> change;
    bool ok;
  } cases[] = {
      {"as built", [](BloatedTerrain*) {}, true},
      {"version 16", [](BloatedTerrain* t) { t->version = 16; }, false},
      {"version 18", [](BloatedTerrain* t) { t->version = 18; }, false},
      {"signature", [](BloatedTerrain* t) { t->signature ^= 1; }, false},
      {"elevation pi/2", [](BloatedTerrain* t) { t->lightElevation = 1.5707964f; }, true},
      {"elevation past pi/2", [](BloatedTerrain* t) { t->lightElevation = 1.5707965f; }, false},
      {"elevation NaN", [](BloatedTerrain* t) { t->lightElevation = kNaN; }, false},
      {"elevation negative", [](BloatedTerrain* t) { t->lightElevation = -0.1f; }, false},
      {"view distance negative", [](BloatedTerrain* t) { t->viewDistance = -1.0f; }, false},
      {"view distance NaN", [](BloatedTerrain* t) { t->viewDistance = kNaN; }, false},
      {"view distance huge", [](BloatedTerrain* t) { t->viewDistance = 1e30f; }, false},
      {"ambient infinite",
       [](BloatedTerrain* t) { t->ambient = std::numeric_limits<float>::infinity(); }, false},
      {"diffuse NaN", [](BloatedTerrain* t) { t->diffuse = kNaN; }, false},
      {"no end", [](BloatedTerrain* t) { t->withEnd = false; }, false},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so no change carries over to the next.
    BloatedTerrain t;
    c.change(&t);
    EXPECT_EQ(f.Imports(t), c.ok) << c.what;
  }
}

// Covers the largest side, sides past it, zero, a side of 48 that is no multiple of 32, and a 64 x
// 64 terrain over a rectangle 9216 units high instead of 6144.
TEST(TrnImport, DimsMustMatchTheRectangle) {
  ImportFixture f;
  struct Case {
    uint32_t dims[2], rect[2];
    bool ok;
  } cases[] = {
      // The largest side on one axis at a time: a 4096 x 4096 terrain takes
      // minutes to build under the sanitizers.
      {{4096, 32}, {4096, 32}, true},       {{32, 4096}, {32, 4096}, true},
      {{4096, 4128}, {4096, 4128}, false},
      {{0, 32}, {0, 32}, false},             {{8192, 32}, {8192, 32}, false},
      {{64, 64}, {64, 96}, false},           {{48, 32}, {48, 32}, false},
  };
  for (const Case& c : cases) {
    BloatedTerrain t;
    t.dims[0] = c.dims[0];
    t.dims[1] = c.dims[1];
    // Only the header matters for the failing cases: the rest need not fit.
    if (!c.ok) t.withEnd = false;
    CTerrain* terrain = f.Import(t, std::u16string(1, 0), 0, c.rect);
    EXPECT_EQ(terrain != nullptr, c.ok) << c.dims[0] << "x" << c.dims[1];
    if (terrain) TerrainDestroy(terrain);
  }
}

TEST(TrnImport, HeaderValues) {
  ImportFixture f;
  struct Case {
    float viewDistance;
    uint32_t radius;
  } cases[] = {{5000.0f, 3}, {30720.0f, 10}, {0.0f, 3}};
  for (const Case& c : cases) {
    BloatedTerrain t;
    t.viewDistance = c.viewDistance;
    // Below the floor of 0.01, which is what m_ambient must then hold.
    t.ambient = 0.001f;
    CTerrain* terrain = f.Import(t);
    ASSERT_TRUE(terrain);
    EXPECT_EQ(terrain->updateMgr.viewRadius, c.radius);
    EXPECT_EQ(terrain->texMgr.m_ambient, 0.01f);
    EXPECT_EQ(terrain->texMgr.m_diffuse, 0.6f);
    // The 16-bit colour appears in both halves of the word.
    EXPECT_EQ(terrain->texMgr.m_shadowColor, 0x12341234u);
    // The elevation is in radians: 0.6981317 is 40 degrees.
    EXPECT_FLOAT_EQ(terrain->texMgr.m_lightDir.x, std::cos(0.6981317f));
    TerrainDestroy(terrain);
  }
}

TEST(TrnImport, GridsTablesAndShadows) {
  ImportFixture f;
  BloatedTerrain t;
  // Two entries in each table, to match the ids 0 and 1 that the grid below alternates between.
  t.tileBytes = {7, 8};
  t.tileValues = {200, 0x80};
  for (size_t i = 0; i < 64 * 64; ++i) {
    t.heights.push_back(float(i));
    t.tiles.push_back(uint8_t(i % 2));
    // The cast keeps the low byte, so the values wrap: sample 86 holds 258 - 256 = 2.
    t.intensity.push_back(uint8_t(i * 3));
  }
  // One record per chunk, and 64 x 64 samples are four chunks.
  t.shadows.resize(4);
  for (auto& record : t.shadows) record.coded = TrnTest::ShadowBlankCode();
  t.shadows[3].coded[0] = 0;  // a row starting with no clear bits: 0, 255, 18
  t.shadows[3].coded.insert(t.shadows[3].coded.begin() + 1, 255);
  t.shadows[3].coded[2] = 18;
  t.shadows[3].mask[5] = 77;
  // The length is given because the literal holds zeros; without it the string would end after
  // "a".
  CTerrain* terrain = f.Import(t, std::u16string(u"a\0b\0\0", 5));
  ASSERT_TRUE(terrain);
  const CTerrainMap& map = terrain->mapMgr;
  // Chunk order: chunk (1, 0)'s first sample is entry 1024.
  EXPECT_EQ(map.heights.At(32, 0), 1024.0f);
  // Column 64 is past the last sample and repeats column 63, the 32nd sample of chunk 1.
  EXPECT_EQ(map.heights.At(64, 0), 1024.0f + 31);  // the fringe copy
  EXPECT_EQ(map.heights.At(63, 64), map.heights.At(63, 63));
  EXPECT_EQ(map.ranges[0].minHeight, 0.0f);
  EXPECT_EQ(map.intensity.At(1, 0), 3);
  ASSERT_EQ(map.tileValues.Count(), 2u);
  // The import keeps the low seven bits: 200 - 128 = 72, and 0x80 leaves 0.
  EXPECT_EQ(map.tileValues[0], 72u);
  EXPECT_EQ(map.tileValues[1], 0u);
  // Sample (1, 0) has tile id 1, whose value is the 0 above.
  EXPECT_EQ(TerrainGetTileValue(terrain, 1, 0), 0u);
  // Masks take 128 bytes per record, so this is byte 5 of record 3.
  EXPECT_EQ(map.shadows.masks[3 * 128 + 5], 77);
  uint8_t image[272 * 34];
  // Chunk (1, 1) of a grid two chunks wide is record 1 * 2 + 1 = 3, the one changed above.
  const uint32_t coord[2] = {1, 1};
  ASSERT_TRUE(ShadowStoreDecode(map.shadows, coord, image));
  EXPECT_EQ(image[0], 0xFF);
  // A row is 272 / 8 = 34 bytes, so this is the start of the second row, which the changed code
  // must leave clear.
  EXPECT_EQ(image[34], 0);
  TerrainDestroy(terrain);
}

TEST(TrnImport, ShinyAndNames) {
  ImportFixture f;
  BloatedTerrain t;
  t.tileBytes = {0, 0};
  t.tileValues = {0, 0};
  // Neither a shiny section nor names: the shiny values keep their defaults and the tile list
  // falls back to one built-in name.
  CTerrain* terrain = f.Import(t);
  ASSERT_TRUE(terrain);
  EXPECT_EQ(terrain->texMgr.m_shinyNScale, 1.0f);
  EXPECT_EQ(terrain->texMgr.m_shinyStrength, 0.0f);
  EXPECT_FALSE(terrain->texMgr.m_shinyTexture);
  EXPECT_EQ(TrnTest::TileNames(terrain), std::vector<std::u16string>{u"SolidWhite"});
  TerrainDestroy(terrain);

  t.shiny = TrnTest::ShinyValues();
  // Flag 0x08 takes "a" out of the tile list, so the tiles begin at "b".
  terrain = f.Import(t, std::u16string(u"a\0b\0c\0\0", 7), 0x08);
  ASSERT_TRUE(terrain);
  EXPECT_EQ(terrain->texMgr.m_shinyNScale, 1.5f);
  EXPECT_EQ(terrain->texMgr.m_shinyStrength, 4.5f);
  EXPECT_TRUE(terrain->texMgr.m_shinyTexture);  // "a" (the first name)
  EXPECT_EQ(TrnTest::TileNames(terrain), (std::vector<std::u16string>{u"b", u"c"}));
  TerrainDestroy(terrain);

  // Without flag 0x08 every name is a tile.
  terrain = f.Import(t, std::u16string(u"a\0b\0\0", 5), 0);
  ASSERT_TRUE(terrain);
  // The payload still has its shiny section; the flag alone decides what the first name is for.
  EXPECT_EQ(TrnTest::TileNames(terrain), (std::vector<std::u16string>{u"a", u"b"}));
  TerrainDestroy(terrain);
}

// In each failing case the id equals the smallest of the three counts, with the other counts
// larger where they can be, so leaving one of them out of the limit would show.
TEST(TrnImport, TileIdsAgainstEveryCount) {
  ImportFixture f;
  const std::u16string threeNames(u"a\0b\0c\0\0", 7);
  struct Case {
    const char* what;
    size_t bytes, values;
    std::u16string names;
    uint8_t id;
    bool ok;
  } cases[] = {
      {"below all", 3, 3, threeNames, 2, true},
      {"= tile bytes", 2, 3, threeNames, 2, false},
      {"= tile values", 3, 2, threeNames, 2, false},
      {"= tile names", 4, 4, threeNames, 3, false},
      {"no names: table of 1", 3, 3, std::u16string(1, 0), 1, false},
      {"no names, id 0", 3, 3, std::u16string(1, 0), 0, true},
  };
  for (const Case& c : cases) {
    BloatedTerrain t;
    t.tileBytes.assign(c.bytes, 0);
    t.tileValues.assign(c.values, 0);
    t.tiles.assign(64 * 64, 0);
    // The last sample of the last chunk, so a scan that stops early would miss the id.
    t.tiles[4095] = c.id;
    CTerrain* terrain = f.Import(t, c.names);
    EXPECT_EQ(terrain != nullptr, c.ok) << c.what;
    if (terrain) TerrainDestroy(terrain);
  }
  // The expansion's form checks the two tables only.
  BloatedTerrain t;
  t.tileBytes.assign(3, 0);
  t.tileValues.assign(3, 0);
  t.tiles.assign(64 * 64, 2);
  // Id 2 with an empty name list would fail with names on, where the table counts as one entry.
  CTerrain* terrain = f.Import(t, std::u16string(1, 0), 0, nullptr, false);
  EXPECT_TRUE(terrain);
  if (terrain) TerrainDestroy(terrain);
}

// The expansion's import while a terrain with shiny ground is current: no
// compositor setter is called (no tile file, texture or shader constant), and
// the current terrain keeps its values.
TEST(TrnImport, ExpansionFormTouchesNoSharedState) {
  ImportFixture f;
  BloatedTerrain t;
  t.shiny = TrnTest::ShinyValues();
  CTerrain* current = f.Import(t, std::u16string(u"s\0a\0\0", 5), 0x08);
  ASSERT_TRUE(current);
  // Differs from the current terrain's 4.5, so the checks below can tell whose value is where.
  t.shiny->strength = 9.0f;
  const std::vector<uint8_t> bytes = TrnTest::BloatedTerrainBuild(t);
  const float rect[4] = {0.0f, 0.0f, 64 * 96.0f, 64 * 96.0f};
  // The first import may have recorded opens of its own, which must not count against the
  // expansion.
  TrnTest::TileOpens().clear();
  const TexTileOpenFn previous = TexMgrSetTileOpen(TrnTest::RecordingTileOpen);
  CTerrain* expanded =
      TerrainCreateForExpansion(rect, 0x08, unsigned(bytes.size()), bytes.data(), &f.progress);
  // Put back before the next ASSERT, which could leave the test with the recording function still
  // installed.
  TexMgrSetTileOpen(previous);
  EXPECT_TRUE(TrnTest::TileOpens().empty());
  ASSERT_TRUE(expanded);
  // The payload's value reaches the expanded terrain's own fields although no setter ran.
  EXPECT_EQ(expanded->texMgr.m_shinyStrength, 9.0f);
  EXPECT_FALSE(expanded->texMgr.m_shinyTexture);
  EXPECT_TRUE(expanded->texMgr.m_tileSet.m_tiles.Empty());
  EXPECT_FALSE(expanded->texMgr.m_tileSet.m_atlas);
  EXPECT_EQ(current->texMgr.m_shinyStrength, 4.5f);
  TerrainDestroy(expanded);
  TerrainDestroy(current);
}

// The same on a device: the current terrain's shiny constants stay as its
// import set them, and the expansion sends the device nothing.
class TrnImportDeviceTest : public GrWindowedDeviceFixture {};

TEST_F(TrnImportDeviceTest, ExpansionLeavesTheShinyConstants) {
  ImportFixture f;
  BloatedTerrain t;
  t.shiny = TrnTest::ShinyValues();
  CTerrain* current = f.Import(t, std::u16string(u"s\0a\0\0", 5), 0x08);
  ASSERT_TRUE(current);
  const char* const names[] = {"trnShinyScale", "trnShinyStrength", "trnShinyHeight",
                               "trnNScale",     "trnConst0",        "trnShinyStep"};
  std::vector<std::vector<float>> before;
  // Copies the four floats of each constant, to compare with what is there after the expansion.
  for (const char* name : names) before.emplace_back(Constant(name), Constant(name) + 4);
  // Entry 1 is trnShinyStrength; this shows that the first import really set the constants.
  EXPECT_EQ(before[1], std::vector<float>(4, 4.5f));
  t.shiny->strength = 9.0f;
  t.shiny->scale = 7.0f;
  t.shiny->height = 3.0f;
  const std::vector<uint8_t> bytes = TrnTest::BloatedTerrainBuild(t);
  const float rect[4] = {0.0f, 0.0f, 64 * 96.0f, 64 * 96.0f};
  // Pushes out what the first import queued before the recorder is cleared, or those commands
  // would be counted as the expansion's.
  GrDeviceFlush(m_device);
  m_rec.Clear();
  CTerrain* expanded =
      TerrainCreateForExpansion(rect, 0x08, unsigned(bytes.size()), bytes.data(), &f.progress);
  ASSERT_TRUE(expanded);
  // Flushes again so that anything the expansion had queued would be in the records by now.
  GrDeviceFlush(m_device);
  EXPECT_TRUE(m_rec.Records().empty());
  for (size_t i = 0; i < std::size(names); ++i)
    EXPECT_EQ(std::vector<float>(Constant(names[i]), Constant(names[i]) + 4), before[i])
        << names[i];
  TerrainDestroy(expanded);
  TerrainDestroy(current);
}

TEST(TrnImport, SixtyFourNamesFail) {
  ImportFixture f;
  std::u16string names;
  // The names repeat after "n9", so the limit of 63 counts entries, not distinct names.
  for (int i = 0; i < 63; ++i) names += std::u16string(u"n") + char16_t(u'0' + i % 10) + u'\0';
  BloatedTerrain t;
  // The extra zero is the empty name that ends the list.
  CTerrain* terrain = f.Import(t, names + u'\0');
  EXPECT_TRUE(terrain);
  if (terrain) TerrainDestroy(terrain);
  // "x" is the 64th name.
  EXPECT_FALSE(f.Import(t, names + std::u16string(u"x\0\0", 3)));
}

TEST(TrnImport, DamagedContentFails) {
  ImportFixture f;
  {
    BloatedTerrain t;
    t.shadows.resize(4);
    for (auto& record : t.shadows) record.coded = TrnTest::ShadowBlankCode();
    std::vector<uint8_t> bytes = TrnTest::BloatedTerrainBuild(t);
    // The last record's count, raised past the section: find it from the end
    // (end marker 5 bytes, mask 128, coded 544, count 4).
    const size_t at = bytes.size() - 5 - 128 - 544 - 4;
    ASSERT_EQ(LoadU32(bytes.data() + at), 544u);
    // 545 is one byte more than the section holds, and 0xFFFFFFFF would wrap a 32-bit sum of
    // position and count.
    for (uint32_t count : {545u, 0xFFFFFFFFu}) {
      StoreU32(bytes.data() + at, count);
      const float rect[4] = {0.0f, 0.0f, 64 * 96.0f, 64 * 96.0f};
      EXPECT_FALSE(TerrainImport(rect, 0, unsigned(bytes.size()), bytes.data(), u"", &f.progress,
                                 true))
          << count;
    }
  }
  // The limit is 2^20 = 1048576 either way. A float holds 1048577 exactly, so these are the
  // nearest whole numbers outside it.
  for (float bad : {kNaN, 1048577.0f, -1048577.0f}) {
    BloatedTerrain t;
    t.heights.assign(64 * 64, 0.0f);
    // Sample 2000 lies inside the second chunk, so a check of the first chunk alone would miss it.
    t.heights[2000] = bad;
    EXPECT_FALSE(f.Imports(t)) << bad;
  }
  BloatedTerrain t;
  t.heights.assign(64 * 64, 0.0f);
  // The limit itself is allowed.
  t.heights[2000] = 1048576.0f;
  EXPECT_TRUE(f.Imports(t));
}

TEST(TrnImport, NullDataAndNullNames) {
  ImportFixture f;
  TestLogCapture log;
  const float rect[4] = {0.0f, 0.0f, 64 * 96.0f, 64 * 96.0f};
  // Null data gives a null terrain, and the wrapper adds the log line checked next.
  EXPECT_FALSE(TerrainCreateFromData(rect, 0, 0, nullptr, nullptr, &f.progress));
  EXPECT_EQ(log.Severity(u"Terrain: Failed to import data."), 2);
  const std::vector<uint8_t> bytes = TrnTest::BloatedTerrainBuild(BloatedTerrain());
  // Flag 0x08 asks for a shiny name, but a null list has none, so the texture stays unset and the
  // fallback tile is used.
  CTerrain* terrain =
      TerrainCreateFromData(rect, 0x08, unsigned(bytes.size()), bytes.data(), nullptr, &f.progress);
  ASSERT_TRUE(terrain);
  EXPECT_EQ(TrnTest::TileNames(terrain), std::vector<std::u16string>{u"SolidWhite"});
  EXPECT_FALSE(terrain->texMgr.m_shinyTexture);
  TerrainDestroy(terrain);
}

TEST(TrnImport, ProgressRisesAndFailingStepsCloseTheirRange) {
  ImportFixture f;
  CTerrain* terrain = f.Import(BloatedTerrain());
  ASSERT_TRUE(terrain);
  TerrainDestroy(terrain);
  // One report for each of the 11 steps.
  ASSERT_EQ(f.values.size(), 11u);
  for (size_t i = 1; i < f.values.size(); ++i) EXPECT_GT(f.values[i], f.values[i - 1]);
  // 0.04 for the signature, six steps of 0.1, two of 0.12, 0.04 for the shiny step and 0.12 for
  // the end make 1.04.
  EXPECT_NEAR(f.values.back(), 1.04f, 1e-5f);
  // A failure at the header step: two ranges closed, the stack back to one.
  ImportFixture g;
  BloatedTerrain t;
  t.version = 17;
  t.lightElevation = kNaN;
  EXPECT_FALSE(g.Imports(t));
  EXPECT_EQ(g.values.size(), 2u);
  // Only the range opened by MsProgressInit is left, so the failing header step closed its own.
  EXPECT_EQ(g.progress.m_tasks.Count(), 1u);
}

}  // namespace
