// The low-resolution blend phases of the texture task.
#include "engine/map/terrain/trnblendlo.h"

#include <algorithm>
#include <cstring>

#include "engine/gr/grimage.h"
#include "engine/map/terrain/trndxtblend.h"
#include "engine/map/terrain/trntiletex.h"
#include "engine/map/terrain/trnupdate.h"

namespace ITerrain {
namespace {

// A tile has 64, 16, 4 or 1 blocks by level, so the first three levels compose 64 blocks per tile
// column in a step. The last needs just the 32 rows of the chunk.
constexpr unsigned kRowsPerStep[TILE_LEVELS] = {1, 4, 16, 32};
// A transparent DXT3 block: the source of an absent layer.
constexpr uint8_t kEmptyBlock[DXT3_BLOCK_BYTES] = {};

bool Charge(int64_t* allowance, int64_t cost) {
  // A refusal takes nothing from the allowance, and both callers charge before touching any state,
  // so the same step can be tried again later.
  if (*allowance < cost) return false;
  *allowance -= cost;
  return true;
}

// Mips of side 2 and 1 still occupy one whole block.
uint32_t BlocksPerRow(uint32_t side) { return std::max<uint32_t>(side / 4, 1); }

// One tile at tile level k: its layers' cells composed block by block into
// the image at `out` (rows `rowBlocks` blocks apart).
void BlendLoTile(CTerrain* terrain, unsigned k, const TileLayers& layers, uint8_t* out,
                 uint32_t rowBlocks) {
  ASSERTMSG(k < TILE_LEVELS, "level < TILE_LEVELS");
  const CTileSet& set = terrain->texMgr.m_tileSet;
  const unsigned edge = 8 >> k, cellBlocks = edge * edge;
  // An absent layer keeps pointing at the empty block because its advance stays 0. The arrays hold
  // three layers, so layers.count must not exceed 3.
  const uint8_t* source[3] = {kEmptyBlock, kEmptyBlock, kEmptyBlock};
  unsigned advance[3] = {0, 0, 0};
  for (unsigned l = 0; l < layers.count; ++l) {
    ASSERTMSG(layers.tile[l] < set.m_tiles.Count(), "index < m_count");
    const CTileTexture* record = set.m_tiles[layers.tile[l]];
    // Cells of a level lie one after another, each edge x edge blocks stored row by row, so the
    // pattern number times the cell size finds the cell and the source then advances without a
    // stride.
    source[l] = static_cast<const uint8_t*>(record->lowTile[k]) +
                size_t(layers.pattern[l]) * cellBlocks * DXT3_BLOCK_BYTES;
    advance[l] = DXT3_BLOCK_BYTES;
  }
  for (unsigned row = 0; row < edge; ++row) {
    uint8_t* block = out + size_t(row) * rowBlocks * DXT1_BLOCK_BYTES;
    for (unsigned col = 0; col < edge; ++col) {
      DxtComposeLayers(source, block);
      for (unsigned l = 0; l < 3; ++l) source[l] += advance[l];
      block += DXT1_BLOCK_BYTES;
    }
  }
}

}  // namespace

unsigned TexBlendLoRowsPerStep(unsigned k) { return kRowsPerStep[k]; }

bool TexBlendLoStep(CTerrain* terrain, CChunk* chunk, TextureTask* task, int64_t* allowance) {
  ASSERTMSG(task, "task");
  // (blocks per tile row) x (rows per step) x (cost factor) / 1024, at most
  // 1000: 1000 at every tile level.
  if (!Charge(allowance, TEX_BLEND_LO_COST)) return false;
  CTexMgr& tex = terrain->texMgr;
  const unsigned level = unsigned(chunk->texLevelBuilt);
  ASSERTMSG(level < TILE_LEVELS, "level < TILE_LEVELS");
  const unsigned k = level + (task->step >> 16);
  ASSERTMSG(k < TILE_LEVELS, "level < TILE_LEVELS");
  const unsigned first = task->step & 0xFFFF;
  // The corner order is kept for one chunk at a time, so it is computed again when the stored
  // coordinates are another chunk's.
  if (tex.m_cornerCoord[0] != chunk->coord[0] || tex.m_cornerCoord[1] != chunk->coord[1])
    TexMgrComputeCornerOrder(terrain, chunk);
  const uint32_t coord[2] = {chunk->coord[0], chunk->coord[1]};
  const uint32_t side = TEX_LO_SIDE >> level;
  // Step is 0 only at the very start, since later tile levels carry a non-zero high half. The
  // image is therefore allocated once, with its full mip chain.
  if (task->step == 0) {
    TexMgrSeedRandom(terrain, coord);
    ASSERTMSG(!tex.m_loResBuffer, "!m_loResBuffer");
    tex.m_loResBuffer =
        GrImageAlloc(GR_FORMAT_DXT1, {side, side}, GrImageGetLevelCount({side, side}), nullptr);
  }
  const unsigned edge = 8 >> k;
  // At level 2 and k = 3 the mip is 256 >> 1 = 128 texels wide, which is 32 blocks, one for each
  // tile.
  const uint32_t rowBlocks = BlocksPerRow(side >> (k - level));
  auto* image = static_cast<uint8_t*>(tex.m_loResBuffer[k - level]);
  const CTiledGrid<uint8_t>& tiles = terrain->mapMgr.tiles;
  const unsigned rows = kRowsPerStep[k];
  for (unsigned y = first; y < first + rows && y < CHUNK_SIZE; ++y) {
    for (unsigned x = 0; x < CHUNK_SIZE; ++x) {
      // The four ids are the tile's corners, so the last column and row also read samples just
      // beyond the chunk.
      const uint32_t sx = coord[0] * CHUNK_SIZE + x, sy = coord[1] * CHUNK_SIZE + y;
      const uint8_t ids[4] = {tiles.At(sx, sy), tiles.At(sx + 1, sy), tiles.At(sx, sy + 1),
                              tiles.At(sx + 1, sy + 1)};
      const uint32_t sample[2] = {sx, sy};
      TileLayers layers;
      TexTileLayers(terrain, ids, tex.m_cornerOrder[CHUNK_SIZE * y + x],
                    TexVariationBits(terrain, sx, sy), true, sample, &layers);
      BlendLoTile(terrain, k, layers,
                  image + (size_t(y) * edge * rowBlocks + size_t(x) * edge) * DXT1_BLOCK_BYTES,
                  rowBlocks);
    }
  }
  const unsigned next = first + rows;
  if (next < CHUNK_SIZE) {
    // The high half is relative to the chunk's level, not k itself: from level 0, row 16 of tile
    // level 2 is stored as 16 | 2 << 16.
    task->step = next | (k - level) << 16;
    return true;
  }
  // Seeds again only when a tile level is complete. Doing it between the steps of a level would
  // restart the variant sequence in the middle of the image.
  TexMgrSeedRandom(terrain, coord);
  if (k == TILE_LEVELS - 1) {
    task->phase = 4;
    task->step = 0;
  } else {
    task->step = (k + 1 - level) << 16;
  }
  return true;
}

bool TexBlendLoMips(CTerrain* terrain, CChunk* chunk, TextureTask* task, int64_t* allowance) {
  ASSERTMSG(task, "task");
  if (!Charge(allowance, TEX_BLEND_LO_MIPS_COST)) return false;
  CTexMgr& tex = terrain->texMgr;
  const unsigned level = unsigned(chunk->texLevelBuilt);
  ASSERTMSG(tex.m_loResBuffer, "m_loResBuffer");
  const uint32_t side = TEX_LO_SIDE >> level;
  const unsigned levels = GrImageGetLevelCount({side, side});
  // The mips before this one were composed from tiles. At level 3 the side is 128 with 8 mips, so
  // 1 to 7 are reduced here; they must go in ascending order, as each reads the one above.
  for (unsigned i = TILE_LEVELS - level; i < levels; ++i) {
    const uint32_t sourceBlocks = BlocksPerRow(side >> (i - 1)), blocks = BlocksPerRow(side >> i);
    const auto* source = static_cast<const uint8_t*>(tex.m_loResBuffer[i - 1]);
    auto* out = static_cast<uint8_t*>(tex.m_loResBuffer[i]);
    if (sourceBlocks == 1) {
      // A 4 x 4 or smaller level has one block: the reduction reads it four
      // times, so the texels outside the new level's own repeat it.
      uint8_t copies[4 * DXT1_BLOCK_BYTES];
      for (unsigned c = 0; c < 4; ++c) memcpy(copies + c * DXT1_BLOCK_BYTES, source, DXT1_BLOCK_BYTES);
      DxtReduce2x2(copies, 2, out);
      continue;
    }
    // Each new block comes from the 2 x 2 source blocks at twice its position, which exist because
    // the source is twice as many blocks wide.
    for (uint32_t by = 0; by < blocks; ++by)
      for (uint32_t bx = 0; bx < blocks; ++bx)
        DxtReduce2x2(source + (size_t(2 * by) * sourceBlocks + 2 * bx) * DXT1_BLOCK_BYTES,
                     sourceBlocks, out + (size_t(by) * blocks + bx) * DXT1_BLOCK_BYTES);
  }
  task->phase = 5;
  task->step = 0;
  return true;
}

}  // namespace ITerrain
