#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/map/mappath.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/path/pathquery_internal.h"
#include "engine/map/path/pathquery_testutil.h"
#include "engine/map/path/testlib/pathbuildtestlib.h"
#include "engine/map/path/testlib/pathtestlib.h"
#include "testing/logcapture.h"

namespace {

using namespace path_query_test;

std::vector<PathPoint> Query(PathState* path, PathPoint from, PathPoint to, float maxDistance,
                             unsigned maxCount = 20) {
  std::vector<PathPoint> points(maxCount);
  unsigned count = 99;
  PathQueryRect(path, kNoRect, 0, from, to, maxDistance, maxCount, &count, points.data());
  points.resize(count);
  return points;
}

void ExpectScratchEmpty(PathState* path) {
  EXPECT_TRUE(path->queue.Empty());
  EXPECT_TRUE(path->nodeList.Empty());
  EXPECT_TRUE(path->crossings.Empty());
  EXPECT_TRUE(path->nodeCacheIds.Empty());
  for (IPath::PathNode* node : path->nodeTable) ASSERT_EQ(node, nullptr);
}

PathPoint P(float x, float y, uint32_t plane = 0) { return PathPoint{x, y, plane, 0}; }

TEST(PathQuery, Routes) {
  PathTestPtr l(PathTestLoad(LChunk()));
  PathTestPtr u(PathTestLoad(UChunk()));
  PathTestPtr rect(PathTestLoad(PathTestRectangle()));
  PathTestPtr portal(PathTestLoad(DeckChunk()));
  ASSERT_TRUE(l && u && rect && portal);
  struct Case {
    const char* name;
    PathState* path;
    PathPoint from, to;
    float maxDistance;
    unsigned maxCount;
    std::vector<Expected> points;
  } cases[] = {
      {"L corner", l.get(), P(190, 90), P(50, 190), 1000, 20, {{100, 100, 0}, {50, 190, 0}}},
      {"L maxCount 1", l.get(), P(190, 90), P(50, 190), 1000, 1, {{100, 100, 0}}},
      // Around the pillar's two right corners.
      {"U turn",
       u.get(),
       P(150, 50),
       P(150, 250),
       1000,
       20,
       {{200, 100, 0}, {200, 200, 0}, {150, 250, 0}}},
      {"one trapezoid", rect.get(), P(10, 10), P(90, 80), 1000, 20, {{90, 80, 0}}},
      // 30 units outside: moved onto the boundary.
      {"goal outside", rect.get(), P(10, 50), P(130, 50), 1000, 20, {{100, 50, 0}}},
      // Beyond maxDistance: the straight walk toward the goal, to the wall.
      {"too far", l.get(), P(190, 90), P(50, 190), 50, 20, {{176, 100, 0}}},
      // Onto the deck: the crossing on the portal (the deck's map index) and
      // the goal.
      {"portal", portal.get(), P(100, 250), P(700, 250, 1), 2000, 20, {{500, 250, 1},
                                                                      {700, 250, 1}}},
  };
  for (const Case& c : cases) {
    ExpectPoints(Query(c.path, c.from, c.to, c.maxDistance, c.maxCount), c.points, c.name);
    ExpectScratchEmpty(c.path);
  }
}

TEST(PathQuery, PortalClosedDisabledOrUnpaired) {
  struct Case {
    const char* name;
    uint8_t flags;
    bool disable, unpaired;
    std::vector<Expected> points;
  } cases[] = {
      // No route: the straight walk toward the goal (+x), which crosses a
      // portal closed to searches and stops at the deck's far side...
      {"closed", PATH_PORTAL_CLOSED, false, false, {{500, 250.4f, 1}, {800, 250.7f, 1}}},
      // ...and stops at the ground's right side when the deck is disabled or
      // the portal has no partner.
      {"disabled", 0, true, false, {{500, 250.4f, 0}}},
      {"no partner", 0, false, true, {{500, 250.4f, 0}}}};
  for (const Case& c : cases) {
    PathTestChunk chunk = DeckChunk();
    chunk.maps[0].portals[0].flags = c.flags;
    if (c.unpaired) chunk.maps[1].portals[0].id = 8;
    PathTestPtr path(PathTestLoad(chunk));
    ASSERT_TRUE(path) << c.name;
    if (c.disable) PathDisableMap(path.get(), 1);
    ExpectPoints(Query(path.get(), P(100, 250), P(700, 250, 1), 2000), c.points, c.name);
    ExpectScratchEmpty(path.get());
  }
}

TEST(PathQuery, CornerOnAPortalReplacesTheCrossing) {
  // The ground's right side (x 500) is a portal to a deck that continues
  // upward only from y 300: the route rounds the deck's corner (500, 300)
  // on the portal, where the crossing point lies too.
  PathTestChunk chunk = DeckChunk();
  PathTestTrapezoid low = PathTestRect(500, 0, 800, 300);
  PathTestTrapezoid high = PathTestRect(500, 300, 800, 500);
  low.portalLeft = 0;
  high.portalLeft = PATH_NO_PORTAL;
  chunk.maps[1] = PathTestStack({low, high});
  chunk.maps[1].refs = {0};
  chunk.maps[1].portals = {{1, 0, 0, 7, 0}};
  // Ground on x 0..500.
  PathTestPtr path(PathTestLoad(chunk));
  ASSERT_TRUE(path);
  std::vector<PathPoint> points = Query(path.get(), P(100, 450), P(700, 450, 1), 5000);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].x, 500.0f);
  EXPECT_EQ(points[0].y, 300.0f);
  EXPECT_EQ(points[0].plane, 1u);
  EXPECT_EQ(points[1].x, 700.0f);
  EXPECT_EQ(points[1].plane, 1u);
  ExpectScratchEmpty(path.get());
}

