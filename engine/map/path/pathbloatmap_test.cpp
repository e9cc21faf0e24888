// The path expansion on a map's own parts: through PathBloat with a real
// terrain, props and zones, and through the map's kind-8 handler when a
// downloaded map image is expanded and then loaded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/services/riff.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapbloat.h"
#include "engine/map/mapfile.h"
#include "engine/map/mapparams.h"
#include "engine/map/mappath.h"
#include "engine/map/mapparts.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/path/testlib/pathtestlib.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/terrain/testlib/trntestlib.h"
#include "engine/map/terrain/testlib/trntestlib_terrain.h"
#include "engine/map/testlib/maptestlib.h"
#include "engine/map/zones/znapi.h"
#include "testing/logcapture.h"

namespace {

// A Stripped terrain of 2 x 2 flat chunks (every coefficient zero).
MapBytes FlatStrippedTerrain() {
  std::vector<TrnTest::HeightChunk> chunks(4);
  for (TrnTest::HeightChunk& c : chunks) TrnTest::HeightChunkSetChainCode(&c, {1023});
  TrnTest::StrippedTerrain terrain;
  terrain.heightStream = TrnTest::HeightStreamBuild(chunks);
  return TrnTest::StrippedTerrainBuild(terrain);
}

std::u16string IdPath(uint32_t id) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(id, path);
  return path;
}

TEST(PathBloatMap, DownloadedMapExpandsItsPathAndLoadsIt) {
  constexpr uint32_t kFileId = 0x4321;
  MapTestArchive archive;
  const std::vector<Vec2> seeds = {{100, 100}, {-2000, 1500}};
  const MapBytes image = MapTestMinimalImage(MAP_STAGE_STRIP)
                             .Data(2, MAP_STAGE_STRIP, FlatStrippedTerrain())
                             .Data(4, MAP_STAGE_STRIP, MapTestStrippedProps().Build())
                             .Data(8, MAP_STAGE_STRIP, PathTestStripped(seeds))
                             .Build();
  TestLogCapture log;
  const bool bloated =
      MapBloatDownloaded(kFileId, unsigned(image.size()), image.data(), nullptr, nullptr, nullptr);
  for (const std::u16string& m : log.Messages()) ADD_FAILURE() << std::string(m.begin(), m.end());
  ASSERT_TRUE(bloated);
  // The kind-8 chunk of the expanded image is a Bloated payload with the
  // ground built.
  const MapBytes expanded = archive.Read(kFileId, 1);
  HRiff riff = RiffOpen(RIFF_OPEN_INPLACE, unsigned(expanded.size()), expanded.data());
  ASSERT_NE(riff, nullptr);
  const uint32_t id = MapChunkId(8, 0, MAP_STAGE_BLOAT);
  unsigned bytes = 0;
  const void* chunk = RiffChunkLock(riff, id, &bytes);
  ASSERT_NE(chunk, nullptr);
  const uint32_t guid[4] = {0, 0, 0, 0};
  PathTestPtr path(PathLoad(guid, bytes, chunk, nullptr));
  RiffChunkUnlock(riff, id);
  HandleClose(riff);
  ASSERT_NE(path, nullptr);
  ASSERT_EQ(path->staticData->map.Count(), 1u);
  EXPECT_TRUE(PathIsPointNear(path.get(), {100, 100, 0, 0}));
  EXPECT_TRUE(PathIsPointNear(path.get(), {2500, -2500, 0, 0}));
  EXPECT_FALSE(PathIsPointNear(path.get(), {5000, 5000, 0, 0}));
  // The server's checksum was made up: out of sync.
  EXPECT_FALSE(PathIsInSync(path.get()));
  // The map loads the expanded image with its path.
  ASSERT_TRUE(MapLoad(IdPath(kFileId).c_str(), 0, nullptr, nullptr));
  EXPECT_TRUE(MapIsPathPointValid({100, 100, 0, 0}));
  MapDestroy();
}

