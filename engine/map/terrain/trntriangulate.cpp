// A chunk's triangulation, the stitching of chunk edges, the index list and
// the split-node pool.
#include "engine/map/terrain/trntriangulate.h"

#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "engine/map/terrain/trngeometry.h"
#include "engine/map/terrain/trnsubrecords.h"
#include "engine/map/terrain/trntables.h"

namespace ITerrain {

namespace {

// --- the split-node pool (interactive thread only)

struct SplitBlock {
  // Blocks are chained so FreeBlocks can release them. The nodes of one block may end up in
  // different lists, so a block is not freed on its own.
  SplitBlock* next;
  SplitNode nodes[SPLIT_POOL_BLOCK_NODES];
};

// liveLists counts lists between SplitListInit and SplitListFree. The blocks live as long as that
// count is above zero, because any list may hold nodes from any block.
struct SplitPool {
  SplitNode* free = nullptr;
  SplitBlock* blocks = nullptr;
  unsigned liveLists = 0;
};
SplitPool s_pool;
// The lists of the chunk being triangulated, as they were before.
SplitList s_held[DIRECTIONS];

// A forced split found while another box is being worked on. It waits in s_deferred, which
// ChunkTriangulate and ChunkStitchEdge drain by index, so entries added during the drain are
// handled too.
struct DeferredSplit {
  uint32_t node;
  uint8_t edge;
};
TArray<DeferredSplit> s_deferred{32};

// Moves every node to the free list and leaves the list empty, so calling it again on the same
// list does nothing. No memory is released here.
void ReturnNodes(SplitList* list) {
  SplitNode* node = list->head;
  while (node) {
    SplitNode* next = node->next;
    node->next = s_pool.free;
    s_pool.free = node;
    node = next;
  }
  *list = SplitList();
}

void FreeBlocks() {
  while (SplitBlock* block = s_pool.blocks) {
    s_pool.blocks = block->next;
    FREE(block);
  }
  // The free list points into the blocks just released, so it must be dropped with them.
  s_pool.free = nullptr;
}

// --- edges

constexpr uint8_t kFacingEdge[DIRECTIONS] = {EDGE_RIGHT, EDGE_LEFT, EDGE_BOTTOM, EDGE_TOP};
// Indexed by direction, like kFacingEdge: the side of the neighbour that touches this chunk's side
// d. The chunk to the right, for example, is touched on its left.
constexpr unsigned kFacing[DIRECTIONS] = {DIR_RIGHT, DIR_LEFT, DIR_DOWN, DIR_UP};
constexpr int kDx[DIRECTIONS] = {-1, 1, 0, 0}, kDy[DIRECTIONS] = {0, 0, -1, 1};

unsigned DirectionOf(uint8_t edge) {
  switch (edge) {
    case EDGE_LEFT: return DIR_LEFT;
    case EDGE_RIGHT: return DIR_RIGHT;
    case EDGE_TOP: return DIR_UP;
    case EDGE_BOTTOM: return DIR_DOWN;
    default: ErrAssert("Unknown edge type.", __FILE__, __LINE__);
  }
}

// Whether the chunk's side d is the terrain's outer edge.
bool AtTerrainEdge(const CTerrain* terrain, const CChunk* chunk, unsigned d) {
  switch (d) {
    case DIR_LEFT: return chunk->coord[0] == 0;
    case DIR_RIGHT: return chunk->coord[0] + 1 >= terrain->chunkDims[0];
    case DIR_UP: return chunk->coord[1] == 0;
    default: return chunk->coord[1] + 1 >= terrain->chunkDims[1];
  }
}

// The record next to the chunk on side d, or null (none at the terrain's edge).
CChunk* RecordBeside(const CTerrain* terrain, const CChunk* chunk, unsigned d) {
  if (AtTerrainEdge(terrain, chunk, d)) return nullptr;
  // The sum is done in 64 signed bits so that the -1 steps work on unsigned coordinates. The edge
  // test above has already ruled out a result outside the terrain.
  return terrain->chunkMgr.Get(uint32_t(int64_t(chunk->coord[0]) + kDx[d]),
                               uint32_t(int64_t(chunk->coord[1]) + kDy[d]));
}

// --- a box's bintree bits in the triangle map

struct BoxTris {
  // A view on the bits of one box, not a copy: Set writes straight into the box's triMap.
  // Triangles are numbered as a heap with two roots, 0 and 1, and t has the children 2t+2 and
  // 2t+3. A box of side 1 has 2 bits, a box of side 2 has 2 + 4 + 8 = 14, which is 4 * size * size
  // - 2.
  BoxTris(CChunkBox* box, uint32_t node) {
    const TerrainTables& tables = TerrainTablesGet();
    const uint32_t size = tables.nodeSize[node];
    map = box->triMap;
    offset = tables.nodeTriBitOffset[node];
    count = 4 * size * size - 2;
  }
  bool Has(uint32_t t) const {
    const uint32_t bit = offset + t;
    return (map[bit >> 3] >> (bit & 7)) & 1;
  }
  void Set(uint32_t t) {
    const uint32_t bit = offset + t;
    map[bit >> 3] |= uint8_t(1u << (bit & 7));
  }
  // With side 2 the count is 14: triangle 5 can split into 12 and 13, while triangle 6 would need
  // 14 and is at the finest level.
  bool CanSplit(uint32_t t) const { return 2 * t + 2 < count; }
  // Testing one child is enough because TriSplit sets both children together.
  bool IsSplit(uint32_t t) const { return CanSplit(t) && Has(2 * t + 2); }
  uint8_t* map;
  uint32_t offset;
  uint32_t count;
};

// What TriSplit reports so that its caller can go on along the box's side. lastFlagged has a
// meaning only when flagged is not 0.
struct SplitResult {
  unsigned flagged;  // children carrying the border flag
  uint32_t lastFlagged;
  bool created;  // missing ancestors were made
};

// Sets t's children, first making t exist from its nearest existing
// ancestor. A triangle at the finest level has no children: nothing to do.
SplitResult TriSplit(BoxTris* tris, uint32_t t) {
  SplitResult result = {0, 0, false};
  if (!tris->CanSplit(t)) return result;
  ASSERTMSG(!tris->IsSplit(t), "!triMap.IsTriSplit(triIndex)");
  if (!tris->Has(t)) {
    uint32_t path[2 * QUAD_LEVELS];
    unsigned depth = 0;
    // Climbs by parent, (a - 2) / 2, until a triangle that exists. If 14 and 6 are missing but 2
    // exists, path becomes 14, 6. The roots must be set already, or the climb runs into the
    // assert.
    for (uint32_t a = t; !tris->Has(a); a = (a - 2) / 2) {
      ASSERTMSG(a >= 2 && depth < 2 * QUAD_LEVELS, "success");
      path[depth++] = a;
    }
    // Goes back down from the top and sets siblings in pairs, so the tree stays complete: in the
    // same example 6 and 7 first, then 14 and 15.
    while (depth--) {
      const uint32_t parent = (path[depth] - 2) / 2;
      tris->Set(2 * parent + 2);
      tris->Set(2 * parent + 3);
    }
    result.created = true;
  }
  tris->Set(2 * t + 2);
  tris->Set(2 * t + 3);
  const TerrainTables& tables = TerrainTablesGet();
  for (uint32_t child = 2 * t + 2; child <= 2 * t + 3; ++child) {
    if (tables.triBorder[child]) {
      ++result.flagged;
      result.lastFlagged = child;
    }
  }
  return result;
}

// Called when splitting a base neighbour had to create ancestors, which also puts a vertex on
// another side of the enclosing square. The quarter that node fills in its parent and the parity
// of triangle select that side. Inside the chunk the box across gets a deferred split; at a chunk
// edge the split goes into the chunk's list for that side.
void RecordEdgeSplit(CTerrain* terrain, CChunk* chunk, uint32_t node, uint32_t triangle) {
  const TerrainTables& tables = TerrainTablesGet();
  const uint32_t position = (node - 1) & 3;
  const unsigned d = DirectionOf(tables.edgeCode[2 * position + (triangle & 1)]);
  const uint32_t across = tables.nodeAdjacent[d][node];
  if (tables.nodeOnEdge[d][node]) {
    if (AtTerrainEdge(terrain, chunk, d)) return;
    // The split is recorded even if the neighbour is not built yet, so it is there to be stitched
    // once the neighbour arrives.
    SplitListPush(&chunk->edgeSplits[d], across);
    CChunk* neighbour = RecordBeside(terrain, chunk, d);
    if (!neighbour || !neighbour->FlagTest(CHUNK_FLAG_BUILT)) return;
    neighbour->pendingEdges |= uint8_t(1u << kFacing[d]);
    // The bit means that this edge is already in edgeList, so many splits on one side queue a
    // single stitch. ChunkStitchEdge clears it.
    if (chunk->m_splitsToBeSent & (1u << d)) return;
    chunk->m_splitsToBeSent |= uint8_t(1u << d);
    terrain->updateMgr.edgeList.Add({chunk->coord[0], chunk->coord[1], d});
    return;
  }
  if (!BoxIsSplit(&chunk->boxes[0], across)) s_deferred.Add({across, kFacingEdge[d]});
}

// The square of `node` in the canonical coordinates (0..32) of box `box`.
struct Square {
  uint32_t x0, y0, x1, y1;
};
// node must lie inside box. For a box of side 8 at (8, 0) and a node of side 2 at (12, 4), scale
// is 4 and the square runs from (16, 16) to (24, 24).
Square SquareIn(uint32_t box, uint32_t node) {
  const TerrainTables& tables = TerrainTablesGet();
  const uint32_t scale = 32 / tables.nodeSize[box];
  const uint32_t x0 = (tables.nodeCorner[node][0] - tables.nodeCorner[box][0]) * scale;
  const uint32_t y0 = (tables.nodeCorner[node][1] - tables.nodeCorner[box][1]) * scale;
  const uint32_t side = tables.nodeSize[node] * scale;
  return {x0, y0, x0 + side, y0 + side};
}

// Whether triangle t of the canonical bintree has the square's side on edge
// as one of its own edges.
bool HasSide(uint32_t t, const Square& s, uint8_t edge) {
  // a and b are the two ends of the wanted side; the triangle has that side when both are among
  // its corners.
  uint32_t a[2], b[2];
  switch (edge) {
    case EDGE_LEFT: a[0] = b[0] = s.x0, a[1] = s.y0, b[1] = s.y1; break;
    case EDGE_RIGHT: a[0] = b[0] = s.x1, a[1] = s.y0, b[1] = s.y1; break;
    case EDGE_TOP: a[1] = b[1] = s.y0, a[0] = s.x0, b[0] = s.x1; break;
    default: a[1] = b[1] = s.y1, a[0] = s.x0, b[0] = s.x1; break;
  }
  const TerrainTables& tables = TerrainTablesGet();
  bool hasA = false, hasB = false;
  for (uint32_t v : tables.triVerts[t]) {
    const uint32_t* p = tables.vertexPos[v];
    hasA |= p[0] == a[0] && p[1] == a[1];
    hasB |= p[0] == b[0] && p[1] == b[1];
  }
  return hasA && hasB;
}

}  // namespace

// --- split lists

void SplitListInit(SplitList* list) {
  *list = SplitList();
  // Pairs with SplitListFree. The list's previous content is overwritten, not returned, so it must
  // not hold nodes.
  ++s_pool.liveLists;
}
void SplitListClear(SplitList* list) { ReturnNodes(list); }
// Freeing the last live list also releases all pool blocks, so no node may be in use elsewhere by
// then.
void SplitListFree(SplitList* list) {
  ReturnNodes(list);
  ASSERT(s_pool.liveLists);
  if (--s_pool.liveLists == 0) FreeBlocks();
}
unsigned SplitPoolLiveLists() { return s_pool.liveLists; }

void SplitPoolReset() {
  // The held lists are not counted in liveLists, so their nodes are returned explicitly before the
  // blocks can go.
  for (SplitList& list : s_held) ReturnNodes(&list);
  if (!s_pool.liveLists) FreeBlocks();
  s_deferred.Free();
}

// Takes a node from the free list, allocating a block of SPLIT_POOL_BLOCK_NODES when it is empty.
// New entries go to the head, and duplicates are kept and counted.
void SplitListPush(SplitList* list, uint32_t node) {
  if (!s_pool.free) {
    auto* block = static_cast<SplitBlock*>(ALLOC(sizeof(SplitBlock)));
    block->next = s_pool.blocks;
    s_pool.blocks = block;
    for (SplitNode& n : block->nodes) {
      n.next = s_pool.free;
      s_pool.free = &n;
    }
  }
  SplitNode* n = s_pool.free;
  s_pool.free = n->next;
  n->node = node;
  n->next = list->head;
  list->head = n;
  ++list->count;
}

bool SplitListContains(const SplitList* list, uint32_t node) {
  for (const SplitNode* n = list->head; n; n = n->next)
    if (n->node == node) return true;
  return false;
}

// --- triangulation

void BoxTriangulate(CTerrain* terrain, CChunk* chunk, uint32_t n) {
  const TerrainTables& tables = TerrainTablesGet();
  BoxTris tris(&chunk->boxes[0], n);
  const uint32_t size = tables.nodeSize[n];
  // A cell's two bits lie at a multiple of 4 (its parent's block of 16).
  if (size == 1) ASSERTMSG(tris.count == 2 && tris.offset % 4 == 0, "nodeCount == 2");
  // Clears bit by bit because the box's range need not start or end on a byte, and other boxes'
  // bits may share those bytes.
  for (uint32_t t = 0; t < tris.count; ++t) {
    const uint32_t bit = tris.offset + t;
    tris.map[bit >> 3] &= uint8_t(~(1u << (bit & 7)));
  }
  tris.Set(0);
  tris.Set(1);
  if (size == 1) return;
  struct Entry {
    uint32_t triangle, node;
    uint8_t edge;
  };
  // Each entry pushes at most two, one level down: 4 + 2 per level.
  Entry stack[4 + 2 * 2 * QUAD_LEVELS];
  unsigned top = 0;
  // Triangle 0 covers the left and top sides, triangle 1 the right and bottom ones.
  stack[top++] = {0, n, EDGE_LEFT};
  stack[top++] = {0, n, EDGE_TOP};
  stack[top++] = {1, n, EDGE_RIGHT};
  stack[top++] = {1, n, EDGE_BOTTOM};
  while (top) {
    const Entry entry = stack[--top];
    const unsigned d = DirectionOf(entry.edge);
    const uint32_t across = tables.nodeAdjacent[d][entry.node];
    const CChunk* other = chunk;
    if (tables.nodeOnEdge[d][entry.node]) {
      // Across a chunk edge the neighbour's own box tree decides. Without a record there is
      // nothing finer to match yet.
      other = RecordBeside(terrain, chunk, d);
      if (!other) continue;
    }
    // Only a finer box across needs the vertices of this side.
    if (tables.nodeSize[across] == 1 || !BoxIsSplit(&other->boxes[0], across)) continue;
    const bool vertical = (entry.edge & EDGE_VERTICAL) != 0;
    const uint32_t t = entry.triangle;
    uint32_t edgeTriangle;
    // The other side of the same triangle, or an earlier forced step, may have split it already;
    // only the child on this side has to be found.
    if (tris.IsSplit(t)) {
      const bool first = tables.triBorder[2 * t + 2], second = tables.triBorder[2 * t + 3];
      edgeTriangle = first && second ? (vertical ? 2 * t + 2 : 2 * t + 3)
                     : first         ? 2 * t + 2
                                     : 2 * t + 3;
    } else {
      const SplitResult split = TriSplit(&tris, t);
      // The triangle sharing the long edge must split too, or the new vertex would sit in the
      // middle of its edge.
      const uint32_t base = tables.baseNeighbour[t];
      if (!tris.IsSplit(base) && TriSplit(&tris, base).created)
        RecordEdgeSplit(terrain, chunk, entry.node, t);
      edgeTriangle = split.flagged == 2 ? (vertical ? 2 * t + 2 : 2 * t + 3) : split.lastFlagged;
    }
    // This split puts the vertex at the middle of the node's side.
    if (!tris.IsSplit(edgeTriangle)) TriSplit(&tris, edgeTriangle);
    if (tables.nodeSize[entry.node] == 2) continue;
    // With n = 1 on the left side, triangle 0 gives child 2 when 2 and 3 both carry the flag. Then
    // c is 6, and the pushed entries are triangle 6 with node 7 and triangle 7 with node 5.
    const uint32_t c = 2 * edgeTriangle + 2;
    const uint32_t m = 4 * entry.node;
    uint32_t first, second;
    switch (entry.edge) {
      case EDGE_LEFT: first = m + 3, second = m + 1; break;
      case EDGE_RIGHT: first = m + 2, second = m + 4; break;
      case EDGE_TOP: first = m + 1, second = m + 2; break;
      default: first = m + 4, second = m + 3; break;
    }
    stack[top++] = {c, first, entry.edge};
    stack[top++] = {c + 1, second, entry.edge};
  }
}

// Finds the leaf that covers node and splits its triangles until the side of node's parent has a
// vertex in its middle. A leaf as small as node already has a corner there, so nothing is done.
void BoxForceSplit(CTerrain* terrain, CChunk* chunk, uint32_t node, uint8_t edge) {
  const TerrainTables& tables = TerrainTablesGet();
  CChunkBox* box = &chunk->boxes[0];
  const uint32_t leaf = ChunkBoxLeafOf(box, node);
  if (leaf == node || BoxIsSplit(box, leaf)) return;
  ASSERTMSG(leaf < node, "leafBoxIndex < boxIndex");
  const uint32_t parent = (node - 1) / 4;
  // The parent's path below the leaf, the level just below the leaf first.
  uint32_t positions[CHUNK_SIZE_LOG2];
  unsigned levels = 0;
  for (uint32_t q = parent; q != leaf; q = (q - 1) / 4) {
    ASSERTMSG(levels < CHUNK_SIZE_LOG2, "pathPtr - s_path < CHUNK_SIZE_LOG2");
    positions[levels++] = (q - 1) & 3;
  }
  uint32_t code = 0;
  // Renumbers the parent as if the leaf were node 0. With leaf 2 and parent 51 the positions are
  // 2, then 3, and code becomes 4, then 4 * 4 + 2 + 1 = 19.
  for (unsigned i = levels; i-- > 0;) code = 4 * code + positions[i] + 1;
  const Square square = SquareIn(leaf, parent);
  // A square is halved by two triangles; g is the one that has the wanted side as an edge.
  const uint32_t g = HasSide(tables.path[code][0], square, edge) ? tables.path[code][0]
                                                                  : tables.path[code][1];
  ASSERT(HasSide(g, square, edge));
  BoxTris tris(box, leaf);
  // g hangs below its grandparent, which must have its own vertex on this side first. The call
  // moves one quadtree level up each time and ends at the leaf. Below 6 there is no grandparent.
  if (g >= 6 && !tris.IsSplit(((g - 2) / 2 - 2) / 2)) BoxForceSplit(terrain, chunk, parent, edge);
  if (!tris.IsSplit(g)) {
    TriSplit(&tris, g);
    const uint32_t base = tables.baseNeighbour[g];
    if (!tris.IsSplit(base) && TriSplit(&tris, base).created)
      RecordEdgeSplit(terrain, chunk, parent, g);
  }
  // The child that keeps the whole side is split as well, which places the vertex at the side's
  // middle.
  const uint32_t child = HasSide(2 * g + 2, square, edge) ? 2 * g + 2 : 2 * g + 3;
  if (!tris.IsSplit(child)) TriSplit(&tris, child);
}

// Rebuilds box 0's triangles and edge lists, then compares the new lists with the old ones. The
// old lists are moved to s_held for that, and their nodes go back to the pool at the end.
void ChunkTriangulate(CTerrain* terrain, CChunk* chunk) {
  ASSERTMSG(chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION),
            "FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)");
  ChunkBoxBuildChain(&chunk->boxes[0]);
  for (unsigned d = 0; d < DIRECTIONS; ++d) {
    ASSERTMSG(!s_held[d].count, "!m_count");
    s_held[d] = chunk->edgeSplits[d];
    // Reset without returning the nodes, since s_held owns them now.
    chunk->edgeSplits[d] = SplitList();
    if (CChunk* neighbour = chunk->neighbours[d])
      neighbour->pendingEdges &= uint8_t(~(1u << kFacing[d]));
  }
  if (!chunk->FlagTest(CHUNK_FLAG_NEAREST)) {
    s_deferred.Clear();
    uint16_t leaves[1024];
    const unsigned count = ChunkBoxReadChain(&chunk->boxes[0], leaves, 1024);
    for (unsigned i = 0; i < count; ++i) BoxTriangulate(terrain, chunk, leaves[i]);
    // Forced splits may defer more.
    for (unsigned i = 0; i < s_deferred.Count(); ++i) {
      // Copied because the call below may add to s_deferred while this entry is in use.
      const DeferredSplit split = s_deferred[i];
      BoxForceSplit(terrain, chunk, split.node, split.edge);
    }
  }
  CUpdateMgr& update = terrain->updateMgr;
  for (unsigned d = 0; d < DIRECTIONS; ++d) {
    CChunk* neighbour = chunk->neighbours[d];
    const SplitList& now = chunk->edgeSplits[d];
    if (neighbour && neighbour->FlagTest(CHUNK_FLAG_BUILT) &&
        !neighbour->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)) {
      // Forced splits only add triangles, so a neighbour cannot drop a vertex that is no longer
      // needed; it has to be triangulated again. A shorter list proves a loss at once, otherwise
      // each old node is looked up. Setting the flag also keeps the neighbour from being queued
      // twice.
      bool lost = now.count < s_held[d].count;
      for (const SplitNode* n = s_held[d].head; n && !lost; n = n->next)
        lost = !SplitListContains(&now, n->node);
      if (lost) {
        neighbour->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
        update.decimateList.Add({neighbour->coord[0], neighbour->coord[1]});
      }
    }
    ReturnNodes(&s_held[d]);
  }
  chunk->flags &= ~(CHUNK_FLAG_UNTRIANGULATED | CHUNK_FLAG_AWAITING_TRIANGULATION);
  chunk->box = &chunk->boxes[0];
  ChainFree(&chunk->boxes[1]);
}

