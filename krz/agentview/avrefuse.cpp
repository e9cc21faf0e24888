// The agent view commands' refusals, logged once per command.
#include "krz/agentview/avrefuse.h"

#include <cstdio>
#include <vector>

#include "base/rtl/log.h"

namespace {

// Every flag that has logged, so that tests can start from none.
std::vector<bool*>& LoggedFlags() {
  static std::vector<bool*>* flags = new std::vector<bool*>;
  return *flags;
}

}  // namespace

void AvRefuseLog(bool* logged, const char* command, const char* reason, uint32_t agent) {
  if (*logged) return;
  char line[256];
  snprintf(line, sizeof(line), "%s: %s (AgentId=%u) ignored", command, reason, agent);
  AvRefuseNote(logged, line);
}

void AvRefuseNote(bool* logged, const char* line) {
  if (*logged) return;
  *logged = true;
  LoggedFlags().push_back(logged);
  LogMsgA(2, "%s", line);
}

void AvRefuseResetForTest() {
  for (bool* flag : LoggedFlags()) *flag = false;
  LoggedFlags().clear();
}
