#include "krz/ui/game/agenttext/atmodelfloat.h"

#include <iterator>

#include "base/rtl/assert.h"

namespace {

// Spline 0's first opacity is 0.001, not 0: an opacity of exactly 0 ends the float.
constexpr AtCurvePoint kScale0[] = {{0, 0.7574f}};
constexpr AtCurvePoint kOpacity0[] = {{0, 0.001f},           {0.200865f, 0.37137f},
                                      {0.424039f, 1},        {0.837391f, 1},
                                      {1.080876f, 0.37137f}, {1.25f, 0}};
constexpr AtCurvePoint kRise01[] = {{0, 42.102146f}, {1.25f, 150}};
constexpr AtCurvePoint kScale1[] = {{0, 0.7574f}, {0.07879f, 1.230104f}, {0.248886f, 0.88414f}};
constexpr AtCurvePoint kOpacity12[] = {{0, 1}, {1.12f, 1}, {1.25f, 0}};
constexpr AtCurvePoint kScale2[] = {{0, 0.432134f}, {0.218691f, 0.7574f}};
constexpr AtCurvePoint kRise2[] = {{0, 22.102146f}};

template <size_t N>
constexpr AtCurve Curve(const AtCurvePoint (&points)[N], bool cubic) {
  return {points, uint32_t(N), cubic};
}

AtSpline s_splines[FLOATER_SPLINES] = {
    {Curve(kScale0, true), Curve(kOpacity0, true), Curve(kRise01, false), 0},
    {Curve(kScale1, true), Curve(kOpacity12, true), Curve(kRise01, true), 0},
    {Curve(kScale2, false), Curve(kOpacity12, false), Curve(kRise2, false), 0},
};

float LastTime(const AtCurve& curve) {
  return curve.count ? curve.points[curve.count - 1].time : 0;
}

}  // namespace

float AtCurveEvaluate(const AtCurve& curve, float t) {
  if (!curve.count) return 0;
  const AtCurvePoint* p = curve.points;
  if (curve.count == 1) return p[0].value;
  // The first point whose time is >= t.
  uint32_t lo = 0, hi = curve.count;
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
  if (!curve.cubic) return p[a].value + f * (p[b].value - p[a].value);
  const float p0 = p[a > 0 ? a - 1 : a].value, p1 = p[a].value, p2 = p[b].value;
  const float p3 = p[b + 1 < curve.count ? b + 1 : b].value;
  return 0.5f * (2 * p1 + (p2 - p0) * f + (2 * p0 - 5 * p1 + 4 * p2 - p3) * f * f +
                 (-p0 + 3 * p1 - 3 * p2 + p3) * f * f * f);
}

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
