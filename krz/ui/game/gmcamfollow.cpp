// The follow camera and the three walking cameras: they look at the subject
// from behind, share the focus on the character, the camera buffs 2504 and
// 3401 and the distance limits, and differ in how they choose the yaw and in
// what mouse and wheel do.
#include <algorithm>
#include <cmath>

#include "krz/agentview/avapi.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/char/cli/charclivalue.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmcamstate.h"

namespace {
// About 0.08 degrees in radians. 100 units of mouse travel at rotation speed 1 turn the view by
// 0.14 rad, or 8 degrees.
constexpr float kRotatePerUnit = 0.0013962634f;

// Both flags start false and change only through Set, which the controllers call from their buff
// callbacks. Other skill ids are ignored.
struct BuffFlags {
  bool b2504 = false;
  bool b3401 = false;
  void Set(uint32_t skillId, bool on) {
    if (skillId == 2504) b2504 = on;
    if (skillId == 3401) b3401 = on;
  }
};

Vec2 Facing(uint32_t subject) {
  Vec2 f;
  AvGetAgentDirection(&f, subject);
  return f;
}

// Smaller z is higher here, so subtracting lifts the focus from the agent's position. Buff 2504
// wins over 3401 when both are on. Without either, an agent 100 tall gets a focus 92 above its
// position, or 33 in the follow camera while character flag 0x2000 is set.
Vec3 Focus(uint32_t subject, const BuffFlags& buffs, bool follow) {
  Vec3 p;
  AvGetAgentPos(&p, subject);
  if (buffs.b2504) {
    const Vec2 f = Facing(subject);
    return Vec3{p.x + f.x * 150, p.y + f.y * 150, p.z - 180};
  }
  if (buffs.b3401) return Vec3{p.x, p.y, p.z - 80};
  const float factor = (follow && (AvGetCharFlags(subject) & 0x2000)) ? 0.33f : 0.92f;
  return Vec3{p.x, p.y, p.z - factor * AvGetAgentHeight(subject)};
}

// Runs in every frame's Update before GmCamStateUpdate and after FirstPersonStep, so a frame that
// leaves first person already gets the wide range again.
void Limits(GmCamState* state, const BuffFlags& buffs) {
  if (GmCamFirstPerson())
    GmCamSetLimits(state, 1, 2);
  else if (buffs.b2504)
    GmCamSetLimits(state, 400, 550);
  else
    GmCamSetLimits(state, 25, 900);
}

// Skips the first-person case on purpose of the handover: the 1 to 2 range must not outlive the
// controller that was using it.
void ReleaseLimits(GmCamState* state, const BuffFlags& buffs) {
  if (buffs.b2504)
    GmCamSetLimits(state, 400, 550);
  else
    GmCamSetLimits(state, 25, 900);
}

bool ValidSubject(uint32_t subject) { return subject && AvValidate(subject); }

void FaceCharacter(float yaw) { CharCliSetMoveDirection(cosf(yaw), sinf(yaw)); }

// Takes yaw and distance over from the persistent values, which carry the view from one controller
// to the next. The unwrap has to follow the assignment of targetYaw.
void StartPersistent(GmCamState* state) {
  state->flags |= GMCAM_FLAG_PERSISTENT;
  state->targetYaw = state->persistentYaw;
  state->targetDistance = state->persistentDistance;
  GmCamUnwrapYaw(state);
}

// The base handler runs first, so the character is turned to the yaw as it stands after this
// movement. In free look the view turns without the character.
void SteeringRotation(GmCamState* state, uint32_t flags, const Vec2& delta) {
  GmCamBaseMouseMove(state, flags, delta);
  if (!(state->flags & GMCAM_FLAG_FREELOOK)) FaceCharacter(state->targetYaw);
}

// Counts outward notches, which are negative, as a positive sum. Inward notches do not lower it;
// it drains in FirstPersonStep.
void ScrollOut(float notches) {
  if (notches < 0) GmCamScrollOutCount() += -notches;
}

// The first-person step; true when it left first person (the caller then
// runs its own wheel with one outward notch).
bool FirstPersonStep(float dt) {
  if (!GmCamFirstPerson()) return false;
  float& count = GmCamScrollOutCount();
  // Leaving takes more than two outward notches in quick succession. The count drains by 0.5 per
  // unit of dt, so three single notches work if they fall within about 2 units, since 3 - 0.5 * 2
  // = 2 is no longer above the threshold.
  if (count > 2) {
    GmCamFirstPerson() = false;
    count = 0;
    return true;
  }
  if (count > 0) count = std::max(0.0f, count - 2 * dt * 0.25f);
  return false;
}

// Creeps in after 60 units without selection or interaction. Both arguments of max are negative,
// so the smaller step wins and the distance stops at 275: from 276 with dt 0.5 it picks -1 over
// -2.5.
void SlowZoomIn(GmCamState* state, float dt) {
  if (state->selectionTimer >= 60 && state->interactionTimer >= 60 && !GmCamIsSet(state->zoomTimer) &&
      state->targetDistance > 275)
    GmCamAddDistance(state, std::max(-5 * dt, 275 - state->targetDistance), false);
}

// Freezes the yaw now on screen as current and target yaw, so the next controller does not finish
// a turn this one had begun. StartPersistent reads persistentYaw, hence the copy.
void ViewYawRelease(GmCamState* state, const BuffFlags& buffs) {
  const float yaw = GmCamShownYaw(*state);
  state->targetYaw = state->yaw = yaw;
  if (state->flags & GMCAM_FLAG_PERSISTENT) state->persistentYaw = yaw;
  ReleaseLimits(state, buffs);
}

class GmCamFollow : public GmCamController {
 public:
  GmCamFollow(GmCamState* state, uint32_t lookAt) : m_lookAt(lookAt) {
    StartPersistent(state);
    // A recent rotation or reset keeps the persistent yaw. Otherwise the camera starts behind the
    // controlled direction.
    if (state->rotationTimer >= 0.25f && state->resetTimer >= 0.25f) {
      const Vec2 f = CharCliGetControlledDirection();
      state->targetYaw = state->persistentYaw = atan2f(f.y, f.x);
      GmCamUnwrapYaw(state);
    }
  }
  bool Update(GmCamState* state, float dt, uint32_t subject) override {
    if (!ValidSubject(subject)) return false;
    // First person is already switched off here, so OnWheel takes its normal zoom branch instead
    // of counting the notch again.
    if (FirstPersonStep(dt)) OnWheel(state, -1);
    const Vec3 focus = Focus(subject, m_buffs, true);
    float tension = 6;
    // A successful alignment to m_lookAt sets the yaw handling for this frame and may change the
    // tension; the walking logic below is then skipped.
    if (!GmCamAlignToTarget(state, subject, m_lookAt, &tension)) {
      const bool walkingLast =
          state->walkTimer < state->rotationTimer && state->walkTimer < state->interactionTimer;
      if (walkingLast) {
        // Latches during a walk: once the camera has faced the heading, it counts as aligned until
        // another input is more recent. A walk begun with the camera turned away leaves the yaw
        // alone until the two meet.
        m_aligned = m_aligned || GmCamFacesHeading(*state);
        if (m_aligned) {
          const Vec2 f = Facing(subject);
          CharCliSetMoveDirection(f.x, f.y);
          if (CharCliControlledHadRecentEvent()) GmCamSetYawFromVector(state, f);
        }
      } else {
        m_aligned = GmCamFacesHeading(*state);
      }
    }
    Limits(state, m_buffs);
    GmCamStateUpdate(state, dt, tension, focus, Facing(subject), GmCamGetDefaultFov());
    return true;
  }
  void OnBuffAdded(uint32_t skillId) override { m_buffs.Set(skillId, true); }
  void OnBuffRemoved(uint32_t skillId) override { m_buffs.Set(skillId, false); }
  void Release(GmCamState* state) override { ReleaseLimits(state, m_buffs); }
  void OnMouseMove(GmCamState* state, uint32_t flags, const Vec2& delta) override {
    SteeringRotation(state, flags, delta);
  }
  void OnWheel(GmCamState* state, float notches) override {
    if (GmCamFirstPerson()) {
      ScrollOut(notches);
      return;
    }
    GmCamBaseWheel(state, notches);
    FaceCharacter(state->targetYaw);
    // 25 is the lower limit from Limits, and the exact comparison relies on the distance being
    // held to that value. Under buff 2504 the range starts at 400.
    if (state->targetDistance == 25) GmCamFirstPerson() = true;
  }

