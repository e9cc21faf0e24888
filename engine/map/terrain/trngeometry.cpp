// Chunk geometry, peak field and chunk boxes.
#include "engine/map/terrain/trngeometry.h"

#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/map/terrain/trntables.h"
#include "engine/map/terrain/trnupdate.h"

namespace ITerrain {

namespace {
// Derives a chunk's render data from the height grid and keeps the quadtree boxes that say how
// finely it is drawn. The vertex grid, detail vertices and peak field each read the chunk's 33 x
// 33 samples, whose border rows are shared with the neighbouring chunks. A box stores its splits
// as bits in a map, with a leaf count and hash kept in step. Its leaf chain is separate: splitting
// or filling a box leaves the chain alone, so ChunkBoxBuildChain must run afterwards before
// ChunkBoxReadChain can list the new leaves.
struct RampInit {
  float values[33];
  constexpr RampInit() : values() {
    // Runs from 1 / 2048 at k = 0 to 2047 / 2048 at k = 32.
    for (unsigned k = 0; k < 33; ++k) values[k] = (1.0f + 63.9375f * float(k)) / 2048.0f;
  }
};
constexpr RampInit kRamp;
}  // namespace

// Every entry is a constant expression, so the table is ready before any dynamic initialiser runs.
const float texCoordRamp[33] = {
#define R(k) kRamp.values[k]
    R(0),  R(1),  R(2),  R(3),  R(4),  R(5),  R(6),  R(7),  R(8),  R(9),  R(10),
    R(11), R(12), R(13), R(14), R(15), R(16), R(17), R(18), R(19), R(20), R(21),
    R(22), R(23), R(24), R(25), R(26), R(27), R(28), R(29), R(30), R(31), R(32),
#undef R
};

void TerrainSampleNormal(const CTerrain* terrain, uint32_t x, uint32_t y, float out[3]) {
  const CTiledGrid<float>& h = terrain->mapMgr.heights;
  const float self = h.At(x, y);
  // Samples run from 0 to dims inclusive, one more than the cells, so x == dims[0] is the last
  // column and has no right neighbour.
  const float r = x + 1 > terrain->dims[0] ? self : h.At(x + 1, y);
  const float l = x == 0 ? self : h.At(x - 1, y);
  const float u = y == 0 ? self : h.At(x, y - 1);
  const float d = y + 1 > terrain->dims[1] ? self : h.At(x, y + 1);
  out[0] = (r - l) / XY_DIST;
  // Rows run towards smaller world y, hence up minus down where x takes right minus left.
  out[1] = (u - d) / XY_DIST;
  // Matches the two cells between opposite neighbours: (r - l) / 96 against -2 has the direction
  // of (r - l) / 192 against -1.
  out[2] = -2.0f;
}

void UpdateMgrBuildVertexGrid(CUpdateMgr* update, const CTerrain* terrain,
                              const uint32_t coord[2]) {
  // The key is the coordinate alone. After a height change vertexGridCoord must be reset, or the
  // old grid stays in use.
  if (update->vertexGridCoord[0] == int32_t(coord[0]) &&
      update->vertexGridCoord[1] == int32_t(coord[1]))
    return;
  const TerrainTables& tables = TerrainTablesGet();
  const CTiledGrid<float>& h = terrain->mapMgr.heights;
  const uint32_t sx = coord[0] * CHUNK_SIZE, sy = coord[1] * CHUNK_SIZE;
  const float x0 = terrain->mapRect[0] + XY_DIST * float(sx);
  const float top = terrain->mapRect[3] - XY_DIST * float(sy);
  for (uint32_t j = 0; j <= CHUNK_SIZE; ++j) {
    for (uint32_t i = 0; i <= CHUNK_SIZE; ++i) {
      TerrainGridVertex& v = update->vertexGrid[tables.sampleToVertex[33 * j + i]];
      v.pos[0] = x0 + XY_DIST * float(i);
      v.pos[1] = top - XY_DIST * float(j);
      v.pos[2] = h.At(sx + i, sy + j);
      // Reads neighbours across the chunk border, so both chunks get the same normal on a shared
      // edge.
      TerrainSampleNormal(terrain, sx + i, sy + j, v.normal);
      v.uv[0] = texCoordRamp[i];
      v.uv[1] = texCoordRamp[j];
    }
  }
  update->vertexGridCoord[0] = int32_t(coord[0]);
  update->vertexGridCoord[1] = int32_t(coord[1]);
}

void UpdateMgrBuildDetailVertices(CUpdateMgr* update, CTerrain* terrain,
                                  const uint32_t coord[2]) {
  // Only one pending block is held; an earlier one still here is dropped.
  if (update->pendingVertices) FREE(update->pendingVertices);
  update->pendingVertices = static_cast<TerrainDetailVertex*>(
      ALLOCZERO(sizeof(TerrainDetailVertex) * CHUNK_DETAIL_VERTICES));
  // May be null; the vertices are built all the same, and TexBlendHiTile receives the null.
  CChunk* chunk = terrain->chunkMgr.Get(coord[0], coord[1]);
  if (chunk) TexMgrComputeCornerOrder(terrain, chunk);
  // The chunk's variants follow the same sequence as in its low-resolution
  // texture.
  TexMgrSeedRandom(terrain, coord);
  const CTiledGrid<float>& h = terrain->mapMgr.heights;
  const uint32_t sx = coord[0] * CHUNK_SIZE, sy = coord[1] * CHUNK_SIZE;
  const float x0 = terrain->mapRect[0] + XY_DIST * float(sx);
  const float top = terrain->mapRect[3] - XY_DIST * float(sy);
  // Computed once per sample, since an inner sample is a corner of four cells.
  float normals[33 * 33][3];
  for (uint32_t j = 0; j <= CHUNK_SIZE; ++j)
    for (uint32_t i = 0; i <= CHUNK_SIZE; ++i)
      TerrainSampleNormal(terrain, sx + i, sy + j, normals[33 * j + i]);
  static constexpr uint32_t kCorner[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (uint32_t j = 0; j < CHUNK_SIZE; ++j) {
    for (uint32_t i = 0; i < CHUNK_SIZE; ++i) {
      // Cells share no vertices: cell (3, 2) starts at vertex 4 x 67 = 268.
      TerrainDetailVertex* quad = update->pendingVertices + 4 * (32 * j + i);
      // The atlas layers (sets 0 to 2) come from the compositor's tile blend.
      TexBlendHiTile(terrain, chunk, i, j, quad);
      for (unsigned c = 0; c < 4; ++c) {
        const uint32_t ci = i + kCorner[c][0], cj = j + kCorner[c][1];
        TerrainDetailVertex& v = quad[c];
        v.pos[0] = x0 + XY_DIST * float(ci);
        v.pos[1] = top - XY_DIST * float(cj);
        v.pos[2] = h.At(sx + ci, sy + cj);
        // Set 3 spans the whole chunk from 0 to 1.
        v.uv[3][0] = float(ci) / 32.0f;
        v.uv[3][1] = float(cj) / 32.0f;
        memcpy(v.normal, normals[33 * cj + ci], sizeof(v.normal));
      }
    }
  }
}

void ChunkBuildPeakField(CTerrain* terrain, CChunk* chunk) {
  const TerrainTables& tables = TerrainTablesGet();
  const CTiledGrid<float>& h = terrain->mapMgr.heights;
  const uint32_t sx = chunk->coord[0] * CHUNK_SIZE, sy = chunk->coord[1] * CHUNK_SIZE;
  float peakHeight[QUAD_SPLIT_NODES];
  float altMax = h.At(sx, sy), altMin = altMax;
  const unsigned firstSize2 = QuadLevelFirst(4);  // 85
  // The 256 nodes of size 2 together cover all samples, so this pass also completes altMin and
  // altMax.
  for (unsigned node = firstSize2; node < QUAD_SPLIT_NODES; ++node) {
    const uint32_t cx = tables.nodeCorner[node][0], cy = tables.nodeCorner[node][1];
    float best = 0.0f;
    uint32_t bestVertex = 0;
    bool first = true;
    for (uint32_t j = 0; j <= 2; ++j) {
      for (uint32_t i = 0; i <= 2; ++i) {
        const float z = h.At(sx + cx + i, sy + cy + j);
        // The strict comparison keeps the first sample in row order when heights are equal.
        if (first || z < best) {
          best = z;
          bestVertex = tables.sampleToVertex[33 * (cy + j) + cx + i];
          first = false;
        }
        if (z > altMax) altMax = z;
        if (z < altMin) altMin = z;
      }
    }
    peakHeight[node] = best;
    chunk->m_peakField[node] = uint16_t(bestVertex);
  }
  // Counts down so that children are finished before their parent: node 84 needs 337 to 340. A
  // parent takes its lowest child's height and vertex without reading samples again, and the first
  // child wins a tie.
  for (unsigned node = firstSize2; node-- > 0;) {
    unsigned best = 4 * node + 1;
    for (unsigned child = best + 1; child <= 4 * node + 4; ++child)
      if (peakHeight[child] < peakHeight[best]) best = child;
    peakHeight[node] = peakHeight[best];
    chunk->m_peakField[node] = chunk->m_peakField[best];
  }
  chunk->altMax = altMax;
  chunk->altMin = altMin;
}

// --- boxes

namespace {
bool NodeExists(const CChunkBox* box, uint32_t node) {
  if (!node) return true;
  // Node 10 is bit 9: byte 1, mask 2.
  const uint32_t bit = node - 1;
  return (box->BoxMap()[bit >> 3] & (1u << (bit & 7))) != 0;
}
}  // namespace

void ChunkBoxSplit(CChunkBox* box, uint32_t node) {
  // A node must exist before it is split, which keeps the tree connected from the root down.
  if (node > 0) ASSERTMSG(NodeExists(box, node), "m_boxMap[offset] & mask");
  ASSERTMSG(node < QUAD_SPLIT_NODES, "index < (MathRaise4(CHUNK_SIZE_LOG2) - 1) / 3");
  uint8_t* map = box->BoxMap();
  // All four children are set together, and BoxIsSplit relies on this by testing just the first.
  // The highest, 1364, is bit 1363 in byte 170.
  for (uint32_t child = 4 * node + 1; child <= 4 * node + 4; ++child)
    map[(child - 1) >> 3] |= uint8_t(1u << ((child - 1) & 7));
  // One leaf becomes four. Splitting the same node twice would count it again, so callers must
  // split leaves only.
  box->leafCount += 3;
  // Mixes in the new leaf count, so the hash depends on the order of the splits as well as on the
  // nodes.
  box->boxHash += (node ^ box->leafCount) | (node << 16);
}

void ChunkBoxSetFull(CChunkBox* box) {
  memset(box->BoxMap(), 0xFF, CHUNK_BOX_MAP_BYTES);
  memset(box->triMap, 0xFF, CHUNK_BOX_TRI_BYTES);
  // One leaf per cell, 32 x 32. The hash is a fixed value here, not built up from splits.
  box->leafCount = 1024;
  box->boxHash = 0xFFFFFFFF;
}

bool BoxIsSplit(const CChunkBox* box, uint32_t node) {
  // The range test comes first because nodes from 341 up are single cells, whose children would
  // lie beyond the map.
  return node < QUAD_SPLIT_NODES && NodeExists(box, 4 * node + 1);
}

// The parent of n is (n - 1) / 4, so 23 climbs through 5 and 1 to 0, where the walk must end.
uint32_t ChunkBoxLeafOf(const CChunkBox* box, uint32_t node) {
  while (node && !NodeExists(box, node)) node = (node - 1) / 4;
  return node;
}

void ChunkBoxCopy(CChunkBox* box, CChunkBox* rhs) {
  ASSERTMSG(rhs != box, "rhs != this");
  box->leafCount = rhs->leafCount;
  memcpy(box->m_block, rhs->m_block, CHUNK_BOX_BLOCK_BYTES);
  box->boxHash = rhs->boxHash;
  // The chain is moved while the other fields are copied, which is why rhs is not const.
  ChainMove(&box->chain, &rhs->chain);
}

void ChunkBoxTakeChain(CChunkBox* box, CChunkBox* rhs) {
  ASSERTMSG(rhs != box, "rhs != this");
  ChainMove(&box->chain, &rhs->chain);
}

namespace {
// Depth first over the split nodes; the depth is at most five levels.
void CollectLeaves(const CChunkBox* box, const TerrainTables& tables, uint32_t node,
                   uint16_t* leaves, unsigned* count) {
  if (!BoxIsSplit(box, node)) {
    if (*count < 1024) leaves[(*count)++] = uint16_t(node);
    return;
  }
  // entryChild is the offset of the child where the curve enters, and successor leads from each
  // child to the next. The value read after the fourth child is not used.
  uint32_t child = 4 * node + 1 + tables.entryChild[node];
  for (unsigned k = 0; k < 4; ++k) {
    CollectLeaves(box, tables, child, leaves, count);
    child = tables.successor[child];
  }
}
}  // namespace

bool ChunkBoxBuildChain(CChunkBox* box) {
  uint16_t leaves[1024];
  unsigned count = 0;
  CollectLeaves(box, TerrainTablesGet(), 0, leaves, &count);
  // Freed before the room is checked, so the box's old nodes can serve the new chain and a failure
  // leaves no stale leaves.
  ChainFree(box);
  CChainHolder& chain = box->chain;
  const unsigned rest = count > 4 ? count - 4 : 0;
  if (rest && !ChainCanAlloc(chain.m_allocator, rest)) {
    static bool s_logged;
    if (!s_logged) LogMsgA(2, "Terrain: chunk chain buffer full, leaf chain dropped.");
    s_logged = true;
    return false;
  }
  // Set only once the room is certain, as readers trust this count.
  chain.m_count = uint16_t(count);
  for (unsigned k = 0; k < count && k < 4; ++k) chain.m_inline[k] = leaves[k];
  if (!rest) return true;
  chain.m_head = ChainAlloc(chain.m_allocator, rest);
  uint16_t node = chain.m_head;
  for (unsigned k = 0; k < rest; ++k) {
    // Moves on after each full node; k = 0 is excluded because the head is already current.
    if (k && k % CHAIN_NODE_VALUES == 0) node = chain.m_allocator->m_nodes[node].next;
    chain.m_allocator->m_nodes[node].values[k % CHAIN_NODE_VALUES] = leaves[4 + k];
  }
  return true;
}

unsigned ChunkBoxReadChain(const CChunkBox* box, uint16_t* out, unsigned capacity) {
  const CChainHolder& chain = box->chain;
  unsigned n = 0;
  for (; n < chain.m_count && n < 4 && n < capacity; ++n) out[n] = chain.m_inline[n];
  uint16_t node = chain.m_head;
  // k counts from the first value outside the inline four, so it gives the place within a node,
  // while n is the place in out. Node 0 ends the list, even if m_count promises more.
  for (unsigned k = 0; n < chain.m_count && n < capacity && node; ++k, ++n) {
    if (k && k % CHAIN_NODE_VALUES == 0) node = chain.m_allocator->m_nodes[node].next;
    if (!node) break;
    out[n] = chain.m_allocator->m_nodes[node].values[k % CHAIN_NODE_VALUES];
  }
  return n;
}

}  // namespace ITerrain
