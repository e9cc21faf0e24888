// LEAST FORMS of the quantity dialogs and the bag move, replaced by their own
// issue: empty frames that record their creation, and a move that records the
// call (GmWindowsLeastRecord).
#include "krz/ui/game/gmitemsplit.h"

#include "krz/ui/game/gmwindows_least.h"

uintptr_t GmItemSplitProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("GmItemSplitProc");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}

uintptr_t GmGoldSplitProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("GmGoldSplitProc");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}

void GmItemMoveToBag(uint32_t, uint32_t, uint32_t, uint32_t) { GmWindowsLeastRecord("GmItemMoveToBag"); }
