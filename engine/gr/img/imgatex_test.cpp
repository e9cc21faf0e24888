#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/compress/bitio.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgfile.h"
#include "engine/gr/img/imgfile_testutil.h"
#include "engine/gr/img/imgxform.h"

namespace {

using namespace imgtest;

void Put32(Bytes& b, uint32_t v) {
  for (unsigned i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
Bytes Header(const char* sig, const char* fourcc, uint32_t w, uint32_t h) {
  // Sized once: growing a 4-byte vector by an insert draws gcc 12's false
  // -Warray-bounds warning at -O2.
  Bytes b(12);
  memcpy(b.data(), sig, 4);
  memcpy(b.data() + 4, fourcc, 4);
  b[8] = uint8_t(w);
  b[9] = uint8_t(w >> 8);
  b[10] = uint8_t(h);
  b[11] = uint8_t(h >> 8);
  return b;
}
std::vector<uint32_t> Words(const Bytes& b) {
  std::vector<uint32_t> w(b.size() / 4);
  memcpy(w.data(), b.data(), w.size() * 4);
  return w;
}
Bytes FromWords(const std::vector<uint32_t>& w) {
  Bytes b(w.size() * 4);
  memcpy(b.data(), w.data(), b.size());
  return b;
}

Bytes Encode(const std::vector<Bytes>& levels, uint32_t format, ImgDims dims,
             const char* sig = "ATEX") {
  std::vector<const void*> bits;
  for (const Bytes& l : levels) bits.push_back(l.data());
  TArray<uint8_t> out;
  EXPECT_EQ(1, ImgAtexEncode(bits.data(), format, dims, unsigned(levels.size()), sig, &out));
  return ToBytes(out);
}

// Level i's flags and byte size in a file.
std::pair<uint32_t, uint32_t> LevelInfo(const Bytes& file, unsigned level) {
  size_t offset = 12;
  for (unsigned i = 0; i < level; ++i) offset += Words(Bytes(file.begin() + long(offset), file.begin() + long(offset) + 4))[0];
  uint32_t bytes, flags;
  memcpy(&bytes, file.data() + offset, 4);
  memcpy(&flags, file.data() + offset + 4, 4);
  return {flags, bytes};
}

TEST(ImgAtex, KnownAnswers) {
  // A block stored raw: no stream, bytes 8 + 8.
  {
    Bytes level = FromWords({0x12345678, 0x1B1B1B1B});
    Bytes file = Encode({level}, GR_FORMAT_DXT1, {4, 4});
    Bytes want = Header("ATEX", "DXT1", 4, 4);
    for (uint32_t w : {16u, 0u, 0x12345678u, 0x1B1B1B1Bu}) Put32(want, w);
    EXPECT_EQ(want, file);
    Decoded d;
    DecodeWith(&d, ImgAtexSniff, ImgAtexDecode, file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(1u, d.levels);
    EXPECT_EQ(level, d.Level(0));
  }
  // A fully transparent DXT1 level of 20 blocks: runs 18 and 2, each coded,
  // "01" "1" "00" "1111" "1" padded to one word.
  {
    std::vector<uint32_t> words;
    for (unsigned i = 0; i < 20; ++i) words.insert(words.end(), {0x00010000, 0xFFFFFFFF});
    Bytes file = Encode({FromWords(words)}, GR_FORMAT_DXT1, {80, 4});
    Bytes want = Header("ATEX", "DXT1", 80, 4);
    for (uint32_t w : {12u, 1u, 0x67C00000u}) Put32(want, w);
    EXPECT_EQ(want, file);
    Decoded d;
    DecodeWith(&d, ImgAtexSniff, ImgAtexDecode, file);
    ASSERT_TRUE(d.ok);
    std::vector<uint32_t> got = Words(d.Level(0));
    for (unsigned i = 0; i < 20; ++i) {
      EXPECT_EQ(0xFFFFFFFEu, got[2 * i]);
      EXPECT_EQ(0xFFFFFFFFu, got[2 * i + 1]);
    }
  }
}

TEST(ImgAtex, StreamWrittenOnlyWhenItPays) {
  // One solid red block among raw ones: stream 8 (24-bit header) pays among
  // 20 raw blocks, not among 400 (23 runs of 18 cost more than the 64 bits saved).
  for (unsigned raw : {20u, 400u}) {
    std::vector<uint32_t> words = {0xF800F800, 0};
    for (unsigned i = 0; i < raw; ++i) words.insert(words.end(), {0x12345678, 0x1B1B1B1B});
    ImgDims dims{4 * (raw + 1), 4};
    Bytes file = Encode({FromWords(words)}, GR_FORMAT_DXT1, dims);
    auto [flags, bytes] = LevelInfo(file, 0);
    if (raw == 20) {
      EXPECT_EQ(8u, flags);
      EXPECT_LE(bytes, 8 + 8 * (raw + 1));
    } else {
      EXPECT_EQ(0u, flags);
      EXPECT_EQ(8 + 8 * (raw + 1), bytes);
    }
    Decoded d;
    DecodeWith(&d, ImgAtexSniff, ImgAtexDecode, file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(ToArgb(words.data(), GR_FORMAT_DXT1, dims), ToArgb(d.block[0], GR_FORMAT_DXT1, dims));
  }
}

TEST(ImgAtex, StreamHeaderChoices) {
  // Stream 2: uniform alphas a, b, b, a: both reach two, b first, so bestAlpha is b.
  for (auto [a, b] : {std::pair{3u, 5u}, std::pair{5u, 3u}}) {
    std::vector<uint32_t> words;
    for (uint32_t v : {a, b, b, a})
      words.insert(words.end(), {v * 0x11111111u, v * 0x11111111u, 0x12345678, 0x1B1B1B1B});
    Bytes file = Encode({FromWords(words)}, GR_FORMAT_DXT3, {16, 4});
    EXPECT_EQ(2u, LevelInfo(file, 0).first);
    EXPECT_EQ(b, uint32_t(file[12 + 8 + 3] >> 4));  // the stream's first four bits
  }
  // Stream 8: solid blue and solid red once each: the smaller colour (blue) wins.
  {
    std::vector<uint32_t> words = {0xF800F800, 0, 0x001F001F, 0};
    Bytes file = Encode({FromWords(words)}, GR_FORMAT_DXT1, {8, 4});
    EXPECT_EQ(8u, LevelInfo(file, 0).first);
    uint32_t stream = uint32_t(file[20]) | uint32_t(file[21]) << 8 | uint32_t(file[22]) << 16 |
                      uint32_t(file[23]) << 24;
    EXPECT_EQ(0x0000FFu, stream >> 8);
  }
}

TEST(ImgAtex, HandMadeStreams) {
  struct Case {
    const char* name;
    const char* fourcc;
    ImgDims dims;
    std::vector<uint32_t> level;  // bytes, flags, data words
    std::vector<uint32_t> want;   // decoded block words
  };
  const Case cases[] = {
      // A run of 18 over the two blocks left stops at the last one.
      {"long run", "DXT1", {8, 4}, {12, 1, 0x60000000},
       {0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF}},
      // Raw data cut short reads as zero.
      {"short raw", "DXT1", {4, 4}, {12, 0, 0xAABBCCDD}, {0xAABBCCDD, 0}},
      // Stream 4: bestAlpha 0x80, a run of 1 coded "11" (bestAlpha), a run of
      // 1 coded "10" (value 0); then the raw colour parts, endpoints first.
      {"stream 4", "DXT5", {8, 4}, {28, 4, 0x80F80000, 0x11, 0x22, 0x33, 0x44},
       {0x8080, 0, 0x11, 0x33, 0, 0, 0x22, 0x44}},
      // Stream 2 on DXT3, bestAlpha 5: one run of 2 coded "11".
      {"stream 2", "DXT3", {8, 4}, {28, 2, 0x53F00000, 1, 2, 3, 4},
       {0x55555555, 0x55555555, 1, 3, 0x55555555, 0x55555555, 2, 4}},
      // The ignored flag 2 on DXT1 reads no stream.
      {"foreign flag", "DXT1", {4, 4}, {16, 2, 7, 9}, {7, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = Header("ATEX", c.fourcc, c.dims.x, c.dims.y);
    for (uint32_t w : c.level) Put32(file, w);
    Decoded d;
    DecodeWith(&d, ImgAtexSniff, ImgAtexDecode, file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(c.want, Words(d.Level(0)));
  }
}

TEST(ImgAtex, SniffRefusesAndCountsLevels) {
  Bytes raw = FromWords({0x12345678, 0x1B1B1B1B});
  Bytes good = Header("ATEX", "DXT1", 4, 4);
  // Four levels of data for a 4 x 4 image: only the three that fit count.
  for (unsigned i = 0; i < 4; ++i)
    for (uint32_t w : {16u, 0u, 0x12345678u, 0x1B1B1B1Bu}) Put32(good, w);
  uint32_t format;
  ImgDims dims;
  unsigned levels;
  ASSERT_TRUE(ImgAtexSniff(good.data(), good.size(), &format, &dims, &levels));
  EXPECT_EQ(3u, levels);
  EXPECT_EQ(GR_FORMAT_DXT1, format);
  struct Bad {
    const char* name;
    size_t offset;
    uint8_t value;
  };
  const Bad bads[] = {{"signature", 0, 'B'}, {"fourcc", 7, '9'},      {"zero width", 8, 0},
                      {"level size 8", 12, 8}, {"flags 32", 16, 32},  {"level past end", 13, 1}};
  for (const Bad& b : bads) {
    SCOPED_TRACE(b.name);
    Bytes f = good;
    f[b.offset] = b.value;
    if (std::string(b.name) == "zero width") f[9] = 0;
    EXPECT_FALSE(ImgAtexSniff(f.data(), f.size(), &format, &dims, &levels));
  }
  Bytes huge = Header("ATEX", "DXT1", 20000, 4);
  for (uint32_t w : {16u, 0u, 0u, 0u}) Put32(huge, w);
  EXPECT_FALSE(ImgAtexSniff(huge.data(), huge.size(), &format, &dims, &levels));
  EXPECT_FALSE(ImgAtexSniff(good.data(), 19, &format, &dims, &levels));
}

// Mirrors decoded 4 x 4 pixels.
std::vector<uint32_t> MirrorPixels(const std::vector<uint32_t>& p, bool lr, bool tb) {
  std::vector<uint32_t> out(16);
  for (unsigned y = 0; y < 4; ++y)
    for (unsigned x = 0; x < 4; ++x) out[y * 4 + x] = p[(tb ? 3 - y : y) * 4 + (lr ? 3 - x : x)];
  return out;
}

TEST(ImgAtex, TerrainBorders) {
  std::mt19937 rng(7);
  ImgDims dims{256, 256};
  std::vector<Bytes> levels(2);
  for (unsigned i = 0; i < 2; ++i) {
    levels[i].resize(ImgCalcFormatLevelSize(GR_FORMAT_DXT3, dims, i));
    for (uint8_t& b : levels[i]) b = uint8_t(rng());
  }
  // ATEX stores every block.
  Bytes atex = Encode(levels, GR_FORMAT_DXT3, dims, "ATEX");
  EXPECT_EQ(0u, LevelInfo(atex, 0).first);
  Decoded a;
  DecodeWith(&a, ImgAtexSniff, ImgAtexDecode, atex);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(levels[0], a.Level(0));
  EXPECT_EQ(levels[1], a.Level(1));
  // ATTX leaves the 960 border blocks of level 0 out, and only there.
  Bytes attx = Encode(levels, GR_FORMAT_DXT3, dims, "ATTX");
  EXPECT_EQ(std::make_pair(16u, 8u + (4096 - 960) * 16), LevelInfo(attx, 0));
  EXPECT_EQ(std::make_pair(0u, 8u + 1024 * 16), LevelInfo(attx, 1));
  Decoded t;
  DecodeWith(&t, ImgAtexSniff, ImgAtexDecode, attx);
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(levels[1], t.Level(1));
  auto block = [](const void* level, unsigned x, unsigned y) {
    return ToArgb(static_cast<const uint8_t*>(level) + (y * 64 + x) * 16, GR_FORMAT_DXT3, {4, 4});
  };
  auto border = [](unsigned v) { return (v & 31) < 2 || (v & 31) >= 30; };
  for (unsigned y = 0; y < 64; ++y)
    for (unsigned x = 0; x < 64; ++x) {
      bool col = border(x), row = border(y);
      if (!col && !row) {
        ASSERT_EQ(block(levels[0].data(), x, y), block(t.block[0], x, y));
        continue;
      }
      ASSERT_EQ(MirrorPixels(block(t.block[0], col ? x ^ 3 : x, row ? y ^ 3 : y), col, row),
                block(t.block[0], x, y))
          << x << "," << y;
    }
}

// A 64 x 64 image with regions for every stream: transparent, solid opaque
// colours, uniform alphas, noise.
std::vector<uint32_t> Picture(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> p(64 * 64);
  for (unsigned y = 0; y < 64; ++y)
    for (unsigned x = 0; x < 64; ++x) {
      uint32_t v = rng();
      unsigned region = (y / 16) * 4 + x / 16;
      switch (region % 6) {
        case 0: v = 0; break;                                     // transparent
        case 1: v = 0xFFFF0000; break;                            // solid red
        case 2: v = 0x80000000 | (v & 0xFFFFFF); break;           // uniform alpha, noisy colour
        case 3: v = (x / 4 % 2) ? 0xFF00FF00 : 0xFF0000FF; break;  // solid blocks, two colours
        case 4: v = (v & 0xFFFFFF) | 0xFF000000; break;           // opaque noise
        default: break;                                           // noise
      }
      p[y * 64 + x] = v;
    }
  return p;
}

TEST(ImgAtex, RoundTripsEveryFormat) {
  ImgDims dims{64, 64};
  uint32_t allFlags = 0;
  for (uint32_t format = GR_FORMAT_DXT1; format <= GR_FORMAT_DXTN; ++format) {
    SCOPED_TRACE(format);
    std::vector<Bytes> chain;
    std::vector<uint32_t> pixels = Picture(format);
    for (unsigned i = 0; i < 3; ++i) {
      ImgDims d = ImgCalcLevelDims(dims, i);
      std::vector<uint32_t> p(size_t(d.x) * d.y);
      for (uint32_t y = 0; y < d.y; ++y)
        for (uint32_t x = 0; x < d.x; ++x) p[y * d.x + x] = pixels[(y << i) * 64 + (x << i)];
      chain.push_back(FromArgb(p, format, d));
    }
    Bytes file = Encode(chain, format, dims);
    for (unsigned i = 0; i < 3; ++i) allFlags |= LevelInfo(file, i).first;
    Decoded d;
    DecodeWith(&d, ImgAtexSniff, ImgAtexDecode, file);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(3u, d.levels);
    std::vector<Bytes> again;
    for (unsigned i = 0; i < 3; ++i) {
      ImgDims ld = ImgCalcLevelDims(dims, i);
      std::vector<uint32_t> want = ToArgb(chain[i].data(), format, ld);
      std::vector<uint32_t> got = ToArgb(d.block[i], format, ld);
      for (size_t k = 0; k < want.size(); ++k) {
        if (format == GR_FORMAT_DXT1 && !(want[k] >> 24))
          ASSERT_EQ(0u, got[k] >> 24) << k;  // transparent pixels keep only their alpha
        else
          ASSERT_EQ(want[k], got[k]) << i << ": " << k;
      }
      again.push_back(d.Level(i));
    }
    // Decoded blocks are in their canonical form: they come back byte for byte.
    Decoded d2;
    DecodeWith(&d2, ImgAtexSniff, ImgAtexDecode, Encode(again, format, dims));
    ASSERT_TRUE(d2.ok);
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(again[i], d2.Level(i));
  }
  EXPECT_EQ(15u, allFlags & 15);  // every stream was exercised
}

TEST(ImgAtex, WriterRefuses) {
  Bytes level(8);
  const void* bits[1] = {level.data()};
  TArray<uint8_t> out;
  EXPECT_EQ(0, ImgAtexEncode(bits, GR_FORMAT_ARGB8888, {1, 1}, 1, "ATEX", &out));
  EXPECT_EQ(0, ImgAtexEncode(bits, GR_FORMAT_DXT1, {4, 4}, 0, "ATEX", &out));
  EXPECT_EQ(0, ImgAtexEncode(bits, GR_FORMAT_DXT1, {65536, 4}, 1, "ATEX", &out));
}

// The chain the mip completion must make: provided levels decoded, each
// further level the bicubic resample of the one above (through ARGB 8888),
// encoded again.
Bytes ExpectedMips(const Bytes& file) {
  Decoded d;
  DecodeWith(&d, ImgAtexSniff, ImgAtexDecode, file);
  EXPECT_TRUE(d.ok);
  unsigned total = ImgCalcLevelCount(d.dims);
  std::vector<Bytes> levels;
  std::vector<std::vector<uint32_t>> argb;
  for (unsigned i = 0; i < total; ++i) {
    ImgDims ld = ImgCalcLevelDims(d.dims, i);
    if (i < d.levels) {
      levels.push_back(d.Level(i));
      argb.push_back(ToArgb(d.block[i], d.format, ld));
    } else {
      std::vector<uint32_t> p(size_t(ld.x) * ld.y);
      ImgScaleBicubic(p.data(), ld, argb[i - 1].data(), ImgCalcLevelDims(d.dims, i - 1), 1.0f);
      argb.push_back(p);
      levels.push_back(FromArgb(p, d.format, ld));
    }
  }
  return Encode(levels, d.format, d.dims);
}

TEST(ImgAtex, BuildMips) {
  ImgDims dims{64, 64};
  std::vector<uint32_t> pixels(64 * 64);
  for (unsigned y = 0; y < 64; ++y)
    for (unsigned x = 0; x < 64; ++x) pixels[y * 64 + x] = 0xFF000000 | (x * 4) << 16 | (y * 4) << 8 | ((x ^ y) * 4);
  Bytes file = Encode({FromArgb(pixels, GR_FORMAT_DXT1, dims)}, GR_FORMAT_DXT1, dims);
  Bytes want = ExpectedMips(file);
  TArray<uint8_t> whole;
  EXPECT_EQ(1, ImgAtexBuildMips(file.data(), file.size(), &whole, nullptr));
  EXPECT_EQ(want, ToBytes(whole));
  uint32_t format;
  ImgDims d;
  unsigned levels;
  ASSERT_TRUE(ImgAtexSniff(whole.Data(), whole.Count(), &format, &d, &levels));
  EXPECT_EQ(7u, levels);
  // Step by step: 1 until the last step, the same bytes.
  TArray<uint8_t> stepwise;
  void* state = nullptr;
  unsigned calls = 0;
  int r;
  while ((r = ImgAtexBuildMips(file.data(), file.size(), &stepwise, &state)) == 1 && state) ++calls;
  EXPECT_EQ(1, r);
  EXPECT_EQ(nullptr, state);
  EXPECT_EQ(1u + 6 + 6, calls);  // set-up, six resamples, six compressions, then the write
  EXPECT_EQ(ToBytes(whole), ToBytes(stepwise));
  // Abandoned halfway: the state is freed.
  ASSERT_EQ(1, ImgAtexBuildMips(file.data(), file.size(), &stepwise, &state));
  ASSERT_EQ(1, ImgAtexBuildMips(file.data(), file.size(), &stepwise, &state));
  ImgAtexBuildMipsCancel(&state);
  EXPECT_EQ(nullptr, state);
}

TEST(ImgAtex, BuildMipsKeepsProvidedLevels) {
  // A two-level DXT5 file: both levels stay, the other five are made.
  ImgDims dims{64, 64};
  std::vector<uint32_t> pixels = Picture(3);
  std::vector<uint32_t> half(32 * 32, 0x80FF8040);
  Bytes file = Encode({FromArgb(pixels, GR_FORMAT_DXT5, dims), FromArgb(half, GR_FORMAT_DXT5, {32, 32})},
                      GR_FORMAT_DXT5, dims);
  TArray<uint8_t> out;
  ASSERT_EQ(1, ImgAtexBuildMips(file.data(), file.size(), &out, nullptr));
  EXPECT_EQ(ExpectedMips(file), ToBytes(out));
  Decoded d, src;
  DecodeWith(&d, ImgAtexSniff, ImgAtexDecode, ToBytes(out));
  DecodeWith(&src, ImgAtexSniff, ImgAtexDecode, file);
  ASSERT_TRUE(d.ok && src.ok);
  EXPECT_EQ(7u, d.levels);
  EXPECT_EQ(src.Level(1), d.Level(1));
}

TEST(ImgAtex, BuildMipsOfBadBytes) {
  Bytes bad = Header("ATEX", "DXT1", 4, 4);
  Put32(bad, 100);  // a level past the end
  Put32(bad, 0);
  TArray<uint8_t> out;
  out.SetCount(3);
  memset(out.Data(), 0x5A, 3);
  void* state = nullptr;
  EXPECT_EQ(0, ImgAtexBuildMips(bad.data(), bad.size(), &out, &state));
  EXPECT_EQ(nullptr, state);
  EXPECT_EQ(0, ImgAtexBuildMips(bad.data(), bad.size(), &out, nullptr));
  EXPECT_EQ(Bytes(3, 0x5A), ToBytes(out));
}

}  // namespace

// The plain decoder the fast one must match: one run, one block and one
// checked raw word at a time. Terrain border blocks are left out (they are
// rebuilt from the other blocks afterwards); *border marks them.
std::vector<uint32_t> PlainDecodeLevel(const uint8_t* data, uint32_t dataBytes, uint32_t flags,
                                       uint32_t format, ImgDims dims, std::vector<bool>* border) {
  const bool dxt1 = format == GR_FORMAT_DXT1, dxta = format == GR_FORMAT_DXTA;
  const bool alphaPart = !dxt1, colorPart = !dxta;
  const unsigned bw = dxt1 || dxta ? 2 : 4, cw = alphaPart ? 2 : 0;
  uint32_t streams = dxt1   ? 1 | 8
                     : dxta ? 4
                     : format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3 ? 2 | 8
                     : format == GR_FORMAT_DXTN                             ? 8
                                                                            : 4 | 8;
  streams &= flags;
  const uint32_t bx = (dims.x + 3) / 4, by = (dims.y + 3) / 4, count = bx * by;
  std::vector<uint32_t> b(size_t(count) * bw, 0);
  std::vector<bool> alphaSet(count), colorSet(count);
  border->assign(count, false);
  if ((flags & 16) && (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3) && dims.x == 256 &&
      dims.y == 256)
    for (uint32_t i = 0; i < count; ++i) {
      auto edge = [](uint32_t v) { return (v & 31) < 2 || (v & 31) >= 30; };
      if (edge(i % bx) || edge(i / bx)) (*border)[i] = alphaSet[i] = colorSet[i] = true;
    }
  CmpBitReader r(data, dataBytes);
  auto runs = [&](const std::vector<bool>& settled, bool twoValues, auto apply) {
    uint32_t i = 0;
    auto skip = [&] {
      while (i < count && settled[i]) ++i;
    };
    skip();
    while (i < count) {
      unsigned length = r.Read(1) ? 1 : r.Read(1) ? 18 : 17 - r.Read(4);
      unsigned kind = !r.Read(1) ? 0 : twoValues ? 1 + r.Read(1) : 1;
      for (unsigned k = 0; k < length && i < count; ++k) {
        if (kind) apply(i, kind);
        ++i;
        skip();
      }
    }
  };
  if (streams & 1)
    runs(colorSet, false, [&](uint32_t i, unsigned) {
      b[i * bw] = 0xFFFFFFFE;
      b[i * bw + 1] = 0xFFFFFFFF;
      alphaSet[i] = colorSet[i] = true;
    });
  if (streams & 2) {
    uint32_t best = r.Read(4) * 0x11111111u;
    runs(alphaSet, true, [&](uint32_t i, unsigned kind) {
      b[i * bw] = b[i * bw + 1] = kind == 2 ? best : 0;
      alphaSet[i] = true;
    });
  }
  if (streams & 4) {
    uint32_t best = r.Read(8);
    runs(alphaSet, true, [&](uint32_t i, unsigned kind) {
      b[i * bw] = kind == 2 ? best | best << 8 : 0;
      b[i * bw + 1] = 0;
      alphaSet[i] = true;
    });
  }
  if (streams & 8) {
    uint32_t solid[2];
    ImgDxtEncodeSolidBlock(solid, 0xFF000000 | r.Read(24), dxt1);
    runs(colorSet, false, [&](uint32_t i, unsigned) {
      b[i * bw + cw] = solid[0];
      b[i * bw + cw + 1] = solid[1];
      colorSet[i] = true;
    });
  }
  uint64_t word = (r.Position() + 31) / 32, words = dataBytes / 4;
  auto next = [&] {
    uint32_t v = 0;
    if (word < words) memcpy(&v, data + word * 4, 4);
    ++word;
    return v;
  };
  for (uint32_t i = 0; i < count && alphaPart; ++i)
    if (!alphaSet[i]) {
      b[i * bw] = next();
      b[i * bw + 1] = next();
    }
  for (unsigned part = 0; part < 2 && colorPart; ++part)
    for (uint32_t i = 0; i < count; ++i)
      if (!colorSet[i]) b[i * bw + cw + part] = next();
  return b;
}

// Stream bits as a writer would make them, with short or long stretches of
// one kind, runs of every length, and a random amount of raw words after them (from
// none to more than the level needs).
Bytes RandomLevelData(std::mt19937& rng, uint32_t count, unsigned bw) {
  std::vector<uint32_t> words(2 + count * (bw + 2));
  CmpBitWriter w(words.data(), uint32_t(words.size() * 4));
  w.Put(rng() & 0xFFFFFF, 24);  // room for a stream header (the next runs then shift)
  unsigned kind = 0, change = rng() % 2 ? 4 : 64;  // short or long stretches of one kind
  for (unsigned stream = 0; stream < 3; ++stream) {
    for (uint32_t covered = 0; covered < count + rng() % 40;) {
      if (rng() % change == 0) kind = rng() % 3;
      unsigned pick = rng() % 8, length = pick < 5 ? 18 : pick < 6 ? 1 : 2 + rng() % 16;
      if (length == 1)
        w.Put(1, 1);
      else if (length == 18)
        w.Put(1, 2);
      else
        w.Put(17 - length, 6);  // "00" and four bits
      w.Put(kind != 0, 1);
      if (kind && rng() % 2) w.Put(kind - 1, 1);  // a one-value stream reads no second bit
      covered += length;
    }
  }
  w.Flush();
  uint32_t raw = uint32_t(rng() % (count * bw + 8));
  for (uint32_t i = 0; i < raw; ++i) w.Put(rng(), 32);
  Bytes b(words.size() * 4);
  memcpy(b.data(), words.data(), b.size());
  b.resize(w.BytesWritten() + rng() % 4);  // a partial last word is ignored
  return b;
}

// Decodes a file and compares every level with the plain decoder's.
void ExpectPlainDecode(const Bytes& file) {
  Decoded got;
  DecodeWith(&got, ImgAtexSniff, ImgAtexDecode, file);
  ASSERT_TRUE(got.ok);
  const unsigned bw = got.format == GR_FORMAT_DXT1 || got.format == GR_FORMAT_DXTA ? 2 : 4;
  size_t offset = 12;
  for (unsigned level = 0; level < got.levels; ++level) {
    uint32_t bytes, flags;
    memcpy(&bytes, file.data() + offset, 4);
    memcpy(&flags, file.data() + offset + 4, 4);
    std::vector<bool> border;
    std::vector<uint32_t> want = PlainDecodeLevel(file.data() + offset + 8, bytes - 8, flags,
                                                  got.format, ImgCalcLevelDims(got.dims, level),
                                                  &border);
    std::vector<uint32_t> have = Words(got.Level(level));
    ASSERT_EQ(want.size(), have.size());
    for (size_t i = 0; i < border.size(); ++i) {
      if (border[i]) continue;
      for (unsigned k = 0; k < bw; ++k)
        ASSERT_EQ(want[i * bw + k], have[i * bw + k])
            << "level " << level << " block " << i << " word " << k;
    }
    offset += bytes;
  }
}

TEST(ImgAtex, DecoderMatchesPlainDecoder) {
  std::mt19937 rng(46);
  const ImgDims shapes[] = {{1, 1},   {4, 4},   {8, 4},    {72, 4},  {76, 8},
                            {64, 64}, {96, 36}, {256, 256}, {300, 20}};
  const char* fourccs[] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "DXTA", "DXTL", "DXTN"};
  for (unsigned trial = 0; trial < 600; ++trial) {
    uint32_t format = GR_FORMAT_DXT1 + rng() % 8;
    ImgDims dims = shapes[rng() % std::size(shapes)];
    unsigned bw = format == GR_FORMAT_DXT1 || format == GR_FORMAT_DXTA ? 2 : 4;
    Bytes file = Header(rng() % 2 ? "ATEX" : "ATTX", fourccs[format - GR_FORMAT_DXT1], dims.x,
                        dims.y);
    unsigned levels = 1 + rng() % ImgCalcLevelCount(dims);
    for (unsigned level = 0; level < levels; ++level) {
      ImgDims d = ImgCalcLevelDims(dims, level);
      Bytes data = RandomLevelData(rng, ((d.x + 3) / 4) * ((d.y + 3) / 4), bw);
      if (data.empty()) data.push_back(0);
      Put32(file, uint32_t(8 + data.size()));
      Put32(file, rng() % 32);
      file.insert(file.end(), data.begin(), data.end());
    }
    SCOPED_TRACE("trial " + std::to_string(trial));
    ExpectPlainDecode(file);
  }
}

// The same on the writer's files: long spans of blocks settled alike, mixed
// with raw ones, as textures have them.
TEST(ImgAtex, DecoderMatchesPlainDecoderOnWrittenFiles) {
  const ImgDims dims{256, 256};
  std::mt19937 rng(7);
  for (uint32_t format : {GR_FORMAT_DXT1, GR_FORMAT_DXT3, GR_FORMAT_DXT5, GR_FORMAT_DXTA}) {
    for (unsigned content = 0; content < 3; ++content) {
      std::vector<uint32_t> argb(size_t(dims.x) * dims.y);
      for (size_t i = 0; i < argb.size(); ++i) {
        uint32_t x = uint32_t(i % dims.x), noise = rng();
        argb[i] = content == 0   ? 0                                // transparent
                  : content == 1 ? (x < 200 ? 0xFF2060A0 : noise)  // mostly solid
                                 : (x / 4 % 3 ? 0x80FFFFFF : noise);  // alternating
      }
      SCOPED_TRACE(std::to_string(format) + " content " + std::to_string(content));
      std::vector<Bytes> levels;
      for (unsigned l = 0; l < 3; ++l) {
        ImgDims d = ImgCalcLevelDims(dims, l);
        std::vector<uint32_t> pixels(size_t(d.x) * d.y);
        for (uint32_t y = 0; y < d.y; ++y)
          for (uint32_t x = 0; x < d.x; ++x)
            pixels[y * d.x + x] = argb[(y << l) * dims.x + (x << l)];
        levels.push_back(FromArgb(pixels, format, d));
      }
      ExpectPlainDecode(Encode(levels, format, dims));
    }
  }
}
