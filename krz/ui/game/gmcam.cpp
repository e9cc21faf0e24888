// The camera record: the mode requests and the kind they select, the hand-over
// of controllers, the buffs that change the camera, the shake and jitter, the
// per-frame placement and the fade of the own character when the eye comes
// close. One plain static record; nothing registers it.
#include "krz/ui/game/gmcam.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapquery.h"
#include "krz/agentview/avapi.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclivalue.h"
#include "krz/mission/missioncli.h"
#include "krz/ui/game/gmcamstate.h"

namespace {
// A buff node of the camera's table, keyed by buff id.
struct GmCamBuffNode : THashKeyVal<uint32_t> {
  // Intrusive link: a node can sit in one table at a time and must be removed before it is
  // deleted.
  THashLink<GmCamBuffNode> link;
  uint32_t skillId;
  uint32_t second;
  uint32_t buffId;
};
using GmCamBuffTable = THashTableDeclare<GmCamBuffNode, THashKeyVal<uint32_t>, &GmCamBuffNode::link>;

// The state outlives each controller, so a replacement carries on from the view its predecessor
// left. subject and marker exclude each other: setting one clears the other.
struct GmCamera {
  uint32_t subject = 0;
  GmCamState state;
  GmCamController* m_controller = nullptr;
  Vec2 rotationRate{0, 0};
  uint32_t fadedAgent = 0;
  uint8_t fadedOpacity = 255;
  uint32_t lookAt = 0;
  // The last placement whose eye was not straight above or below its target. The starting pair
  // differs in x and y, so it can stand in from the first frame.
  Vec3 lastEye{1, 1, 1}, lastTarget{0, 0, 0};
  uint32_t marker = 0;
  uint32_t lookBehind = 0;
  // Time left, in the unit of GmCamUpdate's dt, shared by shake and jitter; 0 means neither moves
  // the view.
  float shakeTime = 0;
  float jitterAmplitude = 0;
  // Non-zero selects the smooth shake, zero the jitter that draws a new offset at each placement.
  float shakePeriod = 0;
  uint32_t kind = 0;
  struct {
    float amplitude, period, phase;
    Vec3 older, current, next;
  } shake{};
  // The active buffs; the table keeps them in the order they began (the
  // replay's order).
  GmCamBuffTable buffs;
  bool firstPerson = false;
  float scrollOutCount = 0;
  // Any non-zero value counts as a request; several may stand at once and KindFromModes picks the
  // winner.
  uint32_t s_mode[GMCAM_MODES] = {};
  // A rebuild asked for while a controller's update runs waits for its end.
  bool inUpdate = false;
  bool rebuildPending = false;
  unsigned rebuilds = 0;
};

// In radians, about 75 degrees.
float s_defaultFov = 1.3089970f;
float s_rotationSpeed = 1.0f;

GmCamera& Cam() {
  static GmCamera* camera = [] {
    static GmCamera c;
    GmCamStateInit(&c.state, s_defaultFov);
    return &c;
  }();
  return *camera;
}

uint32_t KindFromModes(const uint32_t* m) {
  // Pairs of {mode, kind}, strongest first. With modes 0 and 2 both set, the row {2, 3} is met
  // first and kind 3 wins; when mode 2 is cleared, kind 1 takes over. Modes 5 and 9 have no row.
  static constexpr uint32_t kOrder[][2] = {{2, 3}, {8, 8}, {7, 7}, {0, 1}, {1, 2},
                                           {10, 9}, {6, 6}, {3, 4}, {4, 5}};
  for (const auto& row : kOrder)
    if (m[row[0]]) return row[1];
  return GMCAM_KIND_FOLLOW;
}

// Replaces the controller with one for the current kind, subject, marker and look-at target. The
// old one is released against the state before the new one is made, so two never hold it together.
void Rebuild() {
  GmCamera& c = Cam();
  // The running controller is the one that would be deleted here, so GmCamUpdate does the rebuild
  // once its Update has returned.
  if (c.inUpdate) {
    c.rebuildPending = true;
    return;
  }
  ++c.rebuilds;
  if (c.m_controller) {
    c.m_controller->Release(&c.state);
    delete c.m_controller;
    c.m_controller = nullptr;
  }
  switch (c.kind) {
    case GMCAM_KIND_FREE:
      c.m_controller = GmCamNewFree(&c.state);
      return;
    case GMCAM_KIND_POINTVIEW:
    case GMCAM_KIND_OBSERVER:
      // With nothing to look at there is no controller, and GmCamUpdate then leaves its outputs
      // alone until a later rebuild.
      if (!c.subject && !c.marker) return;
      c.m_controller = c.kind == GMCAM_KIND_POINTVIEW
                           ? GmCamNewPointView(&c.state, c.subject, c.marker)
                           : GmCamNewObserver(&c.state, c.subject, c.marker);
      return;
    default:
      break;
  }
  // The kinds below need a valid agent. Without one, any of them falls back to the follow
  // controller, and the buffs are not replayed.
  if (!c.subject || !AvValidate(c.subject)) {
    c.m_controller = GmCamNewFollow(&c.state, c.lookAt);
    return;
  }
  bool replay = false;
  switch (c.kind) {
    case GMCAM_KIND_CINEMATIC: c.m_controller = GmCamNewCinematic(&c.state); break;
    case GMCAM_KIND_ORBIT: c.m_controller = GmCamNewOrbit(&c.state, c.subject); break;
    case GMCAM_KIND_WALKALIGN:
      c.m_controller = GmCamNewWalkAlign(&c.state, c.lookAt);
      replay = true;
      break;
    case GMCAM_KIND_WALKHEADING:
      c.m_controller = GmCamNewWalkHeading(&c.state);
      replay = true;
      break;
    case GMCAM_KIND_WALKFACING:
      c.m_controller = GmCamNewWalkFacing(&c.state);
      replay = true;
      break;
    case GMCAM_KIND_VERSUS: c.m_controller = GmCamNewVersus(&c.state); break;
    default:
      c.m_controller = GmCamNewFollow(&c.state, c.lookAt);
      replay = true;
      break;
  }
  if (replay) {
    ASSERTMSG(c.m_controller, "m_controller");
    // The new controller has not seen the buffs that began before it, so it is told of each in
    // their original order.
    for (GmCamBuffNode* n = c.buffs.Head(); n; n = c.buffs.Next(n))
      c.m_controller->OnBuffAdded(n->skillId);
  }
}

// Moves the window of three offsets on by one. The old next becomes current, which is where the
// curve ended, so the motion has no jump.
void ShakeStep() {
  GmCamera& c = Cam();
  c.shake.older = c.shake.current;
  c.shake.current = c.shake.next;
  const float a = c.shake.amplitude;
  const float x = (RandomFloat() - 0.5f) * a;
  const float y = (RandomFloat() - 0.5f) * a;
  const float z = (RandomFloat() - 0.5f) * a;
  c.shake.next = Vec3{x, y, z};
}

// Reads the state but also writes lastEye and lastTarget, and a jitter draws random numbers, so
// two calls in one frame can give different results.
void Placement(Vec3* eye, Vec3* target, float* fov, bool lookBehind) {
  GmCamera& c = Cam();
  *eye = lookBehind ? c.state.reverseEye.cur : c.state.eye.cur;
  *target = c.state.target.cur;
  *fov = c.state.fov;
  ASSERTMSG(*fov != 0.0f, "*fov != 0.0f");
  // Eye and target get the same offset: the view shifts without turning.
  if (c.shakeTime != 0) {
    Vec3 offset;
    if (c.shakePeriod != 0) {
      offset = GmCamShakeOffset(c.shake.phase, c.shake.older, c.shake.current, c.shake.next);
    } else {
      const float x = (RandomFloat() - 0.5f) * c.jitterAmplitude;
      const float y = (RandomFloat() - 0.5f) * c.jitterAmplitude;
      const float z = (RandomFloat() - 0.5f) * c.jitterAmplitude;
      offset = Vec3{x, y, z};
    }
    *eye = *eye + offset;
    *target = *target + offset;
  }
  // An eye straight above or below its target gives no horizontal direction, so the last usable
  // pair is returned instead.
  if (eye->x == target->x && eye->y == target->y) {
    *eye = c.lastEye;
    *target = c.lastTarget;
  } else {
    c.lastEye = *eye;
    c.lastTarget = *target;
  }
}

bool HasBuffSkill(uint32_t skillId) {
  const GmCamera& c = Cam();
  for (GmCamBuffNode* n = c.buffs.Head(); n; n = c.buffs.Next(n))
    if (n->skillId == skillId) return true;
  return false;
}

// Opacity follows the distance from eye to target: 0 up to 55, 255 from 65 on, linear between. At
// 57 it is (57 - 55) / 10 * 255 = 51.
void Fade(const Vec3& eye, const Vec3& target) {
  GmCamera& c = Cam();
  if (HasBuffSkill(2504)) return;
  const Vec3 d = target - eye;
  const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
  // 4225 is 65 squared and 3025 is 55 squared, so the root is taken just inside the band. The
  // negated test below also sends a distance that is not a number to full opacity.
  const uint32_t agent = d2 < 4225 ? AvGetFocusAgent() : 0;
  uint8_t opacity;
  if (!(d2 < 4225))
    opacity = 255;
  else if (d2 <= 3025)
    opacity = 0;
  else
    opacity = uint8_t(std::min(255, MathRound((sqrtf(d2) - 55) / 10 * 255)));
  // Agent calls are made just when the agent or its opacity changes.
  if (agent == c.fadedAgent && opacity == c.fadedOpacity) return;
  // The focus moved to another agent or the eye drew back: the agent faded before gets its full
  // opacity again.
  if (c.fadedAgent && c.fadedAgent != agent && AvValidate(c.fadedAgent)) {
    AvSetAgentOpacity(c.fadedAgent, 255);
    CharCliSetHiddenByCamera(false);
  }
  if (agent && AvValidate(agent)) {
    AvSetAgentOpacity(agent, opacity);
    CharCliSetHiddenByCamera(opacity == 0);
  }
  c.fadedAgent = agent;
  c.fadedOpacity = opacity;
}
}  // namespace

