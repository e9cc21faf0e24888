// The image blit against memcpy (copies) and pixman's composite (conversions
// and blends) on the same generated 1024 x 1024 images. Throughput is in
// destination pixels. pixman blends premultiplied colour; ours keeps the
// blend table's rounding (in 16-bit vector lanes). Resampling and mip chains
// run against the single-header resizer.
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <squish.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
// The single-header encoder's implementation is compiled here.
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

#include <vector>

#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgmip.h"
#include "engine/gr/img/imgtestimages.h"
#include "engine/gr/img/imgxform.h"

namespace {

using imgtest::kSide;
using Images = imgtest::BltImages;
// The images are built on first call, which keeps them out of static initialisation order. Callers
// that must not time the build fetch them before their loop.
const Images& Data() {
  static const Images images;
  return images;
}

// Wraps single pointers into the one-entry level arrays that ImgBlt takes, for images without a
// mip chain.
void Blt(void* dest, uint32_t destFormat, const void* source, uint32_t sourceFormat, uint32_t flags,
         ImgDims dims) {
  void* d[1] = {dest};
  const void* s[1] = {source};
  ImgBlt(d, nullptr, destFormat, nullptr, s, nullptr, sourceFormat, nullptr, dims, 1, flags,
         nullptr);
}

// Call this after the timing loop, when the iteration count is final. perRun is the number of
// destination pixels one iteration writes.
void Pixels(benchmark::State& state, uint64_t perRun) {
  state.SetItemsProcessed(int64_t(state.iterations() * perRun));
}

void BM_BltCopy(benchmark::State& state) {
  const Images& im = Data();
  std::vector<uint32_t> out(kSide * kSide);
  for (auto _ : state) {
    Blt(out.data(), GR_FORMAT_ARGB8888, im.argb.data(), GR_FORMAT_ARGB8888, 0, {kSide, kSide});
    // Makes the compiler treat the output as read, so repeated identical copies cannot be dropped.
    // The other loops that write to plain buffers do the same.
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
  // A copy, so the shared image stays unchanged. It is made once: from the second iteration on,
  // the blend runs over its own earlier result, and the pixman version does likewise.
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
  // pixman works directly on the caller's memory here, so source and dest must outlive the loop.
  // Strides are in bytes: 1024 pixels at 2 bytes give 2048.
  pixman_image_t* s = pixman_image_create_bits(sourceFormat, kSide, kSide,
                                               const_cast<uint32_t*>(static_cast<const uint32_t*>(source)),
                                               int(kSide) * sourceBpp);
  pixman_image_t* d = pixman_image_create_bits(destFormat, kSide, kSide,
                                               reinterpret_cast<uint32_t*>(dest.data()),
                                               int(kSide) * destBpp);
  for (auto _ : state) {
    // No mask and zero offsets, so one call covers the whole image.
    pixman_image_composite32(op, s, nullptr, d, 0, 0, 0, 0, 0, 0, kSide, kSide);
    benchmark::ClobberMemory();
  }
  // Frees only the image objects. The pixel memory belongs to the callers.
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
  // The OVER operator reads the destination, so it has to hold the same starting pixels as in
  // BM_BltBlend.
  memcpy(out.data(), Data().argbDest.data(), out.size());
  Composite(state, PIXMAN_OP_OVER, PIXMAN_a8r8g8b8, PIXMAN_a8r8g8b8, Data().argb.data(), 4, out, 4);
}

// Glyph-page-sized rectangles: a 16 x 16 ARGB 8888 rectangle into a 256 x 256
// page, one level, per call.
constexpr uint32_t kPage = 256, kSmall = 16;
// Measures per-call overhead more than pixel speed, since only 256 pixels move each time. The
// target moves along the page so that successive calls write to different columns.
void BM_BltSmall(benchmark::State& state) {
  std::vector<uint32_t> page(kPage * kPage), glyph(kSmall * kSmall, 0x80ffffff);
  void* d[1] = {page.data()};
  const void* s[1] = {glyph.data()};
  uint32_t x = 0;
  for (auto _ : state) {
    ImgBltRect(d, nullptr, GR_FORMAT_ARGB8888, {x, 64}, {kPage, kPage}, nullptr, s, nullptr,
               GR_FORMAT_ARGB8888, {0, 0, kSmall, kSmall}, {kSmall, kSmall}, nullptr, 1, 0, nullptr);
    // Steps through 16 positions: after x = 240 comes 256 % 256 = 0. The rectangle therefore never
    // crosses the right edge.
    x = (x + kSmall) % kPage;
    benchmark::ClobberMemory();
  }
  Pixels(state, kSmall * kSmall);
}
void BM_BltSmall_memcpy(benchmark::State& state) {
  std::vector<uint32_t> page(kPage * kPage), glyph(kSmall * kSmall, 0x80ffffff);
  uint32_t x = 0;
  for (auto _ : state) {
    // Copies row by row because the page is wider than the glyph. Row y starts at word (64 + y) *
    // 256 + x, the same place the blit writes.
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
  // Becomes the last part of the benchmark names.
  std::string name;
  std::vector<uint32_t> argb;  // kSide x kSide
  // The same pixels as argb with the bytes reordered for the other encoders.
  std::vector<uint8_t> rgba;
};

std::vector<DxtInput> MakeDxtInputs() {
  std::vector<DxtInput> inputs;
  for (imgtest::DxtImage& image : imgtest::MakeDxtImages()) {
    DxtInput in;
    in.name = image.name;
    // Takes the pixels out of the temporary image without copying. The sizes below must therefore
    // be read from in.argb and not from image.
    in.argb = std::move(image.argb);
    in.rgba.resize(in.argb.size() * 4);
    for (size_t i = 0; i < in.argb.size(); ++i) {
      uint32_t p = in.argb[i];
      // The word 0x80112233 becomes the bytes 11, 22, 33, 80.
      in.rgba[4 * i] = uint8_t(p >> 16);
      in.rgba[4 * i + 1] = uint8_t(p >> 8);
      in.rgba[4 * i + 2] = uint8_t(p);
      in.rgba[4 * i + 3] = uint8_t(p >> 24);
    }
    inputs.push_back(std::move(in));
  }
  return inputs;
}
// Built once and never changed afterwards, so pointers to its elements, such as DxtCase::in, stay
// valid.
const std::vector<DxtInput>& DxtInputs() {
  static const std::vector<DxtInput> inputs = MakeDxtInputs();
  return inputs;
}

uint32_t DxtFormat(bool dxt5) { return dxt5 ? GR_FORMAT_DXT5 : GR_FORMAT_DXT1; }
// One block covers 4 x 4 pixels. A side of 1024 gives 256 x 256 blocks, so 524,288 bytes for DXT1
// and twice that for DXT5.
size_t DxtBytes(bool dxt5) { return size_t(kSide / 4) * (kSide / 4) * (dxt5 ? 16 : 8); }

// Uses our decoder for the blocks of each encoder, so differences in the result come from the
// encoders alone.
double Rmse(const std::vector<uint8_t>& blocks, bool dxt5, const DxtInput& in) {
  std::vector<uint32_t> decoded(in.argb.size());
  Blt(decoded.data(), GR_FORMAT_ARGB8888, blocks.data(), DxtFormat(dxt5), 0, {kSide, kSide});
  double sum = 0;
  for (size_t i = 0; i < decoded.size(); ++i)
    for (unsigned sh = 0; sh < 32; sh += 8) {
      // DXT1 keeps only whether alpha is at least 128.
      uint32_t want = (in.argb[i] >> sh) & 0xff;
      // Compares DXT1 alpha with the nearest thing the format can hold: a source alpha of 200 is
      // expected as 255, and 100 as 0. Otherwise each partly transparent pixel would count as
      // encoder error.
      if (!dxt5 && sh == 24) want = want >= 128 ? 255 : 0;
      double d = double((decoded[i] >> sh) & 0xff) - double(want);
      sum += d * d;
    }
  // Divides by pixels times four, as each pixel adds four squared differences.
  return std::sqrt(sum / double(decoded.size() * 4));
}

// Small enough to be copied into each registration. The input is only pointed to and must outlive
// the run.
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
  // Worked out after the loop from the last encoded blocks, so decoding is not timed.
  state.counters["rmse"] = Rmse(blocks, c.dxt5, *c.in);
}
// The library's CompressImage spreads its rows over OpenMP threads (as many
// as there are cores). A rate from the main thread's CPU time alone would
// count an eighth of its work on eight cores and follow the machine's load,
// so the encoders' rates count the whole process's CPU time (ours runs on
// the calling thread, where the two are the same). The "1t" anchors run the
// library on one thread (the thread count set through the OpenMP runtime it
// already loaded), without the threads' start and wait costs.
struct OneThread {
  using SetFn = void (*)(int);
  using GetFn = int (*)();
  // Looks the function up at run time, so there is no link dependency on OpenMP. If no such
  // runtime is loaded the pointer is null and the whole type does nothing.
  SetFn set = reinterpret_cast<SetFn>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
  GetFn get = reinterpret_cast<GetFn>(dlsym(RTLD_DEFAULT, "omp_get_max_threads"));
  // Members are initialised before the constructor body runs, so this holds the old thread count
  // and not the 1 set there.
  int before = get ? get() : 0;
  OneThread() {
    if (set) set(1);
  }
  ~OneThread() {
    // Restores the count only if a positive one was read, so the benchmarks that run later get
    // their threads back.
    if (set && before > 0) set(before);
  }
};
void BM_DxtEncode_squish(benchmark::State& state, DxtCase c, int fit, bool oneThread) {
  std::vector<uint8_t> blocks(DxtBytes(c.dxt5));
  int flags = (c.dxt5 ? squish::kDxt5 : squish::kDxt1) | fit;
  // Filled only for the one-thread case. It lives until the function returns, so the limit holds
  // for the whole loop and is then undone.
  std::optional<OneThread> one;
  if (oneThread) one.emplace();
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
    // One 4 x 4 block of 4-byte pixels, the form the encoder takes its input in.
    uint8_t tile[64];
    uint8_t* out = blocks.data();
    for (uint32_t by = 0; by < kSide / 4; ++by)
      for (uint32_t bx = 0; bx < kSide / 4; ++bx, out += blockBytes) {
        // Gathers four rows of 16 bytes from the image. For block column 2, block row 1 and y = 3,
        // the pixel is 7 * 1024 + 8 = 7176, at byte 28,704. The gathering is part of the timed
        // work.
        for (uint32_t y = 0; y < 4; ++y)
          memcpy(tile + 16 * y, &c.in->rgba[(size_t(4 * by + y) * kSide + 4 * bx) * 4], 16);
        // The alpha argument selects the output size, 16 bytes with it and 8 without, which must
        // match blockBytes for the advancing out pointer.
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
  // Pixels summed over all levels, the amount one decoding pass writes.
  uint64_t pixels = 0;
};
// Fills the top level, derives the smaller ones from it, then encodes each level separately. Both
// decoders are given chains made this way, so they read the same blocks.
DxtChain MakeChain(const DxtCase& c) {
  DxtChain chain;
  void** argb = ImgMemAlloc(GR_FORMAT_ARGB8888, chain.dims, 0, nullptr);
  chain.levels = ImgCalcLevelCount(chain.dims);
  // The top level has to be in place before the next call, which builds the other levels from it.
  memcpy(argb[0], c.in->argb.data(), c.in->argb.size() * 4);
  ImgMipGenerate(argb, GR_FORMAT_ARGB8888, chain.dims, nullptr, 1, chain.levels);
  for (unsigned l = 0; l < chain.levels; ++l) {
    ImgDims d = ImgCalcLevelDims(chain.dims, l);
    chain.blocks.emplace_back(ImgCalcFormatLevelSize(DxtFormat(c.dxt5), chain.dims, l));
    Blt(chain.blocks.back().data(), DxtFormat(c.dxt5), argb[l], GR_FORMAT_ARGB8888, 0, d);
    chain.pixels += uint64_t(d.x) * d.y;
  }
  // A single call releases the level table and its pixels, so argb[l] must not be used after this.
  // The encoded blocks are separate copies.
  MemFree(argb);
  return chain;
}
void BM_DxtDecode(benchmark::State& state, DxtCase c) {
  DxtChain chain = MakeChain(c);
  // Sized for the top level and reused for the smaller ones, each of which overwrites the start of
  // it.
  std::vector<uint32_t> out(size_t(kSide) * kSide);
  for (auto _ : state) {
    for (unsigned l = 0; l < chain.levels; ++l)
      Blt(out.data(), GR_FORMAT_ARGB8888, chain.blocks[l].data(), DxtFormat(c.dxt5), 0,
          ImgCalcLevelDims(chain.dims, l));
    benchmark::ClobberMemory();
  }
  Pixels(state, chain.pixels);
}
// Calls the library once per level, as it takes one image at a time. It writes R, G, B, A bytes
// where ours writes ARGB words, so the two outputs are not compared.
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

// The value is unused: initialising it runs the lambda, which registers the benchmarks before main
// starts. The inputs are needed for their names, so they are generated at that point too.
const bool kRegistered = [] {
  for (const DxtInput& in : DxtInputs())
    for (bool dxt5 : {false, true}) {
      DxtCase c = {&in, dxt5};
      std::string name = std::string(dxt5 ? "dxt5-" : "dxt1-") + in.name;
      // Our encoder is measured by process CPU time like the library's, so their rates rest on the
      // same clock.
      benchmark::RegisterBenchmark(("BM_DxtEncode/" + name).c_str(), BM_DxtEncode, c)
          ->MeasureProcessCPUTime();
      benchmark::RegisterBenchmark(("BM_DxtEncode_squishRange/" + name).c_str(), BM_DxtEncode_squish, c,
                                   int(squish::kColourRangeFit), false)
          ->MeasureProcessCPUTime();
      benchmark::RegisterBenchmark(("BM_DxtEncode_squishCluster/" + name).c_str(), BM_DxtEncode_squish, c,
                                   int(squish::kColourClusterFit), false)
          ->MeasureProcessCPUTime();
      benchmark::RegisterBenchmark(("BM_DxtEncode_squishCluster1t/" + name).c_str(), BM_DxtEncode_squish, c,
                                   int(squish::kColourClusterFit), true)
          ->MeasureProcessCPUTime();
      // Needs no process-wide clock, because this encoder is called block by block on the
      // benchmark's own thread.
      benchmark::RegisterBenchmark(("BM_DxtEncode_stb/" + name).c_str(), BM_DxtEncode_stb, c, 0);
      benchmark::RegisterBenchmark(("BM_DxtEncode_stbHq/" + name).c_str(), BM_DxtEncode_stb, c,
                                   int(STB_DXT_HIGHQUAL));
      benchmark::RegisterBenchmark(("BM_DxtDecode/" + name).c_str(), BM_DxtDecode, c);
      benchmark::RegisterBenchmark(("BM_DxtDecode_squish/" + name).c_str(), BM_DxtDecode_squish, c);
    }
  return true;
}();

// Registers the blit pairs in the same way. Each of ours is followed by its anchor with the same
// suffix, so the two appear side by side in the results.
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

// --- resampling: ours (sharpness 1.0, as mip completion uses) against the
// single-header resizer with Catmull-Rom, wrapping edges, linear colour and
// alpha channel 3, so that colour is alpha-weighted as ours is.

struct ResampleCase {
  ImgDims from, to;
};
// Keeps two cached sources, chosen only by whether the width is kSide. The second is filled by the
// first size asked for, so just one size of another width can be used per process.
const std::vector<uint32_t>& ResampleSource(ImgDims from) {
  static std::vector<uint32_t> halve, general;
  std::vector<uint32_t>& v = from.x == kSide ? halve : general;
  if (v.empty()) {
    v.resize(size_t(from.x) * from.y);
    // Cuts the top left corner out of the 1024 x 1024 image, so neither side of from may exceed
    // kSide.
    for (uint32_t y = 0; y < from.y; ++y)
      for (uint32_t x = 0; x < from.x; ++x) v[size_t(y) * from.x + x] = Data().argb[y * kSide + x];
  }
  return v;
}
// Strides of 0 mean tightly packed rows. Alpha is channel 3 because the top byte of an ARGB word
// is the last in memory on a little-endian machine. Returns 0 on failure, for instance when the
// resizer cannot get its working memory.
int StbResize(const uint32_t* in, ImgDims from, uint32_t* out, ImgDims to, stbir_filter filter) {
  return stbir_resize(in, int(from.x), int(from.y), 0, out, int(to.x), int(to.y), 0,
                      STBIR_TYPE_UINT8, 4, 3, 0, STBIR_EDGE_WRAP, STBIR_EDGE_WRAP, filter, filter,
                      STBIR_COLORSPACE_LINEAR, nullptr);
}
void BM_Resample(benchmark::State& state, ResampleCase c) {
  const std::vector<uint32_t>& in = ResampleSource(c.from);
  std::vector<uint32_t> out(size_t(c.to.x) * c.to.y);
  for (auto _ : state) {
    ImgScaleBicubic(out.data(), c.to, in.data(), c.from, 1.0f);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts destination pixels, so the halving case reports 512 x 512 per iteration.
  Pixels(state, out.size());
}
void BM_Resample_stbir(benchmark::State& state, ResampleCase c) {
  const std::vector<uint32_t>& in = ResampleSource(c.from);
  std::vector<uint32_t> out(size_t(c.to.x) * c.to.y);
  for (auto _ : state) {
    if (!StbResize(in.data(), c.from, out.data(), c.to, STBIR_FILTER_CATMULLROM))
      state.SkipWithError("stbir_resize failed");
    benchmark::DoNotOptimize(out.data());
  }
  Pixels(state, out.size());
}

// A full chain below a 1024 x 1024 level, level by level.
struct Chain {
  // Level 0 is a copy of the source image and the rest are allocated but blank. Building them here
  // keeps allocation out of the timing.
  std::vector<std::vector<uint32_t>> levels;
  std::vector<ImgDims> dims;
  uint64_t pixels = 0;
  Chain() {
    ImgDims d{kSide, kSide};
    levels.push_back(Data().argb);
    dims.push_back(d);
    // Tests only the width, which is enough because the image is square and both sides reach 1
    // together. Halving from 1024 adds ten levels, 349,525 pixels in all, with the top level not
    // counted.
    while (d.x > 1) {
      d = {d.x / 2, d.y / 2};
      levels.emplace_back(size_t(d.x) * d.y);
      dims.push_back(d);
      pixels += uint64_t(d.x) * d.y;
    }
  }
};
// Each level is made from the one written just before it, so the levels must be processed from
// large to small.
void BM_MipChainBicubic(benchmark::State& state) {
  Chain chain;
  for (auto _ : state)
    for (size_t i = 1; i < chain.levels.size(); ++i)
      ImgScaleBicubic(chain.levels[i].data(), chain.dims[i], chain.levels[i - 1].data(),
                      chain.dims[i - 1], 1.0f);
  Pixels(state, chain.pixels);
}
// The same walk with the filter chosen at registration, so it serves as the anchor for both the
// bicubic and the box chain.
void BM_MipChainStb(benchmark::State& state, stbir_filter filter) {
  Chain chain;
  for (auto _ : state)
    for (size_t i = 1; i < chain.levels.size(); ++i)
      if (!StbResize(chain.levels[i - 1].data(), chain.dims[i - 1], chain.levels[i].data(),
                     chain.dims[i], filter))
        state.SkipWithError("stbir_resize failed");
  Pixels(state, chain.pixels);
}
// ImgMipGenerate builds the whole chain in one call, in place, so the levels live in one
// ImgMemAlloc block and not in a Chain.
void BM_MipChainBox(benchmark::State& state) {
  const ImgDims dims{kSide, kSide};
  void** block = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 0, nullptr);
  const unsigned levels = ImgCalcLevelCount(dims);
  std::memcpy(block[0], Data().argb.data(), size_t(kSide) * kSide * 4);
  uint64_t pixels = 0;
  // Starts at 1 to leave out the top level, which is only read. This matches how Chain counts its
  // pixels.
  for (unsigned i = 1; i < levels; ++i) {
    ImgDims d = ImgCalcLevelDims(dims, i);
    pixels += uint64_t(d.x) * d.y;
  }
  for (auto _ : state) {
    ImgMipGenerate(block, GR_FORMAT_ARGB8888, dims, nullptr, 1, levels);
    benchmark::DoNotOptimize(block[levels - 1]);
  }
  Pixels(state, pixels);
  // Released only after the loop, since each iteration rewrites the same levels.
  MemFree(block);
}

// The first case is an exact 2 to 1 reduction. The second shrinks both sides by 1.5625 (1000 / 640
// and 600 / 384), a ratio that is not a whole number.
const bool kRegisteredResample = [] {
  const ResampleCase halve = {{kSide, kSide}, {kSide / 2, kSide / 2}};
  const ResampleCase general = {{1000, 600}, {640, 384}};
  benchmark::RegisterBenchmark("BM_Resample/halve-1024", BM_Resample, halve);
  benchmark::RegisterBenchmark("BM_Resample_stbir/halve-1024", BM_Resample_stbir, halve);
  benchmark::RegisterBenchmark("BM_Resample/general-1000x600-to-640x384", BM_Resample, general);
  benchmark::RegisterBenchmark("BM_Resample_stbir/general-1000x600-to-640x384", BM_Resample_stbir,
                               general);
  benchmark::RegisterBenchmark("BM_MipChain/bicubic-1024", BM_MipChainBicubic);
  benchmark::RegisterBenchmark("BM_MipChain_stbir/bicubic-1024", BM_MipChainStb,
                               STBIR_FILTER_CATMULLROM);
  benchmark::RegisterBenchmark("BM_MipChain/box-1024", BM_MipChainBox);
  benchmark::RegisterBenchmark("BM_MipChain_stbir/box-1024", BM_MipChainStb, STBIR_FILTER_BOX);
  return true;
}();

}  // namespace

// By the time the generated main runs, the lambdas above have already registered their benchmarks.
BENCHMARK_MAIN();
