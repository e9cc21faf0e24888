// The game view's world rendering: the view transform with its frustum check,
// the frame begin and tick work, the world's passes, the post-processing, the
// hover pick with its cursor art, and the screen effects.
#include "krz/ui/game/gmviewrender.h"

#include <cmath>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "engine/event/event.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grtransform.h"
#include "engine/map/mapupdate.h"
#include "engine/model/mdlclock.h"
#include "engine/model/mdlplace.h"
#include "engine/services/postproc/postprocmanager.h"
#include "krz/agentview/avagent.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avselect.h"
#include "krz/mission/missioncli.h"
#include "krz/param/param.h"
#include "krz/ui/game/agenttext/agenttext.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmperson.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmwalk.h"

const GmViewScreenEffectPreset g_gmViewScreenEffectPresets[GMVIEW_SCREEN_EFFECT_PRESETS] = {
    {{0.6f, 1.01f, 0.015f, 3.4f, 2.0f, 0.75f}, 0, 92, 255},
    {{0.8f, 1.02f, 0.04f, 0.7576f, 1.0f, 0.0f}, 255, 255, 255},
    {{0.6f, 1.01f, 0.01f, 2.5757f, 0.5f, 1.0f}, 67, 149, 0},
    {{0.6f, 1.01f, 0.01f, 1.7575f, 0.5f, 1.0f}, 120, 120, 252},
    {{0.8f, 1.02f, 0.04f, 1.2f, 2.0f, 1.0f}, 28, 240, 248},
    {{0.9f, 1.04f, 0.04f, 0.7576f, 1.0f, 0.0f}, 255, 255, 255},
    {{0.7f, 1.04f, 0.02f, 1.6f, 1.0f, 0.75f}, 18, 95, 237},
    {{0.6f, 1.01f, 0.01f, 0.7576f, 0.5f, 1.0f}, 67, 149, 0},
    {{0.6f, 1.01f, 0.01f, 0.7576f, 0.5f, 1.0f}, 120, 120, 252},
};

namespace {

constexpr float kFarDistance = 48000.0f;
constexpr uint32_t kPerspectiveFlags = 2;
constexpr float kFrustumLimit = 1000000.0f;
const Vec3 kUp = {0.0f, 0.0f, -1.0f};

// The hover pick runs on every fourth rendered frame.
constexpr uint32_t kHoverPickPeriod = 4;
constexpr uint32_t kPickMaskAgents = 0x40026DB;
constexpr uint32_t kPickMaskDrop = 0x200;
constexpr uint32_t kPickMaskPlaying = 0x2000000;
constexpr uint32_t kAllegianceHostile = 3;
constexpr uint32_t kCursorHostile = 9077;
constexpr uint32_t kCursorAgent = 9075;

constexpr float kEffectFadeSeconds = 1.0f;
constexpr float kDeathFadeSeconds = 4.0f;
constexpr float kDeathSaturation = 0.4f;
constexpr uint32_t kBlack = 0xFF000000;

// The agents' models of this frame (the main pass appends the map's), the
// map's models that draw into the scene target as well, and the main pass's
// clear colour: kept between frames, emptied by count.
TArray<HandleRec*> s_agentModels;
TArray<HandleRec*> s_mapModels;
uint32_t s_renderValue;
uint32_t s_frameCounter;
uint32_t s_lastViewType;

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool Differ(const Vec3& a, const Vec3& b) { return a.x != b.x || a.y != b.y || a.z != b.z; }

void SetCursorArt(FrameId view, uint32_t fileId) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  FrameSetCursorArt(view, path, 0, 0);
}

