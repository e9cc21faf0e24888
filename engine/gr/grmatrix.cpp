// Matrix helpers on GrMatrix: products, inverses, normalisation, building and
// classifying, inverse mappings and the 4 x 4 forms for the driver.
#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/math.h"
#include "engine/gr/grmatrix_inline.h"
#include "engine/gr/grtransform.h"

namespace {

inline void Product(float out[3][4], const float a[3][4], const float b[3][4]) { GrMatrixProduct(out, a, b); }

inline void RowsToArray(float out[3][4], const float r0[4], const float r1[4],
                        const float r2[4]) {
  for (int c = 0; c < 4; ++c) {
    out[0][c] = r0[c];
    out[1][c] = r1[c];
    out[2][c] = r2[c];
  }
}

inline float RowLengthSq(const float row[4]) {
  return row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
}

// The rotation and scale flags of a matrix from its off-diagonal test and its
// squared row lengths.
uint32_t Classify(bool rotation, const float* lengthsSq, int rows) {
  uint32_t flags = rotation ? uint32_t(GR_MATRIX_ROTATION) : 0u;
  bool scaled = false;
  // The tolerance applies to squared lengths: a row of length 1.004 (squared 1.008) still counts
  // as unscaled, one of 1.01 (squared 1.0201) does not.
  for (int r = 0; r < rows; ++r)
    if (std::fabs(lengthsSq[r] - 1.0f) > 0.01f) scaled = true;
  if (scaled) {
    flags |= GR_MATRIX_SCALE;
    // Rows are compared with the first one only, and only once a scale was found, so the
    // non-uniform flag does not appear without the scale flag.
    for (int r = 1; r < rows; ++r)
      if (std::fabs(lengthsSq[0] - lengthsSq[r]) > 0.01f) flags |= GR_MATRIX_NON_UNIFORM_SCALE;
  }
  return flags;
}

// normalise(v) with the exact square root.
inline Vec3 NormalizeExact(const Vec3& v) {
  float length = std::sqrt(MathVec3Dot(v, v));
  return {v.x / length, v.y / length, v.z / length};
}

}  // namespace

void GrMatrixIdentity(GrMatrix* m) {
  *m = {};
  m->m[0][0] = m->m[1][1] = m->m[2][2] = 1;
}

void GrMatrixMultiply(GrMatrix* dest, const GrMatrix& a, const GrMatrix& b) {
  // The product may not write over its own factors, so it goes to a local first; dest may then be
  // a or b.
  GrMatrix result;
  Product(result.m, a.m, b.m);
  // Flags only accumulate: a rotation times its inverse still carries the rotation flag, although
  // the result is the identity.
  result.flags = a.flags | b.flags;
  *dest = result;
}

void GrMatrixMultiplyRows(GrMatrix* dest, const GrMatrix& m, const float r0[4],
                          const float r1[4], const float r2[4], uint32_t flags) {
  float rows[3][4];
  RowsToArray(rows, r0, r1, r2);
  GrMatrix result;
  // The rows are the right-hand factor, so they act on a point before m does;
  // GrMatrixPreMultiplyRows is the opposite order.
  Product(result.m, m.m, rows);
  result.flags = m.flags | flags;
  *dest = result;
}

void GrMatrixPreMultiplyRows(GrMatrix* dest, const float r0[4], const float r1[4],
                             const float r2[4], uint32_t flags, const GrMatrix& m) {
  float rows[3][4];
  RowsToArray(rows, r0, r1, r2);
  GrMatrix result;
  Product(result.m, rows, m.m);
  result.flags = m.flags | flags;
  *dest = result;
}

void GrMatrixTranslate(GrMatrix* dest, const GrMatrix& m, const Vec3& v) {
  GrMatrix result = m;
  // The offset passes through m's rotation and scale: with a scale of 2, moving by 1 shifts the
  // last column by 2. GrMatrixAddTranslation adds v unscaled instead.
  GrMatrixTranslateInPlace(&result, v);
  *dest = result;
}

void GrMatrixAddTranslation(GrMatrix* dest, const Vec3& v, const GrMatrix& m) {
  GrMatrix result = m;
  result.m[0][3] = m.m[0][3] + v.x;
  result.m[1][3] = m.m[1][3] + v.y;
  result.m[2][3] = m.m[2][3] + v.z;
  *dest = result;
}

