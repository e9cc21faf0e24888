// The transform stacks: five fixed blocks of matrices and saved positions, and
// a sixth, the inverse projection stack, whose top is at all times the inverse
// of the projection top (every operation on the projection stack takes the same
// index steps on it and multiplies the inverse of the applied matrix in from
// the other side), so screen mapping never inverts a matrix.
#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/math.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grmatrix_inline.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/grtransform_internal.h"
#include "engine/gr/grtransform_test_seams.h"

namespace {

// Keeps a current matrix for several transforms, changes it by pushes, pops and multiplications,
// and maps points and screen positions with it. A push records the index of the top and copies no
// matrix. Most multiplying operations build the rows of their factor and, for the projection,
// those of its inverse, then hand both to ApplyRows, which moves the stacks on. A change of the
// projection or the view also drops the snapshot. Matrices are 3 x 4 and act on column points, so
// the operation applied last is the first to touch a point.
constexpr uint32_t MATRIX_COUNT = 96;
// Position 0 stands for the bottom of the stack, so 29 pushes can be open at a time.
constexpr uint32_t PUSH_COUNT = 30;
constexpr uint32_t INVERSE_PROJECTION = GR_TRANSFORMS;  // the sixth block

// One stack: a new top goes into the entry after the current one, leaving the
// old top intact below it; a pop returns the top to a saved entry.
struct GrStack {
  GrMatrix matrices[MATRIX_COUNT];
  uint32_t m_matrixIndex;  // the entry that is the top
  uint32_t positions[PUSH_COUNT];  // saved entry indexes; positions[0] = 0
  uint32_t m_pushIndex;  // the last position in use
};

// A stack starts with the identity in entry 0, which is also its first saved position, and zeros
// elsewhere.
constexpr GrStack MakeStack() {
  GrStack stack{};
  stack.matrices[0].m[0][0] = stack.matrices[0].m[1][1] = stack.matrices[0].m[2][2] = 1;
  return stack;
}

constinit GrStack s_stacks[GR_TRANSFORMS + 1] = {MakeStack(), MakeStack(), MakeStack(),
                                                 MakeStack(), MakeStack(), MakeStack()};

// The inverse stack can't be reached through this, as its index is GR_TRANSFORMS itself.
// Operations that call it and drop the result do so for the range check, since ApplyRows indexes
// s_stacks directly.
GrStack& Stack(uint32_t t) {
  ASSERTMSG(t < GR_TRANSFORMS, "transform < GR_TRANSFORMS");
  return s_stacks[t];
}
GrStack& Inverse() { return s_stacks[INVERSE_PROJECTION]; }
GrMatrix& Top(GrStack& stack) { return stack.matrices[stack.m_matrixIndex]; }

// The entry after the top, which the caller writes and makes the top.
uint32_t NextIndex(const GrStack& stack) {
  // Entry 95 is the last. Operations that go through ApplyRows use up an entry apiece, so a long
  // run of them has to be broken by a pop, a restore or a load.
  ASSERTMSG(stack.m_matrixIndex != MATRIX_COUNT - 1, "m_matrixIndex != MATRIX_COUNT");
  return stack.m_matrixIndex + 1;
}
// The entry after the saved one (load-identity, set-top, pop-inverse).
uint32_t AfterSaved(uint32_t saved) {
  ASSERTMSG(saved != MATRIX_COUNT - 1, "m_matrixIndex != MATRIX_COUNT");
  return saved + 1;
}
// A saved entry must not be changed in place, because a later pop or restore brings it back as the
// top.
bool TopIsSaved(const GrStack& stack) {
  return stack.m_matrixIndex == stack.positions[stack.m_pushIndex];
}

// After any change of the projection or the view, the next snapshot is built anew.
void Changed(uint32_t t) {
  if (t == GR_TRANSFORM_PROJECTION || t == GR_TRANSFORM_VIEW) GrTransformDropSnapshot();
}

// The common step: top = top * R with flags | F; on the projection stack the
// inverse top becomes inverseR * inverse top. inverseR is read on stack 0 only.
void ApplyRows(uint32_t t, const float r[3][4], uint32_t flags, const float inverseR[3][4]) {
  GrStack& stack = s_stacks[t];
  uint32_t next = NextIndex(stack);
  GrMatrixMultiplyRows(&stack.matrices[next], Top(stack), r[0], r[1], r[2], flags);
  stack.m_matrixIndex = next;
  // Since (P * R)^-1 = R^-1 * P^-1, the inverse factor goes on the left here.
  if (t == GR_TRANSFORM_PROJECTION) {
    GrStack& inverse = Inverse();
    next = NextIndex(inverse);
    GrMatrixPreMultiplyRows(&inverse.matrices[next], inverseR[0], inverseR[1], inverseR[2],
                            flags, Top(inverse));
    inverse.m_matrixIndex = next;
  }
  Changed(t);
}

// Saves the index alone. The matrix stays as it was because the next change goes into a later
// entry.
void PushStack(GrStack& stack) {
  ++stack.m_pushIndex;
  ASSERTMSG(stack.m_pushIndex != PUSH_COUNT, "m_pushIndex != PUSH_COUNT");
  stack.positions[stack.m_pushIndex] = stack.m_matrixIndex;
}

void CheckPop(const GrStack& stack, uint32_t n) {
  ASSERTMSG(n, "popCount");
  ASSERTMSG(stack.m_pushIndex >= n, "m_pushIndex >= popCount");
}

// Goes back to the entry recorded by the oldest of the n pushes being undone. With positions {0,
// 3, 7} and the top at 9, n = 1 gives entry 7 and m_pushIndex 1; n = 2 gives entry 3 and
// m_pushIndex 0.
void PopStack(GrStack& stack, uint32_t n) {
  CheckPop(stack, n);
  stack.m_pushIndex -= n;
  stack.m_matrixIndex = stack.positions[stack.m_pushIndex + 1];
}

// Returns to a saved entry but leaves that push open for another restore. With positions {0, 3,
// 7}, n = 1 gives entry 7 and keeps m_pushIndex at 2; n = 2 gives entry 3 and m_pushIndex 1. The
// extra push makes the count work out this way, so one position has to be free for the moment.
void RestoreStack(GrStack& stack, uint32_t n) {
  PushStack(stack);
  CheckPop(stack, n);
  stack.m_pushIndex -= n;
  stack.m_matrixIndex = stack.positions[stack.m_pushIndex];
}

// The entry after the saved one becomes the top and holds the matrix.
void LoadStack(GrStack& stack, const GrMatrix& matrix) {
  // Whatever was applied since the last push is dropped: with entry 7 saved and the top at 20, the
  // matrix goes into entry 8.
  uint32_t index = AfterSaved(stack.positions[stack.m_pushIndex]);
  stack.matrices[index] = matrix;
  stack.m_matrixIndex = index;
}

// Makes sure the top is not a saved entry, copying it into the next entry.
GrMatrix& WritableTop(GrStack& stack) {
  if (TopIsSaved(stack)) {
    uint32_t next = NextIndex(stack);
    stack.matrices[next] = Top(stack);
    stack.m_matrixIndex = next;
  }
  return Top(stack);
}

// The projection has its own non-zero test because the callers divide by the scale to build the
// inverse rows.
void CheckScale(uint32_t t, const Vec3& scale, bool positive) {
  if (positive) {
    ASSERTMSG(scale.x > 0, "scale.x > 0");
    ASSERTMSG(scale.y > 0, "scale.y > 0");
    ASSERTMSG(scale.z > 0, "scale.z > 0");
  }
  if (t == GR_TRANSFORM_PROJECTION) {
    ASSERTMSG(scale.x != 0, "scale.x");
    ASSERTMSG(scale.y != 0, "scale.y");
    ASSERTMSG(scale.z != 0, "scale.z");
  }
}

uint32_t ScaleFlags(const Vec3& scale) { return GrMatrixScaleFlags(scale); }

[[noreturn]] void BadPerspectiveType() {
  ErrAssert("No valid case for switch variable 'EGrPerspectiveType'", __FILE__, __LINE__);
}

// Multiplies the rows by a column point; directions pass false and skip the offset column.
Vec3 Apply(const GrMatrix& matrix, const Vec3& p, bool translate) {
  const float(*m)[4] = matrix.m;
  Vec3 out = {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z,
              m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z,
              m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z};
  if (translate) {
    out.x += m[0][3];
    out.y += m[1][3];
    out.z += m[2][3];
  }
  return out;
}

}  // namespace

