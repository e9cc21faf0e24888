#include <gtest/gtest.h>

#include <cmath>

#include "engine/map/path/pathbuild.h"
#include "engine/map/path/pathdata.h"

namespace {

using IPath::IBuild::Trapezoid;

TEST(PathVertexSet, TruncatesAndNumbersInInsertionOrder) {
  PathVertexSet set;
  IPath::CVertex* a = set.Add(1.234, 5.678);
  EXPECT_EQ(a->x, std::trunc(1.234 / 0.01) * 0.01);
  EXPECT_EQ(a->y, std::trunc(5.678 / 0.01) * 0.01);
  EXPECT_EQ(a->index, 0u);
  // Points that truncate to the same multiples of 0.01 are one vertex.
  EXPECT_EQ(set.Add(1.2399, 5.6701), a);
  EXPECT_EQ(set.Find(1.231, 5.679), a);
  EXPECT_EQ(set.Add(-1.234, 5.678)->index, 1u);  // truncated toward zero: -1.23
  EXPECT_EQ(set.Find(-1.239, 5.671)->index, 1u);
  EXPECT_EQ(set.Find(1.244, 5.678), nullptr);
  EXPECT_EQ(set.Count(), 2u);
}

TEST(PathVertexSet, PositiveAndNegativeZeroAreTwoVertices) {
  PathVertexSet set;
  IPath::CVertex* plus = set.Add(0.004, 1.0);
  IPath::CVertex* minus = set.Add(-0.004, 1.0);  // truncates to -0.0
  EXPECT_NE(plus, minus);
  EXPECT_TRUE(std::signbit(minus->x));
  EXPECT_FALSE(std::signbit(plus->x));
  EXPECT_EQ(set.Count(), 2u);
  EXPECT_EQ(set.Find(-0.001, 1.0), minus);
  EXPECT_EQ(set.Find(0.001, 1.0), plus);
}

TEST(PathBuild, SplitAtPointLinksHalvesAndLocates) {
  PathMapBuilder b(0);
  PathBuildStart(&b);
  Trapezoid* root = PathBuildLocate(&b, 0, 0);
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(std::isinf(root->leftXTop) && root->leftXTop < 0);
  Trapezoid* lower = nullptr;
  Trapezoid* upper = PathBuildSplitAtPoint(&b, root, 2, 5, &lower);
  ASSERT_NE(upper, nullptr);
  EXPECT_FALSE(b.failed);
  EXPECT_EQ(b.trapezoidCount, 2u);
  EXPECT_EQ(b.trapezoids.Head(), upper);  // the upper half is created first
  EXPECT_EQ(upper->below[0], lower);
  EXPECT_EQ(lower->above[0], upper);
  EXPECT_EQ(upper->bottomY, 5);
  EXPECT_EQ(lower->topX, 2);
  EXPECT_EQ(b.root->type, Y_NODE);
  // On the line: at or right of the point is above, left of it below.
  EXPECT_EQ(PathBuildLocate(&b, 2, 5), upper);
  EXPECT_EQ(PathBuildLocate(&b, 1.5, 5), lower);
  EXPECT_EQ(PathBuildLocate(&b, -100, 6), upper);
  EXPECT_EQ(PathBuildLocate(&b, 100, 4), lower);

  // A second split of the lower half rewires the upper half's below pair.
  Trapezoid* bottom = nullptr;
  Trapezoid* middle = PathBuildSplitAtPoint(&b, lower, 0, 1, &bottom);
  EXPECT_EQ(upper->below[0], middle);
  EXPECT_EQ(upper->below[1], nullptr);
  EXPECT_EQ(middle->above[0], upper);
  EXPECT_EQ(bottom->above[0], middle);
  EXPECT_EQ(PathBuildLocate(&b, 0, 3), middle);
  EXPECT_EQ(PathBuildLocate(&b, 0, 0), bottom);
}

TEST(PathBuild, BoundaryX) {
  const IPath::Subsegment slope{0, 10, 5, 0, 5, -10, 0, -1};
  EXPECT_EQ(PathBuildBoundaryX(&slope, 0, 99, 10), 0);
  EXPECT_EQ(PathBuildBoundaryX(&slope, 0, 99, 0), 5);
  EXPECT_EQ(PathBuildBoundaryX(&slope, 0, 99, 4), 0 + (4.0 - 10) / -10 * 5);
  // Nearly horizontal: the line's own point decides.
  const IPath::Subsegment flat{0, 1, 10, 0.995, 10, -0.005, 0, -1};
  EXPECT_EQ(PathBuildBoundaryX(&flat, 1, 7, 1), 7);
  EXPECT_TRUE(std::isinf(PathBuildBoundaryX(nullptr, 1, 0, 0)));
}

}  // namespace
