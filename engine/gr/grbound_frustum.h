// CGrBound::TestFrustum as an inline function, for the render gathering's
// loop over every submodel of every model (a call per submodel costs a good
// part of its frustum test there). Include only where the test is hot.
#pragma once

#include <cmath>

#if defined(__SSE2__) && !defined(GR_FRUSTUM_SCALAR)
#include <emmintrin.h>
#define GR_FRUSTUM_LANES 1
#endif

#include "base/rtl/assert.h"
#include "engine/gr/grbound.h"

inline float GrBoundPlaneDistance(const MathPlane& p, const Vec3& v) {
  return p.nx * v.x + p.ny * v.y + p.nz * v.z + p.distance;
}

// Whether the box corner farthest towards the plane's inner side lies outside it.
inline bool GrBoundBoxOutside(const CGrBound& b, const MathPlane& plane) {
  const Vec3 corner = {plane.nx > 0 ? b.m_centre.x - b.m_boxExtent.x : b.m_centre.x + b.m_boxExtent.x,
                       plane.ny > 0 ? b.m_centre.y - b.m_boxExtent.y : b.m_centre.y + b.m_boxExtent.y,
                       plane.nz > 0 ? b.m_centre.z - b.m_boxExtent.z : b.m_centre.z + b.m_boxExtent.z};
  return GrBoundPlaneDistance(plane, corner) > 0;
}

// Whether the sphere (centre, r) lies wholly inside all five planes of one occluder.
inline bool GrBoundOccluded(const Vec3& centre, float r, uint32_t occluderPlaneCount,
                            const MathPlane* occluderPlanes) {
  for (uint32_t o = 0; o + GR_OCCLUDER_PLANES <= occluderPlaneCount; o += GR_OCCLUDER_PLANES) {
    unsigned inside = 0;
    while (inside < GR_OCCLUDER_PLANES && GrBoundPlaneDistance(occluderPlanes[o + inside], centre) <= -r)
      ++inside;
    if (inside == GR_OCCLUDER_PLANES) return true;
  }
  return false;
}

// The depth of a visible bound from its far-plane distance v (NaN: the nearest).
inline float GrBoundDepth(float v, float farDistance, float r) {
  const float d = ((v + farDistance - r) * 0.9990234375f) / farDistance + 0.0009765625f;
  return std::isnan(d) ? 0.0009765625f : d;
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
  for (; marked; marked &= marked - 1)
    if (GrBoundBoxOutside(b, planes[__builtin_ctz(marked)])) return 0;
  // Occluders: hidden when the sphere lies wholly inside all five planes of one.
  if (GrBoundOccluded(b.m_centre, r, occluderPlaneCount, occluderPlanes)) return 0;
  *depth = GrBoundDepth(v, farDistance, r);
  return 1;
}

// The frustum made ready for testing many bounds against it (the render
// gathering prepares one per snapshot): the four side planes as lanes of one
// register each, so a bound's four side distances take one pass.
struct GrFrustumLanes {
  const MathPlane* planes;  // the five planes as given
#ifdef GR_FRUSTUM_LANES
  __m128 nx, ny, nz, d;  // lane p: side plane p
  // Lane p: the sign bit where plane p's normal component is > 0, so that
  // centre + (extent ^ sign) is the box corner the scalar test picks.
  __m128 sx, sy, sz;
  // Plane p's nx, ny, nz and distance, each in every lane: what the test of
  // four bounds at once (GrFrustumCull::TestFour) multiplies by.
  __m128 each[GR_FRUSTUM_PLANES][4];
  // TestFour's constants in every lane: read as operands from here, where the
  // compiler cannot rebuild them from a scalar (two instructions each, per call).
  __m128 depthScale, nearest, signBit;
#endif
};

// What GrFrustumCull::TestFour decided for four bounds, one bit per lane:
// GrFrustumCull::Finish turns a lane into Test's answer.
struct GrFrustumQuad {
  unsigned invalid;  // the smallest box extent exceeds the radius: Test gives -1
  unsigned culled;   // a sphere test rejects it: Test gives 0
  unsigned refine;   // a plane cuts the box: its corners decide, Test must run
  float depth[4];    // GrBoundDepth of the lane, valid where Test gives 1
};

