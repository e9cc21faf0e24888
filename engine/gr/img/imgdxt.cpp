#include "engine/gr/img/imgdxt.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KRZ_IMG_AVX2 1
#else
#define KRZ_IMG_AVX2 0
#endif

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "engine/gr/img/imgprec.h"
#include "engine/gr/img/imgrows.h"

namespace {

#define arrsize(a) (sizeof(a) / sizeof((a)[0]))

uint32_t Ch(uint32_t argb, unsigned shift) { return (argb >> shift) & 0xff; }
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return a << 24 | r << 16 | g << 8 | b;
}

// --- luma and chroma

struct Ycc {
  uint32_t v[3];  // Y, Cb, Cr
};
Ycc ToYcc(uint32_t argb) {
  int32_t r = int32_t(Ch(argb, 16)), g = int32_t(Ch(argb, 8)), b = int32_t(Ch(argb, 0));
  return {{uint32_t(13992 * r + 47053 * g + 4748 * b),
           uint32_t(32897 * b - 7540 * r - 25356 * g + 0x7FFF80),
           uint32_t(32897 * r - 29881 * g - 3015 * b + 0x7FFF80)}};
}
// Each a 64-bit sum shifted right by 32 (a floor shift), clamped to 0..255.
uint32_t Clamp8(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : uint32_t(v); }
void FromYcc(const uint32_t ycc[3], uint32_t rgb[3]) {
  int64_t y = ycc[0], cb = ycc[1], cr = ycc[2];
  rgb[0] = Clamp8((65536 * y + 103197 * cr - 865677082624) >> 32);
  rgb[1] = Clamp8((65536 * y - 12272 * cb - 30688 * cr + 360378793984) >> 32);
  rgb[2] = Clamp8((65536 * y + 121613 * cb - 1020160638976) >> 32);
}

uint16_t To565(uint32_t argb) {
  return uint16_t(EQ_DN(5, 8, Ch(argb, 16)) << 11 | EQ_DN(6, 8, Ch(argb, 8)) << 5 |
                  EQ_DN(5, 8, Ch(argb, 0)));
}

// --- the colour encoder

struct Candidate {
  uint16_t e[2];
};

// The luma and chroma of the block's included pixels, in pixel order and
// packed at the front, one array per channel so that a vector holds four or
// eight of them; included[k] is all ones for k below the count.
struct BlockYcc {
  alignas(32) int32_t y[16];
  alignas(32) int32_t cb[16];
  alignas(32) int32_t cr[16];
  alignas(32) int32_t included[16];
};

// The colour entries of ImgDxtColorPalette as red, green and blue values.
void PaletteRgb(int32_t rgb[3][4], uint16_t color0, uint16_t color1) {
  static constexpr unsigned kShift[3] = {11, 5, 0}, kBits[3] = {5, 6, 5};
  bool four = color0 > color1;
  for (unsigned k = 0; k < 3; ++k) {
    uint32_t mask = (1u << kBits[k]) - 1;
    uint32_t a = (color0 >> kShift[k]) & mask, b = (color1 >> kShift[k]) & mask;
    // EQ_UP(8, 5) and EQ_UP(8, 6) in closed form.
    a = kBits[k] == 5 ? (a << 3 | a >> 2) : (a << 2 | a >> 4);
    b = kBits[k] == 5 ? (b << 3 | b >> 2) : (b << 2 | b >> 4);
    rgb[k][0] = int32_t(a);
    rgb[k][1] = int32_t(b);
    if (four) {
      rgb[k][2] = int32_t((2 * a + b + 1) / 3);
      rgb[k][3] = int32_t((a + 2 * b + 1) / 3);
    } else {
      rgb[k][2] = rgb[k][3] = int32_t((a + b + 1) / 2);
    }
  }
}

// A search form scores one endpoint pair: each included pixel takes the first
// entry with the smallest distance among the first CHOICES (four, or three
// with transparency). It returns the sum of the smallest distances over the
// included pixels and the chosen entries, 2 bits per packed pixel (bits
// 2k, 2k + 1 for the k-th included pixel; any value past the count).
// Distances are 2 |dY| + |dCb| + |dCr|, below 2^26 each, so signed 32-bit
// lanes hold them and their sums.
struct Nearest {
  uint32_t total;
  uint32_t chosen;
  int32_t chosenSums[3];  // blue, green, red of the chosen entries, over the included pixels
};
// The smallest and largest value and the sum of each channel (Y, Cb, Cr)
// over the included pixels (at least one). Every value lies in 0..2^25, so
// signed lanes order them as unsigned values and 16 of them sum below 2^29.
struct BlockStats {
  int32_t lo[3], hi[3], sum[3];
};
using PrepareFn = void (*)(BlockYcc&, const uint32_t pixels[16]);
using StatsFn = void (*)(const BlockYcc&, unsigned count, BlockStats&);
using SearchFn = Nearest (*)(const BlockYcc&, unsigned count, uint16_t color0, uint16_t color1);
struct SearchForms {
  PrepareFn prepare;  // luma and chroma of 16 pixels
  StatsFn stats;
  SearchFn three, four;
};

void PrepareScalar(BlockYcc& b, const uint32_t pixels[16]) {
  for (unsigned i = 0; i < 16; ++i) {
    Ycc ycc = ToYcc(pixels[i]);
    b.y[i] = int32_t(ycc.v[0]);
    b.cb[i] = int32_t(ycc.v[1]);
    b.cr[i] = int32_t(ycc.v[2]);
  }
}
const int32_t* Channel(const BlockYcc& b, unsigned channel) {
  return channel == 0 ? b.y : channel == 1 ? b.cb : b.cr;
}
void StatsScalar(const BlockYcc& b, unsigned count, BlockStats& s) {
  for (unsigned k = 0; k < 3; ++k) {
    const int32_t* v = Channel(b, k);
    s.lo[k] = INT32_MAX, s.hi[k] = 0, s.sum[k] = 0;
    for (unsigned i = 0; i < count; ++i) {
      s.lo[k] = std::min(s.lo[k], v[i]);
      s.hi[k] = std::max(s.hi[k], v[i]);
      s.sum[k] += v[i];
    }
  }
}
// Set bits of a word (the portable build has no population count instruction).
uint32_t BitCount(uint32_t x) {
  x = x - ((x >> 1) & 0x55555555);
  x = (x & 0x33333333) + ((x >> 2) & 0x33333333);
  return (((x + (x >> 4)) & 0x0F0F0F0F) * 0x01010101) >> 24;
}
// The chosen entries' colour sums from the counts of each choice among the
// first `count` packed pixels.
void ChosenSums(Nearest& r, unsigned count, uint16_t color0, uint16_t color1) {
  int32_t rgb[3][4];
  PaletteRgb(rgb, color0, color1);
  uint32_t lanes = count == 16 ? 0x55555555 : ((1u << (2 * count)) - 1) & 0x55555555;
  uint32_t low = r.chosen & lanes, high = (r.chosen >> 1) & lanes;
  int32_t counts[4];
  counts[1] = int32_t(BitCount(low & ~high));
  counts[2] = int32_t(BitCount(high & ~low));
  counts[3] = int32_t(BitCount(low & high));
  counts[0] = int32_t(count) - counts[1] - counts[2] - counts[3];
  for (unsigned k = 0; k < 3; ++k) {
    const int32_t* channel = rgb[2 - k];
    r.chosenSums[k] = 0;
    for (unsigned j = 0; j < 4; ++j) r.chosenSums[k] += counts[j] * channel[j];
  }
}

