/*
 * Keeps an agent's on-screen view in step with the agent. Update reads direction and position,
 * smooths the turn, finds the ground height, then places the model and the marker ring. The bits
 * in m_state decide whether the overlay shows: SetState compares old and new bits and broadcasts
 * what changed, so highlight and target changes go through it. GetGroundZ caches the last good
 * ground height and normal, which placing, tilting and vertical velocity share. z grows downward
 * throughout, so a view's top is its position minus its height, and picking treats the view as an
 * upright cylinder.
 */
#include "krz/agentview/avagent.h"

#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/agent/agent.h"
#include "engine/frame/frame.h"
#include "engine/gr/grmodel.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapoverlay.h"
#include "engine/map/mapquery.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdltex.h"
#include "engine/text/text.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/avselect.h"

namespace IAgentView {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
constexpr float kOneDegree = 0.017453292f;
// Radians per second for each radian still to turn, so a half turn starts at about 20 rad/s and
// slows as it closes.
constexpr float kTurnRate = 6.3661976f;
// Floor in radians per second. It takes over once less than about 0.785 rad (45 degrees) is left,
// so the end of a turn does not crawl.
constexpr float kMinTurnRate = 5.0f;
// The square of 1500 units, which spares Update a square root.
constexpr float kFocusProximitySq = 2250000.0f;
// The model's skeleton flag: the model pitches with the ground.
constexpr uint32_t kModelFollowGround = 8;
constexpr uint32_t kModelEffectHighlight = 5;

// Corrects by one full turn at most, enough for the difference or stepped sum of two angles
// already within half a turn. A target of 3.0 from a facing of -3.0 gives 6.0, which becomes about
// -0.283: the short way round.
float WrapPi(float angle) {
  if (angle > kPi) angle -= kTwoPi;
  else if (angle < -kPi) angle += kTwoPi;
  return angle;
}

// A zero vector is left as it is, since dividing by its length would give NaN.
void Normalize(Vec3* v) {
  const float length = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
  if (length > 0) *v = {v->x / length, v->y / length, v->z / length};
}

}  // namespace

// The hidden bit beats everything else. Next, any one of the direct reasons is enough. The
// proximity rule comes last and needs both of its bits set and the plate not suppressed.
bool StateOverlayVisible(uint32_t state) {
  if (state & VIEW_STATE_OVERLAYS_HIDDEN) return false;
  if (state & (VIEW_STATE_HOVER | VIEW_STATE_HIGHLIGHTED | VIEW_STATE_TARGETED |
               VIEW_STATE_SECONDARY | VIEW_STATE_OVERLAY_FILTER))
    return true;
  return (state & (VIEW_STATE_NEAR_FOCUS | VIEW_STATE_PROXIMITY_FILTER)) ==
             (VIEW_STATE_NEAR_FOCUS | VIEW_STATE_PROXIMITY_FILTER) &&
         !(state & VIEW_STATE_PLATE_SUPPRESSED);
}

namespace {
// Visible only through the proximity rule.
bool ProximityOnly(uint32_t state) {
  return StateOverlayVisible(state) &&
         !(state & (VIEW_STATE_HOVER | VIEW_STATE_HIGHLIGHTED | VIEW_STATE_TARGETED |
                    VIEW_STATE_SECONDARY | VIEW_STATE_OVERLAY_FILTER));
}
// Highlighting wins when a view is also targeted. Hover has no style of its own and counts as
// plain.
int32_t StyleCode(uint32_t state) {
  if (state & VIEW_STATE_HIGHLIGHTED) return AV_OVERLAY_STYLE_HIGHLIGHTED;
  if (state & VIEW_STATE_TARGETED) return AV_OVERLAY_STYLE_TARGETED;
  return AV_OVERLAY_STYLE_PLAIN;
}
// The hidden notice carries the agent id as the pointer value itself, so a receiver must cast it
// back and not dereference it. Shown and changed notices point to a struct instead.
void* AgentParam(uint32_t agent) { return reinterpret_cast<void*>(uintptr_t(agent)); }
}  // namespace

