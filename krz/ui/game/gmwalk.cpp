// The walking controls: keys, buttons and the steering vector recorded as
// they come, and one decision per frame handed to the character client and the
// camera's walking requests.
#include "krz/ui/game/gmwalk.h"

#include <cmath>
#include <limits>

#include "base/rtl/assert.h"
#include "base/rtl/time.h"
#include "engine/agent/agent.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/gr/grtransform.h"
#include "engine/map/mapparams.h"
#include "engine/map/mapquery.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avselect.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/char/cli/charclivalue.h"
#include "krz/ui/game/gmcam.h"

namespace {

// Turns recorded input into movement of the controlled character. The event functions mostly write
// flags, points and times into the one shared state, and GmWalkUpdate then serves a single source
// per call, in the order hold-to-walk, turn-around, steering, keyboard. Small send helpers pass
// the result to the character client and drop a move or turn rate equal to the last one. While the
// order option is set, directions from the cursor, the steering vector and the keyboard are held
// back. Clicks and go-to orders run an update under that option before sending their own move, so
// their move goes out last.
GmWalkState s_walk = {};

// The distance of every direction move, and of the turn-around's step.
constexpr float kMoveDistance = 768.0f;
// Just long enough to carry a direction: the turn-around is sent as a tiny move backwards.
constexpr float kTurnAroundDistance = 2.0f;
// Hold-to-walk: the hold before walking toward the cursor, then its re-aim.
constexpr int32_t kHoldToWalkMs = 750;
constexpr int32_t kReaimMs = 100;
constexpr int32_t kSteerMs = 16;
constexpr int32_t kTurnAroundCameraMs = 500;
// Resends of a straight walk: the target ahead (256 units, squared), the
// drift after 250 and 500 ms, and the local-only updates.
constexpr float kTargetNearSq = 65536.0f;
// Drift is the squared distance between two unit vectors, 2 - 2cos(angle): 0.268 is about 30
// degrees and 0.0003 about 1 degree.
constexpr float kDriftLarge = 0.268f;
constexpr float kDriftSmall = 0.0003f;
constexpr int32_t kDriftLargeMs = 250;
constexpr int32_t kDriftSmallMs = 500;
constexpr int32_t kLocalUpdateMs = 50;
// Full turn rate in radians per second (120 degrees).
constexpr float kTurnSpeed = 2.0943952f;
constexpr float kQuarterTurn = 1.5707964f;
constexpr float kDoubleTapSeconds = 0.2f;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A time that would be 0 (none) is kept as 1.
uint32_t NowSet() {
  const uint32_t now = TimeGetMs();
  return now ? now : 1;
}

bool Attached() { return s_walk.playerId != 0; }
bool Order() { return (s_walk.options & GMWALK_OPTION_ORDER) != 0; }

// Clears what is held or pending but keeps the options, the player and the last sent values. As
// lastForward and its companions survive, the next keyboard update still sees a change from moving
// to idle. Camera modes are released only where they had been requested, which is why their flags
// are cleared last.
void ResetInput() {
  GmWalkState& w = s_walk;
  w.autoRun = 0;
  w.forward = w.backward = 0;
  w.strafeLeft = w.strafeRight = 0;
  w.turnLeft = w.turnRight = 0;
  for (uint32_t& slot : w.doubleTap) slot = 0;
  w.turnAroundPending = 0;
  w.turnAroundTime = 0;
  w.clickPoint = {0, 0};
  w.buttons = 0;
  w.clickTime = 0;
  w.steerVector = {0, 0};
  w.lastSteerTime = 0;
  if (w.walkCamera) GmCamSetMode(GMCAM_MODE_KEYWALK, 0);
  if (w.mouseWalk) GmCamSetMode(GMCAM_MODE_WALKTO, 0);
  if (w.mouseSteer) GmCamSetMode(GMCAM_MODE_STEER, 0);
  w.walkCamera = 0;
  w.mouseWalk = 0;
  w.mouseSteer = 0;
}

// Moves along the direction; with remember the move goes to the server and
// its target is kept. A zero direction (the cursor's ray hitting the
// character's own position) has no unit: nothing moves. So does one too
// short for the table root (a squared length below the smallest normal
// float) or not finite.
void SendDirection(const MapPoint& position, const Vec2& direction, float distance,
                   int32_t forward, int32_t lateral, bool remember) {
  float scale = direction.x * direction.x + direction.y * direction.y;
  // The comparison is negated so that a NaN fails it too.
  if (!(scale >= std::numeric_limits<float>::min()) || !std::isfinite(scale)) return;
  MathInvSqrt(scale);
  const Vec2 unit = {direction.x * scale, direction.y * scale};
  const Vec2 target = {position.x + unit.x * distance, position.y + unit.y * distance};
  MapPoint& last = s_walk.lastMoveTarget;
  // Compares with the last remembered target. The plane must match as well, so a direction move is
  // never taken for a repeat of a point move to the same coordinates.
  if (target.x == last.x && target.y == last.y && last.plane == GMWALK_PLANE_DIRECTION) return;
  if (remember) last = {target.x, target.y, GMWALK_PLANE_DIRECTION, last.reserved};
  CharCliMoveDirection(unit, distance, forward, lateral, remember);
}

void MoveToPoint(const MapPoint& point) {
  MapPoint& last = s_walk.lastMoveTarget;
  if (point.x == last.x && point.y == last.y && point.plane == last.plane) return;
  last = point;
  CharCliMoveToPoint(point);
}

void Stop() {
  // No finite target equals infinity, so the next move cannot be dropped as a repeat, even one to
  // the spot last walked to.
  s_walk.lastMoveTarget = {kInfinity, kInfinity, 0, 0};
  CharCliSendPosition();
}

void SetTurnRate(float rate) {
  // An exact comparison is enough, since it only has to catch the same value being sent twice.
  if (rate == s_walk.lastTurnRate) return;
  s_walk.lastTurnRate = rate;
  CharCliSetRotation(rate);
}

bool IsActionKeyHeld(uint32_t action) {
  uint32_t index = 0, key = 0;
  // An action can have several keys, and one held key is enough.
  while (FrameEnumKeys(action, &index, &key))
    if (FrameIsKeyDown(key)) return true;
  return false;
}

Vec2 CameraHeading() {
  const Vec3 view = GmCamGetViewVector(0);
  Vec2 heading = {view.x, view.y};
  MathVec2NormalizeFast(&heading);
  return heading;
}

void FaceCamera() {
  const Vec2 heading = CameraHeading();
  CharCliSetMoveDirection(heading.x, heading.y);
}

// The ground or prop point under the normalised screen point, with its path
// layer.
bool PickRay(const Vec2& point, MapPoint* out) {
  Vec3 nearPoint, farPoint;
  // The same screen point at depths 0 and 1 gives two world points, and the ray runs from the
  // first through the second.
  GrTransformScreenToWorld(&nearPoint, point.x, point.y, 0);
  GrTransformScreenToWorld(&farPoint, point.x, point.y, 1);
  Vec3 ray;
  MathVec3Sub(&ray, farPoint, nearPoint);
  MathVec3Normalize(&ray);
  Vec3 hit;
  uint32_t plane = 0;
  if (!MapQueryRayHit(nearPoint, ray, &hit, &plane)) return false;
  *out = {hit.x, hit.y, plane, 0};
  return true;
}

void RequestTurnAround() {
  GmWalkState& w = s_walk;
  // The slot and its timer go together, so a third press starts a new double tap rather than
  // asking for another turn.
  if (w.doubleTap[GMWALK_SLOT_BACKWARD]) {
    w.doubleTap[GMWALK_SLOT_BACKWARD] = 0;
    EventTimerCancel(GmWalkDoubleTapExpired, GMWALK_SLOT_BACKWARD);
  }
  // With a mouse button held the request is dropped, not postponed.
  if (w.buttons) return;
  w.turnAroundPending = 1;
  w.turnAroundTime = NowSet();
}

// Faces the character along the camera before Stop sends its position. Callers check mouseWalk
// first, since this stops the character unconditionally.
void EndMouseWalk() {
  s_walk.mouseWalk = 0;
  FaceCamera();
  GmCamSetMode(GMCAM_MODE_WALKTO, 0);
  Stop();
}

Vec2 Normalized(Vec2 v) {
  MathVec2Normalize(&v);
  return v;
}

// Compares the wanted direction with the one from the present position to the remembered target,
// so it grows both when the heading turns and when the character strays from its line.
float DriftFromTarget(const MapPoint& position, const Vec2& direction) {
  const Vec2 delta = {s_walk.lastMoveTarget.x - position.x, s_walk.lastMoveTarget.y - position.y};
  const Vec2 toward = Normalized(delta);
  const Vec2 d = {direction.x - toward.x, direction.y - toward.y};
  return d.x * d.x + d.y * d.y;
}

// Steps 5 to 7 of the update: the keyboard's values, the facing and the
// sends. False when nothing is held now nor was held before (the update ends
// without touching the walk camera).
bool KeyboardUpdate(float elapsed, uint32_t now, uint32_t agent, const MapPoint& position,
                    Vec2 facing, bool order, bool* moving) {
  GmWalkState& w = s_walk;
  // Inputs.
  const bool strafeMode = (w.buttons & GMWALK_BUTTON_RIGHT) && !GmCamIsFreeLook();
  const bool bothButtons =
      (w.buttons & (GMWALK_BUTTON_LEFT | GMWALK_BUTTON_RIGHT)) ==
      (GMWALK_BUTTON_LEFT | GMWALK_BUTTON_RIGHT);
  // Forward and backward held together cancel to 0; both mouse buttons count as forward.
  int32_t forward = (w.autoRun || w.forward || bothButtons) ? 1 : 0;
  if (w.backward) forward -= 1;
  int32_t lateral = int32_t(w.strafeRight) - int32_t(w.strafeLeft);
  float turn = 0;
  // With the right button held outside free look, the turn keys strafe instead of turning.
  if (strafeMode) {
    lateral += int32_t(w.turnRight) - int32_t(w.turnLeft);
  } else {
    turn = float(int32_t(w.turnLeft) - int32_t(w.turnRight));
    // A turn on the spot waits until the character stands still and is not held; while it also
    // walks, the turn applies at once.
    if (turn != 0 && forward == 0 && lateral == 0) {
      Vec3 velocity;
      AvGetAgentVelocity(&velocity, agent);
      if (velocity.x != 0 || velocity.y != 0 || velocity.z != 0 || CharCliIsControlledHeld())
        turn = 0;
    }
  }
  // The previous values matter because the update after a release must still run to send the stop.
  if (!forward && !lateral && turn == 0 && !w.lastForward && !w.lastLateral && w.lastTurn == 0)
    return false;
  // Noted only on the update where a turn begins, not while it goes on.
  if (turn != 0 && w.lastTurn == 0) GmCamNoteWalkInput();
  *moving = forward || lateral || turn != 0;

  // Keyboard movement: face the camera, the turn ramp, the turn, the direction.
  if (!order && (forward || lateral) && !w.walkCamera && !GmCamIsFreeLook()) {
    facing = CameraHeading();
    CharCliSetMoveDirection(facing.x, facing.y);
  }
  if (turn == 0) {
    w.turnTime = 0;
  } else if (!forward && !lateral) {
    // Infinity skips every step of the ramp, so a turn begun on the spot keeps the full rate when
    // walking is added.
    w.turnTime = kInfinity;
  } else {
    // Turning while walking builds up: 51 degrees per second for the first half second, about 68
    // up to 0.75 s, about 90 up to 1 s, then 120.
    if (w.turnTime < 0.5f)
      turn *= 0.425f;
    else if (w.turnTime < 0.75f)
      turn *= 0.565f;
    else if (w.turnTime < 1.0f)
      turn *= 0.752f;
    w.turnTime += elapsed;
  }
  Vec2 newFacing = facing;
  if (!order && turn != 0) {
    // A positive turn is to the left and raises the angle. At full rate, 0.02 s adds about 0.042
    // radians, or 2.4 degrees.
    const float a = std::atan2(facing.y, facing.x) + turn * elapsed * kTurnSpeed;
    newFacing = {std::cos(a), std::sin(a)};
    CharCliSetMoveDirection(newFacing.x, newFacing.y);
  }
  const Vec2 ahead = {newFacing.x * float(forward), newFacing.y * float(forward)};
  // Points to the right of the facing for a positive lateral: facing (1, 0) gives (0, -1).
  const Vec2 side = {newFacing.y * float(lateral), -newFacing.x * float(lateral)};
  Vec2 direction;
  // Forward counts double against a single strafe, so the path leans about 27 degrees off the
  // facing; backward with a strafe gives 45 degrees.
  if (!forward)
    direction = side;
  else if (!lateral)
    direction = ahead;
  else if (forward > 0)
    direction = Normalized({2 * ahead.x + side.x, 2 * ahead.y + side.y});
  else
    direction = Normalized({ahead.x + side.x, ahead.y + side.y});

  // Sends.
  const bool turnChanged = !order && turn != w.lastTurnRate;
  bool sendNow = false;
  if (!order) {
    // A change of movement keys or the end of a turn is sent at once.
    if (forward != w.lastForward || lateral != w.lastLateral || (turn == 0 && w.lastTurn != 0)) {
      sendNow = true;
    } else if (turnChanged && !forward && !lateral) {
      SetTurnRate(turn);
    } else if (turnChanged) {
      sendNow = true;
    } else {
      const Vec2 delta = {w.lastMoveTarget.x - position.x, w.lastMoveTarget.y - position.y};
      // Moves aim 768 units ahead, so a straight walk is renewed after roughly 512, before the
      // character reaches its target.
      if (delta.x * delta.x + delta.y * delta.y < kTargetNearSq) {
        sendNow = true;
      } else {
        const float e = DriftFromTarget(position, direction);
        const int32_t t = TimeDiff(now, w.lastSendTime);
        // A small drift of about 1 degree waits for 500 ms since the last send, while one of about
        // 30 degrees is corrected after 250 ms.
        if ((t >= kDriftSmallMs && e >= kDriftSmall) ||
            (t >= kDriftLargeMs && t < kDriftSmallMs && e >= kDriftLarge))
          sendNow = true;
      }
    }
    if (sendNow) {
      // The rate goes out before the stop or the direction that belongs with it.
      if (turnChanged) SetTurnRate(turn);
      if (!forward && !lateral)
        Stop();
      else
        SendDirection(position, direction, kMoveDistance, forward, lateral, true);
    } else if ((forward || lateral) && TimeDiff(now, w.lastSendTime) >= kLocalUpdateMs &&
               DriftFromTarget(position, direction) >= kDriftSmall) {
      // Not remembered, so neither the target nor lastSendTime changes. Once 50 ms have passed
      // since the last send, this repeats on each update that still finds drift, until a real send
      // is due.
      SendDirection(position, direction, kMoveDistance, forward, lateral, false);
    }
  }
  if (turnChanged || sendNow) w.lastSendTime = now;
  // Recorded under an order too, although nothing was sent, so keys already held then do not count
  // as a change when the order ends.
  w.lastForward = forward;
  w.lastLateral = lateral;
  w.lastTurn = turn;
  return true;
}

}  // namespace