// The pointer leads into the stack itself, so after the next change of the projection it may no
// longer show the top.
const GrMatrix* GrTransformGetInverseTop() { return &Top(Inverse()); }

// ---------------------------------------------------------------------------
// Positions

void GrTransformPush(uint32_t t) {
  PushStack(Stack(t));
  if (t == GR_TRANSFORM_PROJECTION) PushStack(Inverse());
  Changed(t);
}

void GrTransformPop(uint32_t t, uint32_t n) {
  PopStack(Stack(t), n);
  if (t == GR_TRANSFORM_PROJECTION) PopStack(Inverse(), n);
  Changed(t);
}

void GrTransformRestore(uint32_t t, uint32_t n) {
  RestoreStack(Stack(t), n);
  if (t == GR_TRANSFORM_PROJECTION) RestoreStack(Inverse(), n);
  Changed(t);
}

void GrTransformLoadIdentity(uint32_t t) {
  GrMatrix identity;
  GrMatrixIdentity(&identity);
  LoadStack(Stack(t), identity);
  if (t == GR_TRANSFORM_PROJECTION) LoadStack(Inverse(), identity);
  Changed(t);
}

const GrMatrix* GrTransformGetTop(uint32_t t) { return &Top(Stack(t)); }

void GrTransformSetTop(uint32_t t, const GrMatrix& matrix) {
  GrMatrix copy = matrix;  // the argument may be an entry of the stack
  LoadStack(Stack(t), copy);
  if (t == GR_TRANSFORM_PROJECTION) {
    // A matrix handed in may hold scale or shear of whatever kind, so the general inverse is used
    // and not the uniform one.
    GrMatrixInverse(&copy);
    LoadStack(Inverse(), copy);
  }
  Changed(t);
}

