// Frame pacing of the interactive event context held to 60 frames per second,
// against a plain clock_nanosleep loop with absolute deadlines. Each run takes
// 180 frames (3 s) and reports the mean rate, the median and 99th-percentile
// deviation of the frame period from 1/60 s, and the process's CPU seconds per
// wall second while pacing.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <time.h>
#include <vector>

#include "base/os/ostime.h"
#include "engine/event/eventpriv.h"

namespace {

constexpr int kFrames = 180;
constexpr uint32_t kFps = 60;

std::vector<uint64_t> g_frameStart;  // OsPerfCounter at each render
std::atomic<bool> g_done{false};

double CpuSeconds() {
  // RUSAGE_SELF adds up every thread of the process, so work done off the benchmark's own thread
  // counts too.
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double WallSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Mean rate and deviations of the frame period, from frame start counts.
void Report(benchmark::State& state, const std::vector<uint64_t>& starts, double cpu,
            double wall) {
  double toUs = 1e6 / double(OsPerfFrequency());
  double target = 1e6 / kFps;
  // Needs at least two starts: with none or one, dev stays empty and the percentile lookups below
  // have nothing to read.
  std::vector<double> dev;
  for (size_t i = 1; i < starts.size(); ++i)
    dev.push_back(std::fabs(double(starts[i] - starts[i - 1]) * toUs - target));
  std::sort(dev.begin(), dev.end());
  double span = double(starts.back() - starts.front()) * toUs;
  // Starts bound periods, so 181 starts spanning 3,000,000 us give 180 * 1e6 / 3e6 = 60.
  state.counters["fps"] = double(starts.size() - 1) * 1e6 / span;
  state.counters["p50_dev_us"] = dev[dev.size() / 2];
  // With 180 deviations the index is 180 * 99 / 100 = 178, the second largest value; the median
  // above reads index 90.
  state.counters["p99_dev_us"] = dev[std::min(dev.size() - 1, dev.size() * 99 / 100)];
  state.counters["cpu_per_wall"] = cpu / wall;
  state.SetItemsProcessed(int64_t(starts.size()));
}

void OnRender(const EventInfo*, const void*) {
  g_frameStart.push_back(OsPerfCounter());
  // 180 periods need 181 starts. Testing for equality asks for shutdown once, even if another
  // render still arrives and appends a start.
  if (g_frameStart.size() == kFrames + 1) EventContextShutdown();
}

void OnShutdown(const EventInfo*, const void*) { g_done = true; }

void OnCreate(const EventInfo*, const void*) {
  EventHandlerRegister(EVENT_RENDER, OnRender, 0);
  EventHandlerRegister(EVENT_SHUTDOWN, OnShutdown, 0);
}

void BM_FramePacing(benchmark::State& state) {
  for (auto _ : state) {
    g_frameStart.clear();
    g_frameStart.reserve(kFrames + 1);
    g_done = false;
    EventSchedulerResetForTest();
    EventSetFrameRate(uint32_t(state.range(0)));
    double cpu0 = CpuSeconds(), wall0 = WallSeconds();
    // The loop below waits for the shutdown handler and also for the context count to reach zero,
    // before the starts are read.
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    while (!g_done || EventSchedulerContextCount()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    double cpu = CpuSeconds() - cpu0, wall = WallSeconds() - wall0;
    state.PauseTiming();
    Report(state, g_frameStart, cpu, wall);
    state.ResumeTiming();
  }
}

void BM_FramePacing_nanosleep(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<uint64_t> starts;
    starts.reserve(kFrames + 1);
    uint64_t periodNs = 1000000000ull / uint64_t(state.range(0));
    double cpu0 = CpuSeconds(), wall0 = WallSeconds();
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (int i = 0; i <= kFrames; ++i) {
      starts.push_back(OsPerfCounter());
      // Advancing the previous deadline, not the current time, keeps a late wake-up from shifting
      // later frames. Carry example: 990000000 + 16666666 = 1006666666 ns becomes one more second
      // and 6666666 ns.
      uint64_t ns = uint64_t(next.tv_nsec) + periodNs;
      next.tv_sec += time_t(ns / 1000000000ull);
      next.tv_nsec = long(ns % 1000000000ull);
      // A signal can end the sleep early with a nonzero result; since the deadline is absolute,
      // calling again waits only for the remainder.
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
      }
    }
    double cpu = CpuSeconds() - cpu0, wall = WallSeconds() - wall0;
    state.PauseTiming();
    Report(state, starts, cpu, wall);
    state.ResumeTiming();
  }
}

// One iteration is already a full 180-frame run, and Report overwrites the counters each time.
BENCHMARK(BM_FramePacing)->Arg(kFps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FramePacing_nanosleep)->Arg(kFps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
