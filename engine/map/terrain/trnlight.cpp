// The shadow and light phases of the texture task.
#include "engine/map/terrain/trnlight.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/log.h"
#include "engine/gr/grimage.h"
#include "engine/map/terrain/trnlightblock.h"
#include "engine/map/terrain/trnmap.h"
#include "engine/map/terrain/trnshadowcodec.h"

namespace ITerrain {
namespace {

// Builds the light map of one chunk in budgeted steps, with task->phase and task->step recording
// how far it has got. The shadow step unpacks the chunk's bits into m_shadowBits, the row steps
// turn corner intensities and those bits into texels in m_lightBuffer, and the encode compresses
// that buffer into m_lightMap. These buffers belong to the terrain's texMgr, not to the task, so a
// chunk's steps must finish before another chunk's begin. A step that cannot pay returns false and
// leaves the task as it was, so it can simply be called again.
constexpr unsigned kLevels = 4;
constexpr unsigned kRowSteps[kLevels] = {2, 1, 1, 1};
// Steps times rows per step must give the chunk's 32 tile rows at each level: 2 x 16 at level 0, 1
// x 32 at the others.
constexpr unsigned kRowsPerStep[kLevels] = {16, 32, 32, 32};
// Level 0 and 1 steps cost 1500 and 1300 but are charged 1000.
constexpr unsigned kRowCost[kLevels] = {1500, 1300, 210, 125};
constexpr unsigned kEncodeCost[kLevels] = {1000, 601, 151, 38};

// All or nothing: with 124 left a cost of 125 is refused and nothing is taken, while exactly 125
// passes and leaves 0.
bool Charge(int64_t* allowance, int64_t cost) {
  if (*allowance < cost) return false;
  *allowance -= cost;
  return true;
}

// The shadow bit of tile-local level-0 texel (x, y), -8 <= x, y < 16.
inline unsigned Bit(const uint8_t* shadow, int x, int y) {
  // The shift rounds down for negative x, so x = -1 reads the lowest bit of the byte before the
  // tile, its neighbour on the left.
  const uint8_t byte = shadow[y * int(SHADOW_STRIDE) + (x >> 3)];
  return (byte >> (7 - (x & 7))) & 1;
}

// Interpolation of an n x n tile over its two triangles: U the upper-left
// plane through c0, c1, c2, V the lower-right one through c3, c2, c1; V
// where i + j >= n + 1 (and, at 8 x 8, at the centre texel (4, 4)).
void Planes(unsigned n, unsigned shift, const int32_t c[4], uint8_t* out, unsigned stride) {
  const int32_t nn = int32_t(n), half = nn / 2;
  for (int32_t j = 0; j < nn; ++j)
    for (int32_t i = 0; i < nn; ++i) {
      const bool lower = i + j >= nn + 1 || (n == 8 && i == 4 && j == 4);
      // On the diagonal i + j == n both formulas reduce to i x c1 + j x c2 + half, so the planes
      // meet without a seam. With corners 0, 80, 160, 240 texel (4, 4) of 8 x 8 is (320 + 640 + 4)
      // >> 3 = 120 either way. Within its own triangle each plane stays between its corners, so
      // the cast to a byte loses nothing; shift must be log2 n.
      const int32_t value =
          lower ? (nn * c[3] + half - (nn - i) * (c[3] - c[2]) - (nn - j) * (c[3] - c[1])) >> shift
                : (nn * c[0] + half + i * (c[1] - c[0]) + j * (c[2] - c[0])) >> shift;
      out[size_t(j) * stride + size_t(i)] = uint8_t(value);
    }
}

// light = ((W - w) x light) >> log2 W, w the weighted count of set bits.
inline uint8_t Darken(uint8_t light, unsigned w, unsigned log2W) {
  // w must not exceed W, or the unsigned difference wraps. Light 200 with 6 of 16 gives (10 x 200)
  // >> 4 = 125.
  return uint8_t((((1u << log2W) - w) * light) >> log2W);
}

// The 3 x 3 weights add up to 16, hence the shift of 4. Edge texels read one bit into the
// neighbouring tiles.
void Shadow0(const uint8_t* shadow, uint8_t* out, unsigned stride) {
  static constexpr unsigned kWeight[3] = {1, 2, 1};
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) {
      unsigned w = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          w += kWeight[dx + 1] * kWeight[dy + 1] * Bit(shadow, i + dx, j + dy);
      uint8_t& light = out[size_t(j) * stride + size_t(i)];
      light = Darken(light, w, 4);
    }
}

// Each texel covers two bits per axis, weighted 2, with two more on either side weighted 1. An
// axis adds up to 8 and the square to 64, hence the shift of 6. Texel 0 reads bits -2..3 and texel
// 3 reads 4..9, so the tile needs two valid bits beyond each edge.
void Shadow1(const uint8_t* shadow, uint8_t* out, unsigned stride) {
  static constexpr unsigned kWeight[6] = {1, 1, 2, 2, 1, 1};
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      unsigned w = 0;
      for (int dy = 0; dy < 6; ++dy)
        for (int dx = 0; dx < 6; ++dx)
          w += kWeight[dx] * kWeight[dy] * Bit(shadow, 2 * i - 2 + dx, 2 * j - 2 + dy);
      uint8_t& light = out[size_t(j) * stride + size_t(i)];
      light = Darken(light, w, 6);
    }
}

