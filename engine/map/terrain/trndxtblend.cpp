// The DXT block routines of the low-resolution blend texture.
#include "engine/map/terrain/trndxtblend.h"

#include <cstring>

#include "base/rtl/endian.h"
#include "engine/map/terrain/trntables.h"

namespace {

// A texel in 5-6-5 units.
struct Texel {
  // b and r run 0 to 31, g 0 to 63. The 32-bit fields leave room for the weighted sums formed
  // below.
  uint32_t b, g, r;
};

Texel Unpack(uint16_t c) { return {c & 31u, (c >> 5) & 63u, uint32_t(c >> 11)}; }
// Nothing is masked here: a field above its range would spill into its neighbour.
uint16_t Pack(const Texel& t) { return uint16_t(t.r << 11 | t.g << 5 | t.b); }

// The four-colour palette of a colour half, whatever the order of its endpoints.
void DecodeColours(const uint8_t* half, Texel texels[16]) {
  const Texel p0 = Unpack(LoadU16(half)), p1 = Unpack(LoadU16(half + 2));
  // Adding 1 before dividing rounds the thirds to nearest: endpoints 31 and 0 give 21 and 10.
  const Texel palette[4] = {
      p0, p1,
      {(2 * p0.b + p1.b + 1) / 3, (2 * p0.g + p1.g + 1) / 3, (2 * p0.r + p1.r + 1) / 3},
      {(p0.b + 2 * p1.b + 1) / 3, (p0.g + 2 * p1.g + 1) / 3, (p0.r + 2 * p1.r + 1) / 3}};
  const uint32_t indices = LoadU32(half + 4);
  for (unsigned i = 0; i < 16; ++i) texels[i] = palette[(indices >> (2 * i)) & 3];
}

bool AlphaIs(const uint8_t* block, uint8_t value) {
  for (unsigned i = 0; i < 8; ++i)
    if (block[i] != value) return false;
  return true;
}

// Encodes 16 texels (row-major) as one DXT1 block.
void EncodeTexels(const Texel texels[16], uint8_t* out) {
  // The darkest and brightest texels become the endpoints. Slots differ, so keys cannot tie;
  // starting hi at 0 is harmless because a key of 0 belongs to texel 0, the initial hiTexel.
  uint32_t lo = ~0u, hi = 0;
  unsigned loTexel = 0, hiTexel = 0;
  uint32_t brightness[16];
  for (unsigned i = 0; i < 16; ++i) {
    brightness[i] = texels[i].b + 5 * texels[i].g + 3 * texels[i].r;
    // The slot is column-major, so equal brightness goes to the smallest slot
    // for lo and the largest for hi.
    const uint32_t key = brightness[i] * 16 + (i % 4) * 4 + i / 4;
    if (key < lo) lo = key, loTexel = i;
    if (key > hi) hi = key, hiTexel = i;
  }
  const uint16_t j = Pack(texels[loTexel]), k = Pack(texels[hiTexel]);
  // DXT1 uses its four-colour mode only when colour0 is the larger word, and brightness does not
  // follow word order: full red (93, 0xF800) is darker than full green (315, 0x07E0) but packs
  // larger.
  const bool swapped = j < k;
  StoreU16(out, swapped ? k : j);
  StoreU16(out + 2, swapped ? j : k);
  const uint32_t base = brightness[loTexel];
  const uint32_t d = brightness[hiTexel] - base;
  // Maps a position from lo (0) to hi (3) to a palette index, as DXT1 stores both endpoints first
  // and the thirds after them. Row 1 is for swapped endpoints.
  static constexpr uint8_t kIndex[2][4] = {{0, 2, 3, 1}, {1, 3, 2, 0}};
  uint32_t indices = 0;
  if (d >= 7) {
    const ITerrain::TerrainTables& tables = ITerrain::TerrainTablesGet();
    const uint32_t m = tables.codecRange[d][0], h = tables.codecHalfStep[d][0];
    for (unsigned i = 0; i < 16; ++i) {
      // Fixed-point division of the range into four positions. With d = 238, m = 826 and h = 39,
      // an offset of 80 gives 119 x 826 >> 16 = 1.
      const uint32_t position = ((brightness[i] - base + h) * m) >> 16;
      indices |= uint32_t(kIndex[swapped][position]) << (2 * i);
    }
  } else {
    for (unsigned i = 0; i < 16; ++i) indices |= uint32_t(kIndex[swapped][0]) << (2 * i);
  }
  StoreU32(out + 4, indices);
}

}  // namespace

