// Bounds: the builders, box overlap, the frustum and occluder test with its
// depth value, and the sphere tests of ray picks.
#include "engine/gr/grbound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/gr/grbound_frustum.h"
#include "testing/testdir.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(GrBound, Builders) {
  CGrBound b;
  b.m_sphereRadius = 9;
  b.FromPoints(0, nullptr, 12);
  EXPECT_TRUE(b.IsEmpty());

  const float one[3] = {4, 5, 6};
  b.FromPoints(1, one, 12);
  EXPECT_EQ(b.m_centre.x, 4);
  EXPECT_EQ(b.m_centre.z, 6);
  EXPECT_EQ(b.m_sphereRadius, 0);  // not the table root of 0
  EXPECT_EQ(b.m_boxExtent.x, 0);

  b.FromMinMax({1, 2, 3}, {1, 2, 3});
  EXPECT_EQ(b.m_sphereRadius, 0);
  EXPECT_EQ(b.m_centre.y, 2);

  // The radius is the largest centre distance, not the half diagonal (sqrt 2),
  // read at a stride with other fields between the positions.
  const float diamond[4][4] = {{-1, 0, 0, 99}, {1, 0, 0, 99}, {0, 1, 0, 99}, {0, -1, 0, 99}};
  b.FromPoints(4, diamond, 16);
  EXPECT_NEAR(b.m_sphereRadius, 1.0f, 0.01f);
  EXPECT_EQ(b.m_boxExtent.x, 1);
  EXPECT_EQ(b.m_boxExtent.z, 0);

  b.FromMinMax({0, 0, 0}, {6, 0, 8});
  EXPECT_NEAR(b.m_sphereRadius, 5.0f, 0.05f);
  EXPECT_EQ(b.m_centre.x, 3);

  const CGrSphere spheres[2] = {{0, 0, 0, 1}, {4, 0, 0, 1}};
  b.FromSpheres(2, spheres);
  EXPECT_EQ(b.m_centre.x, 2);
  EXPECT_EQ(b.m_boxExtent.x, 3);
  EXPECT_EQ(b.m_boxExtent.y, 1);
  EXPECT_NEAR(b.m_sphereRadius, std::sqrt(11.0f), 0.05f);
  // Non-numeric input gives the empty bound, without an assertion.
  const CGrSphere broken[2] = {{0, 0, 0, 1}, {NAN, 0, 0, 1}};
  b.FromSpheres(2, broken);
  EXPECT_TRUE(b.IsEmpty());
  const CGrSphere infinite[1] = {{0, 0, 0, kInf}};
  b.FromSpheres(1, infinite);
  EXPECT_TRUE(b.IsEmpty());
}

