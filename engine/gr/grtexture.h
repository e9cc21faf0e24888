// The textures' side of the driver's callback table, of the flush and of the
// device's end of frame. Until the textures land, the slots fail with "Not
// implemented" and the per-frame and per-flush steps do nothing (grtexture.cpp).
#pragma once

#include <cstdint>

// Once per frame, in this order: a new modification budget, then (after the
// material files' polling) the 2-D textures' file loads and modification queue,
// then the cube textures' file loads.
void GrTextureFrameBegin();
void GrTextureFrameUpkeep();
void GrTextureCubeFrameUpkeep();
// At each flush: the changed regions go to the id module's region notice.
void GrTextureFlushRegions();

// Callback slots 30 to 37.
void IGrTextureReleaseBits(uint32_t textureId);
void DdiTextureBlt(uint32_t textureId, void* destBits, uint32_t destFormat, uint32_t destPitch,
                   uint32_t level);
void DdiTextureBltRect(uint32_t textureId, void* destBits, uint32_t destFormat,
                       const uint32_t* destPoint, const uint32_t* destSize, uint32_t destPitch,
                       const uint32_t* sourceRect, uint32_t levels);
void DdiTextureCubeBlt(uint32_t textureId, uint32_t face, void* destBits, uint32_t destFormat,
                       uint32_t destPitch, uint32_t level);
void IGrTextureGetInfo(uint32_t textureId, uint32_t* dims, uint32_t* levels, uint32_t* flags);
bool IGrTextureGetUploadFormat(uint32_t textureId, uint32_t n, uint32_t* format,
                               uint32_t* bitsPerPixel);
uint32_t IGrTextureGetType(uint32_t textureId);
bool IGrTextureIsValid(uint32_t textureId);
