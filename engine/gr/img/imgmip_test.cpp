/*
 * Checks the mip filters at three depths: single routines on one output pixel, the stand-alone
 * colour helpers, and whole chains through ImgMipGenerate. The pixel tests feed packed values
 * through small byte buffers and compare packed results from a table. The chain tests compare each
 * level with the one above it, look at padding between rows, and confirm which assertion fires for
 * bad arguments.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/os/exe/mem.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgmip.h"
#include "testing/testdir.h"

namespace {

// Load and Store place the lowest byte first at any pixel size, separately from the filters' own
// pixel access.
uint32_t Load(const uint8_t* p, unsigned bytes) {
  uint32_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}
void Store(uint8_t* p, unsigned bytes, uint32_t v) {
  for (unsigned i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Runs one routine of a format's filter set on n pixels: 4 as a 2 x 2 square,
// 2 as a row (width only) or a column (height only).
uint32_t Shrink(uint32_t format, const std::vector<uint32_t>& pixels, bool column = false) {
  const CImgMipFilter* filter = ImgMipFind(format);
  // EXPECT does not end the function, so the null check below is still needed to avoid a call
  // through a null pointer.
  EXPECT_NE(filter, nullptr);
  if (!filter) return 0;
  unsigned bytes = ImgFmtGetBitCount(format) / 8;
  // Room for four pixels of four bytes, and for one result.
  uint8_t source[16] = {}, dest[4] = {};
  // Pixels are stored back to back and pitch 0 is passed. For a 1 x 1 result the tight source row
  // is two pixels in ShrinkXY, so pixels 2 and 3 form the second row; in ShrinkY it is one pixel,
  // so pixel 1 does.
  for (size_t i = 0; i < pixels.size(); ++i) Store(source + i * bytes, bytes, pixels[i]);
  if (pixels.size() == 4)
    filter->ShrinkXY(dest, 0, {1, 1}, source, 0);
  else if (column)
    filter->ShrinkY(dest, 0, {1, 1}, source, 0);
  else
    filter->ShrinkX(dest, 0, {1, 1}, source, 0);
  return Load(dest, bytes);
}

TEST(ImgMip, PixelRules) {
  struct Case {
    uint32_t format;
    std::vector<uint32_t> pixels;
    uint32_t result;
  };
  // Expected values depend on which rule rounds. The RGB 565 pair gives (31 + 0 + 1) / 2 = 16 and
  // (63 + 0 + 1) / 2 = 32, packed as 0x8410, while two opaque ARGB 1555 pixels with blue 1 and 2
  // among transparent ones give 3 / 2 = 1.
  const Case cases[] = {
      // Equal alphas: the rounded mean, (0 + 0 + 0 + 255 + 2) / 4 = 64.
      {GR_FORMAT_ARGB8888, {0xff000000, 0xff0000ff, 0xff00ff00, 0xffff0000}, 0xff404040},
      // Alpha 0 and 255: the colour of the visible one, alpha 127.
      {GR_FORMAT_ARGB8888, {0x00000000, 0xffff0000}, 0x7fff0000},
      {GR_FORMAT_ARGB8888, {0x00000000, 0x00000000, 0x0000003, 0x00000000}, 0x00000001},
      {GR_FORMAT_ARGB8888, {0x40ff0000, 0xc00000ff, 0x00000000, 0x00000000}, 0x403f00bf},
      {GR_FORMAT_XRGB8888, {0x00000000, 0xffff0000}, 0x7fff0000},
      {GR_FORMAT_ARGB4444, {0x0000, 0xff00}, 0x7f00},
      {GR_FORMAT_ARGB4444, {0xf001, 0xf002, 0xf002, 0xf002}, 0xf002},
      // One opaque pixel of four: its colour, transparent; two: their mean, opaque.
      {GR_FORMAT_ARGB1555, {0x7fff, 0x0421, 0x8842, 0x7c00}, 0x0842},
      {GR_FORMAT_ARGB1555, {0x7fff, 0x8001, 0x8842, 0x7c00}, 0x8421},
      {GR_FORMAT_ARGB1555, {0x0003, 0x0004, 0x0004, 0x0004}, 0x0004},
      {GR_FORMAT_ARGB1555, {0x1234, 0x8765}, 0x8765},
      {GR_FORMAT_ARGB1555, {0x8003, 0x8004}, 0x8004},
      {GR_FORMAT_RGB888, {0x0000ff, 0x000000, 0x000000, 0x000001}, 0x000040},
      {GR_FORMAT_RGB565, {0xffff, 0x0000}, 0x8410},
      {GR_FORMAT_RGB555, {0xffff, 0xffff, 0xffff, 0xffff}, 0x7fff},  // bit 15 written as 0
      {GR_FORMAT_AL88, {0x00ff, 0xff00}, 0x7f00},
      {GR_FORMAT_AL88, {0x80ff, 0x80fe}, 0x80ff},
      {GR_FORMAT_AL44, {0x0f, 0xf0}, 0x70},
      {GR_FORMAT_AL8, {1, 2, 2, 2}, 2},
      {GR_FORMAT_L8, {1, 2}, 2},
      {GR_FORMAT_A8, {1, 1, 1, 2}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shrink(c.format, c.pixels), c.result) << c.format << " " << std::hex << c.pixels[0];
    // A pair has no direction of its own, so the width and height routines must return the same
    // value.
    if (c.pixels.size() == 2) {
      EXPECT_EQ(Shrink(c.format, c.pixels, true), c.result) << "column " << c.format;
    }
  }
}

TEST(ImgMip, Helpers) {
  EXPECT_EQ(ImgMipAverage4(0xff000000, 0xff0000ff, 0xff00ff00, 0xffff0000), 0xff404040u);
  EXPECT_EQ(ImgMipAverage2(0x00000000, 0xffff0000), 0x7fff0000u);
  EXPECT_EQ(ImgMipAverage2(0x80102030, 0x80102031), 0x80102031u);
  EXPECT_EQ(ImgMipUnpremultiply(0x00123456), 0x00123456u);
  EXPECT_EQ(ImgMipUnpremultiply(0x80404040), 0x807f7f7fu);
  // With alpha 16, 0xff and 0x20 scale to 4064 and 510 and are capped, while 0x0f becomes 15 * 255
  // / 16 = 239, or 0xef.
  EXPECT_EQ(ImgMipUnpremultiply(0x10ff200f), 0x10ffffefu);  // capped at 255
  EXPECT_EQ(ImgMipUnpremultiply(0xff123456), 0xff123456u);
}

// Generating the chain of a 256 x 1 image halves only the width at every
// level, and of a 1 x 256 image only the height.
TEST(ImgMip, OneSidedChains) {
  for (bool wide : {true, false}) {
    ImgDims dims = wide ? ImgDims{256, 1} : ImgDims{1, 256};
    void** block = ImgMemAlloc(GR_FORMAT_L8, dims, 0, nullptr);
    uint8_t* top = static_cast<uint8_t*>(block[0]);
    for (unsigned i = 0; i < 256; ++i) top[i] = uint8_t(i);
    // Nine levels take 256 down to 1. Null pitches mean tight rows throughout.
    ImgMipGenerate(block, GR_FORMAT_L8, dims, nullptr, 1, 9);
    for (unsigned level = 1; level < 9; ++level) {
      const uint8_t* above = static_cast<const uint8_t*>(block[level - 1]);
      const uint8_t* here = static_cast<const uint8_t*>(block[level]);
      for (unsigned i = 0; i < (256u >> level); ++i)
        ASSERT_EQ(here[i], (above[2 * i] + above[2 * i + 1] + 1) / 2) << level << " " << i;
    }
    // The ramp makes level 1 hold 2i + 1, level 2 4i + 2 and level 3 8i + 4; the pattern ends with
    // 128 at level 8.
    EXPECT_EQ(static_cast<const uint8_t*>(block[8])[0], 128);
    MemFree(block);
  }
}

TEST(ImgMip, PitchedLevelsAndNothingRequested) {
  // A 4 x 4 ARGB 8888 image with rows 32 bytes apart; level 1 rows 16 apart.
  std::vector<uint8_t> top(4 * 32, 0xee), next(2 * 16, 0xcc);
  for (unsigned y = 0; y < 4; ++y)
    for (unsigned x = 0; x < 4; ++x) Store(&top[y * 32 + x * 4], 4, 0xff000000u | (y * 4 + x) * 4);
  void* levels[2] = {top.data(), next.data()};
  size_t pitches[2] = {32, 16};
  std::vector<uint8_t> before = next;
  // Both levels count as provided, so nothing may be written.
  ImgMipGenerate(levels, GR_FORMAT_ARGB8888, {4, 4}, pitches, 2, 2);
  EXPECT_EQ(next, before);
  ImgMipGenerate(levels, GR_FORMAT_ARGB8888, {4, 4}, pitches, 1, 2);
  EXPECT_EQ(Load(&next[0], 4), 0xff00000au);       // (0 + 4 + 16 + 20 + 2) / 4
  EXPECT_EQ(Load(&next[4], 4), 0xff000012u);       // (8 + 12 + 24 + 28 + 2) / 4
  EXPECT_EQ(Load(&next[16 + 4], 4), 0xff000032u);  // (40 + 44 + 56 + 60 + 2) / 4
  EXPECT_EQ(next[8], 0xcc);                        // past the row: untouched
}

TEST(ImgMip, Preconditions) {
  uint8_t bits[64] = {};
  void* levels[3] = {bits, bits + 16, bits + 32};
  EXPECT_ASSERTS(ImgMipGenerate(levels, GR_FORMAT_P8, {2, 2}, nullptr, 1, 2),
                 "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
  // No filter is registered for this format, so the lookup yields null.
  EXPECT_ASSERTS(ImgMipGenerate(levels, GR_FORMAT_R32F, {2, 2}, nullptr, 1, 2), "shrink");
  EXPECT_ASSERTS(ImgMipGenerate(levels, GR_FORMAT_L8, {2, 2}, nullptr, 0, 2), "levelsProvided");
  EXPECT_ASSERTS(ImgMipGenerate(levels, GR_FORMAT_L8, {2, 2}, nullptr, 2, 1),
                 "levelsProvided <= levelsRequested");
  // Level 1 is already 1 x 1, so level 2 has no side left to halve.
  EXPECT_ASSERTS(ImgMipGenerate(levels, GR_FORMAT_L8, {2, 2}, nullptr, 1, 3),
                 "prevDims.y > nextDims.y");
  // Level 1 of a 6 x 2 image is 3 x 1, and its odd width cannot be halved.
  EXPECT_ASSERTS(ImgMipGenerate(levels, GR_FORMAT_L8, {6, 2}, nullptr, 2, 3),
                 "(prevDims.x == 1) || !(prevDims.x & 1)");
}

}  // namespace
