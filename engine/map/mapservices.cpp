/*
 * Forwards terrain questions to the current map's terrain, so callers need to hold neither object.
 * The terrain services look the map up anew on each call and keep nothing between calls. The
 * visibility switch goes past the map and negates a stored setting.
 */
#include "engine/map/mapservices.h"

#include "base/rtl/assert.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapvis.h"
#include "engine/map/terrain/terrain.h"

namespace {
// Asserts the map alone: a map without a terrain gives null, which the callers pass on unchecked.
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

bool MapWorldRectToVertexRect(const float worldRect[4], uint32_t alignment,
                              MsGridRect* vertexRect, uint32_t outCentre[2], uint32_t outSize[2]) {
  ASSERTMSG(vertexRect, "vertexRect");
  return TerrainWorldRectToVertexRect(CurrentTerrain(), worldRect, alignment, vertexRect,
                                      outCentre, outSize);
}

void MapGetTerrainVertexBounds(MsGridRect* rectOut) {
  TerrainGetVertexBounds(CurrentTerrain(), rectOut);
}

const uint16_t* MapGetTileColors(unsigned* countOut) {
  return TerrainGetTileColors(CurrentTerrain(), countOut);
}

void MapToggleVisData() {
  MapVisSetUseVisData(!MapVisGetUseVisData());
}