// Pops one push and leaves T^-1 * S as the top, T being the current top and S the saved matrix. If
// only multiplications X came since the push, T = S * X and the result is X^-1: after a push and a
// translation by (2, 0, 0) it is a translation by (-2, 0, 0).
void GrTransformPopInverse(uint32_t t) {
  GrStack& stack = Stack(t);
  ASSERTMSG(stack.m_pushIndex >= 1, "m_pushIndex >= popCount");
  uint32_t position = stack.m_pushIndex;
  // Copied, because the result may go into the very entry T sits in, and T is needed once more for
  // the inverse stack.
  GrMatrix top = Top(stack);
  GrMatrix topInverse;
  if (t == GR_TRANSFORM_PROJECTION) {
    topInverse = Top(Inverse());
  } else {
    topInverse = top;
    // The uniform inverse holds only while the axes share one scale and stay at right angles, so
    // these two flags call for the general one.
    if (top.flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))
      GrMatrixInverse(&topInverse);
    else
      GrMatrixInverseUniform(&topInverse);
  }
  uint32_t saved = stack.positions[position];
  uint32_t index = AfterSaved(saved);
  GrMatrix restored = stack.matrices[saved];
  stack.m_pushIndex = position - 1;
  GrMatrixMultiply(&stack.matrices[index], topInverse, restored);
  stack.m_matrixIndex = index;
  if (t == GR_TRANSFORM_PROJECTION) {
    // The new projection top is T^-1 * S, so the inverse's is S^-1 * T.
    GrStack& inverse = Inverse();
    uint32_t inverseSaved = inverse.positions[position];
    uint32_t inverseIndex = AfterSaved(inverseSaved);
    GrMatrix restoredInverse = inverse.matrices[inverseSaved];
    inverse.m_pushIndex = position - 1;
    GrMatrixMultiply(&inverse.matrices[inverseIndex], restoredInverse, top);
    inverse.m_matrixIndex = inverseIndex;
  }
  Changed(t);
}

// ---------------------------------------------------------------------------
// Multiplying operations

