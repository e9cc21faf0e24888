/*
 * Checks the registered blitters and the inverse palettes through their public look-ups. Most
 * conversion tests hand a list of pixel values to Convert, which packs them into a one-row image,
 * finds the blitter for the format pair and unpacks the result. Expected values come from small
 * hand-worked tables, from round trips, or from the look-up tables that define the rounding. The
 * row functions are also called directly, to compare the vector forms with the scalar one. Random
 * inputs use fixed seeds, so a failure repeats on the next run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgpal.h"
#include "engine/gr/img/imgprec.h"
#include "engine/gr/img/imgrows.h"

namespace {

// Suits formats with whole bytes per pixel; the copy test takes its sizes from the block functions
// instead, because it includes block formats.
unsigned Bytes(uint32_t format) { return ImgFmtGetBitCount(format) / 8; }

// Runs the registered blitter of one combination over a row-major rectangle.
void RunBlitter(uint32_t dest, uint32_t source, uint32_t flags, void* destBits, size_t destPitch,
         const void* sourceBits, size_t sourcePitch, ImgDims dims,
         const uint32_t* destPalette = nullptr, const uint8_t* inverse = nullptr,
         const uint32_t* sourcePalette = nullptr) {
  const CImgBlitter* b = ImgBltFind(dest, source, flags);
  // A fatal assertion leaves just this helper, not the test that called it. A combination without
  // a blitter therefore shows up as this failure, followed by wrong pixel values.
  ASSERT_NE(b, nullptr) << dest << " <- " << source << " flags " << flags;
  b->Blt(destBits, destPalette, inverse, destPitch, sourceBits, sourcePalette, sourcePitch, dims);
}

// Builds the value byte by byte, lowest first, so 3-byte pixels work and the result does not
// depend on the host's byte order.
uint32_t LoadPixel(const uint8_t* p, unsigned bytes) {
  uint32_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}
void StorePixel(uint8_t* p, unsigned bytes, uint32_t v) {
  for (unsigned i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Converts pixel values of one format through a single blitter.
std::vector<uint32_t> Convert(uint32_t dest, uint32_t source, uint32_t flags,
                              const std::vector<uint32_t>& values,
                              const std::vector<uint32_t>& destValues = {},
                              const uint32_t* destPalette = nullptr,
                              const uint8_t* inverse = nullptr,
                              const uint32_t* sourcePalette = nullptr) {
  unsigned db = Bytes(dest), sb = Bytes(source);
  uint32_t n = uint32_t(values.size());
  // The destination starts as zeros, so blends without destValues see zero pixels. destValues must
  // not be longer than values, since both share the size n.
  std::vector<uint8_t> s(n * sb), d(n * db);
  for (uint32_t i = 0; i < n; ++i) StorePixel(&s[i * sb], sb, values[i]);
  for (uint32_t i = 0; i < destValues.size(); ++i) StorePixel(&d[i * db], db, destValues[i]);
  RunBlitter(dest, source, flags, d.data(), n * db, s.data(), n * sb, {n, 1}, destPalette, inverse,
      sourcePalette);
  std::vector<uint32_t> out(n);
  for (uint32_t i = 0; i < n; ++i) out[i] = LoadPixel(&d[i * db], db);
  return out;
}

std::vector<uint32_t> AllValues(uint32_t count) {
  std::vector<uint32_t> v(count);
  for (uint32_t i = 0; i < count; ++i) v[i] = i;
  return v;
}

// Expanding a value to ARGB 8888 and reducing it again must return it. This fails if the widening
// and narrowing tables are not inverse to each other.
TEST(ImgConv, ExpandThenReduceKeepsEveryValue) {
  struct Case {
    uint32_t format;
    uint32_t count;
    uint32_t keep;  // the bits that survive
  };
  // RGB 555 keeps 15 bits, as its top bit is ignored on reading and written as zero: 0x801f comes
  // back as 0x001f.
  const Case cases[] = {
      {GR_FORMAT_ARGB4444, 65536, 0xffff}, {GR_FORMAT_ARGB1555, 65536, 0xffff},
      {GR_FORMAT_RGB565, 65536, 0xffff},   {GR_FORMAT_VU88, 65536, 0xffff},
      {GR_FORMAT_RGB555, 65536, 0x7fff},   {GR_FORMAT_AL88, 65536, 0xffff},
      {GR_FORMAT_AL44, 256, 0xff},         {GR_FORMAT_AL8, 256, 0xff},
      {GR_FORMAT_L8, 256, 0xff},           {GR_FORMAT_A8, 256, 0xff},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> values = AllValues(c.count);
    std::vector<uint32_t> argb = Convert(GR_FORMAT_ARGB8888, c.format, 0, values);
    std::vector<uint32_t> back = Convert(c.format, GR_FORMAT_ARGB8888, 0, argb);
    // Stops at the first wrong value of a format, so a broken table yields one message instead of
    // thousands, and the other formats are still tested.
    for (uint32_t v = 0; v < c.count; ++v)
      if (back[v] != (v & c.keep)) {
        ADD_FAILURE() << "format " << c.format << " value " << v << " came back as " << back[v];
        break;
      }
  }
}

TEST(ImgConv, ExpandKnownAnswers) {
  struct Case {
    uint32_t source, value, argb;
  };
  // Nibbles widen by repetition, so 0x1f8c becomes 11 ff 88 cc. A missing alpha reads as 255, and
  // a missing colour, as in A 8, as white.
  const Case cases[] = {
      {GR_FORMAT_XRGB8888, 0x00123456, 0xff123456},
      {GR_FORMAT_ARGB4444, 0x1f8c, 0x11ff88cc},
      {GR_FORMAT_ARGB1555, 0xfc1f, 0xffff00ff},
      {GR_FORMAT_RGB888, 0x123456, 0xff123456},
      {GR_FORMAT_RGB565, 0xf81f, 0xffff00ff},
      {GR_FORMAT_RGB555, 0x801f, 0xff0000ff},  // bit 15 ignored
      {GR_FORMAT_AL88, 0x8040, 0x80404040},
      {GR_FORMAT_AL44, 0x8f, 0x88ffffff},
      {GR_FORMAT_AL8, 0x5a, 0x5a5a5a5a},
      {GR_FORMAT_L8, 0x5a, 0xff5a5a5a},
      {GR_FORMAT_A8, 0x5a, 0x5affffff},
      {GR_FORMAT_VU88, 0x7f80, 0xff00ffff},  // U -128 reads 0, V 127 reads 255
      {GR_FORMAT_VU88, 0x0000, 0xff8080ff},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Convert(GR_FORMAT_ARGB8888, c.source, 0, {c.value})[0], c.argb) << c.source;
}

TEST(ImgConv, ReduceKnownAnswers) {
  struct Case {
    uint32_t dest, argb, value;
  };
  // Green alone gives luminance 181, red 56 and blue 18, which add up to the 255 of white. 0x08
  // reduces to 1 in four bits where a plain shift would give 0, and one-bit alpha switches between
  // 0x7f and 0x80.
  const Case cases[] = {
      {GR_FORMAT_XRGB8888, 0x12345678, 0x12345678},  // the top byte is carried
      {GR_FORMAT_ARGB4444, 0x08080808, 0x1111},
      {GR_FORMAT_ARGB1555, 0x80000000, 0x8000},
      {GR_FORMAT_ARGB1555, 0x7fffffff, 0x7fff},
      {GR_FORMAT_RGB888, 0x80123456, 0x123456},
      {GR_FORMAT_RGB555, 0xffffffff, 0x7fff},
      {GR_FORMAT_L8, 0xffffffff, 255},
      {GR_FORMAT_L8, 0xff00ff00, 181},
      {GR_FORMAT_L8, 0xffff0000, 56},
      {GR_FORMAT_AL8, 0x000000ff, 18},
      {GR_FORMAT_AL88, 0x7000ff00, 0x70b5},
      {GR_FORMAT_AL44, 0x80ffffff, 0x8f},
      {GR_FORMAT_A8, 0x5a123456, 0x5a},
      {GR_FORMAT_VU88, 0xff00ff00, 0x7f80},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Convert(c.dest, GR_FORMAT_ARGB8888, 0, {c.argb})[0], c.value) << c.dest;
}

TEST(ImgConv, R32fIsClampedBeforeScaling) {
  // 0.5 scales to 127.5 and is cut to 127. Negative values and NaN give 0, and values above 1 give
  // 255. The clamp has to come first because 1e30 scaled would not fit an integer.
  const float in[] = {0.0f, 1.0f, 0.5f, -1.0f, 2.0f, std::bit_cast<float>(0x7fc00000u), 1e30f,
                      -0.0f};
  const uint32_t grey[] = {0, 255, 127, 0, 255, 0, 255, 0};
  std::vector<uint32_t> values;
  for (float f : in) values.push_back(std::bit_cast<uint32_t>(f));
  std::vector<uint32_t> out = Convert(GR_FORMAT_ARGB8888, GR_FORMAT_R32F, 0, values);
  for (size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(out[i], 0xff000000u | grey[i] * 0x010101u) << in[i];
}

TEST(ImgConv, EmptyRectanglesWriteNothing) {
  // The two fill bytes differ, so a stray copy from source to dest would change the pattern. 64
  // bytes hold 4 rows at the pitch of 16 used below.
  uint8_t dest[64], source[64];
  memset(dest, 0xab, sizeof(dest));
  memset(source, 0x11, sizeof(source));
  // One combination for each kind of loop: pixel copy, block copy, row conversion and row blend.
  const uint32_t combos[][3] = {{GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, 0},
                                {GR_FORMAT_DXT5, GR_FORMAT_DXT5, 0},
                                {GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 0},
                                {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, GR_BLT_BLEND}};
  for (const auto& c : combos)
    for (ImgDims dims : {ImgDims{0, 4}, ImgDims{4, 0}}) RunBlitter(c[0], c[1], c[2], dest, 16, source, 16, dims);
  for (uint8_t b : dest) ASSERT_EQ(b, 0xab);
}

// A copy with pitches equal to the row bytes is one block copy; with other
// pitches it goes row by row. Both must give the same rectangle.
TEST(ImgConv, PitchedAndTightCopiesAgree) {
  struct Case {
    uint32_t format;
    uint32_t flags;
  };
  // Two of the copies are looked up with the blend flag, since formats without a blend of their
  // own are registered as copies under it.
  const Case cases[] = {{GR_FORMAT_ARGB8888, 0}, {GR_FORMAT_RGB888, 0}, {GR_FORMAT_RGB565, GR_BLT_BLEND},
                        {GR_FORMAT_L8, 0},       {GR_FORMAT_DXT1, 0},   {GR_FORMAT_DXTL, GR_BLT_BLEND}};
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    ImgDims block = ImgFmtGetBlockSize(c.format);
    unsigned blockBytes = ImgFmtGetBlockBytes(c.format);
    // Both sides are multiples of 4, so block formats get whole blocks: for DXT1 that is 3 blocks
    // or 24 bytes per row, in 2 rows.
    ImgDims dims = {12, 8};
    size_t rowBytes = dims.x / block.x * blockBytes, rows = dims.y / block.y;
    // The 24 spare bytes per row hold random data in the source and zeros in the destination, so
    // copying too much of a row becomes visible.
    size_t wide = rowBytes + 24;
    std::vector<uint8_t> source(wide * rows);
    for (uint8_t& b : source) b = uint8_t(rng());
    std::vector<uint8_t> tightSource(rowBytes * rows);
    for (size_t y = 0; y < rows; ++y)
      memcpy(&tightSource[y * rowBytes], &source[y * wide], rowBytes);
    std::vector<uint8_t> tight(rowBytes * rows, 0), pitched(wide * rows, 0);
    RunBlitter(c.format, c.format, c.flags, tight.data(), rowBytes, tightSource.data(), rowBytes, dims);
    RunBlitter(c.format, c.format, c.flags, pitched.data(), wide, source.data(), wide, dims);
    for (size_t y = 0; y < rows; ++y) {
      EXPECT_EQ(memcmp(&tight[y * rowBytes], &pitched[y * wide], rowBytes), 0) << c.format << " row " << y;
      EXPECT_EQ(memcmp(&tight[y * rowBytes], &tightSource[y * rowBytes], rowBytes), 0);
      for (size_t k = rowBytes; k < wide; ++k) ASSERT_EQ(pitched[y * wide + k], 0) << "outside the rectangle";
    }
  }
}

// All four bytes are random, so the palettes mix opaque and transparent entries.
std::vector<uint32_t> RandomPalette(std::mt19937& rng) {
  std::vector<uint32_t> palette(256);
  for (uint32_t& p : palette) p = rng();
  return palette;
}

// The shortcuts must give the pixels of the route through ARGB 8888, or the result would depend on
// which route a caller takes. All 256 source values are tried; the palette matters just for the P
// 8 pair, though every pair receives it.
TEST(ImgConv, DirectPairsMatchTheTwoPassRoute) {
  std::mt19937 rng(11);
  std::vector<uint32_t> palette = RandomPalette(rng);
  const uint32_t pairs[][2] = {{GR_FORMAT_RGB888, GR_FORMAT_P8},
                               {GR_FORMAT_ARGB4444, GR_FORMAT_A8},
                               {GR_FORMAT_RGB565, GR_FORMAT_L8}};
  std::vector<uint32_t> values = AllValues(256);
  for (const auto& p : pairs) {
    std::vector<uint32_t> direct = Convert(p[0], p[1], 0, values, {}, nullptr, nullptr, palette.data());
    std::vector<uint32_t> argb =
        Convert(GR_FORMAT_ARGB8888, p[1], 0, values, {}, nullptr, nullptr, palette.data());
    std::vector<uint32_t> twoPass = Convert(p[0], GR_FORMAT_ARGB8888, 0, argb);
    EXPECT_EQ(direct, twoPass) << p[0] << " <- " << p[1];
  }
}

// How each blending format is made opaque or transparent, and where its alpha is.
struct BlendFormat {
  uint32_t format;
  uint32_t alphaMask;   // the bits that make a pixel fully opaque
  uint32_t alphaShift;  // 32: the result alpha is not a separate field
  uint32_t alphaWidth;
};
// Formats whose blend is a plain copy are left out, as a clear source would not leave their
// destination alone. P 8 is left out because its alpha sits in the palette.
const BlendFormat kBlendFormats[] = {
    {GR_FORMAT_ARGB8888, 0xff000000, 24, 8}, {GR_FORMAT_XRGB8888, 0xff000000, 24, 8},
    {GR_FORMAT_ARGB4444, 0xf000, 12, 4},     {GR_FORMAT_ARGB1555, 0x8000, 15, 1},
    {GR_FORMAT_AL88, 0xff00, 8, 8},          {GR_FORMAT_AL44, 0xf0, 4, 4},
    {GR_FORMAT_AL8, 0xff, 32, 0},            {GR_FORMAT_A8, 0xff, 0, 8},
};

// Three rules hold at any rounding: an opaque source replaces the destination, a clear source
// leaves it alone, and a picture blended with itself stays the same. The last one needs the
// weights of both sides to add up exactly.
TEST(ImgConv, BlendIdentities) {
  std::mt19937 rng(5);
  for (const BlendFormat& f : kBlendFormats) {
    SCOPED_TRACE(f.format);
    // Four-byte formats are handled apart because shifting a 32-bit one by 32 is undefined.
    uint32_t mask = Bytes(f.format) == 4 ? 0xffffffffu : (1u << (8 * Bytes(f.format))) - 1;
    std::vector<uint32_t> s(512), d(512);
    for (uint32_t& v : s) v = rng() & mask;
    for (uint32_t& v : d) v = rng() & mask;
    std::vector<uint32_t> opaque(s), clear(s);
    for (uint32_t& v : opaque) v |= f.alphaMask;
    for (uint32_t& v : clear) v &= ~f.alphaMask;
    EXPECT_EQ(Convert(f.format, f.format, GR_BLT_BLEND, opaque, d), opaque);
    EXPECT_EQ(Convert(f.format, f.format, GR_BLT_BLEND, clear, d), d);
    EXPECT_EQ(Convert(f.format, f.format, GR_BLT_BLEND, s, s), s);
    std::vector<uint32_t> out = Convert(f.format, f.format, GR_BLT_BLEND, s, d);
    if (f.alphaShift == 32) continue;  // AL 8's byte is its own alpha
    uint32_t am = (1u << f.alphaWidth) - 1;
    // The result alpha is the larger of the two, so it may not fall below either input.
    for (size_t i = 0; i < s.size(); ++i) {
      uint32_t a = out[i] >> f.alphaShift & am;
      ASSERT_GE(a, s[i] >> f.alphaShift & am) << i;
      ASSERT_GE(a, d[i] >> f.alphaShift & am) << i;
    }
  }
}

// The blends and the hot conversions compute the tables' rules in closed form
// (four pixels at a time where the machine allows): they must equal the
// table definitions on every input, for any width.
uint32_t TableBlendArgb(uint32_t d, uint32_t s) {
  // The alpha becomes a level from 0 to 15, and the destination takes the remaining 15 - a. The
  // two table entries must sum to at most 255, or a channel would carry into its neighbour.
  uint32_t a = ImgAlphaLevel(s >> 24);
  uint32_t out = std::max(s >> 24, d >> 24) << 24;
  for (unsigned shift = 0; shift < 24; shift += 8)
    out |= (g_alphaBlendTable[a][(s >> shift) & 0xff] + g_alphaBlendTable[15 - a][(d >> shift) & 0xff])
           << shift;
  return out;
}

TEST(ImgConv, ArgbBlendEqualsTheTableRule) {
  std::mt19937 rng(21);
  // The widths lie below, at and above a group of four pixels, so the grouped loop and its
  // leftovers are both reached.
  for (uint32_t n : {1u, 3u, 4u, 7u, 64u, 1031u}) {
    std::vector<uint32_t> s(n), d(n);
    for (uint32_t i = 0; i < n; ++i) {
      s[i] = rng();
      d[i] = rng();
    }
    s[0] = (s[0] & 0xffffff) | uint32_t(rng() % 256) << 24;
    std::vector<uint32_t> out = Convert(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, GR_BLT_BLEND, s, d);
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(out[i], TableBlendArgb(d[i], s[i])) << n << " " << i;
  }
  // Every alpha against every channel value, both ways round.
  std::vector<uint32_t> s(65536), d(65536);
  // The high byte of i is the alpha and the low byte the grey value, while the destination holds
  // the complement. i = 0x8040 blends 0x80404040 over 0xbfbfbfbf.
  for (uint32_t i = 0; i < 65536; ++i) {
    s[i] = (i >> 8) << 24 | (i & 0xff) * 0x010101u;
    d[i] = (255 - (i & 0xff)) * 0x01010101u;
  }
  std::vector<uint32_t> out = Convert(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, GR_BLT_BLEND, s, d);
  for (uint32_t i = 0; i < 65536; ++i) ASSERT_EQ(out[i], TableBlendArgb(d[i], s[i])) << i;
}

TEST(ImgConv, Rgb565ConversionsEqualTheTableRules) {
  // Two channels exhaustively against a few values of the third, each way.
  std::vector<uint32_t> colours(65536);
  // Trying all 2^24 colours would take long, so either red or green is held at a few values while
  // the other one and blue run through all 65536 pairs. The alpha varies along with i and must not
  // affect the result.
  for (unsigned fixed : {16u, 8u})
    for (uint32_t v : {0u, 1u, 31u, 32u, 127u, 128u, 200u, 255u}) {
      unsigned a = fixed == 16 ? 8 : 16;  // the two exhaustive channels: a and 0
      for (uint32_t i = 0; i < 65536; ++i)
        colours[i] = v << fixed | (i >> 8) << a | (i & 0xff) | uint32_t(i * 7) << 24;
      std::vector<uint32_t> out = Convert(GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 0, colours);
      for (uint32_t i = 0; i < 65536; ++i) {
        uint32_t c = colours[i];
        ASSERT_EQ(out[i], EQ_DN(5, 8, (c >> 16) & 0xff) << 11 | EQ_DN(6, 8, (c >> 8) & 0xff) << 5 |
                              EQ_DN(5, 8, c & 0xff))
            << std::hex << c;
      }
    }
  // The other direction has just 65536 inputs, so it is tested completely; the alpha must come out
  // as 255.
  std::vector<uint32_t> out = Convert(GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, 0, AllValues(65536));
  for (uint32_t v = 0; v < 65536; ++v)
    ASSERT_EQ(out[v], 0xff000000u | EQ_UP(8, 5, v >> 11) << 16 | EQ_UP(8, 6, (v >> 5) & 63) << 8 |
                          EQ_UP(8, 5, v & 31)) << v;
}

// Every vector form of the hot rows gives the scalar form's pixels at every
// width up to a few vectors (the tails), at every byte alignment, on every
// RGB 565 value and every alpha against every channel value. Bytes past the
// row stay untouched.
TEST(ImgConv, RowFormsAgree) {
  std::mt19937 rng(5);
  // The 64 extra bytes leave room for the start offsets and for the guard bytes behind the longest
  // row.
  std::vector<uint8_t> argb(4 * 65536 + 64), rgb565(2 * 65536 + 64), dest(4 * 65536 + 64);
  for (uint8_t& b : argb) b = uint8_t(rng());
  for (uint8_t& b : dest) b = uint8_t(rng());
  for (uint32_t v = 0; v < 65536; ++v) {
    // Stored low byte first, so that at offset 0 the pixels run through each RGB 565 value once.
    rgb565[2 * v] = uint8_t(v);
    rgb565[2 * v + 1] = uint8_t(v >> 8);
  }
  // The blend's first 65536 pixels: every alpha over every channel value.
  std::vector<uint8_t> over(4 * 65536 + 64), under(4 * 65536 + 64);
  for (uint32_t i = 0; i < 65536; ++i) {
    uint32_t s = (i >> 8) << 24 | (i & 0xff) * 0x010101u, d = (255 - (i & 0xff)) * 0x01010101u;
    for (unsigned b = 0; b < 4; ++b) {
      over[4 * i + b] = uint8_t(s >> (8 * b));
      under[4 * i + b] = uint8_t(d >> (8 * b));
    }
  }
  unsigned forms = 0;
  // A form the machine cannot run is skipped, because calling it would stop the program with an
  // illegal instruction.
  for (unsigned form : {IMG_ROWS_SSE2, IMG_ROWS_AVX2}) {
    if (!ImgRowsAvailable(form)) continue;
    ++forms;
    // Runs the scalar and the vector form on two copies of the same start data and compares the
    // whole buffers. A write past the row thus fails like a wrong pixel. The blend also reads its
    // start data as the destination picture.
    auto check = [&](auto run, const std::vector<uint8_t>& source, const std::vector<uint8_t>& start,
                     size_t n, unsigned offset, const char* what) {
      // The row and a few bytes past it.
      std::vector<uint8_t> want(start.begin(), start.begin() + long(offset + 4 * n + 8)), got(want);
      run(IMG_ROWS_SCALAR, want.data() + offset, source.data() + offset, n);
      run(form, got.data() + offset, source.data() + offset, n);
      ASSERT_EQ(want, got) << what << " form " << form << " n " << n << " offset " << offset;
    };
    // Width 0 is included and must change nothing. Source and destination shift together by 0 to 3
    // bytes, so vector loads and stores meet unaligned addresses.
    for (size_t n = 0; n <= 70; ++n)
      for (unsigned offset = 0; offset < 4; ++offset) {
        check(ImgRowsTo565, argb, dest, n, offset, "to565");
        check(ImgRowsFrom565, rgb565, dest, n, offset, "from565");
        check(ImgRowsBlendArgb8888, argb, dest, n, offset, "blend");
      }
    check(ImgRowsTo565, argb, dest, 65536, 1, "to565");
    check(ImgRowsFrom565, rgb565, dest, 65536, 0, "from565");
    check(ImgRowsBlendArgb8888, over, under, 65536, 0, "blend");
    check(ImgRowsBlendArgb8888, argb, dest, 65536, 3, "blend");
  }
#if defined(__SSE2__)
  // A build that may assume SSE2 must have run at least one vector form; otherwise the loop could
  // skip all of them and the test would pass without comparing anything.
  EXPECT_GE(forms, 1u);
#endif
}

TEST(ImgConv, BlendCases) {
  struct Case {
    uint32_t format, dest, source, result;
  };
  // In the AL 8 case, 128 over 255 is also level 8: 68 from the source plus 119 from the
  // destination make 187. For ARGB 4444 the same 136 and 119 narrow to 8 and 7, giving 0xf807.
  const Case cases[] = {
      // Level (15 * 128 + 128) / 255 = 8: red 255 - T[7][255] = 136, blue T[7][255] = 119.
      {GR_FORMAT_ARGB8888, 0xff0000ff, 0x80ff0000, 0xff880077},
      {GR_FORMAT_XRGB8888, 0x000000ff, 0x80ff0000, 0x80880077},
      {GR_FORMAT_AL88, 0xff00, 0x80ff, 0xff88},
      {GR_FORMAT_AL44, 0x00f0, 0x008f, 0x00f8},
      {GR_FORMAT_ARGB4444, 0xf00f, 0x8f00, 0xf807},
      {GR_FORMAT_ARGB1555, 0x1234, 0x7c00, 0x1234},
      {GR_FORMAT_ARGB1555, 0x1234, 0xfc00, 0xfc00},
      {GR_FORMAT_A8, 200, 100, 200},
      {GR_FORMAT_A8, 100, 200, 200},
      {GR_FORMAT_AL8, 255, 128, 187},
      {GR_FORMAT_RGB565, 0x1234, 0xabcd, 0xabcd},  // no alpha: a plain copy
      {GR_FORMAT_VU88, 0x1234, 0xabcd, 0xabcd},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Convert(c.format, c.format, GR_BLT_BLEND, {c.source}, {c.dest})[0], c.result)
        << c.format << std::hex << " " << c.source << " over " << c.dest;
}

// The entries not set here have alpha zero in both palettes. Entry 3 stays that way and becomes
// the transparent index, while entry 0 gets alpha 0x10 so that it is not chosen.
TEST(ImgConv, P8ThroughTheInversePalette) {
  std::vector<uint32_t> destPalette(256, 0x00000000), sourcePalette(256, 0x00000000);
  destPalette[0] = 0x10000000;  // the transparent entries: 3 is the first with the smallest alpha
  destPalette[1] = 0xff0000ff;  // blue
  destPalette[2] = 0xffff0000;  // red
  for (unsigned i = 4; i < 256; ++i) destPalette[i] = 0x20000000;
  sourcePalette[1] = 0xffff0000;  // opaque red
  sourcePalette[2] = 0x7f00ff00;  // mostly transparent green
  // Built from the destination palette, so it must be made after the entries above are set. The
  // test frees it at the end with ImgPalFreeInverse.
  uint8_t* inverse = ImgPalCreateInverse(destPalette.data());
  ASSERT_EQ(inverse[IMG_INVERSE_TRANSPARENT], 3);
  // Blend: opaque source colours are written, others keep the destination colour.
  EXPECT_EQ(Convert(GR_FORMAT_P8, GR_FORMAT_P8, GR_BLT_BLEND, {1, 2, 2, 0}, {1, 1, 2, 0},
                    destPalette.data(), inverse, sourcePalette.data()),
            (std::vector<uint32_t>{2, 1, 2, 3}));
  // Reduction: alpha 127 takes the transparent index, 128 the colour's.
  EXPECT_EQ(Convert(GR_FORMAT_P8, GR_FORMAT_ARGB8888, 0, {0x7fff0000, 0x80ff0000, 0xff0000f0},
                    {}, destPalette.data(), inverse),
            (std::vector<uint32_t>{3, 2, 1}));
  ImgPalFreeInverse(inverse);
}

// Alpha 0x80 is just enough to count as opaque, so entry 77 is the single candidate for all 65536
// colours. The others tie at 0x40, and the first of them becomes the transparent index.
TEST(ImgPal, OneOpaqueEntryTakesEveryColour) {
  std::vector<uint32_t> palette(256, 0x40000000);
  palette[77] = 0x80123456;
  uint8_t* inverse = ImgPalCreateInverse(palette.data());
  for (uint32_t c = 0; c < 65536; ++c) ASSERT_EQ(inverse[c], 77) << c;
  EXPECT_EQ(inverse[IMG_INVERSE_TRANSPARENT], 0);
  ImgPalFreeInverse(inverse);
}

// With no entry at alpha 128 or more, the whole table falls back to the entry with the smallest
// alpha, here 9 with alpha 5. Its colour plays no part.
TEST(ImgPal, NoOpaqueEntry) {
  std::vector<uint32_t> palette(256, 0x7f000000);
  palette[9] = 0x05ffffff;
  uint8_t* inverse = ImgPalCreateInverse(palette.data());
  for (uint32_t c = 0; c < IMG_INVERSE_BYTES; ++c) ASSERT_EQ(inverse[c], 9) << c;
  ImgPalFreeInverse(inverse);
}

// With black and white only, a colour takes the candidate of the cell nearest
// to it, and an empty cell the candidate nearest the cell's centre, which is
// not always the one nearest the colour.
TEST(ImgPal, CellRule) {
  std::vector<uint32_t> palette(256, 0x00000000);
  palette[0] = 0xff000000;  // black
  palette[1] = 0xffffffff;  // white
  uint8_t* inverse = ImgPalCreateInverse(palette.data());
  // Packs a colour the way the inverse palette is indexed: 5 bits red, 6 green, 5 blue. The
  // channel values in the comments below are these bits widened to 8.
  auto code = [](uint32_t r5, uint32_t g6, uint32_t b5) { return r5 << 11 | g6 << 5 | b5; };
  EXPECT_EQ(inverse[0], 0);
  EXPECT_EQ(inverse[0xffff], 1);
  EXPECT_EQ(inverse[code(1, 2, 1)], 0);     // (8, 8, 8): cell 0 lists black
  EXPECT_EQ(inverse[code(16, 32, 16)], 1);  // (132, 130, 132)
  // (123, 125, 123) is nearer black, but its cell (centre 128) is nearer white.
  EXPECT_EQ(inverse[code(15, 31, 15)], 1);
  EXPECT_EQ(inverse[code(30, 0, 0)], 0);    // (247, 0, 0): cell (14, 0, 0) is nearer black
  // Entries 2 to 255 all have alpha zero, and the first of them is taken.
  EXPECT_EQ(inverse[IMG_INVERSE_TRANSPARENT], 2);
  ImgPalFreeInverse(inverse);
}

TEST(ImgPal, TransparentEntryZero) {
  std::mt19937 rng(3);
  std::vector<uint32_t> palette = RandomPalette(rng);
  // Alpha zero cannot be undercut, and on a tie the lowest index wins, so entry 0 must be chosen
  // whatever the random entries hold.
  palette[0] &= 0x00ffffff;
  uint8_t* inverse = ImgPalCreateInverse(palette.data());
  EXPECT_EQ(inverse[IMG_INVERSE_TRANSPARENT], 0);
  ImgPalFreeInverse(inverse);
  EXPECT_TRUE(ImgPalHasAlpha(palette.data()));
  std::vector<uint32_t> opaque(256, 0xff808080);
  EXPECT_FALSE(ImgPalHasAlpha(opaque.data()));
  // Alpha 254 already counts as not opaque, unlike the threshold of 128 in the inverse palette.
  // Using the last entry shows that the check reaches the end of the palette.
  opaque[255] = 0xfe808080;
  EXPECT_TRUE(ImgPalHasAlpha(opaque.data()));
}

}  // namespace
