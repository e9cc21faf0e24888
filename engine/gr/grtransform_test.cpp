// The transform stacks and the matrix helpers.
#include "engine/gr/grtransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "engine/gr/grtransform_test_seams.h"
#include "testing/testdir.h"

namespace {

// Checks the transform stacks through their public calls, and the matrix helpers directly. Stack
// tests change a stack, then read its top, its entry index and its push count, or map points
// through it and compare them with values worked out by hand. The stacks are process-wide, so
// those tests run under a fixture that resets them before and after, and loops that need a fresh
// start reset again inside. Results built from rounded arithmetic are compared within tolerances,
// while copies and untouched entries are compared bit for bit. Changes to the projection are also
// checked against its inverse, which has to follow it step by step.
constexpr float kPi = 3.14159265358979f;

class GrTransformTest : public testing::Test {
 protected:
  // The reset runs on both sides of a test: before it, so that entry and push counts start at
  // zero, and after it, so that a test which ends with pushes outstanding leaves nothing behind
  // for other suites.
  void SetUp() override { GrTransformResetForTest(); }
  void TearDown() override { GrTransformResetForTest(); }
};

// The entry index of a stack's top and its push count move separately: a push saves a position
// without taking an entry, and a new top takes an entry without a push. The random test also
// passes GR_TRANSFORMS, one past the public stacks, to read the inverse projection stack.
uint32_t Index(uint32_t t) { return GrTransformGetMatrixIndexForTest(t); }
uint32_t Pushes(uint32_t t) { return GrTransformGetPushIndexForTest(t); }

// A byte comparison takes in the flags as well as the floats, and it tells -0 from +0. It suits
// copies and restored entries, not recomputed values.
bool SameBits(const GrMatrix& a, const GrMatrix& b) { return memcmp(&a, &b, sizeof(a)) == 0; }

// Takes twelve values row by row, so the 4th, 8th and 12th are the translation. The list must hold
// all twelve, because the loop reads that many without checking the length. The flags are stored
// as given and not derived from the values.
GrMatrix Rows(std::initializer_list<float> values, uint32_t flags = 0) {
  GrMatrix m = {};
  auto it = values.begin();
  for (auto& row : m.m)
    for (float& value : row) value = *it++;
  m.flags = flags;
  return m;
}

// The largest row sum of magnitudes, the implied row (0, 0, 0, 1) included.
float Norm(const GrMatrix& m) {
  // Starting at 1 accounts for the implied row, whose magnitudes sum to 1. The result is therefore
  // at least 1, and a bound made from two norms never falls below the plain tolerance.
  float norm = 1;
  for (const auto& row : m.m)
    norm = std::max(norm, std::fabs(row[0]) + std::fabs(row[1]) + std::fabs(row[2]) +
                              std::fabs(row[3]));
  return norm;
}

// a * b against the identity, within a tolerance relative to the norms of the
// factors (the rounding of a product grows with them).
::testing::AssertionResult IsIdentityProduct(const GrMatrix& a, const GrMatrix& b, float tol) {
  GrMatrix product;
  GrMatrixMultiply(&product, a, b);
  // With a tolerance of 1e-5 and norms of 3 and 4 an element may be off by 1.2e-4.
  float bound = tol * Norm(a) * Norm(b);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      // Column 3 never equals a row index, so the translation of the product is expected to be
      // zero.
      float expected = r == c ? 1.0f : 0.0f;
      if (std::fabs(product.m[r][c] - expected) > bound)
        return ::testing::AssertionFailure()
               << "element " << r << "," << c << " is " << product.m[r][c] << " (bound " << bound
               << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

void ExpectNear(const Vec3& actual, const Vec3& expected, float tol) {
  EXPECT_NEAR(actual.x, expected.x, tol);
  EXPECT_NEAR(actual.y, expected.y, tol);
  EXPECT_NEAR(actual.z, expected.z, tol);
}

// --- positions and entries

TEST_F(GrTransformTest, TwentyNinePushesSucceedAndTheThirtiethIsFatal) {
  for (uint32_t i = 0; i < 29; ++i) GrTransformPush(GR_TRANSFORM_WORLD);
  EXPECT_EQ(Pushes(GR_TRANSFORM_WORLD), 29u);
  // At 29 pushes both a push and a restore are refused, and neither refused call moves the count:
  // the pop that follows takes it to 28, and a restore of 1 then fits and leaves it at 28.
  EXPECT_ASSERTS(GrTransformPush(GR_TRANSFORM_WORLD), "m_pushIndex != PUSH_COUNT");
  // The restore's own push counts against the positions.
  EXPECT_ASSERTS(GrTransformRestore(GR_TRANSFORM_WORLD, 1), "m_pushIndex != PUSH_COUNT");
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
  GrTransformRestore(GR_TRANSFORM_WORLD, 1);
  EXPECT_EQ(Pushes(GR_TRANSFORM_WORLD), 28u);
}

TEST_F(GrTransformTest, NinetyFiveNewEntriesSucceedUntilSomethingLowersTheTop) {
  const Vec3 axis = {0, 0, 1};
  struct Case {
    const char* name;
    std::function<void()> lower;
  };
  // Captured by reference in the table below, so it has to outlive the loop that runs the cases.
  GrMatrix someMatrix = Rows({2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3}, GR_MATRIX_SCALE);
  // Four ways back to a lower entry. When they run, the saved entries are 0 and 41: the pop and
  // the restore go back to entry 0, while the other two stay at the current position and can only
  // go down as far as the entries above 41.
  const Case cases[] = {
      {"pop", [] { GrTransformPop(GR_TRANSFORM_WORLD, 2); }},
      {"restore", [] { GrTransformRestore(GR_TRANSFORM_WORLD, 2); }},
      {"load identity", [] { GrTransformLoadIdentity(GR_TRANSFORM_WORLD); }},
      {"set top", [&] { GrTransformSetTop(GR_TRANSFORM_WORLD, someMatrix); }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    GrTransformResetForTest();
    GrTransformPush(GR_TRANSFORM_WORLD);  // saves entry 0
    for (uint32_t i = 0; i < 95; ++i) {
      GrTransformRotate(GR_TRANSFORM_WORLD, 0.1f, axis);
      // This happens after the 41st rotation, so it saves entry 41 and makes two positions, which
      // the pop and the restore of 2 rely on.
      if (i == 40) GrTransformPush(GR_TRANSFORM_WORLD);  // pushes do not free entries
    }
    // Entries 0 to 95 are now in use, so the next operation that needs a new entry fails.
    EXPECT_EQ(Index(GR_TRANSFORM_WORLD), 95u);
    EXPECT_ASSERTS(GrTransformRotate(GR_TRANSFORM_WORLD, 0.1f, axis),
                   "m_matrixIndex != MATRIX_COUNT");
    test.lower();
    EXPECT_LT(Index(GR_TRANSFORM_WORLD), 95u);
    // The rotation that was refused above succeeds once the top is lower, which shows that the
    // entries above the top are free again.
    GrTransformRotate(GR_TRANSFORM_WORLD, 0.1f, axis);
  }
}

TEST_F(GrTransformTest, PopReturnsToThePositionSavedNBack) {
  const Vec3 axis = {1, 0, 0};
  GrTransformRotate(GR_TRANSFORM_VIEW, 0.5f, axis);  // entry 1
  GrTransformPush(GR_TRANSFORM_VIEW);
  GrTransformRotate(GR_TRANSFORM_VIEW, 0.5f, axis);  // entry 2
  GrTransformPush(GR_TRANSFORM_VIEW);
  GrTransformRotate(GR_TRANSFORM_VIEW, 0.5f, axis);  // entry 3
  GrTransformPop(GR_TRANSFORM_VIEW, 2);
  // Popping two positions at once skips the save of entry 2 and lands on entry 1, the top at the
  // time of the first push.
  EXPECT_EQ(Index(GR_TRANSFORM_VIEW), 1u);
  EXPECT_EQ(Pushes(GR_TRANSFORM_VIEW), 0u);
  // A pop must have that many saved positions to return to, and a count of zero is refused as
  // well. GR_TRANSFORMS is the number of stacks and so not a valid index.
  EXPECT_ASSERTS(GrTransformPop(GR_TRANSFORM_VIEW, 1), "m_pushIndex >= popCount");
  EXPECT_ASSERTS(GrTransformPop(GR_TRANSFORM_VIEW, 0), "popCount");
  EXPECT_ASSERTS(GrTransformPush(GR_TRANSFORMS), "transform < GR_TRANSFORMS");
}

TEST_F(GrTransformTest, RestoreKeepsThePositionItReturnsTo) {
  const Vec3 axis = {0, 1, 0};
  GrTransformRotate(GR_TRANSFORM_WORLD, 0.5f, axis);  // entry 1
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformRotate(GR_TRANSFORM_WORLD, 0.5f, axis);  // entry 2
  GrTransformRestore(GR_TRANSFORM_WORLD, 1);
  // Unlike a pop, the restore leaves the push count at 1, so the same saved matrix can be returned
  // to again.
  EXPECT_EQ(Index(GR_TRANSFORM_WORLD), 1u);
  EXPECT_EQ(Pushes(GR_TRANSFORM_WORLD), 1u);
  GrTransformRotate(GR_TRANSFORM_WORLD, 0.5f, axis);
  // With one push outstanding, 2 is the largest count that works. Position 0 holds entry 0 from
  // the reset as its saved matrix, so the top goes there and not to entry 1, which the push saved.
  GrTransformRestore(GR_TRANSFORM_WORLD, 2);  // to position 0
  EXPECT_EQ(Index(GR_TRANSFORM_WORLD), 0u);
  EXPECT_EQ(Pushes(GR_TRANSFORM_WORLD), 0u);
}

TEST_F(GrTransformTest, PushTranslatePopReturnsTheTopBitForBit) {
  // The components give 0.36 + 0.64 = 1, the unit length that a rotation axis needs.
  const Vec3 axis = {0.6f, 0.8f, 0};
  // The projection is included because it has an inverse that must come back too; the world stack
  // stands for those without one.
  for (uint32_t t : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_WORLD}) {
    SCOPED_TRACE(t);
    GrTransformResetForTest();
    GrTransformRotate(t, 0.7f, axis);
    GrMatrix before = *GrTransformGetTop(t);
    // Read for both stacks but compared for the projection alone, since world changes have no
    // bearing on the inverse.
    GrMatrix inverseBefore = *GrTransformGetInverseTopForTest();
    GrTransformPush(t);
    GrTransformTranslate(t, {1, 2, 3});
    uint32_t entry = Index(t);
    EXPECT_EQ(entry, 2u);  // the saved top is not changed in place
    GrTransformTranslate(t, {-4, 5, 0.5f});
    EXPECT_EQ(Index(t), entry);  // the second one changes the same entry
    // Both translations applied: the top maps the origin to top(1 - 4, 2 + 5, 3.5).
    Vec3 origin = {0, 0, 0};
    GrTransformPoints(t, 0, 1, &origin);
    Vec3 expected = {-3, 7, 3.5f};
    // The expected point goes through the rotation alone, rebuilt on a fresh stack. This also
    // takes the stack back to the state in which the earlier copies were made, so they can be
    // compared with the popped top below.
    GrTransformResetForTest();
    GrTransformRotate(t, 0.7f, axis);
    GrTransformPoints(t, 0, 1, &expected);
    ExpectNear(origin, expected, 1e-5f);
    GrTransformPush(t);
    GrTransformTranslate(t, {1, 2, 3});
    GrTransformPop(t, 1);
    // The rebuilt rotation and the copy made before the reset must agree exactly, so this relies
    // on the same calls giving the same bits, and it shows that the translation did not write into
    // the saved entry.
    EXPECT_TRUE(SameBits(*GrTransformGetTop(t), before));
    if (t == GR_TRANSFORM_PROJECTION) {
      EXPECT_TRUE(SameBits(*GrTransformGetInverseTopForTest(), inverseBefore));
    }
  }
}

TEST_F(GrTransformTest, TranslateOnTheProjectionKeepsTheInverse) {
  // The top made here is not saved, so both translations change it in place. The inverse of A * T
  // is T^-1 * A^-1, which means the inverse has to be changed from the other side for the product
  // to stay the identity.
  GrTransformFrustum(GR_TRANSFORM_PROJECTION, {-2, -1, 3, 1}, 10);
  GrTransformTranslate(GR_TRANSFORM_PROJECTION, {1, -2, 3});
  GrTransformTranslate(GR_TRANSFORM_PROJECTION, {0.5f, 0, -1});
  EXPECT_TRUE(IsIdentityProduct(*GrTransformGetInverseTopForTest(),
                                *GrTransformGetTop(GR_TRANSFORM_PROJECTION), 1e-5f));
}

TEST_F(GrTransformTest, SetTopCopiesTheMatrixAndOnTheProjectionItsInverse) {
  GrMatrix m = Rows({0, 2, 0, 1, -2, 0, 0, 2, 0, 0, 2, 3}, GR_MATRIX_ROTATION | GR_MATRIX_SCALE);
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformSetTop(GR_TRANSFORM_WORLD, m);
  EXPECT_TRUE(SameBits(*GrTransformGetTop(GR_TRANSFORM_WORLD), m));
  EXPECT_EQ(Index(GR_TRANSFORM_WORLD), 1u);
  GrTransformSetTop(GR_TRANSFORM_PROJECTION, m);
  // The inverse is computed from the matrix that is set, so the product is compared within a
  // tolerance and not bit for bit.
  EXPECT_TRUE(IsIdentityProduct(*GrTransformGetInverseTopForTest(), m, 1e-6f));
  // Setting a top from the stack itself.
  GrTransformSetTop(GR_TRANSFORM_WORLD, *GrTransformGetTop(GR_TRANSFORM_WORLD));
  // The argument refers to the stack's own top, entry 1, which is also the entry that setting the
  // top writes at this position. The copy must come through with source and destination being the
  // same.
  EXPECT_TRUE(SameBits(*GrTransformGetTop(GR_TRANSFORM_WORLD), m));
}

TEST_F(GrTransformTest, NormalizeCopiesASavedTopFirst) {
  GrTransformScale(GR_TRANSFORM_WORLD, {2, 3, 4});
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrMatrix saved = *GrTransformGetTop(GR_TRANSFORM_WORLD);
  GrTransformNormalize(GR_TRANSFORM_WORLD, 0x4);
  const GrMatrix& top = *GrTransformGetTop(GR_TRANSFORM_WORLD);
  // Entry 1 is saved by the push, so the normalised matrix goes to entry 2 and the pop below finds
  // the scales 2, 3 and 4 unchanged.
  EXPECT_EQ(Index(GR_TRANSFORM_WORLD), 2u);
  EXPECT_EQ(top.flags, 0u);
  // Row lengths come from an approximate square root, hence a tolerance of one percent.
  EXPECT_NEAR(top.m[1][1], 1, 0.01f);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
  EXPECT_TRUE(SameBits(*GrTransformGetTop(GR_TRANSFORM_WORLD), saved));
}

// --- projections

TEST_F(GrTransformTest, PerspectiveTypesGiveTheirRectangles) {
  // A float just above 16/9, about 1.777778. Numerator and denominator are both exact in single
  // precision, and so is the quotient.
  const float cap = 14913083.0f / 8388608.0f;
  struct Case {
    uint32_t type;
    float fov, aspect, halfWidth, halfHeight;
  };
  // With a diagonal half angle of 45 degrees the half height is 1 / sqrt(aspect^2 + 1), the aspect
  // being capped: about 0.490 here.
  float diagonalY = 1 / std::sqrt(cap * cap + 1);  // tan(45 deg) = 1
  // In the 2.5 case the cap limits the split but not the width, which is 0.490 * 2.5 = 1.226, so
  // the diagonal is longer than 1. At 1.25 the cap does not apply: the halves are about 0.781 and
  // 0.625, and the diagonal is exactly 1.
  const Case cases[] = {
      {GR_PERSPECTIVE_VERTICAL, kPi / 2, 2, 2, 1},
      {GR_PERSPECTIVE_HORIZONTAL, kPi / 2, 2, 1, 0.5f},
      {GR_PERSPECTIVE_DIAGONAL, kPi / 2, 2.5f, diagonalY * 2.5f, diagonalY},
      {GR_PERSPECTIVE_DIAGONAL, kPi / 2, 1.25f, 1.25f / std::sqrt(1.25f * 1.25f + 1),
       1 / std::sqrt(1.25f * 1.25f + 1)},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.type);
    // The tangents are per unit depth and must not change between the two depths, whereas the
    // corner point grows with the depth, and its tolerance with it.
    for (float depth : {1.0f, 250.0f}) {
      GrTransformResetForTest();
      GrTransformPerspective(GR_TRANSFORM_PROJECTION, test.fov, depth, test.aspect, test.type);
      Vec2 tangents;
      GrTransformGetFovTangents(&tangents);
      EXPECT_NEAR(tangents.x, test.halfWidth, 1e-5f);
      EXPECT_NEAR(tangents.y, test.halfHeight, 1e-5f);
      // The far corner of the rectangle is at screen (1, 1).
      Vec3 corner;
      // The view is still the identity after the reset, so the world point is the camera-space
      // point.
      GrTransformScreenToWorld(&corner, 1, 1, 1);
      ExpectNear(corner, {test.halfWidth * depth, test.halfHeight * depth, depth}, 1e-4f * depth);
    }
  }
  EXPECT_ASSERTS(GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1, 1, 1, 3),
                 "No valid case for switch variable 'EGrPerspectiveType'");
}

