/*
 * Animates a model over an agent along three curves of time: scale, opacity and rise.
 * AtSplineStartup must run first to work out how long each spline lasts. Start fixes a base scale
 * from the font scale, the preference and the camera distance, finds a free place beside the other
 * floats and registers for render messages. Step then evaluates the curves at the elapsed time,
 * updates the frame and the model's transform, and destroys the frame at the end. Painting adds
 * the model to its own layer, and other messages go to AtFloatFrameProc.
 */
#include "krz/ui/game/agenttext/atmodelfloat.h"

#include <algorithm>
#include <iterator>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "krz/agentview/avapi.h"
#include "krz/pref/prapi.h"
#include "krz/ui/game/gmcam.h"

namespace {

constexpr unsigned PREF_VALUE_FLOATER_SCALE = 7;  // "FloaterScale"
constexpr float kLeastBaseScale = 0.5f;

// Spline 0's first opacity is 0.001, not 0: an opacity of exactly 0 ends the float.
constexpr AtCurvePoint kScale0[] = {{0, 0.7574f}};
constexpr AtCurvePoint kOpacity0[] = {{0, 0.001f},           {0.200865f, 0.37137f},
                                      {0.424039f, 1},        {0.837391f, 1},
                                      {1.080876f, 0.37137f}, {1.25f, 0}};
// Spline 0 follows these points linearly and spline 1 as a cubic, which starts and ends more
// slowly: a quarter of the way through, the cubic has covered about 0.203 of the rise instead of
// 0.25.
constexpr AtCurvePoint kRise01[] = {{0, 42.102146f}, {1.25f, 150}};
constexpr AtCurvePoint kScale1[] = {{0, 0.7574f}, {0.07879f, 1.230104f}, {0.248886f, 0.88414f}};
constexpr AtCurvePoint kOpacity12[] = {{0, 1}, {1.12f, 1}, {1.25f, 0}};
constexpr AtCurvePoint kScale2[] = {{0, 0.432134f}, {0.218691f, 0.7574f}};
constexpr AtCurvePoint kRise2[] = {{0, 22.102146f}};

template <size_t N>
constexpr AtCurve Curve(const AtCurvePoint (&points)[N], bool cubic) {
  return {points, uint32_t(N), cubic};
}

// The durations stay 0 until AtSplineStartup fills them; before that, the first Step with a
// positive time would end a float.
AtSpline s_splines[FLOATER_SPLINES] = {
    {Curve(kScale0, true), Curve(kOpacity0, true), Curve(kRise01, false), 0},
    {Curve(kScale1, true), Curve(kOpacity12, true), Curve(kRise01, true), 0},
    {Curve(kScale2, false), Curve(kOpacity12, false), Curve(kRise2, false), 0},
};

float LastTime(const AtCurve& curve) {
  return curve.count ? curve.points[curve.count - 1].time : 0;
}

}  // namespace

// Points must be sorted by time. Outside their range the nearest end value holds: spline 1's scale
// stays at 0.88414 from 0.248886 seconds on.
float AtCurveEvaluate(const AtCurve& curve, float t) {
  if (!curve.count) return 0;
  const AtCurvePoint* p = curve.points;
  if (curve.count == 1) return p[0].value;
  // The first point whose time is >= t.
  uint32_t lo = 0, hi = curve.count;
  // Points before lo lie earlier than t, and points from hi on do not.
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (p[mid].time >= t)
      hi = mid;
    else
      lo = mid + 1;
  }
  if (lo == curve.count) return p[curve.count - 1].value;
  // At a point's own time its value, exactly (a cubic segment's end in
  // floats may miss an opacity of 0 by a rounding).
  if (lo == 0 || p[lo].time == t) return p[lo].value;
  const uint32_t a = lo - 1, b = lo;
  const float span = p[b].time - p[a].time;
  const float f = span != 0 ? (t - p[a].time) / span : 0;
  // Halfway through kRise01, at t = 0.625, this gives 42.102146 + 0.5 * 107.897854 = 96.051073.
  if (!curve.cubic) return p[a].value + f * (p[b].value - p[a].value);
  // A Catmull-Rom segment from p1 to p2. At either end of the curve the missing neighbour is
  // replaced by the end point itself.
  const float p0 = p[a > 0 ? a - 1 : a].value, p1 = p[a].value, p2 = p[b].value;
  const float p3 = p[b + 1 < curve.count ? b + 1 : b].value;
  return 0.5f * (2 * p1 + (p2 - p0) * f + (2 * p0 - 5 * p1 + 4 * p2 - p3) * f * f +
                 (-p0 + 3 * p1 - 3 * p2 + p3) * f * f * f);
}

// A spline lasts as long as its longest curve: spline 2's scale ends at 0.218691 and its rise at
// 0, but its opacity runs to 1.25.
void AtSplineStartup() {
  for (AtSpline& spline : s_splines) {
    float duration = LastTime(spline.scale);
    if (LastTime(spline.opacity) > duration) duration = LastTime(spline.opacity);
    if (LastTime(spline.rise) > duration) duration = LastTime(spline.rise);
    spline.duration = duration;
  }
}

const AtSpline& AtSplineGet(uint32_t index) {
  ASSERTMSG(index < FLOATER_SPLINES, "m_spline < FLOATER_SPLINES");
  return s_splines[index];
}

