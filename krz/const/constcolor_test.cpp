/*
 * Checks the colour look-ups and conversions against hand-worked numbers: fixed team and guild
 * colours, dye bytes turned into shifts or RGB, and the packed item colour. Most cases end in
 * ExpectShift, which compares a whole ConstColorShift field by field. The item colour has two
 * readings, a 16-bit set of fields and a row of dye nibbles, and the tests cover each reading and
 * the value that means no change in it. The last test feeds values outside the accepted ranges and
 * expects the matching assertion text.
 */
#include "krz/const/constcolor.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include <gtest/gtest.h>

#include "testing/testdir.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The fields come from float divisions, so each is compared within 1e-5 and not for equality. The
// label is printed on failure, which tells apart the cases of a table-driven test.
void ExpectShift(const ConstColorShift& got, const ConstColorShift& want, const char* what) {
  EXPECT_NEAR(got.brightness, want.brightness, 1e-5f) << what;
  EXPECT_NEAR(got.contrast, want.contrast, 1e-5f) << what;
  EXPECT_NEAR(got.hue, want.hue, 1e-5f) << what;
  EXPECT_NEAR(got.saturation, want.saturation, 1e-5f) << what;
  EXPECT_NEAR(got.lightness, want.lightness, 1e-5f) << what;
}

// The shift of ITEM_COLOR_NO_SHIFT: nothing changes.
const ConstColorShift kNoChange = {0.0f, 1.0f, 0.0f, 14.0f * 2.214f / 31.0f, 1.0f};

// Ids 7, 8 and 0xFFFFFFFF expect the same three values, so a large id must end on the grey entry
// and not read past the colours.
TEST(ConstColor, TeamColours) {
  const struct {
    unsigned id;
    uint32_t color, light, name;
  } cases[] = {
      {1, 0xFF0000FF, 0xFF99CCFF, 2174}, {2, 0xFFFF0000, 0xFFFF9999, 2175},
      {3, 0xFFFFFF00, 0xFFFFFF99, 2176}, {4, 0xFF00FFFF, 0xFF99FFFF, 2177},
      {5, 0xFFFF00FF, 0xFFFF99FF, 2178}, {6, 0xFF00FF00, 0xFF99FF99, 2179},
      {7, 0xFF606060, 0xFFCCCCCC, 2180}, {8, 0xFF606060, 0xFFCCCCCC, 2180},
      {0xFFFFFFFF, 0xFF606060, 0xFFCCCCCC, 2180},
  };
  for (auto& c : cases) {
    EXPECT_EQ(ConstColorGetTeamColor(c.id), c.color) << c.id;
    EXPECT_EQ(ConstColorGetTeamColor2(c.id), c.light) << c.id;
    EXPECT_EQ(ConstColorGetTeamNameId(c.id), c.name) << c.id;
  }
}

// Goes through all 256 pairs, so packing and unpacking must be exact inverses. Colour 3 with
// brightness 10 packs to 3 * 16 + 10 = 58, which is the 0x3A used below.
TEST(ConstColor, GuildColours) {
  for (unsigned id = 0; id < 16; ++id) {
    for (unsigned b = 0; b < 16; ++b) {
      uint32_t packed = ConstColorGuildPack({id, b});
      EXPECT_EQ(packed, id * 16 + b);
      ConstGuildColor back = ConstColorGuildUnpack(packed);
      EXPECT_EQ(back.colorId, id);
      EXPECT_EQ(back.brightness, b);
    }
  }
  // The placeholder records change nothing.
  ConstColorShift shift;
  ConstColorGuildGetPacked(0x3A, &shift);
  ExpectShift(shift, {0.0f, 1.0f, 0.0f, 1.0f, 1.0f}, "guild placeholder");
  ExpectShift(ConstColorGetTeamInfo(9), {0.0f, 1.0f, 0.0f, 1.0f, 1.0f}, "team placeholder");
}

