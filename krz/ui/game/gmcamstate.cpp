// The camera state: start and reset values, the operations the controllers
// steer it with, the standard mouse and wheel handling, and the per-frame
// solve that turns the goals into a smoothed eye, reverse eye and target kept
// above the terrain and out of it.
#include <algorithm>
#include <cmath>

#include "engine/map/mapapi.h"
#include "engine/map/mapquery.h"
#include "engine/map/mapservices.h"
#include "krz/agentview/avapi.h"
#include "krz/char/cli/charclivalue.h"
#include "krz/pref/prapi.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmcamstate.h"

namespace {
// Controller operations write goals such as targetYaw, targetPitch and targetDistance into one
// shared GmCamState, and GmCamStateUpdate eases the current values toward them once per frame.
// From these it builds raw points behind and in front of the focus, corrects them against ground,
// ceiling and sight, and feeds them to point records that smooth a second time. GmCamStateInit
// must run first; positive infinity then marks yaws, timers and points that have no value yet, and
// the first update resolves yaws and points. Height runs along negative z, so a smaller z is
// higher and a positive pitch puts the eye above the focus.
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// 54 degrees either way. Staying well short of 90 keeps the tangent in GmCamClearancePitch finite.
constexpr float kPitchLimit = 0.9424779f;
constexpr float kRotatePerUnit = 0.0013962634f;

float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
float Limit(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }
float NanToNegInf(float v) { return std::isnan(v) ? -HUGE_VALF : v; }
}  // namespace

// Removes at most one turn, so the input must lie within three half turns of zero: 4 becomes
// -2.283, but 10 would come out as 3.717, still out of range. GmCamWrapAngle handles larger
// values. Infinity passes through unchanged, which lets an unset yaw stay unset.
float GmCamWrapOnce(float a) {
  if (a > kPi) return a - kTwoPi;
  if (a < -kPi) return a + kTwoPi;
  return a;
}

float GmCamShownYaw(const GmCamState& state) {
  // While both records are unset this is infinity minus infinity, which is NaN. Mapping it to
  // negative infinity gives atan2f a defined answer, -2.356 when both components are affected,
  // instead of a NaN that would spread.
  const float dx = NanToNegInf(state.target.cur.x - state.eye.cur.x);
  const float dy = NanToNegInf(state.target.cur.y - state.eye.cur.y);
  return atan2f(dy, dx);
}

void GmCamPointRecUnset(GmCamPointRec* rec) {
  rec->cur = rec->goal = Vec3{GMCAM_UNSET, GMCAM_UNSET, GMCAM_UNSET};
}

// Must run before any other operation, since the struct has no initialisers of its own. Current
// and goal values start out equal for distance, height offset and field of view, so nothing drifts
// in the first frames.
void GmCamStateInit(GmCamState* state, float defaultFov) {
  state->control = 1;
  state->farPitch = 0.5235988f;
  state->nearPitch = -0.3926991f;
  state->curveFar = 900;
  state->curveNear = 25;
  state->yaw = GMCAM_UNSET;
  state->pitch = 0;
  state->distance = 400;
  state->heightOffset = 0;
  state->flags = 0;
  state->persistentYaw = GMCAM_UNSET;
  state->persistentDistance = 400;
  state->tension = 6;
  // Infinite timers read as "long ago": a test such as rotationTimer >= 1 passes at once, and
  // adding frame time leaves them infinite. resetTimer starts at zero instead, which holds
  // automatic alignment back for the first second.
  state->walkTimer = state->rotationTimer = state->interactionTimer = state->selectionTimer =
      GMCAM_UNSET;
  state->resetTimer = 0;
  state->zoomTimer = GMCAM_UNSET;
  state->targetYaw = GMCAM_UNSET;
  state->targetPitch = 0.224f;
  state->targetDistance = 400;
  state->maxDistance = 900;
  state->minDistance = 25;
  state->targetHeightOffset = 0;
  GmCamPointRecUnset(&state->eye);
  GmCamPointRecUnset(&state->reverseEye);
  GmCamPointRecUnset(&state->target);
  state->fov = state->targetFov = defaultFov;
  state->m_lineList.Clear();
}