TEST_F(GrTransformTest, ConvertFovRoundTripsAndMatchesTheRectangles) {
  // An aspect below 16:9 keeps the diagonal type away from its cap, so the diagonal of the
  // rectangle alone fixes the relation between the types.
  const float fov = 1.1f, aspect = 1.6f;
  for (uint32_t from = 0; from < 3; ++from) {
    // Converting to the same type must return the angle untouched, without a trip through tan and
    // atan, so this comparison is exact.
    EXPECT_EQ(GrTransformConvertFov(fov, aspect, from, from), fov);
    for (uint32_t to = 0; to < 3; ++to) {
      float there = GrTransformConvertFov(fov, aspect, from, to);
      EXPECT_NEAR(GrTransformConvertFov(there, aspect, to, from), fov, 1e-5f) << from << to;
      // The converted angle gives the same projection.
      GrTransformResetForTest();
      GrTransformPerspective(GR_TRANSFORM_PROJECTION, fov, 1, aspect, from);
      Vec2 a;
      GrTransformGetFovTangents(&a);
      GrTransformResetForTest();
      GrTransformPerspective(GR_TRANSFORM_PROJECTION, there, 1, aspect, to);
      Vec2 b;
      GrTransformGetFovTangents(&b);
      EXPECT_NEAR(a.x, b.x, 1e-5f) << from << to;
      EXPECT_NEAR(a.y, b.y, 1e-5f) << from << to;
    }
  }
  EXPECT_ASSERTS(GrTransformConvertFov(fov, aspect, 0, 3),
                 "No valid case for switch variable 'EGrPerspectiveType'");
}

