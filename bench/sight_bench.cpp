// Line of sight on a 6144-unit map of N prism props (N = 1000 and 10000, seeded
// positions, headings and scales), 10,000 fixed segments of 50 to 500 units:
// - BM_SightQuery/props-N: SightQuerySegment with radius 0, against
//   BM_SightQuery_bullet/props-N, Bullet's rayTest with the closest-hit
//   callback;
// - BM_SightSweep/props-N: radius 20, against BM_SightSweep_bullet/props-N,
//   Bullet's convexSweepTest of a sphere of radius 20.
// Bullet holds one convex hull shape per placement over the same hull points
// taken to world space (its transforms carry no scale), margins 0, in a
// collision world with a dynamic AABB tree broadphase built once outside the
// timed loop. Both sides report segments per second; the Bullet side also
// reports "agree", the share of segments where both give the same hit or miss.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/rtl/array.h"
#include "engine/map/services/msbytes.h"
#include "engine/map/sight/sight.h"
#include "engine/map/sight/sightbuild.h"
#include "engine/model/mdlplace.h"

namespace {

// Times yes/no segment queries against one random prism scene held in two forms, a Sight and a
// Bullet collision world. main registers each of the four benchmarks at both prop counts, and they
// funnel into RunOurs or RunBullet. Both get their Scene from GetScene, which builds it on first
// use and keeps it, so a pair runs on identical placements and segments and setup stays out of the
// timed loops. The radius travels down to each query, where zero or less makes the Bullet side
// cast a ray instead of sweeping a sphere.
constexpr float kMap[4] = {0, 0, 6144, 6144};
constexpr int kSegments = 10000;
constexpr float kSweepRadius = 20;

// The prism: y >= -10, 0.8x + 0.6y <= 8, -0.8x + 0.6y <= 8, -20 <= z <= 20.
const MdlCollisionPlane kPrism[5] = {{{0, -1, 0}, -10}, {{0.8f, 0.6f, 0}, -8},
                                     {{-0.8f, 0.6f, 0}, -8}, {{0, 0, 1}, -20}, {{0, 0, -1}, -20}};
// The corners where the kPrism planes meet, so the two tables must change together. At y = -10 the
// slanted planes give 0.8x = 8 + 6, so x = 17.5; at x = 0 they give y = 8 / 0.6 = 13.33.
const float kPrismPoints[6][3] = {{-17.5f, -10, -20}, {17.5f, -10, -20}, {0, 40 / 3.0f, -20},
                                  {-17.5f, -10, 20},  {17.5f, -10, 20},  {0, 40 / 3.0f, 20}};

// Ignores the model name, so each placement gets the same single solid. The plane count pushed
// here must equal the number of kPrism entries.
bool PrismProvider(void*, const wchar*, SightModelSolids* s) {
  s->flags.Push(8);
  s->planeCounts.Push(5);
  for (const MdlCollisionPlane& p : kPrism) s->planes.Push(p);
  return true;
}

struct Segment {
  float p0[3], p1[3];
};

// Member order matters: the world keeps raw pointers to config, dispatcher and broadphase, so it
// is declared after them and destroyed before them.
struct Scene {
  std::vector<SightBuildPlacement> placements;
  std::vector<Segment> segments;
  Sight* sight = nullptr;
  // Bullet's world.
  btDefaultCollisionConfiguration config;
  std::unique_ptr<btCollisionDispatcher> dispatcher;
  btDbvtBroadphase broadphase;
  std::unique_ptr<btCollisionWorld> world;
  std::vector<std::unique_ptr<btConvexHullShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;

  // The seed includes props, so a given size repeats its scene from run to run while the two sizes
  // draw different sequences.
  explicit Scene(int props) {
    std::mt19937 rng(20260515u + unsigned(props));
    std::uniform_real_distribution<float> pos(50, 6094), angle(0, 6.2831853f), scale(1, 3);
    for (int i = 0; i < props; ++i) {
      const float a = angle(rng);
      // Braced initialisers are evaluated left to right, which fixes the order of the random
      // draws: x, y, then scale.
      placements.push_back({u"prism",
                            {pos(rng), pos(rng), 0},
                            {std::cos(a), std::sin(a), 0},
                            {0, 0, 1},
                            scale(rng),
                            SIGHT_NO_KEY,
                            0});
    }
    std::uniform_real_distribution<float> len(50, 500), zs(-50, 50);
    for (int i = 0; i < kSegments; ++i) {
      Segment s;
      const float a = angle(rng), l = len(rng);
      s.p0[0] = pos(rng);
      s.p0[1] = pos(rng);
      s.p0[2] = zs(rng);
      // The length l is measured in the xy plane only. Both z values are drawn separately, so a
      // 500-unit segment can be up to about 510 long in space, and p1 may fall outside the map.
      s.p1[0] = s.p0[0] + l * std::cos(a);
      s.p1[1] = s.p0[1] + l * std::sin(a);
      s.p1[2] = zs(rng);
      segments.push_back(s);
    }
    // The placements reach the Sight through its data format: SightBloatWith turns this small
    // header and the placements into chunk bytes, which SightImport then reads.
    TArray<uint8_t> stripped, chunk;
    MsAppendU32(&stripped, SIGHT_SIGNATURE);
    MsAppendU32(&stripped, SIGHT_VERSION);
    MsAppendU8(&stripped, 255);
    SightBloatWith(kMap, placements.data(), unsigned(placements.size()), PrismProvider, nullptr,
                   stripped.Data(), stripped.Count(), &chunk);
    sight = SightImport(kMap, kMap, chunk.Data(), chunk.Count());

    dispatcher = std::make_unique<btCollisionDispatcher>(&config);
    world = std::make_unique<btCollisionWorld>(dispatcher.get(), &broadphase, &config);
    for (const SightBuildPlacement& p : placements) {
      float rows[3][4];
      ModelBuildPlacementMatrix(p.position, p.forward, p.up, p.scale, rows[0], rows[1], rows[2]);
      auto shape = std::make_unique<btConvexHullShape>();
      for (const float* v : kPrismPoints) {
        btVector3 w;
        for (int r = 0; r < 3; ++r)
          w[r] = rows[r][0] * v[0] + rows[r][1] * v[1] + rows[r][2] * v[2] + rows[r][3];
        // Passing false puts off the bounds update, which then runs once after all six points
        // instead of after each.
        shape->addPoint(w, false);
      }
      shape->recalcLocalAabb();
      shape->setMargin(0);
      // A new collision object has an identity transform, which is what points already in world
      // space need.
      auto object = std::make_unique<btCollisionObject>();
      object->setCollisionShape(shape.get());
      world->addCollisionObject(object.get());
      // The object holds only a raw pointer to its shape. Moving the unique_ptr leaves the shape
      // at the same address, so that pointer stays valid.
      shapes.push_back(std::move(shape));
      objects.push_back(std::move(object));
    }
    world->updateAabbs();
  }
  // Objects must leave the world first: members are destroyed in reverse order, so objects and
  // shapes are gone before the world's own destructor runs.
  ~Scene() {
    for (auto& object : objects) world->removeCollisionObject(object.get());
    SightDestroy(sight);
  }

