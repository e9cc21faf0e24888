// The terrain's queries against a SIMD ray tracer's BVH over the same
// full-resolution triangle mesh (8 x 8 chunks of rolling ground; the tracer's
// scene is built outside the timing), in queries a second:
// - BM_TerrainSegmentHit/{short,long}: segments of 200 and 20000 units,
//   descending from above the ground, against rtcIntersect1 of the same
//   segments (ray and tfar).
// - BM_TerrainQueryAltitude/r1: the highest ground under discs of radius 1
//   against one vertical ray at each centre (nearly the same answer at that
//   radius); "s_per_1000" is the time of a thousand queries, one frame's
//   worth for a crowded town. Larger discs have no counterpart that finds the
//   same point (rays at the samples miss the rim).
// - BM_TerrainQueryAltitude/{huge,hugeNormal}: discs of radius 1e30 (a radius
//   from bad data), altitude alone and with the mean normal (the agents'
//   query), against BM_TerrainQueryAltitude_MinScan: one pass over the
//   samples for the lowest height (with the normals of every cell's two
//   triangles summed for hugeNormal), what a disc over the whole map answers.
//   Ours checks its altitude against the scan's first.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/map/terrain/terrain.h"
#include "engine/map/terrain/trnmap.h"
#include "engine/map/terrain/trnquery.h"

namespace {

using namespace ITerrain;

constexpr uint32_t kChunks = 8;
constexpr unsigned kQueries = 1024;

struct QueryWorld {
  CTerrain* terrain = nullptr;
  RTCDevice device = nullptr;
  RTCScene scene = nullptr;
};

float Ground(uint32_t x, uint32_t y) {
  return 400.0f * std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.07f) +
         60.0f * std::sin(float(x + 3 * y) * 0.37f);
}

// Built once and kept for the process (the benchmarks share it).
const QueryWorld& World() {
  static QueryWorld world = [] {
    QueryWorld w;
    const float side = kChunks * CHUNK_SIZE * XY_DIST;
    const float rect[4] = {-side / 2, -side / 2, side / 2, side / 2};
    w.terrain = TerrainCreate(rect, 0);
    CTerrain* t = w.terrain;
    for (uint32_t y = 0; y <= t->dims[1]; ++y)
      for (uint32_t x = 0; x <= t->dims[0]; ++x) t->mapMgr.heights.At(x, y) = Ground(x, y);
    TerrainMapUpdateAllRanges(&t->mapMgr);
    w.device = rtcNewDevice(nullptr);
    w.scene = rtcNewScene(w.device);
    RTCGeometry mesh = rtcNewGeometry(w.device, RTC_GEOMETRY_TYPE_TRIANGLE);
    const uint32_t n = t->dims[0] + 1;
    auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(
        mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), size_t(n) * n));
    for (uint32_t y = 0; y < n; ++y)
      for (uint32_t x = 0; x < n; ++x) {
        float* p = v + 3 * (size_t(y) * n + x);
        p[0] = t->mapRect[0] + XY_DIST * float(x);
        p[1] = t->mapRect[3] - XY_DIST * float(y);
        p[2] = t->mapMgr.heights.At(x, y);
      }
    const size_t cells = size_t(n - 1) * (n - 1);
    auto* idx = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
        mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), 2 * cells));
    for (uint32_t y = 0; y + 1 < n; ++y)
      for (uint32_t x = 0; x + 1 < n; ++x) {
        unsigned* q = idx + 6 * (size_t(y) * (n - 1) + x);
        const unsigned h00 = y * n + x, h10 = h00 + 1, h01 = h00 + n, h11 = h01 + 1;
        q[0] = h00, q[1] = h10, q[2] = h01, q[3] = h10, q[4] = h11, q[5] = h01;
      }
    rtcCommitGeometry(mesh);
    rtcAttachGeometry(w.scene, mesh);
    rtcReleaseGeometry(mesh);
    rtcCommitScene(w.scene);
    return w;
  }();
  return world;
}

struct Segment {
  Vec3 p0, p1;
};

