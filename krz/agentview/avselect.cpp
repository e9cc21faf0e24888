/*
 * Keeps the current selection: a manual target, an automatic target and a hovered agent.
 * AvSelectUpdate regularly scores the agents around the focus point to choose the automatic
 * target, while the manual one is set from outside and takes precedence. Both kinds of change pass
 * through SetTargets, which moves the marks between views, sends the result to the character
 * client and broadcasts a notice. Hover has its own path and only switches a highlight. All state
 * lives in one static record that AvSelectInit resets, and it must run before markers are created
 * because it opens their textures.
 */
#include "krz/agentview/avselect.h"

#include <cmath>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/frame/frame.h"
#include "engine/gr/grtex2d.h"
#include "engine/map/mapoverlay.h"
#include "engine/map/mapquery.h"
#include "krz/agentview/avagent.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avghost.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/avnotice.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclirequest.h"
#include "base/rtl/file.h"

using IAgentView::CView;

namespace {

// Automatic evaluation.
constexpr uint32_t kFacingMask = 0x1F808;
constexpr uint32_t kNearestMask = 0x301FE80;
constexpr float kNearRange = 168.0f;
// Candidates are cut off at 1250 units, so the far score only varies between about 0.9 and 1.
constexpr float kFarRange = 12499.997f;
// The square of 1250 units, measured horizontally.
constexpr float kFacingRangeSq = 1562500.0f;
// The square of 200 units, measured in three dimensions.
constexpr float kNearestRangeSq = 40000.0f;
constexpr float kHoldTime = 0.2f;
constexpr float kHoldBonus = 0.100000024f;
constexpr uint32_t kEvaluationFrames = 2;
// The character client's class flag (fifth word) of a character the selection
// never targets.
constexpr unsigned kClassFlagsWord = 4;
constexpr uint32_t kClassUntargetable = 0x10000;
constexpr uint32_t kAllegianceHostile = 3;
constexpr uint32_t kRingTextureFlags = 32;

struct Selection {
  uint32_t autoTarget = 0;
  uint32_t manualTarget = 0;
  // A character that was the manual target when it was removed; AvSelectAgentAdded targets it
  // again if it returns.
  uint32_t pendingManual = 0;
  uint32_t hover = 0;
  bool facingMode = false;
  bool nearestMode = false;
  uint32_t countdown = 0;
  // Counts down from kHoldTime after each change of the automatic target and favors the current
  // one meanwhile.
  float holdTimer = 0;
  HandleRec* texSelect = nullptr;
  HandleRec* texSelectDashed = nullptr;
  uint32_t savedManual = 0;
  uint32_t savedHover = 0;
  // Cleared by TargetCursorEnded when the ghost ends on its own, so it does not outlive the ghost.
  Ghost* targetCursor = nullptr;
};
Selection s_select;

bool IsHostileChar(uint32_t agent) {
  return AvFindCharView(agent) && CharCliAgentGetAllegiance(agent) == kAllegianceHostile;
}

// The holder of the secondary mark for targets (manual, auto).
uint32_t MarkHolder(uint32_t manual, uint32_t autoTarget) {
  // The automatic target gets the secondary mark only beside a different manual target that is not
  // a hostile character. With manual 5 friendly and automatic 7 the holder is 7; with 5 hostile
  // there is none.
  if (!autoTarget || !manual || manual == autoTarget || IsHostileChar(manual)) return 0;
  return autoTarget;
}

bool IsUntargetableChar(uint32_t agent) {
  if (!AvFindCharView(agent)) return false;
  const uint32_t* data = CharCliAgentGetClassData(agent);
  // A character without class data counts as targetable.
  return data && (data[kClassFlagsWord] & kClassUntargetable);
}

// Every change of the targets goes through here.
void SetTargets(uint32_t manual, uint32_t autoTarget) {
  ASSERTMSG(!(manual && !ManagerFindAgent(manual)), "!(manualAgentId && !ManagerFindAgent(manualAgentId))");
  ASSERTMSG(!(autoTarget && !ManagerFindAgent(autoTarget)), "!(autoAgentId && !ManagerFindAgent(autoAgentId))");
  Selection& s = s_select;
  // Done before the early returns, so any new manual target cancels the pending one even while
  // overlays are hidden.
  if (manual) s.pendingManual = 0;
  if (!AvOverlaysShown()) return;
  if (manual == s.manualTarget && autoTarget == s.autoTarget) return;
  // The effective target is the manual one if set, otherwise the automatic one. Only this agent
  // carries the targeted mark.
  const uint32_t oldEffective = s.manualTarget ? s.manualTarget : s.autoTarget;
  const uint32_t newEffective = manual ? manual : autoTarget;
  if (oldEffective != newEffective) {
    // The old target may already have lost its view, hence the null tests.
    if (CView* view = ManagerFindAgent(oldEffective)) view->SetTargeted(false);
    if (CView* view = ManagerFindAgent(newEffective)) view->SetTargeted(true);
  }
  const uint32_t oldHolder = MarkHolder(s.manualTarget, s.autoTarget);
  const uint32_t newHolder = MarkHolder(manual, autoTarget);
  if (oldHolder != newHolder) {
    if (CView* view = ManagerFindAgent(oldHolder)) view->SetSecondaryTarget(false);
    if (CView* view = ManagerFindAgent(newHolder)) view->SetSecondaryTarget(true);
  }
  // A new automatic target behind a hostile manual one changes neither value, so no request is
  // sent, though the notice below still goes out.
  if (oldEffective != newEffective || oldHolder != newHolder)
    CharCliSendRequest191(newEffective, newHolder);
  // Filled in before the new targets are stored, because the changed flags compare against the old
  // ones.
  AvNoticeTargets notice = {newEffective,       oldEffective != newEffective,
                            autoTarget,         autoTarget != s.autoTarget,
                            manual,             manual != s.manualTarget};
  // Stored before the broadcast, so a listener calling the getters already sees the new targets.
  s.manualTarget = manual;
  s.autoTarget = autoTarget;
  FrameBroadcast(AV_NOTICE_TARGETS, &notice, nullptr);
}

// Picks the agent with the best mix of closeness and position in front of the camera, or 0 if none
// scores above zero.
uint32_t EvaluateFacing() {
  Selection& s = s_select;
  const Vec3& focus = *AvGetFocusPoint();
  const Vec2& ground = *AvGetCameraGroundDirection();
  // Runs from 1.1 right after a change down to 1 as the timer expires; with 0.1 left of 0.2 it is
  // 1.05. This keeps two similar agents from swapping every evaluation.
  const float b = s.holdTimer > 0 ? 1 + (s.holdTimer / kHoldTime) * kHoldBonus : 1.0f;
  TArray<uint32_t> agents;
  AvFindAgents(kFacingMask, &agents);
  uint32_t best = 0;
  float bestScore = 0;
  for (uint32_t agent : agents) {
    // Relies on AvFindAgents returning only agents that the manager has a view for.
    const Vec3& p = ManagerFindAgent(agent)->Position();
    const float dx = p.x - focus.x, dy = p.y - focus.y;
    const float h2 = dx * dx + dy * dy;
    if (h2 > kFacingRangeSq) continue;
    const float h = std::sqrt(h2);
    const float nearScore = std::max(0.0f, (kNearRange - h) / kNearRange);
    const float farScore = std::max(0.0f, (kFarRange - h) / kFarRange);
    const float c = h > 0 ? (dx * ground.x + dy * ground.y) / h : 0.0f;
    // With a unit camera direction, c is the cosine of the angle to the agent. Beyond 60 degrees r
    // is 0, and it rises as a cube to 1 straight ahead: c = 0.75 gives k = 0.5 and r = 0.125.
    const float k = (c - 0.5f) * 2;
    const float r = c <= 0.5f ? 0.0f : k * k * k;
    // Close agents score by nearness alone, and facing shifts the weight to the far score.
    // Straight ahead at 1000 units gives 0.92 / 1.2, about 0.77; 84 units to the side gives (0.15
    // + 0.5) / 1.2, about 0.54. An agent beyond 168 units and outside the 60 degrees scores 0 and
    // is not taken.
    const float score = ((1 - (1 - nearScore) * (1 - nearScore)) * 0.2f + nearScore +
                         (farScore - nearScore) * r) /
                        1.2f;
    bool take;
    // The bonus always favors the current automatic target, whichever side of the comparison it is
    // on. The stored score stays without the bonus so that it is not applied twice.
    if (agent == s.autoTarget) take = score * b > bestScore;
    else if (best && best == s.autoTarget) take = score > bestScore * b;
    else take = score > bestScore;
    if (take) {
      best = agent;
      bestScore = score;
    }
  }
  agents.Free();
  ASSERTMSG((!best && !bestScore) || (best && bestScore),
            "(!bestAgentId && !bestScore) || (bestAgentId && bestScore)");
  return best;
}

uint32_t EvaluateNearest() {
  const Vec3& focus = *AvGetFocusPoint();
  TArray<uint32_t> agents;
  AvFindAgents(kNearestMask, &agents);
  uint32_t best = 0;
  float bestSq = kNearestRangeSq;
  for (uint32_t agent : agents) {
    const Vec3& p = ManagerFindAgent(agent)->Position();
    const float dx = p.x - focus.x, dy = p.y - focus.y, dz = p.z - focus.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    // The second test lets a first agent at exactly 200 units qualify. On a tie the agent found
    // earlier stays.
    if (d2 < bestSq || (!best && d2 == bestSq)) {
      best = agent;
      bestSq = d2;
    }
  }
  agents.Free();
  return best;
}

void Evaluate() {
  Selection& s = s_select;
  uint32_t candidate = 0;
  if (AvOverlaysShown()) {
    // Facing has priority; the nearest search runs only when facing is off or finds nothing. With
    // both modes off the candidate is 0, which clears the automatic target.
    if (s.facingMode) candidate = EvaluateFacing();
    if (!candidate && s.nearestMode) candidate = EvaluateNearest();
  }
  if (candidate == s.autoTarget) return;
  // Restarted only on a real change, as an unchanged candidate has returned above.
  s.holdTimer = kHoldTime;
  SetTargets(s.manualTarget, candidate);
}

// The caller owns the returned handle and must close it.
HandleRec* OpenTexture(uint32_t fileId) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  return GrTextureCreateFromFile(path, kRingTextureFlags);
}

}  // namespace