// Zones whose props of levels 2 to 4 stand on obstacle circles, over a real
// terrain of the map's rectangle.
struct ZonedMap {
  float rect[4] = {0, 0, 6144, 6144};
  ITerrain::CTerrain* terrain = nullptr;
  Props* props = nullptr;
  Zones* zones = nullptr;
  explicit ZonedMap(uint32_t detail) {
    ZonesSetDetail(detail);
    terrain = MapTestTerrainCreate(rect, 3u << 24, [](float, float) { return -100.0f; });
    props = PropsCreate(rect);
    zones = ZonesCreate(rect, 0);
    ZonesSetTerrain(zones, terrain);
    using namespace IZones;
    const uint32_t classes[2] = {0, 0};
    const float sizes[2] = {40, 150}, spacing[2] = {80, 200}, densities[2] = {0.7f, 0.9f};
    const float scales[2] = {0.1f, 0}, weights[2] = {1, 1};
    const uint8_t patterns[2] = {0, 2};
    const uint32_t counts[2] = {1, 1}, flags[2] = {0x20, 0};
    const wchar* names[2] = {u"/nonexistent/c.mdl", u"/nonexistent/d.mdl"};
    const ZoneDefArrays arrays = {classes, sizes,  spacing, densities, scales,
                                  patterns, counts, weights, names,    flags};
    EXPECT_EQ(ZoneDefCheck(&zones->defs, 2, 2, arrays, 2), nullptr);
    ZoneDefCreate(&zones->defs, 2, nullptr, 2, arrays);
    // The models' files do not exist: give them the radii of their obstacles.
    ZoneModelGet(&zones->models, names[0])->radius = 25;
    ZoneModelGet(&zones->models, names[1])->radius = 60;
    const Vec2 polygon[5] = {{200, 300}, {500, 5800}, {3000, 4500}, {5900, 5900}, {5600, 400}};
    Zone* zone = ZoneListAddZone(&zones->list, &zones->defs, 2, 5, polygon, 99, 0,
                                 ZONE_COVERAGE_BUILD, nullptr);
    ZoneListInsert(&zones->list, zone);
  }
  ~ZonedMap() {
    ZonesDestroy(zones);
    PropsDestroy(props);
    TerrainDestroy(terrain);
    ZonesSetDetail(1);
  }
  MapBytes Bloat() {
    MapParams params{};
    memcpy(params.rect, rect, sizeof(rect));
    params.flags = 3u << 24;
    const MapBytes stripped = PathTestStripped({{3000, 3000}});
    TArray<uint8_t> out;
    EXPECT_TRUE(PathBloat(3, params, params.flags, unsigned(stripped.size()), stripped.data(),
                          terrain, props, zones, nullptr, nullptr, &out));
    return MapBytes(out.begin(), out.end());
  }
};

TEST(PathBloatMap, ObstaclesAreTheSameAtBothZoneDetails) {
  MapBytes bytes[2];
  for (uint32_t detail : {1u, 2u}) {
    ZonedMap map(detail);
    bytes[detail - 1] = map.Bloat();
  }
  ASSERT_FALSE(bytes[0].empty());
  EXPECT_EQ(bytes[0], bytes[1]);
  // The obstacles are there: the grid holds entries.
  PathTestPtr path(PathTestLoadBytes(bytes[0]));
  ASSERT_NE(path, nullptr);
  EXPECT_GT(path->staticData->obstacles.entries.Count(), 10u);
}

TEST(PathBloatMap, MissingTerrainOrPropsFail) {
  ZonedMap map(1);
  MapParams params{};
  memcpy(params.rect, map.rect, sizeof(map.rect));
  const MapBytes stripped = PathTestStripped({{3000, 3000}});
  TArray<uint8_t> out;
  EXPECT_FALSE(PathBloat(3, params, 0, unsigned(stripped.size()), stripped.data(), nullptr,
                         map.props, map.zones, nullptr, nullptr, &out));
  EXPECT_FALSE(PathBloat(3, params, 0, unsigned(stripped.size()), stripped.data(), map.terrain,
                         nullptr, map.zones, nullptr, nullptr, &out));
  EXPECT_EQ(out.Count(), 0u);
  // Without zones the map bloats with an empty obstacle grid.
  EXPECT_TRUE(PathBloat(3, params, 0, unsigned(stripped.size()), stripped.data(), map.terrain,
                        map.props, nullptr, nullptr, nullptr, &out));
}

}  // namespace
