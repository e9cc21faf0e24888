// Shared pieces of the search and walk tests: the maps and the comparison of
// point lists.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/map/path/pathdata.h"
#include "engine/map/path/testlib/pathtestlib.h"

namespace path_query_test {

constexpr float kNoRect[4] = {-1e30f, -1e30f, 1e30f, 1e30f};

struct Expected {
  float x, y;
  uint32_t plane;
};

inline void ExpectPoints(const std::vector<PathPoint>& got, const std::vector<Expected>& want,
                         const char* name) {
  ASSERT_EQ(got.size(), want.size()) << name;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 0.02f) << name << " point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 0.02f) << name << " point " << i;
    EXPECT_EQ(got[i].plane, want[i].plane) << name << " point " << i;
  }
}

inline PathTestChunk OneMap(PathTestMap map) {
  PathTestChunk chunk;
  chunk.maps = {std::move(map)};
  chunk.props = {0};
  return chunk;
}

// An L: A (x 0..200, y 0..100) under B (x 0..100, y 100..200).
inline PathTestChunk LChunk() {
  return OneMap(PathTestStack({PathTestRect(0, 0, 200, 100), PathTestRect(0, 100, 100, 200)}));
}

// A U around a pillar (x 100..200, y 100..200): bottom bar A (0..300 x
// 0..100), the middle row split into the left leg B (0..100) and the right leg
// C (200..300), the top bar D (0..300 x 200..300).
inline PathTestChunk UChunk() {
  PathTestTrapezoid a = PathTestRect(0, 0, 300, 100);
  PathTestTrapezoid b = PathTestRect(0, 100, 100, 200);
  PathTestTrapezoid c = PathTestRect(200, 100, 300, 200);
  PathTestTrapezoid d = PathTestRect(0, 200, 300, 300);
  a.upper[0] = 1;
  a.upper[1] = 2;
  b.lower[0] = 0;
  c.lower[0] = 0;
  b.upper[0] = 3;
  c.upper[0] = 3;
  d.lower[0] = 1;
  d.lower[1] = 2;
  return OneMap(PathTestChain({a, b, c, d}));
}

// A ground (x 0..500, y 0..500) whose right side is a portal into a deck (x
// 500..800) of map index 1, and back.
inline PathTestChunk DeckChunk() {
  PathTestChunk chunk = PathTestGroundAndDeck();
  PathTestTrapezoid d = PathTestRect(500, 0, 800, 500);
  d.portalLeft = 0;
  PathTestMap deck = PathTestSingle(d);
  deck.refs = {0};
  deck.portals = {{1, 0, 0, 7, 0}};
  chunk.maps[1] = deck;
  return chunk;
}

}  // namespace path_query_test
