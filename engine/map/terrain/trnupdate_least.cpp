// Least forms of the triangulation, stitching and modeling (Terrain IV) and of
// the compositor's texture phases (Terrain V) until their parts land. Every
// chunk is drawn at full resolution, two triangles per cell, whatever its
// boxes; the texture phases advance without composing and hand no material.
#include "base/os/exe/mem.h"
#include "engine/map/terrain/trngeometry.h"
#include "engine/map/terrain/trntables.h"
#include "engine/map/terrain/trnupdate.h"

namespace ITerrain {

// Terrain IV: box 0's leaves listed and made current; no splits exchanged.
void ChunkTriangulate(CTerrain*, CChunk* chunk) {
  ChunkBoxBuildChain(&chunk->boxes[0]);
  chunk->flags &= ~(CHUNK_FLAG_UNTRIANGULATED | CHUNK_FLAG_AWAITING_TRIANGULATION);
  chunk->box = &chunk->boxes[0];
  ChainFree(&chunk->boxes[1]);
}

// Terrain IV.
void ChunkQueueStitches(CTerrain*, CChunk*) {}
void ChunkStitchEdge(CTerrain*, CChunk*, uint32_t) {}

// Terrain IV: the full-resolution triangles over the sample-to-vertex map; a
// full-detail chunk records its 4096 quad vertices and allocates nothing.
void ChunkModel(CTerrain*, CChunk* chunk) {
  const TerrainTables& tables = TerrainTablesGet();
  auto& ib = chunk->m_indexBuffer;
  if (ib.indices) FREE(ib.indices);
  ib.indices = nullptr;
  if (chunk->FlagTest(CHUNK_FLAG_DETAIL)) {
    ib.count = CHUNK_DETAIL_VERTICES;
    ib.vertexCount = 0;
    return;
  }
  ib.count = 32 * 32 * 6;
  ib.vertexCount = CHUNK_GRID_VERTICES;
  ib.indices = static_cast<uint16_t*>(ALLOC(sizeof(uint16_t) * ib.count));
  uint16_t* out = ib.indices;
  for (uint32_t j = 0; j < 32; ++j) {
    for (uint32_t i = 0; i < 32; ++i) {
      const uint16_t a = uint16_t(tables.sampleToVertex[33 * j + i]);
      const uint16_t b = uint16_t(tables.sampleToVertex[33 * j + i + 1]);
      const uint16_t c = uint16_t(tables.sampleToVertex[33 * (j + 1) + i]);
      const uint16_t d = uint16_t(tables.sampleToVertex[33 * (j + 1) + i + 1]);
      const uint16_t tri[6] = {a, b, c, c, b, d};
      for (uint16_t v : tri) *out++ = v;
    }
  }
}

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
