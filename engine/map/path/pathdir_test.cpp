#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/map/path/pathdata.h"
#include "engine/map/path/pathquery_internal.h"
#include "engine/map/path/testlib/pathtestlib.h"
#include "engine/map/path/pathquery_testutil.h"
#include "testing/logcapture.h"

namespace {

using namespace path_query_test;

std::vector<PathPoint> Walk(PathState* path, Vec2 from, Vec2 direction, float distance,
                            uint32_t straight, uint32_t plane = 0, unsigned maxCount = 20,
                            const float* rect = kNoRect) {
  std::vector<PathPoint> points(maxCount);
  unsigned count = 99;
  PathQueryDirRect(path, rect, 0, PathPoint{from.x, from.y, plane, 0}, direction, distance,
                   straight, maxCount, &count, points.data());
  points.resize(count);
  return points;
}

TEST(PathDir, WalksInOneMapIndex) {
  PathTestPtr rect(PathTestLoad(PathTestRectangle()));
  PathTestPtr l(PathTestLoad(LChunk()));
  ASSERT_TRUE(rect && l);
  struct Case {
    const char* name;
    PathState* path;
    Vec2 from, direction;
    float distance;
    uint32_t straight;
    std::vector<Expected> points;
  } cases[] = {
      // Into the right wall: one point where it hit (y rises 0.001 a unit).
      {"wall straight", rect.get(), {50, 50}, {1, 0}, 100, 1, {{100, 50.05f, 0}}},
      // (1, 0) walks along (0.99999899, 0.001).
      {"off axis", rect.get(), {50, 50}, {1, 0}, 10, 1, {{59.99999f, 50.01f, 0}}},
      {"off axis down", rect.get(), {50, 50}, {0, -1}, 10, 1, {{50.01f, 40.00001f, 0}}},
      // The slide along the top meets the right wall, turning back: it stops
      // at the corner.
      {"corner stop", rect.get(), {50, 50}, {0.6f, 0.8f}, 200, 0, {{87.5f, 100, 0}, {100, 100, 0}}},
      // Straight mode stops at the top wall.
      {"top wall straight", rect.get(), {50, 50}, {0.6f, 0.8f}, 200, 1, {{87.5f, 100, 0}}},
      // The slide along A's top leaves the wall where it bends up into B and
      // walks on in its own direction.
      {"bend away",
       l.get(),
       {150, 50},
       {-0.6f, 0.8f},
       100,
       0,
       {{112.5f, 100, 0}, {100, 100, 0}, {85, 120, 0}}},
      // Through A's top window into B and on.
      {"window", l.get(), {50, 50}, {0, 1}, 100, 1, {{50.1f, 150, 0}}},
  };
  for (const Case& c : cases)
    ExpectPoints(Walk(c.path, c.from, c.direction, c.distance, c.straight), c.points, c.name);
}

TEST(PathDir, EndFarOutsideTheMapIsNotWritten) {
  PathTestChunk chunk;
  chunk.maps = {PathTestSingle(PathTestRect(0, 0, 5000, 100))};
  chunk.props = {0};
  PathTestPtr path(PathTestLoad(chunk));
  ASSERT_TRUE(path);
  const float rect[4] = {0, 0, 100, 100};
  EXPECT_EQ(Walk(path.get(), {50, 50}, {1, 0}, 1070, 1, 0, 20, rect).size(), 1u);  // x 1120
  EXPECT_EQ(Walk(path.get(), {50, 50}, {1, 0}, 1080, 1, 0, 20, rect).size(), 0u);  // x 1130
}

TEST(PathDir, Portals) {
  struct Case {
    const char* name;
    uint8_t flags;
    bool disable, unpaired;
    std::vector<Expected> points;
  } cases[] = {
      {"open", 0, false, false, {{500, 250.3f, 1}, {700, 250.5f, 1}}},
      // The closed flag keeps searches out, not walks.
      {"closed flag", PATH_PORTAL_CLOSED, false, false, {{500, 250.3f, 1}, {700, 250.5f, 1}}},
      {"disabled target", 0, true, false, {{500, 250.3f, 0}}},
      {"no partner", 0, false, true, {{500, 250.3f, 0}}},
  };
  for (const Case& c : cases) {
    PathTestChunk chunk = PathTestGroundAndDeck();
    chunk.maps[0].portals[0].flags = c.flags;
    if (c.unpaired) chunk.maps[1].portals[0].id = 8;
    PathTestPtr path(PathTestLoad(chunk));
    ASSERT_TRUE(path) << c.name;
    if (c.disable) PathDisableMap(path.get(), 1);
    ExpectPoints(Walk(path.get(), {200, 250}, {1, 0}, 500, 1), c.points, c.name);
  }
}

TEST(PathDir, EdgeElementAtAPosition) {
  // A top edge x 0..100 under two neighbours with windows 10..50 and 50..80
  // (meeting at 50), and one with windows 10..40 and 60..80 (a gap).
  PathTrapezoid a{}, n0{}, n1{}, g1{};
  a.xTopLeft = 0;
  a.xTopRight = 100;
  n0.xBottomLeft = 10;
  n0.xBottomRight = 50;
  n1.xBottomLeft = 50;
  n1.xBottomRight = 80;
  a.upper[0] = &n0;
  a.upper[1] = &n1;
  const PathEdgeWindows meet = PathEdgeWindowsOf(a, true);
  g1.xBottomLeft = 60;
  g1.xBottomRight = 80;
  n0.xBottomRight = 40;
  a.upper[1] = &g1;
  const PathEdgeWindows gap = PathEdgeWindowsOf(a, true);
  struct Case {
    const PathEdgeWindows* e;
    float x;
    int travel;
    bool windowsFirst;
    PathTrapezoid* next;
    float lo, hi;
  } cases[] = {
      // Crossing: the meeting point goes right for dx > 0, else left.
      {&meet, 50, 1, true, &n1, 50, 80},
      {&meet, 50, -1, true, &n0, 10, 50},
      // A window's end belongs to the window when crossing.
      {&meet, 10, -1, true, &n0, 10, 50},
      {&meet, 5, 1, true, nullptr, 0, 10},
      {&meet, 90, 1, true, nullptr, 80, 100},
      {&gap, 50, 1, true, nullptr, 40, 60},
      // Sliding: the element in the direction of travel, walls with a length.
      {&meet, 10, -1, false, nullptr, 0, 10},
      {&meet, 10, 1, false, &n0, 10, 50},
      {&gap, 40, 1, false, nullptr, 40, 60},
      {&gap, 40, -1, false, &n0, 10, 40},
      {&gap, 60, 1, false, &g1, 60, 80},
      {&gap, 60, -1, false, nullptr, 40, 60},
  };
  for (const Case& c : cases) {
    const PathEdgeChoice got = PathEdgeDecide(*c.e, c.x, c.travel, c.windowsFirst);
    EXPECT_EQ(got.next, c.next) << c.x << " " << c.travel << " " << c.windowsFirst;
    EXPECT_EQ(got.lo, c.lo) << c.x << " " << c.travel << " " << c.windowsFirst;
    EXPECT_EQ(got.hi, c.hi) << c.x << " " << c.travel << " " << c.windowsFirst;
  }
}

TEST(PathDir, CornerExitTakesTheEdgeOfTheLargestDotProduct) {
  // A rectangle with B on its whole top; walks aimed exactly at the top right
  // corner. Steeper than 45 degrees the top edge (leading left, away from the
  // corner) is nearer the direction than the right side (leading down): into
  // B. Flatter, the right side wins: a wall.
  PathTestPtr path(
      PathTestLoad(OneMap(PathTestStack({PathTestRect(0, 0, 100, 100), PathTestRect(0, 100, 100, 200)}))));
  ASSERT_TRUE(path);
  const uint32_t serialA = path->staticData->map[0].trapezoids[0].serial;
  const uint32_t serialB = path->staticData->map[0].trapezoids[1].serial;
  const float l = std::sqrt(500.0f);
  std::vector<PathPoint> steep = Walk(path.get(), {90, 80}, {10 / l, 20 / l}, 30, 1);
  ASSERT_EQ(steep.size(), 1u);
  EXPECT_EQ(steep[0].reserved, serialB);
  std::vector<PathPoint> flat = Walk(path.get(), {80, 90}, {20 / l, 10 / l}, 30, 1);
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0].reserved, serialA);
  EXPECT_NEAR(flat[0].x, 100, 0.01f);
  EXPECT_NEAR(flat[0].y, 100, 0.01f);
}