// A partial reset: distance, pitch, limits, the pitch curve, the remaining flags and targetYaw
// survive. With yaw unset, the next update copies targetYaw into it instead of turning gradually,
// and the unset point records make the eye and target jump to their new places.
void GmCamResetState(GmCamState* state, float defaultFov) {
  state->yaw = GMCAM_UNSET;
  state->flags &= ~GMCAM_FLAG_FREELOOK;
  state->persistentYaw = GMCAM_UNSET;
  state->tension = 6;
  state->resetTimer = 0;
  state->targetHeightOffset = 0;
  GmCamPointRecUnset(&state->eye);
  GmCamPointRecUnset(&state->reverseEye);
  GmCamPointRecUnset(&state->target);
  state->fov = state->targetFov = defaultFov;
}

// The persistent yaw follows the goal just while the persistent flag is set. An immediate change
// skips the easing; otherwise the current yaw is shifted by a turn if needed, so that it
// approaches the new goal the short way round.
void GmCamAddYaw(GmCamState* state, float delta, bool immediately) {
  state->targetYaw = GmCamWrapOnce(state->targetYaw + delta);
  if (state->flags & GMCAM_FLAG_PERSISTENT) state->persistentYaw = state->targetYaw;
  if (immediately)
    state->yaw = state->targetYaw;
  else
    GmCamUnwrapYaw(state);
}

void GmCamAddPitch(GmCamState* state, float delta, bool immediately) {
  // Taking manual control stops GmCamStateUpdate from deriving the pitch goal from the distance,
  // which would overwrite this change in the next frame.
  state->control = 1;
  state->targetPitch = Limit(state->targetPitch + delta, -kPitchLimit, kPitchLimit);
  if (immediately) state->pitch = state->targetPitch;
}

void GmCamAddDistance(GmCamState* state, float delta, bool immediately) {
  state->targetDistance =
      Limit(state->targetDistance + delta, state->minDistance, state->maxDistance);
  if (state->flags & GMCAM_FLAG_PERSISTENT) state->persistentDistance = state->targetDistance;
  if (immediately) state->distance = state->targetDistance;
}

void GmCamSetYawFromVector(GmCamState* state, const Vec2& v) {
  state->targetYaw = atan2f(v.y, v.x);
  if (state->flags & GMCAM_FLAG_PERSISTENT) state->persistentYaw = state->targetYaw;
  GmCamUnwrapYaw(state);
}

// Shifts the current yaw, not the goal, by one turn when they are more than half a turn apart.
// With yaw -3 and goal 3 the yaw becomes 3.283, leaving 0.283 to turn instead of 6. An unset yaw
// is left alone so the update can still recognise it.
void GmCamUnwrapYaw(GmCamState* state) {
  if (!GmCamIsSet(state->yaw)) return;
  if (state->yaw - state->targetYaw > kPi)
    state->yaw -= kTwoPi;
  else if (state->targetYaw - state->yaw > kPi)
    state->yaw += kTwoPi;
}

bool GmCamFacesHeading(const GmCamState& state) {
  const Vec2 facing = CharCliGetControlledDirection();
  const float diff = GmCamWrapOnce(state.targetYaw - atan2f(facing.y, facing.x));
  // One degree of tolerance. The difference is wrapped first, so headings on either side of the
  // half-turn seam still compare as close.
  return fabsf(diff) <= 0.017453292f;
}

