// The key search and the vector and quaternion track helpers of mdltracks.h,
// inline, for the pose's inner loop (the exported helpers are these same
// functions, so both give the same bits).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/model/mdltracks.h"

inline int32_t MdlTrackTimeAt(const uint32_t* times, uint32_t k) { return int32_t(times[k]); }

// The key lo with t[lo] <= t < t[lo + 1], for t[0] <= t < t[count - 1]
// (count >= 2): the invariant t[lo] <= t < t[hi] holds whatever the order of
// the keys in between. The halving takes the same probes as a loop that ends
// when hi = lo + 1, but runs as many rounds as the widest bracket needs
// (n, the bracket's largest width, halves rounding up): the loop's end then
// depends on count alone, not on where t falls, and once hi = lo + 1 a round
// changes nothing (mid = lo, and t < t[lo] is false). The choice of half is
// a conditional move.
inline uint32_t MdlTrackBisect(const uint32_t* times, uint32_t count, int32_t t) {
  uint32_t lo = 0, hi = count - 1;
  for (uint32_t n = count - 1; n >= 2; n = (n + 1) / 2) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const bool below = t < MdlTrackTimeAt(times, mid);
    hi = below ? mid : hi;
    lo = below ? lo : mid;
  }
  return lo;
}

inline MdlKeyPosition MdlKeySearchInline(const uint32_t* times, uint32_t count, int32_t t) {
  if (count < 2 || t <= MdlTrackTimeAt(times, 0)) return {0, 0.0f};
  if (t >= MdlTrackTimeAt(times, count - 1)) return {count - 2, 1.0f};
  const uint32_t lo = MdlTrackBisect(times, count, t);
  const int64_t num = int64_t(t) - MdlTrackTimeAt(times, lo);
  const int64_t den = int64_t(MdlTrackTimeAt(times, lo + 1)) - MdlTrackTimeAt(times, lo);
  return {lo, float(num) / float(den)};
}

// The vector track's value at the key position k (found over its own times).
inline void MdlTrackVectorAt(const float* values, uint32_t count, uint32_t width, MdlKeyPosition k, float* out) {
  if (!count) return;
  if (count == 1) {
    for (uint32_t c = 0; c < width; ++c) out[c] = values[c];
    return;
  }
  const float* a = values + size_t(k.lo) * width;
  const float* b = a + width;
  for (uint32_t c = 0; c < width; ++c) out[c] = a[c] + k.f * (b[c] - a[c]);
}

inline void MdlTrackVectorInline(const uint32_t* times, const float* values, uint32_t count, uint32_t width,
                                 int32_t t, float* out) {
  if (count < 2) return MdlTrackVectorAt(values, count, width, {0, 0.0f}, out);
  MdlTrackVectorAt(values, count, width, MdlKeySearchInline(times, count, t), out);
}

#if defined(__SSE2__)
// The sum of the four lanes in the order ((x + y) + z) + w, in lane 0.
inline __m128 MdlSum4(__m128 v) {
  __m128 s = _mm_add_ss(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
  s = _mm_add_ss(s, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2)));
  return _mm_add_ss(s, _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
}

// The scale of the nlerp for each lane's |r|^2 k: outside [0.9, 1.1] the
// exact 1 / sqrt(k), inside two Newton steps from 1. Both are computed and
// one chosen by mask: which one a pair needs is as good as random, and a
// mispredicted branch costs more than the square root.
inline __m128 MdlNlerpScale(__m128 k) {
  const __m128 exact = _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(k));
  const __m128 h = _mm_sub_ps(_mm_set1_ps(3.0f), k);
  const __m128 newton =
      _mm_mul_ps(_mm_mul_ps(h, _mm_sub_ps(_mm_set1_ps(12.0f), _mm_mul_ps(k, _mm_mul_ps(h, h)))), _mm_set1_ps(0.0625f));
  const __m128 far = _mm_or_ps(_mm_cmpgt_ps(k, _mm_set1_ps(1.1f)), _mm_cmplt_ps(k, _mm_set1_ps(0.9f)));
  return _mm_or_ps(_mm_and_ps(far, exact), _mm_andnot_ps(far, newton));
}

// For each lane's dot and factor f: f with the sign flipped where dot < 0
// (the second operand's sign follows the shortest arc).
inline __m128 MdlNlerpSign(__m128 dot, __m128 f) {
  return _mm_xor_ps(f, _mm_and_ps(_mm_cmplt_ps(dot, _mm_setzero_ps()), _mm_set1_ps(-0.0f)));
}