// With a font scale of 1 and a preference of 100 the scale is 1.5; a valid agent at no distance
// makes it 1.65, and one at a squared distance of 3000000 makes it 1.2. A font scale below 1 does
// not enlarge the float.
float AtModelFloatBaseScale(float fontScale, uint32_t floaterScale, bool agentValid,
                            float distanceSq) {
  float scale = (fontScale > 0 ? std::min(1 / fontScale, 1.0f) : 1.0f) *
                (0.7f + 0.8f * float(floaterScale) / 100);
  // The factor turns negative beyond a squared distance of 11000000; the floor below catches that.
  if (agentValid) scale *= 1.1f - 0.3f * distanceSq / 3000000;
  // A NaN distance falls to the floor as well.
  return scale >= kLeastBaseScale ? scale : kLeastBaseScale;
}

namespace {

// Loading the identity keeps the scale absolute, so repeated calls do not multiply up, and the
// push and pop leave the caller's world transform as it was.
void SetUniformScale(HGrModel model, float scale) {
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrTransformScaleUniform(GR_TRANSFORM_WORLD, scale);
  GrModelSetWorldTransform(model, 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

}  // namespace

AtModelFloat::AtModelFloat(FrameId frameId) : AtFloat(frameId) {}

AtModelFloat::~AtModelFloat() { HandleCloseSafe(model); }

// Uses baseScale and not the animated scale, so the box keeps its size while the model grows and
// shrinks. baseScale must be set before the first UpdatePosition.
Vec2 AtModelFloat::Measure() { return {width * baseScale, height * baseScale}; }

void AtModelFloat::Start() {
  if (model) SetUniformScale(model, AT_MODEL_FLOAT_FIRST_SCALE);
  const bool valid = AvValidate(agent);
  float distanceSq = 0;
  if (valid) {
    Vec3 eye{0, 0, 0}, target{0, 0, 0}, position{0, 0, 0};
    float fov = 0;
    GmCamGetPlacement(&eye, &target, &fov);
    AvGetAgentPos(&position, agent);
    const float dx = position.x - eye.x, dy = position.y - eye.y, dz = position.z - eye.z;
    distanceSq = dx * dx + dy * dy + dz * dz;
  }
  baseScale = AtModelFloatBaseScale(FrameGetFontScale(), PrefGetValue(PREF_VALUE_FLOATER_SCALE),
                                    valid, distanceSq);
  flags |= AT_FLAG_THREE_QUARTERS;
  UpdatePosition();
  ApplyOrigin();
  AtFloatList* list = AtFloatGetList();
  const AtFloat* only = list->Head();
  // An all-zero rect belongs to a float that has not been placed yet, so an overlap test against
  // it says nothing. The new float moves right by its full width and the gap instead.
  if (only && !list->Next(only) && only->rect.x0 == 0 && only->rect.y0 == 0 &&
      only->rect.x1 == 0 && only->rect.y1 == 0) {
    const float shift = width * baseScale + AT_MODEL_FLOAT_SIDE_GAP;
    offset.x += shift;
    rect.x0 += shift;
    rect.x1 += shift;
  } else {
    SideStep(AT_MODEL_FLOAT_SIDE_GAP);
  }
  // Taken after the side-step; Step measures the rise from this y.
  startOffset = offset;
  Hide();
  FrameRegisterMessage(frame, FRAME_MSG_RENDER);
  // Joins the list last, so the test for a single other float above does not count this one.
  AppendToList();
  FrameEnable(frame, 0);
}

void AtModelFloat::Step(float seconds) {
  const AtSpline& curves = AtSplineGet(spline);
  elapsed += seconds;
  if (elapsed > curves.duration) {
    FrameDestroy(frame);
    return;
  }
  // The cubic can overshoot its points: spline 0's opacity reaches about 1.079 midway between its
  // two points of value 1, hence the limits here and on the next line.
  scale = std::max(baseScale * AtCurveEvaluate(curves.scale, elapsed), 0.0f);
  opacity = std::clamp(AtCurveEvaluate(curves.opacity, elapsed), 0.0f, 1.0f);
  offset.y = startOffset.y + baseScale * AtCurveEvaluate(curves.rise, elapsed);
  // The negated comparisons also end the float when a value is NaN.
  if (!(opacity > 0) || !(scale > 0)) {
    FrameDestroy(frame);
    return;
  }
  FrameSetOpacity(frame, opacity);
  // A float without a model (a model text whose decoded text is empty) draws
  // nothing and ends with its spline.
  if (model) SetUniformScale(model, scale);
  UpdatePosition();
  ApplyOrigin();
}

uintptr_t AtModelFloatFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  auto* text = static_cast<AtModelFloat*>(AtBaseFromHeader(hdr));
  switch (hdr->msgId) {
    case FRAME_MSG_PAINT: {
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      if (text && text->model && (paint->invalid & (1u << AT_MODEL_FLOAT_LAYER)))
        FrameContentAddModels(hdr->frameId, 1, &text->model, AT_MODEL_FLOAT_LAYER);
      return 0;
    }
    default:
      return AtFloatFrameProc(hdr, param, reply);
  }
}
