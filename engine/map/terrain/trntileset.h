// The compositor's tile set: the tile texture records by tile id and by name,
// and the high-quality atlas that full-detail chunks sample. The atlas holds
// one 256 x 256 cell per tile (the solid grey cell first), filled row by row;
// each tile record keeps the texture coordinates of its cell's corner.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/hash.h"

struct HandleRec;

namespace ITerrain {

class CTileTexture;
struct TerrainDetailVertex;

constexpr unsigned MAP_TILE_MAX_COUNT = 63;
constexpr unsigned ATLAS_CELL_TEXELS = 256;
constexpr unsigned ATLAS_LEVELS = 6;
// Layer patterns: bits 0-1 the quadrant, bit 15 turned by 180 degrees.
constexpr uint16_t TILE_PATTERN_TURNED = 0x8000;
constexpr uint16_t TILE_PATTERN_NONE = 0xFFFF;

struct CTileSet {
  HandleRec* m_atlas = nullptr;
  float m_advTileUV[2] = {};
  uint32_t m_advTilePos[2] = {};
  float m_solidTileUV[2] = {};
  uint32_t m_tileDims[2] = {};
  float m_tileUVSize[2] = {};
  float m_texelUVSize[2] = {};
  float m_solidTileCentre[2] = {};
  float m_patternSpan[2] = {};
  float m_quadOrigin[4][2] = {};
  TArray<CTileTexture*> m_tiles{64};  // tile id -> record (records shared by repeated names)
  THash<CTileTexture> m_tilesByName;  // every record, by name (case-insensitive)

  CTileSet();
  ~CTileSet();
  CTileSet(const CTileSet&) = delete;
  CTileSet& operator=(const CTileSet&) = delete;
};

// One tile's layers: the tile id and pattern (atlas) or cell (low-resolution
// image) of each, layer 0 at the bottom.
struct TileLayers {
  unsigned count;
  uint32_t tile[3];
  uint16_t pattern[3];
};

// Releases the atlas and makes a new one for `count` tiles and the solid cell
// (count <= MAP_TILE_MAX_COUNT): 2^(l - floor(l / 2)) x 2^floor(l / 2) cells,
// l = log2 of count + 1 rounded up to a power of two.
void TileSetResetAtlas(CTileSet* set, unsigned count);
// Puts the record's high tile into the next cell; the atlas takes the image
// over, so the record holds none afterwards.
void TileSetAddTile(CTileSet* set, CTileTexture* record);
void TileSetAddSolidCell(CTileSet* set);
void TileSetAdvance(CTileSet* set);
// Texture sets 0..2 of one tile's four vertices (top-left, top-right,
// bottom-left, bottom-right): layer k into set k; an absent layer addresses
// one texel of the solid cell.
void TileSetWriteTileUVs(const CTileSet* set, const TileLayers& layers,
                         TerrainDetailVertex quad[4]);
// Destroys every record and releases the atlas.
void TileSetDestroy(CTileSet* set);

struct CTerrain;
// The layers of the tile whose corners (top-left, top-right, bottom-left,
// bottom-right) have the given tile ids, in the order of the corner-order
// byte. One value is drawn from the compositor's generator whatever the
// variation bits (0: the drawn value picks the variant). Layer 0 is the tile
// of the first corner with the variant's pattern (atlas) or cell 12, 2, 5, 8
// (lowCells); each later group of corners of equal drawing order adds its
// tileVar patterns (atlas) or one layer with its corner mask as the cell.
// Layers past the third are dropped, logged once per terrain with `sample`;
// false then.
bool TexTileLayers(CTerrain* terrain, const uint8_t tileIds[4], uint8_t orderByte,
                   uint32_t variation, bool lowCells, const uint32_t sample[2],
                   TileLayers* out);
// The 2-bit variation value of tile (x, y) of the terrain's variation map.
uint32_t TexVariationBits(const CTerrain* terrain, uint32_t x, uint32_t y);

}  // namespace ITerrain
