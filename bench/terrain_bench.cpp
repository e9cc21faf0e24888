// The terrain codecs against general-purpose anchors on the same data.
// - Height decoding against inflating the same altitude grid (little-endian
//   floats deflated at level 6) with zlib and with libdeflate; throughput in
//   output bytes, "bits_per_sample" the stream's size per sample.
// - Shadow rows against inflating the same 272 x 272 bitmap with zlib.
// - The light block encoder against stb's BC4 block encoder; "err_ours" and
//   "err_squish" are the mean absolute errors of ours and of squish's DXT5
//   alpha on the same blocks.
// - DXT layer blending and the 2 x 2 reduction against the route a user would
//   take: squish decodes, blend or average in RGBA, stb encodes DXT1.
// - The whole expansion of a Stripped terrain (intensity bake included;
//   "bake_share" the bake's part of its time) against inflating the Bloated
//   payload it writes, deflated at level 6, with zlib; throughput in output
//   bytes.
// - The per-frame update (BM_TerrainUpdate): a queued 17 x 17 window of
//   builds, installs and one decimation pass on rolling terrain, with a null
//   driver, at a fresh terrain's 3000 units a run (runs repeated until the
//   scheduler is idle) and after TerrainSetBudget(0) (one run does it all);
//   "ns_per_unit" ties cost units to time (units counted by the table for a
//   one-leaf chunk), "longest_run_ms" is the slowest run, "p99_run_ms" its
//   99th percentile.
//   Against copying the vertex and index bytes the same runs produce.
// - A flight over the terrain (BM_TerrainFly/{walk,run}): 600 frames of
//   TerrainUpdate at a fresh terrain's budget and texture quality 1 along a
//   diagonal path over 32 x 32 chunks of rolling ground, with a null driver;
//   "p99_frame_ms" is the 99th percentile of the terrain's time per frame.
//   Against copying the bytes the frames installed (vertex grids and indices).
// - The chunk level of detail (BM_ChunkLod/{rolling,rough}): refinement,
//   triangulation, stitching and index lists of a fresh 9 x 9 block of chunks
//   at a fixed eye, in triangles a second; "vertical_error" is the mean
//   vertical distance of the samples from the triangles. Against
//   meshopt_simplify of each chunk's full 33 x 33 grid mesh to the same
//   triangle count (borders not locked, so its chunk edges need not meet).
// - The import of that Bloated payload (terrain built, grids filled) against
//   copying its bytes, the bandwidth floor; throughput in payload bytes.
// - A whole texture task of one chunk (BM_TextureTask/{level0,level1,level3}):
//   shadow bits, light map, low-resolution colour image and the composite on
//   a null driver, over two tile textures in patches; "units_per_s" and
//   "ns_per_unit" tie its cost units to time. Against the route a user would
//   take for the same output: squish decodes the tiles' cells to RGBA, the
//   layers are blended and the light interpolated in RGBA, box filters make
//   the mips, stb encodes the colour image as DXT1 and the light map as BC4.
// Before zlib, whose configuration defines FAR.
#include "engine/gr/grddi.h"
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <meshoptimizer.h>
#include <squish.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

#include "base/rtl/array.h"
#include "engine/map/services/msprogress.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/terrain/testlib/trntestlib.h"
#include "engine/map/terrain/testlib/trntestlib_terrain.h"
#include "engine/map/terrain/trnbloat.h"
#include "engine/map/terrain/trnintensity.h"
#include "engine/map/terrain/trndxtblend.h"
#include "engine/map/terrain/trnupdate.h"
#include "engine/map/terrain/trnwindow.h"
#include "engine/map/terrain/trnerror.h"
#include "engine/map/terrain/trnlod.h"
#include "engine/map/terrain/trntriangulate.h"
#include "engine/map/terrain/trntables.h"
#include "engine/map/terrain/trnheightcodec.h"
#include "engine/map/terrain/trnlightblock.h"
#include "engine/map/terrain/trnshadowcodec.h"
#include "engine/map/terrain/trnmap.h"
#include "engine/map/terrain/trnsubrecords.h"
#include "engine/map/terrain/trntexmgr.h"
#include "engine/map/terrain/trntiletex.h"
#include "base/rtl/file.h"
#include "bench/benchmain.h"

namespace {

using Bytes = std::vector<uint8_t>;

// in deflated at level 6 with zlib's wrapper.
Bytes ZlibDeflate(const Bytes& in) {
  uLongf bound = compressBound(uLong(in.size()));
  Bytes out(bound);
  compress2(out.data(), &bound, in.data(), uLong(in.size()), 6);
  out.resize(bound);
  return out;
}

// The anchor loop: zlib inflates the deflated bytes into outBytes.
void ZlibInflateLoop(benchmark::State& state, const Bytes& zlib, size_t outBytes) {
  Bytes out(outBytes);
  for (auto _ : state) {
    uLongf size = uLongf(out.size());
    if (uncompress(out.data(), &size, zlib.data(), uLong(zlib.size())) != Z_OK)
      state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
}

// --- heights

struct HeightData {
  uint32_t dims[2];
  Bytes stream;   // our Stripped stream
  Bytes floats;   // the grid in chunk order, little-endian floats
  Bytes zlib;     // floats deflated at level 6 (zlib)
  Bytes deflate;  // floats deflated at level 6 (libdeflate, zlib wrapper)
};

const HeightData& Heights(unsigned side) {
  static std::map<unsigned, HeightData> data;
  HeightData& d = data[side];
  if (d.stream.empty()) {
    const unsigned chunks = side / 32;
    d.dims[0] = d.dims[1] = side;
    const std::vector<TrnTest::HeightChunk> terrain =
        TrnTest::HeightRollingTerrain(chunks, chunks, 1234);
    d.stream = TrnTest::HeightStreamBuild(terrain);
    const uint8_t* cursor = d.stream.data();
    TArray<uint8_t> out;
    HeightDecode(d.dims, &cursor, d.stream.data() + d.stream.size(), &out);
    d.floats.assign(out.begin(), out.end());
    d.zlib = ZlibDeflate(d.floats);
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    d.deflate.resize(libdeflate_zlib_compress_bound(c, d.floats.size()));
    d.deflate.resize(libdeflate_zlib_compress(c, d.floats.data(), d.floats.size(),
                                              d.deflate.data(), d.deflate.size()));
    libdeflate_free_compressor(c);
  }
  return d;
}

void SetHeightCounters(benchmark::State& state, const HeightData& d, size_t streamBytes) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.floats.size()));
  state.counters["bits_per_sample"] = double(streamBytes) * 8 / (double(d.dims[0]) * d.dims[1]);
}

