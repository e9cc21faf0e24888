// The shadow run-length code.
#include "engine/map/terrain/trnshadowcodec.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/map/terrain/trnbitstore.h"

namespace {

// A row of width bits: the first `clear` bits 0, the rest `rest`.
std::vector<uint8_t> Row(unsigned width, unsigned clear, bool rest) {
  std::vector<uint8_t> row((width + 7) / 8, 0);
  for (unsigned i = clear; i < width && rest; ++i) row[i / 8] |= uint8_t(0x80 >> (i % 8));
  return row;
}

std::vector<uint8_t> Encode(const std::vector<uint8_t>& row, unsigned width) {
  std::vector<uint8_t> out(width + 8);
  size_t count = 0;
  EXPECT_TRUE(ShadowRowsEncode(row.data(), width, row.size(), 1, out.size(), out.data(), &count));
  out.resize(count);
  return out;
}

TEST(TrnShadowCodec, RowCodes) {
  // Runs longer than 254 split: the 262 ones after 10 zeros give 255, 8. The widths 254 and 508
  // sit on the boundary, where the last byte is 254 and not 255 followed by 0.
  struct Case {
    unsigned width, clear;
    bool rest;
    std::vector<uint8_t> code;
  } cases[] = {
      {272, 272, false, {255, 18}},
      {272, 0, true, {0, 255, 18}},
      {300, 300, false, {255, 46}},
      {272, 10, true, {10, 255, 8}},
      {272, 1, true, {1, 255, 17}},
      {254, 0, true, {0, 254}},
      {508, 508, false, {255, 254}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " " << c.clear);
    const std::vector<uint8_t> row = Row(c.width, c.clear, c.rest);
    EXPECT_EQ(Encode(row, c.width), c.code);
    // Filled with 0xAA so that the comparison with row fails if decoding leaves old bits in place,
    // the padding after 300 bits included.
    std::vector<uint8_t> back(row.size(), 0xAA);
    const uint8_t* cursor = c.code.data();
    EXPECT_TRUE(ShadowRowDecode(&cursor, c.code.data() + c.code.size(), c.width, back.data()));
    EXPECT_EQ(cursor, c.code.data() + c.code.size());
    EXPECT_EQ(back, row);
  }
}

TEST(TrnShadowCodec, RowsThatDoNotAddUpToTheWidthFail) {
  const std::vector<std::vector<uint8_t>> bad = {
      {255, 19},          // 273
      {255, 255},         // 508, overshooting by 236
      {255, 17},          // 271 and the input ends
      {},                 // nothing
      {0, 0, 0, 255, 255, 255},
  };
  for (const std::vector<uint8_t>& code : bad) {
    // Four guard bytes follow the row. Only the last code sets bits: its three 0 bytes flip the
    // value to 1, the first 255 sets 254 ones and the second runs on to 508, clipped at the row's
    // 272. The third 255 is not read.
    std::vector<uint8_t> row(SHADOW_STRIDE + 4, 0xAA);
    const uint8_t* cursor = code.data();
    EXPECT_FALSE(ShadowRowDecode(&cursor, code.data() + code.size(), SHADOW_SIDE, row.data()))
        << code.size();
    // Nothing is written past the row.
    for (unsigned i = SHADOW_STRIDE; i < row.size(); ++i) EXPECT_EQ(row[i], 0xAA);
  }
  // The first row is good at 254 + 18 = 272; the second, starting where the first ended, comes to
  // 273 and fails the image.
  const std::vector<uint8_t> twoRows = {255, 18, 255, 19};
  std::vector<uint8_t> image(2 * SHADOW_STRIDE);
  EXPECT_FALSE(ShadowRowsDecode(twoRows.data(), twoRows.size(), SHADOW_SIDE, SHADOW_STRIDE, 2,
                                image.data()));
}

TEST(TrnShadowCodec, RandomImagesRoundTrip) {
  std::mt19937 random(272);
  for (unsigned round = 0; round < 8; ++round) {
    std::vector<uint8_t> image(SHADOW_SIDE * SHADOW_STRIDE);
    // Noise of different densities and long runs.
    const unsigned mode = round % 4;
    for (unsigned r = 0; r < SHADOW_SIDE; ++r) {
      for (unsigned b = 0; b < SHADOW_STRIDE; ++b) {
        uint8_t v = uint8_t(random());
        if (mode == 1) v = (r / 16 + b / 5) % 2 ? 0xFF : 0x00;
        if (mode == 2) v = random() % 8 ? uint8_t(v == 0 ? 0 : 0xFF) : v;
        // Only rows 0 to 33 hold a bit, the last one of byte r: row 0 codes as 7, 1, 255, 10. The
        // rows after them are clear.
        if (mode == 3) v = (r == b) ? 0x01 : 0;
        image[r * SHADOW_STRIDE + b] = v;
      }
    }
    // Alternating bits starting with 1 give the longest code, one byte a bit and the leading 0:
    // 273 bytes a row.
    std::vector<uint8_t> coded(SHADOW_SIDE * (SHADOW_SIDE + 1));
    size_t count = 0;
    ASSERT_TRUE(ShadowRowsEncode(image.data(), SHADOW_SIDE, SHADOW_STRIDE, SHADOW_SIDE,
                                 coded.size(), coded.data(), &count));
    std::vector<uint8_t> back(image.size(), 0x5A);
    ASSERT_TRUE(ShadowRowsDecode(coded.data(), count, SHADOW_SIDE, SHADOW_STRIDE, SHADOW_SIDE,
                                 back.data()));
    EXPECT_EQ(back, image) << round;
  }
}

TEST(TrnShadowCodec, OutputPastTheLimitIsDropped) {
  const std::vector<uint8_t> row = Row(272, 0, true);  // 0, 255, 18
  uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  size_t count = 0;
  // Room for two of the three bytes: 0 and 255 are kept, 18 is dropped, and the count is set all
  // the same.
  EXPECT_FALSE(ShadowRowsEncode(row.data(), 272, row.size(), 1, 2, out, &count));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(out[2], 0xAA);
  uint8_t* cursor = out;
  // 600 codes as 255, 255, 92; only the first byte fits, and the cursor stops at the limit.
  ShadowRunPut(600, &cursor, out + 1);
  EXPECT_EQ(cursor, out + 1);
  EXPECT_EQ(out[0], 255);
}

}  // namespace
