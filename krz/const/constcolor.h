// Colour rules: team colours, colour-shift values from dye records and bytes,
// and the item colours packed into item data.
//
// A colour shift recolours character and item textures with five values:
// brightness shift, contrast, hue (radians), saturation and lightness.
#pragma once

#include <cstdint>

struct ConstColorShift {
  float brightness;
  float contrast;
  float hue;
  float saturation;
  float lightness;
};

// Team colour ids 1..7 (0 is fatal: "colorId"; ids above 7 count as 7).
uint32_t ConstColorGetTeamColor(unsigned colorId);   // ARGB
uint32_t ConstColorGetTeamColor2(unsigned colorId);  // the light form
uint32_t ConstColorGetTeamNameId(unsigned colorId);  // string 2174..2180

// The team colour's colour-shift record.
ConstColorShift ConstColorGetTeamInfo(unsigned colorId);

// Guild colours: a colour id 0..15 and a brightness 0..15, packed as
// colorId * 16 + brightness.
constexpr unsigned COLOR_COUNT_GUILD = 16, COLOR_COUNT_GUILD_BRIGHTNESS = 16;
struct ConstGuildColor {
  unsigned colorId;
  unsigned brightness;
};
uint32_t ConstColorGuildPack(const ConstGuildColor& color);
ConstGuildColor ConstColorGuildUnpack(uint32_t packed);  // asserts "packed < 256"
void ConstColorGuildGet(const ConstGuildColor& color, ConstColorShift* result);
void ConstColorGuildGetPacked(uint32_t packed, ConstColorShift* result);

// A dye record is five bytes b0..b4.
constexpr unsigned CONST_DYE_RECORD_BYTES = 5;
ConstColorShift ConstColorDyeToShift(const uint8_t* dye);
// The dye's colour as red, green and blue bytes.
void ConstColorDyeRgb(const uint8_t* dye, uint8_t rgb[3]);
struct ConstColorByteShift {
  float hue;
  float scale1;
  float scale2;
};
ConstColorByteShift ConstColorShiftFromBytes(uint8_t a, uint8_t b, uint8_t c);

// --- Item colours
constexpr unsigned ITEM_COLORS = 14;
constexpr unsigned ITEM_MATERIALS = 50;
constexpr uint32_t ITEM_COLOR_IDENTITY = 0;     // no dye on a dye-based item
constexpr uint32_t ITEM_COLOR_NO_SHIFT = 57400;  // no change on other items
constexpr uint32_t ITEM_FLAG_DYE_BASED = 0x20000000;

bool ConstItemColorIsIdentity(uint32_t packed, uint32_t itemFlags);
// Computes the bit-field scales once; the look-ups also do it on first use.
void ConstItemColorSetup();
// The five bit-field values of a packed colour (items that are not dye-based).
ConstColorShift ConstItemColorUnpackFields(uint32_t packed);
// The colour shift of an item. A dye-based item with packed 0 (no dye) gets the
// shift of ITEM_COLOR_NO_SHIFT, which changes nothing.
void ConstItemColorUnpack(uint32_t packed, uint32_t itemFlags, unsigned material,
                          ConstColorShift* shift);
// Mixes the dyes of a packed value on a material; packed 0 is fatal
// ("packed != ITEM_COLOR_IDENTITY").
void ConstItemColorMix(uint32_t packed, unsigned material, ConstColorShift* shift);
// The same over a material's 14 dye records (70 bytes). Packed values from
// server data are taken with care: nibbles past the fourth dye are ignored, and
// a value naming no usable dye (14, 15, or no nibble in 1..13) gives the
// no-change shift; both are logged once.
void ConstItemColorMixRecords(uint32_t packed, const uint8_t* materialDyes,
                              ConstColorShift* shift);
