// The glyph converters, their registry and FontConvert.
#include "engine/gr/fnt/fntconv.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/gr/fnt/fntcolor.h"

// The local static is created by the first converter's constructor, whatever the order of static
// initialisation. It is complete before that converter is, so it is destroyed after it and the
// destructors can still unlink.
THash<CFontConverter>& FontConvRegistry() {
  static HASH_DECLARE(CFontConverter, m_link) s_registry;
  return s_registry;
}

CFontConverter::CFontConverter(uint32_t bytes, uint32_t effects)
    : m_bytes(bytes), m_effects(effects) {
  HashLinkInit(&m_link);
  FontConvRegistry().Add(this, FontConvKey(bytes, effects));
}
CFontConverter::~CFontConverter() { m_link.Unlink(); }

const CFontConverter* FontConvFind(uint32_t bytes, uint32_t effects) {
  const THash<CFontConverter>& registry = FontConvRegistry();
  for (const CFontConverter* c = registry.FindFirst(FontConvKey(bytes, effects)); c;
       c = registry.FindNext(c))
    if (c->m_bytes == bytes && c->m_effects == effects) return c;
  return nullptr;
}

namespace {

// Level must be 0 to 15; level 15 with c = 255 is index 4351, the last entry of the ramp.
inline uint32_t LevelEntry(const uint32_t* ramp, uint32_t level, uint32_t c) {
  return ramp[FONT_RAMP_BLENDED_BLACK + 256 * level + c];
}

// Coverage at (x, y), 0 outside the band.
inline uint32_t At(const uint8_t* coverage, uint32_t width, uint32_t height, int64_t x, int64_t y) {
  // Signed 64-bit coordinates let a neighbour left of column 0 arrive as -1 instead of wrapping to
  // a huge index.
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  return coverage[size_t(y) * width + size_t(x)];
}

// The sum of the coverage of the (2r+1) x (2r+1) texels around (x, y) inside the band.
inline uint32_t Around(const uint8_t* coverage, uint32_t width, uint32_t height, uint32_t x,
                       uint32_t y, int r) {
  // At most 9 * 255 = 2295 for r = 1 and 25 * 255 = 6375 for r = 2.
  uint32_t sum = 0;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx)
      sum += At(coverage, width, height, int64_t(x) + dx, int64_t(y) + dy);
  return sum;
}

// The texel of one coverage value under each effect.
template <uint32_t Effect>
uint32_t Texel(const uint8_t* coverage, uint32_t width, uint32_t height, uint32_t x, uint32_t y,
               const uint32_t* ramp) {
  const uint32_t c = coverage[size_t(y) * width + x];
  if constexpr (Effect == 0) {
    return ramp[c];
  } else if constexpr (Effect == FONT_EFFECT_INVERT) {
    // Empty texels take entry 255, so the background of the band is filled as well.
    return ramp[255 - c];
  } else if constexpr (Effect == FONT_EFFECT_EMBOLDEN) {
    // Takes the stronger of the texel and its left neighbour, which widens strokes one column to
    // the right: 0, 200, 0 becomes 0, 200, 200. Column 0 has no left neighbour to read.
    return ramp[x ? std::max<uint32_t>(c, coverage[size_t(y) * width + x - 1]) : c];
  } else if constexpr (Effect == FONT_EFFECT_SHADOW_UP_LEFT ||
                       Effect == FONT_EFFECT_SHADOW_DOWN_RIGHT) {
    // d points to where the shadow's coverage is read from, so with -1 a texel's shadow lands one
    // column right and one row further down the image.
    const int d = Effect == FONT_EFFECT_SHADOW_UP_LEFT ? -1 : 1;
    uint32_t b = At(coverage, width, height, int64_t(x) + d, int64_t(y) + d);
    // Coverage 1 to 15 gives level 0, whose entries equal the plain ones.
    return b ? LevelEntry(ramp, b / 16, c) : ramp[c];
  } else if constexpr (Effect == FONT_EFFECT_OUTLINE) {
    uint32_t s = Around(coverage, width, height, x, y, 1);
    // Index 4096 is the start of level 15. Sums below 512 divide by 32 into levels 0 to 15, for
    // example 400 / 32 = 12; larger sums would run past the table and are held at the last level.
    if (s >= 512) return ramp[4096 + c];
    if (s >= 2) return LevelEntry(ramp, s / 32, c);
    return ramp[c];
  } else {
    static_assert(Effect == FONT_EFFECT_GLOW);
    uint32_t s = Around(coverage, width, height, x, y, 2);
    uint32_t q = s / 12;
    // q reaches 256 at a sum of 3072, which is also where s / 192 would become 16. A sum of 1000
    // gives q = 83 and level 5.
    if (q >= 256) return ramp[4096 + c];
    if (q >= 1) return LevelEntry(ramp, s / 192, c);
    return ramp[c];
  }
}