// Segments of the given length from above the ground (80 units for the short
// ones, so some reach it; 300 for the long), heading down at a slope between
// 1:4 and 1:1 in a random direction.
const std::vector<Segment>& Segments(float length) {
  static std::vector<Segment> cache[2];
  std::vector<Segment>& out = cache[length > 1000 ? 1 : 0];
  if (!out.empty()) return out;
  const CTerrain* t = World().terrain;
  std::mt19937 random(length > 1000 ? 77 : 78);
  std::uniform_real_distribution<float> x(t->mapRect[0] + 500, t->mapRect[2] - 500);
  std::uniform_real_distribution<float> angle(0, 6.2831853f), slope(0.25f, 1.0f);
  for (unsigned i = 0; i < kQueries; ++i) {
    const float px = x(random), py = x(random), a = angle(random), s = slope(random);
    float ground;
    TerrainQueryAltitude(t, MathCircle{px, py, 1}, &ground, nullptr);
    Vec3 d = {std::cos(a), std::sin(a), s};
    const float inv = length / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const Vec3 p0 = {px, py, ground - (length > 1000 ? 300.0f : 80.0f)};
    out.push_back({p0, {p0.x + d.x * inv, p0.y + d.y * inv, p0.z + d.z * inv}});
  }
  return out;
}

void BM_TerrainSegmentHit(benchmark::State& state, float length) {
  const CTerrain* t = World().terrain;
  const std::vector<Segment>& segments = Segments(length);
  unsigned hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const Segment& s : segments) {
      float hit;
      hits += TerrainSegmentHit(t, s.p0, s.p1, 0, &hit);
      benchmark::DoNotOptimize(hit);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kQueries);
  state.counters["hit_share"] = double(hits) / kQueries;
}
BENCHMARK_CAPTURE(BM_TerrainSegmentHit, short, 200.0f);
BENCHMARK_CAPTURE(BM_TerrainSegmentHit, long, 20000.0f);

void BM_TerrainSegmentHit_embree(benchmark::State& state, float length) {
  const QueryWorld& w = World();
  const std::vector<Segment>& segments = Segments(length);
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  unsigned hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const Segment& s : segments) {
      RTCRayHit r;
      r.ray.org_x = s.p0.x, r.ray.org_y = s.p0.y, r.ray.org_z = s.p0.z;
      r.ray.dir_x = s.p1.x - s.p0.x, r.ray.dir_y = s.p1.y - s.p0.y, r.ray.dir_z = s.p1.z - s.p0.z;
      r.ray.tnear = 0, r.ray.tfar = 1, r.ray.time = 0, r.ray.mask = ~0u, r.ray.id = 0,
      r.ray.flags = 0;
      r.hit.geomID = RTC_INVALID_GEOMETRY_ID;
      rtcIntersect1(w.scene, &context, &r);
      hits += r.hit.geomID != RTC_INVALID_GEOMETRY_ID;
      benchmark::DoNotOptimize(r.ray.tfar);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kQueries);
  state.counters["hit_share"] = double(hits) / kQueries;
}
BENCHMARK_CAPTURE(BM_TerrainSegmentHit_embree, short, 200.0f);
BENCHMARK_CAPTURE(BM_TerrainSegmentHit_embree, long, 20000.0f);

const std::vector<Vec2>& Points() {
  static std::vector<Vec2> points;
  if (!points.empty()) return points;
  const CTerrain* t = World().terrain;
  std::mt19937 random(91);
  std::uniform_real_distribution<float> x(t->mapRect[0] + 10, t->mapRect[2] - 10);
  for (unsigned i = 0; i < kQueries; ++i) points.push_back({x(random), x(random)});
  return points;
}

struct AltitudeInput {
  float radius;
  bool normal;
  unsigned queries;  // the first of Points()
};
constexpr AltitudeInput kR1 = {1.0f, false, kQueries};
constexpr AltitudeInput kHuge = {1e30f, false, 64};
constexpr AltitudeInput kHugeNormal = {1e30f, true, 64};

