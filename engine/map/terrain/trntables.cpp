// The terrain's constant tables, each computed from its rule.
#include "engine/map/terrain/trntables.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/assert.h"

namespace ITerrain {
namespace {

constexpr uint32_t NO_VERTEX = ~0u;

// Positions of the children in the quadtree's numbering.
constexpr unsigned CHILD_TL = 0, CHILD_TR = 1, CHILD_BL = 2, CHILD_BR = 3;
// The children of a square in order around it (clockwise from the top left).
constexpr unsigned kChildCycle[4] = {CHILD_TL, CHILD_TR, CHILD_BR, CHILD_BL};

unsigned NodeLevel(unsigned node) {
  unsigned level = 0;
  while (level + 1 < QUAD_LEVELS && node >= QuadLevelFirst(level + 1)) ++level;
  return level;
}

void BuildQuadtree(TerrainTables* t) {
  // Node number by level and grid position, for the adjacency.
  static_assert(QUAD_LEVELS == 6);
  auto* grid = new uint32_t[QUAD_LEVELS][32][32];
  t->nodeSize[0] = 32;
  t->nodeCorner[0][0] = t->nodeCorner[0][1] = 0;
  t->nodeEdgeBits[0] = EDGE_BIT_LEFT | EDGE_BIT_RIGHT | EDGE_BIT_UP | EDGE_BIT_DOWN;
  t->nodeTriBitOffset[0] = 0;
  grid[0][0][0] = 0;
  for (unsigned n = 0; n < QUAD_SPLIT_NODES; ++n) {
    const unsigned level = NodeLevel(n) + 1;
    for (unsigned c = 0; c < 4; ++c) {
      const unsigned child = 4 * n + 1 + c;
      const uint32_t size = t->nodeSize[n] / 2;
      t->nodeSize[child] = size;
      t->nodeCorner[child][0] = t->nodeCorner[n][0] + ((c & 1) ? size : 0);
      t->nodeCorner[child][1] = t->nodeCorner[n][1] + (c >= 2 ? size : 0);
      const uint32_t kept = ((c & 1) ? EDGE_BIT_RIGHT : EDGE_BIT_LEFT) |
                            (c >= 2 ? EDGE_BIT_DOWN : EDGE_BIT_UP);
      t->nodeEdgeBits[child] = t->nodeEdgeBits[n] & kept;
      t->nodeTriBitOffset[child] = t->nodeTriBitOffset[n] + c * 4 * size * size;
      grid[level][t->nodeCorner[child][1] / size][t->nodeCorner[child][0] / size] = child;
    }
  }
  for (unsigned n = 0; n < QUAD_NODES; ++n) {
    const unsigned level = NodeLevel(n);
    const uint32_t side = 1u << level;
    const uint32_t gx = t->nodeCorner[n][0] / t->nodeSize[n];
    const uint32_t gy = t->nodeCorner[n][1] / t->nodeSize[n];
    // Across a chunk edge the same position of the neighbour chunk, mirrored.
    t->nodeAdjacent[DIR_LEFT][n] = grid[level][gy][(gx + side - 1) % side];
    t->nodeAdjacent[DIR_RIGHT][n] = grid[level][gy][(gx + 1) % side];
    t->nodeAdjacent[DIR_UP][n] = grid[level][(gy + side - 1) % side][gx];
    t->nodeAdjacent[DIR_DOWN][n] = grid[level][(gy + 1) % side][gx];
    for (unsigned d = 0; d < DIRECTIONS; ++d) t->nodeOnEdge[d][n] = (t->nodeEdgeBits[n] >> d) & 1;
  }
  delete[] grid;
  const unsigned none = QUAD_NODE_NONE;
  t->nodeSize[none] = 0;
  t->nodeCorner[none][0] = t->nodeCorner[none][1] = 0;
  t->nodeEdgeBits[none] = 0;
  t->nodeTriBitOffset[none] = 0;
  for (unsigned d = 0; d < DIRECTIONS; ++d) {
    t->nodeOnEdge[d][none] = 0;
    t->nodeAdjacent[d][none] = none;
  }
}

bool NodesShareEdge(const TerrainTables* t, unsigned a, unsigned b) {
  const int64_t ax = t->nodeCorner[a][0], ay = t->nodeCorner[a][1];
  const int64_t bx = t->nodeCorner[b][0], by = t->nodeCorner[b][1];
  const int64_t as = t->nodeSize[a], bs = t->nodeSize[b];
  const bool touchX = ax + as == bx || bx + bs == ax;
  const bool touchY = ay + as == by || by + bs == ay;
  const bool overlapX = ax < bx + bs && bx < ax + as;
  const bool overlapY = ay < by + bs && by < ay + as;
  return (touchX && overlapY) || (touchY && overlapX);
}

// One closed loop per level following the Moore curve: level 1 goes round the
// four quadrants clockwise from the top left; each deeper level visits the
// children of the previous level's nodes in their parents' order, entering
// each parent at the child that touches the previous parent's last child and
// leaving it at the child that faces the next parent.
void BuildLeafOrder(TerrainTables* t) {
  uint32_t loop[1024], next[1024];
  unsigned count = 4;
  for (unsigned i = 0; i < 4; ++i) loop[i] = 1 + kChildCycle[i];
  t->entryChild[0] = CHILD_TL;
  for (unsigned level = 2; level < QUAD_LEVELS; ++level) {
    unsigned entry = CHILD_BL;  // the left edge just above the midline
    unsigned nextCount = 0;
    for (unsigned i = 0; i < count; ++i) {
      const uint32_t parent = loop[i];
      const uint32_t following = loop[(i + 1) % count];
      // The two children facing the following parent.
      const int64_t dx = int64_t(t->nodeCorner[following][0]) - t->nodeCorner[parent][0];
      const int64_t dy = int64_t(t->nodeCorner[following][1]) - t->nodeCorner[parent][1];
      auto faces = [dx, dy](unsigned c) {
        if (dx > 0) return (c & 1) != 0;
        if (dx < 0) return (c & 1) == 0;
        if (dy > 0) return c >= 2;
        return c < 2;
      };
      unsigned k = 0;
      while (kChildCycle[k] != entry) ++k;
      const unsigned around[2] = {kChildCycle[(k + 1) % 4], kChildCycle[(k + 3) % 4]};
      const unsigned exit = faces(around[0]) ? around[0] : around[1];
      const unsigned other = exit == around[0] ? around[1] : around[0];
      const unsigned order[4] = {entry, other, entry ^ 3u, exit};
      t->entryChild[parent] = uint8_t(entry);
      for (unsigned c : order) next[nextCount++] = 4 * parent + 1 + c;
      // The following parent's entry: its child touching this exit.
      const uint32_t exitNode = 4 * parent + 1 + exit;
      entry = 4;
      for (unsigned c = 0; c < 4 && entry == 4; ++c)
        if (NodesShareEdge(t, exitNode, 4 * following + 1 + c)) entry = c;
      ASSERT(entry < 4);
    }
    for (unsigned i = 0; i < count; ++i) t->successor[loop[i]] = loop[(i + 1) % count];
    memcpy(loop, next, nextCount * sizeof(uint32_t));
    count = nextCount;
  }
  for (unsigned i = 0; i < count; ++i) t->successor[loop[i]] = loop[(i + 1) % count];
  t->successor[0] = QUAD_NODE_NONE;
}

struct Vert {
  int32_t x, y;
};

void BuildBintree(TerrainTables* t) {
  uint32_t idAt[BINTREE_SAMPLES][BINTREE_SAMPLES];
  for (auto& row : idAt)
    for (uint32_t& id : row) id = NO_VERTEX;
  uint32_t vertexCount = 0;
  auto addVertex = [&](uint32_t x, uint32_t y) {
    if (idAt[y][x] == NO_VERTEX) {
      t->vertexPos[vertexCount][0] = x;
      t->vertexPos[vertexCount][1] = y;
      idAt[y][x] = vertexCount++;
    }
    return idAt[y][x];
  };
  addVertex(0, 32);
  addVertex(0, 0);
  addVertex(32, 0);
  addVertex(32, 32);
  const uint32_t roots[2][3] = {{1, 2, 0}, {3, 0, 2}};
  memcpy(t->triVerts, roots, sizeof(roots));

  // Base neighbours and border flags, level by level.
  const uint32_t firstNeighbours[6] = {1, 0, 4, 5, 2, 3};
  for (uint32_t i = 0; i < BINTREE_TRIANGLES; ++i) {
    if (i < 6) {
      t->baseNeighbour[i] = firstNeighbours[i];
      t->triBorder[i] = 1;
      continue;
    }
    const uint32_t h = i >> 1, q = (h - 1) & 1, g = (h - 3) >> 1;
    if ((i & 1) == 0)
      t->baseNeighbour[i] = q == 0 ? 4 * t->baseNeighbour[g] + 9 : i - 1;
    else
      t->baseNeighbour[i] = q == 0 ? i + 1 : 4 * t->baseNeighbour[g] + 6;
    const bool sibling = t->baseNeighbour[i] == i - 1 || t->baseNeighbour[i] == i + 1;
    t->triBorder[i] = (sibling && (BintreeDepth(i) & 1)) ? 0 : t->triBorder[(i - 2) >> 1];
  }

  // Triangle vertices: each parent split at the midpoint of the hypotenuse it
  // is found to have.
  for (uint32_t i = 0; 2 * i + 3 < BINTREE_TRIANGLES; ++i) {
    const uint32_t* v = t->triVerts[i];
    Vert p[3];
    for (unsigned k = 0; k < 3; ++k)
      p[k] = {int32_t(t->vertexPos[v[k]][0]), int32_t(t->vertexPos[v[k]][1])};
    int right = -1;
    for (unsigned k = 0; k < 3 && right < 0; ++k) {
      const Vert& u = p[(k + 1) % 3];
      const Vert& w = p[(k + 2) % 3];
      if ((u.x - p[k].x) * (w.x - p[k].x) + (u.y - p[k].y) * (w.y - p[k].y) == 0) right = int(k);
    }
    ASSERTMSG(right == 0, "No hypotenuse found\n");
    const Vert vert2 = p[1], vert3 = p[2];
    const unsigned depth = BintreeDepth(i);
    if ((depth & 1) == 0) ASSERT(vert2.x != vert3.x && vert2.y != vert3.y);
    const uint32_t m = addVertex(uint32_t(vert2.x + vert3.x) / 2, uint32_t(vert2.y + vert3.y) / 2);
    const uint32_t a = v[0], b = v[1], c = v[2];
    const uint32_t halfA[3] = {m, c, a}, halfB[3] = {m, a, b};
    const bool even = (depth & 1) == 0;
    memcpy(t->triVerts[2 * i + 2], even ? halfA : halfB, sizeof(halfA));
    memcpy(t->triVerts[2 * i + 3], even ? halfB : halfA, sizeof(halfA));
  }
  ASSERT(vertexCount == BINTREE_VERTICES);
  for (uint32_t y = 0; y < BINTREE_SAMPLES; ++y)
    for (uint32_t x = 0; x < BINTREE_SAMPLES; ++x)
      t->sampleToVertex[BINTREE_SAMPLES * y + x] = idAt[y][x];
}

// The path table (after the quadtree and the bintree), then the test squares.
void BuildPathsAndTestSquares(TerrainTables* t) {
  for (auto& entry : t->path) entry[0] = entry[1] = QUAD_NODE_NONE;
  uint32_t nodeOfTriangle[BINTREE_TRIANGLES];
  for (unsigned level = 0; level < QUAD_LEVELS; ++level) {
    const uint32_t size = 32u >> level;
    const uint32_t first = (2u << (2 * level)) - 2, last = (4u << (2 * level)) - 3;
    for (uint32_t i = first; i <= last; ++i) {
      uint32_t x0 = 32, y0 = 32;
      for (unsigned k = 0; k < 3; ++k) {
        x0 = std::min(x0, t->vertexPos[t->triVerts[i][k]][0]);
        y0 = std::min(y0, t->vertexPos[t->triVerts[i][k]][1]);
      }
      uint32_t node = QuadLevelFirst(level);
      while (t->nodeCorner[node][0] != x0 || t->nodeCorner[node][1] != y0) ++node;
      ASSERT(t->nodeSize[node] == size);
      nodeOfTriangle[i] = node;
      unsigned onLeft = 0;
      for (unsigned k = 0; k < 3; ++k) onLeft += t->vertexPos[t->triVerts[i][k]][0] == x0;
      uint32_t* entry = t->path[node];
      if (onLeft == 2) {
        entry[1] = entry[0];
        entry[0] = i;
      } else if (entry[0] == QUAD_NODE_NONE) {
        entry[0] = i;
      } else {
        entry[1] = i;
      }
    }
  }
  // Codes of an even and an odd child by the parent's code.
  static constexpr uint8_t kChildCodes[8][2] = {{4, 5}, {6, 7}, {7, 4}, {5, 6},
                                                {0, 2}, {3, 0}, {1, 3}, {2, 1}};
  for (uint32_t i = 0; i < BINTREE_TRIANGLES; ++i) {
    const unsigned depth = BintreeDepth(i);
    t->testSide[i] = 32u >> (depth / 2);
    if (i < 2) {
      t->testCode[i] = uint8_t(i);
    } else {
      const uint32_t parent = (i - 2) >> 1;
      t->testCode[i] = kChildCodes[t->testCode[parent]][i & 1];
    }
    if ((depth & 1) == 0) {
      t->testCorner[i][0] = t->nodeCorner[nodeOfTriangle[i]][0];
      t->testCorner[i][1] = t->nodeCorner[nodeOfTriangle[i]][1];
    } else {
      const uint32_t parent = (i - 2) >> 1;
      t->testCorner[i][0] = t->testCorner[parent][0];
      t->testCorner[i][1] = t->testCorner[parent][1];
    }
  }
}

// The edge of a recorded split, by the child position of its box node and the
// parity of its triangle: a child's two outer sides in clockwise order.
void BuildEdgeCodes(TerrainTables* t) {
  static constexpr uint8_t kClockwise[4] = {EDGE_LEFT, EDGE_TOP, EDGE_RIGHT, EDGE_BOTTOM};
  for (unsigned k = 0; k < 4; ++k) {
    const unsigned c = kChildCycle[k];
    t->edgeCode[2 * c] = kClockwise[k];
    t->edgeCode[2 * c + 1] = kClockwise[(k + 1) % 4];
  }
}

void BuildCodecTables(TerrainTables* t) {
  t->codecScale[0] = 0;
  for (uint32_t i = 1; i < CODEC_SCALE_ENTRIES; ++i) t->codecScale[i] = 0x70000 / i;
  for (uint32_t i = 0; i < CODEC_LANE_ENTRIES; ++i) {
    const uint32_t range = i ? std::min<uint32_t>(0x30000 / i, 0xFFFF) : 1;
    const uint32_t half = i ? 0x8000 / range : 0x8000;
    for (unsigned lane = 0; lane < 4; ++lane) {
      t->codecRange[i][lane] = uint16_t(range);
      t->codecHalfStep[i][lane] = uint16_t(half);
      t->codecIndex[i][lane] = uint16_t(i);
    }
  }
}

void BuildTables(TerrainTables* t) {
  BuildBintree(t);
  BuildQuadtree(t);
  BuildPathsAndTestSquares(t);
  BuildLeafOrder(t);
  BuildEdgeCodes(t);
  BuildCodecTables(t);
}

}  // namespace

const TerrainTables& TerrainTablesGet() {
  // Zero-initialised storage, filled once: the initialisation of the flag is
  // thread-safe, so threads arriving together wait for the one that builds.
  static TerrainTables s_tables;
  static const bool s_built = (BuildTables(&s_tables), true);
  (void)s_built;
  return s_tables;
}

}  // namespace ITerrain
