// The blending blitters for the pairs the same-format blends leave out:
// ARGB 8888 over every other uncompressed format with a blend, ARGB 8888 (and
// ARGB 4444) over the DXT formats, and a DXT source over a DXT destination.
// The source alpha always comes from the source pixel; flags 3 keep the
// destination alpha, flags 5 the destination colour.
#include <algorithm>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgconvops.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgdxtblock.h"
#include "engine/gr/img/imgprec.h"

namespace {

using namespace imgconv;
using namespace imgdxtblock;

// The parameter list of CImgBlitter::Blt, shared by the three overrides below and undefined after
// the last. Pitches are in bytes; on a DXT side one pitch covers a row of blocks, which is four
// pixel rows.
#define BLT_ARGS                                                                                 \
  void *destBits, const uint32_t *destPalette, const uint8_t *destInverse, size_t destPitch,      \
      const void *sourceBits, const uint32_t *sourcePalette, size_t sourcePitch, const ImgDims &dims

// --- ARGB 8888 over an uncompressed format

// The destination pixel widened (Widen reads a P 8 destination through the
// destination palette), the source blended over it, the result narrowed.
template <unsigned DB, class Widen, class Narrow>
class CBlendOver final : public CImgBlitter {
 public:
  using CImgBlitter::CImgBlitter;
  // Works in place: a destination pixel is loaded, blended and stored before the next one is read.
  // Nothing here looks at the keep-alpha or keep-colour flags, so the class may be registered for
  // the plain blend only.
  void Blt(BLT_ARGS) const override {
    (void)sourcePalette;
    // Palette and inverse table are null unless the destination is paletted; CBltCall in
    // imgblt.cpp supplies both.
    const Widen widen(nullptr, nullptr, destPalette);
    const Narrow narrow(destPalette, destInverse, nullptr);
    const uint32_t w = dims.x, h = dims.y;
    for (size_t y = 0; y < h; ++y) {
      uint8_t* d = static_cast<uint8_t*>(destBits) + y * destPitch;
      const uint8_t* s = static_cast<const uint8_t*>(sourceBits) + y * sourcePitch;
      for (size_t x = 0; x < w; ++x)
        Store<DB>(d + x * DB, narrow(BlendArgb(widen(Load<DB>(d + x * DB)), Load<4>(s + 4 * x))));
    }
  }
};

// An AL 8 or L 8 destination reads as grey; its byte is not an alpha.
using GreyWiden = FromL8;
// Passing the word through lets BlendArgb handle the X byte like a destination alpha; what is
// finally stored there is up to ToXrgb8888.
struct DestWord : OpBase {  // XRGB 8888: the stored word, its top byte as alpha
  using OpBase::OpBase;
  uint32_t operator()(uint32_t v) const { return v; }
};

// --- ARGB 8888 or ARGB 4444 over a DXT format

// Format arguments of a DXT destination: block bytes, the decoder, and the
// encoder's alpha encoding and colour mode.
template <uint32_t F>
struct DxtFormat;
// The primary template has no definition, so a DXT destination without a specialisation does not
// compile. The decoder base supplies kBytes and Run, and the constants must describe the same
// format, because a block is decoded and then encoded back into the same place.
template <>
struct DxtFormat<GR_FORMAT_DXT1> : DecodeDxt1 {
  static constexpr unsigned kAlpha = IMG_DXT_ALPHA_ONE_BIT, kMode = IMG_DXT_COLOR_PLAIN;
};
template <>
struct DxtFormat<GR_FORMAT_DXT2> : DecodeDxt2 {
  static constexpr unsigned kAlpha = IMG_DXT_ALPHA_EXPLICIT, kMode = IMG_DXT_COLOR_PREMULTIPLIED;
};
template <>
struct DxtFormat<GR_FORMAT_DXT3> : DecodeDxt3 {
  static constexpr unsigned kAlpha = IMG_DXT_ALPHA_EXPLICIT, kMode = IMG_DXT_COLOR_PLAIN;
};
template <>
struct DxtFormat<GR_FORMAT_DXT4> : DecodeDxt4 {
  static constexpr unsigned kAlpha = IMG_DXT_ALPHA_INTERPOLATED, kMode = IMG_DXT_COLOR_PREMULTIPLIED;
};
template <>
struct DxtFormat<GR_FORMAT_DXT5> : DecodeDxt5 {
  static constexpr unsigned kAlpha = IMG_DXT_ALPHA_INTERPOLATED, kMode = IMG_DXT_COLOR_PLAIN;
};
template <>
struct DxtFormat<GR_FORMAT_DXTA> : DecodeDxta {
  static constexpr unsigned kAlpha = IMG_DXT_ALPHA_INTERPOLATED, kMode = IMG_DXT_COLOR_NONE;
};
template <>
struct DxtFormat<GR_FORMAT_DXTL> : DecodeDxtl {
  static constexpr unsigned kAlpha = IMG_DXT_ALPHA_INTERPOLATED, kMode = IMG_DXT_COLOR_SCALED;
};

template <unsigned B, class Words>
void StoreBlock(uint8_t* block, const Words& words, unsigned count) {
  // Writes as many 32-bit words as the encoder reported, so one loop serves both block sizes: 2
  // words fill 8 bytes, 4 words fill 16.
  for (unsigned i = 0; i < count; ++i) StoreU32(block + 4 * i, words[i]);
}

// Each destination block decoded, the pixels inside the rectangle blended
// (alpha the larger, or the destination's with flags 3), all 16 encoded.
// SB: source bytes per pixel (4 ARGB 8888, 2 ARGB 4444 widened).
template <uint32_t DEST, unsigned SB, bool KEEP_ALPHA>
class CBlendOverDxt final : public CImgBlitter {
 public:
  using CImgBlitter::CImgBlitter;
  // Every block visited is decoded and encoded again, even if the source changed none of its
  // pixels; the shortcuts of CDxtOverDxt::Block have no counterpart here.
  void Blt(BLT_ARGS) const override {
    (void)destPalette, (void)destInverse, (void)sourcePalette;
    using F = DxtFormat<DEST>;
    // Used only when SB is 2. ARGB 4444 involves no palette, hence the nulls.
    const FromArgb4444 widen(nullptr, nullptr, nullptr);
    for (uint32_t by = 0; by < Blocks(dims.y); ++by) {
      uint8_t* block = static_cast<uint8_t*>(destBits) + size_t(by) * destPitch;
      for (uint32_t bx = 0; bx < Blocks(dims.x); ++bx, block += F::kBytes) {
        uint32_t px[16];
        F::Run(px, block);
        // Pixels outside the rectangle keep their decoded value in px and go back through the
        // encoder with the rest. With dims.x 6, block column 1 blends x 0 and 1 and stops, because
        // 4 * 1 + 2 reaches 6; going further would read source pixels beyond the rectangle.
        for (uint32_t y = 0; y < 4 && 4 * by + y < dims.y; ++y) {
          // The source is addressed by pixel row, unlike the block rows of the destination: by 2
          // and y 1 read source row 9.
          const uint8_t* row = static_cast<const uint8_t*>(sourceBits) + size_t(4 * by + y) * sourcePitch;
          for (uint32_t x = 0; x < 4 && 4 * bx + x < dims.x; ++x) {
            uint32_t s = Load<SB>(row + size_t(4 * bx + x) * SB);
            if constexpr (SB == 2) s = widen(s);
            uint32_t d = px[4 * y + x];
            uint32_t blended = BlendArgb(d, s);
            // Keeping alpha means putting the old top byte back over the blended colour: d
            // 0x40102030 and blended 0x80506070 give 0x40506070.
            px[4 * y + x] = KEEP_ALPHA ? (blended & 0xffffff) | (d & 0xff000000u) : blended;
          }
        }
        uint32_t words[4];
        unsigned count;
        ImgDxtEncodeBlock(words, &count, px, F::kAlpha, F::kMode);
        StoreBlock<4>(block, words, count);
      }
    }
  }
};

// --- DXT over DXT

// Per-channel add of two 24-bit colours, each channel capped at 255.
uint32_t SaturatingAdd(uint32_t a, uint32_t b) {
  // The loop stops after three channels and would silently drop a top byte, so callers must pass
  // bare colours.
  ASSERT(!(a & ~0xffffff));
  ASSERT(!(b & ~0xffffff));
  uint32_t out = 0;
  // Adding the channels separately keeps a carry out of the neighbouring one: 0xf0 + 0x20 is 0x110
  // and becomes 0xff, with the byte above unaffected.
  for (unsigned s = 0; s < 24; s += 8) out |= std::min(255u, ((a >> s) & 0xff) + ((b >> s) & 0xff)) << s;
  return out;
}

// Divides the colour by its alpha, adding a / 2 to round to nearest: channel 64 at alpha 128 gives
// (64 * 255 + 64) / 128 = 128. A channel larger than its alpha would overshoot and is capped: 200
// at alpha 100 comes to 510 and is stored as 255.
uint32_t Unpremultiply(uint32_t p) {
  uint32_t a = p >> 24;
  // Alpha 0 has no inverse and would divide by zero, so such a pixel comes back unchanged.
  if (!a) return p;
  uint32_t out = p & 0xff000000u;
  for (unsigned s = 0; s < 24; s += 8) out |= std::min(255u, (((p >> s) & 0xff) * 255 + a / 2) / a) << s;
  return out;
}

// The 16 pixels of a colour half (palette by index) with alpha from an
// explicit or interpolated half; nibbles are kept for explicit alpha.
struct Decoded {
  uint32_t colour[16];  // 24-bit
  uint32_t alpha[16];   // 8-bit
  // Not written for DXT1 or interpolated alpha, so read it only where kExplicitSource holds.
  uint32_t nibble[16];  // explicit alpha only
};
// A DXT1 block is a lone 8-byte colour half; the other formats put an 8-byte alpha half in front
// of it. Colours come out as stored, so those of DXT2 and DXT4 are still multiplied by alpha and
// the caller has to allow for it.
void DecodeHalves(Decoded* out, const uint8_t* block, uint32_t format) {
  bool dxt1 = format == GR_FORMAT_DXT1;
  const uint8_t* colourHalf = dxt1 ? block : block + 8;
  uint32_t palette[4];
  ImgDxtColorPalette(palette, LoadU16(colourHalf), LoadU16(colourHalf + 2), true);
  uint32_t indices = LoadU32(colourHalf + 4);
  for (unsigned i = 0; i < 16; ++i) {
    // Two index bits per pixel, pixel 0 lowest: pixel 5 uses bits 10 and 11.
    uint32_t entry = palette[(indices >> (2 * i)) & 3];
    out->colour[i] = entry & 0xffffff;
    // For the formats with an alpha half this value is provisional and is replaced below.
    out->alpha[i] = entry >> 24;  // DXT1: 255, or 0 at index 3 of three colours
  }
  if (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3) {
    uint64_t v = LoadU64(block);
    for (unsigned i = 0; i < 16; ++i) {
      out->nibble[i] = uint32_t(v >> (4 * i)) & 15;
      // 17 * n spreads 0..15 evenly over 0..255: 8 gives 136 and 15 gives 255.
      out->alpha[i] = 17 * out->nibble[i];
    }
  } else if (!dxt1) {
    uint32_t px[16] = {};
    ImgDxtDecodeAlphaBlock(px, block);
    for (unsigned i = 0; i < 16; ++i) out->alpha[i] = px[i] >> 24;
  }
}

// Both sides use 4 x 4 blocks, so source and destination blocks pair one to one and Block handles
// a pair on its own. The source must be a format with an alpha half, which is why s advances by 16
// whatever the destination. FLAGS is a template argument, so the tests on it are settled per
// instance.
template <uint32_t DEST, uint32_t SOURCE, uint32_t FLAGS>
class CDxtOverDxt final : public CImgBlitter {
  static constexpr bool kExplicitSource = SOURCE == GR_FORMAT_DXT2 || SOURCE == GR_FORMAT_DXT3;
  static constexpr bool kPremultipliedSource = SOURCE == GR_FORMAT_DXT2 || SOURCE == GR_FORMAT_DXT4;
  static constexpr bool kPremultipliedDest = DEST == GR_FORMAT_DXT2 || DEST == GR_FORMAT_DXT4;
  static constexpr bool kDxt1Dest = DEST == GR_FORMAT_DXT1;
  static constexpr unsigned kDestBytes = kDxt1Dest ? 8 : 16;

