// The agent view's trigger queue: 2000 triggers with seeded delays of 0..1 s
// are created, every fourth is cancelled and the rest fire over 60 updates of
// 1/60 s. The anchor does the same with std::priority_queue and lazy cancel
// flags (no owner lists, no parked actions, no pool).
//
// Each iteration takes the next of eight seeded delay sets (made before the
// timing, the same sequence for both): with one set repeated, the branch
// predictor learns the heap's comparisons by heart and a branchy heap runs
// three to four times faster than on any new set of triggers, which measures
// the repetition, not the queue.
#include <benchmark/benchmark.h>

#include <queue>
#include <random>
#include <vector>

#include "krz/agentview/avtrigger.h"

namespace {

constexpr size_t kDelaySets = 8;

std::vector<std::vector<float>> DelaySets(int n) {
  std::mt19937 rng(4321);
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<std::vector<float>> sets(kDelaySets, std::vector<float>(static_cast<size_t>(n)));
  for (std::vector<float>& delays : sets)
    for (float& d : delays) d = u(rng);
  return sets;
}

size_t g_fired;
void Count(IAgentView::CTrigger*) { ++g_fired; }

void BM_TriggerQueue(benchmark::State& state) {
  const std::vector<std::vector<float>> sets = DelaySets(int(state.range(0)));
  std::vector<IAgentView::CTrigger*> made(sets[0].size());
  size_t set = 0;
  for (auto _ : state) {
    const std::vector<float>& delays = sets[set++ % kDelaySets];
    g_fired = 0;
    TriggerResetClock();
    for (size_t n = 0; n < delays.size(); ++n)
      made[n] = TriggerCreateCallback(0, delays[n], n, 0, Count);
    for (size_t n = 0; n < made.size(); n += 4) TriggerCancel(made[n]);
    for (int frame = 0; frame < 61; ++frame) TriggerUpdate(1.0f / 60);
    benchmark::DoNotOptimize(g_fired);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(made.size()));
  TriggerShutdown();
}
BENCHMARK(BM_TriggerQueue)->Arg(2000);

struct AnchorTrigger {
  float due;
  uint32_t index;
  bool operator<(const AnchorTrigger& other) const { return due > other.due; }
};

void BM_TriggerQueue_std(benchmark::State& state) {
  const std::vector<std::vector<float>> sets = DelaySets(int(state.range(0)));
  std::vector<bool> cancelled(sets[0].size());
  size_t set = 0;
  for (auto _ : state) {
    const std::vector<float>& delays = sets[set++ % kDelaySets];
    size_t fired = 0;
    double clock = 0;
    std::priority_queue<AnchorTrigger> queue;
    for (size_t n = 0; n < delays.size(); ++n) {
      queue.push({float(clock) + delays[n], uint32_t(n)});
      cancelled[n] = false;
    }
    for (size_t n = 0; n < delays.size(); n += 4) cancelled[n] = true;
    for (int frame = 0; frame < 61; ++frame) {
      clock += 1.0 / 60;
      const float now = float(clock);
      while (!queue.empty() && queue.top().due <= now) {
        if (!cancelled[queue.top().index]) ++fired;
        queue.pop();
      }
    }
    benchmark::DoNotOptimize(fired);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(cancelled.size()));
}
BENCHMARK(BM_TriggerQueue_std)->Arg(2000);

}  // namespace

BENCHMARK_MAIN();
