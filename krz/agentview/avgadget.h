// The gadget view (type 512): a gadget agent's model of its kind, its active,
// idle and launch animations, team colours and guild capes, the projectiles
// it fires and the items dropped from it that appear when its active
// animation reaches its event. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/list.h"
#include "engine/map/mappath.h"
#include "krz/agentview/avagent.h"
#include "krz/agentview/avtrigger.h"

namespace IAgentView {

// View state bits of gadget views.
enum : uint32_t {
  GADGET_STATE_ACTIVE = 0x8000,   // the active animation played
  GADGET_STATE_HIDDEN = 0x20000,  // not drawn, never found by searches
};

// Sequence ids and the launch's action point.
constexpr uint32_t GADGET_SEQ_IDLE = 0x36F05E31;
constexpr uint32_t GADGET_SEQ_ACTIVE = 0x35E6AE29;
constexpr uint32_t GADGET_SEQ_LAUNCH = 0x6EBF21C4;
constexpr uint32_t GADGET_LAUNCH_POINT = 34894;

class CGadgetView : public CView {
 public:
  CGadgetView(uint32_t agent, uint32_t kindIndex);
  ~CGadgetView() override;

  uint32_t GetMarkerStyle(uint32_t flag, MarkerStyle* out) override;
  void GetOverlayInfo(AvOverlayPlate* plate, AvOverlayLine* line) override;
  void ReleaseQueued() override;
  bool Render(bool culled, float dt, TArray<HandleRec*>* models) override;
  bool TestFilter(uint32_t mask, uint32_t* penalty) override;
  void OnTrigger(CTrigger* trigger) override;

  // The operations of the agent view's gadget commands.
  void Activate(uint32_t stateFlags);
  void Deactivate(uint32_t stateFlags);
  void Launch();
  void QueueProjectile(const MapPoint& target, float flightTime, uint32_t effectId, uint32_t key);
  void QueueImpact(uint32_t key, uint32_t value);
  void SetColor(uint32_t teamColorId);
  void SetTeam(uint32_t teamToken);
  void SetHidden(bool hidden);

  // Cancels the view's triggers and frees its actions.
  void DropQueued();

  uint32_t KindIndex() const { return m_kindIndex; }
  uint32_t KindFlags() const { return m_kindFlags; }

  // Members (declaration order of the design).
  LIST_DECLARE(ActionChar, queueLink) m_actions;
  uint32_t m_kindIndex;
  uint32_t m_kindFlags = 0;
  LIST_DECLARE(CTrigger, ownerLink) m_triggers;

 private:
  CTrigger* PendingTrigger(uint32_t type) const;
  CTrigger* CreateTrigger(uint32_t type, float delay, uintptr_t value);
  void LaunchParked(CTrigger* trigger);
  void RevealDrops();
};

// The gadget view of a view (null for other views) and of an agent.
CGadgetView* AvGadgetViewOf(CView* view);
CGadgetView* AvGadgetFind(uint32_t agent);

}  // namespace IAgentView

// The gadget views' pending drops: the item agent appears (with the drop
// effect) when the gadget's active animation reaches its event. A pair whose
// gadget has no view is not kept.
void AvGadgetAddPendingDrop(uint32_t itemAgent, uint32_t gadgetAgent);
// Whether the item agent waits on a gadget's drop moment.
bool AvGadgetIsDropPending(uint32_t itemAgent);