// Needs at least one layer. The first layer's alpha is never read, so it acts as opaque whatever
// it holds.
void DxtBlendLayers(const uint8_t* const* first, const uint8_t* const* end, uint8_t* out) {
  Texel current[16];
  DecodeColours(*first + 8, current);
  for (const uint8_t* const* layer = first + 1; layer < end; ++layer) {
    const uint8_t* block = *layer;
    // This only saves work: with a = 0 the mix below returns the lower colour unchanged.
    if (AlphaIs(block, 0)) continue;
    Texel colours[16];
    DecodeColours(block + 8, colours);
    const uint64_t alpha = LoadU64(block);
    for (unsigned i = 0; i < 16; ++i) {
      const uint32_t a = 17 * uint32_t((alpha >> (4 * i)) & 15);
      auto mix = [a](uint32_t over, uint32_t under) {
        // 258 / 65536 lies just above 1 / 255, so full alpha returns the colour exactly. With 257,
        // a value of 31 would truncate to 30.
        return ((a * over + (255 - a) * under) * 258) >> 16;
      };
      current[i] = {mix(colours[i].b, current[i].b), mix(colours[i].g, current[i].g),
                    mix(colours[i].r, current[i].r)};
    }
  }
  EncodeTexels(current, out);
}

void DxtComposeLayers(const uint8_t* const sources[3], uint8_t* out) {
  const uint8_t* const* layers = sources;
  // Tested from the top down, so a layer hidden by an opaque one is never decoded. Where a single
  // layer decides the result, its colour half is copied and escapes the loss of encoding again.
  if (AlphaIs(sources[2], 0xFF)) {
    memcpy(out, sources[2] + 8, DXT1_BLOCK_BYTES);
  } else if (!AlphaIs(sources[2], 0)) {
    DxtBlendLayers(AlphaIs(sources[1], 0xFF) ? layers + 1 : layers, layers + 3, out);
  } else if (AlphaIs(sources[1], 0xFF)) {
    memcpy(out, sources[1] + 8, DXT1_BLOCK_BYTES);
  } else if (!AlphaIs(sources[1], 0)) {
    DxtBlendLayers(layers, layers + 2, out);
  } else {
    memcpy(out, sources[0] + 8, DXT1_BLOCK_BYTES);
  }
}

void DxtReduce2x2(const uint8_t* source, size_t sourceStride, uint8_t* out) {
  Texel quad[4][16];
  for (unsigned q = 0; q < 4; ++q)
    DecodeColours(source + ((q / 2) * sourceStride + (q % 2)) * DXT1_BLOCK_BYTES, quad[q]);
  Texel reduced[16];
  for (unsigned y = 0; y < 4; ++y) {
    for (unsigned x = 0; x < 4; ++x) {
      // Texel (x, y) averages the 2 x 2 group at (2x, 2y) of the 8 x 8 texels.
      const Texel* block = quad[(y / 2) * 2 + x / 2];
      // Top left texel of the group inside its block: (3, 2) reads texels 2, 3, 6 and 7 of quad 3.
      const unsigned i = (2 * (y % 2)) * 4 + 2 * (x % 2);
      const Texel& t0 = block[i];
      const Texel& t1 = block[i + 1];
      const Texel& t2 = block[i + 4];
      const Texel& t3 = block[i + 5];
      reduced[4 * y + x] = {(t0.b + t1.b + t2.b + t3.b) / 4, (t0.g + t1.g + t2.g + t3.g) / 4,
                            (t0.r + t1.r + t2.r + t3.r) / 4};
    }
  }
  // All four sources are decoded by now, so out may overlap them.
  EncodeTexels(reduced, out);
}
