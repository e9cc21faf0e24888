// The terrain fake: the map file's terrain entries over a height function set
// by the test, with the same record and grids as the least form, counting
// their calls. Listed by a test in place of terrain_least.cpp.
#include <utility>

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
