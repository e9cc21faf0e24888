// Particle clouds: one 16 ms step and a sorted quad fill of a cloud of about
// 2000 live particles (a sphere emitter, gravity and drag).
//
// BM_CloudUpdateFill/2000: GrCloudUpdate then the cloud's fill with the
// back-to-front render flag. Against BM_CloudUpdateFill_Textbook/2000: the same
// emission rate and integration over a std::vector of particles, std::sort by
// view depth and camera-facing quads written into std::vectors. Items per
// second count live particles per step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "base/rtl/random.h"
#include "engine/gr/grcloud.h"
#include "engine/gr/grtransform.h"

namespace {

// Measures stepping and drawing a steady particle cloud, once through the engine and once with
// plain vectors. Both benchmarks warm up until births and deaths balance, then in each iteration
// advance the cloud, size the buffers to the live count and write sorted quads. Since that count
// varies, items are summed per iteration instead of being derived from a fixed size.
constexpr float kStep = 0.016f;
// One birth per 0.00055 s is about 1818 a second, and a mean life of 1.1 s keeps about 2000 alive.
constexpr float kPeriod = 0.00055f;  // about 2000 alive over a 1.0 to 1.2 s life
constexpr float kLifeMin = 1.0f, kLifeMax = 1.2f;
constexpr float kDrag = 0.1f;
constexpr Vec3 kGravity = {0, 0, -9.8f};

GrMatrix Identity() {
  GrMatrix m;
  GrMatrixIdentity(&m);
  return m;
}

void BM_CloudUpdateFill(benchmark::State& state) {
  RandomCrtSeed(1);
  HGrCloud handle = GrCloudCreate(0, 1, {0, 0, 0}, kGravity, kDrag, kLifeMin, kLifeMax, 0, nullptr,
                                  GR_CLOUD_QUAD_GEOMETRY);
  GrCloudAddEmitter(handle, GR_CLOUD_EMITTER_SPHERE, kPeriod, {0, 1}, {0, 0, 5}, {0, 0}, {0, 0},
                    {0, 2}, {1, 1});
  CGrCloud* cloud = GrCloudFromHandle(handle);
  const uint32_t active = 1;
  // 100 steps cover 1.6 s, longer than the longest life of 1.2 s, so the population has levelled
  // off before timing starts.
  for (int i = 0; i < 100; ++i) GrCloudUpdate(handle, kStep, nullptr, 1, &active);
  std::vector<CloudVertex> vertices;
  std::vector<uint16_t> indices;
  const GrMatrix m = Identity();
  GrMatrix view = Identity();
  // These four writes swap the y and z axes of the identity: the point (1, 2, 3) becomes (1, 3,
  // 2). The two diagonal ones must be cleared, or y and z would be mixed.
  view.m[2][1] = 1;  // depth along y
  view.m[1][1] = 0;
  view.m[1][2] = 1;
  view.m[2][2] = 0;
  view.flags = GR_MATRIX_ROTATION;
  uint64_t particles = 0;
  for (auto _ : state) {
    GrCloudUpdate(handle, kStep, nullptr, 1, &active);
    // The update changes the population, so the counts are read again after it and before the
    // buffers are filled.
    const uint32_t vertexCount = cloud->GetVertexCount();
    const uint32_t indexCount = cloud->GetIndexCount();
    vertices.resize(vertexCount);
    indices.resize(indexCount);
    uint32_t transformed = 0;
    cloud->OutputVertices(vertexCount, vertices.data(), CloudVertex::Fvf, indexCount,
                          indices.data(), &m, view, &transformed, GR_DYN_RENDER_SORT_MASK);
    benchmark::DoNotOptimize(vertices.data());
    particles += cloud->Particles().Count();
  }
  state.SetItemsProcessed(int64_t(particles));
  // Read before the handle is closed, because cloud is a plain pointer obtained from it.
  state.counters["particles"] = double(cloud->Particles().Count());
  HandleClose(handle);
}
BENCHMARK(BM_CloudUpdateFill)->Name("BM_CloudUpdateFill/2000");

struct Particle {
  float p[3], v[3], a[3];
  float age, life;
};

void BM_CloudUpdateFill_Textbook(benchmark::State& state) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> unit(-1, 1);
  std::uniform_real_distribution<float> life(kLifeMin, kLifeMax);
  std::vector<Particle> ps;
  ps.reserve(4096);
  float timer = 0;
  auto step = [&](float h) {
    // Removal moves the last particle into the gap. Walking backwards means that particle has
    // already been stepped, so it is neither skipped nor aged twice.
    for (size_t i = ps.size(); i-- > 0;) {
      Particle& q = ps[i];
      q.age += h;
      if (q.age > q.life) {
        q = ps.back();
        ps.pop_back();
        continue;
      }
      for (int k = 0; k < 3; ++k) {
        // The position advances with the mean of the old and new velocity. For v = 5 and a = -9.8,
        // dv is 0.016 * (-9.8 - 0.5) = -0.1648 and the move is about 0.0787.
        const float dv = h * (q.a[k] - kDrag * q.v[k]);
        q.p[k] += h * (q.v[k] + dv / 2);
        q.v[k] += dv;
      }
    }
    timer += h;
    // The remainder carries over to the next step. The first 0.016 s holds 29 births and leaves
    // about 0.00005 s.
    while (timer >= kPeriod) {
      timer -= kPeriod;
      Particle q{};
      float x, y, z;
      // Points of the cube outside the unit sphere are drawn again, which spreads births evenly
      // through the ball.
      do {
        x = unit(rng);
        y = unit(rng);
        z = unit(rng);
      } while (x * x + y * y + z * z > 1);
      q.p[0] = x;
      q.p[1] = y;
      q.p[2] = z;
      q.v[0] = unit(rng);
      q.v[1] = unit(rng);
      q.v[2] = 5 + unit(rng);
      q.a[0] = kGravity.x;
      q.a[1] = kGravity.y;
      q.a[2] = kGravity.z;
      q.life = life(rng);
      ps.push_back(q);
      // The new particle lives for the rest of the step.
      Particle& n = ps.back();
      // What is left in timer is the time from this birth to the end of the step, about 0.01545 s
      // for the first one. Without it, all births of a step would start in one clump.
      n.age = timer;
      for (int k = 0; k < 3; ++k) n.p[k] += timer * n.v[k];
    }
  };
  for (int i = 0; i < 100; ++i) step(kStep);
  std::vector<CloudVertex> vertices;
  std::vector<uint16_t> indices;
  uint64_t particles = 0;
  for (auto _ : state) {
    step(kStep);
    // Larger y counts as farther away, so the farthest quads are written first. The particles
    // themselves are reordered, which the step tolerates because it treats each one independently.
    std::sort(ps.begin(), ps.end(),
              [](const Particle& a, const Particle& b) { return a.p[1] > b.p[1]; });
    vertices.resize(ps.size() * 4);
    indices.resize(ps.size() * 6);
    const float h = 0.5f;
    const float corners[4][3] = {{-h, 0, h}, {h, 0, h}, {h, 0, -h}, {-h, 0, -h}};
    static constexpr float kUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (size_t q = 0; q < ps.size(); ++q) {
      for (int k = 0; k < 4; ++k) {
        CloudVertex& v = vertices[4 * q + size_t(k)];
        v.position = {ps[q].p[0] + corners[k][0], ps[q].p[1] + corners[k][1],
                      ps[q].p[2] + corners[k][2]};
        v.color = 0xFFFFFFFFu;
        v.u = kUv[k][0];
        v.v = kUv[k][1];
      }
      // 16-bit indices can address 16384 quads, far above the 2000 or so expected here. The two
      // triangles share the edge between corners 1 and 3.
      const uint16_t b = uint16_t(4 * q);
      const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 3),
                                uint16_t(b + 3), uint16_t(b + 1), uint16_t(b + 2)};
      std::copy(quad, quad + 6, indices.begin() + ptrdiff_t(6 * q));
    }
    benchmark::DoNotOptimize(vertices.data());
    particles += ps.size();
  }
  state.SetItemsProcessed(int64_t(particles));
  state.counters["particles"] = double(ps.size());
}
BENCHMARK(BM_CloudUpdateFill_Textbook)->Name("BM_CloudUpdateFill_Textbook/2000");

}  // namespace