inline void GrFrustumLanesPrepare(GrFrustumLanes* out, const MathPlane planes[GR_FRUSTUM_PLANES]) {
  out->planes = planes;
#ifdef GR_FRUSTUM_LANES
  const MathPlane* p = planes;
  out->nx = _mm_setr_ps(p[0].nx, p[1].nx, p[2].nx, p[3].nx);
  out->ny = _mm_setr_ps(p[0].ny, p[1].ny, p[2].ny, p[3].ny);
  out->nz = _mm_setr_ps(p[0].nz, p[1].nz, p[2].nz, p[3].nz);
  out->d = _mm_setr_ps(p[0].distance, p[1].distance, p[2].distance, p[3].distance);
  const __m128 zero = _mm_setzero_ps(), sign = _mm_set1_ps(-0.0f);
  out->sx = _mm_and_ps(_mm_cmpgt_ps(out->nx, zero), sign);
  out->sy = _mm_and_ps(_mm_cmpgt_ps(out->ny, zero), sign);
  out->sz = _mm_and_ps(_mm_cmpgt_ps(out->nz, zero), sign);
  out->depthScale = _mm_set1_ps(0.9990234375f);
  out->nearest = _mm_set1_ps(0.0009765625f);
  out->signBit = sign;
  for (unsigned i = 0; i < GR_FRUSTUM_PLANES; ++i) {
    out->each[i][0] = _mm_set1_ps(p[i].nx);
    out->each[i][1] = _mm_set1_ps(p[i].ny);
    out->each[i][2] = _mm_set1_ps(p[i].nz);
    out->each[i][3] = _mm_set1_ps(p[i].distance);
  }
#endif
}

// GrBoundTestFrustum on a prepared frustum, with the same result and depth bit
// for bit: each lane computes its plane distance with the scalar operations in
// the scalar order (products, then sums left to right, no fused multiply-add),
// and compares with the same ordered predicates, so NaN goes the same way. The
// scalar test stops at its first failing plane and computes an opposite plane's
// distance only when it needs it; the lanes compute all four and combine the
// same conditions, which gives the same answer since every test is pure.
//
// A cull holds what one snapshot's tests read beside the prepared lanes, taken
// once for a loop over many bounds. Test returns 1 (visible, *depth set),
// 0 (culled, *depth 0) or -1 for a bound whose smallest box extent exceeds its
// radius, which the scalar test asserts on: the caller asserts where the
// scalar test would have run.
struct GrFrustumCull {
  const GrFrustumLanes& lanes;
  MathPlane far;  // plane 4
  float farDistance;
  float negFarDistance;  // -farDistance, as the scalar test negates it
  uint32_t occluderPlaneCount;
  const MathPlane* occluderPlanes;
#ifdef GR_FRUSTUM_LANES
  // farDistance and negFarDistance in every lane, made once for the loop, so
  // that TestFour reads them as operands rather than spreading them per call.
  __m128 farLanes, negFarLanes;
#endif

  GrFrustumCull(const GrFrustumLanes& prepared, float farDist, uint32_t occluderCount,
                const MathPlane* occluders)
      : lanes(prepared),
        far(prepared.planes[4]),
        farDistance(farDist),
        negFarDistance(-farDist),
        occluderPlaneCount(occluderCount),
        occluderPlanes(occluders)
#ifdef GR_FRUSTUM_LANES
        ,
        farLanes(_mm_set1_ps(farDist)),
        negFarLanes(_mm_set1_ps(-farDist))
#endif
  {
  }