void GrTransformMultiply(uint32_t t, const float row0[4], const float row1[4],
                         const float row2[4]) {
  Stack(t);
  const float r[3][4] = {{row0[0], row0[1], row0[2], row0[3]},
                         {row1[0], row1[1], row1[2], row1[3]},
                         {row2[0], row2[1], row2[2], row2[3]}};
  // Left unset for the other stacks, where ApplyRows doesn't read it.
  float inverse[3][4];
  if (t == GR_TRANSFORM_PROJECTION) {
    // The 3 x 3 part is taken as a pure rotation: its transpose.
    for (int i = 0; i < 3; ++i) {
      inverse[i][0] = r[0][i];
      inverse[i][1] = r[1][i];
      inverse[i][2] = r[2][i];
      // A point moved by R * p + d comes back as R^T * p - R^T * d; with no rotation and d = (2,
      // 0, 0) the offset in x is -2.
      inverse[i][3] = -(r[0][i] * r[0][3] + r[1][i] * r[1][3] + r[2][i] * r[2][3]);
    }
  }
  // Rotation is the one flag passed on, whichever the stack, so the rows have to be a rotation
  // plus an offset.
  ApplyRows(t, r, GR_MATRIX_ROTATION, inverse);
}

void GrTransformTranslate(uint32_t t, const Vec3& v) {
  GrStack& stack = Stack(t);
  // An unsaved top is changed in place, so a run of translations after a push uses one entry and
  // not one apiece.
  if (TopIsSaved(stack)) {
    uint32_t next = NextIndex(stack);
    GrMatrixTranslate(&stack.matrices[next], Top(stack), v);
    stack.m_matrixIndex = next;
  } else {
    GrMatrixTranslate(&Top(stack), Top(stack), v);
  }
  if (t == GR_TRANSFORM_PROJECTION) {
    GrStack& inverse = Inverse();
    // A move by v is undone by a move by -v. It acts after the rest of the inverse, so it is
    // simply added to the offset column.
    Vec3 minus = {-v.x, -v.y, -v.z};
    if (TopIsSaved(inverse)) {
      uint32_t next = NextIndex(inverse);
      GrMatrixAddTranslation(&inverse.matrices[next], minus, Top(inverse));
      inverse.m_matrixIndex = next;
    } else {
      GrMatrixAddTranslation(&Top(inverse), minus, Top(inverse));
    }
  }
  Changed(t);
}

void GrTransformRotate(uint32_t t, float angle, const Vec3& axis) {
  Stack(t);
  float magSq = MathVec3Dot(axis, axis);
  // This bounds the squared length, so the axis may be about 1 % off unit length; it is used as
  // given, without normalising.
  ASSERTMSG(std::fabs(magSq - 1.0f) < 0.02f, "fabs(magSq - 1.0f) < 0.02f");
  float c = std::cos(angle);
  float s = std::sin(angle);
  float omc = 1 - c;
  float x = axis.x, y = axis.y, z = axis.z;
  // A positive angle about z turns y towards x: for axis (0, 0, 1) and a quarter turn the rows are
  // (0, 1, 0), (-1, 0, 0) and (0, 0, 1), and the point (1, 0, 0) goes to (0, -1, 0).
  const float r[3][4] = {
      {c + omc * x * x, omc * x * y + s * z, omc * x * z - s * y, 0},
      {omc * x * y - s * z, c + omc * y * y, omc * y * z + s * x, 0},
      {omc * x * z + s * y, omc * y * z - s * x, c + omc * z * z, 0},
  };
  const float inverse[3][4] = {{r[0][0], r[1][0], r[2][0], 0},
                               {r[0][1], r[1][1], r[2][1], 0},
                               {r[0][2], r[1][2], r[2][2], 0}};
  ApplyRows(t, r, GR_MATRIX_ROTATION, inverse);
}