void SetQueryRates(benchmark::State& state, unsigned queries) {
  state.SetItemsProcessed(int64_t(state.iterations()) * queries);
  state.counters["s_per_1000"] = benchmark::Counter(
      double(state.iterations()) * queries / 1000,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The lowest height of every sample, and with `normal` the sum of every
// cell's two triangle normals: a disc over the whole map, answered by a scan.
float MinScan(const CTerrain* t, bool normal, Vec3* normalSum) {
  const CTiledGrid<float>& h = t->mapMgr.heights;
  float lowest = h.At(0, 0);
  Vec3 sum = {0, 0, 0};
  for (uint32_t y = 0; y <= t->dims[1]; ++y)
    for (uint32_t x = 0; x <= t->dims[0]; ++x) {
      lowest = std::min(lowest, h.At(x, y));
      if (!normal || x == t->dims[0] || y == t->dims[1]) continue;
      const Vec3 c[4] = {{0, 0, h.At(x, y)}, {XY_DIST, 0, h.At(x + 1, y)},
                         {0, -XY_DIST, h.At(x, y + 1)}, {XY_DIST, -XY_DIST, h.At(x + 1, y + 1)}};
      const Vec3 a = TriangleNormal(c[0], c[1], c[2]), b = TriangleNormal(c[1], c[3], c[2]);
      sum = {sum.x + a.x + b.x, sum.y + a.y + b.y, sum.z + a.z + b.z};
    }
  *normalSum = sum;
  return lowest;
}

void BM_TerrainQueryAltitude(benchmark::State& state, AltitudeInput input) {
  const CTerrain* t = World().terrain;
  const std::vector<Vec2>& points = Points();
  Vec3 normal, sum;
  float altitude = 0;
  if (input.radius > 1e6f &&
      (!TerrainQueryAltitude(t, MathCircle{points[0].x, points[0].y, input.radius}, &altitude,
                             nullptr) ||
       std::fabs(altitude - MinScan(t, false, &sum)) > 0.01f)) {
    state.SkipWithError("the disc over the whole map missed the lowest sample");
    return;
  }
  for (auto _ : state) {
    for (unsigned i = 0; i < input.queries; ++i) {
      const Vec2& p = points[i];
      TerrainQueryAltitude(t, MathCircle{p.x, p.y, input.radius}, &altitude,
                           input.normal ? &normal : nullptr);
      benchmark::DoNotOptimize(altitude);
      benchmark::DoNotOptimize(normal);
    }
  }
  SetQueryRates(state, input.queries);
}
BENCHMARK_CAPTURE(BM_TerrainQueryAltitude, r1, kR1);
BENCHMARK_CAPTURE(BM_TerrainQueryAltitude, huge, kHuge)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TerrainQueryAltitude, hugeNormal, kHugeNormal)
    ->Unit(benchmark::kMillisecond);

void BM_TerrainQueryAltitude_MinScan(benchmark::State& state, AltitudeInput input) {
  const CTerrain* t = World().terrain;
  Vec3 sum;
  for (auto _ : state) {
    for (unsigned i = 0; i < input.queries; ++i) {
      const float lowest = MinScan(t, input.normal, &sum);
      benchmark::DoNotOptimize(lowest);
      benchmark::DoNotOptimize(sum);
    }
  }
  SetQueryRates(state, input.queries);
}
BENCHMARK_CAPTURE(BM_TerrainQueryAltitude_MinScan, huge, kHuge)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TerrainQueryAltitude_MinScan, hugeNormal, kHugeNormal)
    ->Unit(benchmark::kMillisecond);

void BM_TerrainQueryAltitude_embree(benchmark::State& state, AltitudeInput) {
  const QueryWorld& w = World();
  const std::vector<Vec2>& points = Points();
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  for (auto _ : state) {
    for (const Vec2& p : points) {
      RTCRayHit r;
      r.ray.org_x = p.x, r.ray.org_y = p.y, r.ray.org_z = -1e5f;
      r.ray.dir_x = 0, r.ray.dir_y = 0, r.ray.dir_z = 1;
      r.ray.tnear = 0, r.ray.tfar = 2e5f, r.ray.time = 0, r.ray.mask = ~0u, r.ray.id = 0,
      r.ray.flags = 0;
      r.hit.geomID = RTC_INVALID_GEOMETRY_ID;
      rtcIntersect1(w.scene, &context, &r);
      benchmark::DoNotOptimize(r.ray.tfar);
    }
  }
  SetQueryRates(state, kQueries);
}
BENCHMARK_CAPTURE(BM_TerrainQueryAltitude_embree, r1, kR1);

}  // namespace
