// The cinematic agent (agent class 5): its id is the cinematic agent while it
// exists.
#include "base/rtl/log.h"
#include "engine/agent/agent.h"
#include "krz/cinematic/cli/ciclipriv.h"

namespace {

constexpr uint32_t kCinematicAgentDef = 5;

void OnNotice(const AgentNotice* notice) {
  CinematicCliContext* context = CinematicCliGetContext();
  if (notice->code == AGENT_NOTICE_CREATED)
    context->agent = notice->agent;
  else if (notice->code == AGENT_NOTICE_REMOVED && context->agent == notice->agent)
    context->agent = 0;
}

void Factory(uint32_t agent, uint32_t classData, uint32_t, AgentNotifyProc* outCallback,
             void** outInstance, float*, uint32_t*) {
  // The class carries no server data; a value is logged and ignored.
  if (classData) LogMsgA(2, "Cinematic agent %u with server data %u", agent, classData);
  CinematicCliGetContext()->agent = agent;
  *outCallback = &OnNotice;
  *outInstance = nullptr;
}

}  // namespace

void CinematicCliAgentRegister() { AgentDefRegister(kCinematicAgentDef, &Factory); }