void GrTransformScale(uint32_t t, const Vec3& scale) {
  Stack(t);
  // Scaling the view is refused; GrTransformMultiplyInverseView inverts it with the uniform
  // inverse.
  ASSERTMSG(t != GR_TRANSFORM_VIEW, "transform != GR_TRANSFORM_VIEW");
  // Transforms up to GR_TRANSFORM_WORLD need positive factors, while the ones after it may mirror.
  CheckScale(t, scale, t <= GR_TRANSFORM_WORLD);
  const float r[3][4] = {{scale.x, 0, 0, 0}, {0, scale.y, 0, 0}, {0, 0, scale.z, 0}};
  float inverse[3][4] = {};
  if (t == GR_TRANSFORM_PROJECTION) {
    inverse[0][0] = 1 / scale.x;
    inverse[1][1] = 1 / scale.y;
    inverse[2][2] = 1 / scale.z;
  }
  ApplyRows(t, r, ScaleFlags(scale), inverse);
}

void GrTransformScaleUniform(uint32_t t, float scale) {
  Stack(t);
  ASSERTMSG(t != GR_TRANSFORM_VIEW, "transform != GR_TRANSFORM_VIEW");
  // The texture transform alone is free of these limits and may be scaled by zero or a negative
  // factor.
  if (t != GR_TRANSFORM_TEXTURE) {
    ASSERTMSG(scale > 0, "scale > 0");
    ASSERTMSG(scale < 10000.0f, "scale < 10000.0f");
  }
  if (t == GR_TRANSFORM_PROJECTION) ASSERTMSG(scale != 0, "scale");
  const float r[3][4] = {{scale, 0, 0, 0}, {0, scale, 0, 0}, {0, 0, scale, 0}};
  float inverse[3][4] = {};
  if (t == GR_TRANSFORM_PROJECTION) inverse[0][0] = inverse[1][1] = inverse[2][2] = 1 / scale;
  ApplyRows(t, r, GR_MATRIX_SCALE, inverse);
}

void GrTransformScaleTranslate(uint32_t t, const Vec3& scale, const Vec3& offset) {
  Stack(t);
  ASSERTMSG(t != GR_TRANSFORM_VIEW, "transform != GR_TRANSFORM_VIEW");
  CheckScale(t, scale, t != GR_TRANSFORM_TEXTURE);
  const float r[3][4] = {
      {scale.x, 0, 0, offset.x}, {0, scale.y, 0, offset.y}, {0, 0, scale.z, offset.z}};
  float inverse[3][4] = {};
  if (t == GR_TRANSFORM_PROJECTION) {
    // Solves scale * x + offset for x: with scale 2 and offset 6, x = 1 goes to 8, and 8 * 0.5 - 3
    // brings back 1.
    inverse[0][0] = 1 / scale.x;
    inverse[0][3] = -offset.x / scale.x;
    inverse[1][1] = 1 / scale.y;
    inverse[1][3] = -offset.y / scale.y;
    inverse[2][2] = 1 / scale.z;
    inverse[2][3] = -offset.z / scale.z;
  }
  ApplyRows(t, r, ScaleFlags(scale), inverse);
}

void GrTransformLookAt(uint32_t t, const Vec3& eye, const Vec3& target, const Vec3& up) {
  Stack(t);
  // Besides having unit length, up must not lie along the line of sight, and the target must
  // differ from the eye; otherwise a vector below has length zero and normalize divides by it.
  float upMag = std::sqrt(MathVec3Dot(up, up));
  ASSERTMSG(std::fabs(upMag - 1.0f) < 0.01f, "fabs(upMag - 1.0f) < 0.01f");
  auto normalize = [](const Vec3& v) {
    float length = std::sqrt(MathVec3Dot(v, v));
    return Vec3{v.x / length, v.y / length, v.z / length};
  };
  Vec3 f = normalize({target.x - eye.x, target.y - eye.y, target.z - eye.z});
  Vec3 s = normalize(MathVec3Cross(up, f));
  Vec3 v = normalize(MathVec3Cross(f, s));
  // The third row is the viewing direction, so z grows ahead of the camera. The offsets bring the
  // eye to the origin: an eye at (0, 0, -10) looking at the origin sees it at depth 10.
  const float r[3][4] = {{s.x, s.y, s.z, -MathVec3Dot(s, eye)},
                         {v.x, v.y, v.z, -MathVec3Dot(v, eye)},
                         {f.x, f.y, f.z, -MathVec3Dot(f, eye)}};
  // The axes become columns and the eye becomes the offset, since the camera's origin has to map
  // back to the eye.
  const float inverse[3][4] = {
      {s.x, v.x, f.x, eye.x}, {s.y, v.y, f.y, eye.y}, {s.z, v.z, f.z, eye.z}};
  ApplyRows(t, r, GR_MATRIX_ROTATION, inverse);
}

