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
// The RGB 565 colour of each terrain tile index (TerrainGetTileColors).
const uint16_t* MapGetTileColors(unsigned* countOut);
// Switches whether the visibility grid folds the map's visibility data into
// its heights, and resets the grid so that the next update rebuilds them.
void MapToggleVisData();