// On success the yaw goal points from subject to target and the caller's tension drops to 3, for a
// slower turn than the usual 6. On failure neither the state nor the tension is touched, so the
// caller's own value stays in force.
bool GmCamAlignToTarget(GmCamState* state, uint32_t subject, uint32_t target, float* tension) {
  ASSERTMSG(tension != nullptr, "tension != NULL");
  // A target whose view is gone (the server removed it) aligns nothing.
  if (!subject || !target || !AvValidate(subject) || !AvValidate(target)) return false;
  Vec3 s, t;
  AvGetAgentPos(&s, subject);
  AvGetAgentPos(&t, target);
  state->targetYaw = atan2f(t.y - s.y, t.x - s.x);
  if (state->flags & GMCAM_FLAG_PERSISTENT) state->persistentYaw = state->targetYaw;
  GmCamUnwrapYaw(state);
  *tension = 3;
  return true;
}

// Alignment is free when preference 91 is off and at least one second has passed on both the
// rotation and the reset timer; failing one of these blocks it.
bool GmCamAutoAlignBlocked(const GmCamState& state) {
  return !(!PrefGetFlag(91) && state.rotationTimer >= 1.0f && state.resetTimer >= 1.0f);
}

// Blends from near to far pitch along a power curve that rises fast close in and flattens far out.
// With near 25, far 900 and x 100, the base is 76, b about 4.55 and e about 10.71, so t is about
// 0.366 and the default pitches give about -0.057. At the near distance the base is 1 and t stays
// 0.
float GmCamPitchForDistance(const GmCamState& state, float x) {
  // Below the curve's near distance the base is negative: that is the near
  // pitch, not a NaN.
  const double base = double(x + 1 - state.curveNear);
  float t = 0;
  if (base > 0) {
    const float b = float(pow(base, 0.3499999940395355));
    if (b > 1) {
      const float e = float(pow(double(state.curveFar + 1 - state.curveNear), 0.3499999940395355));
      // Testing b >= e first caps t at 1 beyond the far distance and also avoids dividing by zero
      // when far equals near, where e is 1 and b is already larger.
      t = b >= e ? 1 : (b - 1) / (e - 1);
    }
  }
  return state.nearPitch + (state.farPitch - state.nearPitch) * t;
}

// The clamp keeps a long frame from overshooting: at rate 6 a 0.05 second frame covers 0.3 of the
// gap, and from a sixth of a second on the value lands on the target.
float GmCamLerp(float value, float target, float rate, float dt) {
  return value + (target - value) * Clamp01(rate * dt);
}

float GmCamWrapAngle(float a) {
  // Beyond one and a half turns a single step is not enough, so the remainder comes first: 10
  // becomes 3.717, then -2.566 after the wrap.
  if (a < -9.424778f || a > 9.424778f) a = float(fmod(double(a), 6.2831854820251465));
  return GmCamWrapOnce(a);
}

// Both angles are wrapped, then the lower one is raised by a turn if the gap exceeds half a turn.
// From -3 to 3 the value starts at 3.283 and moves down. The result may therefore lie slightly
// outside half a turn; the next call wraps it again.
float GmCamLerpAngle(float value, float target, float rate, float dt) {
  value = GmCamWrapAngle(value);
  target = GmCamWrapAngle(target);
  if (target - value > kPi)
    value += kTwoPi;
  else if (value - target > kPi)
    target += kTwoPi;
  return GmCamLerp(value, target, rate, dt);
}

namespace {
float DistSq(const Vec3& a, const Vec3& b) {
  const Vec3 d = a - b;
  return d.x * d.x + d.y * d.y + d.z * d.z;
}
}  // namespace

// With snap set, a goal 500 or more away from the previous goal is taken as a cut and not
// smoothed. The test compares goals, not the current point, so a steadily moving goal is still
// followed however far the point lags. The negated comparison also sends infinite or NaN distances
// to the jump.
void GmCamFollowPoint(GmCamPointRec* rec, float dt, float maxSpeed, float rate, const Vec3& goal,
                      bool snap) {
  // An unset or broken current point has nowhere to move from: it jumps.
  if ((snap && !(DistSq(goal, rec->goal) < 250000.0f)) || !GmCamFinite3(rec->cur)) {
    rec->cur = rec->goal = goal;
    return;
  }
  rec->goal = goal;
  const float t = Clamp01(rate * dt);
  const Vec3 candidate = rec->cur + (goal - rec->cur) * t;
  const Vec3 step = candidate - rec->cur;
  const float len = sqrtf(step.x * step.x + step.y * step.y + step.z * step.z);
  // An infinite maxSpeed means no cap. With a zero dt the product is NaN, the comparison below
  // fails and the unchanged candidate is used.
  const float limit = maxSpeed * dt;
  if (len > limit)
    rec->cur = rec->cur + step * (limit / len);
  else
    rec->cur = candidate;
}