bool& GmCamFirstPerson() { return Cam().firstPerson; }
float& GmCamScrollOutCount() { return Cam().scrollOutCount; }

// The controller is rebuilt only if the winning kind changes. A weaker request is stored without
// effect until the stronger ones are cleared.
void GmCamSetMode(uint32_t mode, uint32_t value) {
  ASSERTMSG(mode < GMCAM_MODES, "mode < arrsize(s_mode)");
  GmCamera& c = Cam();
  c.s_mode[mode] = value;
  const uint32_t kind = KindFromModes(c.s_mode);
  if (kind != c.kind) {
    c.kind = kind;
    Rebuild();
  }
}

// Needs no delay of its own: Rebuild already waits when a controller's update is running.
void GmCamSetModeDeferred(uint32_t mode, uint32_t value) { GmCamSetMode(mode, value); }

uint32_t GmCamGetMode(uint32_t mode) {
  ASSERTMSG(mode < GMCAM_MODES, "mode < arrsize(s_mode)");
  return Cam().s_mode[mode];
}
uint32_t GmCamIsModeSet(uint32_t mode) { return GmCamGetMode(mode); }
uint32_t GmCamGetKind() { return Cam().kind; }

// Rebuilds even for the same agent, so a repeated call starts a fresh controller.
void GmCamSetSubject(uint32_t agentId) {
  Cam().subject = agentId;
  Cam().marker = 0;
  Rebuild();
}
uint32_t GmCamGetSubject() { return Cam().subject; }

