// Zone polygons: coverage bitmaps and the BSP queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/rtl/random.h"
#include "engine/map/zones/znzone.h"

namespace IZones {
namespace {

// Orders the vertices so that the interior lies on each edge's front side
// (clockwise with y up: negative shoelace area).
std::vector<Vec2> Wound(std::vector<Vec2> vertices) {
  // Twice the signed area. The unit square (0,0), (1,0), (1,1), (0,1) sums to +2, which is
  // counterclockwise, so it is reversed.
  double area = 0;
  for (size_t i = 0; i < vertices.size(); ++i) {
    const Vec2& a = vertices[i];
    const Vec2& b = vertices[(i + 1) % vertices.size()];
    area += double(a.x) * b.y - double(b.x) * a.y;
  }
  if (area > 0) std::reverse(vertices.begin(), vertices.end());
  return vertices;
}

// With x0 < x1 and y0 < y1 the corners are listed counterclockwise, so Wound turns them round.
std::vector<Vec2> Square(float x0, float y0, float x1, float y1) {
  return Wound({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// Runs without a partition, so ZoneListInsert, which asserts one, cannot be used on this list.
class ZoneListTest : public ::testing::Test {
 protected:
  void SetUp() override { ZoneListInit(&list, kRect, false); }
  void TearDown() override { ZoneListDestroy(&list); }
  Zone* Make(const std::vector<Vec2>& vertices) {
    Zone* zone = ZoneCreate(&list, uint32_t(vertices.size()), vertices.data(), 7, 0,
                            ZONE_COVERAGE_BUILD, nullptr);
    // ZoneCreate leaves this to its caller; TearDown releases the zone through m_zones.
    list.m_zones.Push(zone);
    return zone;
  }
  // In coverage cells this is -16 to 32 on both axes, so zones with negative coordinates are
  // covered as well.
  static constexpr float kRect[4] = {-3072, -3072, 6144, 6144};
  CZoneList list;
};

TEST_F(ZoneListTest, CoverageCodesOfASquareAcrossCells) {
  // Edges at 480 and 1248 cross cells 2 and 6; cells 3..5 lie wholly inside;
  // the rectangle widens from 5 to 8 columns, the added ones outside.
  Zone* zone = Make(Square(480, 480, 1248, 1248));
  const int32_t rect[4] = {2, 2, 10, 7};
  EXPECT_EQ(0, memcmp(zone->coverageRect, rect, sizeof(rect)));
  // Eight columns by five rows at four cells a byte make 10 bytes.
  EXPECT_EQ(list.m_coverage.Count(), 8u * 5 / 4);
  for (int32_t cy = 2; cy < 7; ++cy)
    for (int32_t cx = 2; cx < 10; ++cx) {
      int expected = ZONE_COVER_NONE;
      // Columns 7 to 9 exist only because of the widening and expect NONE.
      if (cx <= 6) expected = (cx == 2 || cx == 6 || cy == 2 || cy == 6) ? 1 : 3;
      EXPECT_EQ(ZoneCoverageCode(&list, zone, cx, cy), expected) << cx << "," << cy;
    }
  // First cell of a byte in bits 6..7: row 3 is 1,3,3,3 then 1,0,0,0.
  EXPECT_EQ(list.m_coverage[2], 0x7F);
  // Rows take two bytes, so the row cy = 3 is bytes 2 and 3: 01 11 11 11 is 0x7F and 01 00 00 00
  // is 0x40.
  EXPECT_EQ(list.m_coverage[3], 0x40);
  // Level tests: level 1 is the coverage cell, level 2 two by two.
  EXPECT_EQ(ZoneCoverageTest(&list, zone, 1, 4, 4), 3);
  EXPECT_EQ(ZoneCoverageTest(&list, zone, 1, 2, 4), 1);
  // Column 8 is inside the rectangle but only as padding, so the 0 comes from a stored code and
  // not from the clip.
  EXPECT_EQ(ZoneCoverageTest(&list, zone, 1, 8, 4), 0);
  EXPECT_EQ(ZoneCoverageTest(&list, zone, 2, 2, 2), 3);  // cells 4..5 by 4..5
  EXPECT_EQ(ZoneCoverageTest(&list, zone, 2, 1, 1), 1);  // cells 2..3: an edge
  EXPECT_EQ(ZoneCoverageTest(&list, zone, 0, 8, 8), 3);
  // A level-4 cell spans 8 coverage cells, here 0 to 7 on both axes, and so takes in cells crossed
  // by the outline.
  EXPECT_EQ(ZoneCoverageTest(&list, zone, 4, 0, 0), 1);
}

TEST_F(ZoneListTest, AlignedSquareIsWhollyInsideAwayFromItsEdges) {
  // 384 and 1536 are exactly 2 and 8 cells, so the square's edges run along cell sides. The loops
  // keep to cells 3 to 6, clear of the outer cells 2 and 7 whose sides lie on those edges.
  Zone* zone = Make(Square(384, 384, 1536, 1536));
  for (int32_t cy = 3; cy < 7; ++cy)
    for (int32_t cx = 3; cx < 7; ++cx) EXPECT_EQ(ZoneCoverageCode(&list, zone, cx, cy), 3);
}

TEST_F(ZoneListTest, PolygonWithinOneSquareIsZeroThere) {
  // The triangle lies within cell 2, which spans 384 to 576, and touches none of its sides. The
  // corner (384, 384) is outside the triangle, so the cell gets NONE.
  Zone* zone = Make(Wound({{400, 400}, {500, 420}, {420, 500}}));
  EXPECT_EQ(ZoneCoverageCode(&list, zone, 2, 2), 0);
  EXPECT_EQ(ZoneCoverageTest(&list, zone, 1, 2, 2), 0);
}

TEST_F(ZoneListTest, NegativeLevelZeroCellsHalveDownward) {
  // Coverage cell -1 (-192..0) is crossed by the edge at -96, cell -2 is inside.
  Zone* zone = Make(Square(-480, -480, -96, -96));
  EXPECT_EQ(ZoneCoverageCode(&list, zone, -1, -1), 1);
  EXPECT_EQ(ZoneCoverageCode(&list, zone, -2, -2), 3);
  EXPECT_EQ(ZoneCoverageTest(&list, zone, 0, -1, -1), 1);  // toward zero would be cell 0: 0
  EXPECT_EQ(ZoneCoverageTest(&list, zone, 0, -3, -3), 3);  // toward zero would be cell -1: 1
}

TEST_F(ZoneListTest, ZoneOutsideTheMapHasAnEmptyCoverage) {
  // Clipping to the map gives a start of 7000 and an end of 6144, an inside-out rectangle.
  Zone* zone = Make(Square(7000, 7000, 8000, 8000));
  const int32_t empty[4] = {0, 0, 0, 0};
  EXPECT_EQ(0, memcmp(zone->coverageRect, empty, sizeof(empty)));
  EXPECT_EQ(list.m_coverage.Count(), 0u);
  EXPECT_EQ(ZoneCoverageTest(&list, zone, 0, 0, 0), 0);
  EXPECT_EQ(ZoneCoverageTest(&list, zone, 4, 0, 0), 0);
}

// An independent check for the tree: counts the edges crossed by a ray from p toward positive x,
// +1 for upward and -1 for downward ones. Testing for nonzero makes the result independent of the
// vertex order.
bool WindingInside(const std::vector<Vec2>& polygon, Vec2 p) {
  int winding = 0;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const Vec2 a = polygon[i], b = polygon[(i + 1) % polygon.size()];
    const double cross = (double(b.x) - a.x) * (double(p.y) - a.y) -
                         (double(p.x) - a.x) * (double(b.y) - a.y);
    // An end at exactly p.y counts as below, so a ray through a vertex shared by two edges does
    // not count that crossing twice.
    if (a.y <= p.y) {
      if (b.y > p.y && cross > 0) ++winding;
    } else if (b.y <= p.y && cross < 0) {
      --winding;
    }
  }
  return winding != 0;
}

double EdgeDistance(const std::vector<Vec2>& polygon, Vec2 p) {
  double best = 1e30;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const Vec2 a = polygon[i], b = polygon[(i + 1) % polygon.size()];
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const double len2 = dx * dx + dy * dy;
    // The projection onto the edge, clamped to its ends; an edge of zero length uses its start
    // point.
    double t = len2 > 0 ? ((double(p.x) - a.x) * dx + (double(p.y) - a.y) * dy) / len2 : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    best = std::min(best, std::sqrt(ex * ex + ey * ey));
  }
  return best;
}

std::string Dump(const std::vector<Vec2>& polygon) {
  std::string s;
  for (Vec2 v : polygon) s += " (" + std::to_string(v.x) + "," + std::to_string(v.y) + ")";
  return s;
}

// A polygon star-shaped about its centre (angle gaps below 180 degrees, so
// it is simple), with random radii.
std::vector<Vec2> Star(std::mt19937* rng, unsigned n, float size) {
  // The jitter stays below 0.4 of a step, so the angles keep their order and a gap is less than
  // 1.4 steps. For n = 3 that is 1.4 * 120 = 168 degrees, still below 180.
  std::uniform_real_distribution<float> jitter(0, 0.4f), radius(0.2f * size, size);
  std::vector<Vec2> polygon;
  for (unsigned i = 0; i < n; ++i) {
    const float a = (float(i) + jitter(*rng)) / float(n) * 6.2831853f;
    const float r = radius(*rng);
    polygon.push_back({1500 + r * std::cos(a), 1500 + r * std::sin(a)});
  }
  return Wound(polygon);
}

TEST_F(ZoneListTest, BspPointQueryAgreesWithWindingNumber) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> coord(0, 3000);
  unsigned checked = 0;
  // The last size equals ZONE_MAX_VERTICES.
  for (unsigned n : {3u, 4u, 7u, 16u, 50u, 100u}) {
    const std::vector<Vec2> polygon = Star(&rng, n, 1400);
    Zone* zone = Make(polygon);
    for (unsigned i = 0; i < 10000 / 6; ++i) {
      const Vec2 p = {coord(rng), coord(rng)};
      // Close to an edge, the float side test and the double winding test may round to different
      // answers.
      if (EdgeDistance(polygon, p) <= 0.01) continue;
      ASSERT_EQ(ZoneBspContainsPoint(&list, zone, p), WindingInside(polygon, p))
          << n << " vertices at " << p.x << "," << p.y << Dump(polygon);
      ++checked;
    }
  }
  // Six polygons with 1666 points each make 9996 tries; the bound leaves room for points skipped
  // near edges.
  EXPECT_GT(checked, 9000u);
}

TEST_F(ZoneListTest, BspCircleNeverReachesFarOutside) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> coord(0, 3000), radius(1, 400);
  const float size = 1400;
  const std::vector<Vec2> polygon = Star(&rng, 100, size);
  Zone* zone = Make(polygon);
  unsigned inside = 0;
  for (unsigned i = 0; i < 20000; ++i) {
    const Vec2 p = {coord(rng), coord(rng)};
    const float r = radius(rng);
    // Refused circles are not examined, so the test checks only that an accepted circle really
    // lies inside.
    if (!ZoneBspContainsCircle(&list, zone, p, r)) continue;
    ++inside;
    ASSERT_TRUE(WindingInside(polygon, p));
    // The slack is 1400 / 128, about 10.9 units.
    ASSERT_GE(EdgeDistance(polygon, p), r - size / 128) << p.x << "," << p.y << " r " << r;
  }
  // Fails if the query refused all circles, in which case the checks above would not have run.
  EXPECT_GT(inside, 0u);
}

TEST_F(ZoneListTest, BspCircleTouchingAChildlessLineIsOutside) {
  // In a convex polygon every node lacks its back child.
  Zone* zone = Make(Square(0, 0, 1000, 1000));
  EXPECT_TRUE(ZoneBspContainsCircle(&list, zone, {500, 500}, 400));
  // The centre is 100 from the edge y = 0, so a radius of 100.5 reaches just across it.
  EXPECT_FALSE(ZoneBspContainsCircle(&list, zone, {500, 100}, 100.5f));
  EXPECT_FALSE(ZoneBspContainsCircle(&list, zone, {500, 500}, 600));
  bool some, whole;
  // Runs from x = -100 to 1100 and leaves the square at both ends; the next two run from 100 to
  // 900, inside, and from 1100 to 1900, outside.
  ZoneBspClassifySegment(&list, zone, {-100, 500}, {1200, 0}, &some, &whole);
  EXPECT_TRUE(some);
  EXPECT_FALSE(whole);
  ZoneBspClassifySegment(&list, zone, {100, 500}, {800, 0}, &some, &whole);
  EXPECT_TRUE(some);
  EXPECT_TRUE(whole);
  ZoneBspClassifySegment(&list, zone, {1100, 500}, {800, 0}, &some, &whole);
  EXPECT_FALSE(some);
  EXPECT_FALSE(whole);
}

TEST_F(ZoneListTest, ShuffledEdgeOrderIsTheSameOnEveryBuild) {
  std::mt19937 rng(5);
  const std::vector<Vec2> polygon = Star(&rng, 40, 1000);
  Zone* a = Make(polygon);
  const unsigned nodes = list.m_bspNodes.Count();
  Zone* b = Make(polygon);
  // The second build appends its nodes after the first, so equal trees differ only by an offset of
  // nodes in their child indices.
  ASSERT_EQ(list.m_bspNodes.Count(), 2 * nodes);
  for (unsigned i = 0; i < nodes; ++i) {
    const BspNode& na = list.m_bspNodes[unsigned(a->bspRoot) + i];
    const BspNode& nb = list.m_bspNodes[unsigned(b->bspRoot) + i];
    // Compares origin and direction, the first two members; the child indices need the offset and
    // are checked below.
    ASSERT_EQ(memcmp(&na, &nb, sizeof(Vec2) * 2), 0);
    ASSERT_EQ(na.front < 0 ? -1 : na.front + int32_t(nodes), nb.front);
    ASSERT_EQ(na.back < 0 ? -1 : na.back + int32_t(nodes), nb.back);
  }
  // The root is the edge the seed-0 shuffle puts first.
  CRandom random(0);
  // 40 vertices give 39 shuffled edges; the closing edge is inserted last and takes no part. The
  // swap loop repeats the one in ZoneBspBuild and has to change with it.
  std::vector<uint32_t> order(39);
  for (uint32_t i = 0; i < 39; ++i) order[i] = i;
  for (uint32_t i = 0; i < 39; ++i) std::swap(order[i], order[random.Get() % 39]);
  const BspNode& root = list.m_bspNodes[unsigned(a->bspRoot)];
  EXPECT_EQ(root.origin.x, polygon[order[0]].x);
  EXPECT_EQ(root.origin.y, polygon[order[0]].y);
  EXPECT_EQ(root.direction.x, polygon[order[0] + 1].x - polygon[order[0]].x);
}

}  // namespace
}  // namespace IZones
