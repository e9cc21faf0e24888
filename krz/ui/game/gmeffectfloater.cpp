// The effect floater (see gmeffectfloater.h).
#include "krz/ui/game/gmeffectfloater.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"

namespace {

// Plays a model in a frame along three keyed tracks (opacity, position and scale) until the
// longest one ends. Creation copies the parameters into a Floater whose pointer sits in the
// frame's parameter word, builds the tracks and evaluates them at time 0. Each tick until the end
// advances the elapsed time, stores the new current values and invalidates the frame; painting
// only reads those stored values to set the model's transform and colour. At the end the frame
// stops its ticks and notifies its parent, while the state stays until the destroy message.
struct Floater {
  FrameId frameId = 0;
  float elapsed = 0, total = 0;
  bool finished = false;
  HGrModel model = nullptr;
  float left = 0, bottom = 0, right = 0, top = 0;
  float width = 0, height = 0;
  GmEffectFloaterTrack opacity, position, scale;
  float currentOpacity = 0, currentScale = 0;
  Vec2 currentPosition{};
};

Floater* FloaterOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<Floater*>(*hdr->param) : nullptr;
}

// Halfway (f = 0.5), linear gives 0.5 of the way from a to b, ease-in 0.125 and ease-out about
// 0.79. An unknown kind holds a until the next key takes over.
float Interpolate(uint32_t kind, float a, float b, float f) {
  switch (kind) {
    case GM_EFFECT_FLOATER_LINEAR:
      return a + (b - a) * f;
    case GM_EFFECT_FLOATER_EASE_IN:
      return a + (b - a) * f * f * f;
    case GM_EFFECT_FLOATER_EASE_OUT:
      return a + (b - a) * cbrtf(f);
    default:
      return a;
  }
}

// Turns durations into absolute times. The first key's duration is ignored, so a track starts at
// 0: durations 5, 1, 2 give times 0, 1, 3.
template <class Key, class Value>
GmEffectFloaterTrack MakeTrack(const Key* keys, uint32_t count, Value value) {
  ASSERTMSG(keys && count, "track && keys");
  GmEffectFloaterTrack track;
  float time = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (i) time += keys[i].duration;
    float x = 0, y = 0;
    value(keys[i], &x, &y);
    track.keys.push_back({time, keys[i].interpolation, x, y});
  }
  return track;
}

void Evaluate(Floater* s) {
  float unused = 0;
  s->opacity.Evaluate(s->elapsed, &s->currentOpacity, &unused);
  s->position.Evaluate(s->elapsed, &s->currentPosition.x, &s->currentPosition.y);
  s->scale.Evaluate(s->elapsed, &s->currentScale, &unused);
}

void Draw(const Floater* s, FrameId frame) {
  ASSERTMSG(s->model, "m_image.model");
  float w = s->width * s->currentScale, h = s->height * s->currentScale;
  Vec2 pos = s->currentPosition;
  // With this style, position and size are fractions of the queried size, so a width of 0.5 covers
  // half of it.
  if (FrameTestStyles(frame, GM_EFFECT_FLOATER_STYLE_PARENT_UNITS)) {
    Vec2 parent{};
    FrameGetGeometry(frame, nullptr, nullptr, &parent, nullptr);
    w *= parent.x;
    h *= parent.y;
    pos = {pos.x * parent.x, pos.y * parent.y};
  }
  const float rectW = s->right - s->left, rectH = s->top - s->bottom;
  // An empty rectangle scales to 0 instead of dividing by zero.
  const float sx = rectW > 0 ? w / rectW : 0, sy = rectH > 0 ? h / rectH : 0;
  const float cx = (s->left + s->right) / 2, cy = (s->bottom + s->top) / 2;
  // The offsets put the rectangle's centre on pos. With left 0, right 10, w 20 and pos.x 100, sx
  // is 2 and the offset 90, so the edges land at 90 and 110.
  const float row0[4] = {sx, 0, 0, pos.x - cx * sx};
  const float row1[4] = {0, sy, 0, pos.y - cy * sy};
  const float row2[4] = {0, 0, 1, 0};
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrTransformMultiply(GR_TRANSFORM_WORLD, row0, row1, row2);
  GrModelSetWorldTransform(s->model, 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
  // Clamped before the cast, since converting an out-of-range float to an integer is undefined.
  const float alpha = std::clamp(std::nearbyint(s->currentOpacity * 255), 0.0f, 255.0f);
  GrModelSetColor(s->model, uint32_t(alpha) << 24 | 0xFFFFFF);
  HGrModel model = s->model;
  FrameContentAddModels(frame, 1, &model, GM_EFFECT_FLOATER_LAYER);
}

}  // namespace

