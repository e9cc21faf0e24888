// The visibility grid over maps of the terrain fake: the height field, the
// rays over flat ground, walls and hills, the map's edge and the water, the
// recast triggers, the levels against a per-bit reduction, and the frustum
// footprint of a view set through the transform stacks.
#include "engine/map/mapvis.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "base/rtl/file.h"
#include "engine/gr/grcull.h"
#include "engine/gr/grdevice_testutil.h"
#include "engine/gr/grdyn.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/grtransform_test_seams.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapfile.h"
#include "engine/map/mapparts.h"
#include "engine/map/mapservices.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/testlib/maptestlib.h"
#include "engine/services/partition.h"
#include "testing/logcapture.h"

namespace {

constexpr uint32_t kFileId = 0x4321;
constexpr float kChunk = 3072;
constexpr float kMap = 40 * kChunk;  // a 40 x 40-chunk map from (0, 0)
constexpr float kRect[4] = {0, 0, kMap, kMap};
constexpr float kNoWater = 1e9f;     // water far below everything

// A camera position in the middle of tile (tx, ty) of the map.
struct Spot {
  float x, y;
};
Spot TileCentre(uint32_t tx, uint32_t ty) {
  return {float(tx) * 96 + 48, kMap - (float(ty) * 96 + 48)};
}
// Camera cell (200, 200) of a window whose origin is tile 256 on each axis.
const Spot kMiddle = TileCentre(656, 656);
constexpr float kOriginX = 256 * 96;           // world x of window column 0
constexpr float kOriginY = kMap - 256 * 96;    // world y of window row 0's top
// The window column of a world x, in cells (fractional).
float Column(float x) { return (x - kOriginX) / 192; }

std::u16string IdPath(uint32_t id) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(id, path);
  return path;
}

bool Bit(const uint32_t* row, uint32_t x) { return (row[x >> 5] >> (x & 31)) & 1; }
bool Visible(uint32_t set, uint32_t x, uint32_t y) {
  return Bit(MapVisGetLevelData(set, 0, nullptr) + y * MAP_CX_DWORDS, x);
}

class MapVisTest : public testing::Test {
 protected:
  void SetUp() override {
    MapTestFakesReset();
    MapVisSetWholeSpansForTest(true);
  }
  void TearDown() override {
    MapDestroy();
    MapVisSetWholeSpansForTest(false);
    if (!MapVisGetUseVisData()) MapToggleVisData();
  }
  void Load(std::function<float(float, float)> height, const MapBytes& visData = {}) {
    MapTestImage image(3);
    image.Data(0, MAP_STAGE_BLOAT, MapTestHeader())
        .Data(12, MAP_STAGE_BLOAT, MapTestParams(0, 0, kMap, kMap));
    if (height) image.Data(2, MAP_STAGE_BLOAT, MapTestTerrainPayload(kRect, height));
    if (!visData.empty()) image.Data(MAP_KIND_VISDATA, MAP_STAGE_BLOAT, visData);
    m_archive.Write(kFileId, 1, image.Build());
    ASSERT_TRUE(MapLoad(IdPath(kFileId).c_str(), 0, nullptr, nullptr));
  }
  // One update; returns whether it reported a change.
  bool Update(Spot at, float z, float waterZ = kNoWater) {
    bool changed = false;
    MapVisUpdate(at.x, at.y, z, waterZ, &changed, &m_reflect);
    return changed;
  }
  uint32_t CountVisible(uint32_t set) {
    uint32_t count = 0;
    uint32_t* end;
    for (const uint32_t* w = MapVisGetLevelData(set, 0, &end); w != end; ++w)
      count += uint32_t(std::popcount(*w));
    return count;
  }

  MapTestArchive m_archive;
  TestLogCapture m_log;
  bool m_reflect = false;
};

