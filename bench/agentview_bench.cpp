// The agent view's trigger queue: 2000 triggers with seeded delays of 0..1 s
// are created, every fourth is cancelled and the rest fire over 60 updates of
// 1/60 s. The anchor does the same with std::priority_queue and lazy cancel
// flags (no owner lists, no parked actions, no pool).
#include <benchmark/benchmark.h>

#include <queue>
#include <random>
#include <vector>

#include "krz/agentview/avtrigger.h"

namespace {

std::vector<float> Delays(int n) {
  std::mt19937 rng(4321);
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<float> delays(static_cast<size_t>(n));
  for (float& d : delays) d = u(rng);
  return delays;
}

size_t g_fired;
void Count(IAgentView::CTrigger*) { ++g_fired; }

void BM_TriggerQueue(benchmark::State& state) {
  const std::vector<float> delays = Delays(int(state.range(0)));
  std::vector<IAgentView::CTrigger*> made(delays.size());
  for (auto _ : state) {
    g_fired = 0;
    TriggerResetClock();
    for (size_t n = 0; n < delays.size(); ++n)
      made[n] = TriggerCreateCallback(0, delays[n], n, 0, Count);
    for (size_t n = 0; n < made.size(); n += 4) TriggerCancel(made[n]);
    for (int frame = 0; frame < 61; ++frame) TriggerUpdate(1.0f / 60);
    benchmark::DoNotOptimize(g_fired);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(delays.size()));
  TriggerShutdown();
}
BENCHMARK(BM_TriggerQueue)->Arg(2000);

struct AnchorTrigger {
  float due;
  uint32_t index;
  bool operator<(const AnchorTrigger& other) const { return due > other.due; }
};

void BM_TriggerQueue_std(benchmark::State& state) {
  const std::vector<float> delays = Delays(int(state.range(0)));
  std::vector<bool> cancelled(delays.size());
  for (auto _ : state) {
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
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(delays.size()));
}
BENCHMARK(BM_TriggerQueue_std)->Arg(2000);

}  // namespace

BENCHMARK_MAIN();
