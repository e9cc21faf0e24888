#pragma once
// MathPlaneFromPoints in a form the compiler can see whole, for loops that
// make a plane per triangle (the mesh reducer's build); math.cpp defines
// MathPlaneFromPoints through it, so both give the same bits.
#include "base/rtl/math.h"

inline MathPlane MathPlaneFromPointsInline(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
  Vec3 a, b;
  MathVec3Sub(&a, p2, p1);
  MathVec3Sub(&b, p0, p1);
  Vec3 normal = MathVec3Cross(a, b);
  const float lengthSq = MathVec3Dot(normal, normal);
  if (lengthSq > 0) {
    float scale = lengthSq;
    MathInvSqrt(scale);
    normal.x *= scale;
    normal.y *= scale;
    normal.z *= scale;
  }
  return MathPlane{normal.x, normal.y, normal.z, -MathVec3Dot(normal, p0)};
}
