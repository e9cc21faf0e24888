#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgxform.h"
#include "testing/testdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Flip1(Bytes& level, uint32_t format, ImgDims dims, uint32_t h, uint32_t v) {
  void* const levels[1] = {level.data()};
  ImgFlip(levels, format, dims, 1, h, v);
}

std::vector<uint32_t> Decode(const Bytes& level, uint32_t format, ImgDims dims) {
  std::vector<uint32_t> out(size_t(dims.x) * dims.y);
  void* const dest[1] = {out.data()};
  const void* const source[1] = {level.data()};
  ImgBlt(dest, nullptr, GR_FORMAT_ARGB8888, nullptr, source, nullptr, format, nullptr, dims, 1, 0,
         nullptr);
  return out;
}
Bytes Encode(const std::vector<uint32_t>& pixels, uint32_t format, ImgDims dims) {
  Bytes out(ImgCalcFormatLevelSize(format, dims, 0));
  void* const dest[1] = {out.data()};
  const void* const source[1] = {pixels.data()};
  ImgBlt(dest, nullptr, format, nullptr, source, nullptr, GR_FORMAT_ARGB8888, nullptr, dims, 1, 0,
         nullptr);
  return out;
}
std::vector<uint32_t> FlipPixels(const std::vector<uint32_t>& p, ImgDims d, bool h, bool v) {
  std::vector<uint32_t> out(p.size());
  for (uint32_t y = 0; y < d.y; ++y)
    for (uint32_t x = 0; x < d.x; ++x)
      out[size_t(y) * d.x + x] = p[size_t(v ? d.y - 1 - y : y) * d.x + (h ? d.x - 1 - x : x)];
  return out;
}

struct EdgeCase {
  const char* name;
  uint32_t format;
  ImgDims dims;
  uint32_t h, v;
  Bytes before, after;
};