// Eases distance, yaw and pitch about the centre separately, so the point swings around the centre
// instead of cutting straight through it. Both ends are measured from this frame's centre. Unlike
// GmCamFollowPoint it has no speed cap, and its jump on distant goals cannot be switched off.
void GmCamFollowPointSpherical(GmCamPointRec* rec, float dt, const Vec3& goal, const Vec3& centre) {
  const bool jump = !(DistSq(goal, rec->goal) < 250000.0f) || !GmCamFinite3(rec->cur);
  rec->goal = goal;
  if (jump) {
    rec->cur = goal;
    return;
  }
  auto polar = [&](const Vec3& p, float* d, float* yaw, float* pitch) {
    const Vec3 o = p - centre;
    *d = sqrtf(o.x * o.x + o.y * o.y + o.z * o.z);
    *yaw = atan2f(o.y, o.x);
    *pitch = *d > 0 ? asinf(Limit(o.z / *d, -1, 1)) : 0;
  };
  float cd, cy, cp, gd, gy, gp;
  polar(rec->cur, &cd, &cy, &cp);
  polar(goal, &gd, &gy, &gp);
  if (gy - cy > kPi)
    gy -= kTwoPi;
  else if (cy - gy > kPi)
    gy += kTwoPi;
  const float k = Clamp01(10 * dt);
  cd += (gd - cd) * k;
  cy += (gy - cy) * k;
  cp += (gp - cp) * k;
  rec->cur = centre + Vec3{cosf(cy) * cosf(cp), sinf(cy) * cosf(cp), sinf(cp)} * cd;
}

void GmCamSmoothFov(GmCamState* state, float dt, float target) {
  state->targetFov = target;
  state->fov += Clamp01(10 * dt) * (target - state->fov);
}

// Leaves the distances themselves alone. The next GmCamStateUpdate clamps the distance goal to the
// new range, and the current distance then eases into it.
void GmCamSetLimits(GmCamState* state, float minimum, float maximum) {
  state->minDistance = minimum;
  state->maxDistance = maximum;
}

void GmCamBaseMouseMove(GmCamState* state, uint32_t flags, const Vec2& delta) {
  const float speed = GmCamGetRotationSpeed();
  // Rotation wins when both bits are set. At speed 1, 100 units of movement turn the view by about
  // 0.14 radians, or 8 degrees.
  if (flags & 4) {
    if (delta.x != 0) GmCamAddYaw(state, -delta.x * kRotatePerUnit * speed, true);
    if (delta.y != 0) GmCamAddPitch(state, -delta.y * kRotatePerUnit * speed, true);
  } else if ((flags & 2) && delta.y != 0) {
    float factor = 1;
    // Zooming in slows down close to the subject: the factor is 1 from distance 400 outward and
    // falls to 0.2 at 100 and below. Zooming out keeps full speed, so one unit from 100 leads to
    // 850.
    if (delta.y > 0) factor = Limit((state->targetDistance - 25) / 375, 0.2f, 1.0f);
    GmCamAddDistance(state, -delta.y * 750 * factor, true);
    state->zoomTimer = 0;
  }
}

// A positive notch moves in by 93.75, so 400 becomes 306.25. The current distance is set together
// with the goal, which means the wheel does not ease. Zero notches return early so that they do
// not restart the zoom timer.
void GmCamBaseWheel(GmCamState* state, float notches) {
  if (notches == 0) return;
  state->targetDistance = Limit(state->targetDistance - notches * 93.75f, state->minDistance,
                                state->maxDistance);
  if (state->flags & GMCAM_FLAG_PERSISTENT) state->persistentDistance = state->targetDistance;
  state->distance = state->targetDistance;
  state->zoomTimer = 0;
}

