// The visibility data chunk (kind 20, "VisData"): precomputed heights of what
// stands on the ground (props, buildings) per 192-unit cell of each terrain
// chunk, which the visibility grid folds into its height field so that they
// block the view. Also the accessor through which the terrain, props, zones
// and shore read the visibility grid's bit levels.
//
// Payload (both stages): "VISD", u32 0, float height margin, u32 n, then an
// n-byte data block: chunksY x chunksX i32 offsets (row by row, -1: no record),
// each to a height record {float base, float scale, a byte stream coding the
// chunk's 16 x 16 cells}. Each byte v gives the height base + v * scale (0: no
// stored height); a byte equal to the one before it is followed by a repeat
// count k for the next k cells, after which a new pair is needed.
//
// The load checks what the format leaves unchecked: the offset table must fit
// in the block and the margin be finite (else no data); a record must lie in
// the block with a finite base and scale, and its stream code exactly 256
// cells inside the block, no repeat passing cell 256 and no pair without its
// repeat byte. A record that breaks a rule is dropped (its offset becomes -1)
// and the load logs how many were.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/map/mapparams.h"

constexpr uint32_t MAP_VISDATA_SIGNATURE = 0x44534956;  // the bytes "VISD"
// Cells of one terrain chunk: 16 x 16 cells of 192 units, row by row.
constexpr uint32_t MAP_VIS_CHUNK_CELLS = 256;

// A height cell of the visibility grid: the highest (smallest z) and lowest
// terrain in it.
struct MapVisCell {
  float top;
  float bottom;
};

struct MapVisData {
  uint32_t chunksX = 0;
  uint32_t chunksY = 0;
  // The payload's data block, with the offsets of refused records set to -1.
  TArray<uint8_t> heights;
};

// Null when the payload is refused; hands the margin to MapVisSetHeightMargin.
MapVisData* MapVisDataLoad(const MapParams& params, unsigned bytes, const void* data);
// Ignores null.
void MapVisDataFree(MapVisData* visData);
// Lowers the tops of the chunk's 256 cells to the stored heights where those
// are higher (smaller z). Chunks outside the data or without a record change
// nothing.
void MapVisDataApply(const MapVisData* visData, uint32_t chunkX, uint32_t chunkY,
                     MapVisCell cells[MAP_VIS_CHUNK_CELLS]);

// The visibility grid's bit level `level` (0..4) of set `set` (0 normal, 1
// reflect): its first word, and in *endOut (when given) the end. The words stay
// where they are for the life of the program.
uint32_t* MapVisGetLevelData(uint32_t set, uint32_t level, uint32_t** endOut);
// The visibility grid's height margin (set by the visibility data).
void MapVisSetHeightMargin(float margin);