TEST(PathDir, StepLimitWritesNothingAndLogsOnce) {
  PathDirTestClearLimitLog();
  PathTestChunk chunk;
  chunk.maps = {PathTestLadder(600, 100, 1)};
  chunk.props = {0};
  PathTestPtr path(PathTestLoad(chunk));
  ASSERT_TRUE(path);
  TestLogCapture log;
  EXPECT_TRUE(Walk(path.get(), {50, 0.5f}, {0, 1}, 1000, 1).empty());
  EXPECT_TRUE(Walk(path.get(), {50, 0.5f}, {0, 1}, 1000, 0).empty());
  int lines = 0;
  for (const std::u16string& m : log.Messages()) lines += m.find(u"  value < 500") != m.npos;
  EXPECT_EQ(lines, 1);
  EXPECT_TRUE(log.Contains(u"PathDir: map=0 (0x42480000,0x3f000000,0) (0x00000000,0x3f800000)  value < 500"));
  // Below the limit the walk ends.
  EXPECT_EQ(Walk(path.get(), {50, 0.5f}, {0, 1}, 400, 1).size(), 1u);
}

TEST(PathDir, OutputRules) {
  PathTestPtr path(PathTestLoad(PathTestRectangle()));
  ASSERT_TRUE(path);
  // maxCount 1: the first point only.
  std::vector<PathPoint> one = Walk(path.get(), {50, 50}, {0.6f, 0.8f}, 200, 0, 0, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_NEAR(one[0].x, 87.5f, 0.01f);
  // A start that locates nowhere: nothing.
  EXPECT_TRUE(Walk(path.get(), {500, 500}, {1, 0}, 10, 0).empty());
}

}  // namespace
