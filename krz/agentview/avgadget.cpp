// The gadget view: the kind's model, its idle, active and launch animations,
// team colours and capes, projectiles fired from it and the items dropped
// from it that appear at its active animation's event.
#include "krz/agentview/avgadget.h"

#include <cmath>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/grtexture.h"
#include "engine/map/mapquery.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlrender.h"
#include "engine/model/mdlseq.h"
#include "engine/model/mdltex.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avitemview.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/avmodules.h"
#include "krz/agentview/avproj.h"
#include "krz/agentview/avseq.h"
#include "krz/composite/cpstex.h"
#include "krz/const/constcolor.h"
#include "krz/gadget/cli/gdcliapi.h"
#include "krz/mission/missioncli.h"

namespace IAgentView {

namespace {

// Trigger types of gadget views, and the action codes they park.
constexpr uint32_t kTriggerActive = 0;
// LaunchParked creates one impact trigger per projectile, due at the end of its flight;
// QueueImpact adds one when none is pending.
constexpr uint32_t kTriggerImpact = 14;
constexpr uint32_t kTriggerLaunch = 15;
constexpr uint32_t kActionProjectile = 11;
constexpr uint32_t kActionImpact = 12;
// The model: creation flags, draw layer, idle play flags.
constexpr uint32_t kModelFlags = 2;
constexpr uint32_t kDrawLayer = 3;
constexpr uint32_t kIdleFlags = 7;
// The radius of the ground query under a projectile's target.
constexpr float kTargetRadius = 5.0f;
// The item view's pick-up bit, cleared at construction with the active bit.
constexpr uint32_t kItemPickupBit = 0x10000;

// The pending drops: {item agent, gadget agent}.
struct PendingDrop {
  uint32_t item;
  uint32_t gadget;
};
// Shared by the gadget views. An entry is made only for a gadget that has a view, and it leaves
// through RevealDropsOf or at shutdown.
std::vector<PendingDrop> s_drops;

// ActionChar params are 32-bit integers, so U stores a float's bit pattern in one and F reads it
// back unchanged; a plain cast would lose the fraction.
float F(uint32_t bits) {
  float value;
  memcpy(&value, &bits, 4);
  return value;
}
uint32_t U(float value) {
  uint32_t bits;
  memcpy(&bits, &value, 4);
  return bits;
}

// The first record of the sequence id, else none.
uint32_t FindSequence(HandleRec* model, uint32_t id) {
  // A null model leaves count at 0 and so yields SEQ_NONE, which lets callers skip their own null
  // check.
  uint32_t count = 0, first = 0;
  if (model) ModelFindSequence(model, id, &count, &first);
  return count ? first : SEQ_NONE;
}
bool HasSequences(HandleRec* model) {
  if (!model) return false;
  TArray<uint32_t> ids;
  ModelGetSequenceIds(model, &ids);
  return ids.Count() != 0;
}
// The time of the sequence's event 1; none: infinity.
float EventOne(HandleRec* model, uint32_t index) { return AvSeqGetEventTime(model, index, 1); }

// Reveals the item agents held back for the gadget (drop effect or not).
void RevealDropsOf(uint32_t gadget, bool dropEffect) {
  // The entries leave s_drops before the first Reveal is called, so AvGadgetIsDropPending already
  // answers false for these items by then. An item without a view loses its entry all the same.
  std::vector<uint32_t> items;
  for (size_t n = 0; n < s_drops.size();) {
    if (s_drops[n].gadget == gadget) {
      items.push_back(s_drops[n].item);
      // n stays where it is, since the next entry slides into this place.
      s_drops.erase(s_drops.begin() + ptrdiff_t(n));
    } else {
      ++n;
    }
  }
  for (uint32_t item : items)
    if (CItemView* view = AvItemViewFind(item)) view->Reveal(dropEffect);
}

}  // namespace

// kindIndex must name a loaded kind, as its record is read at once. A kind without a model file,
// or whose model fails to load, still yields a working view with a null m_model, and the other
// methods have to allow for that.
CGadgetView::CGadgetView(uint32_t agent, uint32_t kindIndex)
    : CView(agent, VIEW_TYPE_GADGET), m_kindIndex(kindIndex) {
  const GadgetCliKind* kind = GadgetCliGetKind(kindIndex);
  m_kindFlags = kind->flags;
  SetState(GADGET_STATE_ACTIVE | kItemPickupBit, false);
  // A kind without a model file shows nothing (logged once).
  if (!kind->modelFileId) {
    static bool s_logged = false;
    if (!s_logged) LogMsg(2, u"Gadget kind %u has no model", kindIndex);
    s_logged = true;
    return;
  }
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(kind->modelFileId, path);
  const float at[3] = {m_position.x, m_position.y, m_position.z};
  // The local handle is closed once SetModel has taken the model; after that only m_model may be
  // used.
  HandleRec* model = ModelCreate(path, at, kModelFlags, nullptr);
  SetModel(model);
  HandleCloseSafe(model);
  if (!m_model) return;
  ModelSetDrawLayer(m_model, kDrawLayer);
  // The scale is a percentage: 150 becomes 1.5, and 100 needs no call.
  if (kind->scale != 100) SetScale(float(kind->scale) * 0.01f, true);
  ModelPlaySequence(m_model, GADGET_SEQ_IDLE, kIdleFlags);
}

CGadgetView::~CGadgetView() {
  // The view's triggers go with it (a later view of the agent must not get
  // them), and so do its actions; items it still held back appear.
  DropQueued();
  // Without this the entries would outlive the only view that can reveal them. No drop effect is
  // played on this path.
  RevealDropsOf(m_agent, false);
}

// Each loop takes the head until the list is empty, so it ends only because cancelling a trigger
// and freeing an action take them off the view's list.
void CGadgetView::DropQueued() {
  while (CTrigger* t = m_triggers.Head()) TriggerCancel(t);
  while (ActionChar* a = m_actions.Head()) ActionCharFree(a);
}

uint32_t CGadgetView::GetMarkerStyle(uint32_t flag, MarkerStyle* out) {
  out->color = flag ? 0xFF00FF00u : 0x6000FF00u;
  out->art = 1;
  return 0;
}

// plate must be given, while line may be null. A given line gets a null text, so the gadget shows
// its name only.
void CGadgetView::GetOverlayInfo(AvOverlayPlate* plate, AvOverlayLine* line) {
  plate->text = GadgetCliGetName(m_agent);
  plate->emphasis = 0;
  plate->color = 0xFFFFFF00u;
  plate->proximityColor = 0xC0FFFF00u;
  plate->extra = 0;
  if (line) line->text = nullptr;
}

void CGadgetView::ReleaseQueued() {
  // The triggers that existed on entry fire or go by their type's row; what
  // they make meanwhile is cancelled with the rest.
  std::vector<CTrigger*> entry;
  for (CTrigger* t = m_triggers.Head(); t; t = m_triggers.Next(t)) entry.push_back(t);
  for (CTrigger* t : entry) {
    // Firing one trigger can remove others of the snapshot, so the pointer is looked up in the
    // live list before it is read.
    bool present = false;
    for (CTrigger* u = m_triggers.Head(); u; u = m_triggers.Next(u)) present = present || u == t;
    if (!present) continue;
    if (AvTriggerGetRow(t->type).fireOnFlush && TriggerIsQueued(t))
      TriggerFire(t);
    else
      TriggerCancel(t);
  }
  while (ActionChar* a = m_actions.Head()) ActionCharFree(a);
  while (CTrigger* t = m_triggers.Head()) TriggerCancel(t);
}

// Returns true only when the view counts as drawn. A culled view returns before UpdateFade, and a
// fully faded one before the model is placed; neither sets VIEW_STATE_DRAWN. A view without a
// model still counts as drawn.
bool CGadgetView::Render(bool culled, float dt, TArray<HandleRec*>* models) {
  if (culled) return false;
  UpdateFade();
  if (m_currentOpacity == 0) return false;
  if (m_model) {
    PlaceModel();
    // A negative, infinite or NaN time step becomes 0, so the model is rendered without advancing
    // its animation by a bad amount.
    ModelRender(m_model, std::isfinite(dt) && dt >= 0 ? dt : 0, models, 0);
  }
  SetState(VIEW_STATE_DRAWN, true);
  return true;
}

// Passes only when the mask contains this view's type, the kind is searchable and the gadget is
// not hidden. Gadgets carry no penalty, so a given penalty is set to 0 even when the test fails.
bool CGadgetView::TestFilter(uint32_t mask, uint32_t* penalty) {
  if (penalty) *penalty = 0;
  return (mask & m_type) && (m_kindFlags & GADGET_KIND_SEARCHABLE) &&
         !(m_state & GADGET_STATE_HIDDEN);
}

// Receives the triggers made by CreateTrigger. What value means depends on the type: the sequence
// id for an active trigger, the projectile key for an impact trigger, unused for a launch.
void CGadgetView::OnTrigger(CTrigger* trigger) {
  switch (trigger->type) {
    case kTriggerActive:
      if (trigger->value == GADGET_SEQ_ACTIVE) RevealDrops();
      break;
    case kTriggerImpact: {
      bool released = false;
      while (ActionChar* a = trigger->parkedActions.Head()) {
        AvCharReleaseImpact(a->params[0]);
        ActionCharFree(a);
        released = true;
      }
      // An impact trigger from LaunchParked has no parked actions and carries its key as the
      // value. QueueImpact puts the key in both places, so using the value only when nothing was
      // parked avoids releasing that key twice.
      if (!released) AvCharReleaseImpact(uint32_t(trigger->value));
      break;
    }
    case kTriggerLaunch:
      LaunchParked(trigger);
      break;
    default:
      break;
  }
}

void CGadgetView::Activate(uint32_t stateFlags) {
  // Without the active sequence (or its event 1) the drop moment is now, so
  // items dropped from the gadget never stay hidden.
  const uint32_t index = FindSequence(m_model, GADGET_SEQ_ACTIVE);
  float event = INFINITY;
  if (index != SEQ_NONE) {
    // Bit 3 of stateFlags removes 4 from the play flags and bit 1 removes 3: 0 gives 7, 2 gives 4,
    // 8 gives 3 and 10 gives 0. Deactivate tests bit 2 where this tests bit 1.
    const uint32_t flags = (stateFlags & 8 ? 0u : 4u) | (stateFlags & 2 ? 0u : 3u);
    ModelPlaySequenceIndex(m_model, index, flags);
    event = EventOne(m_model, index);
  }
  // The trigger is created on every path, with delay 0 when there is no event time, because its
  // firing is what reveals the held items.
  CreateTrigger(kTriggerActive, std::isfinite(event) ? event : 0, GADGET_SEQ_ACTIVE);
  SetState(GADGET_STATE_ACTIVE, true);
}

// A model without an idle sequence falls back to its sequence 0, and one without sequences only
// has its state bit cleared. A pending active trigger is left alone, so held items still appear.
void CGadgetView::Deactivate(uint32_t stateFlags) {
  uint32_t index = FindSequence(m_model, GADGET_SEQ_IDLE);
  if (index == SEQ_NONE && HasSequences(m_model)) index = 0;
  if (index != SEQ_NONE) {
    const uint32_t flags = (stateFlags & 8 ? 0u : 4u) | (stateFlags & 4 ? 0u : 3u);
    ModelPlaySequenceIndex(m_model, index, flags);
  }
  SetState(GADGET_STATE_ACTIVE, false);
}

// Starts the launch animation and sets the moment at which parked projectiles leave, the time of
// event 1. The trigger is made even without a model, sequence or event, then with delay 0. It
// should precede QueueProjectile: projectiles queued while the trigger is pending wait on it,
// otherwise they get one with no delay.
void CGadgetView::Launch() {
  uint32_t index = FindSequence(m_model, GADGET_SEQ_LAUNCH);
  if (index == SEQ_NONE) {
    LogMsg(2, u"Gadget lacks launch animation");
    if (HasSequences(m_model)) index = 0;
  }
  float delay = index != SEQ_NONE ? EventOne(m_model, index) : INFINITY;
  if (index != SEQ_NONE) ModelPlaySequenceIndex(m_model, index, 4);
  if (!std::isfinite(delay)) {
    LogMsg(2, u"Gadget launch animation lacks execute trigger");
    delay = 0;
  }
  CreateTrigger(kTriggerLaunch, delay, 0);
}

void CGadgetView::QueueProjectile(const MapPoint& target, float flightTime, uint32_t effectId,
                                  uint32_t key) {
  CTrigger* trigger = PendingTrigger(kTriggerLaunch);
  if (!trigger) trigger = CreateTrigger(kTriggerLaunch, 0, 0);
  ActionChar* a = ActionCharAlloc();
  a->code = kActionProjectile;
  a->agent = m_agent;
  a->time = float(TriggerGetClock());
  // LaunchParked reads these slots by the same numbers: key, flight time, effect, target x, target
  // y, plane. The two methods must change together.
  a->params[0] = key;
  a->params[1] = U(flightTime);
  a->params[2] = effectId;
  a->params[3] = U(target.x);
  a->params[4] = U(target.y);
  a->params[5] = target.plane;
  // The action sits in two lists: the view's, so that DropQueued finds it, and the trigger's, so
  // that it is carried out when the trigger fires.
  m_actions.InsertTail(a);
  trigger->parkedActions.InsertTail(a);
}

// Several impacts can share one pending trigger: each call parks its own key, and OnTrigger
// releases them together. The impact itself is reported at once below; only the release waits for
// the trigger.
void CGadgetView::QueueImpact(uint32_t key, uint32_t value) {
  CTrigger* trigger = PendingTrigger(kTriggerImpact);
  if (!trigger) trigger = CreateTrigger(kTriggerImpact, 0, key);
  ActionChar* a = ActionCharAlloc();
  a->code = kActionImpact;
  a->agent = m_agent;
  a->time = float(TriggerGetClock());
  a->params[0] = key;
  a->params[1] = value;
  m_actions.InsertTail(a);
  trigger->parkedActions.InsertTail(a);
  AvCharProjectileImpact(0, key, value);
}

// Tints the emblem texture or, when the model has none, the armor texture. Colour 0 leaves it
// restored and untinted.
void CGadgetView::SetColor(uint32_t teamColorId) {
  if (!m_model) return;
  uint32_t blit = COMPOSITE_BLIT_EMBLEM;
  HGrTexture texture = nullptr;
  ModelGetTexture(m_model, blit, &texture, nullptr);
  if (!texture) {
    blit = COMPOSITE_BLIT_ARMOR;
    ModelGetTexture(m_model, blit, &texture, nullptr);
  }
  if (!texture) return;
  // Restores the base image first, because the adjustment works on the texture's current pixels;
  // without this, repeated calls would tint on top of the last tint.
  ModelBlitTexture(m_model, blit);
  if (teamColorId) {
    const ConstColorShift s = ConstColorGetTeamInfo(teamColorId);
    GrTextureAdjustColor(texture, s.brightness, s.contrast, s.hue, s.saturation, s.lightness);
  }
  HandleClose(texture);
}

// Ends in one of three ways: without an emblem texture SetColor does the work, with a guild cape
// the cape is composed in the team colour, and otherwise the emblem gets a plain tint if the
// colour is not 0.
void CGadgetView::SetTeam(uint32_t teamToken) {
  // A token without a party restores the texture and tints nothing.
  const uint32_t party = MissionCliGetTeamPartyId(teamToken, 0);
  if (!party) {
    static bool s_logged = false;
    if (!s_logged) LogMsg(2, u"Gadget team %u has no party", teamToken);
    s_logged = true;
  }
  const uint32_t color = party ? MissionCliGetPartyTeamColor(party) : 0;
  HGrTexture texture = nullptr;
  if (m_model) ModelGetTexture(m_model, COMPOSITE_BLIT_EMBLEM, &texture, nullptr);
  if (!texture) {
    SetColor(color);
    return;
  }
  ModelBlitTexture(m_model, COMPOSITE_BLIT_EMBLEM);
  const uint32_t* cape = party ? MissionCliGetPartyGuildCape(party) : nullptr;
  if (cape) {
    CompositeTabard tabard;
    // The cape arrives as an array of 32-bit words that must be at least as large as
    // CompositeTabard.
    memcpy(&tabard, cape, sizeof(tabard));
    CompositeComposeTeamTexture(texture, 0, &tabard, color);
  } else if (color) {
    const ConstColorShift s = ConstColorGetTeamInfo(color);
    GrTextureAdjustColor(texture, s.brightness, s.contrast, s.hue, s.saturation, s.lightness);
  }
  HandleClose(texture);
}

// Hiding also ends both kinds of targeting, since TestFilter refuses a hidden gadget. Showing it
// again does not bring the targeting back.
void CGadgetView::SetHidden(bool hidden) {
  if (hidden) {
    SetState(GADGET_STATE_HIDDEN, true);
    SetTargeted(false);
    SetSecondaryTarget(false);
  } else {
    SetState(GADGET_STATE_HIDDEN, false);
  }
}

// Triggers that have fired or left the queue are passed over, so nothing is parked on one whose
// OnTrigger may already be done.
CTrigger* CGadgetView::PendingTrigger(uint32_t type) const {
  for (CTrigger* t = m_triggers.Head(); t; t = m_triggers.Next(t))
    if (t->type == type && TriggerIsQueued(t) && !t->fired) return t;
  return nullptr;
}

CTrigger* CGadgetView::CreateTrigger(uint32_t type, float delay, uintptr_t value) {
  CTrigger* t = TriggerCreate(type, delay, value, 0, m_agent);
  // Being in this list is what lets PendingTrigger, ReleaseQueued and DropQueued find the trigger.
  m_triggers.InsertTail(t);
  return t;
}

// Turns each parked projectile into a flight and an impact trigger, then frees the action, which
// also brings the next one to the head. Actions with another code are only freed.
void CGadgetView::LaunchParked(CTrigger* trigger) {
  while (ActionChar* a = trigger->parkedActions.Head()) {
    if (a->code == kActionProjectile) {
      const uint32_t key = a->params[0];
      const float flightTime = F(a->params[1]);
      const uint32_t file = AvCharEffectModelFile(a->params[2]);
      const MapPoint target = {F(a->params[3]), F(a->params[4]), a->params[5], 0};
      Vec3 start;
      // The start point is taken now and not when the projectile was queued, so it matches where
      // the gadget's launch point is at the event.
      GetActionPoint(GADGET_LAUNCH_POINT, &start);
      const Vec3 end = {target.x, target.y, MapGetAltitude(target, kTargetRadius)};
      if (file) ProjectileLaunch(file, start, end, flightTime, 0);
      // Created even when the effect has no model file and nothing is shown, so the key is still
      // released after the flight time.
      CreateTrigger(kTriggerImpact, flightTime, key);
    }
    ActionCharFree(a);
  }
}

void CGadgetView::RevealDrops() { RevealDropsOf(m_agent, true); }

// The type is checked before the static cast; a null view or one of another type gives null.
CGadgetView* AvGadgetViewOf(CView* view) {
  return view && view->Type() == VIEW_TYPE_GADGET ? static_cast<CGadgetView*>(view) : nullptr;
}

CGadgetView* AvGadgetFind(uint32_t agent) { return AvGadgetViewOf(AvFindGadgetView(agent)); }

}  // namespace IAgentView

