#include "engine/gr/img/imgrows.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KRZ_ROWS_AVX2 1
#else
#define KRZ_ROWS_AVX2 0
#endif

#include "base/rtl/assert.h"
#include "engine/gr/img/imgconvops.h"
#include "engine/gr/img/imgprec.h"

namespace {

using namespace imgconv;

// --- the per-pixel rules (the scalar form, and every vector form's tail)

// The blend table in closed form. Row k <= 7 is (v * k + 8) / 15, and x / 15
// for x <= 255 * 7 + 8 is (x * 4370) >> 16; row 15 - k is v minus row k.
constexpr uint32_t Div15(uint32_t x) { return (x * 4370) >> 16; }
// The opacity level (15 * A + 128) / 255, with x / 255 for x <= 3953 as
// (x * 4113) >> 20 (and, in 16-bit lanes, as ((15 A + 129) * 257) >> 16).
constexpr uint32_t FastAlphaLevel(uint32_t alpha) { return ((15 * alpha + 128) * 4113) >> 20; }
constexpr bool ClosedFormsHold() {
  for (uint32_t x = 0; x <= 255 * 7 + 8; ++x)
    if (Div15(x) != x / 15) return false;
  for (uint32_t alpha = 0; alpha < 256; ++alpha)
    if (FastAlphaLevel(alpha) != ImgAlphaLevel(alpha) ||
        ((15 * alpha + 129) * 257) >> 16 != ImgAlphaLevel(alpha))
      return false;
  return true;
}
static_assert(ClosedFormsHold());

// T[a][s] + T[15 - a][d], with k = min(a, 15 - a) and high = all ones when a >= 8.
uint32_t BlendChannel8888(uint32_t high, uint32_t k, uint32_t s, uint32_t d) {
  uint32_t ts = Div15(s * k + 8), td = Div15(d * k + 8);
  return ((ts + d - td) & ~high) | ((s - ts + td) & high);
}
uint32_t BlendPixel(uint32_t d, uint32_t s) {
  uint32_t as = s >> 24, ad = d >> 24;
  uint32_t a = FastAlphaLevel(as);
  uint32_t high = 0u - (a >> 3);
  uint32_t k = a ^ (high & 15);
  return std::max(as, ad) << 24 |
         BlendChannel8888(high, k, (s >> 16) & 0xff, (d >> 16) & 0xff) << 16 |
         BlendChannel8888(high, k, (s >> 8) & 0xff, (d >> 8) & 0xff) << 8 |
         BlendChannel8888(high, k, s & 0xff, d & 0xff);
}

const ToRgb565 kTo565(nullptr, nullptr, nullptr);
const FromRgb565 kFrom565(nullptr, nullptr, nullptr);

// Pixels x..n-1 by the per-pixel rules.
void To565Tail(uint8_t* d, const uint8_t* s, size_t x, size_t n) {
  for (; x < n; ++x) Store<2>(d + 2 * x, kTo565(Load<4>(s + 4 * x)));
}
void From565Tail(uint8_t* d, const uint8_t* s, size_t x, size_t n) {
  for (; x < n; ++x) Store<4>(d + 4 * x, kFrom565(Load<2>(s + 2 * x)));
}
void BlendTail(uint8_t* d, const uint8_t* s, size_t x, size_t n) {
  for (; x < n; ++x) Store<4>(d + 4 * x, BlendPixel(Load<4>(d + 4 * x), Load<4>(s + 4 * x)));
}

// --- SSE2: four pixels per 32-bit vector, two per 16-bit-lane vector

#if defined(__SSE2__)
__m128i LoadU(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void StoreU(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// ToRgb565 on four pixels: each byte lane a - a / 32 + 4 (green a - a / 64 + 2).
__m128i To565Sse2(__m128i w) {
  __m128i t = _mm_and_si128(w, _mm_set1_epi32(0xffffff));
  t = _mm_sub_epi32(t, _mm_and_si128(_mm_srli_epi32(w, 5), _mm_set1_epi32(0x070007)));
  t = _mm_sub_epi32(t, _mm_and_si128(_mm_srli_epi32(w, 6), _mm_set1_epi32(0x000300)));
  t = _mm_add_epi32(t, _mm_set1_epi32(0x040204));
  __m128i r = _mm_and_si128(_mm_srli_epi32(t, 8), _mm_set1_epi32(0xF800));
  __m128i g = _mm_and_si128(_mm_srli_epi32(t, 5), _mm_set1_epi32(0x07E0));
  __m128i b = _mm_and_si128(_mm_srli_epi32(t, 3), _mm_set1_epi32(0x001F));
  __m128i v = _mm_or_si128(_mm_or_si128(r, g), b);
  // Sign-extended so that the signed pack keeps all 16 bits.
  return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
}
void To565RowSse2(uint8_t* d, const uint8_t* s, size_t n) {
  size_t x = 0;
  for (; x + 8 <= n; x += 8)
    StoreU(d + 2 * x,
           _mm_packs_epi32(To565Sse2(LoadU(s + 4 * x)), To565Sse2(LoadU(s + 4 * x + 16))));
  To565Tail(d, s, x, n);
}

// FromRgb565 on four pixels in 32-bit lanes.
__m128i From565Sse2(__m128i v) {
  __m128i r = _mm_srli_epi32(v, 11);
  __m128i g = _mm_and_si128(_mm_srli_epi32(v, 5), _mm_set1_epi32(63));
  __m128i b = _mm_and_si128(v, _mm_set1_epi32(31));
  r = _mm_or_si128(_mm_slli_epi32(r, 3), _mm_srli_epi32(r, 2));
  g = _mm_or_si128(_mm_slli_epi32(g, 2), _mm_srli_epi32(g, 4));
  b = _mm_or_si128(_mm_slli_epi32(b, 3), _mm_srli_epi32(b, 2));
  __m128i argb = _mm_or_si128(_mm_slli_epi32(r, 16), _mm_slli_epi32(g, 8));
  return _mm_or_si128(_mm_or_si128(argb, b), _mm_set1_epi32(int(0xff000000u)));
}
void From565RowSse2(uint8_t* d, const uint8_t* s, size_t n) {
  size_t x = 0;
  for (; x + 8 <= n; x += 8) {
    __m128i v = LoadU(s + 2 * x);
    StoreU(d + 4 * x, From565Sse2(_mm_unpacklo_epi16(v, _mm_setzero_si128())));
    StoreU(d + 4 * x + 16, From565Sse2(_mm_unpackhi_epi16(v, _mm_setzero_si128())));
  }
  From565Tail(d, s, x, n);
}

// Two pixels, one channel per 16-bit lane (B, G, R, A, B, G, R, A).
__m128i Blend2Sse2(__m128i d, __m128i s) {
  // Each pixel's source alpha in all four of its lanes.
  __m128i as = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xff), 0xff);
  __m128i level = _mm_add_epi16(_mm_mullo_epi16(as, _mm_set1_epi16(15)), _mm_set1_epi16(128));
  level = _mm_srli_epi16(_mm_mulhi_epu16(level, _mm_set1_epi16(4113)), 4);
  __m128i high = _mm_cmpgt_epi16(level, _mm_set1_epi16(7));
  __m128i k = _mm_xor_si128(level, _mm_and_si128(high, _mm_set1_epi16(15)));
  __m128i eight = _mm_set1_epi16(8), div15 = _mm_set1_epi16(4370);
  __m128i ts = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(s, k), eight), div15);
  __m128i td = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(d, k), eight), div15);
  // Level <= 7: d + (ts - td); level >= 8: s - (ts - td).
  __m128i diff = _mm_sub_epi16(ts, td);
  __m128i base = _mm_or_si128(_mm_andnot_si128(high, d), _mm_and_si128(high, s));
  __m128i colour = _mm_add_epi16(base, _mm_sub_epi16(_mm_xor_si128(diff, high), high));
  // The alpha lanes take the larger alpha.
  __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  return _mm_or_si128(_mm_andnot_si128(alphaLanes, colour),
                      _mm_and_si128(alphaLanes, _mm_max_epi16(s, d)));
}
void BlendRowSse2(uint8_t* d, const uint8_t* s, size_t n) {
  size_t x = 0;
  for (; x + 4 <= n; x += 4) {
    __m128i sv = LoadU(s + 4 * x), dv = LoadU(d + 4 * x), zero = _mm_setzero_si128();
    __m128i lo = Blend2Sse2(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero));
    __m128i hi = Blend2Sse2(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(sv, zero));
    StoreU(d + 4 * x, _mm_packus_epi16(lo, hi));
  }
  BlendTail(d, s, x, n);
}
#endif