void BM_HeightDecode(benchmark::State& state) {
  const HeightData& d = Heights(unsigned(state.range(0)));
  TArray<uint8_t> out;
  for (auto _ : state) {
    out.Clear();
    const uint8_t* cursor = d.stream.data();
    if (!HeightDecode(d.dims, &cursor, d.stream.data() + d.stream.size(), &out))
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.Data());
  }
  SetHeightCounters(state, d, d.stream.size());
}
BENCHMARK(BM_HeightDecode)->Arg(512)->Arg(1024);

void BM_HeightDecode_zlib(benchmark::State& state) {
  const HeightData& d = Heights(unsigned(state.range(0)));
  ZlibInflateLoop(state, d.zlib, d.floats.size());
  SetHeightCounters(state, d, d.zlib.size());
}
BENCHMARK(BM_HeightDecode_zlib)->Arg(512)->Arg(1024);

void BM_HeightDecode_libdeflate(benchmark::State& state) {
  const HeightData& d = Heights(unsigned(state.range(0)));
  Bytes out(d.floats.size());
  libdeflate_decompressor* dec = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    size_t size = 0;
    if (libdeflate_zlib_decompress(dec, d.deflate.data(), d.deflate.size(), out.data(), out.size(),
                                   &size) != LIBDEFLATE_SUCCESS)
      state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(dec);
  SetHeightCounters(state, d, d.deflate.size());
}
BENCHMARK(BM_HeightDecode_libdeflate)->Arg(512)->Arg(1024);

// --- shadow rows

struct ShadowData {
  Bytes image;  // 272 x 272 bits
  Bytes coded;
  Bytes zlib;
};

const ShadowData& Shadows(bool noisy) {
  static ShadowData data[2];
  ShadowData& d = data[noisy];
  if (d.image.empty()) {
    d.image.assign(SHADOW_SIDE * SHADOW_STRIDE, 0);
    std::mt19937 random(272);
    if (noisy) {
      // Shadow blobs with ragged edges.
      for (unsigned y = 0; y < SHADOW_SIDE; ++y)
        for (unsigned x = 0; x < SHADOW_SIDE; ++x) {
          const double v = std::sin(x / 13.0) * std::cos(y / 17.0) + (random() % 100) / 400.0;
          if (v > 0.3) d.image[y * SHADOW_STRIDE + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    }
    d.coded.resize(SHADOW_SIDE * (SHADOW_SIDE + 1));
    size_t count = 0;
    ShadowRowsEncode(d.image.data(), SHADOW_SIDE, SHADOW_STRIDE, SHADOW_SIDE, d.coded.size(),
                     d.coded.data(), &count);
    d.coded.resize(count);
    d.zlib = ZlibDeflate(d.image);
  }
  return d;
}

void BM_ShadowRowsDecode(benchmark::State& state, bool noisy) {
  const ShadowData& d = Shadows(noisy);
  Bytes out(d.image.size());
  for (auto _ : state) {
    if (!ShadowRowsDecode(d.coded.data(), d.coded.size(), SHADOW_SIDE, SHADOW_STRIDE, SHADOW_SIDE,
                          out.data()))
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.image.size()));
  state.counters["coded_bytes"] = double(d.coded.size());
}
BENCHMARK_CAPTURE(BM_ShadowRowsDecode, blank, false);
BENCHMARK_CAPTURE(BM_ShadowRowsDecode, noisy, true);

void BM_ShadowRowsDecode_zlib(benchmark::State& state, bool noisy) {
  const ShadowData& d = Shadows(noisy);
  ZlibInflateLoop(state, d.zlib, d.image.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.image.size()));
  state.counters["coded_bytes"] = double(d.zlib.size());
}
BENCHMARK_CAPTURE(BM_ShadowRowsDecode_zlib, blank, false);
BENCHMARK_CAPTURE(BM_ShadowRowsDecode_zlib, noisy, true);

// --- light blocks: 1024 blocks of 4 x 4 light values, rows of 128 bytes

constexpr unsigned kLightBlocks = 1024;
constexpr unsigned kLightStride = 128;

const Bytes& LightMap() {
  static Bytes map;
  if (map.empty()) {
    map.resize(size_t(kLightStride) * (kLightBlocks / 32) * 4);
    for (size_t y = 0; y < map.size() / kLightStride; ++y)
      for (size_t x = 0; x < kLightStride; ++x)
        map[y * kLightStride + x] = uint8_t(128 + 100 * std::sin(x / 9.0 + y / 23.0) +
                                            20 * std::cos(x / 3.0 - y / 5.0));
  }
  return map;
}

const uint8_t* LightBlock(unsigned b) {
  return LightMap().data() + size_t(b / 32) * 4 * kLightStride + (b % 32) * 4;
}

// The value DXT5 alpha block bytes give texel i.
unsigned Dxt5Alpha(const uint8_t* block, unsigned i) {
  const unsigned a0 = block[0], a1 = block[1];
  uint64_t bits = 0;
  for (unsigned k = 0; k < 6; ++k) bits |= uint64_t(block[2 + k]) << (8 * k);
  const unsigned index = unsigned(bits >> (3 * i)) & 7;
  if (index == 0) return a0;
  if (index == 1) return a1;
  if (a0 > a1) return ((8 - index) * a0 + (index - 1) * a1) / 7;
  if (index == 6) return 0;
  if (index == 7) return 255;
  return ((6 - index) * a0 + (index - 1) * a1) / 5;
}

void BM_LightBlockEncode(benchmark::State& state, int) {
  std::vector<uint8_t> blocks(size_t(kLightBlocks) * 16);
  // The reduction: 2 x 2 bytes per block in rows of kLightStride bytes.
  std::vector<uint8_t> reduced(LightMap().size() / 2);
  for (auto _ : state) {
    for (unsigned b = 0; b < kLightBlocks; ++b)
      LightBlockEncode(LightBlock(b), kLightStride, 0, &blocks[size_t(b) * 16],
                       reduced.data() + size_t(b / 32) * 2 * kLightStride + (b % 32) * 2);
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kLightBlocks);
  // Errors of ours (alpha stores 255 - value) and of squish's DXT5 alpha.
  double ours = 0, squishError = 0;
  for (unsigned b = 0; b < kLightBlocks; ++b) {
    uint8_t rgba[64];
    for (unsigned i = 0; i < 16; ++i) {
      const uint8_t v = LightBlock(b)[(i / 4) * kLightStride + i % 4];
      ours += std::abs(int(255 - Dxt5Alpha(&blocks[size_t(b) * 16], i)) - int(v));
      rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = 0;
      rgba[4 * i + 3] = v;
    }
    uint8_t block[16];
    squish::Compress(rgba, block, squish::kDxt5);
    for (unsigned i = 0; i < 16; ++i) {
      const uint8_t v = LightBlock(b)[(i / 4) * kLightStride + i % 4];
      squishError += std::abs(int(Dxt5Alpha(block, i)) - int(v));
    }
  }
  state.counters["err_ours"] = ours / (kLightBlocks * 16.0);
  state.counters["err_squish"] = squishError / (kLightBlocks * 16.0);
}
BENCHMARK_CAPTURE(BM_LightBlockEncode, ramp, 0);

