// Terrain tile texture files. A tile texture is downloaded as a 256 x 256 DXT3
// image in the ATTX format and expanded ("bloated") before first use: a chunk
// file of type 7 is appended, holding the 16 low-resolution variants of the
// tile (chunk 1, a DDS image) and its average colour (chunk 2, RGB 565), then a
// 12-byte trailer {u32 offset of the chunk file, u32 0, "XTTA"}. A file that
// cannot be used gives a solid white tile.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/file.h"
#include "base/services/riff.h"
#include "base/rtl/types.h"
#include "engine/map/terrain/tiletexture.h"

constexpr uint32_t HTILE_TEXEL_CX = 256;
constexpr uint32_t HTILE_TEXEL_CY = 256;
constexpr unsigned HTILE_LEVELS = 9;
constexpr uint32_t LTILE_TEXEL_CX = 128;
constexpr uint32_t LTILE_TEXEL_CY = 128;
constexpr unsigned TILE_LEVELS = 4;
constexpr unsigned TILE_VARIANTS = 16;
constexpr uint32_t TILE_TRAILER_SIGNATURE = 0x41545458;  // the bytes "XTTA"
constexpr unsigned TILE_TRAILER_BYTES = 12;
constexpr uint32_t TILE_RIFF_TYPE = 7;
constexpr uint32_t TILE_CHUNK_LOW = 1;
constexpr uint32_t TILE_CHUNK_COLOUR = 2;

namespace ITerrain {

// The tile texture record: one per distinct file name. Its creation, its
// membership of the tile set's table by name and its destruction by the tile
// set belong to the tile set.
class CTileTexture {
 public:
  CTileTexture() = default;
  virtual ~CTileTexture();
  CTileTexture(const CTileTexture&) = delete;
  CTileTexture& operator=(const CTileTexture&) = delete;

  wchar* name = nullptr;      // owned; "SolidWhite" for the solid record
  void** lowTile = nullptr;   // DXT3 128 x 128, 4 levels: per level the 16 variants
  void** highTile = nullptr;  // DXT3 256 x 256, 9 levels; null once the atlas has it
  float atlasCorner[2] = {};
  uint16_t colour = 0xFFFF;  // RGB 565 average colour
  THashLink<CTileTexture> nameLink;  // the tile set's table by name; left on destruction
};

}  // namespace ITerrain

// Recipe of the low-resolution variants, by variant: two quadrant codes of the
// 64 x 64 source (bit 0 right half, bit 1 bottom half, bit 15 the turned copy);
// the second is -1 for none and goes over the first by its alpha.
extern const int32_t s_lowTileRecipe[TILE_VARIANTS][2];

// Solid white images and colour 0xFFFF (images the record held are freed).
void TileTextureMakeSolid(ITerrain::CTileTexture* record);

// The loader's core over the file's bytes: fills the record from a bloated
// file, or expands the file once (into *expanded, emptied first) and loads the
// record from the expanded bytes. False with solid white images when nothing
// could be loaded. *expanded is left empty when the file needs no rewrite.
bool TileTextureLoadBytes(ITerrain::CTileTexture* record, const void* bytes, unsigned byteCount,
                          TArray<uint8_t>* expanded);
// Fills the record from an open file (null: solid white, false). The expanded
// form is written back only through a handle opened for writing (writable).
bool TileTextureLoad(ITerrain::CTileTexture* record, HFile file, bool writable);

// Chunks 1 and 2 of a high tile (DXT3 256 x 256, 9 levels) into a chunk file.
bool BuildLowTile(HRiff riff, void* const* highLevels);
void TileAverageColour(HRiff riff, void* const* highLevels);
// Level by level, each cell of a 128 x 128 DXT3 canvas (4 x 4 cells, all
// levels) copied whole into a new 4-level image, cells one after the other.
void** LowTileSplitVariants(void* const* canvasLevels);
// Turns a DXT3 block by 180 degrees in place.
void TileTurnBlock(uint8_t block[16]);