void GmCamSetMarker(uint32_t markerId) {
  Cam().subject = 0;
  Cam().marker = markerId;
  Rebuild();
}

void GmCamOnAgentGone(uint32_t agentId) {
  GmCamera& c = Cam();
  if (agentId != c.subject) return;
  c.subject = 0;
  // A cinematic keeps its running controller although the subject is gone.
  if (c.kind != GMCAM_KIND_CINEMATIC) Rebuild();
}

void GmCamToggleTarget(uint32_t agentId) {
  GmCamera& c = Cam();
  // Naming the current target again, the subject or 0 clears the target: 51 twice in a row sets
  // it, then clears it.
  if (agentId && agentId != c.subject && agentId != c.lookAt) {
    c.lookAt = agentId;
    Rebuild();
  } else if (c.lookAt) {
    c.lookAt = 0;
    Rebuild();
  }
}
uint32_t GmCamGetLookAtTarget() { return Cam().lookAt; }

bool GmCamIsVersusSkill(uint32_t skillId) {
  const uint32_t map = MissionCliGetMapId();
  if (map < 686 || map > 688) return false;
  // 2409 lies between the ranges and does not count.
  return (skillId >= 2310 && skillId <= 2327) || (skillId >= 2401 && skillId <= 2408) ||
         skillId == 2410;
}

