// The gadget client's calls table: the real neighbours by default.
#include "krz/gadget/cli/gdclicalls.h"

#include "base/rtl/log.h"
#include "engine/map/mapapi.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avgadget.h"
#include "krz/agentview/avmanager.h"

using IAgentView::AvGadgetFind;
using IAgentView::CGadgetView;

namespace {

// An agent that already has a view of another kind keeps it (the manager
// holds one view per agent).
void CreateGadget(uint32_t agent, uint32_t kindIndex) {
  if (ManagerFindAgent(agent)) {
    static bool s_logged = false;
    if (!s_logged) LogMsg(2, u"GadgetCli: agent %u already has a view", agent);
    s_logged = true;
    return;
  }
  AvCreateGadget(agent, kindIndex);
}
// A view the agent view already removed (a new map) is not removed again.
void DestroyGadget(uint32_t agent) {
  if (AvFindGadgetView(agent)) AvDestroyGadget(agent);
}
void Launch(uint32_t agent) {
  if (CGadgetView* view = AvGadgetFind(agent)) view->Launch();
}
void SetColor(uint32_t agent, uint32_t color) {
  if (CGadgetView* view = AvGadgetFind(agent)) view->SetColor(color);
}
void SetTeam(uint32_t agent, uint32_t token) {
  if (CGadgetView* view = AvGadgetFind(agent)) view->SetTeam(token);
}
void Activate(uint32_t agent, uint32_t flags) {
  if (CGadgetView* view = AvGadgetFind(agent)) view->Activate(flags);
}
void Deactivate(uint32_t agent, uint32_t flags) {
  if (CGadgetView* view = AvGadgetFind(agent)) view->Deactivate(flags);
}
void SetHidden(uint32_t agent, bool hidden) {
  if (CGadgetView* view = AvGadgetFind(agent)) view->SetHidden(hidden);
}

const GadgetCalls kReal = {
    MapIsCreated,          MapPropsPlaySequence, MapPropsSetColorAdjust, MapPropsBlitTexture,
    MapPropsSetBlitCallback, MapSetPropPathState, MapSetPropSightState,
    CreateGadget,          DestroyGadget,        Launch,                 SetColor,
    SetTeam,               Activate,             Deactivate,             SetHidden,
};
const GadgetCalls* s_calls = &kReal;

}  // namespace

const GadgetCalls& GadgetCli() { return *s_calls; }
void GadgetCliSetCallsForTest(const GadgetCalls* calls) { s_calls = calls ? calls : &kReal; }