void GmWalkRegisterKeys(FrameId frameId) {
  static const uint32_t kActions[] = {
      GMWALK_ACTION_STRAFE_LEFT, GMWALK_ACTION_STRAFE_RIGHT, GMWALK_ACTION_TURN_LEFT,
      GMWALK_ACTION_TURN_RIGHT,  GMWALK_ACTION_BACKWARD,     GMWALK_ACTION_TURN_AROUND,
      GMWALK_ACTION_FORWARD,     GMWALK_ACTION_AUTORUN};
  // These are the same eight actions that GmWalkKeyDown handles; one added there needs registering
  // here.
  for (uint32_t action : kActions) FrameRegisterKey(frameId, action, GMWALK_KEY_FLAGS);
}

// Input held for the previous player is dropped, but the options stay, so the double-tap setting
// carries over.
void GmWalkSetPlayer(uint32_t playerId) {
  ResetInput();
  s_walk.playerId = playerId;
}

// ResetInput has to release the camera modes itself, because updates return early once the player
// is 0.
void GmWalkDetach() {
  ResetInput();
  s_walk.options = 0;
  s_walk.playerId = 0;
}

void GmWalkSetDoubleTap(bool on) {
  if (on) {
    s_walk.options |= GMWALK_OPTION_DOUBLE_TAP;
    return;
  }
  s_walk.options &= ~GMWALK_OPTION_DOUBLE_TAP;
  // A timer may still be running; its handler ignores the expiry while the option is off.
  for (uint32_t& slot : s_walk.doubleTap) slot = 0;
}

