/*
 * Answers questions about image formats from constant tables indexed by format number, converts
 * single packed pixels, and computes the count and byte size of mip levels. The tables share one
 * order, so a format added or moved must change in all of them alike. The field widths drive both
 * the masks and the pixel conversion, which unpacks to 8-bit channels and packs again. Level sizes
 * build on the bit count and block size lookups.
 */
#include "engine/gr/img/imgfmt.h"

#include "base/rtl/assert.h"
#include "base/rtl/math.h"
#include "engine/gr/img/imgprec.h"

namespace {

const uint32_t s_flags[GR_FORMATS] = {
    0xb2, 0x12, 0xb2, 0x72, 0x12, 0x12, 0x12, 0x100, 0x1a4, 0x1a4, 0x1a4, 0x104,
    0xa2, 0x78, 0x400, 0x71, 0xb1, 0xb1, 0xb1, 0xb1, 0xa1, 0x11, 0x201,
};
// Bits per pixel, averaged over the block for compressed formats: DXT1 has 4, so its 16 pixels
// make an 8-byte block.
const uint8_t s_bitCount[GR_FORMATS] = {32, 32, 16, 16, 24, 16, 16, 32, 16, 8, 8, 8,
                                        8,  8,  16, 4,  8,  8,  8,  8,  4, 8, 8};
const uint8_t s_alphaBits[GR_FORMATS] = {8, 8, 4, 1, 0, 0, 0, 0, 8, 4, 8, 0,
                                         8, 1, 0, 1, 4, 4, 4, 4, 4, 0, 0};
// Field widths from bit 0: blue, green, red, alpha.
const uint8_t s_fields[GR_FORMATS][4] = {
    {8, 8, 8, 8}, {8, 8, 8, 0}, {4, 4, 4, 4}, {5, 5, 5, 1}, {8, 8, 8, 0}, {5, 6, 5, 0},
    {5, 5, 5, 0}, {0, 0, 32, 0}, {0, 0, 8, 8}, {0, 0, 4, 4}, {0, 0, 8, 0}, {0, 0, 8, 0},
    {0, 0, 0, 8},
};
const wchar* const s_names[GR_FORMATS] = {
    u"ARGB 8888", u"XRGB 8888", u"ARGB 4444", u"ARGB 1555", u"RGB 888", u"RGB 565",
    u"RGB 555",   u"R 32F",     u"AL 88",     u"AL 44",     u"AL 8",    u"L 8",
    u"A 8",       u"P 8",       u"VU 88",     u"DXT1",      u"DXT2",    u"DXT3",
    u"DXT4",      u"DXT5",      u"DXTA",      u"DXTL",      u"DXTN",
};

constexpr uint32_t kPacked = IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE;

uint32_t WidenTo8(uint32_t v, unsigned width) {
  switch (width) {
    case 0: return 255;  // an absent channel reads as full
    case 1: return v ? 255 : 0;
    case 4: return EQ_UP(8, 4, v);
    case 5: return EQ_UP(8, 5, v);
    case 6: return EQ_UP(8, 6, v);
    default: return v;
  }
}
uint32_t NarrowFrom8(uint32_t v, unsigned width) {
  switch (width) {
    case 0: return 0;
    case 1: return v >> 7;
    case 4: return EQ_DN(4, 8, v);
    case 5: return EQ_DN(5, 8, v);
    case 6: return EQ_DN(6, 8, v);
    default: return v;
  }
}

}  // namespace

uint32_t ImgFmtClassify(uint32_t format) {
  ASSERT(format < GR_FORMATS);
  return s_flags[format];
}
unsigned ImgFmtGetBitCount(uint32_t format) {
  ASSERT(format < GR_FORMATS);
  return s_bitCount[format];
}
unsigned ImgFmtGetAlphaBits(uint32_t format) {
  ASSERT(format < GR_FORMATS);
  return s_alphaBits[format];
}
ImgDims ImgFmtGetBlockSize(uint32_t format) {
  ASSERT(format < GR_FORMATS);
  return (s_flags[format] & IMG_FMT_COMPRESSED) ? ImgDims{DXT_BLOCK_CX, DXT_BLOCK_CY}
                                                : ImgDims{1, 1};
}
unsigned ImgFmtGetBlockBytes(uint32_t format) {
  ImgDims block = ImgFmtGetBlockSize(format);
  return s_bitCount[format] * block.x * block.y / 8;
}
const wchar* ImgFmtGetName(uint32_t format) {
  ASSERT(format < GR_FORMATS);
  return s_names[format];
}