TEST(ConstColor, DyeAndByteShifts) {
  // Middle values: 128 is the zero point of the first byte, 64 * 4 / 256 = 1 for the second and
  // fourth, 128 * 2 * pi / 256 = pi for the hue, and 128 * 2 / 256 = 1 for the last.
  const uint8_t dye[5] = {128, 64, 128, 64, 128};
  ExpectShift(ConstColorDyeToShift(dye), {0.0f, 1.0f, kPi, 1.0f, 1.0f}, "mid dye");
  // The ends of the byte range: the first byte is measured from 128 and divided by 255, so 0 gives
  // about -0.502, while a hue byte of 255 stays just short of a full turn.
  const uint8_t edge[5] = {0, 255, 255, 0, 0};
  ExpectShift(ConstColorDyeToShift(edge),
              {-128.0f / 255.0f, 255.0f * 4 / 256, 255.0f * 2 * kPi / 256, 0.0f, 0.0f}, "edge");
  // A grey dye: saturation 0, lightness 255 / 510 + 0.25.
  const uint8_t grey[5] = {0, 0, 77, 0, 255};
  // Lightness 0.75 times 255 is 191.25, hence 191 in each channel. The hue byte 77 must have no
  // influence while saturation is 0.
  uint8_t rgb[3];
  ConstColorDyeRgb(grey, rgb);
  EXPECT_EQ(rgb[0], 191);
  EXPECT_EQ(rgb[1], 191);
  EXPECT_EQ(rgb[2], 191);
  // Saturation saturates at b3 = 64; pure red at hue 0, lightness 0.5.
  const uint8_t red[5] = {0, 0, 0, 200, 127};
  ConstColorDyeRgb(red, rgb);
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[1], 0);
  EXPECT_EQ(rgb[2], 0);

  // The expected scales fit 1 plus the signed byte over 100: 0xF6 is -10 and gives 0.9, 0x0A is 10
  // and gives 1.1.
  ConstColorByteShift s = ConstColorShiftFromBytes(0x10, 0xF6, 0x0A);
  EXPECT_NEAR(s.hue, 16 * 0.06283186f, 1e-6f);
  EXPECT_NEAR(s.scale1, 0.9f, 1e-6f);
  EXPECT_NEAR(s.scale2, 1.1f, 1e-6f);
  // A byte with bit 0x80 counts as its signed value plus 100.
  EXPECT_NEAR(ConstColorShiftFromBytes(0xFF, 0, 0).hue, 99 * 0.06283186f, 1e-5f);
}

TEST(ConstItemColor, BitFields) {
  // 57400 is 0xE038. From the top bits down it splits into brightness 3, contrast 2, hue 0,
  // saturation 14 and lightness 0, in widths of 2, 2, 5, 5 and 2 bits. Contrast 2 gives 0.5 + 2 *
  // 0.25 = 1, and saturation 14 gives 14 * 2.214 / 31.
  ExpectShift(ConstItemColorUnpackFields(ITEM_COLOR_NO_SHIFT), kNoChange, "57400");
  ExpectShift(ConstItemColorUnpackFields(0), {-0.25f, 0.5f, 0.0f, 0.0f, 1.0f}, "all minimum");
  ExpectShift(ConstItemColorUnpackFields(0xFFFF), {0.0f, 1.25f, 2 * kPi, 2.214f, 1.3f},
              "all maximum");
  // One field at a time: contrast 1 of 3, hue 1 of 31, lightness 2 of 3.
  ExpectShift(ConstItemColorUnpackFields(1u << 12 | 1u << 7 | 2),
              {-0.25f, 0.75f, 2 * kPi / 31, 0.0f, 1.2f}, "single fields");
}

