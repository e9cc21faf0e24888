// Least forms of the compositor's texture phases until they land: they
// advance without composing and hand no material.
#include "engine/map/terrain/trnupdate.h"

namespace ITerrain {

// Terrain V: phases 1 to 4 advance, phase 5 hands no material and finishes.
bool TexMgrTexturePhase(CTerrain*, CChunk*, TextureTask* task, int64_t*, bool* done) {
  *done = false;
  if (task->phase < 5) {
    ++task->phase;
    return true;
  }
  *done = true;
  return true;
}

}  // namespace ITerrain
