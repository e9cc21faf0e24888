// Placeholders for the materials: no material file exists to poll yet, and the
// driver's material slots fail until the materials land.
#include "engine/gr/grmaterial.h"

#include "base/rtl/assert.h"

namespace {
[[noreturn]] void NotImplemented() { ErrAssert("Not implemented", __FILE__, __LINE__); }
}  // namespace

void GrMaterialFilePoll() {}

void IGrCollageGetIds(uint32_t, uint32_t*, const uint32_t**) { NotImplemented(); }
bool IGrMaterialGetPassStages(uint32_t, uint32_t, uint32_t*, void*, uint32_t*, uint32_t*) {
  NotImplemented();
}
uint32_t GrMatConstRegister(const char*, uint32_t) { NotImplemented(); }
const char* IGrMatConstGetName(uint32_t) { NotImplemented(); }
const void* IGrMaterialGetShaderData(uint32_t, uint32_t, uint32_t*, uint32_t*, const uint32_t**) {
  NotImplemented();
}
void IGrPixelProgramGetData(uint32_t, const void**, uint32_t*, uint32_t*, const char* const**) {
  NotImplemented();
}
void IGrVertexProgramGetData(uint32_t, const void**, uint32_t*, uint32_t*, const char* const**) {
  NotImplemented();
}
bool IGrMaterialIsBinary(uint32_t) { NotImplemented(); }