// The agent under the cursor on a pick frame (0 for none), made the hover
// agent when the cursor moved and no agent is held there.
void HoverPick(FrameId view, GmViewState& state) {
  const bool playing = !state.observing;
  uint32_t agent = 0;
  if (state.flags & GMVIEW_STATE_CURSOR_INSIDE) {
    uint32_t mask = (state.flags & GMVIEW_STATE_PICK_DROP) ? kPickMaskDrop : kPickMaskAgents;
    if (playing) mask |= kPickMaskPlaying;
    agent = AvPickAgent(mask, state.hoverPoint);
  }
  const uint32_t held = state.flags & (GMVIEW_STATE_CURSOR_MOVED | GMVIEW_STATE_HOVER_HELD);
  if (held == GMVIEW_STATE_CURSOR_MOVED && !FrameIsMouseButtonDown(0) &&
      !FrameIsMouseButtonDown(1) && !FrameIsMouseButtonDown(2)) {
    AvSelectSetHover(agent);
    state.flags &= ~GMVIEW_STATE_CURSOR_MOVED;
  }
  const uint32_t viewType = agent ? AvGetAgentType(agent) : 0;
  if (viewType == s_lastViewType) return;
  s_lastViewType = viewType;
  if (!agent) {
    FrameClearCursor(view);
  } else if (viewType == IAgentView::VIEW_TYPE_CHAR &&
             AvGetCharAllegiance(agent) == kAllegianceHostile) {
    SetCursorArt(view, kCursorHostile);
  } else {
    SetCursorArt(view, kCursorAgent);
  }
}

}  // namespace

void GmViewSetViewTransform(FrameId view, const Vec3& eye, const Vec3& target, float fov) {
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, kUp);
  ASSERTMSG(fov != 0.0f, "fov != 0.0f");
  const bool plain = GmViewIsCinematic() || ParamGetFlag(PARAM_FLAG_OLDFOV);
  FrameSetPerspective(view, fov, kFarDistance, plain ? 0 : kPerspectiveFlags);

  // The view volume's corners: x and y at -1 and +1, depth 0 and 1.
  Vec3 corners[8];
  Vec3 low = {HUGE_VALF, HUGE_VALF, HUGE_VALF}, high = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
  bool finite = true;
  for (uint32_t i = 0; i < 8; ++i) {
    GrTransformScreenToWorld(&corners[i], (i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f,
                             (i & 4) ? 1 : 0);
    const Vec3& c = corners[i];
    // A corner that is not finite passes no comparison: it counts as beyond.
    finite = finite && Finite(c);
    low = {std::fmin(low.x, c.x), std::fmin(low.y, c.y), std::fmin(low.z, c.z)};
    high = {std::fmax(high.x, c.x), std::fmax(high.y, c.y), std::fmax(high.z, c.z)};
  }
  const bool inside = finite && low.x >= -kFrustumLimit && low.y >= -kFrustumLimit &&
                      low.z >= -kFrustumLimit && high.x <= kFrustumLimit &&
                      high.y <= kFrustumLimit && high.z <= kFrustumLimit;
  if (inside) return;
  LogMsgA(2, "Invalid frustum:");
  LogMsgA(2, "Fov = %f", double(fov));
  LogMsgA(2, "Position = %f, %f, %f", double(eye.x), double(eye.y), double(eye.z));
  LogMsgA(2, "Target = %f, %f, %f", double(target.x), double(target.y), double(target.z));
  LogMsgA(2, "Fov = %f", double(fov));
  for (uint32_t i = 0; i < 8; ++i)
    LogMsgA(2, "Point %u: %f, %f, %f", i, double(corners[i].x), double(corners[i].y),
            double(corners[i].z));
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
}

void GmViewFrameBegin(FrameId view, const FrameMsgRender& msg) {
  // The content download, the text module and the connection's flush
  // interval are pumped by the root frame on this same message.
  GmViewState& state = GmViewGetState();
  GmCamUpdate(msg.smoothed, &state.eye, &state.target, &state.fov);
  // A camera that has placed nothing yet (eye on its target, no field of
  // view) leaves the previous view transform in place.
  if (Differ(state.eye, state.target) && state.fov != 0.0f)
    GmViewSetViewTransform(view, state.eye, state.target, state.fov);
  AvSetCamera(state.eye, state.target);
  AtAvoidUpdateAll();
  GmPersonTick(msg.smoothed);
  if (msg.out) msg.out->check = RandomGet();
}

