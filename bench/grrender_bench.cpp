// GrDeviceRenderModels over fake models yielding 10,000 render items across the
// sort groups, flushed to a null execute entry each iteration, against std::sort
// of the same items by the same keys per group plus memcpy of the same record
// bytes into a reserved buffer. allocs_per_call counts heap allocations in the
// timed loop (expected 0 in steady state).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "base/os/exe/mem.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/testlib/grrenderfake.h"

namespace {

// The item total is shared equally among the models, so 10,000 items make 100 per model.
constexpr uint32_t kModels = 100;

unsigned s_allocations = 0;
bool CountAllocation(size_t) {
  ++s_allocations;
  return false;
}

// Null except while the Scene constructor records one call. It must be null during timing, or each
// flush would copy and allocate.
std::vector<uint8_t>* s_capture = nullptr;
uint32_t NullExecute(uint32_t, uint32_t bytes, const void* buffer) {
  if (s_capture) {
    const auto* b = static_cast<const uint8_t*>(buffer);
    // Appends, so the bytes of several execute calls in one capture end up in order.
    s_capture->insert(s_capture->end(), b, b + bytes);
  }
  return DDI_OK;
}

// A 32-bit xorshift step that updates the caller's state in place. The state must start nonzero,
// because zero maps to zero for ever.
uint32_t NextRandom(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// The device and the models, made once.
struct Scene {
  HGrDevice device = nullptr;
  std::vector<CFakeRenderModel*> models;
  std::vector<HGrModel> handles;
  std::vector<uint8_t> recordBytes;  // one call's output

  // The division by kModels drops any remainder: 10,050 items would still give 100 per model,
  // while the throughput figures count the benchmark's argument.
  explicit Scene(uint32_t items) {
    DdiSetExecute(GR_INTERFACE_DIRECT3D9, &NullExecute);
    device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
    GrDeviceValidate(device);
    uint32_t s = 0x2468ACE1;
    const uint32_t perModel = items / kModels;
    for (uint32_t m = 0; m < kModels; ++m) {
      auto* model = new CFakeRenderModel(perModel);
      model->recordCalls = false;
      for (uint32_t i = 0; i < perModel; ++i) {
        uint32_t r = NextRandom(s);
        uint32_t sortOrder = 1 + r % 15;  // 1..15; order 16 needs its own call
        // Cuts the ids from separate bits of r. For r = 0x12345 the sort order is 1, the ids are
        // 53, 73 and 1, and the depth is 2.91. Ids stay at or below 128, which the 256-entry
        // tables in the std::sort version rely on.
        GrRenderItem& item = model->Add(sortOrder, 1 + (r >> 4) % 64, 1 + (r >> 10) % 128,
                                        1 + (r >> 17) % 32, float((r >> 8) % 10000) * 0.01f);
        // Bit 8 is also the lowest bit of the depth value, so the flag falls on items with an odd
        // number of hundredths.
        item.drawFlags = (r & 0x100) ? 0x2000 : 0;
      }
      models.push_back(model);
      handles.push_back(FakeModelHandle(model));
    }
    std::vector<uint8_t> capture;
    // The capture buffer is local, so the pointer must be cleared again before the constructor
    // returns. The flush sits inside this window so the queued records reach NullExecute while it
    // is set.
    s_capture = &capture;
    GrDeviceRenderModels(device, kModels, handles.data(), 0);
    GrDeviceFlush(device);
    s_capture = nullptr;
    recordBytes = capture;
  }
};

Scene& TheScene() {
  static Scene* scene = new Scene(10000);
  // This count must agree with the Arg values at the end, which the item rates are computed from.
  return *scene;
}

void BM_RenderModels(benchmark::State& state) {
  Scene& scene = TheScene();
  // Steady state: one call first, so the groups and queues have their size.
  GrDeviceRenderModels(scene.device, kModels, scene.handles.data(), 0);
  GrDeviceFlush(scene.device);
  // Reset after the warm-up call, so allocations that only grow the lists are left out.
  s_allocations = 0;
  MemSetFailHook(CountAllocation);
  uint64_t calls = 0;
  for (auto _ : state) {
    GrDeviceRenderModels(scene.device, kModels, scene.handles.data(), 0);
    GrDeviceFlush(scene.device);
    ++calls;
  }
  MemSetFailHook(nullptr);
  state.SetItemsProcessed(int64_t(calls) * state.range(0));
  state.SetBytesProcessed(int64_t(calls * scene.recordBytes.size()));
  state.counters["allocs_per_call"] = calls ? double(s_allocations) / double(calls) : 0.0;
}

// The same keys as the device's sort rules.
constexpr uint8_t kSortType[GR_SORTS] = {0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 2, 2};

// The last word between items with equal keys. std::sort does not keep the input order of equal
// items, so without this their order would be unspecified.
bool Tie(const GrRenderItem* x, const GrRenderItem* y) {
  if (x->modelId != y->modelId) return x->modelId < y->modelId;
  return x->submodel < y->submodel;
}
// Groups equal shaders together, then collages, then snapshots. It serves as the full rule for
// some groups and as the depth tie-break for others.
bool ByState(const GrRenderItem* x, const GrRenderItem* y) {
  if (x->shaderId != y->shaderId) return x->shaderId < y->shaderId;
  if (x->collageId != y->collageId) return x->collageId < y->collageId;
  if (x->snapshotId != y->snapshotId) return x->snapshotId < y->snapshotId;
  return Tie(x, y);
}

void BM_RenderModels_StdSort(benchmark::State& state) {
  Scene& scene = TheScene();
  std::vector<std::vector<GrRenderItem*>> groups(GR_SORTS);
  std::vector<float> nearShader(256), nearCollage(256);
  std::vector<uint8_t> out(scene.recordBytes.size());
  uint64_t calls = 0;
  for (auto _ : state) {
    for (auto& group : groups) group.clear();
    // Starting from infinity lets the first item of each id set the minimum. The reset belongs to
    // the timed work, since nearest depths are found anew on each pass.
    std::fill(nearShader.begin(), nearShader.end(), std::numeric_limits<float>::infinity());
    std::fill(nearCollage.begin(), nearCollage.end(), std::numeric_limits<float>::infinity());
    for (CFakeRenderModel* model : scene.models)
      for (GrRenderItem& item : model->items) {
        groups[item.sortOrder].push_back(&item);
        // The nearest depth is taken over all groups together, not per group, so the same table
        // serves each type 1 sort below.
        nearShader[item.shaderId] = std::min(nearShader[item.shaderId], item.depth);
        nearCollage[item.collageId] = std::min(nearCollage[item.collageId], item.depth);
      }
    // Group 0 is skipped because the scene's sort orders start at 1.
    for (uint32_t g = 1; g < GR_SORTS; ++g) {
      auto& items = groups[g];
      switch (kSortType[g]) {
        case 1:
          // Orders shaders by their nearest item and keeps each shader's items together. If shader
          // 7 has an item at 2.0 and shader 3 comes no nearer than 5.0, all of shader 7 goes
          // first. Equal distances fall back to the id, so two shaders never interleave.
          std::sort(items.begin(), items.end(), [&](const GrRenderItem* x, const GrRenderItem* y) {
            if (x->shaderId != y->shaderId) {
              float a = nearShader[x->shaderId], b = nearShader[y->shaderId];
              return a != b ? a < b : x->shaderId < y->shaderId;
            }
            if (x->collageId != y->collageId) {
              float a = nearCollage[x->collageId], b = nearCollage[y->collageId];
              return a != b ? a < b : x->collageId < y->collageId;
            }
            if (x->snapshotId != y->snapshotId) return x->snapshotId < y->snapshotId;
            return Tie(x, y);
          });
          break;
        case 2:
          // Far items come first, so depth 9 precedes depth 4. Only equal depths are ordered by
          // state.
          std::sort(items.begin(), items.end(), [](const GrRenderItem* x, const GrRenderItem* y) {
            return x->depth != y->depth ? x->depth > y->depth : ByState(x, y);
          });
          break;
        // Takes in types 0 and 3, which here means groups 12 to 14.
        default:
          std::sort(items.begin(), items.end(), ByState);
      }
    }
    // Stands in for writing the records. The bytes come from the captured call and do not depend
    // on the sorts above, so only the amount copied matters.
    memcpy(out.data(), scene.recordBytes.data(), scene.recordBytes.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(groups.data());
    ++calls;
  }
  state.SetItemsProcessed(int64_t(calls) * state.range(0));
  state.SetBytesProcessed(int64_t(calls * scene.recordBytes.size()));
}

BENCHMARK(BM_RenderModels)->Arg(10000);
BENCHMARK(BM_RenderModels_StdSort)->Arg(10000);

}  // namespace

