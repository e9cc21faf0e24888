// The model floaters (floating numbers and model texts): a model over an
// agent whose scale, opacity and rise follow one of three fixed splines, each
// a scale, an opacity and a rise curve over time; the curves' evaluation.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/gr/grbuild.h"
#include "krz/ui/game/agenttext/atfloat.h"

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

// The content layer of the floater's model.
constexpr uint32_t AT_MODEL_FLOAT_LAYER = 8;
// The model's scale from its creation until its first step.
constexpr float AT_MODEL_FLOAT_FIRST_SCALE = 0.0025f;
// The extra distance after a side-step of a model floater.
constexpr float AT_MODEL_FLOAT_SIDE_GAP = 10;

// The base scale of a model floater: min(1 / font scale, 1) x (0.7 + 0.8 x
// floater scale / 100), times 1.1 - 0.3 x d^2 / 3000000 for an agent at the
// squared camera distance d^2 (when the agent is valid), at least 0.5.
float AtModelFloatBaseScale(float fontScale, uint32_t floaterScale, bool agentValid,
                            float distanceSq);

class AtModelFloat : public AtFloat {
 public:
  explicit AtModelFloat(FrameId frame);
  // Releases the model.
  ~AtModelFloat() override;

  // The spline step: scale, opacity and rise at the elapsed time; destroys
  // the frame at the spline's end or at an opacity or scale of 0.
  void Step(float seconds) override;
  // (width, height) x base scale.
  Vec2 Measure() override;
  // Placed over its agent once its model is built (or known to be none):
  // base scale, anchor at three quarters of the height, side-step, the float
  // list, hidden until the first step shows it.
  void Start();

  Vec2 startOffset{0, 0};
  HGrModel model = nullptr;
  uint32_t spline = 0;
  float baseScale = 1.0f;
  float elapsed = 0;
  float width = 0;
  float height = 0;
  float opacity = 0;
  uint32_t source = 0;
};

// Paint (8: the model into content layer 8), measure (52) and render begin
// (60: the spline step); everything else goes to AtFloatFrameProc.
uintptr_t AtModelFloatFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
