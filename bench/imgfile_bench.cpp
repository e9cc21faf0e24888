// Image file decoding (part of img_bench): ATEX and DDS chains of 1024 x 1024
// DXT5 against a memcpy of the same decoded bytes, and BMP and TGA against the
// single-header image reader. Throughput is in level-0 pixels.
#include <benchmark/benchmark.h>
#include <stb/stb_image.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/os/exe/mem.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgfile.h"
#include "engine/gr/img/imgmem.h"

namespace {

// Both the encoded images and the pixel counts reported per iteration follow from this side. Half
// of it, 512, is a multiple of 4, so at level 0 no 4 x 4 DXT block mixes the solid and noisy
// halves.
constexpr uint32_t kSide = 1024;

// A xorshift step: a nonzero state never reaches zero, while a zero state would stay zero forever,
// so the seed must be nonzero.
uint32_t Next(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// A 1024 x 1024 ARGB image: noise, half of it solid opaque colour, or fully
// transparent.
std::vector<uint32_t> Content(const std::string& kind) {
  std::vector<uint32_t> p(size_t(kSide) * kSide);
  uint32_t s = 0x12345678;
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x) {
      // Drawn even for pixels that are then overwritten, so the noisy half of "half-solid" matches
      // the same pixels of the plain noise. A kind not tested below keeps the noise.
      uint32_t v = Next(s);
      if (kind == "transparent") v = 0;
      if (kind == "half-solid" && x < kSide / 2) v = 0xFF2060A0;
      p[size_t(y) * kSide + x] = v;
    }
  return p;
}

// The sniff and decode functions must belong to the container held in the file bytes. The decoded
// size covers all levels for the DXT chains but a single level for BMP and TGA.
struct Encoded {
  std::vector<uint8_t> file;
  ImgFileSniffFn sniff;
  ImgFileDecodeFn decode;
  size_t decodedBytes;
};

Encoded MakeDxtFile(const std::string& container, const std::string& kind) {
  ImgDims dims{kSide, kSide};
  unsigned levels = ImgCalcLevelCount(dims);
  std::vector<uint32_t> argb = Content(kind);
  void** argbBlock = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 0, nullptr);
  memcpy(argbBlock[0], argb.data(), argb.size() * 4);

  // Each level takes every second texel of the one above without averaging: texel (3, 5) of level
  // 1 copies (6, 10) of level 0. Levels must be filled in ascending order, since each reads the
  // previous one.
  for (unsigned l = 1; l < levels; ++l) {
    ImgDims d = ImgCalcLevelDims(dims, l), a = ImgCalcLevelDims(dims, l - 1);
    uint32_t* dst = static_cast<uint32_t*>(argbBlock[l]);
    const uint32_t* src = static_cast<const uint32_t*>(argbBlock[l - 1]);
    for (uint32_t y = 0; y < d.y; ++y)
      for (uint32_t x = 0; x < d.x; ++x) dst[y * d.x + x] = src[(2 * y % a.y) * a.x + 2 * x % a.x];
  }
  void** dxt = ImgMemAlloc(GR_FORMAT_DXT5, dims, 0, nullptr);
  ImgBlt(dxt, nullptr, GR_FORMAT_DXT5, nullptr, argbBlock, nullptr, GR_FORMAT_ARGB8888, nullptr,
         dims, levels, 0, nullptr);
  TArray<uint8_t> out;
  Encoded e;
  if (container == "atex") {
    ImgAtexEncode(dxt, GR_FORMAT_DXT5, dims, levels, "ATEX", &out);
    e.sniff = ImgAtexSniff;
    e.decode = ImgAtexDecode;
  } else {
    ImgDdsEncode(dxt, nullptr, GR_FORMAT_DXT5, dims, levels, &out);
    e.sniff = ImgDdsSniff2d;
    e.decode = ImgDdsDecode;
  }
  e.file.assign(out.Data(), out.Data() + out.Count());
  e.decodedBytes = 0;
  // Level 0 alone is 256 x 256 blocks of 16 bytes, 1048576 bytes; the smaller levels add to that.
  for (unsigned l = 0; l < levels; ++l) e.decodedBytes += ImgCalcFormatLevelSize(GR_FORMAT_DXT5, dims, l);
  MemFree(dxt);
  MemFree(argbBlock);
  return e;
}

