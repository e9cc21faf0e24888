// LEAST FORM of the attribute, feat, PvP item and score windows, replaced by its own issue: an empty frame that
// records its creation for the tests (GmWindowsLeastRecord).
#include "krz/ui/game/gmwindowprocs.h"

#include "krz/ui/game/gmwindows_least.h"

uintptr_t Attributes(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("Attributes");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
uintptr_t FeatBoard(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("FeatBoard");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
uintptr_t PvpItemCreate(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("PvpItemCreate");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
uintptr_t ScoreChart(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("ScoreChart");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
