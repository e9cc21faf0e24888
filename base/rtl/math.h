// Scalar and small-vector arithmetic: fast rounding of floats to integers,
// table approximations of the reciprocal, reciprocal square root and square
// root, bit positions, 2-D and 3-D vectors, segment and circle tests, planes,
// float rectangles and critically damped springs. All floats are 32-bit.
#pragma once

#include <bit>

#include "base/rtl/assert.h"
#include "base/rtl/types.h"

struct Vec2 {
  float x, y;
};
struct Vec3 {
  float x, y, z;
};
// Valid when right >= left and bottom >= top.
struct MathRect {
  float left, top, right, bottom;
};
// normal . point + distance = 0 on the plane.
struct MathPlane {
  float nx, ny, nz, distance;
};
struct MathCircle {
  float x, y, radius;
};
struct MathSpring1 {
  float smoothTime, value, target, velocity;
};
struct MathSpring2 {
  float smoothTime;
  Vec2 value, target, velocity;
};
// Ten floats in this order: smooth time, position xyz, target xyz, velocity
// xyz.
struct MathSpring3 {
  float smoothTime;
  Vec3 value, target, velocity;
};
static_assert(sizeof(MathSpring3) == 10 * sizeof(float), "ten floats");

// --- rounding (magic-number forms; the bounds are asserted)

// The nearest integer of a value already in range, ties to even.
inline int MathRoundRaw(float val) {
  float sum = val + 14680064.0f;  // 1.75 * 2^23: the sum's low mantissa bits hold the integer
  return int(std::bit_cast<uint32_t>(sum) & 0x3FFFFF) - 0x200000;
}
inline unsigned MathRoundUnsignedRaw(float val) {
  float sum = val + 12582912.0f;  // 1.5 * 2^23
  return std::bit_cast<uint32_t>(sum) & 0x3FFFFF;
}
#define MATH_ASSERT_SIGNED_RANGE(val) \
  ASSERT(val >= -0x001FFFFF);         \
  ASSERT(val <= 0x001FFFFF)

inline int MathRound(float val) {
  MATH_ASSERT_SIGNED_RANGE(val);
  return MathRoundRaw(val);
}
inline int MathCeilInt(float val) {
  MATH_ASSERT_SIGNED_RANGE(val);
  int i = MathRoundRaw(val);
  return float(i) < val ? i + 1 : i;
}
inline int MathFloorInt(float val) {
  MATH_ASSERT_SIGNED_RANGE(val);
  int i = MathRoundRaw(val);
  return float(i) > val ? i - 1 : i;
}
inline float MathRoundFloat(float val) { return float(MathRound(val)); }
inline float MathCeil(float val) { return float(MathCeilInt(val)); }
inline float MathFloor(float val) { return float(MathFloorInt(val)); }
inline unsigned MathRoundUnsigned(float val) {
  ASSERT(val >= -0.5f);
  ASSERT(val <= 0x003FFFFF);
  return MathRoundUnsignedRaw(val);
}
inline unsigned MathCeilUnsigned(float val) {
  ASSERT(val >= -0.5f);
  ASSERT(val <= 0x003FFFFF);
  unsigned u = MathRoundUnsignedRaw(val);
  return float(u) < val ? u + 1 : u;
}
inline unsigned MathFloorUnsigned(float val) {
  ASSERT(val >= 0);
  ASSERT(val <= 0x003FFFFF);
  unsigned u = MathRoundUnsignedRaw(val);
  return float(u) > val ? u - 1 : u;
}
#undef MATH_ASSERT_SIGNED_RANGE

// --- bits

// The index of the highest set bit of (value | 1): 0 for 0 and 1.
inline unsigned MathHighBitPos(uint32_t value) { return 31 - std::countl_zero(value | 1); }
// The index of the lowest set bit; value must not be 0.
inline unsigned MathLowBitPos(uint32_t value) {
  ASSERT(value);
  return std::countr_zero(value);
}

// Whether value is a power of two (0 is not).
inline bool MathIsPow2(uint32_t value) { return std::has_single_bit(value); }

// --- table approximations (each overwrites its argument)

extern const uint32_t kMathInvTable[256];
extern const uint32_t kMathInvSqrtTable[256];
extern const uint32_t kMathSqrtTable[256];

