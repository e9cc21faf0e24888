/*
 * Tests how points are located in path maps. Small hand-built maps and generated ones are loaded
 * through Load, points are looked up in them, and the results are held against written-out or
 * brute-force answers. FindTrapezoid looks for the trapezoid at a point, while FindBufferTrapezoid
 * also accepts one within about 50 units. PathLocatePoint is tested with the position it returns
 * as well, since a point outside is moved onto the trapezoid found. The walks keep scratch data in
 * the PathState, so several tests also require it to be empty afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/map/path/pathdata.h"
#include "engine/map/path/testlib/pathtestlib.h"
#include "testing/logcapture.h"

namespace {

using PathPtr = PathTestPtr;

// EXPECT is used because ASSERT returns without a value and so needs a void function. A failed
// load is reported here and the null pointer still goes to the caller.
PathPtr Load(const PathTestChunk& chunk) {
  PathPtr path(PathTestLoad(chunk));
  EXPECT_NE(path, nullptr);
  return path;
}

const float kMapRect[4] = {-4096, -4096, 4096, 4096};

TEST(PathInside, StrictInYInclusiveOnTheSides) {
  // The top edge runs from x 20 to 80 at y 100, the bottom edge from 0 to 100 at y 0. At y 50 the
  // sides are therefore at x 10 and 90, which the cases probe from both sides.
  const PathTrapezoid t = {0, {}, {}, PATH_NO_PORTAL, PATH_NO_PORTAL, 100, 0, 20, 80, 0, 100};
  struct Case {
    float x, y;
    bool inside;
  } cases[] = {{50, 50, true},  {50, 100, false}, {50, 0, false},   {10, 50, true},
               {90, 50, true},  {9.9f, 50, false}, {90.1f, 50, false}, {20, 99.99f, true}};
  for (const Case& c : cases)
    EXPECT_EQ(PathTrapezoidContains(t, c.x, c.y), c.inside) << c.x << ", " << c.y;
}

// Point location over the hand-built maps: the trapezoid found (its serial;
// -1 none), where the point ends, and the two walkability answers.
TEST(PathLocate, HandBuiltMaps) {
  PathPtr rectangle = Load(PathTestRectangle());
  PathPtr hourglass = Load(PathTestHourglass());
  PathPtr both = Load(PathTestGroundAndDeck());
  PathDisableMap(both.get(), 1);  // still located
  // With serial -1 the expected x and y are the query point itself. A point in the band outside a
  // trapezoid has walkable false and near true; a point on an edge is walkable, although
  // PathTrapezoidContains leaves out the top and bottom edges.
  struct Case {
    const char* what;
    PathState* path;
    PathPoint point;
    int serial;
    float x, y;
    bool walkable, near;
  } cases[] = {
      {"inside", rectangle.get(), {50, 50, 0, 0}, 0, 50, 50, true, true},
      {"on the top edge", rectangle.get(), {50, 100, 0, 0}, 0, 50, 100, true, true},
      {"on the left side", rectangle.get(), {0, 50, 0, 0}, 0, 0, 50, true, true},
      {"49 outside the right wall", rectangle.get(), {149, 50, 0, 0}, 0, 99.99f, 50, false, true},
      {"49 outside the bottom", rectangle.get(), {30, -49, 0, 0}, 0, 30, 0, false, true},
      {"51 outside the right wall", rectangle.get(), {151, 50, 0, 0}, -1, 151, 50, false, false},
      {"51 below", rectangle.get(), {30, -51, 0, 0}, -1, 30, -51, false, false},
      {"on a Y node: child 0 first", hourglass.get(), {100, 100, 0, 0}, 0, 100, 100, true, true},
      {"in the neck", hourglass.get(), {100, 95, 0, 0}, 1, 100, 95, true, true},
      {"on the neck's Y node", hourglass.get(), {100, 90, 0, 0}, 1, 100, 90, true, true},
      {"below the neck", hourglass.get(), {100, 50, 0, 0}, 2, 100, 50, true, true},
      {"ground on the ground", both.get(), {450, 250, 0, 0}, 0, 450, 250, true, true},
      {"ground on the deck", both.get(), {450, 250, 1, 0}, 1, 450, 250, true, true},
      {"deck only on the deck", both.get(), {700, 250, 0, 0}, -1, 700, 250, false, false},
      {"the disabled deck", both.get(), {700, 250, 1, 0}, 1, 700, 250, true, true},
      {"map index -1", both.get(), {450, 250, 0xFFFFFFFF, 0}, -1, 450, 250, false, false},
      {"map index 2", both.get(), {450, 250, 2, 0}, -1, 450, 250, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PathPoint out;
    PathTrapezoid* t = PathLocatePoint(c.path, c.point, &out);
    EXPECT_EQ(t ? int(t->serial) : -1, c.serial);
    EXPECT_FLOAT_EQ(out.x, c.x);
    EXPECT_FLOAT_EQ(out.y, c.y);
    EXPECT_EQ(out.plane, c.point.plane);
    if (t) {
      EXPECT_EQ(out.reserved, t->serial);
    }
    EXPECT_EQ(PathIsPointWalkable(c.path, kMapRect, c.point), c.walkable);
    EXPECT_EQ(PathIsPointNear(c.path, c.point), c.near);
    // The scratch is empty between calls.
    EXPECT_TRUE(c.path->stack.Empty());
    // The cases share their paths, so an entry left by one lookup would carry over into the next.
    EXPECT_TRUE(c.path->nodeCacheIds.Empty());
    for (uint32_t word : c.path->nodeCacheBits) EXPECT_EQ(word, 0u);
  }
}

// The nearest point of the side a-b: an exact projection.
Vec2 Project(float px, float py, Vec2 a, Vec2 b) {
  // t is the position along the side, 0 at a and 1 at b, which must differ. For (130, 60) against
  // (99.99, 100) to (99.99, 0), t is 4000 / 10000 = 0.4 and the result (99.99, 60).
  const float ex = b.x - a.x, ey = b.y - a.y;
  float t = ((px - a.x) * ex + (py - a.y) * ey) / (ex * ex + ey * ey);
  t = std::clamp(t, 0.0f, 1.0f);
  return {a.x + t * ex, a.y + t * ey};
}

// Outside a side, the point moves onto the side with each horizontal edge's
// ends taken 0.01 inward, unless that edge is shorter than 0.02.
TEST(PathLocate, BoundaryPointInwardMove) {
  // Top y, bottom y, then left and right x of the top and of the bottom edge. This top is 0.01
  // wide, so its ends stay at 50 and 50.01, while those of the bottom move to 0.01 and 99.99.
  const PathTestTrapezoid narrowTop = {100, 0, 50, 50.01f, 0, 100};
  const PathTestTrapezoid slanted = {100, 0, 50, 150, 0, 200};
  struct Case {
    const char* what;
    PathTestTrapezoid t;
    Vec2 point, a, b;  // the expected side, moved
  } cases[] = {
      {"rectangle, right side", PathTestRect(0, 0, 100, 100), {130, 60}, {99.99f, 100}, {99.99f, 0}},
      {"slanted, left side", slanted, {0, 60}, {50.01f, 100}, {0.01f, 0}},
      {"slanted, right side", slanted, {200, 60}, {149.99f, 100}, {199.99f, 0}},
      {"narrow top, right side", narrowTop, {90, 60}, {50.01f, 100}, {99.99f, 0}},
      {"narrow top, left side", narrowTop, {10, 60}, {50, 100}, {0.01f, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PathTestChunk chunk;
    chunk.maps = {PathTestSingle(c.t)};
    PathPtr path = Load(chunk);
    PathPoint out;
    ASSERT_NE(PathLocatePoint(path.get(), {c.point.x, c.point.y, 0, 0}, &out), nullptr);
    // The results are compared exactly, so a rearranged formula in Project could fail in the last
    // bit.
    const Vec2 expected = Project(c.point.x, c.point.y, c.a, c.b);
    EXPECT_EQ(out.x, expected.x);
    EXPECT_EQ(out.y, expected.y);
  }
  // Above the narrow top: onto the top edge, which is not moved.
  PathTestChunk chunk;
  chunk.maps = {PathTestSingle(narrowTop)};
  PathPtr path = Load(chunk);
  PathPoint out;
  ASSERT_NE(PathLocatePoint(path.get(), {50.005f, 130, 0, 0}, &out), nullptr);
  EXPECT_FLOAT_EQ(out.x, 50.005f);
  EXPECT_EQ(out.y, 100.0f);
}

TEST(PathLocate, AQueryGraphWithACycleGivesNone) {
  PathTestChunk chunk = PathTestRectangle();
  PathTestMap& m = chunk.maps[0];
  m.yNodes[1].child1 = PATH_TEST_Y + 0;  // below the bottom: back to the top
  m.yNodes[0].child0 = PATH_TEST_Y + 1;  // above the top: down to the bottom
  PathPtr path = Load(chunk);
  TestLogCapture log;
  // At y -10 the lookup comes out below the bottom node and is sent back to the top one, round and
  // round until the loop limit ends it.
  EXPECT_EQ(FindTrapezoid(path.get(), 50, -10, 0), nullptr);
  EXPECT_TRUE(log.Contains(u"Path: FindTrapezoid loop count exceeded"));
  EXPECT_TRUE(path->stack.Empty());
  // The buffered walk visits each node once.
  EXPECT_NE(FindBufferTrapezoid(path.get(), {50, -10, 0, 0}), nullptr);
  EXPECT_FALSE(log.Contains(u"FindBufferTrapezoid loop count exceeded"));
}

TEST(PathLocate, LoopLimitOfTheBufferedWalk) {
  // A chain of 60,000 Y nodes all within the band: each is visited once, and
  // the 50,000th pop ends the walk.
  PathTestChunk chunk;
  PathTestMap m;
  m.vertices = {{0, 0}};
  const uint32_t n = 60000;
  // The nodes lie at the y of the query, and child 0 leads to the next one. The chain holds no
  // trapezoid, so null is expected however the walk ends; the log message is what shows that the
  // limit was hit.
  for (uint32_t i = 0; i < n; ++i)
    m.yNodes.push_back({0, i + 1 < n ? PATH_TEST_Y + i + 1 : PATH_TEST_NONE, PATH_TEST_NONE});
  m.rootType = 1;
  chunk.maps = {m};
  PathPtr path = Load(chunk);
  TestLogCapture log;
  EXPECT_EQ(FindBufferTrapezoid(path.get(), {0, 0, 0, 0}), nullptr);
  EXPECT_TRUE(log.Contains(u"Path: FindBufferTrapezoid loop count exceeded"));
  // Stopping at the limit must also clear the marks of the nodes visited so far.
  EXPECT_TRUE(path->nodeCacheIds.Empty());
  for (uint32_t word : path->nodeCacheBits) ASSERT_EQ(word, 0u);
}

// A 30 x 30 grid of rectangles behind a balanced tree: the exact walk agrees
// with the inside test, and the buffered walk finds a trapezoid at the
// nearest distance whenever one lies within 49.9 units.
TEST(PathLocate, GridAgreesWithBruteForce) {
  const uint32_t side = 30;
  const float cellW = 37.5f, cellH = 23.25f;
  PathTestChunk chunk;
  chunk.maps = {PathTestGridMap(side, side, cellW, cellH)};
  PathPtr path = Load(chunk);
  const PathMap& map = path->staticData->map[0];
  ASSERT_EQ(map.trapezoidCount, side * side);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> inX(0, side * cellW), inY(0, side * cellH);
  for (int i = 0; i < 10000; ++i) {
    const float x = inX(random), y = inY(random);
    const PathTrapezoid* found = FindTrapezoid(path.get(), x, y, 0);
    ASSERT_NE(found, nullptr) << x << ", " << y;
    bool anyInside = false;
    for (uint32_t k = 0; k < map.trapezoidCount; ++k)
      anyInside |= PathTrapezoidContains(map.trapezoids[k], x, y);
    // A point at exactly the y of an edge is inside no trapezoid, as the test is strict in y, yet
    // the lookup must still return one; then only a non-null result is required.
    if (anyInside) {
      ASSERT_TRUE(PathTrapezoidContains(*found, x, y)) << x << ", " << y;
    }
  }
  std::uniform_real_distribution<float> nearX(-60, side * cellW + 60), nearY(-60, side * cellH + 60);
  int buffered = 0;
  for (int i = 0; i < 10000; ++i) {
    const float x = nearX(random), y = nearY(random);
    float best = INFINITY;
    for (uint32_t k = 0; k < map.trapezoidCount; ++k)
      best = std::min(best, PathTrapezoidDistanceSq(map.trapezoids[k], x, y));
    const PathTrapezoid* found = FindBufferTrapezoid(path.get(), {x, y, 0, 0});
    // best is a squared distance, 0 inside. Between 49.9 squared (2490.01) and 2500 nothing is
    // asserted, which leaves room for rounding at the rim of the band.
    if (best < 49.9f * 49.9f) {
      ASSERT_NE(found, nullptr) << x << ", " << y;
      // Distances are compared and not serials, as two trapezoids can be equally near.
      EXPECT_EQ(PathTrapezoidDistanceSq(*found, x, y), best) << x << ", " << y;
      buffered += best > 0;
    } else if (best >= 2500.0f) {
      EXPECT_EQ(found, nullptr) << x << ", " << y;
    }
  }
  // Makes sure that enough of the random points fell outside the grid yet near it.
  EXPECT_GT(buffered, 100);
}

}  // namespace
