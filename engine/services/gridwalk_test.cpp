// The grid walker's cell sequences on a 4 x 3 grid of 100-unit cells, and the
// polygon helpers (edges, concave shapes, and cross products beyond 32 bits).
#include "engine/services/gridwalk.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Cells = std::vector<std::pair<uint32_t, uint32_t>>;

// x 0..400, y 0..300: row 0 is y 200..300, row 2 is y 0..100.
const float kRect[4] = {0, 0, 400, 300};
const uint32_t kDims[2] = {4, 3};

// Lists the cells as {column, row} pairs, starting with the one the walker already stands on,
// since a successful begin call leaves it in the first cell before any Next. A refused start gives
// an empty list.
Cells Walk(GridWalker* walker, bool started) {
  Cells cells;
  if (!started) return cells;
  do {
    // The limit of 64 ends a walk that would not stop by itself: a straight line over 4 x 3 cells
    // enters at most 4 + 3 - 1 = 6 of them.
    cells.emplace_back(walker->m_cell[0], walker->m_cell[1]);
  } while (cells.size() < 64 && walker->Next());
  return cells;
}

struct SegmentCase {
  const char* name;
  Vec2 from, to;
  Cells cells;  // empty: BeginSegment returns false
};

TEST(GridWalker, SegmentsVisitTheCellsTheyCrossInOrder) {
  // Rows count downward from y 300, so y 50 is row 2. A line through a corner still takes two
  // steps: at (100, 100) it goes from {0, 2} up to {0, 1}, then right to {1, 1}. A start on the
  // outer border belongs to the last cell, so x 400 is column 3, although 400 / 100 is 4.
  const SegmentCase cases[] = {
      {"inside one cell", {10, 210}, {90, 290}, {{0, 0}}},
      {"enters at the first border", {-50, 150}, {150, 150}, {{0, 1}, {1, 1}}},
      {"enters through the bottom", {250, -80}, {250, 120}, {{2, 2}, {2, 1}}},
      {"misses the grid", {-50, -50}, {-10, 350}, {}},
      {"stops short of the grid", {-300, 150}, {-10, 150}, {}},
      {"horizontal", {50, 250}, {350, 250}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {"toward larger y", {150, 50}, {150, 250}, {{1, 2}, {1, 1}, {1, 0}}},
      {"toward smaller y", {150, 250}, {150, 50}, {{1, 0}, {1, 1}, {1, 2}}},
      {"toward smaller x", {390, 50}, {120, 50}, {{3, 2}, {2, 2}, {1, 2}}},
      {"through corners, vertical side first",
       {50, 50},
       {250, 250},
       {{0, 2}, {0, 1}, {1, 1}, {1, 0}, {2, 0}}},
      {"start on the maximum-x border", {400, 150}, {250, 150}, {{3, 1}, {2, 1}}},
      {"start on the minimum-y border", {50, 0}, {50, 50}, {{0, 2}}},
      {"leaves the grid", {350, 150}, {600, 150}, {{3, 1}}},
      {"zero length inside", {120, 120}, {120, 120}, {{1, 1}}},
      {"zero length outside", {-5, 120}, {-5, 120}, {}},
  };
  for (const SegmentCase& c : cases) {
    GridWalker walker;
    walker.Init(kRect, kDims);
    const bool started = walker.BeginSegment(c.from, c.to);
    EXPECT_EQ(started, !c.cells.empty()) << c.name;
    // A refused case compares empty with empty here, so one table serves both outcomes.
    EXPECT_EQ(Walk(&walker, started), c.cells) << c.name;
  }
}

TEST(GridWalker, TheWalkEndsInTheCellOfTheEndPoint) {
  GridWalker walker;
  walker.Init(kRect, kDims);
  ASSERT_TRUE(walker.BeginSegment({10, 10}, {330, 270}));
  Cells cells = Walk(&walker, true);
  // Fatal on purpose: back() on an empty vector is undefined.
  ASSERT_FALSE(cells.empty());
  EXPECT_EQ(cells.back(), std::make_pair(3u, 0u));
  // Every step goes to a neighbour sharing a side.
  for (size_t i = 1; i < cells.size(); ++i) {
    // Converted before subtracting, because a step to a smaller column or row would wrap around in
    // unsigned arithmetic.
    const int dx = int(cells[i].first) - int(cells[i - 1].first);
    const int dy = int(cells[i].second) - int(cells[i - 1].second);
    // A sum of 0 would be a repeated cell and 2 a diagonal jump.
    EXPECT_EQ(std::abs(dx) + std::abs(dy), 1) << i;
  }
}

TEST(GridWalker, ARestrictedRayStopsAtTheEdgeOfItsRange) {
  GridWalker walker;
  walker.Init(kRect, kDims);
  // x 250 falls inside column 2, so the half-open column range ends at 3. y 200 is the border
  // between rows 0 and 1, and row 1 is not taken in.
  const float sub[4] = {0, 200, 250, 300};
  ASSERT_TRUE(walker.BeginRay({50, 250}, {1, 0}, sub));
  EXPECT_EQ(walker.m_range[0], 0u);
  EXPECT_EQ(walker.m_range[1], 0u);
  EXPECT_EQ(walker.m_range[2], 3u);
  EXPECT_EQ(walker.m_range[3], 1u);
  // A ray has no end point, so the range is what stops it before column 3.
  EXPECT_EQ(Walk(&walker, true), (Cells{{0, 0}, {1, 0}, {2, 0}}));

  // A ray starting outside the range is refused; one entering the grid from
  // outside starts at the entry cell.
  GridWalker outside;
  outside.Init(kRect, kDims);
  EXPECT_FALSE(outside.BeginRay({350, 250}, {1, 0}, sub));
  const float all[4] = {0, 0, 400, 300};
  ASSERT_TRUE(outside.BeginRay({-100, 150}, {1, 0}, all));
  EXPECT_EQ(Walk(&outside, true), (Cells{{0, 1}, {1, 1}, {2, 1}, {3, 1}}));

  // BeginSegment keeps the restricted flag.
  ASSERT_TRUE(walker.BeginRay({50, 250}, {1, 0}, sub));
  // The segment reaches x 390 in column 3, but the range left by the ray still cuts the walk after
  // column 2.
  ASSERT_TRUE(walker.BeginSegment({50, 250}, {390, 250}));
  EXPECT_EQ(Walk(&walker, true), (Cells{{0, 0}, {1, 0}, {2, 0}}));
}

TEST(GridWalker, TheCellRectangleFollowsTheWalk) {
  GridWalker walker;
  walker.Init(kRect, kDims);
  ASSERT_TRUE(walker.BeginSegment({150, 50}, {350, 250}));
  float rect[4];
  walker.GetCellRect(rect);
  // Copied into vectors to compare the elements; two plain arrays would compare as pointers.
  EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{100, 0, 200, 100}));
  ASSERT_TRUE(walker.Next());  // through the corner (200, 100): up first
  walker.GetCellRect(rect);
  EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{100, 100, 200, 200}));
  // The line passes through (200, 100) itself, so this second step to column 2 happens at the same
  // point as the step up.
  ASSERT_TRUE(walker.Next());
  walker.GetCellRect(rect);
  EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{200, 100, 300, 200}));
}