// Triangulating a chunk wipes the splits its neighbours had forced into it. Each pending side is
// therefore queued again, from the neighbour's point of view: its coordinates and its side facing
// this chunk.
void ChunkQueueStitches(CTerrain* terrain, CChunk* chunk) {
  for (unsigned d = 0; d < DIRECTIONS; ++d) {
    if (!(chunk->pendingEdges & (1u << d))) continue;
    CChunk* neighbour = chunk->neighbours[d];
    const unsigned facing = kFacing[d];
    if (!neighbour || !neighbour->FlagTest(CHUNK_FLAG_BUILT) ||
        (neighbour->m_splitsToBeSent & (1u << facing)))
      continue;
    neighbour->m_splitsToBeSent |= uint8_t(1u << facing);
    terrain->updateMgr.edgeList.Add({neighbour->coord[0], neighbour->coord[1], facing});
  }
}

void ChunkStitchEdge(CTerrain* terrain, CChunk* chunk, uint32_t direction) {
  ASSERTMSG(direction < DIRECTIONS, "direction < DIRECTIONS");
  // Cleared before the work, so a split recorded on this side later queues a new stitch.
  chunk->m_splitsToBeSent &= uint8_t(~(1u << direction));
  CChunk* neighbour = chunk->neighbours[direction];
  if (!neighbour) return;
  s_deferred.Clear();
  const uint8_t edge = kFacingEdge[direction];
  for (const SplitNode* n = chunk->edgeSplits[direction].head; n; n = n->next)
    BoxForceSplit(terrain, neighbour, n->node, edge);
  for (unsigned i = 0; i < s_deferred.Count(); ++i) {
    const DeferredSplit split = s_deferred[i];
    BoxForceSplit(terrain, neighbour, split.node, split.edge);
  }
}