uint32_t AvSelectGetTarget() {
  return s_select.manualTarget ? s_select.manualTarget : s_select.autoTarget;
}
uint32_t AvSelectGetAutoTarget() { return s_select.autoTarget; }
uint32_t AvSelectGetManualTarget() { return s_select.manualTarget; }
uint32_t AvSelectGetHover() { return s_select.hover; }

void AvSelectSetTarget(uint32_t agent) {
  // The character client passes server-chosen agents here: one without a view
  // changes nothing.
  if (agent && !ManagerFindAgent(agent)) {
    LogMsg(2, u"Agentview: target %u has no view", agent);
    return;
  }
  // Agent 0 clears the manual target, so the automatic one becomes effective again.
  SetTargets(agent, s_select.autoTarget);
}

void AvSelectSetHover(uint32_t agent) {
  ASSERTMSG(!(agent && !ManagerFindAgent(agent)), "!(agentId && !ManagerFindAgent(agentId))");
  Selection& s = s_select;
  if (!AvOverlaysShown() || agent == s.hover) return;
  // The old highlight is removed before the new one is set, so at most one agent is highlighted
  // through hover.
  if (CView* view = ManagerFindAgent(s.hover)) view->SetHighlighted(false);
  s.hover = agent;
  if (CView* view = ManagerFindAgent(agent)) view->SetHighlighted(true);
}

