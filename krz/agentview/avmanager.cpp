/*
 * Keeps the table of agent views and drives them through a frame. The update advances and retags
 * the views, the render marks the visible ones and gathers their models, and picking and target
 * cycling choose among them. ManagerAddView puts a view in the table, in one of two lists and in
 * the partition; ManagerRemoveView takes it out again and deletes it. Picking reuses what
 * rendering left: the visibility marks and each view's range in the frame model array.
 * AvResetForMap must run before views can be added, and AvShutdown ends that state.
 */
#include "krz/agentview/avmanager.h"

#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/agent/agent.h"
#include "engine/frame/frame.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapquery.h"
#include "engine/map/visdata.h"
#include "krz/agentview/avapi.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclimap.h"
#include "krz/char/cli/charclivalue.h"
#include "krz/mission/missioncli.h"
#include "krz/agentview/avmodules.h"
#include "krz/agentview/avselect.h"
#include "krz/agentview/avtrigger.h"
#include "krz/composite/composite.h"

using IAgentView::CView;

namespace {

AvManager s_manager;

// Picking.
constexpr float kPickReach = 5000.0f;
// Used as the least accepted cylinder score when the focus agent has no view.
constexpr float kPickMinimum = 500.0f;
// With the focus view 1000 units from the ray's start, a cylinder pick must score above 900, which
// keeps things between the camera and the focus from winning.
constexpr float kPickFocusFactor = 0.9f;
// Five times the enter factor, so a view already hovered is judged by another measure than one
// about to be hovered.
constexpr float kHoverKeepFactor = 0.125f;
constexpr float kHoverEnterFactor = 0.025f;
// Added to the distance once per penalty step: a view 600 away with penalty 2 ranks like one 1000
// away with none.
constexpr float kPickPenalty = 200.0f;
constexpr float kPickModelMinimum = 20.0f;

// The id itself travels in the pointer value, so a receiver must turn it back into a number and
// not dereference it.
void* AgentParam(uint32_t agent) { return reinterpret_cast<void*>(uintptr_t(agent)); }

// Every view in agent-id order.
template <class F>
void ForEachView(F&& f) {
  AvManager& m = s_manager;
  // The count and the slot are read afresh on each step, so the callback may remove the view it is
  // given, even when that shrinks the table.
  for (unsigned n = 0; n < m.views.Count(); ++n)
    if (CView* view = m.views[n]) f(view);
}

// Releases the handles but keeps the array itself; AvShutdown frees the arrays separately.
void CloseModels(TArray<HandleRec*>* models) {
  for (HandleRec* model : *models) HandleCloseSafe(model);
  models->Clear();
}

// Must follow any change of position or radius, or the partition goes on finding the view in its
// old cells.
void Retag(CView* view) {
  PartitionMoveCircle(&s_manager.partition, view, view->m_position.x, view->m_position.y,
                      view->Radius());
}

}  // namespace

AvManager& AvManagerGet() { return s_manager; }

// Null both for an id past the end of the table and for an empty slot inside it, so callers can
// pass an id they have not checked.
CView* ManagerFindAgent(uint32_t agent) {
  AvManager& m = s_manager;
  return agent < m.views.Count() ? m.views[agent] : nullptr;
}

namespace {
CView* FindOfType(uint32_t agent, uint32_t type) {
  CView* view = ManagerFindAgent(agent);
  return view && view->Type() == type ? view : nullptr;
}
}  // namespace

CView* AvFindCharView(uint32_t agent) { return FindOfType(agent, IAgentView::VIEW_TYPE_CHAR); }
CView* AvFindGadgetView(uint32_t agent) { return FindOfType(agent, IAgentView::VIEW_TYPE_GADGET); }
CView* AvFindItemView(uint32_t agent) { return FindOfType(agent, IAgentView::VIEW_TYPE_ITEM); }

// Takes ownership of the view in every case: on failure it is already deleted when this returns,
// so the caller must not touch it again.
bool ManagerAddView(CView* view) {
  AvManager& m = s_manager;
  const uint32_t agent = view->Agent();
  // The agents refuse ids at or above their limit, so only a bad caller gets
  // here with one; the table must not grow to it.
  if (agent >= AgentGetIdLimit() || !m.created) {
    LogMsg(2, u"Agentview: no view for agent %u", agent);
    delete view;
    return false;
  }
  if (m.views.Count() <= agent) {
    // The table grows to exactly one past the id, and the new slots are nulled because lookups
    // read null as "no view". Adding agent 9 to a table of 4 fills slots 4 to 9.
    const unsigned old = m.views.Count();
    m.views.SetCount(agent + 1);
    for (unsigned n = old; n <= agent; ++n) m.views[n] = nullptr;
  }
  ASSERTMSG(agent < m.views.Count(), "index < m_count");
  m.views[agent] = view;
  if (view->Type() == IAgentView::VIEW_TYPE_CHAR) m.charViews.InsertTail(view);
  else m.otherViews.InsertTail(view);
  // Tagging comes after the view is in the table and its list; from here on the partition holds a
  // pointer that ManagerRemoveView has to take out.
  Retag(view);
  AvRefreshFilterStates(view);
  return true;
}

