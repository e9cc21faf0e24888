#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/gr/img/imgxform.h"

namespace {

using Pixels = std::vector<uint32_t>;

Pixels Scale(const Pixels& source, ImgDims sourceDims, ImgDims destDims, float sharpness) {
  Pixels dest(size_t(destDims.x) * destDims.y, 0xDEADBEEF);
  ImgScaleBicubic(dest.data(), destDims, source.data(), sourceDims, sharpness);
  return dest;
}

// A model in double precision, written from the kernel's definition.
double Kernel(int tap, double t, double a) {
  switch (tap) {
    case -1: return -a * t * t * t + 2 * a * t * t - a * t;
    case 0: return (2 - a) * t * t * t + (a - 3) * t * t + 1;
    case 1: return (a - 2) * t * t * t + (3 - 2 * a) * t * t + a * t;
    default: return a * t * t * t - a * t * t;
  }
}
Pixels Model(const Pixels& s, ImgDims sd, ImgDims dd, double a) {
  Pixels out(size_t(dd.x) * dd.y);
  auto wrap = [](long i, long n) { return ((i % n) + n) % n; };
  for (uint32_t i = 0; i < dd.y; ++i)
    for (uint32_t j = 0; j < dd.x; ++j) {
      double y = (i + 0.5) * sd.y / dd.y - 0.5, x = (j + 0.5) * sd.x / dd.x - 0.5;
      long b = long(std::floor(y)), f = long(std::floor(x));
      double t = y - b, u = x - f, A = 0, wc[3] = {}, pc[3] = {};
      for (int r = -1; r <= 2; ++r)
        for (int c = -1; c <= 2; ++c) {
          uint32_t p = s[size_t(wrap(b + r, sd.y)) * sd.x + size_t(wrap(f + c, sd.x))];
          double w = Kernel(r, t, a) * Kernel(c, u, a), al = p >> 24;
          A += w * al;
          for (int k = 0; k < 3; ++k) {
            wc[k] += w * al * ((p >> (8 * k)) & 0xff);
            pc[k] += w * ((p >> (8 * k)) & 0xff);
          }
        }
      auto clamp = [](double v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
      A = clamp(A);
      uint32_t ra = uint32_t(std::lround(A)), px = ra << 24;
      for (int k = 0; k < 3; ++k)
        px |= uint32_t(std::lround(clamp(ra != 0 && ra != 255 ? wc[k] / A : pc[k]))) << (8 * k);
      out[size_t(i) * dd.x + j] = px;
    }
  return out;
}
// Every channel within `tolerance`.
void ExpectNear(const Pixels& got, const Pixels& want, int tolerance, const char* what) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    for (unsigned k = 0; k < 32; k += 8) {
      int g = int((got[i] >> k) & 0xff), w = int((want[i] >> k) & 0xff);
      ASSERT_LE(std::abs(g - w), tolerance) << what << " pixel " << i << " shift " << k;
    }
}
Pixels Random(std::mt19937& rng, size_t n) {
  Pixels p(n);
  for (uint32_t& v : p) {
    v = rng();
    switch (rng() % 4) {  // plenty of fully transparent and opaque pixels
      case 0: v &= 0xffffff; break;
      case 1: v |= 0xff000000u; break;
      default: break;
    }
  }
  return p;
}

TEST(ImgScaleBicubic, HalvingTwoByTwoAverages) {
  // The 16 taps wrap onto the four pixels, each with weight 1/4.
  const Pixels source = {0xFF000000u, 0xFF646464u, 0xFFC8C8C8u, 0xFF3C3C3Cu};
  for (float a : {0.0f, 0.5f, 1.0f})
    EXPECT_EQ(Scale(source, {2, 2}, {1, 1}, a), (Pixels{0xFF5A5A5Au})) << a;
}

TEST(ImgScaleBicubic, TransparentSourceKeepsPlainColour) {
  const Pixels source = {0x00000000u, 0x00646464u, 0x00C8C8C8u, 0x003C3C3Cu};
  EXPECT_EQ(Scale(source, {2, 2}, {1, 1}, 1), (Pixels{0x005A5A5Au}));
  // Half-transparent pixels: colour is weighted by alpha, so a transparent
  // pixel's colour does not bleed.
  const Pixels mixed = {0x80FF0000u, 0x0000FF00u, 0x80FF0000u, 0x00000FF00u};
  EXPECT_EQ(Scale(mixed, {2, 2}, {1, 1}, 1), (Pixels{0x40FF0000u}));
}

TEST(ImgScaleBicubic, OvershootClamps) {
  // An opaque step upscaled with sharpness 1 overshoots on both sides.
  const Pixels source = {0xFF000000u, 0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu,
                         0xFF000000u, 0xFF000000u};
  const Pixels out = Scale(source, {6, 1}, {24, 1}, 1);
  ExpectNear(out, Model(source, {6, 1}, {24, 1}, 1), 1, "step");
  unsigned zeros = 0, full = 0;
  for (uint32_t p : out) {
    EXPECT_EQ(p >> 24, 255u);
    zeros += (p & 0xff) == 0;
    full += (p & 0xff) == 255;
  }
  EXPECT_GE(zeros, 4u);  // the undershoot next to the step is clamped to 0, not wrapped
  EXPECT_GE(full, 4u);
}

TEST(ImgScaleBicubic, OnePixelUpscalesToCopies) {
  for (uint32_t p : {0x80123456u, 0xFF00FF7Fu, 0x00ABCDEFu}) {
    const Pixels out = Scale({p}, {1, 1}, {3, 5}, 1);
    for (uint32_t q : out) EXPECT_EQ(q, p);
  }
  // Two pixels: the taps reach two past either edge and wrap.
  const Pixels two = {0xFF102030u, 0xFF405060u};
  ExpectNear(Scale(two, {2, 1}, {7, 3}, 0.5f), Model(two, {2, 1}, {7, 3}, 0.5), 1, "two");
}

TEST(ImgScaleBicubic, SharpnessZeroIsABoxWhenHalving) {
  std::mt19937 rng(2);
  Pixels source(16);
  for (uint32_t& v : source) v = 0xFF000000u | (rng() & 0xffffff);
  const Pixels out = Scale(source, {4, 4}, {2, 2}, 0);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 2; ++x)
      for (unsigned k = 0; k < 24; k += 8) {
        float sum = 0;
        for (uint32_t dy = 0; dy < 2; ++dy)
          for (uint32_t dx = 0; dx < 2; ++dx) sum += float((source[(2 * y + dy) * 4 + 2 * x + dx] >> k) & 0xff);
        EXPECT_NEAR(float((out[y * 2 + x] >> k) & 0xff), sum / 4, 0.5f);
      }
  // Upscaling with sharpness 0: only the two nearest samples take part.
  const Pixels row = {0xFF000000u, 0xFF646464u, 0xFFFFFFFFu, 0xFF000000u};
  const Pixels up = Scale(row, {4, 1}, {8, 1}, 0);
  // Pixel 2 sits at t = 0.75 between 0 and 100: 27/32 of 100; the outer taps
  // (0 and 255) weigh nothing.
  EXPECT_EQ(up[2] & 0xff, 84u);
}

