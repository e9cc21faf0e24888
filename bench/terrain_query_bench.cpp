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
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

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

void BM_TerrainQueryAltitude(benchmark::State& state, float radius) {
  const CTerrain* t = World().terrain;
  const std::vector<Vec2>& points = Points();
  for (auto _ : state) {
    for (const Vec2& p : points) {
      float altitude;
      TerrainQueryAltitude(t, MathCircle{p.x, p.y, radius}, &altitude, nullptr);
      benchmark::DoNotOptimize(altitude);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kQueries);
  state.counters["s_per_1000"] = benchmark::Counter(
      double(state.iterations()) * kQueries / 1000,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_TerrainQueryAltitude, r1, 1.0f);

void BM_TerrainQueryAltitude_embree(benchmark::State& state, float) {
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
  state.SetItemsProcessed(int64_t(state.iterations()) * kQueries);
  state.counters["s_per_1000"] = benchmark::Counter(
      double(state.iterations()) * kQueries / 1000,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_TerrainQueryAltitude_embree, r1, 1.0f);

}  // namespace