TEST_F(GrTransformTest, ProjectionFlags) {
  struct Case {
    const char* name;
    std::function<void()> build;
    uint32_t flags;
  };
  // The stack index 0 is the projection. An off-centre frustum gets the shear bit because its
  // offset grows with depth; the off-centre ortho does not, as its offset is a plain translation,
  // and the same difference separates the two remap offsets. Scales of 2 and 2.001 count as
  // uniform, 2 and 2.1 do not.
  const Case cases[] = {
      {"symmetric frustum", [] { GrTransformFrustum(0, {-2, -1, 2, 1}, 5); }, 0x6},
      {"off-centre in x", [] { GrTransformFrustum(0, {-2, -1, 3, 1}, 5); }, 0xE},
      {"off-centre in y", [] { GrTransformFrustum(0, {-2, 0, 2, 1}, 5); }, 0xE},
      {"ortho", [] { GrTransformOrtho(0, {-2, 0, 2, 1}, 5); }, 0x16},
      {"remap to itself", [] { GrTransformRemapRect(0, {0, 0, 2, 2}, {0, 0, 2, 2}, {0, 0}, {1, 1}, 0); }, 0},
      {"remap uniform", [] { GrTransformRemapRect(0, {-1, -1, 1, 1}, {-2, -2, 2, 2}, {0, 0}, {1, 1}, 1); }, 0x2},
      {"remap non-uniform", [] { GrTransformRemapRect(0, {-1, -1, 1, 1}, {-2, -1, 2, 1}, {0, 0}, {1, 1}, 0); }, 0x6},
      {"remap projective offset", [] { GrTransformRemapRect(0, {0, 0, 2, 2}, {0, 0, 2, 2}, {1, 0}, {1, 1}, 1); }, 0x8},
      {"remap affine offset", [] { GrTransformRemapRect(0, {0, 0, 2, 2}, {0, 0, 2, 2}, {1, 0}, {1, 1}, 0); }, 0},
      {"scale", [] { GrTransformScale(0, {2, 2.001f, 2}); }, 0x2},
      {"non-uniform scale", [] { GrTransformScale(0, {2, 2.1f, 2}); }, 0x6},
  };
  for (const Case& test : cases) {
    GrTransformResetForTest();
    test.build();
    // The top was the identity, which has no flags, so the top's flags are those of the one
    // operation.
    EXPECT_EQ(GrTransformGetTop(0)->flags, test.flags) << test.name;
  }
}

