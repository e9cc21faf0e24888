// Shore lines: the surf strips along the map's shore chains (chunk kind 16),
// built per square cell of SHORE_CELL_SIZE units in a window of cells around
// the eye, each cell a pair of models (one submodel per chain crossing it)
// whose waves run up and recede half a period apart. Interactive thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/math.h"
#include "base/rtl/types.h"
#include "engine/map/mapparts.h"

struct HandleRec;

constexpr float SHORE_CELL_SIZE = 3072.0f;
constexpr int32_t SHORE_WINDOW_CELLS = 11;  // storage per side; at most 10 built
constexpr uint32_t SHORE_SIGNATURE = 0x53484F52u;
constexpr uint32_t SHORE_VERSION = 3;
// The surf's materials draw in this translucent sort order, after the water
// (MAP_WATER_SORT_ORDER), so the strip lying just above the surface shows.
constexpr uint32_t SHORE_SORT_ORDER = 6;

// ShoreCreate, ShoreLoad and ShoreDestroy: engine/map/mapparts.h.
void ShoreUpdate(Shore* shore, float seconds, float waterHeight, const Vec3& eye);
// Colours are bytes in the environment's order (blue, green, red).
void ShoreSetLight(Shore* shore, const Vec3& sunDirection, const uint8_t sun[3],
                   float sunIntensity, const uint8_t ambient[3], float ambientIntensity);
// Appends the models of the built cells that the main view's level-4
// visibility rows (MapVisGetLevelData) mark visible, top row first, model A
// before B; returns the new count (at most 2 x 10 x 10 more).
uint32_t ShoreGetModels(Shore* shore, uint32_t count, HandleRec** models);

// The wave at phase c in [0, 1): alpha, texture offset v and the alpha byte.
struct ShoreWaveValues {
  float alpha, v;
  uint32_t alphaByte;
};
ShoreWaveValues ShoreWaveAt(float phase);
// Puts the wave at phase c on submodel i of a cell model (u offset -0.65 for
// the second model).
void ShoreWave(HandleRec* model, uint32_t submodel, float phase, bool secondModel,
               const uint8_t colour[3]);

// Strip geometry. Vertex: 24 bytes of format 0x109.
struct ShoreVertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(ShoreVertex) == 24);
Vec2 ShoreNormal(uint32_t n, const Vec2* points, bool loop, uint32_t index);
// The strip of one chain in one cell [x0, x1) x [y0, y1): false when no
// segment starts inside the cell. A chain whose strip would pass 65536
// vertices stops before (*truncated set): 16-bit indices would wrap.
bool ShoreBuildStrip(const float cell[4], uint32_t n, const Vec2* points, float height, bool loop,
                     const uint32_t textureSize[2], float opacity,
                     std::vector<ShoreVertex>* vertices, std::vector<uint16_t>* indices,
                     bool* truncated);
HandleRec* ShoreBuildGeoset(const float cell[4], uint32_t n, const Vec2* points, float height,
                            bool loop, const uint32_t textureSize[2], float opacity,
                            bool* truncated);

// Tests.
struct ShoreInfo {
  uint32_t chains;
  int32_t window[4];  // x0, y0, x1, y1 in cells
  int32_t grid[2];    // cells x, y
  uint32_t builds;    // cells built so far
  uint8_t colour[3];
  uint32_t materialState;  // bit 0: untested; bit 1: the device took the programmable one
};
ShoreInfo ShoreGetInfo(const Shore* shore);
// The cell's model A or B (null when the cell is not built or has no chain).
HandleRec* ShoreGetCellModel(const Shore* shore, int32_t x, int32_t y, bool second = false);
// A chain's texture size (128 x 128 when the file's size cannot be read).
void ShoreGetChainTextureSize(Shore* shore, uint32_t chain, uint32_t size[2]);
