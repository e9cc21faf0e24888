// The arithmetic of the matrix products and translations, inline, for the
// matrix helpers and for callers that compose several steps in registers
// before writing one stack entry (the skeleton pose): the same expressions
// in the same order, so either way gives the same bits.
#pragma once

#include <cstdint>

#include "engine/gr/grtransform.h"

// out = a * b over 3 x 4 matrices with the implied fourth row (0, 0, 0, 1).
// out may not alias either factor.
inline void GrMatrixProduct(float out[3][4], const float a[3][4], const float b[3][4]) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
    out[r][3] = a[r][0] * b[0][3] + a[r][1] * b[1][3] + a[r][2] * b[2][3] + a[r][3];
  }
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