void GmCamOnBuffAdded(const GmCamBuff& buff) {
  // The mode comes before the table entry. A controller rebuilt at once by it replays the table
  // without this buff and then hears of it once, from the call at the end.
  if (GmCamIsVersusSkill(buff.skillId)) GmCamSetMode(GMCAM_MODE_VERSUS, 1);
  GmCamera& c = Cam();
  auto* node = new GmCamBuffNode();
  node->m_value = buff.buffId;
  node->skillId = buff.skillId;
  node->second = buff.second;
  node->buffId = buff.buffId;
  c.buffs.Add(node);
  if (c.m_controller) c.m_controller->OnBuffAdded(buff.skillId);
}

void GmCamOnBuffRemoved(uint32_t buffId) {
  GmCamera& c = Cam();
  // An id that is not in the table keeps this value, which lies outside the versus ranges, so the
  // mode is left alone.
  uint32_t skillId = 3433;
  if (GmCamBuffNode* node = c.buffs.Find(THashKeyVal<uint32_t>(buffId))) {
    skillId = node->skillId;
    if (c.m_controller) c.m_controller->OnBuffRemoved(skillId);
    c.buffs.Remove(node);
    delete node;
  }
  // Last, because the rebuild it may cause replays the table, and the removed buff must be gone by
  // then.
  if (GmCamIsVersusSkill(skillId)) GmCamSetMode(GMCAM_MODE_VERSUS, 0);
}

void GmCamSetLookBehind(uint32_t on) {
  // Switching on is refused while the free mode is requested; switching off works at any time.
  if (!on || !Cam().s_mode[GMCAM_MODE_FREE]) Cam().lookBehind = on;
}

void GmCamSetFreeLook(bool on) {
  if (on)
    Cam().state.flags |= GMCAM_FLAG_FREELOOK;
  else
    Cam().state.flags &= ~GMCAM_FLAG_FREELOOK;
}
bool GmCamIsFreeLook() { return (Cam().state.flags & GMCAM_FLAG_FREELOOK) != 0; }

void GmCamSetInvertY(bool on) {
  if (on)
    Cam().state.flags |= GMCAM_FLAG_INVERTY;
  else
    Cam().state.flags &= ~GMCAM_FLAG_INVERTY;
}

void GmCamSetRotationRate(const Vec2& rate) {
  GmCamera& c = Cam();
  c.rotationRate.x = rate.x;
  // The inversion is applied when the rate is set. GmCamUpdate hands the rate straight to the
  // controller, so it is not inverted twice, and a later change of the flag does not touch a
  // stored rate.
  c.rotationRate.y = (c.state.flags & GMCAM_FLAG_INVERTY) ? -rate.y : rate.y;
}

void GmCamOnMouseMove(uint32_t flags, const Vec2& delta) {
  GmCamera& c = Cam();
  if (c.m_controller) {
    const Vec2 d{delta.x, (c.state.flags & GMCAM_FLAG_INVERTY) ? -delta.y : delta.y};
    c.m_controller->OnMouseMove(&c.state, flags, d);
  }
  // Reset even without a controller, so the input counts for the next one too.
  c.state.rotationTimer = 0;
}

void GmCamOnWheel(float notches) {
  GmCamera& c = Cam();
  if (c.m_controller) c.m_controller->OnWheel(&c.state, notches);
  c.state.rotationTimer = 0;
}