TEST_F(MapVisTest, HeightsClampToGroundAndKeepTheMargin) {
  // Ground below z = 0 counts as 0; a hill cell's top is its highest sample
  // less the margin, its bottom its lowest.
  Load([](float x, float) { return Column(x) >= 210 && Column(x) <= 211 ? -1000.0f : 500.0f; });
  Update(kMiddle, -1000);
  uint32_t cx, cy;
  MapVisGetCameraCell(&cx, &cy);
  EXPECT_EQ(cx, 200u);
  EXPECT_EQ(cy, 200u);
  const MapVisCell* row = MapVisGetHeightRow(100);
  EXPECT_EQ(row[100].top, -240.0f);
  EXPECT_EQ(row[100].bottom, 0.0f);
  EXPECT_EQ(row[210].top, -1240.0f);
  EXPECT_EQ(row[210].bottom, -1000.0f);
  EXPECT_EQ(row[211].top, -1240.0f);  // its right samples are ground
  EXPECT_EQ(row[211].bottom, 0.0f);
  EXPECT_EQ(row[209].top, -1240.0f);
  // The ring is -infinity; the window lies inside the map, so no walls.
  for (uint32_t i : {0u, 399u}) {
    EXPECT_EQ(MapVisGetHeightRow(i)[57].top, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(MapVisGetHeightRow(57)[i].bottom, -std::numeric_limits<float>::infinity());
  }
  EXPECT_EQ(MapVisGetHeightRow(1)[1].top, -240.0f);
}

TEST_F(MapVisTest, FlatGroundIsVisibleEverywhereInsideTheRing) {
  Load([](float, float) { return 0.0f; });
  EXPECT_TRUE(Update(kMiddle, -1000));
  EXPECT_EQ(CountVisible(0), 398u * 398u);
  for (uint32_t i = 0; i < MAP_CX; ++i) {
    EXPECT_FALSE(Visible(0, i, 0));
    EXPECT_FALSE(Visible(0, 0, i));
    EXPECT_FALSE(Visible(0, 399, i));
  }
  // No water anywhere near: nothing in the reflection.
  EXPECT_EQ(CountVisible(1), 0u);
  EXPECT_FALSE(m_reflect);
}

TEST_F(MapVisTest, AWallHidesWhatLiesBehindItButNotAHigherHillBeyond) {
  Load([](float x, float) {
    const float c = Column(x);
    if (c >= 210 && c <= 216) return -3000.0f;   // higher than the camera
    if (c >= 300 && c <= 311) return -30000.0f;  // above the line through the wall's base
    return 0.0f;
  });
  Update(kMiddle, -1000);
  EXPECT_TRUE(Visible(0, 100, 200));  // no wall on this side
  EXPECT_TRUE(Visible(0, 205, 200));  // in front of the wall
  // The wall's face; its top lies above the camera, out of sight.
  EXPECT_TRUE(Visible(0, 210, 200));
  EXPECT_FALSE(Visible(0, 212, 200));
  for (uint32_t x : {220u, 250u, 290u, 330u, 390u}) EXPECT_FALSE(Visible(0, x, 200)) << x;
  // The hill's face rises above the line through the wall's base; its top,
  // again above the camera, does not.
  EXPECT_TRUE(Visible(0, 300, 200));
  EXPECT_FALSE(Visible(0, 305, 200));
  bool face = false;
  for (uint32_t x = 297; x <= 301; ++x) face |= Visible(0, x, 150);
  EXPECT_TRUE(face);
}

TEST_F(MapVisTest, NearTheEdgeWallsAreNeverVisibleAndDescendingRaysMarkThem) {
  Load([](float, float) { return 0.0f; });
  // Camera in chunk 2: window chunks -10..-1 (cells 0..159) lie outside the map.
  const Spot nearEdge = TileCentre(2 * 32 + 16, 656);
  Update(nearEdge, -1000);
  uint32_t cx, cy;
  MapVisGetCameraCell(&cx, &cy);
  ASSERT_EQ(cx, 200u);
  EXPECT_EQ(std::bit_cast<uint32_t>(MapVisGetHeightRow(100)[100].top),
            std::bit_cast<uint32_t>(-FLT_MAX));
  EXPECT_EQ(MapVisGetHeightRow(100)[159].bottom, -FLT_MAX);
  EXPECT_EQ(MapVisGetHeightRow(100)[160].top, -240.0f);
  for (uint32_t y = 0; y < MAP_CY; ++y)
    for (uint32_t x = 0; x < 160; ++x) ASSERT_FALSE(Visible(0, x, y)) << x << "," << y;
  EXPECT_TRUE(Visible(0, 160, 200));
  // The rays descend toward the ground when they meet the edge: the wall cell
  // they stop at is in the reflection, nothing else is (no water).
  EXPECT_TRUE(Visible(1, 159, 200));
  for (uint32_t x = 160; x < MAP_CX; ++x) EXPECT_FALSE(Visible(1, x, 200)) << x;
  EXPECT_TRUE(m_reflect);
}

TEST_F(MapVisTest, WaterAboveAllTerrainMakesTheReflectionVisible) {
  Load([](float, float) { return 0.0f; });
  Update(kMiddle, -1000, -500);
  EXPECT_TRUE(m_reflect);
  EXPECT_EQ(CountVisible(1), CountVisible(0));
  EXPECT_TRUE(Visible(1, 300, 300));
  // Water far below leaves the reflection empty.
  EXPECT_TRUE(Update(kMiddle, -1000, kNoWater));
  EXPECT_FALSE(m_reflect);
}

TEST_F(MapVisTest, RecastsOnANewCellARiseOfMoreThan50OrNewWater) {
  Load([](float, float) { return 0.0f; });
  EXPECT_TRUE(Update(kMiddle, -1000));
  EXPECT_FALSE(Update(kMiddle, -1000));
  EXPECT_FALSE(Update({kMiddle.x + 40, kMiddle.y - 40}, -990));  // same cell, sinking
  EXPECT_FALSE(Update(kMiddle, -1050));                          // a rise of exactly 50
  EXPECT_TRUE(Update(kMiddle, -1051));                           // 51
  EXPECT_FALSE(Update(kMiddle, -1000));
  EXPECT_TRUE(Update({kMiddle.x + 192, kMiddle.y}, -1000));      // the next cell
  EXPECT_TRUE(Update({kMiddle.x + 192, kMiddle.y}, -1000, 10));  // new water
  EXPECT_FALSE(Update({kMiddle.x + 192, kMiddle.y}, -1000, 10));
  // A camera that is no point keeps the result, logged once.
  EXPECT_FALSE(Update({NAN, kMiddle.y}, -1000));
  EXPECT_FALSE(Update(kMiddle, std::numeric_limits<float>::infinity()));
  EXPECT_TRUE(m_log.Contains(u"Map visibility: camera"));
  // A load resets the grid: the next update rebuilds and recasts.
  MapVisReset();
  EXPECT_TRUE(Update({kMiddle.x + 192, kMiddle.y}, -1000, 10));
}

// A visibility-data payload of the 40 x 40-chunk map (margin 100) whose one
// record stores `height` in all 256 cells of chunk (x, y) (bytes 1, 1, repeat 254).
MapBytes VisPayload(uint32_t chunkX, uint32_t chunkY, float height) {
  MapTestWriter block;
  for (uint32_t i = 0; i < 40 * 40; ++i) block.I32(i == chunkX + 40 * chunkY ? 40 * 40 * 4 : -1);
  block.F32(height - 1).F32(1).U8(1).U8(1).U8(254);
  return MapTestWriter()
      .U32(MAP_VISDATA_SIGNATURE)
      .U32(0)
      .F32(100)
      .U32(uint32_t(block.Get().size()))
      .Bytes(block.Get())
      .Get();
}

TEST_F(MapVisTest, VisibilityDataRaisesTopsWhileTheSwitchIsOn) {
  const MapBytes payload = VisPayload(20, 20, -4999);
  Load([](float, float) { return 0.0f; }, payload);
  Update(kMiddle, -1000);
  // Chunk 20 is window chunk 12: cells 192..207. The map's margin is 100.
  EXPECT_EQ(MapVisGetHeightRow(195)[195].top, -4999.0f);
  EXPECT_EQ(MapVisGetHeightRow(195)[208].top, -100.0f);
  MapToggleVisData();
  EXPECT_FALSE(MapVisGetUseVisData());
  EXPECT_TRUE(Update(kMiddle, -1000));
  EXPECT_EQ(MapVisGetHeightRow(195)[195].top, -100.0f);
  MapToggleVisData();
  EXPECT_TRUE(Update(kMiddle, -1000));
  EXPECT_EQ(MapVisGetHeightRow(195)[195].top, -4999.0f);
}

TEST_F(MapVisTest, StoredHeightsBeyondAWallKeepTheRaysGoing) {
  // A ray climbs over a wall at columns 210..216 and would pass above every
  // terrain top by column 212; the stored heights of window chunk 14 (map
  // chunk 22, columns 224..239) rise far higher and must still be seen.
  Load(
      [](float x, float) {
        const float c = Column(x);
        return c >= 210 && c <= 216 ? -3000.0f : 0.0f;
      },
      VisPayload(22, 20, -50000));
  Update(kMiddle, -1000);
  EXPECT_EQ(MapVisGetHeightRow(200)[226].top, -50000.0f);
  EXPECT_FALSE(Visible(0, 220, 200));
  EXPECT_TRUE(Visible(0, 226, 200));
}

// --- levels

// The 2 x 2 OR of level L - 1 into level L, bit by bit.
std::vector<uint32_t> NaiveLevel(const uint32_t* below, uint32_t level) {
  const uint32_t rowsBelow = MAP_CY >> (level - 1), colsBelow = MAP_CX >> (level - 1);
  const uint32_t wordsBelow = (colsBelow + 31) >> 5;
  const uint32_t rows = rowsBelow / 2, cols = colsBelow / 2, words = (cols + 31) >> 5;
  std::vector<uint32_t> out(rows * words, 0);
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < cols; ++x) {
      bool any = false;
      for (uint32_t v = 0; v < 2; ++v)
        for (uint32_t u = 0; u < 2; ++u)
          any |= Bit(below + (2 * y + v) * wordsBelow, 2 * x + u);
      if (any) out[y * words + (x >> 5)] |= 1u << (x & 31);
    }
  return out;
}