void GmWalkKeyDown(uint32_t action, uint32_t* handled) {
  GmWalkState& w = s_walk;
  const bool doubleTap = (w.options & GMWALK_OPTION_DOUBLE_TAP) != 0;
  switch (action) {
    // Pressing one side clears the other, so the latest key wins; GmWalkKeyUp brings the earlier
    // one back if it is still held.
    case GMWALK_ACTION_STRAFE_LEFT:
      w.strafeLeft = 1;
      w.strafeRight = 0;
      break;
    case GMWALK_ACTION_STRAFE_RIGHT:
      w.strafeRight = 1;
      w.strafeLeft = 0;
      break;
    case GMWALK_ACTION_TURN_LEFT:
      w.turnLeft = 1;
      w.turnRight = 0;
      break;
    case GMWALK_ACTION_TURN_RIGHT:
      w.turnRight = 1;
      w.turnLeft = 0;
      break;
    case GMWALK_ACTION_FORWARD:
      if (!doubleTap) {
        w.forward = 1;
        w.autoRun = 0;
      } else if (w.doubleTap[GMWALK_SLOT_FORWARD]) {
        EventTimerCancel(GmWalkDoubleTapExpired, GMWALK_SLOT_FORWARD);
        w.autoRun = 1;
        w.forward = 0;
      } else {
        EventTimerAdd(kDoubleTapSeconds, GmWalkDoubleTapExpired, GMWALK_SLOT_FORWARD);
        w.forward = 1;
        w.autoRun = 0;
      }
      w.backward = 0;
      // Toggles in step with the branches above: the first press arms the slot and the second
      // disarms it.
      if (doubleTap) w.doubleTap[GMWALK_SLOT_FORWARD] ^= 1;
      break;
    case GMWALK_ACTION_BACKWARD:
      // The second press asks for the turn and leaves the movement flags alone, so the character
      // does not start walking backwards as well.
      if (doubleTap && w.doubleTap[GMWALK_SLOT_BACKWARD]) {
        RequestTurnAround();
        break;
      }
      if (doubleTap) {
        w.doubleTap[GMWALK_SLOT_BACKWARD] = 1;
        EventTimerAdd(kDoubleTapSeconds, GmWalkDoubleTapExpired, GMWALK_SLOT_BACKWARD);
      }
      w.backward = 1;
      w.autoRun = 0;
      w.forward = 0;
      break;
    case GMWALK_ACTION_TURN_AROUND:
      RequestTurnAround();
      break;
    case GMWALK_ACTION_AUTORUN:
      w.backward = 0;
      w.forward = 0;
      w.autoRun ^= 1;
      break;
    default:
      *handled = 0;
      return;
  }
  *handled = 1;
  // Only a handled key gets here, so other keys leave a standing order in force.
  w.options &= ~GMWALK_OPTION_ORDER;
}

