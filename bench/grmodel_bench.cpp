// Model render gathering and the combiner.
//
// BM_GatherModels/1000x4: GrModelsQueueRender of a run of 1000 models of 4
// submodels (seeded bounds, half of the models behind the camera), as
// GrDeviceRenderModels gathers, then GrModelsReleaseRenderList; against BM_GatherModels_Loop/1000x4, a std::vector
// walk of the same bounds through the same five plane tests into 17
// std::vectors. Items per second count submodels; allocs_per_call counts heap
// allocations in the timed loop (expected 0 in steady state).
//
// BM_CombinerUpdate/64groups: GrCombinerUpdate of a model whose 64 groups blend
// 1 to 4 world slots, with its group spheres and submodel bound; against BM_CombinerUpdate_Direct/64groups,
// the average of each group's slots computed directly from their list.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "base/os/exe/mem.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"

namespace {

constexpr uint32_t kModels = 1000;
constexpr uint32_t kSubmodels = 4;
constexpr uint32_t kGroups = 64;
constexpr uint32_t kSlots = 32;

unsigned s_allocations = 0;
// Returning false keeps the hook to counting. It asks for no failure, so the timed code runs its
// normal path.
bool CountAllocation(size_t) {
  ++s_allocations;
  return false;
}

// Reports success without reading the buffer, so the setup calls need no real driver behind them.
uint32_t NullExecute(uint32_t, uint32_t, const void*) { return DDI_OK; }

// Holds what the benchmarks share. The constructor runs in a strict order: device, camera
// transforms, material, models, then one gather whose results supply the bounds and planes for the
// plain loop.
struct Scene {
  HGrDevice device = nullptr;
  uint32_t deviceId = 0;
  HGrTexture texture = nullptr;
  HGrMaterial material = nullptr;
  std::vector<HGrModel> models;
  std::vector<CGrBound> bounds;  // every submodel's world bound, for the anchor
  // GrSnapshotGetCullInfo points this at its own planes. Scene neither copies nor frees them.
  const MathPlane* planes = nullptr;
  float far = 0;

  Scene() {
    // The execute entry is installed before the device is created, so nothing the device sends can
    // miss it.
    DdiSetExecute(GR_INTERFACE_DIRECT3D9, &NullExecute);
    device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
    GrDeviceValidate(device);
    // The device must be current before its id is read on the next line, and that id is what the
    // queue and release calls take.
    GrDeviceSetCurrent(device);
    deviceId = GrDeviceGetCurrentId();
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 1000.0f, 1.0f, GR_PERSPECTIVE_VERTICAL);
    // The eye is at y = -50 looking towards the origin, so larger y is further in front of the
    // camera and y below -50 is behind it.
    GrTransformLookAt(GR_TRANSFORM_VIEW, {0, -50, 0}, {0, 0, 0}, {0, 0, 1});
    texture = GrTextureCreateBlank(0, {4, 4}, 0, 0);
    const uint32_t op = GR_TEXOP_LOAD, texFlags = 0;
    const int32_t texArray = 0, texTransform = -1;
    // One material serves every submodel of every model here, and Blend borrows it later, so the
    // scene keeps this handle open.
    material = GrMaterialCreate(1, &texture, &op, &texFlags, &texArray, &texTransform, 0, 2);
    // The fixed seed gives the same bounds on each run with a given standard library, so timings
    // can be compared.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> spread(-200.0f, 200.0f), depth(10.0f, 800.0f);
    for (uint32_t m = 0; m < kModels; ++m) {
      // Half the models in front of the camera, half behind it.
      const float side = (m & 1) ? 1.0f : -1.0f;
      HandleRec* geometry[kSubmodels];
      HandleRec* materials[kSubmodels];
      for (uint32_t s = 0; s < kSubmodels; ++s) {
        // Each submodel is a 2 x 2 quad facing the camera, centred at x and z within -100 to 100.
        // With depth 30, an odd model lands at y = -20 and an even one at y = -80.
        const float x = spread(rng) * 0.5f, y = -50 + side * depth(rng), z = spread(rng) * 0.5f;
        const float v[4][3] = {{x - 1, y, z - 1}, {x + 1, y, z - 1}, {x + 1, y, z + 1}, {x - 1, y, z + 1}};
        const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        geometry[s] = GrGeosetCreate(4, GR_FVF_POSITION, v, 6, idx, 0);
        materials[s] = material;
      }
      HGrModel model = GrModelCreate(kSubmodels, geometry, materials, nullptr, nullptr);
      // The local geoset handles are closed once the model has been made from them. After this the
      // geometry is reached only through the model.
      for (HandleRec* g : geometry) HandleClose(g);
      GrMatrix identity;
      GrMatrixIdentity(&identity);
      // The world transform must be on top of its stack first, because GrModelSetWorldTransform is
      // given only a slot number and no matrix. Identity leaves the quad positions above as world
      // positions.
      GrTransformSetTop(GR_TRANSFORM_WORLD, identity);
      GrModelSetWorldTransform(model, 0);
      GrModelCaptureTransforms(model);
      models.push_back(model);
    }
    // The bounds as the combiner leaves them, and the frustum.
    GrSortGroups groups;
    float totals[32] = {};
    for (HGrModel h : models) {
      CGrModel* model = GrModelFromHandle(h);
      // The gather has to come before the copy below, since it is what brings each submodel's
      // bounds up to date.
      GrModelQueueRender(deviceId, model, totals, ~0u, 0, groups);
      for (const GrSubmodel& sub : model->m_submodel) bounds.push_back(sub.bounds);
    }
    // Empties the render list filled by the loop above, so the first timed gather does not start
    // on top of these items.
    GrModelsReleaseRenderList(deviceId);
    uint32_t id, occluders;
    const MathPlane* occ;
    // All models were captured under the same view and projection, so the first model's frustum
    // stands for the rest.
    GrSnapshotGetCullInfo(GrModelFromHandle(models[0])->m_frustum, &id, &planes, &far, &occluders,
                          &occ);
  }
};

