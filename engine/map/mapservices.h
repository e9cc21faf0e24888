// Services of the current map that other parts read through it: the terrain's
// tiled-grid iterators and tile colours, and the switch of the visibility
// grid's stored heights. Each asserts that a map is current.
#pragma once

#include <cstdint>

#include "engine/map/services/msgriditer.h"

// Iterators over a sample rectangle of the current terrain's height grid and
// tile grid (TerrainHeightIterInit, TerrainTileIterInit).
void MapTerrainIterInit(ChunkGridIter* iter, const MsGridRect& rect);
void MapTileIterInit(BlockGridIter* iter, const MsGridRect& rect);
// The sample rectangle of the current terrain under a world rectangle
// (TerrainWorldRectToVertexRect: the centre snapped to the 96-unit lattice,
// clipped to the map, corners rounded out to multiples of alignment);
// outCentre and outSize are optional. False when none of it lies on the map.
bool MapWorldRectToVertexRect(const float worldRect[4], uint32_t alignment,
                              MsGridRect* vertexRect, uint32_t outCentre[2], uint32_t outSize[2]);
// Every sample of the current terrain: {0, 0, dims.x + 1, dims.y + 1}.
void MapGetTerrainVertexBounds(MsGridRect* rectOut);
// The RGB 565 colour of each terrain tile index (TerrainGetTileColors).
const uint16_t* MapGetTileColors(unsigned* countOut);
// Switches whether the visibility grid folds the map's visibility data into
// its heights, and resets the grid so that the next update rebuilds them.
void MapToggleVisData();
