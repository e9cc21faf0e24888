#include "base/rtl/math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(MathRound, Table) {
  struct Case {
    float x;
    int round, ceil, floor;
  };
  const Case cases[] = {
      {2.5f, 2, 3, 2},
      {3.5f, 4, 4, 3},
      {-1.5f, -2, -1, -2},
      {-0.5f, 0, 0, -1},
      {0.25f, 0, 1, 0},
      {0.0f, 0, 0, 0},
      {-0.0f, 0, 0, 0},
      {7.0f, 7, 7, 7},
      {-7.75f, -8, -7, -8},
      {2097151.0f, 2097151, 2097151, 2097151},
      {-2097151.0f, -2097151, -2097151, -2097151},
      {1048575.5f, 1048576, 1048576, 1048575},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MathRound(c.x), c.round) << c.x;
    EXPECT_EQ(MathCeilInt(c.x), c.ceil) << c.x;
    EXPECT_EQ(MathFloorInt(c.x), c.floor) << c.x;
    EXPECT_EQ(MathRoundFloat(c.x), float(c.round)) << c.x;
    EXPECT_EQ(MathCeil(c.x), float(c.ceil)) << c.x;
    EXPECT_EQ(MathFloor(c.x), float(c.floor)) << c.x;
  }
}

TEST(MathRound, UnsignedTable) {
  struct Case {
    float x;
    unsigned round, ceil;
  };
  const Case cases[] = {
      {-0.5f, 0, 0}, {0.5f, 0, 1}, {1.5f, 2, 2}, {2.25f, 2, 3}, {4194303.0f, 4194303, 4194303}};
  for (const Case& c : cases) {
    EXPECT_EQ(MathRoundUnsigned(c.x), c.round) << c.x;
    EXPECT_EQ(MathCeilUnsigned(c.x), c.ceil) << c.x;
  }
  EXPECT_EQ(MathFloorUnsigned(2.75f), 2u);
  EXPECT_EQ(MathFloorUnsigned(0.4f), 0u);
  EXPECT_EQ(MathFloorUnsigned(3.0f), 3u);
}

