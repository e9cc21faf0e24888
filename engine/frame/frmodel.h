// Frame content models: the flat models that frame content is made of (a
// textured rect, a piece of an art file, a nine-slice border from an art file
// and a patterned outline), and the cache of art textures opened by name.
//
// Every model lies in the plane z = 0 in UI units with vertex format 0x101
// (x, y, z, u, v as floats), one submodel, debug tag FRAME_MODEL_TAG, layer
// FRAME_MODEL_LAYER and world slot 0 set to the identity. The caller owns the
// returned model (one reference). Rects are {x0, y0, x1, y1} with y upward;
// texture v grows downward, so a rect's top edge shows the texture's top.
// Interactive thread only.
#pragma once

#include "base/rtl/math.h"
#include "engine/frame/frame.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgfmt.h"

struct HandleRec;
using HGrModel = HandleRec*;
using HGrMaterial = HandleRec*;

constexpr uint32_t FRAME_MODEL_FVF = 0x101;       // position and one texture set
constexpr uint32_t FRAME_MODEL_TAG = 0x66726D65;  // "frme", first character high
constexpr uint32_t FRAME_MODEL_LAYER = 6;
constexpr uint32_t FRAME_ART_TEXTURE_FLAGS = 48;  // single level
constexpr uint32_t FRAME_OUTLINE_TEXTURE_SIDE = 32;

// Corner sizes of a nine-slice border, in UI units.
struct FrameBorderCorners {
  float left, bottom, right, top;
};

// A rect with the material (the model takes its own reference) and texture
// coordinates uv0 at the top left and uv1 at the bottom right: four vertices
// (x0, y0, u0, v1), (x1, y0, u1, v1), (x0, y1, u0, v0), (x1, y1, u1, v0),
// indices 0, 2, 1, 1, 2, 3.
HGrModel FrModelCreateRect(const FrameRect& rect, const Vec2& uv0, const Vec2& uv1,
                           HGrMaterial material);

// A piece of the art file (dims W x H texels) at piecePos of pieceSize texels,
// half a texel inside its edges; the material is the cached art texture with
// texOp and layerValue with bits 0x180 (and 0x12) set.
HGrModel FrModelCreateArt(const FrameRect& rect, const wchar* artFile, ImgDims artDims,
                          ImgPoint piecePos, ImgDims pieceSize, uint32_t texOp,
                          uint32_t layerValue);

// A nine-slice border: 16 vertices on the grid of the rect's edges and the
// corners' inner edges (row-major from the bottom left), 54 indices. A rect
// smaller than its two corners along an axis puts both splits at the
// proportional point and shortens each corner's art. A reversed rect
// (x0 > x1 or y0 > y1) mirrors the split.
HGrModel FrModelCreateArtBorder(const FrameRect& rect, const FrameBorderCorners& corners,
                                const wchar* artFile, ImgDims artDims, uint32_t texOp,
                                uint32_t layerValue);

// An outline of the rect snapped up to whole pixels: each edge a quad one pixel
// thick inside the rect (16 vertices, 24 indices: bottom, top, left, right),
// textured with a 32 x 32 ARGB texture whose column i is argb where bit i of
// mask is set and 0 elsewhere, repeating every 32 UI units along the edge.
HGrModel FrModelCreateOutline(const FrameRect& rect, uint32_t argb, uint32_t mask);

// Empties the art cache: the next use of a name opens its file again.
void FrameReleaseArt();
// Tests: the number of art textures cached.
unsigned FrModelArtCacheCount();
