// Bicubic resampling of ARGB 8888 levels, colour weighted by alpha so that
// transparent pixels do not bleed their colour. Single-precision float
// throughout; the results are pinned by tests, so no fast-math or contraction.
#include "base/rtl/assert.h"
#include "base/rtl/math.h"
#include "engine/gr/img/imgxform.h"

namespace {

// The weights of the taps at offsets -1, 0, +1 and +2 for fraction t.
inline float B0(float t, float a) { return -a * t * t * t + 2 * a * t * t - a * t; }
// The four weights add up to 1 for any t and a. At t = 0 this one is 1 and the others are 0, so a
// sample position that hits a source pixel returns it unchanged.
inline float B1(float t, float a) { return (2 - a) * t * t * t + (a - 3) * t * t + 1; }
inline float B2(float t, float a) { return (a - 2) * t * t * t + (3 - 2 * a) * t * t + a * t; }
inline float B3(float t, float a) { return a * t * t * t - a * t * t; }

inline void Weights(float w[4], float t, float a) {
  w[0] = B0(t, a);
  w[1] = B1(t, a);
  w[2] = B2(t, a);
  w[3] = B3(t, a);
}

// The remainder takes the sign of i, so negative results are shifted up by n: Wrap(-1, 6) gives
// -1, then 5. Edge taps therefore read from the opposite side of the image.
inline uint32_t Wrap(int64_t i, uint32_t n) {
  int64_t r = i % int64_t(n);
  return uint32_t(r < 0 ? r + n : r);
}

// Sums of the taps: alpha, alpha-weighted and plain colour.
struct Acc {
  float a = 0, wc[3] = {0, 0, 0}, c[3] = {0, 0, 0};
  void Add(uint32_t p, float w) {
    const float alpha = float(p >> 24);
    a += w * alpha;
    for (unsigned k = 0; k < 3; ++k) {
      const float ch = float((p >> (8 * k)) & 0xff);
      wc[k] += w * alpha * ch;
      c[k] += w * ch;
    }
  }
  static float Clamp(float v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
  // The outer taps can have negative weights, so sums may leave 0..255 and are clamped. Dividing
  // by alpha undoes the weighting: two taps of alpha 128 and red 255 at weight 1/4 give 16320 / 64
  // = 255. At rounded alpha 0 the plain sums are used, which avoids a division by zero and keeps
  // the colour.
  uint32_t Pixel() const {
    const float alpha = Clamp(a);
    const uint32_t ra = MathRoundUnsigned(alpha);
    const bool weighted = ra != 0 && ra != 255;
    uint32_t out = ra << 24;
    for (unsigned k = 0; k < 3; ++k)
      out |= MathRoundUnsigned(Clamp(weighted ? wc[k] / alpha : c[k])) << (8 * k);
    return out;
  }
};

bool IsPow2(uint32_t v) { return v && !(v & (v - 1)); }

void Halve(uint32_t* dest, ImgDims destDims, const uint32_t* source, ImgDims sourceDims,
           float sharpness) {
  // The two weights at t = 0.5, from the kernel itself so the halving path and
  // the general path agree for any sharpness.
  const float b12 = B2(0.5f, sharpness), b03 = B3(0.5f, sharpness);
  ASSERT(b12 == B2(0.5f, sharpness));
  ASSERT(b03 == B3(0.5f, sharpness));
  // Destination x samples the source at 2x + 0.5, so t is 0.5 everywhere and one weight table
  // serves all pixels. With sharpness 1 the weights are -0.125, 0.625, 0.625 and -0.125.
  const float w[4] = {b03, b12, b12, b03};
  float w16[16];
  for (unsigned r = 0; r < 4; ++r)
    for (unsigned c = 0; c < 4; ++c) w16[4 * r + c] = w[r] * w[c];
  // The masks wrap only because the source sides are powers of two. At x = 0, c = 0 the unsigned 2
  // * x + c - 1 becomes the largest uint32_t, which masks to the last column.
  const uint32_t maskX = sourceDims.x - 1, maskY = sourceDims.y - 1;
  for (uint32_t y = 0; y < destDims.y; ++y) {
    const uint32_t* rows[4];
    for (unsigned r = 0; r < 4; ++r)
      rows[r] = source + size_t((2 * y + r - 1) & maskY) * sourceDims.x;
    for (uint32_t x = 0; x < destDims.x; ++x) {
      uint32_t cols[4];
      for (unsigned c = 0; c < 4; ++c) cols[c] = (2 * x + c - 1) & maskX;
      Acc acc;
      for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) acc.Add(rows[r][cols[c]], w16[4 * r + c]);
      dest[size_t(y) * destDims.x + x] = acc.Pixel();
    }
  }
}

void General(uint32_t* dest, ImgDims destDims, const uint32_t* source, ImgDims sourceDims,
             float sharpness) {
  const float scaleY = 1.0f / float(destDims.y), scaleX = 1.0f / float(destDims.x);
  for (uint32_t i = 0; i < destDims.y; ++i) {
    // Maps pixel centres to pixel centres. Going from 4 to 8 pixels, index 0 gives -0.25, whose
    // floor is -1 with t = 0.75; truncating to 0 would make t negative.
    const float sy = ((float(i) + 0.5f) * float(sourceDims.y)) * scaleY - 0.5f;
    const int b = MathFloorInt(sy);
    float wr[4];
    Weights(wr, sy - float(b), sharpness);
    const uint32_t* rows[4];
    for (int r = 0; r < 4; ++r)
      rows[r] = source + size_t(Wrap(int64_t(b) + r - 1, sourceDims.y)) * sourceDims.x;
    for (uint32_t j = 0; j < destDims.x; ++j) {
      const float sx = ((float(j) + 0.5f) * float(sourceDims.x)) * scaleX - 0.5f;
      const int f = MathFloorInt(sx);
      float wc[4];
      Weights(wc, sx - float(f), sharpness);
      uint32_t cols[4];
      for (int c = 0; c < 4; ++c) cols[c] = Wrap(int64_t(f) + c - 1, sourceDims.x);
      Acc acc;
      for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) acc.Add(rows[r][cols[c]], wr[r] * wc[c]);
      dest[size_t(i) * destDims.x + j] = acc.Pixel();
    }
  }
}

}  // namespace

// All four sides must be nonzero, and dest must not overlap source, because neighbouring taps are
// still read after earlier pixels are written.
void ImgScaleBicubic(uint32_t* dest, ImgDims destDims, const uint32_t* source, ImgDims sourceDims,
                     float sharpness) {
  ASSERT(dest && source);
  ASSERT(destDims.x && destDims.y && sourceDims.x && sourceDims.y);
  if (IsPow2(destDims.x) && IsPow2(destDims.y) && sourceDims.x == 2 * destDims.x &&
      sourceDims.y == 2 * destDims.y)
    Halve(dest, destDims, source, sourceDims, sharpness);
  else
    General(dest, destDims, source, sourceDims, sharpness);
}