void ManagerRemoveView(CView* view) {
  AvManager& m = s_manager;
  // The target cycle needs the view still linked and still in the table, since it may look for a
  // replacement among the view's neighbours and reads the focus view through the table.
  if (view->m_selectLink.IsLinked()) AvTargetViewRemoved(view);
  if (view->State() & IAgentView::VIEW_STATE_HOVER) {
    for (unsigned n = 0; n < m.hoverList.Count(); ++n)
      if (m.hoverList[n] == view) {
        // The last entry fills the gap, so removal does not keep the hover list's order. If the
        // view is itself last, it is copied onto itself and popped.
        m.hoverList[n] = m.hoverList[m.hoverList.Count() - 1];
        m.hoverList.Pop();
        break;
      }
  }
  const uint32_t agent = view->Agent();
  AvSelectAgentRemoved(agent, view->Type() == IAgentView::VIEW_TYPE_CHAR);
  view->ReleaseQueued();
  view->m_managerLink.Unlink();
  m.views[agent] = nullptr;
  // Trimming happens when the highest id goes, and it passes over holes left earlier. With views 3
  // and 9, removing 9 shrinks the count from 10 to 4.
  if (agent + 1 == m.views.Count()) {
    unsigned count = agent;
    while (count > 0 && !m.views[count - 1]) --count;
    m.views.SetCount(count);
  }
  // The partition entry is a member of the view, so it must be removed before the view's memory
  // goes.
  PartitionRemove(&m.partition, view);
  delete view;
}

void AvRefreshFilterStates(CView* view) {
  AvManager& m = s_manager;
  uint32_t penalty;
  // A filter of 0 means no filter: the test is skipped and the state is cleared. The penalty is
  // needed for the call but not used here.
  view->SetState(IAgentView::VIEW_STATE_OVERLAY_FILTER,
                 m.overlayFilter && view->TestFilter(m.overlayFilter, &penalty));
  view->SetState(IAgentView::VIEW_STATE_PROXIMITY_FILTER,
                 m.proximityFilter && view->TestFilter(m.proximityFilter, &penalty));
}

// ------------------------------------------------------------------ life cycle

namespace {
// Brings the shared state back to its start values without any notice. The view table and the
// model arrays are not emptied here.
void ManagerInit() {
  AvManager& m = s_manager;
  // A second set-up without a shutdown between keeps the partition's cells:
  // creating it again clears it first.
  if (!m.created) {
    PartitionInit(&m.partition);
    // Tells the partition where each view keeps its own entry, which is how EntryOf gets from a
    // tagged object to its marks.
    m.partition.m_entryOffset = uint32_t(MemberOffset(&CView::m_entry));
  }
  m.partition.m_queryStamp = 0;
  float rect[4];
  MapGetRect(rect);
  PartitionCreate(&m.partition, rect, AV_PARTITION_CELL_TILES);
  m.focusAgent = m.focusMarker = 0;
  m.focusPoint = {0, 0, 0};
  m.flags = m.overlayFilter = m.proximityFilter = 0;
  m.overlayHideDepth = 0;
  m.alertCount = 0;
  m.skillFloaterStyle = 0;
  m.cameraEye = m.cameraTarget = m.cameraDirection = {0, 0, 0};
  m.cameraGroundDirection = {0, 0};
  m.savedShadowQuality = 0;
  // From now on ManagerAddView accepts views; until then it deletes them.
  m.created = true;
}
}  // namespace

// The manager goes first, so the modules after it start with the partition laid out over the
// current map's rectangle.
void AvResetForMap() {
  ManagerInit();
  AvMapInit();
  AvDecalInit();
  AvFootprintInit();
  ShadowsInit();
  AvCharInit();
  AvSelectInit();
  AvSoundInit();
  AvMusicInit();
  TriggerResetClock();
}

void AvShutdown() {
  AvManager& m = s_manager;
  AgentRemoveAll(1);
  AvUtilShutdown();
  GhostsShutdown();
  AvStreakShutdown();
  ProjectilesShutdown();
  AvMusicShutdown();
  AvSoundShutdown();
  TriggerShutdown();
  AvSelectShutdown();
  AvFlagsShutdown();
  AvItemShutdown();
  AvCharShutdown();
  AvMannequinsShutdown();
  AvAnimShutdown();
  AvGadgetShutdown();
  ShadowsShutdown();
  AvFootprintShutdown();
  AvDecalShutdown();
  AvMapShutdown();
  ActionPoolsShutdown();
  // Views still left are removed one by one while the partition exists, because each removal also
  // clears its partition tags. Clearing and destroying the partition therefore comes later.
  ForEachView([](CView* view) { ManagerRemoveView(view); });
  CloseModels(&m.deferredModels);
  CloseModels(&m.frameModels);
  m.views.Free();
  m.deferredModels.Free();
  m.frameModels.Free();
  m.hoverList.Free();
  m.reusableAgentArray.Free();
  // A shutdown without a set-up before it has no partition to take down.
  if (m.created) {
    PartitionClear(&m.partition);
    PartitionDestroy(&m.partition);
  }
  // Makes the next ManagerInit build the partition anew, and makes ManagerAddView refuse views
  // until then.
  m.created = false;
}