void BM_LightBlockEncode_stb(benchmark::State& state, int) {
  std::vector<uint8_t> blocks(size_t(kLightBlocks) * 8);
  for (auto _ : state) {
    for (unsigned b = 0; b < kLightBlocks; ++b) {
      uint8_t values[16];
      for (unsigned r = 0; r < 4; ++r) memcpy(values + 4 * r, LightBlock(b) + r * kLightStride, 4);
      stb_compress_bc4_block(&blocks[size_t(b) * 8], values);
    }
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kLightBlocks);
}
BENCHMARK_CAPTURE(BM_LightBlockEncode_stb, ramp, 0);

// --- DXT layer blending: 1024 block triples of a base and two partly
// transparent layers

constexpr unsigned kDxtBlocks = 1024;

struct LayerData {
  std::vector<uint8_t> layers[3];  // DXT3 blocks
  std::vector<uint8_t> dxt1;       // DXT1 blocks, 2 blocks per row pair for the reduction
};

const LayerData& Layers() {
  static LayerData d;
  if (d.dxt1.empty()) {
    std::mt19937 random(3);
    for (unsigned l = 0; l < 3; ++l) {
      d.layers[l].resize(size_t(kDxtBlocks) * 16);
      for (unsigned b = 0; b < kDxtBlocks; ++b) {
        uint8_t* block = &d.layers[l][size_t(b) * 16];
        for (unsigned i = 0; i < 16; ++i) block[i] = uint8_t(random());
        if (l == 0) memset(block, 0xFF, 8);
      }
    }
    // Rolling colours for the reduction.
    d.dxt1.resize(size_t(kDxtBlocks) * 4 * 8);
    for (unsigned b = 0; b < kDxtBlocks * 4; ++b) {
      const double t = b / 37.0;
      const uint16_t c0 = uint16_t(unsigned(16 + 15 * std::sin(t)) << 11 |
                                   unsigned(32 + 31 * std::cos(t / 2)) << 5 | 8);
      const uint16_t c1 = uint16_t(c0 ^ 0x0841);
      uint8_t* block = &d.dxt1[size_t(b) * 8];
      memcpy(block, &c0, 2);
      memcpy(block + 2, &c1, 2);
      const uint32_t indices = random();
      memcpy(block + 4, &indices, 4);
    }
  }
  return d;
}

