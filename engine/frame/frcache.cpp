// The render cache (first hand-over form: the interface links; bodies follow).
#include "engine/frame/frameint.h"

namespace {
int32_t s_interfaceCount = 0;
}

void FrCacheCreate(IFrame*) {}
void FrCacheOnState(IFrame*, uint32_t, uint32_t) {}
void FrCacheDestroy(IFrame*) {}
void FrCacheDraw(float) {}
void FrCacheInvalidateOrder() { FrameMouseMarkDirty(); }
void FrCacheReset() {}
uint32_t FrCacheGetDepth(IFrame* frame) { return frame->cache.depth; }
IFrame* const* FrCacheGetFrames(uint32_t* count) {
  ASSERTMSG(count, "count");
  *count = 0;
  return nullptr;
}
int32_t FrCacheGetInterfaceCount() { return s_interfaceCount; }
void FrCacheSetInterfaceCount(int32_t count) {
  if ((count < 0) != (s_interfaceCount < 0)) FrCacheInvalidateOrder();
  s_interfaceCount = count;
}
const FrCacheCommand* FrCacheGetCommandsForTest(uint32_t* count) {
  *count = 0;
  return nullptr;
}
const HandleRec* const* FrCacheGetModelsForTest(uint32_t* count) {
  *count = 0;
  return nullptr;
}
IFrame* const* FrCacheGetCommandFramesForTest(uint32_t* count) {
  *count = 0;
  return nullptr;
}
FrCacheStats FrCacheGetStatsForTest() { return {}; }
