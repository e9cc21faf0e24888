// The dependency expansion against a post-order walk written here over
// std::unordered_set, on a generated 100k-entry list with shared dependencies
// (layers: each entry depends on up to four entries of the layers below). The
// client expands thousands of base ids at start; the input is the number of
// base ids requested.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/rtl/endian.h"
#include "net/filecli/fcdep.h"

namespace {

constexpr uint32_t kEntries = 100000;
constexpr uint32_t kFirstBase = 0x10000;

struct List {
  std::vector<uint8_t> bytes;
  std::unordered_map<uint32_t, std::pair<uint32_t, std::vector<uint32_t>>>
      deps;  // base -> file, deps
};

const List& TheList() {
  static List* list = [] {
    auto* l = new List;
    std::mt19937 rng(7);
    std::vector<uint32_t> words{0};
    for (uint32_t i = 0; i < kEntries; ++i) {
      uint32_t base = kFirstBase + i;
      uint32_t file = 0x200000 + i;
      std::vector<uint32_t> d;
      unsigned n = i < 64 ? 0 : rng() % 5;
      for (unsigned j = 0; j < n; ++j) d.push_back(kFirstBase + rng() % i);  // shared, acyclic
      words.push_back(file);
      words.push_back(base);
      for (uint32_t x : d) words.push_back(x);
      words.push_back(0);
      l->deps[base] = {file, d};
    }
    l->bytes.resize(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) StoreU32(l->bytes.data() + 4 * i, words[i]);
    return l;
  }();
  return *list;
}

std::vector<uint32_t> Request(size_t n) {
  std::mt19937 rng(11);
  std::vector<uint32_t> out(n);
  for (auto& b : out) b = kFirstBase + rng() % kEntries;
  return out;
}

void BM_FcDepExpand(benchmark::State& state) {
  const List& list = TheList();
  FcDepLoad(unsigned(list.bytes.size()), list.bytes.data());
  std::vector<uint32_t> request = Request(size_t(state.range(0)));
  FcDepState* dep = nullptr;
  TArray<FcPair> pairs;
  size_t emitted = 0;
  for (auto _ : state) {
    pairs.Clear();
    for (uint32_t b : request) pairs.Push({0, b});
    FcDepExpand(&pairs, &dep, 0);
    emitted = pairs.Count();
    benchmark::DoNotOptimize(pairs.Data());
  }
  FcDepFreeState(dep);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(request.size()));
  state.counters["emitted"] = double(emitted);
}

void BM_FcDepExpand_std(benchmark::State& state) {
  const List& list = TheList();
  std::vector<uint32_t> request = Request(size_t(state.range(0)));
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (auto _ : state) {
    out.clear();
    std::unordered_set<uint32_t> done, open;
    std::vector<std::pair<uint32_t, bool>> stack;
    for (auto it = request.rbegin(); it != request.rend(); ++it)
      if (list.deps.count(*it)) stack.push_back({*it, false});
    while (!stack.empty()) {
      auto [b, marked] = stack.back();
      stack.pop_back();
      const auto& entry = list.deps.at(b);
      if (marked) {
        if (done.insert(b).second) out.push_back({entry.first, b});
        continue;
      }
      if (done.count(b) || !open.insert(b).second) continue;
      stack.push_back({b, true});
      for (uint32_t d : entry.second)
        if (list.deps.count(d)) stack.push_back({d, false});
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(request.size()));
  state.counters["emitted"] = double(out.size());
}

BENCHMARK(BM_FcDepExpand)->Arg(1000)->Arg(10000);
BENCHMARK(BM_FcDepExpand_std)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
