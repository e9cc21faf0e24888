// The image blit against memcpy (copies) and pixman's composite (conversions
// and blends) on the same generated 1024 x 1024 images. Throughput is in
// destination pixels. pixman blends premultiplied colour with SIMD; ours uses
// table look-ups by design, so the goal there is within 2x.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <vector>

#include "engine/gr/img/imgblt.h"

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

const bool kRegistered = [] {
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
