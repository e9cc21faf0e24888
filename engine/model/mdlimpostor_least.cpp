// The least form of the impostor entries: no entries at all, so every model
// draws itself at any distance. Tests may ask for ids to see what a model does
// with an entry.
#include "engine/model/mdlimpostor.h"

namespace {
uint32_t s_nextId = 0;
}  // namespace

uint32_t ModelImpostorCreate(CModelGeometry*, CModelSkeleton*, const float*, const float*,
                             const float*, uint32_t, uint32_t) {
  return s_nextId;
}

void ModelImpostorRelease(uint32_t) {}

void ModelImpostorMove(uint32_t, const float*, const float*, const float*) {}

void ModelImpostorTick(int64_t) {}

void ModelImpostorSetNextIdForTest(uint32_t id) { s_nextId = id; }