void BM_DxtBlendLayers(benchmark::State& state, int) {
  const LayerData& d = Layers();
  std::vector<uint8_t> out(size_t(kDxtBlocks) * 8);
  for (auto _ : state) {
    for (unsigned b = 0; b < kDxtBlocks; ++b) {
      const uint8_t* sources[3] = {&d.layers[0][size_t(b) * 16], &d.layers[1][size_t(b) * 16],
                                   &d.layers[2][size_t(b) * 16]};
      DxtBlendLayers(sources, sources + 3, &out[size_t(b) * 8]);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kDxtBlocks);
}
BENCHMARK_CAPTURE(BM_DxtBlendLayers, three, 0);

void BM_DxtBlendLayers_stb(benchmark::State& state, int) {
  const LayerData& d = Layers();
  std::vector<uint8_t> out(size_t(kDxtBlocks) * 8);
  for (auto _ : state) {
    for (unsigned b = 0; b < kDxtBlocks; ++b) {
      uint8_t current[64], layer[64];
      squish::Decompress(current, &d.layers[0][size_t(b) * 16], squish::kDxt3);
      for (unsigned l = 1; l < 3; ++l) {
        squish::Decompress(layer, &d.layers[l][size_t(b) * 16], squish::kDxt3);
        for (unsigned i = 0; i < 16; ++i) {
          const unsigned a = layer[4 * i + 3];
          for (unsigned c = 0; c < 3; ++c)
            current[4 * i + c] =
                uint8_t((a * layer[4 * i + c] + (255 - a) * current[4 * i + c] + 127) / 255);
        }
      }
      stb_compress_dxt_block(&out[size_t(b) * 8], current, 0, STB_DXT_NORMAL);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kDxtBlocks);
}
BENCHMARK_CAPTURE(BM_DxtBlendLayers_stb, three, 0);

// 1024 reductions over a grid of 64 x 64 DXT1 blocks (rows of 64 blocks).
void BM_DxtReduce2x2(benchmark::State& state, int) {
  const LayerData& d = Layers();
  std::vector<uint8_t> out(size_t(kDxtBlocks) * 8);
  for (auto _ : state) {
    for (unsigned b = 0; b < kDxtBlocks; ++b) {
      const size_t first = size_t(b / 32) * 2 * 64 + (b % 32) * 2;
      DxtReduce2x2(&d.dxt1[first * 8], 64, &out[size_t(b) * 8]);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kDxtBlocks);
}
BENCHMARK_CAPTURE(BM_DxtReduce2x2, rolling, 0);

void BM_DxtReduce2x2_stb(benchmark::State& state, int) {
  const LayerData& d = Layers();
  std::vector<uint8_t> out(size_t(kDxtBlocks) * 8);
  for (auto _ : state) {
    for (unsigned b = 0; b < kDxtBlocks; ++b) {
      const size_t first = size_t(b / 32) * 2 * 64 + (b % 32) * 2;
      uint8_t quad[4][64];
      for (unsigned q = 0; q < 4; ++q)
        squish::Decompress(quad[q], &d.dxt1[(first + (q / 2) * 64 + q % 2) * 8], squish::kDxt1);
      uint8_t reduced[64];
      for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 4; ++x) {
          const uint8_t* block = quad[(y / 2) * 2 + x / 2];
          const unsigned i = (2 * (y % 2)) * 4 + 2 * (x % 2);
          for (unsigned c = 0; c < 4; ++c)
            reduced[4 * (4 * y + x) + c] =
                uint8_t((block[4 * i + c] + block[4 * (i + 1) + c] + block[4 * (i + 4) + c] +
                         block[4 * (i + 5) + c]) / 4);
        }
      stb_compress_dxt_block(&out[size_t(b) * 8], reduced, 0, STB_DXT_NORMAL);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kDxtBlocks);
}
BENCHMARK_CAPTURE(BM_DxtReduce2x2_stb, rolling, 0);

}  // namespace

// --- the expansion and the import of a whole terrain

struct TerrainPayloads {
  float rect[4];
  uint32_t dims[2];
  Bytes stripped;
  Bytes bloated;
  Bytes zlib;       // bloated deflated at level 6 (zlib)
  Bytes heights;    // the altitude grid in chunk order (the bake's input)
  Vec3 light;       // the stripped header's sun (elevation code 127)
};

const TerrainPayloads& Payloads(unsigned side) {
  static TerrainPayloads data[2];
  TerrainPayloads& d = data[side == 1024];
  if (d.stripped.empty()) {
    const unsigned chunks = side / 32;
    d.dims[0] = d.dims[1] = side;
    d.rect[0] = d.rect[1] = 0.0f;
    d.rect[2] = d.rect[3] = 96.0f * float(side);
    const HeightData& heights = Heights(side);
    TrnTest::StrippedTerrain terrain;
    terrain.chunkDims[0] = terrain.chunkDims[1] = chunks;
    terrain.heightStream = heights.stream;
    d.stripped = TrnTest::StrippedTerrainBuild(terrain);
    d.heights = heights.floats;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    TArray<uint8_t> out{0x20000};
    if (!TerrainBloatRect(d.rect, unsigned(d.stripped.size()), d.stripped.data(), &progress, &out))
      abort();
    d.bloated.assign(out.begin(), out.end());
    d.zlib = ZlibDeflate(d.bloated);
    const float elevation = 127.0f * 282.74335f / 45720.0f;
    d.light = {std::cos(elevation), 0.0f, std::sin(elevation)};
  }
  return d;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_TerrainBloat(benchmark::State& state) {
  const TerrainPayloads& d = Payloads(unsigned(state.range(0)));
  MsProgress progress;
  MsProgressInit(&progress, nullptr, nullptr);
  TArray<uint8_t> out{0x20000};
  for (auto _ : state) {
    out.Clear();
    if (!TerrainBloatRect(d.rect, unsigned(d.stripped.size()), d.stripped.data(), &progress,
                          &out))
      state.SkipWithError("expansion failed");
    benchmark::DoNotOptimize(out.Data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.bloated.size()));
  // The bake's share: the fastest of a few bakes against the fastest of as
  // many expansions, timed side by side.
  constexpr int kRuns = 10;
  auto bake = std::chrono::steady_clock::duration::max(), whole = bake;
  TArray<uint8_t> intensity;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    intensity.Clear();
    TerrainBakeIntensity(d.dims, d.light, d.heights.data(), &intensity);
    auto t1 = std::chrono::steady_clock::now();
    out.Clear();
    TerrainBloatRect(d.rect, unsigned(d.stripped.size()), d.stripped.data(), &progress, &out);
    auto t2 = std::chrono::steady_clock::now();
    bake = std::min(bake, t1 - t0);
    whole = std::min(whole, t2 - t1);
  }
  state.counters["bake_share"] = Seconds(bake) / Seconds(whole);
}
BENCHMARK(BM_TerrainBloat)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_TerrainBloat_zlib(benchmark::State& state) {
  const TerrainPayloads& d = Payloads(unsigned(state.range(0)));
  ZlibInflateLoop(state, d.zlib, d.bloated.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.bloated.size()));
}
BENCHMARK(BM_TerrainBloat_zlib)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_TerrainImport(benchmark::State& state) {
  const TerrainPayloads& d = Payloads(unsigned(state.range(0)));
  MsProgress progress;
  MsProgressInit(&progress, nullptr, nullptr);
  for (auto _ : state) {
    ITerrain::CTerrain* terrain =
        TerrainCreateFromData(d.rect, 0, unsigned(d.bloated.size()), d.bloated.data(), nullptr,
                              &progress);
    if (!terrain) {
      state.SkipWithError("import failed");
      break;
    }
    state.PauseTiming();
    TerrainDestroy(terrain);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.bloated.size()));
}
BENCHMARK(BM_TerrainImport)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_TerrainImport_memcpy(benchmark::State& state) {
  const TerrainPayloads& d = Payloads(unsigned(state.range(0)));
  for (auto _ : state) {
    // A fresh block each time, as the import's grids are.
    Bytes copy(d.bloated.size());
    memcpy(copy.data(), d.bloated.data(), d.bloated.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.bloated.size()));
}
BENCHMARK(BM_TerrainImport_memcpy)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// --- the update loop

namespace {

constexpr uint32_t kWindow = 17;
// Units the window's tasks cost by the step table: build 120, install with
// changed heights 970, predecimate 45, triangulation of a one-leaf chunk
// (1433 + 204800) >> 10 = 201, modeling 1 + 100.
constexpr int64_t kUnitsPerChunk = 120 + 970 + 45 + 201 + 101;
// Bytes the runs produce per chunk: the vertex grid copied into its geoset and
// the full-resolution indices.
constexpr size_t kBytesPerChunk = 1089 * 32 + 6144 * 2;

uint32_t NullExecute(uint32_t, uint32_t, const void*) { return DDI_OK; }

ITerrain::CTerrain* QueueWindow() {
  using namespace ITerrain;
  const float rect[4] = {0.0f, 0.0f, 32 * 32 * XY_DIST, 32 * 32 * XY_DIST};
  CTerrain* terrain = TerrainCreate(rect, 0);
  for (uint32_t y = 0; y <= terrain->dims[1]; ++y)
    for (uint32_t x = 0; x <= terrain->dims[0]; ++x)
      terrain->mapMgr.heights.At(x, y) =
          400.0f * std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.07f);
  for (uint32_t y = 0; y < kWindow; ++y) {
    for (uint32_t x = 0; x < kWindow; ++x) {
      CChunk* chunk = ChunkMgrAcquire(&terrain->chunkMgr, x + 4, y + 4);
      chunk->flags |= CHUNK_FLAG_BUILD_QUEUED | CHUNK_FLAG_PREDECIMATE_QUEUED;
      TaskMgrAdd(&terrain->taskMgr, TASK_BUILD, 1, {x + 4, y + 4});
      TaskMgrAdd(&terrain->taskMgr, TASK_PREDECIMATE, 1, {x + 4, y + 4});
    }
  }
  TaskMgrAddDecimate(&terrain->taskMgr, TASK_DECIMATE, 1);
  return terrain;
}

