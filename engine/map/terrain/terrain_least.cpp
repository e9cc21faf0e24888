// Least form of the terrain's map entries until the terrain exists: every
// terrain is the default one (no payload is read) and nothing is expanded. To
// be replaced by the terrain object, import and expansion.
#include <cmath>

#include "base/rtl/assert.h"
#include "engine/map/terrain/terrain.h"

namespace {
ITerrain::CTerrain* MakeDefault(const float mapRect[4], uint32_t mapFlags) {
  auto* terrain = new ITerrain::CTerrain;
  for (unsigned axis = 0; axis < 2; ++axis) {
    const float extent = (mapRect[axis + 2] - mapRect[axis]) / ITerrain::XY_DIST;
    // The map parameters hold whole chunks; anything else is a caller's fault.
    ASSERT(extent >= ITerrain::CHUNK_SIZE && extent <= ITerrain::TERRAIN_MAX_DIMS);
    terrain->dims[axis] = unsigned(std::lround(extent)) & ~(ITerrain::CHUNK_SIZE - 1);
    terrain->chunkDims[axis] = terrain->dims[axis] >> ITerrain::CHUNK_SIZE_LOG2;
    terrain->mapRect[axis] = mapRect[axis];
    terrain->mapRect[axis + 2] = mapRect[axis + 2];
  }
  terrain->mapFlags = mapFlags;
  ITerrain::CTerrainMap& map = terrain->mapMgr;
  map.dims[0] = terrain->dims[0];
  map.dims[1] = terrain->dims[1];
  map.heights.Init(map.dims[0], map.dims[1], -100.0f);
  map.tiles.Init(map.dims[0], map.dims[1], 0);
  map.tileValues.Add(0);
  map.tileBytes.Add(0);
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