Scene& TheScene() {
  // Built on first use and never deleted, so the device and models last for the whole process and
  // no teardown runs at exit.
  static Scene* scene = new Scene;
  return *scene;
}

void BM_GatherModels(benchmark::State& state) {
  Scene& scene = TheScene();
  GrSortGroups groups;
  float totals[32] = {};
  std::vector<CGrModelBase*> models;
  // Handles are resolved before timing starts, so the loop measures gathering and not handle
  // lookup.
  for (HGrModel h : scene.models) models.push_back(GrModelFromHandle(h));
  auto once = [&] {
    // Each pass starts from empty groups. Without this the counts would grow from pass to pass and
    // "gathered" would no longer describe a single call.
    for (TArray<GrRenderItem*>& group : groups) group.Clear();
    // One run, as the render call gathers.
    GrModelsQueueRender(scene.deviceId, uint32_t(models.size()), models.data(), totals, ~0u, 0,
                        groups);
    // The groups still hold item pointers after the release. They are only counted from here on,
    // never followed, and the next pass clears them.
    GrModelsReleaseRenderList(scene.deviceId);
  };
  once();  // steady state: the lists have their size
  s_allocations = 0;
  // The hook goes in after the warm-up call and comes out before the counters are written, so
  // neither adds to the count.
  MemSetFailHook(CountAllocation);
  uint64_t calls = 0;
  for (auto _ : state) {
    once();
    ++calls;
  }
  MemSetFailHook(nullptr);
  state.SetItemsProcessed(int64_t(calls) * kModels * kSubmodels);
  state.counters["allocs_per_call"] = calls ? double(s_allocations) / double(calls) : 0.0;
  uint32_t gathered = 0;
  for (const TArray<GrRenderItem*>& group : groups) gathered += group.Count();
  state.counters["gathered"] = double(gathered);
}
BENCHMARK(BM_GatherModels)->Name("BM_GatherModels/1000x4");

void BM_GatherModels_Loop(benchmark::State& state) {
  Scene& scene = TheScene();
  // One list per sort group, to match the clearing cost of the real gather, though only list 2
  // receives entries.
  std::vector<std::vector<const CGrBound*>> lists(GR_SORTS);
  uint64_t calls = 0;
  for (auto _ : state) {
    for (auto& list : lists) list.clear();
    for (const CGrBound& b : scene.bounds) {
      bool visible = true;
      // Stops at the first plane that rejects the sphere, so a bound behind the camera may cost
      // fewer than five tests.
      for (uint32_t p = 0; p < 5 && visible; ++p) {
        const MathPlane& plane = scene.planes[p];
        const float d = plane.nx * b.m_centre.x + plane.ny * b.m_centre.y +
                        plane.nz * b.m_centre.z + plane.distance;
        // Positive distance is the outer side of a plane. A sphere of radius 1.5 whose centre is
        // 1.2 outside still passes, and one 2.0 outside is dropped.
        visible = d <= b.m_sphereRadius;
      }
      if (visible) lists[2].push_back(&b);
    }
    benchmark::DoNotOptimize(lists[2].data());
    ++calls;
  }
  state.SetItemsProcessed(int64_t(calls) * int64_t(scene.bounds.size()));
  state.counters["gathered"] = double(lists[2].size());
}
BENCHMARK(BM_GatherModels_Loop)->Name("BM_GatherModels_Loop/1000x4");

// A model of one geoset whose 64 groups blend 1 to 4 of 32 slots.
struct Blend {
  HGrModel model = nullptr;
  // The slot list of each group, kept so the direct form can average the same slots the combiner
  // blends.
  std::vector<std::vector<uint32_t>> groups;
  // Indexed by slot number, holding the same matrices that are set on the model.
  std::vector<GrMatrix> world;