void BM_TerrainUpdate(benchmark::State& state) {
  DdiSetExecute(GR_INTERFACE_DIRECT3D9, &NullExecute);
  const bool level0 = state.range(0) != 0;
  double longest = 0, total = 0;
  int64_t runs = 0;
  std::vector<double> times;
  for (auto _ : state) {
    state.PauseTiming();
    ITerrain::CTerrain* terrain = QueueWindow();
    if (level0) TerrainSetBudget(terrain, 0);
    state.ResumeTiming();
    // Until idle, then one more run installs the last batch.
    bool last = false;
    while (!last) {
      last = terrain->taskMgr.m_taskCount == 0;
      const auto t0 = std::chrono::steady_clock::now();
      ITerrain::UpdateMgrRun(terrain, 0);
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      longest = std::max(longest, s);
      times.push_back(s);
      total += s;
      ++runs;
    }
    state.PauseTiming();
    TerrainDestroy(terrain);
    state.ResumeTiming();
  }
  const double units = double(kUnitsPerChunk) * kWindow * kWindow * double(state.iterations());
  state.counters["ns_per_unit"] = total * 1e9 / units;
  state.counters["longest_run_ms"] = longest * 1e3;
  // The longest run is one preemption away from noise on a shared machine;
  // the 99th percentile shows the runs themselves.
  std::sort(times.begin(), times.end());
  state.counters["p99_run_ms"] = times[times.size() * 99 / 100] * 1e3;
  state.counters["runs"] = double(runs) / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytesPerChunk) * kWindow * kWindow);
}
BENCHMARK(BM_TerrainUpdate)->ArgName("level0")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The bandwidth floor: copying `bytes` each iteration.
void CopyLoop(benchmark::State& state, size_t bytes) {
  std::vector<uint8_t> src(bytes, 7), dst(bytes);
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_TerrainUpdate_memcpy(benchmark::State& state) {
  CopyLoop(state, kBytesPerChunk * kWindow * kWindow);
}
BENCHMARK(BM_TerrainUpdate_memcpy)->ArgName("level0")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// --- a flight over the terrain

constexpr uint32_t kFlyChunks = 32;
constexpr int kFlyFrames = 600;

// Rolling ground over 32 x 32 chunks, texture quality 1.
ITerrain::CTerrain* FlyTerrain() {
  using namespace ITerrain;
  const float side = kFlyChunks * CHUNK_SIZE * XY_DIST;
  const float rect[4] = {0.0f, 0.0f, side, side};
  CTerrain* terrain = TerrainCreate(rect, 0);
  for (uint32_t y = 0; y <= terrain->dims[1]; ++y)
    for (uint32_t x = 0; x <= terrain->dims[0]; ++x)
      terrain->mapMgr.heights.At(x, y) =
          400.0f * std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.07f);
  terrain->texMgr.m_texQuality = 1;
  return terrain;
}

// The eye of frame f at `speed` units a frame along the diagonal from chunk (8, 8).
Vec3 FlyEye(const ITerrain::CTerrain* terrain, int frame, float speed) {
  const float start = 8.0f * 3072.0f + 500.0f;
  const float d = float(frame) * speed * 0.70710678f;
  return {start + d, terrain->mapRect[3] - (start + d), -1200.0f};
}

// Chunks that became built since the last call (one flag per slot).
unsigned NewlyBuilt(const ITerrain::CTerrain* terrain, std::vector<uint8_t>* built) {
  unsigned count = 0;
  const auto& chunks = terrain->chunkMgr.m_chunks;
  for (unsigned i = 0; i < chunks.Count(); ++i) {
    const bool now = chunks.Data()[i] && chunks.Data()[i]->FlagTest(ITerrain::CHUNK_FLAG_BUILT);
    count += now && !(*built)[i];
    (*built)[i] = now;
  }
  return count;
}

const float kFlySpeeds[2] = {8.0f, 40.0f};  // walk, run: units a frame

size_t FlyBytes(int which) {
  // One flight, untimed: the chunks it builds.
  DdiSetExecute(GR_INTERFACE_DIRECT3D9, &NullExecute);
  ITerrain::CTerrain* terrain = FlyTerrain();
  std::vector<uint8_t> built(kFlyChunks * kFlyChunks);
  size_t chunks = 0;
  for (int f = 0; f < kFlyFrames; ++f) {
    const Vec3 eye = FlyEye(terrain, f, kFlySpeeds[which]);
    TerrainUpdate(terrain, eye, eye, true);
    chunks += NewlyBuilt(terrain, &built);
  }
  TerrainDestroy(terrain);
  return chunks * kBytesPerChunk;
}

void BM_TerrainFly(benchmark::State& state) {
  DdiSetExecute(GR_INTERFACE_DIRECT3D9, &NullExecute);
  const int which = int(state.range(0));
  std::vector<double> frames;
  frames.reserve(size_t(kFlyFrames) * 64);
  for (auto _ : state) {
    state.PauseTiming();
    ITerrain::CTerrain* terrain = FlyTerrain();
    state.ResumeTiming();
    for (int f = 0; f < kFlyFrames; ++f) {
      const Vec3 eye = FlyEye(terrain, f, kFlySpeeds[which]);
      const auto t0 = std::chrono::steady_clock::now();
      TerrainUpdate(terrain, eye, eye, true);
      frames.push_back(Seconds(std::chrono::steady_clock::now() - t0));
    }
    state.PauseTiming();
    TerrainDestroy(terrain);
    state.ResumeTiming();
  }
  std::sort(frames.begin(), frames.end());
  state.counters["p99_frame_ms"] = frames[frames.size() * 99 / 100] * 1e3;
  state.counters["max_frame_ms"] = frames.back() * 1e3;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FlyBytes(which)));
}
BENCHMARK(BM_TerrainFly)->ArgName("run")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TerrainFly_memcpy(benchmark::State& state) {
  CopyLoop(state, FlyBytes(int(state.range(0))));
}
BENCHMARK(BM_TerrainFly_memcpy)->ArgName("run")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// --- the chunk level of detail

constexpr uint32_t kLodBlock = 9;
constexpr uint32_t kLodChunks = kLodBlock + 2;  // a ring of terrain around the block

ITerrain::CTerrain* LodTerrain(bool rough) {
  using namespace ITerrain;
  const float side = kLodChunks * CHUNK_SIZE * XY_DIST;
  const float rect[4] = {0.0f, 0.0f, side, side};
  CTerrain* terrain = TerrainCreate(rect, 0);
  terrain->texMgr.m_texQuality = 1;
  std::mt19937 random(5);
  std::uniform_real_distribution<float> spike(-3000.0f, 3000.0f);
  std::uniform_int_distribution<uint32_t> sample(0, terrain->dims[0]);
  for (uint32_t y = 0; y <= terrain->dims[1]; ++y)
    for (uint32_t x = 0; x <= terrain->dims[0]; ++x)
      terrain->mapMgr.heights.At(x, y) =
          600.0f * std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.07f) +
          150.0f * std::sin(float(x + 2 * y) * 0.23f);
  if (rough)
    for (int i = 0; i < 400; ++i) terrain->mapMgr.heights.At(sample(random), sample(random)) += spike(random);
  return terrain;
}