CView::CView(uint32_t agent, uint32_t type) : m_agent(agent), m_type(type) {
  // No real point equals infinity, so the first GetGroundZ call has to query the map.
  m_altitudeKey = {INFINITY, INFINITY, 0xFFFFFFFFu, 0};
  if (!agent) return;
  AgentPoint point;
  AgentGetPosition(&point, agent);
  // z stays 0 until SetModel or the position step of Update looks up the ground.
  m_position = {point.x, point.y, 0};
  m_plane = point.plane;
  Vec2 velocity;
  AgentGetVelocity(&velocity, agent);
  m_velocity = {velocity.x, velocity.y, 0};
  Vec2 direction;
  AgentGetDirection(&direction, agent);
  if (direction.x == 0 && direction.y == 0) direction = {1, 0};
  m_facing = direction;
  m_facingAngle = atan2f(direction.y, direction.x);
  m_forward = {direction.x, direction.y, 0};
  // Set directly and not through SetState, so construction broadcasts nothing.
  if (!AvOverlaysShown()) m_state |= VIEW_STATE_OVERLAYS_HIDDEN;
}

CView::~CView() {
  // Whoever linked the view for selection must unlink it before destroying it.
  ASSERTMSG(!m_selectLink.IsLinked(), "!m_selectLink.IsLinked()");
  HandleCloseSafe(m_model);
  m_model = nullptr;
  CloseMarker();
  // Listeners that were told of a visible overlay get a last hidden notice, or they would keep a
  // plate for an agent whose view is gone.
  if (IsOverlayVisible() && m_agent) FrameBroadcast(AV_NOTICE_OVERLAY_HIDDEN, AgentParam(m_agent), nullptr);
  m_managerLink.Unlink();
  m_attached.UnlinkAll();
}

uint32_t CView::GetMarkerStyle(uint32_t, MarkerStyle* out) {
  out->color = 0;
  out->art = 2;
  return 0;
}

// The zeroed plate has a null text, which makes SetState skip its shown and changed notices for a
// view that supplies nothing else.
void CView::GetOverlayInfo(AvOverlayPlate* plate, AvOverlayLine* line) {
  if (plate) memset(plate, 0, sizeof(*plate));
  if (line) memset(line, 0, sizeof(*line));
}

bool CView::TestFilter(uint32_t mask, uint32_t* penalty) {
  if (penalty) *penalty = 0;
  return (mask & m_state) != 0;
}

