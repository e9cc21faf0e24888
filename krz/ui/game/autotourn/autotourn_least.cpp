// LEAST FORM of the tournament window, replaced by its own issue: an empty frame that
// records its creation for the tests (GmWindowsLeastRecord).
#include "krz/ui/game/gmwindowprocs.h"

#include "krz/ui/game/gmwindows_least.h"

uintptr_t AutoTourn(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("AutoTourn");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
