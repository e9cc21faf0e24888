#include "engine/gr/fnt/fntconv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/gr/fnt/fntcolor.h"
#include "engine/gr/img/imgfmt.h"

namespace {

uint32_t Pack(uint32_t format, uint32_t argb) {
  return ImgFmtConvertPixel(format, GR_FORMAT_ARGB8888, argb);
}

TEST(FontConvRegistry, HoldsItsSixteenRegistrations) {
  EXPECT_EQ(FontConvRegistry().Count(), 16u);
  const struct {
    uint32_t bytes, effects, count;
  } keys[] = {{1, 0, 1},    {2, 0, 1},    {4, 0, 2},    {2, 0x01, 1}, {1, 0x04, 1},
              {2, 0x04, 1}, {4, 0x04, 2}, {2, 0x08, 1}, {1, 0x10, 1}, {2, 0x10, 1},
              {4, 0x10, 2}, {2, 0x20, 1}, {2, 0x40, 1}};
  for (const auto& k : keys) {
    const CFontConverter* found = FontConvFind(k.bytes, k.effects);
    ASSERT_NE(found, nullptr) << k.bytes << "," << k.effects;
    EXPECT_EQ(found->m_bytes, k.bytes);
    EXPECT_EQ(found->m_effects, k.effects);
    // Every registration of the key, in registration order; the look-up gives the first.
    std::vector<const CFontConverter*> all;
    for (const CFontConverter* c = FontConvRegistry().Head(); c; c = FontConvRegistry().Next(c))
      if (c->m_bytes == k.bytes && c->m_effects == k.effects) all.push_back(c);
    ASSERT_EQ(all.size(), k.count);
    EXPECT_EQ(found, all.front());
  }
  EXPECT_EQ(FontConvFind(1, 0x08), nullptr);
  EXPECT_EQ(FontConvFind(4, 0x02), nullptr);
}

// A ramp whose every entry shows its own index.
std::vector<uint32_t> IndexRamp() {
  std::vector<uint32_t> ramp(FONT_RAMP_ENTRIES);
  for (uint32_t i = 0; i < ramp.size(); ++i) ramp[i] = 0xAB000000u | i;
  return ramp;
}

const uint8_t kPattern[9] = {0, 32, 0, 64, 255, 16, 0, 0, 200};

// The ramp index each texel of kPattern takes. Levels L index 256 + 256 L + c.
const struct {
  uint32_t effects;
  std::vector<uint32_t> bytes;
  uint32_t index[9];
} kConverterCases[] = {
    {0, {1, 2, 4}, {0, 32, 0, 64, 255, 16, 0, 0, 200}},
    {0x04, {1, 2, 4}, {255, 223, 255, 191, 0, 239, 255, 255, 55}},
    // max with the left neighbour; the first column keeps its own.
    {0x01, {2}, {0, 32, 32, 64, 255, 255, 0, 0, 200}},
    // up-left neighbour b: level b / 16 when b != 0.
    {0x10,
     {1, 2, 4},
     {0, 32, 0, 64, 255, 256 + 2 * 256 + 16, 0, 256 + 4 * 256 + 0, 256 + 15 * 256 + 200}},
    // down-right neighbour.
    {0x20, {2}, {4096 + 0, 256 + 256 + 32, 0, 64, 256 + 12 * 256 + 255, 16, 0, 0, 200}},
    // 3 x 3 sums inside the band: 351, 367, 303 / 351, 567, 503 / 319, 535, 471.
    {0x08,
     {2},
     {256 + 10 * 256 + 0, 256 + 11 * 256 + 32, 256 + 9 * 256 + 0, 256 + 10 * 256 + 64, 4096 + 255,
      256 + 15 * 256 + 16, 256 + 9 * 256 + 0, 4096 + 0, 256 + 14 * 256 + 200}},
    // 5 x 5 sums are all 567: Q = 47, level 567 / 192 = 2.
    {0x40, {2}, {768 + 0, 768 + 32, 768, 768 + 64, 768 + 255, 768 + 16, 768, 768, 768 + 200}},
};

// Runs the registered converter into a buffer 1 byte off alignment with a
// pitch of 5 texels and checks every texel and that the padding is untouched.
void CheckConverter(uint32_t bytes, uint32_t effects, const uint8_t* coverage, uint32_t w,
                    uint32_t h, const uint32_t* expectIndex) {
  const CFontConverter* conv = FontConvFind(bytes, effects);
  ASSERT_NE(conv, nullptr);
  std::vector<uint32_t> ramp = IndexRamp();
  const uint32_t pitch = 5;
  std::vector<uint8_t> buffer(1 + bytes * pitch * h, 0xEE);
  conv->Convert(buffer.data() + 1, pitch, coverage, w, h, ramp.data());
  EXPECT_EQ(buffer[0], 0xEE);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < pitch; ++x) {
      const uint8_t* at = buffer.data() + 1 + bytes * (y * pitch + x);
      uint32_t got = 0;
      std::memcpy(&got, at, bytes);
      if (x >= w) {
        EXPECT_EQ(got, bytes == 4   ? 0xEEEEEEEEu
                       : bytes == 2 ? 0xEEEEu
                                    : 0xEEu)
            << "padding " << x << "," << y;
        continue;
      }
      uint32_t full = 0xAB000000u | expectIndex[y * w + x];
      uint32_t want = bytes == 4 ? full : bytes == 2 ? (full & 0xFFFF) : (full & 0xFF);
      EXPECT_EQ(got, want) << "bytes " << bytes << " effects " << effects << " at " << x << ","
                           << y;
    }
}

