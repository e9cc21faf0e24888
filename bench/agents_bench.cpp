// Agents walking to random targets on a 20 x 20-cell map, colliding with each
// other: the time of one simulated 16-ms frame of the local world, against a
// plain frame that steps every agent and tests every pair for contact (the
// O(n^2) per-frame test that event-driven movement avoids), over the same
// starting positions and targets.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/agent/agentpriv.h"

namespace {

constexpr float kExtent = 36864;  // with the world's margins: 20 cells on each axis
constexpr float kRadius = 20;
constexpr float kSpeed = 200;
constexpr uint32_t kFrameMs = 16;

std::vector<uint32_t> g_retarget;
void Notify(const AgentNotice* notice) {
  if (notice->code == AGENT_NOTICE_STOPPED || notice->code == AGENT_NOTICE_ARRIVED)
    g_retarget.push_back(notice->agent);
}
void Factory(uint32_t, uint32_t, uint32_t, AgentNotifyProc* callback, void** instance, float*,
             uint32_t*) {
  *callback = Notify;
  *instance = nullptr;
}

struct Scene {
  std::vector<AgentPoint> start, target;
  explicit Scene(int n) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> u(0, kExtent);
    for (int i = 0; i < n; ++i) {
      start.push_back({u(rng), u(rng), 0, 0});
      target.push_back({u(rng), u(rng), 0, 0});
    }
  }
};

AgentPoint NextTarget(std::mt19937& rng) {
  std::uniform_real_distribution<float> u(0, kExtent);
  return {u(rng), u(rng), 0, 0};
}

void BM_AgentsFrame(benchmark::State& state) {
  const int n = int(state.range(0));
  Scene scene(n);
  PropContext* context = PropContextCreate(0);
  PropContextSet(context);
  AgentDefRegister(1, Factory);
  const float rect[4] = {0, 0, kExtent, kExtent};
  AgentSetWorldRect(rect);
  for (int i = 0; i < n; ++i) {
    AgentCreateInfo info = {};
    info.agent = uint32_t(i + 1);
    info.agentDef = 1;
    info.flags = AGENT_FLAG_COLLIDE;
    info.point = scene.start[size_t(i)];
    info.facing = {1, 0};
    info.facingCode = 1;
    info.maxSpeed = kSpeed;
    info.moveSpeed = 1;
    info.boundingRadius = kRadius;
    info.targetPoint = info.segmentPoint = {AGENT_INFINITY, AGENT_INFINITY, 0, 0};
    AgentCreate(WORLD_SYNC, info);
    AgentCreate(WORLD_LOCAL, info);
    AgentMoveToPoint(info.agent, scene.target[size_t(i)], 1, 1, 0);
  }
  std::mt19937 rng(99);
  g_retarget.clear();
  for (auto _ : state) {
    // The server's clock comes every frame, so the local clock runs at its rate.
    AgentSyncAdvance(kFrameMs);
    AgentAdvanceLocalTime(kFrameMs);
    std::vector<uint32_t> ids;
    ids.swap(g_retarget);
    for (uint32_t id : ids)
      if (AgentIsValid(id)) AgentMoveToPoint(id, NextTarget(rng), 1, 1, 0);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["agents"] = n;
  AgentRemoveAll(1);
  PropContextDestroy(context);
  PropContextSet(nullptr);
}

void BM_AgentsFrame_BruteForce(benchmark::State& state) {
  const int n = int(state.range(0));
  Scene scene(n);
  struct Walker {
    float x, y, vx, vy, tx, ty;
  };
  std::vector<Walker> walkers;
  auto aim = [](Walker& w, float tx, float ty) {
    float dx = tx - w.x, dy = ty - w.y, d = std::sqrt(dx * dx + dy * dy);
    w.tx = tx, w.ty = ty;
    w.vx = d > 0 ? dx / d * kSpeed : 0;
    w.vy = d > 0 ? dy / d * kSpeed : 0;
  };
  for (int i = 0; i < n; ++i) {
    Walker w = {scene.start[size_t(i)].x, scene.start[size_t(i)].y, 0, 0, 0, 0};
    aim(w, scene.target[size_t(i)].x, scene.target[size_t(i)].y);
    walkers.push_back(w);
  }
  std::mt19937 rng(99);
  const float contactSq = (2 * kRadius + 56) * (2 * kRadius + 56);
  const float dt = kFrameMs * 0.001f;
  for (auto _ : state) {
    for (Walker& w : walkers) {
      w.x += w.vx * dt;
      w.y += w.vy * dt;
      float dx = w.tx - w.x, dy = w.ty - w.y;
      if (dx * dx + dy * dy <= kSpeed * dt * kSpeed * dt) {
        AgentPoint t = NextTarget(rng);
        aim(w, t.x, t.y);
      }
    }
    // Every pair: an agent that touches another ahead of it turns to a new target.
    for (size_t i = 0; i < walkers.size(); ++i) {
      Walker& a = walkers[i];
      bool blocked = false;
      for (size_t j = 0; j < walkers.size(); ++j) {
        const Walker& b = walkers[j];
        float rx = b.x - a.x, ry = b.y - a.y;
        blocked |= (i != j) & (rx * rx + ry * ry <= contactSq) & (rx * a.vx + ry * a.vy > 0);
      }
      if (blocked) {
        AgentPoint t = NextTarget(rng);
        aim(a, t.x, t.y);
      }
    }
    benchmark::DoNotOptimize(walkers.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["agents"] = n;
}

}  // namespace

BENCHMARK(BM_AgentsFrame)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AgentsFrame_BruteForce)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