// --- the per-frame solve

float GmCamClearanceSlope(GmCamState* state, const Vec2& direction, float slope, float distance,
                          const Vec3& focus) {
  if (distance == 0) return slope;
  TArray<Vec3>& line = state->m_lineList;
  line.Clear();
  const Vec3 end{focus.x - direction.x * distance, focus.y - direction.y * distance, focus.z};
  MapQueryTerrainLine(focus, end, &line);
  // Without terrain the map gives no profile: nothing to clear.
  if (line.Count() < 2) return slope;
  for (unsigned i = 0; i < line.Count(); ++i) {
    Vec3& p = line[i];
    const float dx = p.x - focus.x, dy = p.y - focus.y;
    const float d = sqrtf(dx * dx + dy * dy);
    // Each sample becomes horizontal distance and height relative to the focus, plus a margin
    // growing evenly to 40 at full distance. With distance 400, a point 200 behind counts as 20
    // higher than it is.
    p = Vec3{d, 0, p.z - d * 40 / distance - focus.z};
  }
  const float D = distance * distance;
  for (unsigned i = 1; i < line.Count(); ++i) {
    const float d = line[i].x, h = line[i].z;
    // Follows whichever is higher, sight line or ground, until it leaves the circle of the camera
    // distance. The eye sits on that circle, so ground beyond it is irrelevant.
    const float m = std::min(d * slope, h);
    if (d * d + m * m >= D) {
      const Vec3& P = line[i - 1];
      // Samples sharing the same horizontal distance would make the segment vertical and its
      // gradient a division by zero, so the next distinct one is used.
      unsigned q = i;
      while (q < line.Count() && line[q].x == P.x) ++q;
      if (q == line.Count()) return slope;
      const Vec3& Q = line[q];
      // A profile that runs backwards is not the terrain's: keep the slope.
      if (!(Q.x > P.x)) return slope;
      if (slope * Q.x <= Q.z) return slope;
      const float k = (Q.z - P.z) / (Q.x - P.x);
      const float b = Q.z - k * Q.x;
      const float x = k != slope ? b / (slope - k) : Q.x;
      // The sight line meets this last segment inside the circle, so the eye would end up under
      // ground. The slope is aimed at the spot where the segment itself crosses the circle. Level
      // ground at -30 with distance 400 gives a root of about 398.9 and a slope of about -0.075.
      if (x * x + (slope * x) * (slope * x) < D) {
        const float qa = 1 + k * k, qb = 2 * k * b, qc = b * b - D;
        const float disc = qb * qb - 4 * qa * qc;
        if (disc < 0) return slope;
        const float root = (-qb + sqrtf(disc)) / (2 * qa);
        if (root == 0) return slope;
        return (k * root + b) / root;
      }
      return slope;
    }
    // Samples nearer than 25 are ignored, because dividing by a tiny distance would turn a small
    // bump beside the focus into an extreme slope.
    if (d >= 25 && h / d <= slope) slope = h / d;
  }
  return slope;
}

float GmCamClearancePitch(GmCamState* state, const Vec2& direction, float pitch, float distance,
                          const Vec3& focus) {
  if ((direction.x == 0 && direction.y == 0) || (state->flags & GMCAM_FLAG_NOTERRAIN)) return pitch;
  const float slope = -tanf(pitch);
  const float result = GmCamClearanceSlope(state, direction, slope, distance, focus);
  // The original pitch is returned when nothing was in the way, which spares it the rounding of a
  // trip through tanf and atanf.
  return result != slope ? -atanf(result) : pitch;
}

