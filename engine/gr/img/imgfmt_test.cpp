/*
 * Compares the precision tables, format queries, pixel conversion and sizing rules with values
 * worked out by hand. The tests share no state of their own and can run in any sequence. The first
 * group covers the tables that change a channel's bit width, the alpha tables and the luminance
 * formula; the second covers the functions that take a format number. Pixel conversion narrows its
 * channels through the same tables, so a changed table entry can fail tests in both groups.
 */
#include <gtest/gtest.h>

#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgprec.h"
#include "testing/testdir.h"

namespace {

// The first argument is the destination width in bits and the second the source width, so EQ_UP(8,
// 5, 31) widens the largest 5-bit value to 255. Narrowing is not plain rounding: 4 * 31 / 255 is
// about 0.49, yet EQ_DN(5, 8, 4) must give 1.
TEST(ImgPrec, KnownEntries) {
  EXPECT_EQ(EQ_UP(8, 5, 31), 255u);
  EXPECT_EQ(EQ_UP(8, 6, 63), 255u);
  EXPECT_EQ(EQ_UP(8, 4, 15), 255u);
  EXPECT_EQ(EQ_DN(5, 8, 4), 1u);
  EXPECT_EQ(EQ_DN(5, 8, 3), 0u);
  EXPECT_EQ(EQ_DN(4, 8, 255), 15u);
  EXPECT_EQ(EQ_DN(4, 8, 8), 1u);
  EXPECT_EQ(EQ_DN(4, 8, 144), 8u);
  // The last entry of each sub-table sits right before the next one.
  EXPECT_EQ(g_imgPrecTable[IMG_PREC_DN_6_8 + 255], 63u);
  // A 4-bit source has 16 entries, so index 15 is the last one and must widen to the 5-bit
  // maximum.
  EXPECT_EQ(g_imgPrecTable[IMG_PREC_UP_5_4 + 15], 31u);
}

// EQ_DN(4, 8, a) steps up exactly at these values (not at round(a * 15 / 255)).
TEST(ImgPrec, FourBitThresholds) {
  // Entry n is the first 8-bit value that narrows to n + 1. Rounding would put the steps at 9, 26,
  // 43 and so on up to 128, so the first eight here come one earlier; the last seven, from 145,
  // agree with rounding.
  const uint32_t thresholds[15] = {8, 25, 42, 59, 76, 93, 110, 127, 145, 162, 179, 196, 213, 230, 247};
  uint32_t expected = 0;
  for (uint32_t a = 0; a < 256; ++a) {
    // The bound keeps the index inside the array once the fifteenth threshold, 247, has been
    // passed; from there on the expected value stays 15.
    if (expected < 15 && a == thresholds[expected]) ++expected;
    EXPECT_EQ(EQ_DN(4, 8, a), expected) << a;
  }
}

// Widening must lose nothing: 15 widens from 4 to 8 bits as 255, and 255 narrows back to 15. The
// pairs hold offsets into the one shared table, and the wide value found through the first offset
// is the index for the second.
TEST(ImgPrec, WidenThenNarrowIsIdentity) {
  struct Pair {
    unsigned up, dn, from;
  };
  const Pair pairs[] = {
      {IMG_PREC_UP_5_4, IMG_PREC_DN_4_5, 4}, {IMG_PREC_UP_6_4, IMG_PREC_DN_4_6, 4},
      {IMG_PREC_UP_8_4, IMG_PREC_DN_4_8, 4}, {IMG_PREC_UP_6_5, IMG_PREC_DN_5_6, 5},
      {IMG_PREC_UP_8_5, IMG_PREC_DN_5_8, 5}, {IMG_PREC_UP_8_6, IMG_PREC_DN_6_8, 6},
  };
  for (const Pair& p : pairs)
    for (uint32_t a = 0; a < (1u << p.from); ++a)
      EXPECT_EQ(g_imgPrecTable[p.dn + g_imgPrecTable[p.up + a]], a) << p.up << " " << a;
}

TEST(ImgPrec, AlphaTables) {
  for (uint32_t a = 0; a < 16; ++a) {
    // Multiplying by 17 repeats the 4-bit value in both halves of the byte, so 15 becomes 255,
    // which then sits in the alpha byte as 0xff000000.
    EXPECT_EQ(g_alphaExpandTable[a], (17 * a) << 24);
    for (uint32_t v = 0; v < 256; ++v) {
      // Weights a and 15 - a must add up to the exact input, so blending a colour with itself
      // cannot darken it through two separate roundings.
      EXPECT_EQ(g_alphaBlendTable[a][v] + g_alphaBlendTable[15 - a][v], v);
      // A source channel of 255 mixed with any destination value must still fit in a byte, or the
      // sum would carry into the neighbouring channel of a packed pixel.
      EXPECT_LE(g_alphaBlendTable[a][255] + g_alphaBlendTable[15 - a][v], 255u);
    }
  }
  EXPECT_EQ(g_alphaBlendTable[15][200], 200u);
  EXPECT_EQ(g_alphaBlendTable[0][200], 0u);
  EXPECT_EQ(ImgAlphaLevel(255), 15u);
  EXPECT_EQ(ImgAlphaLevel(0), 0u);
  // The step to level 1 is at 9 here, while EQ_DN(4, 8, 8) already gives 1. The two narrowings are
  // therefore not interchangeable.
  EXPECT_EQ(ImgAlphaLevel(8), 0u);
  EXPECT_EQ(ImgAlphaLevel(9), 1u);
}

TEST(ImgPrec, Luminance) {
  struct Case {
    uint32_t r, g, b, l;
  };
  // The three single-channel results add up to the full range, 56 + 181 + 18 = 255, and a grey
  // must come back unchanged.
  const Case cases[] = {{255, 255, 255, 255}, {0, 255, 0, 181}, {255, 0, 0, 56},
                        {0, 0, 255, 18},      {0, 0, 0, 0},     {77, 77, 77, 77}};
  for (const Case& c : cases) EXPECT_EQ(ImgLuminance(c.r, c.g, c.b), c.l);
  for (uint32_t v = 0; v < 256; ++v) EXPECT_EQ(ImgLuminance(v, v, v), v);
}

// The class bits, rebuilt from the list of formats each bit is set for.
TEST(ImgFmt, ClassBits) {
  struct Bit {
    uint32_t bit;
    std::vector<uint32_t> formats;
  };
  // Formats with the alpha bit have exactly one of the 1-bit and multi-bit alpha bits. Some
  // entries are easy to misjudge: A 8 is packed colour without the colour bit, R 32F is luminance
  // but not packed, and DXTN has neither colour nor alpha.
  const Bit bits[] = {
      {IMG_FMT_COMPRESSED, {15, 16, 17, 18, 19, 20, 21, 22}},
      {IMG_FMT_PACKED_COLOR, {0, 1, 2, 3, 4, 5, 6, 12}},
      {IMG_FMT_PACKED_LUMINANCE, {8, 9, 10, 11}},
      {IMG_FMT_PALETTED, {13}},
      {IMG_FMT_COLOR, {0, 1, 2, 3, 4, 5, 6, 13, 15, 16, 17, 18, 19, 21}},
      {IMG_FMT_ALPHA, {0, 2, 3, 8, 9, 10, 12, 13, 15, 16, 17, 18, 19, 20}},
      {IMG_FMT_ALPHA_1BIT, {3, 13, 15}},
      {IMG_FMT_ALPHA_MULTIBIT, {0, 2, 8, 9, 10, 12, 16, 17, 18, 19, 20}},
      {IMG_FMT_LUMINANCE, {7, 8, 9, 10, 11}},
      {IMG_FMT_DXTN, {22}},
      {IMG_FMT_VU, {14}},
  };
  // Starting from zero makes the comparison exact, so a bit that is set for an unlisted format
  // fails too. ARGB 1555, number 3, collects 0x2 | 0x10 | 0x20 | 0x40 = 0x72.
  uint32_t expected[GR_FORMATS] = {};
  for (const Bit& b : bits)
    for (uint32_t f : b.formats) expected[f] |= b.bit;
  for (uint32_t f = 0; f < GR_FORMATS; ++f) EXPECT_EQ(ImgFmtClassify(f), expected[f]) << f;
}

TEST(ImgFmt, Constants) {
  EXPECT_EQ(std::u16string(ImgFmtGetName(GR_FORMAT_ARGB1555)), u"ARGB 1555");
  EXPECT_EQ(std::u16string(ImgFmtGetName(GR_FORMAT_DXTN)), u"DXTN");
  EXPECT_EQ(ImgFmtGetBitCount(GR_FORMAT_RGB888), 24u);
  EXPECT_EQ(ImgFmtGetBitCount(GR_FORMAT_DXT1), 4u);
  EXPECT_EQ(ImgFmtGetAlphaBits(GR_FORMAT_P8), 1u);
  EXPECT_EQ(ImgFmtGetBlockSize(GR_FORMAT_DXT5), (ImgDims{4, 4}));
  EXPECT_EQ(ImgFmtGetBlockSize(GR_FORMAT_AL8), (ImgDims{1, 1}));
  // Block bytes follow from the bit count: 16 texels at 4 bits are 8 bytes.
  EXPECT_EQ(ImgFmtGetBlockBytes(GR_FORMAT_DXT1), 8u);
  EXPECT_EQ(ImgFmtGetBlockBytes(GR_FORMAT_DXTL), 16u);
  EXPECT_EQ(ImgFmtGetBlockBytes(GR_FORMAT_RGB888), 3u);
}

TEST(ImgFmt, Masks) {
  struct Case {
    uint32_t format;
    ImgMasks masks;
  };
  // Luminance formats keep their luminance in the red mask, and AL 8 uses the same eight bits for
  // red and alpha. VU 88 reports red and green masks although it is not a packed colour format. R
  // 32F, P 8 and DXT5 have no channel masks, so theirs are all zero.
  const Case cases[] = {
      {GR_FORMAT_ARGB8888, {0xff, 0xff00, 0xff0000, 0xff000000}},
      {GR_FORMAT_XRGB8888, {0xff, 0xff00, 0xff0000, 0}},
      {GR_FORMAT_RGB565, {0x1f, 0x7e0, 0xf800, 0}},
      {GR_FORMAT_ARGB1555, {0x1f, 0x3e0, 0x7c00, 0x8000}},
      {GR_FORMAT_AL44, {0, 0, 0xf, 0xf0}},
      {GR_FORMAT_AL8, {0, 0, 0xff, 0xff}},
      {GR_FORMAT_L8, {0, 0, 0xff, 0}},
      {GR_FORMAT_A8, {0, 0, 0, 0xff}},
      {GR_FORMAT_VU88, {0, 0xff00, 0xff, 0}},
      {GR_FORMAT_R32F, {0, 0, 0, 0}},
      {GR_FORMAT_P8, {0, 0, 0, 0}},
      {GR_FORMAT_DXT5, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(ImgFmtGetMasks(c.format), c.masks) << c.format;
}

TEST(ImgFmt, FromMasks) {
  struct Case {
    ImgMasks masks;
    bool luminance;
    uint32_t format;
  };
  // The luminance flag decides between formats whose masks alone are ambiguous: a lone red mask of
  // 0xff is L 8 with the flag and no format without it. The masks of VU 88 find nothing either
  // way, because that format belongs to neither packed class.
  const Case cases[] = {
      {{0, 0, 0xff, 0}, true, GR_FORMAT_L8},
      {{0, 0, 0xff, 0xff}, true, GR_FORMAT_AL8},
      {{0, 0, 0xff, 0xff00}, true, GR_FORMAT_AL88},
      {{0, 0xff00, 0xff, 0}, true, GR_FORMATS},
      {{0, 0xff00, 0xff, 0}, false, GR_FORMATS},
      {{0xff, 0xff00, 0xff0000, 0}, false, GR_FORMAT_XRGB8888},  // 24-bit masks: first match
      {{0xff, 0xff00, 0xff0000, 0xff000000}, false, GR_FORMAT_ARGB8888},
      {{0x1f, 0x3e0, 0x7c00, 0}, false, GR_FORMAT_RGB555},
      {{0, 0, 0, 0xff}, false, GR_FORMAT_A8},
      {{0, 0, 0xff, 0}, false, GR_FORMATS},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ImgFmtFromMasks(c.masks, c.luminance), c.format) << c.masks.red << " " << c.luminance;
}

TEST(ImgFmt, ConvertPixel) {
  struct Case {
    uint32_t dest, source, value, expected;
  };
  // Channels the source lacks are filled in: missing alpha becomes opaque and missing colour
  // becomes white. One-bit alpha switches on between 0x7f and 0x80. For L 8, (64 + 32 + 16) / 3 is
  // 37, or 0x25. In the last row 0x08 narrows to 1 in each channel, which is the early first
  // threshold of the 4-bit table.
  const Case cases[] = {
      // 0x40, 0x20, 0x10 narrowed through the table; alpha dropped.
      {GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 0x80402010, 8u << 11 | 8u << 5 | 2u},
      {GR_FORMAT_L8, GR_FORMAT_ARGB8888, 0x80402010, 0x25},  // (R + G + B) / 3
      {GR_FORMAT_A8, GR_FORMAT_ARGB8888, 0x80402010, 0x80},
      {GR_FORMAT_ARGB8888, GR_FORMAT_A8, 0x37, 0x37ffffff},
      {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB1555, 0x8000, 0xff000000},
      {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB1555, 0x7fff, 0x00ffffff},
      {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 0x7f000000, 0},
      {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 0x80000000, 0x8000},
      {GR_FORMAT_ARGB8888, GR_FORMAT_AL8, 0x5a, 0x5a5a5a5a},
      {GR_FORMAT_ARGB8888, GR_FORMAT_L8, 0x5a, 0xff5a5a5a},
      {GR_FORMAT_ARGB8888, GR_FORMAT_XRGB8888, 0x00123456, 0xff123456},
      {GR_FORMAT_AL44, GR_FORMAT_AL88, 0x80ff, 0x8f},
      {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888, 0x08080808, 0x1111},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ImgFmtConvertPixel(c.dest, c.source, c.value), c.expected)
        << c.dest << " <- " << c.source << " " << std::hex << c.value;
}

// The expected strings repeat the asserted conditions, so rewording an assertion means changing
// them here as well. R 32F has the luminance bit but is still refused, since its value is not
// packed. GR_FORMATS may be returned as "no format" but must not be passed back in.
TEST(ImgFmt, ConvertPixelRejectsUnpackedFormats) {
  EXPECT_ASSERTS(ImgFmtConvertPixel(GR_FORMAT_R32F, GR_FORMAT_ARGB8888, 0),
                 "s_flags[destFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)");
  EXPECT_ASSERTS(ImgFmtConvertPixel(GR_FORMAT_ARGB8888, GR_FORMAT_P8, 0),
                 "s_flags[sourceFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)");
  EXPECT_ASSERTS(ImgFmtClassify(GR_FORMATS), "format < GR_FORMATS");
}

TEST(ImgFmt, LevelCount) {
  struct Case {
    ImgDims dims;
    unsigned levels;
  };
  // A side of 3 is exactly 1.5 x 2, so it rounds up to 4 and gives 3 levels, while 5 rounds down
  // to 4 and also gives 3. Likewise 6 and 12 round up, to 8 and 16.
  const Case cases[] = {{{256, 64}, 9}, {{1, 1}, 1}, {{3, 1}, 3}, {{5, 1}, 3}, {{1, 6}, 4},
                        {{2, 2}, 2},    {{7, 7}, 4}, {{12, 3}, 5}, {{16384, 1}, 15},
                        {{4096, 4096}, 13}};
  for (const Case& c : cases) EXPECT_EQ(ImgCalcLevelCount(c.dims), c.levels) << c.dims.x << "x" << c.dims.y;
  EXPECT_ASSERTS(ImgCalcLevelCount({0, 4}), "dims.x");
}

TEST(ImgFmt, LevelSize) {
  struct Case {
    uint32_t format;
    ImgDims dims;
    unsigned level;
    uint32_t bytes;
  };
  // Block formats never go below one block: DXT1 at level 8 is 1 x 1, rounded up to 4 x 4 texels,
  // 8 bytes. Rows of plain formats are not padded, so level 1 of an 8 x 2 RGB 888 image is 4 x 1
  // pixels, 12 bytes.
  const Case cases[] = {
      {GR_FORMAT_DXT1, {256, 256}, 6, 8},   {GR_FORMAT_DXT1, {256, 256}, 8, 8},
      {GR_FORMAT_DXT1, {256, 256}, 0, 32768}, {GR_FORMAT_DXT5, {2, 2}, 0, 16},
      {GR_FORMAT_ARGB8888, {3, 5}, 0, 60},  {GR_FORMAT_RGB888, {8, 2}, 1, 12},
      {GR_FORMAT_AL8, {8, 2}, 5, 1},        {GR_FORMAT_DXTA, {16, 4}, 1, 16},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ImgCalcFormatLevelSize(c.format, c.dims, c.level), c.bytes) << c.format;
  EXPECT_ASSERTS(ImgCalcLevelSize(8, {3, 1}, {4, 4}, 0), "MathIsPow2(multiple)");
  // 65536 x 65536 x 32 bits does not fit in 32 bits.
  EXPECT_ASSERTS(ImgCalcLevelSize(32, {1, 1}, {65536, 65536}, 0), "size <= 0xFFFFFFFFu");
}

}  // namespace