class MapVisLevels : public MapVisTest {
 protected:
  void SetUp() override {
    MapVisTest::SetUp();
    Load([](float, float) { return 0.0f; });
    Update(kMiddle, -1000);
  }
  void SetRays(const std::function<bool(uint32_t, uint32_t)>& on) {
    for (uint32_t set = 0; set < 2; ++set)
      for (uint32_t y = 0; y < MAP_CY; ++y) {
        uint32_t* row = MapVisGetRayRow(set, y);
        for (uint32_t w = 0; w < MAP_CX_DWORDS; ++w) row[w] = 0;
        for (uint32_t x = 0; x < MAP_CX; ++x)
          if (on(x + set, y)) row[x >> 5] |= 1u << (x & 31);
      }
    MapVisBuildLevelsForBench();
  }
};

TEST_F(MapVisLevels, OneVisibleCellGivesOneBitAtEachLevel) {
  const uint32_t cells[][2] = {{0, 0}, {399, 399}, {31, 32}, {32, 31}, {200, 17}, {384, 3}};
  for (const auto& c : cells) {
    SCOPED_TRACE(testing::Message() << c[0] << "," << c[1]);
    SetRays([&](uint32_t x, uint32_t y) { return x == c[0] && y == c[1]; });
    for (uint32_t level = 1; level < MAP_VIS_MIP_LEVELS; ++level) {
      uint32_t* end;
      const uint32_t* first = MapVisGetLevelData(0, level, &end);
      uint32_t bits = 0;
      for (const uint32_t* w = first; w != end; ++w) bits += uint32_t(std::popcount(*w));
      EXPECT_EQ(bits, 1u) << level;
      const uint32_t words = ((MAP_CX >> level) + 31) >> 5;
      EXPECT_TRUE(Bit(first + (c[1] >> level) * words, c[0] >> level)) << level;
    }
  }
}

