/*
 * Builds three 256-entry lookup tables at compile time and implements vector normalising, segment,
 * line and circle tests, plane construction, axis rotation and damped springs. The tables feed the
 * header's inline approximations, which add an exponent term to an entry picked by the argument's
 * upper bits, so the bias built in here and the one added there must change together. The fast
 * normalisers take that route, while the exact ones use std::sqrt. Functions keep no state between
 * calls; a spring's progress lives in the caller's struct.
 */
#include "base/rtl/math.h"
#include "base/rtl/mathplane.h"

#include <array>
#include <cmath>

namespace {

// Square root at compile time (Newton's method in double; the tables round the
// result to float, within one unit in the last place of the exact value).
constexpr double ConstSqrt(double v) {
  double x = v > 1 ? v : 1;
  // The cap ends the loop even if rounding makes the last bit alternate and next never equals x.
  for (int i = 0; i < 64; ++i) {
    double next = 0.5 * (x + v / x);
    if (next == x) break;
    x = next;
  }
  return x;
}

constexpr uint32_t FloatBits(double value) { return std::bit_cast<uint32_t>(float(value)); }

// R[i]: the mantissa field of 1 / (1 + (i + 0.5) / 256), the reciprocal at the
// middle of each of 256 equal steps of the mantissa.
constexpr std::array<uint32_t, 256> MakeInvTable() {
  std::array<uint32_t, 256> table{};
  // Each reciprocal lies between 0.5 and 1, so all share one exponent and the mask loses nothing.
  // Entry 0 is 1 / 1.001953 = 0x3F7F8040, stored as 0x7F8040.
  for (int i = 0; i < 256; ++i) table[i] = FloatBits(1.0 / (1.0 + (i + 0.5) / 256.0)) & 0x7FFFFF;
  return table;
}

// The square-root tables index by the lowest exponent bit (parity p) and the
// top 7 mantissa bits (step m); v is the value at the upper end of the step.
constexpr double StepValue(int i) {
  int p = i >> 7, m = i & 127;
  double v = 1.0 + (m + 1) / 128.0;
  return p ? v : 2.0 * v;
}
// The value of bits >> 24 for a positive float in the step's range: 63 for [1, 2), 64 for [2, 4).
constexpr uint32_t StepExponent(int i) { return (i >> 7) ? 63 : 64; }

// Cancels in advance the exponent term MathInvSqrt applies, so an argument in [1, 4) gets back
// exactly the bits computed here. Each further factor of 4 raises bits >> 24 by one and so halves
// the result.
constexpr std::array<uint32_t, 256> MakeInvSqrtTable() {
  std::array<uint32_t, 256> table{};
  for (int i = 0; i < 256; ++i)
    table[i] = FloatBits(1.0 / ConstSqrt(StepValue(i))) + (StepExponent(i) << 23) - 0x5E800000u;
  return table;
}

// Entries can reach past the 23 mantissa bits: index 127 holds sqrt(4) = 2 as 0x800000. MathSqrt
// must therefore add the exponent term, letting the bit carry, and not OR it in.
constexpr std::array<uint32_t, 256> MakeSqrtTable() {
  std::array<uint32_t, 256> table{};
  for (int i = 0; i < 256; ++i)
    table[i] = FloatBits(ConstSqrt(StepValue(i))) - ((StepExponent(i) + 63) << 23);
  return table;
}

constexpr auto kInv = MakeInvTable();
constexpr auto kInvSqrt = MakeInvSqrtTable();
constexpr auto kSqrt = MakeSqrtTable();

// True for +0.0 alone; -0.0 has its sign bit set.
bool IsZeroBits(float f) { return std::bit_cast<uint32_t>(f) == 0; }

}  // namespace

// Plain arrays for the inline functions of the header, filled at compile time.
#define MATH_TABLE_ROW(t, i)                                                                \
  t[i + 0], t[i + 1], t[i + 2], t[i + 3], t[i + 4], t[i + 5], t[i + 6], t[i + 7], t[i + 8], \
      t[i + 9], t[i + 10], t[i + 11], t[i + 12], t[i + 13], t[i + 14], t[i + 15]
#define MATH_TABLE(t)                                                                          \
  {                                                                                            \
    MATH_TABLE_ROW(t, 0), MATH_TABLE_ROW(t, 16), MATH_TABLE_ROW(t, 32), MATH_TABLE_ROW(t, 48), \
        MATH_TABLE_ROW(t, 64), MATH_TABLE_ROW(t, 80), MATH_TABLE_ROW(t, 96),                   \
        MATH_TABLE_ROW(t, 112), MATH_TABLE_ROW(t, 128), MATH_TABLE_ROW(t, 144),                \
        MATH_TABLE_ROW(t, 160), MATH_TABLE_ROW(t, 176), MATH_TABLE_ROW(t, 192),                \
        MATH_TABLE_ROW(t, 208), MATH_TABLE_ROW(t, 224), MATH_TABLE_ROW(t, 240)                 \
  }