TEST_F(GrTransformTest, ScreenToWorldOnTheFarAndNearPlanes) {
  const float depth = 300;
  GrTransformFrustum(GR_TRANSFORM_PROJECTION, {-2, -1, 2, 1}, depth);
  Vec3 p;
  GrTransformScreenToWorld(&p, 0, 0, 1);
  ExpectNear(p, {0, 0, depth}, 1e-4f);
  GrTransformScreenToWorld(&p, 0, 0, 0);
  // The near plane lies at 1/1024 of the depth, here 300 / 1024 = 0.293.
  ExpectNear(p, {0, 0, depth / 1024}, 1e-6f);

  // Through a view and an off-centre projection, the world point lies under the
  // screen point, and the ray points at it.
  GrTransformResetForTest();
  GrTransformFrustum(GR_TRANSFORM_PROJECTION, {-1.5f, -1, 2, 1.25f}, depth);
  const Vec3 eye = {10, -20, 5};
  GrTransformLookAt(GR_TRANSFORM_VIEW, eye, {40, 10, 0}, {0, 0, 1});
  // The far plane has to come last: after the loop p still holds the far point, from which the ray
  // is checked below.
  for (float far : {0.0f, 1.0f}) {
    GrTransformScreenToWorld(&p, 0.25f, -0.5f, uint32_t(far));
    Vec3 camera = p;
    // The point goes back through the view and then the projection, giving (x', y', w). Dividing
    // by w must return the screen point, and w itself is the depth as a fraction of the
    // projection's depth.
    GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, &camera);
    GrTransformPoints(GR_TRANSFORM_PROJECTION, 0, 1, &camera);
    // Near the eye, world coordinates of 20 leave fewer bits for the offset.
    float tol = far ? 1e-4f : 5e-3f;
    EXPECT_NEAR(camera.x / camera.z, 0.25f, tol);
    EXPECT_NEAR(camera.y / camera.z, -0.5f, tol);
    EXPECT_NEAR(camera.z, far ? 1.0f : 1.0f / 1024, 1e-5f);
  }
  Vec3 ray;
  GrTransformScreenToRay(&ray, 0.25f, -0.5f);
  // The far point is about 300 units from the eye, so rounding in its world coordinates hardly
  // turns the direction.
  Vec3 toPoint = {p.x - eye.x, p.y - eye.y, p.z - eye.z};
  float length = std::sqrt(MathVec3Dot(toPoint, toPoint));
  ExpectNear(ray, {toPoint.x / length, toPoint.y / length, toPoint.z / length}, 2e-3f);
}