struct PolyCase {
  const char* name;
  Vec2 point;
  bool inside;
};

TEST(Poly, ContainsPointWindingTest) {
  const Vec2 square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // Points on the minimum sides count as inside and those on the maximum sides as outside. At
  // (9.95, 5) the cross product with the right edge is about 10 * 0.05 = 0.5, below 1, so that
  // edge is not counted and the point is outside.
  const PolyCase squareCases[] = {
      {"inside", {5, 5}, true},         {"outside", {15, 5}, false},
      {"above", {5, 12}, false},        {"left edge", {0, 5}, true},
      {"right edge", {10, 5}, false},   {"bottom edge", {5, 0}, true},
      {"top edge", {5, 10}, false},     {"near right edge", {9.95f, 5}, false},
  };
  for (const PolyCase& c : squareCases)
    EXPECT_EQ(PolyContainsPoint(c.point, square, 4), c.inside) << c.name;

  // A C shape open to the right.
  const Vec2 concave[] = {{0, 0},   {30, 0},  {30, 10}, {10, 10},
                          {10, 20}, {30, 20}, {30, 30}, {0, 30}};
  // All four points lie in the shape's bounding box, so a box test alone would wrongly accept the
  // notch.
  const PolyCase concaveCases[] = {
      {"in the notch", {20, 15}, false},
      {"in the back", {5, 15}, true},
      {"lower arm", {20, 5}, true},
      {"upper arm", {20, 25}, true},
  };
  for (const PolyCase& c : concaveCases)
    EXPECT_EQ(PolyContainsPoint(c.point, concave, 8), c.inside) << c.name;
  // The reverse winding gives the same answers.
  const Vec2 reversed[] = {{0, 30},   {30, 30}, {30, 20}, {10, 20},
                           {10, 10}, {30, 10}, {30, 0},  {0, 0}};
  // Reversing the order flips the sign of the winding number, and zero against nonzero is what
  // decides.
  for (const PolyCase& c : concaveCases)
    EXPECT_EQ(PolyContainsPoint(c.point, reversed, 8), c.inside) << c.name;
}

TEST(Poly, CrossProductsBeyond32BitsAreAnsweredBySign) {
  // Products of 5e9 and more: a conversion to 32 bits is undefined there.
  const Vec2 square[] = {{2e5f, 2e5f}, {3e5f, 2e5f}, {3e5f, 3e5f}, {2e5f, 3e5f}};
  // The centre is 0.5e5 from a side 1e5 long, giving 5e9, beyond the signed 32-bit maximum of
  // 2147483647.
  EXPECT_TRUE(PolyContainsPoint({2.5e5f, 2.5e5f}, square, 4));
  EXPECT_FALSE(PolyContainsPoint({3.5e5f, 2.5e5f}, square, 4));
  EXPECT_FALSE(PolyContainsPoint({1.5e5f, 2.5e5f}, square, 4));
  EXPECT_FALSE(PolyContainsPoint({2.5e5f, 3.5e5f}, square, 4));
}

TEST(Poly, BoundingCircleOfASquareIsHalfItsDiagonalSquared) {
  const Vec2 square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  Vec2 centre;
  float squaredRadius;
  PolyGetBoundingCircle(square, 4, &centre, &squaredRadius);
  EXPECT_EQ(centre.x, 5.0f);
  EXPECT_EQ(centre.y, 5.0f);
  EXPECT_EQ(squaredRadius, 50.0f);
  // The repeated points pull the mean to 8 / 4 = 2 instead of the midpoint 4, and the farthest
  // point is then 6 away, giving 36. The circle encloses the points but is not the smallest one.
  const Vec2 uneven[] = {{0, 0}, {0, 0}, {0, 0}, {8, 0}};
  PolyGetBoundingCircle(uneven, 4, &centre, &squaredRadius);
  EXPECT_EQ(centre.x, 2.0f);
  EXPECT_EQ(squaredRadius, 36.0f);
}

}  // namespace