void GmWalkKeyUp(uint32_t action, uint32_t* handled) {
  GmWalkState& w = s_walk;
  *handled = 1;
  switch (action) {
    case GMWALK_ACTION_STRAFE_LEFT:
      w.strafeLeft = 0;
      // Falls back to the opposite key: hold left, press right, then release right, and left
      // applies again.
      w.strafeRight = IsActionKeyHeld(GMWALK_ACTION_STRAFE_RIGHT);
      break;
    case GMWALK_ACTION_STRAFE_RIGHT:
      w.strafeRight = 0;
      w.strafeLeft = IsActionKeyHeld(GMWALK_ACTION_STRAFE_LEFT);
      break;
    case GMWALK_ACTION_TURN_LEFT:
      w.turnLeft = 0;
      w.turnRight = IsActionKeyHeld(GMWALK_ACTION_TURN_RIGHT);
      break;
    case GMWALK_ACTION_TURN_RIGHT:
      w.turnRight = 0;
      w.turnLeft = IsActionKeyHeld(GMWALK_ACTION_TURN_LEFT);
      break;
    case GMWALK_ACTION_BACKWARD:
      w.backward = 0;
      // Restores plain forward walking; auto-run ended with the backward press and does not
      // return.
      w.forward = IsActionKeyHeld(GMWALK_ACTION_FORWARD);
      break;
    case GMWALK_ACTION_FORWARD:
      w.forward = 0;
      w.backward = IsActionKeyHeld(GMWALK_ACTION_BACKWARD);
      break;
    default:
      *handled = 0;
      break;
  }
}