TEST_F(GrTransformTest, ProjectionTo4x4PutsDepthZeroNearAndOneFar) {
  const float depth = 512;
  GrTransformFrustum(GR_TRANSFORM_PROJECTION, {-2, -1, 2, 1}, depth);
  // Two points on the axis, at the near plane (512 / 1024 = 0.5) and at the far plane (512).
  float v[8] = {0, 0, depth / 1024, 1, 0, 0, depth, 1};
  GrTransformProjectVectors(2, v);
  EXPECT_NEAR(v[2] / v[3], 0, 1e-6f);
  EXPECT_NEAR(v[6] / v[7], 1, 1e-6f);
  // In the 4 x 4 form w is the camera-space z itself, 0.5 here, and not the fraction z / D that
  // the 3 x 4 projection gives.
  EXPECT_FLOAT_EQ(v[3], depth / 1024);
  float m[16];
  GrMatrixProjectionTo4x4(*GrTransformGetTop(GR_TRANSFORM_PROJECTION), m);
  // Row 2 is the factor of z for row vectors: its last element copies z into w, and the zero in
  // m[15] keeps a constant out of w.
  EXPECT_EQ(m[11], 1.0f);
  EXPECT_EQ(m[15], 0.0f);
  // The constant is 1 + 1/1024 + 1/1024^2, close to 1024/1023, which is far / (far - near) for a
  // near plane at 1/1024 of the far one.
  EXPECT_FLOAT_EQ(m[10], 1049601.0f / 1048576.0f);
}

// --- assertions

TEST_F(GrTransformTest, BadArgumentsAreFatal) {
  struct Case {
    std::function<void()> call;
    const char* text;
  };
  // The unit-length checks allow a small error, so the bad values lie well outside it: an up
  // vector of length 1.5 against 0.01, and an axis with squared length 1.44 against 0.02. The last
  // two cases depend on the flags 0x6 given to the matrix, since those checks look at the flags
  // and not at the elements.
  const Case cases[] = {
      {[] { GrTransformScale(0, {1, 0, 1}); }, "scale.y > 0"},
      {[] { GrTransformScale(1, {1, 1, 1}); }, "transform != GR_TRANSFORM_VIEW"},
      {[] { GrTransformScaleUniform(2, 20000); }, "scale < 10000.0f"},
      {[] { GrTransformScaleUniform(4, -1); }, "scale > 0"},
      {[] { GrTransformScaleTranslate(2, {1, 1, -1}, {0, 0, 0}); }, "scale.z > 0"},
      {[] { GrTransformLookAt(1, {0, 0, 0}, {1, 0, 0}, {0, 0, 1.5f}); }, "fabs(upMag - 1.0f) < 0.01f"},
      {[] { GrTransformRotate(2, 1, {0, 0, 1.2f}); }, "fabs(magSq - 1.0f) < 0.02f"},
      {[] { GrTransformFrustum(1, {-1, -1, 1, 1}, 1); }, "transform != GR_TRANSFORM_VIEW"},
      {[] {
         float m[16];
         GrMatrixProjectionTo4x4(Rows({1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 0}), m);
       },
       "m[0][3] == 0"},
      {[] {
         float m[16];
         GrMatrixProjectionTo4x4(Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}), m);
       },
       "m[2][3]"},
      {[] {
         GrMatrix m = Rows({1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0}, 0x6);
         GrMatrixInvTransformPoint(m, {1, 1, 1});
       },
       "!(flags & GR_MATRIX_NON_UNIFORM_SCALE)"},
      {[] {
         GrMatrix m = Rows({1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0}, 0x6);
         GrMatrixInverseUniform(&m);
       },
       "!(flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))"},
  };
  for (const Case& test : cases) EXPECT_ASSERTS(test.call(), test.text);
}

