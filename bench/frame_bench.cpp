// Drawing the frame tree: FrCacheDraw replaying the cached command list of a
// steady tree of 100 windows of 50 frames with two models each, against one
// GrDeviceRenderModels call with the same 10,000 models in the same order, the
// least the device can be asked. Both end each iteration with
// GrDeviceEndFrame onto a null execute entry. allocs_per_draw counts heap
// allocations of the draw call (expected 0: a steady frame is a pure replay).
#include <benchmark/benchmark.h>

#include <vector>

#include "base/os/exe/mem.h"
#include "base/rtl/handle.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"

namespace {

constexpr uint32_t kWindows = 100;
constexpr uint32_t kFramesPerWindow = 50;

unsigned s_allocations = 0;
bool CountAllocation(size_t) {
  ++s_allocations;
  return false;
}

uint32_t NullExecute(uint32_t, uint32_t, const void*) { return DDI_OK; }

HandleRec* s_material = nullptr;

// Two models per frame: its background (layer 0) and one client layer (4).
uintptr_t PaintProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId != FRAME_MSG_PAINT) return FrameDefProc(hdr, param, reply);
  auto* paint = static_cast<FrameMsgPaint*>(param);
  IFrame* frame = FrameLookup(hdr->frameId);
  for (uint32_t layer : {0u, 4u}) {
    if (!(paint->invalid & 1u << layer)) continue;
    HGrModel model = FrModelCreateRect({1, 1, 8, 8}, {0, 0}, {1, 1}, s_material);
    FrContentAddModels(frame, 1, &model, layer, true);
  }
  return 0;
}

struct Tree {
  HGrDevice device = nullptr;
  std::vector<HGrModel> models;  // the command list's models, in order

  Tree() {
    DdiSetExecute(GR_INTERFACE_DIRECT3D9, &NullExecute);
    device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
    GrDeviceValidate(device);
    const uint32_t color = 0xFF808080;
    s_material = GrBuildSolidMaterial(&color);
    FrameSetScreenSize(1024, 768);
    FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
    const uint32_t place = FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM;
    for (uint32_t w = 0; w < kWindows; ++w) {
      FrameId window = FrameCreate(0, 0, 0, PaintProc, 0, nullptr);
      FrameSetRectFlags(window, {float(w % 10) * 100, float(w / 10) * 70}, {96, 64}, place);
      for (uint32_t f = 1; f < kFramesPerWindow; ++f) {
        FrameId child = FrameCreate(window, 0, 0, PaintProc, 0, nullptr);
        FrameSetRectFlags(child, {float(f % 7) * 12, float(f / 7) * 8}, {10, 6}, place);
      }
    }
    FrRectLayoutPass();
    FrContentUpdate(0);
    Draw();
    uint32_t count = 0;
    const HandleRec* const* listed = FrCacheGetModelsForTest(&count);
    for (uint32_t i = 0; i < count; ++i) models.push_back(const_cast<HGrModel>(listed[i]));
  }
  // Allocations are counted in the draw only: the device's frame statistics
  // allocate snapshots in GrDeviceEndFrame while their one-second history
  // grows with the frame rate.
  void Draw() {
    MemSetFailHook(CountAllocation);
    FrCacheDraw(0.016f);
    MemSetFailHook(nullptr);
    GrDeviceEndFrame(device);
  }
};

Tree& TheTree() {
  static Tree* tree = new Tree;
  return *tree;
}

void BM_FrameDraw(benchmark::State& state) {
  Tree& tree = TheTree();
  tree.Draw();
  FrCacheStats before = FrCacheGetStatsForTest();
  s_allocations = 0;
  uint64_t draws = 0;
  for (auto _ : state) {
    tree.Draw();
    ++draws;
  }
  FrCacheStats after = FrCacheGetStatsForTest();
  state.SetItemsProcessed(int64_t(draws) * state.range(0));
  state.counters["fps"] = benchmark::Counter(double(draws), benchmark::Counter::kIsRate);
  state.counters["allocs_per_draw"] = draws ? double(s_allocations) / double(draws) : 0.0;
  state.counters["models"] = double(tree.models.size());
  state.counters["rebuilds"] =
      double(after.orderBuilds - before.orderBuilds + after.listBuilds - before.listBuilds);
}

void BM_FrameDraw_Flat(benchmark::State& state) {
  Tree& tree = TheTree();
  s_allocations = 0;
  uint64_t draws = 0;
  for (auto _ : state) {
    MemSetFailHook(CountAllocation);
    GrDeviceRenderModels(tree.device, uint32_t(tree.models.size()), tree.models.data(), 0);
    MemSetFailHook(nullptr);
    GrDeviceEndFrame(tree.device);
    ++draws;
  }
  state.SetItemsProcessed(int64_t(draws) * state.range(0));
  state.counters["fps"] = benchmark::Counter(double(draws), benchmark::Counter::kIsRate);
  state.counters["allocs_per_draw"] = draws ? double(s_allocations) / double(draws) : 0.0;
}

BENCHMARK(BM_FrameDraw)->Arg(kWindows * kFramesPerWindow);
BENCHMARK(BM_FrameDraw_Flat)->Arg(kWindows * kFramesPerWindow);

}  // namespace
BENCHMARK_MAIN();
