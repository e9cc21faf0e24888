/*
 * Checks the DXT5 alpha sampler and the in-place alpha unpacking against values worked out by
 * hand. PutBlock writes a block with known endpoints and codes, which the sampler tests read back
 * at chosen coordinates. The unpack tests build their levels afresh for each kind, because
 * ImgUnpack overwrites its input, then compare the new alphas with the stretched ones and check
 * that colour bytes stay as stored. The death tests match the text of the failed assertion.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/endian.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgxform.h"
#include "testing/testdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One DXT5 block with alpha endpoints a0, a1 and every code `fill`, the code
// of pixel `at` set to `code`; colour bytes 8..15 are 0xC0 + i.
void PutBlock(uint8_t* b, uint32_t a0, uint32_t a1, unsigned fill, unsigned at, unsigned code) {
  uint64_t codes = 0;
  for (unsigned i = 0; i < 16; ++i) codes |= uint64_t(i == at ? code : fill) << (3 * i);
  // Pixel i has its code at bits 16 + 3i, so a code may cross a byte: pixel 5 takes bits 31 to 33,
  // in bytes 3 and 4.
  StoreU64(b, a0 | a1 << 8 | codes << 16);
  for (unsigned i = 8; i < 16; ++i) b[i] = uint8_t(0xC0 + i);
}

TEST(ImgSampleDxt5Alpha, Values) {
  struct Case {
    uint32_t a0, a1;
    unsigned code;
    uint32_t alpha;
  };
  // With a0 > a1 the codes from 2 up step in sevenths: code 2 of (200, 100) is (6 x 200 + 100 + 3)
  // / 7 = 186. Otherwise they step in fifths, (4 x 100 + 200 + 3) / 5 = 120, and codes 6 and 7 are
  // the constants 0 and 255.
  const Case cases[] = {
      {200, 100, 0, 200}, {200, 100, 1, 100}, {200, 100, 2, 186}, {200, 100, 7, 114},
      {100, 200, 2, 120}, {100, 200, 5, 180}, {100, 200, 6, 0},   {100, 200, 7, 255},
      {50, 50, 3, 50},    // a0 <= a1: (2 x 50 + 3 x 50 + 3) / 5
  };
  for (const Case& c : cases) {
    uint8_t block[16];
    PutBlock(block, c.a0, c.a1, 0, 5, c.code);  // pixel (1, 1)
    // u = v = 1 / 3 of a 4 x 4 level: floor(3 / 3) = 1 on both sides.
    EXPECT_EQ(ImgSampleDxt5Alpha(block, GR_FORMAT_DXT5, {4, 4}, {1 / 3.0f, 1 / 3.0f}), c.alpha)
        << c.a0 << " " << c.a1 << " " << c.code;
  }
}

TEST(ImgSampleDxt5Alpha, Addressing) {
  // 8 x 8: four blocks with endpoints (10 + block, 100 + block), every code 0.
  Bytes level(64);
  for (unsigned b = 0; b < 4; ++b) PutBlock(&level[16 * b], 10 + b, 100 + b, 0, 0, 0);
  // The top three bits of a block's byte 7 are the code of pixel 15. Setting them to 1 makes texel
  // (7, 7) alone answer a1 = 103 while the rest of block 3 still gives 13.
  level[48 + 7] = uint8_t((level[48 + 7] & 0x1F) | 1 << 5);
  EXPECT_EQ(ImgSampleDxt5Alpha(level.data(), GR_FORMAT_DXT5, {8, 8}, {0, 0}), 10u);
  EXPECT_EQ(ImgSampleDxt5Alpha(level.data(), GR_FORMAT_DXT5, {8, 8}, {1, 1}), 103u);  // a1
  EXPECT_EQ(ImgSampleDxt5Alpha(level.data(), GR_FORMAT_DXT5, {8, 8}, {1, 0}), 11u);
  EXPECT_EQ(ImgSampleDxt5Alpha(level.data(), GR_FORMAT_DXT5, {8, 8}, {0, 1}), 12u);
  // Coordinates scale by width - 1 = 7: 0.5 gives 3.5, texel 3, still in block 0, and 0.58 gives
  // 4.06, the first texel of block 1.
  EXPECT_EQ(ImgSampleDxt5Alpha(level.data(), GR_FORMAT_DXT5, {8, 8}, {0.5f, 0.5f}), 10u);  // (3, 3)
  EXPECT_EQ(ImgSampleDxt5Alpha(level.data(), GR_FORMAT_DXT5, {8, 8}, {0.58f, 0}), 11u);    // x 4
  // 2 x 8: one block across; v = 1 reads block row 1.
  EXPECT_EQ(ImgSampleDxt5Alpha(level.data(), GR_FORMAT_DXT5, {2, 8}, {0, 1}), 11u);
  // Here v is 0.4 x 7 = 2.8, row 2, so the read stays in the first block row.
  EXPECT_EQ(ImgSampleDxt5Alpha(level.data(), GR_FORMAT_DXT5, {2, 8}, {1, 0.4f}), 10u);
}

// Each call breaks one precondition and meets the other two, so the matched text shows which check
// fired.
TEST(ImgSampleDxt5AlphaDeathTest, Preconditions) {
  uint8_t block[16] = {};
  EXPECT_ASSERTS(ImgSampleDxt5Alpha(block, GR_FORMAT_DXT3, {4, 4}, {0, 0}),
                 "format == GR_FORMAT_DXT5");
  EXPECT_ASSERTS(ImgSampleDxt5Alpha(block, GR_FORMAT_DXT5, {4, 4}, {1.5f, 0}),
                 "uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1");
  EXPECT_ASSERTS(ImgSampleDxt5Alpha(block, GR_FORMAT_DXT5, {0, 4}, {0, 0}), "dims.x && dims.y");
}

TEST(ImgUnpack, Argb8888Maps) {
  const Bytes alphas = {0, 100, 127, 128, 255};
  // Kind 0 tops out at 2 x (255 - 128) = 254, while kind 1 sends 127 to 254 and saturates from 128
  // up.
  const Bytes expected[2] = {{0, 0, 0, 0, 254}, {0, 200, 254, 255, 255}};
  for (uint32_t kind = 0; kind < 2; ++kind) {
    Bytes level;
    for (size_t i = 0; i < alphas.size(); ++i)
      level.insert(level.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), alphas[i]});
    // Halving 5 x 1 gives 2 x 1: the width rounds down and the height stays at 1.
    Bytes small = {9, 8, 7, 100, 6, 5, 4, 200};  // level 1: 2 x 1
    void* const levels[2] = {level.data(), small.data()};
    ImgUnpack(levels, GR_FORMAT_ARGB8888, {5, 1}, 2, kind);
    for (size_t i = 0; i < alphas.size(); ++i) {
      EXPECT_EQ(level[4 * i + 3], expected[kind][i]) << kind << " " << i;
      EXPECT_EQ(level[4 * i], uint8_t(i));
      EXPECT_EQ(level[4 * i + 2], uint8_t(3 * i));
    }
    EXPECT_EQ(small, (Bytes{9, 8, 7, uint8_t(kind ? 200 : 0), 6, 5, 4, uint8_t(kind ? 255 : 144)}));
  }
}

TEST(ImgUnpack, Dxt5Blocks) {
  for (uint32_t kind = 0; kind < 2; ++kind) {
    Bytes level(48);
    // Block 0: byte 0 is 0 with codes that would decode to other values: untouched.
    PutBlock(&level[0], 0, 90, 2, 3, 7);
    // Block 1: one alpha everywhere, 100 (kind 1 -> 200) or 200 (kind 0 -> 144).
    uint32_t words[2];
    ImgDxtEncodeSolidAlpha(words, kind ? 100 : 200);
    StoreU32(&level[16], words[0]);
    StoreU32(&level[20], words[1]);
    for (unsigned i = 24; i < 32; ++i) level[i] = uint8_t(i);
    // Block 2: two alphas in a checker pattern, which the encoder keeps exactly.
    const uint32_t lo = kind ? 40 : 140, hi = kind ? 100 : 200;
    uint32_t checker[16];
    // Adding i / 4 shifts each row by one, which turns column stripes into a checker.
    for (unsigned i = 0; i < 16; ++i) checker[i] = ((i + i / 4) % 2 ? hi : lo) << 24;
    ImgDxtEncodeAlphaBlock(words, checker);
    StoreU32(&level[32], words[0]);
    StoreU32(&level[36], words[1]);
    const Bytes original = level;

    void* const levels[1] = {level.data()};
    ImgUnpack(levels, GR_FORMAT_DXT5, {12, 4}, 1, kind);
    EXPECT_EQ(Bytes(level.begin(), level.begin() + 16), Bytes(original.begin(), original.begin() + 16));
    uint32_t px[16] = {};
    ImgDxtDecodeAlphaBlock(px, &level[16]);
    for (uint32_t p : px) EXPECT_EQ(p >> 24, kind ? 200u : 144u);
    EXPECT_EQ(Bytes(level.begin() + 24, level.begin() + 32), Bytes(original.begin() + 24, original.begin() + 32));
    ImgDxtDecodeAlphaBlock(px, &level[32]);
    for (unsigned i = 0; i < 16; ++i) {
      const bool high = (i + i / 4) % 2;
      // Kind 1 doubles 40 and 100 to 80 and 200; kind 0 maps 140 and 200 to 24 and 144.
      EXPECT_EQ(px[i] >> 24, kind ? (high ? 200u : 80u) : (high ? 144u : 24u)) << kind << " " << i;
    }
  }
}

// The first call pairs a valid kind with a format that has no routine, the second a supported
// format with a kind past 1.
TEST(ImgUnpackDeathTest, NoRoutine) {
  Bytes level(64);
  void* const levels[1] = {level.data()};
  EXPECT_ASSERTS(ImgUnpack(levels, GR_FORMAT_RGB565, {4, 4}, 1, 1), "unpack");
  EXPECT_ASSERTS(ImgUnpack(levels, GR_FORMAT_ARGB8888, {4, 4}, 1, 2), "unpack");
}

}  // namespace
