/*
 * Turns compact colour codes into the five-value colour shift, and team colour ids into ARGB
 * values and name ids. Team and guild shifts come from float records in compiled-in tables. An
 * item colour takes one of two paths, chosen by its dye-based flag: either five bit fields are
 * scaled into ranges, or the value's nibbles name dyes that are averaged as RGB and written back
 * as a new dye record. That record goes through the same conversion as a single dye, so both end
 * in the same scale.
 */
#include "krz/const/constcolor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "base/services/tokentable.h"
#include "krz/const/constdata.h"

namespace {

constexpr uint32_t s_teamColor[7] = {0xFF0000FF, 0xFFFF0000, 0xFFFFFF00, 0xFF00FFFF,
                                     0xFFFF00FF, 0xFF00FF00, 0xFF606060};
constexpr uint32_t s_teamColor2[7] = {0xFF99CCFF, 0xFFFF9999, 0xFFFFFF99, 0xFF99FFFF,
                                      0xFFFF99FF, 0xFF99FF99, 0xFFCCCCCC};

// Maps ids 1..7 to 0..6 and larger ids to 6, the last entry of the seven-entry team tables. Id 0
// would wrap round to a huge index, hence the assertion.
unsigned TeamIndex(unsigned colorId) {
  ASSERT(colorId);
  return std::min(colorId, 7u) - 1;
}

constexpr float kPi = std::numbers::pi_v<float>;

// Bit fields of a packed item colour: bits, shift, min, max.
struct Field {
  unsigned bits;
  unsigned shift;
  float min;
  float max;
};
// The order matches the members of ConstColorShift, and the fields fill 16 bits without overlap.
// ITEM_COLOR_NO_SHIFT, 57400, splits into 3, 2, 0, 14, 0, which gives brightness 0, contrast 1,
// hue 0, saturation about 1 and lightness 1.
constexpr Field s_fields[5] = {
    {2, 14, -0.25f, 0.0f},      // brightness shift
    {2, 12, 0.5f, 1.25f},       // contrast
    {5, 7, 0.0f, 2.0f * kPi},   // hue
    {5, 2, 0.0f, 2.214f},       // saturation
    {2, 0, 1.0f, 1.3f},         // lightness
};

struct Scales {
  float scale[5];
  Scales() {
    // Dividing by the largest field value, not by the number of steps, lets a field of all ones
    // reach max: contrast moves by 0.75 / 3 = 0.25.
    for (unsigned i = 0; i < 5; ++i)
      scale[i] = (s_fields[i].max - s_fields[i].min) / float((1u << s_fields[i].bits) - 1);
  }
};
const Scales& GetScales() {
  static const Scales s_scales;
  return s_scales;
}

// Clamps before narrowing, since 256 would otherwise become 0.
uint8_t RoundByte(float v) { return uint8_t(std::clamp(std::lround(v), 0l, 255l)); }

ConstColorShift ShiftAt(const uint8_t* record) {
  float v[5];
  for (unsigned i = 0; i < 5; ++i) {
    uint32_t bits = LoadU32(record + 4 * i);
    // Copying the bits reads them as a float without breaking the aliasing rules.
    memcpy(&v[i], &bits, 4);
  }
  return {v[0], v[1], v[2], v[3], v[4]};
}

float FloatAt(const uint8_t* p) {
  uint32_t bits = LoadU32(p);
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

}  // namespace

extern const uint8_t g_constData_teaminfo[7 * 20];
extern const uint8_t g_constData_guildcolor[16 * 20];
extern const uint8_t g_constData_guildlightness[16 * 4];
extern const uint8_t g_constData_guildbrightness[16 * 8];

ConstColorShift ConstColorGetTeamInfo(unsigned colorId) {
  return ShiftAt(g_constData_teaminfo + 20 * TeamIndex(colorId));
}

uint32_t ConstColorGuildPack(const ConstGuildColor& color) {
  // Nothing is checked here: a brightness above 15 would spill into the colour id. Id 5 with
  // brightness 3 packs to 83.
  return color.colorId * 16 + color.brightness;
}

ConstGuildColor ConstColorGuildUnpack(uint32_t packed) {
  ASSERT(packed < 256);
  return {packed >> 4, packed & 15};
}

void ConstColorGuildGet(const ConstGuildColor& color, ConstColorShift* result) {
  ASSERT(color.colorId < COLOR_COUNT_GUILD);
  ASSERT(color.brightness < COLOR_COUNT_GUILD_BRIGHTNESS);
  ASSERT(result);
  ConstColorShift base = ShiftAt(g_constData_guildcolor + 20 * color.colorId);
  float lo = FloatAt(g_constData_guildbrightness + 8 * color.colorId);
  float hi = FloatAt(g_constData_guildbrightness + 8 * color.colorId + 4);
  // Brightness steps 0..15 run from the colour's own low bound to its high one. The brightness and
  // lightness in the base record are not used; both come from separate tables.
  result->brightness = lo + (float(color.brightness) / 15.0f) * (hi - lo);
  result->contrast = base.contrast;
  result->hue = base.hue;
  result->saturation = base.saturation;
  result->lightness = FloatAt(g_constData_guildlightness + 4 * color.colorId);
}

void ConstColorGuildGetPacked(uint32_t packed, ConstColorShift* result) {
  ConstColorGuildGet(ConstColorGuildUnpack(packed), result);
}

uint32_t ConstColorGetTeamColor(unsigned colorId) { return s_teamColor[TeamIndex(colorId)]; }
uint32_t ConstColorGetTeamColor2(unsigned colorId) { return s_teamColor2[TeamIndex(colorId)]; }
uint32_t ConstColorGetTeamNameId(unsigned colorId) { return 2174 + TeamIndex(colorId); }

// The neutral record is 128, 64, 0, 64, 128: it gives brightness 0, contrast 1, hue 0, saturation
// 1 and lightness 1.
ConstColorShift ConstColorDyeToShift(const uint8_t* dye) {
  return {(float(dye[0]) - 128.0f) / 255.0f, float(dye[1]) * 4.0f / 256.0f,
          float(dye[2]) * 2.0f * kPi / 256.0f, float(dye[3]) * 4.0f / 256.0f,
          float(dye[4]) * 2.0f / 256.0f};
}

void ConstColorDyeRgb(const uint8_t* dye, uint8_t rgb[3]) {
  // Only the last three bytes shape the RGB colour. Saturation is full from byte 64 up, and
  // lightness is squeezed into 0.25..0.75, so no dye comes out black or white.
  float h = float(dye[2]) / 255.0f;
  float s = std::min(float(dye[3]) / 64.0f, 1.0f);
  float l = float(dye[4]) / 510.0f + 0.25f;
  float r, g, b;
  ColorHslToRgb(h, s, l, &r, &g, &b);
  rgb[0] = RoundByte(r * 255.0f);
  rgb[1] = RoundByte(g * 255.0f);
  rgb[2] = RoundByte(b * 255.0f);
}

ConstColorByteShift ConstColorShiftFromBytes(uint8_t a, uint8_t b, uint8_t c) {
  // The hue counts hundredths of a turn, and a negative byte is moved up by one turn: 0xFF is -1,
  // becomes 99 and gives about 6.22 radians. The other two bytes are signed percentages around 1,
  // so 25 gives 1.25.
  int hue = int(int8_t(a)) + ((a & 0x80) ? 100 : 0);
  return {float(hue) * 0.06283186f, 1.0f + float(int8_t(b)) * 0.01f,
          1.0f + float(int8_t(c)) * 0.01f};
}

bool ConstItemColorIsIdentity(uint32_t packed, uint32_t itemFlags) {
  // The neutral value depends on the flag: 0 as bit fields would mean brightness -0.25, contrast
  // 0.5 and saturation 0.
  return packed == ((itemFlags & ITEM_FLAG_DYE_BASED) ? ITEM_COLOR_IDENTITY : ITEM_COLOR_NO_SHIFT);
}

void ConstItemColorSetup() { GetScales(); }

ConstColorShift ConstItemColorUnpackFields(uint32_t packed) {
  const Scales& scales = GetScales();
  float values[5];
  for (unsigned i = 0; i < 5; ++i) {
    // Bits above the lowest 16 belong to no field and are ignored.
    uint32_t field = (packed >> s_fields[i].shift) & ((1u << s_fields[i].bits) - 1);
    values[i] = float(field) * scales.scale[i] + s_fields[i].min;
  }
  return {values[0], values[1], values[2], values[3], values[4]};
}

void ConstItemColorMixRecords(uint32_t packed, const uint8_t* materialDyes,
                              ConstColorShift* shift) {
  ASSERT(packed != ITEM_COLOR_IDENTITY);
  ASSERT(shift);
  // A value below 16 is a single dye whose record is used as it stands, without the averaging and
  // adjustments below. 0x50 also names just dye 5 but takes the mixing path.
  if (packed < 16) {
    if (packed >= ITEM_COLORS) {
      LOG_MSG_ONCE_A(1, "Item colour %u names no dye; shown unchanged", packed);
      *shift = ConstItemColorUnpackFields(ITEM_COLOR_NO_SHIFT);
      return;
    }
    *shift = ConstColorDyeToShift(materialDyes + packed * CONST_DYE_RECORD_BYTES);
    return;
  }
  ColorRgb8 colors[4];
  unsigned colorCount = 0;
  unsigned sum0 = 0, sum1 = 0;
  for (uint32_t rest = packed; rest; rest >>= 4) {
    unsigned nibble = rest & 0xF;
    // Empty and unusable nibbles are skipped before the limit is tested, so only a fifth usable
    // dye ends the loop. A repeated nibble counts each time, which weights the mean: 0x223 is two
    // parts dye 2 and one part dye 3.
    if (nibble == 0 || nibble >= ITEM_COLORS) continue;
    if (colorCount == 4) {
      LOG_MSG_ONCE_A(1, "Item colour 0x%x holds more than four dyes; the first four count",
                     packed);
      break;
    }
    const uint8_t* dye = materialDyes + nibble * CONST_DYE_RECORD_BYTES;
    sum0 += dye[0];
    sum1 += dye[1];
    uint8_t rgb[3];
    ConstColorDyeRgb(dye, rgb);
    colors[colorCount++] = {rgb[0], rgb[1], rgb[2]};
  }
  if (!colorCount) {
    LOG_MSG_ONCE_A(1, "Item colour 0x%x names no dye; shown unchanged", packed);
    *shift = ConstItemColorUnpackFields(ITEM_COLOR_NO_SHIFT);
    return;
  }
  ColorRgb8 mean;
  ColorAverage(colorCount, colors, &mean);
  float h, s, l;
  ColorRgbToHsl(float(mean.r) / 255.0f, float(mean.g) / 255.0f, float(mean.b) / 255.0f, &h, &s,
                &l);
  // Builds a dye record from the mean. The first two bytes are whole-number averages, with 10
  // added to contrast (about 0.16 after conversion). Saturation is raised by 0.1 and scaled so
  // that 1 becomes byte 70, or about 1.09 as a shift.
  uint8_t record[CONST_DYE_RECORD_BYTES] = {
      uint8_t(sum0 / colorCount),
      uint8_t(std::min(10u + sum1 / colorCount, 255u)),
      RoundByte(h * 255.0f),
      RoundByte((s + 0.1f) * 255.0f / 4.0f),
      RoundByte(l * 255.0f),
  };
  *shift = ConstColorDyeToShift(record);
}

void ConstItemColorMix(uint32_t packed, unsigned material, ConstColorShift* shift) {
  ASSERT(packed != ITEM_COLOR_IDENTITY);
  // A material outside the table falls back to material 1.
  if (material >= ITEM_MATERIALS) material = 1;
  // The mixer steps from this pointer by dye number, so it must be the start of the material's run
  // of records.
  ConstItemColorMixRecords(packed, ConstItemGetDyeRecord(0, material), shift);
}

void ConstItemColorUnpack(uint32_t packed, uint32_t itemFlags, unsigned material,
                          ConstColorShift* shift) {
  ASSERT(shift);
  // The no-dye value must be caught before the mixer, which asserts on it.
  if (!(itemFlags & ITEM_FLAG_DYE_BASED)) {
    *shift = ConstItemColorUnpackFields(packed);
  } else if (packed == ITEM_COLOR_IDENTITY) {
    *shift = ConstItemColorUnpackFields(ITEM_COLOR_NO_SHIFT);
  } else {
    ConstItemColorMix(packed, material, shift);
  }
}