// Which packed value means no change depends on the dye flag: 0 with it, 57400 without it. Each
// value must be refused under the other reading.
TEST(ConstItemColor, Identity) {
  EXPECT_TRUE(ConstItemColorIsIdentity(0, ITEM_FLAG_DYE_BASED));
  EXPECT_FALSE(ConstItemColorIsIdentity(57400, ITEM_FLAG_DYE_BASED));
  EXPECT_TRUE(ConstItemColorIsIdentity(57400, 0));
  EXPECT_FALSE(ConstItemColorIsIdentity(0, 0));
  ConstColorShift shift;
  ConstItemColorUnpack(0, ITEM_FLAG_DYE_BASED, 3, &shift);
  ExpectShift(shift, kNoChange, "dye-based without dye");
  ConstItemColorUnpack(57400, 0, 3, &shift);
  ExpectShift(shift, kNoChange, "other item");
}

// A material's 14 dye records: dye 1 grey and light, dye 2 dark with b0 0.
struct Material {
  // The records lie back to back, so a pointer to the first one serves as the whole 70-byte block
  // that the mixing function indexes by colour.
  uint8_t dyes[14][5] = {};
  Material() {
    const uint8_t one[5] = {200, 50, 77, 0, 255};
    const uint8_t two[5] = {0, 100, 0, 0, 0};
    memcpy(dyes[1], one, 5);
    memcpy(dyes[2], two, 5);
  }
};

// Each hex digit names a dye, read from the lowest digit up; 0, 14 and 15 name none. 0x1E1
// therefore mixes dye 1 with itself just as 0x11 does, while a single dye skips the mixing and
// keeps its own hue byte 77.
TEST(ConstItemColor, MixingDyes) {
  Material m;
  // Dye 1 mixed with itself: grey 191, hue 0, saturation 0 -> b3 = round(0.1 * 255 / 4) = 6,
  // lightness 191 / 255 -> b4 = 191, and b1 raised by 10.
  const ConstColorShift mixed1 = {(200 - 128) / 255.0f, 60 * 4 / 256.0f, 0.0f, 6 * 4 / 256.0f,
                                  191 * 2 / 256.0f};
  const struct {
    uint32_t packed;
    ConstColorShift want;
    const char* what;
  } cases[] = {
      {0x1, {(200 - 128) / 255.0f, 50 * 4 / 256.0f, 77 * 2 * kPi / 256, 0.0f, 255 * 2 / 256.0f},
       "one dye taken as it is"},
      {0x1E1, mixed1, "nibble 14 skipped"},
      {0x11, mixed1, "two nibbles"},
      {0x1111, mixed1, "four nibbles"},
      // A fifth dye (b0 0) would lower b0 to 160: only the first four count.
      {0x21111, mixed1, "five nibbles"},
      {0x0E, kNoChange, "colour 14"},
      {0x0F, kNoChange, "colour 15"},
      {0xE0, kNoChange, "no dye nibble"},
      {0xFF, kNoChange, "no dye nibble"},
      {0xFE0, kNoChange, "no dye nibble"},
  };
  for (auto& c : cases) {
    ConstColorShift shift;
    ConstItemColorMixRecords(c.packed, m.dyes[0], &shift);
    ExpectShift(shift, c.want, c.what);
  }
}

// Each call uses a value just outside the accepted range, such as 16 where 0 to 15 are allowed,
// and the text must match so that the intended check is the one that fires.
TEST(ConstItemColorDeath, MixWithoutDye) {
  ConstColorShift shift;
  EXPECT_ASSERTS(ConstItemColorMix(ITEM_COLOR_IDENTITY, 0, &shift),
                 "packed != ITEM_COLOR_IDENTITY");
  EXPECT_ASSERTS(ConstColorGetTeamColor(0), "colorId");
  EXPECT_ASSERTS(ConstColorGuildUnpack(256), "packed < 256");
  EXPECT_ASSERTS(ConstColorGuildGet({16, 0}, &shift), "color.colorId < COLOR_COUNT_GUILD");
  EXPECT_ASSERTS(ConstColorGuildGet({0, 16}, &shift),
                 "color.brightness < COLOR_COUNT_GUILD_BRIGHTNESS");
}

}  // namespace