  // The fraction is required by the call but dropped, since only hit or miss is compared.
  bool Ours(const Segment& s, float radius) {
    float fraction;
    return SightQuerySegment(sight, s.p0, s.p1, 0, &fraction, radius);
  }
  // The radius only chooses between ray and sweep; the swept size comes from the sphere, so the
  // caller must build it with the same radius.
  bool Bullet(const Segment& s, float radius, btSphereShape* sphere) {
    const btVector3 a(s.p0[0], s.p0[1], s.p0[2]), b(s.p1[0], s.p1[1], s.p1[2]);
    if (radius <= 0) {
      btCollisionWorld::ClosestRayResultCallback hit(a, b);
      world->rayTest(a, b, hit);
      return hit.hasHit();
    }
    btCollisionWorld::ClosestConvexResultCallback hit(a, b);
    btTransform from, to;
    // A default btTransform is uninitialised and setOrigin sets only the translation, so the
    // rotation has to be set to identity first.
    from.setIdentity();
    to.setIdentity();
    from.setOrigin(a);
    to.setOrigin(b);
    world->convexSweepTest(sphere, from, to, hit);
    return hit.hasHit();
  }
};

// Only 1000 selects the small slot. Any other count shares the large one, where the first count
// asked for decides the scene, so a third size needs its own slot.
Scene& GetScene(int props) {
  static std::unique_ptr<Scene> small, large;
  std::unique_ptr<Scene>& scene = props == 1000 ? small : large;
  if (!scene) scene = std::make_unique<Scene>(props);
  return *scene;
}

void RunOurs(benchmark::State& state, int props, float radius) {
  Scene& scene = GetScene(props);
  for (auto _ : state) {
    int hits = 0;
    for (const Segment& s : scene.segments) hits += scene.Ours(s, radius);
    // Consuming the sum keeps the compiler from dropping the queries.
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSegments);
}

void RunBullet(benchmark::State& state, int props, float radius) {
  Scene& scene = GetScene(props);
  // The radius of 1 is a filler for the ray case, where Bullet never touches the sphere.
  btSphereShape sphere(radius > 0 ? radius : 1);
  for (auto _ : state) {
    int hits = 0;
    for (const Segment& s : scene.segments) hits += scene.Bullet(s, radius, &sphere);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSegments);
  // Runs after the timed loop, so querying both sides here costs the measurement nothing. With
  // 9,990 equal answers the counter reads 0.999.
  int agree = 0;
  for (const Segment& s : scene.segments) agree += scene.Ours(s, radius) == scene.Bullet(s, radius, &sphere);
  state.counters["agree"] = double(agree) / kSegments;
}

void BM_SightQuery(benchmark::State& state, int props) { RunOurs(state, props, 0); }
void BM_SightQuery_bullet(benchmark::State& state, int props) { RunBullet(state, props, 0); }
void BM_SightSweep(benchmark::State& state, int props) { RunOurs(state, props, kSweepRadius); }
void BM_SightSweep_bullet(benchmark::State& state, int props) {
  RunBullet(state, props, kSweepRadius);
}

}  // namespace

int main(int argc, char** argv) {
  using Run = void (*)(benchmark::State&, int);
  const std::pair<const char*, Run> runs[] = {{"BM_SightQuery", BM_SightQuery},
                                              {"BM_SightQuery_bullet", BM_SightQuery_bullet},
                                              {"BM_SightSweep", BM_SightSweep},
                                              {"BM_SightSweep_bullet", BM_SightSweep_bullet}};
  for (const auto& [name, run] : runs)
    for (int props : {1000, 10000})
      benchmark::RegisterBenchmark((std::string(name) + "/props-" + std::to_string(props)).c_str(),
                                   run, props)
          ->Unit(benchmark::kMillisecond);
  // Registration has to come before RunSpecifiedBenchmarks, which runs what is registered by then
  // and matches the command line filter.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