void GrTransformFrustum(uint32_t t, const MathRect& rect, float depth) {
  Stack(t);
  ASSERTMSG(t != GR_TRANSFORM_VIEW, "transform != GR_TRANSFORM_VIEW");
  float l = rect.left, b = rect.top, r = rect.right, tp = rect.bottom;
  // The rectangle is the view's cross-section at the given depth, where its edges map to -1 and 1
  // and z maps to 1. The shear recentres a lopsided one: for l = -1, r = 3 and depth = 2 it is
  // -0.25, and x = 3 at z = 2 gives 1.5 - 0.5 = 1.
  float shearX = -(r + l) / ((r - l) * depth);
  float shearY = -(tp + b) / ((tp - b) * depth);
  const float m[3][4] = {
      {2 / (r - l), 0, shearX, 0}, {0, 2 / (tp - b), shearY, 0}, {0, 0, 1 / depth, 0}};
  const float inverse[3][4] = {{(r - l) * 0.5f, 0, (r + l) * 0.5f, 0},
                               {0, (tp - b) * 0.5f, (tp + b) * 0.5f, 0},
                               {0, 0, depth, 0}};
  uint32_t flags = GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
  if (shearX != 0 || shearY != 0) flags |= GR_MATRIX_SHEAR;
  ApplyRows(t, m, flags, inverse);
}

void GrTransformOrtho(uint32_t t, const MathRect& rect, float depth) {
  Stack(t);
  float l = rect.left, b = rect.top, r = rect.right, tp = rect.bottom;
  // The offset sits in the last column, not the third as in GrTransformFrustum, so it doesn't grow
  // with depth: l = 0 and r = 4 send x = 0 to -1 and x = 4 to 1 at whatever z.
  const float m[3][4] = {{2 / (r - l), 0, 0, -(r + l) / (r - l)},
                         {0, 2 / (tp - b), 0, -(tp + b) / (tp - b)},
                         {0, 0, 1 / depth, 0}};
  const float inverse[3][4] = {{(r - l) * 0.5f, 0, 0, (r + l) * 0.5f},
                               {0, (tp - b) * 0.5f, 0, (tp + b) * 0.5f},
                               {0, 0, depth, 0}};
  ApplyRows(t, m, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_ORTHO, inverse);
}

void GrTransformPerspective(uint32_t t, float fov, float depth, float aspect, uint32_t type) {
  // The float nearest to 16/9.
  constexpr float kWidestAspect = 14913083.0f / 8388608.0f;
  float h = std::tan(fov / 2);
  float x, y;
  switch (type) {
    case GR_PERSPECTIVE_DIAGONAL: {
      // The angle spans the diagonal here: aspect 4/3, 90 degrees and depth 1 give y = 1 / (5/3) =
      // 0.6 and x = 0.8. Only the divisor uses the capped aspect, so beyond the cap the height
      // stops shrinking and a wider screen shows more at the sides.
      float capped = MathMinFloat(aspect, kWidestAspect);
      y = depth * h / std::sqrt(capped * capped + 1);
      x = y * aspect;
      break;
    }
    case GR_PERSPECTIVE_HORIZONTAL:
      x = depth * h;
      y = x / aspect;
      break;
    case GR_PERSPECTIVE_VERTICAL:
      y = depth * h;
      x = aspect * y;
      break;
    default:
      BadPerspectiveType();
  }
  GrTransformFrustum(t, {-x, -y, x, y}, depth);
}