 public:
  using CImgBlitter::CImgBlitter;
  void Blt(BLT_ARGS) const override {
    (void)destPalette, (void)destInverse, (void)sourcePalette;
    for (uint32_t by = 0; by < Blocks(dims.y); ++by) {
      uint8_t* d = static_cast<uint8_t*>(destBits) + size_t(by) * destPitch;
      const uint8_t* s = static_cast<const uint8_t*>(sourceBits) + size_t(by) * sourcePitch;
      for (uint32_t bx = 0; bx < Blocks(dims.x); ++bx, d += kDestBytes, s += 16) Block(d, s);
    }
  }

 private:
  // Classifies the source alpha half first and settles uniform blocks by doing nothing or copying;
  // the rest are decoded, blended per pixel and encoded. The copies also spare the half they do
  // not touch a trip through the encoder.
  static void Block(uint8_t* d, const uint8_t* s) {
    AlphaClass kind = kExplicitSource ? ClassifyExplicit(s) : ClassifyInterpolated(s);
    // With alpha 0 throughout, the source adds no colour and the larger alpha is the
    // destination's, so the block stays as it is under any of the flags.
    if (kind == kTransparent) return;
    if (kind == kOpaque) {
      if (FLAGS == GR_BLT_BLEND) {
        // At full alpha, premultiplied and straight colours are the same, so a DXT2 block can be
        // copied over DXT3 as it stands. A DXT1 destination has room for the colour half only.
        memcpy(d, kDxt1Dest ? s + 8 : s, kDestBytes);
        return;
      }
      // DXT1 keeps its alpha in the colour block itself, so replacing that block would lose
      // transparent pixels unless it is in four-colour mode. Otherwise the pixel loop below does
      // the work.
      if (FLAGS == (GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA) && (!kDxt1Dest || IsFourColor(d))) {
        memcpy(kDxt1Dest ? d : d + 8, s + 8, 8);
        return;
      }
      if (FLAGS == (GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB)) {
        // Copies the alpha half alone; the colour half that follows stays bit for bit.
        memcpy(d, s, 8);
        return;
      }
    }
    Decoded src, dst;
    DecodeHalves(&src, s, SOURCE);
    DecodeHalves(&dst, d, DEST);
    uint32_t px[16];
    for (unsigned i = 0; i < 16; ++i) {
      uint32_t dc = dst.colour[i];
      // The blend works on straight destination colours. Unpremultiply expects alpha in the top
      // byte, and the mask removes it again because dc is later combined with a new alpha.
      if (kPremultipliedDest) dc = Unpremultiply(dst.alpha[i] << 24 | dc) & 0xffffff;
      // The weight is one of 16 levels, since both w and 15 - w index the blend table.
      uint32_t w = kExplicitSource ? src.nibble[i] : ImgAlphaLevel(src.alpha[i]);
      uint32_t colour = dc;
      if (FLAGS != (GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB)) {
        uint32_t term = 0, rest = 0;
        for (unsigned sh = 0; sh < 24; sh += 8) {
          uint32_t sc = (src.colour[i] >> sh) & 0xff, dch = (dc >> sh) & 0xff;
          // A premultiplied source already carries its alpha and is added as it is; scaling it
          // again would darken it. Its exact alpha and the 16-level weight need not agree, so the
          // sum can pass 255, and SaturatingAdd caps it.
          term |= (kPremultipliedSource ? sc : g_alphaBlendTable[w][sc]) << sh;
          rest |= g_alphaBlendTable[15 - w][dch] << sh;
        }
        colour = SaturatingAdd(term, rest);
      }
      uint32_t alpha;
      // For a DXT1 destination dst.alpha is 0 or 255, so the OR further down yields the source
      // alpha or 255, the same as taking the larger.
      if (FLAGS == (GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA))
        alpha = dst.alpha[i];
      else if (kDxt1Dest)
        alpha = dst.alpha[i] | src.alpha[i];
      else
        alpha = std::max(dst.alpha[i], src.alpha[i]);
      px[i] = alpha << 24 | colour;
    }
    using F = DxtFormat<DEST>;
    uint32_t words[4];
    unsigned count;
    ImgDxtEncodeBlock(words, &count, px, F::kAlpha, F::kMode);
    StoreBlock<4>(d, words, count);
  }
};

#undef BLT_ARGS

// --- the registrations

constexpr uint32_t A8888 = GR_FORMAT_ARGB8888;
// ImgBltFind compares flags for equality, so a blitter registered with kBlend is not found for
// kKeepAlpha; each combination needs its own object.
constexpr uint32_t kBlend = GR_BLT_BLEND;
constexpr uint32_t kKeepAlpha = GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA;
constexpr uint32_t kKeepRgb = GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB;

// ARGB 8888 over an uncompressed format (12).
CBlendOver<4, DestWord, ToXrgb8888> s_overXrgb8888(GR_FORMAT_XRGB8888, A8888, kBlend);
// Constructing the object is what registers it, under destination, source and flags in that order.
// Lookup goes by these constructor arguments, so the template arguments must be kept in agreement
// with them by hand.
CBlendOver<2, FromArgb4444, ToArgb4444> s_overArgb4444(GR_FORMAT_ARGB4444, A8888, kBlend);
CBlendOver<2, FromArgb1555, ToArgb1555> s_overArgb1555(GR_FORMAT_ARGB1555, A8888, kBlend);
CBlendOver<3, FromRgb888, ToRgb888> s_overRgb888(GR_FORMAT_RGB888, A8888, kBlend);
CBlendOver<2, FromRgb565, ToRgb565> s_overRgb565(GR_FORMAT_RGB565, A8888, kBlend);
CBlendOver<2, FromRgb555, ToRgb555> s_overRgb555(GR_FORMAT_RGB555, A8888, kBlend);
CBlendOver<2, FromAl88, ToAl88> s_overAl88(GR_FORMAT_AL88, A8888, kBlend);
CBlendOver<1, FromAl44, ToAl44> s_overAl44(GR_FORMAT_AL44, A8888, kBlend);
CBlendOver<1, GreyWiden, ToLuminance8> s_overAl8(GR_FORMAT_AL8, A8888, kBlend);
CBlendOver<1, GreyWiden, ToLuminance8> s_overL8(GR_FORMAT_L8, A8888, kBlend);
CBlendOver<1, FromA8, ToA8> s_overA8(GR_FORMAT_A8, A8888, kBlend);
// The only paletted destination here: the palette turns the old index into a colour, and ToP8 gets
// palette and inverse table to turn the result back into an index.
CBlendOver<1, FromP8, ToP8> s_overP8(GR_FORMAT_P8, A8888, kBlend);

// ARGB 8888 over a DXT format, flags 1 and 3 (14), and ARGB 4444 over DXT5 (1).
CBlendOverDxt<GR_FORMAT_DXT1, 4, false> s_overDxt1(GR_FORMAT_DXT1, A8888, kBlend);
CBlendOverDxt<GR_FORMAT_DXT2, 4, false> s_overDxt2(GR_FORMAT_DXT2, A8888, kBlend);
CBlendOverDxt<GR_FORMAT_DXT3, 4, false> s_overDxt3(GR_FORMAT_DXT3, A8888, kBlend);
CBlendOverDxt<GR_FORMAT_DXT4, 4, false> s_overDxt4(GR_FORMAT_DXT4, A8888, kBlend);
CBlendOverDxt<GR_FORMAT_DXT5, 4, false> s_overDxt5(GR_FORMAT_DXT5, A8888, kBlend);
CBlendOverDxt<GR_FORMAT_DXTA, 4, false> s_overDxta(GR_FORMAT_DXTA, A8888, kBlend);
CBlendOverDxt<GR_FORMAT_DXTL, 4, false> s_overDxtl(GR_FORMAT_DXTL, A8888, kBlend);
// The third template argument must be true exactly where the flags are kKeepAlpha; Blt has no
// other way to learn of them.
CBlendOverDxt<GR_FORMAT_DXT1, 4, true> s_overDxt1KeepAlpha(GR_FORMAT_DXT1, A8888, kKeepAlpha);
CBlendOverDxt<GR_FORMAT_DXT2, 4, true> s_overDxt2KeepAlpha(GR_FORMAT_DXT2, A8888, kKeepAlpha);
CBlendOverDxt<GR_FORMAT_DXT3, 4, true> s_overDxt3KeepAlpha(GR_FORMAT_DXT3, A8888, kKeepAlpha);
CBlendOverDxt<GR_FORMAT_DXT4, 4, true> s_overDxt4KeepAlpha(GR_FORMAT_DXT4, A8888, kKeepAlpha);
CBlendOverDxt<GR_FORMAT_DXT5, 4, true> s_overDxt5KeepAlpha(GR_FORMAT_DXT5, A8888, kKeepAlpha);
CBlendOverDxt<GR_FORMAT_DXTA, 4, true> s_overDxtaKeepAlpha(GR_FORMAT_DXTA, A8888, kKeepAlpha);
CBlendOverDxt<GR_FORMAT_DXTL, 4, true> s_overDxtlKeepAlpha(GR_FORMAT_DXTL, A8888, kKeepAlpha);
// SB 2 has to go with the 16-bit source. Being a direct match, this is chosen before the two-pass
// route and needs no scratch image.
CBlendOverDxt<GR_FORMAT_DXT5, 2, false> s_argb4444OverDxt5(GR_FORMAT_DXT5, GR_FORMAT_ARGB4444, kBlend);

// DXT over DXT (14).
CDxtOverDxt<GR_FORMAT_DXT2, GR_FORMAT_DXT2, kBlend> s_dxt2OverDxt2(GR_FORMAT_DXT2, GR_FORMAT_DXT2, kBlend);
CDxtOverDxt<GR_FORMAT_DXT2, GR_FORMAT_DXT2, kKeepAlpha> s_dxt2OverDxt2KeepAlpha(GR_FORMAT_DXT2, GR_FORMAT_DXT2,
                                                                               kKeepAlpha);
CDxtOverDxt<GR_FORMAT_DXT3, GR_FORMAT_DXT3, kBlend> s_dxt3OverDxt3(GR_FORMAT_DXT3, GR_FORMAT_DXT3, kBlend);
CDxtOverDxt<GR_FORMAT_DXT3, GR_FORMAT_DXT3, kKeepAlpha> s_dxt3OverDxt3KeepAlpha(GR_FORMAT_DXT3, GR_FORMAT_DXT3,
                                                                               kKeepAlpha);
CDxtOverDxt<GR_FORMAT_DXT4, GR_FORMAT_DXT4, kBlend> s_dxt4OverDxt4(GR_FORMAT_DXT4, GR_FORMAT_DXT4, kBlend);
CDxtOverDxt<GR_FORMAT_DXT4, GR_FORMAT_DXT4, kKeepAlpha> s_dxt4OverDxt4KeepAlpha(GR_FORMAT_DXT4, GR_FORMAT_DXT4,
                                                                               kKeepAlpha);
CDxtOverDxt<GR_FORMAT_DXT5, GR_FORMAT_DXT5, kBlend> s_dxt5OverDxt5(GR_FORMAT_DXT5, GR_FORMAT_DXT5, kBlend);
CDxtOverDxt<GR_FORMAT_DXT5, GR_FORMAT_DXT5, kKeepAlpha> s_dxt5OverDxt5KeepAlpha(GR_FORMAT_DXT5, GR_FORMAT_DXT5,
                                                                               kKeepAlpha);
// The one keep-colour pair, and so the one instance that uses the GR_BLT_PRESERVE_DEST_RGB
// branches of Block.
CDxtOverDxt<GR_FORMAT_DXT5, GR_FORMAT_DXT5, kKeepRgb> s_dxt5OverDxt5KeepRgb(GR_FORMAT_DXT5, GR_FORMAT_DXT5,
                                                                           kKeepRgb);
// Arguments run destination first while the names read source over destination: here DXT2 is
// blended over DXT3.
CDxtOverDxt<GR_FORMAT_DXT3, GR_FORMAT_DXT2, kBlend> s_dxt2OverDxt3(GR_FORMAT_DXT3, GR_FORMAT_DXT2, kBlend);
CDxtOverDxt<GR_FORMAT_DXT3, GR_FORMAT_DXT2, kKeepAlpha> s_dxt2OverDxt3KeepAlpha(GR_FORMAT_DXT3, GR_FORMAT_DXT2,
                                                                               kKeepAlpha);
CDxtOverDxt<GR_FORMAT_DXT1, GR_FORMAT_DXT2, kBlend> s_dxt2OverDxt1(GR_FORMAT_DXT1, GR_FORMAT_DXT2, kBlend);
CDxtOverDxt<GR_FORMAT_DXT1, GR_FORMAT_DXT3, kBlend> s_dxt3OverDxt1(GR_FORMAT_DXT1, GR_FORMAT_DXT3, kBlend);
CDxtOverDxt<GR_FORMAT_DXT1, GR_FORMAT_DXT5, kKeepAlpha> s_dxt5OverDxt1KeepAlpha(GR_FORMAT_DXT1, GR_FORMAT_DXT5,
                                                                               kKeepAlpha);

}  // namespace
