// Colour ramps: per (texel format, colour, thresholds) a table of packed
// texels for every coverage value, plain and over black of each level. Ramps
// are cached process-wide and purged when unused; everything here runs on the
// thread that draws.
#pragma once

#include <cstdint>

constexpr uint32_t FONT_RAMP_NORMAL = 0;
constexpr uint32_t FONT_RAMP_BLENDED_BLACK = 256;
constexpr uint32_t FONT_RAMP_ENTRIES = 17 * 256;
constexpr uint32_t FONT_RAMP_MAX_AGE = 6001;

// Turns (texel format, ARGB 8888 colour) into the texel value of that format.
using FontPacker = uint32_t (*)(uint32_t format, uint32_t argb);
void FontColorSetPacker(FontPacker packer);

// The ramp of the key, built with the current packing routine when not cached;
// its age restarts at 0. t01 = {t0, t1}, t23 = {t2, t3}, t0 <= t1 <= t2 <= t3,
// t2 >= 1. The result stays valid until the ramp is purged.
const uint32_t* FontColorGetRamp(uint32_t format, uint32_t argb, const uint8_t t01[2],
                                 const uint8_t t23[2]);

// all == 0: ages every ramp by one frame and frees those reaching
// FONT_RAMP_MAX_AGE; otherwise frees every ramp.
void FontColorPurge(uint32_t all);
// The number of cached ramps.
uint32_t FontColorRampCount();
