// The blitters between uncompressed formats: same-format copies (the block
// formats copied block-wise), expansion of each format to ARGB 8888, reduction
// from ARGB 8888 to each format, three direct pairs, and the blends of the
// formats with alpha onto themselves. Every precision change is a look-up in
// g_imgPrecTable and every blend uses g_alphaBlendTable, so all converters of
// the library round alike.
#include <bit>
#include <cmath>
#include <cstring>

#include "base/rtl/endian.h"
#include "base/rtl/math.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgpal.h"
#include "engine/gr/img/imgprec.h"

namespace {

template <unsigned B>
uint32_t Load(const uint8_t* p) {
  if constexpr (B == 1) return p[0];
  if constexpr (B == 2) return LoadU16(p);
  if constexpr (B == 3) return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  if constexpr (B == 4) return LoadU32(p);
}
template <unsigned B>
void Store(uint8_t* p, uint32_t v) {
  if constexpr (B == 1) p[0] = uint8_t(v);
  if constexpr (B == 2) StoreU16(p, uint16_t(v));
  if constexpr (B == 3) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
  }
  if constexpr (B == 4) StoreU32(p, v);
}

// --- copies

// Rows of B-byte pixels, or (BLOCKS) rows of 4 x 4 blocks of B bytes.
template <unsigned B, bool BLOCKS>
class CCopy final : public CImgBlitter {
 public:
  using CImgBlitter::CImgBlitter;
  void Blt(void* destBits, const uint32_t*, const uint8_t*, size_t destPitch,
           const void* sourceBits, const uint32_t*, size_t sourcePitch,
           const ImgDims& dims) const override {
    size_t rows = BLOCKS ? (size_t(dims.y) + 3) / 4 : dims.y;
    size_t rowBytes = (BLOCKS ? (size_t(dims.x) + 3) / 4 : dims.x) * B;
    if (!rows || !rowBytes) return;
    auto* d = static_cast<uint8_t*>(destBits);
    auto* s = static_cast<const uint8_t*>(sourceBits);
    if (destPitch == rowBytes && sourcePitch == rowBytes) {
      memcpy(d, s, rows * rowBytes);
      return;
    }
    for (size_t y = 0; y < rows; ++y) memcpy(d + y * destPitch, s + y * sourcePitch, rowBytes);
  }
};

// --- per-pixel conversions and blends

// Ops are built once per call from the palettes; a conversion op maps a source
// pixel, a blend op maps (destination, source) pixels.
struct OpBase {
  OpBase(const uint32_t*, const uint8_t*, const uint32_t*) {}
};

template <unsigned DB, unsigned SB, class Op>
class CConvert final : public CImgBlitter {
 public:
  using CImgBlitter::CImgBlitter;
  void Blt(void* destBits, const uint32_t* destPalette, const uint8_t* destInverse,
           size_t destPitch, const void* sourceBits, const uint32_t* sourcePalette,
           size_t sourcePitch, const ImgDims& dims) const override {
    const Op op(destPalette, destInverse, sourcePalette);
    for (size_t y = 0; y < dims.y; ++y) {
      uint8_t* d = static_cast<uint8_t*>(destBits) + y * destPitch;
      const uint8_t* s = static_cast<const uint8_t*>(sourceBits) + y * sourcePitch;
      for (uint32_t x = 0; x < dims.x; ++x, d += DB, s += SB) Store<DB>(d, op(Load<SB>(s)));
    }
  }
};

template <unsigned B, class Op>
class CBlend final : public CImgBlitter {
 public:
  using CImgBlitter::CImgBlitter;
  void Blt(void* destBits, const uint32_t* destPalette, const uint8_t* destInverse,
           size_t destPitch, const void* sourceBits, const uint32_t* sourcePalette,
           size_t sourcePitch, const ImgDims& dims) const override {
    const Op op(destPalette, destInverse, sourcePalette);
    for (size_t y = 0; y < dims.y; ++y) {
      uint8_t* d = static_cast<uint8_t*>(destBits) + y * destPitch;
      const uint8_t* s = static_cast<const uint8_t*>(sourceBits) + y * sourcePitch;
      for (uint32_t x = 0; x < dims.x; ++x, d += B, s += B) Store<B>(d, op(Load<B>(d), Load<B>(s)));
    }
  }
};