// ------------------------------------------------------------------ frame

void AvUpdate(float dt) {
  // A step of exactly zero does nothing at all: no clock, no view updates, and the deferred models
  // stay open.
  if (dt == 0) return;
  AvManager& m = s_manager;
  // The agent clock counts whole milliseconds, so a step of 0.0166 seconds advances it by 17.
  AgentAdvanceLocalTime(uint32_t(MathRound(dt * 1000.0f)));
  GhostsUpdatePending();
  AvDecalUpdate(dt);
  AvMusicUpdate(dt);
  TriggerUpdate(dt);
  // Handles parked in this array live until the next update with a nonzero step.
  CloseModels(&m.deferredModels);
  AvCharUpdateBars(dt);
  // Under congestion the shared store is released first, then what each character view has queued.
  // The other views are left alone.
  if (AvCharQueueCongested()) {
    LogMsg(2, u"Sequence queue congestion");
    AvCharReleaseShared();
    for (CView* view = m.charViews.Head(); view; view = m.charViews.Next(view))
      view->ReleaseQueued();
  }
  ForEachView([dt](CView* view) {
    view->Update(dt);
    // Update may move the view or change its radius, so its cells are brought up to date straight
    // away.
    Retag(view);
  });
  AvSelectUpdate(dt);
  ShadowsUpdateTransitions();
}

namespace {

// The visibility query: raises the stamp and writes it into queryMark of the
// views in cells of the main rows and into secondMark of those of the
// reflection rows.
void QueryVisible() {
  AvManager& m = s_manager;
  CPartition* partition = &m.partition;
  PartitionQueryVisible(partition, m.cameraEye.x, m.cameraEye.y, AV_PARTITION_VIS_RADIUS,
                        AV_PARTITION_VIS_LEVEL,
                        MapVisGetLevelData(0, AV_PARTITION_VIS_LEVEL, nullptr),
                        MapVisGetLevelData(1, AV_PARTITION_VIS_LEVEL, nullptr));
  // Raising the stamp makes all older marks stale at once, so no view has to be cleared. A view
  // tagged in several cells counts as visible when one of them is.
  const uint32_t stamp = ++partition->m_queryStamp;
  for (PartitionCell* cell : partition->m_result)
    for (PartitionTag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
      PartitionEntry* entry = partition->EntryOf(tag->object);
      if (cell->visCode & 1) entry->queryMark = stamp;
      if (cell->visCode & 2) entry->secondMark = stamp;
    }
}

void RenderList(const TList<CView>& list, float dt) {
  AvManager& m = s_manager;
  const uint32_t stamp = m.partition.m_queryStamp;
  for (CView* view = list.Head(); view; view = list.Next(view)) {
    const unsigned first = m.frameModels.Count();
    // Views outside the visible cells are called too, with the culled flag set, so Render runs for
    // the whole list.
    const bool drawn = view->Render(!view->VisibleAt(stamp), dt, &m.frameModels);
    // Records which part of the frame array belongs to this view, for AvPickAgent. If four models
    // were there and the view adds three, it gets first 4 and count 3; a view that draws nothing
    // gets 0 and 0.
    view->m_frameModelFirst = drawn ? uint16_t(first) : 0;
    view->m_frameModelCount = drawn ? uint16_t(m.frameModels.Count() - first) : 0;
  }
}

}  // namespace

