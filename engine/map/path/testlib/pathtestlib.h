// Test support of the path data: a writer of Bloated path payloads from
// literal lists (trapezoids, query nodes by index, refs, portals, obstacle
// cells) with its own little-endian writer, Stripped payloads, the fuzz
// targets' input reader, and a few hand-built maps. Every
// field can be set to a bad value, for the import's failure tests and the
// fuzz seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/rtl/math.h"

constexpr uint32_t PATH_TEST_NONE = 0xFFFFFFFF;
constexpr uint32_t PATH_TEST_Y = 0x40000000;     // + Y node index
constexpr uint32_t PATH_TEST_SINK = 0x80000000;  // + sink node index

struct PathTestTrapezoid {
  float yTop, yBottom, xTopLeft, xTopRight, xBottomLeft, xBottomRight;
  uint32_t upper[2] = {PATH_TEST_NONE, PATH_TEST_NONE};
  uint32_t lower[2] = {PATH_TEST_NONE, PATH_TEST_NONE};
  uint16_t portalLeft = 0xFFFF, portalRight = 0xFFFF;
};
struct PathTestXNode {
  uint32_t a, b, child0, child1;
};
struct PathTestYNode {
  uint32_t vertex, child0, child1;
};
struct PathTestPortal {
  uint16_t refCount, firstRef, targetMap, id;
  uint8_t flags = 0;
};

struct PathTestMap {
  std::vector<Vec2> seeds, vertices;
  std::vector<PathTestTrapezoid> trapezoids;
  uint8_t rootType = 2;
  std::vector<PathTestXNode> xNodes;
  std::vector<PathTestYNode> yNodes;
  std::vector<uint32_t> sinks;  // trapezoid indexes
  std::vector<uint32_t> refs;   // trapezoid indexes
  std::vector<PathTestPortal> portals;
  // Section 0's counts in place of the lists' sizes, by position (seed,
  // vertex, trapezoid, X, Y, sink, portal, ref).
  std::optional<uint32_t> counts[8];
};

struct PathTestObstacles {
  uint16_t width = 0, height = 0;
  std::vector<std::pair<uint8_t, uint16_t>> cells;  // count, first entry
  struct Circle {
    float x, y, radius;
  };
  std::vector<Circle> entries;
  std::optional<uint16_t> entryCount;
};

struct PathTestChunk {
  uint32_t magic = 0xEEFE704C, type = 12, sequence = 1;
  std::vector<Vec2> starts = {{0, 0}};
  std::vector<PathTestMap> maps;
  std::optional<uint32_t> mapCount;
  std::vector<uint16_t> props;  // section 12 (entry 0 unused)
  PathTestObstacles obstacles;
  std::optional<std::vector<uint8_t>> obstacleBytes;  // section 13's content as is
  uint32_t checksum = 0x12345678;
  uint8_t outOfSync = 0;
};

std::vector<uint8_t> PathTestWrite(const PathTestChunk& chunk);
// A Stripped path payload as downloaded: header (magic, type 12, sequence),
// section 7 with the seeds, section 14 with the checksum and a byte, section 255.
std::vector<uint8_t> PathTestStripped(const std::vector<Vec2>& seeds, uint32_t checksum = 0,
                                      uint32_t sequence = 5);
// The fuzz targets' input: the next byte, 0 once the input is used up.
struct PathTestReader {
  const uint8_t* data;
  size_t size;
  uint8_t Next() {
    if (!size) return 0;
    --size;
    return *data++;
  }
};
struct PathState;
// PathLoad of the written chunk (with the test guid 1, 2, 3, 4).
PathState* PathTestLoad(const PathTestChunk& chunk);
PathState* PathTestLoadBytes(const std::vector<uint8_t>& bytes);
struct PathTestDeleter {
  void operator()(PathState* path) const;
};
using PathTestPtr = std::unique_ptr<PathState, PathTestDeleter>;

// One trapezoid located by its own four nodes: Y nodes at its top and bottom,
// X nodes along its left and right sides; points outside reach no sink.
PathTestMap PathTestSingle(const PathTestTrapezoid& t);
PathTestTrapezoid PathTestRect(float x0, float y0, float x1, float y1);

// --- hand-built maps
// One rectangle (x 0..100, y 0..100) as map index 0.
PathTestChunk PathTestRectangle();
// An hourglass of three trapezoids: A (y 100..200, top 0..200, bottom 90..110),
// the neck B (y 90..100, 90..110) and C (y 0..90, top 90..110, bottom
// 0..200), above one another, located by two Y nodes.
PathTestChunk PathTestHourglass();
// A ground (x 0..500, y 0..500) and a deck of prop 42 (x 400..800, y
// 0..500), joined by the ground's right side and the deck's left side, a
// portal pair of id 7.
PathTestChunk PathTestGroundAndDeck();
// columns x rows rectangles of cellW x cellH from (0, 0), trapezoid index
// row * columns + column (row 0 at the bottom), located by a balanced tree of
// Y nodes over the rows and X nodes over the columns of each row.
PathTestMap PathTestGridMap(uint32_t columns, uint32_t rows, float cellW, float cellH);

// Trapezoids located by a chain of four nodes each (the top and bottom Y
// nodes and the side X nodes of PathTestSingle), a point outside one passing
// on to the next. Neighbours and portals are the caller's.
PathTestMap PathTestChain(const std::vector<PathTestTrapezoid>& trapezoids);
// count rectangles of width x height stacked from (0, 0) upward, each the
// upper neighbour of the one below.
PathTestMap PathTestLadder(uint32_t count, float width, float height);
// Trapezoids stacked in their order, each the only upper neighbour of the one
// before, located as a chain.
PathTestMap PathTestStack(std::vector<PathTestTrapezoid> trapezoids);
// A comb of teeth rows (x 0..1000, 20 high) alternating with spine rows (x
// 0..20), from y 0 upward.
PathTestMap PathTestComb(uint32_t teeth);
