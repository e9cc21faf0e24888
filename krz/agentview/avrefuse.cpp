// The agent view commands' refusals, logged once per command.
#include "krz/agentview/avrefuse.h"

#include "base/rtl/log.h"

void AvRefuseLog(bool* logged, const char* command, const char* reason, uint32_t agent) {
  if (*logged) return;
  *logged = true;
  LogMsgA(2, "%s: %s (AgentId=%u) ignored", command, reason, agent);
}