constexpr uint32_t Grey(uint32_t v) { return v * 0x010101u; }
uint32_t Lum(uint32_t argb) { return ImgLuminance((argb >> 16) & 0xff, (argb >> 8) & 0xff, argb & 0xff); }
uint32_t Code565(uint32_t argb) {
  return EQ_DN(5, 8, (argb >> 16) & 0xff) << 11 | EQ_DN(6, 8, (argb >> 8) & 0xff) << 5 |
         EQ_DN(5, 8, argb & 0xff);
}
// The index a P 8 destination stores for an ARGB colour.
uint32_t InverseIndex(const uint8_t* inverse, uint32_t argb) {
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
struct FromRgb565 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t v) const {
    return 0xff000000u | EQ_UP(8, 5, v >> 11) << 16 | EQ_UP(8, 6, (v >> 5) & 63) << 8 |
           EQ_UP(8, 5, v & 31);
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
struct ToRgb565 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t w) const { return Code565(w); }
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

// Direct pairs: the same pixels as the two passes through ARGB 8888.
struct Rgb888FromP8 : FromP8 {
  using FromP8::FromP8;
  uint32_t operator()(uint32_t v) const { return table[v] & 0xffffff; }
};
struct Argb4444FromA8 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t v) const { return EQ_DN(4, 8, v) << 12 | 0xfff; }
};
struct Rgb565FromL8 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t v) const {
    return EQ_DN(5, 8, v) << 11 | EQ_DN(6, 8, v) << 5 | EQ_DN(5, 8, v);
  }
};

// Blends: each colour channel T[a][s] + T[15 - a][d] with a the source's
// opacity level; the alpha the larger of the two.
uint32_t BlendChannel(uint32_t a, uint32_t s, uint32_t d) {
  return g_alphaBlendTable[a][s] + g_alphaBlendTable[15 - a][d];
}
uint32_t BlendArgb(uint32_t d, uint32_t s) {
  uint32_t as = s >> 24, ad = d >> 24;
  uint32_t a = ImgAlphaLevel(as);
  return (as > ad ? as : ad) << 24 | BlendChannel(a, (s >> 16) & 0xff, (d >> 16) & 0xff) << 16 |
         BlendChannel(a, (s >> 8) & 0xff, (d >> 8) & 0xff) << 8 | BlendChannel(a, s & 0xff, d & 0xff);
}
struct BlendArgb8888 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t d, uint32_t s) const { return BlendArgb(d, s); }
};
struct BlendArgb4444 : OpBase {
  using OpBase::OpBase;
  FromArgb4444 widen{nullptr, nullptr, nullptr};
  ToArgb4444 narrow{nullptr, nullptr, nullptr};
  uint32_t operator()(uint32_t d, uint32_t s) const { return narrow(BlendArgb(widen(d), widen(s))); }
};
struct BlendArgb1555 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t d, uint32_t s) const { return (s & 0x8000) ? s : d; }
};
struct BlendAl88 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t d, uint32_t s) const {
    uint32_t as = s >> 8, ad = d >> 8;
    return (as > ad ? as : ad) << 8 | BlendChannel(ImgAlphaLevel(as), s & 0xff, d & 0xff);
  }
};
struct BlendAl44 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t d, uint32_t s) const {
    uint32_t as = EQ_UP(8, 4, s >> 4), ad = EQ_UP(8, 4, d >> 4);
    uint32_t l = BlendChannel(ImgAlphaLevel(as), EQ_UP(8, 4, s & 15), EQ_UP(8, 4, d & 15));
    return EQ_DN(4, 8, as > ad ? as : ad) << 4 | EQ_DN(4, 8, l);
  }
};
struct BlendAl8 : OpBase {  // the source byte is its own alpha
  using OpBase::OpBase;
  uint32_t operator()(uint32_t d, uint32_t s) const { return BlendChannel(ImgAlphaLevel(s), s, d); }
};
struct BlendA8 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t d, uint32_t s) const { return s > d ? s : d; }
};
// An opaque source colour is written; otherwise the destination keeps its
// colour, re-mapped through the inverse palette.
struct BlendP8 {
  const uint32_t* destPalette;
  const uint8_t* inverse;
  uint32_t table[256];
  BlendP8(const uint32_t* destPal, const uint8_t* destInverse, const uint32_t* sourcePalette)
      : destPalette(destPal), inverse(destInverse) {
    memcpy(table, sourcePalette, sizeof(table));
  }
  uint32_t operator()(uint32_t d, uint32_t s) const {
    uint32_t colour = table[s];
    if ((colour >> 24) >= 128) return inverse[Code565(colour)];
    return InverseIndex(inverse, destPalette[d]);
  }
};

// --- the registrations