void CView::Update(float dt) {
  // 1. Turning.
  bool turned = false;
  Vec2 direction;
  AgentGetDirection(&direction, m_agent);
  if (direction.x == 0 && direction.y == 0) direction = {1, 0};
  // The turn bits clear only here, one update after the facing has arrived, because the arriving
  // step below still sets one of them.
  if (direction.x == m_facing.x && direction.y == m_facing.y) {
    m_state &= ~(VIEW_STATE_TURN_UP | VIEW_STATE_TURN_DOWN);
  } else {
    const float target = atan2f(direction.y, direction.x);
    const float delta = WrapPi(target - m_facingAngle);
    if (std::fabs(delta) < kOneDegree) {
      // Copies the exact direction, so the equality test above holds next time. Rebuilding it from
      // cosine and sine could differ by rounding and leave the view turning.
      m_facing = direction;
      m_facingAngle = target;
    } else {
      float rate = delta * kTurnRate;
      // With 1.0 rad left the rate is 6.37 and a 1/60 s frame turns 0.106 rad. With 0.1 rad left
      // the rate would be 0.64 and is raised to 5.
      rate = delta > 0 ? std::max(rate, kMinTurnRate) : std::min(rate, -kMinTurnRate);
      const float stepped = rate * dt;
      // Stops a long frame from overshooting: with 0.1 rad left, 5 rad/s over 0.25 s would be 1.25
      // rad, so the step is cut to 0.1.
      const float step = std::fabs(delta) < std::fabs(stepped) ? delta : stepped;
      m_facingAngle = WrapPi(m_facingAngle + step);
      m_facing = {cosf(m_facingAngle), sinf(m_facingAngle)};
    }
    m_state |= delta > 0 ? VIEW_STATE_TURN_UP : VIEW_STATE_TURN_DOWN;
    turned = true;
  }
  // 2. Position.
  bool moved = false;
  AgentPoint point;
  AgentGetPosition(&point, m_agent);
  if (point.x != m_position.x || point.y != m_position.y) {
    Vec2 velocity;
    AgentGetVelocity(&velocity, m_agent);
    // Averages with the previous value to soften jumps: from rest, an agent speed of 100 reads 50,
    // then 75, then 87.5.
    m_velocity.x = (m_velocity.x + velocity.x) * 0.5f;
    m_velocity.y = (m_velocity.y + velocity.y) * 0.5f;
    m_plane = point.plane;
    m_position.x = point.x;
    m_position.y = point.y;
    m_position.z = GetGroundZ({m_position.x, m_position.y, m_plane, 0}, &m_groundNormal);
    // An agent that has just stopped passes here once to clear its velocity and settle on the
    // ground. On a plane other than 0 this runs every update, so a failed ground query is tried
    // again.
    moved = true;
  } else if (m_velocity.x != 0 || m_velocity.y != 0 || m_velocity.z != 0 || point.plane != 0) {
    m_velocity = {0, 0, 0};
    m_plane = point.plane;
    m_position.x = point.x;
    m_position.y = point.y;
    m_position.z = GetGroundZ({m_position.x, m_position.y, m_plane, 0}, &m_groundNormal);
    moved = true;
  }
  // 3. The model.
  if ((turned || moved) && m_model) {
    // The orientation must come first, since PlaceModel builds its axes from m_forward and m_up.
    UpdateOrientation();
    PlaceModel();
  }
  // 4. Focus proximity.
  const Vec3* focus = AvGetFocusPoint();
  const float dx = m_position.x - focus->x, dy = m_position.y - focus->y,
              dz = m_position.z - focus->z;
  const bool near = dx * dx + dy * dy + dz * dz < kFocusProximitySq;
  if (near != ((m_state & VIEW_STATE_NEAR_FOCUS) != 0)) SetState(VIEW_STATE_NEAR_FOCUS, near);
  // 5. The marker ring.
  if (m_marker) MapOverlaySetPosition(m_marker, {m_position.x, m_position.y, m_plane, 0}, m_facing);
}

// Picks one of three poses: upright by default, the full ground normal when the view is ground
// oriented, or pitch alone when the model's own flag asks for it. The view's bit wins over the
// model's.
void CView::UpdateOrientation() {
  m_forward = {m_facing.x, m_facing.y, 0};
  m_up = {0, 0, -1};
  const bool modelFollows = m_model && (ModelGetSkeletonClassFlags(m_model) & kModelFollowGround);
  if (!modelFollows && !(m_state & VIEW_STATE_GROUND_ORIENTED)) return;
  if (m_state & VIEW_STATE_GROUND_ORIENTED) {
    m_up = m_groundNormal;
  } else {
    // v is the part of the normal along the facing. A sideways slope gives v = 0 and the model
    // stays level, so it pitches but does not roll.
    const float v = m_forward.x * m_groundNormal.x + m_forward.y * m_groundNormal.y;
    // The max keeps rounding from putting a negative number under the root.
    m_up = {v * m_facing.x, v * m_facing.y, -std::sqrt(std::max(0.0f, 1 - v * v))};
  }
  // Perpendicular to m_up by construction. Facing (1, 0) with up (0.6, 0, -0.8) gives (0.8, 0,
  // 0.6), which points downhill because z grows downward. A sideways tilt makes the result shorter
  // than 1, hence the Normalize.
  m_forward = {-m_up.z * m_facing.x, -m_up.z * m_facing.y,
               m_up.x * m_facing.x + m_up.y * m_facing.y};
  Normalize(&m_forward);
}

// Builds the side axis as forward cross up and hands over the y and z rows of the side, forward,
// up matrix. On flat ground facing (1, 0) the side is (0, 1, 0) and the rows are (1, 0, 0) and (0,
// 0, -1).
void CView::PlaceModel() {
  if (!m_model) return;
  Vec3 side = {m_forward.y * m_up.z - m_forward.z * m_up.y,
               m_forward.z * m_up.x - m_forward.x * m_up.z,
               m_forward.x * m_up.y - m_forward.y * m_up.x};
  Normalize(&side);
  const float position[3] = {m_position.x, m_position.y, m_position.z};
  const float row1[3] = {side.y, m_forward.y, m_up.y};
  const float row2[3] = {side.z, m_forward.z, m_up.z};
  ModelSetPosition(m_model, position, row1, row2);
}