void GmCamNoteWalkInput() { Cam().state.walkTimer = 0; }
void GmCamNoteWorldClick() { Cam().state.interactionTimer = 0; }
void GmCamNoteSelection() { Cam().state.selectionTimer = 0; }

namespace {
// Shakes come with the server's effects: values that are not numbers would
// carry the whole view off with them.
bool ShakeValuesOk(float a, float b, float c) {
  // The amplitude may be negative, as it just scales random offsets; period and duration may not.
  if (std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && b >= 0 && c >= 0) return true;
  LogMsg(2, u"Camera: shake refused (%g, %g, %g)", double(a), double(b), double(c));
  return false;
}
}  // namespace

void GmCamJitter(float amplitude, float duration) {
  if (!ShakeValuesOk(amplitude, duration, 0)) return;
  Cam().jitterAmplitude = amplitude;
  Cam().shakeTime = duration;
}

void GmCamShake(float amplitude, float period, float duration) {
  if (!ShakeValuesOk(amplitude, period, duration)) return;
  GmCamera& c = Cam();
  c.shake.phase = 0;
  c.shake.amplitude = amplitude;
  c.shake.period = period;
  c.shake.older = c.shake.current = c.shake.next = Vec3{0, 0, 0};
  // Three steps fill older, current and next, so the curve has all its points from the first
  // frame. A period of 0 ends in the jitter branch with amplitude 0: no movement.
  for (int i = 0; i < 3; ++i) ShakeStep();
  c.jitterAmplitude = 0;
  c.shakeTime = duration;
  c.shakePeriod = period;
}

// The weights sum to 1. At t = 0 the result is p1, at t = 1 it is p2, which ShakeStep then makes
// the new p1. At t = 0.5, a is 0.15625 and the weights of p0, p1 and p2 are -0.09375, 0.6875 and
// 0.40625.
Vec3 GmCamShakeOffset(float t, const Vec3& p0, const Vec3& p1, const Vec3& p2) {
  const float a = -0.25f * t * t * t + 0.75f * t * t;
  return p2 * (0.5f * t + a) + p1 * (1 - 2 * a) + p0 * (a - 0.5f * t);
}

void GmCamSetFov(float degrees) {
  // Changes the default alone; the camera state is given it when it is next initialised or reset.
  s_defaultFov = float(double(degrees) * 3.1415927410125732 / 180);
}
float GmCamGetDefaultFov() { return s_defaultFov; }

void GmCamSetRotationSpeed(float factor) { s_rotationSpeed = factor <= 0.001f ? 0.001f : factor; }
float GmCamGetRotationSpeed() { return s_rotationSpeed; }

void GmCamUpdate(float dt, Vec3* eye, Vec3* target, float* fov) {
  GmCamera& c = Cam();
  // 1. Shake bookkeeping.
  if (c.shakeTime == 0 && c.shakePeriod != 0) {
    // Runs on the update after the time has reached 0, clearing the offsets and the period.
    c.shake = {};
    c.shakePeriod = 0;
  } else {
    c.shakeTime = std::max(0.0f, c.shakeTime - dt);
    if (c.shakePeriod != 0) {
      // The phase counts periods: from 0, dt 0.05 over a period of 0.02 gives 2.5, hence two steps
      // and a phase of 0.5.
      c.shake.phase += dt / c.shakePeriod;
      // A huge dt over a tiny period would step for ever: a few steps replace
      // every older offset anyway.
      for (int steps = 0; c.shake.phase >= 1; ++steps) {
        if (steps < 3) ShakeStep();
        c.shake.phase -= 1;
        if (steps >= 3) c.shake.phase = fmodf(c.shake.phase, 1.0f);
      }
    }
  }
  // 2. No controller, no view.
  if (!c.m_controller) return;
  // 3. Continuous rotation.
  if (c.rotationRate.x != 0 || c.rotationRate.y != 0) {
    // Scaling by dt keeps the turn independent of the frame rate: a rate of 0.5 over 0.02 gives a
    // delta of 16.
    c.m_controller->OnMouseMove(
        &c.state, 4, Vec2{c.rotationRate.x * dt * 1600, c.rotationRate.y * dt * 1600});
    c.state.rotationTimer = 0;
  }
  // 4. The controller's frame; a request it makes is applied after it.
  c.inUpdate = true;
  const bool produced = c.m_controller->Update(&c.state, dt, c.subject);
  c.inUpdate = false;
  if (c.rebuildPending) {
    c.rebuildPending = false;
    // The placement below still uses the result of the controller that just ran, through the
    // shared state.
    Rebuild();
  }
  if (!produced) return;
  // 5. Placement.
  Placement(eye, target, fov, c.lookBehind != 0);
  // 6. The own character's fade.
  Fade(*eye, *target);
}