// --- AVX2: the same arithmetic on twice the lanes

#if KRZ_ROWS_AVX2
#define AVX2 __attribute__((target("avx2")))
AVX2 inline __m256i LoadU8(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
AVX2 inline void StoreU8(uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

AVX2 inline __m256i To565Avx2(__m256i w) {
  __m256i t = _mm256_and_si256(w, _mm256_set1_epi32(0xffffff));
  t = _mm256_sub_epi32(t, _mm256_and_si256(_mm256_srli_epi32(w, 5), _mm256_set1_epi32(0x070007)));
  t = _mm256_sub_epi32(t, _mm256_and_si256(_mm256_srli_epi32(w, 6), _mm256_set1_epi32(0x000300)));
  t = _mm256_add_epi32(t, _mm256_set1_epi32(0x040204));
  __m256i r = _mm256_and_si256(_mm256_srli_epi32(t, 8), _mm256_set1_epi32(0xF800));
  __m256i g = _mm256_and_si256(_mm256_srli_epi32(t, 5), _mm256_set1_epi32(0x07E0));
  __m256i b = _mm256_and_si256(_mm256_srli_epi32(t, 3), _mm256_set1_epi32(0x001F));
  return _mm256_or_si256(_mm256_or_si256(r, g), b);
}
AVX2 void To565RowAvx2(uint8_t* d, const uint8_t* s, size_t n) {
  size_t x = 0;
  for (; x + 16 <= n; x += 16) {
    // The unsigned pack works per 128-bit half; the permute restores pixel order.
    __m256i packed =
        _mm256_packus_epi32(To565Avx2(LoadU8(s + 4 * x)), To565Avx2(LoadU8(s + 4 * x + 32)));
    StoreU8(d + 2 * x, _mm256_permute4x64_epi64(packed, 0xD8));
  }
  To565Tail(d, s, x, n);
}

AVX2 inline __m256i From565Avx2(__m128i v16) {
  __m256i v = _mm256_cvtepu16_epi32(v16);
  __m256i r = _mm256_srli_epi32(v, 11);
  __m256i g = _mm256_and_si256(_mm256_srli_epi32(v, 5), _mm256_set1_epi32(63));
  __m256i b = _mm256_and_si256(v, _mm256_set1_epi32(31));
  r = _mm256_or_si256(_mm256_slli_epi32(r, 3), _mm256_srli_epi32(r, 2));
  g = _mm256_or_si256(_mm256_slli_epi32(g, 2), _mm256_srli_epi32(g, 4));
  b = _mm256_or_si256(_mm256_slli_epi32(b, 3), _mm256_srli_epi32(b, 2));
  __m256i argb = _mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_slli_epi32(g, 8));
  return _mm256_or_si256(_mm256_or_si256(argb, b), _mm256_set1_epi32(int(0xff000000u)));
}
AVX2 void From565RowAvx2(uint8_t* d, const uint8_t* s, size_t n) {
  size_t x = 0;
  for (; x + 16 <= n; x += 16) {
    StoreU8(d + 4 * x, From565Avx2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * x))));
    StoreU8(d + 4 * x + 32,
            From565Avx2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * x + 16))));
  }
  From565Tail(d, s, x, n);
}

