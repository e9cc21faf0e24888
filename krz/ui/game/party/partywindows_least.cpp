// LEAST FORM of the party windows, replaced by its own issue: an empty frame that
// records its creation for the tests (GmWindowsLeastRecord).
#include "krz/ui/game/gmwindowprocs.h"

#include "krz/ui/game/gmwindows_least.h"

uintptr_t PartyBattle(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("PartyBattle");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
uintptr_t PartyMinions(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("PartyMinions");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
uintptr_t PartySearch(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("PartySearch");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
uintptr_t Party(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("Party");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
