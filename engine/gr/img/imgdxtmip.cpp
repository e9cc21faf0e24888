// The mip filters of the DXT formats: each destination block is made from the
// decoded source blocks that feed it (8 x 8, 8 x 4 or 4 x 8 pixels on the
// stack), by the format's pixel rule, and encoded again. Source blocks outside
// the source level are not read; the pixels they would feed lie outside the
// destination level.
#include <cstring>

#include "base/rtl/endian.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgmip.h"

namespace {

enum class Rule {
  kMajority,       // one-bit alpha majority (DXT1)
  kAlphaWeighted,  // colour weighted by alpha
  kAlphaMean,      // rounded mean of the alpha alone (DXTA)
  kMean,           // rounded mean of all four channels (DXTL, as stored)
};

uint32_t Mean(const uint32_t* p, unsigned n) {
  uint32_t out = 0;
  for (unsigned s = 0; s < 32; s += 8) {
    uint32_t sum = n / 2;
    for (unsigned i = 0; i < n; ++i) sum += (p[i] >> s) & 0xff;
    out |= (sum / n) << s;
  }
  return out;
}

// Alphas are 0 or 255. Equal alphas: the rounded mean. Otherwise four pixels
// give the mean of the opaque ones, opaque when two or three are; two pixels
// give the opaque one unchanged.
uint32_t Majority(const uint32_t* p, unsigned n) {
  bool equal = true;
  for (unsigned i = 1; i < n; ++i) equal &= (p[i] >> 24) == (p[0] >> 24);
  if (equal) return Mean(p, n);
  if (n == 2) return (p[0] >> 24) ? p[0] : p[1];
  uint32_t k = 0, sum[3] = {0, 0, 0};
  for (unsigned i = 0; i < n; ++i) {
    if (!(p[i] >> 24)) continue;
    ++k;
    for (unsigned c = 0; c < 3; ++c) sum[c] += (p[i] >> (8 * c)) & 0xff;
  }
  return (k >= 2 ? 0xff000000u : 0) | (sum[2] / k) << 16 | (sum[1] / k) << 8 | sum[0] / k;
}

template <Rule RULE>
uint32_t Combine(const uint32_t* p, unsigned n) {
  if constexpr (RULE == Rule::kMajority) return Majority(p, n);
  if constexpr (RULE == Rule::kAlphaWeighted) return n == 4 ? ImgMipAverage4(p[0], p[1], p[2], p[3]) : ImgMipAverage2(p[0], p[1]);
  if constexpr (RULE == Rule::kAlphaMean) return Mean(p, n) & 0xff000000u;
  return Mean(p, n);
}

// BYTES: block bytes; LAYOUT: the decoder's alpha layout (0: alpha alone).
template <unsigned BYTES, unsigned LAYOUT, bool UNPREMULTIPLY, Rule RULE, unsigned ALPHA, unsigned MODE>
class CDxtMipFilter final : public CImgMipFilter {
 public:
  using CImgMipFilter::CImgMipFilter;

  void ShrinkXY(void* dest, size_t destPitch, const ImgDims& destDims, const void* source,
                size_t sourcePitch) const override {
    Shrink(dest, destPitch, destDims, source, sourcePitch, true, true);
  }
  void ShrinkX(void* dest, size_t destPitch, const ImgDims& destDims, const void* source,
               size_t sourcePitch) const override {
    Shrink(dest, destPitch, destDims, source, sourcePitch, true, false);
  }
  void ShrinkY(void* dest, size_t destPitch, const ImgDims& destDims, const void* source,
               size_t sourcePitch) const override {
    Shrink(dest, destPitch, destDims, source, sourcePitch, false, true);
  }

 private:
  static uint32_t Blocks(uint32_t pixels) { return (pixels + 3) / 4; }

  static void Decode(uint32_t px[16], const uint8_t* block) {
    if constexpr (LAYOUT == 0) {
      memset(px, 0, 16 * sizeof(uint32_t));
      ImgDxtDecodeAlphaBlock(px, block);
    } else {
      ImgDxtDecodeBlock(px, block, LAYOUT, IMG_DXT_COLOR_PLAIN);
      if constexpr (UNPREMULTIPLY)
        for (unsigned i = 0; i < 16; ++i) px[i] = ImgMipUnpremultiply(px[i]);
    }
  }

