#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/rtl/endian.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgxform.h"
#include "testing/testdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Apply1(Bytes& level, uint32_t format, ImgDims dims, const ImgAdjMatrix& m) {
  void* const levels[1] = {level.data()};
  ImgAdjApply(levels, format, dims, 1, &m);
}
ImgAdjMatrix Identity() {
  ImgAdjMatrix m;
  ImgAdjMatrixIdentity(&m);
  return m;
}
// Blue and red results exchange.
const ImgAdjMatrix kSwapRedBlue = {{{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}}};
uint32_t SwapRedBlue(uint32_t argb) {
  return (argb & 0xff00ff00u) | (argb & 0xff) << 16 | ((argb >> 16) & 0xff);
}
std::vector<uint32_t> Decode(const Bytes& level, uint32_t format, ImgDims dims) {
  std::vector<uint32_t> out(size_t(dims.x) * dims.y);
  void* const dest[1] = {out.data()};
  const void* const source[1] = {level.data()};
  ImgBlt(dest, nullptr, GR_FORMAT_ARGB8888, nullptr, source, nullptr, format, nullptr, dims, 1, 0,
         nullptr);
  return out;
}

// Every value of the 8- and 16-bit plain formats survives the identity
// (widening and narrowing give back every 4-, 5- and 6-bit field).
TEST(ImgAdj, IdentityKeepsEveryPlainValue) {
  struct Case {
    uint32_t format;
    unsigned bytes;
    uint32_t count;  // values tried: 0 .. count - 1
  };
  const Case cases[] = {
      {GR_FORMAT_ARGB4444, 2, 65536}, {GR_FORMAT_ARGB1555, 2, 65536},
      {GR_FORMAT_RGB565, 2, 65536},   {GR_FORMAT_RGB555, 2, 32768},  // bit 15 is written 0
      {GR_FORMAT_AL88, 2, 65536},     {GR_FORMAT_AL44, 1, 256},
      {GR_FORMAT_AL8, 1, 256},        {GR_FORMAT_L8, 1, 256},
  };
  for (const Case& c : cases) {
    Bytes level(size_t(c.count) * c.bytes);
    for (uint32_t v = 0; v < c.count; ++v)
      for (unsigned k = 0; k < c.bytes; ++k) level[size_t(v) * c.bytes + k] = uint8_t(v >> (8 * k));
    const Bytes before = level;
    Apply1(level, c.format, {c.count, 1}, Identity());
    EXPECT_EQ(level, before) << c.format;
  }
  std::mt19937 rng(1);
  for (uint32_t format : {GR_FORMAT_RGB888, GR_FORMAT_ARGB8888, GR_FORMAT_XRGB8888, GR_FORMAT_DXT1}) {
    Bytes level(ImgCalcFormatLevelSize(format, {64, 64}, 0));
    for (uint8_t& b : level) b = uint8_t(rng());
    const Bytes before = level;
    Apply1(level, format, {64, 64}, Identity());
    EXPECT_EQ(level, before) << format;
  }
}

