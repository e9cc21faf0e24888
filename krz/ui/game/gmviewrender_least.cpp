// LEAST FORM of the game view's world rendering, replaced by gmviewrender.cpp:
// the camera's placement is kept and handed to the frame's view without the
// frustum check, nothing of the world is drawn, and the tick runs the walking
// controls and drops the click counter.
#include <algorithm>

#include "base/rtl/random.h"
#include "engine/event/event.h"
#include "engine/frame/frrect.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmwalk.h"

void GmViewSetViewTransform(FrameId view, const Vec3&, const Vec3&, float fov) {
  FrameSetPerspective(view, fov, 48000.0f, GmViewIsCinematic() ? 0 : 2);
}

void GmViewPostProcess(FrameId) {}

void GmViewFrameBegin(FrameId view, const FrameMsgRender& msg) {
  GmViewState& state = GmViewGetState();
  GmCamUpdate(msg.smoothed, &state.eye, &state.target, &state.fov);
  if (state.fov != 0.0f) GmViewSetViewTransform(view, state.eye, state.target, state.fov);
  if (msg.out) msg.out->check = RandomGet();
}

void GmViewTick(FrameId, const FrameMsgTick& msg) {
  GmViewState& state = GmViewGetState();
  if (!state.observing) GmWalkUpdate(msg.smoothed);
  state.clickCounter = std::max(0.0f, state.clickCounter - msg.smoothed);
}

void GmViewRenderWorld(FrameId, const FrameMsgLayoutDone&) {}