void GmViewTick(FrameId, const FrameMsgTick& msg) {
  GmViewState& state = GmViewGetState();
  if (!state.observing) GmWalkUpdate(msg.smoothed);
  AvUpdate(msg.smoothed);
  MissionCliProgressTick(msg.raw);
  state.clickCounter = std::fmax(0.0f, state.clickCounter - msg.smoothed);
}

void GmViewRenderWorld(FrameId view, const FrameMsgLayoutDone& msg) {
  GmViewState& state = GmViewGetState();
  const float seconds = msg.elapsed;
  ModelUpdate(seconds);
  Vec3 direction = {};
  MapUpdate(seconds, state.eye, state.target, kUp, &direction);
  ModelSetView(state.eye.x, state.eye.y, state.eye.z, direction.x, direction.y, direction.z);

  // The agents' models, lit as agents. Our models need no preparation between
  // gathering and drawing.
  s_agentModels.Clear();
  s_mapModels.Clear();
  unsigned first = 0, count = 0;
  MapSetLightZone(1);
  AvRender(seconds, &s_agentModels, &first, &count);
  MapSetLightZone(0);

  if (GmViewIsCinematic()) {
    if (s_lastViewType) FrameClearCursor(view);
    s_lastViewType = 0;
  } else if (++s_frameCounter % kHoverPickPeriod == 0) {
    HoverPick(view, state);
  }

  const bool agentReflections = state.flags & GMVIEW_STATE_AGENT_REFLECTIONS;
  ModelPushView();
  MapRenderReflection(seconds, agentReflections ? count : 0,
                      agentReflections && count ? s_agentModels.Data() + first : nullptr);
  ModelPopView();

  uint32_t needsInput = 0;
  MapRender(seconds, &s_agentModels, &s_mapModels, &needsInput, &s_renderValue);
  if (needsInput)
    state.flags |= GMVIEW_STATE_POSTPROC_INPUT;
  else
    state.flags &= ~GMVIEW_STATE_POSTPROC_INPUT;
  GrDeviceFlush(nullptr);
}

void GmViewPostProcess(FrameId) {
  GmViewState& state = GmViewGetState();
  if (state.flags & GMVIEW_STATE_CINEMATIC_PENDING) return;
  if ((state.flags & GMVIEW_STATE_WORLD_MAP_OPAQUE) && !state.hide[GMVIEW_CODE_WORLD_MAP]) return;
  PostProcRender(s_agentModels.Count(), s_agentModels.Data(), s_mapModels.Count(), s_mapModels.Data(),
                 (state.flags & GMVIEW_STATE_POSTPROC_INPUT) != 0, s_renderValue);
}

void GmViewApplyScreenEffect(uint32_t preset, float strength) {
  if (preset >= GMVIEW_SCREEN_EFFECT_PRESETS) {
    LOG_MSG_ONCE_A(2, "GmView: screen effect preset %u refused", preset);
    return;
  }
  if (!PostProcIsEnabled()) return;
  if (strength == 0.0f) {
    PostProcEffectsFadeOut(kEffectFadeSeconds);
    return;
  }
  if (preset != 0) strength *= strength;
  const GmViewScreenEffectPreset& row = g_gmViewScreenEffectPresets[preset];
  const uint32_t colour =
      0xFF000000u | uint32_t(row.red) << 16 | uint32_t(row.green) << 8 | uint32_t(row.blue);
  PostProcSetZoomBlend(strength * row.values[0], 1.0f + strength * (row.values[1] - 1.0f));
  PostProcSetColorFilter(row.values[5] * strength, colour, 1.0f);
  PostProcSetWave(row.values[2] * strength, row.values[3], row.values[4]);
  PostProcEffectsFadeIn(kEffectFadeSeconds);
}

void GmViewApplyDeathEffect() {
  PostProcSetColorFilter(0.0f, kBlack, kDeathSaturation);
  PostProcEffectsFadeIn(kDeathFadeSeconds);
}

void GmViewRenderForget() {
  s_agentModels.Clear();
  s_mapModels.Clear();
  s_renderValue = 0;
}

void GmViewRenderResetForTest() {
  s_agentModels.Free();
  s_mapModels.Free();
  s_renderValue = 0;
  s_frameCounter = 0;
  s_lastViewType = 0;
}
