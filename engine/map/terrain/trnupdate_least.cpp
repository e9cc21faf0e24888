// Least forms of the compositor's texture phases until they land: they
// advance without composing and hand no material.
#include "engine/map/terrain/trnupdate.h"

namespace ITerrain {

// Terrain V: no corner order, no layers, no images; the variant seed is kept.
void TexMgrComputeCornerOrder(CTerrain*, CChunk*) {}
void TexMgrSeedRandom(CTerrain* terrain, const uint32_t coord[2]) {
  terrain->texMgr.m_random = (coord[0] << 16) ^ coord[1];
}
void TexMgrFreeImages(CTerrain*) {}
void TexBlendHiTile(CTerrain*, CChunk*, uint32_t, uint32_t, TerrainDetailVertex quad[4]) {
  for (unsigned c = 0; c < 4; ++c)
    for (unsigned set = 0; set < 3; ++set) quad[c].uv[set][0] = quad[c].uv[set][1] = 0.0f;
}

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

// Terrain V.
uint32_t TexMgrDisplayMode(const CTerrain* terrain) { return terrain->texMgr.m_displayMode; }

}  // namespace ITerrain