// Sweeps a sphere along a direction of unit length and reports the travel to first contact. It
// works from one side: the start must be at least the radius away on the side the normal c-b cross
// a-b points to. On failure *t is left untouched.
bool GmCamSphereTriangle(const Vec3& start, float radius, const Vec3& direction, float maximum,
                         const Vec3& a, const Vec3& b, const Vec3& c, float* t) {
  Vec3 n = MathVec3Cross(c - b, a - b);
  const float len = sqrtf(MathVec3Dot(n, n));
  if (!(len > 0)) return false;
  n = n * (1 / len);
  const float offset = -MathVec3Dot(n, a);
  const float startDist = MathVec3Dot(n, start) + offset;
  if (startDist < radius) return false;
  const float nd = MathVec3Dot(n, direction);
  // The point of the sphere that would touch the plane first; the sweep is solved for it as a
  // plain ray.
  const Vec3 p = start - n * radius;
  const float pDist = MathVec3Dot(n, p) + offset;
  if (!(pDist / maximum <= -nd)) return false;
  float travel = -pDist / nd;
  const Vec3 hit = p + direction * travel;
  // Barycentric coordinates of the meeting point.
  const Vec3 v0 = b - a, v1 = c - a, v2 = hit - a;
  const float d00 = MathVec3Dot(v0, v0), d01 = MathVec3Dot(v0, v1), d11 = MathVec3Dot(v1, v1);
  const float d20 = MathVec3Dot(v2, v0), d21 = MathVec3Dot(v2, v1);
  const float denom = d00 * d11 - d01 * d01;
  if (denom == 0) return false;
  const float v = (d11 * d20 - d01 * d21) / denom;
  const float w = (d00 * d21 - d01 * d20) / denom;
  // The plane is met outside the triangle, so the sphere can at most touch an edge or corner. The
  // nearest edge point is taken and the travel at which the centre comes within the radius of it
  // is solved. Starting 30 beside an edge and 10000 above with radius 50, that is 10000 - 40 =
  // 9960.
  if (v < 0 || w < 0 || v + w > 1) {
    auto nearestOnEdge = [&](const Vec3& e0, const Vec3& e1) {
      const Vec3 e = e1 - e0;
      const float ee = MathVec3Dot(e, e);
      const float s = ee > 0 ? std::max(0.0f, std::min(1.0f, MathVec3Dot(hit - e0, e) / ee)) : 0;
      return e0 + e * s;
    };
    const Vec3 cand[3] = {nearestOnEdge(a, b), nearestOnEdge(b, c), nearestOnEdge(c, a)};
    Vec3 best = cand[0];
    for (const Vec3& q : cand)
      if (DistSq(q, hit) < DistSq(best, hit)) best = q;
    const Vec3 e = best - start;
    const float z = -MathVec3Dot(e, direction);
    const float cc = MathVec3Dot(e, e) - radius * radius;
    if ((cc > 0 && z > 0) || z * z - cc < 0) return false;
    travel = -z - sqrtf(z * z - cc);
  }
  if (!(travel < maximum)) return false;
  *t = travel;
  return true;
}

