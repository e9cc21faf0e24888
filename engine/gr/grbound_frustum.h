// CGrBound::TestFrustum as an inline function, for the render gathering's
// loop over every submodel of every model (a call per submodel costs a good
// part of its frustum test there). Include only where the test is hot.
#pragma once

#include <cmath>

#include "base/rtl/assert.h"
#include "engine/gr/grbound.h"

inline float GrBoundPlaneDistance(const MathPlane& p, const Vec3& v) {
  return p.nx * v.x + p.ny * v.y + p.nz * v.z + p.distance;
}

inline int GrBoundTestFrustum(const CGrBound& b, const MathPlane planes[GR_FRUSTUM_PLANES],
                              float farDistance, uint32_t occluderPlaneCount,
                              const MathPlane* occluderPlanes, float* depth) {
  const float r = b.m_sphereRadius;
  const float e = MathMinFloat(MathMinFloat(b.m_boxExtent.x, b.m_boxExtent.y), b.m_boxExtent.z);
  *depth = 0;
  ASSERTMSG(e <= r, "minBoxDist <= m_sphereRadius");
  unsigned marked = 0;  // bit p: plane p cuts the box, test its corner
  // The far plane, and behind the eye.
  const float v = GrBoundPlaneDistance(planes[4], b.m_centre);
  if (v > r) return 0;
  if (v < -farDistance - r) return 0;
  if (e < v) marked |= 1u << 4;
  // Each pair of opposite side planes: the second is tested only when the sphere
  // lies wholly inside the first.
  for (unsigned side = 0; side < 2; ++side) {
    const float a = GrBoundPlaneDistance(planes[side], b.m_centre);
    if (a > r) return 0;
    if (a >= -r) {
      if (e < a) marked |= 1u << side;
    } else {
      const float c = GrBoundPlaneDistance(planes[side + 2], b.m_centre);
      if (c > r) return 0;
      if (e < c) marked |= 1u << (side + 2);
    }
  }
  // The box corner farthest towards each marked plane's inner side.
  for (; marked; marked &= marked - 1) {
    const MathPlane& plane = planes[__builtin_ctz(marked)];
    Vec3 corner = {plane.nx > 0 ? b.m_centre.x - b.m_boxExtent.x : b.m_centre.x + b.m_boxExtent.x,
                   plane.ny > 0 ? b.m_centre.y - b.m_boxExtent.y : b.m_centre.y + b.m_boxExtent.y,
                   plane.nz > 0 ? b.m_centre.z - b.m_boxExtent.z : b.m_centre.z + b.m_boxExtent.z};
    if (GrBoundPlaneDistance(plane, corner) > 0) return 0;
  }
  // Occluders: hidden when the sphere lies wholly inside all five planes of one.
  for (uint32_t o = 0; o + GR_OCCLUDER_PLANES <= occluderPlaneCount; o += GR_OCCLUDER_PLANES) {
    unsigned inside = 0;
    while (inside < GR_OCCLUDER_PLANES &&
           GrBoundPlaneDistance(occluderPlanes[o + inside], b.m_centre) <= -r)
      ++inside;
    if (inside == GR_OCCLUDER_PLANES) return 0;
  }
  float d = ((v + farDistance - r) * 0.9990234375f) / farDistance + 0.0009765625f;
  *depth = std::isnan(d) ? 0.0009765625f : d;
  return 1;
}
