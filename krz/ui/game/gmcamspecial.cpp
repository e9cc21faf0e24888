// The special cameras: the cinematic path, the orbit around a fallen
// character, the free developer camera with its keys, the point view and the
// observer camera of a watched match, and the versus camera that frames the
// subject and an opponent.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/rtl/log.h"
#include "engine/agent/agent.h"
#include "engine/frame/frkey.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapquery.h"
#include "engine/map/mapupdate.h"
#include "engine/text/text.h"
#include "krz/agentview/avapi.h"
#include "krz/char/cli/charclimap.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/cinematic/cinematiccli.h"
#include "krz/comm/commcli.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmcamstate.h"

namespace {
constexpr float kPi = 3.1415927f;

bool ValidSubject(uint32_t subject) { return subject && AvValidate(subject); }

Vec2 Facing(uint32_t agent) {
  Vec2 f;
  AvGetAgentDirection(&f, agent);
  return f;
}

Vec3 Pos(uint32_t agent) {
  Vec3 p;
  AvGetAgentPos(&p, agent);
  return p;
}

// The lower bound is applied last, so it wins if lo exceeds hi. A NaN value also comes out as lo,
// because both comparisons with it fail.
float Limit(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

// --- cinematic
GmCamCinematicSource s_cinematic = {CinematicCliIsRunning, CinematicCliUpdate};

class GmCamCinematic : public GmCamController {
 public:
  bool Update(GmCamState* state, float dt, uint32_t) override {
    // The client's camera exists only while a script runs.
    if (!s_cinematic.isRunning()) return false;
    float eye[3], target[3], fov = 0;
    uint32_t flags = 0;
    // Advances the script each frame, even when the frame it delivers is then rejected below.
    s_cinematic.update(dt, eye, target, &fov, &flags);
    // The check that follows tests fov as !(fov > 0), which rejects NaN along with zero and
    // negative values.
    const Vec3 e{eye[0], eye[1], eye[2]}, t{target[0], target[1], target[2]};
    // A script's camera that is not a place keeps the last frame.
    if (!GmCamFinite3(e) || !GmCamFinite3(t) || !(fov > 0) || !std::isfinite(fov)) {
      // Flag 1 is honoured on a rejected frame too; otherwise the mode request carried by that
      // frame would be lost.
      if (flags & 1) GmCamSetModeDeferred(GMCAM_MODE_CINEMATIC, 0);
      return true;
    }
    // The eye mirrored through the target in the horizontal plane, at the same height. Eye (0, 0,
    // -50) and target (100, 0, 0) give (200, 0, -50).
    const Vec3 rev{2 * t.x - e.x, 2 * t.y - e.y, e.z};
    // Flag 2 glides towards the new frame. Without it current and goal values are set together,
    // which makes a hard cut with nothing left to smooth.
    if (flags & 2) {
      GmCamFollowPointSpherical(&state->eye, dt, e, t);
      GmCamFollowPointSpherical(&state->reverseEye, dt, rev, t);
      GmCamFollowPoint(&state->target, dt, HUGE_VALF, 10, t, true);
      GmCamSmoothFov(state, dt, fov);
    } else {
      state->eye.cur = state->eye.goal = e;
      state->reverseEye.cur = state->reverseEye.goal = rev;
      state->target.cur = state->target.goal = t;
      state->fov = state->targetFov = fov;
    }
    if (flags & 1) GmCamSetModeDeferred(GMCAM_MODE_CINEMATIC, 0);
    return true;
  }
  void OnMouseMove(GmCamState*, uint32_t, const Vec2&) override {}
  void OnWheel(GmCamState*, float) override {}
};

float ViewYaw(const GmCamState& state) { return GmCamShownYaw(state); }

// --- orbit
class GmCamOrbit : public GmCamController {
 public:
  GmCamOrbit(GmCamState* state, uint32_t subject) {
    const Vec2 f = Facing(subject);
    const float start = atan2f(f.y, f.x);
    const float o = ViewYaw(*state);
    // Picks the turning direction that reaches the character's facing the shorter way. View 0 and
    // facing 1 give +1. View -3 and facing 3 lie more than pi apart numerically, so the result is
    // -1, across the wrap.
    m_sign = ((o < start) != (fabsf(start - o) < kPi)) ? -1.0f : 1.0f;
    state->minDistance = 150;
    state->farPitch = 0.7853982f;
    state->nearPitch = 0.2617994f;
    state->curveNear = 150;
    state->curveFar = 700;
    state->control = 0;
    // The orbit sets its own yaw and distance without writing the persistent pair, so the next
    // camera that starts from those finds the earlier view again.
    state->flags &= ~GMCAM_FLAG_PERSISTENT;
    state->targetHeightOffset = 0;
    state->targetYaw = o;
    state->targetDistance = 700;
    GmCamUnwrapYaw(state);
  }
  bool Update(GmCamState* state, float dt, uint32_t subject) override {
    if (!ValidSubject(subject)) return false;
    // 0.04 rad per unit of dt, so a full circle takes about 157 units. The first mouse or wheel
    // input ends the automatic turn for the life of this controller.
    if (m_orbiting) GmCamAddYaw(state, dt * 0.04f * m_sign, false);
    AvCharBarRecord stats{};
    AvGetCharStats(subject, &stats);
    // With status bit 0x10 the focus sinks to the agent's position, otherwise it rises to 0.92 of
    // the height.
    const float goal = (stats.status & 0x10) ? 0 : -0.92f * AvGetAgentHeight(subject);
    const float step = 100 * dt;
    // Moves by at most 100 per unit of dt, so a status change does not make the view jump. An
    // agent 100 tall has goal -92, reached from 0 in 0.92 units.
    m_height += Limit(goal - m_height, -step, step);
    state->targetHeightOffset = m_height;
    GmCamStateUpdate(state, dt, 0.2f, Pos(subject), Facing(subject), GmCamGetDefaultFov());
    return true;
  }
  // The constructor leaves maxDistance alone, so only the lower limit is put back.
  void Release(GmCamState* state) override { state->minDistance = 25; }
  void OnMouseMove(GmCamState* state, uint32_t flags, const Vec2& delta) override {
    m_orbiting = false;
    state->control = 1;
    GmCamBaseMouseMove(state, flags, delta);
  }
  void OnWheel(GmCamState* state, float notches) override {
    m_orbiting = false;
    state->control = 1;
    GmCamBaseWheel(state, notches);
  }

 private:
  float m_sign = 1;
  bool m_orbiting = true;
  float m_height = 0;
};

// --- free camera
uint32_t s_freeKeys = 0;
float s_freeSpeed = 50;  // the last frame's, for tests
// Scales the floor, ceiling and rates in Ramp. Like the key bits it is file state, so it survives
// the camera being closed and reopened.
float s_freeScale = 1.0f;
// 75 degrees in radians.
constexpr float kFreeFov = 1.3089970f;

// Speeds up at 1750 per unit of dt and slows down twice as fast. At scale 1, going from 50 to 5000
// takes about 2.8 units and returning about 1.4. The bounds scale too, so lowering the scale cuts
// a fast active speed at once.
float Ramp(float value, bool active, float dt) {
  if (active) return std::min(value + s_freeScale * 1750 * dt, s_freeScale * 5000);
  return std::max(value - s_freeScale * 3500 * dt, s_freeScale * 50);
}

class GmCamFree : public GmCamController {
 public:
  explicit GmCamFree(GmCamState* state) {
    // Starting from the present eye position ties the free camera to the place the player was
    // already looking from.
    m_pos = state->eye.cur;
    state->flags |= GMCAM_FLAG_PERSISTENT;
    state->targetHeightOffset = 0;
    state->targetYaw = state->persistentYaw;
    state->targetDistance = state->persistentDistance;
    GmCamUnwrapYaw(state);
    state->flags |= GMCAM_FLAG_NOSIGHT | GMCAM_FLAG_NOTERRAIN;
    // Paired with the reset to 0 in Release. Both calls are skipped when no map exists.
    if (MapIsCreated()) MapSetTerrainBudget(1);
  }
  bool Update(GmCamState* state, float dt, uint32_t subject) override {
    // A valid subject is required although the camera does not follow it; its position is the
    // fallback for m_pos below.
    if (!ValidSubject(subject)) return false;
    // 0.05 degrees in radians. A turn speed of 50 gives 2.5 degrees per unit of dt, and 5000 gives
    // 250.
    constexpr float k = 0.0008726647f;
    const uint32_t keys = s_freeKeys;
    if (keys & 0x80) GmCamAddYaw(state, m_turnSpeed * k * dt, true);
    if (keys & 0x100) GmCamAddYaw(state, -m_turnSpeed * k * dt, true);
    if (keys & 0x200) GmCamAddPitch(state, m_turnSpeed * k * dt, true);
    if (keys & 0x400) GmCamAddPitch(state, -m_turnSpeed * k * dt, true);
    Vec3 v = state->target.cur - state->eye.cur;
    const float len = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero or non-finite view vector becomes a zero direction, so a degenerate frame cannot put
    // NaN into m_pos through the key steps.
    v = len > 0 && std::isfinite(len) ? v * (1 / len) : Vec3{0, 0, 0};
    const float step = m_speed * dt;
    if (!GmCamFinite3(m_pos)) m_pos = Pos(subject);
    if (keys & 1) m_pos = m_pos + v * step;
    if (keys & 2) m_pos = m_pos - v * step;
    // The horizontal perpendicular of the view direction, not normalised again. Looking steeply
    // slows the sideways move: a direction of (0.6, 0, 0.8) yields 0.6 of the step.
    if (keys & 4) m_pos = m_pos + Vec3{-v.y, v.x, 0} * step;
    if (keys & 8) m_pos = m_pos + Vec3{v.y, -v.x, 0} * step;
    // Moves along the world's z axis at a fifth of the speed, whatever the view direction; minus z
    // is up.
    if (keys & 0x10) m_pos.z -= 0.2f * step;
    if (keys & 0x20) m_pos.z += 0.2f * step;
    // Ramped after the move, so the first frame of a press from rest still uses the idle speed.
    // 0x3f covers the six movement bits and 0x780 the four turning bits; the print bit 0x40 speeds
    // up neither.
    m_speed = Ramp(m_speed, (keys & 0x3f) != 0, dt);
    m_turnSpeed = Ramp(m_turnSpeed, (keys & 0x780) != 0, dt);
    s_freeSpeed = m_speed;
    GmCamSetLimits(state, 25, 900);
    if (keys & 0x40) {
      // Prints once per press. The flag is cleared only by a frame in which the key is up.
      if (!m_printed) {
        GmCamPrintPosition(*state);
        m_printed = true;
      }
    } else {
      m_printed = false;
    }
    GmCamStateUpdate(state, dt, 6, m_pos, Vec2{1, 0}, kFreeFov);
    return true;
  }
  void Release(GmCamState* state) override {
    if (MapIsCreated()) MapSetTerrainBudget(0);
    // Undoes the flags set in the constructor; left on, they would carry over into the next
    // camera's state.
    state->flags &= ~(GMCAM_FLAG_NOSIGHT | GMCAM_FLAG_NOTERRAIN);
  }
  void OnMouseMove(GmCamState* state, uint32_t flags, const Vec2& delta) override {
    GmCamBaseMouseMove(state, flags, delta);
    if (!(state->flags & GMCAM_FLAG_FREELOOK))
      CharCliSetMoveDirection(cosf(state->targetYaw), sinf(state->targetYaw));
  }
  void OnWheel(GmCamState* state, float notches) override {
    GmCamBaseWheel(state, notches);
    // The wheel turns the character even in free look, while the mouse handler above checks for
    // it.
    CharCliSetMoveDirection(cosf(state->targetYaw), sinf(state->targetYaw));
  }

  float Speed() const { return m_speed; }

 private:
  Vec3 m_pos;
  float m_speed = 50;
  float m_turnSpeed = 50;
  bool m_printed = false;
};

// The opposite bit is cleared when the key goes down, so both directions of one axis are not set
// together. Zero means the key has no counterpart.
struct FreeKey {
  uint32_t code, bit, opposite;
};
constexpr FreeKey kFreeKeys[] = {
    {87, 0x01, 0x02},  {83, 0x02, 0x01},   {65, 0x04, 0x08},  {68, 0x08, 0x04},
    {27, 0x10, 0x20},  {26, 0x20, 0x10},   {0, 0x40, 0},      {81, 0x80, 0x100},
    {69, 0x100, 0x80}, {50, 0x200, 0x400}, {90, 0x400, 0x200},
};
const FreeKey* FindKey(uint32_t code) {
  for (const FreeKey& k : kFreeKeys)
    if (k.code == code) return &k;
  return nullptr;
}

// --- point view and observer
struct PointNumbers {
  // Distances are in map units and pitches in radians. StartPointView applies the two limits each
  // time, the rest only when it comes from a persistent camera.
  float minDistance, maxDistance, farPitch, nearPitch, curveNear, curveFar, targetDistance;
};
constexpr PointNumbers kPointView = {150, 1400, 0.6283185f, 0.2617994f, 150, 1400, 700};
// The observer starts at its nearest distance, whereas the point view starts between its limits.
constexpr PointNumbers kObserver = {500, 2250, 0.7853982f, 0.3926991f, 500, 2250, 500};

// Prepares the state for a view of an agent or a marker; false (logged) for a
// marker the character client does not hold.
bool StartPointView(GmCamState* state, uint32_t agent, uint32_t marker, const PointNumbers& n,
                    GmCamPointRec* rec) {
  Vec3 point;
  // A valid agent takes precedence over the marker. An agent that no longer validates falls
  // through to the marker, and with marker 0 the view fails. The state is not modified before this
  // is settled, so a failure leaves the current camera as it was.
  if (agent && AvValidate(agent)) {
    point = Pos(agent);
  } else {
    CharMapMarker m{};
    if (!marker || !CharCliMapMarkerGet(marker, &m)) {
      LogMsg(2, u"Camera: map marker %u not found", marker);
      return false;
    }
    // Markers carry no height, so the terrain supplies it, or 0 when no map exists.
    const float alt = MapIsCreated() ? MapGetAltitude(MapPoint{m.position.x, m.position.y,
                                                               m.position.plane, 0}, 0)
                                     : 0;
    point = Vec3{m.position.x, m.position.y, alt};
  }
  point.z -= 100;
  GmCamPointRecUnset(rec);
  // Read before limits, flags and targets change, so the new view keeps the direction now on
  // screen.
  const float o = ViewYaw(*state);
  state->minDistance = n.minDistance;
  state->maxDistance = n.maxDistance;
  state->flags |= GMCAM_FLAG_NOSIGHT | GMCAM_FLAG_ABOVEGROUND;
  // Applies only when coming from a persistent camera. The block clears the flag itself, so going
  // straight from one point view to another keeps the yaw and zoom the player has chosen.
  if (state->flags & GMCAM_FLAG_PERSISTENT) {
    state->farPitch = n.farPitch;
    state->nearPitch = n.nearPitch;
    state->control = 0;
    state->curveNear = n.curveNear;
    state->curveFar = n.curveFar;
    state->flags &= ~GMCAM_FLAG_PERSISTENT;
    state->targetHeightOffset = 0;
    state->targetYaw = o;
    state->targetDistance = n.targetDistance;
    GmCamUnwrapYaw(state);
  }
  rec->goal = point;
  // Starting at the current target lets the view glide to the new point; a non-finite target would
  // spoil the smoothing, so the point itself is used then.
  rec->cur = GmCamFinite3(state->target.cur) ? state->target.cur : point;
  return true;
}

class GmCamPointBase : public GmCamController {
 public:
  void Release(GmCamState* state) override {
    state->flags &= ~(GMCAM_FLAG_NOSIGHT | GMCAM_FLAG_ABOVEGROUND);
    GmCamSetLimits(state, 25, 900);
  }
  // Set by the factory after construction. Updates compare the agent handed in with it, and 0
  // stands for a pure marker view.
  uint32_t m_agent = 0;
  GmCamPointRec m_point{};
};

// The subject handed in must be the one the view was built with; a stale one
// (the rebuild follows every subject change) is read as no agent.
Vec3 PointGoal(uint32_t built, uint32_t agent, const GmCamPointRec& rec) {
  if (agent && agent == built && AvValidate(agent)) {
    Vec3 p = Pos(agent);
    p.z -= 100;
    return p;
  }
  // For a marker view this is the stored marker point. Once an agent is gone, the view rests on
  // the recorded goal.
  return rec.goal;
}

// Update succeeds even without a valid agent, since a point to look at is still held in m_point.
class GmCamPointView : public GmCamPointBase {
 public:
  bool Update(GmCamState* state, float dt, uint32_t agent) override {
    const Vec3 goal = PointGoal(m_agent, agent, m_point);
    GmCamFollowPoint(&m_point, dt, HUGE_VALF, 2.5f, goal, false);
    GmCamStateUpdate(state, dt, 6, m_point.cur, Vec2{0, 1}, GmCamGetDefaultFov());
    return true;
  }
};

class GmCamObserver : public GmCamPointBase {
 public:
  bool Update(GmCamState* state, float dt, uint32_t agent) override {
    // 1.
    const bool live = agent && agent == m_agent && AvValidate(agent);
    // Without a live agent the search for a group starts from the recorded goal, which is already
    // raised by 100.
    const Vec3 p = live ? Pos(agent) : m_point.goal;
    const Vec2 eye{state->eye.cur.x, state->eye.cur.y};
    // 2-3.
    Vec3 c1 = GmCamFindGroupCentre(&m_agents, p, 0, 168, 0);
    // The group search returns its input unchanged when it finds nobody. If that input was the
    // recorded goal, the raise of 100 is already in it and must not be added a second time.
    if (c1.x != m_point.goal.x || c1.y != m_point.goal.y || c1.z != m_point.goal.z) c1.z -= 100;
    const uint32_t team = live ? AgentGetTeamToken(agent) : 0;
    // Looks for agents outside the observed agent's team, in a ring around the first centre. With
    // nobody there c2 equals c1, so no direction results.
    const Vec3 c2 = GmCamFindGroupCentre(&m_agents, c1, 1000, 2000, team);
    // 4.
    Vec2 dir{0, 0};
    float ahead = 0;
    const float gx = c2.x - c1.x, gy = c2.y - c1.y;
    // The centre has to lie more than 1000 units away. Agents in the ring are each that far, but
    // groups on opposite sides average out near the middle and give no usable direction.
    if (gx * gx + gy * gy > 1000000.0f) {
      // Rounds to steps of 45 degrees, so small movements of the group do not swing the view: 50
      // degrees becomes 45, and 70 becomes 90.
      const float a = nearbyintf(atan2f(gy, gx) / 0.7853982f) * 0.7853982f;
      dir = Vec2{cosf(a), sinf(a)};
      ahead = 600;
    }
    // 5.
    const float wantedYaw = atan2f(c1.y + dir.y * ahead - eye.y, c1.x + dir.x * ahead - eye.x);
    const float cx = c1.x - m_point.cur.x, cy = c1.y - m_point.cur.y, cz = c1.z - m_point.cur.z;
    // Zooms far out while the view still has 2000 units or more to travel, and comes back in once
    // it is closer.
    const float wantedDistance = (cx * cx + cy * cy + cz * cz >= 4000000.0f) ? 2250 : 500;
    // Wrapping the difference makes the yaw take the shorter way round.
    const float dyaw = GmCamWrapOnce(wantedYaw - state->targetYaw);
    const float dpitch = GmCamPitchForDistance(*state, wantedDistance) - state->targetPitch;
    const float ddist = wantedDistance - state->targetDistance;
    // 6.
    if (fabsf(dyaw) <= 0.19634955f)
      m_yawBlend = std::max(0.0f, m_yawBlend - dt);
    else
      m_yawBlend = std::min(2.0f, m_yawBlend + dt);
    // 7.
    const float timer = state->rotationTimer;
    // The player's own rotation suspends the automatic camera for 2 units of time, after which
    // control returns gradually until 7. A timer of 4.5 gives 0.5.
    const float f = timer >= 7 ? 1 : std::max(0.0f, (timer - 2) * 0.2f);
    // Capped at 1 so that a long frame lands on the wanted value and does not overshoot it.
    const float k = std::min(1.0f, f * dt);
    const float ky = std::min(1.0f, m_yawBlend * f * dt);
    // 8.
    if (std::isfinite(dyaw)) {
      state->targetYaw = GmCamWrapOnce(state->targetYaw + ky * dyaw);
      GmCamUnwrapYaw(state);
    }
    // Set because the pitch is steered here directly, as it is when the player moves the mouse.
    // The pitch stays within 54 degrees either way.
    state->control = 1;
    state->targetPitch = Limit(state->targetPitch + k * dpitch, -0.9424779f, 0.9424779f);
    state->targetDistance =
        Limit(state->targetDistance + k * ddist, state->minDistance, state->maxDistance);
    // 9.
    const float mx = m_point.cur.x - c1.x, my = m_point.cur.y - c1.y, mz = m_point.cur.z - c1.z;
    // 28224 is 168 squared, the radius of the first group search. Inside it the blend decays, so
    // the view settles and does not chase small shifts.
    if (mx * mx + my * my + mz * mz <= 28224.0f)
      m_moveBlend = std::max(0.0f, m_moveBlend - dt);
    else
      m_moveBlend = std::min(2.0f, m_moveBlend + dt);
    // Grows with the square of the zoom distance: 1 at 500, 4 at 1000, and capped at 6 from about
    // 1225 on. The point can thus travel faster when seen from far away.
    const float s = std::min(6.0f, (state->targetDistance / 500) * (state->targetDistance / 500));
    GmCamFollowPoint(&m_point, dt, s * 300, m_moveBlend * 0.8f, c1, false);
    // 10.
    GmCamStateUpdate(state, dt, 6, m_point.cur, Vec2{0, 1}, GmCamGetDefaultFov());
    return true;
  }
  // Both blends stay between 0 and 2 and change by dt per frame, so corrections fade in and out.
  // The yaw blend grows while the error exceeds 11.25 degrees and shrinks otherwise.
  float m_yawBlend = 1, m_moveBlend = 1;
  // Reused by both searches of a frame. GmCamFindGroupCentre asserts that it arrives empty and
  // clears it before returning.
  TArray<uint32_t> m_agents;  // m_reusableAgentArray
};

// --- versus
class GmCamVersus : public GmCamController {
 public:
  // Starts from the persistent view like the follow cameras, with the normal limits until Update
  // finds an opponent.
  explicit GmCamVersus(GmCamState* state) {
    state->flags |= GMCAM_FLAG_PERSISTENT;
    state->targetYaw = state->persistentYaw;
    state->targetDistance = state->persistentDistance;
    GmCamUnwrapYaw(state);
    GmCamSetLimits(state, 25, 900);
  }
  bool Update(GmCamState* state, float dt, uint32_t subject) override {
    if (!ValidSubject(subject)) return false;
    // 1. The opponent.
    uint32_t opponent = 0;
    m_agents.Clear();
    AvFindAgents(0x80, &m_agents);
    // The first agent with this team token wins. Only if there is none does the second query
    // supply its first result.
    for (unsigned i = 0; i < m_agents.Count() && !opponent; ++i)
      if (AgentGetTeamToken(m_agents[i]) == 0x6E6F6E63) opponent = m_agents[i];
    if (!opponent) {
      m_agents.Clear();
      AvFindAgents(8, &m_agents);
      if (m_agents.Count()) opponent = m_agents[0];
    }
    m_agents.Clear();
    // Checked after both searches, so an invalid find is treated as no opponent for this frame.
    if (opponent && !AvValidate(opponent)) opponent = 0;
    // 2.
    const float h = 0.92f * AvGetAgentHeight(subject);
    Vec3 p = Pos(subject);
    p.z -= h;
    Vec2 facing = Facing(subject);
    // 3.
    const bool walkingLast =
        state->walkTimer < state->rotationTimer && state->walkTimer < state->interactionTimer;
    // During a walk the alignment latches once reached; after any more recent input it is measured
    // afresh each frame.
    m_aligned = walkingLast ? (m_aligned || GmCamFacesHeading(*state)) : GmCamFacesHeading(*state);
    Vec3 focus = p;
    if (!opponent) {
      // 4.
      if (walkingLast && m_aligned) CharCliSetMoveDirection(facing.x, facing.y);
      GmCamSetLimits(state, 25, 900);
    } else {
      // 5.
      GmCamSetLimits(state, 600, 800);
      Vec3 q = Pos(opponent);
      q.z -= h;
      const Vec3 d = q - p;
      focus = p + d * 0.5f;
      const float a = -0.20071286f;
      // Rotates the line to the opponent by -11.5 degrees, so the two agents do not stand exactly
      // behind one another. A line of (100, 0) becomes about (98, -20).
      facing = Vec2{d.x * cosf(a) - d.y * sinf(a), d.y * cosf(a) + d.x * sinf(a)};
      // The yaw is pulled onto the line only while walking is the latest input and a quarter unit
      // has passed since rotation or reset, which leaves the player's own turns alone.
      if (walkingLast && state->rotationTimer >= 0.25f && state->resetTimer >= 0.25f) {
        state->targetYaw = atan2f(facing.y, facing.x);
        if (state->flags & GMCAM_FLAG_PERSISTENT) state->persistentYaw = state->targetYaw;
        GmCamUnwrapYaw(state);
      }
    }
    // 6.
    GmCamStateUpdate(state, dt, 6, focus, facing, GmCamGetDefaultFov());
    return true;
  }
  void OnMouseMove(GmCamState* state, uint32_t flags, const Vec2& delta) override {
    state->control = 1;
    GmCamBaseMouseMove(state, flags, delta);
  }
  void OnWheel(GmCamState* state, float notches) override {
    state->control = 1;
    GmCamBaseWheel(state, notches);
  }

 private:
  bool m_aligned = false;
  TArray<uint32_t> m_agents;
};
}  // namespace

Vec3 GmCamFindGroupCentre(TArray<uint32_t>* array, const Vec3& centre, float minimum,
                          float maximum, uint32_t excludedTeam) {
  // The caller's array is scratch space and must come in empty, because the query's results are
  // read from index 0. It is cleared again before returning.
  ASSERTMSG(!array->Count(), "!m_reusableAgentArray.Count()");
  const float rect[4] = {centre.x - maximum, centre.y - maximum, centre.x + maximum,
                         centre.y + maximum};
  AvFindAgentsInRect(rect, 0x88, array);
  Vec3 sum{0, 0, 0};
  unsigned count = 0;
  for (unsigned i = 0; i < array->Count(); ++i) {
    const uint32_t agent = (*array)[i];
    if (!AvValidate(agent)) continue;
    // Team 0 switches the exclusion off.
    if (excludedTeam && AgentGetTeamToken(agent) == excludedTeam) continue;
    const Vec3 p = Pos(agent);
    const float dx = p.x - centre.x, dy = p.y - centre.y;
    // The query covers a square, so its corners reach beyond maximum; this test narrows it to a
    // ring. Distance is horizontal, while the averaged centre includes height.
    const float d = sqrtf(dx * dx + dy * dy);
    if (d < minimum || d > maximum) continue;
    sum = sum + p;
    ++count;
  }
  array->Clear();
  // With no match the centre comes back unchanged, bit for bit. GmCamObserver relies on that in
  // its comparison with the recorded goal.
  return count ? sum * (1.0f / float(count)) : centre;
}

unsigned GmCamFormatPosition(const GmCamState& state, char line[256]) {
  const Vec3 t = state.target.cur, e = state.eye.cur;
  const Vec3 d = t - e;
  const float distance = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
  // Subtracting pi turns the angle by half a circle, and negative results are lifted by 360.
  // Looking along +x gives 0 - 180 = -180, shown as 180.
  float yaw = float((double(atan2f(d.y, d.x)) - 3.1415927410125732) * 57.2957763671875);
  if (yaw < 0) yaw += 360;
  // Positive when the target's z is greater than the eye's, which means looking down.
  const float pitch = float(double(asinf((t.z - e.z) / distance)) * 57.2957763671875);
  const float fov = float(double(state.fov) * 57.2957763671875);
  const int n = snprintf(line, 256,
                         "TargetPos: (%.0f, %.0f, %.0f)    CameraPos: (%.0f, %0.f, %0.f)    "
                         "Angle: (%.0f, %.0f)    ViewDistance: (%.0f)    Fov: (%.0f)",
                         double(t.x), double(t.y), double(t.z), double(e.x), double(e.y),
                         double(e.z), double(yaw), double(pitch), double(distance), double(fov));
  // snprintf reports the length the full text would have had, so it is capped at the 255
  // characters that fit. A failure counts as empty.
  return n < 0 ? 0 : std::min(unsigned(n), 255u);
}

void GmCamPrintPosition(const GmCamState& state) {
  char line[256];
  const unsigned length = GmCamFormatPosition(state, line);
  wchar wide[256];
  // Going through uint8_t keeps characters above 127 from being sign-extended. The cap of 255
  // leaves room for the terminator.
  for (unsigned i = 0; i < length; ++i) wide[i] = wchar(uint8_t(line[i]));
  wide[length] = 0;
  CommCliPrintMessage(10, TextEncodeParams(8, TEXT_PARAM_LITERAL_1, static_cast<const wchar*>(wide), 0));
}

bool GmCamFreeKeyDown(uint32_t code) {
  // Codes 7 and 8 act at once on each key-down and hold no bit, so repeated events compound: two
  // steps down give 0.5625.
  if (code == 7) {
    s_freeScale *= 0.75f;
    return true;
  }
  if (code == 8) {
    s_freeScale /= 0.75f;
    return true;
  }
  const FreeKey* key = FindKey(code);
  if (!key) return false;
  // The latest press wins its axis. With 87 held, pressing 83 leaves only 0x02, and releasing 83
  // leaves neither, although 87 may still be down.
  s_freeKeys = (s_freeKeys & ~key->opposite) | key->bit;
  // Code 0 is acted on but reported as not consumed; the same holds for its release.
  return code != 0;
}

bool GmCamFreeKeyUp(uint32_t code) {
  const FreeKey* key = FindKey(code);
  if (!key) return false;
  s_freeKeys &= ~key->bit;
  return code != 0;
}

void GmCamFreeRegisterKeys(FrameId frame) {
  // Covers each code in kFreeKeys plus 7 and 8. A key added to the table must be added here as
  // well, or the frame does not register it.
  static constexpr uint32_t kOrder[] = {87, 65, 83, 68, 81, 69, 50, 90, 27, 26, 0, 7, 8};
  for (uint32_t code : kOrder) FrameRegisterKey(frame, code, 4);
}

uint32_t GmCamFreeGetKeyBits() { return s_freeKeys; }
float GmCamFreeGetSpeedScale() { return s_freeScale; }
float GmCamFreeGetSpeed() { return s_freeSpeed; }
void GmCamFreeResetForTest() {
  s_freeKeys = 0;
  s_freeScale = 1.0f;
}

void GmCamTestSetCinematicSource(const GmCamCinematicSource* source) {
  // A null source restores the real cinematic client.
  s_cinematic = source ? *source : GmCamCinematicSource{CinematicCliIsRunning, CinematicCliUpdate};
}

GmCamController* GmCamNewCinematic(GmCamState*) { return new GmCamCinematic; }
GmCamController* GmCamNewOrbit(GmCamState* state, uint32_t subject) {
  return new GmCamOrbit(state, subject);
}
GmCamController* GmCamNewFree(GmCamState* state) { return new GmCamFree(state); }
GmCamController* GmCamNewPointView(GmCamState* state, uint32_t agent, uint32_t marker) {
  auto* view = new GmCamPointView;
  view->m_agent = agent;
  // Fails when neither a valid agent nor a known marker is given. The half-built view is freed and
  // the caller gets null, with the state unchanged.
  if (!StartPointView(state, agent, marker, kPointView, &view->m_point)) {
    delete view;
    return nullptr;
  }
  return view;
}
GmCamController* GmCamNewObserver(GmCamState* state, uint32_t agent, uint32_t marker) {
  auto* view = new GmCamObserver;
  view->m_agent = agent;
  // Same contract as the point view, but with the observer's distances; the caller has to be ready
  // for null.
  if (!StartPointView(state, agent, marker, kObserver, &view->m_point)) {
    delete view;
    return nullptr;
  }
  return view;
}
GmCamController* GmCamNewVersus(GmCamState* state) { return new GmCamVersus(state); }
