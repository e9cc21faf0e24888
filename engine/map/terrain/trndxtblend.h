// Block routines of the low-resolution blend texture, which never leave DXT
// form: up to three DXT3 tile layers composed into one DXT1 block by their
// alpha, and four DXT1 blocks reduced to one for the smaller mip levels.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr unsigned DXT1_BLOCK_BYTES = 8;
constexpr unsigned DXT3_BLOCK_BYTES = 16;

// Three DXT3 source blocks (layer 0 at the bottom) into one DXT1 block. A layer
// is empty when its alpha half is all 0 and opaque when it is all 0xFF.
void DxtComposeLayers(const uint8_t* const sources[3], uint8_t* out);
// Blends the DXT3 blocks first .. end - 1 over the first by their alpha and
// encodes the result as one DXT1 block.
void DxtBlendLayers(const uint8_t* const* first, const uint8_t* const* end, uint8_t* out);
// Four DXT1 blocks (2 x 2, rows sourceStride blocks apart) into one.
void DxtReduce2x2(const uint8_t* source, size_t sourceStride, uint8_t* out);