// The view holds its own duplicate, so the caller still owns the handle it passed in. Null just
// drops the current model.
void CView::SetModel(HandleRec* model) {
  HandleCloseSafe(m_model);
  m_model = model ? HandleDuplicate(model) : nullptr;
  if (!m_model) return;
  for (unsigned n = 0; n < 3; ++n) {
    float radius = 0, top = 0, bottom = 0;
    ModelGetBounds(m_model, n, &radius, &top, &bottom);
    // Bounds are stored already scaled, which is why SetScale later multiplies them by a ratio.
    m_bounds[n][0] = radius * m_scale;
    m_bounds[n][1] = (top - bottom) * m_scale;
  }
  m_position.z = GetGroundZ({m_position.x, m_position.y, m_plane, 0}, &m_groundNormal);
  UpdateOrientation();
  PlaceModel();
  // Carries the present fade over to the new model. UpdateFade would not, as it acts only when the
  // value changes.
  if (m_currentOpacity != 255) ModelSetOpacity(m_model, m_currentOpacity);
}

// Gives the view's reference to the deferred release instead of closing it here. Clearing the
// pointer keeps the destructor from closing it a second time.
void CView::ReleaseModel() {
  ASSERTMSG(m_model, "m_model");
  AvReleaseModelDeferred(m_model);
  m_model = nullptr;
}

void CView::SetScale(float scale, bool applyToModel) {
  // Zero stands for normal size, which also keeps m_scale usable as a divisor on the next call.
  if (scale == 0) scale = 1;
  // Going from scale 2 to 3 multiplies the bounds by 1.5, so a stored radius of 40 becomes 60.
  const float factor = scale / m_scale;
  for (auto& bounds : m_bounds) {
    bounds[0] *= factor;
    bounds[1] *= factor;
  }
  m_scale = scale;
  if (applyToModel && m_model) ModelSetScale(m_model, scale);
}

void CView::SetKeepOpacity(bool on) {
  if (on) m_state |= VIEW_STATE_KEEP_OPACITY;
  else m_state &= ~VIEW_STATE_KEEP_OPACITY;
}

void CView::SetGroundOriented(bool on) {
  const bool was = (m_state & VIEW_STATE_GROUND_ORIENTED) != 0;
  if (on) m_state |= VIEW_STATE_GROUND_ORIENTED;
  else m_state &= ~VIEW_STATE_GROUND_ORIENTED;
  if (was == on) return;
  UpdateOrientation();
  PlaceModel();
}

void CView::SetState(uint32_t mask, bool on) {
  const uint32_t old = m_state;
  const uint32_t now = on ? old | mask : old & ~mask;
  if (now == old) return;
  // Stored before any notice goes out, so GetOverlayInfo and receivers that look back at the view
  // see the new state.
  m_state = now;
  const bool wasVisible = StateOverlayVisible(old), visible = StateOverlayVisible(now);
  const bool wasProximity = ProximityOnly(old), proximity = ProximityOnly(now);
  if (wasVisible && !visible) {
    FrameBroadcast(AV_NOTICE_OVERLAY_HIDDEN, AgentParam(m_agent), nullptr);
    return;
  }
  const int32_t style = StyleCode(now);
  // Bits that alter nothing on screen stay silent: hovering over an already highlighted view sends
  // no notice.
  if (style == StyleCode(old) && visible == wasVisible && proximity == wasProximity) return;
  AvOverlayPlate plate;
  AvOverlayLine line;
  memset(&line, 0, sizeof(line));
  const bool highlighted = (now & VIEW_STATE_HIGHLIGHTED) != 0;
  GetOverlayInfo(&plate, highlighted ? &line : nullptr);
  if (!highlighted) memset(&line, 0, sizeof(line));
  if (!plate.text) return;
  const bool targeted = (now & VIEW_STATE_TARGETED) != 0;
  AvNoticeOverlay notice;
  notice.agent = m_agent;
  notice.prominent = plate.emphasis != 0 || !proximity || targeted;
  notice.prominent2 = notice.prominent;
  notice.text = plate.text;
  notice.style = style;
  // A plate that shows only because the agent is near gets the proximity colour. Any direct
  // reason, such as hover or targeting, switches it to the full one.
  notice.color = proximity && !targeted ? plate.proximityColor : plate.color;
  notice.extra = plate.extra;
  notice.highlighted = highlighted ? 256 : 0;
  notice.secondText = line.text;
  notice.secondColor = line.color;
  notice.secondExtra = line.extra;
  // Going from visible to hidden has returned above, so a difference in visibility here means the
  // overlay has just appeared.
  FrameBroadcast(visible == wasVisible ? AV_NOTICE_OVERLAY_CHANGED : AV_NOTICE_OVERLAY_SHOWN,
                 &notice, nullptr);
}

