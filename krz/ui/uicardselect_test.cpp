// The carousel's geometry against hand-computed values.
#include "krz/ui/uicardselect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr UiCardSelectParams kChoice{0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4};

TEST(UiCardGeometry, PathPositions) {
  EXPECT_NEAR(UiCardPathPosition(0, 2, 4, 0), 1.0f / 3, 1e-6f);
  EXPECT_NEAR(UiCardPathPosition(1, 2, 4, 0), 2.0f / 3, 1e-6f);
  EXPECT_NEAR(UiCardPathPosition(0, 5, 4, 0), -1.0f / 6, 1e-6f);
  EXPECT_NEAR(UiCardPathPosition(4, 5, 4, 0.25f), 7.0f / 6 + 0.25f, 1e-6f);
}

TEST(UiCardGeometry, ScrollClamp) {
  struct Case {
    uint32_t n, v;
    float value, target;
    float wantValue, wantTarget;
  } cases[] = {
      {2, 4, 0.5f, -0.5f, 0, 0},                      // n = v - 2 fails: held at 0
      {5, 4, 1.0f, -1.0f, 2.0f / 3, -2.0f / 3},       // range +-0.667
      {5, 4, 0.3f, -0.2f, 0.3f, -0.2f},               // inside: kept
      {3, 4, 0.5f, 0.1f, 1.0f / 3, 0.1f},             // m = 1/3
      {1, 2, 0.5f, 0.5f, 0.5f, 0.5f},                 // one card, v 2: m = 1
      {6, 8, 0.5f, 0.5f, 0, 0},                       // fewer cards than fit
      {9, 8, 1.0f, -1.0f, 2.0f / 7, -2.0f / 7},
  };
  for (const Case& c : cases) {
    float value = c.value, target = c.target;
    UiCardClampScroll(c.n, c.v, &value, &target);
    EXPECT_NEAR(value, c.wantValue, 1e-6f) << c.n << " " << c.v;
    EXPECT_NEAR(target, c.wantTarget, 1e-6f) << c.n << " " << c.v;
  }
}

void ExpectVec(const Vec3& got, const Vec3& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

TEST(UiCardGeometry, PathPointsAndCatmullRom) {
  UiCardPath path;
  UiCardPathSetup(kChoice, {1, 1}, &path);
  EXPECT_EQ(path.viewWidth, 2.0f);
  EXPECT_NEAR(path.fov, 1.308997f, 1e-6f);
  // e = 0.3 + 1 = 1.3, f = 1.3 * 0.2 = 0.26.
  ASSERT_EQ(path.points.size(), 3u);
  ExpectVec(path.points[0], {-1.3f, 0, -0.2f}, "point 0");
  ExpectVec(path.points[1], {0, 0, 0.06f}, "point 1");
  ExpectVec(path.points[2], {1.3f, 0, -0.2f}, "point 2");

  Vec3 pos, tan;
  // t = 0.25: segment 0..1 at u = 0.5 through (p0, p0, p1, p2).
  UiCardPathEvaluate(path, 0.25f, &pos, &tan);
  ExpectVec(pos, {-0.73125f, 0, -0.05375f}, "position at 0.25");
  ExpectVec(tan, {1.4625f, 0, 0.3575f}, "tangent at 0.25");
  // t = 0.5 lands on point 1; the tangent is half the step from point 0.
  UiCardPathEvaluate(path, 0.5f, &pos, &tan);
  ExpectVec(pos, {0, 0, 0.06f}, "position at 0.5");
  ExpectVec(tan, {0.65f, 0, 0.13f}, "tangent at 0.5");
  UiCardPathEvaluate(path, 1.0f, &pos, &tan);
  ExpectVec(pos, {1.3f, 0, -0.2f}, "position at 1");
}

TEST(UiCardGeometry, OnePathPointIsTheLeftEnd) {
  UiCardSelectParams two = kChoice;
  two.visibleCards = 2;
  UiCardPath path;
  UiCardPathSetup(two, {1, 1}, &path);
  ASSERT_EQ(path.points.size(), 1u);
  ExpectVec(path.points[0], {-1.3f, 0, -0.2f}, "the single point");
  for (float t : {0.0f, 0.4f, 1.0f}) {
    Vec3 pos, tan;
    UiCardPathEvaluate(path, t, &pos, &tan);
    ExpectVec(pos, {-1.3f, 0, -0.2f}, "position");
    ExpectVec(tan, {0, 0, 0}, "tangent");
  }
}

TEST(UiCardGeometry, WideFramesWidenTheView) {
  UiCardPath path;
  // Aspect 4: 2 / 4 = 0.5 is not above b = 0.72.
  UiCardPathSetup(kChoice, {1600, 400}, &path);
  EXPECT_NEAR(path.viewWidth, 4 * 0.72f, 1e-6f);
  EXPECT_NEAR(path.fov, 2 * std::atan(4 * 0.72f * 0.3836635f), 1e-6f);
  EXPECT_NEAR(path.points[0].x, -(0.3f + 0.5f * 4 * 0.72f), 1e-5f);
}

TEST(UiCardGeometry, ScrollIntoView) {
  // Five cards, four visible. At p 0.95 (card 3) the first in view is card 1:
  // the goal is card 2.
  EXPECT_NEAR(UiCardScrollIntoView(3, 5, 4, 0.11666667f, 0.11666667f), -0.21666667f, 1e-5f);
  // At p 0.05 (card 1) the goal is the card after the first in view (card 2).
  EXPECT_NEAR(UiCardScrollIntoView(1, 5, 4, -0.11666667f, -0.11666667f), 0.21666667f, 1e-5f);
  // Between 0.1 and 0.9: the target stays.
  EXPECT_EQ(UiCardScrollIntoView(2, 5, 4, 0.0f, 0.3f), 0.3f);
  // No such card.
  EXPECT_EQ(UiCardScrollIntoView(7, 5, 4, 0.0f, 0.3f), 0.3f);
}

TEST(UiCardGeometry, NextEnabledWrapsOverDisabledCards) {
  const std::vector<bool> some{true, false, true, false};
  struct Case {
    std::vector<bool> enabled;
    int32_t from;
    bool forward;
    int32_t want;
  } cases[] = {
      {some, 0, true, 2},   {some, 2, true, 0},   {some, 0, false, 2},  {some, 2, false, 0},
      {some, -1, true, 0},  {some, -1, false, 2}, {some, 1, true, 2},   {some, 3, false, 2},
      {{false, false, true}, 2, true, 2},  // only the selected card itself
      {{false, false}, 0, true, -1},       {{false, false}, -1, false, -1},
      {{}, -1, true, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UiCardNextEnabled(c.enabled, c.from, c.forward), c.want)
        << c.from << (c.forward ? " forward" : " back");
  }
}

TEST(UiCardGeometryDeathTest, PathEvaluationRefusesTOutsideTheRange) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  UiCardPath path;
  UiCardPathSetup(kChoice, {1, 1}, &path);
  Vec3 pos, tan;
  EXPECT_EXIT(UiCardPathEvaluate(path, 1.5f, &pos, &tan), testing::ExitedWithCode(1), "");
  UiCardSelectParams one = kChoice;
  one.visibleCards = 1;
  EXPECT_EXIT(UiCardPathSetup(one, {1, 1}, &path), testing::ExitedWithCode(1), "");
}

}  // namespace
