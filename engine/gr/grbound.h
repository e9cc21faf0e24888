// Bounding volumes of geometry: a centre with both a sphere radius and the
// half-extents of a box around it, and the tests run against them (view frustum
// and occluders, box overlap, sphere against cone and ray).
#pragma once

#include <cstdint>

#include "base/rtl/math.h"

// A sphere: centre and radius (an empty group's sphere has radius 0).
struct CGrSphere {
  float x, y, z;
  float radius;

  // Whether the sphere touches the ray from origin along the unit direction
  // widened by spread per unit of distance.
  bool IntersectsCone(const Vec3& origin, const Vec3& direction, float spread) const;
  // The distance along the ray to the sphere: 0 from inside, +infinity on a miss.
  float RayDistance(const Vec3& origin, const Vec3& direction) const;
};
static_assert(sizeof(CGrSphere) == 16);

// The frustum as the render gather hands it over: planes 0..3 the sides (0 and 2
// opposite, 1 and 3 opposite), plane 4 the far plane; normals point outwards.
constexpr unsigned GR_FRUSTUM_PLANES = 5;
// Occluders are read as groups of this many planes.
constexpr unsigned GR_OCCLUDER_PLANES = 5;

struct CGrBound {
  Vec3 m_centre;
  float m_sphereRadius;
  Vec3 m_boxExtent;  // half-size along x, y, z, each >= 0

  // How far the sphere radius may fall short of the largest box extent.
  static constexpr float TOLERANCE = 1.0f;

  void Clear();
  void FromMinMax(const Vec3& min, const Vec3& max);
  // count positions from first, stride bytes apart.
  void FromPoints(uint32_t count, const void* first, uint32_t stride);
  // The box around count spheres (count > 0); non-numeric input gives the empty bound.
  void FromSpheres(uint32_t count, const CGrSphere* spheres);
  // 1 when the box overlaps the box min..max; touching faces do not overlap.
  int IntersectsBox(const Vec3& min, const Vec3& max) const;
  // 1 when the bound may be seen: inside the frustum, in front of the eye and
  // hidden by no occluder; *depth then is its depth value in (0, 1].
  int TestFrustum(const MathPlane planes[GR_FRUSTUM_PLANES], float farDistance,
                  uint32_t occluderPlaneCount, const MathPlane* occluderPlanes,
                  float* depth) const;

  bool IsEmpty() const;
};
static_assert(sizeof(CGrBound) == 28, "seven floats");

// Four bounds side by side for GrFrustumCull::TestFour: lane i holds bound i's
// centre, sphere radius and smallest box extent (as the frustum test takes it,
// MathMinFloat over x, y, z).
struct GrBoundQuad {
  float x[4], y[4], z[4];
  float radius[4];
  float minExtent[4];
};

inline void GrBoundQuadSet(GrBoundQuad* q, unsigned lane, const CGrBound& b) {
  q->x[lane] = b.m_centre.x;
  q->y[lane] = b.m_centre.y;
  q->z[lane] = b.m_centre.z;
  q->radius[lane] = b.m_sphereRadius;
  q->minExtent[lane] =
      MathMinFloat(MathMinFloat(b.m_boxExtent.x, b.m_boxExtent.y), b.m_boxExtent.z);
}

// sqrt for the bounds: the table square root, with 0 kept as 0 (the table form
// needs x > 0).
inline float GrBoundSqrt(float x) {
  if (x == 0.0f) return 0.0f;
  MathSqrt(x);
  return x;
}