// DXT2 to DXT5 come back in four-colour order: a smaller first endpoint
// swaps with the indices XORed with 1, equal endpoints get index 0.
TEST(ImgAdj, IdentityPutsDxt2To5InFourColourOrder) {
  for (uint32_t format : {GR_FORMAT_DXT2, GR_FORMAT_DXT3, GR_FORMAT_DXT4, GR_FORMAT_DXT5}) {
    Bytes level = {1, 2, 3, 4, 5, 6, 7, 8, 0x34, 0x12, 0x78, 0x56, 0xE4, 0x1B, 0x00, 0xFF,
                   1, 2, 3, 4, 5, 6, 7, 8, 0x78, 0x56, 0x34, 0x12, 0xE4, 0x1B, 0x00, 0xFF,
                   1, 2, 3, 4, 5, 6, 7, 8, 0x34, 0x12, 0x34, 0x12, 0xE4, 0x1B, 0x00, 0xFF};
    Apply1(level, format, {12, 4}, Identity());
    const Bytes expected = {
        1, 2, 3, 4, 5, 6, 7, 8, 0x78, 0x56, 0x34, 0x12, 0xB1, 0x4E, 0x55, 0xAA,
        1, 2, 3, 4, 5, 6, 7, 8, 0x78, 0x56, 0x34, 0x12, 0xE4, 0x1B, 0x00, 0xFF,
        1, 2, 3, 4, 5, 6, 7, 8, 0x34, 0x12, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(level, expected) << format;
  }
}

TEST(ImgAdj, BrightnessContrastAndHue) {
  const Bytes pixels = {10, 127, 200, 77, 255, 0, 30, 0, 90, 60, 30, 255};
  {
    ImgAdjMatrix m = Identity();
    ImgAdjMatrixBrightnessContrast(0.5f, 1, &m);
    Bytes level = pixels;
    Apply1(level, GR_FORMAT_ARGB8888, {3, 1}, m);
    EXPECT_EQ(level, (Bytes{138, 255, 255, 77, 255, 128, 158, 0, 218, 188, 158, 255}));
  }
  {
    ImgAdjMatrix m = Identity();
    ImgAdjMatrixBrightnessContrast(0, 0, &m);
    Bytes level = pixels;
    Apply1(level, GR_FORMAT_ARGB8888, {3, 1}, m);
    EXPECT_EQ(level, (Bytes{128, 128, 128, 77, 128, 128, 128, 0, 128, 128, 128, 255}));
  }
  {
    ImgAdjMatrix m = Identity();
    ImgAdjMatrixHueSaturation(0, 0, 1, &m);
    Bytes level = pixels;
    Apply1(level, GR_FORMAT_ARGB8888, {3, 1}, m);
    for (unsigned p = 0; p < 3; ++p) {
      const int mean = (pixels[4 * p] + pixels[4 * p + 1] + pixels[4 * p + 2]) / 3;
      for (unsigned k = 0; k < 3; ++k) EXPECT_NEAR(level[4 * p + k], mean, 1) << p << k;
      EXPECT_EQ(level[4 * p + 3], pixels[4 * p + 3]);
    }
  }
  {
    // A half turn of hue with full saturation is not the identity, and two
    // half turns compose back to (nearly) it.
    ImgAdjMatrix m = Identity();
    ImgAdjMatrixHueSaturation(3.14159265f, 1, 1, &m);
    ImgAdjMatrixHueSaturation(3.14159265f, 1, 1, &m);
    for (unsigned i = 0; i < 3; ++i)
      for (unsigned j = 0; j < 4; ++j) EXPECT_NEAR(m.m[i][j], i == j ? 1 : 0, 1e-4) << i << j;
  }
}

TEST(ImgAdj, MatrixComposition) {
  ImgAdjMatrix m = Identity();
  ImgAdjMatrixScale(2, 3, 4, &m);
  ImgAdjMatrixChannelBrightnessContrast(0.5f, 0, -0.5f, 1, &m);
  // Scale first, then the offsets 128, 0, -128.
  const ImgAdjMatrix expected = {{{2, 0, 0, 128}, {0, 3, 0, 0}, {0, 0, 4, -128}}};
  for (unsigned i = 0; i < 3; ++i)
    for (unsigned j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(m.m[i][j], expected.m[i][j]);
  // Offsets go through the later matrix: an offset of 10 then a scale of 2 is 20.
  ImgAdjMatrix t = {{{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  ImgAdjMatrixScale(2, 1, 1, &t);
  EXPECT_FLOAT_EQ(t.m[0][3], 20);
}

// Recolouring that exchanges red and blue: every DXT1 block decodes to the
// exchanged colours of the original, whichever way its endpoints end up, so
// three-colour blocks keep their transparent pixels and four-colour blocks
// stay opaque.
TEST(ImgAdj, Dxt1BlocksKeepTheirMode) {
  std::mt19937 rng(6);
  Bytes level(ImgCalcFormatLevelSize(GR_FORMAT_DXT1, {64, 64}, 0));
  for (uint8_t& b : level) b = uint8_t(rng());
  // Hand-made: four-colour red over blue, three-colour blue under red with
  // every index 3 (transparent), and an equal (three-colour) pair.
  const Bytes hand = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4,
                      0x1F, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xE4,
                      0x1F, 0x00, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
  std::memcpy(level.data(), hand.data(), hand.size());
  const auto before = Decode(level, GR_FORMAT_DXT1, {64, 64});
  Apply1(level, GR_FORMAT_DXT1, {64, 64}, kSwapRedBlue);
  const auto after = Decode(level, GR_FORMAT_DXT1, {64, 64});
  for (size_t i = 0; i < before.size(); ++i)
    ASSERT_EQ(after[i], SwapRedBlue(before[i])) << i;
  // The four-colour block swapped back (indices XOR 1), the three-colour one
  // exchanged indices 0 and 1 only.
  EXPECT_EQ(Bytes(level.begin(), level.begin() + 16),
            (Bytes{0x00, 0xF8, 0x1F, 0x00, 0xB1, 0xB1, 0xB1, 0xB1,
                   0x1F, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xE1}));
  EXPECT_EQ(after[4 * 16 * 0 + 4] >> 24, 0u);  // block 1, pixel (0, 0): still transparent
}

// DXT2 to DXT5 blocks in four-colour order decode to the exchanged colours.
TEST(ImgAdj, Dxt2To5EndpointsFollowTheMatrix) {
  std::mt19937 rng(7);
  for (uint32_t format : {GR_FORMAT_DXT3, GR_FORMAT_DXT5}) {
    Bytes level(ImgCalcFormatLevelSize(format, {32, 32}, 0));
    for (uint8_t& b : level) b = uint8_t(rng());
    for (size_t off = 0; off < level.size(); off += 16)
      if (LoadU16(&level[off + 8]) <= LoadU16(&level[off + 10])) {
        level[off + 9] |= 0x80;
        level[off + 11] &= 0x7f;
      }
    const auto before = Decode(level, format, {32, 32});
    Apply1(level, format, {32, 32}, kSwapRedBlue);
    const auto after = Decode(level, format, {32, 32});
    for (size_t i = 0; i < before.size(); ++i)
      ASSERT_EQ(after[i], SwapRedBlue(before[i])) << format << " " << i;
  }
}

TEST(ImgAdj, LuminanceFormats) {
  ImgAdjMatrix m = Identity();
  ImgAdjMatrixScale(0, 1, 0, &m);  // only green survives: 46649 / 65536 of the luminance
  Bytes al8 = {0, 100, 200, 255};
  Apply1(al8, GR_FORMAT_AL8, {4, 1}, m);
  EXPECT_EQ(al8, (Bytes{0, 71, 142, 181}));
  EXPECT_EQ(Decode(al8, GR_FORMAT_AL8, {4, 1})[2] >> 24, 142u);  // its alpha changed too
  Bytes al88 = {200, 33};
  Apply1(al88, GR_FORMAT_AL88, {1, 1}, m);
  EXPECT_EQ(al88, (Bytes{142, 33}));
  Bytes al44 = {0x5F};  // alpha 5, luminance 15 (255) -> 181 -> nibble 11
  Apply1(al44, GR_FORMAT_AL44, {1, 1}, m);
  EXPECT_EQ(al44, (Bytes{0x5B}));
}

// Large factors clamp and never wrap, for coefficients whose 16.16 form
// overflows 32 bits and for rows whose sum would.
TEST(ImgAdj, LargeFactorsClamp) {
  const float factors[] = {1000, 40000, 1e9f, -1000, -1e9f};
  for (float f : factors) {
    ImgAdjMatrix m = {{{f, f, f, 0}, {f, f, f, 0}, {f, f, f, 0}}};
    Bytes level = {255, 255, 255, 9, 1, 1, 1, 9, 0, 0, 0, 9};
    Apply1(level, GR_FORMAT_ARGB8888, {3, 1}, m);
    const uint8_t v = f > 0 ? 255 : 0;
    EXPECT_EQ(level, (Bytes{v, v, v, 9, v, v, v, 9, 0, 0, 0, 9})) << f;
  }
}

// DXTL blocks are decoded, recoloured and encoded again.
TEST(ImgAdj, DxtlGoesThroughPixels) {
  std::vector<uint32_t> px(16, 0xff204080u);
  Bytes level(16);
  {
    void* const dest[1] = {level.data()};
    const void* const source[1] = {px.data()};
    ImgBlt(dest, nullptr, GR_FORMAT_DXTL, nullptr, source, nullptr, GR_FORMAT_ARGB8888, nullptr,
           {4, 4}, 1, 0, nullptr);
  }
  const auto before = Decode(level, GR_FORMAT_DXTL, {4, 4});
  Apply1(level, GR_FORMAT_DXTL, {4, 4}, kSwapRedBlue);
  const auto after = Decode(level, GR_FORMAT_DXTL, {4, 4});
  for (unsigned i = 0; i < 16; ++i)
    for (unsigned k = 0; k < 24; k += 8) {
      const int want = int((SwapRedBlue(before[i]) >> k) & 0xff), got = int((after[i] >> k) & 0xff);
      EXPECT_NEAR(got, want, 4) << i << " " << k;
    }
}

TEST(ImgAdj, Levels) {
  Bytes a = {10, 20, 30, 40, 50, 60, 70, 80}, b = {1, 2, 3, 4};
  void* const levels[2] = {a.data(), b.data()};
  ImgAdjMatrix m = kSwapRedBlue;
  ImgAdjApply(levels, GR_FORMAT_ARGB8888, {2, 1}, 2, &m);
  EXPECT_EQ(a, (Bytes{30, 20, 10, 40, 70, 60, 50, 80}));
  EXPECT_EQ(b, (Bytes{3, 2, 1, 4}));
}

TEST(ImgAdjDeathTest, FormatsWithoutColourAssert) {
  Bytes level(64);
  const ImgAdjMatrix m = Identity();
  const char* kNoColour = "ImgFmtClassify(format) & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE)";
  EXPECT_ASSERTS(Apply1(level, GR_FORMAT_A8, {4, 4}, m), kNoColour);
  EXPECT_ASSERTS(Apply1(level, GR_FORMAT_DXTA, {4, 4}, m), kNoColour);
  EXPECT_ASSERTS(Apply1(level, GR_FORMAT_DXTN, {4, 4}, m), kNoColour);
  EXPECT_ASSERTS(Apply1(level, GR_FORMAT_R32F, {4, 4}, m), "adj");
  EXPECT_ASSERTS(Apply1(level, GR_FORMAT_P8, {4, 4}, m), "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
}

}  // namespace
