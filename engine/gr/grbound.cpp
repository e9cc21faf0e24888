/*
 * Builds bounds from a min/max pair, strided points or spheres, and answers overlap and visibility
 * queries on them. Each builder overwrites the whole bound, so no earlier state carries over, and
 * passes its result through Invariant unless it was cleared for want of points. The queries leave
 * the bound unchanged. The cone and ray queries share one projection onto the ray, OffsetFromRay.
 */
#include "engine/gr/grbound.h"
#include "engine/gr/grbound_frustum.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/rtl/assert.h"

namespace {

// One fitting extent is enough, so the smallest decides: radius 2 admits extents (3, 9, 9) but not
// (4, 4, 4). A NaN radius fails all three comparisons.
bool Invariant(const CGrBound& b) {
  const float r = b.m_sphereRadius + CGrBound::TOLERANCE;
  return r >= b.m_boxExtent.x || r >= b.m_boxExtent.y || r >= b.m_boxExtent.z;
}

void AssertInvariant(const CGrBound& b) {
  ASSERTMSG(Invariant(b),
            "(m_sphereRadius + TOLERANCE >= m_boxExtent.x) || (m_sphereRadius + TOLERANCE >= "
            "m_boxExtent.y) || (m_sphereRadius + TOLERANCE >= m_boxExtent.z)");
}

}  // namespace

void CGrBound::Clear() { *this = CGrBound{}; }

// The comparison is exact, so a bound built from a single point at the origin also counts as
// empty.
bool CGrBound::IsEmpty() const {
  return m_centre.x == 0 && m_centre.y == 0 && m_centre.z == 0 && m_sphereRadius == 0 &&
         m_boxExtent.x == 0 && m_boxExtent.y == 0 && m_boxExtent.z == 0;
}