TEST_F(MapVisLevels, EveryLevelIsThe2x2OrOfTheOneBelow) {
  std::mt19937 rng(7);
  for (int round = 0; round < 4; ++round) {
    const uint32_t density = 2u << (3 * round);  // sparse to dense
    SetRays([&](uint32_t, uint32_t) { return rng() % density == 0; });
    for (uint32_t set = 0; set < 2; ++set)
      for (uint32_t level = 1; level < MAP_VIS_MIP_LEVELS; ++level) {
        uint32_t* end;
        const uint32_t* first = MapVisGetLevelData(set, level, &end);
        EXPECT_EQ(std::vector<uint32_t>(first, static_cast<const uint32_t*>(end)),
                  NaiveLevel(MapVisGetLevelData(set, level - 1, nullptr), level))
            << set << " " << level;
      }
  }
}

TEST_F(MapVisLevels, AllVisibleFillsEveryLevelOfBothSets) {
  SetRays([](uint32_t, uint32_t) { return false; });
  MapVisSetAllVisible();
  for (uint32_t set = 0; set < 2; ++set)
    for (uint32_t level = 0; level < MAP_VIS_MIP_LEVELS; ++level) {
      uint32_t* end;
      for (const uint32_t* w = MapVisGetLevelData(set, level, &end); w != end; ++w)
        ASSERT_EQ(*w, ~0u);
    }
}

