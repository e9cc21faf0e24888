// LEAST FORM, replaced by the party marker: an empty frame.
#include "krz/ui/game/agenttext/agenttext.h"

#include "krz/ui/game/gmwindows_least.h"

uintptr_t AtPartyFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
