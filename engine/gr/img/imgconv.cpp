// The blitters between uncompressed formats: same-format copies (the block
// formats copied block-wise), expansion of each format to ARGB 8888, reduction
// from ARGB 8888 to each format, three direct pairs, and the blends of the
// formats with alpha onto themselves. Every precision change is a look-up in
// g_imgPrecTable and every blend uses g_alphaBlendTable, so all converters of
// the library round alike.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/rtl/endian.h"
#include "base/rtl/math.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgconvops.h"
#include "engine/gr/img/imgpal.h"
#include "engine/gr/img/imgprec.h"
#include "engine/gr/img/imgrows.h"

namespace {

using namespace imgconv;

// --- copies

// Rows of B-byte pixels, or (BLOCKS) rows of 4 x 4 blocks of B bytes.
template <unsigned B, bool BLOCKS>
class CCopy final : public CImgBlitter {
 public:
  using CImgBlitter::CImgBlitter;
  // Palettes are ignored, since a same-format copy moves the raw bytes. For block formats a pitch
  // spans one row of blocks, not one row of pixels.
  void Blt(void* destBits, const uint32_t*, const uint8_t*, size_t destPitch,
           const void* sourceBits, const uint32_t*, size_t sourcePitch,
           const ImgDims& dims) const override {
    // Partial blocks count as whole ones: 5 x 5 pixels are 2 x 2 blocks, so a DXT1 copy moves two
    // rows of 16 bytes.
    size_t rows = BLOCKS ? (size_t(dims.y) + 3) / 4 : dims.y;
    size_t rowBytes = (BLOCKS ? (size_t(dims.x) + 3) / 4 : dims.x) * B;
    // Leaves before the pointers are used, because memcpy requires valid pointers even for zero
    // bytes.
    if (!rows || !rowBytes) return;
    auto* d = static_cast<uint8_t*>(destBits);
    auto* s = static_cast<const uint8_t*>(sourceBits);
    // Both pitches must match the row size. If either is larger, one big copy would misplace the
    // rows or overwrite the bytes between them.
    if (destPitch == rowBytes && sourcePitch == rowBytes) {
      memcpy(d, s, rows * rowBytes);
      return;
    }
    for (size_t y = 0; y < rows; ++y) memcpy(d + y * destPitch, s + y * sourcePitch, rowBytes);
  }
};

// DB and SB are the bytes per destination and source pixel, Op the conversion of one pixel value.
// The three palette arguments go to Op's constructor once per call, so any table it prepares
// serves the whole rectangle.
template <unsigned DB, unsigned SB, class Op>
class CConvert final : public CImgBlitter {
 public:
  using CImgBlitter::CImgBlitter;
  void Blt(void* destBits, const uint32_t* destPalette, const uint8_t* destInverse,
           size_t destPitch, const void* sourceBits, const uint32_t* sourcePalette,
           size_t sourcePitch, const ImgDims& dims) const override {
    const Op op(destPalette, destInverse, sourcePalette);
    const uint32_t w = dims.x, h = dims.y;
    for (size_t y = 0; y < h; ++y) {
      // __restrict promises that the two rows do not overlap, so this class cannot convert a
      // picture in place.
      uint8_t* __restrict d = static_cast<uint8_t*>(destBits) + y * destPitch;
      const uint8_t* __restrict s = static_cast<const uint8_t*>(sourceBits) + y * sourcePitch;
      for (size_t x = 0; x < w; ++x) Store<DB>(d + x * DB, op(Load<SB>(s + x * SB)));
    }
  }
};

// Like CConvert, but Op takes two pixels, destination first and source second. Both have the same
// format, so one byte count B covers them.
template <unsigned B, class Op>
class CBlend final : public CImgBlitter {
 public:
  using CImgBlitter::CImgBlitter;
  void Blt(void* destBits, const uint32_t* destPalette, const uint8_t* destInverse,
           size_t destPitch, const void* sourceBits, const uint32_t* sourcePalette,
           size_t sourcePitch, const ImgDims& dims) const override {
    const Op op(destPalette, destInverse, sourcePalette);
    const uint32_t w = dims.x, h = dims.y;
    for (size_t y = 0; y < h; ++y) {
      uint8_t* __restrict d = static_cast<uint8_t*>(destBits) + y * destPitch;
      const uint8_t* __restrict s = static_cast<const uint8_t*>(sourceBits) + y * sourcePitch;
      // The destination pixel is loaded before the result is stored over it. Swapping the two
      // arguments would blend the old picture over the new one.
      for (size_t x = 0; x < w; ++x) Store<B>(d + x * B, op(Load<B>(d + x * B), Load<B>(s + x * B)));
    }
  }
};

// Direct pairs: the same pixels as the two passes through ARGB 8888.
struct Rgb888FromP8 : FromP8 {
  using FromP8::FromP8;
  // Drops the palette entry's alpha, as the RGB 888 pixel has room for the three colour bytes
  // only.
  uint32_t operator()(uint32_t v) const { return table[v] & 0xffffff; }
};
// The colour bits are all set, since an A 8 pixel expands to white with that alpha: 0x08 becomes
// 0x1fff.
struct Argb4444FromA8 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t v) const { return EQ_DN(4, 8, v) << 12 | 0xfff; }
};
// The grey value fills all three channels. Green is narrowed to 6 bits and the others to 5, so the
// channels need separate look-ups.
struct Rgb565FromL8 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t v) const {
    return EQ_DN(5, 8, v) << 11 | EQ_DN(6, 8, v) << 5 | EQ_DN(5, 8, v);
  }
};

