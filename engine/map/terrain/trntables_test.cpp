// The terrain's constant tables: fixed points of each table, and the
// geometric properties every entry must have.
#include "engine/map/terrain/trntables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace ITerrain {
namespace {

const TerrainTables& T() { return TerrainTablesGet(); }

// Signed coordinates, so that differences and cross products of vertices can go negative; the
// tables themselves store uint32_t.
struct Point {
  int32_t x, y;
  bool operator==(const Point&) const = default;
};
Point Vertex(uint32_t id) { return {int32_t(T().vertexPos[id][0]), int32_t(T().vertexPos[id][1])}; }

// Nodes 85 and 341 open levels 4 and 5, nodes 340 and 1364 close them. The bit offset is the
// node's index within its level times 4 x size x size: node 340 is index 255 of level 4 with size
// 2, which gives 255 x 16 = 4080.
TEST(TrnTables, NodeCases) {
  struct Case {
    unsigned node;
    uint32_t size, x, y, edgeBits, offset;
  } cases[] = {
      {0, 32, 0, 0, 15, 0},    {1, 16, 0, 0, 5, 0},      {2, 16, 16, 0, 6, 1024},
      {3, 16, 0, 16, 9, 2048}, {4, 16, 16, 16, 10, 3072}, {85, 2, 0, 0, 5, 0},
      {340, 2, 30, 30, 10, 4080}, {341, 1, 0, 0, 5, 0}, {1364, 1, 31, 31, 10, 4092},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    EXPECT_EQ(T().nodeSize[c.node], c.size);
    EXPECT_EQ(T().nodeCorner[c.node][0], c.x);
    EXPECT_EQ(T().nodeCorner[c.node][1], c.y);
    EXPECT_EQ(T().nodeEdgeBits[c.node], c.edgeBits);
    EXPECT_EQ(T().nodeTriBitOffset[c.node], c.offset);
    // Each edge bit is 1 << direction, so bit d of the mask has to equal the per-direction flag.
    // Node 2 has 6, which is right (2) plus up (4).
    for (unsigned d = 0; d < DIRECTIONS; ++d)
      EXPECT_EQ(T().nodeOnEdge[d][c.node], (c.edgeBits >> d) & 1);
  }
  // The no-node entry has size 0 and leads back to itself, so a look-up through it yields no node
  // again.
  EXPECT_EQ(T().nodeSize[QUAD_NODE_NONE], 0u);
  EXPECT_EQ(T().nodeAdjacent[DIR_LEFT][QUAD_NODE_NONE], QUAD_NODE_NONE);
}

TEST(TrnTables, AdjacencyIsTheSameSizeNodeAcrossEachSideMirroredAtTheChunkEdge) {
  EXPECT_EQ(T().nodeAdjacent[DIR_LEFT][2], 1u);
  EXPECT_EQ(T().nodeAdjacent[DIR_RIGHT][2], 1u);  // node 1 of the chunk to the right
  EXPECT_EQ(T().nodeAdjacent[DIR_DOWN][2], 4u);
  EXPECT_EQ(T().nodeAdjacent[DIR_UP][2], 4u);  // node 4 of the chunk above
  // The expected corner is the node's own corner moved by its size and wrapped at 32. Adding 32
  // before subtracting s keeps the unsigned sum from going below zero. Node 2 at (16, 0) going up
  // gives y = (0 + 32 - 16) % 32 = 16, the corner of node 4. Node 0 fills the chunk and therefore
  // wraps onto itself on all four sides.
  for (unsigned n = 0; n < QUAD_NODES; ++n) {
    const uint32_t s = T().nodeSize[n], x = T().nodeCorner[n][0], y = T().nodeCorner[n][1];
    const struct {
      unsigned dir;
      uint32_t x, y;
    } expected[4] = {{DIR_LEFT, (x + 32 - s) % 32, y},
                     {DIR_RIGHT, (x + s) % 32, y},
                     {DIR_UP, x, (y + 32 - s) % 32},
                     {DIR_DOWN, x, (y + s) % 32}};
    for (const auto& e : expected) {
      const uint32_t m = T().nodeAdjacent[e.dir][n];
      ASSERT_LT(m, QUAD_NODES);
      EXPECT_EQ(T().nodeSize[m], s) << n;
      EXPECT_EQ(T().nodeCorner[m][0], e.x) << n << " " << e.dir;
      EXPECT_EQ(T().nodeCorner[m][1], e.y) << n << " " << e.dir;
    }
  }
}

// True when b is exactly one node size away from a along one axis and level with it on the other,
// so nodes that meet only at a corner fail. Only a's size is read, so the answer has meaning only
// for two nodes of the same size.
bool ShareEdge(unsigned a, unsigned b) {
  const int64_t ax = T().nodeCorner[a][0], ay = T().nodeCorner[a][1], s = T().nodeSize[a];
  const int64_t bx = T().nodeCorner[b][0], by = T().nodeCorner[b][1];
  return (std::abs(ax - bx) == s && ay == by) || (std::abs(ay - by) == s && ax == bx);
}

// Checks the successor loops first against a written-out level 2, then by rule on each level from
// 1 to 5.
TEST(TrnTables, LeafOrderLoops) {
  EXPECT_EQ(T().entryChild[0], 0);
  std::vector<uint32_t> level2 = {7};
  for (uint32_t n = T().successor[7]; n != 7; n = T().successor[n]) level2.push_back(n);
  // Every run of four has one parent: 7, 5, 6, 8 are the children of node 1, then come those of
  // nodes 2, 4 and 3. That is the level 1 loop 1, 2, 4, 3 refined by one level.
  EXPECT_EQ(level2, (std::vector<uint32_t>{7, 5, 6, 8, 11, 9, 10, 12, 18, 20, 19, 17, 14, 16, 15, 13}));
  const uint8_t entries[4] = {T().entryChild[1], T().entryChild[2], T().entryChild[3],
                              T().entryChild[4]};
  EXPECT_EQ(std::vector<uint8_t>(entries, entries + 4), (std::vector<uint8_t>{2, 2, 1, 1}));
  EXPECT_EQ(T().successor[13], 7u);
  EXPECT_EQ(T().successor[3], 1u);
  EXPECT_EQ(T().successor[1], 2u);

  // Every level: one loop over all its nodes, neighbours sharing an edge, each
  // parent's children consecutive from its entry child.
  uint32_t first = 1;  // the left edge just above the midline
  for (unsigned level = 1; level < QUAD_LEVELS; ++level) {
    SCOPED_TRACE(level);
    const unsigned count = 1u << (2 * level);
    std::set<uint32_t> seen;
    std::vector<uint32_t> order;
    uint32_t n = first;
    // The walk ends when it is back at the first node. A successor that rejoins the loop anywhere
    // else trips the insert, and the size bound stops a walk that grows past the level's node
    // count.
    do {
      ASSERT_TRUE(seen.insert(n).second) << n;
      order.push_back(n);
      const uint32_t next = T().successor[n];
      // This also covers the step from the last node back to the first, so the loop is closed in
      // space as well as in the table.
      EXPECT_TRUE(ShareEdge(n, next)) << n << " -> " << next;
      n = next;
    } while (n != first && order.size() <= count);
    EXPECT_EQ(order.size(), count);
    // The loop starts and ends on the chunk's left edge, on either side of the midline y = 16: the
    // first node ends there and the last one begins there.
    EXPECT_EQ(T().nodeCorner[first][0], 0u);
    EXPECT_EQ(T().nodeCorner[first][1] + T().nodeSize[first], 16u);
    const uint32_t last = order.back();
    EXPECT_EQ(T().nodeCorner[last][0], 0u);
    EXPECT_EQ(T().nodeCorner[last][1], 16u);
    for (size_t i = 0; i < order.size(); i += 4) {
      // Inverts the child numbering 4n+1 .. 4n+4. Node 7 gives parent (7 - 1) / 4 = 1, and 4 x 1 +
      // 1 + entryChild[1] = 5 + 2 = 7 again.
      const uint32_t parent = (order[i] - 1) / 4;
      EXPECT_EQ(order[i], 4 * parent + 1 + T().entryChild[parent]);
      for (size_t k = 1; k < 4; ++k) EXPECT_EQ((order[i + k] - 1) / 4, parent);
    }
    // Steps to the bottom-left child, which keeps the left edge and the lower border of its
    // parent: 1, 7, 31 and so on, each ending at y = 16.
    first = 4 * first + 3;
  }
}

TEST(TrnTables, BintreeVertices) {
  // Ids 0 to 3 are the box corners, 4 its centre, 5 to 8 the midpoints of its sides and 9 to 12
  // the centres of its quadrants.
  const uint32_t firstIds[13][2] = {{0, 32}, {0, 0},  {32, 0},  {32, 32}, {16, 16}, {0, 16}, {16, 0},
                                    {32, 16}, {16, 32}, {8, 24}, {8, 8},   {24, 8},  {24, 24}};
  for (uint32_t id = 0; id < 13; ++id) {
    EXPECT_EQ(T().vertexPos[id][0], firstIds[id][0]) << id;
    EXPECT_EQ(T().vertexPos[id][1], firstIds[id][1]) << id;
  }
  EXPECT_EQ(T().sampleToVertex[33 * 16 + 16], 4u);
  EXPECT_EQ(T().sampleToVertex[0], 1u);
  // 33 x 33 samples are 1089, the number of vertices, so 1089 distinct ids mean that no two
  // samples share a vertex. The round trip below then shows that vertexPos undoes sampleToVertex.
  std::set<uint32_t> ids(std::begin(T().sampleToVertex), std::end(T().sampleToVertex));
  EXPECT_EQ(ids.size(), BINTREE_VERTICES);
  for (uint32_t y = 0; y <= 32; ++y)
    for (uint32_t x = 0; x <= 32; ++x)
      EXPECT_EQ(Vertex(T().sampleToVertex[33 * y + x]), (Point{int32_t(x), int32_t(y)}));

  // Depths 0 to 2, 2 + 4 + 8 triangles. Which half the first child takes changes between these
  // depths: triangle 0 = (1, 2, 0) gives child 2 = (4, 0, 1), the half at its c, while triangle 2
  // = (4, 0, 1) gives child 6 = (5, 4, 0), the half at its b.
  const uint32_t listed[14][3] = {{1, 2, 0}, {3, 0, 2}, {4, 0, 1}, {4, 1, 2}, {4, 2, 3},
                                  {4, 3, 0}, {5, 4, 0}, {5, 1, 4}, {6, 4, 1}, {6, 2, 4},
                                  {7, 4, 2}, {7, 3, 4}, {8, 4, 3}, {8, 0, 4}};
  for (uint32_t t = 0; t < 14; ++t)
    for (unsigned k = 0; k < 3; ++k) EXPECT_EQ(T().triVerts[t][k], listed[t][k]) << t;
}

TEST(TrnTables, EveryTriangleIsRightAngledAtASplitAtItsHypotenusesMidpoint) {
  // Twice the signed area of a, b, c; the sign tells the winding.
  auto cross = [](Point a, Point b, Point c) {
    return int64_t(b.x - a.x) * (c.y - a.y) - int64_t(b.y - a.y) * (c.x - a.x);
  };
  // Triangle 0 sets the sign that all the others must have. Multiplying by it below makes a
  // triangle with b and c swapped fail, even though its area is right.
  const int64_t rootWinding = cross(Vertex(1), Vertex(2), Vertex(0)) > 0 ? 1 : -1;
  for (uint32_t t = 0; t < BINTREE_TRIANGLES; ++t) {
    const Point a = Vertex(T().triVerts[t][0]), b = Vertex(T().triVerts[t][1]),
                c = Vertex(T().triVerts[t][2]);
    // A zero dot product of the two legs puts the right angle at a.
    ASSERT_EQ((b.x - a.x) * (c.x - a.x) + (b.y - a.y) * (c.y - a.y), 0) << t;
    // Twice the area: L^2 at even depths (legs L = 32 >> depth / 2), half that at odd.
    const int64_t side = int64_t(32 >> (BintreeDepth(t) / 2));
    const int64_t area2 = cross(a, b, c);
    // For triangles 0, 2 and 6 the expected values are 32 x 32 = 1024, 32 x 32 / 2 = 512 and 16 x
    // 16 = 256: each split halves the area.
    EXPECT_EQ(area2 * rootWinding, (BintreeDepth(t) & 1) ? side * side / 2 : side * side) << t;
    // Triangles from 2046 on are the deepest level, depth 10, and have no children in the table.
    if (2 * t + 3 >= BINTREE_TRIANGLES) continue;
    // The halving is exact: the shortest hypotenuse that is still split, at depth 9, is 2 samples
    // long and parallel to an axis.
    const Point m = {(b.x + c.x) / 2, (b.y + c.y) / 2};
    EXPECT_EQ(Vertex(T().triVerts[2 * t + 2][0]), m) << t;
    EXPECT_EQ(Vertex(T().triVerts[2 * t + 3][0]), m) << t;
  }
}

// The border flag of a triangle: one of its edges lies on the box border.
bool OnBorder(uint32_t t) {
  // Stepping from corner k to (k + 1) % 3 visits the edges ab, bc and ca. Both ends must lie on
  // the same border line, so touching the border with a single corner does not count.
  for (unsigned k = 0; k < 3; ++k) {
    const Point p = Vertex(T().triVerts[t][k]), q = Vertex(T().triVerts[t][(k + 1) % 3]);
    if ((p.x == q.x && (p.x == 0 || p.x == 32)) || (p.y == q.y && (p.y == 0 || p.y == 32)))
      return true;
  }
  return false;
}

TEST(TrnTables, BaseNeighboursAndBorderFlags) {
  // The last pair is the mirrored case. Triangle 2 has the box's left side as its hypotenuse and
  // triangle 4 the right side, so each names the other's number in the next box.
  const std::pair<uint32_t, uint32_t> pairs[] = {{6, 13}, {7, 8}, {9, 10}, {11, 12}, {0, 1}, {2, 4}};
  for (const auto& [a, b] : pairs) {
    EXPECT_EQ(T().baseNeighbour[a], b);
    EXPECT_EQ(T().baseNeighbour[b], a);
  }
  for (uint32_t t = 0; t <= 14; ++t) EXPECT_TRUE(T().triBorder[t]) << t;
  // Triangles 14 and 15 are the halves of triangle 6. The first keeps its leg on the left side;
  // the second only touches that side at (0, 16).
  EXPECT_FALSE(T().triBorder[15]);
  EXPECT_FALSE(T().triBorder[16]);
  for (uint32_t t = 0; t < BINTREE_TRIANGLES; ++t) {
    // The relation must be its own inverse. The assert also stops the test here, before the
    // geometry is compared for a wrong entry.
    ASSERT_EQ(T().baseNeighbour[T().baseNeighbour[t]], t) << t;
    EXPECT_EQ(bool(T().triBorder[t]), OnBorder(t)) << t;
    // Across the hypotenuse: the triangle sharing it, or on the border the one
    // of the same number in the next box, whose hypotenuse is the mirror.
    const uint32_t u = T().baseNeighbour[t];
    EXPECT_EQ(BintreeDepth(u), BintreeDepth(t)) << t;
    const Point b = Vertex(T().triVerts[t][1]), c = Vertex(T().triVerts[t][2]);
    const Point ub = Vertex(T().triVerts[u][1]), uc = Vertex(T().triVerts[u][2]);
    const bool shared = (b == uc && c == ub) || (b == ub && c == uc);
    // A hypotenuse on x = 0 must reappear on x = 32 over the same y range, and the reverse.
    // Comparing minimum and maximum leaves the order of the two ends open.
    const bool mirroredX = b.x == c.x && (b.x == 0 || b.x == 32) && ub.x == 32 - b.x &&
                           uc.x == ub.x && std::min(b.y, c.y) == std::min(ub.y, uc.y) &&
                           std::max(b.y, c.y) == std::max(ub.y, uc.y);
    const bool mirroredY = b.y == c.y && (b.y == 0 || b.y == 32) && ub.y == 32 - b.y &&
                           uc.y == ub.y && std::min(b.x, c.x) == std::min(ub.x, uc.x) &&
                           std::max(b.x, c.x) == std::max(ub.x, uc.x);
    EXPECT_TRUE(shared || mirroredX || mirroredY) << t << " -> " << u;
  }
}

// The geometry is checked for the square of every quadtree node, from the whole box down to size
// 1.
TEST(TrnTables, PathTableCoversEachSquareLeftSideFirst) {
  const uint32_t first[5][2] = {{0, 1}, {7, 8}, {9, 10}, {6, 13}, {12, 11}};
  for (unsigned p = 0; p < 5; ++p) {
    EXPECT_EQ(T().path[p][0], first[p][0]) << p;
    EXPECT_EQ(T().path[p][1], first[p][1]) << p;
  }
  for (unsigned n = 0; n < QUAD_NODES; ++n) {
    const int32_t x0 = int32_t(T().nodeCorner[n][0]), y0 = int32_t(T().nodeCorner[n][1]);
    const int32_t s = int32_t(T().nodeSize[n]);
    // Counts each triangle's corners on the square's left side.
    unsigned onLeft[2] = {};
    for (unsigned k = 0; k < 2; ++k) {
      const uint32_t t = T().path[n][k];
      ASSERT_LT(t, BINTREE_TRIANGLES) << n;
      for (unsigned v = 0; v < 3; ++v) {
        const Point p = Vertex(T().triVerts[t][v]);
        EXPECT_TRUE(p.x >= x0 && p.x <= x0 + s && p.y >= y0 && p.y <= y0 + s) << n;
        onLeft[k] += p.x == x0;
      }
    }
    // Both triangles must lie across each other's hypotenuse, which is the diagonal of the square.
    EXPECT_EQ(T().baseNeighbour[T().path[n][0]], T().path[n][1]) << n;
    // The triangle with the left side has two corners on it, the other only the end of the
    // diagonal. For node 1, triangle 7 has (0, 0) and (0, 16) there and triangle 8 only (0, 0).
    EXPECT_EQ(onLeft[0], 2u) << n;
    EXPECT_EQ(onLeft[1], 1u) << n;
  }
}

// The orientation code of a triangle from its geometry: 0..3 for a right
// angle at the (min, min), (max, max), (min, max), (max, min) corner of its
// bounding square; 4..7 for a hypotenuse on the left, top, right or bottom
// side of the square it spans with its right angle.
struct Square {
  int32_t x, y, side;
  unsigned code;
};
// Works out the square from the corners alone, independently of the tables' test entries.
Square TestSquareOf(uint32_t t) {
  const Point a = Vertex(T().triVerts[t][0]), b = Vertex(T().triVerts[t][1]),
              c = Vertex(T().triVerts[t][2]);
  // A slanted hypotenuse means legs parallel to the axes, so the bounding box is already a square
  // with a at one of its corners.
  if (b.x != c.x && b.y != c.y) {
    const int32_t x0 = std::min({a.x, b.x, c.x}), y0 = std::min({a.y, b.y, c.y});
    const int32_t side = std::max({a.x, b.x, c.x}) - x0;
    const bool maxX = a.x != x0, maxY = a.y != y0;
    // Triangle 7 has a = (0, 16) in a square from (0, 0) with side 16, so maxX is false, maxY is
    // true and the code is 2.
    const unsigned code = !maxX && !maxY ? 0 : maxX && maxY ? 1 : !maxX ? 2 : 3;
    return {x0, y0, side, code};
  }
  // With an upright hypotenuse the bounding box is only half as wide as it is high, so the square
  // is built on the hypotenuse towards a. Triangle 2 lies right of x = 0 and gets (0, 0), side 32,
  // code 4; triangle 4 lies left of x = 32 and gets the same square with code 6.
  if (b.x == c.x) {
    const int32_t side = std::abs(b.y - c.y), y0 = std::min(b.y, c.y);
    return a.x > b.x ? Square{b.x, y0, side, 4} : Square{b.x - side, y0, side, 6};
  }
  const int32_t side = std::abs(b.x - c.x), x0 = std::min(b.x, c.x);
  return a.y > b.y ? Square{x0, b.y, side, 5} : Square{x0, b.y - side, side, 7};
}

TEST(TrnTables, TestSquares) {
  const struct {
    uint32_t t, x, y, side;
    uint8_t code;
  } cases[] = {{0, 0, 0, 32, 0}, {2, 0, 0, 32, 4}, {6, 0, 16, 16, 0}, {7, 0, 0, 16, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(T().testCorner[c.t][0], c.x) << c.t;
    EXPECT_EQ(T().testCorner[c.t][1], c.y) << c.t;
    EXPECT_EQ(T().testSide[c.t], c.side) << c.t;
    EXPECT_EQ(T().testCode[c.t], c.code) << c.t;
  }
  for (uint32_t t = 0; t < BINTREE_TRIANGLES; ++t) {
    const Square s = TestSquareOf(t);
    EXPECT_EQ(T().testCode[t], s.code) << t;
    EXPECT_EQ(int32_t(T().testSide[t]), s.side) << t;
    EXPECT_EQ(int32_t(T().testCorner[t][0]), s.x) << t;
    EXPECT_EQ(int32_t(T().testCorner[t][1]), s.y) << t;
  }
}

TEST(TrnTables, EdgeCodesAndCodecTables) {
  // Two entries for each child, naming its two outer sides: left and top for child 0, top and
  // right for child 1, bottom and left for child 2, right and bottom for child 3.
  const uint8_t edges[8] = {0x11, 0x24, 0x24, 0x12, 0x28, 0x11, 0x12, 0x28};
  for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(T().edgeCode[i], edges[i]) << i;
  EXPECT_EQ(T().codecScale[0], 0u);
  EXPECT_EQ(T().codecScale[1], 0x70000u);
  EXPECT_EQ(T().codecScale[255], 0x70000u / 255);
  // Row 0 uses a range of 1 in place of a division by zero. Row 3 would be 0x10000, one too many
  // for 16 bits, and is capped; row 4 is the first below the cap. Row 439 gives 196608 / 439 = 447
  // and 32768 / 447 = 73.
  const struct {
    unsigned i;
    uint16_t range, half, index;
  } lanes[] = {{0, 1, 0x8000, 0}, {1, 0xFFFF, 0, 1}, {3, 0xFFFF, 0, 3}, {4, 0xC000, 0, 4},
               {7, 0x30000 / 7, 0x8000 / (0x30000 / 7), 7}, {439, 0x30000 / 439, 0x8000 / (0x30000 / 439), 439}};
  for (const auto& l : lanes) {
    // Each row repeats one value in all four lanes.
    for (unsigned lane = 0; lane < 4; ++lane) {
      EXPECT_EQ(T().codecRange[l.i][lane], l.range) << l.i;
      EXPECT_EQ(T().codecHalfStep[l.i][lane], l.half) << l.i;
      EXPECT_EQ(T().codecIndex[l.i][lane], l.index) << l.i;
    }
  }
}

// Run alone, the threads make the first call and race to build the table; after other tests it
// exists already and the shared address is what gets checked.
TEST(TrnTables, ThreadsArrivingTogetherSeeOneBuiltTable) {
  // Sized up front, so each thread writes only its own element and nothing moves; the joins come
  // before the reads.
  std::vector<const TerrainTables*> seen(4);
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < 4; ++i)
    threads.emplace_back([&seen, i] { seen[i] = &TerrainTablesGet(); });
  for (std::thread& t : threads) t.join();
  for (const TerrainTables* t : seen) {
    EXPECT_EQ(t, &T());
    EXPECT_EQ(t->successor[13], 7u);
  }
}

}  // namespace
}  // namespace ITerrain
