// The key search and the vector and quaternion track helpers of mdltracks.h,
// inline, for the pose's inner loop (the exported helpers are these same
// functions, so both give the same bits).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/model/mdltracks.h"

inline int32_t MdlTrackTimeAt(const uint32_t* times, uint32_t k) { return int32_t(times[k]); }

// The key lo with t[lo] <= t < t[lo + 1], for t[0] <= t < t[count - 1]
// (count >= 2): the invariant t[lo] <= t < t[hi] holds whatever the order of
// the keys in between.
inline uint32_t MdlTrackBisect(const uint32_t* times, uint32_t count, int32_t t) {
  uint32_t lo = 0, hi = count - 1;
  while (hi - lo >= 2) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (t < MdlTrackTimeAt(times, mid))
      hi = mid;
    else
      lo = mid;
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

inline void MdlNlerpInline(const float a[4], const float b[4], float f, float out[4]) {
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