// The flag is 1 for a targeted view and 0 for a highlighted one. With overlays off it returns
// before touching a marker that already exists.
void CView::ShowMarker(uint32_t flag) {
  if (!AvOverlaysShown()) return;
  MarkerStyle style = {0, SELECT_ART_PLAIN};
  GetMarkerStyle(flag, &style);
  CloseMarker();
  m_marker = AvSelectCreateMarker(Radius(), style.art);
  if (!m_marker) return;
  MapOverlaySetPosition(m_marker, {m_position.x, m_position.y, m_plane, 0}, m_facing);
  // ARGB to the overlay's {r, g, b, a}.
  const uint8_t color[4] = {uint8_t(style.color >> 16), uint8_t(style.color >> 8),
                            uint8_t(style.color), uint8_t(style.color >> 24)};
  MapOverlaySetColor(m_marker, color);
}

void CView::CloseMarker() {
  HandleCloseSafe(m_marker);
  m_marker = nullptr;
}

void CView::SetHighlighted(bool on) {
  const bool was = (m_state & VIEW_STATE_HIGHLIGHTED) != 0;
  if (was == on) return;
  // The focus agent gets the ring and the overlay but not the model's highlight effect.
  const bool focus = m_agent && m_agent == AvGetFocusAgent();
  const bool targeted = (m_state & VIEW_STATE_TARGETED) != 0;
  if (on) {
    if (!focus && m_model) ModelAddEffect(m_model, kModelEffectHighlight);
    // A targeted view keeps its target ring; highlighting must neither replace nor close it.
    if (!targeted) ShowMarker(0);
    SetState(VIEW_STATE_HIGHLIGHTED, true);
  } else {
    if (!focus && m_model) ModelRemoveEffect(m_model, kModelEffectHighlight);
    if (!targeted) CloseMarker();
    SetState(VIEW_STATE_HIGHLIGHTED, false);
  }
}

void CView::SetTargeted(bool on) {
  const bool was = (m_state & VIEW_STATE_TARGETED) != 0;
  if (was == on) return;
  if (on) {
    // Needed even though ShowMarker closes the old ring too: with overlays off ShowMarker returns
    // early, and the highlight ring would stay.
    CloseMarker();
    ShowMarker(1);
    SetState(VIEW_STATE_TARGETED, true);
  } else {
    SetState(VIEW_STATE_TARGETED, false);
    CloseMarker();
    // The view may still be highlighted under the target, so its plain ring comes back.
    if (m_state & VIEW_STATE_HIGHLIGHTED) ShowMarker(0);
  }
}

// Queries the map only for a new point, or on a plane other than 0 while the last query failed. A
// failure leaves the key alone and returns the last good height and normal. After a good point A
// and a failure at B, going back to A on plane 0 uses the cache, while on another plane it asks
// again.
float CView::GetGroundZ(const MapPoint& point, Vec3* normalOut) {
  if (point.x != m_altitudeKey.x || point.y != m_altitudeKey.y ||
      point.plane != m_altitudeKey.plane ||
      (point.plane != 0 && (m_state & VIEW_STATE_ALTITUDE_FAILED))) {
    float altitude = 0;
    Vec3 normal = {0, 0, -1};
    // Without a current map (between maps) there is no ground to ask.
    if (MapGetCurrent() && MapQueryAltitude(point, Radius() * 0.25f, &altitude, &normal)) {
      m_altitudeKey = point;
      m_state &= ~VIEW_STATE_ALTITUDE_FAILED;
      m_groundNormal = normal;
      // One unit above the ground, since smaller z is higher.
      m_groundZ = altitude - 1;
    } else {
      m_state |= VIEW_STATE_ALTITUDE_FAILED;
    }
  }
  if (normalOut) *normalOut = m_groundNormal;
  return m_groundZ;
}

