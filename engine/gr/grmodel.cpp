// The least form of the models' calls until the models land: no model exists, so
// there is no render list to release; the callback slots fail.
#include "engine/gr/grmodel.h"

#include "base/rtl/assert.h"

namespace {
[[noreturn]] void NotImplemented() { ErrAssert("Not implemented", __FILE__, __LINE__); }
}  // namespace

void GrModelsReleaseRenderList(uint32_t) {}

uint32_t IGrDynasetGetVertexFormat(uint32_t) { NotImplemented(); }
uint32_t IGrDynasetGetIndexCount(uint32_t) { NotImplemented(); }
uint32_t IGrDynasetGetVertexCount(uint32_t) { NotImplemented(); }
void IGrDynasetFillBuffers(uint32_t, void*, uint32_t, uint32_t, uint16_t*, uint32_t, uint32_t,
                           const GrMatrix*, uint32_t*, uint32_t) {
  NotImplemented();
}
uint32_t IGrModelGetDebugTag(uint32_t) { NotImplemented(); }
