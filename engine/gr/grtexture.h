// The textures' side of the driver's callback table, of the flush and of the
// device's end of frame, and the creation of 2-D textures.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgxform.h"

struct HandleRec;
using HGrTexture = HandleRec*;
class CGrTextureRef;

// Once per frame, in this order: a new modification budget, then (after the
// material files' polling) the 2-D textures' file loads and modification queue,
// then the cube textures' file loads.
void GrTextureFrameBegin();
void GrTextureFrameUpkeep();
void GrTextureCubeFrameUpkeep();
// At each flush: the changed regions go to the id module's region notice.
void GrTextureFlushRegions();

// Creation (interactive thread). Flags are those of grtex2d.h.
// From bits: both sides at least 4 and powers of two, a format that is not
// paletted; with GR_TEXTURE_TRANSFER_OWNERSHIP a proper image block is taken
// over (any other block is freed).
HGrTexture GrTextureCreate(void* const* bits, uint32_t format, ImgDims dims, unsigned levels,
                           uint32_t flags);
// The same without a handle: the handle object with one reference.
CGrTextureRef* IGrTextureCreate(void* const* bits, uint32_t format, ImgDims dims,
                                unsigned levels, uint32_t flags);
// A changeable texture without pixels, ready at once.
HGrTexture GrTextureCreateBlank(uint32_t format, ImgDims dims, unsigned levels, uint32_t flags);
// A one-level render target: ARGB 8888 with alpha, else XRGB 8888.
HGrTexture GrTextureCreateRenderTarget(ImgDims dims, bool alpha);
// The same with a format; variant adds the driver's render-target flag 0x200.
HGrTexture GrTextureCreateRenderTargetFormat(ImgDims dims, uint32_t format, bool variant);
void GrTextureSetRenderTargetSize(HGrTexture texture, ImgDims dims, uint32_t format);

// Changes of a changeable texture (GR_TEXTURE_ENABLE_MODIFICATION). Each
// first gives the handle object its own data, then runs at once when its
// textures are ready, nothing is queued on them and the frame's budget allows;
// otherwise it is queued and applied in order, per frame within the budget.
// A blit copies sourceRect (exclusive far corner, clamped to the source level)
// of the source's level `level` to destPoint, over the levels both have;
// bltFlags are the image library's (bit 0x1 costs a budget unit).
void GrTextureBlt(HGrTexture dest, ImgPoint destPoint, HGrTexture source,
                  const ImgRect& sourceRect, unsigned level, uint32_t bltFlags);
void GrTextureBltWhole(HGrTexture dest, ImgPoint destPoint, HGrTexture source,
                       uint32_t bltFlags);
// A colour matrix over every level: offset and scale, then hue (radians) and
// two scales; (0, 1, 0, 1, 1) changes nothing.
void GrTextureAdjustColor(HGrTexture texture, float offset, float scale, float hue, float scale2,
                          float scale3);
// Removes the top mip level (never the last); notify rebuilds the driver's copy.
void GrTextureRemoveLevel(HGrTexture texture, bool notify);
// The image library's in-place alpha unpack of every level.
void GrTextureUnpack(HGrTexture texture, uint32_t kind);
// The per-frame budget of queued changes: 60 units when on (at start),
// unlimited when off.
void GrTextureSetModificationLimit(bool on);
bool GrTextureGetModificationLimit();
// Waits for the texture (its file and its changes), then samples the alpha
// (0..255) of the level (clamped to the last) at the point (each 0..1). A
// texture without pixels shows the transparent placeholder: 0.
uint32_t GrTextureSampleAlpha(HGrTexture texture, ImgUV point, unsigned level);

// Callback slots 30 to 37.
void IGrTextureReleaseBits(uint32_t textureId);
void DdiTextureBlt(uint32_t textureId, void* destBits, uint32_t destFormat, uint32_t destPitch,
                   uint32_t level);
void DdiTextureBltRect(uint32_t textureId, void* const* destBits, uint32_t destFormat,
                       const uint32_t* destPoint, const uint32_t* destSize,
                       const uint32_t* destPitches, const uint32_t* sourceRect, uint32_t levels);
void DdiTextureCubeBlt(uint32_t textureId, uint32_t face, void* destBits, uint32_t destFormat,
                       uint32_t destPitch, uint32_t level);
void IGrTextureGetInfo(uint32_t textureId, uint32_t* dims, uint32_t* levels, uint32_t* flags);
bool IGrTextureGetUploadFormat(uint32_t textureId, uint32_t n, uint32_t* format,
                               uint32_t* bitsPerPixel);
uint32_t IGrTextureGetType(uint32_t textureId);
bool IGrTextureIsValid(uint32_t textureId);