// 1 / x, x != 0, either sign.
inline void MathInv(float& x) {
  uint32_t b = std::bit_cast<uint32_t>(x);
  x = std::bit_cast<float>(kMathInvTable[(b >> 15) & 0xFF] + 0x7E800001u - (b & 0xFF800000u));
}
// 1 / sqrt(x), x > 0.
inline void MathInvSqrt(float& x) {
  uint32_t b = std::bit_cast<uint32_t>(x);
  x = std::bit_cast<float>(kMathInvSqrtTable[(b >> 16) & 0xFF] + 0x5E800000u - ((b >> 24) << 23));
}
// sqrt(x), x > 0.
inline void MathSqrt(float& x) {
  uint32_t b = std::bit_cast<uint32_t>(x);
  x = std::bit_cast<float>(kMathSqrtTable[(b >> 16) & 0xFF] + (((b >> 24) + 63) << 23));
}

// --- vectors and comparisons

inline void MathVec2Add(Vec2* out, const Vec2& a, const Vec2& b) {
  out->x = a.x + b.x;
  out->y = a.y + b.y;
}
inline void MathVec2Sub(Vec2* out, const Vec2& a, const Vec2& b) {
  out->x = a.x - b.x;
  out->y = a.y - b.y;
}
inline void MathVec3Sub(Vec3* out, const Vec3& a, const Vec3& b) {
  out->x = a.x - b.x;
  out->y = a.y - b.y;
  out->z = a.z - b.z;
}
inline float MathVec2Dot(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }
inline float MathVec3Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// a.x b.y - a.y b.x
inline float MathVec2Cross(const Vec2& a, const Vec2& b) { return a.x * b.y - a.y * b.x; }
inline Vec3 MathVec3Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// v turned about the unit axis k by angle radians:
// v cos a + (v x k) sin a + k (k . v)(1 - cos a): a positive angle turns
// against the right-hand rule about k.
Vec3 MathVec3RotateAxis(const Vec3& v, const Vec3& k, float angle);

// a when b < a, else b.
inline const float& MathMaxFloat(const float& a, const float& b) { return b < a ? a : b; }
// a when b > a, else b.
inline const float& MathMinFloat(const float& a, const float& b) { return b > a ? a : b; }

// Divide by the exact length; a vector of all-zero bits stays zero.
void MathVec2Normalize(Vec2* v);
void MathVec3Normalize(Vec3* v);
void MathVec2NormalizeTo(Vec2* out, const Vec2& v);
void MathVec3NormalizeTo(Vec3* out, const Vec3& v);
// Multiply by MathInvSqrt of the squared length (no zero test).
void MathVec2NormalizeFast(Vec2* v);
void MathVec3NormalizeFast(Vec3* v);

inline bool MathRectIsValid(const MathRect& rect) {
  return rect.right >= rect.left && rect.bottom >= rect.top;
}
// True unless left < right and top < bottom: the rectangle covers no area.
inline bool MathRectIsEmpty(const MathRect& rect) {
  return !(rect.left < rect.right && rect.top < rect.bottom);
}
inline Vec2 MathRectGetDims(const MathRect& rect) {
  ASSERT(MathRectIsValid(rect));
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// --- geometry

void MathClosestPointOnSegment3(Vec3* out, const Vec3& point, const Vec3& start, const Vec3& end);
// Squared distance from point to the segment (which must not have zero length).
float MathSegmentDistSq2(const Vec2& point, const Vec2& start, const Vec2& end);
float MathSegmentDistSq2Param(const Vec2& point, const Vec2& start, const Vec2& end, float* t);
// p + t d1 = q + u d2; false when parallel.
bool MathLineIntersect2(const Vec2& p, const Vec2& d1, const Vec2& q, const Vec2& d2, float* t,
                        float* u);
bool MathSegmentsIntersect2(const Vec2& p, const Vec2& d1, const Vec2& q, const Vec2& d2);
// origin + t direction on the circle, t0 <= t1; false when it misses.
bool MathRayCircleIntersect(const MathCircle& circle, const Vec2& origin, const Vec2& direction,
                            float* t0, float* t1);
// True when the segment origin .. origin + direction meets or lies inside the circle.
bool MathSegmentCircleIntersect(const MathCircle& circle, const Vec2& origin, const Vec2& direction,
                                float* t0, float* t1);
void MathPlaneFromPointsExact(MathPlane* out, const Vec3& a, const Vec3& b, const Vec3& c);
// The same plane with the normal scaled by the table MathInvSqrt of its squared
// length: normal = (p2 - p1) x (p0 - p1), distance = -normal . p0. Costs and
// planes that must follow the table root (the mesh reducer, the device) use it.
// Coincident or collinear points give a zero normal and distance 0.
void MathPlaneFromPoints(MathPlane* out, const Vec3& p0, const Vec3& p1, const Vec3& p2);

// --- springs: advance a critically damped spring by dt seconds

void MathSpringDamp1(MathSpring1* spring, float dt);
void MathSpringDamp2(MathSpring2* spring, float dt);
// Returns the new z velocity.
float MathSpringDamp3(MathSpring3* spring, float dt);