 private:
  uint32_t m_lookAt;
  BuffFlags m_buffs;
  // Starts true, so a walk already under way when the camera is built counts as aligned.
  bool m_aligned = true;
};

// Trails the character's facing with a low tension and ignores mouse and wheel. The view can
// therefore lag well behind, which is why Release hands over the shown yaw.
class GmCamWalkFacing : public GmCamController {
 public:
  explicit GmCamWalkFacing(GmCamState* state) { StartPersistent(state); }
  bool Update(GmCamState* state, float dt, uint32_t subject) override {
    if (!ValidSubject(subject)) return false;
    const Vec3 focus = Focus(subject, m_buffs, false);
    if (state->rotationTimer >= 0.25f && state->resetTimer >= 0.25f)
      GmCamSetYawFromVector(state, Facing(subject));
    SlowZoomIn(state, dt);
    Limits(state, m_buffs);
    GmCamStateUpdate(state, dt, 0.8f, focus, Facing(subject), GmCamGetDefaultFov());
    return true;
  }
  void OnBuffAdded(uint32_t skillId) override { m_buffs.Set(skillId, true); }
  void OnBuffRemoved(uint32_t skillId) override { m_buffs.Set(skillId, false); }
  void Release(GmCamState* state) override { ViewYawRelease(state, m_buffs); }
  void OnMouseMove(GmCamState*, uint32_t, const Vec2&) override {}
  void OnWheel(GmCamState*, float) override {}