void GmEffectFloaterTrack::Evaluate(float t, float* x, float* y) const {
  ASSERTMSG(!keys.empty(), "track && keys");
  // The first key later than t, by bisection.
  size_t lo = 0, hi = keys.size();
  // A key exactly at t counts as passed, so of two keys sharing a time the later one wins and the
  // value jumps.
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (keys[mid].time > t) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  if (lo == keys.size()) {
    *x = keys.back().x;
    *y = keys.back().y;
    return;
  }
  if (lo == 0) {  // only before the first key (t < 0)
    *x = keys[0].x;
    *y = keys[0].y;
    return;
  }
  const Key& a = keys[lo - 1];
  const Key& b = keys[lo];
  // Here a.time <= t < b.time, so the divisor is positive and f stays below 1. The later key's
  // interpolation kind governs the segment.
  const float f = (t - a.time) / (b.time - a.time);
  *x = Interpolate(b.interpolation, a.x, b.x, f);
  *y = Interpolate(b.interpolation, a.y, b.y, f);
}

GmEffectFloaterTrack GmEffectFloaterMakeTrack(const GmEffectFloaterKey* keys, uint32_t count) {
  return MakeTrack(keys, count, [](const GmEffectFloaterKey& k, float* x, float* y) {
    *x = k.value;
    *y = 0;
  });
}
GmEffectFloaterTrack GmEffectFloaterMakeTrack(const GmEffectFloaterKey2* keys, uint32_t count) {
  return MakeTrack(keys, count, [](const GmEffectFloaterKey2& k, float* x, float* y) {
    *x = k.x;
    *y = k.y;
  });
}

uintptr_t GmEffectFloaterProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  Floater* s = FloaterOf(hdr);
  const FrameId self = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      ASSERTMSG(!s, "!obj");
      const auto* create =
          reinterpret_cast<const GmEffectFloaterCreate*>(*static_cast<const uintptr_t*>(param));
      ASSERTMSG(create, "msg.createParam");
      const MathRect rect{create->left, create->bottom, create->right, create->top};
      ASSERTMSG(MathRectIsValid(rect), "MathRectIsValid(rect)");
      s = new Floater;
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      s->frameId = self;
      // The floater holds its own handle, closed on destroy.
      s->model = create->model ? HandleDuplicate(create->model) : nullptr;
      s->left = create->left;
      s->bottom = create->bottom;
      s->right = create->right;
      s->top = create->top;
      s->width = create->width;
      s->height = create->height;
      s->opacity = GmEffectFloaterMakeTrack(create->opacityKeys, create->opacityCount);
      s->position = GmEffectFloaterMakeTrack(create->positionKeys, create->positionCount);
      s->scale = GmEffectFloaterMakeTrack(create->scaleKeys, create->scaleCount);
      // Shorter tracks hold their last value until the longest ends.
      s->total = std::max({s->opacity.End(), s->position.End(), s->scale.End()});
      Evaluate(s);
      FrameSetMouseFlags(self, 0, 0xFFFFFFFF);
      FrameRegisterMessage(self, FRAME_MSG_TICK);
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_DESTROY:
      if (s) {
        HandleCloseSafe(s->model);
        delete s;
        *hdr->param = 0;
      }
      return FrameDefProc(hdr, param, reply);
    default:
      break;
  }
  // Messages outside the state's lifetime get the default handling.
  if (!s) return FrameDefProc(hdr, param, reply);
  switch (hdr->msgId) {
    case FRAME_MSG_TICK: {
      if (s->finished) return 0;
      s->elapsed += static_cast<const FrameMsgTick*>(param)->smoothed;
      // Clamping to the total makes the last evaluation land on the final keys.
      if (s->elapsed >= s->total) {
        s->elapsed = s->total;
        s->finished = true;
      }
      Evaluate(s);
      FrameInvalidate(self);
      // Done after the final values are stored, so the parent hears of a finished state.
      if (s->finished) {
        FrameUnregisterMessage(self, FRAME_MSG_TICK);
        FrameNotifyParent(self, GM_EFFECT_FLOATER_NOTIFY_DONE, 0, 0);
      }
      return 0;
    }
    case FRAME_MSG_PAINT: {
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      // Draws only when this layer's bit is among the invalid ones.
      if (paint && (paint->invalid & 1u << GM_EFFECT_FLOATER_LAYER)) Draw(s, self);
      return FrameDefProc(hdr, param, reply);
    }
    default:
      return FrameDefProc(hdr, param, reply);
  }
}