// Luma and chroma of the four palette entries, channel by channel.
struct EntryYcc {
  int32_t v[3][4];
};
EntryYcc EntriesScalar(uint16_t color0, uint16_t color1) {
  int32_t rgb[3][4];
  PaletteRgb(rgb, color0, color1);
  EntryYcc e;
  for (unsigned j = 0; j < 4; ++j) {
    Ycc ycc = ToYcc(Argb(0, uint32_t(rgb[0][j]), uint32_t(rgb[1][j]), uint32_t(rgb[2][j])));
    for (unsigned k = 0; k < 3; ++k) e.v[k][j] = int32_t(ycc.v[k]);
  }
  return e;
}

template <unsigned CHOICES>
Nearest SearchScalar(const BlockYcc& b, unsigned count, uint16_t color0, uint16_t color1) {
  EntryYcc e = EntriesScalar(color0, color1);
  Nearest r = {0, 0, {0, 0, 0}};
  for (unsigned i = 0; i < count; ++i) {
    int32_t y = b.y[i], cb = b.cb[i], cr = b.cr[i];
    uint32_t best = 2 * uint32_t(std::abs(y - e.v[0][0])) + uint32_t(std::abs(cb - e.v[1][0])) +
                    uint32_t(std::abs(cr - e.v[2][0]));
    unsigned chosen = 0;
    for (unsigned j = 1; j < CHOICES; ++j) {
      uint32_t d = 2 * uint32_t(std::abs(y - e.v[0][j])) + uint32_t(std::abs(cb - e.v[1][j])) +
                   uint32_t(std::abs(cr - e.v[2][j]));
      chosen = d < best ? j : chosen;
      best = d < best ? d : best;
    }
    r.total += best;
    r.chosen |= chosen << (2 * i);
  }
  ChosenSums(r, count, color0, color1);
  return r;
}

#if defined(__SSE2__)
// Bits 0..15 of x to the even bits of the result.
uint32_t SpreadBits(uint32_t x) {
  x = (x | x << 8) & 0x00FF00FF;
  x = (x | x << 4) & 0x0F0F0F0F;
  x = (x | x << 2) & 0x33333333;
  return (x | x << 1) & 0x55555555;
}
__m128i Abs32(__m128i v) {
  __m128i sign = _mm_srai_epi32(v, 31);
  return _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
}
// Four pixels per vector; the entries in scalar code (no 32-bit multiply).
template <unsigned CHOICES>
Nearest SearchSse2(const BlockYcc& b, unsigned count, uint16_t color0, uint16_t color1) {
  EntryYcc e = EntriesScalar(color0, color1);
  __m128i ey[CHOICES], ecb[CHOICES], ecr[CHOICES];
  for (unsigned j = 0; j < CHOICES; ++j) {
    ey[j] = _mm_set1_epi32(e.v[0][j]);
    ecb[j] = _mm_set1_epi32(e.v[1][j]);
    ecr[j] = _mm_set1_epi32(e.v[2][j]);
  }
  __m128i total = _mm_setzero_si128(), chosen[4] = {total, total, total, total};
  for (unsigned q = 0; q < (count + 3) / 4; ++q) {
    __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(b.y + 4 * q));
    __m128i cb = _mm_load_si128(reinterpret_cast<const __m128i*>(b.cb + 4 * q));
    __m128i cr = _mm_load_si128(reinterpret_cast<const __m128i*>(b.cr + 4 * q));
    __m128i best = _mm_setzero_si128(), c = _mm_setzero_si128();
    for (unsigned j = 0; j < CHOICES; ++j) {
      __m128i dy = Abs32(_mm_sub_epi32(y, ey[j]));
      __m128i d = _mm_add_epi32(
          _mm_add_epi32(dy, dy),
          _mm_add_epi32(Abs32(_mm_sub_epi32(cb, ecb[j])), Abs32(_mm_sub_epi32(cr, ecr[j]))));
      if (!j) {
        best = d;
        continue;
      }
      __m128i closer = _mm_cmpgt_epi32(best, d);
      best = _mm_or_si128(_mm_and_si128(closer, d), _mm_andnot_si128(closer, best));
      c = _mm_or_si128(_mm_and_si128(closer, _mm_set1_epi32(int(j))), _mm_andnot_si128(closer, c));
    }
    __m128i in = _mm_load_si128(reinterpret_cast<const __m128i*>(b.included + 4 * q));
    total = _mm_add_epi32(total, _mm_and_si128(best, in));
    chosen[q] = c;
  }
  // One byte per pixel; bits 0 and 1 of each byte gathered by two masks.
  __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(chosen[0], chosen[1]),
                                   _mm_packs_epi32(chosen[2], chosen[3]));
  uint32_t low = uint32_t(_mm_movemask_epi8(_mm_slli_epi16(bytes, 7)));
  uint32_t high = uint32_t(_mm_movemask_epi8(_mm_slli_epi16(bytes, 6)));
  total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0x4e));
  total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0xb1));
  Nearest r = {
      uint32_t(_mm_cvtsi128_si32(total)), SpreadBits(low) | SpreadBits(high) << 1, {0, 0, 0}};
  ChosenSums(r, count, color0, color1);
  return r;
}
#endif

#if defined(__SSE2__)
// Lane-wise sum, smallest and largest of four lanes into lane 0.
int32_t HorizontalSum(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4e));
  return _mm_cvtsi128_si32(_mm_add_epi32(v, _mm_shuffle_epi32(v, 0xb1)));
}
__m128i Select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
__m128i Min32(__m128i a, __m128i b) { return Select(_mm_cmpgt_epi32(a, b), b, a); }
__m128i Max32(__m128i a, __m128i b) { return Select(_mm_cmpgt_epi32(a, b), a, b); }
int32_t HorizontalMin(__m128i v) {
  v = Min32(v, _mm_shuffle_epi32(v, 0x4e));
  return _mm_cvtsi128_si32(Min32(v, _mm_shuffle_epi32(v, 0xb1)));
}
int32_t HorizontalMax(__m128i v) {
  v = Max32(v, _mm_shuffle_epi32(v, 0x4e));
  return _mm_cvtsi128_si32(Max32(v, _mm_shuffle_epi32(v, 0xb1)));
}
// Excluded lanes count as 0 for the sum and the largest value and as
// INT32_MAX for the smallest.
void StatsSse2(const BlockYcc& b, unsigned, BlockStats& s) {
  const __m128i big = _mm_set1_epi32(INT32_MAX);
  __m128i in[4];
  for (unsigned q = 0; q < 4; ++q)
    in[q] = _mm_load_si128(reinterpret_cast<const __m128i*>(b.included + 4 * q));
  for (unsigned k = 0; k < 3; ++k) {
    const int32_t* c = Channel(b, k);
    __m128i lo = big, hi = _mm_setzero_si128(), sum = hi;
    for (unsigned q = 0; q < 4; ++q) {
      __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(c + 4 * q));
      __m128i masked = _mm_and_si128(v, in[q]);
      lo = Min32(lo, Select(in[q], v, big));
      hi = Max32(hi, masked);
      sum = _mm_add_epi32(sum, masked);
    }
    s.lo[k] = HorizontalMin(lo);
    s.hi[k] = HorizontalMax(hi);
    s.sum[k] = HorizontalSum(sum);
  }
}
#endif