void Shadow2(const uint8_t* shadow, uint8_t* out, unsigned stride) {
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      unsigned w = 0;
      for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx) w += Bit(shadow, 4 * i + dx, 4 * j + dy);
      uint8_t& light = out[size_t(j) * stride + size_t(i)];
      light = Darken(light, w, 4);
    }
}

bool TexLightRows(CTerrain* terrain, CChunk* chunk, TextureTask* task, int64_t* allowance) {
  const unsigned level = unsigned(chunk->texLevelBuilt);
  ASSERTMSG(level < kLevels, "context.level < arrsize(s_tileShader)");
  if (!Charge(allowance, std::min(kRowCost[level], 1000u))) return false;
  CTexMgr& tex = terrain->texMgr;
  const CTerrainMap& map = terrain->mapMgr;
  const unsigned k = task->step & 0xFFFF;
  ASSERTMSG(k < kRowSteps[level], "No valid case for switch variable 'task->step'");
  const unsigned n = 8 >> level, stride = 256 >> level;
  const uint32_t sx = chunk->coord[0] * CHUNK_SIZE, sy = chunk->coord[1] * CHUNK_SIZE;
  const uint8_t* mask =
      map.shadows.masks.Data() +
      size_t(chunk->coord[1] * map.shadows.chunkDims[0] + chunk->coord[0]) * SHADOW_MASK_BYTES;
  const unsigned first = k * kRowsPerStep[level];
  for (unsigned ty = first; ty < first + kRowsPerStep[level]; ++ty) {
    for (unsigned tx = 0; tx < CHUNK_SIZE; ++tx) {
      uint8_t* out = tex.m_lightBuffer + size_t(ty * n) * stride + tx * n;
      if ((mask[ty * 4 + tx / 8] >> (7 - tx % 8)) & 1) {
        for (unsigned j = 0; j < n; ++j) memset(out + size_t(j) * stride, 0, n);
        continue;
      }
      // The last tile reads one sample past the chunk, so the intensity grid needs its extra
      // column and row at the terrain's far edges.
      const int32_t corner[4] = {
          map.intensity.At(sx + tx, sy + ty), map.intensity.At(sx + tx + 1, sy + ty),
          map.intensity.At(sx + tx, sy + ty + 1), map.intensity.At(sx + tx + 1, sy + ty + 1)};
      // The 8 rows and 1 byte skip the bitmap's border, which holds the neighbours that edge tiles
      // read.
      const uint8_t* shadow = tex.m_shadowBits + size_t(ty * 8 + 8) * SHADOW_STRIDE + tx + 1;
      TexLightTile(level, corner, shadow, out, stride);
    }
  }
  task->step = k + 1 == kRowSteps[level] ? TEX_LIGHT_ENCODE_STEP : k + 1;
  return true;
}