// One channel of each pixel per 16-bit lane, given k and high per lane
// (Blend2Sse2's arithmetic, the selection by a blend).
AVX2 inline __m256i BlendLanesAvx2(__m256i s, __m256i d, __m256i k, __m256i high) {
  __m256i eight = _mm256_set1_epi16(8), div15 = _mm256_set1_epi16(4370);
  __m256i ts = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(s, k), eight), div15);
  __m256i td = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(d, k), eight), div15);
  __m256i diff = _mm256_sub_epi16(ts, td);
  return _mm256_blendv_epi8(_mm256_add_epi16(d, diff), _mm256_sub_epi16(s, diff), high);
}
// Eight pixels without unpacking: the even bytes (blue, red) and the odd
// bytes (green, alpha) each fill 16-bit lanes, and every pixel's level sits
// in both lanes of its 32-bit word. The level is (15 a + 128) / 255 as
// ((15 a + 129) * 257) >> 16, exact for every alpha (checked above).
AVX2 void BlendRowAvx2(uint8_t* d, const uint8_t* s, size_t n) {
  const __m256i alphaBytes =
      _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3, -1, 3, -1, 7,
                       -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
  const __m256i lowBytes = _mm256_set1_epi16(0xff);
  size_t x = 0;
  for (; x + 8 <= n; x += 8) {
    __m256i sv = LoadU8(s + 4 * x), dv = LoadU8(d + 4 * x);
    __m256i as = _mm256_shuffle_epi8(sv, alphaBytes);
    __m256i level =
        _mm256_add_epi16(_mm256_mullo_epi16(as, _mm256_set1_epi16(15)), _mm256_set1_epi16(129));
    level = _mm256_mulhi_epu16(level, _mm256_set1_epi16(257));
    __m256i high = _mm256_cmpgt_epi16(level, _mm256_set1_epi16(7));
    __m256i k = _mm256_xor_si256(level, _mm256_and_si256(high, _mm256_set1_epi16(15)));
    __m256i es = _mm256_and_si256(sv, lowBytes), os = _mm256_srli_epi16(sv, 8);
    __m256i ed = _mm256_and_si256(dv, lowBytes), od = _mm256_srli_epi16(dv, 8);
    __m256i even = BlendLanesAvx2(es, ed, k, high);
    // The alpha lanes take the larger alpha.
    __m256i odd =
        _mm256_blend_epi16(BlendLanesAvx2(os, od, k, high), _mm256_max_epi16(os, od), 0xAA);
    StoreU8(d + 4 * x, _mm256_or_si256(even, _mm256_slli_epi16(odd, 8)));
  }
  BlendTail(d, s, x, n);
}
#undef AVX2