// --- the frustum's footprint, on the recording device

class MapVisFootprint : public GrDeviceFixture {
 protected:
  void SetUp() override {
    GrDeviceFixture::SetUp();
    GrTransformResetForTest();
    Create();
    MapTestFakesReset();
    Write([](float, float) { return 0.0f; });
    ASSERT_TRUE(MapLoad(IdPath(kFileId).c_str(), 0, nullptr, nullptr));
  }
  void TearDown() override {
    MapDestroy();
    GrTransformResetForTest();
    GrDeviceFixture::TearDown();
  }
  // The map file with a terrain of these heights.
  void Write(const std::function<float(float, float)>& height) {
    MapTestImage image(3);
    image.Data(0, MAP_STAGE_BLOAT, MapTestHeader())
        .Data(12, MAP_STAGE_BLOAT, MapTestParams(0, 0, kMap, kMap))
        .Data(2, MAP_STAGE_BLOAT, MapTestTerrainPayload(kRect, height));
    m_archive.Write(kFileId, 1, image.Build());
  }
  MapTestArchive m_archive;
};

TEST_F(MapVisFootprint, FlatGroundSeenFromAboveIsVisibleExactlyInTheFootprint) {
  // Looking straight down from 1000 above the camera cell: the footprint is
  // a rectangle of whole 192-unit cells.
  const Vec3 eye = {kMiddle.x, kMiddle.y, -1000};
  GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
  GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 1000.0f, 1.0f, 0);
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  GrTransformLookAt(GR_TRANSFORM_VIEW, eye, {eye.x, eye.y, 0}, {0, 1, 0});
  GrCullBounds bounds;
  GrCullViewToGrid({192, 192}, {0, 0}, nullptr, &bounds);
  ASSERT_LT(bounds.minCol, bounds.maxCol);
  ASSERT_LT(bounds.minRow, bounds.maxRow);
  bool changed = false, reflect = false;
  MapVisUpdate(kMiddle.x, kMiddle.y, -1000, kNoWater, &changed, &reflect);
  EXPECT_TRUE(changed);
  const int32_t originCol = int32_t(std::lround(kOriginX / 192));
  const int32_t originRow = int32_t(std::lround(kOriginY / 192));
  uint32_t inside = 0;
  for (uint32_t y = 0; y < MAP_CY; ++y)
    for (uint32_t x = 0; x < MAP_CX; ++x) {
      const int32_t col = originCol + int32_t(x), row = originRow - 1 - int32_t(y);
      const bool expected = col >= bounds.minCol && col < bounds.maxCol && row >= bounds.minRow &&
                            row < bounds.maxRow;
      inside += expected;
      ASSERT_EQ(Visible(0, x, y), expected) << x << "," << y;
    }
  // The footprint lies around the camera's cell (200, 200).
  EXPECT_GT(inside, 4u);
  EXPECT_TRUE(Visible(0, 200, 200));
}

// --- the debug view, on the recording device

class MapVisDebug : public MapVisFootprint {
 protected:
  void SetUp() override {
    MapVisFootprint::SetUp();
    MapVisSetWholeSpansForTest(true);
  }
  void TearDown() override {
    MapVisReleaseDebug();
    MapVisSetWholeSpansForTest(false);
    MapVisFootprint::TearDown();
  }
};

struct LineVertex {
  float x, y, z;
  uint32_t colour;
};