// Copies (30).
CCopy<4, false> s_copyArgb8888(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, 0);
CCopy<4, false> s_copyXrgb8888(GR_FORMAT_XRGB8888, GR_FORMAT_XRGB8888, 0);
CCopy<4, false> s_copyR32f(GR_FORMAT_R32F, GR_FORMAT_R32F, 0);
CCopy<2, false> s_copyArgb4444(GR_FORMAT_ARGB4444, GR_FORMAT_ARGB4444, 0);
CCopy<2, false> s_copyArgb1555(GR_FORMAT_ARGB1555, GR_FORMAT_ARGB1555, 0);
CCopy<2, false> s_copyRgb565(GR_FORMAT_RGB565, GR_FORMAT_RGB565, 0);
CCopy<2, false> s_copyRgb555(GR_FORMAT_RGB555, GR_FORMAT_RGB555, 0);
CCopy<2, false> s_copyAl88(GR_FORMAT_AL88, GR_FORMAT_AL88, 0);
CCopy<2, false> s_copyVu88(GR_FORMAT_VU88, GR_FORMAT_VU88, 0);
CCopy<2, false> s_blendRgb565(GR_FORMAT_RGB565, GR_FORMAT_RGB565, GR_BLT_BLEND);
CCopy<2, false> s_blendRgb555(GR_FORMAT_RGB555, GR_FORMAT_RGB555, GR_BLT_BLEND);
CCopy<2, false> s_blendVu88(GR_FORMAT_VU88, GR_FORMAT_VU88, GR_BLT_BLEND);
CCopy<3, false> s_copyRgb888(GR_FORMAT_RGB888, GR_FORMAT_RGB888, 0);
CCopy<3, false> s_blendRgb888(GR_FORMAT_RGB888, GR_FORMAT_RGB888, GR_BLT_BLEND);
CCopy<1, false> s_copyAl44(GR_FORMAT_AL44, GR_FORMAT_AL44, 0);
CCopy<1, false> s_copyAl8(GR_FORMAT_AL8, GR_FORMAT_AL8, 0);
CCopy<1, false> s_copyL8(GR_FORMAT_L8, GR_FORMAT_L8, 0);
CCopy<1, false> s_copyA8(GR_FORMAT_A8, GR_FORMAT_A8, 0);
CCopy<1, false> s_copyP8(GR_FORMAT_P8, GR_FORMAT_P8, 0);
CCopy<1, false> s_blendL8(GR_FORMAT_L8, GR_FORMAT_L8, GR_BLT_BLEND);
CCopy<8, true> s_copyDxt1(GR_FORMAT_DXT1, GR_FORMAT_DXT1, 0);
CCopy<8, true> s_copyDxta(GR_FORMAT_DXTA, GR_FORMAT_DXTA, 0);
CCopy<8, true> s_blendDxta(GR_FORMAT_DXTA, GR_FORMAT_DXTA, GR_BLT_BLEND);
CCopy<16, true> s_copyDxt2(GR_FORMAT_DXT2, GR_FORMAT_DXT2, 0);
CCopy<16, true> s_copyDxt3(GR_FORMAT_DXT3, GR_FORMAT_DXT3, 0);
CCopy<16, true> s_copyDxt4(GR_FORMAT_DXT4, GR_FORMAT_DXT4, 0);
CCopy<16, true> s_copyDxt5(GR_FORMAT_DXT5, GR_FORMAT_DXT5, 0);
CCopy<16, true> s_copyDxtn(GR_FORMAT_DXTN, GR_FORMAT_DXTN, 0);
CCopy<16, true> s_copyDxtl(GR_FORMAT_DXTL, GR_FORMAT_DXTL, 0);
CCopy<16, true> s_blendDxtl(GR_FORMAT_DXTL, GR_FORMAT_DXTL, GR_BLT_BLEND);

