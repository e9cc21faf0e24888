// The icon cache's look-up against a std::unordered_map + std::list LRU of the
// same 54 entries, with the same stub texture maker (a handle of a small
// object, closed on eviction). Every frame a scrolling list asks for its icons
// through these look-ups. Inputs (10,000 look-ups each): hit90 (nine in ten
// look-ups find their key), scan60 (60 keys in rotation: every look-up misses),
// hot (one key).
#include <benchmark/benchmark.h>

#include <list>
#include <random>
#include <unordered_map>
#include <vector>

#include "base/rtl/handle.h"
#include "krz/ui/uiicon.h"

namespace {

constexpr uint32_t kEntries = 54;
constexpr size_t kLookups = 10000;

class StubTexture final : public CHandleObject {};
size_t g_made = 0;
HandleRec* MakeStub() {
  ++g_made;
  return HandleCreate(new StubTexture, "HGrTexture", 0, nullptr, nullptr);
}

class StubCache final : public UiIconCache {
 public:
  StubCache() : UiIconCache(kEntries) {}

 protected:
  HGrTexture CreateTexture(uint32_t) override { return MakeStub(); }
};

// The anchor: the textbook LRU over the standard containers.
class StdCache {
 public:
  ~StdCache() {
    for (auto& e : m_order) HandleClose(e.second);
  }
  HandleRec* Get(uint32_t key) {
    auto found = m_index.find(key);
    if (found != m_index.end()) {
      m_order.splice(m_order.end(), m_order, found->second);
      return found->second->second;
    }
    if (m_order.size() == kEntries) {
      HandleClose(m_order.front().second);
      m_index.erase(m_order.front().first);
      m_order.pop_front();
    }
    m_order.emplace_back(key, MakeStub());
    auto last = std::prev(m_order.end());
    m_index.emplace(key, last);
    return last->second;
  }

 private:
  std::list<std::pair<uint32_t, HandleRec*>> m_order;
  std::unordered_map<uint32_t, std::list<std::pair<uint32_t, HandleRec*>>::iterator> m_index;
};

enum Input { kHit90, kScan60, kHot };

std::vector<uint32_t> Keys(Input input) {
  std::vector<uint32_t> keys(kLookups);
  std::mt19937 rng(11);
  uint32_t fresh = 100000;
  for (size_t i = 0; i < kLookups; ++i) {
    switch (input) {
      case kHit90:
        // 30 keys in use, a new one one time in ten.
        keys[i] = rng() % 10 == 0 ? fresh++ : 1 + rng() % 30;
        break;
      case kScan60:
        keys[i] = 1 + uint32_t(i % 60);
        break;
      case kHot:
        keys[i] = 7;
        break;
    }
  }
  return keys;
}

template <class Cache>
void Run(benchmark::State& state, Input input) {
  const std::vector<uint32_t> keys = Keys(input);
  Cache cache;
  g_made = 0;
  for (auto _ : state) {
    for (uint32_t key : keys) benchmark::DoNotOptimize(cache.Get(key));
  }
  const double lookups = double(state.iterations()) * double(kLookups);
  state.SetItemsProcessed(int64_t(lookups));
  state.counters["hit_rate"] = 1.0 - double(g_made) / lookups;
  if constexpr (std::is_same_v<Cache, StubCache>) cache.Clear();
}

void BM_IconCacheGet_hit90(benchmark::State& s) { Run<StubCache>(s, kHit90); }
void BM_IconCacheGet_std_hit90(benchmark::State& s) { Run<StdCache>(s, kHit90); }
void BM_IconCacheGet_scan60(benchmark::State& s) { Run<StubCache>(s, kScan60); }
void BM_IconCacheGet_std_scan60(benchmark::State& s) { Run<StdCache>(s, kScan60); }
void BM_IconCacheGet_hot(benchmark::State& s) { Run<StubCache>(s, kHot); }
void BM_IconCacheGet_std_hot(benchmark::State& s) { Run<StdCache>(s, kHot); }

}  // namespace

BENCHMARK(BM_IconCacheGet_hit90)->Name("BM_IconCacheGet/hit90");
BENCHMARK(BM_IconCacheGet_std_hit90)->Name("BM_IconCacheGet_std/hit90");
BENCHMARK(BM_IconCacheGet_scan60)->Name("BM_IconCacheGet/scan60");
BENCHMARK(BM_IconCacheGet_std_scan60)->Name("BM_IconCacheGet_std/scan60");
BENCHMARK(BM_IconCacheGet_hot)->Name("BM_IconCacheGet/hot");
BENCHMARK(BM_IconCacheGet_std_hot)->Name("BM_IconCacheGet_std/hot");

BENCHMARK_MAIN();