#if KRZ_IMG_AVX2
// StatsSse2 on eight lanes. The included lanes come from the count rather
// than from memory, as in SearchAvx2.
__attribute__((target("avx2"))) inline __m256i IncludedAvx2(unsigned count, unsigned group) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(int(count - 8 * group)),
                            _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}
__attribute__((target("avx2"))) void StatsAvx2(const BlockYcc& b, unsigned count, BlockStats& s) {
  const __m256i big = _mm256_set1_epi32(INT32_MAX);
  __m256i in0 = IncludedAvx2(count, 0), in1 = IncludedAvx2(count, 1);
  __m128i lo[3], hi[3], sum[3];
  for (unsigned k = 0; k < 3; ++k) {
    const int32_t* c = Channel(b, k);
    __m256i v0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(c));
    __m256i v1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(c + 8));
    __m256i m0 = _mm256_and_si256(v0, in0), m1 = _mm256_and_si256(v1, in1);
    __m256i l =
        _mm256_min_epi32(_mm256_blendv_epi8(big, v0, in0), _mm256_blendv_epi8(big, v1, in1));
    __m256i h = _mm256_max_epi32(m0, m1), t = _mm256_add_epi32(m0, m1);
    lo[k] = _mm_min_epi32(_mm256_castsi256_si128(l), _mm256_extracti128_si256(l, 1));
    hi[k] = _mm_max_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
    sum[k] = _mm_add_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
  }
  for (unsigned k = 0; k < 3; ++k) {
    __m128i l = _mm_min_epi32(lo[k], _mm_shuffle_epi32(lo[k], 0x4e));
    __m128i h = _mm_max_epi32(hi[k], _mm_shuffle_epi32(hi[k], 0x4e));
    __m128i t = _mm_add_epi32(sum[k], _mm_shuffle_epi32(sum[k], 0x4e));
    s.lo[k] = _mm_cvtsi128_si32(_mm_min_epi32(l, _mm_shuffle_epi32(l, 0xb1)));
    s.hi[k] = _mm_cvtsi128_si32(_mm_max_epi32(h, _mm_shuffle_epi32(h, 0xb1)));
    s.sum[k] = _mm_cvtsi128_si32(_mm_add_epi32(t, _mm_shuffle_epi32(t, 0xb1)));
  }
}