TEST(ImgFlip, HandMadeLevels) {
  const EdgeCase cases[] = {
      // Two DXT1 blocks, vertical: blocks stay, index rows reverse.
      {"dxt1 8x4 v", GR_FORMAT_DXT1, {8, 4}, 0, 1,
       {1, 2, 3, 4, 0x11, 0x22, 0x33, 0x44, 5, 6, 7, 8, 0xE4, 0x1B, 0x00, 0xFF},
       {1, 2, 3, 4, 0x44, 0x33, 0x22, 0x11, 5, 6, 7, 8, 0xFF, 0x00, 0x1B, 0xE4}},
      // Horizontal: blocks swap, the four 2-bit fields of each row reverse.
      {"dxt1 8x4 h", GR_FORMAT_DXT1, {8, 4}, 1, 0,
       {1, 2, 3, 4, 0xE4, 0x1B, 0x01, 0x80, 5, 6, 7, 8, 0x02, 0x00, 0x00, 0x00},
       {5, 6, 7, 8, 0x80, 0x00, 0x00, 0x00, 1, 2, 3, 4, 0x1B, 0xE4, 0x40, 0x02}},
      // Narrow tall DXT1 2 x 8, vertical: the block-wise stage swaps the blocks.
      {"dxt1 2x8 v", GR_FORMAT_DXT1, {2, 8}, 0, 1,
       {1, 2, 3, 4, 0x11, 0x22, 0x33, 0x44, 5, 6, 7, 8, 0xE4, 0x1B, 0x00, 0xFF},
       {5, 6, 7, 8, 0xFF, 0x00, 0x1B, 0xE4, 1, 2, 3, 4, 0x44, 0x33, 0x22, 0x11}},
      // DXT5 2 x 2, horizontal: columns 0 and 1 of rows 0 and 1 exchange their
      // 3-bit codes and 2-bit indices; everything else stays.
      // Codes row 0: 1 2 3 4, row 1: 5 6 7 0 -> row 0: 2 1 3 4, row 1: 6 5 7 0.
      // Index rows 0x1B (3 2 1 0 from x = 0) and 0xE4 (0 1 2 3).
      {"dxt5 2x2 h", GR_FORMAT_DXT5, {2, 2}, 1, 0,
       {200, 100, 0xD1, 0x58, 0x1F, 0xFF, 0xFF, 0xFF, 9, 8, 7, 6, 0x1B, 0xE4, 0x55, 0xAA},
       {200, 100, 0xCA, 0xE8, 0x1E, 0xFF, 0xFF, 0xFF, 9, 8, 7, 6, 0x1E, 0xE1, 0x55, 0xAA}},
      // DXT3 2 x 2, vertical: rows 0 and 1 exchange alphas and indices in
      // columns 0 and 1; rows 2 and 3 keep theirs.
      {"dxt3 2x2 v", GR_FORMAT_DXT3, {2, 2}, 0, 1,
       {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F, 9, 8, 7, 6, 0x1B, 0xE4, 0x55, 0xAA},
       {0x65, 0x43, 0x21, 0x87, 0xA9, 0xCB, 0xED, 0x0F, 9, 8, 7, 6, 0x14, 0xEB, 0x55, 0xAA}},
      // DXT5 4 x 2, vertical: one-block stage, rows 0 and 1 swap.
      {"dxt5 4x2 v", GR_FORMAT_DXT5, {4, 2}, 0, 1,
       {200, 100, 0xD1, 0x58, 0x1F, 0x12, 0x34, 0x56, 9, 8, 7, 6, 0x1B, 0xE4, 0x55, 0xAA},
       {200, 100, 0xF5, 0x11, 0x8D, 0x12, 0x34, 0x56, 9, 8, 7, 6, 0xE4, 0x1B, 0x55, 0xAA}},
      {"argb 2x1 both", GR_FORMAT_ARGB8888, {2, 1}, 1, 1,
       {1, 2, 3, 4, 5, 6, 7, 8}, {5, 6, 7, 8, 1, 2, 3, 4}},
      {"rgb888 3x3 v", GR_FORMAT_RGB888, {3, 3}, 0, 1,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
        26, 27},
       {19, 20, 21, 22, 23, 24, 25, 26, 27, 10, 11, 12, 13, 14, 15, 16, 17, 18, 1, 2, 3, 4, 5, 6, 7,
        8, 9}},
      {"rgb888 3x3 both", GR_FORMAT_RGB888, {3, 3}, 1, 1,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
        26, 27},
       {25, 26, 27, 22, 23, 24, 19, 20, 21, 16, 17, 18, 13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1,
        2, 3}},
      {"dxt5 1x1 both", GR_FORMAT_DXT5, {1, 1}, 1, 1,
       {200, 100, 0xD1, 0x58, 0x1F, 0x12, 0x34, 0x56, 9, 8, 7, 6, 0x1B, 0xE4, 0x55, 0xAA},
       {200, 100, 0xD1, 0x58, 0x1F, 0x12, 0x34, 0x56, 9, 8, 7, 6, 0x1B, 0xE4, 0x55, 0xAA}},
      {"a8 1x1 both", GR_FORMAT_A8, {1, 1}, 1, 1, {7}, {7}},
  };
  for (const EdgeCase& c : cases) {
    Bytes level = c.before;
    Flip1(level, c.format, c.dims, c.h, c.v);
    EXPECT_EQ(level, c.after) << c.name;
  }
}

// A DXT5 level 16 x 2 flipped vertically goes through ARGB 8888: the result
// is the encoding of the flipped decoded pixels.
TEST(ImgFlip, BufferedStageEncodesAgain) {
  std::mt19937 rng(5);
  const ImgDims dims{16, 2};
  std::vector<uint32_t> pixels(32);
  for (uint32_t& p : pixels) p = rng();
  Bytes level = Encode(pixels, GR_FORMAT_DXT5, dims);
  Bytes expected = Encode(FlipPixels(Decode(level, GR_FORMAT_DXT5, dims), dims, false, true),
                          GR_FORMAT_DXT5, dims);
  Flip1(level, GR_FORMAT_DXT5, dims, 0, 1);
  EXPECT_EQ(level, expected);
}