void AvSelectEnableFacingAuto(bool on) {
  if (s_select.facingMode == on) return;
  s_select.facingMode = on;
  // Evaluates at once instead of waiting for the countdown, so switching a mode off also drops its
  // target immediately.
  Evaluate();
}

void AvSelectEnableNearestAuto(bool on) {
  if (s_select.nearestMode == on) return;
  s_select.nearestMode = on;
  Evaluate();
}

HandleRec* AvSelectCreateMarker(float radius, uint32_t art) {
  ASSERTMSG(art < SELECT_ART, "art < SELECT_ART");
  Selection& s = s_select;
  // A radius below 1 is raised to 1.
  const float size = std::max(radius, 1.0f);
  switch (art) {
    case SELECT_ART_DASHED: {
      ASSERTMSG(s.texSelectDashed, "s_texSelectDashed");
      HandleRec* textures[1] = {s.texSelectDashed};
      const uint32_t flags[1] = {18};
      HandleRec* overlay = MapCreateOverlayBySize(size, 1, textures, flags);
      const MapOverlayParam params[1] = {{0, 6, 0.7853982f}};
      MapOverlaySetParams(overlay, 1, params);
      return overlay;
    }
    case SELECT_ART_DOUBLE: {
      ASSERTMSG(s.texSelect, "s_texSelect");
      // Both layers share the plain texture and differ only in their parameters.
      HandleRec* textures[2] = {s.texSelect, s.texSelect};
      const uint32_t flags[2] = {6, 6};
      HandleRec* overlay = MapCreateOverlayBySize(size, 2, textures, flags);
      const MapOverlayParam params[5] = {
          {0, 3, 0.25f}, {0, 5, 0.33333334f}, {1, 3, 0.25f}, {1, 5, 0.33333334f}, {1, 4, 1.5f}};
      MapOverlaySetParams(overlay, 5, params);
      return overlay;
    }
    // Also serves an art value out of range if the assertion above lets execution go on.
    default: {
      ASSERTMSG(s.texSelect, "s_texSelect");
      HandleRec* textures[1] = {s.texSelect};
      const uint32_t flags[1] = {2};
      return MapCreateOverlayBySize(size, 1, textures, flags);
    }
  }
}

