// Placeholders for the transform snapshots: no snapshot cache exists yet, and the
// driver's transform slots fail.
#include "engine/gr/grtransform.h"

#include "base/rtl/assert.h"

namespace {
[[noreturn]] void NotImplemented() { ErrAssert("Not implemented", __FILE__, __LINE__); }
}  // namespace

void GrTransformShutdown() {}

void IGrTransformGetSnapshot(uint32_t, float*, float*, float*) { NotImplemented(); }
void IGrTransformGetSubmodelView(uint32_t, uint32_t, uint32_t, const float**) {
  NotImplemented();
}
void IGrModelGetSubmodelTransforms(uint32_t, uint32_t, const GrMatrix**) { NotImplemented(); }
void IGrModelGetSubmodelMatrices(uint32_t, uint32_t, uint32_t*, const float**) {
  NotImplemented();
}
void IGrModelGetBumpMatrices(uint32_t, uint32_t, const uint32_t*, float*) { NotImplemented(); }
void IGrModelGetTexCoordMatrices(uint32_t, uint32_t, const uint32_t*, const uint32_t*, float*) {
  NotImplemented();
}
