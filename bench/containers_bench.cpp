// Hash table and priority queue against std::unordered_map and
// std::priority_queue on the same keys. Inputs are element counts; 1k to 4k is
// the range the tables are built for (slot growth stops at 1024 slots by
// design), larger sizes are reported only.
#include <benchmark/benchmark.h>

#include <memory>
#include <queue>
#include <random>
#include <unordered_map>
#include <vector>

#include "base/rtl/hash.h"
#include "base/rtl/pri.h"

namespace {

// Each container gets an element of its own kind: a key with its link and a
// 32-bit payload.
struct Item : THashKeyVal<unsigned> {
  uint32_t payload = 0;
  THashLink<Item> hashLink;
};
using ItemTable = HASHTABLE_DECLARE(Item, THashKeyVal<unsigned>, hashLink);

struct Timer {
  TPriority priLink;
  uint32_t payload = 0;
};
using TimerQueue = PRIQUEUE_DECLARE(Timer, priLink);

std::vector<unsigned> Keys(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned> keys(n);
  for (auto& k : keys) k = rng();
  return keys;
}

// Present keys in a shuffled order, with one miss in eight.
std::vector<unsigned> Probes(const std::vector<unsigned>& keys) {
  std::vector<unsigned> probes = keys;
  std::mt19937 rng(7);
  for (size_t i = 0; i < probes.size(); i += 8) probes[i] = rng() | 1u << 31;
  std::shuffle(probes.begin(), probes.end(), rng);
  return probes;
}

void BM_HashFind(benchmark::State& state) {
  auto keys = Keys(state.range(0), 1);
  auto probes = Probes(keys);
  std::unique_ptr<Item[]> items(new Item[keys.size()]);
  ItemTable table;
  for (size_t i = 0; i < keys.size(); ++i) {
    items[i].m_value = keys[i];
    items[i].payload = uint32_t(i);
    table.Add(&items[i]);
  }
  for (auto _ : state) {
    uint32_t sum = 0;
    for (unsigned key : probes)
      if (Item* item = table.Find(key)) sum += item->payload;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * probes.size());
}

void BM_HashFind_std(benchmark::State& state) {
  auto keys = Keys(state.range(0), 1);
  auto probes = Probes(keys);
  std::unordered_map<unsigned, uint32_t> map;
  for (size_t i = 0; i < keys.size(); ++i) map.emplace(keys[i], uint32_t(i));
  for (auto _ : state) {
    uint32_t sum = 0;
    for (unsigned key : probes) {
      auto it = map.find(key);
      if (it != map.end()) sum += it->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * probes.size());
}

// The standard map with the byte hash: separates the cost of the hash, which
// the table's keys fix, from that of the structure.
struct ByteHasher {
  size_t operator()(unsigned key) const { return ByteHash32(key); }
};

void BM_HashFind_stdbytehash(benchmark::State& state) {
  auto keys = Keys(state.range(0), 1);
  auto probes = Probes(keys);
  std::unordered_map<unsigned, uint32_t, ByteHasher> map;
  for (size_t i = 0; i < keys.size(); ++i) map.emplace(keys[i], uint32_t(i));
  for (auto _ : state) {
    uint32_t sum = 0;
    for (unsigned key : probes) {
      auto it = map.find(key);
      if (it != map.end()) sum += it->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * probes.size());
}

// Builds a table of n elements from empty, then empties it.
void BM_HashInsert(benchmark::State& state) {
  auto keys = Keys(state.range(0), 2);
  std::unique_ptr<Item[]> items(new Item[keys.size()]);
  for (size_t i = 0; i < keys.size(); ++i) items[i].m_value = keys[i];
  for (auto _ : state) {
    ItemTable table;
    for (size_t i = 0; i < keys.size(); ++i) table.Add(&items[i]);
    benchmark::DoNotOptimize(table.Head());
  }
  state.SetItemsProcessed(state.iterations() * keys.size());
}

void BM_HashInsert_std(benchmark::State& state) {
  auto keys = Keys(state.range(0), 2);
  for (auto _ : state) {
    std::unordered_map<unsigned, uint32_t> map;
    for (size_t i = 0; i < keys.size(); ++i) map.emplace(keys[i], uint32_t(i));
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * keys.size());
}

// A queue of n timers; each step takes the earliest and re-queues it later.
void BM_PriQueueCycle(benchmark::State& state) {
  size_t n = state.range(0);
  auto delays = Keys(4096, 3);
  std::unique_ptr<Timer[]> items(new Timer[n]);
  TimerQueue queue;
  for (size_t i = 0; i < n; ++i) {
    items[i].priLink.m_priority = int32_t(delays[i % delays.size()] % 100000);
    queue.Add(&items[i]);
  }
  size_t d = 0;
  for (auto _ : state) {
    Timer* top = queue.Dequeue();
    top->priLink.m_priority += int32_t(delays[d++ & 4095] % 100000);
    queue.Add(top);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PriQueueCycle_std(benchmark::State& state) {
  size_t n = state.range(0);
  auto delays = Keys(4096, 3);
  std::unique_ptr<Timer[]> items(new Timer[n]);
  using Entry = std::pair<int32_t, Timer*>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  for (size_t i = 0; i < n; ++i)
    queue.push({int32_t(delays[i % delays.size()] % 100000), &items[i]});
  size_t d = 0;
  for (auto _ : state) {
    Entry top = queue.top();
    queue.pop();
    top.first += int32_t(delays[d++ & 4095] % 100000);
    queue.push(top);
  }
  state.SetItemsProcessed(state.iterations());
}

// Fills a queue of n timers from empty and drains it.
void BM_PriQueueFillDrain(benchmark::State& state) {
  size_t n = state.range(0);
  auto prios = Keys(n, 4);
  std::unique_ptr<Timer[]> items(new Timer[n]);
  for (size_t i = 0; i < n; ++i) items[i].priLink.m_priority = int32_t(prios[i] % 1000000);
  TimerQueue queue;
  for (auto _ : state) {
    for (size_t i = 0; i < n; ++i) queue.Add(&items[i]);
    while (queue.Dequeue()) {
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_PriQueueFillDrain_std(benchmark::State& state) {
  size_t n = state.range(0);
  auto prios = Keys(n, 4);
  std::unique_ptr<Timer[]> items(new Timer[n]);
  using Entry = std::pair<int32_t, Timer*>;
  for (auto _ : state) {
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    for (size_t i = 0; i < n; ++i) queue.push({int32_t(prios[i] % 1000000), &items[i]});
    while (!queue.empty()) queue.pop();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

#define SIZES Arg(1024)->Arg(4096)->Arg(16384)
BENCHMARK(BM_HashFind)->SIZES;
BENCHMARK(BM_HashFind_std)->SIZES;
BENCHMARK(BM_HashFind_stdbytehash)->SIZES;
BENCHMARK(BM_HashInsert)->SIZES;
BENCHMARK(BM_HashInsert_std)->SIZES;
BENCHMARK(BM_PriQueueCycle)->SIZES;
BENCHMARK(BM_PriQueueCycle_std)->SIZES;
BENCHMARK(BM_PriQueueFillDrain)->SIZES;
BENCHMARK(BM_PriQueueFillDrain_std)->SIZES;

}  // namespace

BENCHMARK_MAIN();
