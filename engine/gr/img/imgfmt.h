// Pixel formats: the 23 formats, their class bits and constants, the packed
// pixel conversion, and the two sizing rules image memory, files and textures
// share (mip level count and level byte size).
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

enum : uint32_t {
  GR_FORMAT_ARGB8888 = 0,
  GR_FORMAT_XRGB8888 = 1,
  GR_FORMAT_ARGB4444 = 2,
  GR_FORMAT_ARGB1555 = 3,
  GR_FORMAT_RGB888 = 4,
  GR_FORMAT_RGB565 = 5,
  GR_FORMAT_RGB555 = 6,
  GR_FORMAT_R32F = 7,
  GR_FORMAT_AL88 = 8,
  GR_FORMAT_AL44 = 9,
  GR_FORMAT_AL8 = 10,
  GR_FORMAT_L8 = 11,
  GR_FORMAT_A8 = 12,
  GR_FORMAT_P8 = 13,
  GR_FORMAT_VU88 = 14,
  GR_FORMAT_DXT1 = 15,
  GR_FORMAT_DXT2 = 16,
  GR_FORMAT_DXT3 = 17,
  GR_FORMAT_DXT4 = 18,
  GR_FORMAT_DXT5 = 19,
  GR_FORMAT_DXTA = 20,
  GR_FORMAT_DXTL = 21,
  GR_FORMAT_DXTN = 22,
  GR_FORMATS = 23,  // also "no format" where a format is returned
};

// Class bits (ImgFmtClassify).
enum : uint32_t {
  IMG_FMT_COMPRESSED = 0x1,
  IMG_FMT_PACKED_COLOR = 0x2,
  IMG_FMT_PACKED_LUMINANCE = 0x4,
  IMG_FMT_PALETTED = 0x8,
  IMG_FMT_COLOR = 0x10,
  IMG_FMT_ALPHA = 0x20,
  IMG_FMT_ALPHA_1BIT = 0x40,
  IMG_FMT_ALPHA_MULTIBIT = 0x80,
  IMG_FMT_LUMINANCE = 0x100,
  IMG_FMT_DXTN = 0x200,
  IMG_FMT_VU = 0x400,
};

constexpr uint32_t DXT_BLOCK_CX = 4;
constexpr uint32_t DXT_BLOCK_CY = 4;

struct ImgDims {
  uint32_t x, y;
  bool operator==(const ImgDims&) const = default;
};
// Channel masks, in the order blue, green, red, alpha.
struct ImgMasks {
  uint32_t blue, green, red, alpha;
  bool operator==(const ImgMasks&) const = default;
};

uint32_t ImgFmtClassify(uint32_t format);
// Bits per pixel (per texel for the block formats).
unsigned ImgFmtGetBitCount(uint32_t format);
// The alpha depth written into image file headers.
unsigned ImgFmtGetAlphaBits(uint32_t format);
// {4, 4} for the block formats, else {1, 1}.
ImgDims ImgFmtGetBlockSize(uint32_t format);
// Bytes of one block (one pixel for the plain formats; 3 for RGB 888).
unsigned ImgFmtGetBlockBytes(uint32_t format);
const wchar* ImgFmtGetName(uint32_t format);
ImgMasks ImgFmtGetMasks(uint32_t format);
// The first format in number order that is packed colour (luminance false) or
// packed luminance (true) with exactly these masks; GR_FORMATS when none is.
uint32_t ImgFmtFromMasks(const ImgMasks& masks, bool luminance);
// One packed pixel value converted between two packed formats.
uint32_t ImgFmtConvertPixel(uint32_t destFormat, uint32_t sourceFormat, uint32_t value);

// The number of mip levels of an image: the larger side rounded to the nearest
// power of two (1.5 x 2^h rounding up), log2 + 1.
unsigned ImgCalcLevelCount(ImgDims dims);
// The byte size of one level: its sides (at least 1) rounded up to whole
// blocks, times the bit count / 8. Asserts that it fits in 32 bits.
uint32_t ImgCalcLevelSize(unsigned bitCount, ImgDims blockSize, ImgDims dims, unsigned level);
uint32_t ImgCalcFormatLevelSize(uint32_t format, ImgDims dims, unsigned level);
// The dims of a level: each side shifted right by the level, at least 1.
inline ImgDims ImgCalcLevelDims(ImgDims dims, unsigned level) {
  auto side = [level](uint32_t v) -> uint32_t {
    v = level < 32 ? v >> level : 0;
    return v ? v : 1;
  };
  return {side(dims.x), side(dims.y)};
}
