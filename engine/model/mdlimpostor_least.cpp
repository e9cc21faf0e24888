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

bool ModelImpostorsRunning() { return false; }

uint32_t ModelImpostorDecide(uint32_t, const MdlView*, float, int64_t, uint32_t, uint32_t* considered) {
  if (considered) *considered = 0;
  return 0;
}

int32_t ModelImpostorTransition(uint32_t) { return -1; }

HandleRec* ModelImpostorQuad(uint32_t) { return nullptr; }

void ModelImpostorPlace(uint32_t, const float[3][4], const float[2], float) {}

uint32_t ModelImpostorOpacity(uint32_t, uint32_t requested, uint32_t* modelOpacity) {
  if (modelOpacity) *modelOpacity = requested;
  return 0;
}
