// The agent view's gadget commands: each forwards to the agent's gadget view.
// The gadget client drives them from server messages, so an agent without a
// gadget view is refused (logged once per command) rather than asserted.
#include "krz/agentview/avapi.h"
#include "krz/agentview/avgadget.h"
#include "krz/agentview/avrefuse.h"
#include "krz/gadget/cli/gdcliapi.h"

using IAgentView::AvGadgetFind;
using IAgentView::CGadgetView;

// Two constants name the same view type, one for callers of the API and one for the views
// themselves; a difference between them stops the build here.
static_assert(AV_AGENT_TYPE_GADGET == IAgentView::VIEW_TYPE_GADGET);

void AvGadgetQueueProjectile(uint32_t agent, const MapPoint& target, float flightTime,
                             uint32_t effect, uint32_t key) {
  // The three commands that queue or launch a projectile skip an agent without a view silently,
  // while the commands further down log the refusal.
  if (CGadgetView* view = AvGadgetFind(agent)) view->QueueProjectile(target, flightTime, effect, key);
}

void AvGadgetQueueImpact(uint32_t agent, uint32_t key, uint32_t value) {
  if (CGadgetView* view = AvGadgetFind(agent)) view->QueueImpact(key, value);
}

void AvGadgetLaunch(uint32_t agent) {
  if (CGadgetView* view = AvGadgetFind(agent)) view->Launch();
}

void AvGadgetActivate(uint32_t agent, uint32_t stateFlags) {
  CGadgetView* view = AvGadgetFind(agent);
  AV_REFUSE_NO_VIEW(view, agent, "AvGadgetActivate");
  view->Activate(stateFlags);
}

void AvGadgetDeactivate(uint32_t agent, uint32_t stateFlags) {
  CGadgetView* view = AvGadgetFind(agent);
  AV_REFUSE_NO_VIEW(view, agent, "AvGadgetDeactivate");
  view->Deactivate(stateFlags);
}

void AvGadgetSetColor(uint32_t agent, uint32_t teamColorId) {
  CGadgetView* view = AvGadgetFind(agent);
  AV_REFUSE_NO_VIEW(view, agent, "AvGadgetSetColor");
  view->SetColor(teamColorId);
}

void AvGadgetSetTeam(uint32_t agent, uint32_t teamToken) {
  CGadgetView* view = AvGadgetFind(agent);
  AV_REFUSE_NO_VIEW(view, agent, "AvGadgetSetTeam");
  view->SetTeam(teamToken);
}

void AvGadgetSetHidden(uint32_t agent, bool hidden) {
  CGadgetView* view = AvGadgetFind(agent);
  AV_REFUSE_NO_VIEW(view, agent, "AvGadgetSetHidden");
  view->SetHidden(hidden);
}

uint32_t AvGadgetGetKindFlags(uint32_t agent) {
  CGadgetView* view = AvGadgetFind(agent);
  if (!view) {
    // The flag is a static of this function, so one refusal is logged for all agents together, not
    // one for each agent.
    static bool s_logged = false;
    AvRefuseLog(&s_logged, "AvGadgetGetKindFlags", "no view", agent);
    // No flags is also a possible answer for a gadget that has a view, so a caller can't tell the
    // two cases apart by the result.
    return 0;
  }
  // The view holds only an index; the flags are read from the gadget client's kind record, whose
  // pointer is used here without a null test.
  return GadgetCliGetKind(view->KindIndex())->flags;
}