void GmCamGetPlacement(Vec3* eye, Vec3* target, float* fov) {
  ASSERTMSG(eye, "position");
  ASSERTMSG(target, "target");
  ASSERTMSG(fov, "fov");
  *eye = *target = Vec3{0, 0, 0};
  *fov = 0;
  Placement(eye, target, fov, Cam().lookBehind != 0);
}

Vec3 GmCamGetViewVector(uint32_t useLookBehind) {
  Vec3 eye, target;
  float fov;
  // Looks behind only if the caller allows it and the switch is on.
  Placement(&eye, &target, &fov, useLookBehind && Cam().lookBehind);
  return target - eye;
}

void GmCamGetOverviewPlacement(const Vec2& point, float yaw, Vec3* eye, Vec3* target) {
  // The point is the server's: off the map the terrain has no altitude.
  float altitude = 0;
  if (MapIsCreated()) {
    float rect[4];
    MapGetRect(rect);
    // The far edges are excluded, so a point exactly on them gets altitude 0.
    if (point.x >= rect[0] && point.x < rect[2] && point.y >= rect[1] && point.y < rect[3])
      altitude = MapGetTerrainAltitude(MapPoint{point.x, point.y, 0, 0}, 0);
  }
  *target = Vec3{point.x, point.y, altitude - 80};
  // The direction has length 1, so the eye is 400 from the target: about 390 back against the yaw
  // and 89 less in z.
  const float cp = cosf(0.224f);
  *eye = *target - Vec3{cosf(yaw) * cp, sinf(yaw) * cp, sinf(0.224f)} * 400;
}

// Drops the controller, targets and buffs but keeps the mode requests. No view is produced until
// something rebuilds; with kind back at 0, the next GmCamSetMode rebuilds if a request still
// selects another kind.
void GmCamClear() {
  GmCamera& c = Cam();
  if (c.m_controller) {
    c.m_controller->Release(&c.state);
    delete c.m_controller;
    c.m_controller = nullptr;
  }
  c.subject = 0;
  while (GmCamBuffNode* node = c.buffs.Head()) {
    // The table's nodes belong to the camera: unlink first, then delete.
    c.buffs.Remove(node);
    delete node;
  }
  GmCamResetState(&c.state, s_defaultFov);
  c.rotationRate = Vec2{0, 0};
  c.lastEye = Vec3{1, 1, 1};
  c.lastTarget = Vec3{0, 0, 0};
  c.shakeTime = c.jitterAmplitude = c.shakePeriod = 0;
  c.fadedAgent = 0;
  c.fadedOpacity = 255;
  c.lookAt = 0;
  c.marker = 0;
  c.lookBehind = 0;
  c.kind = 0;
  c.rebuildPending = false;
}

void GmCamReset() {
  // Cleared here because GmCamClear leaves the requests standing.
  for (uint32_t& m : Cam().s_mode) m = 0;
  GmCamClear();
}

unsigned GmCamTestRebuildCount() { return Cam().rebuilds; }
uint32_t GmCamTestFadedAgent() { return Cam().fadedAgent; }
uint8_t GmCamTestFadedOpacity() { return Cam().fadedOpacity; }
void GmCamTestFade(const Vec3& eye, const Vec3& target) { Fade(eye, target); }
void GmCamTestInitState() {
  GmCamStateInit(&Cam().state, s_defaultFov);
  Cam().firstPerson = false;
  Cam().scrollOutCount = 0;
}
GmCamState* GmCamGetState() { return &Cam().state; }