// min must not exceed max on any axis, since nothing here swaps them and the extent would turn
// negative. The radius is half the diagonal: (0,0,0)..(2,4,4) gives extent (1,2,2) and radius
// about 3.
void CGrBound::FromMinMax(const Vec3& min, const Vec3& max) {
  m_centre = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
  m_boxExtent = {(max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f};
  m_sphereRadius = GrBoundSqrt(m_boxExtent.x * m_boxExtent.x + m_boxExtent.y * m_boxExtent.y +
                               m_boxExtent.z * m_boxExtent.z);
  AssertInvariant(*this);
}

void CGrBound::FromPoints(uint32_t count, const void* first, uint32_t stride) {
  if (!count) {
    Clear();
    return;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(first);
  auto point = [&](uint32_t i) {
    Vec3 p;
    // Copying the bytes lets positions sit at any alignment within a vertex, and widening i first
    // keeps the offset from wrapping at 32 bits.
    memcpy(&p, bytes + size_t(i) * stride, sizeof(p));
    return p;
  };
  Vec3 min = point(0), max = min;
  for (uint32_t i = 1; i < count; ++i) {
    Vec3 p = point(i);
    float* pc[3] = {&p.x, &p.y, &p.z};
    float* lo[3] = {&min.x, &min.y, &min.z};
    float* hi[3] = {&max.x, &max.y, &max.z};
    for (int a = 0; a < 3; ++a) {
      // min and max start from the same point, so a value below min cannot also be above max.
      if (*pc[a] < *lo[a])
        *lo[a] = *pc[a];
      else if (*pc[a] > *hi[a])
        *hi[a] = *pc[a];
    }
  }
  m_centre = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
  m_boxExtent = {max.x - m_centre.x, max.y - m_centre.y, max.z - m_centre.z};
  float largest = 0;
  // A second pass is needed because the centre is known only once all points are seen. The
  // farthest point can give a smaller radius than the box corner: (±1,0,0) and (0,±1,0) give 1,
  // not 1.41.
  for (uint32_t i = 0; i < count; ++i) {
    Vec3 p = point(i);
    float dx = p.x - m_centre.x, dy = p.y - m_centre.y, dz = p.z - m_centre.z;
    float d = dx * dx + dy * dy + dz * dz;
    if (d > largest) largest = d;
  }
  m_sphereRadius = GrBoundSqrt(largest);
  AssertInvariant(*this);
}

// Spheres at x = 0 and x = 4 with radii 1 and 2, both on the x axis, span -1..6: centre x 2.5,
// extent (3.5, 2, 2), radius about 4.5.
void CGrBound::FromSpheres(uint32_t count, const CGrSphere* spheres) {
  ASSERT(count);
  Vec3 min = {spheres[0].x - spheres[0].radius, spheres[0].y - spheres[0].radius,
              spheres[0].z - spheres[0].radius};
  Vec3 max = {spheres[0].x + spheres[0].radius, spheres[0].y + spheres[0].radius,
              spheres[0].z + spheres[0].radius};
  for (uint32_t i = 1; i < count; ++i) {
    const CGrSphere& s = spheres[i];
    min = {MathMinFloat(min.x, s.x - s.radius), MathMinFloat(min.y, s.y - s.radius),
           MathMinFloat(min.z, s.z - s.radius)};
    max = {MathMaxFloat(max.x, s.x + s.radius), MathMaxFloat(max.y, s.y + s.radius),
           MathMaxFloat(max.z, s.z + s.radius)};
  }
  m_centre = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
  m_boxExtent = {max.x - m_centre.x, max.y - m_centre.y, max.z - m_centre.z};
  float squared = m_boxExtent.x * m_boxExtent.x + m_boxExtent.y * m_boxExtent.y +
                  m_boxExtent.z * m_boxExtent.z;
  // Only non-numeric input fails the invariant (or reaches the root with a NaN).
  m_sphereRadius = squared > 0 ? GrBoundSqrt(squared) : squared;
  // A NaN radius ends here as the empty bound, where the other builders would assert.
  if (!Invariant(*this)) Clear();
}

int CGrBound::IntersectsBox(const Vec3& min, const Vec3& max) const {
  const float c[3] = {m_centre.x, m_centre.y, m_centre.z};
  const float e[3] = {m_boxExtent.x, m_boxExtent.y, m_boxExtent.z};
  const float lo[3] = {min.x, min.y, min.z}, hi[3] = {max.x, max.y, max.z};
  for (int a = 0; a < 3; ++a) {
    // The overlap must have positive length: 0..2 against 2..3 gives lower = upper = 2 and is
    // rejected.
    float lower = MathMaxFloat(c[a] - e[a], lo[a]);
    float upper = MathMinFloat(c[a] + e[a], hi[a]);
    // A bound flat on this axis (a quad, a floor) overlaps where the box holds
    // its plane; boxes that only share a face still do not.
    if (!(lower < upper) && !(e[a] == 0 && lo[a] < c[a] && c[a] < hi[a])) return 0;
  }
  return 1;
}

// depth must point to a float even if the caller ignores it: it is zeroed first and stays 0 for a
// culled bound.
int CGrBound::TestFrustum(const MathPlane planes[GR_FRUSTUM_PLANES], float farDistance,
                          uint32_t occluderPlaneCount, const MathPlane* occluderPlanes,
                          float* depth) const {
  return GrBoundTestFrustum(*this, planes, farDistance, occluderPlaneCount, occluderPlanes, depth);
}

namespace {

// The centre's offset from the nearest point of the ray (origin, unit direction)
// and that point's distance along the ray; a centre behind the origin measures
// from the origin itself.
Vec3 OffsetFromRay(const CGrSphere& s, const Vec3& origin, const Vec3& direction, float* along) {
  Vec3 w = {s.x - origin.x, s.y - origin.y, s.z - origin.z};
  // This is a distance only because direction has unit length. From the origin along x, a centre
  // at (5,3,0) gives t = 5 and offset (0,3,0).
  float t = MathVec3Dot(w, direction);
  if (t <= 0) {
    t = 0;
  } else {
    w = {w.x - t * direction.x, w.y - t * direction.y, w.z - t * direction.z};
  }
  *along = t;
  return w;
}

}  // namespace

bool CGrSphere::IntersectsCone(const Vec3& origin, const Vec3& direction, float spread) const {
  float t;
  const Vec3 w = OffsetFromRay(*this, origin, direction, &t);
  // The cone's radius at distance t is t * spread. Behind the origin t is 0, so only a sphere that
  // reaches the origin counts.
  return t * spread + radius >= GrBoundSqrt(MathVec3Dot(w, w));
}

float CGrSphere::RayDistance(const Vec3& origin, const Vec3& direction) const {
  float t;
  const Vec3 w = OffsetFromRay(*this, origin, direction, &t);
  const float across = MathVec3Dot(w, w);
  const float r2 = radius * radius;
  // Leaving on a miss first keeps the root's argument from going negative.
  if (r2 < across) return std::numeric_limits<float>::infinity();
  // Steps back from the nearest point by half the chord: t = 5, offset 3 and radius 5 give 5 - 4 =
  // 1. From inside the sphere the difference is negative and becomes 0.
  return MathMaxFloat(0.0f, t - GrBoundSqrt(r2 - across));
}