// The header's extern declaration gives these const arrays external linkage, and constinit
// guarantees they are filled before any dynamic initialiser runs.
constinit const uint32_t kMathInvTable[256] = MATH_TABLE(kInv);
constinit const uint32_t kMathInvSqrtTable[256] = MATH_TABLE(kInvSqrt);
constinit const uint32_t kMathSqrtTable[256] = MATH_TABLE(kSqrt);

void MathVec2Normalize(Vec2* v) {
  if (IsZeroBits(v->x) && IsZeroBits(v->y)) return;
  float length = std::sqrt(v->x * v->x + v->y * v->y);
  v->x /= length;
  v->y /= length;
}

void MathVec3Normalize(Vec3* v) {
  if (IsZeroBits(v->x) && IsZeroBits(v->y) && IsZeroBits(v->z)) return;
  float length = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
  v->x /= length;
  v->y /= length;
  v->z /= length;
}

void MathVec2NormalizeTo(Vec2* out, const Vec2& v) {
  *out = v;
  if (IsZeroBits(v.x) && IsZeroBits(v.y)) {
    *out = {0, 0};
    return;
  }
  MathVec2Normalize(out);
}

void MathVec3NormalizeTo(Vec3* out, const Vec3& v) {
  *out = v;
  if (IsZeroBits(v.x) && IsZeroBits(v.y) && IsZeroBits(v.z)) {
    *out = {0, 0, 0};
    return;
  }
  MathVec3Normalize(out);
}

// MathInvSqrt replaces the squared length with its scale in place. The table takes the upper end
// of each step, so the result is up to about 1/256 short of unit length. A zero vector stays zero
// because the scale for 0 is finite.
void MathVec2NormalizeFast(Vec2* v) {
  float scale = v->x * v->x + v->y * v->y;
  MathInvSqrt(scale);
  v->x *= scale;
  v->y *= scale;
}

void MathVec3NormalizeFast(Vec3* v) {
  float scale = v->x * v->x + v->y * v->y + v->z * v->z;
  MathInvSqrt(scale);
  v->x *= scale;
  v->y *= scale;
  v->z *= scale;
}

void MathClosestPointOnSegment3(Vec3* out, const Vec3& point, const Vec3& start, const Vec3& end) {
  Vec3 d, rel;
  MathVec3Sub(&d, end, start);
  MathVec3Sub(&rel, point, start);
  float s = MathVec3Dot(rel, d);
  // s is the position along the segment times dd. This exit also takes a zero-length segment, and
  // past both exits 0 < s < dd holds, so the divisions never see a zero dd.
  if (s <= 0) {
    *out = start;
    return;
  }
  float dd = MathVec3Dot(d, d);
  if (s >= dd) {
    *out = end;
    return;
  }
  out->x = start.x + d.x * s / dd;
  out->y = start.y + d.y * s / dd;
  out->z = start.z + d.z * s / dd;
}

float MathSegmentDistSq2Param(const Vec2& point, const Vec2& start, const Vec2& end, float* t) {
  Vec2 d, rel;
  MathVec2Sub(&d, end, start);
  MathVec2Sub(&rel, point, start);
  float param = MathVec2Dot(rel, d) / MathVec2Dot(d, d);
  // Clamping moves the nearest point to an end: for (13, 4) against (0, 0)..(10, 0), 1.3 becomes 1
  // and the squared distance is 9 + 16 = 25.
  if (param < 0) param = 0;
  if (param > 1) param = 1;
  *t = param;
  Vec2 diff{rel.x - param * d.x, rel.y - param * d.y};
  return MathVec2Dot(diff, diff);
}

float MathSegmentDistSq2(const Vec2& point, const Vec2& start, const Vec2& end) {
  float t;
  return MathSegmentDistSq2Param(point, start, end, &t);
}

// Crossing both sides of the line equation with d2 removes u, and with d1 removes t. For p (0, 0),
// d1 (2, 0), q (1, -1), d2 (0, 4): c = 8, t = 4 / 8, u = 2 / 8. Parallel lines leave both outputs
// unwritten.
bool MathLineIntersect2(const Vec2& p, const Vec2& d1, const Vec2& q, const Vec2& d2, float* t,
                        float* u) {
  float c = MathVec2Cross(d1, d2);
  if (c == 0) return false;
  Vec2 pq;
  MathVec2Sub(&pq, p, q);
  *t = MathVec2Cross(d2, pq) / c;
  *u = MathVec2Cross(d1, pq) / c;
  return true;
}

// Tests 0 <= a / c <= 1 and the same for b without dividing, so a negative c reverses the
// comparisons. Touching ends count; parallel segments give false even when they overlap.
bool MathSegmentsIntersect2(const Vec2& p, const Vec2& d1, const Vec2& q, const Vec2& d2) {
  float c = MathVec2Cross(d1, d2);
  if (c == 0) return false;
  Vec2 pq;
  MathVec2Sub(&pq, p, q);
  float a = MathVec2Cross(d1, pq);
  float b = MathVec2Cross(d2, pq);
  if (c > 0) return a >= 0 && a <= c && b >= 0 && b <= c;
  return a <= 0 && a >= c && b <= 0 && b >= c;
}