namespace {
void TargetCursorEnded(Ghost* ghost) {
  // The ghost that ends must be the one on record, so a replaced cursor has to be destroyed before
  // its successor is stored.
  ASSERTMSG(ghost == s_select.targetCursor, "ghost == s_targetCursor");
  s_select.targetCursor = nullptr;
}
}  // namespace

void AvSelectShowTargetCursor(const MapPoint& point) {
  Selection& s = s_select;
  // Runs before the overlay test, so a call while overlays are hidden still removes the old
  // cursor.
  GhostDestroy(s.targetCursor);
  s.targetCursor = nullptr;
  if (!AvOverlaysShown()) return;
  // The cursor plays its model's first sequence once, for its own length.
  const Vec3 at = {point.x, point.y, MapGetAltitude(point, 0)};
  s.targetCursor = GhostCreate(SELECT_CURSOR_FILE, 0, 0, at, GHOST_FLAG_NO_PRELOAD);
  ASSERTMSG(s.targetCursor, "s_targetCursor");
  GhostSetDestroyCallback(s.targetCursor, TargetCursorEnded);
}

Ghost* AvSelectGetTargetCursor() { return s_select.targetCursor; }

void AvSelectInit() {
  Selection& s = s_select;
  // A cursor of the previous map still shown goes with it.
  GhostDestroy(s.targetCursor);
  // The handles must be closed before the assignment below overwrites them. That assignment also
  // turns both automatic modes off, so they have to be enabled again after each call.
  HandleCloseSafe(s.texSelect);
  HandleCloseSafe(s.texSelectDashed);
  s = Selection();
  s.texSelect = OpenTexture(SELECT_TEXTURE_PLAIN_FILE);
  s.texSelectDashed = OpenTexture(SELECT_TEXTURE_DASHED_FILE);
}