// General inverse by cofactors: the 3 x 3 part is the transposed cofactor matrix over the
// determinant, and the translation is the old one sent through that inverse and negated. The flags
// stay as they were. A singular matrix gives all zeros rather than an error.
void GrMatrixInverse(GrMatrix* matrix) {
  const float(*m)[4] = matrix->m;
  float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  GrMatrix result;
  result.flags = matrix->flags;
  // A mirrored matrix (negative determinant) is as invertible as any other;
  // only a (nearly) singular one has no inverse.
  if (!(std::fabs(det) > 1e-8f)) {
    for (auto& row : result.m)
      for (float& value : row) value = 0;
    *matrix = result;
    return;
  }
  float inv = 1.0f / det;
  float (*o)[4] = result.m;
  o[0][0] = c00 * inv;
  o[1][0] = c01 * inv;
  o[2][0] = c02 * inv;
  o[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv;
  o[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
  o[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv;
  o[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
  o[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv;
  o[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
  for (int r = 0; r < 3; ++r)
    o[r][3] = -(o[r][0] * m[0][3] + o[r][1] * m[1][3] + o[r][2] * m[2][3]);
  *matrix = result;
}

void GrMatrixInverseUniform(GrMatrix* matrix) {
  ASSERTMSG(!(matrix->flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR)),
            "!(flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))");
  const float(*m)[4] = matrix->m;
  float inv = 1.0f / RowLengthSq(m[0]);
  GrMatrix result;
  result.flags = matrix->flags;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) result.m[r][c] = m[c][r] * inv;
    result.m[r][3] = -(m[0][r] * m[0][3] + m[1][r] * m[1][3] + m[2][r] * m[2][3]) * inv;
  }
  *matrix = result;
}

// Strips parts of the matrix by mode bit: 0x1 the translation, 0x2 the rotation, 0x4 the scale.
// Rotation without scale leaves the row lengths on the diagonal, so a mirroring sign is lost; both
// bits together leave the identity.
void GrMatrixNormalize(GrMatrix* matrix, uint32_t mode) {
  float(*m)[4] = matrix->m;
  if (mode & 0x2) {
    if (mode & 0x4) {
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
    } else {
      float lengths[3];
      for (int r = 0; r < 3; ++r) {
        lengths[r] = RowLengthSq(m[r]);
        MathSqrt(lengths[r]);
      }
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = r == c ? lengths[r] : 0.0f;
    }
  } else if (mode & 0x4) {
    for (int r = 0; r < 3; ++r) {
      float scale = RowLengthSq(m[r]);
      MathInvSqrt(scale);
      for (int c = 0; c < 3; ++c) m[r][c] *= scale;
    }
  }
  if (mode & 0x1) m[0][3] = m[1][3] = m[2][3] = 0;
  // Only flags for parts that were removed are cleared; a shear flag survives each mode.
  if (mode & 0x4) matrix->flags &= ~uint32_t(GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
  if (mode & 0x2) matrix->flags &= ~uint32_t(GR_MATRIX_ROTATION);
}

void GrMatrixFromRows(GrMatrix* m, const float r0[4], const float r1[4], const float r2[4]) {
  RowsToArray(m->m, r0, r1, r2);
  // Any off-diagonal entry counts as rotation. A mirror such as diag(-1, 1, 1) therefore gets
  // neither a rotation nor a scale flag, since its squared row lengths are 1.
  bool rotation = r0[1] != 0 || r0[2] != 0 || r1[0] != 0 || r1[2] != 0 || r2[0] != 0 ||
                  r2[1] != 0;
  float lengths[3] = {RowLengthSq(r0), RowLengthSq(r1), RowLengthSq(r2)};
  m->flags = Classify(rotation, lengths, 3);
}

// The third component of each row is the offset and goes to column 3: a = (2, 0, 0.5) maps u to 2u
// + 0.5. Only the two given rows are classified, so a scale of (2, 2) is uniform despite the unit
// third row.
void GrMatrixFrom2dRows(GrMatrix* m, const Vec3& a, const Vec3& b) {
  *m = {{{a.x, a.y, 0, a.z}, {b.x, b.y, 0, b.z}, {0, 0, 1, 0}}, 0};
  float lengths[2] = {a.x * a.x + a.y * a.y, b.x * b.x + b.y * b.y};
  m->flags = Classify(a.y != 0 || b.x != 0, lengths, 2);
}

float GrMatrixGetMaxScale(const GrMatrix& m) {
  // The flags decide what is measured: without the scale flag the rows are not looked at, and rows
  // 1 and 2 count only under the non-uniform flag.
  if (!(m.flags & GR_MATRIX_SCALE)) return 1;
  float lengthSq = RowLengthSq(m.m[0]);
  if (m.flags & GR_MATRIX_NON_UNIFORM_SCALE) {
    lengthSq = MathMaxFloat(lengthSq, RowLengthSq(m.m[1]));
    lengthSq = MathMaxFloat(lengthSq, RowLengthSq(m.m[2]));
  }
  MathSqrt(lengthSq);
  return lengthSq;
}

Vec3 GrMatrixInvTransformVector(const GrMatrix& matrix, const Vec3& v) {
  const float(*m)[4] = matrix.m;
  Vec3 out = {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z,
              m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
              m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
  // Multiplying by the transpose undoes a rotation but applies a scale s a second time, so
  // dividing by s squared leaves v / s. Different factors per axis cannot be undone this way,
  // hence the assertion.
  if (matrix.flags & GR_MATRIX_SCALE) {
    ASSERTMSG(!(matrix.flags & GR_MATRIX_NON_UNIFORM_SCALE),
              "!(flags & GR_MATRIX_NON_UNIFORM_SCALE)");
    float lengthSq = m[0][0] * m[0][0] + m[1][0] * m[1][0] + m[2][0] * m[2][0];
    out.x /= lengthSq;
    out.y /= lengthSq;
    out.z /= lengthSq;
  }
  return out;
}

Vec3 GrMatrixInvTransformPoint(const GrMatrix& m, const Vec3& p) {
  return GrMatrixInvTransformVector(m, {p.x - m.m[0][3], p.y - m.m[1][3], p.z - m.m[2][3]});
}

void GrMatrixTo4x4(const GrMatrix& m, float* out) {
  for (int i = 0; i < 4; ++i) {
    // Transposed on the way out: the translation lands in out[12] to out[14], as row vectors need
    // it.
    for (int j = 0; j < 3; ++j) out[i * 4 + j] = m.m[j][i];
    out[i * 4 + 3] = 0;
  }
  out[15] = 1;
}

void GrMatrixProjectionTo4x4(const GrMatrix& m, float* out) {
  constexpr float k = 1049601.0f / 1048576.0f;  // 1024 / 1023, rounded
  float(*o)[4] = reinterpret_cast<float(*)[4]>(out);
  for (int i = 0; i < 4; ++i) {
    o[i][0] = m.m[0][i];
    o[i][1] = m.m[1][i];
    o[i][2] = k * m.m[2][i];
    o[i][3] = m.m[2][i];
  }
  // Depth becomes k * (z - 1/1024) over w = z when the third row is (0, 0, 1, 0): z = 1/1024 gives
  // 0 and z = 1 gives 1 to rounding.
  o[3][2] = k * (m.m[2][3] - 1.0f / 1024.0f);
  // Scaling all sixteen entries leaves the result after the division by w unchanged. The exact 1
  // is stored afterwards because the rounded product may miss it, and the assertion below compares
  // exactly.
  if (o[2][3] != 1) {
    ASSERTMSG(o[2][3] != 0, "m[2][3]");
    float scale = 1.0f / o[2][3];
    for (int i = 0; i < 16; ++i) out[i] *= scale;
    o[2][3] = 1;
  }
  ASSERTMSG(o[0][3] == 0, "m[0][3] == 0");
  ASSERTMSG(o[1][3] == 0, "m[1][3] == 0");
  ASSERTMSG(o[2][3] == 1, "m[2][3] == 1");
  ASSERTMSG(o[3][3] == 0, "m[3][3] == 0");
}

GrMatrix* GrMatrixLookAlong(GrMatrix* out, const Vec3& origin, const Vec3& forward,
                            const Vec3& up) {
  // The up vector must not be parallel to forward, or the cross product has no length to divide
  // by. Forward itself is used as given and so must already be of unit length.
  Vec3 x = NormalizeExact(MathVec3Cross(up, forward));
  Vec3 y = NormalizeExact(MathVec3Cross(forward, x));
  const Vec3* rows[3] = {&x, &y, &forward};
  for (int r = 0; r < 3; ++r) {
    out->m[r][0] = rows[r]->x;
    out->m[r][1] = rows[r]->y;
    out->m[r][2] = rows[r]->z;
    // Each row's offset is minus the origin measured along that axis, which brings the origin to
    // (0, 0, 0).
    out->m[r][3] = -MathVec3Dot(*rows[r], origin);
  }
  out->flags = GR_MATRIX_ROTATION;
  return out;
}