// --- the inverse projection stays the inverse

TEST_F(GrTransformTest, RandomProjectionSequencesKeepTheInverse) {
  // A new seed is drawn on each run and shown with a failure. To replay a sequence, put the
  // printed seed here and use the same compiler and library: the order in which call arguments are
  // evaluated and the numbers a distribution yields can differ between them.
  uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  auto unitAxis = [&] {
    Vec3 v;
    // Vectors shorter than 0.1 are drawn again, so the division by the length below cannot blow
    // up.
    do v = {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
    while (MathVec3Dot(v, v) < 0.01f);
    float length = std::sqrt(MathVec3Dot(v, v));
    return Vec3{v.x / length, v.y / length, v.z / length};
  };
  auto rect = [&] {
    // The sides are between 1 and 3 long and start between -2 and 0, so a rectangle is never empty
    // or flipped and is usually off-centre.
    float l = uniform(-2, 0), b = uniform(-2, 0);
    return MathRect{l, b, l + uniform(1, 3), b + uniform(1, 3)};
  };
  // Gives the multiply-inverse-view step something other than the identity to invert. The loop
  // itself never changes the view.
  GrTransformLookAt(GR_TRANSFORM_VIEW, {3, -2, 1}, {-1, 4, 2}, {0, 0, 1});
  const char* last = "";
  // Rounding errors of entries built earlier stay in the saved entries, and a
  // pop-inverse multiplies two of them: the tolerance grows with the largest
  // norm product (inverse top, top) met since the stack was last reset.
  float conditioning = 1;
  for (int step = 0; step < 3000; ++step) {
    const uint32_t p = GR_TRANSFORM_PROJECTION;
    if (Index(p) > 6) {  // keep the products well conditioned
      while (Pushes(p)) GrTransformPop(p, 1);
      // The pops must come first, because loading the identity with positions still saved would
      // stay above their entries and leave the index high. With exact matrices in place, the error
      // allowance starts again at 1.
      GrTransformLoadIdentity(p);
      conditioning = 1;
    }
    switch (rng() % 14) {
      case 0:
        last = "rotate";
        GrTransformRotate(p, uniform(-kPi, kPi), unitAxis());
        break;
      case 1: {
        last = "multiply";
        GrMatrix rotation;
        Vec3 forward = unitAxis();
        // An up direction almost parallel to forward would make their cross product nearly zero,
        // so the x axis is used when forward is close to z.
        Vec3 up = std::fabs(forward.z) < 0.9f ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
        GrMatrixLookAlong(&rotation, {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)}, forward, up);
        // The look-along matrix has unit, perpendicular rows with a translation, which meets the
        // rule that a projection accepts nothing but a pure rotation here.
        GrTransformMultiply(p, rotation.m[0], rotation.m[1], rotation.m[2]);
        break;
      }
      case 2:
        last = "scale";
        GrTransformScale(p, {uniform(0.5f, 2), uniform(0.5f, 2), uniform(0.5f, 2)});
        break;
      case 3:
        last = "scale uniform";
        GrTransformScaleUniform(p, uniform(0.5f, 2));
        break;
      case 4:
        last = "scale translate";
        GrTransformScaleTranslate(p, {uniform(0.5f, 2), uniform(0.5f, 2), uniform(0.5f, 2)},
                                  {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)});
        break;
      case 5:
        last = "frustum";
        GrTransformFrustum(p, rect(), uniform(1, 4));
        break;
      case 6:
        last = "ortho";
        GrTransformOrtho(p, rect(), uniform(1, 4));
        break;
      case 7:
        last = "remap";
        GrTransformRemapRect(p, rect(), rect(), {uniform(-1, 1), uniform(-1, 1)},
                             {uniform(0.5f, 2), uniform(0.5f, 2)}, rng() % 2);
        break;
      case 8:
        last = "translate";
        GrTransformTranslate(p, {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)});
        break;
      case 9:
        last = "push";
        // Pushes take no entries, so the index limit above does not hold them back; 20 stays clear
        // of the limit of 29.
        if (Pushes(p) < 20) GrTransformPush(p);
        break;
      case 10:
        last = "pop";
        if (Pushes(p)) GrTransformPop(p, 1 + rng() % Pushes(p));
        break;
      case 11:
        last = "restore";
        // The count runs from 1 to one more than the pushes, the latter reaching position 0. The
        // limit is there because a restore needs a free position of its own.
        if (Pushes(p) < 20) GrTransformRestore(p, 1 + rng() % (Pushes(p) + 1));
        break;
      case 12:
        last = "pop inverse";
        if (Pushes(p)) GrTransformPopInverse(p);
        break;
      case 13:
        last = "multiply inverse view";
        GrTransformMultiplyInverseView(p);
        break;
    }
    // The inverse projection stack must make the same moves as the projection stack. If one took
    // an entry or a position that the other did not, a later pop would pair a top with the wrong
    // inverse.
    ASSERT_EQ(Index(p), Index(GR_TRANSFORMS)) << last;
    ASSERT_EQ(Pushes(p), Pushes(GR_TRANSFORMS)) << last;
    const GrMatrix& inverse = *GrTransformGetInverseTopForTest();
    const GrMatrix& top = *GrTransformGetTop(p);
    // Updated before the check, so the current pair counts as well. The norms enter twice, here
    // and inside the product check: norms 3 and 4 with a conditioning of 12 allow 4e-6 * 12 * 12 =
    // 5.8e-4.
    conditioning = std::max(conditioning, Norm(inverse) * Norm(top));
    ASSERT_TRUE(IsIdentityProduct(inverse, top, 4e-6f * conditioning))
        << "after " << last << " at step " << step << ", conditioning " << conditioning;
  }
}