// The palette in vector lanes: lanes 0..3 hold entries 0..3 (lanes 4..7
// repeat them), entry j = (wa[j] a + wb[j] b + 1) / divisor, with a / 3 as
// (a * 0xAAAB) >> 17 (exact below 2^16). Lanes 0 and 1 give a and b. Every
// value and weight fits 16 bits, so the products are 16-bit ones (a and b
// in the two halves of each lane against the two weights), shorter in
// latency than 32-bit products: the entries stand at the head of every
// search's chain.
__attribute__((target("avx2"))) inline __m256i EntryChannel(uint32_t a, uint32_t b, bool four) {
  const __m256i ab = _mm256_set1_epi32(int(a | b << 16));
  const __m256i w = four ? _mm256_setr_epi32(3, 3 << 16, 2 | 1 << 16, 1 | 2 << 16, 3, 3 << 16,
                                             2 | 1 << 16, 1 | 2 << 16)
                         : _mm256_setr_epi32(2, 2 << 16, 1 | 1 << 16, 1 | 1 << 16, 2, 2 << 16,
                                             1 | 1 << 16, 1 | 1 << 16);
  const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(ab, w), _mm256_set1_epi32(1));
  // sum is below 2^10: the high half of each lane is 0, and so is its product.
  if (four) return _mm256_srli_epi32(_mm256_mulhi_epu16(sum, _mm256_set1_epi32(0xAAAB)), 1);
  return _mm256_srli_epi32(sum, 1);
}
// ToYcc on eight lanes of channel values below 256 through 16-bit products:
// each lane pairs two channels against two weights below 2^15 (a weight
// above that is split over two pairs), giving the same whole-number sums.
__attribute__((target("avx2"))) inline __m256i Pair(__m256i low, __m256i high) {
  return _mm256_or_si256(low, _mm256_slli_epi32(high, 16));
}
__attribute__((target("avx2"))) inline __m256i Weights(int low, int high) {
  return _mm256_set1_epi32(
      int(uint32_t(uint16_t(int16_t(low))) | uint32_t(uint16_t(int16_t(high))) << 16));
}
__attribute__((target("avx2"))) inline void YccBytesAvx2(__m256i r, __m256i g, __m256i b,
                                                         __m256i out[3]) {
  static_assert(32767 + 14286 == 47053 && 32767 + 130 == 32897);
  const __m256i offset = _mm256_set1_epi32(0x7FFF80);
  const __m256i rg = Pair(r, g), gb = Pair(g, b), br = Pair(b, r), bg = Pair(b, g), rb = Pair(r, b);
  out[0] = _mm256_add_epi32(_mm256_madd_epi16(rg, Weights(13992, 32767)),
                            _mm256_madd_epi16(gb, Weights(14286, 4748)));
  out[1] = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(br, Weights(32767, -7540)),
                                             _mm256_madd_epi16(bg, Weights(130, -25356))),
                            offset);
  out[2] = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, Weights(32767, -29881)),
                                             _mm256_madd_epi16(rb, Weights(130, -3015))),
                            offset);
}
// ToYcc of 16 pixels, eight at a time.
__attribute__((target("avx2"))) void PrepareAvx2(BlockYcc& b, const uint32_t pixels[16]) {
  __m256i byte = _mm256_set1_epi32(0xff);
  for (unsigned g = 0; g < 2; ++g) {
    // Two halves: the pixels were just stored in rows of four.
    __m256i p = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 8 * g))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 8 * g + 4)), 1);
    __m256i out[3];
    YccBytesAvx2(_mm256_and_si256(_mm256_srli_epi32(p, 16), byte),
                 _mm256_and_si256(_mm256_srli_epi32(p, 8), byte), _mm256_and_si256(p, byte), out);
    _mm256_store_si256(reinterpret_cast<__m256i*>(b.y + 8 * g), out[0]);
    _mm256_store_si256(reinterpret_cast<__m256i*>(b.cb + 8 * g), out[1]);
    _mm256_store_si256(reinterpret_cast<__m256i*>(b.cr + 8 * g), out[2]);
  }
}
template <unsigned CHOICES>
__attribute__((target("avx2"))) Nearest SearchAvx2(const BlockYcc& b, unsigned count,
                                                   uint16_t color0, uint16_t color1) {
  uint32_t a[3], c[3];
  a[0] = color0 >> 11, a[1] = (color0 >> 5) & 63, a[2] = color0 & 31;
  c[0] = color1 >> 11, c[1] = (color1 >> 5) & 63, c[2] = color1 & 31;
  a[0] = a[0] << 3 | a[0] >> 2, a[1] = a[1] << 2 | a[1] >> 4, a[2] = a[2] << 3 | a[2] >> 2;
  c[0] = c[0] << 3 | c[0] >> 2, c[1] = c[1] << 2 | c[1] >> 4, c[2] = c[2] << 3 | c[2] >> 2;
  bool four = color0 > color1;
  __m256i rgb[3] = {EntryChannel(a[0], c[0], four), EntryChannel(a[1], c[1], four),
                    EntryChannel(a[2], c[2], four)};
  __m256i entries[3];
  YccBytesAvx2(rgb[0], rgb[1], rgb[2], entries);
  __m256i ey[CHOICES], ecb[CHOICES], ecr[CHOICES];
  for (unsigned j = 0; j < CHOICES; ++j) {
    __m256i lane = _mm256_set1_epi32(int(j));
    ey[j] = _mm256_permutevar8x32_epi32(entries[0], lane);
    ecb[j] = _mm256_permutevar8x32_epi32(entries[1], lane);
    ecr[j] = _mm256_permutevar8x32_epi32(entries[2], lane);
  }
  __m256i total = _mm256_setzero_si256(), packed = _mm256_setzero_si256();
  __m256i sums[3] = {total, total, total};  // red, green, blue
  for (unsigned g = 0; g < (count + 7) / 8; ++g) {
    __m256i y = _mm256_load_si256(reinterpret_cast<const __m256i*>(b.y + 8 * g));
    __m256i cb = _mm256_load_si256(reinterpret_cast<const __m256i*>(b.cb + 8 * g));
    __m256i cr = _mm256_load_si256(reinterpret_cast<const __m256i*>(b.cr + 8 * g));
    __m256i best = _mm256_setzero_si256(), chosen = _mm256_setzero_si256();
    for (unsigned j = 0; j < CHOICES; ++j) {
      __m256i dy = _mm256_abs_epi32(_mm256_sub_epi32(y, ey[j]));
      __m256i d =
          _mm256_add_epi32(_mm256_add_epi32(dy, dy),
                           _mm256_add_epi32(_mm256_abs_epi32(_mm256_sub_epi32(cb, ecb[j])),
                                            _mm256_abs_epi32(_mm256_sub_epi32(cr, ecr[j]))));
      if (!j) {
        best = d;
        continue;
      }
      __m256i closer = _mm256_cmpgt_epi32(best, d);
      best = _mm256_min_epi32(best, d);
      chosen = _mm256_blendv_epi8(chosen, _mm256_set1_epi32(int(j)), closer);
    }
    __m256i in = IncludedAvx2(count, g);
    total = _mm256_add_epi32(total, _mm256_and_si256(best, in));
    for (unsigned k = 0; k < 3; ++k)
      sums[k] = _mm256_add_epi32(sums[k],
                                 _mm256_and_si256(_mm256_permutevar8x32_epi32(rgb[k], chosen), in));
    __m256i shifts = _mm256_add_epi32(_mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14),
                                      _mm256_set1_epi32(int(16 * g)));
    packed = _mm256_or_si256(packed, _mm256_sllv_epi32(chosen, shifts));
  }
  // Lanes of (total, red, green, blue) added pairwise down to one each.
  __m256i tr = _mm256_hadd_epi32(total, sums[0]), gb = _mm256_hadd_epi32(sums[1], sums[2]);
  __m256i all = _mm256_hadd_epi32(tr, gb);  // per half: total, red, green, blue
  __m128i t = _mm_add_epi32(_mm256_castsi256_si128(all), _mm256_extracti128_si256(all, 1));
  __m128i p = _mm_or_si128(_mm256_castsi256_si128(packed), _mm256_extracti128_si256(packed, 1));
  p = _mm_or_si128(p, _mm_shuffle_epi32(p, 0x4e));
  p = _mm_or_si128(p, _mm_shuffle_epi32(p, 0xb1));
  return {uint32_t(_mm_cvtsi128_si32(t)),
          uint32_t(_mm_cvtsi128_si32(p)),
          {_mm_extract_epi32(t, 3), _mm_extract_epi32(t, 2), _mm_extract_epi32(t, 1)}};
}
#endif

bool SearchAvailable(unsigned search) {
  switch (search) {
    case IMG_DXT_SEARCH_SCALAR:
      return true;
#if defined(__SSE2__)
    case IMG_DXT_SEARCH_SSE2:
      return true;
#endif
#if KRZ_IMG_AVX2
    case IMG_DXT_SEARCH_AVX2:
      return ImgCpuHasAvx2();
#endif
    default:
      return false;
  }
}
SearchForms Forms(unsigned search) {
  switch (search) {
#if defined(__SSE2__)
    case IMG_DXT_SEARCH_SSE2:
      return {PrepareScalar, StatsSse2, SearchSse2<3>, SearchSse2<4>};
#endif
#if KRZ_IMG_AVX2
    case IMG_DXT_SEARCH_AVX2:
      return {PrepareAvx2, StatsAvx2, SearchAvx2<3>, SearchAvx2<4>};
#endif
    default:
      return {PrepareScalar, StatsScalar, SearchScalar<3>, SearchScalar<4>};
  }
}
// The fastest form the processor runs, chosen once.
const SearchForms& BestForms() {
  static const SearchForms s_best = [] {
    for (unsigned search : {IMG_DXT_SEARCH_AVX2, IMG_DXT_SEARCH_SSE2})
      if (SearchAvailable(search)) return Forms(search);
    return Forms(IMG_DXT_SEARCH_SCALAR);
  }();
  return s_best;
}

