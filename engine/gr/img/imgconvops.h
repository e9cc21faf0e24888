// The per-pixel pieces the converters share (internal to the image library):
// little-endian pixel loads and stores at any alignment, and the expansion of
// each uncompressed format to ARGB 8888 and its reduction from it, as small
// function objects built once per call from the palettes.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/rtl/endian.h"
#include "base/rtl/math.h"
#include "engine/gr/img/imgpal.h"
#include "engine/gr/img/imgprec.h"

namespace imgconv {

// Pixels are little-endian words at any byte alignment.
template <unsigned B>
inline uint32_t Load(const uint8_t* p) {
  if constexpr (B == 3) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  } else if constexpr (std::endian::native == std::endian::little) {
    if constexpr (B == 1) return p[0];
    if constexpr (B == 2) {
      uint16_t v;
      memcpy(&v, p, 2);
      return v;
    }
    if constexpr (B == 4) {
      uint32_t v;
      memcpy(&v, p, 4);
      return v;
    }
  } else {
    if constexpr (B == 1) return p[0];
    if constexpr (B == 2) return LoadU16(p);
    if constexpr (B == 4) return LoadU32(p);
  }
}
template <unsigned B>
inline void Store(uint8_t* p, uint32_t v) {
  if constexpr (B == 3) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
  } else if constexpr (std::endian::native == std::endian::little) {
    if constexpr (B == 1) p[0] = uint8_t(v);
    if constexpr (B == 2) {
      uint16_t w = uint16_t(v);
      memcpy(p, &w, 2);
    }
    if constexpr (B == 4) memcpy(p, &v, 4);
  } else {
    if constexpr (B == 1) p[0] = uint8_t(v);
    if constexpr (B == 2) StoreU16(p, uint16_t(v));
    if constexpr (B == 4) StoreU32(p, v);
  }
}

// Ops are built once per call from the palettes; a conversion op maps a source
// pixel, a blend op maps (destination, source) pixels.
struct OpBase {
  OpBase(const uint32_t*, const uint8_t*, const uint32_t*) {}
};

constexpr uint32_t Grey(uint32_t v) { return v * 0x010101u; }
inline uint32_t Lum(uint32_t argb) { return ImgLuminance((argb >> 16) & 0xff, (argb >> 8) & 0xff, argb & 0xff); }
inline uint32_t Code565(uint32_t argb) {
  return EQ_DN(5, 8, (argb >> 16) & 0xff) << 11 | EQ_DN(6, 8, (argb >> 8) & 0xff) << 5 |
         EQ_DN(5, 8, argb & 0xff);
}
// The index a P 8 destination stores for an ARGB colour.
inline uint32_t InverseIndex(const uint8_t* inverse, uint32_t argb) {
  return (argb >> 24) >= 128 ? inverse[Code565(argb)] : inverse[IMG_INVERSE_TRANSPARENT];
}

// Expansion to ARGB 8888.
struct FromXrgb8888 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t v) const { return v | 0xff000000u; }
};
struct FromArgb4444 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t v) const {
    return EQ_UP(8, 4, v >> 12) << 24 | EQ_UP(8, 4, (v >> 8) & 15) << 16 |
           EQ_UP(8, 4, (v >> 4) & 15) << 8 | EQ_UP(8, 4, v & 15);
  }
};
struct FromArgb1555 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t v) const {
    return (v & 0x8000 ? 0xff000000u : 0) | EQ_UP(8, 5, (v >> 10) & 31) << 16 |
           EQ_UP(8, 5, (v >> 5) & 31) << 8 | EQ_UP(8, 5, v & 31);
  }
};
struct FromRgb888 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t v) const { return v | 0xff000000u; }
};
struct FromRgb565 : OpBase {  // EQ_UP(8, 5, a) and EQ_UP(8, 6, a) in closed form
  using OpBase::OpBase;
  uint32_t operator()(uint32_t v) const {
    uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    return 0xff000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
  }
};
struct FromRgb555 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t v) const {  // bit 15 is ignored
    return 0xff000000u | EQ_UP(8, 5, (v >> 10) & 31) << 16 | EQ_UP(8, 5, (v >> 5) & 31) << 8 |
           EQ_UP(8, 5, v & 31);
  }
};
// Values outside 0..1 are clamped first, NaN reads as 0.
struct FromR32f : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t v) const {
    float f = std::bit_cast<float>(v);
    if (!(f > 0.0f)) f = 0.0f;
    if (f > 1.0f) f = 1.0f;
    uint32_t g = MathFloorUnsigned(255.0f * f) & 0xff;
    return 0xff000000u | Grey(g);
  }
};
struct FromAl88 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t v) const { return (v >> 8) << 24 | Grey(v & 0xff); }
};
struct FromAl44 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t v) const {
    return EQ_UP(8, 4, v >> 4) << 24 | Grey(EQ_UP(8, 4, v & 15));
  }
};
struct FromAl8 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t v) const { return v * 0x01010101u; }
};
struct FromL8 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t v) const { return 0xff000000u | Grey(v); }
};
struct FromA8 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t v) const { return v << 24 | 0xffffffu; }
};
// The source palette is copied into a local table first.
struct FromP8 {
  uint32_t table[256];
  FromP8(const uint32_t*, const uint8_t*, const uint32_t* sourcePalette) {
    memcpy(table, sourcePalette, sizeof(table));
  }
  uint32_t operator()(uint32_t v) const { return table[v]; }
};
struct FromVu88 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t v) const {  // signed U and V, offset by 128
    return 0xff000000u | ((v ^ 0x80) & 0xff) << 16 | (((v >> 8) ^ 0x80) & 0xff) << 8 | 0xff;
  }
};