  Blend() {
    // The scene comes first because the geoset and model below need its current device and its
    // material.
    Scene& scene = TheScene();
    std::mt19937 rng(99);
    // The member order must match the vertex format passed below: position, then the group number.
    struct V {
      float x, y, z;
      uint32_t group;
    };
    std::vector<V> v;
    std::vector<uint32_t> counts, indices;
    for (uint32_t g = 0; g < kGroups; ++g) {
      v.push_back({float(g), 0, 0, g});
      std::vector<uint32_t> pool(kSlots);
      for (uint32_t i = 0; i < kSlots; ++i) pool[i] = i;
      // Taking the first n entries of a shuffled pool gives n different slots, so no slot counts
      // twice in a group's average.
      std::shuffle(pool.begin(), pool.end(), rng);
      const uint32_t n = 1 + rng() % 4;
      groups.emplace_back(pool.begin(), pool.begin() + n);
      // The lists are stored end to end and split by count. Counts of 2 and 3 mean entries 0 to 1
      // belong to group 0 and entries 2 to 4 to group 1.
      counts.push_back(n);
      indices.insert(indices.end(), pool.begin(), pool.begin() + n);
    }
    std::vector<uint16_t> idx(kGroups * 3);
    // Gives 0, 0, 0, 1, 1, 1 and so on: one zero-area triangle per group, enough to refer to each
    // group's single vertex.
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = uint16_t(i / 3);
    HandleRec* geoset = GrGeosetCreateGrouped(kGroups, GR_FVF_POSITION | GR_FVF_GROUP, v.data(),
                                              uint32_t(idx.size()), idx.data(), kGroups,
                                              counts.data(), uint32_t(indices.size()),
                                              indices.data(), 0);
    HandleRec* material = scene.material;
    model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    // The model decides how many slots exist. The direct form indexes world by the slot numbers in
    // groups, so this count has to cover the highest one used.
    const uint32_t slots = GrModelFromHandle(model)->m_combiner.m_worldToCombined.Count();
    world.resize(slots);
    for (GrMatrix& m : world) {
      float rows[3][4];
      for (auto& row : rows)
        for (float& f : row) f = value(rng);
      GrMatrixFromRows(&m, rows[0], rows[1], rows[2]);
    }
    for (uint32_t s = 0; s < slots; ++s) {
      // Each matrix must be on top before its slot is written, as in Scene.
      GrTransformSetTop(GR_TRANSFORM_WORLD, world[s]);
      GrModelSetWorldTransform(model, s);
    }
  }
};

Blend& TheBlend() {
  static Blend* blend = new Blend;
  return *blend;
}

void BM_CombinerUpdate(benchmark::State& state) {
  Blend& blend = TheBlend();
  CGrModel* model = GrModelFromHandle(blend.model);
  GrCombiner& combiner = model->m_combiner;
  uint64_t calls = 0;
  for (auto _ : state) {
    // As after a slot write; the update also refreshes the 64 group spheres and
    // the submodel bound, which the direct form does not.
    combiner.m_combinedDirty = 1;
    GrCombinerUpdate(&combiner, model->m_submodel.Count(), model->m_submodel.Data(), 0);
    benchmark::DoNotOptimize(combiner.m_combined.Data());
    ++calls;
  }
  state.SetItemsProcessed(int64_t(calls) * kGroups);
}
BENCHMARK(BM_CombinerUpdate)->Name("BM_CombinerUpdate/64groups");

void BM_CombinerUpdate_Direct(benchmark::State& state) {
  Blend& blend = TheBlend();
  std::vector<GrMatrix> out(kGroups);
  // Indexed by the number of slots in a group, 1 to 4. Entry 0 is only a filler, as no group is
  // empty.
  static constexpr float scale[5] = {0, 1, 0.5f, 0.33333334f, 0.25f};
  uint64_t calls = 0;
  for (auto _ : state) {
    for (uint32_t g = 0; g < kGroups; ++g) {
      const std::vector<uint32_t>& list = blend.groups[g];
      GrMatrix& dest = out[g];
      // A single slot is copied whole, flags included, with no arithmetic.
      if (list.size() == 1) {
        dest = blend.world[list[0]];
        continue;
      }
      // A blended matrix carries the flags of all its slots joined together.
      uint32_t flags = 0;
      for (uint32_t s : list) flags |= blend.world[s].flags;
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
          // Sums first and scales once. Three slots holding 1, 2 and 3 give 6 x 0.33333334, or
          // about 2.
          float sum = blend.world[list[0]].m[r][c];
          for (size_t k = 1; k < list.size(); ++k) sum += blend.world[list[k]].m[r][c];
          dest.m[r][c] = sum * scale[list.size()];
        }
      dest.flags = flags;
    }
    benchmark::DoNotOptimize(out.data());
    ++calls;
  }
  state.SetItemsProcessed(int64_t(calls) * kGroups);
}
BENCHMARK(BM_CombinerUpdate_Direct)->Name("BM_CombinerUpdate_Direct/64groups");

}  // namespace