TEST(GrBound, IntersectsBox) {
  CGrBound b;
  b.FromMinMax({0, 0, 0}, {2, 2, 2});
  struct Case {
    Vec3 min, max;
    int overlap;
  } cases[] = {
      {{1, 1, 1}, {3, 3, 3}, 1},    {{2, 0, 0}, {4, 2, 2}, 0},  // sharing a face
      {{-5, -5, -5}, {5, 5, 5}, 1}, {{0, 0, 3}, {2, 2, 4}, 0},
      {{0.5f, 0.5f, -1}, {1, 1, 0}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(b.IntersectsBox(c.min, c.max), c.overlap);
  // A bound flat in y (a quad on the x-z plane) inside the box's y range, beside
  // it, and on its face.
  CGrBound flat;
  flat.FromMinMax({0, 1, 0}, {2, 1, 2});
  EXPECT_EQ(flat.IntersectsBox({1, -1, 1}, {3, 3, 3}), 1);
  EXPECT_EQ(flat.IntersectsBox({1, 2, 1}, {3, 3, 3}), 0);
  EXPECT_EQ(flat.IntersectsBox({1, 1, 1}, {3, 3, 3}), 0);
}

// A 90-degree view along +z from the origin, far plane at 100.
struct Frustum {
  MathPlane planes[GR_FRUSTUM_PLANES];
  float far = 100;
  Frustum() {
    const float s = std::sqrt(0.5f);
    planes[0] = {-s, 0, -s, 0};  // x >= -z
    planes[1] = {0, -s, -s, 0};
    planes[2] = {s, 0, -s, 0};
    planes[3] = {0, s, -s, 0};
    planes[4] = {0, 0, 1, -100};
  }
};

CGrBound Bound(Vec3 c, float r, float e) {
  CGrBound b;
  b.m_centre = c;
  b.m_sphereRadius = r;
  b.m_boxExtent = {e, e, e};
  return b;
}

// 4000 seeded bounds round the view's axis: centres on a half-unit grid,
// radii from 0 to 20, box extents up to the radius (one of them at times
// exactly the radius), and with pastRadius now and then one unit past it.
// The draws are made in the same order whatever pastRadius is.
void AppendRandomBounds(uint32_t seed, bool pastRadius, std::vector<CGrBound>* bounds) {
  std::mt19937 rng(seed);
  const float radii[] = {0, 0.5f, 1, 2, 5, 20};
  for (int i = 0; i < 4000; ++i) {
    CGrBound b;
    b.m_centre = {float(int(rng() % 81) - 40) * 0.5f, float(int(rng() % 81) - 40) * 0.5f,
                  float(int(rng() % 241) - 20) * 0.5f};
    b.m_sphereRadius = radii[rng() % 6];
    for (float* e : {&b.m_boxExtent.x, &b.m_boxExtent.y, &b.m_boxExtent.z}) {
      *e = b.m_sphereRadius * float(rng() % 5) * 0.25f;
      if (pastRadius && rng() % 50 == 0) *e += 1.0f;
    }
    bounds->push_back(b);
  }
}

TEST(GrBound, TestFrustum) {
  Frustum f;
  // One occluder that hides nothing here, one hiding a block around (0, 0, 50),
  // and three planes of an unfinished group that are ignored.
  const MathPlane occluders[13] = {
      {1, 0, 0, -30}, {-1, 0, 0, 10}, {0, 1, 0, -10}, {0, -1, 0, -10}, {0, 0, -1, 30},
      {1, 0, 0, -10}, {-1, 0, 0, -10}, {0, 1, 0, -10}, {0, -1, 0, -10}, {0, 0, -1, 30},
      {0, 0, 1, 1000}, {0, 0, 1, 1000}, {0, 0, 1, 1000},
  };
  const float s = std::sqrt(0.5f);
  const float edge = -50 - 3 / s;  // centre 3 outside plane 0 at z = 50
  struct Case {
    const char* what;
    CGrBound bound;
    uint32_t occluderPlanes;
    int visible;
  } cases[] = {
      {"inside", Bound({0, 0, 50}, 1, 0.5f), 0, 1},
      {"inside, first occluder only", Bound({0, 0, 50}, 1, 0.5f), 5, 1},
      {"hidden by the second occluder", Bound({0, 0, 50}, 1, 0.5f), 13, 0},
      {"partly outside the occluder", Bound({0, 0, 50}, 12, 0.5f), 13, 1},
      {"beyond the far plane", Bound({0, 0, 110}, 5, 1), 0, 0},
      {"crossing the far plane", Bound({0, 0, 103}, 5, 4), 0, 1},
      {"crossing the far plane, box beyond", Bound({0, 0, 103}, 5, 1), 0, 0},
      {"behind the eye", Bound({0, 0, -10}, 5, 1), 0, 0},
      {"outside a side plane", Bound({0, 0, 150}, 5, 1), 0, 0},
      {"sphere crosses plane 0, box outside", Bound({edge, 0, 50}, 5, 0.5f), 0, 0},
      {"sphere crosses plane 0, box crosses", Bound({edge, 0, 50}, 5, 4), 0, 1},
      {"sphere crosses plane 2, box outside", Bound({-edge, 0, 50}, 5, 0.5f), 0, 0},
      {"sphere crosses plane 3, box outside", Bound({0, -edge, 50}, 5, 0.5f), 0, 0},
      {"wholly outside plane 2", Bound({-edge + 10, 0, 50}, 5, 0.5f), 0, 0},
  };
  for (const Case& c : cases) {
    float depth = -1;
    EXPECT_EQ(c.bound.TestFrustum(f.planes, f.far, c.occluderPlanes, occluders, &depth), c.visible)
        << c.what;
    if (!c.visible) {
      EXPECT_EQ(depth, 0.0f) << c.what;
    }
  }
}

// The frusta of the cull comparisons: the 90-degree view, whose plane normals
// are inexact, an axis-aligned box where the ties are exact, and one whose
// opposite planes cross (x >= 1 and x <= -1: the scalar test reaches an
// opposite plane only from a sphere wholly inside the first, and here that
// plane may still reject or cut it); and five occluder planes.
struct CullScenes {
  Frustum view;
  Frustum box;
  Frustum crossed;
  MathPlane occluders[5] = {
      {1, 0, 0, -5}, {-1, 0, 0, -5}, {0, 1, 0, -5}, {0, -1, 0, -5}, {0, 0, -1, 20}};
  CullScenes() {
    box.planes[0] = {-1, 0, 0, -10};  // x >= -10
    box.planes[1] = {0, -1, 0, -10};
    box.planes[2] = {1, 0, 0, -10};  // x <= 10
    box.planes[3] = {0, 1, 0, -10};
    box.planes[4] = {0, 0, 1, -100};
    crossed = box;
    crossed.planes[0] = {-1, 0, 0, 1};
    crossed.planes[2] = {1, 0, 0, 1};
  }
};

// The render gathering's lanes test against the scalar test: the same answer
// and the same depth bits on every bound, among them bounds exactly on a plane
// (distance equal to the radius, to minus the radius, to the smallest extent, a
// box corner at distance 0), non-numeric ones, and a seeded cloud on a grid of
// halves so that ties are frequent, in each of the cull scenes.
TEST(GrBound, FrustumLanesMatchScalar) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const CullScenes scenes;
  const Frustum &view = scenes.view, &box = scenes.box, &crossed = scenes.crossed;
  const MathPlane* occluders = scenes.occluders;
  std::vector<CGrBound> bounds = {
      Bound({0, 0, 50}, 1, 0.5f),
      Bound({11, 0, 50}, 1, 0.5f),     // box: distance = radius on plane 2
      Bound({-11, 0, 50}, 1, 1),       // on plane 0, extent = distance
      Bound({9, 0, 50}, 1, 1),         // box: distance = -radius on plane 2
      Bound({10, 0, 50}, 1, 0),        // centre on plane 2
      Bound({10.5f, 0, 50}, 1, 0.5f),  // box corner at distance 0
      Bound({0, 0, 101}, 1, 1),        // far plane: distance = radius
      Bound({0, 0, 100.5f}, 1, 0.5f),  // far plane corner at 0
      Bound({0, 0, -1}, 1, 0.5f),      // just behind the eye
      Bound({10, 10, 0}, 1, 0.5f),
      Bound({nan, 0, 50}, 1, 0.5f),
      Bound({0, nan, 50}, 1, 0.5f),
      Bound({0, 0, nan}, 1, 0.5f),
      Bound({0, 0, 50}, kInf, 1),
      Bound({0, 0, 50}, 0, 0),
      Bound({-0.0f, -0.0f, 50}, 0, 0),
  };
  AppendRandomBounds(4711, false, &bounds);
  auto bits = [](float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
  };
  unsigned visible = 0;
  for (const Frustum* f : {&view, &box, &crossed}) {
    GrFrustumLanes lanes;
    GrFrustumLanesPrepare(&lanes, f->planes);
    for (float far : {f->far, kInf})
      for (uint32_t occluderPlanes : {0u, 5u})
        for (const CGrBound& b : bounds) {
          float scalarDepth = -1, lanesDepth = -2;
          const int scalar = GrBoundTestFrustum(b, f->planes, far, occluderPlanes, occluders,
                                                &scalarDepth);
          const int lanesResult = GrBoundTestFrustumLanes(b, lanes, far, occluderPlanes,
                                                          occluders, &lanesDepth);
          ASSERT_EQ(lanesResult, scalar)
              << "centre (" << b.m_centre.x << ", " << b.m_centre.y << ", " << b.m_centre.z
              << ") radius " << b.m_sphereRadius << " extents " << b.m_boxExtent.x << " "
              << b.m_boxExtent.y << " " << b.m_boxExtent.z;
          ASSERT_EQ(bits(lanesDepth), bits(scalarDepth));
          visible += unsigned(scalar);
        }
  }
  // Both answers occur often enough for the comparison to mean something.
  EXPECT_GT(visible, 2000u);
  EXPECT_LT(visible, 3u * 4u * unsigned(bounds.size()) - 2000u);
}

// The four-at-a-time cull of the gathering (TestFour, then Finish per lane)
// against the one-bound test: the same answer and depth bits on every bound,
// in every lane, among them bounds exactly on planes, non-numeric and infinite
// centres, radii and extents, zero radii, and boxes larger than their sphere
// (which Test refuses with -1), in each of the cull scenes.
TEST(GrBound, FourAtATimeMatchesTest) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const CullScenes scenes;
  const Frustum &view = scenes.view, &box = scenes.box, &crossed = scenes.crossed;
  const MathPlane* occluders = scenes.occluders;
  std::vector<CGrBound> bounds = {
      Bound({0, 0, 50}, 1, 0.5f),      Bound({11, 0, 50}, 1, 0.5f),
      Bound({-11, 0, 50}, 1, 1),       Bound({9, 0, 50}, 1, 1),
      Bound({10, 0, 50}, 1, 0),        Bound({10.5f, 0, 50}, 1, 0.5f),
      Bound({0, 0, 101}, 1, 1),        Bound({0, 0, 100.5f}, 1, 0.5f),
      Bound({0, 0, -1}, 1, 0.5f),      Bound({10, 10, 0}, 1, 0.5f),
      Bound({nan, 0, 50}, 1, 0.5f),    Bound({0, nan, 50}, 1, 0.5f),
      Bound({0, 0, nan}, 1, 0.5f),     Bound({0, 0, 50}, nan, 0.5f),
      Bound({0, 0, 50}, 1, nan),       Bound({0, 0, 50}, kInf, 1),
      Bound({0, 0, 50}, kInf, kInf),   Bound({kInf, 0, 50}, 1, 1),
      Bound({0, 0, -kInf}, 1, 1),      Bound({0, 0, 50}, 0, 0),
      Bound({-0.0f, -0.0f, 50}, 0, 0), Bound({0, 0, 50}, 1, 2),  // box larger than the sphere
      Bound({0, 0, 500}, 0, 1),        Bound({0, 0, 50}, -1, -1),
  };
  AppendRandomBounds(4712, true, &bounds);
  auto bits = [](float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
  };
  int seen[3] = {};  // answers -1, 0 and 1
  for (const Frustum* f : {&view, &box, &crossed}) {
    GrFrustumLanes lanes;
    GrFrustumLanesPrepare(&lanes, f->planes);
    for (float far : {f->far, kInf})
      for (uint32_t occluderPlanes : {0u, 5u}) {
        const GrFrustumCull cull(lanes, far, occluderPlanes, occluders);
        // Each bound in every lane: quads of consecutive bounds, shifted by one
        // to four places.
        for (size_t shift = 0; shift < 4; ++shift)
          for (size_t first = shift; first + 4 <= bounds.size(); first += 4) {
            GrBoundQuad quad;
            for (unsigned lane = 0; lane < 4; ++lane) GrBoundQuadSet(&quad, lane, bounds[first + lane]);
            // Every lane asked for, or some of them (the others' bits mean
            // nothing).
            const unsigned mask = shift == 0 ? 15u : 1u + unsigned(first % 15);
            const GrFrustumQuad tested = cull.TestFour(quad, mask);
            for (unsigned lane = 0; lane < 4; ++lane) {
              if (!(mask & (1u << lane))) continue;
              const CGrBound& b = bounds[first + lane];
              float expectedDepth = -1, depth = -2;
              const int expected = cull.Test(b, &expectedDepth);
              const int got = cull.Finish(tested, lane, b, &depth);
              ASSERT_EQ(got, expected)
                  << "centre (" << b.m_centre.x << ", " << b.m_centre.y << ", " << b.m_centre.z
                  << ") radius " << b.m_sphereRadius << " extents " << b.m_boxExtent.x << " "
                  << b.m_boxExtent.y << " " << b.m_boxExtent.z << " lane " << lane;
              // Test leaves the depth alone on -1.
              if (expected >= 0) {
                ASSERT_EQ(bits(depth), bits(expectedDepth));
              }
              ++seen[expected + 1];
            }
          }
      }
  }
  // Every answer occurs often enough for the comparison to mean something.
  EXPECT_GT(seen[0], 100);
  EXPECT_GT(seen[1], 10000);
  EXPECT_GT(seen[2], 10000);
}

