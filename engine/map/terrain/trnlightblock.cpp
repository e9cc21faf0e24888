// The light block encoder.
#include "engine/map/terrain/trnlightblock.h"

#include <algorithm>

#include "base/rtl/endian.h"
#include "engine/map/terrain/trntables.h"

// Packs sixteen light values into one DXT5 block, stored inverted, and averages each 2 x 2 quad
// for the next level. Endpoint 0 comes from the minimum, so position 0 takes index 0, position 7
// takes index 1, and the steps between take 2 to 7.
const uint8_t g_lightBlockIndex[8] = {0, 2, 3, 4, 5, 6, 7, 1};

void LightBlockEncode(const uint8_t* src, size_t stride, uint32_t colourWord, uint8_t* outBlock,
                      uint8_t* outReduced) {
  uint8_t v[16];
  for (unsigned r = 0; r < 4; ++r)
    for (unsigned c = 0; c < 4; ++c) v[4 * r + c] = src[r * stride + c];
  for (unsigned qy = 0; qy < 2; ++qy) {
    for (unsigned qx = 0; qx < 2; ++qx) {
      const unsigned i = 8 * qy + 2 * qx;
      const unsigned sum = v[i] + v[i + 1] + v[i + 4] + v[i + 5];
      outReduced[qy * stride + qx] = uint8_t(sum / 4);
    }
  }
  const uint8_t lo = *std::min_element(v, v + 16);
  const uint8_t hi = *std::max_element(v, v + 16);
  const uint32_t scale = ITerrain::TerrainTablesGet().codecScale[hi - lo];
  uint64_t indices = 0;
  if (hi != lo) {
    for (unsigned i = 0; i < 16; ++i) {
      // Adding 0x8000, half of 1 << 16, rounds to the nearest position instead of down.
      const uint32_t position = ((v[i] - lo) * scale + 0x8000) >> 16;
      indices |= uint64_t(g_lightBlockIndex[position]) << (3 * i);
    }
  }
  // Inversion makes byte 0 the larger whenever lo < hi, which selects DXT5's eight-value mode.
  outBlock[0] = uint8_t(255 - lo);
  outBlock[1] = uint8_t(255 - hi);
  for (unsigned i = 0; i < 6; ++i) outBlock[2 + i] = uint8_t(indices >> (8 * i));
  StoreU32(outBlock + 8, colourWord);
  StoreU32(outBlock + 12, 0);
}