void GmWalkDoubleTapExpired(const EventInfo*, const EventTimerInfo* timer) {
  ASSERTMSG(timer->param < GMWALK_KEYSTATES, "evt.code < KEYSTATES");
  // The parameter indexes an array of seven, so it is tested here as well as in the assert.
  if (timer->param >= GMWALK_KEYSTATES) return;
  if (s_walk.options & GMWALK_OPTION_DOUBLE_TAP) s_walk.doubleTap[timer->param] = 0;
}

void GmWalkUpdate(float elapsed) {
  GmWalkState& w = s_walk;
  const uint32_t now = TimeGetMs();
  if (!Attached()) return;
  const uint32_t agent = CharCliPlayerGetAgent(w.playerId);
  // The player's agent may not be valid at this moment; recorded input is kept for a later update.
  if (!AvValidate(agent)) return;
  MapPoint position;
  AgentGetPosition(&position, agent);
  const Vec2 facing = CharCliGetControlledDirection();
  const bool order = Order();
  bool moving = false;

  // Left must be the only button held. While a click time is set, the keyboard is not read, even
  // before the hold is long enough.
  if (w.buttons == GMWALK_BUTTON_LEFT && w.clickTime) {
    // Hold-to-walk: after the hold, toward the cursor, re-aimed.
    const int32_t held = TimeDiff(now, w.clickTime);
    // The click time restarts with each aim: a press at 1000 ms first walks at 1750, then aims
    // again from 1850 on.
    if (held >= kHoldToWalkMs || (w.mouseWalk && held >= kReaimMs)) {
      MapPoint hit;
      if (!order && PickRay(w.clickPoint, &hit))
        SendDirection(position, {hit.x - position.x, hit.y - position.y}, kMoveDistance, 1, 0,
                      true);
      if (!w.mouseWalk) GmCamSetMode(GMCAM_MODE_WALKTO, 1);
      w.mouseWalk = 1;
      w.clickTime = NowSet();
    }
  } else if (w.turnAroundPending) {
    w.turnAroundPending = 0;
    const Vec2 heading = CameraHeading();
    const Vec2 reversed = {-heading.x, -heading.y};
    // Any running turn is ended first so that it does not rotate the character away from the
    // reversed heading.
    SetTurnRate(0);
    SendDirection(position, reversed, kTurnAroundDistance, 1, 0, true);
    CharCliSetMoveDirection(reversed.x, reversed.y);
  } else if (w.mouseSteer || w.steerVector.x != 0 || w.steerVector.y != 0) {
    const bool due = !w.lastSteerTime || TimeDiff(now, w.lastSteerTime) >= kSteerMs;
    const bool idle = w.steerVector.x == 0 && w.steerVector.y == 0;
    if (!order && due && !idle) {
      const Vec3 view = GmCamGetViewVector(0);
      // The quarter turn makes up on the vector mean straight ahead: (0, 1) adds 0 to the camera's
      // angle, while (1, 0) subtracts 90 degrees and goes right.
      const float heading = std::atan2(w.steerVector.y, w.steerVector.x) - kQuarterTurn +
                            std::atan2(view.y, view.x);
      SendDirection(position, {std::cos(heading), std::sin(heading)}, kMoveDistance, 1, 0, true);
      w.lastSteerTime = NowSet();
    }
    if (!w.mouseSteer) {
      GmCamSetMode(GMCAM_MODE_STEER, 1);
      // Keeps this branch active for one more update after the vector returns to zero, which is
      // what lets the idle case below stop the character.
      w.mouseSteer = 1;
    } else if (idle) {
      FaceCamera();
      GmCamSetMode(GMCAM_MODE_STEER, 0);
      Stop();
      w.mouseSteer = 0;
      // With no last time, the next steering input is sent without waiting out the 16 ms.
      w.lastSteerTime = 0;
    }
  } else if (!KeyboardUpdate(elapsed, now, agent, position, facing, order, &moving)) {
    return;
  }

  // The walk camera.
  if (w.turnAroundTime) {
    // An update that gets this far within 500 ms of a turn-around request counts as moving, though
    // no key is held.
    if (TimeDiff(now, w.turnAroundTime) < kTurnAroundCameraMs)
      moving = true;
    else
      w.turnAroundTime = 0;
  }
  // The camera is asked only when the state changes, not on every update.
  if (moving && !w.walkCamera) GmCamSetMode(GMCAM_MODE_KEYWALK, 1);
  if (!moving && w.walkCamera) GmCamSetMode(GMCAM_MODE_KEYWALK, 0);
  w.walkCamera = moving;
}

