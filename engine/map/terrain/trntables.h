// The terrain's constant tables: the quadtree of a chunk's boxes, the
// canonical right-triangle bintree of a 32 x 32 box, the leaf order, the edge
// codes and the path table of the level-of-detail code, and the lane tables of
// the codecs. Every table is computed from its rule the first time it is asked
// for (a function-local static, so threads arriving together build it once)
// and read-only from then on.
#pragma once

#include <bit>
#include <cstdint>

namespace ITerrain {

// Quadtree nodes, breadth-first: node 0 is the chunk (size 32); the children of
// node n are 4n+1 (top-left), 4n+2 (top-right), 4n+3 (bottom-left), 4n+4
// (bottom-right). Levels 0..5, sizes 32 >> level.
constexpr unsigned QUAD_NODES = 1365;          // nodes 0..1364
constexpr unsigned QUAD_NODE_NONE = QUAD_NODES;  // the last table entry: no node
constexpr unsigned QUAD_TABLE_ENTRIES = QUAD_NODES + 1;
constexpr unsigned QUAD_SPLIT_NODES = 341;  // nodes 0..340 have size 2 or more
constexpr unsigned QUAD_LEVELS = 6;
// The first node of a level.
constexpr unsigned QuadLevelFirst(unsigned level) { return ((1u << (2 * level)) - 1) / 3; }

// Sides: edge bits (which chunk edges a node touches) and directions.
enum : uint32_t { EDGE_BIT_LEFT = 1, EDGE_BIT_RIGHT = 2, EDGE_BIT_UP = 4, EDGE_BIT_DOWN = 8 };
enum : unsigned { DIR_LEFT = 0, DIR_RIGHT = 1, DIR_UP = 2, DIR_DOWN = 3, DIRECTIONS = 4 };

// Edge codes of the level-of-detail code.
enum : uint8_t {
  EDGE_VERTICAL = 0x10,
  EDGE_HORIZONTAL = 0x20,
  EDGE_LEFT = 0x11,
  EDGE_RIGHT = 0x12,
  EDGE_TOP = 0x24,
  EDGE_BOTTOM = 0x28,
};

// The canonical bintree of a 32 x 32 box: triangles 0 and 1 split the box along
// the diagonal from its top-right to its bottom-left corner; triangle t has the
// children 2t+2 and 2t+3; depth d holds triangles 2^(d+1) - 2 .. 2^(d+2) - 3.
constexpr unsigned BINTREE_TRIANGLES = 4094;
constexpr unsigned BINTREE_VERTICES = 1089;
constexpr unsigned BINTREE_SAMPLES = 33;  // samples per side of a box of size 32

// The lane tables of the codecs.
constexpr unsigned CODEC_SCALE_ENTRIES = 256;
constexpr unsigned CODEC_LANE_ENTRIES = 440;

struct TerrainTables {
  // --- quadtree nodes (entry QUAD_NODE_NONE is no node)
  uint32_t nodeSize[QUAD_TABLE_ENTRIES];
  uint32_t nodeCorner[QUAD_TABLE_ENTRIES][2];  // samples
  uint32_t nodeEdgeBits[QUAD_TABLE_ENTRIES];
  uint8_t nodeOnEdge[DIRECTIONS][QUAD_TABLE_ENTRIES];
  // The same-size node across each side; on the chunk's edge, the node at the
  // mirrored position of the neighbouring chunk.
  uint32_t nodeAdjacent[DIRECTIONS][QUAD_TABLE_ENTRIES];
  // The bit of the node's bintree in a chunk box's triangle map.
  uint32_t nodeTriBitOffset[QUAD_TABLE_ENTRIES];
  // Leaf order: the position (0..3) of each split-capable node's first child
  // on its level's loop, and the next node of the same level on the loop.
  uint8_t entryChild[QUAD_SPLIT_NODES];
  uint32_t successor[QUAD_NODES];  // entry 0 unused (node 0 is alone)

  // --- canonical bintree
  uint32_t vertexPos[BINTREE_VERTICES][2];
  uint32_t sampleToVertex[BINTREE_SAMPLES * BINTREE_SAMPLES];  // index 33 y + x
  // (a, b, c): a the right-angled corner, b-c the hypotenuse.
  uint32_t triVerts[BINTREE_TRIANGLES][3];
  uint8_t triBorder[BINTREE_TRIANGLES];  // an edge on the box border
  uint32_t baseNeighbour[BINTREE_TRIANGLES];
  // The line trace's test squares: corner and side in canonical units, and the
  // orientation code 0..7.
  uint32_t testCorner[BINTREE_TRIANGLES][2];
  uint32_t testSide[BINTREE_TRIANGLES];
  uint8_t testCode[BINTREE_TRIANGLES];

  // --- level-of-detail look-ups
  uint8_t edgeCode[8];  // by 2 x child position + triangle parity
  // By path code (base-4 digits child position + 1, first level first, which
  // is the node number of the square): the two triangles at depth 2k that
  // cover the square, the one holding its left side first.
  uint32_t path[QUAD_NODES][2];

  // --- codec lane tables
  uint32_t codecScale[CODEC_SCALE_ENTRIES];            // 0x70000 / i, entry 0 is 0
  uint16_t codecRange[CODEC_LANE_ENTRIES][4];          // A(i) = min(0x30000 / i, 0xFFFF)
  uint16_t codecHalfStep[CODEC_LANE_ENTRIES][4];       // 0x8000 / A(i)
  uint16_t codecIndex[CODEC_LANE_ENTRIES][4];          // i
};

// The tables, built on first use.
const TerrainTables& TerrainTablesGet();

// The depth of a bintree triangle.
inline unsigned BintreeDepth(uint32_t triangle) { return unsigned(std::bit_width(triangle + 2)) - 2; }

}  // namespace ITerrain
