// The camera state's operations as tables: the pitch curve, the angle helpers,
// the wheel and drag zoom, the manual-control distance cut and the sphere
// sweep against a triangle.
#include <gtest/gtest.h>

#include <cmath>

#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmcamstate.h"

namespace {

GmCamState Fresh() {
  GmCamState s;
  GmCamStateInit(&s, 1.3089970f);
  return s;
}

TEST(GmCamStateTest, PitchCurve) {
  struct Case {
    float nearDistance, farDistance, nearPitch, farPitch, x, want;
  };
  const float e = powf(876.0f, 0.35f);
  const Case cases[] = {
      {25, 900, -0.3926991f, 0.5235988f, 25, -0.3926991f},
      {25, 900, -0.3926991f, 0.5235988f, 100,
       -0.3926991f + 0.9162979f * (powf(76.0f, 0.35f) - 1) / (e - 1)},
      {25, 900, -0.3926991f, 0.5235988f, 900, 0.5235988f},
      {25, 900, -0.3926991f, 0.5235988f, 1000, 0.5235988f},
      // The orbit's curve below its near distance: the near pitch, not NaN.
      {150, 700, 0.2617994f, 0.7853982f, 25, 0.2617994f},
      {150, 700, 0.2617994f, 0.7853982f, 100, 0.2617994f},
  };
  for (const Case& c : cases) {
    GmCamState s = Fresh();
    s.curveNear = c.nearDistance;
    s.curveFar = c.farDistance;
    s.nearPitch = c.nearPitch;
    s.farPitch = c.farPitch;
    const float got = GmCamPitchForDistance(s, c.x);
    EXPECT_FALSE(std::isnan(got)) << c.x;
    EXPECT_NEAR(got, c.want, 1e-4) << c.nearDistance << " " << c.x;
  }
}

TEST(GmCamStateTest, WheelAndDragZoom) {
  struct Case {
    bool wheel;
    float start, amount, want;
  };
  const Case cases[] = {
      {true, 118.75f, 1, 25},  {true, 875, -1, 900},    // the wheel
      {false, 100, 10, 25},    {false, 100, -1, 850},   // the drag zoom
  };
  for (const Case& c : cases) {
    GmCamState s = Fresh();
    s.targetDistance = s.distance = c.start;
    if (c.wheel)
      GmCamBaseWheel(&s, c.amount);
    else
      GmCamBaseMouseMove(&s, 2, Vec2{0, c.amount});
    EXPECT_NEAR(s.targetDistance, c.want, 1e-4) << c.start << " " << c.amount;
    EXPECT_EQ(s.distance, s.targetDistance);
    EXPECT_EQ(s.zoomTimer, 0);
  }
}

TEST(GmCamStateTest, AngleHelpers) {
  GmCamState s = Fresh();
  s.targetYaw = 3.0f;
  s.yaw = -3.0f;
  GmCamUnwrapYaw(&s);
  EXPECT_NEAR(s.yaw, 3.2832f, 1e-4);
  EXPECT_NEAR(GmCamWrapAngle(10.0f), 10.0f - 4 * 3.1415927f, 1e-4);  // modulo, then one step
  EXPECT_NEAR(GmCamWrapAngle(-4.0f), -4.0f + 2 * 3.1415927f, 1e-4);
  // The smoothing turns the short way round.
  EXPECT_NEAR(GmCamLerpAngle(-3.0f, 3.0f, 1, 0.5f), 3.1415927f, 1e-3);
  s.targetPitch = 0.9f;
  GmCamAddPitch(&s, 0.5f, true);
  EXPECT_NEAR(s.pitch, 0.9424779f, 1e-6);
  EXPECT_EQ(s.control, 1u);
}

TEST(GmCamStateTest, SphereTriangle) {
  // A flat triangle at z = 0 (z grows downward), a sphere of radius 50
  // swept down from z = -10000.
  const Vec3 a{0, 0, 0}, b{100, 0, 0}, c{0, 100, 0};
  const Vec3 down{0, 0, 1};
  struct Case {
    Vec3 start;
    float maximum;
    bool hit;
    float t;
  };
  const Case cases[] = {
      {{20, 20, -10000}, 10000, true, 9950},  // a face hit
      {{-30, 50, -10000}, 10000, true, 9950 + 50 - sqrtf(50 * 50 - 30 * 30)},  // an edge
      {{20, 20, 10}, 10000, false, 0},        // the start below the plane
      {{20, 20, -10000}, 9000, false, 0},     // beyond the maximum
  };
  for (const Case& k : cases) {
    float t = -1;
    // The winding that gives an upward normal (toward smaller z).
    const bool hit = GmCamSphereTriangle(k.start, 50, down, k.maximum, a, c, b, &t) ||
                     GmCamSphereTriangle(k.start, 50, down, k.maximum, a, b, c, &t);
    EXPECT_EQ(hit, k.hit) << k.start.x << " " << k.start.z;
    if (k.hit) {
      EXPECT_NEAR(t, k.t, 1e-2);
    }
  }
}

TEST(GmCamStateTest, FollowPointSnapsAndSmooths) {
  GmCamPointRec rec;
  GmCamPointRecUnset(&rec);
  GmCamFollowPoint(&rec, 0.05f, HUGE_VALF, 10, Vec3{0, 0, 0}, true);
  EXPECT_EQ(rec.cur.x, 0);  // the unset record jumps
  GmCamFollowPoint(&rec, 0.05f, HUGE_VALF, 10, Vec3{100, 0, 0}, true);
  EXPECT_NEAR(rec.cur.x, 50, 1e-4);
  GmCamFollowPoint(&rec, 0.05f, HUGE_VALF, 10, Vec3{700, 0, 0}, true);
  EXPECT_EQ(rec.cur.x, 700);  // 500 or more: a jump
  GmCamFollowPoint(&rec, 1, 10, 1, Vec3{800, 0, 0}, false);
  EXPECT_NEAR(rec.cur.x, 710, 1e-4);  // at most the speed
}

TEST(GmCamStateTest, ShakeOffsetEndsOnTheOffsets) {
  const Vec3 p0{1, 2, 3}, p1{4, 5, 6}, p2{7, 8, 9};
  const Vec3 at0 = GmCamShakeOffset(0, p0, p1, p2);
  const Vec3 at1 = GmCamShakeOffset(1, p0, p1, p2);
  EXPECT_NEAR(at0.x, p1.x, 1e-6);
  EXPECT_NEAR(at0.z, p1.z, 1e-6);
  EXPECT_NEAR(at1.x, p2.x, 1e-6);
  EXPECT_NEAR(at1.y, p2.y, 1e-6);
}

}  // namespace