TEST(PathQuery, LongLadderLogsAndKeepsThePoints) {
  PathTestPtr path(PathTestLoad(OneMap(PathTestLadder(3200, 100, 1))));
  ASSERT_TRUE(path);
  TestLogCapture log;
  std::vector<PathPoint> points = Query(path.get(), P(50, 0.5f), P(50, 3199.5f), 1e6f);
  int lines = 0;
  for (const std::u16string& m : log.Messages()) lines += m.find(u"PathFind: map=") != m.npos;
  EXPECT_EQ(lines, 1);
  EXPECT_TRUE(points.empty());  // a straight corridor has no corner before the limit
  ExpectScratchEmpty(path.get());
}

TEST(PathQuery, EqualCostsExpandInOneOrder) {
  // A room with two doors of equal length (the legs of the U) into the hall
  // above: every run takes the same one.
  PathTestPtr path(PathTestLoad(UChunk()));
  ASSERT_TRUE(path);
  const std::vector<PathPoint> first = Query(path.get(), P(150, 50), P(150, 250), 1000);
  ASSERT_FALSE(first.empty());
  for (int run = 0; run < 20; ++run) {
    const std::vector<PathPoint> again = Query(path.get(), P(150, 50), P(150, 250), 1000);
    ASSERT_EQ(again.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
      EXPECT_EQ(again[i].x, first[i].x);
      EXPECT_EQ(again[i].y, first[i].y);
    }
  }
}

bool Walkable(PathState* path, float x, float y, uint32_t plane) {
  const PathStaticData& data = *path->staticData;
  if (plane >= data.map.Count()) return false;
  const PathMap& map = data.map[plane];
  // Inside or within 0.01 of a trapezoid, in double precision.
  const double e = 0.01;
  for (uint32_t i = 0; i < map.trapezoidCount; ++i) {
    const PathTrapezoid& t = map.trapezoids[i];
    if (y < t.yBottom - e || y > t.yTop + e) continue;
    const double f = t.yTop == t.yBottom ? 0.0 : (double(y) - t.yBottom) / (double(t.yTop) - t.yBottom);
    const double left = t.xBottomLeft + f * (double(t.xTopLeft) - t.xBottomLeft);
    const double right = t.xBottomRight + f * (double(t.xTopRight) - t.xBottomRight);
    if (x >= left - e && x <= right + e) return true;
  }
  return false;
}

TEST(PathQuery, CombRoutesStayOnTheGround) {
  PathTestPtr path(PathTestLoad(OneMap(PathTestComb(40))));
  ASSERT_TRUE(path);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> x(0.5f, 999.5f), y(0.5f, 1579.5f);
  int routes = 0;
  for (int pair = 0; pair < 2000; ++pair) {
    PathPoint from = P(x(random), y(random)), to = P(x(random), y(random));
    PathPoint located;
    if (!FindTrapezoid(path.get(), from.x, from.y, 0)) continue;
    if (!PathLocatePoint(path.get(), to, &located)) continue;
    const std::vector<PathPoint> points = Query(path.get(), from, to, 1e6f);
    ExpectScratchEmpty(path.get());
    ASSERT_FALSE(points.empty());
    ++routes;
    PathPoint previous = from;
    for (const PathPoint& p : points) {
      ASSERT_TRUE(FindTrapezoid(path.get(), p.x, p.y, p.plane) ||
                  Walkable(path.get(), p.x, p.y, p.plane))
          << pair;
      for (int k = 1; k < 64; ++k) {
        const float t = float(k) / 64;
        const float sx = previous.x + t * (p.x - previous.x), sy = previous.y + t * (p.y - previous.y);
        ASSERT_TRUE(Walkable(path.get(), sx, sy, 0))
            << pair << std::hexfloat << " (" << previous.x << "," << previous.y << ")->(" << p.x << "," << p.y << ")";
      }
      previous = p;
    }
    EXPECT_NEAR(points.back().x, located.x, 0.01f);
    EXPECT_NEAR(points.back().y, located.y, 0.01f);
  }
  EXPECT_GT(routes, 500);
}

