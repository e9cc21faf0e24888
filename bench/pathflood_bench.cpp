// The terrain flood (classification, flood, trace, straightening and shuffle
// of the ground's outline) on a seeded 1024 x 1024 hill field, against
// Recast's walkable outline of the same terrain triangles with the same walk
// slope (slope marking, rasterisation at one 96-unit cell per tile, the
// compact height field, the distance field and watershed regions, contours
// with their simplification), and against a plain first-in first-out flood
// over the same triangle adjacency (the floor of any flood; no goal). Items are
// terrain triangles; "outline_vertices" counts the outline each produces.
// BM_PathFloodSeeds/pockets-1024: a thousand seeded regions, against the
// whole-grid trace after every seed (BM_PathFloodSeeds_wholegrid).
#include <benchmark/benchmark.h>

#include <Recast.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/map/path/pathflood.h"

namespace {

constexpr uint32_t kSide = 1024;
constexpr float kWalkDegrees = 30.0f;  // the flood's walk limit below class 2

// Rolling hills below height 0 (so the flood's "above 40" rule never blocks):
// a sum of seeded bumps, steep on their flanks, flat between them.
const std::vector<float>& HillField() {
  static const std::vector<float> heights = [] {
    std::vector<float> h(size_t(kSide) * kSide, 0.0f);
    std::mt19937 random(1024);
    std::uniform_real_distribution<float> at(0, float(kSide)), size(3, 24), peak(100, 1500);
    for (int k = 0; k < 3000; ++k) {
      const float cx = at(random), cy = at(random), r = size(random), p = peak(random);
      const int x0 = std::max(0, int(cx - 3 * r)), x1 = std::min(int(kSide), int(cx + 3 * r));
      const int y0 = std::max(0, int(cy - 3 * r)), y1 = std::min(int(kSide), int(cy + 3 * r));
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          const float dx = (float(x) - cx) / r, dy = (float(y) - cy) / r;
          h[size_t(y) * kSide + size_t(x)] -= p * std::exp(-(dx * dx + dy * dy));
        }
    }
    return h;
  }();
  return heights;
}

PathFloodInput FloodInput(std::vector<Vec2>* seeds) {
  PathFloodInput in;
  in.heights = HillField().data();
  in.width = in.height = kSide;
  in.originX = -96;
  in.originY = 96.0f * float(kSide - 1) + 96;
  // A seed on the first walkable tile from the centre outward along the row.
  PathTileFlood probe;
  probe.Init(in);
  for (uint32_t c = kSide / 2; c < kSide; ++c) {
    if (probe.Triangle(c, kSide / 2, 0).flags == 0 && probe.Triangle(c, kSide / 2, 1).flags == 0) {
      seeds->push_back({in.originX + 96.0f * float(c) + 30, in.originY - 96.0f * float(kSide / 2) - 30});
      break;
    }
  }
  in.seeds = seeds->data();
  in.seedCount = unsigned(seeds->size());
  return in;
}

constexpr int64_t kTriangles = int64_t(kSide - 1) * (kSide - 1) * 2;