// The hottest rows: through the vector forms of imgrows.h.
enum class Rows { kTo565, kFrom565, kBlendArgb8888 };
// ROWS picks the row function at compile time, while ImgRowsBest picks its form once per call. The
// forms must agree to the bit, or results would depend on the machine; the RowFormsAgree test
// holds them to that.
template <Rows ROWS>
class CRows final : public CImgBlitter {
 public:
  using CImgBlitter::CImgBlitter;
  void Blt(void* destBits, const uint32_t*, const uint8_t*, size_t destPitch, const void* sourceBits,
           const uint32_t*, size_t sourcePitch, const ImgDims& dims) const override {
    const unsigned form = ImgRowsBest();
    for (size_t y = 0; y < dims.y; ++y) {
      uint8_t* d = static_cast<uint8_t*>(destBits) + y * destPitch;
      const uint8_t* s = static_cast<const uint8_t*>(sourceBits) + y * sourcePitch;
      if constexpr (ROWS == Rows::kTo565) ImgRowsTo565(form, d, s, dims.x);
      if constexpr (ROWS == Rows::kFrom565) ImgRowsFrom565(form, d, s, dims.x);
      if constexpr (ROWS == Rows::kBlendArgb8888) ImgRowsBlendArgb8888(form, d, s, dims.x);
    }
  }
};
// Works at 8 bits per channel: both pixels are widened, blended as ARGB 8888 and narrowed again.
// The two converters get null pointers because these formats use no palette.
struct BlendArgb4444 : OpBase {
  using OpBase::OpBase;
  FromArgb4444 widen{nullptr, nullptr, nullptr};
  ToArgb4444 narrow{nullptr, nullptr, nullptr};
  uint32_t operator()(uint32_t d, uint32_t s) const { return narrow(BlendArgb(widen(d), widen(s))); }
};
// With one bit of alpha there is nothing to mix: the source pixel replaces the destination whole,
// or leaves it whole.
struct BlendArgb1555 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t d, uint32_t s) const { return (s & 0x8000) ? s : d; }
};
// The larger alpha is kept and the source alpha weights the luminance. 0x80ff over 0xff00 has
// level 8 of 15, which gives luminance 0x88 and the result 0xff88.
struct BlendAl88 : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t d, uint32_t s) const {
    uint32_t as = s >> 8, ad = d >> 8;
    return (as > ad ? as : ad) << 8 | BlendChannel(ImgAlphaLevel(as), s & 0xff, d & 0xff);
  }
};
// Nibbles are widened to 8 bits first, so the 8-bit tables apply. 0x8f over 0xf0: alpha 8 widens
// to 0x88, level 8; luminance 255 over 0 gives 136, which narrows to 8, so the result is 0xf8.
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
// There is no colour to mix, so just the alpha rule of the other blends remains: the larger one
// wins.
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
    // Copies 256 entries, so a source palette is required. The destination palette and its inverse
    // are kept as pointers and must stay valid during the blit.
    memcpy(table, sourcePalette, sizeof(table));
  }
  uint32_t operator()(uint32_t d, uint32_t s) const {
    uint32_t colour = table[s];
    // Alpha 128 is the lowest that counts as opaque: 0x80 writes the source colour, 0x7f keeps the
    // destination's.
    if ((colour >> 24) >= 128) return inverse[Code565(colour)];
    // The stored index can differ from d even though the colour is kept: duplicates and
    // transparent entries end up at the index that the inverse palette names.
    return InverseIndex(inverse, destPalette[d]);
  }
};

// --- the registrations