// Appends to the caller's array in a fixed order: footprints, ghosts, view models, projectiles,
// streaks. The first and count outputs bracket just the view models, mannequins included.
bool AvRender(float dt, TArray<HandleRec*>* models, unsigned* first, unsigned* count) {
  AvManager& m = s_manager;
  CompositeUpdate();
  ShadowsSetFocus(AvGetFocusAgent());
  AvFootprintGather(m.cameraEye, models);
  GhostsUpdate(dt, models);
  *first = models->Count();
  // 5. The views.
  AvCharAdvanceBob(dt);
  // Closes the duplicates of the previous frame. It has to come before the views render, since
  // their ranges are counted from an empty array.
  CloseModels(&m.frameModels);
  QueryVisible();
  if (!m.charViews.Empty()) {
    // Both transform stacks are saved around the character pass and restored before the other
    // views render.
    GrTransformPush(0);
    GrTransformPush(1);
    RenderList(m.charViews, dt);
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    GrTransformPop(0, 1);
    GrTransformPop(1, 1);
    // At this point the array holds the character models alone, so the other views and mannequins
    // are not captured.
    GrModelsCaptureTransforms(m.frameModels.Count(), m.frameModels.Data());
  }
  RenderList(m.otherViews, dt);
  AvMannequinsRender(m.cameraEye, &m.frameModels);
  // The views keep the handles they appended; the frame array owns duplicates
  // until the next gathering, and the caller uses them for this frame only.
  for (HandleRec*& model : m.frameModels) {
    // Each duplicate takes the place of its original, so the ranges recorded by RenderList still
    // point at the right entries.
    model = HandleDuplicate(model);
    models->Add(model);
  }
  *count = models->Count() - *first;
  // The projectiles go to the caller's array as the ghosts do: the frame
  // array was handed over above.
  ProjectilesUpdate(dt, models);
  return AvStreakRender(dt, models);
}

void AvSetCamera(const Vec3& eye, const Vec3& target) {
  AvManager& m = s_manager;
  m.cameraEye = eye;
  m.cameraTarget = target;
  Vec3 d = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // Eye and target at the same point give a zero direction instead of a division by zero. Looking
  // straight up or down gives a zero ground direction in the same way.
  m.cameraDirection = length > 0 ? Vec3{d.x / length, d.y / length, d.z / length} : Vec3{0, 0, 0};
  const float ground = std::sqrt(d.x * d.x + d.y * d.y);
  m.cameraGroundDirection = ground > 0 ? Vec2{d.x / ground, d.y / ground} : Vec2{0, 0};
}

const Vec3* AvGetCameraEye() { return &s_manager.cameraEye; }
const Vec3* AvGetCameraDirection() { return &s_manager.cameraDirection; }
const Vec2* AvGetCameraGroundDirection() { return &s_manager.cameraGroundDirection; }

