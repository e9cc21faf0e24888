// The terrain fake: the map file's terrain entries over a height function set
// by the test, with the same record and grids as the least form, counting
// their calls. Listed by a test in place of terrain_least.cpp.
#include <utility>

#include "base/rtl/math.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/testlib/maptestlib.h"

namespace {
std::function<float(float, float)> s_height;

ITerrain::CTerrain* Make(const float mapRect[4], uint32_t mapFlags) {
  auto* terrain = new ITerrain::CTerrain;
  ITerrain::TerrainInitDefault(terrain, mapRect, mapFlags);
  ITerrain::CTerrainMap& map = terrain->mapMgr;
  if (s_height) {
    for (unsigned y = 0; y <= map.dims[1]; ++y)
      for (unsigned x = 0; x <= map.dims[0]; ++x)
        map.heights.At(x, y) = s_height(mapRect[0] + ITerrain::XY_DIST * float(x),
                                        mapRect[3] - ITerrain::XY_DIST * float(y));
  }
  ++MapTestFakes().openTerrains;
  return terrain;
}
}  // namespace

void MapTestSetTerrainHeight(std::function<float(float x, float y)> height) {
  s_height = std::move(height);
}

ITerrain::CTerrain* TerrainCreate(const float mapRect[4], uint32_t mapFlags) {
  ++MapTestFakes().terrainCreate;
  return Make(mapRect, mapFlags);
}
ITerrain::CTerrain* TerrainCreateFromData(const float mapRect[4], uint32_t mapFlags, unsigned,
                                          const void*, const wchar*, MsProgress*) {
  ++MapTestFakes().terrainFromData;
  return Make(mapRect, mapFlags);
}
ITerrain::CTerrain* TerrainCreateForExpansion(const float mapRect[4], uint32_t mapFlags, unsigned,
                                              const void*, MsProgress*) {
  ++MapTestFakes().terrainForExpansion;
  return Make(mapRect, mapFlags);
}
bool TerrainBloat(MapBloatState*, unsigned, const void*, MsProgress*, TArray<uint8_t>*) {
  ++MapTestFakes().terrainBloat;
  return true;
}
void TerrainDestroy(ITerrain::CTerrain* terrain) {
  if (terrain) --MapTestFakes().openTerrains;
  delete terrain;
}
void TerrainHeightIterInit(ChunkGridIter* iter, const ITerrain::CTerrain* terrain,
                           const MsGridRect& rect) {
  ITerrain::TerrainMapHeightIterInit(iter, terrain, rect);
}
void TerrainTileIterInit(BlockGridIter* iter, const ITerrain::CTerrain* terrain,
                         const MsGridRect& rect) {
  ITerrain::TerrainMapTileIterInit(iter, terrain, rect);
}
const uint16_t* TerrainGetTileColors(const ITerrain::CTerrain* terrain, unsigned* count) {
  ASSERTMSG(terrain, "terrain");
  *count = terrain->mapMgr.tileColors.Count();
  return terrain->mapMgr.tileColors.Data();
}

// The zone population's queries: the height function at the point (the
// default -100), the normal function (default up), the unlit function
// (default lit) and the record's tile values.
namespace {
std::function<Vec3(float, float)> s_normal;
std::function<bool(float, float)> s_unlit;
}  // namespace

void MapTestSetTerrainNormal(std::function<Vec3(float x, float y)> normal) {
  s_normal = std::move(normal);
}
void MapTestSetTerrainUnlit(std::function<bool(float x, float y)> unlit) {
  s_unlit = std::move(unlit);
}
bool TerrainQueryAltitude(const ITerrain::CTerrain* terrain, const MathCircle& disc,
                          float* outAltitude, Vec3* outNormal) {
  ASSERTMSG(terrain, "terrain");
  *outAltitude = s_height ? s_height(disc.x, disc.y) : -100.0f;
  if (outNormal) *outNormal = s_normal ? s_normal(disc.x, disc.y) : Vec3{0, 0, -1};
  return true;
}
void TerrainQueryNormalPoint(const ITerrain::CTerrain*, const Vec2& point, Vec3* normal) {
  *normal = s_normal ? s_normal(point.x, point.y) : Vec3{0, 0, -1};
}
bool TerrainIsPointUnlit(const ITerrain::CTerrain*, const Vec2& point) {
  return s_unlit && s_unlit(point.x, point.y);
}
const uint32_t* TerrainGetTileValues(const ITerrain::CTerrain* terrain, unsigned* count) {
  ASSERTMSG(terrain, "terrain");
  *count = terrain->mapMgr.tileValues.Count();
  return terrain->mapMgr.tileValues.Data();
}
