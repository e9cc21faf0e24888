// The curves of the model floaters (floating numbers and model texts): three
// fixed splines, each a scale, an opacity and a rise curve over time, and
// their evaluation. Interactive thread only.
#pragma once

#include <cstdint>

constexpr uint32_t FLOATER_SPLINES = 3;

struct AtCurvePoint {
  float time;   // seconds
  float value;
};

// Points sorted by time; cubic curves run Catmull-Rom segments between them.
struct AtCurve {
  const AtCurvePoint* points;
  uint32_t count;
  bool cubic;
};

struct AtSpline {
  AtCurve scale;
  AtCurve opacity;
  AtCurve rise;
  float duration;  // the latest last-point time of the three curves
};

// The value at time t: the first point's value at or before its time, the
// last one's beyond its time, else the segment between the two points around t.
float AtCurveEvaluate(const AtCurve& curve, float t);

// Fills the spline table (durations) once; AgentTextStartup calls it.
void AtSplineStartup();
// Asserts the index is below FLOATER_SPLINES.
const AtSpline& AtSplineGet(uint32_t index);