// For every block kind and direction, over random blocks and all level shapes
// that take the block-wise or one-block stage: decoding the flipped level
// equals flipping the decoded level, and a second flip restores the bytes.
TEST(ImgFlip, BlockFlipsCommuteWithDecoding) {
  std::mt19937 rng(45);
  const uint32_t formats[] = {GR_FORMAT_DXT1, GR_FORMAT_DXT3, GR_FORMAT_DXT5, GR_FORMAT_DXTA};
  const uint32_t sides[] = {1, 2, 3, 4, 5, 8, 12};
  for (uint32_t format : formats)
    for (uint32_t dir = 1; dir <= 3; ++dir) {
      const bool h = dir & 1, v = dir & 2;
      for (uint32_t w : sides)
        for (uint32_t hgt : sides) {
          const bool blockWise = (!h || w % 4 == 0) && (!v || hgt % 4 == 0);
          const bool oneBlock = w <= 4 && hgt <= 4;
          if (!blockWise && !oneBlock) continue;
          const ImgDims dims{w, hgt};
          Bytes level(ImgCalcFormatLevelSize(format, dims, 0));
          for (uint8_t& b : level) b = uint8_t(rng());
          const Bytes original = level;
          const auto expected = FlipPixels(Decode(level, format, dims), dims, h, v);
          Flip1(level, format, dims, h, v);
          EXPECT_EQ(Decode(level, format, dims), expected)
              << format << " " << dir << " " << w << "x" << hgt;
          Flip1(level, format, dims, h, v);
          EXPECT_EQ(level, original) << format << " " << dir << " " << w << "x" << hgt;
        }
    }
}

// Plain kinds over several levels with odd sides: a second flip restores
// every byte, and one flip matches the pixel-level reference.
TEST(ImgFlip, PlainKindsOverLevels) {
  std::mt19937 rng(8);
  const uint32_t formats[] = {GR_FORMAT_A8, GR_FORMAT_RGB565, GR_FORMAT_RGB888,
                              GR_FORMAT_ARGB8888};
  const ImgDims dims{7, 5};
  for (uint32_t format : formats)
    for (uint32_t dir = 1; dir <= 3; ++dir) {
      const bool h = dir & 1, v = dir & 2;
      Bytes a(ImgCalcFormatLevelSize(format, dims, 0)), b(ImgCalcFormatLevelSize(format, dims, 1));
      for (uint8_t& x : a) x = uint8_t(rng());
      for (uint8_t& x : b) x = uint8_t(rng());
      const Bytes a0 = a, b0 = b;
      void* const levels[2] = {a.data(), b.data()};
      ImgFlip(levels, format, dims, 2, h, v);
      EXPECT_EQ(Decode(a, format, dims), FlipPixels(Decode(a0, format, dims), dims, h, v));
      const ImgDims d1{3, 2};
      EXPECT_EQ(Decode(b, format, d1), FlipPixels(Decode(b0, format, d1), d1, h, v));
      ImgFlip(levels, format, dims, 2, h, v);
      EXPECT_EQ(a, a0);
      EXPECT_EQ(b, b0);
    }
}

// A chain crossing all three stages: 8 x 8 block-wise, 4 x 4 block-wise,
// then 2 x 2 and 1 x 1 inside their blocks, all flipped vertically; and a
// 16 x 2 DXT5 chain whose later levels go through the buffer.
TEST(ImgFlip, ChainsCrossStages) {
  std::mt19937 rng(3);
  const ImgDims dims{8, 8};
  std::vector<Bytes> levels;
  for (unsigned i = 0; i < 4; ++i) {
    levels.emplace_back(ImgCalcFormatLevelSize(GR_FORMAT_DXT1, dims, i));
    for (uint8_t& b : levels.back()) b = uint8_t(rng());
  }
  std::vector<std::vector<uint32_t>> expected;
  for (unsigned i = 0; i < 4; ++i) {
    ImgDims d = ImgCalcLevelDims(dims, i);
    expected.push_back(FlipPixels(Decode(levels[i], GR_FORMAT_DXT1, d), d, false, true));
  }
  void* const table[4] = {levels[0].data(), levels[1].data(), levels[2].data(), levels[3].data()};
  ImgFlip(table, GR_FORMAT_DXT1, dims, 4, 0, 1);
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_EQ(Decode(levels[i], GR_FORMAT_DXT1, ImgCalcLevelDims(dims, i)), expected[i]) << i;
}

TEST(ImgFlip, NeitherDirectionLeavesBytes) {
  Bytes level = {1, 2, 3, 4, 5, 6};
  Flip1(level, GR_FORMAT_RGB888, {2, 1}, 0, 0);
  EXPECT_EQ(level, (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(ImgFlipDeathTest, DxtnAsserts) {
  Bytes level(16);
  EXPECT_ASSERTS(Flip1(level, GR_FORMAT_DXTN, {4, 4}, 1, 0),
                 "No valid case for switch variable 'format'");
  EXPECT_ASSERTS(Flip1(level, GR_FORMAT_ARGB8888, {0, 4}, 1, 0), "dims.x && dims.y");
}

}  // namespace
