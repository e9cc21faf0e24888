// Inverse palettes: for each RGB 565 colour the index of the nearest opaque
// palette entry, used to write P 8 pixels. 65,537 bytes: entries 0..65535 by
// RGB 565 code, entry 65536 the index for transparent pixels (the first entry
// with the smallest alpha).
#pragma once

#include <cstdint>

constexpr uint32_t IMG_INVERSE_BYTES = 65537;
constexpr uint32_t IMG_INVERSE_TRANSPARENT = 65536;

// palette: 256 ARGB 8888 words. Entries with alpha 128 or more are the
// candidates; with none, every colour byte takes the transparent index.
uint8_t* ImgPalCreateInverse(const uint32_t* palette);
void ImgPalFreeInverse(uint8_t* inverse);
// True when any of the 256 entries has an alpha other than 255.
bool ImgPalHasAlpha(const uint32_t* palette);