// Reduction from ARGB 8888.
struct ToXrgb8888 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t w) const { return w; }
};
struct ToArgb4444 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t w) const {
    return EQ_DN(4, 8, w >> 24) << 12 | EQ_DN(4, 8, (w >> 16) & 0xff) << 8 |
           EQ_DN(4, 8, (w >> 8) & 0xff) << 4 | EQ_DN(4, 8, w & 0xff);
  }
};
struct ToArgb1555 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t w) const {
    return ((w >> 24) >= 128 ? 0x8000u : 0) | EQ_DN(5, 8, (w >> 16) & 0xff) << 10 |
           EQ_DN(5, 8, (w >> 8) & 0xff) << 5 | EQ_DN(5, 8, w & 0xff);
  }
};
struct ToRgb888 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t w) const { return w & 0xffffff; }
};
// The hot conversions compute the table rules in closed form, so the compiler
// can vectorise them; the rules are the table's (see the start-up check and
// the exhaustive tests).
//
// EQ_DN(5, 8, a) and EQ_DN(6, 8, a) of the three colour bytes at once: each
// byte lane holds a - a / 32 + 4 (or a - a / 64 + 2 for green), at most 254,
// so no lane borrows from or carries into its neighbour.
struct ToRgb565 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t w) const {
    uint32_t t = (w & 0xffffff) - ((w >> 5) & 0x070007) - ((w >> 6) & 0x000300) + 0x040204;
    return ((t >> 19) & 31) << 11 | ((t >> 10) & 63) << 5 | ((t >> 3) & 31);
  }
};
struct ToRgb555 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t w) const {
    return EQ_DN(5, 8, (w >> 16) & 0xff) << 10 | EQ_DN(5, 8, (w >> 8) & 0xff) << 5 |
           EQ_DN(5, 8, w & 0xff);
  }
};
struct ToAl88 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t w) const { return (w >> 24) << 8 | Lum(w); }
};
struct ToAl44 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t w) const { return EQ_DN(4, 8, w >> 24) << 4 | EQ_DN(4, 8, Lum(w)); }
};
struct ToLuminance8 : OpBase {  // AL 8 and L 8: the alpha is dropped
  using OpBase::OpBase;
  uint32_t operator()(uint32_t w) const { return Lum(w); }
};
struct ToA8 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t w) const { return w >> 24; }
};
struct ToP8 {
  const uint8_t* inverse;
  ToP8(const uint32_t*, const uint8_t* destInverse, const uint32_t*) : inverse(destInverse) {}
  uint32_t operator()(uint32_t w) const { return InverseIndex(inverse, w); }
};
struct ToVu88 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t w) const {
    return (((w >> 16) & 0xff) ^ 0x80) | (((w >> 8) & 0xff) ^ 0x80) << 8;
  }
};

// Blends: each colour channel T[a][s] + T[15 - a][d] with a the source's
// opacity level; the alpha the larger of the two.
inline uint32_t BlendChannel(uint32_t a, uint32_t s, uint32_t d) {
  return g_alphaBlendTable[a][s] + g_alphaBlendTable[15 - a][d];
}
inline uint32_t BlendArgb(uint32_t d, uint32_t s) {
  uint32_t as = s >> 24, ad = d >> 24;
  uint32_t a = ImgAlphaLevel(as);
  return (as > ad ? as : ad) << 24 | BlendChannel(a, (s >> 16) & 0xff, (d >> 16) & 0xff) << 16 |
         BlendChannel(a, (s >> 8) & 0xff, (d >> 8) & 0xff) << 8 | BlendChannel(a, s & 0xff, d & 0xff);
}

}  // namespace imgconv
