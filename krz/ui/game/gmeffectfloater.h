// The effect floater: a small frame that plays a short animation of one
// image, its opacity, position and scale each following a track of
// keyframes; when the longest track has run out it tells its parent
// (notification 6) once, and the parent destroys it. The damage monitor and
// the effects window make skill and effect icons fly, pop and fade with it.
// Interactive thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/frame/frame.h"

struct HandleRec;

// Interpolation kinds of the segment that ends at a key; any other kind holds
// the earlier key's value until the key is reached.
enum : uint32_t {
  GM_EFFECT_FLOATER_LINEAR = 1,    // a + (b - a) f
  GM_EFFECT_FLOATER_EASE_IN = 2,   // a + (b - a) f^3
  GM_EFFECT_FLOATER_EASE_OUT = 3,  // a + (b - a) f^(1/3)
};

// Keys: the duration from the previous key in seconds (the first key's is
// taken as 0), the interpolation kind and the value.
struct GmEffectFloaterKey {
  float duration;
  uint32_t interpolation;
  float value;
};
struct GmEffectFloaterKey2 {
  float duration;
  uint32_t interpolation;
  float x, y;
};

// The create record (the frame's create parameter, read during creation: the
// floater takes its own handle of the model and copies the keys).
struct GmEffectFloaterCreate {
  HandleRec* model;                      // the image
  float left, bottom, right, top;        // the image rect in model units
  float width, height;                   // the size at scale 1
  const GmEffectFloaterKey* opacityKeys;
  uint32_t opacityCount;
  const GmEffectFloaterKey2* positionKeys;
  uint32_t positionCount;
  const GmEffectFloaterKey* scaleKeys;
  uint32_t scaleCount;
};

// Frame style: the position and the size are fractions of the parent's
// client size.
constexpr uint32_t GM_EFFECT_FLOATER_STYLE_PARENT_UNITS = 0x1000;
// The content layer the image is drawn on.
constexpr uint32_t GM_EFFECT_FLOATER_LAYER = 5;
// The notification to the parent: the animation has ended.
constexpr uint32_t GM_EFFECT_FLOATER_NOTIFY_DONE = 6;

uintptr_t GmEffectFloaterProc(const FrameMsgHeader* hdr, void* param, void* reply);

// One track with absolute key times (the first key at 0, each later one at
// the running sum of durations), evaluated at t: the last key's value at or
// past its time, else B's kind from the key A before the first key B later
// than t. Exposed for the tests.
struct GmEffectFloaterTrack {
  struct Key {
    float time;
    uint32_t interpolation;
    float x, y;
  };
  std::vector<Key> keys;
  float End() const { return keys.empty() ? 0 : keys.back().time; }
  void Evaluate(float t, float* x, float* y) const;
};
GmEffectFloaterTrack GmEffectFloaterMakeTrack(const GmEffectFloaterKey* keys, uint32_t count);
GmEffectFloaterTrack GmEffectFloaterMakeTrack(const GmEffectFloaterKey2* keys, uint32_t count);
