// The light block encoder.
#include "engine/map/terrain/trnlightblock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Checks the encoder by placing sixteen values in a wider 8-byte-stride buffer, encoding them
// through Encode, and reading the block's bytes or its packed indices back with IndexOf. The cases
// cover a flat block, a full-range ramp and the truncating 2 x 2 averages.
struct Encoded {
  uint8_t block[16];
  uint8_t reduced[2][8];
};

// A 4 x 4 block placed in rows of 8 bytes.
Encoded Encode(const uint8_t values[16], uint32_t colour = 0x12345678) {
  uint8_t src[4][8] = {};
  for (unsigned i = 0; i < 16; ++i) src[i / 4][i % 4] = values[i];
  Encoded e;
  // The fill pattern lets a test tell bytes the encoder wrote from bytes it left alone.
  memset(e.reduced, 0xAA, sizeof(e.reduced));
  LightBlockEncode(&src[0][0], 8, colour, e.block, &e.reduced[0][0]);
  return e;
}

unsigned IndexOf(const Encoded& e, unsigned pixel) {
  uint64_t field = 0;
  // Rebuilds the 48-bit field low byte first, so pixel 15 sits at bits 45 to 47.
  for (unsigned i = 0; i < 6; ++i) field |= uint64_t(e.block[2 + i]) << (8 * i);
  return unsigned(field >> (3 * pixel)) & 7;
}

TEST(TrnLightBlock, EqualValues) {
  uint8_t values[16];
  memset(values, 77, 16);
  const Encoded e = Encode(values);
  EXPECT_EQ(e.block[0], 255 - 77);
  EXPECT_EQ(e.block[1], 255 - 77);
  for (unsigned i = 2; i < 8; ++i) EXPECT_EQ(e.block[i], 0) << i;
  EXPECT_EQ(e.block[8], 0x78);
  EXPECT_EQ(e.block[11], 0x12);
  for (unsigned i = 12; i < 16; ++i) EXPECT_EQ(e.block[i], 0);
  EXPECT_EQ(e.reduced[0][0], 77);
  EXPECT_EQ(e.reduced[1][1], 77);
}

TEST(TrnLightBlock, RampIndicesFollowThePositions) {
  uint8_t values[16];
  for (unsigned i = 0; i < 16; ++i) values[i] = uint8_t(17 * i);
  const Encoded e = Encode(values);
  EXPECT_EQ(e.block[0], 255);
  EXPECT_EQ(e.block[1], 0);
  for (unsigned i = 0; i < 16; ++i) {
    // Position = the nearest of 8 steps from min to max.
    const unsigned position = unsigned(std::lround(7.0 * i / 15));
    EXPECT_EQ(IndexOf(e, i), g_lightBlockIndex[position]) << i;
  }
  EXPECT_EQ(IndexOf(e, 0), 0u);
  EXPECT_EQ(IndexOf(e, 15), 1u);
}

TEST(TrnLightBlock, ReductionBytes) {
  const uint8_t values[16] = {0, 1, 10, 10, 2, 4, 10, 11, 100, 100, 255, 255, 100, 103, 255, 254};
  const Encoded e = Encode(values);
  EXPECT_EQ(e.reduced[0][0], (0 + 1 + 2 + 4) / 4);
  EXPECT_EQ(e.reduced[0][1], (10 + 10 + 10 + 11) / 4);
  EXPECT_EQ(e.reduced[1][0], (100 + 100 + 100 + 103) / 4);
  // 1019 / 4 is 254.75 and must come out as 254, which tells truncation from rounding.
  EXPECT_EQ(e.reduced[1][1], (255 + 255 + 255 + 254) / 4);
  EXPECT_EQ(e.reduced[0][2], 0xAA);  // nothing else written
  EXPECT_EQ(e.block[0], 255);
  EXPECT_EQ(e.block[1], 0);
}

}  // namespace
