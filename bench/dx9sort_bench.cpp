// The back end's triangle sort (an explicit-stack quicksort on depth keys)
// against std::sort with the same comparator on the same triangles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engine/gr/dx9/dx9buffer.h"

namespace {

struct Mesh {
  std::vector<uint16_t> indices;
  std::vector<float> depths;
};

Mesh MakeMesh(uint32_t triangles) {
  std::mt19937 random(42);
  Mesh m;
  // Capped so that each index, at most vertices - 1, fits in 16 bits: 64 triangles get 192
  // vertices, 21845 get exactly 65535.
  uint32_t vertices = std::min<uint32_t>(triangles * 3, 65535);
  m.depths.resize(vertices);
  // Just 1000 distinct depths, 0 to 9.99, so larger meshes have many equal keys and the tie-break
  // gets exercised.
  for (float& d : m.depths) d = float(random() % 1000) * 0.01f;
  m.indices.resize(size_t(triangles) * 3);
  for (uint16_t& i : m.indices) i = uint16_t(random() % vertices);
  return m;
}

void BM_TriangleSort(benchmark::State& state) {
  Mesh m = MakeMesh(uint32_t(state.range(0)));
  std::vector<uint16_t> work;
  for (auto _ : state) {
    // Each iteration must start again from the unsorted indices; this copy is timed in both
    // benchmarks.
    work = m.indices;
    IDxTriangleSort(work.data(), uint32_t(state.range(0)), m.depths.data(), 0x80000);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_TriangleSort_stdsort(benchmark::State& state) {
  Mesh m = MakeMesh(uint32_t(state.range(0)));
  struct Tri {
    float key;
    uint16_t v[3];
  };
  std::vector<Tri> tris(size_t(state.range(0)));
  std::vector<uint16_t> work;
  for (auto _ : state) {
    work = m.indices;
    for (size_t t = 0; t < tris.size(); ++t) {
      memcpy(tris[t].v, &work[t * 3], 6);
      // The key is the largest corner depth: corners at 1.5, 4.0 and 2.25 give 4.0.
      tris[t].key = std::max({m.depths[tris[t].v[0]], m.depths[tris[t].v[1]], m.depths[tris[t].v[2]]});
    }
    std::sort(tris.begin(), tris.end(), [](const Tri& a, const Tri& b) {
      // Larger keys go first; equal keys fall back to the index triples, so the result does not
      // depend on std::sort being unstable.
      if (a.key != b.key) return a.key > b.key;
      return std::lexicographical_compare(a.v, a.v + 3, b.v, b.v + 3);
    });
    for (size_t t = 0; t < tris.size(); ++t) memcpy(&work[t * 3], tris[t].v, 6);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_TriangleSort)->Arg(64)->Arg(4096)->Arg(21845);
BENCHMARK(BM_TriangleSort_stdsort)->Arg(64)->Arg(4096)->Arg(21845);