// Texel size and effect are template parameters, so the choice between effects is made at compile
// time and not per texel.
template <uint32_t Bytes, uint32_t Effect>
class CFontConv final : public CFontConverter {
 public:
  CFontConv() : CFontConverter(Bytes, Effect) {}
  void Convert(void* dest, uint32_t pitch, const uint8_t* coverage, uint32_t width, uint32_t height,
               const uint32_t* ramp) const override {
    uint8_t* row = static_cast<uint8_t*>(dest);
    // Pitch counts texels while row is a byte pointer, hence the factor Bytes.
    for (uint32_t y = 0; y < height; ++y, row += size_t(pitch) * Bytes)
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t texel = Texel<Effect>(coverage, width, height, x, y, ramp);
        // The low bytes of the word: the page level may have any alignment.
        if constexpr (Bytes == 1) {
          row[x] = uint8_t(texel);
        } else if constexpr (Bytes == 2) {
          // Narrowed by value first, so the copy takes the low half whatever the byte order of the
          // machine.
          uint16_t value = uint16_t(texel);
          std::memcpy(row + 2 * size_t(x), &value, 2);
        } else {
          std::memcpy(row + 4 * size_t(x), &texel, 4);
        }
      }
  }
};

// The registrations, in this order; three keys twice, and a look-up finds the first.
const CFontConv<1, 0> s_plain8;
const CFontConv<2, 0> s_plain16;
const CFontConv<4, 0> s_plain32;
const CFontConv<4, 0> s_plain32Again;
// Embolden, outline, shadow down-right and glow exist for 2-byte texels only; with 1 or 4 bytes
// FontConvert falls back to the plain converter.
const CFontConv<2, FONT_EFFECT_EMBOLDEN> s_embolden16;
const CFontConv<1, FONT_EFFECT_INVERT> s_invert8;
const CFontConv<2, FONT_EFFECT_INVERT> s_invert16;
const CFontConv<4, FONT_EFFECT_INVERT> s_invert32;
const CFontConv<4, FONT_EFFECT_INVERT> s_invert32Again;
const CFontConv<2, FONT_EFFECT_OUTLINE> s_outline16;
const CFontConv<1, FONT_EFFECT_SHADOW_UP_LEFT> s_shadowUpLeft8;
const CFontConv<2, FONT_EFFECT_SHADOW_UP_LEFT> s_shadowUpLeft16;
const CFontConv<4, FONT_EFFECT_SHADOW_UP_LEFT> s_shadowUpLeft32;
const CFontConv<4, FONT_EFFECT_SHADOW_UP_LEFT> s_shadowUpLeft32Again;
const CFontConv<2, FONT_EFFECT_SHADOW_DOWN_RIGHT> s_shadowDownRight16;
const CFontConv<2, FONT_EFFECT_GLOW> s_glow16;

}  // namespace

void FontConvert(void* const* destLevels, uint32_t x, uint32_t y, uint32_t destWidth,
                 const uint8_t* const* bandLevels, uint32_t bandWidth, uint32_t bandHeight,
                 uint32_t levelCount, uint32_t effects, const uint32_t* ramp, uint32_t bytes) {
  ASSERT(destWidth >= bandWidth);
  // The whole masked value must match one registration, so combined effects such as 0x0C, invert
  // with outline, find none and are drawn plain.
  uint32_t key = effects & FONT_EFFECT_KEY_MASK;
  const CFontConverter* conv = FontConvFind(bytes, key);
  if (!conv) {
    LogMsgA(2, "FontConvert(): No converter available for effects 0x%x", key);
    conv = FontConvFind(bytes, 0);
  }
  // Plain converters exist for 1, 2 and 4 bytes; another texel size ends here.
  ASSERT(conv);
  for (uint32_t i = 0; i < levelCount; ++i) {
    // Position and pitch halve with each level. For destWidth 256, x = 0, y = 240 and 2 bytes,
    // level 2 has pitch 64 and starts at byte 2 * (60 * 64) = 7680.
    uint32_t pitch = std::max(destWidth >> i, 1u);
    uint8_t* dest =
        static_cast<uint8_t*>(destLevels[i]) + size_t(bytes) * (size_t(y >> i) * pitch + (x >> i));
    // The band sizes are held at 1 in the same way as CFontBand's levels, so a narrow band still
    // yields a texel at deep levels.
    conv->Convert(dest, pitch, bandLevels[i], std::max(bandWidth >> i, 1u),
                  std::max(bandHeight >> i, 1u), ramp);
  }
}