  int Test(const CGrBound& b, float* depth) const {
#ifndef GR_FRUSTUM_LANES
    const float r = b.m_sphereRadius;
    const float e = MathMinFloat(MathMinFloat(b.m_boxExtent.x, b.m_boxExtent.y), b.m_boxExtent.z);
    if (!(e <= r)) return -1;
    return GrBoundTestFrustum(b, lanes.planes, farDistance, occluderPlaneCount, occluderPlanes,
                              depth);
#else
    const float r = b.m_sphereRadius;
    const float e = MathMinFloat(MathMinFloat(b.m_boxExtent.x, b.m_boxExtent.y), b.m_boxExtent.z);
    *depth = 0;
    if (!(e <= r)) [[unlikely]]
      return -1;
    // The far plane, and behind the eye (most culled bounds stop here).
    const float v = GrBoundPlaneDistance(far, b.m_centre);
    if (v > r) return 0;
    if (v < negFarDistance - r) return 0;
    unsigned marked = e < v ? 1u << 4 : 0u;  // bit p: plane p cuts the box
    const __m128 x = _mm_set1_ps(b.m_centre.x), y = _mm_set1_ps(b.m_centre.y),
                 z = _mm_set1_ps(b.m_centre.z);
    const __m128 dist = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(lanes.nx, x), _mm_mul_ps(lanes.ny, y)),
                   _mm_mul_ps(lanes.nz, z)),
        lanes.d);
    const unsigned outside = unsigned(_mm_movemask_ps(_mm_cmpgt_ps(dist, _mm_set1_ps(r))));
    const unsigned reaches = unsigned(_mm_movemask_ps(_mm_cmpge_ps(dist, _mm_set1_ps(-r))));
    const unsigned cuts = unsigned(_mm_movemask_ps(_mm_cmplt_ps(_mm_set1_ps(e), dist)));
    // Sides 0 and 1 whose sphere lies wholly inside (or whose distance is not a
    // number): the scalar test goes on to the opposite plane, side + 2.
    const unsigned inner = ~reaches & 3u;
    if ((outside & 3u) | (outside & (inner << 2))) return 0;
    marked |= (cuts & reaches & 3u) | (cuts & (inner << 2));
    if (marked) [[unlikely]] {
      // The box corner farthest towards each marked plane's inner side.
      if (marked & 15u) {
        const __m128 cx = _mm_add_ps(x, _mm_xor_ps(_mm_set1_ps(b.m_boxExtent.x), lanes.sx));
        const __m128 cy = _mm_add_ps(y, _mm_xor_ps(_mm_set1_ps(b.m_boxExtent.y), lanes.sy));
        const __m128 cz = _mm_add_ps(z, _mm_xor_ps(_mm_set1_ps(b.m_boxExtent.z), lanes.sz));
        const __m128 corner = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(lanes.nx, cx), _mm_mul_ps(lanes.ny, cy)),
                       _mm_mul_ps(lanes.nz, cz)),
            lanes.d);
        if (unsigned(_mm_movemask_ps(_mm_cmpgt_ps(corner, _mm_setzero_ps()))) & marked) return 0;
      }
      if ((marked & 16u) && GrBoundBoxOutside(b, far)) return 0;
    }
    if (GrBoundOccluded(b.m_centre, r, occluderPlaneCount, occluderPlanes)) return 0;
    *depth = GrBoundDepth(v, farDistance, r);
    return 1;
