#include "engine/map/mapservices.h"

#include "base/rtl/assert.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapvis.h"
#include "engine/map/terrain/terrain.h"

namespace {
const ITerrain::CTerrain* CurrentTerrain() {
  WorldMap* map = MapGetCurrent();
  ASSERTMSG(map, "map");
  return map->terrain;
}
}  // namespace

void MapTerrainIterInit(ChunkGridIter* iter, const MsGridRect& rect) {
  TerrainHeightIterInit(iter, CurrentTerrain(), rect);
}

void MapTileIterInit(BlockGridIter* iter, const MsGridRect& rect) {
  TerrainTileIterInit(iter, CurrentTerrain(), rect);
}

const uint16_t* MapGetTileColors(unsigned* countOut) {
  return TerrainGetTileColors(CurrentTerrain(), countOut);
}

void MapToggleVisData() {
  MapVisSetUseVisData(!MapVisGetUseVisData());
}
