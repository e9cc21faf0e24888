// What the visibility grid's debug view reads of its state.
#pragma once

#include <cstdint>

struct MapVisView {
  int32_t originTile[2];   // the window's origin in tiles
  float originWorld[2];    // its world position (x, top y)
  float waterZ;            // the water of the last cast
  uint32_t cameraBlock[2]; // the camera's cell
};
void MapVisGetView(MapVisView* view);
