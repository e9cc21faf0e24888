// A chunk's vertex data from the terrain's height grid (the shared 33 x 33
// vertex grid, the sample normals), its peak field and the operations on its
// chunk boxes (splits, leaves, copies and the leaf chain in Moore-curve
// order). Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/map/terrain/terrain.h"

namespace ITerrain {

// Texture coordinate k of a 33-sample row: (1 + 63.9375 k) / 2048, so a chunk's
// texture is sampled half a texel inside its edges.
extern const float texCoordRamp[33];

// Fills update->vertexGrid (vertex-id order) for chunk coord unless
// vertexGridCoord already names it.
void UpdateMgrBuildVertexGrid(CUpdateMgr* update, const CTerrain* terrain, const uint32_t coord[2]);
// Builds update->pendingVertices (a MemAlloc block of 4096 full-detail
// vertices, four per cell) for chunk coord.
void UpdateMgrBuildDetailVertices(CUpdateMgr* update, CTerrain* terrain, const uint32_t coord[2]);
// The unnormalised normal of sample (x, y): ((r - l) / 96, (u - d) / 96, -2),
// a neighbour beyond the grid replaced by the sample itself.
void TerrainSampleNormal(const CTerrain* terrain, uint32_t x, uint32_t y, float out[3]);
// The peak field (the vertex id of each node's lowest sample), altMax and
// altMin of the chunk at coord.
void ChunkBuildPeakField(CTerrain* terrain, CChunk* chunk);

// --- chunk boxes (nodes 0..340 can be split; node n exists when bit n - 1 of
// the box map is set, node 0 always)
void ChunkBoxSplit(CChunkBox* box, uint32_t node);
void ChunkBoxSetFull(CChunkBox* box);
bool BoxIsSplit(const CChunkBox* box, uint32_t node);
// From node upward, the first node that exists.
uint32_t ChunkBoxLeafOf(const CChunkBox* box, uint32_t node);
// Takes rhs's leaf count, block, hash and chain.
void ChunkBoxCopy(CChunkBox* box, CChunkBox* rhs);
void ChunkBoxTakeChain(CChunkBox* box, CChunkBox* rhs);
// Lists the leaves depth first in Moore-curve order: four inline, the rest in
// nodes of the chain buffer. False, with no chain and a log line (once), when
// the chain buffer has no room left for the leaves: the box then lists none.
bool ChunkBoxBuildChain(CChunkBox* box);
// The leaf chain's values in order (for tests and the triangulation).
unsigned ChunkBoxReadChain(const CChunkBox* box, uint16_t* out, unsigned capacity);

}  // namespace ITerrain