#endif
  }

  // The sphere half of Test for four bounds at once (the far plane, behind the
  // eye, the side planes), with the same comparisons lane by lane, so that NaN
  // goes the same way; what it leaves open (box corners, occluders) Finish
  // settles per lane. Only the lanes of the mask are asked for: when the far
  // plane and the eye reject all of them, the rest of the test is left out and
  // the other lanes' bits mean nothing.
  GrFrustumQuad TestFour(const GrBoundQuad& q, unsigned mask = 15u) const {
    GrFrustumQuad out;
#ifndef GR_FRUSTUM_LANES
    (void)mask;
    out.invalid = out.culled = 0;
    for (unsigned lane = 0; lane < 4; ++lane) {
      out.depth[lane] = 0;
      if (!(q.minExtent[lane] <= q.radius[lane])) out.invalid |= 1u << lane;
    }
    out.refine = 15u & ~out.invalid;  // the whole test runs on every lane
#else
    const __m128 x = _mm_loadu_ps(q.x), y = _mm_loadu_ps(q.y), z = _mm_loadu_ps(q.z);
    const __m128 r = _mm_loadu_ps(q.radius), e = _mm_loadu_ps(q.minExtent);
    // Plane p's distance in each lane, in the scalar test's order of operations.
    auto distance = [&](unsigned p) {
      const __m128* n = lanes.each[p];
      return _mm_add_ps(
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(n[0], x), _mm_mul_ps(n[1], y)), _mm_mul_ps(n[2], z)),
          n[3]);
    };
    out.invalid = unsigned(_mm_movemask_ps(_mm_cmpnle_ps(e, r)));
    // The far plane, and behind the eye (about half of all bounds stop here).
    const __m128 v = distance(4);
    out.culled = unsigned(_mm_movemask_ps(
                     _mm_or_ps(_mm_cmpgt_ps(v, r),
                               _mm_cmplt_ps(v, _mm_sub_ps(negFarLanes, r))))) &
                 ~out.invalid;
    out.refine = 0;
    if ((out.culled & mask) == mask) {
      _mm_storeu_ps(out.depth, _mm_setzero_ps());
      return out;
    }
    // GrBoundDepth lane by lane.
    const __m128 nearest = lanes.nearest;
    const __m128 depth = _mm_add_ps(
        _mm_div_ps(_mm_mul_ps(_mm_sub_ps(_mm_add_ps(v, farLanes), r), lanes.depthScale),
                   farLanes),
        nearest);
    const __m128 nan = _mm_cmpunord_ps(depth, depth);
    _mm_storeu_ps(out.depth, _mm_or_ps(_mm_andnot_ps(nan, depth), _mm_and_ps(nan, nearest)));
    const __m128 negR = _mm_xor_ps(r, lanes.signBit);
    const __m128 a0 = distance(0), a1 = distance(1), a2 = distance(2), a3 = distance(3);
    // Sides 0 and 1 whose sphere lies wholly inside (or whose distance is not a
    // number) go on to the opposite plane, side + 2.
    // Each pair's deciding distance: side s where it reaches, else side s + 2.
    // Both tests of a pair then read that one: where side s does not reach,
    // its own "a > r" is false anyway (a < -r, or not a number).
    const __m128 reaches0 = _mm_cmpge_ps(a0, negR), reaches1 = _mm_cmpge_ps(a1, negR);
    const __m128 side0 = _mm_or_ps(_mm_and_ps(reaches0, a0), _mm_andnot_ps(reaches0, a2));
    const __m128 side1 = _mm_or_ps(_mm_and_ps(reaches1, a1), _mm_andnot_ps(reaches1, a3));
    const __m128 culled = _mm_or_ps(_mm_cmpgt_ps(side0, r), _mm_cmpgt_ps(side1, r));
    const __m128 refine =
        _mm_or_ps(_mm_cmplt_ps(e, v), _mm_or_ps(_mm_cmplt_ps(e, side0), _mm_cmplt_ps(e, side1)));
    out.culled |= unsigned(_mm_movemask_ps(culled)) & ~out.invalid;
    out.refine = unsigned(_mm_movemask_ps(refine)) & ~(out.invalid | out.culled);
#endif
    return out;
  }

  // Test's answer and depth for one lane of a quad that TestFour decided; b is
  // the lane's whole bound, read only where the box or the occluders decide
  // (with no occluders, a lane that needs no box test never reads it).
  int Finish(const GrFrustumQuad& quad, unsigned lane, const CGrBound& b, float* depth) const {
    *depth = 0;
    const unsigned bit = 1u << lane;
    if (quad.invalid & bit) return -1;
    if (quad.culled & bit) return 0;
    if (quad.refine & bit) return Test(b, depth);
    if (occluderPlaneCount &&
        GrBoundOccluded(b.m_centre, b.m_sphereRadius, occluderPlaneCount, occluderPlanes))
      return 0;
    *depth = quad.depth[lane];
    return 1;
  }
};

inline int GrBoundTestFrustumLanes(const CGrBound& b, const GrFrustumLanes& f, float farDistance,
                                   uint32_t occluderPlaneCount, const MathPlane* occluderPlanes,
                                   float* depth) {
  const int visible =
      GrFrustumCull(f, farDistance, occluderPlaneCount, occluderPlanes).Test(b, depth);
  ASSERTMSG(visible >= 0, "minBoxDist <= m_sphereRadius");
  return visible;
}
