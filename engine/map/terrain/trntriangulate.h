// A chunk's triangulation: each leaf box of its refinement is cut as the
// canonical right-triangle bintree, made conforming inside the chunk (forced
// splits) and across chunk edges (split lists the neighbours exchange, then
// stitched in), and turned into an index list over the chunk's 33 x 33
// vertex grid. Also the pool of the split lists' nodes. Interactive thread
// only.
#pragma once

#include <cstdint>

#include "engine/map/terrain/terrain.h"

namespace ITerrain {

// A node of a split list: a quadtree node of the neighbouring chunk.
struct SplitNode {
  uint32_t node;
  SplitNode* next;
};
constexpr unsigned SPLIT_POOL_BLOCK_NODES = 32;

void SplitListPush(SplitList* list, uint32_t node);
bool SplitListContains(const SplitList* list, uint32_t node);

// Phase 0 of the decimation pass: triangulates box 0 and exchanges the edge
// split lists; neighbours that lost splits join decimateList.
void ChunkTriangulate(CTerrain* terrain, CChunk* chunk);
// Queues the stitches of the edges whose neighbours hold splits for the chunk.
void ChunkQueueStitches(CTerrain* terrain, CChunk* chunk);
// Phase 1: forces the chunk's split list `direction` into that neighbour.
void ChunkStitchEdge(CTerrain* terrain, CChunk* chunk, uint32_t direction);
// Phase 2: the index list of box 0's triangles (a full-detail chunk records
// its 4096 quad vertices and allocates nothing).
void ChunkModel(CTerrain* terrain, CChunk* chunk);
// At most two triangles a cell.
constexpr unsigned CHUNK_MAX_INDICES = 32 * 32 * 6;
// Box 0's triangles in leaf-chain order, bintrees depth first, as vertex ids
// of the 33 x 33 grid (three per triangle, right-angled corner first); returns
// the index count.
unsigned ChunkCollectTriangles(const CChunk* chunk, uint16_t* out);

// Building blocks, visible for tests: the triangulation of one leaf box, and
// the forced split that gives `node`'s position a vertex for a finer box
// across `edge` (an edge code).
void BoxTriangulate(CTerrain* terrain, CChunk* chunk, uint32_t node);
void BoxForceSplit(CTerrain* terrain, CChunk* chunk, uint32_t node, uint8_t edge);

}  // namespace ITerrain