// Copies (30).
CCopy<4, false> s_copyArgb8888(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, 0);
// The arguments are destination format, source format and flags, the same three keys by which the
// tests look a blitter up with ImgBltFind.
CCopy<4, false> s_copyXrgb8888(GR_FORMAT_XRGB8888, GR_FORMAT_XRGB8888, 0);
CCopy<4, false> s_copyR32f(GR_FORMAT_R32F, GR_FORMAT_R32F, 0);
CCopy<2, false> s_copyArgb4444(GR_FORMAT_ARGB4444, GR_FORMAT_ARGB4444, 0);
CCopy<2, false> s_copyArgb1555(GR_FORMAT_ARGB1555, GR_FORMAT_ARGB1555, 0);
CCopy<2, false> s_copyRgb565(GR_FORMAT_RGB565, GR_FORMAT_RGB565, 0);
CCopy<2, false> s_copyRgb555(GR_FORMAT_RGB555, GR_FORMAT_RGB555, 0);
CCopy<2, false> s_copyAl88(GR_FORMAT_AL88, GR_FORMAT_AL88, 0);
CCopy<2, false> s_copyVu88(GR_FORMAT_VU88, GR_FORMAT_VU88, 0);
// RGB 565 has no alpha, so blending it means replacing it. The same holds for the other blends
// registered as copies of RGB 555, RGB 888, VU 88 and L 8.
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
// The number is the size of one 4 x 4 block: 8 bytes here and for DXTA, 16 for the block formats
// further down.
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
// The numbers are bytes per pixel, destination first. They must fit the two formats named beside
// them, because CConvert steps through the rows by these numbers alone.
CConvert<4, 4, FromXrgb8888> s_fromXrgb8888(A8888, GR_FORMAT_XRGB8888, 0);
CConvert<4, 2, FromArgb4444> s_fromArgb4444(A8888, GR_FORMAT_ARGB4444, 0);
CConvert<4, 2, FromArgb1555> s_fromArgb1555(A8888, GR_FORMAT_ARGB1555, 0);
CConvert<4, 3, FromRgb888> s_fromRgb888(A8888, GR_FORMAT_RGB888, 0);
CRows<Rows::kFrom565> s_fromRgb565(A8888, GR_FORMAT_RGB565, 0);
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
CRows<Rows::kTo565> s_toRgb565(GR_FORMAT_RGB565, A8888, 0);
CConvert<2, 4, ToRgb555> s_toRgb555(GR_FORMAT_RGB555, A8888, 0);
CConvert<2, 4, ToAl88> s_toAl88(GR_FORMAT_AL88, A8888, 0);
CConvert<1, 4, ToAl44> s_toAl44(GR_FORMAT_AL44, A8888, 0);
CConvert<1, 4, ToLuminance8> s_toAl8(GR_FORMAT_AL8, A8888, 0);
CConvert<1, 4, ToLuminance8> s_toL8(GR_FORMAT_L8, A8888, 0);
CConvert<1, 4, ToA8> s_toA8(GR_FORMAT_A8, A8888, 0);
// Finds its index through the inverse of the destination palette, so callers must pass both for
// this pair.
CConvert<1, 4, ToP8> s_toP8(GR_FORMAT_P8, A8888, 0);
CConvert<2, 4, ToVu88> s_toVu88(GR_FORMAT_VU88, A8888, 0);

// Direct pairs (3).
CConvert<3, 1, Rgb888FromP8> s_rgb888FromP8(GR_FORMAT_RGB888, GR_FORMAT_P8, 0);
CConvert<2, 1, Argb4444FromA8> s_argb4444FromA8(GR_FORMAT_ARGB4444, GR_FORMAT_A8, 0);
CConvert<2, 1, Rgb565FromL8> s_rgb565FromL8(GR_FORMAT_RGB565, GR_FORMAT_L8, 0);

// Blends onto the same format (9).
CRows<Rows::kBlendArgb8888> s_blendArgb8888(A8888, A8888, GR_BLT_BLEND);
// Shares the ARGB 8888 blend, so the top byte of an XRGB pixel acts as its alpha: 0x80ff0000 over
// 0x000000ff gives 0x80880077.
CRows<Rows::kBlendArgb8888> s_blendXrgb8888(GR_FORMAT_XRGB8888, GR_FORMAT_XRGB8888, GR_BLT_BLEND);
CBlend<2, BlendArgb4444> s_blendArgb4444(GR_FORMAT_ARGB4444, GR_FORMAT_ARGB4444, GR_BLT_BLEND);
CBlend<2, BlendArgb1555> s_blendArgb1555(GR_FORMAT_ARGB1555, GR_FORMAT_ARGB1555, GR_BLT_BLEND);
CBlend<2, BlendAl88> s_blendAl88(GR_FORMAT_AL88, GR_FORMAT_AL88, GR_BLT_BLEND);
CBlend<1, BlendAl44> s_blendAl44(GR_FORMAT_AL44, GR_FORMAT_AL44, GR_BLT_BLEND);
CBlend<1, BlendAl8> s_blendAl8(GR_FORMAT_AL8, GR_FORMAT_AL8, GR_BLT_BLEND);
CBlend<1, BlendA8> s_blendA8(GR_FORMAT_A8, GR_FORMAT_A8, GR_BLT_BLEND);
// Needs the source palette, the destination palette and its inverse.
CBlend<1, BlendP8> s_blendP8(GR_FORMAT_P8, GR_FORMAT_P8, GR_BLT_BLEND);

}  // namespace