using IAgentView::CGadgetView;

void AvGadgetAddPendingDrop(uint32_t itemAgent, uint32_t gadgetAgent) {
  // Only a gadget view reveals held items, so an entry for a gadget without one could leave the
  // item waiting for good.
  if (!IAgentView::AvGadgetFind(gadgetAgent)) return;
  IAgentView::s_drops.push_back({itemAgent, gadgetAgent});
}

bool AvGadgetIsDropPending(uint32_t itemAgent) {
  for (const auto& d : IAgentView::s_drops)
    if (d.item == itemAgent) return true;
  return false;
}

IAgentView::CView* AvGadgetViewCreate(uint32_t agent, uint32_t kindIndex) {
  return new CGadgetView(agent, kindIndex);
}

// Before the trigger and action pools go: every gadget view gives its queued
// work back, so the views removed after them hold nothing of the pools.
void AvGadgetShutdown() {
  AvManager& m = AvManagerGet();
  // The views stay in the list and only give up their triggers and actions; the manager still has
  // to remove them.
  for (IAgentView::CView* v = m.otherViews.Head(); v; v = m.otherViews.Next(v))
    if (CGadgetView* gadget = IAgentView::AvGadgetViewOf(v)) gadget->DropQueued();
  // Swapping with an empty vector also frees its memory, which clear would keep. The items are not
  // revealed here.
  std::vector<IAgentView::PendingDrop>().swap(IAgentView::s_drops);
}
