// The props' render passes: the main pass animates each listed prop once per
// frame with a factor that varies along the list (so that props of one model
// do not sway in step), queues its graphics models and fades props that hide
// the camera's target; the reflection pass animates and queues without
// fading. Also the refresh of the scene target given to flag-0x40 props.
#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "engine/gr/grmodel.h"
#include "engine/map/props/props.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdltex.h"
#include "engine/services/postproc/postproc.h"

// The main pass starts at entry frame % 7 and moves one entry per listed prop: in frame 9 the
// first prop gets entry 2 (1.01) and the next entry 3 (1.05). A prop that keeps its place in the
// list meets all seven factors in seven consecutive frames, so its neighbours do not drift away
// from it for good.
const float kPropsAnimationFactors[7] = {1.0f, 1.04f, 1.01f, 1.05f, 1.02f, 1.06f, 1.03f};

namespace IProps {

namespace {
constexpr uint32_t kPassMain = 0;
constexpr uint32_t kPassReflection = 2;

}  // namespace

// Rounds to the nearest step instead of cutting off: 0.5 gives 127.5 and so 128. The opacity must
// lie within 0 to 1; a negative one would wrap to a huge unsigned value.
uint32_t PropFadeOpacityByte(float opacity) { return uint32_t(std::lround(opacity * 255.0f)); }

namespace {

// Does the eye-to-target segment cross the prop as it was drawn?
bool Blocked(Props* props, const Prop* prop) {
  const PropModelData* data = prop->modelData;
  // The last test is a negated comparison so that a NaN height also counts as too low to fade.
  if (props->fadingDisabled || (data->state & PROP_MODEL_NO_FADE) ||
      !(data->top > PROPS_FADE_MIN_HEIGHT))
    return false;
  const Vec3& u = props->unitDirection;
  const float lengthSq = MathVec3Dot(u, u);
  // The bounds are on the squared length, so a length of about 0.894 to 1.095 passes; the negated
  // form reports NaN too.
  if (!(lengthSq >= 0.8f && lengthSq <= 1.2f)) {
    LogMsgA(2, "Props: uVec=(%g,%g,%g) pos=(%g,%g,%g) dist=%g", double(u.x), double(u.y),
            double(u.z), double(props->eye.x), double(props->eye.y), double(props->eye.z),
            double(props->eyeDistance));
    ASSERTMSG(false, "Props::UpdateOpacity");
  }
  const MathCircle circle{prop->position.x, prop->position.y, data->radius};
  float t0 = 0, t1 = 0;
  if (!MathSegmentCircleIntersect(circle, Vec2{props->eye.x, props->eye.y},
                                  Vec2{props->eyeToTarget.x, props->eyeToTarget.y}, &t0, &t1))
    return false;
  for (uint32_t i = 0; i < prop->grCount; ++i) {
    float dist = props->eyeDistance;
    if (GrModelIntersectRay(props->grModels[prop->grIndex + i], props->eye, u, 0, &dist, 0))
      return true;
  }
  return false;
}

}  // namespace

// fadeDelay serves both directions. While blocked it runs down to 0 and then the opacity falls;
// while free it runs up to PROPS_FADE_RETURN_DELAY and then the opacity rises. A brief change of
// state thus moves the delay before it moves the opacity. Returns whether the opacity changed, so
// a step spent on the delay returns false.
bool PropFadeStep(Prop* prop, bool blocked, float seconds) {
  const float before = prop->opacity;
  if (blocked) {
    if (prop->fadeDelay == 0) {
      prop->opacity -= 2 * seconds;
      if (prop->opacity <= PROPS_FADE_MIN_OPACITY) prop->opacity = PROPS_FADE_MIN_OPACITY;
    } else {
      prop->fadeDelay -= seconds;
      if (prop->fadeDelay < 0) prop->fadeDelay = 0;
    }
  } else if (prop->fadeDelay < PROPS_FADE_RETURN_DELAY) {
    prop->fadeDelay += seconds;
    if (prop->fadeDelay > PROPS_FADE_RETURN_DELAY) prop->fadeDelay = PROPS_FADE_RETURN_DELAY;
  } else {
    prop->opacity += 4 * seconds;
    if (prop->opacity >= 1.0f) {
      prop->opacity = 1.0f;
      prop->fadeDelay = PROPS_FADE_DELAY;
    }
  }
  return prop->opacity != before;
}

void UpdateOpacity(Props* props, float seconds, Prop* prop) {
  if (PropFadeStep(prop, Blocked(props, prop), seconds) && prop->model)
    ModelSetOpacity(prop->model, PropFadeOpacityByte(prop->opacity));
}

void PropsRenderMain(Props* props, float seconds, uint32_t frame, ModelRenderList* list,
                     ModelRenderList* secondList) {
  ++props->renderCounter;
  props->grModels.Clear();
  uint32_t factor = frame % 7;
  for (Prop* prop : props->mainList) {
    if (!prop->model) PropCreateModel(props, prop);
    prop->grIndex = props->grModels.Count();
    // A prop the reflection pass has already advanced in this frame gets a zero step, so that it
    // does not animate twice.
    const float step = prop->lastFrame == frame ? 0.0f : seconds * kPropsAnimationFactors[factor];
    ModelRender(prop->model, step, &props->grModels, kPassMain);
    prop->grCount = props->grModels.Count() - prop->grIndex;
    prop->lastFrame = frame;
    prop->renderStamp = props->renderCounter;
    // Blocked walks grIndex and grCount into this frame's grModels, so both must be set before
    // this call.
    UpdateOpacity(props, seconds, prop);
    for (uint32_t i = 0; i < prop->grCount; ++i) {
      HGrModel model = props->grModels[prop->grIndex + i];
      list->Push(model);
      if (secondList && (prop->flags & PROP_FLAG_SCENE_TARGET)) secondList->Push(model);
    }
    factor = (factor + 1) % 7;
  }
}

void PropsRenderReflection(Props* props, float seconds, uint32_t frame, ModelRenderList* list) {
  for (Prop* prop : props->reflectionList) {
    if (!prop->model) PropCreateModel(props, prop);
    // The reflection takes the plain step and writes straight to the list, leaving grIndex and
    // grCount alone.
    ModelRender(prop->model, prop->lastFrame == frame ? 0.0f : seconds, list, kPassReflection);
    prop->lastFrame = frame;
  }
}

}  // namespace IProps

void PropsRender(Props* props, uint32_t reflection, float seconds, uint32_t frame,
                 ModelRenderList* list, ModelRenderList* secondList) {
  ASSERTMSG(props, "props");
  ASSERTMSG(list, "models");
  HGrTexture target = PostProcGetTarget(PROPS_SCENE_TARGET);
  // The stored target limits the rebinding below to calls in which the target has changed.
  if (target != props->sceneTarget) {
    props->sceneTarget = target;
    for (IProps::Prop* prop : props->propArray)
      if (prop && prop->model && (prop->flags & PROP_FLAG_SCENE_TARGET))
        ModelSetBlitTexture(prop->model, PROPS_SCENE_TARGET_SLOT, target);
  }
  if (reflection)
    IProps::PropsRenderReflection(props, seconds, frame, list);
  else
    IProps::PropsRenderMain(props, seconds, frame, list, secondList);
}
