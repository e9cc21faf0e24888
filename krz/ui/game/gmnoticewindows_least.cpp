// LEAST FORMS of the windows the game view makes on notices, replaced by their
// own issues: empty frames that record their creation for the tests
// (GmWindowsLeastRecord).
#include "krz/ui/game/gmnoticewindows.h"

#include "krz/ui/game/gmwindows_least.h"

#define GM_LEAST_WINDOW(name)                                               \
  uintptr_t name(const FrameMsgHeader* hdr, void* param, void* reply) {    \
    if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord(#name);       \
    return GmWindowsLeastFrameProc(hdr, param, reply);                     \
  }

GM_LEAST_WINDOW(CreditsProc)
GM_LEAST_WINDOW(Book)
GM_LEAST_WINDOW(GmQuestCompleteProc)
GM_LEAST_WINDOW(ScoreSummaryProc)
GM_LEAST_WINDOW(PtRedirectProc)
