// Direct conversions between DXT formats that reuse a block's halves, the
// copies that keep the destination colour, and ARGB 4444 into DXT5. Blocks
// are handled whole; the encoder runs only for blocks no shortcut covers.
#include <algorithm>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgdxtblock.h"
#include "engine/gr/img/imgprec.h"

namespace {

using namespace imgdxtblock;

// One source block per destination block over the rectangle's rows of blocks.
template <unsigned DEST_BYTES, unsigned SOURCE_BYTES, class Fn>
void WalkBlocks(void* destBits, size_t destPitch, const void* sourceBits, size_t sourcePitch,
                const ImgDims& dims, Fn&& fn) {
  for (uint32_t by = 0; by < Blocks(dims.y); ++by) {
    uint8_t* d = static_cast<uint8_t*>(destBits) + size_t(by) * destPitch;
    const uint8_t* s = static_cast<const uint8_t*>(sourceBits) + size_t(by) * sourcePitch;
    for (uint32_t bx = 0; bx < Blocks(dims.x); ++bx, d += DEST_BYTES, s += SOURCE_BYTES) fn(d, s);
  }
}

#define BLT_ARGS                                                                            \
  void *destBits, const uint32_t *, const uint8_t *, size_t destPitch, const void *sourceBits, \
      const uint32_t *, size_t sourcePitch, const ImgDims &dims

// DXT1 to DXT3: the colour half as it is; alpha 15, or 0 at index 3 of a
// three-colour block.
class CDxt1ToDxt3 final : public CImgBlitter {
 public:
  using CImgBlitter::CImgBlitter;
  void Blt(BLT_ARGS) const override {
    WalkBlocks<16, 8>(destBits, destPitch, sourceBits, sourcePitch, dims, [](uint8_t* d, const uint8_t* s) {
      uint64_t alpha = ~uint64_t(0);
      if (!IsFourColor(s)) {
        uint32_t indices = LoadU32(s + 4);
        for (unsigned i = 0; i < 16; ++i)
          if (((indices >> (2 * i)) & 3) == 3) alpha &= ~(uint64_t(15) << (4 * i));
      }
      StoreU64(d, alpha);
      memcpy(d + 8, s, 8);
    });
  }
};

// DXT1 to DXT5: the colour half as it is; an opaque alpha half for a
// four-colour block, else one encoded from the block's transparency.
class CDxt1ToDxt5 final : public CImgBlitter {
 public:
  using CImgBlitter::CImgBlitter;
  void Blt(BLT_ARGS) const override {
    WalkBlocks<16, 8>(destBits, destPitch, sourceBits, sourcePitch, dims, [](uint8_t* d, const uint8_t* s) {
      if (IsFourColor(s)) {
        memset(d, 0xff, 8);
      } else {
        uint32_t indices = LoadU32(s + 4), px[16], words[2];
        for (unsigned i = 0; i < 16; ++i) px[i] = ((indices >> (2 * i)) & 3) == 3 ? 0 : 0xff000000u;
        ImgDxtEncodeAlphaBlock(words, px);
        StoreU32(d, words[0]);
        StoreU32(d + 4, words[1]);
      }
      memcpy(d + 8, s, 8);
    });
  }
};

// DXT3 to DXT1: opaque and transparent blocks without decoding, others encoded.
class CDxt3ToDxt1 final : public CImgBlitter {
 public:
  using CImgBlitter::CImgBlitter;
  void Blt(BLT_ARGS) const override {
    WalkBlocks<8, 16>(destBits, destPitch, sourceBits, sourcePitch, dims, [](uint8_t* d, const uint8_t* s) {
      switch (ClassifyExplicit(s)) {
        case kOpaque:
          memcpy(d, s + 8, 8);
          return;
        case kTransparent: {
          uint16_t c0 = LoadU16(s + 8);
          StoreU16(d, c0);
          StoreU16(d + 2, c0);
          StoreU32(d + 4, 0xFFFFFFFF);
          return;
        }
        default: {
          uint32_t px[16], words[4];
          unsigned resultCount;
          ImgDxtDecodeBlock(px, s, 2, IMG_DXT_COLOR_PLAIN);
          ImgDxtEncodeBlock(words, &resultCount, px, IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
          ASSERT(resultCount == 2);
          StoreU32(d, words[0]);
          StoreU32(d + 4, words[1]);
        }
      }
    });
  }
};

// DXT5 to DXT3: the colour half as it is; nibbles (15 a + 128) / 255.
class CDxt5ToDxt3 final : public CImgBlitter {
 public:
  using CImgBlitter::CImgBlitter;
  void Blt(BLT_ARGS) const override {
    WalkBlocks<16, 16>(destBits, destPitch, sourceBits, sourcePitch, dims, [](uint8_t* d, const uint8_t* s) {
      uint32_t px[16] = {}, words[2];
      ImgDxtDecodeAlphaBlock(px, s);
      ImgDxtEncodeExplicitAlpha(words, px);
      StoreU32(d, words[0]);
      StoreU32(d + 4, words[1]);
      memcpy(d + 8, s + 8, 8);
    });
  }
};

// DXTL to DXT1: the colour scaled by the brightness L into an opaque block.
class CDxtlToDxt1 final : public CImgBlitter {
 public:
  using CImgBlitter::CImgBlitter;
  void Blt(BLT_ARGS) const override {
    WalkBlocks<8, 16>(destBits, destPitch, sourceBits, sourcePitch, dims, [](uint8_t* d, const uint8_t* s) {
      switch (ClassifyInterpolated(s)) {
        case kOpaque:
          memcpy(d, s + 8, 8);
          return;
        case kTransparent:  // brightness 0 everywhere: opaque black
          StoreU32(d, 0x00000001);
          StoreU32(d + 4, 0x55555555);
          return;
        default: {
          uint32_t px[16], words[4];
          unsigned resultCount;
          ImgDxtDecodeBlock(px, s, 3, IMG_DXT_COLOR_PLAIN);  // colour with L in the alpha byte
          ImgDxtEncodeBlock(words, &resultCount, px, IMG_DXT_ALPHA_NONE, IMG_DXT_COLOR_PREMULTIPLIED);
          ASSERT(resultCount == 2);
          StoreU32(d, words[0]);
          StoreU32(d + 4, words[1]);
        }
      }
    });
  }
};

// ARGB 4444 to DXT5, with the encoders' repeat rule at the rectangle's edges.
class CArgb4444ToDxt5 final : public CImgBlitter {
 public:
  using CImgBlitter::CImgBlitter;
  void Blt(BLT_ARGS) const override {
    const uint8_t* source = static_cast<const uint8_t*>(sourceBits);
    for (uint32_t by = 0; by < Blocks(dims.y); ++by) {
      uint8_t* d = static_cast<uint8_t*>(destBits) + size_t(by) * destPitch;
      for (uint32_t bx = 0; bx < Blocks(dims.x); ++bx, d += 16) {
        uint32_t px[16];
        GatherPixels<2>(px, source, sourcePitch, bx, by, dims, [](unsigned, uint32_t v) {
          return EQ_UP(8, 4, v >> 12) << 24 | EQ_UP(8, 4, (v >> 8) & 15) << 16 |
                 EQ_UP(8, 4, (v >> 4) & 15) << 8 | EQ_UP(8, 4, v & 15);
        });
        uint32_t words[4];
        unsigned count;
        ImgDxtEncodeBlock(words, &count, px, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN);
        for (unsigned i = 0; i < count; ++i) StoreU32(d + 4 * i, words[i]);
      }
    }
  }
};

// DXT3 and DXT5 keeping the destination colour: the alpha half is copied.
class CAlphaHalfCopy final : public CImgBlitter {
 public:
  using CImgBlitter::CImgBlitter;
  void Blt(BLT_ARGS) const override {
    WalkBlocks<16, 16>(destBits, destPitch, sourceBits, sourcePitch, dims,
                       [](uint8_t* d, const uint8_t* s) { memcpy(d, s, 8); });
  }
};

// DXT1 keeping the destination colour: the source's transparency over the
// destination's smaller endpoint.
class CDxt1TransparencyCopy final : public CImgBlitter {
 public:
  using CImgBlitter::CImgBlitter;
  void Blt(BLT_ARGS) const override {
    WalkBlocks<8, 8>(destBits, destPitch, sourceBits, sourcePitch, dims, [](uint8_t* d, const uint8_t* s) {
      bool sourceFour = IsFourColor(s);
      if (sourceFour && IsFourColor(d)) return;
      uint32_t sourceIndices = LoadU32(s + 4), indices = 0;
      if (!sourceFour)
        for (unsigned i = 0; i < 16; ++i)
          if (((sourceIndices >> (2 * i)) & 3) == 3) indices |= 3u << (2 * i);
      uint16_t c0 = LoadU16(d), c1 = LoadU16(d + 2);
      StoreU16(d, std::min(c0, c1));
      StoreU16(d + 2, std::max(c0, c1));
      StoreU32(d + 4, indices);
    });
  }
};

#undef BLT_ARGS

CDxt1ToDxt3 s_dxt3FromDxt1(GR_FORMAT_DXT3, GR_FORMAT_DXT1, 0);
CDxt1ToDxt5 s_dxt5FromDxt1(GR_FORMAT_DXT5, GR_FORMAT_DXT1, 0);
CDxt3ToDxt1 s_dxt1FromDxt3(GR_FORMAT_DXT1, GR_FORMAT_DXT3, 0);
CDxt5ToDxt3 s_dxt3FromDxt5(GR_FORMAT_DXT3, GR_FORMAT_DXT5, 0);
CDxtlToDxt1 s_dxt1FromDxtl(GR_FORMAT_DXT1, GR_FORMAT_DXTL, 0);
CArgb4444ToDxt5 s_dxt5FromArgb4444(GR_FORMAT_DXT5, GR_FORMAT_ARGB4444, 0);
CAlphaHalfCopy s_dxt3AlphaCopy(GR_FORMAT_DXT3, GR_FORMAT_DXT3, GR_BLT_PRESERVE_DEST_RGB);
CAlphaHalfCopy s_dxt5AlphaCopy(GR_FORMAT_DXT5, GR_FORMAT_DXT5, GR_BLT_PRESERVE_DEST_RGB);
CDxt1TransparencyCopy s_dxt1TransparencyCopy(GR_FORMAT_DXT1, GR_FORMAT_DXT1, GR_BLT_PRESERVE_DEST_RGB);

}  // namespace