TEST(ImgScaleBicubic, GeneralPathFollowsTheModel) {
  std::mt19937 rng(19);
  const struct {
    ImgDims from, to;
  } cases[] = {{{13, 7}, {5, 11}}, {{10, 6}, {64, 38}}, {{3, 3}, {8, 8}}, {{16, 16}, {5, 3}}};
  for (const auto& c : cases)
    for (float a : {0.0f, 0.5f, 1.0f}) {
      const Pixels source = Random(rng, size_t(c.from.x) * c.from.y);
      ExpectNear(Scale(source, c.from, c.to, a), Model(source, c.from, c.to, a), 1, "general");
    }
}

// The halving path agrees with the general path (forced by halving into a
// destination that is not a power of two) and with the model, within 1.
TEST(ImgScaleBicubic, HalvingAgreesWithGeneralPath) {
  std::mt19937 rng(23);
  const ImgDims sizes[] = {{2, 2}, {4, 2}, {16, 8}, {32, 32}, {2, 64}};
  for (ImgDims from : sizes)
    for (float a : {0.0f, 0.5f, 1.0f}) {
      const ImgDims to{from.x / 2, from.y / 2};
      const Pixels source = Random(rng, size_t(from.x) * from.y);
      const Pixels halved = Scale(source, from, to, a);
      ExpectNear(halved, Model(source, from, to, a), 1, "model");
      // The same image beside a copy of itself: 2w x h to w x h/2 is not a
      // halving, but its left half repeats the halving result.
      Pixels wide(size_t(from.x) * 3 * from.y);
      for (uint32_t y = 0; y < from.y; ++y)
        for (uint32_t x = 0; x < 3 * from.x; ++x)
          wide[size_t(y) * 3 * from.x + x] = source[size_t(y) * from.x + x % from.x];
      const Pixels general = Scale(wide, {3 * from.x, from.y}, {3 * to.x, to.y}, a);
      Pixels left(halved.size());
      for (uint32_t y = 0; y < to.y; ++y)
        for (uint32_t x = 0; x < to.x; ++x) left[size_t(y) * to.x + x] = general[size_t(y) * 3 * to.x + x];
      ExpectNear(halved, left, 1, "general");
    }
}

}  // namespace
