// The map visibility grid: once per camera move, which ground cells around the
// camera can be seen at all over the terrain, and which in the water's
// reflection. A camera-centred window of 25 x 25 terrain chunks (400 x 400
// cells of 2 x 2 tiles, 192 units) keeps a height field {top, bottom} per
// cell; rays cast from the camera cell to every border cell over that field
// mark the cells they see in two bit sets, "normal" (0) and "reflect" (1),
// each kept at five levels (a level-L cell is 2^L x 2^L level-0 cells) and
// cut to the view frustum's footprint. The test is conservative: it may keep
// hidden cells, never drops visible ones. Readers take the levels through
// MapVisGetLevelData (visdata.h). Interactive thread only; the state is static
// and nothing is allocated by the update.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "engine/map/visdata.h"

constexpr uint32_t MAP_CX = 400;  // window cells per row
constexpr uint32_t MAP_CY = 400;  // window rows
constexpr uint32_t MAP_CX_DWORDS = (MAP_CX + 31) / 32;
constexpr uint32_t MAP_VIS_CHUNK_TILES = 32;                 // tiles per terrain chunk side
constexpr uint32_t MAP_VIS_WINDOW_CHUNKS = 25;               // chunks per window side
constexpr float MAP_VIS_TILE_SIZE = 96.0f;                   // world units per tile
constexpr float MAP_VIS_CELL_SIZE = 2 * MAP_VIS_TILE_SIZE;  // world units per level-0 cell
constexpr float MAP_VIS_DEFAULT_HEIGHT_MARGIN = 240.0f;
// The height of cells of the window outside the map (the most negative
// float), and of the window's outermost ring (-infinity).
constexpr float MAP_VIS_WALL = -3.4028235e38f;

// The per-frame step: camera position (clamped into the map), the negated
// water level. *changed: the heights were rebuilt or the rays recast;
// *reflectVisible: some cell is visible in the reflection. Needs a current map
// and a graphics device (the frustum's footprint).
void MapVisUpdate(float cameraX, float cameraY, float cameraZ, float waterZ, bool* changed,
                  bool* reflectVisible);
// Every bit of every level of both sets on (the first frame after a load).
void MapVisSetAllVisible();
// Whether the map's visibility data raises the heights (on at start).
void MapVisSetUseVisData(bool use);
bool MapVisGetUseVisData();
// MapVisReset (mapparts.h) and MapVisSetHeightMargin (visdata.h) complete the
// interface.

// The debug view: a 256 x 256 image of the window's first 512 x 512 tiles
// (hidden cells desaturated) on a screen quad, and boxes of lines around the
// cells near the camera (green visible, red hidden, blue the camera's cell).
// Build each frame while the view is on; the add functions append one new
// reference of their model to `list` (nothing before the first build).
void MapVisBuildDebug();
void MapVisAddDebugQuad(TArray<HandleRec*>* list);
void MapVisAddDebugLines(TArray<HandleRec*>* list);
// MapVisReleaseDebug (mapparts.h) frees what the debug view holds.

// --- test and benchmark seams
// The height field, ray bits and camera cell of the last update.
const MapVisCell* MapVisGetHeightRow(uint32_t row);  // MAP_CX cells
uint32_t* MapVisGetRayRow(uint32_t set, uint32_t row);  // MAP_CX_DWORDS words
void MapVisGetCameraCell(uint32_t* x, uint32_t* y);
// With `whole` on, every window row's frustum span is the whole row (no
// graphics device needed); off by default.
void MapVisSetWholeSpansForTest(bool whole);
// The steps of an update on their own: casting the rays over the current
// height field, levels 0..4 of both sets from the ray bits, and levels 1..4
// of both sets from level 0.
void MapVisCastRaysForBench();
void MapVisBuildLevelsForBench();
void MapVisBuildUpperLevelsForBench();
// The debug view's picture (256 x 256 RGB 565, row by row) and line sets.
const uint16_t* MapVisGetDebugImage();
HandleRec* MapVisGetDebugLines(uint32_t set);
