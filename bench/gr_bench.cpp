// Vertex conversion: the registered routines against a memcpy of the source
// bytes.
//
// BM_ConvertFvf/<source>_<dest> converts 100,000 seeded random vertices through
// ConvertFvf (the registered routine of the triple); BM_ConvertFvf_memcpy/<same>
// copies the source bytes. The counter generic_ratio is the time of the same
// conversion through the generic field walk (bypassing the registry) over the
// time of the registered routine, both measured outside the timed loop.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/gr/grfvf_internal.h"
#include "engine/gr/grtransform.h"

namespace {

// Times vertex format conversion for the format pairs in kRows. Static initialisation registers
// two benchmarks per row, and each builds its own input with MakeInput before its timed loop.
// ConvertFvfBench then runs the registered and the generic conversion again over the same buffers
// to get a ratio, while MemcpyBench gives the cost of only moving the source bytes.
constexpr uint32_t kVertices = 100000;
constexpr uint32_t kGroups = 4;

struct Row {
  uint32_t sourceFvf;
  uint32_t destFvf;
};
constexpr Row kRows[] = {{0x105, 0x101}, {0x107, 0x105}, {0x337, 0x341}, {0xF05, 0x5}};

struct Input {
  std::vector<uint8_t> source;
  std::vector<uint8_t> dest;
  GrMatrix transforms[kGroups];
};

// Seeding with the source format makes the input repeatable, so the conversion and the memcpy of
// one row work on identical source bytes.
Input MakeInput(const Row& row) {
  Input in;
  std::mt19937 rng(row.sourceFvf);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  const unsigned size = GrFvfGetVertexSize(row.sourceFvf);
  in.source.resize(size_t(size) * kVertices);
  in.dest.resize(size_t(GrFvfGetVertexSize(row.destFvf)) * kVertices);
  for (uint32_t i = 0; i < kVertices; ++i) {
    uint8_t* v = in.source.data() + size_t(i) * size;
    // Writes whole floats, so the vertex size has to be a multiple of 4; otherwise the last copy
    // would run past the vertex.
    for (unsigned off = 0; off < size; off += 4) {
      float f = value(rng);
      memcpy(v + off, &f, 4);
    }
    // Random float bits would be a wild matrix index, so the four bytes at offset 12 are
    // overwritten with a group from 0 to 3, which stays inside transforms.
    if (row.sourceFvf & GR_FVF_GROUP) {
      uint32_t g = uint32_t(rng() % kGroups);
      memcpy(v + 12, &g, 4);
    }
  }
  for (GrMatrix& m : in.transforms) {
    for (auto& r : m.m)
      for (float& f : r) f = value(rng);
    m.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
  }
  return in;
}

// Returns the total for all repeats, not an average. Both callers pass 20, so the count cancels
// out in their ratio.
template <class F>
double Seconds(F&& f, int repeats) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeats; ++i) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ConvertFvfBench(benchmark::State& state, Row row) {
  Input in = MakeInput(row);
  for (auto _ : state) {
    ConvertFvf(in.dest.data(), row.destFvf, in.source.data(), row.sourceFvf, kVertices,
               in.transforms);
    benchmark::DoNotOptimize(in.dest.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
  // Groups are resolved into positions only when the source carries them and the destination drops
  // them. The generic walk has to be told this, while ConvertFvf gets just the two formats.
  const bool transform = (row.sourceFvf & GR_FVF_GROUP) && !(row.destFvf & GR_FVF_GROUP);
  const double fast = Seconds(
      [&] {
        ConvertFvf(in.dest.data(), row.destFvf, in.source.data(), row.sourceFvf, kVertices,
                   in.transforms);
        benchmark::ClobberMemory();
      },
      20);
  const double generic = Seconds(
      [&] {
        GrFvfConvertGeneric(in.dest.data(), 0, row.destFvf, in.source.data(), row.sourceFvf,
                            kVertices, in.transforms, transform);
        benchmark::ClobberMemory();
      },
      20);
  // Above 1 the registered routine is faster: 40 ms generic over 10 ms registered gives 4.
  state.counters["generic_ratio"] = generic / fast;
}

void MemcpyBench(benchmark::State& state, Row row) {
  Input in = MakeInput(row);
  std::vector<uint8_t> copy(in.source.size());
  for (auto _ : state) {
    memcpy(copy.data(), in.source.data(), in.source.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}

// The initialiser runs before main, so the benchmarks are registered by the time the library looks
// for them.
const bool s_registered = [] {
  for (const Row& row : kRows) {
    // Two values of at most 10 characters, the underscore and the terminator need 22 bytes, so 32
    // is enough.
    char name[32];
    snprintf(name, sizeof(name), "0x%X_0x%X", row.sourceFvf, row.destFvf);
    benchmark::RegisterBenchmark((std::string("BM_ConvertFvf/") + name).c_str(), ConvertFvfBench,
                                 row);
    benchmark::RegisterBenchmark((std::string("BM_ConvertFvf_memcpy/") + name).c_str(),
                                 MemcpyBench, row);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