TEST(FontConverter, EachConverterOnAPattern) {
  for (const auto& c : kConverterCases)
    for (uint32_t bytes : c.bytes) CheckConverter(bytes, c.effects, kPattern, 3, 3, c.index);
}

TEST(FontConverter, OutlineAndGlowThresholds) {
  // Centre of a 3 x 3: sums 511 and 512 reach the last level and the top row;
  // 1 keeps the plain entry and 2 takes level 0.
  const struct {
    uint8_t cov[9];
    uint32_t centre;
  } outline[] = {
      {{255, 255, 1, 0, 0, 0, 0, 0, 0}, 256 + 15 * 256},        // 511 / 32 = 15
      {{255, 255, 2, 0, 0, 0, 0, 0, 0}, 4096},                  // 512
      {{0, 0, 0, 0, 0, 0, 0, 1, 0}, 0},                         // 1
      {{0, 0, 0, 0, 0, 0, 0, 2, 0}, 256},                       // 2
      {{0, 0, 255, 0, 224, 0, 0, 0, 0}, 256 + 14 * 256 + 224},  // 479
  };
  for (const auto& o : outline) {
    std::vector<uint32_t> ramp = IndexRamp();
    uint16_t dest[9];
    FontConvFind(2, 0x08)->Convert(dest, 3, o.cov, 3, 3, ramp.data());
    EXPECT_EQ(dest[4], o.centre);
  }
  // Glow: all of a 5 x 5 at 255 gives Q >= 256; a single 11 gives Q = 0.
  std::vector<uint8_t> full(25, 255), faint(25, 0);
  faint[0] = 11;
  std::vector<uint32_t> ramp = IndexRamp();
  uint16_t dest[25];
  FontConvFind(2, 0x40)->Convert(dest, 5, full.data(), 5, 5, ramp.data());
  EXPECT_EQ(dest[12], 4096 + 255);
  EXPECT_EQ(dest[24], 256 + 11 * 256 + 255);  // corner: 9 texels inside, 2295: Q 191, level 11
  FontConvFind(2, 0x40)->Convert(dest, 5, faint.data(), 5, 5, ramp.data());
  EXPECT_EQ(dest[12], 0u);
  EXPECT_EQ(dest[0], 0xB);
}

std::vector<std::u16string> Drain(LogQueue* queue) {
  std::vector<std::u16string> out;
  int severity = 0;
  while (const wchar* text = LogQueueNext(queue, &severity)) {
    EXPECT_EQ(severity, 2);
    out.emplace_back(text);
  }
  return out;
}

TEST(FontConvert, AddressesEachLevelAndFallsBack) {
  std::vector<uint32_t> ramp = IndexRamp();
  // A 4 x 4 band with 3 levels into a 16-wide page at (4, 2).
  uint8_t band0[16], band1[4], band2[1];
  for (uint8_t i = 0; i < 16; ++i) band0[i] = uint8_t(10 + i);
  for (uint8_t i = 0; i < 4; ++i) band1[i] = uint8_t(50 + i);
  band2[0] = 90;
  const uint8_t* bandLevels[3] = {band0, band1, band2};
  std::vector<uint16_t> page0(16 * 8, 0), page1(8 * 4, 0), page2(4 * 2, 0);
  void* destLevels[3] = {page0.data(), page1.data(), page2.data()};

  LogQueue* queue = LogQueueCreate(0);
  FontConvert(destLevels, 4, 2, 16, bandLevels, 4, 4, 3, 0x82, ramp.data(), 2);
  EXPECT_TRUE(Drain(queue).empty());
  EXPECT_EQ(page0[2 * 16 + 4], 10);
  EXPECT_EQ(page0[5 * 16 + 7], 25);
  EXPECT_EQ(page0[2 * 16 + 3], 0);
  EXPECT_EQ(page1[1 * 8 + 2], 50);
  EXPECT_EQ(page1[2 * 8 + 3], 53);
  EXPECT_EQ(page2[0 * 4 + 1], 90);

  // 0x18 has no converter: logged with 0x18 and converted without effects.
  std::fill(page0.begin(), page0.end(), 0);
  FontConvert(destLevels, 4, 2, 16, bandLevels, 4, 4, 1, 0x18, ramp.data(), 2);
  EXPECT_EQ(Drain(queue),
            std::vector<std::u16string>{u"FontConvert(): No converter available for effects 0x18"});
  EXPECT_EQ(page0[2 * 16 + 4], 10);
  LogQueueDestroy(queue);
}

