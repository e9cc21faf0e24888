// Flips. Plain formats move whole pixels; DXT levels made of whole blocks (or
// a single partial block row or column for one-direction flips) move whole
// blocks and remap the per-pixel fields inside each block; a level that fits
// in one block is flipped inside it over its used region; anything else goes
// through ARGB 8888 and is encoded again.
#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgreg.h"
#include "engine/gr/img/imgxform.h"

namespace {

// A moving field of a block: `bytes` bytes at `offset`, `bitsPerPixel` bits
// for pixel (x, y) at bit bitsPerPixel * (4y + x).
struct Field {
  unsigned offset, bytes, bitsPerPixel;
};
struct BlockKind {
  unsigned blockBytes;
  unsigned fieldCount;
  Field fields[2];
};
constexpr BlockKind kBlockKinds[4] = {
    {8, 1, {{4, 4, 2}, {0, 0, 0}}},    // DXT1: index word
    {16, 2, {{0, 8, 4}, {12, 4, 2}}},  // DXT2, DXT3: explicit alpha, index word
    {16, 2, {{2, 6, 3}, {12, 4, 2}}},  // DXT4, DXT5, DXTL: alpha codes, index word
    {8, 1, {{2, 6, 3}, {0, 0, 0}}},    // DXTA: alpha codes
};

uint64_t LoadField(const uint8_t* p, unsigned bytes) {
  uint64_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}
void StoreField(uint8_t* p, unsigned bytes, uint64_t v) {
  for (unsigned i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Pixel p of the result takes the fields of pixel from[p].
void RemapBlock(uint8_t* block, const BlockKind& kind, const uint8_t from[16]) {
  for (unsigned f = 0; f < kind.fieldCount; ++f) {
    const Field& field = kind.fields[f];
    uint64_t old = LoadField(block + field.offset, field.bytes);
    uint64_t mask = (uint64_t(1) << field.bitsPerPixel) - 1, out = 0;
    for (unsigned p = 0; p < 16; ++p)
      out |= ((old >> (field.bitsPerPixel * from[p])) & mask) << (field.bitsPerPixel * p);
    StoreField(block + field.offset, field.bytes, out);
  }
}

// The pixel map of a flip over the used region w x h of a block; pixels
// outside it keep their place.
void BlockMap(uint8_t from[16], uint32_t w, uint32_t h, bool horizontal, bool vertical) {
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      uint32_t sx = x, sy = y;
      if (x < w && y < h) {
        if (horizontal) sx = w - 1 - x;
        if (vertical) sy = h - 1 - y;
      }
      from[4 * y + x] = uint8_t(4 * sy + sx);
    }
}

template <unsigned B>
void SwapPixels(uint8_t* a, uint8_t* b) {
  uint8_t t[B];
  std::memcpy(t, a, B);
  std::memcpy(a, b, B);
  std::memcpy(b, t, B);
}

template <unsigned B, unsigned H, unsigned V>
class CPlainFlipper : public CImgFlipper {
 public:
  CPlainFlipper() : CImgFlipper(8 * B, H, V) {}
  void Flip(void* bits, const ImgDims& dims, size_t pitch) const override {
    uint8_t* base = static_cast<uint8_t*>(bits);
    const size_t rowBytes = size_t(dims.x) * B;
    if (V) {
      for (uint32_t y = 0, z = dims.y - 1; y < z; ++y, --z) {
        uint8_t* a = base + size_t(y) * pitch;
        uint8_t* b = base + size_t(z) * pitch;
        for (size_t i = 0; i < rowBytes; ++i) std::swap(a[i], b[i]);
      }
    }
    if (H) {
      for (uint32_t y = 0; y < dims.y; ++y) {
        uint8_t* row = base + size_t(y) * pitch;
        for (uint32_t x = 0, z = dims.x - 1; x < z; ++x, --z)
          SwapPixels<B>(row + size_t(x) * B, row + size_t(z) * B);
      }
    }
  }
};

template <unsigned KIND, unsigned H, unsigned V>
class CBlockFlipper : public CImgFlipper {
 public:
  CBlockFlipper() : CImgFlipper(KIND, H, V) {}
  void Flip(void* bits, const ImgDims& dims, size_t pitch) const override {
    const BlockKind& kind = kBlockKinds[KIND];
    if (H && V) {
      ASSERT(!(dims.x % DXT_BLOCK_CX));
      ASSERT(!(dims.y % DXT_BLOCK_CY));
    }
    uint8_t from[16];
    BlockMap(from, 4, 4, H, V);
    const uint32_t across = (dims.x + 3) / 4, down = (dims.y + 3) / 4;
    uint8_t* base = static_cast<uint8_t*>(bits);
    uint8_t a[16], b[16];
    const unsigned n = kind.blockBytes;
    for (uint32_t by = 0; by < down; ++by)
      for (uint32_t bx = 0; bx < across; ++bx) {
        uint32_t tx = H ? across - 1 - bx : bx, ty = V ? down - 1 - by : by;
        uint64_t self = uint64_t(by) * across + bx, other = uint64_t(ty) * across + tx;
        if (other < self) continue;  // done as the partner of an earlier block
        uint8_t* pa = base + size_t(by) * pitch + size_t(bx) * n;
        uint8_t* pb = base + size_t(ty) * pitch + size_t(tx) * n;
        std::memcpy(a, pa, n);
        RemapBlock(a, kind, from);
        if (pa == pb) {
          std::memcpy(pa, a, n);
          continue;
        }
        std::memcpy(b, pb, n);
        RemapBlock(b, kind, from);
        std::memcpy(pb, a, n);
        std::memcpy(pa, b, n);
      }
  }
};

#define KRZ_FLIPS(T, K) \
  T<K, 0, 1> s_##T##K##v; T<K, 1, 1> s_##T##K##b; T<K, 1, 0> s_##T##K##h;
KRZ_FLIPS(CPlainFlipper, 1)
KRZ_FLIPS(CPlainFlipper, 2)
KRZ_FLIPS(CPlainFlipper, 3)
KRZ_FLIPS(CPlainFlipper, 4)
KRZ_FLIPS(CBlockFlipper, 0)
KRZ_FLIPS(CBlockFlipper, 1)
KRZ_FLIPS(CBlockFlipper, 2)
KRZ_FLIPS(CBlockFlipper, 3)
#undef KRZ_FLIPS

void FlipInBlock(void* bits, int blockKind, ImgDims dims, bool horizontal, bool vertical) {
  ASSERT(dims.x);
  ASSERT(dims.y);
  const BlockKind& kind = kBlockKinds[blockKind];
  uint8_t from[16];
  BlockMap(from, dims.x, dims.y, horizontal, vertical);
  uint8_t block[16];
  std::memcpy(block, bits, kind.blockBytes);
  RemapBlock(block, kind, from);
  std::memcpy(bits, block, kind.blockBytes);
}

ImgDims Halve(ImgDims d) { return {d.x > 1 ? d.x / 2 : 1, d.y > 1 ? d.y / 2 : 1}; }

}  // namespace

int ImgFlipBlockKind(uint32_t format) {
  switch (format) {
    case GR_FORMAT_DXT1: return 0;
    case GR_FORMAT_DXT2:
    case GR_FORMAT_DXT3: return 1;
    case GR_FORMAT_DXT4:
    case GR_FORMAT_DXT5:
    case GR_FORMAT_DXTL: return 2;
    case GR_FORMAT_DXTA: return 3;
    default: return -1;
  }
}

void ImgFlip(void* const* levels, uint32_t format, ImgDims dims, unsigned levelCount,
             uint32_t horizontal, uint32_t vertical) {
  horizontal = horizontal ? 1 : 0;
  vertical = vertical ? 1 : 0;
  if (!horizontal && !vertical) return;
  // An empty level 0 would make the row loops run from 0 down to 2^32 - 1.
  ASSERT(dims.x && dims.y);
  const ImgDims block = ImgFmtGetBlockSize(format);
  const unsigned bitCount = ImgFmtGetBitCount(format);
  const bool compressed = (ImgFmtClassify(format) & IMG_FMT_COMPRESSED) != 0;
  int blockKind = -1;
  if (compressed) {
    blockKind = ImgFlipBlockKind(format);
    ASSERTMSG(blockKind >= 0, "No valid case for switch variable 'format'");
  }
  const uint32_t kind = compressed ? uint32_t(blockKind) : bitCount;
  const CImgFlipper* fullFlip = ImgFlipFind(kind, horizontal, vertical);
  ASSERT(fullFlip);

  unsigned level = 0;
  // Block-wise stage.
  for (; level < levelCount; ++level, dims = Halve(dims)) {
    if ((horizontal && dims.x % block.x) || (vertical && dims.y % block.y)) break;
    size_t across = (size_t(dims.x) + block.x - 1) / block.x * block.x;
    size_t pitch = across * bitCount * block.y / 8;
    fullFlip->Flip(levels[level], dims, pitch);
  }
  if (!compressed) return;
  // One-block stage.
  for (; level < levelCount; ++level, dims = Halve(dims)) {
    if (dims.x > DXT_BLOCK_CX || dims.y > DXT_BLOCK_CY) break;
    FlipInBlock(levels[level], blockKind, dims, horizontal, vertical);
  }
  if (level >= levelCount) return;
  // Buffered stage: through ARGB 8888 with one allocation for the largest level left.
  const CImgFlipper* bufferedFlip = ImgFlipFind(32, horizontal, vertical);
  ASSERT(bufferedFlip);
  void* buffer = ALLOC(size_t(dims.x) * dims.y * 4);
  for (; level < levelCount; ++level, dims = Halve(dims)) {
    void* const dest[1] = {buffer};
    const void* const source[1] = {levels[level]};
    ImgBlt(dest, nullptr, GR_FORMAT_ARGB8888, nullptr, source, nullptr, format, nullptr, dims, 1, 0,
           nullptr);
    bufferedFlip->Flip(buffer, dims, size_t(dims.x) * 4);
    void* const back[1] = {levels[level]};
    const void* const flipped[1] = {buffer};
    ImgBlt(back, nullptr, format, nullptr, flipped, nullptr, GR_FORMAT_ARGB8888, nullptr, dims, 1,
           0, nullptr);
  }
  MemFree(buffer);
}