TEST(MathRoundDeath, OutOfRange) {
  EXPECT_EXIT(MathRound(float(0x200000)), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(MathFloorInt(-float(0x200000)), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(MathRoundUnsigned(-0.75f), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(MathFloorUnsigned(-0.25f), testing::ExitedWithCode(1), "");
}

TEST(MathBits, Positions) {
  EXPECT_EQ(MathHighBitPos(0), 0u);
  EXPECT_EQ(MathHighBitPos(1), 0u);
  EXPECT_EQ(MathHighBitPos(0x80000000), 31u);
  EXPECT_EQ(MathHighBitPos(0x00012345), 16u);
  EXPECT_EQ(MathLowBitPos(0x00012340), 6u);
  EXPECT_EQ(MathLowBitPos(0x80000000), 31u);
}

TEST(MathTables, KnownEntries) {
  EXPECT_EQ(kMathInvTable[0], 0x7F8040u);  // 1 / (1 + 0.5 / 256)
  float x = 2.0f;
  MathInv(x);
  EXPECT_NEAR(x, 0.49902537f, 1e-7f);
  x = -4.0f;
  MathInv(x);
  EXPECT_EQ(std::bit_cast<uint32_t>(x), 0xBE7F8041u);
  x = 1.0f;
  MathSqrt(x);
  EXPECT_EQ(std::bit_cast<uint32_t>(x), 0x3F807FC0u);  // sqrt(1 + 1/128)
  x = 4.0f;
  MathSqrt(x);
  EXPECT_NEAR(x, 2.0078f, 1e-4f);
  x = 1.0f;
  MathInvSqrt(x);
  EXPECT_EQ(std::bit_cast<uint32_t>(x), 0x3F7F017Eu);  // 1 / sqrt(1 + 1/128)
}

// Over many magnitudes and both exponent parities the approximations stay
// within their step of the exact value.
TEST(MathTables, Accuracy) {
  for (float x = 1e-6f; x < 1e6f; x *= 1.0173f) {
    float inv = x, negInv = -x, invSqrt = x, sqrt = x;
    MathInv(inv);
    MathInv(negInv);
    MathInvSqrt(invSqrt);
    MathSqrt(sqrt);
    EXPECT_NEAR(inv * x, 1.0f, 1.0f / 256) << x;
    EXPECT_EQ(negInv, -inv) << x;
    EXPECT_NEAR(invSqrt * std::sqrt(x), 1.0f, 1.0f / 128) << x;
    EXPECT_NEAR(sqrt / std::sqrt(x), 1.0f, 1.0f / 128) << x;
  }
}

TEST(MathVec, Normalize) {
  Vec3 zero{0, 0, 0};
  MathVec3Normalize(&zero);
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_EQ(zero.y, 0.0f);
  EXPECT_EQ(zero.z, 0.0f);
  Vec2 out{5, 5};
  MathVec2NormalizeTo(&out, Vec2{0, 0});
  EXPECT_EQ(out.x, 0.0f);
  Vec2 v{3, 4};
  MathVec2Normalize(&v);
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_FLOAT_EQ(v.y, 0.8f);
  Vec3 w{0, 0, 2};
  MathVec3NormalizeFast(&w);
  EXPECT_NEAR(w.z, 1.0f, 1.0f / 128);
  float a = 1, b = 2;
  EXPECT_EQ(&MathMaxFloat(a, b), &b);
  EXPECT_EQ(&MathMinFloat(a, b), &a);
  EXPECT_EQ(&MathMaxFloat(a, a), &a);  // equal: b, which is a here
  Vec2 dims = MathRectGetDims(MathRect{1, 2, 4, 8});
  EXPECT_EQ(dims.x, 3.0f);
  EXPECT_EQ(dims.y, 6.0f);
}

TEST(MathGeometry, Segments) {
  Vec3 out;
  MathClosestPointOnSegment3(&out, Vec3{5, 5, 0}, Vec3{0, 0, 0}, Vec3{10, 0, 0});
  EXPECT_EQ(out.x, 5.0f);
  EXPECT_EQ(out.y, 0.0f);
  MathClosestPointOnSegment3(&out, Vec3{-5, 5, 0}, Vec3{0, 0, 0}, Vec3{10, 0, 0});
  EXPECT_EQ(out.x, 0.0f);
  MathClosestPointOnSegment3(&out, Vec3{15, 5, 0}, Vec3{0, 0, 0}, Vec3{10, 0, 0});
  EXPECT_EQ(out.x, 10.0f);

  float t;
  EXPECT_EQ(MathSegmentDistSq2Param(Vec2{5, 3}, Vec2{0, 0}, Vec2{10, 0}, &t), 9.0f);
  EXPECT_EQ(t, 0.5f);
  EXPECT_EQ(MathSegmentDistSq2(Vec2{13, 4}, Vec2{0, 0}, Vec2{10, 0}), 25.0f);

  float u;
  EXPECT_TRUE(MathLineIntersect2(Vec2{0, 0}, Vec2{2, 0}, Vec2{1, -1}, Vec2{0, 4}, &t, &u));
  EXPECT_EQ(t, 0.5f);
  EXPECT_EQ(u, 0.25f);
  EXPECT_FALSE(MathLineIntersect2(Vec2{0, 0}, Vec2{1, 1}, Vec2{1, 0}, Vec2{2, 2}, &t, &u));

  EXPECT_TRUE(MathSegmentsIntersect2(Vec2{0, 0}, Vec2{2, 0}, Vec2{1, -1}, Vec2{0, 4}));
  EXPECT_TRUE(MathSegmentsIntersect2(Vec2{0, 0}, Vec2{2, 0}, Vec2{1, 1}, Vec2{0, -4}));  // c < 0
  EXPECT_FALSE(MathSegmentsIntersect2(Vec2{0, 0}, Vec2{2, 0}, Vec2{3, -1}, Vec2{0, 4}));
  EXPECT_TRUE(MathSegmentsIntersect2(Vec2{0, 0}, Vec2{2, 0}, Vec2{2, 0}, Vec2{0, 4}));  // touching
}

TEST(MathGeometry, Circles) {
  MathCircle circle{0, 0, 1};
  float t0, t1;
  EXPECT_TRUE(MathRayCircleIntersect(circle, Vec2{-2, 0}, Vec2{1, 0}, &t0, &t1));
  EXPECT_EQ(t0, 1.0f);
  EXPECT_EQ(t1, 3.0f);
  EXPECT_FALSE(MathRayCircleIntersect(circle, Vec2{-2, 2}, Vec2{1, 0}, &t0, &t1));
  EXPECT_FALSE(MathRayCircleIntersect(circle, Vec2{-2, 0}, Vec2{0, 0}, &t0, &t1));
  // Wholly inside.
  EXPECT_TRUE(MathSegmentCircleIntersect(circle, Vec2{-0.25f, 0}, Vec2{0.5f, 0}, &t0, &t1));
  // Ends before the circle.
  EXPECT_FALSE(MathSegmentCircleIntersect(circle, Vec2{-5, 0}, Vec2{2, 0}, &t0, &t1));
  // Enters it.
  EXPECT_TRUE(MathSegmentCircleIntersect(circle, Vec2{-3, 0}, Vec2{2.5f, 0}, &t0, &t1));
}

TEST(MathGeometry, PlaneFromPoints) {
  MathPlane plane;
  MathPlaneFromPointsExact(&plane, Vec3{0, 0, 5}, Vec3{1, 0, 5}, Vec3{0, 1, 5});
  // normal = normalise((c - b) x (a - b))
  EXPECT_EQ(plane.nx, 0.0f);
  EXPECT_EQ(plane.ny, 0.0f);
  EXPECT_EQ(std::fabs(plane.nz), 1.0f);
  EXPECT_EQ(plane.nz * 5 + plane.distance, 0.0f);
}

// The table form: the normal is scaled by the table's reciprocal root, so the
// values are pinned as the table gives them, not as the exact root would.
TEST(MathGeometry, PlaneFromPointsTable) {
  struct Case {
    Vec3 p0, p1, p2;
  } cases[] = {
      {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}},
      {{1, 2, 3}, {4, -1, 0.5f}, {-2, 7, 1}},
      {{0, 0, 0}, {3, 0, 0}, {0, 4, 0}},
  };
  for (const Case& c : cases) {
    MathPlane plane, exact;
    MathPlaneFromPoints(&plane, c.p0, c.p1, c.p2);
    Vec3 a{c.p2.x - c.p1.x, c.p2.y - c.p1.y, c.p2.z - c.p1.z};
    Vec3 b{c.p0.x - c.p1.x, c.p0.y - c.p1.y, c.p0.z - c.p1.z};
    Vec3 n = MathVec3Cross(a, b);
    float scale = MathVec3Dot(n, n);
    MathInvSqrt(scale);
    EXPECT_EQ(plane.nx, n.x * scale);
    EXPECT_EQ(plane.ny, n.y * scale);
    EXPECT_EQ(plane.nz, n.z * scale);
    EXPECT_EQ(plane.distance, -(plane.nx * c.p0.x + plane.ny * c.p0.y + plane.nz * c.p0.z));
    // Within the table's precision of the exact plane, same orientation.
    MathPlaneFromPointsExact(&exact, c.p0, c.p1, c.p2);
    EXPECT_NEAR(plane.nx, exact.nx, 0.01f);
    EXPECT_NEAR(plane.ny, exact.ny, 0.01f);
    EXPECT_NEAR(plane.nz, exact.nz, 0.01f);
  }
  // Known answer: (p2 - p1) x (p0 - p1) = (0, 1, 0) x (-1, 0, 0) = (0, 0, 1), d = -5.
  MathPlane plane;
  MathPlaneFromPoints(&plane, Vec3{0, 0, 5}, Vec3{1, 0, 5}, Vec3{1, 1, 5});
  EXPECT_EQ(plane.nx, 0.0f);
  EXPECT_EQ(plane.ny, 0.0f);
  EXPECT_NEAR(plane.nz, 1.0f, 0.01f);
  EXPECT_NEAR(plane.distance, -5.0f, 0.05f);
  // Collinear points: a zero plane, never NaN.
  MathPlaneFromPoints(&plane, Vec3{0, 0, 0}, Vec3{1, 1, 1}, Vec3{2, 2, 2});
  EXPECT_EQ(plane.nx, 0.0f);
  EXPECT_EQ(plane.ny, 0.0f);
  EXPECT_EQ(plane.nz, 0.0f);
  EXPECT_EQ(plane.distance, 0.0f);
}

TEST(MathSpring, Damping) {
  MathSpring1 still{0.5f, 3.0f, 10.0f, 0.0f};
  MathSpringDamp1(&still, 0.0f);
  EXPECT_EQ(still.value, 3.0f);
  EXPECT_EQ(still.velocity, 0.0f);

  MathSpring1 spring{0.5f, 0.0f, 10.0f, 0.0f};
  MathSpringDamp1(&spring, 100.0f);
  EXPECT_NEAR(spring.value, 10.0f, 0.01f);
  EXPECT_NEAR(spring.velocity, 0.0f, 0.01f);

  // Small steps approach the target monotonically (critical damping).
  MathSpring2 two{0.5f, {0, 0}, {4, -4}, {0, 0}};
  float lastX = 0;
  for (int i = 0; i < 200; ++i) {
    MathSpringDamp2(&two, 1.0f / 60);
    EXPECT_GE(two.value.x, lastX);
    EXPECT_LE(two.value.x, 4.0f);
    EXPECT_EQ(two.value.y, -two.value.x);
    lastX = two.value.x;
  }
  EXPECT_NEAR(two.value.x, 4.0f, 0.01f);
}

// Known answer: smooth time 0.5 and dt 0.1 give omega 4, x 0.4 and the factor
// 1 / (1 + 0.4 + 0.08 + 0.064 / 6) = 375 / 559. Per axis, with change =
// position - target and temp = (velocity + 4 change) 0.1, the new position is
// target + (change + temp) k and the new velocity (velocity - 4 temp) k; the
// call returns the new z velocity (75 / 559).
TEST(MathSpring, ThreeAxisKnownAnswerReturnsTheNewZVelocity) {
  MathSpring3 s{0.5f, {1, -2, 5}, {-3, 7, 5.5f}, {0.5f, 0, -1}};
  const float z = MathSpringDamp3(&s, 0.1f);
  EXPECT_NEAR(s.value.x, 1767.0f / 2236, 1e-5f);
  EXPECT_NEAR(s.value.y, -812.0f / 559, 1e-5f);
  EXPECT_NEAR(s.value.z, 5549.0f / 1118, 1e-5f);
  EXPECT_NEAR(s.velocity.x, -4575.0f / 1118, 1e-5f);
  EXPECT_NEAR(s.velocity.y, 5400.0f / 559, 1e-5f);
  EXPECT_NEAR(s.velocity.z, 75.0f / 559, 1e-6f);
  EXPECT_EQ(z, s.velocity.z);
  // The record is the ten floats in their order.
  const float* words = &s.smoothTime;
  EXPECT_EQ(words[0], 0.5f);
  EXPECT_EQ(words[6], 5.5f);
  EXPECT_EQ(words[9], s.velocity.z);
}

// Each axis of the 3-D spring moves exactly as a 1-D spring with the same
// smooth time, start, target and velocity, over smooth times and steps.
TEST(MathSpring, ThreeAxesMoveAsOneAxisSprings) {
  struct Case {
    float smoothTime, dt;
  };
  const Case cases[] = {{1.0f, 1.0f / 60}, {0.25f, 0.1f}, {3.0f, 0.5f}, {0.5f, 0.0f},
                        {2.0f, 4.0f}};
  for (const Case& c : cases) {
    MathSpring3 three{c.smoothTime, {1, -2, 5}, {-3, 7, 5.5f}, {0.5f, 0, -1}};
    MathSpring1 axes[3] = {{c.smoothTime, 1, -3, 0.5f},
                           {c.smoothTime, -2, 7, 0},
                           {c.smoothTime, 5, 5.5f, -1}};
    for (int step = 0; step < 20; ++step) {
      MathSpringDamp3(&three, c.dt);
      for (MathSpring1& a : axes) MathSpringDamp1(&a, c.dt);
      EXPECT_EQ(three.value.x, axes[0].value);
      EXPECT_EQ(three.value.y, axes[1].value);
      EXPECT_EQ(three.value.z, axes[2].value);
      EXPECT_EQ(three.velocity.x, axes[0].velocity);
      EXPECT_EQ(three.velocity.y, axes[1].velocity);
      EXPECT_EQ(three.velocity.z, axes[2].velocity);
    }
  }
}

// Rotation about a unit axis: known answers (a quarter turn about z moves x
// to -y, a turn about the vector's own axis leaves it, a half turn negates
// the perpendicular part) and the doll's light tilt, whose result is pinned.
TEST(MathVec3RotateAxis, KnownAnswers) {
  struct Case {
    Vec3 v, k;
    float angle;
    Vec3 expected;
  };
  const float kHalfPi = 1.5707964f, kPi = 3.1415927f;
  const Case cases[] = {
      {{1, 0, 0}, {0, 0, 1}, kHalfPi, {0, -1, 0}},
      {{0, 1, 0}, {0, 0, -1}, kHalfPi, {-1, 0, 0}},
      {{0, 0, 2}, {0, 0, 1}, 1.0f, {0, 0, 2}},
      {{1, 2, 3}, {1, 0, 0}, kPi, {1, -2, -3}},
      {{3, -4, 0}, {0, 1, 0}, 0.0f, {3, -4, 0}},
      // The tilt of a light: (0, -1, 0) turned 0.253866 about (0, 0, -1),
      // then 0.507732 about the horizontal normal of the result.
      {{0.25115f, -0.96795f, 0}, {0.96795f, 0.25115f, 0}, 0.507732f, {0.2195f, -0.8458f, 0.4862f}},
  };
  for (const Case& c : cases) {
    const Vec3 r = MathVec3RotateAxis(c.v, c.k, c.angle);
    EXPECT_NEAR(r.x, c.expected.x, 1e-4f);
    EXPECT_NEAR(r.y, c.expected.y, 1e-4f);
    EXPECT_NEAR(r.z, c.expected.z, 1e-4f);
    // A rotation keeps the length.
    EXPECT_NEAR(MathVec3Dot(r, r), MathVec3Dot(c.v, c.v), 1e-4f);
  }
}

}  // namespace
