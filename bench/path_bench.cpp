// The path search on a comb of 40 teeth (79 stacked trapezoids, a route
// between two teeth runs through the spine), 256 seeded start and goal pairs:
// - BM_PathQuery/comb40: PathQuery (best-first search over trapezoids, then
//   string pulling into corner points), against BM_PathQuery_StdAStar/comb40,
//   a textbook A* over the same trapezoids' centres with std::priority_queue
//   and a distance vector, ending with the chain of centres (no string
//   pulling). Both locate start and goal the same way and report queries per
//   second; ours also the mean number of points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include "engine/map/path/pathdata.h"
#include "engine/map/path/pathquery_internal.h"
#include "engine/map/path/testlib/pathtestlib.h"

namespace {

constexpr float kNoRect[4] = {-1e30f, -1e30f, 1e30f, 1e30f};

struct Comb {
  PathTestPtr path;
  std::vector<std::pair<PathPoint, PathPoint>> pairs;
};

Comb& TheComb() {
  static Comb comb = [] {
    Comb c;
    PathTestChunk chunk;
    chunk.maps = {PathTestComb(40)};
    chunk.props = {0};
    c.path.reset(PathTestLoad(chunk));
    std::mt19937 random(11);
    std::uniform_real_distribution<float> x(0.5f, 999.5f), y(0.5f, 1579.5f);
    while (c.pairs.size() < 256) {
      const PathPoint a = {x(random), y(random), 0, 0}, b = {x(random), y(random), 0, 0};
      if (FindTrapezoid(c.path.get(), a.x, a.y, 0) && FindTrapezoid(c.path.get(), b.x, b.y, 0))
        c.pairs.push_back({a, b});
    }
    return c;
  }();
  return comb;
}

void BM_PathQuery(benchmark::State& state) {
  Comb& comb = TheComb();
  PathPoint out[20];
  size_t i = 0, points = 0, queries = 0;
  for (auto _ : state) {
    const auto& [a, b] = comb.pairs[i++ & 255];
    unsigned count = 0;
    PathQueryRect(comb.path.get(), kNoRect, 0, a, b, 1e6f, 20, &count, out);
    benchmark::DoNotOptimize(out[0]);
    points += count;
    ++queries;
  }
  state.SetItemsProcessed(int64_t(queries));
  state.counters["points"] = double(points) / double(queries ? queries : 1);
}
BENCHMARK(BM_PathQuery)->Name("BM_PathQuery/comb40");

void BM_PathQuery_StdAStar(benchmark::State& state) {
  Comb& comb = TheComb();
  PathState* path = comb.path.get();
  const PathMap& map = path->staticData->map[0];
  const uint32_t n = map.trapezoidCount;
  auto centre = [&](uint32_t i) {
    const PathTrapezoid& t = map.trapezoids[i];
    return std::pair<float, float>{(t.xTopLeft + t.xTopRight + t.xBottomLeft + t.xBottomRight) / 4,
                                   (t.yTop + t.yBottom) / 2};
  };
  auto index = [&](const PathTrapezoid* t) { return uint32_t(t - map.trapezoids); };
  std::vector<float> cost(n);
  std::vector<uint32_t> parent(n), chain;
  size_t i = 0, queries = 0;
  for (auto _ : state) {
    const auto& [a, b] = comb.pairs[i++ & 255];
    const uint32_t from = index(FindTrapezoid(path, a.x, a.y, 0));
    const uint32_t to = index(FindTrapezoid(path, b.x, b.y, 0));
    const auto [gx, gy] = centre(to);
    std::fill(cost.begin(), cost.end(), INFINITY);
    using Entry = std::pair<float, uint32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    cost[from] = 0;
    open.push({0, from});
    while (!open.empty()) {
      const uint32_t u = open.top().second;
      open.pop();
      if (u == to) break;
      const PathTrapezoid& t = map.trapezoids[u];
      const auto [ux, uy] = centre(u);
      for (const PathTrapezoid* v : {t.upper[0], t.upper[1], t.lower[0], t.lower[1]}) {
        if (!v) continue;
        const uint32_t w = index(v);
        const auto [vx, vy] = centre(w);
        const float c = cost[u] + std::hypot(vx - ux, vy - uy);
        if (c < cost[w]) {
          cost[w] = c;
          parent[w] = u;
          open.push({c + std::hypot(gx - vx, gy - vy), w});
        }
      }
    }
    chain.clear();
    for (uint32_t u = to; u != from; u = parent[u]) chain.push_back(u);
    benchmark::DoNotOptimize(chain.data());
    ++queries;
  }
  state.SetItemsProcessed(int64_t(queries));
}
BENCHMARK(BM_PathQuery_StdAStar)->Name("BM_PathQuery_StdAStar/comb40");

}  // namespace

BENCHMARK_MAIN();