void GmWalkSetSteerVector(const Vec2& vector) {
  s_walk.options &= ~GMWALK_OPTION_ORDER;
  s_walk.steerVector = vector;
}

void GmWalkClickGround(const Vec2& screenPoint) {
  GmWalkState& w = s_walk;
  if (!Attached()) return;
  // The update runs as under an order: the click replaces the keyboard's walk.
  w.options |= GMWALK_OPTION_ORDER;
  w.autoRun = 0;
  // Takes in the keys held now while directions are held back, so they are not seen as newly
  // pressed after the click.
  GmWalkUpdate(0);
  w.options &= ~GMWALK_OPTION_ORDER;
  w.buttons |= GMWALK_BUTTON_LEFT;
  w.clickPoint = screenPoint;
  w.clickTime = NowSet();
  w.autoRun = 0;
  w.turnAroundPending = 0;
  w.turnAroundTime = 0;
  MapPoint destination;
  // A ray that hits nothing sends no move, but the press is already recorded, so holding the
  // button can still start a walk.
  if (!PickRay(screenPoint, &destination)) return;
  AvSelectShowTargetCursor(destination);
  MoveToPoint(destination);
}

// Records the left button as held but without a click time, so holding still does not start a
// walk; a later drag in GmWalkMouseMove sets the time.
void GmWalkCancelClick() {
  GmWalkState& w = s_walk;
  if (!Attached()) return;
  w.options &= ~GMWALK_OPTION_ORDER;
  w.buttons |= GMWALK_BUTTON_LEFT;
  w.clickPoint = {0, 0};
  w.clickTime = 0;
  w.turnAroundPending = 0;
  w.turnAroundTime = 0;
  w.autoRun = 0;
}