void GrTransformPerspectiveScreen(uint32_t t, float fov, float depth, uint32_t type) {
  uint32_t cx = GrDeviceGetMetric(nullptr, GR_METRIC_BACKBUFFER_CX);
  uint32_t cy = GrDeviceGetMetric(nullptr, GR_METRIC_BACKBUFFER_CY);
  // A back buffer without an area counts as square. The size is read at the call, so a later
  // resize shows only after a new one.
  float aspect = cx && cy ? float(cx) / float(cy) : 1.0f;
  GrTransformPerspective(t, fov, depth, aspect, type);
}

float GrTransformConvertFov(float fov, float aspect, uint32_t fromType, uint32_t toType) {
  if (fromType > GR_PERSPECTIVE_VERTICAL || toType > GR_PERSPECTIVE_VERTICAL)
    BadPerspectiveType();
  if (fromType == toType) return fov;
  float q = std::sqrt(aspect * aspect + 1);
  // The extent of each type per unit of the vertical one.
  const float extent[3] = {q, aspect, 1};
  // Half-angle tangents are in proportion to the extents. From 90 degrees horizontal to vertical
  // at aspect 4/3, den = 4/3 and num = 1, so the result is 2 * atan(0.75), about 73.7 degrees.
  float den = extent[fromType], num = extent[toType];
  return 2 * std::atan2(num, den / std::tan(fov / 2));
}

void GrTransformRemapRect(uint32_t t, const MathRect& source, const MathRect& target,
                          const Vec2& offset, const Vec2& scale, uint32_t projective) {
  Stack(t);
  ASSERTMSG(t != GR_TRANSFORM_VIEW, "transform != GR_TRANSFORM_VIEW");
  // MathRect's `bottom` is the upper y bound, `top` the lower one.
  float sx = (target.right - target.left) / (source.right - source.left) * scale.x;
  float sy = (target.bottom - target.top) / (source.bottom - source.top) * scale.y;
  // The distance between the centres plus the caller's offset. The scale acts about the origin: a
  // source of -1..1 and a target of 0..1 give sx = 0.5 and tx = 0.5, which sends -1 to 0 and 1 to
  // 1.
  float tx = ((target.right + target.left) - (source.right + source.left)) * 0.5f + offset.x;
  float ty = ((target.bottom + target.top) - (source.bottom + source.top)) * 0.5f + offset.y;
  uint32_t flags = 0;
  if (sx != 1 || sy != 1)
    flags = sx == sy ? GR_MATRIX_SCALE : GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
  if (projective && (tx != 0 || ty != 0)) flags |= GR_MATRIX_SHEAR;
  float r[3][4] = {{sx, 0, 0, 0}, {0, sy, 0, 0}, {0, 0, 1, 0}};
  float inverse[3][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}};
  int column = projective ? 2 : 3;  // the offset scales with depth when projective
  // In the third column the offset is multiplied by z, which a later division by depth cancels
  // out.
  r[0][column] = tx;
  r[1][column] = ty;
  if (t == GR_TRANSFORM_PROJECTION) {
    inverse[0][0] = 1 / sx;
    inverse[1][1] = 1 / sy;
    inverse[0][column] = -tx / sx;
    inverse[1][column] = -ty / sy;
  }
  ApplyRows(t, r, flags, inverse);
}

void GrTransformNormalize(uint32_t t, uint32_t mode) {
  // Normalising writes in place, so WritableTop first copies a saved top into a fresh entry.
  GrMatrixNormalize(&WritableTop(Stack(t)), mode);
  if (t == GR_TRANSFORM_PROJECTION) GrMatrixNormalize(&WritableTop(Inverse()), mode);
  Changed(t);
}

void GrTransformMultiplyInverseView(uint32_t t) {
  Stack(t);
  GrMatrix view = Top(s_stacks[GR_TRANSFORM_VIEW]);
  // The inversion works in place, so it gets a second copy. The first one then serves as the
  // inverse rows, because the view undoes its own inverse.
  GrMatrix viewInverse = view;
  GrMatrixInverseUniform(&viewInverse);
  ApplyRows(t, viewInverse.m, viewInverse.flags, view.m);
}

// ---------------------------------------------------------------------------
// Queries