// The map's path data over a loaded path, as the map's own adapter forwards
// FindPoints and WalkDir (flags: 0 slide, 1 straight).
class LoadedPathData : public IMapPathData {
 public:
  explicit LoadedPathData(PathState* path) : m_path(path) {}
  float QueryObstacle(const MapPoint&, const Vec2&, float, const MapSearchRect&, MapPoint*,
                      float*) override {
    return INFINITY;
  }
  bool IsPointValid(const MapPoint& point) override {
    return PathIsPointWalkable(m_path, kNoRect, point);
  }
  unsigned FindPoints(const MapPoint& from, const MapPoint& to, float maxLength, unsigned maxCount,
                      MapPoint* points) override {
    unsigned count = 0;
    PathQuery(m_path, from, to, maxLength, maxCount, &count, points);
    return count;
  }
  unsigned WalkDir(const MapPoint& from, const Vec2& unit, float length, uint32_t flags,
                   unsigned maxCount, MapPoint* points) override {
    unsigned count = 0;
    PathQueryDir(m_path, from, unit, length, flags, maxCount, &count, points);
    return count;
  }

 private:
  PathState* m_path;
};

struct InstallPathData {
  explicit InstallPathData(IMapPathData* data) { MapPathSetCurrent(data); }
  ~InstallPathData() { MapPathSetCurrent(nullptr); }
};

TEST(PathQuery, ThroughTheMapsQueries) {
  PathTestPtr l(PathTestLoad(LChunk()));
  ASSERT_TRUE(l);
  LoadedPathData lData(l.get());
  {
    InstallPathData installed(&lData);
    const float length = MapQueryPathLength(P(190, 90), P(50, 190), 1000, 0);
    const float want = std::hypot(90.0f, 10.0f) + std::hypot(50.0f, 90.0f);
    EXPECT_NEAR(length, want, 0.01f);
  }
  PathTestPtr rect(PathTestLoad(PathTestRectangle()));
  ASSERT_TRUE(rect);
  LoadedPathData rectData(rect.get());
  InstallPathData installed(&rectData);
  MapPoint points[8];
  unsigned count = 0;
  MapQueryPathDir(P(50, 50), Vec2{60, 80}, 0, 8, &count, points);
  ASSERT_EQ(count, 2u);
  EXPECT_NEAR(points[0].x, 87.5f, 0.01f);
  EXPECT_EQ(points[1].x, 100.0f);
  EXPECT_EQ(points[1].y, 100.0f);
  MapQueryPathDir(P(50, 50), Vec2{60, 80}, 1, 8, &count, points);
  ASSERT_EQ(count, 1u);
  EXPECT_NEAR(points[0].x, 87.5f, 0.01f);
  EXPECT_EQ(points[0].y, 100.0f);
}