bool TexLightEncode(CTerrain* terrain, CChunk* chunk, TextureTask* task, int64_t* allowance) {
  const unsigned level = unsigned(chunk->texLevelBuilt);
  ASSERTMSG(level < kLevels, "level < TILE_LEVELS");
  if (!Charge(allowance, kEncodeCost[level])) return false;
  CTexMgr& tex = terrain->texMgr;
  // The previous light map must have been freed and its pointer cleared before a new one is
  // encoded.
  ASSERTMSG(!tex.m_lightMap, "!m_lightMap");
  const uint32_t side = 256 >> level;
  const unsigned levels = GrImageGetLevelCount({side, side});
  tex.m_lightMap = GrImageAlloc(GR_FORMAT_DXT5, {side, side}, levels, nullptr);
  uint8_t* buffer = tex.m_lightBuffer;
  // The stride stays that of the first level, because each smaller level is packed into the
  // top-left corner of the same buffer.
  const size_t stride = side;
  for (unsigned m = 0; m < levels; ++m) {
    const uint32_t mipSide = side >> m;
    if (mipSide < 4) {
      // The one block of a 2 x 2 or 1 x 1 level: the texels outside the
      // level's own repeat its edge texels.
      for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c)
          buffer[r * stride + c] =
              buffer[std::min(r, mipSide - 1) * stride + std::min(c, mipSide - 1)];
    }
    const uint32_t blocks = std::max<uint32_t>(mipSide / 4, 1);
    auto* out = static_cast<uint8_t*>(tex.m_lightMap[m]);
    for (uint32_t by = 0; by < blocks; ++by)
      for (uint32_t bx = 0; bx < blocks; ++bx) {
        // The last argument is where the block's 2 x 2 texels of the next level go. Blocks must
        // run in row order: the target lies in a block already encoded, or for block (0, 0) in
        // itself, so no texel is overwritten before its block is reached.
        LightBlockEncode(buffer + size_t(by) * 4 * stride + bx * 4, stride, tex.m_shadowColor, out,
                         buffer + size_t(by) * 2 * stride + bx * 2);
        out += LIGHT_BLOCK_BYTES;
      }
  }
  task->step = 0;
  task->phase = chunk->FlagTest(CHUNK_FLAG_DETAIL) ? 5 : 3;
  return true;
}

}  // namespace

unsigned TexLightRowCost(unsigned level) { return std::min(kRowCost[level], 1000u); }
unsigned TexLightEncodeCost(unsigned level) { return kEncodeCost[level]; }

// The unshadowed light must be written first, since the shadow functions darken out in place.
// Level 3 uses only corner c0.
void TexLightTile(unsigned level, const int32_t c[4], const uint8_t* shadow, uint8_t* out,
                  unsigned stride) {
  switch (level) {
    case 0:
      Planes(8, 3, c, out, stride);
      Shadow0(shadow, out, stride);
      break;
    case 1:
      Planes(4, 2, c, out, stride);
      Shadow1(shadow, out, stride);
      break;
    case 2:
      out[0] = uint8_t(c[0]);
      out[1] = uint8_t((c[0] + c[1] + 1) >> 1);
      out[stride] = uint8_t((c[0] + c[2] + 1) >> 1);
      // The tile's centre lies on the diagonal the two triangles share, so it is the mean of c1
      // and c2 alone.
      out[stride + 1] = uint8_t((c[2] + c[1] + 1) >> 1);
      Shadow2(shadow, out, stride);
      break;
    case 3: {
      unsigned count = 0;
      // One byte per row covers the tile's 8 x 8 bits, so the count is at most 64 and a fully set
      // tile becomes 0.
      for (int y = 0; y < 8; ++y) count += unsigned(__builtin_popcount(shadow[y * int(SHADOW_STRIDE)]));
      out[0] = Darken(uint8_t(c[0]), count, 6);
      break;
    }
    default: ASSERTMSG(false, "context.level < arrsize(s_tileShader)");
  }
}

bool TexShadowStep(CTerrain* terrain, CChunk* chunk, TextureTask* task, int64_t* allowance) {
  ASSERTMSG(task, "task");
  if (!Charge(allowance, TEX_SHADOW_COST)) return false;
  ASSERTMSG(chunk, "chunk");
  CTexMgr& tex = terrain->texMgr;
  const uint32_t coord[2] = {chunk->coord[0], chunk->coord[1]};
  if (!ShadowStoreDecode(terrain->mapMgr.shadows, coord, tex.m_shadowBits)) {
    // Clearing keeps bits left in the shared buffer from darkening this chunk. The task still
    // moves on, so a bad stream does not hold it up.
    memset(tex.m_shadowBits, 0, sizeof(tex.m_shadowBits));
    LogMsg(2, u"Shadow decompression failure");
  }
  task->phase = 2;
  task->step = 0;
  return true;
}

bool TexLightStep(CTerrain* terrain, CChunk* chunk, TextureTask* task, int64_t* allowance) {
  ASSERTMSG(task, "task");
  if (task->step < TEX_LIGHT_ENCODE_STEP) return TexLightRows(terrain, chunk, task, allowance);
  if (task->step < 2 * TEX_LIGHT_ENCODE_STEP) return TexLightEncode(terrain, chunk, task, allowance);
  ErrAssert("No valid case for switch variable 'task->step'", __FILE__, __LINE__);
}

}  // namespace ITerrain