// Expansion to ARGB 8888 (14).
constexpr uint32_t A8888 = GR_FORMAT_ARGB8888;
CConvert<4, 4, FromXrgb8888> s_fromXrgb8888(A8888, GR_FORMAT_XRGB8888, 0);
CConvert<4, 2, FromArgb4444> s_fromArgb4444(A8888, GR_FORMAT_ARGB4444, 0);
CConvert<4, 2, FromArgb1555> s_fromArgb1555(A8888, GR_FORMAT_ARGB1555, 0);
CConvert<4, 3, FromRgb888> s_fromRgb888(A8888, GR_FORMAT_RGB888, 0);
CConvert<4, 2, FromRgb565> s_fromRgb565(A8888, GR_FORMAT_RGB565, 0);
CConvert<4, 2, FromRgb555> s_fromRgb555(A8888, GR_FORMAT_RGB555, 0);
CConvert<4, 4, FromR32f> s_fromR32f(A8888, GR_FORMAT_R32F, 0);
CConvert<4, 2, FromAl88> s_fromAl88(A8888, GR_FORMAT_AL88, 0);
CConvert<4, 1, FromAl44> s_fromAl44(A8888, GR_FORMAT_AL44, 0);
CConvert<4, 1, FromAl8> s_fromAl8(A8888, GR_FORMAT_AL8, 0);
CConvert<4, 1, FromL8> s_fromL8(A8888, GR_FORMAT_L8, 0);
CConvert<4, 1, FromA8> s_fromA8(A8888, GR_FORMAT_A8, 0);
CConvert<4, 1, FromP8> s_fromP8(A8888, GR_FORMAT_P8, 0);
CConvert<4, 2, FromVu88> s_fromVu88(A8888, GR_FORMAT_VU88, 0);

// Reduction from ARGB 8888 (13; AL 8 and L 8 share one class).
CConvert<4, 4, ToXrgb8888> s_toXrgb8888(GR_FORMAT_XRGB8888, A8888, 0);
CConvert<2, 4, ToArgb4444> s_toArgb4444(GR_FORMAT_ARGB4444, A8888, 0);
CConvert<2, 4, ToArgb1555> s_toArgb1555(GR_FORMAT_ARGB1555, A8888, 0);
CConvert<3, 4, ToRgb888> s_toRgb888(GR_FORMAT_RGB888, A8888, 0);
CConvert<2, 4, ToRgb565> s_toRgb565(GR_FORMAT_RGB565, A8888, 0);
CConvert<2, 4, ToRgb555> s_toRgb555(GR_FORMAT_RGB555, A8888, 0);
CConvert<2, 4, ToAl88> s_toAl88(GR_FORMAT_AL88, A8888, 0);
CConvert<1, 4, ToAl44> s_toAl44(GR_FORMAT_AL44, A8888, 0);
CConvert<1, 4, ToLuminance8> s_toAl8(GR_FORMAT_AL8, A8888, 0);
CConvert<1, 4, ToLuminance8> s_toL8(GR_FORMAT_L8, A8888, 0);
CConvert<1, 4, ToA8> s_toA8(GR_FORMAT_A8, A8888, 0);
CConvert<1, 4, ToP8> s_toP8(GR_FORMAT_P8, A8888, 0);
CConvert<2, 4, ToVu88> s_toVu88(GR_FORMAT_VU88, A8888, 0);

// Direct pairs (3).
CConvert<3, 1, Rgb888FromP8> s_rgb888FromP8(GR_FORMAT_RGB888, GR_FORMAT_P8, 0);
CConvert<2, 1, Argb4444FromA8> s_argb4444FromA8(GR_FORMAT_ARGB4444, GR_FORMAT_A8, 0);
CConvert<2, 1, Rgb565FromL8> s_rgb565FromL8(GR_FORMAT_RGB565, GR_FORMAT_L8, 0);

// Blends onto the same format (9).
CBlend<4, BlendArgb8888> s_blendArgb8888(A8888, A8888, GR_BLT_BLEND);
CBlend<4, BlendArgb8888> s_blendXrgb8888(GR_FORMAT_XRGB8888, GR_FORMAT_XRGB8888, GR_BLT_BLEND);
CBlend<2, BlendArgb4444> s_blendArgb4444(GR_FORMAT_ARGB4444, GR_FORMAT_ARGB4444, GR_BLT_BLEND);
CBlend<2, BlendArgb1555> s_blendArgb1555(GR_FORMAT_ARGB1555, GR_FORMAT_ARGB1555, GR_BLT_BLEND);
CBlend<2, BlendAl88> s_blendAl88(GR_FORMAT_AL88, GR_FORMAT_AL88, GR_BLT_BLEND);
CBlend<1, BlendAl44> s_blendAl44(GR_FORMAT_AL44, GR_FORMAT_AL44, GR_BLT_BLEND);
CBlend<1, BlendAl8> s_blendAl8(GR_FORMAT_AL8, GR_FORMAT_AL8, GR_BLT_BLEND);
CBlend<1, BlendA8> s_blendA8(GR_FORMAT_A8, GR_FORMAT_A8, GR_BLT_BLEND);
CBlend<1, BlendP8> s_blendP8(GR_FORMAT_P8, GR_FORMAT_P8, GR_BLT_BLEND);

}  // namespace
