// The DXT block routines of the low-resolution blend texture.
#include "engine/map/terrain/trndxtblend.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Dxt3 = std::array<uint8_t, 16>;
using Dxt1 = std::array<uint8_t, 8>;

// A DXT3 block: every alpha a4, colours c0 and c1, 2-bit indices (texel i at
// bits 2i, row-major).
Dxt3 Block(uint8_t a4, uint16_t c0, uint16_t c1, uint32_t indices) {
  Dxt3 b;
  memset(b.data(), a4 * 0x11, 8);
  b[8] = uint8_t(c0);
  b[9] = uint8_t(c0 >> 8);
  b[10] = uint8_t(c1);
  b[11] = uint8_t(c1 >> 8);
  for (unsigned i = 0; i < 4; ++i) b[12 + i] = uint8_t(indices >> (8 * i));
  return b;
}

Dxt1 Compose(const Dxt3& l0, const Dxt3& l1, const Dxt3& l2) {
  const uint8_t* sources[3] = {l0.data(), l1.data(), l2.data()};
  Dxt1 out;
  DxtComposeLayers(sources, out.data());
  return out;
}

uint16_t Colour0(const Dxt1& b) { return uint16_t(b[0] | b[1] << 8); }
uint16_t Colour1(const Dxt1& b) { return uint16_t(b[2] | b[3] << 8); }
uint32_t Indices(const Dxt1& b) { return uint32_t(b[4] | b[5] << 8 | b[6] << 16 | b[7] << 24); }

const Dxt3 kEmpty = Block(0, 0, 0, 0);

TEST(TrnDxtBlend, OpaqueAndEmptyLayersCopyTheColourHalf) {
  std::mt19937 random(3);
  for (unsigned round = 0; round < 20; ++round) {
    const Dxt3 base = Block(uint8_t(random() % 16), uint16_t(random()), uint16_t(random()), random());
    const Dxt3 middle = Block(uint8_t(1 + random() % 14), uint16_t(random()), uint16_t(random()), random());
    const Dxt3 top = Block(15, uint16_t(random()), uint16_t(random()), random());
    // Layers 1 and 2 empty: layer 0's colour half unchanged.
    EXPECT_EQ(0, memcmp(Compose(base, kEmpty, kEmpty).data(), base.data() + 8, 8));
    // An opaque top layer hides everything below it.
    EXPECT_EQ(0, memcmp(Compose(base, middle, top).data(), top.data() + 8, 8));
    EXPECT_EQ(0, memcmp(Compose(base, top, kEmpty).data(), top.data() + 8, 8));
  }
}

TEST(TrnDxtBlend, FullAlphaGivesTheLayerColour) {
  std::mt19937 random(11);
  for (unsigned round = 0; round < 50; ++round) {
    const Dxt3 base = Block(15, uint16_t(random()), uint16_t(random()), random());
    const uint16_t colour = uint16_t(random());
    const Dxt3 layer = Block(15, colour, colour, random());
    const uint8_t* sources[2] = {base.data(), layer.data()};
    Dxt1 out;
    DxtBlendLayers(sources, sources + 2, out.data());
    EXPECT_EQ(Colour0(out), colour);
    EXPECT_EQ(Colour1(out), colour);
    EXPECT_EQ(Indices(out), 0u);
  }
}

TEST(TrnDxtBlend, UniformAndNearlyUniformBlocksAreOneColour) {
  // A uniform blend result: colour0 = colour1 and every index 0.
  const Dxt3 grey = Block(15, 0x8410, 0x8410, 0);
  const Dxt3 half = Block(8, 0x8410, 0x8410, 0);
  const uint8_t* sources[2] = {grey.data(), half.data()};
  Dxt1 out;
  DxtBlendLayers(sources, sources + 2, out.data());
  EXPECT_EQ(Colour0(out), 0x8410);
  EXPECT_EQ(Colour1(out), 0x8410);
  EXPECT_EQ(Indices(out), 0u);

  // Brightness 6 apart (texel 0 blue 6, the rest blue 0): d <= 6 gives one
  // colour, lo's. J (blue 0) < K (blue 6): colour0 = K, colour1 = J, and
  // position 0 is index 1 everywhere.
  const Dxt3 close = Block(15, 0x0006, 0x0000, 0x55555554);
  const uint8_t* one[1] = {close.data()};
  DxtBlendLayers(one, one + 1, out.data());
  EXPECT_EQ(Colour0(out), 0x0006);
  EXPECT_EQ(Colour1(out), 0x0000);
  EXPECT_EQ(Indices(out), 0x55555555u);
}

