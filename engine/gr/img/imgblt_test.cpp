/*
 * Checks image blits by comparing every converted pixel, or a sample of bytes, with what the
 * packed-pixel helpers or the source predict. An Image owns a mip chain that is usually filled
 * with random bytes, handed to ImgBlt or ImgBltRect, then read back pixel by pixel. The passes
 * output tells whether a direct blitter or the detour through ARGB 8888 ran. For rectangles, a
 * Recorder hooks the trace while it lives and collects blits and regenerations in call order, so a
 * test can compare the whole plan with a hand-computed list. The misuse tests match the text of
 * the assertion that has to fire.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/os/exe/mem.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgmip.h"
#include "testing/testdir.h"

namespace {

// Owns one allocated mip chain. Copying is deleted because the destructor frees levels, and a copy
// would free the same memory again. The palette stays null unless it is requested, so Palette()
// can be passed to a blit only for images built with withPalette.
struct Image {
  void** levels;
  void* palette = nullptr;
  ImgDims dims;
  uint32_t format;
  Image(uint32_t f, ImgDims d, bool withPalette = false) : dims(d), format(f) {
    levels = ImgMemAlloc(f, d, 0, withPalette ? &palette : nullptr);
  }
  ~Image() { MemFree(levels); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  unsigned Levels() const { return ImgCalcLevelCount(dims); }
  uint32_t* Palette() const { return static_cast<uint32_t*>(palette); }
  // Whole bytes only: a format under 8 bits per pixel gives 0 here, so Get works only for
  // unblocked formats of one to four bytes per pixel.
  uint32_t Bytes() const { return ImgFmtGetBitCount(format) / 8; }
  uint32_t Width(unsigned level) const { return ImgCalcLevelDims(dims, level).x; }
  // Finds the pixel with tight rows, so it must not be used on a level written with a wider pitch.
  // The bytes are joined lowest first: 0x34 followed by 0x12 reads as 0x1234, the packed value
  // ImgFmtConvertPixel takes.
  uint32_t Get(unsigned level, uint32_t x, uint32_t y) const {
    const uint8_t* p = static_cast<const uint8_t*>(levels[level]) + (size_t(y) * Width(level) + x) * Bytes();
    uint32_t v = 0;
    for (unsigned i = 0; i < Bytes(); ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
  }
  void Set(unsigned level, uint32_t x, uint32_t y, uint32_t v) {
    uint8_t* p = static_cast<uint8_t*>(levels[level]) + (size_t(y) * Width(level) + x) * Bytes();
    for (unsigned i = 0; i < Bytes(); ++i) p[i] = uint8_t(v >> (8 * i));
  }
  // Fills each level with its own random bytes, so a lower level is not the filtered image of the
  // one above. That lets a test tell a level copied from the source from one regenerated out of
  // the destination. The palette is left alone.
  void Randomise(std::mt19937& rng) {
    for (unsigned level = 0; level < Levels(); ++level) {
      uint8_t* p = static_cast<uint8_t*>(levels[level]);
      for (uint32_t k = 0; k < ImgCalcFormatLevelSize(format, dims, level); ++k) p[k] = uint8_t(rng());
    }
  }
};

// Blits indices between two paletted images under three conditions: different palettes, one shared
// palette, and different palettes with blending. Only the first needs the detour through ARGB
// 8888, because equal indices then stand for different colours.
TEST(ImgBlt, PassesForPalettedImages) {
  std::mt19937 rng(1);
  Image a(GR_FORMAT_P8, {8, 8}, true), b(GR_FORMAT_P8, {8, 8}, true);
  a.Randomise(rng);
  for (unsigned i = 0; i < 256; ++i) {
    a.Palette()[i] = 0xff000000u | i * 0x010101u;  // grey ramp
    b.Palette()[i] = 0xff000000u | (255 - i) * 0x010101u;  // the ramp reversed
  }
  unsigned passes = 0;
  ImgBlt(b.levels, b.Palette(), GR_FORMAT_P8, nullptr, a.levels, a.Palette(), GR_FORMAT_P8, nullptr,
         a.dims, a.Levels(), 0, &passes);
  EXPECT_EQ(passes, 2u);
  // Through ARGB 8888 and the inverse palette every grey finds its own entry
  // in the reversed ramp, except where two greys share an RGB 565 code.
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      // Entry i of b holds grey 255 - i, so 255 minus the stored index is the grey b shows. Grey
      // 10 should land on index 245, which reads back as 10.
      uint32_t grey = a.Get(0, x, y), got = 255 - b.Get(0, x, y);
      // The smaller value is subtracted from the larger because both are unsigned and a negative
      // difference would wrap to a huge number.
      EXPECT_LE(got > grey ? got - grey : grey - got, 4u) << x << "," << y;
    }
  // The source is now described by b's palette too, so the indices mean the same on both sides and
  // can be copied unchanged.
  ImgBlt(b.levels, b.Palette(), GR_FORMAT_P8, nullptr, a.levels, b.Palette(), GR_FORMAT_P8, nullptr,
         a.dims, a.Levels(), 0, &passes);
  EXPECT_EQ(passes, 1u);
  EXPECT_EQ(memcmp(a.levels[0], b.levels[0], 64), 0);  // the same palette: a plain copy
  // The palettes differ again, as in the first call, but with the blend flag a single pass is
  // expected: the flags also take part in choosing the route.
  ImgBlt(b.levels, b.Palette(), GR_FORMAT_P8, nullptr, a.levels, a.Palette(), GR_FORMAT_P8, nullptr,
         a.dims, a.Levels(), GR_BLT_BLEND, &passes);
  EXPECT_EQ(passes, 1u);
}

// The route is chosen and reported even when there is nothing to convert, so passes is checked
// along with untouched memory. The byte 0x5a marks the destination: 32 bytes for 4 x 4 pixels of
// two bytes, then 8 and 2 bytes for the levels below.
TEST(ImgBlt, ZeroLevelsConvertNothing) {
  Image a(GR_FORMAT_RGB565, {4, 4}), b(GR_FORMAT_ARGB4444, {4, 4});
  memset(b.levels[0], 0x5a, 32);
  unsigned passes = 0;
  ImgBlt(b.levels, nullptr, GR_FORMAT_ARGB4444, nullptr, a.levels, nullptr, GR_FORMAT_RGB565, nullptr,
         a.dims, 0, 0, &passes);
  EXPECT_EQ(passes, 2u);
  ImgBlt(b.levels, nullptr, GR_FORMAT_ARGB4444, nullptr, b.levels, nullptr, GR_FORMAT_ARGB4444,
         nullptr, a.dims, 0, 0, &passes);
  EXPECT_EQ(passes, 1u);
  // Byte 31 is the last one of level 0, so the marker is checked at the far end of the level.
  EXPECT_EQ(static_cast<uint8_t*>(b.levels[0])[31], 0x5a);
  // An image without pixels converts nothing at any level, also through the
  // two-pass route (whose scratch buffer it does not get).
  memset(b.levels[1], 0x5a, 8);
  memset(b.levels[2], 0x5a, 2);
  ImgBlt(b.levels, nullptr, GR_FORMAT_ARGB4444, nullptr, a.levels, nullptr, GR_FORMAT_RGB565, nullptr,
         {0, 4}, 3, 0, &passes);
  EXPECT_EQ(passes, 2u);
  // A stray blit of a lower level would start at its first pixel, so the first byte is enough to
  // show one. These levels matter because halving a side usually stops at 1, and a width of 0 must
  // not turn into 1 there.
  for (unsigned level = 1; level < 3; ++level) EXPECT_EQ(static_cast<uint8_t*>(b.levels[level])[0], 0x5a);
}

// Every level of a chain converts as the packed pixel conversion says, both
// direct and through ARGB 8888.
TEST(ImgBlt, WholeChains) {
  // The passes field pins the expected route, so a case fails if its formats gain or lose a direct
  // blitter even when the pixels still agree.
  struct Case {
    uint32_t dest, source;
    unsigned passes;
  };
  const Case cases[] = {{GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 1},
                        {GR_FORMAT_ARGB4444, GR_FORMAT_RGB565, 2},
                        {GR_FORMAT_AL88, GR_FORMAT_L8, 2},
                        {GR_FORMAT_ARGB1555, GR_FORMAT_A8, 2}};
  std::mt19937 rng(2);
  for (const Case& c : cases) {
    // A 16 x 4 image has levels 16 x 4, 8 x 2, 4 x 1, 2 x 1 and 1 x 1, so the chain also covers
    // levels where the height has reached 1 and the width has not.
    Image source(c.source, {16, 4}), dest(c.dest, {16, 4});
    source.Randomise(rng);
    unsigned passes = 0;
    ImgBlt(dest.levels, nullptr, c.dest, nullptr, source.levels, nullptr, c.source, nullptr,
           source.dims, source.Levels(), 0, &passes);
    EXPECT_EQ(passes, c.passes);
    for (unsigned level = 0; level < source.Levels(); ++level) {
      ImgDims d = ImgCalcLevelDims(source.dims, level);
      for (uint32_t y = 0; y < d.y; ++y)
        for (uint32_t x = 0; x < d.x; ++x) {
          // The expected value goes through ARGB 8888 by hand, the same two steps the two-pass
          // route takes. ImgFmtConvertPixel takes the destination format first.
          uint32_t argb = ImgFmtConvertPixel(GR_FORMAT_ARGB8888, c.source, source.Get(level, x, y));
          ASSERT_EQ(dest.Get(level, x, y), ImgFmtConvertPixel(c.dest, GR_FORMAT_ARGB8888, argb))
              << c.dest << " level " << level;
        }
    }
  }
}

// 4096 is 2 to the 12th, so halving down to 1 gives 13 levels, below the exclusive limit of
// MAX_LEVEL_COUNT. A height of 1 keeps the image small.
TEST(ImgBlt, FullChainOf4096IsAccepted) {
  Image a(GR_FORMAT_L8, {4096, 1}), b(GR_FORMAT_L8, {4096, 1});
  ASSERT_EQ(a.Levels(), 13u);
  std::mt19937 rng(4);
  a.Randomise(rng);
  unsigned passes = 0;
  ImgBlt(b.levels, nullptr, GR_FORMAT_L8, nullptr, a.levels, nullptr, GR_FORMAT_L8, nullptr, a.dims,
         13, 0, &passes);
  EXPECT_EQ(passes, 1u);
  EXPECT_EQ(memcmp(a.levels[12], b.levels[12], 1), 0);
  EXPECT_EQ(memcmp(a.levels[0], b.levels[0], 4096), 0);
}

// Each call breaks one precondition, and the string is the expression whose assertion must fire:
// no route between the formats, a paletted destination without a palette, too many levels, and a
// missing level pointer.
TEST(ImgBlt, Misuse) {
  uint8_t bits[64] = {};
  void* levels[2] = {bits, bits + 32};
  const void* source[2] = {bits, bits + 32};
  EXPECT_ASSERTS(ImgBlt(levels, nullptr, GR_FORMAT_R32F, nullptr, source, nullptr, GR_FORMAT_L8,
                        nullptr, {2, 2}, 1, 0, nullptr),
                 "*passTwo");
  EXPECT_ASSERTS(ImgBlt(levels, nullptr, GR_FORMAT_P8, nullptr, source, nullptr, GR_FORMAT_L8, nullptr,
                        {2, 2}, 1, 0, nullptr),
                 "destPalette");
  // The limit is exclusive, so 16 itself is refused. The arrays hold only two pointers, so the
  // check has to come before the levels are walked.
  EXPECT_ASSERTS(ImgBlt(levels, nullptr, GR_FORMAT_L8, nullptr, source, nullptr, GR_FORMAT_L8, nullptr,
                        {2, 2}, MAX_LEVEL_COUNT, 0, nullptr),
                 "levels < MAX_LEVEL_COUNT");
  // Level 0 stays valid, so the assertion must come from checking the pointer of level 1 as well.
  levels[1] = nullptr;
  EXPECT_ASSERTS(ImgBlt(levels, nullptr, GR_FORMAT_L8, nullptr, source, nullptr, GR_FORMAT_L8, nullptr,
                        {2, 2}, 2, 0, nullptr),
                 "destBits[level]");
}

TEST(ImgBlt, Pitches) {
  size_t pitches[4];
  // Widths halve rounding down and stop at 1: 5, 2, 1, 1 pixels of three bytes give 15, 6, 3, 3,
  // with no padding at the row ends.
  ImgBltCalcPitches(GR_FORMAT_RGB888, 5, 4, pitches);
  EXPECT_EQ(pitches[0], 15u);
  EXPECT_EQ(pitches[1], 6u);
  EXPECT_EQ(pitches[2], 3u);
  EXPECT_EQ(pitches[3], 3u);
  // Block formats count whole 4-pixel blocks. Widths 8, 4 and 2 need 2, 1 and 1 blocks of 16
  // bytes, so the pitch stops falling at one block.
  ImgBltCalcPitches(GR_FORMAT_DXT5, 8, 4, pitches);
  EXPECT_EQ(pitches[0], 32u);
  EXPECT_EQ(pitches[1], 16u);
  EXPECT_EQ(pitches[2], 16u);
  ImgBltCalcPitches(GR_FORMAT_DXT1, 8, 1, pitches);
  EXPECT_EQ(pitches[0], 16u);
}

// Records what ImgBltRect does.
struct Event {
  bool blit;
  unsigned level;
  ImgRect rect;  // blit: destination start, source start; regeneration: the rectangle
  ImgDims dims;
  bool operator==(const Event& o) const {
    return blit == o.blit && level == o.level && rect == o.rect && dims == o.dims;
  }
};
// googletest prints mismatched events through this operator, which makes a failed comparison of
// two plans readable.
std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << (e.blit ? "blit " : "regenerate ") << e.level << " {" << e.rect.x0 << "," << e.rect.y0
            << "," << e.rect.x1 << "," << e.rect.y1 << "} " << e.dims.x << "x" << e.dims.y;
}
Event Blit(unsigned level, ImgPoint d, ImgPoint s, ImgDims dims) {
  return {true, level, {d.x, d.y, s.x, s.y}, dims};
}
// The dims are zeroed because equality compares them too, and a regeneration has none to report.
Event Regen(unsigned level, ImgRect r) { return {false, level, r, {0, 0}}; }

// Collects trace events for as long as it lives. The destructor turns the trace off, since the
// callbacks would otherwise reach a dead object. It clears the trace whoever set it, so two
// recorders must not overlap in time.
class Recorder {
 public:
  Recorder() { ImgBltSetTrace(&m_trace); }
  ~Recorder() { ImgBltSetTrace(nullptr); }
  std::vector<Event> events;

 private:
  static void OnBlit(void* c, unsigned level, ImgPoint d, ImgPoint s, ImgDims dims) {
    static_cast<Recorder*>(c)->events.push_back(Blit(level, d, s, dims));
  }
  static void OnRegen(void* c, unsigned level, const ImgRect& r) {
    static_cast<Recorder*>(c)->events.push_back(Regen(level, r));
  }
  // Initialised before the constructor body runs, so the trace is complete when it is handed over.
  // The context pointer leads the static callbacks back to this object.
  ImgBltTrace m_trace = {this, OnBlit, OnRegen};
};

// The destination starts at x 3 and the source at x 1. At level 1 they cover 1.5 to 5.5 and 0.5 to
// 4.5: both are half a pixel off, so the whole pixels 2 to 4 are copied from source pixels 1 to 3,
// and columns 1 and 5 are regenerated. At level 2 the starts are 0.75 and 0.25, the phases differ,
// and everything from there down is regenerated.
TEST(ImgBltRect, HalfPixelPhaseContinuesDirectly) {
  std::mt19937 rng(9);
  Image source(GR_FORMAT_ARGB8888, {16, 16}), dest(GR_FORMAT_ARGB8888, {16, 16});
  source.Randomise(rng);
  dest.Randomise(rng);
  Recorder rec;
  unsigned passes = 0;
  ImgBltRect(dest.levels, nullptr, GR_FORMAT_ARGB8888, {3, 0}, dest.dims, nullptr, source.levels,
             nullptr, GR_FORMAT_ARGB8888, {1, 0, 9, 8}, source.dims, nullptr, 5, 0, &passes);
  EXPECT_EQ(passes, 1u);
  const std::vector<Event> expected = {
      Blit(0, {3, 0}, {1, 0}, {8, 8}), Blit(1, {2, 0}, {1, 0}, {3, 4}),
      Regen(1, {1, 0, 2, 4}),           Regen(1, {5, 0, 6, 4}),
      Regen(2, {0, 0, 3, 2}),           Regen(3, {0, 0, 2, 1}),
      Regen(4, {0, 0, 1, 1}),
  };
  // The order counts as well: a level must be complete before the next one is filtered from it.
  EXPECT_EQ(rec.events, expected);
  // Level 0 and the directly blitted part of level 1 come from the source.
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(dest.Get(0, 3 + x, y), source.Get(0, 1 + x, y));
  // The source levels are unrelated random data, so equality here shows a copy from source level
  // 1, not a filtered level 0.
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 3; ++x) ASSERT_EQ(dest.Get(1, 2 + x, y), source.Get(1, 1 + x, y));
  // The half-covered columns are filtered from the destination's level 0.
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x : {1u, 5u})
      EXPECT_EQ(dest.Get(1, x, y), ImgMipAverage4(dest.Get(0, 2 * x, 2 * y), dest.Get(0, 2 * x + 1, 2 * y),
                                                  dest.Get(0, 2 * x, 2 * y + 1),
                                                  dest.Get(0, 2 * x + 1, 2 * y + 1)));
  EXPECT_EQ(dest.Get(4, 0, 0), ImgMipAverage4(dest.Get(3, 0, 0), dest.Get(3, 1, 0), dest.Get(3, 0, 1),
                                             dest.Get(3, 1, 1)));
}

// Starts 3 and 0 become 1.5 and 0 at level 1, so the phases differ at once and only level 0 is
// copied. The regenerated rectangle is rounded outwards: 1.5 to 5.5 becomes columns 1 to 5,
// written with the exclusive end 6.
TEST(ImgBltRect, DifferentPhaseRegeneratesTheLowerLevels) {
  Image source(GR_FORMAT_ARGB8888, {16, 16}), dest(GR_FORMAT_ARGB8888, {16, 16});
  std::mt19937 rng(10);
  source.Randomise(rng);
  dest.Randomise(rng);
  Recorder rec;
  ImgBltRect(dest.levels, nullptr, GR_FORMAT_ARGB8888, {3, 0}, dest.dims, nullptr, source.levels,
             nullptr, GR_FORMAT_ARGB8888, {0, 0, 8, 8}, source.dims, nullptr, 5, 0, nullptr);
  const std::vector<Event> expected = {
      Blit(0, {3, 0}, {0, 0}, {8, 8}), Regen(1, {1, 0, 6, 4}), Regen(2, {0, 0, 3, 2}),
      Regen(3, {0, 0, 2, 1}),          Regen(4, {0, 0, 1, 1}),
  };
  EXPECT_EQ(rec.events, expected);
}

// An 8 x 8 source rectangle placed at 4,4 of an 8 x 8 destination keeps only its top left 4 x 4
// pixels. Clipping shortens the far sides and must not move the source start.
TEST(ImgBltRect, ClippingKeepsTheSourceOrigin) {
  Image source(GR_FORMAT_RGB565, {16, 16}), dest(GR_FORMAT_RGB565, {8, 8});
  std::mt19937 rng(12);
  source.Randomise(rng);
  dest.Randomise(rng);
  // The old pixels are saved first, since the blit overwrites them and everything outside the
  // clipped rectangle must stay the same.
  std::vector<uint32_t> before;
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) before.push_back(dest.Get(0, x, y));
  Recorder rec;
  ImgBltRect(dest.levels, nullptr, GR_FORMAT_RGB565, {4, 4}, dest.dims, nullptr, source.levels,
             nullptr, GR_FORMAT_RGB565, {2, 2, 10, 10}, source.dims, nullptr, 1, 0, nullptr);
  EXPECT_EQ(rec.events, (std::vector<Event>{Blit(0, {4, 4}, {2, 2}, {4, 4})}));
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      ASSERT_EQ(dest.Get(0, x, y), x >= 4 && y >= 4 ? source.Get(0, x - 2, y - 2) : before[y * 8 + x])
          << x << "," << y;
}

// Runs three rectangle blits with different routes: a direct one into rows with a custom pitch, a
// direct blend of an image onto itself, and a two-pass conversion with offsets on both sides.
TEST(ImgBltRect, TwoPassesThroughTheScratchBuffer) {
  Image source(GR_FORMAT_ARGB8888, {8, 8}), dest(GR_FORMAT_ARGB4444, {8, 8});
  std::mt19937 rng(13);
  source.Randomise(rng);
  dest.Randomise(rng);
  // Rows of the destination 4 bytes wider than its pixels.
  std::vector<uint8_t> wide(8 * 20);
  void* levels[1] = {wide.data()};
  size_t pitches[1] = {20};
  unsigned passes = 0;
  ImgBltRect(levels, nullptr, GR_FORMAT_A8, {2, 2}, {8, 8}, pitches, source.levels, nullptr,
             GR_FORMAT_ARGB8888, {0, 0, 4, 4}, source.dims, nullptr, 1, 0, &passes);
  EXPECT_EQ(passes, 1u);
  // With a pitch of 20 and one byte per pixel, pixel 2,2 lies at byte 2 * 20 + 2 = 42. The A8
  // value is the top byte of the ARGB 8888 source pixel.
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) ASSERT_EQ(wide[(2 + y) * 20 + 2 + x], source.Get(0, x, y) >> 24);
  // Source and destination are the same image, but columns 0 to 3 and 4 to 7 do not overlap. Only
  // the route is checked.
  ImgBltRect(dest.levels, nullptr, GR_FORMAT_ARGB4444, {4, 0}, dest.dims, nullptr, dest.levels,
             nullptr, GR_FORMAT_ARGB4444, {0, 0, 4, 4}, dest.dims, nullptr, 1, GR_BLT_BLEND, &passes);
  EXPECT_EQ(passes, 1u);
  Image rgb(GR_FORMAT_RGB565, {8, 8});
  rgb.Randomise(rng);
  ImgBltRect(dest.levels, nullptr, GR_FORMAT_ARGB4444, {0, 4}, dest.dims, nullptr, rgb.levels, nullptr,
             GR_FORMAT_RGB565, {4, 4, 8, 8}, rgb.dims, nullptr, 1, 0, &passes);
  EXPECT_EQ(passes, 2u);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x)
      ASSERT_EQ(dest.Get(0, x, 4 + y),
                ImgFmtConvertPixel(GR_FORMAT_ARGB4444, GR_FORMAT_RGB565, rgb.Get(0, 4 + x, 4 + y)));
}

// The first call combines the two preserve flags, which would leave nothing to write. The others
// cover an empty rectangle after clipping, a side that is not a power of two, kept colour in a
// format without any, and a block edge off the grid.
TEST(ImgBltRect, Misuse) {
  Image a(GR_FORMAT_ARGB8888, {8, 8}), b(GR_FORMAT_ARGB8888, {8, 8});
  EXPECT_ASSERTS(ImgBltRect(a.levels, nullptr, GR_FORMAT_ARGB8888, {0, 0}, a.dims, nullptr, b.levels,
                            nullptr, GR_FORMAT_ARGB8888, {0, 0, 4, 4}, b.dims, nullptr, 1,
                            GR_BLT_PRESERVE_DEST_RGB | GR_BLT_PRESERVE_DEST_ALPHA, nullptr),
                 "!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || !(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA)");
  // Clipped to nothing at the right edge.
  EXPECT_ASSERTS(ImgBltRect(a.levels, nullptr, GR_FORMAT_ARGB8888, {8, 0}, a.dims, nullptr, b.levels,
                            nullptr, GR_FORMAT_ARGB8888, {0, 0, 4, 4}, b.dims, nullptr, 1, 0, nullptr),
                 "level");
  EXPECT_ASSERTS(ImgBltRect(a.levels, nullptr, GR_FORMAT_ARGB8888, {0, 0}, {6, 8}, nullptr, b.levels,
                            nullptr, GR_FORMAT_ARGB8888, {0, 0, 4, 4}, b.dims, nullptr, 1, 0, nullptr),
                 "MathIsPow2(destDims.x)");
  EXPECT_ASSERTS(ImgBltRect(a.levels, nullptr, GR_FORMAT_L8, {0, 0}, a.dims, nullptr, b.levels,
                            nullptr, GR_FORMAT_ARGB8888, {0, 0, 4, 4}, b.dims, nullptr, 1,
                            GR_BLT_PRESERVE_DEST_RGB, nullptr),
                 "!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || (ImgFmtClassify(destFormat) & IMG_FMT_COLOR)");
  // DXT1 works in 4 x 4 blocks, so a right edge at x 2 would cut through a block.
  EXPECT_ASSERTS(ImgBltRect(a.levels, nullptr, GR_FORMAT_DXT1, {0, 0}, a.dims, nullptr, b.levels,
                            nullptr, GR_FORMAT_ARGB8888, {0, 0, 2, 4}, b.dims, nullptr, 1, 0, nullptr),
                 "!(destRect.x1 & destBlockMaskX)");
}

TEST(ImgBltRect, RegenerationMeasureStaysInsideTheLevel) {
  // An 8 x 2 image: level 1 is 4 x 1, so a region two rows tall at level 0
  // measures only what level 0 has.
  Image dest(GR_FORMAT_L8, {8, 2});
  std::mt19937 rng(14);
  dest.Randomise(rng);
  size_t pitches[4];
  ImgBltCalcPitches(GR_FORMAT_L8, 8, 4, pitches);
  // Level 1 is rebuilt first because the next call reads it to build level 2. Block size 1 x 1 and
  // one byte per block describe the unblocked L8 format.
  ImgBltRegenerateRect(dest.levels, GR_FORMAT_L8, {8, 2}, pitches, {1, 1}, 1, {0, 0, 4, 1}, 1);
  ImgBltRegenerateRect(dest.levels, GR_FORMAT_L8, {8, 2}, pitches, {1, 1}, 1, {0, 0, 2, 1}, 2);
  // Level 1 has a single row, so each pixel of level 2 averages just two neighbours, with halves
  // rounded up: 3 and 4 give (3 + 4 + 1) / 2 = 4.
  for (uint32_t x = 0; x < 2; ++x)
    EXPECT_EQ(dest.Get(2, x, 0), (dest.Get(1, 2 * x, 0) + dest.Get(1, 2 * x + 1, 0) + 1) / 2);
}

}  // namespace