// The eye above the block's middle.
void LodEye(const ITerrain::CTerrain* terrain, float eye[3]) {
  const float middle = float(kLodChunks) * 3072.0f / 2;
  eye[0] = middle;
  eye[1] = terrain->mapRect[3] - middle;
  eye[2] = -1500.0f;
}

// The block's chunks built (coordinates, corners, error field, links).
void LodBuildBlock(ITerrain::CTerrain* terrain) {
  using namespace ITerrain;
  const CTiledGrid<float>& h = terrain->mapMgr.heights;
  for (uint32_t y = 1; y <= kLodBlock; ++y) {
    for (uint32_t x = 1; x <= kLodBlock; ++x) {
      CChunk* chunk = ChunkMgrAcquire(&terrain->chunkMgr, x, y);
      const uint32_t coord[2] = {x, y};
      ChunkSetCoord(chunk, coord, terrain->mapRect);
      const uint32_t sx = x * CHUNK_SIZE, sy = y * CHUNK_SIZE;
      ChunkSetCornerAlts(chunk, h.At(sx, sy), h.At(sx + 32, sy), h.At(sx, sy + 32),
                         h.At(sx + 32, sy + 32));
      ChunkComputeErrorField(terrain, chunk);
      chunk->flags = CHUNK_FLAG_BUILT | CHUNK_FLAG_UNTRIANGULATED | CHUNK_FLAG_NEW_GEOMETRY;
      UpdateMgrLinkNeighbours(terrain, chunk);
    }
  }
}

// Refine, triangulate, stitch and model the block; returns the triangles.
size_t LodRun(ITerrain::CTerrain* terrain, const float eye[3]) {
  using namespace ITerrain;
  for (uint32_t y = 1; y <= kLodBlock; ++y) {
    for (uint32_t x = 1; x <= kLodBlock; ++x) {
      CChunk* chunk = terrain->chunkMgr.Get(x, y);
      ChunkEvaluateLod(terrain, chunk, eye);
      ChunkRefine(terrain, chunk, eye);
    }
  }
  TaskMgrAddDecimate(&terrain->taskMgr, TASK_DECIMATE, 1);
  TaskMgrGetActiveKey(&terrain->taskMgr);
  UpdateMgrFinishDecimate(terrain);
  size_t triangles = 0;
  for (uint32_t y = 1; y <= kLodBlock; ++y)
    for (uint32_t x = 1; x <= kLodBlock; ++x)
      triangles += terrain->chunkMgr.Get(x, y)->m_indexBuffer.count / 3;
  return triangles;
}

// Mean vertical distance of a chunk's samples from triangles given in chunk
// sample coordinates (three (x, y) pairs each); each sample counted once.
double VerticalError(const ITerrain::CTerrain* terrain, uint32_t cx, uint32_t cy,
                     const std::vector<uint32_t>& corners, double* samples) {
  const auto& h = terrain->mapMgr.heights;
  const uint32_t sx = cx * 32, sy = cy * 32;
  std::vector<uint8_t> seen(33 * 33);
  double sum = 0;
  for (size_t k = 0; k + 6 <= corners.size(); k += 6) {
    const double x0 = corners[k], y0 = corners[k + 1], x1 = corners[k + 2], y1 = corners[k + 3],
                 x2 = corners[k + 4], y2 = corners[k + 5];
    const double det = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2);
    if (det == 0) continue;
    const double z0 = h.At(sx + corners[k], sy + corners[k + 1]);
    const double z1 = h.At(sx + corners[k + 2], sy + corners[k + 3]);
    const double z2 = h.At(sx + corners[k + 4], sy + corners[k + 5]);
    const uint32_t minX = std::min({corners[k], corners[k + 2], corners[k + 4]});
    const uint32_t maxX = std::max({corners[k], corners[k + 2], corners[k + 4]});
    const uint32_t minY = std::min({corners[k + 1], corners[k + 3], corners[k + 5]});
    const uint32_t maxY = std::max({corners[k + 1], corners[k + 3], corners[k + 5]});
    for (uint32_t y = minY; y <= maxY; ++y) {
      for (uint32_t x = minX; x <= maxX; ++x) {
        const double a = ((y1 - y2) * (x - x2) + (x2 - x1) * (y - y2)) / det;
        const double b = ((y2 - y0) * (x - x2) + (x0 - x2) * (y - y2)) / det;
        const double c = 1 - a - b;
        if (a < -1e-9 || b < -1e-9 || c < -1e-9 || seen[33 * y + x]) continue;
        seen[33 * y + x] = 1;
        sum += std::abs(a * z0 + b * z1 + c * z2 - h.At(sx + x, sy + y));
        *samples += 1;
      }
    }
  }
  return sum;
}

