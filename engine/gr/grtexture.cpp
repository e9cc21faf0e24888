// Placeholders for the textures: no texture exists yet, so the per-frame and
// per-flush steps have nothing to do and the driver's texture slots fail.
#include "engine/gr/grtexture.h"

#include "base/rtl/assert.h"

namespace {
[[noreturn]] void NotImplemented() { ErrAssert("Not implemented", __FILE__, __LINE__); }
}  // namespace

void GrTextureFrameBegin() {}
void GrTextureFrameUpkeep() {}
void GrTextureCubeFrameUpkeep() {}
void GrTextureFlushRegions() {}

void IGrTextureReleaseBits(uint32_t) { NotImplemented(); }
void DdiTextureBlt(uint32_t, void*, uint32_t, uint32_t, uint32_t) { NotImplemented(); }
void DdiTextureBltRect(uint32_t, void*, uint32_t, const uint32_t*, const uint32_t*, uint32_t,
                       const uint32_t*, uint32_t) {
  NotImplemented();
}
void DdiTextureCubeBlt(uint32_t, uint32_t, void*, uint32_t, uint32_t, uint32_t) {
  NotImplemented();
}
void IGrTextureGetInfo(uint32_t, uint32_t*, uint32_t*, uint32_t*) { NotImplemented(); }
bool IGrTextureGetUploadFormat(uint32_t, uint32_t, uint32_t*, uint32_t*) { NotImplemented(); }
uint32_t IGrTextureGetType(uint32_t) { NotImplemented(); }
bool IGrTextureIsValid(uint32_t) { NotImplemented(); }