class CColorEncoder {
 public:
  CColorEncoder(const uint32_t pixels[16], uint32_t threshold, const SearchForms& forms)
      : m_forms(forms) {
    for (unsigned i = 0; i < 16; ++i) {
      bool included = (pixels[i] >> 24) >= threshold;
      m_excludedIndices |= included ? 0 : 3u << (2 * i);
      for (unsigned k = 0; k < 3; ++k)
        m_channelSums[k] += included ? int32_t(Ch(pixels[i], 8 * k)) : 0;
      m_n += included;
    }
    if (m_n == 16) {
      // Every pixel included (always so without a threshold): no packing.
      forms.prepare(m_px, pixels);
    } else {
      // Packed without branches (whether a pixel is included is not
      // predictable): each pixel is written at the next free place, which
      // only an included one takes. The places past the count may so hold an
      // excluded pixel; no form reads a choice past the count.
      uint32_t packed[16] = {};
      for (unsigned i = 0, n = 0; i < 16; ++i) {
        packed[n] = pixels[i];
        n += (pixels[i] >> 24) >= threshold;
      }
      forms.prepare(m_px, packed);
    }
    SetIncluded();
  }
  unsigned Count() const { return m_n; }

  Candidate Initial() const {
    BlockStats stats;
    m_forms.stats(m_px, m_n, stats);
    uint32_t lo[3], hi[3];
    for (unsigned k = 0; k < 3; ++k) lo[k] = uint32_t(stats.lo[k]), hi[k] = uint32_t(stats.hi[k]);
    uint32_t range[3] = {2 * (hi[0] - lo[0]), hi[1] - lo[1], hi[2] - lo[2]};
    unsigned axis = range[0] < range[1] ? 1 : 0;
    if (range[2] > std::max(range[0], range[1])) axis = 2;

    uint32_t low[3], high[3];
    low[axis] = lo[axis];
    high[axis] = hi[axis];
    // The sums of whole values below 2^29 are exact in any order, so they are
    // taken in integers; the products are added in pixel order, each sum in
    // its own chain (the variance is the same for both channels).
    const int32_t* p = Channel(axis);
    unsigned k1 = axis == 0 ? 1 : 0, k2 = axis == 2 ? 1 : 2;
    const int32_t* q1 = Channel(k1);
    const int32_t* q2 = Channel(k2);
    uint32_t sumK1 = uint32_t(stats.sum[k1]), sumK2 = uint32_t(stats.sum[k2]);
    double sumP = double(uint32_t(stats.sum[axis]));
    double n = double(m_n);
    double meanP = sumP / n;
    double v = 0, c1 = 0, c2 = 0;
    // Every value lies below 2^24. With 16 pixels the mean is sum / 16 exactly,
    // and each dp is d / 16 for the whole number d = 16 p - sum; while every
    // |d| is below 2^24, every product and partial sum below is a whole number
    // below 2^53 over 256 (or 16), so each double operation of the loop is
    // exact and the sums are the whole-number ones, in any order.
    const int64_t sumPWhole = int64_t(uint32_t(stats.sum[axis]));
    const int64_t spread = std::max(16 * int64_t(uint32_t(hi[axis])) - sumPWhole,
                                    sumPWhole - 16 * int64_t(uint32_t(lo[axis])));
    if (m_n == 16 && spread < (int64_t(1) << 24)) {
      int64_t wv = 0, w1 = 0, w2 = 0;
      for (unsigned i = 0; i < 16; ++i) {
        const int64_t d = 16 * int64_t(p[i]) - sumPWhole;
        wv += d * d;
        w1 += d * q1[i];
        w2 += d * q2[i];
      }
      v = double(wv) / 256;
      c1 = double(w1) / 16;
      c2 = double(w2) / 16;
    } else {
      for (unsigned i = 0; i < m_n; ++i) {
        double dp = double(uint32_t(p[i])) - meanP;
        v += dp * dp;
        c1 += dp * double(uint32_t(q1[i]));
        c2 += dp * double(uint32_t(q2[i]));
      }
    }
    auto fit = [&](unsigned k, double c, double sumK) {
      double slope = 0;
      if (v >= 1.0 && std::fabs(c / v) <= 100.0) slope = c / v;
      // x / 16 and x * 0.0625 are the same correctly rounded number; the
      // product arrives sooner.
      const double spanK = sumK - slope * sumP;
      double intercept = m_n == 16 ? spanK * 0.0625 : spanK / n;
      low[k] = ClampUnsigned(slope * double(lo[axis]) + intercept);
      high[k] = ClampUnsigned(slope * double(hi[axis]) + intercept);
    };
    fit(k1, c1, double(sumK1));
    fit(k2, c2, double(sumK2));
    uint32_t lowRgb[3], highRgb[3];
    FromYcc(low, lowRgb);
    FromYcc(high, highRgb);
    Candidate c;
    c.e[0] =
        uint16_t((lowRgb[0] * 31 / 255) << 11 | (lowRgb[1] * 63 / 255) << 5 | lowRgb[2] * 31 / 255);
    c.e[1] = uint16_t(((highRgb[0] * 31 + 254) / 255) << 11 | ((highRgb[1] * 63 + 254) / 255) << 5 |
                      (highRgb[2] * 31 + 254) / 255);
    if (c.e[0] == c.e[1]) {
      if ((c.e[1] & 0x1f) == 31)
        --c.e[0];
      else
        ++c.e[1];
    }
    Order(c);
    return c;
  }

  // Swaps the pair when its order does not match the block's transparency.
  void Order(Candidate& c) const {
    uint16_t small = std::min(c.e[0], c.e[1]), large = std::max(c.e[0], c.e[1]);
    bool threeColor = m_n < 16;
    c.e[0] = threeColor ? small : large;
    c.e[1] = threeColor ? large : small;
  }

  // The pair's total distance and chosen entries.
  Nearest Search(const Candidate& c) const {
    bool transparent = m_n < 16;
    if (c.e[0] != c.e[1]) ASSERT((c.e[0] > c.e[1]) == (!transparent));
    return (transparent ? m_forms.three : m_forms.four)(m_px, m_n, c.e[0], c.e[1]);
  }
  // The block's indices from packed choices: each included pixel's choice
  // moved to its place, index 3 at every excluded pixel.
  uint32_t Indices(uint32_t chosen) const {
    if (!m_excludedIndices) return chosen;  // every pixel included: already in place
    uint32_t indices = m_excludedIndices;
    for (uint32_t places = ~m_excludedIndices & 0x55555555; places;
         places &= places - 1, chosen >>= 2) {
      unsigned place = unsigned(__builtin_ctz(places));
      indices |= (chosen & 3) << place;
    }
    return indices;
  }
  // The sum of (pixel - chosen entry) over the included pixels in one
  // channel (0 blue, 1 green, 2 red).
  int32_t Sum(const Nearest& r, unsigned k) const { return m_channelSums[k] - r.chosenSums[k]; }