void GmWalkMouseMove(const Vec2& screenPoint) {
  GmWalkState& w = s_walk;
  const float dx = screenPoint.x - w.clickPoint.x, dy = screenPoint.y - w.clickPoint.y;
  // The limit is about 0.03 of a normalised unit, squared: (0.02, 0.02) gives 0.0008 and is
  // ignored, (0.03, 0.02) gives 0.0013 and counts. The stored point stays put when ignored, so
  // slow moves add up.
  if (dx * dx + dy * dy < 0.001f) return;
  w.clickPoint = screenPoint;
  if (!(w.buttons & GMWALK_BUTTON_LEFT)) return;
  // An existing time is kept, so dragging does not restart the 750 ms wait.
  if (!w.clickTime) w.clickTime = NowSet();
  w.options &= ~GMWALK_OPTION_ORDER;
  w.autoRun = 0;
}

void GmWalkButtonsChanged(uint32_t buttons, bool pressed) {
  GmWalkState& w = s_walk;
  // The left bit comes from the stored state, since the click functions and GmWalkLeftReleased
  // maintain it; the one in the argument is ignored.
  w.buttons = (w.buttons & GMWALK_BUTTON_LEFT) |
              (buttons & (GMWALK_BUTTON_MIDDLE | GMWALK_BUTTON_RIGHT));
  if (pressed)
    w.options &= ~GMWALK_OPTION_ORDER;
  else if (Order())
    return;
  if ((w.buttons & (GMWALK_BUTTON_MIDDLE | GMWALK_BUTTON_RIGHT)) && w.mouseWalk) EndMouseWalk();
}

