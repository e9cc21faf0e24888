// The path queries: open ground while no path data is installed, and the
// ordering, short cuts and caps they add around installed path data.
#include "engine/map/mappath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/rtl/prop.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Path data that records what it was asked and answers from fixed values.
class RecordingPathData : public IMapPathData {
 public:
  std::vector<MapPoint> found;  // FindPoints' answer
  std::vector<MapPoint> walk;   // WalkDir's answer
  MapPoint lastFrom{}, lastTo{};
  float lastLength = 0;
  float obstacle = kInf;
  float QueryObstacle(const MapPoint&, const Vec2&, float, const MapSearchRect&, MapPoint* centre,
                      float* radius) override {
    *centre = {5, 5, 0, 0};
    *radius = 3;
    return obstacle;
  }
  bool IsPointValid(const MapPoint& p) override { return p.x >= 0; }
  unsigned FindPoints(const MapPoint& from, const MapPoint& to, float maxLength, unsigned maxCount,
                      MapPoint* points) override {
    lastFrom = from, lastTo = to, lastLength = maxLength;
    unsigned n = 0;
    for (; n < found.size() && n < maxCount; ++n) points[n] = found[n];
    return n;
  }
  unsigned WalkDir(const MapPoint& from, const Vec2&, float length, uint32_t, unsigned maxCount,
                   MapPoint* points) override {
    lastFrom = from, lastLength = length;
    unsigned n = 0;
    for (; n < walk.size() && n < maxCount; ++n) points[n] = walk[n];
    return n;
  }
};

class MapPathTest : public testing::Test {
 protected:
  void SetUp() override {
    m_context = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
    PropContextSet(m_context);
  }
  void TearDown() override {
    MapPathSetCurrent(nullptr);
    PropContextDestroy(m_context);
    PropContextSet(nullptr);
  }
  PropContext* m_context;
};

TEST_F(MapPathTest, OpenGroundWithoutPathData) {
  MapPoint centre;
  float radius = 7;
  EXPECT_EQ(MapQueryPathObstacle({0, 0, 0, 0}, {10, 0}, 5, {0, 0, 100, 100}, &centre, &radius), kInf);
  EXPECT_EQ(centre.x, kInf);
  EXPECT_EQ(centre.y, kInf);
  EXPECT_TRUE(MapIsPathPointValid({-5, 3, 2, 0}));
  const struct {
    MapPoint a, b;
    float maxLength, length;
  } lengths[] = {
      {{0, 0, 0, 0}, {30, 40, 0, 0}, 100, 50},
      {{0, 0, 0, 0}, {30, 40, 1, 0}, 100, 50},  // any plane: a straight line
      {{0, 0, 0, 0}, {300, 400, 0, 0}, 100, 101},  // capped at maxLength + 1
  };
  for (const auto& c : lengths) EXPECT_EQ(MapQueryPathLength(c.a, c.b, c.maxLength, 0), c.length);

  MapPoint points[4];
  unsigned count = 0;
  MapQueryPathDir({10, 10, 3, 0}, {3, 4}, 1, 4, &count, points);
  ASSERT_EQ(count, 1u);
  EXPECT_FLOAT_EQ(points[0].x, 10 + 0.6f * 5.5f);
  EXPECT_FLOAT_EQ(points[0].y, 10 + 0.8f * 5.5f);
  EXPECT_EQ(points[0].plane, 3u);
  MapQueryPathDir({10, 10, 3, 0}, {0, 0}, 1, 4, &count, points);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(points[0].x, 10);
  MapQueryPath({0, 0, 0, 0}, {70, 80, 2, 0}, 300, 4, &count, points);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(points[0].x, 70);
  EXPECT_EQ(points[0].plane, 2u);
}

TEST_F(MapPathTest, PathLengthOrdersItsPointsAndMeasuresThePath) {
  RecordingPathData data;
  MapPathSetCurrent(&data);
  data.found = {{100, 100, 1, 0}, {0, 100, 0, 0}};  // three sides of a square
  MapPoint low = {0, 0, 0, 0}, high = {100, 0, 1, 0};
  // The higher plane goes first, whichever way round the points come.
  EXPECT_EQ(MapQueryPathLength(low, high, 1000, 0), 300);
  EXPECT_EQ(data.lastFrom.plane, 1u);
  EXPECT_EQ(data.lastLength, 1500);
  EXPECT_EQ(MapQueryPathLength(high, low, 1000, 0), 300);
  EXPECT_EQ(data.lastFrom.plane, 1u);
  // Capped at maxLength + 1; no path gives maxLength + 1.
  EXPECT_EQ(MapQueryPathLength(low, high, 250, 0), 251);
  data.found.clear();
  EXPECT_EQ(MapQueryPathLength(low, high, 1000, 0), 1001);
  // Straight on request, and for points within 1 unit on one plane.
  EXPECT_EQ(MapQueryPathLength(low, high, 1000, 1), 100);
  EXPECT_EQ(MapQueryPathLength(low, {0.5f, 0.5f, 0, 0}, 1000, 0), std::sqrt(0.5f));
}

TEST_F(MapPathTest, PathTakesTheStraightWalkWhenItArrives) {
  RecordingPathData data;
  MapPathSetCurrent(&data);
  MapPoint from = {0, 0, 0, 0}, to = {100, 0, 0, 0};
  MapPoint points[4];
  unsigned count = 0;
  data.walk = {{50, 0, 0, 0}, {100.5f, 0, 0, 0}};
  MapQueryPath(from, to, 300, 4, &count, points);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(points[1].x, 100);  // the walk's end becomes `to`
  EXPECT_EQ(data.lastLength, 100.5f);
  // A walk that stops short: the path data finds the path.
  data.walk = {{60, 0, 0, 0}};
  data.found = {{0, 50, 0, 0}, {100, 0, 0, 0}};
  MapQueryPath(from, to, 300, 4, &count, points);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(points[0].y, 50);
  // Coincident points: `to` alone.
  MapQueryPath(from, from, 300, 4, &count, points);
  EXPECT_EQ(count, 1u);
}

TEST_F(MapPathTest, ObstacleAnswersAreNeverNegativeAndZeroVelocityMeetsNothing) {
  RecordingPathData data;
  MapPathSetCurrent(&data);
  MapPoint centre;
  float radius;
  data.obstacle = 2.5f;
  EXPECT_EQ(MapQueryPathObstacle({0, 0, 0, 0}, {1, 0}, 1, {}, &centre, &radius), 2.5f);
  EXPECT_EQ(centre.x, 5);
  EXPECT_EQ(MapQueryPathObstacle({0, 0, 0, 0}, {0, 0}, 1, {}, &centre, &radius), kInf);
  EXPECT_EQ(centre.x, kInf);
  data.obstacle = -1;
  EXPECT_EQ(MapQueryPathObstacle({0, 0, 0, 0}, {1, 0}, 1, {}, &centre, &radius), kInf);
  EXPECT_FALSE(MapIsPathPointValid({-1, 0, 0, 0}));
}

}  // namespace
