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
void ModelImpostorFailMaterialsForTest(bool) {}
uint32_t ModelImpostorCellCount() { return 0; }
uint32_t ModelImpostorSetOf(uint32_t) { return 0; }
uint32_t ModelImpostorAngleStatus(uint32_t, uint32_t) { return 0; }
uint32_t ModelImpostorPictureCount() { return 0; }
bool ModelImpostorQuadVerticesForTest(uint32_t, float[4][5]) { return false; }

void ModelImpostorsStart() {}
void ModelImpostorsStop() {}

uint32_t ModelImpostorOctant(float x, float y) {
  const bool wide = x * x > y * y;
  if (!wide) return y > 0 ? (x >= 0 ? 2 : 1) : (x >= 0 ? 5 : 6);
  return y > 0 ? (x >= 0 ? 3 : 0) : (x >= 0 ? 4 : 7);
}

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