// --- matrix helpers

TEST(GrMatrix, InverseOfRotationsWithPositiveAndNegativeScales) {
  uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  for (int i = 0; i < 200; ++i) {
    Vec3 forward;
    do forward = {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
    while (MathVec3Dot(forward, forward) < 0.01f);
    float length = std::sqrt(MathVec3Dot(forward, forward));
    forward = {forward.x / length, forward.y / length, forward.z / length};
    Vec3 up = std::fabs(forward.z) < 0.9f ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
    GrMatrix rotation;
    GrMatrixLookAlong(&rotation, {uniform(-9, 9), uniform(-9, 9), uniform(-9, 9)}, forward, up);
    float scales[3];
    // The determinant's magnitude is at least 0.25^3 = 0.0156, far from the limit of 1e-8 under
    // which a matrix counts as singular. An odd number of negative scales makes a mirror.
    for (float& s : scales) s = uniform(0.25f, 4) * (rng() % 2 ? -1 : 1);
    GrMatrix m = rotation;
    // Scales the columns, so the scale acts before the rotation, and leaves the translation in
    // column 3 as it is.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m.m[r][c] *= scales[c];
    m.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    GrMatrix inverse = m;
    GrMatrixInverse(&inverse);
    EXPECT_EQ(inverse.flags, m.flags);
    ASSERT_TRUE(IsIdentityProduct(inverse, m, 1e-5f)) << i;
    // Both orders are checked, since the translation enters the two products differently.
    ASSERT_TRUE(IsIdentityProduct(m, inverse, 1e-5f)) << i;
  }
}

TEST(GrMatrix, InverseOfAMirrorIsAMirrorAndOfASingularMatrixZeros) {
  GrMatrix mirror = Rows({-1, 0, 0, 3, 0, 2, 0, 0, 0, 0, 1, 0}, 0x6);
  GrMatrix inverse = mirror;
  GrMatrixInverse(&inverse);
  // The mirror maps x to 3 - x, which is its own inverse, so row 0 stays the same; the y scale of
  // 2 becomes 0.5.
  GrMatrix expected = Rows({-1, 0, 0, 3, 0, 0.5f, 0, 0, 0, 0, 1, 0}, 0x6);
  // Compared by value and not by bytes, so that a -0 from a sign change still equals 0.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(inverse.m[r][c], expected.m[r][c]) << r << c;
  EXPECT_EQ(inverse.flags, 0x6u);
  // Row 1 is twice row 0, so the determinant is zero. The result must be positive zeros in all
  // twelve elements, with the flags 0x7 still set.
  GrMatrix singular = Rows({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0}, 0x7);
  GrMatrixInverse(&singular);
  EXPECT_TRUE(SameBits(singular, Rows({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x7)));
}

TEST_F(GrTransformTest, PopInverseThroughAMirroredTop) {
  GrMatrix mirror = Rows({-2, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0}, 0x6);
  GrMatrix saved = Rows({1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7});
  GrTransformSetTop(GR_TRANSFORM_WORLD, saved);
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformSetTop(GR_TRANSFORM_WORLD, mirror);
  GrTransformPopInverse(GR_TRANSFORM_WORLD);
  // The new top is mirror^-1 * saved, so mirror * new top = saved (a zero
  // inverse would collapse everything to a point).
  GrMatrix product;
  // In x the mirror is -2x + 1, so the saved offset 5 becomes (1 - 5) / 2 = -2 in the new top, and
  // the mirror takes -2 back to 5.
  GrMatrixMultiply(&product, mirror, *GrTransformGetTop(GR_TRANSFORM_WORLD));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(product.m[r][c], saved.m[r][c], 1e-6f);
  EXPECT_EQ(Pushes(GR_TRANSFORM_WORLD), 0u);
}

TEST(GrMatrix, FromRowsClassifies) {
  struct Case {
    float r[3][4];
    uint32_t flags;
  };
  // A row length of 1.004 still counts as 1 and sets no scale bit. Two rows of length 2 and one of
  // 1 set both scale bits, as non-uniform never appears without scale. The last case has its
  // lengths on the off-diagonal and so gets the rotation bit too.
  const Case cases[] = {
      {{{1, 0, 0, 5}, {0, 1, 0, 6}, {0, 0, 1, 7}}, 0},
      {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}}, 0x1},
      {{{1.004f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0},
      {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}}, 0x2},
      {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}}, 0x6},
      {{{0, 2, 0, 0}, {3, 0, 0, 0}, {0, 0, 1, 0}}, 0x7},
  };
  for (const Case& test : cases) {
    GrMatrix m;
    GrMatrixFromRows(&m, test.r[0], test.r[1], test.r[2]);
    EXPECT_EQ(m.flags, test.flags);
    // Classifying must not round the values: 1.004 is stored as it was given even though it counts
    // as unit length.
    EXPECT_EQ(memcmp(m.m, test.r, sizeof(test.r)), 0);
  }
  GrMatrix m;
  GrMatrixFrom2dRows(&m, {2, 0, 0.5f}, {0, 1, 0.25f});
  // The third number of each row goes to the fourth column, and the third row is that of the
  // identity.
  EXPECT_TRUE(SameBits(m, Rows({2, 0, 0, 0.5f, 0, 1, 0, 0.25f, 0, 0, 1, 0}, 0x6)));
  GrMatrixFrom2dRows(&m, {0, 1, 0}, {-1, 0, 0});
  EXPECT_EQ(m.flags, 0x1u);
}