 private:
  // included[k] all ones for k below the count, in whole vectors, so that
  // the vector loads that follow take them straight from the stores.
  void SetIncluded() {
#if defined(__SSE2__)
    const __m128i n = _mm_set1_epi32(int(m_n));
    for (int q = 0; q < 4; ++q)
      _mm_store_si128(reinterpret_cast<__m128i*>(m_px.included + 4 * q),
                      _mm_cmpgt_epi32(n, _mm_setr_epi32(4 * q, 4 * q + 1, 4 * q + 2, 4 * q + 3)));
#else
    for (unsigned k = 0; k < 16; ++k) m_px.included[k] = k < m_n ? -1 : 0;
#endif
  }
  static uint32_t ClampUnsigned(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return uint32_t(v);
  }
  const int32_t* Channel(unsigned channel) const { return ::Channel(m_px, channel); }

  const SearchForms& m_forms;
  BlockYcc m_px;
  uint32_t m_excludedIndices = 0;  // index 3 at every excluded pixel
  int32_t m_channelSums[3] = {0, 0, 0};
  unsigned m_n = 0;
};

// A block without included pixels: every index 3.
void EncodeTransparent(uint16_t endpoints[2], uint32_t* indices, const uint32_t pixels[16]) {
  uint16_t c = To565(pixels[0]);
  endpoints[0] = c ? uint16_t(c - 1) : 0;
  endpoints[1] = c ? c : 1;
  *indices = 0xFFFFFFFF;
}

// The search from the line fit's pair.
void Climb(const CColorEncoder& encoder, Candidate candidate, uint16_t endpoints[2],
           uint32_t* indices) {
  const unsigned n = encoder.Count();
  static constexpr uint16_t kStep[3] = {1, 0x20, 0x800};
  static constexpr uint16_t kMask[3] = {0x1F, 0x7E0, 0xF800};
  Candidate bestPair = candidate;
  uint32_t best = 0xFFFFFFFF, bestChosen = 0;
  int32_t sums[3] = {0, 0, 0};
  unsigned t = 0;
  // Each step's outcome is taken by selection rather than by branches:
  // whether a candidate improves is not predictable.
  for (;;) {
    Nearest s = encoder.Search(candidate);
    bool better = s.total < best;
    if (better && s.total < uint32_t(n) << 19) {
      bestPair = candidate;
      bestChosen = s.chosen;
      break;
    }
    best = better ? s.total : best;
    bestPair.e[0] = better ? candidate.e[0] : bestPair.e[0];
    bestPair.e[1] = better ? candidate.e[1] : bestPair.e[1];
    bestChosen = better ? s.chosen : bestChosen;
    for (unsigned k = 0; k < 3; ++k) sums[k] = better ? encoder.Sum(s, k) : sums[k];
    t -= better && t ? 1 : 0;
    unsigned channel = t / 2;
    if (channel == 3) break;
    candidate = bestPair;
    uint16_t& e = candidate.e[t % 2];
    uint32_t field = e & kMask[channel];
    field = sums[channel] <= 0 ? field - kStep[channel] : field + kStep[channel];
    e = uint16_t((e & ~kMask[channel]) | (field & kMask[channel]));
    encoder.Order(candidate);
    ++t;
  }
  endpoints[0] = bestPair.e[0];
  endpoints[1] = bestPair.e[1];
  *indices = encoder.Indices(bestChosen);
}

void EncodeColorBlock(const SearchForms& forms, uint16_t endpoints[2], uint32_t* indices,
                      const uint32_t pixels[16], uint32_t alphaThreshold) {
  CColorEncoder encoder(pixels, alphaThreshold, forms);
  if (!encoder.Count()) return EncodeTransparent(endpoints, indices, pixels);
  Climb(encoder, encoder.Initial(), endpoints, indices);
}

// Two blocks: each block's fit is one long chain of dependent steps, so both
// fits are made before either search, and the processor works on the two
// chains at once. Each block's result is the one EncodeColorBlock gives.
void EncodeColorBlockPair(const SearchForms& forms, uint16_t endpoints[2][2], uint32_t indices[2],
                          const uint32_t* const pixels[2], uint32_t alphaThreshold) {
  CColorEncoder first(pixels[0], alphaThreshold, forms), second(pixels[1], alphaThreshold, forms);
  if (!first.Count() || !second.Count()) {
    if (!first.Count())
      EncodeTransparent(endpoints[0], &indices[0], pixels[0]);
    else
      Climb(first, first.Initial(), endpoints[0], &indices[0]);
    if (!second.Count())
      EncodeTransparent(endpoints[1], &indices[1], pixels[1]);
    else
      Climb(second, second.Initial(), endpoints[1], &indices[1]);
    return;
  }
  const Candidate a = first.Initial(), b = second.Initial();
  Climb(first, a, endpoints[0], &indices[0]);
  Climb(second, b, endpoints[1], &indices[1]);
}

// --- alpha parts

void WriteAlphaPart(uint32_t words[2], uint32_t alpha0, uint32_t alpha1, uint64_t codes) {
  uint64_t v = alpha0 | alpha1 << 8 | codes << 16;
  words[0] = uint32_t(v);
  words[1] = uint32_t(v >> 32);
}

}  // namespace

void ImgDxtColorPalette(uint32_t palette[4], uint16_t color0, uint16_t color1, bool withAlpha) {
  uint32_t c[2][3];
  for (unsigned e = 0; e < 2; ++e) {
    uint32_t v = e ? color1 : color0;
    c[e][0] = EQ_UP(8, 5, v >> 11);
    c[e][1] = EQ_UP(8, 6, (v >> 5) & 63);
    c[e][2] = EQ_UP(8, 5, v & 31);
  }
  uint32_t opaque = withAlpha ? 255 : 0;
  uint32_t c2[3], c3[3];
  bool four = color0 > color1;
  for (unsigned k = 0; k < 3; ++k) {
    if (four) {
      c2[k] = (2 * c[0][k] + c[1][k] + 1) / 3;
      c3[k] = (c[0][k] + 2 * c[1][k] + 1) / 3;
    } else {
      c2[k] = c3[k] = (c[0][k] + c[1][k] + 1) / 2;
    }
  }
  palette[0] = Argb(opaque, c[0][0], c[0][1], c[0][2]);
  palette[1] = Argb(opaque, c[1][0], c[1][1], c[1][2]);
  palette[2] = Argb(opaque, c2[0], c2[1], c2[2]);
  palette[3] = Argb(four ? opaque : 0, c3[0], c3[1], c3[2]);
}

void ImgDxtAlphaPalette(uint32_t palette[8], uint32_t a0, uint32_t a1) {
  palette[0] = a0;
  palette[1] = a1;
  if (a0 > a1) {
    for (uint32_t i = 1; i <= 6; ++i) palette[1 + i] = ((7 - i) * a0 + i * a1 + 3) / 7;
  } else {
    for (uint32_t i = 1; i <= 4; ++i) palette[1 + i] = ((5 - i) * a0 + i * a1 + 2) / 5;
    palette[6] = 0;
    palette[7] = 255;
  }
}

void ImgDxtEncodeColorBlock(uint16_t endpoints[2], uint32_t* indices, const uint32_t pixels[16],
                            uint32_t alphaThreshold) {
  EncodeColorBlock(BestForms(), endpoints, indices, pixels, alphaThreshold);
}