  static void Shrink(void* dest, size_t destPitch, const ImgDims& destDims, const void* source,
                     size_t sourcePitch, bool halveX, bool halveY) {
    ImgDims sourceDims = {halveX ? 2 * destDims.x : destDims.x, halveY ? 2 * destDims.y : destDims.y};
    uint32_t sourceBlocksX = Blocks(sourceDims.x), sourceBlocksY = Blocks(sourceDims.y);
    if (!destPitch) destPitch = size_t(Blocks(destDims.x)) * BYTES;
    if (!sourcePitch) sourcePitch = size_t(sourceBlocksX) * BYTES;
    unsigned areaW = halveX ? 8 : 4, areaH = halveY ? 8 : 4;
    for (uint32_t by = 0; by < Blocks(destDims.y); ++by) {
      for (uint32_t bx = 0; bx < Blocks(destDims.x); ++bx) {
        uint32_t area[64] = {};  // row stride 8
        for (unsigned j = 0; j < areaH / 4; ++j)
          for (unsigned i = 0; i < areaW / 4; ++i) {
            uint32_t sbx = halveX ? 2 * bx + i : bx, sby = halveY ? 2 * by + j : by;
            if (sbx >= sourceBlocksX || sby >= sourceBlocksY) continue;
            uint32_t px[16];
            Decode(px, static_cast<const uint8_t*>(source) + size_t(sby) * sourcePitch +
                           size_t(sbx) * BYTES);
            for (unsigned y = 0; y < 4; ++y)
              for (unsigned x = 0; x < 4; ++x) area[(4 * j + y) * 8 + 4 * i + x] = px[4 * y + x];
          }
        uint32_t out[16];
        for (unsigned y = 0; y < 4; ++y)
          for (unsigned x = 0; x < 4; ++x) {
            uint32_t p[4];
            unsigned n = 0;
            if (halveX && halveY) {
              p[0] = area[2 * y * 8 + 2 * x];
              p[1] = area[2 * y * 8 + 2 * x + 1];
              p[2] = area[(2 * y + 1) * 8 + 2 * x];
              p[3] = area[(2 * y + 1) * 8 + 2 * x + 1];
              n = 4;
            } else if (halveX) {
              p[0] = area[y * 8 + 2 * x];
              p[1] = area[y * 8 + 2 * x + 1];
              n = 2;
            } else {
              p[0] = area[2 * y * 8 + x];
              p[1] = area[(2 * y + 1) * 8 + x];
              n = 2;
            }
            out[4 * y + x] = Combine<RULE>(p, n);
          }
        uint32_t words[4];
        unsigned count;
        ImgDxtEncodeBlock(words, &count, out, ALPHA, MODE);
        uint8_t* block = static_cast<uint8_t*>(dest) + size_t(by) * destPitch + size_t(bx) * BYTES;
        for (unsigned i = 0; i < count; ++i) StoreU32(block + 4 * i, words[i]);
      }
    }
  }
};

CDxtMipFilter<8, 1, false, Rule::kMajority, IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN>
    s_mipDxt1(GR_FORMAT_DXT1);
CDxtMipFilter<16, 2, true, Rule::kAlphaWeighted, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PREMULTIPLIED>
    s_mipDxt2(GR_FORMAT_DXT2);
CDxtMipFilter<16, 2, false, Rule::kAlphaWeighted, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PLAIN>
    s_mipDxt3(GR_FORMAT_DXT3);
CDxtMipFilter<16, 3, true, Rule::kAlphaWeighted, IMG_DXT_ALPHA_INTERPOLATED,
              IMG_DXT_COLOR_PREMULTIPLIED>
    s_mipDxt4(GR_FORMAT_DXT4);
CDxtMipFilter<16, 3, false, Rule::kAlphaWeighted, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN>
    s_mipDxt5(GR_FORMAT_DXT5);
CDxtMipFilter<8, 0, false, Rule::kAlphaMean, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_NONE>
    s_mipDxta(GR_FORMAT_DXTA);
// DXTL is filtered as stored (alpha part and colour part), without its scaling.
CDxtMipFilter<16, 3, false, Rule::kMean, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN>
    s_mipDxtl(GR_FORMAT_DXTL);

}  // namespace