bool MathRayCircleIntersect(const MathCircle& circle, const Vec2& origin, const Vec2& direction,
                            float* t0, float* t1) {
  Vec2 rel{origin.x - circle.x, origin.y - circle.y};
  float a = MathVec2Dot(direction, direction);
  // b carries the opposite sign to the usual quadratic, so the roots are (b -+ root) / 2a. From
  // (-2, 0) along (1, 0) to the unit circle: a = 1, b = 4, c = 3, root = 2, giving 1 and 3. Roots
  // may be negative, behind the origin.
  float b = -2 * MathVec2Dot(rel, direction);
  float c = MathVec2Dot(rel, rel) - circle.radius * circle.radius;
  float disc = b * b - 4 * a * c;
  if (a == 0 || disc < 0) return false;
  float root = std::sqrt(disc);
  *t0 = (b - root) / (2 * a);
  *t1 = (b + root) / (2 * a);
  return true;
}

bool MathSegmentCircleIntersect(const MathCircle& circle, const Vec2& origin, const Vec2& direction,
                                float* t0, float* t1) {
  if (!MathRayCircleIntersect(circle, origin, direction, t0, t1)) return false;
  // The last case is a segment wholly inside, with the line entering before its start and leaving
  // after its end, as with t0 = -1.5 and t1 = 2.5.
  return (*t0 >= 0 && *t0 <= 1) || (*t1 >= 0 && *t1 <= 1) || (*t0 < 0 && *t1 > 1);
}

// Point order sets the side the normal faces; swapping two points flips it. The distance needs the
// normal already at unit length.
void MathPlaneFromPointsExact(MathPlane* out, const Vec3& a, const Vec3& b, const Vec3& c) {
  Vec3 cb, ab;
  MathVec3Sub(&cb, c, b);
  MathVec3Sub(&ab, a, b);
  Vec3 normal = MathVec3Cross(cb, ab);
  MathVec3Normalize(&normal);
  out->nx = normal.x;
  out->ny = normal.y;
  out->nz = normal.z;
  out->distance = -MathVec3Dot(normal, a);
}

void MathPlaneFromPoints(MathPlane* out, const Vec3& p0, const Vec3& p1, const Vec3& p2) {
  *out = MathPlaneFromPointsInline(p0, p1, p2);
}

namespace {

// The damping factor 1 / e^x by the cubic series of e^x.
inline float SpringFactor(float omega, float dt) {
  float x = omega * dt;
  return 1.0f / (1.0f + x + 0.5f * x * x + 0.16666667f * x * x * x);
}

// Closed-form critically damped motion with f standing for the decay. change and temp are taken
// before value and velocity are overwritten, since both results depend on the old state.
inline void SpringStep(float& value, float target, float& velocity, float omega, float dt,
                       float f) {
  float change = value - target;
  float temp = (velocity + omega * change) * dt;
  value = target + (change + temp) * f;
  velocity = (velocity - omega * temp) * f;
}

}  // namespace

// k must have unit length, or the part along it is scaled wrongly. Swapping the cross operands
// would reverse the turn.
Vec3 MathVec3RotateAxis(const Vec3& v, const Vec3& k, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  const Vec3 cross = MathVec3Cross(v, k);
  const float along = MathVec3Dot(k, v) * (1.0f - c);
  return {v.x * c + cross.x * s + k.x * along, v.y * c + cross.y * s + k.y * along,
          v.z * c + cross.z * s + k.z * along};
}

// smoothTime must not be zero, as it divides.
void MathSpringDamp1(MathSpring1* spring, float dt) {
  float omega = 2.0f / spring->smoothTime;
  float f = SpringFactor(omega, dt);
  SpringStep(spring->value, spring->target, spring->velocity, omega, dt, f);
}

void MathSpringDamp2(MathSpring2* spring, float dt) {
  float omega = 2.0f / spring->smoothTime;
  float f = SpringFactor(omega, dt);
  SpringStep(spring->value.x, spring->target.x, spring->velocity.x, omega, dt, f);
  SpringStep(spring->value.y, spring->target.y, spring->velocity.y, omega, dt, f);
}

float MathSpringDamp3(MathSpring3* spring, float dt) {
  float omega = 2.0f / spring->smoothTime;
  // One factor serves all three axes, so each moves exactly as a separate one-axis spring would.
  float f = SpringFactor(omega, dt);
  SpringStep(spring->value.x, spring->target.x, spring->velocity.x, omega, dt, f);
  SpringStep(spring->value.y, spring->target.y, spring->velocity.y, omega, dt, f);
  SpringStep(spring->value.z, spring->target.z, spring->velocity.z, omega, dt, f);
  return spring->velocity.z;
}
