// The import of a Bloated terrain payload: signature, header, the grids in
// chunk order, the tile tables, the variation map, the intensity, the shadow
// records, the optional shiny section and the end marker, each a step with its
// share of the progress range; then the dependency names.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/map/terrain/terrain.h"

struct MsProgress;

constexpr uint32_t TERRAIN_DATA_SIGNATURE = 0x87821134;
constexpr uint32_t TERRAIN_DATA_VERSION = 17;
constexpr unsigned TERRAIN_HEADER_BYTES = 26;
constexpr unsigned TERRAIN_SHINY_BYTES = 17;
constexpr unsigned TERRAIN_MAX_TILE_NAMES = 63;
constexpr float TERRAIN_MAX_ELEVATION = 1.5707964f;

enum : unsigned {
  TERRAIN_TAG_HEADER = 0,
  TERRAIN_TAG_ALTITUDES = 1,
  TERRAIN_TAG_TILE_GRID = 2,
  TERRAIN_TAG_VARIATION = 3,  // also the shiny section
  TERRAIN_TAG_TILE_BYTES = 4,
  TERRAIN_TAG_TILE_VALUES = 5,
  TERRAIN_TAG_SHADOWS = 7,
  TERRAIN_TAG_INTENSITY = 9,
  TERRAIN_TAG_END = 255,
};

// The terrain of data for the map rectangle, or null (the partial terrain
// destroyed). names: the dependency list (0-terminated names ended by an
// empty one; null is an empty list). withNames false: the expansion's form,
// which hands no name to the compositor and checks tile ids against the tile
// tables only. Data that is null, damaged or does not match the rectangle
// (dims x 96 equal to its width and height) fails.
ITerrain::CTerrain* TerrainImport(const float mapRect[4], uint32_t mapFlags, unsigned bytes,
                                  const void* data, const wchar* names, MsProgress* progress,
                                  bool withNames);
