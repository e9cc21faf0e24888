// Least form of the terrain's map entries until the terrain exists: every
// terrain is the default one (no payload is read) and nothing is expanded. To
// be replaced by the terrain object, import and expansion.
#include "engine/map/terrain/terrain.h"

namespace {
ITerrain::CTerrain* MakeDefault(const float mapRect[4], uint32_t mapFlags) {
  auto* terrain = new ITerrain::CTerrain;
  ITerrain::TerrainInitDefault(terrain, mapRect, mapFlags);
  return terrain;
}
}  // namespace

ITerrain::CTerrain* TerrainCreate(const float mapRect[4], uint32_t mapFlags) {
  return MakeDefault(mapRect, mapFlags);
}

ITerrain::CTerrain* TerrainCreateFromData(const float mapRect[4], uint32_t mapFlags, unsigned,
                                          const void*, const wchar*, MsProgress*) {
  return MakeDefault(mapRect, mapFlags);
}

ITerrain::CTerrain* TerrainCreateForExpansion(const float mapRect[4], uint32_t mapFlags, unsigned,
                                              const void*, MsProgress*) {
  return MakeDefault(mapRect, mapFlags);
}

bool TerrainBloat(MapBloatState*, unsigned, const void*, MsProgress*, TArray<uint8_t>*) {
  return true;
}

void TerrainDestroy(ITerrain::CTerrain* terrain) { delete terrain; }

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