 protected:
  // Leaves the state untouched, so that GmCamWalkAlign can read it before calling StartPersistent
  // itself.
  GmCamWalkFacing() = default;
  BuffFlags m_buffs;
};

class GmCamWalkAlign : public GmCamWalkFacing {
 public:
  GmCamWalkAlign(GmCamState* state, uint32_t lookAt) : m_lookAt(lookAt) {
    // Must be sampled before StartPersistent changes the targets; Update compares against it to
    // find the moment blocking begins.
    m_blocked = GmCamAutoAlignBlocked(*state);
    StartPersistent(state);
  }
  bool Update(GmCamState* state, float dt, uint32_t subject) override {
    if (!ValidSubject(subject)) return false;
    const Vec3 focus = Focus(subject, m_buffs, false);
    float tension = 0.7f;
    if (!GmCamAlignToTarget(state, subject, m_lookAt, &tension)) {
      const bool blocked = GmCamAutoAlignBlocked(*state);
      if (!blocked) {
        GmCamSetYawFromVector(state, Facing(subject));
      } else {
        tension = 8;
        // Only on the change from free to blocked. The shown yaw becomes the target, or else the
        // jump from tension 0.7 to 8 would whip the view through the rest of the unfinished turn.
        if (!m_blocked) {
          const float yaw = GmCamShownYaw(*state);
          state->yaw = state->targetYaw = yaw;
          if (state->flags & GMCAM_FLAG_PERSISTENT) state->persistentYaw = yaw;
        }
      }
      m_blocked = blocked;
    }
    Limits(state, m_buffs);
    GmCamStateUpdate(state, dt, tension, focus, Facing(subject), GmCamGetDefaultFov());
    return true;
  }
  void OnMouseMove(GmCamState* state, uint32_t, const Vec2& delta) override {
    // With a look-at target the mouse has no effect. Without one it turns the view but not the
    // character, unlike SteeringRotation.
    if (m_lookAt) return;
    const float speed = GmCamGetRotationSpeed();
    if (delta.x != 0) GmCamAddYaw(state, -delta.x * kRotatePerUnit * speed, false);
    if (delta.y != 0) GmCamAddPitch(state, -delta.y * kRotatePerUnit * speed, false);
  }

 private:
  uint32_t m_lookAt;
  bool m_blocked = false;
};

// Takes the yaw from the controlled direction rather than the agent's facing, and follows it with
// the high tension 8. Free look suspends this.
class GmCamWalkHeading : public GmCamController {
 public:
  explicit GmCamWalkHeading(GmCamState* state) { StartPersistent(state); }
  bool Update(GmCamState* state, float dt, uint32_t subject) override {
    if (!ValidSubject(subject)) return false;
    if (FirstPersonStep(dt)) OnWheel(state, -1);
    const Vec3 focus = Focus(subject, m_buffs, false);
    if (state->rotationTimer >= 0.25f && state->resetTimer >= 0.25f &&
        !(state->flags & GMCAM_FLAG_FREELOOK))
      GmCamSetYawFromVector(state, CharCliGetControlledDirection());
    SlowZoomIn(state, dt);
    Limits(state, m_buffs);
    GmCamStateUpdate(state, dt, 8, focus, Facing(subject), GmCamGetDefaultFov());
    return true;
  }
  void OnBuffAdded(uint32_t skillId) override { m_buffs.Set(skillId, true); }
  void OnBuffRemoved(uint32_t skillId) override { m_buffs.Set(skillId, false); }
  void Release(GmCamState* state) override { ReleaseLimits(state, m_buffs); }
  void OnMouseMove(GmCamState* state, uint32_t flags, const Vec2& delta) override {
    SteeringRotation(state, flags, delta);
  }
  void OnWheel(GmCamState* state, float notches) override {
    if (GmCamFirstPerson()) {
      ScrollOut(notches);
      return;
    }
    // Unlike GmCamFollow, zooming here neither turns the character nor enters first person; it can
    // only leave a first person entered earlier.
    GmCamBaseWheel(state, notches);
  }

 private:
  BuffFlags m_buffs;
};
}  // namespace

// The factories hand the caller a heap object to own. The constructors already change the state,
// so the previous controller's Release has to come before the call.
GmCamController* GmCamNewFollow(GmCamState* state, uint32_t lookAt) {
  return new GmCamFollow(state, lookAt);
}
GmCamController* GmCamNewWalkAlign(GmCamState* state, uint32_t lookAt) {
  return new GmCamWalkAlign(state, lookAt);
}
GmCamController* GmCamNewWalkHeading(GmCamState* state) { return new GmCamWalkHeading(state); }
GmCamController* GmCamNewWalkFacing(GmCamState* state) { return new GmCamWalkFacing(state); }
