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

// An affine colour matrix: rows for the blue, green and red results, each with
// the coefficients on blue, green and red input and an offset in units of
// 0..255. Alpha never takes part.
struct ImgAdjMatrix {
  float m[3][4];
};
void ImgAdjMatrixIdentity(ImgAdjMatrix* matrix);
// target becomes m after target.
void ImgAdjMatrixConcat(const ImgAdjMatrix* m, ImgAdjMatrix* target);
// Composes after target: contrast on the diagonal, offset
// (2 brightness + 1 - contrast) x 128 in every row.
void ImgAdjMatrixBrightnessContrast(float brightness, float contrast, ImgAdjMatrix* target);
void ImgAdjMatrixChannelBrightnessContrast(float blueBrightness, float greenBrightness,
                                           float redBrightness, float contrast,
                                           ImgAdjMatrix* target);
void ImgAdjMatrixScale(float blue, float green, float red, ImgAdjMatrix* target);
// Turns hue by angle (radians) about the grey axis, scales the distance from
// grey by saturation and the grey component by value.
void ImgAdjMatrixHueSaturation(float angle, float saturation, float value, ImgAdjMatrix* target);
// The 16.16 fixed-point form the adjusters take: each float x 65536 truncated
// toward zero, saturated to the 32-bit range.
void ImgAdjMatrixToFixed(const ImgAdjMatrix& matrix, int32_t fixed[12]);
// Applies the matrix to levels 0 .. levelCount - 1 of a colour or luminance
// image in place; DXT1 to DXT5 have only their endpoints recoloured.
void ImgAdjApply(void* const* levels, uint32_t format, ImgDims dims, unsigned levelCount,
                 const ImgAdjMatrix* matrix);

// The alpha (0..255) of the DXT5 level at uv (each 0..1): the texel at or
// below (u (width - 1), v (height - 1)), without filtering.
struct ImgUV {
  float x, y;
};
uint32_t ImgSampleDxt5Alpha(const void* bits, uint32_t format, ImgDims dims, ImgUV uv);
// Stretches one half of the alpha range over the whole range in every level of
// an ARGB 8888 or DXT5 image: kind 1 the lower half (2a, 255 from 128 up),
// kind 0 the upper half (2 (a - 128), 0 below 128).
void ImgUnpack(void* const* levels, uint32_t format, ImgDims dims, unsigned levelCount,
               uint32_t kind);

// Resamples one ARGB 8888 level (rows tightly packed) into another with a
// bicubic kernel of the given sharpness (0.5 is Catmull-Rom), colour weighted
// by alpha; the source tiles at its edges. Exact halving of power-of-two
// destinations takes a fixed-weight path. Allocates nothing.
void ImgScaleBicubic(uint32_t* dest, ImgDims destDims, const uint32_t* source, ImgDims sourceDims,
                     float sharpness);
