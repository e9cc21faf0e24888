// Point sampling of DXT5 alpha and in-place alpha unpacking.
#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/math.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgreg.h"
#include "engine/gr/img/imgxform.h"

// Answers single alpha queries on DXT5 data and remaps the alpha of whole images in place. The
// sampler decodes just the one texel it needs from its 16-byte block. Unpacking goes through
// ImgUnpack, which finds the object for a format and kind and runs it on each level; DXT5 blocks
// are decoded, mapped and encoded again, while ARGB pixels are mapped directly.
uint32_t ImgSampleDxt5Alpha(const void* bits, uint32_t format, ImgDims dims, ImgUV uv) {
  ASSERT(bits);
  ASSERT(format == GR_FORMAT_DXT5);
  ASSERT(dims.x && dims.y);
  ASSERT(uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1);
  // Scaling by the side less one keeps uv = 1 on the last texel. With 8 texels, 0.5 gives 3.5 and
  // so texel 3.
  const uint32_t x = MathFloorUnsigned(uv.x * float(dims.x - 1));
  const uint32_t y = MathFloorUnsigned(uv.y * float(dims.y - 1));
  const size_t across = (size_t(dims.x) + 3) / 4;
  const uint8_t* block = static_cast<const uint8_t*>(bits) + (size_t(y / 4) * across + x / 4) * 16;
  const uint32_t a0 = block[0], a1 = block[1];
  const uint64_t codes = LoadU64(block) >> 16;
  // The 3-bit codes run row by row: x = 5, y = 2 is texel 9 of its block, at bit 27.
  const uint32_t code = uint32_t(codes >> (3 * (4 * (y % 4) + x % 4))) & 7;
  if (code == 0) return a0;
  if (code == 1) return a1;
  // Six blends lie between the endpoints. For 140 and 70, code 2 gives (70 + 840 + 3) / 7 = 130.
  if (a0 > a1) return ((code - 1) * a1 + (8 - code) * a0 + 3) / 7;
  if (code == 6) return 0;
  if (code == 7) return 255;
  // Rounds with + 3 over 5, unlike the block decoder; point queries have
  // always answered this way.
  return ((code - 1) * a1 + (6 - code) * a0 + 3) / 5;
}

namespace {

// A nonzero KIND stretches the lower half of the range, so 100 becomes 200 and 128 or more becomes
// 255. KIND 0 stretches the upper half: 200 becomes 144 and anything below 128 becomes 0.
template <uint32_t KIND>
uint32_t Map(uint32_t a) {
  if (KIND) return a < 128 ? 2 * a : 255;
  return a >= 128 ? 2 * (a - 128) : 0;
}

template <uint32_t KIND>
class CUnpackArgb : public CImgUnpacker {
 public:
  CUnpackArgb() : CImgUnpacker(GR_FORMAT_ARGB8888, KIND) {}
  void Unpack(void* bits, const ImgDims& dims) const override {
    uint8_t* p = static_cast<uint8_t*>(bits);
    for (size_t i = 0, n = size_t(dims.x) * dims.y; i < n; ++i, p += 4) p[3] = uint8_t(Map<KIND>(p[3]));
  }
};

// Blocks whose first alpha endpoint is 0 are left alone: fully transparent
// blocks are stored as the part {0, 0}, which the map would keep anyway.
template <uint32_t KIND>
class CUnpackDxt5 : public CImgUnpacker {
 public:
  CUnpackDxt5() : CImgUnpacker(GR_FORMAT_DXT5, KIND) {}
  void Unpack(void* bits, const ImgDims& dims) const override {
    uint8_t* p = static_cast<uint8_t*>(bits);
    const size_t blocks = ((size_t(dims.x) + 3) / 4) * ((size_t(dims.y) + 3) / 4);
    for (size_t i = 0; i < blocks; ++i, p += 16) {
      if (!p[0]) continue;
      uint32_t px[16] = {};
      ImgDxtDecodeAlphaBlock(px, p);
      for (uint32_t& v : px) v = Map<KIND>(v >> 24) << 24;
      uint32_t words[2];
      ImgDxtEncodeAlphaBlock(words, px);
      // Only the first 8 bytes, the alpha half, are replaced; the colour half of the block stays
      // as it was.
      StoreU32(p, words[0]);
      StoreU32(p + 4, words[1]);
    }
  }
};

CUnpackArgb<1> s_unpackArgb1;
CUnpackArgb<0> s_unpackArgb0;
CUnpackDxt5<1> s_unpackDxt51;
CUnpackDxt5<0> s_unpackDxt50;

}  // namespace

// An unpacker must exist for the format and kind. Run it once per image, since a second pass maps
// again: with kind 1, 100 becomes 200 and then 255.
void ImgUnpack(void* const* levels, uint32_t format, ImgDims dims, unsigned levelCount,
               uint32_t kind) {
  const CImgUnpacker* unpack = ImgUnpackFind(format, kind);
  ASSERT(unpack);
  for (unsigned level = 0; level < levelCount; ++level)
    unpack->Unpack(levels[level], ImgCalcLevelDims(dims, level));
}