bool ImgDxtSearchAvailable(unsigned search) { return SearchAvailable(search); }

void ImgDxtEncodeColorBlockWith(unsigned search, uint16_t endpoints[2], uint32_t* indices,
                                const uint32_t pixels[16], uint32_t alphaThreshold) {
  ASSERT(SearchAvailable(search));
  EncodeColorBlock(Forms(search), endpoints, indices, pixels, alphaThreshold);
}

namespace {

// x / d for d in 1..255 and x below 2048 as (x * kReciprocal[d]) >> 20: the
// rounding error x * (m d - 2^20) stays below 2^20, and the check below
// confirms every case at compile time.
struct Reciprocals {
  uint32_t m[256];
};
constexpr Reciprocals MakeReciprocals() {
  Reciprocals r{};
  for (uint32_t d = 1; d < 256; ++d) r.m[d] = ((1u << 20) + d - 1) / d;
  return r;
}
constexpr Reciprocals kReciprocals = MakeReciprocals();
constexpr bool ReciprocalsHold() {
  for (uint32_t d = 1; d < 256; ++d)
    for (uint32_t x = 0; x < 2048; ++x)
      if ((x * kReciprocals.m[d]) >> 20 != x / d) return false;
  return true;
}
static_assert(ReciprocalsHold());

}  // namespace

uint32_t ImgDxtEncodeAlphaBlock(uint32_t words[2], const uint32_t pixels[16]) {
  static constexpr uint32_t kRemap8[8] = {1, 7, 6, 5, 4, 3, 2, 0};
  static constexpr uint32_t kRemap6[6] = {0, 2, 3, 4, 5, 1};
  uint32_t mn = 255, mx = 0, above0 = 255, below255 = 0;
  for (unsigned i = 0; i < 16; ++i) {
    uint32_t a = pixels[i] >> 24;
    mn = std::min(mn, a);
    mx = std::max(mx, a);
    if (a > 0) above0 = std::min(above0, a);
    if (a < 255) below255 = std::max(below255, a);
  }
  uint64_t codes = 0;
  if (above0 < below255 && 7 * (below255 - above0) >= 5 * (mx - mn)) {
    uint32_t range = mx - mn;
    const uint32_t reciprocal = kReciprocals.m[range];
    for (unsigned i = 0; i < 16; ++i) {
      uint32_t a = pixels[i] >> 24;
      uint32_t index = ((range / 14 + a - mn) * 7 * reciprocal) >> 20;  // at most 1911 / range
      ASSERT(index < arrsize(kRemap8));
      codes |= uint64_t(kRemap8[index]) << (3 * i);
    }
    WriteAlphaPart(words, mx, mn, codes);
  } else {
    uint32_t lo = std::min(above0, 254u);
    uint32_t hi = std::max(lo + 1, below255);
    const uint32_t reciprocal = kReciprocals.m[hi - lo];
    for (unsigned i = 0; i < 16; ++i) {
      uint32_t a = pixels[i] >> 24, code;
      if (a == 0) {
        code = 6;
      } else if (a == 255) {
        code = 7;
      } else {
        uint32_t index =
            (((hi - lo) / 10 + a - lo) * 5 * reciprocal) >> 20;  // at most 1395 / (hi - lo)
        ASSERT(index <= 5);
        code = kRemap6[index];
      }
      codes |= uint64_t(code) << (3 * i);
    }
    WriteAlphaPart(words, lo, hi, codes);
  }
  return words[0];
}

void ImgDxtDecodeAlphaBlock(uint32_t pixels[16], const void* alphaPart) {
  uint64_t v = LoadU64(static_cast<const uint8_t*>(alphaPart));
  uint32_t palette[8];
  ImgDxtAlphaPalette(palette, uint32_t(v & 0xff), uint32_t((v >> 8) & 0xff));
  uint64_t codes = v >> 16;
  for (unsigned i = 0; i < 16; ++i)
    pixels[i] = (pixels[i] & 0xffffff) | palette[(codes >> (3 * i)) & 7] << 24;
}

void ImgDxtEncodeExplicitAlpha(uint32_t words[2], const uint32_t pixels[16]) {
  uint64_t v = 0;
  for (unsigned i = 0; i < 16; ++i) v |= uint64_t(((pixels[i] >> 24) * 15 + 128) / 255) << (4 * i);
  words[0] = uint32_t(v);
  words[1] = uint32_t(v >> 32);
}

void ImgDxtDecodeExplicitAlpha(uint32_t pixels[16], const void* alphaPart) {
  uint64_t v = LoadU64(static_cast<const uint8_t*>(alphaPart));
  for (unsigned i = 0; i < 16; ++i)
    pixels[i] = (pixels[i] & 0xffffff) | g_alphaExpandTable[(v >> (4 * i)) & 15];
}

namespace {

// ImgDxtEncodeBlock up to the colour part: the alpha part and the pixels the
// colour encoder takes; returns the words written.
unsigned EncodeBeforeColor(uint32_t* words, uint32_t pixels[16], unsigned alphaEnc, unsigned mode) {
  if (mode == IMG_DXT_COLOR_SCALED)
    for (unsigned i = 0; i < 16; ++i) {
      uint32_t p = pixels[i];
      uint32_t m = std::max(Ch(p, 16), std::max(Ch(p, 8), Ch(p, 0)));
      pixels[i] = (p & 0xffffff) | m << 24;
    }
  unsigned count = 0;
  if (alphaEnc == IMG_DXT_ALPHA_EXPLICIT) {
    ImgDxtEncodeExplicitAlpha(words, pixels);
    count = 2;
  } else if (alphaEnc == IMG_DXT_ALPHA_INTERPOLATED) {
    ImgDxtEncodeAlphaBlock(words, pixels);
    count = 2;
  }
  if (mode == IMG_DXT_COLOR_NONE) return count;
  if (count && (mode == IMG_DXT_COLOR_PREMULTIPLIED || mode == IMG_DXT_COLOR_SCALED)) {
    uint8_t part[8];
    StoreU32(part, words[0]);
    StoreU32(part + 4, words[1]);
    if (alphaEnc == IMG_DXT_ALPHA_EXPLICIT)
      ImgDxtDecodeExplicitAlpha(pixels, part);
    else
      ImgDxtDecodeAlphaBlock(pixels, part);
  }
  if (mode == IMG_DXT_COLOR_PREMULTIPLIED) {
    for (unsigned i = 0; i < 16; ++i) {
      uint32_t p = pixels[i], a = p >> 24;
      pixels[i] = Argb(a, (Ch(p, 16) * a + 128) / 255, (Ch(p, 8) * a + 128) / 255,
                       (Ch(p, 0) * a + 128) / 255);
    }
  } else if (mode == IMG_DXT_COLOR_SCALED) {
    for (unsigned i = 0; i < 16; ++i) {
      uint32_t p = pixels[i], a = p >> 24;
      if (!a) {
        pixels[i] = 0;
        continue;
      }
      auto scale = [a](uint32_t c) { return std::min(255u, (c * 255 + a / 2) / a); };
      pixels[i] = Argb(a, scale(Ch(p, 16)), scale(Ch(p, 8)), scale(Ch(p, 0)));
    }
  }
  return count;
}

void StoreColor(uint32_t* words, const uint16_t endpoints[2], uint32_t indices) {
  words[0] = uint32_t(endpoints[0]) | uint32_t(endpoints[1]) << 16;
  words[1] = indices;
}

}  // namespace

