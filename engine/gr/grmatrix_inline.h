// The arithmetic of the matrix products and translations, inline, for the
// matrix helpers and for callers that compose several steps in registers
// before writing one stack entry (the skeleton pose): the same expressions
// in the same order, so either way gives the same bits.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "engine/gr/grtransform.h"

// out = a * b over 3 x 4 matrices with the implied fourth row (0, 0, 0, 1):
// out[r][c] = a[r][0] b[0][c] + a[r][1] b[1][c] + a[r][2] b[2][c], plus a[r][3]
// in column 3, summed left to right. out may not alias either factor. With
// SSE a whole row at a time, lane by lane the same operations in the same
// order; columns 0 to 2 add -0, which leaves every value as it is (-0 too).
#if defined(__SSE2__)
// One row of the product, row a of the first factor times b's rows, left in
// a register.
inline __m128 GrMatrixProductRow(const float a[4], __m128 b0, __m128 b1, __m128 b2) {
  __m128 sum = _mm_mul_ps(_mm_set1_ps(a[0]), b0);
  sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(a[1]), b1));
  sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(a[2]), b2));
  return _mm_add_ps(sum, _mm_setr_ps(-0.0f, -0.0f, -0.0f, a[3]));
}

// The product with b's rows given in registers (rows built from values just
// computed need not go through memory).
inline void GrMatrixProductRows(float out[3][4], const float a[3][4], __m128 b0, __m128 b1, __m128 b2) {
  for (int r = 0; r < 3; ++r) _mm_storeu_ps(out[r], GrMatrixProductRow(a[r], b0, b1, b2));
}
#endif

inline void GrMatrixProduct(float out[3][4], const float a[3][4], const float b[3][4]) {
#if defined(__SSE2__)
  GrMatrixProductRows(out, a, _mm_loadu_ps(b[0]), _mm_loadu_ps(b[1]), _mm_loadu_ps(b[2]));
#else
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
    out[r][3] = a[r][0] * b[0][3] + a[r][1] * b[1][3] + a[r][2] * b[2][3] + a[r][3];
  }
#endif
}

// m = m * T(v) in place (the flags kept).
inline void GrMatrixTranslateInPlace(GrMatrix* m, const Vec3& v) {
  for (int r = 0; r < 3; ++r) m->m[r][3] = m->m[r][0] * v.x + m->m[r][1] * v.y + m->m[r][2] * v.z + m->m[r][3];
}

// The flags a scale by the factors adds: uniform when the factors differ by
// little.
inline uint32_t GrMatrixScaleFlags(const Vec3& scale) {
  const float dxy = scale.x - scale.y;
  const float dyz = scale.y - scale.z;
  return dxy * dxy + dyz * dyz < 0.0001f ? GR_MATRIX_SCALE : GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
}
