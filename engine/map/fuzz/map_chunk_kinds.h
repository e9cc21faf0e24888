// The chunk kinds map_chunk_fuzz exercises, in the order of its selector byte
// (the input's first byte modulo the count). Seed writers take their selector
// from here, so a kind appended to the list leaves every seed valid.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/map/mapfile.h"

inline constexpr uint32_t kMapChunkFuzzKinds[] = {
    MAP_KIND_HEADER,    MAP_KIND_MISSION,  MAP_KIND_LOCATIONS, MAP_KIND_PARAMS,
    MAP_KIND_COLLISION, MAP_KIND_LIGHT,    MAP_KIND_OCCLUDERS, MAP_KIND_CUBEMAP,
    MAP_KIND_VISDATA,   MAP_KIND_WATER,    MAP_KIND_ZONES,     MAP_KIND_PATH,
    MAP_KIND_PROPS,     MAP_KIND_ENVIRONMENT, MAP_KIND_SOUND, MAP_KIND_TERRAIN,
    MAP_KIND_SHORE,
    MAP_KIND_SIGHT};
inline constexpr size_t kMapChunkFuzzKindCount =
    sizeof(kMapChunkFuzzKinds) / sizeof(kMapChunkFuzzKinds[0]);

// The selector byte of a kind; a kind not in the list is a compile error
// where the result is used as a constant.
constexpr uint8_t MapChunkFuzzSelector(uint32_t kind) {
  for (size_t i = 0; i < kMapChunkFuzzKindCount; ++i)
    if (kMapChunkFuzzKinds[i] == kind) return uint8_t(i);
  throw "kind not in map_chunk_fuzz's list";
}