#endif

}  // namespace

bool ImgCpuHasAvx2() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool s_has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
  }();
  return s_has;
#else
  return false;
#endif
}

bool ImgRowsAvailable(unsigned form) {
  switch (form) {
    case IMG_ROWS_SCALAR:
      return true;
#if defined(__SSE2__)
    case IMG_ROWS_SSE2:
      return true;
#endif
#if KRZ_ROWS_AVX2
    case IMG_ROWS_AVX2:
      return ImgCpuHasAvx2();
#endif
    default:
      return false;
  }
}

unsigned ImgRowsBest() {
  static const unsigned s_best = [] {
    for (unsigned form : {IMG_ROWS_AVX2, IMG_ROWS_SSE2})
      if (ImgRowsAvailable(form)) return form;
    return unsigned(IMG_ROWS_SCALAR);
  }();
  return s_best;
}

namespace {

// The forms of one row loop, by form number (null where not built).
using RowFn = void (*)(uint8_t*, const uint8_t*, size_t);
struct RowForms {
  RowFn form[3];
};
void RunRow(const RowForms& forms, unsigned form, uint8_t* dest, const uint8_t* source, size_t n) {
  ASSERT(ImgRowsAvailable(form) && form < 3 && forms.form[form]);
  forms.form[form](dest, source, n);
}
#if KRZ_ROWS_AVX2
#define KRZ_ROWS_FORM_AVX2(fn) fn
#else
#define KRZ_ROWS_FORM_AVX2(fn) nullptr
#endif
#if defined(__SSE2__)
#define KRZ_ROWS_FORM_SSE2(fn) fn
#else
#define KRZ_ROWS_FORM_SSE2(fn) nullptr
#endif
void To565Row(uint8_t* d, const uint8_t* s, size_t n) { To565Tail(d, s, 0, n); }
void From565Row(uint8_t* d, const uint8_t* s, size_t n) { From565Tail(d, s, 0, n); }
void BlendRow(uint8_t* d, const uint8_t* s, size_t n) { BlendTail(d, s, 0, n); }
constexpr RowForms kTo565Rows = {
    {To565Row, KRZ_ROWS_FORM_SSE2(To565RowSse2), KRZ_ROWS_FORM_AVX2(To565RowAvx2)}};
constexpr RowForms kFrom565Rows = {
    {From565Row, KRZ_ROWS_FORM_SSE2(From565RowSse2), KRZ_ROWS_FORM_AVX2(From565RowAvx2)}};
constexpr RowForms kBlendRows = {
    {BlendRow, KRZ_ROWS_FORM_SSE2(BlendRowSse2), KRZ_ROWS_FORM_AVX2(BlendRowAvx2)}};

}  // namespace

void ImgRowsTo565(unsigned form, uint8_t* dest, const uint8_t* source, size_t n) {
  RunRow(kTo565Rows, form, dest, source, n);
}
void ImgRowsFrom565(unsigned form, uint8_t* dest, const uint8_t* source, size_t n) {
  RunRow(kFrom565Rows, form, dest, source, n);
}
void ImgRowsBlendArgb8888(unsigned form, uint8_t* dest, const uint8_t* source, size_t n) {
  RunRow(kBlendRows, form, dest, source, n);
}