void CView::GetVelocity(Vec3* out) {
  const float ground = GetGroundZ({m_position.x, m_position.y, m_plane, 0}, nullptr);
  // Treats the height above ground as covered in 0.1 s: 5 units up gives -50. The stored z also
  // makes the next Update of a standing agent take its settling branch, which clears it.
  m_velocity.z = (m_position.z - ground) / 0.1f;
  *out = m_velocity;
}

// Without a drawn model or a matching point it falls back to the middle of the body: feet at z 100
// and a height of 80 give 60.
void CView::GetActionPoint(uint32_t key, Vec3* out) {
  if ((m_state & VIEW_STATE_DRAWN) && m_model && AvGetActionPoint(m_model, key, out)) return;
  *out = {m_position.x, m_position.y, m_position.z - Height() * 0.5f};
}

void CView::UpdateFade() {
  const float d = AvGetCameraDistance(m_position);
  if (d > VIEW_FADE_END) {
    if (m_currentOpacity != 0) {
      if (m_model) ModelSetOpacity(m_model, 0);
      m_currentOpacity = 0;
    }
    return;
  }
  int o = m_baseOpacity;
  // Cinematics override the base opacity unless the view asked to keep it; the distance fade below
  // still applies.
  if (AvIsCinematic() && !(m_state & VIEW_STATE_KEEP_OPACITY)) o = 255;
  if (d > VIEW_FADE_START) {
    // Linear between the two distances: a base of 200 halfway through the fade becomes 100.
    o -= MathRound((d - VIEW_FADE_START) * float(o) / (VIEW_FADE_END - VIEW_FADE_START));
    if (o < 0) o = 0;
  }
  if (o != m_currentOpacity) {
    m_currentOpacity = uint8_t(o);
    if (m_model) ModelSetOpacity(m_model, uint32_t(o));
  }
}

bool CView::Pick(const Vec3& origin, const Vec3& direction, float* distance) {
  if (m_currentOpacity == 0) return false;
  return PickCylinder(origin, direction, m_position.z - Height(), m_position.z, distance);
}

// The distance is both input and output: it holds the nearest hit so far, in multiples of the
// direction, and changes only on a closer hit.
bool CView::PickCylinder(const Vec3& origin, const Vec3& direction, float top, float bottom,
                         float* distance) const {
  // The ray's ground part against the circle. A vertical ray has none: the
  // model test of picking still runs.
  const float cx = direction.x, cy = direction.y;
  const float a = cx * cx + cy * cy;
  if (a == 0) return false;
  const float ox = origin.x - m_position.x, oy = origin.y - m_position.y;
  const float b = ox * cx + oy * cy;
  const float c = ox * ox + oy * oy - Radius() * Radius();
  // Uses half the usual linear term, so the factors 4 and 2 drop out. From 100 units away,
  // straight at a radius of 10 with a flat unit direction: a = 1, b = -100, c = 9900, root = 10,
  // hits at 90 and 110.
  const float disc = b * b - a * c;
  if (disc < 0) return false;
  const float root = std::sqrt(disc);
  const float t1 = (-b - root) / a, t2 = (-b + root) / a;
  if (t1 > *distance && t2 > *distance) return false;
  const float z1 = origin.z + t1 * direction.z, z2 = origin.z + t2 * direction.z;
  // Misses only if entry and exit lie both above the top or both below the bottom. A ray that
  // enters above and leaves below still crosses the body.
  if (z1 <= top && z2 <= top) return false;
  if (z1 >= bottom && z2 >= bottom) return false;
  *distance = std::min(t1, t2);
  return true;
}

