// The least form of the lights' calls: no light exists yet, so there is no slot
// to reset, nothing to count and no light to assign.
#include "engine/gr/grlight.h"

namespace {
GrLightGatherProc s_gatherProc = nullptr;
void* s_gatherContext = nullptr;
}  // namespace

void GrLightResetSlots() {}
void GrLightUpdateStats() {}

uint32_t GrLightGather(uint32_t deviceId, CGrLightZone*, CGrLightZone*, const CGrBounds& bounds,
                       uint32_t, uint32_t* mask, uint32_t* used) {
  *mask = 0;
  if (s_gatherProc) return s_gatherProc(s_gatherContext, deviceId, bounds, mask, used);
  return 1;
}

uint32_t GrLightGetBatchWord() { return 0; }

void GrLightSetGatherForTest(GrLightGatherProc proc, void* context) {
  s_gatherProc = proc;
  s_gatherContext = context;
}
