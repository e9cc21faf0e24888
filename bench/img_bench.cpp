// The image blit against memcpy (copies) and pixman's composite (conversions
// and blends) on the same generated 1024 x 1024 images. Throughput is in
// destination pixels. pixman blends premultiplied colour with SIMD; ours uses
// table look-ups by design, so the goal there is within 2x.
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <squish.h>

#include <cmath>
#include <cstring>
#include <string>
// The single-header encoder's implementation is compiled here.
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

#include <vector>

#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgmip.h"

namespace {

constexpr uint32_t kSide = 1024;

uint32_t NextRandom(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// Gradients with noise; alpha spread over the whole range.
struct Images {
  std::vector<uint32_t> argb, argbDest, argbOut;
  std::vector<uint16_t> rgb565, rgb565Out;
  Images() : argb(kSide * kSide), argbDest(kSide * kSide), argbOut(kSide * kSide),
             rgb565(kSide * kSide), rgb565Out(kSide * kSide) {
    uint32_t s = 0x12345678;
    for (uint32_t y = 0; y < kSide; ++y)
      for (uint32_t x = 0; x < kSide; ++x) {
        uint32_t n = NextRandom(s);
        uint32_t i = y * kSide + x;
        argb[i] = ((x + y) / 8 & 0xff) << 24 | (x & 0xff) << 16 | (y & 0xff) << 8 | (n & 0x3f);
        argbDest[i] = 0xff000000u | (n >> 8 & 0xffffff);
        rgb565[i] = uint16_t(n >> 16);
      }
  }
};
const Images& Data() {
  static const Images images;
  return images;
}

void Blt(void* dest, uint32_t destFormat, const void* source, uint32_t sourceFormat, uint32_t flags,
         ImgDims dims) {
  void* d[1] = {dest};
  const void* s[1] = {source};
  ImgBlt(d, nullptr, destFormat, nullptr, s, nullptr, sourceFormat, nullptr, dims, 1, flags,
         nullptr);
}

void Pixels(benchmark::State& state, uint64_t perRun) {
  state.SetItemsProcessed(int64_t(state.iterations() * perRun));
}

void BM_BltCopy(benchmark::State& state) {
  const Images& im = Data();
  std::vector<uint32_t> out(kSide * kSide);
  for (auto _ : state) {
    Blt(out.data(), GR_FORMAT_ARGB8888, im.argb.data(), GR_FORMAT_ARGB8888, 0, {kSide, kSide});
    benchmark::ClobberMemory();
  }
  Pixels(state, uint64_t(kSide) * kSide);
}
void BM_BltCopy_memcpy(benchmark::State& state) {
  const Images& im = Data();
  std::vector<uint32_t> out(kSide * kSide);
  for (auto _ : state) {
    memcpy(out.data(), im.argb.data(), size_t(kSide) * kSide * 4);
    benchmark::ClobberMemory();
  }
  Pixels(state, uint64_t(kSide) * kSide);
}

void BM_BltTo565(benchmark::State& state) {
  const Images& im = Data();
  std::vector<uint16_t> out(kSide * kSide);
  for (auto _ : state) {
    Blt(out.data(), GR_FORMAT_RGB565, im.argb.data(), GR_FORMAT_ARGB8888, 0, {kSide, kSide});
    benchmark::ClobberMemory();
  }
  Pixels(state, uint64_t(kSide) * kSide);
}
void BM_BltFrom565(benchmark::State& state) {
  const Images& im = Data();
  std::vector<uint32_t> out(kSide * kSide);
  for (auto _ : state) {
    Blt(out.data(), GR_FORMAT_ARGB8888, im.rgb565.data(), GR_FORMAT_RGB565, 0, {kSide, kSide});
    benchmark::ClobberMemory();
  }
  Pixels(state, uint64_t(kSide) * kSide);
}
void BM_BltBlend(benchmark::State& state) {
  const Images& im = Data();
  std::vector<uint32_t> out = im.argbDest;
  for (auto _ : state) {
    Blt(out.data(), GR_FORMAT_ARGB8888, im.argb.data(), GR_FORMAT_ARGB8888, GR_BLT_BLEND,
        {kSide, kSide});
    benchmark::ClobberMemory();
  }
  Pixels(state, uint64_t(kSide) * kSide);
}

// pixman composites of the same pixels.
void Composite(benchmark::State& state, pixman_op_t op, pixman_format_code_t destFormat,
               pixman_format_code_t sourceFormat, const void* source, int sourceBpp,
               std::vector<uint8_t>& dest, int destBpp) {
  pixman_image_t* s = pixman_image_create_bits(sourceFormat, kSide, kSide,
                                               const_cast<uint32_t*>(static_cast<const uint32_t*>(source)),
                                               int(kSide) * sourceBpp);
  pixman_image_t* d = pixman_image_create_bits(destFormat, kSide, kSide,
                                               reinterpret_cast<uint32_t*>(dest.data()),
                                               int(kSide) * destBpp);
  for (auto _ : state) {
    pixman_image_composite32(op, s, nullptr, d, 0, 0, 0, 0, 0, 0, kSide, kSide);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  Pixels(state, uint64_t(kSide) * kSide);
}
void BM_BltTo565_pixman(benchmark::State& state) {
  std::vector<uint8_t> out(size_t(kSide) * kSide * 2);
  Composite(state, PIXMAN_OP_SRC, PIXMAN_r5g6b5, PIXMAN_a8r8g8b8, Data().argb.data(), 4, out, 2);
}
void BM_BltFrom565_pixman(benchmark::State& state) {
  std::vector<uint8_t> out(size_t(kSide) * kSide * 4);
  Composite(state, PIXMAN_OP_SRC, PIXMAN_a8r8g8b8, PIXMAN_r5g6b5, Data().rgb565.data(), 2, out, 4);
}
void BM_BltBlend_pixman(benchmark::State& state) {
  std::vector<uint8_t> out(size_t(kSide) * kSide * 4);
  memcpy(out.data(), Data().argbDest.data(), out.size());
  Composite(state, PIXMAN_OP_OVER, PIXMAN_a8r8g8b8, PIXMAN_a8r8g8b8, Data().argb.data(), 4, out, 4);
}

// Glyph-page-sized rectangles: a 16 x 16 ARGB 8888 rectangle into a 256 x 256
// page, one level, per call.
constexpr uint32_t kPage = 256, kSmall = 16;
void BM_BltSmall(benchmark::State& state) {
  std::vector<uint32_t> page(kPage * kPage), glyph(kSmall * kSmall, 0x80ffffff);
  void* d[1] = {page.data()};
  const void* s[1] = {glyph.data()};
  uint32_t x = 0;
  for (auto _ : state) {
    ImgBltRect(d, nullptr, GR_FORMAT_ARGB8888, {x, 64}, {kPage, kPage}, nullptr, s, nullptr,
               GR_FORMAT_ARGB8888, {0, 0, kSmall, kSmall}, {kSmall, kSmall}, nullptr, 1, 0, nullptr);
    x = (x + kSmall) % kPage;
    benchmark::ClobberMemory();
  }
  Pixels(state, kSmall * kSmall);
}
void BM_BltSmall_memcpy(benchmark::State& state) {
  std::vector<uint32_t> page(kPage * kPage), glyph(kSmall * kSmall, 0x80ffffff);
  uint32_t x = 0;
  for (auto _ : state) {
    for (uint32_t y = 0; y < kSmall; ++y)
      memcpy(&page[(64 + y) * kPage + x], &glyph[y * kSmall], kSmall * 4);
    x = (x + kSmall) % kPage;
    benchmark::ClobberMemory();
  }
  Pixels(state, kSmall * kSmall);
}

// --- DXT: encoding and decoding against an independent library (range and
// cluster fit) and a single-header encoder (normal and high quality). Inputs
// are ARGB 8888 words; the anchors read R, G, B, A bytes. "rmse" is the root
// mean square error over the four channels of each encoder's blocks decoded
// by our decoder.

struct DxtInput {
  std::string name;
  std::vector<uint32_t> argb;  // kSide x kSide
  std::vector<uint8_t> rgba;
};

std::vector<DxtInput> MakeDxtInputs() {
  std::vector<DxtInput> inputs(4);
  inputs[0].name = "gradient";
  inputs[1].name = "noise";
  inputs[2].name = "shapes";
  inputs[3].name = "sines";
  uint32_t s = 0x9e3779b9;
  for (DxtInput& in : inputs) in.argb.resize(size_t(kSide) * kSide);
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x) {
      size_t i = size_t(y) * kSide + x;
      inputs[0].argb[i] = 0xff000000u | (x / 4) << 16 | (y / 4) << 8 | ((x + y) / 8);
      inputs[1].argb[i] = NextRandom(s);
      // Discs and bars of solid colours with hard alpha edges.
      uint32_t dx = x % 128 - 64, dy = y % 96 - 48;
      bool disc = dx * dx + dy * dy < 40 * 40, bar = (x / 16 + y / 16) % 5 == 0;
      inputs[2].argb[i] = disc ? 0xffd02040u : bar ? 0x8020c0f0u : 0x00000000u;
      auto wave = [](double v) { return uint32_t(127.5 + 127.5 * std::sin(v)); };
      inputs[3].argb[i] = wave(x * 0.05 + y * 0.013) << 24 | wave(x * 0.021) << 16 |
                          wave(y * 0.034) << 8 | wave((x + y) * 0.017);
    }
  for (DxtInput& in : inputs) {
    in.rgba.resize(in.argb.size() * 4);
    for (size_t i = 0; i < in.argb.size(); ++i) {
      uint32_t p = in.argb[i];
      in.rgba[4 * i] = uint8_t(p >> 16);
      in.rgba[4 * i + 1] = uint8_t(p >> 8);
      in.rgba[4 * i + 2] = uint8_t(p);
      in.rgba[4 * i + 3] = uint8_t(p >> 24);
    }
  }
  return inputs;
}
const std::vector<DxtInput>& DxtInputs() {
  static const std::vector<DxtInput> inputs = MakeDxtInputs();
  return inputs;
}

uint32_t DxtFormat(bool dxt5) { return dxt5 ? GR_FORMAT_DXT5 : GR_FORMAT_DXT1; }
size_t DxtBytes(bool dxt5) { return size_t(kSide / 4) * (kSide / 4) * (dxt5 ? 16 : 8); }

double Rmse(const std::vector<uint8_t>& blocks, bool dxt5, const DxtInput& in) {
  std::vector<uint32_t> decoded(in.argb.size());
  Blt(decoded.data(), GR_FORMAT_ARGB8888, blocks.data(), DxtFormat(dxt5), 0, {kSide, kSide});
  double sum = 0;
  for (size_t i = 0; i < decoded.size(); ++i)
    for (unsigned sh = 0; sh < 32; sh += 8) {
      // DXT1 keeps only whether alpha is at least 128.
      uint32_t want = (in.argb[i] >> sh) & 0xff;
      if (!dxt5 && sh == 24) want = want >= 128 ? 255 : 0;
      double d = double((decoded[i] >> sh) & 0xff) - double(want);
      sum += d * d;
    }
  return std::sqrt(sum / double(decoded.size() * 4));
}

struct DxtCase {
  const DxtInput* in;
  bool dxt5;
};

void BM_DxtEncode(benchmark::State& state, DxtCase c) {
  std::vector<uint8_t> blocks(DxtBytes(c.dxt5));
  for (auto _ : state) {
    Blt(blocks.data(), DxtFormat(c.dxt5), c.in->argb.data(), GR_FORMAT_ARGB8888, 0, {kSide, kSide});
    benchmark::ClobberMemory();
  }
  Pixels(state, uint64_t(kSide) * kSide);
  state.counters["rmse"] = Rmse(blocks, c.dxt5, *c.in);
}
void BM_DxtEncode_squish(benchmark::State& state, DxtCase c, int fit) {
  std::vector<uint8_t> blocks(DxtBytes(c.dxt5));
  int flags = (c.dxt5 ? squish::kDxt5 : squish::kDxt1) | fit;
  for (auto _ : state) {
    squish::CompressImage(c.in->rgba.data(), kSide, kSide, blocks.data(), flags);
    benchmark::ClobberMemory();
  }
  Pixels(state, uint64_t(kSide) * kSide);
  state.counters["rmse"] = Rmse(blocks, c.dxt5, *c.in);
}
void BM_DxtEncode_stb(benchmark::State& state, DxtCase c, int mode) {
  std::vector<uint8_t> blocks(DxtBytes(c.dxt5));
  size_t blockBytes = c.dxt5 ? 16 : 8;
  for (auto _ : state) {
    uint8_t tile[64];
    uint8_t* out = blocks.data();
    for (uint32_t by = 0; by < kSide / 4; ++by)
      for (uint32_t bx = 0; bx < kSide / 4; ++bx, out += blockBytes) {
        for (uint32_t y = 0; y < 4; ++y)
          memcpy(tile + 16 * y, &c.in->rgba[(size_t(4 * by + y) * kSide + 4 * bx) * 4], 16);
        stb_compress_dxt_block(out, tile, c.dxt5 ? 1 : 0, mode);
      }
    benchmark::ClobberMemory();
  }
  Pixels(state, uint64_t(kSide) * kSide);
  state.counters["rmse"] = Rmse(blocks, c.dxt5, *c.in);
}

// Decoding a full mip chain of blocks made by our encoder.
struct DxtChain {
  ImgDims dims = {kSide, kSide};
  unsigned levels = 0;
  std::vector<std::vector<uint8_t>> blocks;
  uint64_t pixels = 0;
};
DxtChain MakeChain(const DxtCase& c) {
  DxtChain chain;
  void** argb = ImgMemAlloc(GR_FORMAT_ARGB8888, chain.dims, 0, nullptr);
  chain.levels = ImgCalcLevelCount(chain.dims);
  memcpy(argb[0], c.in->argb.data(), c.in->argb.size() * 4);
  ImgMipGenerate(argb, GR_FORMAT_ARGB8888, chain.dims, nullptr, 1, chain.levels);
  for (unsigned l = 0; l < chain.levels; ++l) {
    ImgDims d = ImgCalcLevelDims(chain.dims, l);
    chain.blocks.emplace_back(ImgCalcFormatLevelSize(DxtFormat(c.dxt5), chain.dims, l));
    Blt(chain.blocks.back().data(), DxtFormat(c.dxt5), argb[l], GR_FORMAT_ARGB8888, 0, d);
    chain.pixels += uint64_t(d.x) * d.y;
  }
  MemFree(argb);
  return chain;
}
void BM_DxtDecode(benchmark::State& state, DxtCase c) {
  DxtChain chain = MakeChain(c);
  std::vector<uint32_t> out(size_t(kSide) * kSide);
  for (auto _ : state) {
    for (unsigned l = 0; l < chain.levels; ++l)
      Blt(out.data(), GR_FORMAT_ARGB8888, chain.blocks[l].data(), DxtFormat(c.dxt5), 0,
          ImgCalcLevelDims(chain.dims, l));
    benchmark::ClobberMemory();
  }
  Pixels(state, chain.pixels);
}
void BM_DxtDecode_squish(benchmark::State& state, DxtCase c) {
  DxtChain chain = MakeChain(c);
  std::vector<uint8_t> out(size_t(kSide) * kSide * 4);
  int flags = c.dxt5 ? squish::kDxt5 : squish::kDxt1;
  for (auto _ : state) {
    for (unsigned l = 0; l < chain.levels; ++l) {
      ImgDims d = ImgCalcLevelDims(chain.dims, l);
      squish::DecompressImage(out.data(), int(d.x), int(d.y), chain.blocks[l].data(), flags);
    }
    benchmark::ClobberMemory();
  }
  Pixels(state, chain.pixels);
}

const bool kRegistered = [] {
  for (const DxtInput& in : DxtInputs())
    for (bool dxt5 : {false, true}) {
      DxtCase c = {&in, dxt5};
      std::string name = std::string(dxt5 ? "dxt5-" : "dxt1-") + in.name;
      benchmark::RegisterBenchmark(("BM_DxtEncode/" + name).c_str(), BM_DxtEncode, c);
      benchmark::RegisterBenchmark(("BM_DxtEncode_squishRange/" + name).c_str(), BM_DxtEncode_squish, c,
                                   int(squish::kColourRangeFit));
      benchmark::RegisterBenchmark(("BM_DxtEncode_squishCluster/" + name).c_str(), BM_DxtEncode_squish, c,
                                   int(squish::kColourClusterFit));
      benchmark::RegisterBenchmark(("BM_DxtEncode_stb/" + name).c_str(), BM_DxtEncode_stb, c, 0);
      benchmark::RegisterBenchmark(("BM_DxtEncode_stbHq/" + name).c_str(), BM_DxtEncode_stb, c,
                                   int(STB_DXT_HIGHQUAL));
      benchmark::RegisterBenchmark(("BM_DxtDecode/" + name).c_str(), BM_DxtDecode, c);
      benchmark::RegisterBenchmark(("BM_DxtDecode_squish/" + name).c_str(), BM_DxtDecode_squish, c);
    }
  return true;
}();

const bool kRegisteredBlt = [] {
  benchmark::RegisterBenchmark("BM_Blt/copy-argb8888", BM_BltCopy);
  benchmark::RegisterBenchmark("BM_Blt_memcpy/copy-argb8888", BM_BltCopy_memcpy);
  benchmark::RegisterBenchmark("BM_Blt/argb8888-to-rgb565", BM_BltTo565);
  benchmark::RegisterBenchmark("BM_Blt_pixman/argb8888-to-rgb565", BM_BltTo565_pixman);
  benchmark::RegisterBenchmark("BM_Blt/rgb565-to-argb8888", BM_BltFrom565);
  benchmark::RegisterBenchmark("BM_Blt_pixman/rgb565-to-argb8888", BM_BltFrom565_pixman);
  benchmark::RegisterBenchmark("BM_Blt/blend-argb8888", BM_BltBlend);
  benchmark::RegisterBenchmark("BM_Blt_pixman/blend-argb8888", BM_BltBlend_pixman);
  benchmark::RegisterBenchmark("BM_BltSmall/16x16", BM_BltSmall);
  benchmark::RegisterBenchmark("BM_BltSmall_memcpy/16x16", BM_BltSmall_memcpy);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