// The refs of a portal that share height with a stretch, found by bisection
// when they descend: exactly those with a window (bottom at or below the
// stretch's top, top at or above its bottom), zero-height ones and ties too.
TEST(PathQuery, PortalRefRangeHoldsEveryRefSharingHeight) {
  const float tops[] = {100, 90, 90, 80, 80, 80, 50, 40, 40, 10};
  const float bottoms[] = {90, 90, 80, 80, 80, 50, 40, 40, 10, 0};
  std::vector<PathTrapezoid> trapezoids(10);
  std::vector<PathTrapezoid*> refs;
  for (size_t i = 0; i < trapezoids.size(); ++i) {
    trapezoids[i].yTop = tops[i];
    trapezoids[i].yBottom = bottoms[i];
    refs.push_back(&trapezoids[i]);
  }
  PathPortal portal{};
  portal.refs = refs.data();
  portal.refCount = uint32_t(refs.size());
  const float stretches[][2] = {{0, 100}, {95, 120}, {90, 90}, {80, 85}, {41, 49}, {-5, 0},
                                {100, 100}, {101, 200}, {-20, -1}, {45, 45}, {10, 40}};
  for (bool descend : {true, false}) {
    portal.refsDescend = descend;
    for (const auto& [bottom, top] : stretches) {
      uint32_t first, end;
      PathPortalRefRange(portal, bottom, top, &first, &end);
      for (uint32_t i = 0; i < portal.refCount; ++i) {
        const bool window = !(std::max(bottom, bottoms[i]) > std::min(top, tops[i]));
        if (window) {
          EXPECT_TRUE(i >= first && i < end) << bottom << ".." << top << " ref " << i;
        }
      }
      if (descend) {
        for (uint32_t i = first; i < end; ++i) {
          EXPECT_LE(bottoms[i], top) << bottom << ".." << top << " ref " << i;
          EXPECT_GE(tops[i], bottom) << bottom << ".." << top << " ref " << i;
        }
      }
    }
    for (PathTrapezoid& t : trapezoids) EXPECT_TRUE(PathPortalListsRef(portal, &t));
    PathTrapezoid other = trapezoids[4];
    EXPECT_FALSE(PathPortalListsRef(portal, &other));
  }
}

// A ground and a deck joined along 300 cell edges: each side of the portal
// lists 300 trapezoids and more (zero-height ones between them), which the
// build writes descending. Routes between
// them, and on either side, are the ones the scan over every ref gives.
TEST(PathQuery, LongPortalRoutesAsTheScanOverEveryRef) {
  PathTestPtr path(PathTestBuildAndLoad(PathTestGenGroundAndDeck(12, 300, 6, 0, 300)));
  ASSERT_NE(path, nullptr);
  std::vector<PathPortal*> portals;
  for (uint32_t m = 0; m < 2; ++m) {
    const PathMap& map = path->staticData->map[m];
    ASSERT_EQ(map.portalCount, 1u);
    EXPECT_TRUE(map.portals[0].refsDescend) << m;
    EXPECT_GE(map.portals[0].refCount, 300u) << m;
    portals.push_back(&map.portals[0]);
  }
  std::mt19937 random(5);
  std::uniform_real_distribution<float> y(0.2f, 299.8f), ground(0.2f, 11.8f), deck(12.2f, 17.8f);
  std::vector<std::pair<PathPoint, PathPoint>> pairs;
  for (int i = 0; i < 25; ++i) {
    const PathPoint a = P(ground(random), y(random), 0), b = P(deck(random), y(random), 1);
    pairs.push_back({a, b});
    pairs.push_back({b, a});
    pairs.push_back({a, P(ground(random), y(random), 0)});
  }
  std::vector<std::vector<PathPoint>> bisected;
  for (const auto& [from, to] : pairs) bisected.push_back(Query(path.get(), from, to, 1e6f));
  for (PathPortal* portal : portals) portal->refsDescend = false;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const std::vector<PathPoint> scanned = Query(path.get(), pairs[i].first, pairs[i].second, 1e6f);
    ASSERT_EQ(bisected[i].size(), scanned.size()) << i;
    for (size_t k = 0; k < scanned.size(); ++k) {
      EXPECT_EQ(bisected[i][k].x, scanned[k].x) << i << " " << k;
      EXPECT_EQ(bisected[i][k].y, scanned[k].y) << i << " " << k;
      EXPECT_EQ(bisected[i][k].plane, scanned[k].plane) << i << " " << k;
      EXPECT_EQ(bisected[i][k].reserved, scanned[k].reserved) << i << " " << k;
    }
  }
  ExpectScratchEmpty(path.get());
}

TEST(PathQuery, CrossIsTolerant) {
  struct Case {
    Vec2 a, b;
    float want;
  } cases[] = {
      {{0, 0}, {1, 1}, 0},
      {{1, 0}, {0, 0}, 0},
      {{1, 0}, {0, 2}, 2},
      {{1, 0}, {0, 0.005f}, 0},       // |c| < 0.01
      {{100, 0}, {100, 0.5f}, 50},    // |c| >= 1
      {{1, 0}, {1, 0.5f}, 0.5f},      // normalised 0.447
      {{1, 0}, {100, 0.5f}, 0},       // normalised 0.005
  };
  for (const Case& c : cases) EXPECT_EQ(PathCross(c.a, c.b), c.want) << c.b.x << "," << c.b.y;
}

}  // namespace