float AvGetCameraDistance(const Vec3& point) {
  const Vec3& eye = s_manager.cameraEye;
  const float dx = point.x - eye.x, dy = point.y - eye.y, dz = point.z - eye.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void AvReportLogSaved() { LogMsg(2, u"AgentView log saved to disk"); }

// ------------------------------------------------------------------ queries

void AvFindAgents(uint32_t mask, TArray<uint32_t>* agents) {
  ForEachView([mask, agents](CView* view) {
    uint32_t penalty;
    if (view->TestFilter(mask, &penalty)) agents->Add(view->Agent());
  });
}

// Works at the grain of partition cells: a view tagged in a touched cell is reported if it passes
// the filter, with no exact test against the rectangle. The order follows the cells, not the ids.
void AvFindAgentsInRect(const float rect[4], uint32_t mask, TArray<uint32_t>* agents) {
  AvManager& m = s_manager;
  // The scratch array is shared, so this function must not be entered again while a filter test is
  // running.
  ASSERTMSG(!m.reusableAgentArray.Count(), "!s_reusableAgentArray.Count()");
  if (!m.created) return;
  CPartition* partition = &m.partition;
  PartitionQuery(partition, PartitionGetCellRange(partition, rect));
  // Each view once, by its second mark (the first belongs to the visibility).
  const uint32_t stamp = ++partition->m_queryStamp;
  for (PartitionCell* cell : partition->m_result)
    for (PartitionTag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
      auto* view = static_cast<CView*>(tag->object);
      if (view->m_entry.secondMark == stamp) continue;
      view->m_entry.secondMark = stamp;
      m.reusableAgentArray.Add(view);
    }
  // Filtering waits until the walk over the cells is finished, so TestFilter does not run in the
  // middle of the partition's lists.
  for (CView* view : m.reusableAgentArray) {
    uint32_t penalty;
    if (view->TestFilter(mask, &penalty)) agents->Add(view->Agent());
  }
  m.reusableAgentArray.Clear();
}

// Returns the agent under a screen point, or 0. A view hit by its cylinder beats any view hit by
// its model, even a nearer one; models decide when no cylinder qualifies. The hover list is
// rebuilt on the way, so the call changes state as well as answering.
uint32_t AvPickAgent(uint32_t mask, const Vec2& screen) {
  AvManager& m = s_manager;
  // 1. The world ray.
  Vec3 nearPoint, farPoint;
  // Depth 0 and depth 1 of the same screen point give the two ends of the ray.
  GrTransformScreenToWorld(&nearPoint, screen.x, screen.y, 0);
  GrTransformScreenToWorld(&farPoint, screen.x, screen.y, 1);
  Vec3 direction = {farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z};
  const float length =
      std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
  // Also catches a length that is not a number, which a plain comparison with zero would let
  // through.
  if (!(length > 0)) return 0;
  direction = {direction.x / length, direction.y / length, direction.z / length};
  const Vec3& origin = nearPoint;
  // 2. The reach, shortened to the terrain.
  float reach = kPickReach;
  MapQueryTerrainHit(origin, direction, &reach);
  // 3. The minimum distance.
  float minimum = kPickMinimum;
  if (CView* focus = ManagerFindAgent(m.focusAgent)) {
    const Vec3& p = focus->Position();
    const float dx = p.x - origin.x, dy = p.y - origin.y, dz = p.z - origin.z;
    minimum = kPickFocusFactor * std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  const bool shown = AvOverlaysShown();
  const uint32_t stamp = m.partition.m_queryStamp;
  // 4. Hover upkeep.
  for (CView* view : m.hoverList) {
    uint32_t penalty;
    const bool keep = view->VisibleAt(stamp) && view->TestFilter(mask, &penalty) && shown &&
                      view->HoverTest(origin, direction, reach, kHoverKeepFactor);
    // The state is dropped here, and the list is then emptied. Views that keep the state put
    // themselves back during the candidate pass.
    if (!keep) view->SetState(IAgentView::VIEW_STATE_HOVER, false);
  }
  m.hoverList.Clear();
  // 5. The candidates.
  CView* cylinderWinner = nullptr;
  CView* modelWinner = nullptr;
  float bestCylinder = reach, bestModel = reach;
  ForEachView([&](CView* view) {
    // Views not marked by the current stamp can be neither hovered nor picked.
    if (!view->VisibleAt(stamp)) return;
    uint32_t penalty = 0;
    if (!view->TestFilter(mask, &penalty)) return;
    if (shown) {
      if (view->State() & IAgentView::VIEW_STATE_HOVER) {
        m.hoverList.Add(view);
      } else if (view->HoverTest(origin, direction, reach, kHoverEnterFactor)) {
        m.hoverList.Add(view);
        view->SetState(IAgentView::VIEW_STATE_HOVER, true);
      }
    }
    float d = bestCylinder;
    if (view->Pick(origin, direction, &d)) {
      // Capping at the reach lets a penalty push a view to the last rank without ruling it out.
      // With a reach of 5000, distance 4800 and penalty 3 give 5400, which becomes 5000 and still
      // equals the starting best.
      const float score = std::min(kPickPenalty * float(penalty) + d, reach);
      // The score must lie above the minimum. On equal scores the higher agent id wins, because
      // views come in id order and equality is accepted.
      if (score > minimum && score <= bestCylinder) {
        bestCylinder = score;
        cylinderWinner = view;
      }
    }
    // Once a cylinder has qualified, no model result could be returned, so the model tests are
    // skipped for the rest of the pass.
    if (cylinderWinner) return;
    float nearest = INFINITY;
    bool hit = false;
    for (unsigned n = 0; n < view->m_frameModelCount; ++n) {
      const unsigned index = view->m_frameModelFirst + n;
      // The range dates from the last render, so it is checked against the array as it stands now.
      if (index >= m.frameModels.Count()) break;
      float dist = nearest;
      if (view->PickModel(m.frameModels[index], origin, direction, &dist)) {
        hit = true;
        nearest = std::min(nearest, dist);
      }
    }
    if (!hit) return;
    const float score = std::min(kPickPenalty * float(penalty) + nearest, reach);
    if (score > kPickModelMinimum && score <= bestModel) {
      bestModel = score;
      modelWinner = view;
    }
  });
  if (cylinderWinner) return cylinderWinner->Agent();
  return modelWinner ? modelWinner->Agent() : 0;
}

// Answers 0 while the focus agent has no view. The id itself is kept, so the answer changes once a
// view for it appears.
uint32_t AvGetFocusAgent() {
  return ManagerFindAgent(s_manager.focusAgent) ? s_manager.focusAgent : 0;
}
uint32_t AvGetFocusMarker() { return s_manager.focusMarker; }
const Vec3* AvGetFocusPoint() { return &s_manager.focusPoint; }
void AvSetFocusPoint(const Vec3& point) { s_manager.focusPoint = point; }

// ------------------------------------------------------------------ focus

namespace {
void ItemsUpdateSuppressed() {
  AvManager& m = s_manager;
  for (CView* view = m.otherViews.Head(); view; view = m.otherViews.Next(view))
    if (view->Type() == IAgentView::VIEW_TYPE_ITEM) AvItemUpdateSuppressed(view);
}
}  // namespace

void AvSetFocusAgent(uint32_t agent) {
  AvManager& m = s_manager;
  const uint32_t old = m.focusAgent;
  // The old view loses focus before the new one gains it, so setting the same agent again ends
  // with the focus on.
  if (CView* view = AvFindCharView(old)) AvCharSetFocus(view, false);
  if (CView* view = AvFindCharView(agent)) AvCharSetFocus(view, true);
  m.focusAgent = agent;
  // An agent focus and a marker focus exclude each other: each setter zeroes the other's field.
  m.focusMarker = 0;
  // Watching any agent but the player's own counts as observing.
  if (agent != CharCliPlayerGetAgent(MissionCliGetPlayerId())) m.flags |= AV_MANAGER_OBSERVING;
  else m.flags &= ~AV_MANAGER_OBSERVING;
  ItemsUpdateSuppressed();
  // These refreshes come after the focus and flags are stored, so the filter tests run against the
  // new focus.
  if (CView* view = ManagerFindAgent(old)) AvRefreshFilterStates(view);
  if (CView* view = ManagerFindAgent(agent)) AvRefreshFilterStates(view);
  FrameBroadcast(AV_NOTICE_FOCUS_AGENT, AgentParam(agent), nullptr);
}

void AvSetFocusMarker(uint32_t marker) {
  AvManager& m = s_manager;
  // The marker id comes from the server through the character client: one it
  // does not hold changes nothing.
  CharMapMarker record;
  if (!CharCliMapMarkerGet(marker, &record)) {
    LogMsg(2, u"Agentview: focus marker %u unknown", marker);
    return;
  }
  const uint32_t old = m.focusAgent;
  if (CView* view = AvFindCharView(old)) AvCharSetFocus(view, false);
  // A marker is not the player's agent, so this focus sets observing without a comparison.
  m.flags |= AV_MANAGER_OBSERVING;
  m.focusAgent = 0;
  m.focusMarker = marker;
  const MapPoint point = {record.position.x, record.position.y, record.position.plane, 0};
  // The marker gives a position and plane but no height, so the height is read from the map there.
  m.focusPoint = {point.x, point.y, MapGetAltitude(point, 0)};
  ItemsUpdateSuppressed();
  if (CView* view = ManagerFindAgent(old)) AvRefreshFilterStates(view);
  AvNoticeFocusMarker notice = {marker, record.position.x, record.position.y,
                                record.position.plane, record.position.word};
  // The notice lies on this function's stack, so a receiver has to copy whatever it wants to keep.
  FrameBroadcast(AV_NOTICE_FOCUS_MARKER, &notice, nullptr);
}

bool AvIsObserving() {
  return MissionCliIsObserver() || (s_manager.flags & AV_MANAGER_OBSERVING);
}

// ------------------------------------------------------------------ overlays and filters

void AvHideOverlays() {
  AvManager& m = s_manager;
  if (m.overlayHideDepth != 0) {
    --m.overlayHideDepth;
    return;
  }
  AvSelectOverlaysHidden(true);
  ForEachView([](CView* view) { view->SetState(IAgentView::VIEW_STATE_OVERLAYS_HIDDEN, true); });
  m.overlayHideDepth = -1;
}

void AvShowOverlays() {
  AvManager& m = s_manager;
  // Overlays come back at the step that reaches 0, so after two hides the first show goes from -2
  // to -1 and changes nothing.
  if (++m.overlayHideDepth != 0) return;
  ForEachView([](CView* view) { view->SetState(IAgentView::VIEW_STATE_OVERLAYS_HIDDEN, false); });
  AvSelectOverlaysHidden(false);
}

bool AvOverlaysShown() { return s_manager.overlayHideDepth >= 0; }

namespace {
void SetFilter(uint32_t* current, uint32_t mask, uint32_t state) {
  // The same mask again does no work. Views whose own filter answer has changed since then need
  // AvRefreshFilterStates.
  if (*current == mask) return;
  ForEachView([mask, state](CView* view) {
    uint32_t penalty;
    view->SetState(state, mask && view->TestFilter(mask, &penalty));
  });
  *current = mask;
}
}  // namespace

void AvSetOverlayFilter(uint32_t mask) {
  SetFilter(&s_manager.overlayFilter, mask, IAgentView::VIEW_STATE_OVERLAY_FILTER);
}
void AvSetProximityFilter(uint32_t mask) {
  SetFilter(&s_manager.proximityFilter, mask, IAgentView::VIEW_STATE_PROXIMITY_FILTER);
}

// ------------------------------------------------------------------ cinematic mode

void AvCinematicBegin() {
  AvManager& m = s_manager;
  m.flags |= AV_MANAGER_CINEMATIC;
  AvHideOverlays();
  // One value is saved, so begin and end must come in pairs and not nest.
  m.savedShadowQuality = ShadowsGetQuality();
  ShadowsSetQuality(1);
}

void AvCinematicEnd() {
  AvManager& m = s_manager;
  m.flags &= ~AV_MANAGER_CINEMATIC;
  AvShowOverlays();
  TArray<uint32_t> agents;
  // The character type serves as the filter mask here, and the assert below relies on it matching
  // character views alone.
  AvFindAgents(IAgentView::VIEW_TYPE_CHAR, &agents);
  for (uint32_t agent : agents) {
    CView* view = AvFindCharView(agent);
    ASSERTMSG(view, "charAgent");
    AvCharStopAnimation(view);
    // Puts the equipped items of slots 0 and 1 back after the animation is stopped; an empty slot
    // reads as 0 and is skipped.
    for (unsigned slot = 0; slot < 2; ++slot)
      if (uint32_t item = CharCliAgentGetEquipment(agent, slot)) AvCharSetWeapon(view, slot, item);
  }
  agents.Free();
  ShadowsSetQuality(m.savedShadowQuality);
}

bool AvIsCinematic() { return (s_manager.flags & AV_MANAGER_CINEMATIC) != 0; }

// ------------------------------------------------------------------ target cycle

namespace {

// This is 10 divided by pi, so facing directly away adds 10 to the score. Direction mostly
// separates candidates at nearly equal distance.
constexpr float kCycleAngleWeight = 3.1830988f;
constexpr float kCyclePenalty = 750.0f;
constexpr float kCycleMaxScore = 4500.0f;
constexpr float kTwoPi = 6.28318530717959f;
constexpr float kPi = 3.14159265358979f;

// The cycle's memory between calls. A linked m_selectLink means the view was already visited, and
// the list order is the path that next and previous follow.
struct TargetCycle {
  CView* current = nullptr;
  uint32_t mask = 0;
  float anchorX = 0, anchorY = 0, anchorFacing = 0;
  LIST_DECLARE(CView, m_selectLink) visited;
};
TargetCycle s_cycle;

float Wrap2Pi(float angle) {
  // The remainder keeps the sign of its input, so negative angles get one full turn added: a
  // quarter turn back becomes three quarters.
  angle = std::fmod(angle, kTwoPi);
  return angle < 0 ? angle + kTwoPi : angle;
}

void CycleReset() {
  s_cycle.current = nullptr;
  s_cycle.visited.UnlinkAll();
}

// The anchor from the focus view; false without one.
bool CycleAnchor() {
  CView* focus = ManagerFindAgent(s_manager.focusAgent);
  if (!focus) return false;
  s_cycle.anchorX = focus->Position().x;
  s_cycle.anchorY = focus->Position().y;
  s_cycle.anchorFacing = Wrap2Pi(focus->FacingAngle());
  return true;
}

// The candidate's score, or false when it does not qualify.
bool CycleScore(CView* view, float* score) {
  uint32_t penalty = 0;
  if (!view->TestFilter(s_cycle.mask, &penalty)) return false;
  const float dx = view->Position().x - s_cycle.anchorX, dy = view->Position().y - s_cycle.anchorY;
  const float bearing = Wrap2Pi(atan2f(dy, dx));
  // Takes the shorter way round. Facing 350 degrees with a bearing of 10 gives 340, which is
  // folded to 20.
  float diff = Wrap2Pi(s_cycle.anchorFacing - bearing);
  if (diff > kPi) diff = kTwoPi - diff;
  *score = diff * kCycleAngleWeight + std::sqrt(dx * dx + dy * dy) + float(penalty) * kCyclePenalty;
  // A score of exactly 4500 still qualifies. At 1000 units, directly behind, with penalty 1, the
  // score is 10 + 1000 + 750 = 1760.
  return !(*score > kCycleMaxScore);
}
bool Scores(CView* view) {
  float score;
  return CycleScore(view, &score);
}

// Walks from view in one direction: the first that scores, unlinking the
// others on the way.
CView* WalkScoring(CView* view, bool forward) {
  auto& list = s_cycle.visited;
  while (view) {
    // The neighbour is fetched first, because unlinking the view would lose the way onward.
    CView* next = forward ? list.Next(view) : list.Prev(view);
    if (Scores(view)) return view;
    view->m_selectLink.Unlink();
    view = next;
  }
  return nullptr;
}

// Starts a cycle operation: false when there is no anchor.
bool CycleBegin(uint32_t mask) {
  // The visited list belongs to one mask; another mask starts a new cycle.
  if (mask != s_cycle.mask) {
    CycleReset();
    s_cycle.mask = mask;
  }
  return CycleAnchor();
}

uint32_t CycleResult() {
  const uint32_t agent = s_cycle.current ? s_cycle.current->Agent() : 0;
  AvSelectSetTarget(agent);
  return agent;
}

// Tries three sources in turn: the visited views past the current one, then the best unvisited
// view, then the visited list from its far end. If all fail, the current view and the target are
// cleared.
uint32_t CycleStep(uint32_t mask, bool forward) {
  if (!CycleBegin(mask)) return 0;
  auto& list = s_cycle.visited;
  CView* const current = s_cycle.current;
  CView* found = nullptr;
  if (current) {
    CView* start = forward ? list.Next(current) : list.Prev(current);
    found = WalkScoring(start, forward);
  }
  if (!found) {
    // Unvisited: Next takes the lowest score, Previous the highest; ties go
    // to the later in agent-id order.
    float bestScore = 0;
    ForEachView([&](CView* view) {
      float score;
      if (view->m_selectLink.IsLinked() || !CycleScore(view, &score)) return;
      if (!found || (forward ? score <= bestScore : score >= bestScore)) {
        found = view;
        bestScore = score;
      }
    });
    if (found) {
      if (forward) list.InsertTail(found);
      else list.InsertHead(found);
    }
  }
  if (!found && current) {
    found = WalkScoring(forward ? list.Head() : list.Tail(), forward);
    if (found) {
      // Moving the view to the end it is entered from rotates the ring. With A, B, C visited and C
      // current, next takes A and leaves B, C, A, so the following step reaches B.
      found->m_selectLink.Unlink();
      if (forward) list.InsertTail(found);
      else list.InsertHead(found);
    }
  }
  s_cycle.current = found;
  return CycleResult();
}

// Screen x / z and y / z of a point through the view and projection stacks;
// false behind the camera.
bool Project(const Vec3& position, float* sx, float* sy) {
  Vec3 p = position;
  GrTransformPoints(1, 0, 1, &p);
  GrTransformPoints(0, 0, 1, &p);
  // Must be tested before the divisions below, which need a positive depth.
  if (!(p.z > 0)) return false;
  *sx = p.x / p.z;
  *sy = p.y / p.z;
  return true;
}

// A side of 1 means right and -1 left. Picks the nearest view on that side of the current one, or
// wraps to the farthest on the other side. From 0.2 going right, 0.5 beats 0.9; with just -0.1 and
// -0.8 on offer, -0.8 is taken.
uint32_t CycleSide(uint32_t mask, float side) {
  if (!CycleBegin(mask)) return 0;
  CView* const current = s_cycle.current;
  float currentX = 0, unusedY;
  // With no current view, or one behind the camera, the search starts from the middle of the
  // screen.
  if (current && !Project(current->Position(), &currentX, &unusedY)) currentX = 0;
  CView* nearest = nullptr;
  CView* wrap = nullptr;
  float nearestGap = 0, wrapGap = 0;
  ForEachView([&](CView* view) {
    float sx, sy;
    if (view == current || !Scores(view) || !Project(view->Position(), &sx, &sy)) return;
    if (sx < -1 || sx > 1 || sy < -1 || sy > 1) return;
    const float gap = std::fabs(sx - currentX);
    if (side * (sx - currentX) > 0) {
      if (sx == side) return;  // at the edge of the requested side
      if (!nearest || gap < nearestGap) {
        nearest = view;
        nearestGap = gap;
      }
    } else if (!wrap || gap > wrapGap) {
      wrap = view;
      wrapGap = gap;
    }
  });
  CView* found = nearest ? nearest : wrap;
  // When nothing is found the current view stays, and CycleResult sets it as the target again.
  if (found) {
    found->m_selectLink.Unlink();
    s_cycle.visited.InsertTail(found);
    s_cycle.current = found;
  }
  return CycleResult();
}

}  // namespace

uint32_t AvTargetNearest(uint32_t mask) {
  CycleReset();
  s_cycle.mask = mask;
  if (!CycleAnchor()) return 0;
  CView* best = nullptr;
  float bestScore = 0;
  ForEachView([&](CView* view) {
    float score;
    if (!CycleScore(view, &score)) return;
    // On equal scores the lower agent id wins here, unlike in CycleStep.
    if (!best || score < bestScore) {
      best = view;
      bestScore = score;
    }
  });
  if (best) s_cycle.visited.InsertTail(best);
  s_cycle.current = best;
  return CycleResult();
}

uint32_t AvTargetNext(uint32_t mask) { return CycleStep(mask, true); }
uint32_t AvTargetPrevious(uint32_t mask) { return CycleStep(mask, false); }
uint32_t AvTargetRight(uint32_t mask) { return CycleSide(mask, 1); }
uint32_t AvTargetLeft(uint32_t mask) { return CycleSide(mask, -1); }

void AvTargetClear() {
  CycleReset();
  AvSelectSetTarget(0);
  AvSelectSetHover(0);
}

void AvTargetViewRemoved(CView* view) {
  ASSERTMSG(view->m_selectLink.IsLinked(), "agent->m_selectLink.IsLinked()");
  auto& list = s_cycle.visited;
  if (s_cycle.current == view) {
    CView* found = nullptr;
    if (CycleAnchor()) {
      // Looks forward first and then back, and drops neighbours that no longer score. The view
      // being removed stays linked until the end, so both walks can start from it.
      found = WalkScoring(list.Next(view), true);
      if (!found) found = WalkScoring(list.Prev(view), false);
    }
    // The cycle's place is moved, or cleared without an anchor or a scoring neighbour, but no new
    // target is set here.
    s_cycle.current = found;
  }
  view->m_selectLink.Unlink();
}