unsigned ChunkCollectTriangles(const CChunk* chunk, uint16_t* out) {
  const TerrainTables& tables = TerrainTablesGet();
  // 1024 is one leaf for each of the 32 x 32 cells, the finest refinement possible.
  uint16_t leaves[1024];
  const unsigned count = ChunkBoxReadChain(&chunk->boxes[0], leaves, 1024);
  unsigned written = 0;
  for (unsigned i = 0; i < count; ++i) {
    const uint32_t n = leaves[i];
    BoxTris tris(const_cast<CChunkBox*>(&chunk->boxes[0]), n);
    const uint32_t size = tables.nodeSize[n];
    const uint32_t px = tables.nodeCorner[n][0], py = tables.nodeCorner[n][1];
    const uint32_t scale = 32 / size;
    uint32_t stack[2 * 2 * QUAD_LEVELS + 2];
    unsigned top = 0;
    // The second of each pair is pushed first, so the lower number comes off the stack first.
    stack[top++] = 1;
    stack[top++] = 0;
    while (top) {
      const uint32_t t = stack[--top];
      if (tris.IsSplit(t)) {
        stack[top++] = 2 * t + 3;
        stack[top++] = 2 * t + 2;
        continue;
      }
      for (uint32_t v : tables.triVerts[t]) {
        // Canonical coordinates span 32 for any box. In a box of side 8, scale is 4 and a
        // canonical 16 lands 4 samples from the box's corner.
        const uint32_t x = px + tables.vertexPos[v][0] / scale;
        const uint32_t y = py + tables.vertexPos[v][1] / scale;
        out[written++] = uint16_t(tables.sampleToVertex[BINTREE_SAMPLES * y + x]);
      }
    }
  }
  return written;
}