void BM_ChunkLod(benchmark::State& state) {
  using namespace ITerrain;
  const bool rough = state.range(0) != 0;
  float eye[3];
  size_t triangles = 0;
  CTerrain* terrain = nullptr;
  for (auto _ : state) {
    state.PauseTiming();
    if (terrain) TerrainDestroy(terrain);
    terrain = LodTerrain(rough);
    LodEye(terrain, eye);
    LodBuildBlock(terrain);
    state.ResumeTiming();
    triangles = LodRun(terrain, eye);
  }
  // The error of the last block.
  const TerrainTables& tables = TerrainTablesGet();
  double sum = 0, samples = 0;
  for (uint32_t y = 1; y <= kLodBlock; ++y) {
    for (uint32_t x = 1; x <= kLodBlock; ++x) {
      const CChunk* chunk = terrain->chunkMgr.Get(x, y);
      uint16_t indices[CHUNK_MAX_INDICES];
      const unsigned count = ChunkCollectTriangles(chunk, indices);
      std::vector<uint32_t> corners;
      for (unsigned i = 0; i < count; ++i) {
        corners.push_back(tables.vertexPos[indices[i]][0]);
        corners.push_back(tables.vertexPos[indices[i]][1]);
      }
      sum += VerticalError(terrain, x, y, corners, &samples);
    }
  }
  TerrainDestroy(terrain);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(triangles));
  state.counters["triangles"] = double(triangles);
  state.counters["vertical_error"] = sum / samples;
}
BENCHMARK(BM_ChunkLod)->ArgName("rough")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ChunkLod_meshopt(benchmark::State& state) {
  using namespace ITerrain;
  const bool rough = state.range(0) != 0;
  // Our triangle count per chunk at the same eye, then each chunk's full grid.
  CTerrain* terrain = LodTerrain(rough);
  float eye[3];
  LodEye(terrain, eye);
  LodBuildBlock(terrain);
  LodRun(terrain, eye);
  struct Chunk {
    uint32_t x, y;
    size_t target;
    std::vector<float> positions;
  };
  std::vector<Chunk> chunks;
  std::vector<unsigned> grid;
  for (uint32_t j = 0; j < 32; ++j) {
    for (uint32_t i = 0; i < 32; ++i) {
      const unsigned a = 33 * j + i, b = a + 1, c = a + 33, d = c + 1;
      for (unsigned v : {a, b, c, c, b, d}) grid.push_back(v);
    }
  }
  size_t triangles = 0;
  for (uint32_t y = 1; y <= kLodBlock; ++y) {
    for (uint32_t x = 1; x <= kLodBlock; ++x) {
      Chunk c{x, y, terrain->chunkMgr.Get(x, y)->m_indexBuffer.count, {}};
      for (uint32_t j = 0; j <= 32; ++j) {
        for (uint32_t i = 0; i <= 32; ++i) {
          c.positions.push_back(XY_DIST * float(i));
          c.positions.push_back(XY_DIST * float(j));
          c.positions.push_back(terrain->mapMgr.heights.At(32 * x + i, 32 * y + j));
        }
      }
      triangles += c.target / 3;
      chunks.push_back(std::move(c));
    }
  }
  std::vector<unsigned> out(grid.size());
  size_t produced = 0;
  double sum = 0, samples = 0;
  for (auto _ : state) {
    produced = 0;
    for (const Chunk& c : chunks) {
      const size_t n = meshopt_simplify(out.data(), grid.data(), grid.size(), c.positions.data(),
                                        33 * 33, 3 * sizeof(float), c.target, 1e9f, 0, nullptr);
      produced += n / 3;
      benchmark::DoNotOptimize(out.data());
    }
  }
  for (const Chunk& c : chunks) {
    const size_t n = meshopt_simplify(out.data(), grid.data(), grid.size(), c.positions.data(),
                                      33 * 33, 3 * sizeof(float), c.target, 1e9f, 0, nullptr);
    std::vector<uint32_t> corners;
    for (size_t i = 0; i < n; ++i) {
      corners.push_back(out[i] % 33);
      corners.push_back(out[i] / 33);
    }
    sum += VerticalError(terrain, c.x, c.y, corners, &samples);
  }
  TerrainDestroy(terrain);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(produced));
  state.counters["triangles"] = double(produced);
  state.counters["our_triangles"] = double(triangles);
  state.counters["vertical_error"] = sum / samples;
}
BENCHMARK(BM_ChunkLod_meshopt)->ArgName("rough")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);


// --- the texture task

// The folder of the tile textures, once written; main removes it.
std::string g_textureDir;

// A 2 x 2-chunk terrain with two tile textures (drawing orders 0 and 1) laid
// in patches, and intensities that vary from sample to sample.
ITerrain::CTerrain* TextureTerrain() {
  static std::vector<std::u16string> s_names;
  if (s_names.empty()) {
    const std::string dir = "/tmp/krz_texture_bench_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    g_textureDir = dir;
    for (uint32_t seed : {1u, 2u}) {
      const std::string path = dir + "/tile" + std::to_string(seed) + ".attx";
      const std::vector<uint8_t> file = TrnTest::TileAttxFile(seed);
      FILE* out = fopen(path.c_str(), "wb");
      if (out) {
        fwrite(file.data(), 1, file.size(), out);
        fclose(out);
      }
      s_names.emplace_back(path.begin(), path.end());
    }
  }
  const float rect[4] = {0.0f, 0.0f, 64 * 96.0f, 64 * 96.0f};
  ITerrain::CTerrain* terrain = TerrainCreate(rect, 0);
  ITerrain::CTerrainMap& map = terrain->mapMgr;
  const uint8_t orders[2] = {0, 1};
  ITerrain::TerrainMapSetTileBytes(&map, 2, orders);
  const wchar* names[2] = {s_names[0].c_str(), s_names[1].c_str()};
  ITerrain::TexMgrSetTiles(terrain, 2, names);
  for (uint32_t y = 0; y <= 64; ++y)
    for (uint32_t x = 0; x <= 64; ++x) {
      map.tiles.At(x, y) = (x / 5 + y / 7) % 3 == 0 ? 1 : 0;
      map.intensity.At(x, y) = uint8_t(128 + (x * 7 + y * 13) % 128);
    }
  return terrain;
}

ITerrain::CChunk* TextureChunk(ITerrain::CTerrain* terrain, int32_t level) {
  ITerrain::CChunk* chunk = ITerrain::ChunkMgrAcquire(&terrain->chunkMgr, 0, 0);
  const uint32_t coord[2] = {0, 0};
  ITerrain::ChunkSetCoord(chunk, coord, terrain->mapRect);
  chunk->texLevelBuilt = level;
  return chunk;
}

// One whole task, phases 1 to 5; the units it was charged.
int64_t RunTextureTask(ITerrain::CTerrain* terrain, ITerrain::CChunk* chunk) {
  ITerrain::TextureTask task;
  task.phase = 1;
  int64_t units = 0;
  bool done = false;
  while (!done) {
    int64_t allowance = 1000000;
    if (!ITerrain::TexMgrTexturePhase(terrain, chunk, &task, &allowance, &done)) break;
    units += 1000000 - allowance;
  }
  ITerrain::ChunkSetLightMap(chunk, nullptr);
  ITerrain::ChunkSetMaterial(chunk, nullptr);
  return units;
}

const char* const kTextureLevels[] = {"level0", "level1", "level3"};
constexpr int32_t kTextureLevel[] = {0, 1, 3};