TEST_F(MapVisDebug, PictureAndLineColours) {
  // Water (z 100 below the level 50) left of column 100, a wall higher than
  // the camera at columns 210..216, flat land elsewhere of tile colour red.
  MapDestroy();
  Write([](float x, float) {
    const float c = Column(x);
    return c < 100 ? 100.0f : c >= 210 && c <= 216 ? -3000.0f : 0.0f;
  });
  ASSERT_TRUE(MapLoad(IdPath(kFileId).c_str(), 0, nullptr, nullptr));
  TArray<uint16_t>& colours = MapGetCurrent()->terrain->texMgr.m_tileColors;
  colours.SetCountExact(1);
  colours[0] = 0xF800;
  bool changed, reflect;
  MapVisUpdate(kMiddle.x, kMiddle.y, -1000, 50, &changed, &reflect);
  TArray<HandleRec*> list{4};
  MapVisAddDebugQuad(&list);  // nothing before the first build
  EXPECT_EQ(list.Count(), 0u);
  MapVisBuildDebug();
  MapVisBuildDebug();  // the quad is kept, its picture replaced

  const uint16_t* image = MapVisGetDebugImage();
  auto pixel = [&](uint32_t x, uint32_t y) { return image[y * 256 + x]; };
  EXPECT_EQ(pixel(50, 200), 0x3391);   // water, visible
  EXPECT_EQ(pixel(150, 200), 0xF800);  // land, visible
  // Behind the wall: hidden at level 0 (desaturated once) where its level-4
  // cell holds the wall's visible face, twice where that cell is all hidden.
  EXPECT_EQ(pixel(220, 200), 0x38E3);
  EXPECT_EQ(pixel(250, 200), 0x1082);
  // The ring is hidden too: red desaturated once, beside the land.
  EXPECT_EQ(pixel(150, 0), 0x38E3);

  // The line boxes: rows 200..215 go to the second set, from column 184.
  HandleRec* lines = MapVisGetDebugLines(1);
  ASSERT_NE(lines, nullptr);
  CGrDynaset* set = GrDynasetFromHandle(lines);
  std::vector<LineVertex> v(set->GetVertexCount());
  std::vector<uint16_t> index(set->GetIndexCount());
  ASSERT_EQ(v.size(), 16u * 32 * 48);
  GrMatrix view{};
  uint32_t transformed = 0;
  set->OutputVertices(uint32_t(v.size()), v.data(), set->GetVertexFormat(), uint32_t(index.size()),
                      index.data(), nullptr, view, &transformed, 0);
  auto box = [&](uint32_t x, uint32_t y) { return ((y - 200) * 32 + (x - 184)) * 48; };
  EXPECT_EQ(v[box(205, 200)].colour, 0xFF00FF00u);  // visible
  EXPECT_EQ(v[box(213, 200)].colour, 0xFFFF0000u);  // hidden
  EXPECT_EQ(v[box(200, 200)].colour, 0xFF0000FFu);  // the camera's cell
  // Every vertex of a box has its colour; its lines run along the cell's
  // edges from top to bottom: the strip of the first line (top, along x)
  // centres on the edge's middle, the last (upright) on the far corner's.
  for (uint32_t k = 0; k < 48; ++k) ASSERT_EQ(v[box(213, 200) + k].colour, 0xFFFF0000u);
  auto middle = [&](uint32_t first) {
    LineVertex m{0, 0, 0, 0};
    for (uint32_t k = 0; k < 4; ++k) {
      m.x += v[first + k].x / 4;
      m.y += v[first + k].y / 4;
      m.z += v[first + k].z / 4;
    }
    return m;
  };
  const float x0 = kOriginX + 205 * 192, y1 = kOriginY - 200 * 192;
  const LineVertex top = middle(box(205, 200));
  EXPECT_FLOAT_EQ(top.x, x0 + 96);
  EXPECT_FLOAT_EQ(top.y, y1);
  EXPECT_FLOAT_EQ(top.z, -240);
  const LineVertex upright = middle(box(205, 200) + 11 * 4);
  EXPECT_FLOAT_EQ(upright.x, x0 + 192);
  EXPECT_FLOAT_EQ(upright.y, y1 - 192);
  EXPECT_FLOAT_EQ(upright.z, -120);
  EXPECT_EQ(index.size(), 16u * 32 * 72);

  MapVisAddDebugQuad(&list);
  MapVisAddDebugLines(&list);
  ASSERT_EQ(list.Count(), 2u);
  for (HandleRec* model : list) HandleClose(model);
}

}  // namespace