// Leaves indices null both for a full-detail chunk and for one without triangles; otherwise the
// chunk owns a block of exactly count indices.
void ChunkModel(CTerrain*, CChunk* chunk) {
  ASSERTMSG(chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING), "FlagTest(CHUNK_FLAG_AWAITING_MODELING)");
  chunk->flags &= ~CHUNK_FLAG_AWAITING_MODELING;
  auto& ib = chunk->m_indexBuffer;
  // A second pass of the same batch models the chunk again before its install.
  if (ib.indices) FREE(ib.indices);
  ib.indices = nullptr;
  ib.count = ib.vertexCount = 0;
  if (chunk->FlagTest(CHUNK_FLAG_DETAIL)) {
    ib.count = CHUNK_DETAIL_VERTICES;
    return;
  }
  uint16_t indices[CHUNK_MAX_INDICES];
  const unsigned count = ChunkCollectTriangles(chunk, indices);
  ib.vertexCount = 1;
  if (!count) return;
  uint16_t largest = 0;
  for (unsigned i = 0; i < count; ++i) largest = indices[i] > largest ? indices[i] : largest;
  // One more than the highest vertex id used, not the number of distinct vertices: ids 0 to 8 give
  // 9.
  ib.vertexCount = uint32_t(largest) + 1;
  ib.count = count;
  ib.indices = static_cast<uint16_t*>(ALLOC(sizeof(uint16_t) * count));
  memcpy(ib.indices, indices, sizeof(uint16_t) * count);
}

}  // namespace ITerrain
