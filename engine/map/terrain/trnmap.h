// The terrain preferences (one set per process) and the terrain map: the
// construction of its grids, the tile tables, the chunk height ranges, the
// reads of the Bloated grids in chunk order, the shadow store and the tile
// variation map. Everything runs on the interactive thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/array.h"
#include "engine/map/terrain/terrain.h"

// --- preferences

constexpr int TERRAIN_PREF_REFLECTIONS = 1;
constexpr int TERRAIN_PREF_TEX_QUALITY = 2;
constexpr int MAP_PREF_REFLECTIONS_TERM = 4;
constexpr int MAP_PREF_TEX_QUALITY_TERM = 5;

struct TerrainPrefs {
  int32_t reflections = 1;
  int32_t texQuality = 2;
};

// 1: reflections, 2: texture quality; any other type asserts.
int TerrainGetPref(int type);
// Stores a reflection level (below 4) or a texture quality (below 5); other
// types change nothing. A value out of range asserts (the map's preference
// setter checks it first).
void TerrainSetPref(int type, int value);

namespace ITerrain {

// --- terrain map

// Constructs the grids and arrays for dims (multiples of 32, at most 4096):
// heights and tile indices left as they are filled by the caller, intensity
// 255, height ranges and the variation map zero, empty tile tables, a shadow
// store of chunkDims records with no coded bytes.
void TerrainMapInit(CTerrainMap* map, const uint32_t dims[2]);
void TerrainMapDestroy(CTerrainMap* map);

void TerrainMapSetTileValues(CTerrainMap* map, unsigned count, const uint32_t* values);
void TerrainMapSetTileBytes(CTerrainMap* map, unsigned count, const uint8_t* bytes);

// The height range of each chunk of the chunk rectangle [x0, x1) x [y0, y1)
// (or of all chunks) over its 33 x 33 samples. Whoever changes heights calls
// this for their chunks: it also drops what the altitude query keeps of them.
void TerrainMapUpdateRanges(CTerrainMap* map, const MsGridRect& chunkRect);
void TerrainMapUpdateAllRanges(CTerrainMap* map);

struct TerrainChunkBounds {
  float x0, y0, x1, y1;
  float minHeight, maxHeight;
};
// The world rectangle of chunk coord (rows count down from mapRect.y1) with
// its height range.
TerrainChunkBounds TerrainMapGetChunkBounds(const CTerrainMap& map, const float mapRect[4],
                                            const uint32_t coord[2]);

// The highest altitude magnitude the terrain accepts: more than any height the
// height codec can produce, and far inside the rounding helpers' range.
constexpr float TERRAIN_MAX_ALTITUDE = 1048576.0f;

// Reads dims.x x dims.y entries in chunk order from [*cursor, end) into the
// grid's inner tiles, fills the extra column and row from their neighbours
// and advances *cursor. False, with nothing consumed, when the data is short;
// the float form also refuses a height that is not finite or whose magnitude
// exceeds TERRAIN_MAX_ALTITUDE.
bool PageGridReadFloats(CTiledGrid<float>* grid, const uint32_t dims[2], const uint8_t** cursor,
                        const uint8_t* end);
bool PageGridReadBytes(CTiledGrid<uint8_t>* grid, const uint32_t dims[2], const uint8_t** cursor,
                       const uint8_t* end);

// Reads the variation map stored tile by tile (tile rows top to bottom, 32
// rows of 8 bytes per tile) into its row-major form. False when
// fewer than dims.x x dims.y / 4 bytes remain.
bool VariationMapRead(CTerrainMap* map, const uint8_t** cursor, const uint8_t* end);

// --- shadow store

// Sizes the store for chunkDims with every record empty (no coded bytes, mask
// zero).
void ShadowStoreInit(CShadowStore* store, const uint32_t chunkDims[2]);
// One coded all-clear image shared by every chunk, masks cleared.
void ShadowStoreSetBlank(CShadowStore* store);
// Decodes chunk coord's image into SHADOW_SIDE rows of SHADOW_STRIDE bytes.
// False when its coded bytes do not decode to a whole image.
bool ShadowStoreDecode(const CShadowStore& store, const uint32_t coord[2], uint8_t* image);
// Appends every chunk's record: u32 coded length, the coded bytes, its mask.
void ShadowStoreWrite(const CShadowStore& store, TArray<uint8_t>* out);
// The reverse over [*cursor, end): empties the store and reads one record per
// chunk. A count that runs past the data fails (the store is then empty).
bool ShadowStoreRead(CShadowStore* store, const uint8_t** cursor, const uint8_t* end);

}  // namespace ITerrain

// --- queries of a terrain

// Resizes heights to dims.x x dims.y and copies the samples row by row from
// the top edge (row 0 first); *outDims receives dims.
void TerrainCopyHeights(const ITerrain::CTerrain* terrain, uint32_t outDims[2],
                        TArray<float>* heights);
// The tile value of sample (x, y)'s tile.
uint32_t TerrainGetTileValue(const ITerrain::CTerrain* terrain, uint32_t x, uint32_t y);
// The tile values; *count receives the tile count.
const uint32_t* TerrainGetTileValues(const ITerrain::CTerrain* terrain, unsigned* count);
// Flips the border display flag (0 after creation).
void TerrainToggleBorders(ITerrain::CTerrain* terrain);