// nlerp(a, b, f) on quaternions in registers; f in lane 0.
inline __m128 MdlNlerpSse(__m128 a, __m128 b, __m128 f) {
  const __m128 s = MdlNlerpSign(MdlSum4(_mm_mul_ps(a, b)), f);
  const __m128 g = _mm_sub_ss(_mm_set_ss(1.0f), f);
  const __m128 r = _mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(g, g, 0), a), _mm_mul_ps(_mm_shuffle_ps(s, s, 0), b));
  const __m128 scale = MdlNlerpScale(MdlSum4(_mm_mul_ps(r, r)));
  return _mm_mul_ps(r, _mm_shuffle_ps(scale, scale, 0));
}

// The sums of the four lanes of x and of y, in the order ((x + y) + z) + w,
// in lanes 0 and 1.
inline __m128 MdlSum4Pair(__m128 x, __m128 y) {
  const __m128 lo = _mm_unpacklo_ps(x, y), hi = _mm_unpackhi_ps(x, y);
  const __m128 s = _mm_add_ps(_mm_add_ps(lo, _mm_movehl_ps(lo, lo)), hi);
  return _mm_add_ps(s, _mm_movehl_ps(hi, hi));
}

// Two nlerps at once, nlerp(a1, b1, f1) and nlerp(a2, b2, f2) with f1 and f2
// in lanes 0 and 1: each lane takes the single nlerp's operations in the
// same order (the same bits), the square root and the division made once
// for both.
inline void MdlNlerpPairSse(__m128 a1, __m128 b1, __m128 a2, __m128 b2, __m128 f, __m128* out1, __m128* out2) {
  const __m128 s = MdlNlerpSign(MdlSum4Pair(_mm_mul_ps(a1, b1), _mm_mul_ps(a2, b2)), f);
  const __m128 g = _mm_sub_ps(_mm_set1_ps(1.0f), f);
  const __m128 r1 =
      _mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(g, g, 0x00), a1), _mm_mul_ps(_mm_shuffle_ps(s, s, 0x00), b1));
  const __m128 r2 =
      _mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(g, g, 0x55), a2), _mm_mul_ps(_mm_shuffle_ps(s, s, 0x55), b2));
  const __m128 scale = MdlNlerpScale(MdlSum4Pair(_mm_mul_ps(r1, r1), _mm_mul_ps(r2, r2)));
  *out1 = _mm_mul_ps(r1, _mm_shuffle_ps(scale, scale, 0x00));
  *out2 = _mm_mul_ps(r2, _mm_shuffle_ps(scale, scale, 0x55));
}
#endif

inline void MdlNlerpInline(const float a[4], const float b[4], float f, float out[4]) {
#if defined(__SSE2__)
  // The same operations as the scalar form below, lane by lane and in the
  // same order (so the same bits), with no branch: the sign choice and the
  // choice of scale are masks, and the square root is the instruction itself
  // (a library call would be made for errno).
  _mm_storeu_ps(out, MdlNlerpSse(_mm_loadu_ps(a), _mm_loadu_ps(b), _mm_set_ss(f)));
#else
  const float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  const float s = dot < 0 ? -f : f;
  const float g = 1.0f - f;
  float r[4];
  for (int c = 0; c < 4; ++c) r[c] = g * a[c] + s * b[c];
  const float k = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3];
  // Outside [0.9, 1.1] the exact scale, inside two Newton steps. Both are
  // computed and one chosen by mask: which one a pair needs is as good as
  // random, and a mispredicted branch costs more than the square root.
  const float exact = 1.0f / std::sqrt(k);
  const float h = 3.0f - k;
  const float newton = h * (12.0f - k * (h * h)) * 0.0625f;
  const uint32_t mask = 0u - uint32_t((k > 1.1f) | (k < 0.9f));
  uint32_t exactBits, newtonBits;
  std::memcpy(&exactBits, &exact, 4);
  std::memcpy(&newtonBits, &newton, 4);
  const uint32_t bits = (exactBits & mask) | (newtonBits & ~mask);
  float scale;
  std::memcpy(&scale, &bits, 4);
  for (int c = 0; c < 4; ++c) out[c] = r[c] * scale;
#endif
}

// The quaternion track's value at the key position k (found over its own times).
inline void MdlTrackQuaternionAt(const float* values, uint32_t count, MdlKeyPosition k, float out[4]) {
  if (!count) return;
  if (count == 1) {
    std::memcpy(out, values, 4 * sizeof(float));
    return;
  }
  MdlNlerpInline(values + size_t(k.lo) * 4, values + size_t(k.lo) * 4 + 4, k.f, out);
}

inline void MdlTrackQuaternionInline(const uint32_t* times, const float* values, uint32_t count, int32_t t,
                                     float out[4]) {
  if (count < 2) return MdlTrackQuaternionAt(values, count, {0, 0.0f}, out);
  MdlTrackQuaternionAt(values, count, MdlKeySearchInline(times, count, t), out);
}