class FontColor : public testing::Test {
 protected:
  void SetUp() override { FontColorSetPacker(Pack); }
  void TearDown() override { FontColorPurge(1); }
};

TEST_F(FontColor, RampValues) {
  const uint8_t t01[2] = {10, 50}, t23[2] = {100, 200};
  // A = 255, R = 0x20, G = 0x40, B = 0x80.
  const uint32_t* ramp = FontColorGetRamp(GR_FORMAT_ARGB8888, 0xFF204080, t01, t23);
  EXPECT_EQ(ramp[0], 0x00102040u);  // at or below t0: alpha 0, dark colour (half)
  EXPECT_EQ(ramp[10], 0x00102040u);
  EXPECT_EQ(ramp[30], 0x7F102040u);   // 20 x 255 / 40
  EXPECT_EQ(ramp[50], 0xFF102040u);   // t1: full alpha, still dark
  EXPECT_EQ(ramp[75], 0xFF183060u);   // half way from dark to the colour
  EXPECT_EQ(ramp[100], 0xFF204080u);  // t2: the colour
  EXPECT_EQ(ramp[200], 0xFF6095EAu);  // t3: bright (R 288/3, G 448/3, B 704/3)
  EXPECT_EQ(ramp[255], 0xFF6095EAu);
  // Level 0 equals the normal row; level 15 (black coverage 240, alpha 255)
  // darkens by the texel's own alpha.
  for (uint32_t j = 0; j < 256; ++j) EXPECT_EQ(ramp[FONT_RAMP_BLENDED_BLACK + j], ramp[j]) << j;
  EXPECT_EQ(ramp[FONT_RAMP_BLENDED_BLACK + 15 * 256 + 30], 0xFF070F1Fu);
  EXPECT_EQ(ramp[FONT_RAMP_BLENDED_BLACK + 15 * 256 + 0], 0xFF000000u);

  // White stays white at the bright end; the packing routine gives the format.
  const uint32_t* white = FontColorGetRamp(GR_FORMAT_ARGB4444, 0xFFFFFFFF, t01, t23);
  EXPECT_EQ(white[255], 0xFFFFu);
  EXPECT_EQ(white[0], Pack(GR_FORMAT_ARGB4444, 0x007F7F7F));
}

TEST_F(FontColor, CacheAndPurge) {
  const uint8_t t01[2] = {0, 1}, t23[2] = {1, 2};
  const uint32_t* a = FontColorGetRamp(GR_FORMAT_ARGB8888, 0xFFFFFFFF, t01, t23);
  EXPECT_EQ(FontColorGetRamp(GR_FORMAT_ARGB8888, 0xFFFFFFFF, t01, t23), a);
  // The same byte sum (so the same hash), another key: a second ramp.
  const uint8_t u01[2] = {1, 1};
  const uint32_t* b = FontColorGetRamp(GR_FORMAT_ARGB8888, 0xFFFFFFFE, u01, t23);
  EXPECT_NE(b, a);
  EXPECT_NE(b[1], a[1]);  // alpha 255 at coverage 1 in one, 0 in the other
  EXPECT_EQ(FontColorRampCount(), 2u);
  for (uint32_t frame = 1; frame <= FONT_RAMP_MAX_AGE + 100; ++frame) {
    FontColorGetRamp(GR_FORMAT_ARGB8888, 0xFFFFFFFF, t01, t23);
    FontColorPurge(0);
    ASSERT_EQ(FontColorRampCount(), frame < FONT_RAMP_MAX_AGE ? 2u : 1u) << frame;
  }
  FontColorPurge(1);
  EXPECT_EQ(FontColorRampCount(), 0u);
}

}  // namespace