void ImgDxtEncodeBlock(uint32_t* words, unsigned* wordCount, uint32_t pixels[16], unsigned alphaEnc,
                       unsigned mode) {
  const unsigned count = EncodeBeforeColor(words, pixels, alphaEnc, mode);
  if (mode == IMG_DXT_COLOR_NONE) {
    *wordCount = count;
    return;
  }
  uint16_t endpoints[2];
  uint32_t indices;
  ImgDxtEncodeColorBlock(endpoints, &indices, pixels, alphaEnc == IMG_DXT_ALPHA_ONE_BIT ? 128 : 0);
  StoreColor(words + count, endpoints, indices);
  *wordCount = count + 2;
}

void ImgDxtEncodeBlockPair(uint32_t* const words[2], unsigned* wordCount, uint32_t* const pixels[2],
                           unsigned alphaEnc, unsigned mode) {
  const unsigned count = EncodeBeforeColor(words[0], pixels[0], alphaEnc, mode);
  EncodeBeforeColor(words[1], pixels[1], alphaEnc, mode);
  *wordCount = count;
  if (mode == IMG_DXT_COLOR_NONE) return;
  uint16_t endpoints[2][2];
  uint32_t indices[2];
  const uint32_t* const colour[2] = {pixels[0], pixels[1]};
  EncodeColorBlockPair(BestForms(), endpoints, indices, colour,
                       alphaEnc == IMG_DXT_ALPHA_ONE_BIT ? 128 : 0);
  StoreColor(words[0] + count, endpoints[0], indices[0]);
  StoreColor(words[1] + count, endpoints[1], indices[1]);
  *wordCount = count + 2;
}

void ImgDxtDecodeBlock(uint32_t pixels[16], const void* block, unsigned alphaLayout,
                       unsigned mode) {
  const uint8_t* bytes = static_cast<const uint8_t*>(block);
  unsigned alphaEnc = alphaLayout;
  switch (alphaEnc) {
    case 1:
    case 2:
    case 3:
      break;
    default:
      ErrAssert("No valid case for switch variable 'alphaEnc'", __FILE__, __LINE__);
  }
  uint32_t palette[4] = {0, 0, 0, 0};
  uint32_t indices = 0;
  if (mode != IMG_DXT_COLOR_NONE) {
    const uint8_t* colour = bytes + (alphaLayout == 1 ? 0 : 8);
    ImgDxtColorPalette(palette, LoadU16(colour), LoadU16(colour + 2), alphaLayout == 1);
    indices = LoadU32(colour + 4);
  }
  for (unsigned i = 0; i < 16; ++i) pixels[i] = palette[(indices >> (2 * i)) & 3];
  if (alphaLayout == 2) ImgDxtDecodeExplicitAlpha(pixels, bytes);
  if (alphaLayout == 3) ImgDxtDecodeAlphaBlock(pixels, bytes);
  if (mode == IMG_DXT_COLOR_PREMULTIPLIED) {
    for (unsigned i = 0; i < 16; ++i) {
      uint32_t p = pixels[i], a = p >> 24;
      if (!a) continue;
      auto scale = [a](uint32_t c) { return std::min(255u, (c * 255 + a / 2) / a); };
      pixels[i] = Argb(a, scale(Ch(p, 16)), scale(Ch(p, 8)), scale(Ch(p, 0)));
    }
  } else if (mode == IMG_DXT_COLOR_SCALED) {
    for (unsigned i = 0; i < 16; ++i) {
      uint32_t p = pixels[i], a = p >> 24;
      pixels[i] = Argb(255, (Ch(p, 16) * a + 128) / 255, (Ch(p, 8) * a + 128) / 255,
                       (Ch(p, 0) * a + 128) / 255);
    }
  }
}

void ImgDxtEncodeSolidBlock(uint32_t words[2], uint32_t argb, bool threeColorAllowed) {
  // Per channel (red, green, blue): the representable values around c and
  // where c lies between them, in twelfths.
  static constexpr unsigned kBits[3] = {5, 6, 5}, kShift[3] = {11, 5, 0};
  uint32_t a = 0, b = 0;
  unsigned differing = 0, positions = 0;
  for (unsigned k = 0; k < 3; ++k) {
    uint32_t c = Ch(argb, 16 - 8 * k);
    uint32_t top = (1u << kBits[k]) - 1;
    uint32_t lo = kBits[k] == 5 ? (c - c / 32) >> 3 : (c - c / 64) >> 2;
    auto widen = [&](uint32_t v) { return kBits[k] == 5 ? EQ_UP(8, 5, v) : EQ_UP(8, 6, v); };
    // At the channel's top value the colour is exact (and lo + 1 does not exist).
    uint32_t w = lo == top ? 0 : (c - widen(lo)) * 12 / (widen(lo + 1) - widen(lo));
    uint32_t ca, cb;
    if (w <= 1) {
      ca = lo, cb = lo;
    } else if (w <= 5) {
      ca = lo, cb = lo + 1;
    } else if (w <= 9) {
      ca = lo + 1, cb = lo;
    } else {
      ca = lo + 1, cb = lo + 1;
    }
    a |= ca << kShift[k];
    b |= cb << kShift[k];
    if (ca != cb) {
      ++differing;
      positions += ca == lo ? w : 12 - w;
    }
  }
  uint32_t v = differing ? (positions + differing / 2) / differing : 0;
  if (threeColorAllowed && (v == 5 || v == 6 || !differing)) {
    if (a > b) std::swap(a, b);
    words[0] = a | b << 16;
    words[1] = 0xAAAAAAAA;
    return;
  }
  if (!differing) {
    if (b == 0xFFFF) {
      --a;
      v = 12;
    } else {
      ++b;
      v = 0;
    }
  }
  uint32_t fromFirst = v;
  if (a < b) {
    std::swap(a, b);
    fromFirst = 12 - v;
  }
  uint32_t index = fromFirst <= 1 ? 0 : fromFirst <= 5 ? 2 : fromFirst <= 9 ? 3 : 1;
  words[0] = a | b << 16;
  words[1] = index * 0x55555555u;
}

void ImgDxtEncodeSolidAlpha(uint32_t words[2], uint32_t alpha) {
  ASSERT(alpha <= 0xff);
  WriteAlphaPart(words, alpha, alpha, 0);
}
