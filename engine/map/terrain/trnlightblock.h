// The light block encoder: 4 x 4 light values into one DXT5 block of a chunk's
// light map, with the 2 x 2 reduction of the block for the next level.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr unsigned LIGHT_BLOCK_BYTES = 16;

// The DXT5 index of each position (0 the block's smallest value, 7 its largest).
extern const uint8_t g_lightBlockIndex[8];

// src: 4 rows of 4 values, stride bytes apart. Writes the 16-byte block
// (bytes 0-1: 255 - min and 255 - max; bytes 2-7: pixel i's 3-bit index at bit
// 3i; bytes 8-11: colourWord; bytes 12-15: zero) and the 2 x 2 reduction (two
// bytes at outReduced, two at outReduced + stride).
void LightBlockEncode(const uint8_t* src, size_t stride, uint32_t colourWord, uint8_t* outBlock,
                      uint8_t* outReduced);
