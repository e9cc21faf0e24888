// The gadget client's calls table: the real neighbours by default.
#include "krz/gadget/cli/gdclicalls.h"

#include "base/rtl/log.h"
#include "engine/map/mapapi.h"
#include "krz/agentview/avapi.h"

namespace {

// The gadget views are reached through the agent view's commands alone. The
// commands are called only for an agent that has a gadget view, so an agent
// without one (a kind without a view, a view of another type) changes
// nothing and logs nothing.
bool HasGadgetView(uint32_t agent) { return AvGetAgentType(agent) == AV_AGENT_TYPE_GADGET; }

// An agent that already has a view of another kind keeps it (the manager
// holds one view per agent).
void CreateGadget(uint32_t agent, uint32_t kindIndex) {
  if (AvGetAgentType(agent)) {
    static bool s_logged = false;
    if (!s_logged) LogMsg(2, u"GadgetCli: agent %u already has a view", agent);
    s_logged = true;
    return;
  }
  AvCreateGadget(agent, kindIndex);
}
// A view the agent view already removed (a new map) is not removed again.
void DestroyGadget(uint32_t agent) {
  if (HasGadgetView(agent)) AvDestroyGadget(agent);
}
void Launch(uint32_t agent) {
  if (HasGadgetView(agent)) AvGadgetLaunch(agent);
}
void SetColor(uint32_t agent, uint32_t color) {
  if (HasGadgetView(agent)) AvGadgetSetColor(agent, color);
}
void SetTeam(uint32_t agent, uint32_t token) {
  if (HasGadgetView(agent)) AvGadgetSetTeam(agent, token);
}
void Activate(uint32_t agent, uint32_t flags) {
  if (HasGadgetView(agent)) AvGadgetActivate(agent, flags);
}
void Deactivate(uint32_t agent, uint32_t flags) {
  if (HasGadgetView(agent)) AvGadgetDeactivate(agent, flags);
}
void SetHidden(uint32_t agent, bool hidden) {
  if (HasGadgetView(agent)) AvGadgetSetHidden(agent, hidden);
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