void BM_PathFlood(benchmark::State& state) {
  std::vector<Vec2> seeds;
  const PathFloodInput in = FloodInput(&seeds);
  size_t vertices = 0;
  for (auto _ : state) {
    TArray<PathSegment> segments;
    if (!PathFloodTerrain(in, &segments)) state.SkipWithError("the flood failed");
    vertices = segments.Count();  // one segment per outline vertex
    benchmark::DoNotOptimize(segments.Data());
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
  state.counters["outline_vertices"] = double(vertices);
}
BENCHMARK(BM_PathFlood)->Name("BM_PathFlood/terrain-1024")->Unit(benchmark::kMillisecond);

// Recast's walkable outline of the same triangles (both halves of every tile,
// the same diagonal), x east, y up, z the terrain row.
void BM_PathFlood_recast(benchmark::State& state) {
  const std::vector<float>& h = HillField();
  std::vector<float> verts;
  verts.reserve(size_t(kSide) * kSide * 3);
  for (uint32_t i = 0; i < kSide; ++i)
    for (uint32_t j = 0; j < kSide; ++j) {
      verts.push_back(96.0f * float(j));
      verts.push_back(h[size_t(i) * kSide + j]);
      verts.push_back(96.0f * float(i));
    }
  std::vector<int> tris;
  tris.reserve(size_t(kTriangles) * 3);
  for (uint32_t i = 0; i + 1 < kSide; ++i)
    for (uint32_t j = 0; j + 1 < kSide; ++j) {
      const int tl = int(i * kSide + j), tr = tl + 1, bl = tl + int(kSide), br = bl + 1;
      // Wound for upward normals.
      for (int v : {tl, bl, tr, tr, bl, br}) tris.push_back(v);
    }
  const int nverts = int(kSide) * int(kSide), ntris = int(kTriangles);
  float bmin[3], bmax[3];
  rcCalcBounds(verts.data(), nverts, bmin, bmax);
  rcContext ctx(false);
  const float cs = 96, ch = 8;
  const int walkableHeight = 2, walkableClimb = int(96 * std::tan(0.2617994f) / ch);
  int vertices = 0;
  for (auto _ : state) {
    int width = 0, height = 0;
    rcCalcGridSize(bmin, bmax, cs, &width, &height);
    rcHeightfield* hf = rcAllocHeightfield();
    rcCompactHeightfield* chf = rcAllocCompactHeightfield();
    rcContourSet* cset = rcAllocContourSet();
    std::vector<unsigned char> areas(size_t(ntris), 0);
    bool ok = rcCreateHeightfield(&ctx, *hf, width, height, bmin, bmax, cs, ch);
    if (ok) {
      rcMarkWalkableTriangles(&ctx, kWalkDegrees, verts.data(), nverts, tris.data(), ntris,
                              areas.data());
      ok = rcRasterizeTriangles(&ctx, verts.data(), nverts, tris.data(), areas.data(), ntris, *hf,
                                walkableClimb) &&
           rcBuildCompactHeightfield(&ctx, walkableHeight, walkableClimb, *hf, *chf) &&
           rcBuildDistanceField(&ctx, *chf) && rcBuildRegions(&ctx, *chf, 0, 1, 1) &&
           rcBuildContours(&ctx, *chf, 1.3f, 12, *cset);
    }
    if (!ok) state.SkipWithError("Recast failed");
    vertices = 0;
    for (int c = 0; c < cset->nconts; ++c) vertices += cset->conts[c].nverts;
    rcFreeContourSet(cset);
    rcFreeCompactHeightfield(chf);
    rcFreeHeightField(hf);
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
  state.counters["outline_vertices"] = double(vertices);
}
BENCHMARK(BM_PathFlood_recast)->Name("BM_PathFlood_recast/terrain-1024")->Unit(benchmark::kMillisecond);

// First in, first out over the triangles the flood would walk (classified
// before timing): the previous and next triangle of the row and the vertical
// neighbour, no steepness rule, no trace.
void BM_PathFlood_bfs(benchmark::State& state) {
  std::vector<Vec2> seeds;
  const PathFloodInput in = FloodInput(&seeds);
  PathTileFlood classified;
  classified.Init(in);
  const uint32_t columns = classified.Columns(), rows = classified.Rows();
  const size_t count = size_t(columns) * rows * 2;
  std::vector<uint8_t> open(count, 0);
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < columns; ++c)
      for (uint32_t half = 0; half < 2; ++half)
        open[(size_t(r) * columns + c) * 2 + half] =
            !(classified.Triangle(c, r, half).flags & (PATH_TRI_BLOCKED | PATH_TRI_STEEP));
  const size_t start = (size_t(kSide / 2 + 1) * columns + kSide / 2 + 1) * 2;
  std::vector<uint32_t> queue(count);
  std::vector<uint8_t> seen(count);
  size_t flooded = 0;
  for (auto _ : state) {
    std::fill(seen.begin(), seen.end(), 0);
    size_t head = 0, tail = 0;
    queue[tail++] = uint32_t(start);
    seen[start] = 1;
    while (head < tail) {
      const size_t t = queue[head++];
      const size_t vertical = (t & 1) ? t + 2 * columns - 1 : t - 2 * columns + 1;
      for (size_t n : {t - 1, t + 1, vertical}) {
        if (seen[n] || !open[n]) continue;
        seen[n] = 1;
        queue[tail++] = uint32_t(n);
      }
    }
    flooded = tail;
    benchmark::DoNotOptimize(queue.data());
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
  state.counters["flooded"] = double(flooded);
}
BENCHMARK(BM_PathFlood_bfs)->Name("BM_PathFlood_bfs/terrain-1024")->Unit(benchmark::kMillisecond);

// A 512 x 512 grid of ground above 40 (blocked) holding 32 x 32 flat
// pockets of 5 x 5 tiles, each seeded: every seed floods a new region, and
// each seed's output holds the loops of every region flooded so far (as the
// checksum wants). Against the same seeds tracing the whole grid after each
// (as the flood did before it traced only what new ground touches). Items are
// seeds.
constexpr uint32_t kPocketSide = 512, kPocketSpacing = 16, kPocketSamples = 6;

const std::vector<float>& PocketField() {
  static const std::vector<float> heights = [] {
    std::vector<float> h(size_t(kPocketSide) * kPocketSide, 100.0f);
    for (uint32_t i = 0; i < kPocketSide; ++i)
      for (uint32_t j = 0; j < kPocketSide; ++j)
        if (i % kPocketSpacing < kPocketSamples && j % kPocketSpacing < kPocketSamples)
          h[size_t(i) * kPocketSide + j] = 0.0f;
    return h;
  }();
  return heights;
}

PathFloodInput PocketInput(std::vector<Vec2>* seeds) {
  PathFloodInput in;
  in.heights = PocketField().data();
  in.width = in.height = kPocketSide;
  in.originX = -96;
  in.originY = 96.0f * float(kPocketSide - 1) + 96;
  // The middle of each pocket: sample (i, j) stands at (96 j, 96 (side - 1 - i)).
  for (uint32_t i = 0; i < kPocketSide; i += kPocketSpacing)
    for (uint32_t j = 0; j < kPocketSide; j += kPocketSpacing)
      seeds->push_back({96.0f * float(j) + 250, 96.0f * float(kPocketSide - 1 - i) - 250});
  in.seeds = seeds->data();
  in.seedCount = unsigned(seeds->size());
  return in;
}

void FloodPockets(benchmark::State& state, bool wholeGrid) {
  std::vector<Vec2> seeds;
  const PathFloodInput in = PocketInput(&seeds);
  size_t segments = 0;
  for (auto _ : state) {
    PathTileFlood flood;
    flood.TraceWholeGrid(wholeGrid);
    TArray<PathSegment> out;
    if (!flood.Init(in)) state.SkipWithError("the grid failed");
    for (unsigned i = 0; i < in.seedCount; ++i)
      if (!flood.RunSeed(i, &out)) state.SkipWithError("a trace failed");
    segments = out.Count();
    benchmark::DoNotOptimize(out.Data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(in.seedCount));
  state.counters["segments"] = double(segments);
}
void BM_PathFloodSeeds(benchmark::State& state) { FloodPockets(state, false); }
void BM_PathFloodSeeds_wholegrid(benchmark::State& state) { FloodPockets(state, true); }
BENCHMARK(BM_PathFloodSeeds)->Name("BM_PathFloodSeeds/pockets-1024")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathFloodSeeds_wholegrid)
    ->Name("BM_PathFloodSeeds_wholegrid/pockets-1024")
    ->Unit(benchmark::kMillisecond);

}  // namespace