TEST(GrBound, DepthGrowsFromEyeToFar) {
  Frustum f;
  float depth;
  ASSERT_EQ(Bound({0, 0, 1}, 1, 0.5f).TestFrustum(f.planes, f.far, 0, nullptr, &depth), 1);
  EXPECT_NEAR(depth, 0.0009765625f, 1e-6f);
  ASSERT_EQ(Bound({0, 0, 50}, 1, 0.5f).TestFrustum(f.planes, f.far, 0, nullptr, &depth), 1);
  EXPECT_FLOAT_EQ(depth, (-50 + 100 - 1) * 0.9990234375f / 100 + 0.0009765625f);
  ASSERT_EQ(Bound({0, 0, 99.9f}, 0.1f, 0.05f).TestFrustum(f.planes, f.far, 0, nullptr, &depth), 1);
  EXPECT_NEAR(depth, 1.0f, 0.003f);
  // A non-numeric depth (an infinite far distance) becomes the nearest value.
  ASSERT_EQ(Bound({0, 0, 50}, 1, 0.5f).TestFrustum(f.planes, kInf, 0, nullptr, &depth), 1);
  EXPECT_EQ(depth, 0.0009765625f);
}

TEST(GrSphere, RayAndCone) {
  const Vec3 o = {0, 0, 0}, d = {0, 0, 1};
  struct Case {
    CGrSphere sphere;
    float distance;
  } cases[] = {
      {{0, 0, 10, 2}, 8},      // ahead
      {{0, 0, 1, 2}, 0},       // origin inside
      {{0, 0, -10, 2}, kInf},  // behind
      {{0, 0, -1, 2}, 0},      // behind, origin inside
      {{5, 0, 10, 2}, kInf},   // beside
  };
  for (const Case& c : cases) {
    if (c.distance == kInf)
      EXPECT_EQ(c.sphere.RayDistance(o, d), kInf);
    else
      EXPECT_NEAR(c.sphere.RayDistance(o, d), c.distance, 0.05f);
  }
  EXPECT_TRUE((CGrSphere{5, 0, 10, 2}).IntersectsCone(o, d, 0.5f));   // 10 * 0.5 + 2 >= 5
  EXPECT_FALSE((CGrSphere{5, 0, 10, 2}).IntersectsCone(o, d, 0.2f));  // 2 + 2 < 5
  EXPECT_FALSE((CGrSphere{0, 0, -5, 2}).IntersectsCone(o, d, 10.0f));  // behind: whole distance
  EXPECT_TRUE((CGrSphere{0, 0, -1, 2}).IntersectsCone(o, d, 0.0f));
}

}  // namespace