// Drops a sphere from 10000 above the point and puts it where it first touches the ground.
// Contacts count only before the full 10000, so the point is raised or left alone. Over level
// ground at -100, a point at -120 with radius 50 moves to -150. Outside the map, or without
// terrain, it comes back unchanged.
Vec3 GmCamPushOutOfTerrain(const Vec3& point, float radius) {
  if (!MapIsCreated() || !GmCamFinite3(point)) return point;
  float rect[4];
  MapGetRect(rect);
  if (!(point.x >= rect[0] && point.x < rect[2] && point.y >= rect[1] && point.y < rect[3]))
    return point;
  if (!MapGetCurrent() || !MapGetCurrent()->terrain) return point;
  MsGridRect bounds;
  MapGetTerrainVertexBounds(&bounds);
  constexpr float kCell = 96;
  auto lo = [](float v) { return uint32_t(std::max(0.0f, floorf(v))); };
  auto hi = [](float v) { return uint32_t(std::max(0.0f, ceilf(v))); };
  // Columns count from the left edge and rows from the maximum y downward. A point 200 from the
  // left with radius 50 gives 1 and 3, so cells 1 and 2 are swept.
  uint32_t c0 = lo((point.x - rect[0] - radius) / kCell);
  uint32_t c1 = hi((point.x - rect[0] + radius) / kCell);
  uint32_t r0 = lo((rect[3] - point.y - radius) / kCell);
  uint32_t r1 = hi((rect[3] - point.y + radius) / kCell);
  // Cells need both corner rows and columns inside the vertex grid.
  c0 = std::max(c0, bounds.x0);
  r0 = std::max(r0, bounds.y0);
  // The bounds are unsigned, so subtracting 1 from zero would wrap to a huge limit.
  if (bounds.x1 == 0 || bounds.y1 == 0) return point;
  c1 = std::min(c1, bounds.x1 - 1);
  r1 = std::min(r1, bounds.y1 - 1);
  if (c0 >= c1 || r0 >= r1) return point;
  const Vec3 start{point.x, point.y, point.z - 10000};
  const Vec3 down{0, 0, 1};
  float best = HUGE_VALF;
  ChunkGridIter iter;
  MapTerrainIterInit(&iter, MsGridRect{c0, r0, c1 + 1, r1 + 1});
  auto height = [&](uint32_t i, uint32_t j) {
    ChunkGridIterSeek(&iter, i, j);
    return iter.cell ? *iter.cell : 0.0f;
  };
  for (uint32_t j = r0; j < r1; ++j) {
    for (uint32_t i = c0; i < c1; ++i) {
      auto corner = [&](uint32_t ci, uint32_t cj) {
        return Vec3{rect[0] + float(ci) * kCell, rect[3] - float(cj) * kCell, height(ci, cj)};
      };
      const Vec3 p00 = corner(i, j), p10 = corner(i + 1, j), p01 = corner(i, j + 1),
                 p11 = corner(i + 1, j + 1);
      float t;
      // Both triangles share the diagonal from p10 to p01 and are wound so that their normals
      // point up. Reversing the corners would make GmCamSphereTriangle reject the sphere coming
      // from above.
      if (GmCamSphereTriangle(start, radius, down, 10000, p00, p10, p01, &t) && t < best) best = t;
      if (GmCamSphereTriangle(start, radius, down, 10000, p01, p10, p11, &t) && t < best) best = t;
    }
  }
  if (best == HUGE_VALF) return point;
  return Vec3{point.x, point.y, point.z - 10000 + best};
}

