// Sorting a frame list of 1000 selectable texts in natural order
// (CtlFrameListSort with CtlTextSelectableCompare: the in-place merge sort on
// the child order, each comparison fetching both texts through the items'
// messages) against std::stable_sort of the same names as UTF-8 strings with
// glibc's strverscmp, the natural order a user would otherwise pick. Every
// iteration starts from the same shuffled order. allocs_per_sort counts heap
// allocations (MemAlloc, and operator new through it) inside the sort: the goal is
// none per comparison.
#include <benchmark/benchmark.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/os/exe/mem.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"

namespace {

uint64_t s_allocations = 0;

bool CountAllocation(size_t) {
  ++s_allocations;
  return false;
}

// The hook sees every heap allocation: MemAlloc, and operator new through it.
void StartCounting() { MemSetFailHook(CountAllocation); }
void StopCounting() { MemSetFailHook(nullptr); }

uint32_t NullExecute(uint32_t, uint32_t, const void*) { return DDI_OK; }

// "item" and a number in mixed case, from a fixed generator.
std::vector<std::string> Names(uint32_t count) {
  static const char* const kStems[] = {"item", "Item", "ITEM", "iTem"};
  std::vector<std::string> names;
  uint32_t seed = 12345;
  for (uint32_t i = 0; i < count; ++i) {
    seed = seed * 1664525u + 1013904223u;
    names.push_back(std::string(kStems[(seed >> 8) & 3]) + std::to_string((seed >> 12) % 5000));
  }
  return names;
}

struct SortList {
  HGrDevice device = nullptr;
  FrameId list = 0;
  std::vector<FrameId> shuffled;  // the items in their starting order
  std::vector<std::string> names;

  explicit SortList(uint32_t count) {
    DdiSetExecute(GR_INTERFACE_DIRECT3D9, &NullExecute);
    device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
    FrameSetScreenSize(1024, 768);
    FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
    list = FrameCreate(0, 0, 1, CtlFrameListSelectionProc, 0, nullptr);
    names = Names(count);
    for (uint32_t i = 0; i < count; ++i) {
      FrameId item = CtlFrameListAddItem(list, 0, int32_t(i + 1), CtlTextSelectableProc, 0);
      std::u16string text(names[i].begin(), names[i].end());
      CtlTextSelectableSetText(item, text.c_str());
      shuffled.push_back(item);
    }
    CtlFrameListSetSortFunc(list, CtlTextSelectableCompare);
  }
  void Restore() {
    for (FrameId item : shuffled) FrameSetChildOrder(item, 1, 0);
  }
};

SortList& TheList() {
  static SortList* list = new SortList(1000);
  return *list;
}

void BM_FrameListSort(benchmark::State& state) {
  SortList& sl = TheList();
  uint64_t sorts = 0;
  s_allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sl.Restore();
    state.ResumeTiming();
    StartCounting();
    CtlFrameListSort(sl.list);
    StopCounting();
    ++sorts;
  }
  state.SetItemsProcessed(int64_t(sorts) * state.range(0));
  state.counters["allocs_per_sort"] = sorts ? double(s_allocations) / double(sorts) : 0.0;
}

void BM_FrameListSort_strverscmp(benchmark::State& state) {
  const std::vector<std::string> names = Names(uint32_t(state.range(0)));
  std::vector<const char*> order;
  uint64_t sorts = 0;
  s_allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    order.clear();
    for (const std::string& name : names) order.push_back(name.c_str());
    state.ResumeTiming();
    StartCounting();
    std::stable_sort(order.begin(), order.end(),
                     [](const char* a, const char* b) { return strverscmp(a, b) < 0; });
    StopCounting();
    benchmark::DoNotOptimize(order.data());
    ++sorts;
  }
  state.SetItemsProcessed(int64_t(sorts) * state.range(0));
  state.counters["allocs_per_sort"] = sorts ? double(s_allocations) / double(sorts) : 0.0;
}

BENCHMARK(BM_FrameListSort)->Arg(1000);
BENCHMARK(BM_FrameListSort_strverscmp)->Arg(1000);

}  // namespace
BENCHMARK_MAIN();
