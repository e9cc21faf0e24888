// The tile set: the atlas of high tiles, the layers of one tile from its
// corners' drawing orders, and the atlas coordinates of full-detail tiles.
#include "engine/map/terrain/trntileset.h"

#include <bit>

#include "base/rtl/handle.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexture.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/terrain/trntiletex.h"
#include "engine/map/terrain/trnupdate.h"

namespace ITerrain {
namespace {

// Builds the tile atlas and turns a tile's four corner ids into texture coordinates for up to
// three blended layers. TileSetResetAtlas makes the grid and fills its first cell with grey, then
// TileSetAddTile copies one record at a time into the cell at the shared cursor, which
// TileSetAdvance moves on. For drawing, TexBlendHiTile gathers a tile's corners, TexTileLayers
// groups them by drawing order into layers, and TileSetWriteTileUVs maps those to atlas cells. The
// generator in the terrain's texMgr carries state from tile to tile, so the order of calls affects
// the variants.
constexpr uint32_t kAtlasFlags = GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_SINGLE_LEVEL_HINT |
                                 GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_RT_VARIANT;
static_assert(kAtlasFlags == 0x350);

// DXT3: alpha 0, colour0 = colour1 = 0x8410 (grey), indices 0.
constexpr uint8_t kSolidBlock[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};

constexpr uint16_t T = TILE_PATTERN_TURNED;
// The blend patterns of a corner group by its mask (bit 0 top-left, 1
// top-right, 2 bottom-left, 3 bottom-right); NONE ends a row.
constexpr uint16_t kTileVar[16][2] = {
    {0 | T, 0},         {3 | T, TILE_PATTERN_NONE}, {1, TILE_PATTERN_NONE},
    {0 | T, TILE_PATTERN_NONE}, {1 | T, TILE_PATTERN_NONE}, {2, TILE_PATTERN_NONE},
    {1 | T, 1},         {2, 1},
    {3, TILE_PATTERN_NONE},     {3 | T, 3},         {2 | T, TILE_PATTERN_NONE},
    {0 | T, 3},         {0, TILE_PATTERN_NONE}, {0, 3 | T},
    {0, 1},             {2 | T, 2},
};
// The low-resolution image's cell of the base layer, by variant: the cells
// made from the unturned quadrants 0..3, so both qualities show one variant.
constexpr uint16_t kLowBaseCell[4] = {12, 2, 5, 8};

}  // namespace

CTileSet::CTileSet() : m_tilesByName(MemberOffsetIn<CTileTexture>(&CTileTexture::nameLink)) {}

CTileSet::~CTileSet() { TileSetDestroy(this); }

// Records are deleted through the name hash because m_tiles may hold the same pointer twice. The
// loop ends only because deleting a record unlinks it from the hash. The atlas pointer is cleared
// so that the destructor can follow an explicit call.
void TileSetDestroy(CTileSet* set) {
  while (CTileTexture* record = set->m_tilesByName.Head()) delete record;
  set->m_tiles.Free();
  if (set->m_atlas) HandleClose(set->m_atlas);
  set->m_atlas = nullptr;
}

// The UV steps are powers of two, so repeated adding stays exact. Filling the last cell leaves the
// cursor at row m_tileDims[1], and a further call then fails the second assertion.
void TileSetAdvance(CTileSet* set) {
  ASSERTMSG(set->m_advTilePos[0] < set->m_tileDims[0], "m_advTilePos.x < m_tileDims.x");
  ASSERTMSG(set->m_advTilePos[1] < set->m_tileDims[1], "m_advTilePos.y < m_tileDims.y");
  ++set->m_advTilePos[0];
  set->m_advTileUV[0] += set->m_tileUVSize[0];
  if (set->m_advTilePos[0] == set->m_tileDims[0]) {
    set->m_advTilePos[0] = 0;
    set->m_advTileUV[0] = 0.0f;
    ++set->m_advTilePos[1];
    set->m_advTileUV[1] += set->m_tileUVSize[1];
  }
}

void TileSetAddSolidCell(CTileSet* set) {
  const ImgDims dims = {HTILE_TEXEL_CX, HTILE_TEXEL_CY};
  void** image = GrImageAlloc(GR_FORMAT_DXT3, dims, HTILE_LEVELS, nullptr);
  for (unsigned level = 0; level < HTILE_LEVELS; ++level) {
    // Blocks per side: a level under 4 texels wide still takes one whole 4 x 4 block.
    const uint32_t side = (HTILE_TEXEL_CX >> level) < 4 ? 1 : (HTILE_TEXEL_CX >> level) / 4;
    auto* out = static_cast<uint8_t*>(image[level]);
    for (uint32_t i = 0; i < side * side; ++i) memcpy(out + 16 * i, kSolidBlock, 16);
  }
  HandleRec* texture =
      GrTextureCreate(image, GR_FORMAT_DXT3, dims, HTILE_LEVELS, GR_TEXTURE_BLIT_SOURCE);
  if (texture) {
    GrTextureBlt(set->m_atlas,
                 {ATLAS_CELL_TEXELS * set->m_advTilePos[0], ATLAS_CELL_TEXELS * set->m_advTilePos[1]},
                 texture, {0, 0, ATLAS_CELL_TEXELS, ATLAS_CELL_TEXELS}, 0, 0);
    HandleClose(texture);
  }
  GrImageFree(image);
  // Taken before the cursor moves on, and even when no texture could be made.
  set->m_solidTileCentre[0] = set->m_advTileUV[0] + set->m_tileUVSize[0] / 2;
  set->m_solidTileCentre[1] = set->m_advTileUV[1] + set->m_tileUVSize[1] / 2;
  set->m_solidTileUV[0] = set->m_advTileUV[0];
  set->m_solidTileUV[1] = set->m_advTileUV[1];
  TileSetAdvance(set);
}

void TileSetResetAtlas(CTileSet* set, unsigned count) {
  if (set->m_atlas) HandleClose(set->m_atlas);
  set->m_atlas = nullptr;
  set->m_advTileUV[0] = set->m_advTileUV[1] = 0.0f;
  set->m_advTilePos[0] = set->m_advTilePos[1] = 0;
  ASSERTMSG(count <= MAP_TILE_MAX_COUNT, "count <= MAP_TILE_MAX_COUNT");
  // One cell is added for the solid tile. For 4 tiles, 5 rounds up to 8, so l = 3 and the grid is
  // 4 x 2; an odd l gives the extra doubling to the width.
  const unsigned n = std::bit_ceil(count + 1);
  const unsigned l = unsigned(std::countr_zero(n));
  set->m_tileDims[0] = 1u << (l - l / 2);
  set->m_tileDims[1] = 1u << (l / 2);
  for (unsigned axis = 0; axis < 2; ++axis) {
    set->m_tileUVSize[axis] = 1.0f / float(set->m_tileDims[axis]);
    set->m_texelUVSize[axis] = 1.0f / float(ATLAS_CELL_TEXELS * set->m_tileDims[axis]);
    // Half a cell is 128 texels; less 17 this is 111. Starting 8.5 texels into a quadrant, a
    // pattern ends at 119.5, which leaves 8.5 texels on each side against filtering from the
    // neighbouring quadrant.
    set->m_patternSpan[axis] = 0.5f * set->m_tileUVSize[axis] - 17.0f * set->m_texelUVSize[axis];
  }
  static constexpr float kOrigin[4][2] = {{8.5f, 8.5f}, {136.5f, 8.5f}, {8.5f, 136.5f},
                                          {136.5f, 136.5f}};
  for (unsigned q = 0; q < 4; ++q)
    for (unsigned axis = 0; axis < 2; ++axis)
      set->m_quadOrigin[q][axis] = kOrigin[q][axis] * set->m_texelUVSize[axis];
  set->m_atlas = GrTextureCreateBlank(
      GR_FORMAT_DXT3,
      {ATLAS_CELL_TEXELS * set->m_tileDims[0], ATLAS_CELL_TEXELS * set->m_tileDims[1]},
      ATLAS_LEVELS, kAtlasFlags);
  // Must come after the atlas is made and the cursor is zeroed, as it draws into the atlas at the
  // cursor.
  TileSetAddSolidCell(set);
}

// A record without a high tile still takes a cell and gets its corner. A record added once must
// have its high tile loaded again before it goes into a new atlas.
void TileSetAddTile(CTileSet* set, CTileTexture* record) {
  record->atlasCorner[0] = set->m_advTileUV[0];
  record->atlasCorner[1] = set->m_advTileUV[1];
  if (record->highTile) {
    HandleRec* texture =
        GrTextureCreate(record->highTile, GR_FORMAT_DXT3, {HTILE_TEXEL_CX, HTILE_TEXEL_CY},
                        HTILE_LEVELS, GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_BLIT_SOURCE);
    // Ownership went with the creation flag, so the pointer is dropped whether or not a texture
    // came back.
    record->highTile = nullptr;
    if (texture) {
      GrTextureBltWhole(set->m_atlas,
                        {ATLAS_CELL_TEXELS * set->m_advTilePos[0],
                         ATLAS_CELL_TEXELS * set->m_advTilePos[1]},
                        texture, 0);
      HandleClose(texture);
    }
  }
  TileSetAdvance(set);
}

void TileSetWriteTileUVs(const CTileSet* set, const TileLayers& layers,
                         TerrainDetailVertex quad[4]) {
  for (unsigned k = 0; k < 3; ++k) {
    float corner[4][2];
    // All three sets are written whatever the count; a count of 0 gives a wholly grey tile.
    if (k >= layers.count) {
      const float* c = set->m_solidTileCentre;
      const float* t = set->m_texelUVSize;
      const float uv[4][2] = {
          {c[0], c[1]}, {c[0] + t[0], c[1]}, {c[0], c[1] + t[1]}, {c[0] + t[0], c[1] + t[1]}};
      memcpy(corner, uv, sizeof(corner));
    } else {
      ASSERTMSG(layers.tile[k] < set->m_tiles.Count(), "index < m_count");
      const CTileTexture* record = set->m_tiles[layers.tile[k]];
      const uint16_t pattern = layers.pattern[k];
      // Expects atlas patterns. A lowCells value such as 12 would be masked to quadrant 0 here.
      const float* origin = set->m_quadOrigin[pattern & 3];
      const float a[2] = {record->atlasCorner[0] + origin[0], record->atlasCorner[1] + origin[1]};
      const float* s = set->m_patternSpan;
      // Reversing the corners lets one quadrant serve two masks: quadrant 1 covers the top-right
      // corner as it is and the bottom-left corner turned.
      if (pattern & TILE_PATTERN_TURNED) {
        const float uv[4][2] = {
            {a[0] + s[0], a[1] + s[1]}, {a[0], a[1] + s[1]}, {a[0] + s[0], a[1]}, {a[0], a[1]}};
        memcpy(corner, uv, sizeof(corner));
      } else {
        const float uv[4][2] = {
            {a[0], a[1]}, {a[0] + s[0], a[1]}, {a[0], a[1] + s[1]}, {a[0] + s[0], a[1] + s[1]}};
        memcpy(corner, uv, sizeof(corner));
      }
    }
    for (unsigned v = 0; v < 4; ++v) {
      quad[v].uv[k][0] = corner[v][0];
      quad[v].uv[k][1] = corner[v][1];
    }
  }
}

bool TexTileLayers(CTerrain* terrain, const uint8_t tileIds[4], uint8_t orderByte,
                   uint32_t variation, bool lowCells, const uint32_t sample[2],
                   TileLayers* out) {
  CTexMgr& tex = terrain->texMgr;
  const TArray<uint8_t>& tileTypes = terrain->mapMgr.tileBytes;
  uint8_t corner[4], tile[4], order[4];
  for (unsigned i = 0; i < 4; ++i) {
    // Two bits per position, lowest first: 0xE4 gives corners 0, 1, 2, 3. The byte must sort the
    // corners by drawing order, since only adjacent equal orders are grouped below.
    corner[i] = (orderByte >> (2 * i)) & 3;
    tile[i] = tileIds[corner[i]];
    ASSERTMSG(tile[i] < tileTypes.Count(), "tileType");
    order[i] = tileTypes[tile[i]];
  }
  // A value is drawn for every tile, so the sequence does not depend on the
  // stored variation bits.
  const uint32_t drawn = tex.m_random.Get();
  const uint32_t variant = variation ? variation & 3 : drawn & 3;
  out->count = 1;
  out->tile[0] = tile[0];
  out->pattern[0] = lowCells ? kLowBaseCell[variant] : uint16_t(variant);
  // Corners that share the first order are covered by the base layer, even if their tile ids
  // differ.
  unsigned i = 1;
  while (i < 4 && order[i] == order[0]) ++i;
  bool dropped = false;
  while (i < 4) {
    unsigned mask = 0;
    const uint8_t groupTile = tile[i], groupOrder = order[i];
    // The mask uses the corner's place, not its sorted position: ids 0, 1, 1, 0 with rising orders
    // give 2 + 4 = 6. The loop also moves i past the group, so the continues below make progress.
    for (; i < 4 && order[i] == groupOrder; ++i) mask |= 1u << corner[i];
    if (lowCells) {
      if (out->count == 3) {
        dropped = true;
        continue;
      }
      out->tile[out->count] = groupTile;
      out->pattern[out->count++] = uint16_t(mask);
      continue;
    }
    // Mask 6 needs two patterns, 1 turned and 1, where the low-resolution image needs one cell. A
    // tile can therefore overflow in the atlas only, and a group can lose just its second pattern.
    for (uint16_t pattern : kTileVar[mask]) {
      if (pattern == TILE_PATTERN_NONE) break;
      if (out->count == 3) {
        dropped = true;
        break;
      }
      out->tile[out->count] = groupTile;
      out->pattern[out->count++] = pattern;
    }
  }
  if (dropped && !tex.m_layerOverflowLogged) {
    tex.m_layerOverflowLogged = true;
    LogMsg(1, u"Terrain tile needs more than three layers at sample (%u, %u)", sample[0],
           sample[1]);
  }
  return !dropped;
}

uint32_t TexVariationBits(const CTerrain* terrain, uint32_t x, uint32_t y) {
  const CTerrainMap& map = terrain->mapMgr;
  // Four tiles share a byte. With a width of 64, tile (6, 1) is in byte 16 + 1 = 17, at bits 4 and
  // 5. Past the map's end the result is 0, which leaves the variant to the generator.
  const size_t index = size_t(y) * (map.dims[0] / 4) + x / 4;
  if (index >= map.variation.Count()) return 0;
  return (map.variation[unsigned(index)] >> (2 * (x & 3))) & 3;
}

void TexMgrSeedRandom(CTerrain* terrain, const uint32_t coord[2]) {
  // Coordinates (3, 5) seed 0x30005. Variants repeat for a chunk only if its tiles are then
  // visited in the same order, as each takes one draw.
  terrain->texMgr.m_random.Seed((coord[0] << 16) ^ coord[1]);
}

void TexBlendHiTile(CTerrain* terrain, CChunk* chunk, uint32_t i, uint32_t j,
                    TerrainDetailVertex quad[4]) {
  TileLayers layers = {};
  if (!chunk) {
    TileSetWriteTileUVs(&terrain->texMgr.m_tileSet, layers, quad);
    return;
  }
  const CTiledGrid<uint8_t>& tiles = terrain->mapMgr.tiles;
  const uint32_t x = chunk->coord[0] * CHUNK_SIZE + i, y = chunk->coord[1] * CHUNK_SIZE + j;
  // The last column and row of a chunk read ids from the next chunk.
  const uint8_t ids[4] = {tiles.At(x, y), tiles.At(x + 1, y), tiles.At(x, y + 1),
                          tiles.At(x + 1, y + 1)};
  const uint32_t sample[2] = {x, y};
  // m_cornerOrder must already hold this chunk's bytes. The result is ignored because the layers
  // kept after an overflow are still drawn.
  TexTileLayers(terrain, ids, terrain->texMgr.m_cornerOrder[CHUNK_SIZE * j + i],
                TexVariationBits(terrain, x, y), false, sample, &layers);
  TileSetWriteTileUVs(&terrain->texMgr.m_tileSet, layers, quad);
}

}  // namespace ITerrain