void AvSelectShutdown() {
  Selection& s = s_select;
  HandleCloseSafe(s.texSelect);
  HandleCloseSafe(s.texSelectDashed);
  s.texSelect = s.texSelectDashed = nullptr;
  s.targetCursor = nullptr;
}

void AvSelectUpdate(float dt) {
  Selection& s = s_select;
  s.holdTimer = std::max(0.0f, s.holdTimer - dt);
  // The counter starts at 0, so the first call evaluates and sets it to 2; the next call only
  // counts down, and the one after evaluates again.
  if (s.countdown) --s.countdown;
  if (s.countdown) return;
  s.countdown = kEvaluationFrames;
  Evaluate();
}

void AvSelectAgentAdded(uint32_t agent) {
  ASSERTMSG(agent, "agentId");
  Selection& s = s_select;
  // In an outpost a returning character is not targeted again.
  if (agent != s.pendingManual || AvMapGetKind() == AV_MAP_OUTPOST) return;
  if (!ManagerFindAgent(agent) || IsUntargetableChar(agent)) return;
  SetTargets(agent, s.autoTarget);
}

void AvSelectAgentRemoved(uint32_t agent, bool isChar) {
  Selection& s = s_select;
  if (agent == s.autoTarget || agent == s.manualTarget) {
    const bool wasManual = agent == s.manualTarget;
    // Clears whichever role the agent had, or both, and keeps the other target.
    SetTargets(wasManual ? 0 : s.manualTarget, agent == s.autoTarget ? 0 : s.autoTarget);
    // Only characters are remembered for a return; other agents are simply dropped.
    if (wasManual && isChar) s.pendingManual = agent;
  }
  if (agent == s.hover && AvOverlaysShown()) {
    if (CView* view = ManagerFindAgent(agent)) view->SetHighlighted(false);
    s.hover = 0;
  }
}

// Applies the agent's marks to its view again. SetTargets and AvSelectSetHover ignore unchanged
// values, so each role is first cleared and then set, which also broadcasts the target notices
// twice.
void AvSelectRefreshAgent(uint32_t agent) {
  Selection& s = s_select;
  if (agent == s.autoTarget) {
    SetTargets(s.manualTarget, 0);
    SetTargets(s.manualTarget, agent);
  }
  if (agent == s.manualTarget) {
    SetTargets(0, s.autoTarget);
    SetTargets(agent, s.autoTarget);
  }
  if (agent == s.hover) {
    if (CView* view = ManagerFindAgent(agent)) view->SetHighlighted(false);
    s.hover = 0;
    AvSelectSetHover(agent);
  }
}

// Hiding must be reported while AvOverlaysShown is still true, and showing once it is true again;
// otherwise SetTargets returns early and the targets are neither cleared nor restored.
void AvSelectOverlaysHidden(bool hidden) {
  Selection& s = s_select;
  if (hidden) {
    // The automatic target is not saved, since the next evaluation finds a new one.
    s.savedManual = s.manualTarget;
    s.savedHover = s.hover;
    SetTargets(0, 0);
    if (CView* view = ManagerFindAgent(s.hover)) view->SetHighlighted(false);
    s.hover = 0;
    return;
  }
  const uint32_t manual = s.savedManual, hover = s.savedHover;
  s.savedManual = s.savedHover = 0;
  // The agent may have gone or become untargetable while overlays were hidden, so it is checked
  // again. Unlike the target, hover is also restored in an outpost.
  if (AvMapGetKind() != AV_MAP_OUTPOST && manual && ManagerFindAgent(manual) &&
      !IsUntargetableChar(manual))
    SetTargets(manual, 0);
  if (hover && ManagerFindAgent(hover) && !IsUntargetableChar(hover)) AvSelectSetHover(hover);
}