void GmWalkLeftReleased() {
  GmWalkState& w = s_walk;
  w.buttons &= ~GMWALK_BUTTON_LEFT;
  w.clickPoint = {0, 0};
  w.clickTime = 0;
  // Under an order the walk is not ended here, because Stop would forget the order's target.
  if (!Order() && w.mouseWalk) EndMouseWalk();
}

// The option stays set afterwards, until a handled key, a button press, a click, a drag or the
// steering vector clears it.
void GmWalkBeginOrder() {
  s_walk.options |= GMWALK_OPTION_ORDER;
  s_walk.autoRun = 0;
  GmWalkUpdate(0);
}

void GmWalkGoToPoint(const MapPoint& point) {
  if (!Attached()) return;
  s_walk.options |= GMWALK_OPTION_ORDER;
  s_walk.autoRun = 0;
  // Run before the move, as the update can itself send a stop or a turn-around, which would
  // otherwise follow the order.
  GmWalkUpdate(0);
  MoveToPoint(point);
}

void GmWalkStopAutoRun() { s_walk.autoRun = 0; }

// Leaves the walking state alone: no order is set and auto-run is not cleared.
void GmWalkGmGoToScreenPoint(const Vec2& screenPoint) {
  if (!Attached()) return;
  MapPoint hit;
  if (PickRay(screenPoint, &hit)) CharCliGmGoToPoint(hit);
}

void GmWalkGmGoToMapPoint(unsigned index) {
  if (!Attached()) return;
  const MapMissionStart* start = MapGetStart(1, index);
  // An index without a start point does nothing.
  if (!start) return;
  CharCliGmGoToPoint(MapPoint{start->x, start->y, 0, 0});
}

const GmWalkState& GmWalkGetState() { return s_walk; }

// Unlike ResetInput, this also clears the player, the options and the last sent values, and makes
// no camera request.
void GmWalkTestInitState() { s_walk = {}; }
