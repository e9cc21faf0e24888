// LEAST FORM of the game's own floating windows, replaced by its own issue: an empty frame that
// records its creation for the tests (GmWindowsLeastRecord).
#include "krz/ui/game/gmwindowprocs.h"

#include "krz/ui/game/gmwindows_least.h"

// Each procedure here appends its own name to the shared call list on FRAME_MSG_CREATE, then hands
// that message and all others to GmWindowsLeastFrameProc, whose result it returns. The procedures
// keep no state of their own. While g_gmWindowsLeastCalls is null, creation goes unrecorded and
// the frames behave the same.
uintptr_t GmDyeFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("GmDyeFrameProc");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
uintptr_t GmHairFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("GmHairFrameProc");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
uintptr_t GmMercenaryRosterProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("GmMercenaryRosterProc");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
uintptr_t GmNpcInteractProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // Recording comes before the message is passed on, so this name precedes any that FrameDefProc's
  // handling of the create might add.
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("GmNpcInteractProc");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
uintptr_t GmSelectMissionProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("GmSelectMissionProc");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
uintptr_t GmVoteProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("GmVoteProc");
  // No early return after recording: the create message must still reach FrameDefProc.
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
