// LEAST FORM, replaced by the texts over agents' issue: nothing is laid out
// and the party marker is an empty frame.
#include "krz/ui/game/agenttext/agenttext.h"

#include "krz/ui/game/gmwindows_least.h"

void AgentTextStartup() {}
void AgentTextShutdown() {}
void AtAvoidUpdateAll() {}
uintptr_t AtPartyFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
