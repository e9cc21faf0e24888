// LEAST FORM of the overlay and the queued notification, dialogue line and
// hint entries, replaced by each one's own issue: an empty
// frame that records its creation for the tests (GmWindowsLeastRecord).
#include "krz/ui/game/gmnoticeprocs.h"

#include "krz/ui/game/gmwindows_least.h"

#define GM_NOTICE_LEAST(name)                                                  \
  uintptr_t name(const FrameMsgHeader* hdr, void* param, void* reply) {        \
    if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord(#name);           \
    return GmWindowsLeastFrameProc(hdr, param, reply);                         \
  }

GM_NOTICE_LEAST(GmOverlayProc)
GM_NOTICE_LEAST(GmNotifyTextProc)
GM_NOTICE_LEAST(GmAgentDialogueProc)
GM_NOTICE_LEAST(GmHintProc)
