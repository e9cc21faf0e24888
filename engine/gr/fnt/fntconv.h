// Glyph converters: turn a band's coverage levels into page texels through a
// colour ramp and an effect. Converters register themselves by (bytes per
// texel, effect bits) in FontConvRegistry.
#pragma once

#include <cstdint>

#include "base/rtl/hash.h"

constexpr uint32_t FONT_EFFECT_EMBOLDEN = 0x01;
constexpr uint32_t FONT_EFFECT_INVERT = 0x04;
constexpr uint32_t FONT_EFFECT_OUTLINE = 0x08;
constexpr uint32_t FONT_EFFECT_SHADOW_UP_LEFT = 0x10;
constexpr uint32_t FONT_EFFECT_SHADOW_DOWN_RIGHT = 0x20;
constexpr uint32_t FONT_EFFECT_GLOW = 0x40;
// The effect bits that select a converter (0x02 and 0x80 do not).
constexpr uint32_t FONT_EFFECT_KEY_MASK = 0x7D;

class CFontConverter {
 public:
  CFontConverter(uint32_t bytes, uint32_t effects);
  virtual ~CFontConverter();
  CFontConverter(const CFontConverter&) = delete;
  CFontConverter& operator=(const CFontConverter&) = delete;

  // Writes width texels per row for height rows of coverage (width bytes per
  // row, no gaps); dest advances by pitch texels per row and may have any
  // alignment.
  virtual void Convert(void* dest, uint32_t pitch, const uint8_t* coverage, uint32_t width,
                       uint32_t height, const uint32_t* ramp) const = 0;

  uint32_t m_bytes;
  uint32_t m_effects;
  THashLink<CFontConverter> m_link;
};

constexpr uint32_t FontConvKey(uint32_t bytes, uint32_t effects) { return (effects << 2) ^ bytes; }
THash<CFontConverter>& FontConvRegistry();
// The first registered converter for the key, or null.
const CFontConverter* FontConvFind(uint32_t bytes, uint32_t effects);

// Converts each of levelCount band levels into the destination levels: level i
// goes to destLevels[i] at ((y >> i), (x >> i)) with a pitch of
// max(destWidth >> i, 1) texels. An effect combination without a converter is
// logged and converted without effects.
void FontConvert(void* const* destLevels, uint32_t x, uint32_t y, uint32_t destWidth,
                 const uint8_t* const* bandLevels, uint32_t bandWidth, uint32_t bandHeight,
                 uint32_t levelCount, uint32_t effects, const uint32_t* ramp, uint32_t bytes);