// The order of steps matters: each correction works on the result of the one before. A tension
// other than 6 applies at once, while a return to 6 is gradual, so the camera does not lurch after
// a slow alignment. The corrected pitches stay local and do not feed back into the state.
void GmCamStateUpdate(GmCamState* state, float dt, float tension, const Vec3& focusIn,
                      const Vec2& facing, float fov) {
  // 1. Yaws from the facing when unset (a broken facing counts as +x).
  if (!GmCamIsSet(state->targetYaw)) {
    const float y = atan2f(facing.y, facing.x);
    state->targetYaw = std::isfinite(y) ? y : 0;
  }
  // Unset yaws must be filled in before the easing below, since fmod of infinity is NaN and would
  // then stick in the state.
  if (!GmCamIsSet(state->yaw)) state->yaw = state->targetYaw;
  if (!GmCamIsSet(state->persistentYaw)) state->persistentYaw = state->targetYaw;
  // 2. Tension.
  if (tension == 6)
    state->tension += (6 - state->tension) * Clamp01(dt);
  else
    state->tension = tension;
  // 3-4. Angles and distance.
  state->targetDistance = Limit(state->targetDistance, state->minDistance, state->maxDistance);
  if (state->control == 0) state->targetPitch = GmCamPitchForDistance(*state, state->targetDistance);
  state->yaw = GmCamLerpAngle(state->yaw, state->targetYaw, state->tension, dt);
  state->pitch = GmCamLerpAngle(state->pitch, state->targetPitch, state->tension, dt);
  state->distance = GmCamLerp(state->distance, state->targetDistance, state->tension, dt);
  state->heightOffset =
      GmCamLerp(state->heightOffset, state->targetHeightOffset, state->tension, dt);
  if (state->control != 0 && state->pitch < 0) {
    // Under manual control, looking up lowers the eye beneath the focus; the distance is cut so
    // that it sinks by at most 60, unless the minimum distance demands more. At pitch -0.3 the
    // limit is about 203. The distance goal is kept, so the camera moves back out as the pitch
    // rises.
    const float x = std::max(cosf(state->pitch + 1.5707964f), 0.001f);
    state->distance = std::max(std::min(state->distance, 60 / x), state->minDistance);
  }
  // 5. Focus.
  Vec3 focus = focusIn;
  focus.z += state->heightOffset;
  if (focus.z > -20) focus.z = -20;
  // 6-7. Eye and reverse eye.
  const Vec2 dir{cosf(state->yaw), sinf(state->yaw)};
  float p = state->pitch, q = state->pitch;
  if (!(state->flags & (GMCAM_FLAG_ABOVEGROUND | GMCAM_FLAG_NOTERRAIN))) {
    // Front and back are solved separately because the terrain on the two sides of the focus
    // differs.
    p = GmCamClearancePitch(state, dir, state->pitch, state->distance, focus);
    q = GmCamClearancePitch(state, Vec2{-dir.x, -dir.y}, state->pitch, state->distance, focus);
  }
  Vec3 eye = focus - Vec3{dir.x * cosf(p), dir.y * cosf(p), sinf(p)} * state->distance;
  Vec3 rev = focus - Vec3{-dir.x * cosf(q), -dir.y * cosf(q), sinf(q)} * state->distance;
  // 8. Ground rule.
  if ((state->flags & GMCAM_FLAG_ABOVEGROUND) && !(state->flags & GMCAM_FLAG_NOTERRAIN) &&
      MapIsCreated()) {
    for (Vec3* v : {&eye, &rev}) {
      if (!GmCamFinite3(*v)) continue;
      const float ground = MapGetAltitude(MapPoint{v->x, v->y, 0, 0}, 0);
      v->z = std::min(v->z, ground - 100);
    }
  }
  // 9. Ceiling.
  float shift = 0;
  // The larger of the two lifts is applied to eye, reverse eye and focus alike, which preserves
  // the viewing angle. With the eye at -10 and the reverse eye at 5, everything rises by 25.
  if (eye.z > -20) shift = -20 - eye.z;
  if (rev.z > -20 && -20 - rev.z <= shift) shift = -20 - rev.z;
  if (shift != 0) {
    eye.z += shift;
    rev.z += shift;
    focus.z += shift;
  }
  // 10. Sight and terrain.
  if (!(state->flags & GMCAM_FLAG_NOSIGHT) && state->distance > 55 && MapIsCreated() &&
      GmCamFinite3(eye) && GmCamFinite3(focus)) {
    float fraction = 1;
    if (MapQuerySight(focus, eye, 4, &fraction, 0)) eye = focus + (eye - focus) * fraction;
  }
  // Comes after the sight test because pulling the eye inward can bring it close to the ground
  // again. The reverse eye gets neither correction.
  if (state->distance > 25) eye = GmCamPushOutOfTerrain(eye, 50);
  // 11. Smoothing records.
  GmCamFollowPoint(&state->eye, dt, HUGE_VALF, 10, eye, true);
  // The same rate for the three records keeps eye and target in step, so the view does not swing
  // while both move.
  GmCamFollowPoint(&state->reverseEye, dt, HUGE_VALF, 10, rev, true);
  GmCamFollowPoint(&state->target, dt, HUGE_VALF, 10, focus, true);
  // 12. Field of view.
  GmCamSmoothFov(state, dt, fov);
  // 13. Timers.
  state->walkTimer += dt;
  state->rotationTimer += dt;
  state->interactionTimer += dt;
  state->selectionTimer += dt;
  state->resetTimer += dt;
  state->zoomTimer += dt;
}