// Equal brightness: lo is the texel of the smallest slot, the slot being
// column x 4 + row. x (red 5) and y (green 3) are both brightness 15; the
// palette's fourth entry (r2 g2, 0x1040) is 16. Texel 1 (slot 4) is x, texel 4
// (slot 1) is y, every other texel the brighter entry: lo is texel 4, so the
// block is y's one colour (d = 1), where row order would have taken x.
TEST(TrnDxtBlend, TiesGoToTheSmallestColumnMajorSlot) {
  const uint16_t x = 5 << 11, y = 3 << 5;
  uint32_t indices = 0xFFFFFFFF;
  indices &= ~(3u << 2);                          // texel 1: x (index 0)
  indices = (indices & ~(3u << 8)) | (1u << 8);   // texel 4: y (index 1)
  const Dxt3 block = Block(15, x, y, indices);
  const uint8_t* one[1] = {block.data()};
  Dxt1 out;
  DxtBlendLayers(one, one + 1, out.data());
  EXPECT_EQ(Colour0(out), 0x1040);  // K: the brightest texel of the largest slot
  EXPECT_EQ(Colour1(out), y);       // J
  EXPECT_EQ(Indices(out), 0x55555555u);
}

// Black and white checks at alpha 8 (a = 136) over a grey layer, by hand:
// grey r16 g32 b16; white over it: r = ((136 x 31 + 119 x 16) x 258) >> 16 = 24,
// g = ((136 x 63 + 119 x 32) x 258) >> 16 = 48, b 24; black over it: r 7, g 14,
// b 7. Brightness 24 + 240 + 72 = 336 and 7 + 70 + 21 = 98, d = 238,
// m = 0x30000 / 238 = 826, h = 0x8000 / 826 = 39: white at position
// (238 + 39) x 826 >> 16 = 3, black at 39 x 826 >> 16 = 0. J (black,
// 0x39C7) < K (white, 0xC618): colour0 = K, colour1 = J, positions 3 and 0
// give indices 0 and 1.
TEST(TrnDxtBlend, HandComputedChecksOverGrey) {
  const uint16_t grey = 16 << 11 | 32 << 5 | 16;
  const Dxt3 base = Block(15, grey, grey, 0);
  uint32_t checks = 0;
  for (unsigned i = 0; i < 16; ++i)
    if ((i / 4 + i % 4) % 2) checks |= 1u << (2 * i);  // odd squares black (colour1)
  const Dxt3 layer = Block(8, 0xFFFF, 0x0000, checks);
  const Dxt1 out = Compose(base, layer, kEmpty);
  const Dxt1 expected = {0x18, 0xC6, 0xC7, 0x39, 0x44, 0x11, 0x44, 0x11};
  EXPECT_EQ(out, expected);
}

TEST(TrnDxtBlend, ReduceOfFourEqualBlocksIsThatBlock) {
  std::mt19937 random(7);
  for (unsigned round = 0; round < 30; ++round) {
    const uint16_t colour = uint16_t(random());
    const Dxt1 block = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour), uint8_t(colour >> 8),
                        0, 0, 0, 0};
    // Two blocks per row in a row of three.
    std::vector<uint8_t> grid(6 * 8, 0xEE);
    for (unsigned q : {0u, 1u, 3u, 4u}) memcpy(grid.data() + 8 * q, block.data(), 8);
    Dxt1 out;
    DxtReduce2x2(grid.data(), 3, out.data());
    EXPECT_EQ(out, block) << round;
  }
}

// Four uniform greys (brightness 56, 112, 168, 224), each a quarter of the
// result: d = 168, m = 1170, h = 28, positions 0, 1, 2, 3; J < K, so the
// indices are 1, 3, 2, 0.
TEST(TrnDxtBlend, ReduceAveragesTwoByTwoGroups) {
  uint16_t greys[4];
  uint8_t grid[4][8];
  for (unsigned q = 0; q < 4; ++q) {
    const unsigned k = q + 1;
    greys[q] = uint16_t((4 * k) << 11 | (8 * k) << 5 | (4 * k));
    memset(grid[q], 0, 8);
    grid[q][0] = grid[q][2] = uint8_t(greys[q]);
    grid[q][1] = grid[q][3] = uint8_t(greys[q] >> 8);
  }
  Dxt1 out;
  DxtReduce2x2(&grid[0][0], 2, out.data());
  EXPECT_EQ(Colour0(out), greys[3]);
  EXPECT_EQ(Colour1(out), greys[0]);
  const uint32_t byQuarter[4] = {1, 3, 2, 0};
  uint32_t expected = 0;
  for (unsigned i = 0; i < 16; ++i)
    expected |= byQuarter[(i / 4 / 2) * 2 + (i % 4) / 2] << (2 * i);
  EXPECT_EQ(Indices(out), expected);
}

}  // namespace
