// Whole-image transforms in place: flips, alpha unpacking and point sampling
// of DXT5 alpha, colour adjustment by an affine matrix, and bicubic resampling.
// Flips and adjustment keep compressed textures compressed: DXT blocks are
// remapped or have their endpoints recoloured without decoding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/gr/img/imgfmt.h"

// Mirrors levels 0 .. levelCount - 1 (level i with dims halved i times).
// DXTN cannot be flipped (fatal assertion).
void ImgFlip(void* const* levels, uint32_t format, ImgDims dims, unsigned levelCount,
             uint32_t horizontal, uint32_t vertical);
// The block kind a DXT format is flipped as, or -1 for DXTN and plain formats.
int ImgFlipBlockKind(uint32_t format);