// Names other than "bmp24" and "tga32rle" give plain noise in a 32-bit TGA. The run-length case
// can work in place because the first pixel of each run copies itself: pixel 37 reads pixel 32.
Encoded MakeRasterFile(const std::string& name) {
  ImgDims dims{kSide, kSide};
  std::vector<uint32_t> argb = Content("noise");
  // Runs of 16 equal pixels, so run-length coding pays.
  if (name == "tga32rle")
    for (size_t i = 0; i < argb.size(); ++i) argb[i] = argb[i & ~size_t(15)];
  uint32_t format = name == "bmp24" ? GR_FORMAT_RGB888 : GR_FORMAT_ARGB8888;
  std::vector<uint8_t> level(ImgCalcFormatLevelSize(format, dims, 0));
  void* dst[1] = {level.data()};
  const void* src[1] = {argb.data()};
  ImgBlt(dst, nullptr, format, nullptr, src, nullptr, GR_FORMAT_ARGB8888, nullptr, dims, 1, 0,
         nullptr);
  const void* bits[1] = {level.data()};
  TArray<uint8_t> out;
  Encoded e;
  if (name == "bmp24") {
    ImgBmpEncodePlain(bits, nullptr, format, dims, 1, &out);
    e.sniff = ImgBmpSniff;
    e.decode = ImgBmpDecode;
  } else {
    // The raw form for tga32 (noise never repeats), the coded one for tga32rle.
    ImgTgaEncode(bits, nullptr, format, dims, 1, &out);
    e.sniff = ImgTgaSniff;
    e.decode = ImgTgaDecode;
  }
  e.file.assign(out.Data(), out.Data() + out.Count());
  e.decodedBytes = level.size();
  return e;
}

// Encodes a file on first request and keeps it for later benchmarks. A call with a new name may
// move the cached entries, so a returned reference must not be used after such a call.
const Encoded& File(const std::string& name) {
  static std::vector<std::pair<std::string, Encoded>> cache;
  for (auto& [n, e] : cache)
    if (n == name) return e;
  // Splits at the first dash only, so "dds-half-solid" becomes "dds" and "half-solid". Raster
  // names must therefore contain no dash.
  size_t dash = name.find('-');
  Encoded e = dash != std::string::npos ? MakeDxtFile(name.substr(0, dash), name.substr(dash + 1))
                                        : MakeRasterFile(name);
  cache.emplace_back(name, std::move(e));
  return cache.back().second;
}

void BM_ImgDecode(benchmark::State& state, std::string name) {
  const Encoded& e = File(name);
  uint32_t format;
  ImgDims dims;
  unsigned levels;
  // This untimed sniff supplies the format, size and level count that the output block is
  // allocated from.
  if (!e.sniff(e.file.data(), e.file.size(), &format, &dims, &levels)) {
    state.SkipWithError("sniff failed");
    return;
  }
  void** block = ImgMemAlloc(format, dims, levels, nullptr);
  for (auto _ : state) {
    // Repeated inside the loop so that header parsing counts towards the time.
    e.sniff(e.file.data(), e.file.size(), &format, &dims, &levels);
    e.decode(e.file.data(), e.file.size(), format, dims, levels, block, nullptr);
    benchmark::ClobberMemory();
  }
  MemFree(block);
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
  state.counters["fileBytes"] = double(e.file.size());
}

void BM_ImgDecode_memcpy(benchmark::State& state, std::string name) {
  const Encoded& e = File(name);
  // Filling both buffers here touches their memory before timing starts.
  std::vector<uint8_t> source(e.decodedBytes, 1), dest(e.decodedBytes);
  for (auto _ : state) {
    memcpy(dest.data(), source.data(), source.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

void BM_ImgDecode_stbi(benchmark::State& state, std::string name) {
  const Encoded& e = File(name);
  for (auto _ : state) {
    int w, h, n;
    // Zero requested channels keeps the file's own count. The reader allocates its output on each
    // call, so allocation and release are timed here, whereas BM_ImgDecode reuses one block.
    stbi_uc* p = stbi_load_from_memory(e.file.data(), int(e.file.size()), &w, &h, &n, 0);
    benchmark::DoNotOptimize(p);
    stbi_image_free(p);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

// The initializer exists for its side effect: it registers the benchmarks before main starts. No
// file is encoded until a benchmark that needs it runs.
const bool kRegistered = [] {
  for (const char* container : {"atex", "dds"})
    for (const char* kind : {"raw", "half-solid", "transparent"}) {
      std::string name = std::string(container) + "-" + kind;
      benchmark::RegisterBenchmark(("BM_ImgDecode/" + name).c_str(), BM_ImgDecode, name);
      benchmark::RegisterBenchmark(("BM_ImgDecode_memcpy/" + name).c_str(), BM_ImgDecode_memcpy,
                                   name);
    }
  for (const char* name : {"bmp24", "tga32", "tga32rle"}) {
    benchmark::RegisterBenchmark((std::string("BM_ImgDecode/") + name).c_str(), BM_ImgDecode,
                                 std::string(name));
    benchmark::RegisterBenchmark((std::string("BM_ImgDecode_stbi/") + name).c_str(),
                                 BM_ImgDecode_stbi, std::string(name));
  }
  return true;
}();

}  // namespace