ImgMasks ImgFmtGetMasks(uint32_t format) {
  ASSERT(format < GR_FORMATS);
  // The single byte serves as both luminance and alpha, which a row of consecutive fields cannot
  // express, so the two masks overlap.
  if (format == GR_FORMAT_AL8) return {0, 0, 0xff, 0xff};
  if (format == GR_FORMAT_VU88) return {0, 0xff00, 0xff, 0};
  if (!(s_flags[format] & kPacked)) return {0, 0, 0, 0};
  uint32_t masks[4];
  unsigned shift = 0;
  for (unsigned c = 0; c < 4; ++c) {
    unsigned width = s_fields[format][c];
    // For RGB 565 the widths 5, 6, 5 give blue 0x1f, green 0x7e0 and red 0xf800; a zero width
    // gives a zero mask.
    masks[c] = ((1u << width) - 1) << shift;
    shift += width;
  }
  return {masks[0], masks[1], masks[2], masks[3]};
}

// The lowest matching format number wins. XRGB 8888 and RGB 888 have the same masks and flags, so
// RGB 888 is never returned: masks alone cannot tell 32 bits from 24. No match returns GR_FORMATS,
// which the lookups above assert on.
uint32_t ImgFmtFromMasks(const ImgMasks& masks, bool luminance) {
  uint32_t kind = luminance ? IMG_FMT_PACKED_LUMINANCE : IMG_FMT_PACKED_COLOR;
  for (uint32_t format = 0; format < GR_FORMATS; ++format)
    if ((s_flags[format] & kind) && ImgFmtGetMasks(format) == masks) return format;
  return GR_FORMATS;
}

uint32_t ImgFmtConvertPixel(uint32_t destFormat, uint32_t sourceFormat, uint32_t value) {
  ASSERT(destFormat < GR_FORMATS);
  ASSERT(sourceFormat < GR_FORMATS);
  ASSERT(s_flags[destFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE));
  ASSERT(s_flags[sourceFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE));
  uint32_t ch[4];  // blue, green, red, alpha in 8 bits
  unsigned shift = 0;
  for (unsigned c = 0; c < 4; ++c) {
    unsigned width = s_fields[sourceFormat][c];
    uint32_t field = width ? (value >> shift) & ((1u << width) - 1) : 0;
    ch[c] = WidenTo8(field, width);
    shift += width;
  }
  // AL 8 has no alpha field in the table, so alpha was widened to 255 and is replaced here by the
  // shared byte.
  if (sourceFormat == GR_FORMAT_AL8) ch[3] = ch[2];
  bool destLum = s_flags[destFormat] & IMG_FMT_PACKED_LUMINANCE;
  bool sourceLum = s_flags[sourceFormat] & IMG_FMT_PACKED_LUMINANCE;
  // Luminance sits in the red slot, so L 8 value 0x80 becomes ARGB 0xff808080; the other way,
  // 0xff102030 averages to 0x20.
  if (sourceLum && !destLum) {
    ch[0] = ch[1] = ch[2];
  } else if (destLum && !sourceLum) {
    ch[0] = ch[1] = ch[2] = (ch[0] + ch[1] + ch[2]) / 3;
  }
  uint32_t out = 0;
  shift = 0;
  for (unsigned c = 0; c < 4; ++c) {
    unsigned width = s_fields[destFormat][c];
    out |= NarrowFrom8(ch[c], width) << shift;
    shift += width;
  }
  return out;
}

unsigned ImgCalcLevelCount(ImgDims dims) {
  ASSERT(dims.x);
  ASSERT(dims.y);
  uint32_t m = dims.x > dims.y ? dims.x : dims.y;
  unsigned h = MathHighBitPos(m);
  // A larger side whose second highest bit is also set gets one level more: 6 (binary 110) counts
  // 4, while 5 (101) counts 3.
  if (!MathIsPow2(m) && h && (m >> (h - 1) & 1)) return h + 2;
  return h + 1;
}

uint32_t ImgCalcLevelSize(unsigned bitCount, ImgDims blockSize, ImgDims dims, unsigned level) {
  auto side = [level](uint32_t v, uint32_t multiple) -> uint64_t {
    ASSERT(multiple);
    ASSERT(MathIsPow2(multiple));
    // Shifting a 32-bit value by 32 or more is undefined, so such levels become 0 and then a side
    // of 1.
    v = level < 32 ? v >> level : 0;
    if (!v) v = 1;
    // Rounds up to whole blocks, in 64 bits so that a large side cannot wrap. Level 1 of a 10 x 6
    // DXT1 image is 5 x 3, stored as 8 x 4, which makes 16 bytes.
    return (uint64_t(v) + multiple - 1) & ~uint64_t(multiple - 1);
  };
  uint64_t width = side(dims.x, blockSize.x);
  uint64_t height = side(dims.y, blockSize.y);
  uint64_t size = uint64_t(bitCount) * width * height / 8;
  ASSERT(size <= 0xFFFFFFFFu);
  return uint32_t(size);
}

uint32_t ImgCalcFormatLevelSize(uint32_t format, ImgDims dims, unsigned level) {
  return ImgCalcLevelSize(ImgFmtGetBitCount(format), ImgFmtGetBlockSize(format), dims, level);
}