void BM_TextureTask(benchmark::State& state) {
  DdiSetExecute(GR_INTERFACE_DIRECT3D9, &NullExecute);
  ITerrain::CTerrain* terrain = TextureTerrain();
  ITerrain::CChunk* chunk = TextureChunk(terrain, kTextureLevel[state.range(0)]);
  int64_t units = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    units += RunTextureTask(terrain, chunk);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  TerrainDestroy(terrain);
  state.SetLabel(kTextureLevels[state.range(0)]);
  state.counters["units_per_s"] = double(units) / seconds;
  state.counters["ns_per_unit"] = seconds * 1e9 / double(units);
}
BENCHMARK(BM_TextureTask)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// RGBA box filter of a side x side image into (side / 2) x (side / 2).
std::vector<uint8_t> HalveRgba(const std::vector<uint8_t>& in, uint32_t side, unsigned channels) {
  const uint32_t half = std::max(side / 2, 1u);
  std::vector<uint8_t> out(size_t(half) * half * channels);
  for (uint32_t y = 0; y < half; ++y)
    for (uint32_t x = 0; x < half; ++x)
      for (unsigned c = 0; c < channels; ++c) {
        auto at = [&](uint32_t xx, uint32_t yy) {
          return unsigned(in[(size_t(std::min(yy, side - 1)) * side + std::min(xx, side - 1)) *
                                 channels + c]);
        };
        out[(size_t(y) * half + x) * channels + c] =
            uint8_t((at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                     at(2 * x + 1, 2 * y + 1)) / 4);
      }
  return out;
}

// Every mip of a side x side image, each 4 x 4 block encoded (small levels
// padded by repeating their edge).
void EncodeMips(std::vector<uint8_t> image, uint32_t side, unsigned channels,
                std::vector<uint8_t>* out) {
  out->clear();
  for (;;) {
    for (uint32_t by = 0; by < std::max(side / 4, 1u); ++by)
      for (uint32_t bx = 0; bx < std::max(side / 4, 1u); ++bx) {
        uint8_t block[64];
        for (uint32_t r = 0; r < 4; ++r)
          for (uint32_t c = 0; c < 4; ++c)
            memcpy(block + (r * 4 + c) * channels,
                   &image[(size_t(std::min(by * 4 + r, side - 1)) * side +
                           std::min(bx * 4 + c, side - 1)) * channels],
                   channels);
        uint8_t coded[16];
        if (channels == 4)
          stb_compress_dxt_block(coded, block, 0, STB_DXT_NORMAL);
        else
          stb_compress_bc4_block(coded, block);
        out->insert(out->end(), coded, coded + (channels == 4 ? 8 : 8));
      }
    if (side == 1) break;
    image = HalveRgba(image, side, channels);
    side /= 2;
  }
}

void BM_TextureTask_stb(benchmark::State& state) {
  ITerrain::CTerrain* terrain = TextureTerrain();
  const int32_t level = kTextureLevel[state.range(0)];
  const unsigned k = unsigned(level), cellSide = 32 >> k, cellBlocks = (8 >> k) * (8 >> k);
  const uint32_t colourSide = 1024 >> k, lightSide = 256 >> k, lightTexels = 8 >> k;
  const ITerrain::CTileSet& set = terrain->texMgr.m_tileSet;
  const ITerrain::CTerrainMap& map = terrain->mapMgr;
  std::vector<uint8_t> cells[2], colour(size_t(colourSide) * colourSide * 4),
      light(size_t(lightSide) * lightSide), coded;
  for (auto _ : state) {
    // The tiles' cells to RGBA.
    for (unsigned t = 0; t < 2; ++t) {
      cells[t].assign(size_t(16) * cellSide * cellSide * 4, 0);
      const auto* low = static_cast<const uint8_t*>(set.m_tiles[t]->lowTile[k]);
      for (unsigned cell = 0; cell < 16; ++cell)
        for (unsigned b = 0; b < cellBlocks; ++b) {
          uint8_t rgba[64];
          squish::Decompress(rgba, low + (size_t(cell) * cellBlocks + b) * 16, squish::kDxt3);
          const unsigned bx = b % (8 >> k), by = b / (8 >> k);
          for (unsigned r = 0; r < 4 && by * 4 + r < cellSide; ++r)
            memcpy(&cells[t][((size_t(cell) * cellSide + by * 4 + r) * cellSide + bx * 4) * 4],
                   rgba + r * 16, std::min(4u, cellSide) * 4);
        }
    }
    // Layers blended by their alpha; the light interpolated over the tile.
    const uint32_t coord[2] = {0, 0};
    ITerrain::TexMgrSeedRandom(terrain, coord);
    for (uint32_t ty = 0; ty < 32; ++ty)
      for (uint32_t tx = 0; tx < 32; ++tx) {
        const uint8_t ids[4] = {map.tiles.At(tx, ty), map.tiles.At(tx + 1, ty),
                                map.tiles.At(tx, ty + 1), map.tiles.At(tx + 1, ty + 1)};
        const uint8_t orders[4] = {ids[0], ids[1], ids[2], ids[3]};
        ITerrain::TileLayers layers;
        const uint32_t sample[2] = {tx, ty};
        ITerrain::TexTileLayers(terrain, ids, ITerrain::TexCornerOrderByte(orders), 0, true,
                                sample, &layers);
        for (uint32_t y = 0; y < cellSide; ++y)
          for (uint32_t x = 0; x < cellSide; ++x) {
            uint8_t* out = &colour[((size_t(ty) * cellSide + y) * colourSide + tx * cellSide + x) * 4];
            for (unsigned l = 0; l < layers.count; ++l) {
              const uint8_t* in =
                  &cells[layers.tile[l]][((size_t(layers.pattern[l]) * cellSide + y) * cellSide + x) * 4];
              const unsigned a = l ? in[3] : 255;
              for (unsigned c = 0; c < 3; ++c) out[c] = uint8_t((in[c] * a + out[c] * (255 - a)) / 255);
              out[3] = 255;
            }
          }
        const int c0 = map.intensity.At(tx, ty), c1 = map.intensity.At(tx + 1, ty),
                  c2 = map.intensity.At(tx, ty + 1), c3 = map.intensity.At(tx + 1, ty + 1);
        for (uint32_t y = 0; y < lightTexels; ++y)
          for (uint32_t x = 0; x < lightTexels; ++x) {
            const int n = int(lightTexels), i = int(x), j = int(y);
            const int top = c0 * (n - i) + c1 * i, bottom = c2 * (n - i) + c3 * i;
            light[(size_t(ty) * lightTexels + y) * lightSide + tx * lightTexels + x] =
                uint8_t((top * (n - j) + bottom * j) / (n * n));
          }
      }
    EncodeMips(colour, colourSide, 4, &coded);
    benchmark::DoNotOptimize(coded.data());
    EncodeMips(light, lightSide, 1, &coded);
    benchmark::DoNotOptimize(coded.data());
  }
  TerrainDestroy(terrain);
  state.SetLabel(kTextureLevels[state.range(0)]);
}
BENCHMARK(BM_TextureTask_stb)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return BenchMain(argc, argv, [] {
    if (g_textureDir.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(g_textureDir, error);
    if (error)
      fprintf(stderr, "could not remove %s: %s\n", g_textureDir.c_str(), error.message().c_str());
  });
}
