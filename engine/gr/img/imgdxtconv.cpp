// The blitters that touch DXT blocks between a DXT format and ARGB 8888 (or a
// few uncompressed formats directly), DXT5 and DXT3 from DXTA, and the two
// DXT1 blends; and the mip filters of the DXT formats. Blocks are walked in
// rows; a pixel outside the rectangle is never read from or written to an
// uncompressed image, and no row pointer past the rectangle is formed.
#include <algorithm>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgconvops.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgdxtblock.h"
#include "engine/gr/img/imgmip.h"

namespace {

using namespace imgconv;
using namespace imgdxtblock;

void StoreWords(uint8_t* block, const uint32_t* words, unsigned count) {
  for (unsigned i = 0; i < count; ++i) StoreU32(block + 4 * i, words[i]);
}

struct Identity : OpBase {
  using OpBase::OpBase;
  uint32_t operator()(uint32_t v) const { return v; }
};

// Decodes rows of blocks into an uncompressed destination through a
// reduction; only pixels inside dims are written.
template <class Decode, unsigned DB, class Reduce>
class CDecode final : public CImgBlitter {
 public:
  using CImgBlitter::CImgBlitter;
  void Blt(void* destBits, const uint32_t*, const uint8_t*, size_t destPitch,
           const void* sourceBits, const uint32_t*, size_t sourcePitch,
           const ImgDims& dims) const override {
    const Reduce reduce(nullptr, nullptr, nullptr);
    const uint32_t w = dims.x, h = dims.y;
    for (uint32_t by = 0; by < Blocks(h); ++by) {
      const uint8_t* block = static_cast<const uint8_t*>(sourceBits) + size_t(by) * sourcePitch;
      for (uint32_t bx = 0; bx < Blocks(w); ++bx, block += Decode::kBytes) {
        uint32_t px[16];
        Decode::Run(px, block);
        for (uint32_t y = 0; y < 4 && 4 * by + y < h; ++y) {
          uint8_t* row = static_cast<uint8_t*>(destBits) + size_t(4 * by + y) * destPitch;
          for (uint32_t x = 0; x < 4 && 4 * bx + x < w; ++x)
            Store<DB>(row + size_t(4 * bx + x) * DB, reduce(px[4 * y + x]));
        }
      }
    }
  }
};

// --- encoding from ARGB 8888

template <class Fn>
void ForEachBlock(void* destBits, size_t destPitch, unsigned destBlockBytes, const ImgDims& dims,
                  Fn&& fn) {
  for (uint32_t by = 0; by < Blocks(dims.y); ++by) {
    uint8_t* block = static_cast<uint8_t*>(destBits) + size_t(by) * destPitch;
    for (uint32_t bx = 0; bx < Blocks(dims.x); ++bx, block += destBlockBytes) fn(block, bx, by);
  }
}

// ARGB 8888 into a DXT format. DXTN first moves red into alpha and fixes red
// at 128.
template <unsigned ALPHA, unsigned MODE, bool DXTN = false>
class CEncode final : public CImgBlitter {
 public:
  using CImgBlitter::CImgBlitter;
  void Blt(void* destBits, const uint32_t*, const uint8_t*, size_t destPitch,
           const void* sourceBits, const uint32_t*, size_t sourcePitch,
           const ImgDims& dims) const override {
    constexpr unsigned kBytes = (ALPHA >= 2 && MODE != IMG_DXT_COLOR_NONE) ? 16 : 8;
    const uint8_t* source = static_cast<const uint8_t*>(sourceBits);
    auto gather = [&](uint32_t px[16], uint32_t bx, uint32_t by) {
      GatherPixels<4>(px, source, sourcePitch, bx, by, dims, [](unsigned, uint32_t p) {
        if constexpr (DXTN) return (p >> 16 & 0xff) << 24 | 0x800000u | (p & 0xffff);
        return p;
      });
    };
    // Blocks two at a time along each row (the encoder overlaps their work),
    // the last one of an odd row alone.
    for (uint32_t by = 0; by < Blocks(dims.y); ++by) {
      uint8_t* block = static_cast<uint8_t*>(destBits) + size_t(by) * destPitch;
      uint32_t bx = 0;
      for (; bx + 1 < Blocks(dims.x); bx += 2, block += 2 * kBytes) {
        uint32_t px[2][16], words[2][4];
        gather(px[0], bx, by);
        gather(px[1], bx + 1, by);
        uint32_t* const pixels[2] = {px[0], px[1]};
        uint32_t* const out[2] = {words[0], words[1]};
        unsigned count;
        ImgDxtEncodeBlockPair(out, &count, pixels, ALPHA, MODE);
        StoreWords(block, words[0], count);
        StoreWords(block + kBytes, words[1], count);
      }
      if (bx < Blocks(dims.x)) {
        uint32_t px[16], words[4];
        gather(px, bx, by);
        unsigned count;
        ImgDxtEncodeBlock(words, &count, px, ALPHA, MODE);
        StoreWords(block, words, count);
      }
    }
  }
};

// DXT3 and DXT5 keeping the destination colour: only the alpha half is written.
template <unsigned ALPHA>
class CEncodeAlphaHalf final : public CImgBlitter {
 public:
  using CImgBlitter::CImgBlitter;
  void Blt(void* destBits, const uint32_t*, const uint8_t*, size_t destPitch,
           const void* sourceBits, const uint32_t*, size_t sourcePitch,
           const ImgDims& dims) const override {
    const uint8_t* source = static_cast<const uint8_t*>(sourceBits);
    ForEachBlock(destBits, destPitch, 16, dims, [&](uint8_t* block, uint32_t bx, uint32_t by) {
      uint32_t px[16];
      GatherPixels<4>(px, source, sourcePitch, bx, by, dims,
                      [](unsigned, uint32_t p) { return p; });
      uint32_t words[4];
      unsigned resultCount;
      ImgDxtEncodeBlock(words, &resultCount, px, ALPHA, IMG_DXT_COLOR_PLAIN);
      ASSERT(resultCount == 4);
      StoreWords(block, words, 2);
    });
  }
};

// DXT1 keeping the destination's colour (KEEP_RGB) or alpha, the other part
// from the source.
template <bool KEEP_RGB>
class CEncodeDxt1Keep final : public CImgBlitter {
 public:
  using CImgBlitter::CImgBlitter;
  void Blt(void* destBits, const uint32_t*, const uint8_t*, size_t destPitch,
           const void* sourceBits, const uint32_t*, size_t sourcePitch,
           const ImgDims& dims) const override {
    const uint8_t* source = static_cast<const uint8_t*>(sourceBits);
    ForEachBlock(destBits, destPitch, 8, dims, [&](uint8_t* block, uint32_t bx, uint32_t by) {
      uint32_t dest[16], px[16];
      ImgDxtDecodeBlock(dest, block, 1, IMG_DXT_COLOR_PLAIN);
      GatherPixels<4>(px, source, sourcePitch, bx, by, dims, [&](unsigned i, uint32_t p) {
        return KEEP_RGB ? (dest[i] & 0xffffff) | (p & 0xff000000u)
                        : (p & 0xffffff) | (dest[i] & 0xff000000u);
      });
      uint32_t words[4];
      unsigned resultCount;
      ImgDxtEncodeBlock(words, &resultCount, px, IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
      ASSERT(resultCount == 2);
      StoreWords(block, words, 2);
    });
  }
};

// --- from DXTA

enum class FromDxta { kDxt5, kDxt5AlphaHalf, kDxt3AlphaHalf };
template <FromDxta KIND>
class CFromDxta final : public CImgBlitter {
 public:
  using CImgBlitter::CImgBlitter;
  void Blt(void* destBits, const uint32_t*, const uint8_t*, size_t destPitch,
           const void* sourceBits, const uint32_t*, size_t sourcePitch,
           const ImgDims& dims) const override {
    for (uint32_t by = 0; by < Blocks(dims.y); ++by) {
      uint8_t* d = static_cast<uint8_t*>(destBits) + size_t(by) * destPitch;
      const uint8_t* s = static_cast<const uint8_t*>(sourceBits) + size_t(by) * sourcePitch;
      for (uint32_t bx = 0; bx < Blocks(dims.x); ++bx, d += 16, s += 8) {
        if (KIND == FromDxta::kDxt3AlphaHalf) {
          // Nibbles (15 a + 128) / 255 of the decoded alphas.
          uint32_t px[16] = {};
          ImgDxtDecodeAlphaBlock(px, s);
          uint32_t words[2];
          ImgDxtEncodeExplicitAlpha(words, px);
          StoreWords(d, words, 2);
          continue;
        }
        memcpy(d, s, 8);
        if (KIND == FromDxta::kDxt5) {
          // colour0 0xFFFF, colour1 0xFFFE, every index 0: white.
          const uint32_t white[2] = {0xFFFEFFFFu, 0};
          StoreWords(d + 8, white, 2);
        }
      }
    }
  }
};

// --- DXT1 blends

// Source pixels of index 3 in a three-colour block are transparent. Plain
// blend: a four-colour source replaces the block; otherwise the transparent
// pixels keep the destination. KEEP_ALPHA: every other pixel takes the
// source colour with the destination alpha.
template <bool KEEP_ALPHA>
class CBlendDxt1 final : public CImgBlitter {
 public:
  using CImgBlitter::CImgBlitter;
  void Blt(void* destBits, const uint32_t*, const uint8_t*, size_t destPitch,
           const void* sourceBits, const uint32_t*, size_t sourcePitch,
           const ImgDims& dims) const override {
    for (uint32_t by = 0; by < Blocks(dims.y); ++by) {
      uint8_t* d = static_cast<uint8_t*>(destBits) + size_t(by) * destPitch;
      const uint8_t* s = static_cast<const uint8_t*>(sourceBits) + size_t(by) * sourcePitch;
      for (uint32_t bx = 0; bx < Blocks(dims.x); ++bx, d += 8, s += 8) {
        bool four = LoadU16(s) > LoadU16(s + 2);
        uint32_t indices = LoadU32(s + 4);
        if (!four && indices == 0xFFFFFFFF) continue;  // all transparent
        if (four && !KEEP_ALPHA) {
          memcpy(d, s, 8);
          continue;
        }
        uint32_t dest[16], src[16], px[16];
        ImgDxtDecodeBlock(dest, d, 1, IMG_DXT_COLOR_PLAIN);
        ImgDxtDecodeBlock(src, s, 1, IMG_DXT_COLOR_PLAIN);
        for (unsigned i = 0; i < 16; ++i) {
          bool clear = !four && ((indices >> (2 * i)) & 3) == 3;
          if (clear)
            px[i] = dest[i];
          else
            px[i] = KEEP_ALPHA ? (src[i] & 0xffffff) | (dest[i] & 0xff000000u) : src[i];
        }
        uint32_t words[4];
        unsigned count;
        ImgDxtEncodeBlock(words, &count, px, IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
        StoreWords(d, words, 2);
      }
    }
  }
};

// --- the registrations

constexpr uint32_t A8888 = GR_FORMAT_ARGB8888;

// Decoding to ARGB 8888 (8).
CDecode<DecodeDxt1, 4, Identity> s_fromDxt1(A8888, GR_FORMAT_DXT1, 0);
CDecode<DecodeDxt2, 4, Identity> s_fromDxt2(A8888, GR_FORMAT_DXT2, 0);
CDecode<DecodeDxt3, 4, Identity> s_fromDxt3(A8888, GR_FORMAT_DXT3, 0);
CDecode<DecodeDxt4, 4, Identity> s_fromDxt4(A8888, GR_FORMAT_DXT4, 0);
CDecode<DecodeDxt5, 4, Identity> s_fromDxt5(A8888, GR_FORMAT_DXT5, 0);
CDecode<DecodeDxta, 4, Identity> s_fromDxta(A8888, GR_FORMAT_DXTA, 0);
CDecode<DecodeDxtl, 4, Identity> s_fromDxtl(A8888, GR_FORMAT_DXTL, 0);
CDecode<DecodeDxtn, 4, Identity> s_fromDxtn(A8888, GR_FORMAT_DXTN, 0);

// Direct decoders (10): the decoded pixel reduced as the converters do.
CDecode<DecodeDxt1, 2, ToRgb565> s_rgb565FromDxt1(GR_FORMAT_RGB565, GR_FORMAT_DXT1, 0);
CDecode<DecodeDxt1, 1, ToLuminance8> s_l8FromDxt1(GR_FORMAT_L8, GR_FORMAT_DXT1, 0);
CDecode<DecodeDxt1, 1, ToA8> s_a8FromDxt1(GR_FORMAT_A8, GR_FORMAT_DXT1, 0);
CDecode<DecodeDxt1, 2, ToArgb1555> s_argb1555FromDxt1(GR_FORMAT_ARGB1555, GR_FORMAT_DXT1, 0);
CDecode<DecodeDxt2, 2, ToArgb4444> s_argb4444FromDxt2(GR_FORMAT_ARGB4444, GR_FORMAT_DXT2, 0);
CDecode<DecodeDxt3, 2, ToArgb4444> s_argb4444FromDxt3(GR_FORMAT_ARGB4444, GR_FORMAT_DXT3, 0);
CDecode<DecodeDxt4, 2, ToArgb4444> s_argb4444FromDxt4(GR_FORMAT_ARGB4444, GR_FORMAT_DXT4, 0);
CDecode<DecodeDxt5, 2, ToArgb4444> s_argb4444FromDxt5(GR_FORMAT_ARGB4444, GR_FORMAT_DXT5, 0);
CDecode<DecodeDxta, 2, ToArgb4444> s_argb4444FromDxta(GR_FORMAT_ARGB4444, GR_FORMAT_DXTA, 0);
CDecode<DecodeDxtl, 2, ToRgb565> s_rgb565FromDxtl(GR_FORMAT_RGB565, GR_FORMAT_DXTL, 0);

// Encoding from ARGB 8888 (8).
CEncode<IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN> s_toDxt1(GR_FORMAT_DXT1, A8888, 0);
CEncode<IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PREMULTIPLIED> s_toDxt2(GR_FORMAT_DXT2, A8888, 0);
CEncode<IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PLAIN> s_toDxt3(GR_FORMAT_DXT3, A8888, 0);
CEncode<IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PREMULTIPLIED> s_toDxt4(GR_FORMAT_DXT4, A8888, 0);
CEncode<IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN> s_toDxt5(GR_FORMAT_DXT5, A8888, 0);
CEncode<IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_NONE> s_toDxta(GR_FORMAT_DXTA, A8888, 0);
CEncode<IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_SCALED> s_toDxtl(GR_FORMAT_DXTL, A8888, 0);
CEncode<IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN, true> s_toDxtn(GR_FORMAT_DXTN, A8888, 0);

// Encoding that keeps part of the destination (4).
CEncodeAlphaHalf<IMG_DXT_ALPHA_EXPLICIT> s_toDxt3Alpha(GR_FORMAT_DXT3, A8888,
                                                       GR_BLT_PRESERVE_DEST_RGB);
CEncodeAlphaHalf<IMG_DXT_ALPHA_INTERPOLATED> s_toDxt5Alpha(GR_FORMAT_DXT5, A8888,
                                                           GR_BLT_PRESERVE_DEST_RGB);
CEncodeDxt1Keep<true> s_toDxt1KeepRgb(GR_FORMAT_DXT1, A8888, GR_BLT_PRESERVE_DEST_RGB);
CEncodeDxt1Keep<false> s_toDxt1KeepAlpha(GR_FORMAT_DXT1, A8888, GR_BLT_PRESERVE_DEST_ALPHA);

// From DXTA (3).
CFromDxta<FromDxta::kDxt5> s_dxt5FromDxta(GR_FORMAT_DXT5, GR_FORMAT_DXTA, 0);
CFromDxta<FromDxta::kDxt5AlphaHalf> s_dxt5AlphaFromDxta(GR_FORMAT_DXT5, GR_FORMAT_DXTA,
                                                        GR_BLT_PRESERVE_DEST_RGB);
CFromDxta<FromDxta::kDxt3AlphaHalf> s_dxt3AlphaFromDxta(GR_FORMAT_DXT3, GR_FORMAT_DXTA,
                                                        GR_BLT_PRESERVE_DEST_RGB);

// DXT1 blends (2).
CBlendDxt1<false> s_blendDxt1(GR_FORMAT_DXT1, GR_FORMAT_DXT1, GR_BLT_BLEND);
CBlendDxt1<true> s_blendDxt1KeepAlpha(GR_FORMAT_DXT1, GR_FORMAT_DXT1,
                                      GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);

}  // namespace
