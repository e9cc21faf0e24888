// Block helpers the DXT blitters share (internal to the image library).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/rtl/endian.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgfmt.h"

namespace imgdxtblock {

inline uint32_t Blocks(uint32_t pixels) { return (pixels + 3) / 4; }

// A colour half with colour0 > colour1 has four colours and no transparency.
inline bool IsFourColor(const uint8_t* colourHalf) {
  return LoadU16(colourHalf) > LoadU16(colourHalf + 2);
}

enum AlphaClass { kMixed, kOpaque, kTransparent };
// An explicit alpha half: opaque when every bit is set, transparent when all are 0.
inline AlphaClass ClassifyExplicit(const uint8_t* half) {
  uint32_t w0 = LoadU32(half), w1 = LoadU32(half + 4);
  if (w0 == 0xFFFFFFFF && w1 == 0xFFFFFFFF) return kOpaque;
  if (!w0 && !w1) return kTransparent;
  return kMixed;
}
// An interpolated alpha half: opaque when alpha0 is 255 with every code 0, or
// alpha1 >= alpha0 with every code 7; transparent when alpha1 is 0 with every
// code 1, or alpha0 is 0 with every code 0.
inline AlphaClass ClassifyInterpolated(const uint8_t* half) {
  uint64_t v = LoadU64(half);
  uint32_t a0 = uint32_t(v & 0xff), a1 = uint32_t((v >> 8) & 0xff);
  uint64_t codes = v >> 16;
  constexpr uint64_t kAllOnes = 0x249249249249;  // code 1 in each of 16 places
  constexpr uint64_t kAllSevens = 0xFFFFFFFFFFFF;
  if ((a0 == 255 && codes == 0) || (a1 >= a0 && codes == kAllSevens)) return kOpaque;
  if ((a1 == 0 && codes == kAllOnes) || (a0 == 0 && codes == 0)) return kTransparent;
  return kMixed;
}

// Gathers a block from an uncompressed source of B bytes per pixel, row by
// row; a position outside the rectangle repeats the value gathered just
// before it, so no row at or below dims.y and no column at or past dims.x is
// read. combine(i, pixel) makes the value of inside position i.
template <unsigned B, class Combine>
void GatherPixels(uint32_t px[16], const uint8_t* source, size_t pitch, uint32_t bx, uint32_t by,
                  const ImgDims& dims, Combine&& combine) {
  if (4 * size_t(bx) + 4 <= dims.x && 4 * size_t(by) + 4 <= dims.y) {  // wholly inside
    if constexpr (B == 4 && std::endian::native == std::endian::little) {
      // Whole rows at once, so that the pixels reach the encoder's vector
      // loads straight from these stores; the combination afterwards.
      for (uint32_t y = 0; y < 4; ++y) {
        uint32_t row[4];
        memcpy(row, source + size_t(4 * by + y) * pitch + size_t(16) * bx, 16);
        for (uint32_t x = 0; x < 4; ++x) row[x] = combine(4 * y + x, row[x]);
        memcpy(px + 4 * y, row, 16);
      }
      return;
    }
    for (uint32_t y = 0; y < 4; ++y) {
      const uint8_t* p = source + size_t(4 * by + y) * pitch + size_t(4 * bx) * B;
      for (uint32_t x = 0; x < 4; ++x, p += B) {
        uint32_t v = 0;
        for (unsigned k = 0; k < B; ++k) v |= uint32_t(p[k]) << (8 * k);
        px[4 * y + x] = combine(4 * y + x, v);
      }
    }
    return;
  }
  uint32_t last = 0;
  for (uint32_t y = 0; y < 4; ++y) {
    uint32_t sy = 4 * by + y;
    const uint8_t* row = sy < dims.y ? source + size_t(sy) * pitch : nullptr;
    for (uint32_t x = 0; x < 4; ++x) {
      uint32_t sx = 4 * bx + x;
      if (row && sx < dims.x) {
        const uint8_t* p = row + size_t(sx) * B;
        uint32_t v = 0;
        for (unsigned k = 0; k < B; ++k) v |= uint32_t(p[k]) << (8 * k);
        last = combine(4 * y + x, v);
      }
      px[4 * y + x] = last;
    }
  }
}

// --- decoding one block into 16 ARGB 8888 pixels, per source format

struct DecodeDxt1 {
  static constexpr unsigned kBytes = 8;
  static void Run(uint32_t px[16], const uint8_t* b) {
    ImgDxtDecodeBlock(px, b, 1, IMG_DXT_COLOR_PLAIN);
  }
};
template <unsigned LAYOUT, unsigned MODE>
struct DecodeBlock16 {
  static constexpr unsigned kBytes = 16;
  static void Run(uint32_t px[16], const uint8_t* b) { ImgDxtDecodeBlock(px, b, LAYOUT, MODE); }
};
using DecodeDxt2 = DecodeBlock16<2, IMG_DXT_COLOR_PREMULTIPLIED>;
using DecodeDxt3 = DecodeBlock16<2, IMG_DXT_COLOR_PLAIN>;
using DecodeDxt4 = DecodeBlock16<3, IMG_DXT_COLOR_PREMULTIPLIED>;
using DecodeDxt5 = DecodeBlock16<3, IMG_DXT_COLOR_PLAIN>;
using DecodeDxtl = DecodeBlock16<3, IMG_DXT_COLOR_SCALED>;
// White with the block's alpha.
struct DecodeDxta {
  static constexpr unsigned kBytes = 8;
  static void Run(uint32_t px[16], const uint8_t* b) {
    for (unsigned i = 0; i < 16; ++i) px[i] = 0xffffff;
    ImgDxtDecodeAlphaBlock(px, b);
  }
};
// Opaque; red from the alpha part, green and blue from the colour part.
struct DecodeDxtn {
  static constexpr unsigned kBytes = 16;
  static void Run(uint32_t px[16], const uint8_t* b) {
    ImgDxtDecodeBlock(px, b, 3, IMG_DXT_COLOR_PLAIN);
    for (unsigned i = 0; i < 16; ++i) px[i] = 0xff000000u | (px[i] >> 24) << 16 | (px[i] & 0xffff);
  }
};

}  // namespace imgdxtblock