void GrTransformPoints(uint32_t t, uint32_t inverse, uint32_t count, Vec3* points) {
  // The points are overwritten with their results. The projection's inverse is at hand on its own
  // stack; the other transforms are undone from the forward matrix, point by point.
  const GrMatrix& top = Top(Stack(t));
  for (uint32_t i = 0; i < count; ++i) {
    if (!inverse)
      points[i] = Apply(top, points[i], true);
    else if (t == GR_TRANSFORM_PROJECTION)
      points[i] = Apply(Top(Inverse()), points[i], true);
    else
      points[i] = GrMatrixInvTransformPoint(top, points[i]);
  }
}

// Works as GrTransformPoints does but leaves the offsets out, as directions need.
void GrTransformVectors(uint32_t t, uint32_t inverse, uint32_t count, Vec3* vectors) {
  const GrMatrix& top = Top(Stack(t));
  for (uint32_t i = 0; i < count; ++i) {
    if (!inverse)
      vectors[i] = Apply(top, vectors[i], false);
    else if (t == GR_TRANSFORM_PROJECTION)
      vectors[i] = Apply(Top(Inverse()), vectors[i], false);
    else
      vectors[i] = GrMatrixInvTransformVector(top, vectors[i]);
  }
}

void GrTransformProjectVectors(uint32_t count, float* vectors) {
  float m[16];
  GrMatrixProjectionTo4x4(Top(s_stacks[GR_TRANSFORM_PROJECTION]), m);
  for (uint32_t i = 0; i < count; ++i) {
    float* v = vectors + i * 4;
    // Copied because v is overwritten while the later sums still need the old values.
    float in[4] = {v[0], v[1], v[2], v[3]};
    for (int j = 0; j < 4; ++j)
      v[j] = in[0] * m[j] + in[1] * m[4 + j] + in[2] * m[8 + j] + in[3] * m[12 + j];
  }
}

void GrTransformScreenToWorld(Vec3* out, float x, float y, uint32_t far) {
  // This is the projected depth: 1 at the far end, 1/1024 close to the camera. Multiplying x and y
  // by it undoes the division by depth. With a projection depth of 1024, the near point lies at z
  // = 1.
  float u = far ? 1.0f : 1.0f / 1024.0f;
  Vec3 camera = Apply(Top(Inverse()), {x * u, y * u, u}, true);
  *out = GrMatrixInvTransformPoint(Top(s_stacks[GR_TRANSFORM_VIEW]), camera);
}

void GrTransformScreenToRay(Vec3* out, float x, float y) {
  // Both steps leave the offsets out, so only the direction from the camera through the screen
  // point remains; its length means nothing until it is normalised.
  Vec3 camera = Apply(Top(Inverse()), {x, y, 1}, false);
  *out = GrMatrixInvTransformVector(Top(s_stacks[GR_TRANSFORM_VIEW]), camera);
  MathVec3NormalizeFast(out);
}

void GrTransformGetFovTangents(Vec2* out) {
  const GrMatrix& projection = Top(s_stacks[GR_TRANSFORM_PROJECTION]);
  // For a frustum this is (1 / depth) / (2 / (r - l)) = (r - l) / (2 * depth), the tangent of half
  // the horizontal angle when the rectangle is centred: a width of 4 at depth 2 gives 1.
  out->x = projection.m[2][2] / projection.m[0][0];
  out->y = projection.m[2][2] / projection.m[1][1];
}

// ---------------------------------------------------------------------------
// Test seams

void GrTransformResetForTest() {
  for (GrStack& stack : s_stacks) stack = MakeStack();
  // The stacks are replaced without a call to Changed, so the snapshot has to be dropped here.
  GrTransformDropSnapshot();
}

uint32_t GrTransformGetMatrixIndexForTest(uint32_t t) {
  // GR_TRANSFORMS itself is allowed and reads the inverse projection stack, which lets a test
  // compare its index with the projection's.
  ASSERT(t <= GR_TRANSFORMS);
  return s_stacks[t].m_matrixIndex;
}

uint32_t GrTransformGetPushIndexForTest(uint32_t t) {
  ASSERT(t <= GR_TRANSFORMS);
  return s_stacks[t].m_pushIndex;
}

const GrMatrix* GrTransformGetInverseTopForTest() { return GrTransformGetInverseTop(); }
