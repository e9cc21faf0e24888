// Least forms of the level of detail, the view window and the compositor's
// texture phases until their parts land (level of detail and view window:
// Terrain IV; texture phases: Terrain V). The level of detail keeps every
// chunk at level 3 and triangulates it at full resolution, two triangles per
// cell; the texture phases advance without composing and hand no material.
#include "base/os/exe/mem.h"
#include "engine/map/terrain/trntables.h"
#include "engine/map/terrain/trnupdate.h"

namespace ITerrain {

// Terrain IV.
uint32_t ChunkEvaluateLod(CTerrain*, CChunk* chunk, const float[3]) {
  chunk->texLevel = 3;
  chunk->flags &= ~(CHUNK_FLAG_DETAIL | CHUNK_FLAG_NEAREST);
  return 0;
}

// Terrain IV.
void ChunkRefine(CTerrain* terrain, CChunk* chunk, const float[3]) {
  if (!chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED) && !chunk->FlagTest(CHUNK_FLAG_NEW_GEOMETRY))
    return;
  chunk->flags &= ~CHUNK_FLAG_NEW_GEOMETRY;
  chunk->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
  terrain->updateMgr.decimateList.Add({chunk->coord[0], chunk->coord[1]});
}

// Terrain IV.
void ChunkTriangulate(CTerrain*, CChunk* chunk) {
  chunk->flags &= ~(CHUNK_FLAG_UNTRIANGULATED | CHUNK_FLAG_AWAITING_TRIANGULATION);
}

// Terrain IV.
void ChunkQueueStitches(CTerrain*, CChunk*) {}
void ChunkStitchEdge(CTerrain*, CChunk*, uint32_t) {}

// Terrain IV: the full-resolution triangles over the sample-to-vertex map.
void ChunkModel(CTerrain*, CChunk* chunk) {
  const TerrainTables& tables = TerrainTablesGet();
  auto& ib = chunk->m_indexBuffer;
  if (ib.indices) FREE(ib.indices);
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

// Terrain IV.
void UpdateMgrSetCamera(CTerrain* terrain, const Vec3& eye, const Vec3& target) {
  CUpdateMgr& update = terrain->updateMgr;
  update.eye[0] = eye.x;
  update.eye[1] = eye.y;
  update.eye[2] = eye.z;
  update.target[0] = target.x;
  update.target[1] = target.y;
  update.target[2] = target.z;
}

// Terrain IV.
void UpdateMgrLinkNeighbours(CTerrain* terrain, CChunk* chunk) {
  static constexpr int kDx[4] = {-1, 1, 0, 0}, kDy[4] = {0, 0, -1, 1};
  static constexpr unsigned kOpposite[4] = {1, 0, 3, 2};
  const CChunkMgr& grid = terrain->chunkMgr;
  for (unsigned d = 0; d < 4; ++d) {
    const int64_t x = int64_t(chunk->coord[0]) + kDx[d], y = int64_t(chunk->coord[1]) + kDy[d];
    if (x < 0 || y < 0 || x >= grid.m_gridDims[0] || y >= grid.m_gridDims[1]) continue;
    CChunk* other = grid.Get(uint32_t(x), uint32_t(y));
    if (!other || !other->FlagTest(CHUNK_FLAG_BUILT)) continue;
    chunk->neighbours[d] = other;
    other->neighbours[kOpposite[d]] = chunk;
  }
}

// Terrain IV.
void UpdateMgrReevaluateLod(CTerrain* terrain) {
  terrain->updateMgr.flags &= ~UPDATE_FLAG_LOD_PENDING;
}

// Terrain V: no corner order, no layers.
void TexMgrComputeCornerOrder(CTerrain*, CChunk*) {}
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
