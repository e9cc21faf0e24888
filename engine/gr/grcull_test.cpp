// Culling against grid lines: the outline's edge rules on volumes built by hand,
// exact rows for a camera looking straight down, the window rules, and a seeded
// property test over real snapshots that every covered cell is reported.
#include "engine/gr/grcull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "engine/gr/grdevice_testutil.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/grtransform_test_seams.h"
#include "testing/testdir.h"

namespace {

// A view volume from its five points, with the planes in the snapshot's order,
// each turned so that the volume's centroid is on its negative side.
struct Volume {
  Vec3 points[5];
  MathPlane planes[5];
};

Volume MakeVolume(const Vec3 (&p)[5]) {
  Volume v;
  std::copy(std::begin(p), std::end(p), v.points);
  const int order[5][3] = {{1, 4, 0}, {2, 1, 0}, {3, 2, 0}, {4, 3, 0}, {1, 2, 3}};
  Vec3 mid = {0, 0, 0};
  for (const Vec3& q : p) mid = {mid.x + q.x / 5, mid.y + q.y / 5, mid.z + q.z / 5};
  for (int i = 0; i < 5; ++i) {
    MathPlane& plane = v.planes[i];
    MathPlaneFromPointsExact(&plane, p[order[i][0]], p[order[i][1]], p[order[i][2]]);
    if (plane.nx * mid.x + plane.ny * mid.y + plane.nz * mid.z + plane.distance > 0)
      plane = {-plane.nx, -plane.ny, -plane.nz, -plane.distance};
  }
  return v;
}

// A camera at height 100 over the origin looking straight down, its far plane at
// z = 0 covering x, y in -10 .. 10: the far face looks down, the sides up.
Volume StraightDown() {
  return MakeVolume({{0, 0, 100}, {-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}});
}

// A camera at the origin looking along +x with no pitch: the left and right
// faces and the far face are vertical.
Volume Horizontal() {
  return MakeVolume({{0, 0, 5}, {100, 50, -45}, {100, -50, -45}, {100, -50, 55}, {100, 50, 55}});
}

std::vector<GrCullLine> Outline(const Volume& v) {
  GrCullLine lines[GR_CULL_MAX_LINES];
  uint32_t count = 0;
  for (uint32_t edge = 0; edge < 8; ++edge)
    GrCullEdgeToLine(&count, lines, v.planes, v.points, edge);
  return {lines, lines + count};
}

TEST(GrCull, EdgesThatAddNoLine) {
  const Volume down = StraightDown();
  GrCullLine lines[GR_CULL_MAX_LINES];
  for (uint32_t edge = 0; edge < 4; ++edge) {  // both side faces look up
    uint32_t count = 0;
    GrCullEdgeToLine(&count, lines, down.planes, down.points, edge);
    EXPECT_EQ(count, 0u) << edge;
  }
  // Flipped over (looking straight up), both faces of a side edge look down.
  Volume up = StraightDown();
  for (Vec3& p : up.points) p.z = -p.z;
  up = MakeVolume({up.points[0], up.points[1], up.points[2], up.points[3], up.points[4]});
  for (uint32_t edge = 0; edge < 4; ++edge) {
    uint32_t count = 0;
    GrCullEdgeToLine(&count, lines, up.planes, up.points, edge);
    EXPECT_EQ(count, 0u) << edge;
  }
  // Far edges 5 (2-1) and 7 (4-3) run along x: they bound no column.
  for (uint32_t edge : {5u, 7u}) {
    uint32_t count = 0;
    GrCullEdgeToLine(&count, lines, down.planes, down.points, edge);
    EXPECT_EQ(count, 0u) << edge;
  }
  // The vertical far edges of a horizontal camera project to points.
  const Volume flat = Horizontal();
  for (uint32_t edge : {4u, 6u}) {
    uint32_t count = 0;
    GrCullEdgeToLine(&count, lines, flat.planes, flat.points, edge);
    EXPECT_EQ(count, 0u) << edge;
  }
}

TEST(GrCull, HorizontalCameraKeepsLongestEdgesOnce) {
  // Edges 0 and 3 both project onto the left side (0-1 and 0-4 over each other)
  // and 1 and 2 onto the right: each vertical side face gives one line.
  std::vector<GrCullLine> lines = Outline(Horizontal());
  ASSERT_EQ(lines.size(), 2u);
  for (const GrCullLine& line : lines) {
    // Far corner (100, +-50) lies on the line; the volume's inside (50, 0) does not.
    EXPECT_NEAR(std::hypot(line.a, line.b), 1.0f, 0.01f);
    EXPECT_LT(line.a * 50 + line.c, 0);
    float onLeft = line.a * 100 + line.b * 50 + line.c;
    float onRight = line.a * 100 - line.b * 50 + line.c;
    EXPECT_NEAR(std::min(std::fabs(onLeft), std::fabs(onRight)), 0, 1e-3f);
  }
  // The two lines bound opposite sides.
  EXPECT_LT(lines[0].b * lines[1].b, 0);
}

TEST(GrCull, StraightDownGivesSquareAndExactRows) {
  const Volume v = StraightDown();
  std::vector<GrCullLine> lines = Outline(v);
  // The far edges 4 (1-4) and 6 (3-2) run along y: the two lines x = -10, x = 10.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_LT(lines[0].a, 0);  // x >= -10
  EXPECT_FLOAT_EQ(-lines[0].c / lines[0].a, -10);
  EXPECT_GT(lines[1].a, 0);  // x <= 10
  EXPECT_FLOAT_EQ(-lines[1].c / lines[1].a, 10);
  EXPECT_EQ(lines[0].b, 0);
  EXPECT_EQ(lines[1].b, 0);

  // Cells of 4 x 4: the square spans columns -3 .. 3 and rows -3 .. 2.
  GrCullRowSpan rows[10];
  GrCullBounds bounds;
  GrCullVolumeToGrid(v.planes, v.points, {4, 4}, {-5, 5}, rows, &bounds);
  EXPECT_EQ(bounds.minCol, -3);
  EXPECT_EQ(bounds.minRow, -3);
  EXPECT_EQ(bounds.maxCol, 3);
  EXPECT_EQ(bounds.maxRow, 3);
  for (int r = 0; r < 10; ++r) {
    int row = r - 5;
    bool inside = row >= -3 && row < 3;
    EXPECT_EQ(rows[r].x0, inside ? -3 : 0) << row;
    EXPECT_EQ(rows[r].x1, inside ? 3 : 0) << row;
  }
}

TEST(GrCull, SlantedOutlineBoundsEachStripAtItsLoosestEnd) {
  // A camera looking straight down at a diamond: four slanted lines. Row y in
  // 0 .. 2 meets x in -(10 - 0) .. 10 (its loosest end y = 0).
  const Volume v = MakeVolume({{0, 0, 50}, {0, -10, 0}, {10, 0, 0}, {0, 10, 0}, {-10, 0, 0}});
  EXPECT_EQ(Outline(v).size(), 4u);
  GrCullRowSpan rows[10];
  GrCullVolumeToGrid(v.planes, v.points, {2, 2}, {-5, 5}, rows, nullptr);
  for (int r = 0; r < 10; ++r) {
    int row = r - 5;
    // The strip row*2 .. row*2+2 reaches |x| <= 10 - min |y| over the strip.
    float nearest = std::min(std::fabs(row * 2.0f), std::fabs(row * 2.0f + 2));
    if (row * 2 < 0 && row * 2 + 2 > 0) nearest = 0;
    int half = int(std::ceil((10 - nearest) / 2));
    EXPECT_LE(rows[r].x0, -half + 0) << row;
    EXPECT_GE(rows[r].x1, half) << row;
    EXPECT_GE(rows[r].x0, -half - 1) << row;
    EXPECT_LE(rows[r].x1, half + 1) << row;
  }
}

TEST(GrCull, WindowRowsOutsideTheVolumeAreEmpty) {
  const Volume v = StraightDown();
  // The whole window above the square, then straddling its top.
  struct Case {
    GrCullRowRange range;
    int firstInside, endInside;
  } cases[] = {{{5, 9}, 0, 0}, {{-9, -4}, 0, 0}, {{1, 6}, 1, 3}, {{-4, -1}, -3, -1}};
  for (const Case& c : cases) {
    std::vector<GrCullRowSpan> rows(size_t(c.range.max - c.range.min), GrCullRowSpan{7, 7});
    GrCullVolumeToGrid(v.planes, v.points, {4, 4}, c.range, rows.data(), nullptr);
    for (int row = c.range.min; row < c.range.max; ++row) {
      const GrCullRowSpan& span = rows[size_t(row - c.range.min)];
      bool inside = row >= c.firstInside && row < c.endInside;
      EXPECT_EQ(span.x0, inside ? -3 : 0) << row;
      EXPECT_EQ(span.x1, inside ? 3 : 0) << row;
    }
  }
}

TEST(GrCull, BoundsAloneWithEmptyWindow) {
  const Volume v = StraightDown();
  GrCullBounds bounds = {9, 9, 9, 9};
  GrCullVolumeToGrid(v.planes, v.points, {8, 2}, {4, 4}, nullptr, &bounds);
  EXPECT_EQ(bounds.minCol, -2);
  EXPECT_EQ(bounds.minRow, -5);
  EXPECT_EQ(bounds.maxCol, 2);
  EXPECT_EQ(bounds.maxRow, 5);
}

TEST(GrCullDeathTest, BadStepsAndOutputsAreFatal) {
  const Volume v = StraightDown();
  GrCullRowSpan rows[2];
  GrCullBounds bounds;
  EXPECT_ASSERTS(GrCullVolumeToGrid(v.planes, v.points, {0, 4}, {0, 2}, rows, &bounds),
                 "gridStep.x > 0");
  EXPECT_ASSERTS(GrCullVolumeToGrid(v.planes, v.points, {4, 0}, {0, 2}, rows, &bounds),
                 "gridStep.y > 0");
  EXPECT_ASSERTS(GrCullVolumeToGrid(v.planes, v.points, {4, 4}, {0, 2}, nullptr, &bounds),
                 "horzLineRange.min == horzLineRange.max");
  EXPECT_ASSERTS(GrCullVolumeToGrid(v.planes, v.points, {4, 4}, {0, 0}, nullptr, nullptr),
                 "horzLineData || overallBounds");
}

// --- the property test over real snapshots

struct P2 {
  double x, y;
};

double Cross(const P2& o, const P2& a, const P2& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The convex hull, counter-clockwise (monotone chain).
std::vector<P2> Hull(std::vector<P2> pts) {
  std::sort(pts.begin(), pts.end(),
            [](const P2& a, const P2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  std::vector<P2> hull(2 * pts.size());
  size_t k = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && Cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
    hull[k++] = pts[i];
  }
  for (size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && Cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
    hull[k++] = pts[i];
  }
  hull.resize(k > 1 ? k - 1 : k);
  return hull;
}

// Whether the box meets the convex polygon with more than eps to spare
// (separating axes: the box's two and the polygon's edge normals).
bool BoxMeetsHull(double x0, double y0, double x1, double y1, const std::vector<P2>& hull,
                  double eps) {
  double hx0 = hull[0].x, hx1 = hull[0].x, hy0 = hull[0].y, hy1 = hull[0].y;
  for (const P2& p : hull) {
    hx0 = std::min(hx0, p.x);
    hx1 = std::max(hx1, p.x);
    hy0 = std::min(hy0, p.y);
    hy1 = std::max(hy1, p.y);
  }
  if (hx1 < x0 + eps || hx0 > x1 - eps || hy1 < y0 + eps || hy0 > y1 - eps) return false;
  const P2 corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (size_t i = 0; i < hull.size(); ++i) {
    const P2& a = hull[i];
    const P2& b = hull[(i + 1) % hull.size()];
    double nx = b.y - a.y, ny = a.x - b.x;  // outward for a counter-clockwise hull
    double len = std::hypot(nx, ny);
    if (len == 0) continue;
    double nearest = 1e300;
    for (const P2& c : corners)
      nearest = std::min(nearest, ((c.x - a.x) * nx + (c.y - a.y) * ny) / len);
    if (nearest > -eps) return false;
  }
  return true;
}

class GrCullSnapshot : public GrDeviceFixture {
 protected:
  void SetUp() override {
    GrDeviceFixture::SetUp();
    GrTransformResetForTest();
    Create();
  }
  void TearDown() override {
    GrTransformResetForTest();
    GrDeviceFixture::TearDown();
  }
};

TEST_F(GrCullSnapshot, EveryCoveredCellIsInItsRowRange) {
  std::mt19937 rng(51);
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  constexpr double kHalfPi = std::numbers::pi / 2;
  constexpr int kViews = 600;
  for (int view = 0; view < kViews; ++view) {
    // Every fourth view is straight down, every fourth level, the rest grazing
    // or anywhere between.
    double pitch = view % 4 == 0   ? kHalfPi
                   : view % 4 == 1 ? 0.0
                   : view % 4 == 2 ? uniform(0, 0.05) + (view % 8 == 2 ? kHalfPi - 0.05 : 0)
                                   : uniform(0, kHalfPi);
    double yaw = view % 16 == 0 ? 0.0 : uniform(0, 2 * std::numbers::pi);
    const Vec3 eye = {float(uniform(-20000, 20000)), float(uniform(-20000, 20000)),
                      float(uniform(0, 3000))};
    const float depth = float(uniform(200, 8000));
    const float fov = float(uniform(0.2, 2.2));
    const float aspect = float(uniform(0.5, 2.5));
    const uint32_t type = uint32_t(view % 3);
    SCOPED_TRACE(testing::Message() << "view " << view << " pitch " << pitch << " yaw " << yaw);

    const Vec3 forward = {float(std::cos(pitch) * std::cos(yaw)),
                          float(std::cos(pitch) * std::sin(yaw)), float(-std::sin(pitch))};
    const Vec3 up = {float(std::sin(pitch) * std::cos(yaw)), float(std::sin(pitch) * std::sin(yaw)),
                     float(std::cos(pitch))};
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, fov, depth, aspect, type);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye,
                      {eye.x + forward.x * 100, eye.y + forward.y * 100, eye.z + forward.z * 100},
                      up);

    const MathPlane* planes;
    const Vec3* points;
    GrSnapshotGetFrustum(GrTransformGetSnapshot(), &planes, &points);
    {
      GrCullLine lines[GR_CULL_MAX_LINES];
      uint32_t count = 0;
      for (uint32_t edge = 0; edge < 8; ++edge)
        GrCullEdgeToLine(&count, lines, planes, points, edge);
      ASSERT_LE(count, GR_CULL_MAX_LINES);
    }

    const Vec2 step = {float(uniform(20, 300)), float(uniform(20, 300))};
    GrCullBounds bounds;
    GrCullViewToGrid(step, {0, 0}, nullptr, &bounds);
    // A window reaching past the volume on both sides.
    const GrCullRowRange range = {bounds.minRow - 2, bounds.maxRow + 2};
    std::vector<GrCullRowSpan> rows(size_t(range.max - range.min));
    GrCullViewToGrid(step, range, rows.data(), nullptr);

    std::vector<P2> projected;
    for (int i = 0; i < 5; ++i) projected.push_back({points[i].x, points[i].y});
    const std::vector<P2> hull = Hull(projected);
    ASSERT_GE(hull.size(), 3u);
    // Cells the hull meets by less than the single-precision rounding of the
    // outline at these coordinates (lines through points tens of thousands of
    // units out, rows stacked up from the first) are slivers, not misses: seen
    // up to 1e-5 of the largest coordinate over 20000 views.
    double magnitude = 0;
    for (int i = 0; i < 5; ++i)
      magnitude =
          std::max({magnitude, std::fabs(double(points[i].x)), std::fabs(double(points[i].y))});
    const double eps = std::max(0.05, 2e-5 * magnitude);
    int covered = 0;
    for (int row = range.min; row < range.max; ++row) {
      const GrCullRowSpan& span = rows[size_t(row - range.min)];
      for (int col = bounds.minCol - 2; col < bounds.maxCol + 2; ++col) {
        if (!BoxMeetsHull(double(col) * step.x, double(row) * step.y, double(col + 1) * step.x,
                          double(row + 1) * step.y, hull, eps))
          continue;
        ++covered;
        ASSERT_TRUE(col >= span.x0 && col <= span.x1)
            << "row " << row << " col " << col << " span " << span.x0 << ".." << span.x1;
      }
    }
    EXPECT_GT(covered, 0);
  }
}

}  // namespace