TEST(GrMatrix, NormalizeModesAndMaxScale) {
  // Rotation by 90 degrees about z with row lengths 2, 3, 4 and a translation.
  GrMatrix m = Rows({0, 2, 0, 1, -3, 0, 0, 2, 0, 0, 4, 3}, 0x7);
  EXPECT_NEAR(GrMatrixGetMaxScale(m), 4, 0.03f);  // the table square root
  GrMatrix noRotation = m;
  GrMatrixNormalize(&noRotation, 0x2);
  EXPECT_EQ(noRotation.flags, 0x6u);
  // The row lengths move to the diagonal, and the translation is kept.
  EXPECT_NEAR(noRotation.m[0][0], 2, 0.02f);
  EXPECT_NEAR(noRotation.m[1][1], 3, 0.03f);
  EXPECT_EQ(noRotation.m[0][1], 0);
  EXPECT_EQ(noRotation.m[0][3], 1);
  GrMatrix unit = m;
  GrMatrixNormalize(&unit, 0x4 | 0x1);
  EXPECT_EQ(unit.flags, 0x1u);
  EXPECT_NEAR(unit.m[0][1], 1, 0.01f);
  // Dividing by the length keeps the sign, so -3 becomes -1 and the rotation survives.
  EXPECT_NEAR(unit.m[1][0], -1, 0.01f);
  EXPECT_EQ(unit.m[2][3], 0);
  GrMatrix bare = m;
  GrMatrixNormalize(&bare, 0x6);
  // With rotation and scale both removed the 3 x 3 part is simply the identity and no root is
  // involved, so the bits can be compared.
  EXPECT_TRUE(SameBits(bare, Rows({1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3}, 0)));
  EXPECT_EQ(GrMatrixGetMaxScale(bare), 1);
}

TEST(GrMatrix, InverseMappingsUndoTheMatrix) {
  GrMatrix rotation;
  GrMatrixLookAlong(&rotation, {1, 2, 3}, {0.6f, 0, 0.8f}, {0, 1, 0});
  GrMatrix m = rotation;
  for (auto& row : m.m)
    for (float& value : row) value *= 2;  // uniform scale 2, translation doubled
  m.flags |= GR_MATRIX_SCALE;
  GrMatrix uniform = m;
  GrMatrixInverseUniform(&uniform);
  EXPECT_TRUE(IsIdentityProduct(uniform, m, 1e-6f));
  const Vec3 p = {-4, 0.5f, 7};
  // The forward mapping is written out by hand, so the inverse mappings are checked against the
  // plain definition and not against another helper.
  Vec3 q = {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
            m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
            m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]};
  ExpectNear(GrMatrixInvTransformPoint(m, q), p, 1e-5f);
  Vec3 v = {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z,
            m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z,
            m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z};
  ExpectNear(GrMatrixInvTransformVector(m, v), p, 1e-5f);
}

TEST(GrMatrix, LookAlongPutsTheRayOnTheZAxis) {
  const Vec3 origin = {5, -1, 2}, forward = {0, 0.6f, 0.8f};
  GrMatrix m;
  // The helper returns the pointer it was given, which lets a call be used inside an expression.
  EXPECT_EQ(GrMatrixLookAlong(&m, origin, forward, {1, 0, 0}), &m);
  EXPECT_EQ(m.flags, uint32_t(GR_MATRIX_ROTATION));
  const float d = 7;
  // A point 7 units along the ray from the origin has to land at (0, 0, 7) in the ray's own space.
  Vec3 along = {origin.x + forward.x * d, origin.y + forward.y * d, origin.z + forward.z * d};
  Vec3 local = {m.m[0][0] * along.x + m.m[0][1] * along.y + m.m[0][2] * along.z + m.m[0][3],
                m.m[1][0] * along.x + m.m[1][1] * along.y + m.m[1][2] * along.z + m.m[1][3],
                m.m[2][0] * along.x + m.m[2][1] * along.y + m.m[2][2] * along.z + m.m[2][3]};
  ExpectNear(local, {0, 0, d}, 1e-5f);
  // Rows 0 and 1: the normalised up x forward and forward x row 0.
  ExpectNear({m.m[0][0], m.m[0][1], m.m[0][2]}, {0, -0.8f, 0.6f}, 1e-6f);
  ExpectNear({m.m[1][0], m.m[1][1], m.m[1][2]}, {1, 0, 0}, 1e-6f);
}

TEST(GrMatrix, To4x4IsTheTransposeForRowVectors) {
  GrMatrix m = Rows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0x7);
  float out[16];
  GrMatrixTo4x4(m, out);
  // The translation 4, 8, 12 moves to the last row, and the last column is (0, 0, 0, 1), so a row
  // vector with w = 1 keeps w = 1.
  const float expected[16] = {1, 5, 9, 0, 2, 6, 10, 0, 3, 7, 11, 0, 4, 8, 12, 1};
  EXPECT_EQ(memcmp(out, expected, sizeof(out)), 0);
}

}  // namespace