bool CView::HoverTest(const Vec3& origin, const Vec3& direction, float reach, float factor) const {
  if (m_currentOpacity == 0) return false;
  const float cx = direction.x, cy = direction.y;
  const float e = -(cx * cx + cy * cy);
  // A vertical ray has no ground part (a camera looking straight down).
  if (e == 0) return false;
  const float dx = origin.x - m_position.x, dy = origin.y - m_position.y;
  // The point along the ray nearest the view's axis. e is negative, so a view ahead gives a
  // positive t.
  const float t = (cx * dx + cy * dy) / e;
  if (t > reach) return false;
  // Slack that grows with distance, so far agents stay easy to hover: a factor of 0.01 at t = 500
  // widens the cylinder by 5 units on each side.
  const float g = t * factor;
  if (Radius() + g < std::fabs((cx * dy - cy * dx) / e)) return false;
  const float h = origin.z + t * direction.z;
  return m_position.z - Height() - g <= h && h <= m_position.z + g;
}

bool CView::PickModel(HandleRec* model, const Vec3& origin, const Vec3& direction,
                      float* distance) const {
  if (m_currentOpacity == 0 || !(m_state & VIEW_STATE_DRAWN)) return false;
  return GrModelIntersectRay(model, origin, direction, 0.01f, distance, 0);
}

// Uses the same cut-off distance as UpdateFade, but the base opacity and not the faded one, so a
// half-faded agent still gets floaters.
bool CView::FloaterAllowed() const {
  return AvOverlaysShown() && AvGetCameraDistance(m_position) <= VIEW_FADE_END &&
         m_baseOpacity >= 2;
}

void CView::FloatText(uint32_t a1, const wchar* text, uint32_t color, uint32_t a4, uint32_t a5) {
  ASSERTMSG(text, "text");
  if (!FloaterAllowed()) return;
  AvNoticeFloat notice = {m_agent, a1, text, color, a4, a5, 0, 0, 0, 0};
  FrameBroadcast(AV_NOTICE_FLOAT_TEXT, &notice, nullptr);
}

void CView::FloatNumber(int32_t value, uint32_t source, uint32_t flag) {
  if (!FloaterAllowed()) return;
  // The signed value travels as its bit pattern: -25 arrives as 4294967271 until the receiver
  // casts it back.
  AvNoticeFloat notice = {m_agent, flag, nullptr, 0, 0, 0, 0, 0, source, uint32_t(value)};
  FrameBroadcast(AV_NOTICE_FLOAT_NUMBER, &notice, nullptr);
}

void CView::FloatSkill(uint32_t skill, int32_t value, uint32_t source, uint32_t flag) {
  if (!FloaterAllowed()) return;
  // The skill id comes from the server: one the table lacks shows nothing.
  uint32_t nameId;
  if (!AvSkillGetNameId(skill, &nameId)) {
    // Logged once per id (a bounded list keeps a hostile stream from growing it).
    static TArray<uint32_t> s_logged;
    for (uint32_t id : s_logged)
      if (id == skill) return;
    // The list is shared by all views. After 64 different ids, further unknown ones are dropped
    // without a log line.
    if (s_logged.Count() >= 64) return;
    s_logged.Add(skill);
    LogMsg(2, u"Agentview: floater of unknown skill %u", skill);
    return;
  }
  AvNoticeFloat notice = {m_agent,
                          flag,
                          TextEncode(nameId),
                          0,
                          7,
                          0,
                          skill,
                          AvGetSkillFloaterStyle() ? 2u : 1u,
                          source,
                          uint32_t(value)};
  FrameBroadcast(AV_NOTICE_FLOAT_NUMBER, &notice, nullptr);
}

void CView::FloatMessage(const wchar* text, uint32_t color, uint32_t a3, uint32_t a4) {
  if (!FloaterAllowed()) return;
  // a4 fills the slot FloatText uses for a1, and a3 the one it uses for a4, so the two argument
  // lists are not interchangeable.
  AvNoticeFloat notice = {m_agent, a4, text, color, a3, 0, 0, 0, 0, 0};
  FrameBroadcast(AV_NOTICE_FLOAT_MESSAGE, &notice, nullptr);
}

}  // namespace IAgentView
