// The shore object and the steps its files share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/map/shore/shrapi.h"

struct ShoreChain {
  float frequency = 0;
  float box[4] = {};  // min x, min y, max x, max y
  float height = 0;
  uint32_t flags = 0;  // bit 0: a closed loop
  float opacity = 1;
  uint32_t textureSize[2] = {};  // 0 until first asked
  std::u16string texture;
  std::vector<Vec2> points;
};

struct ShoreCell {
  std::vector<float> periods;  // one per submodel: 1 / frequency, or 0
  HandleRec* modelA = nullptr;
  HandleRec* modelB = nullptr;
};

struct Shore {
  std::vector<ShoreChain*> chains;
  Vec3 eye{};
  int32_t window[4] = {};  // x0, y0, x1, y1 in cells
  int32_t grid[2] = {};    // cells x, y
  ShoreCell cells[SHORE_WINDOW_CELLS * SHORE_WINDOW_CELLS];
  int32_t origin[2] = {};
  float time = 0;
  uint8_t colour[3] = {255, 255, 255};
  float rect[4] = {};
  uint32_t materialState = 1;  // bit 0: untested; bit 1: the device took it
  uint32_t builds = 0;
  bool loggedTruncation = false;
};

// The empty shore of a map rectangle.
Shore* ShoreNew(const float rect[4]);
void ShoreChainGetTextureSize(ShoreChain* chain, uint32_t size[2]);
