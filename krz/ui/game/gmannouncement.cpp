// The announcement window "Announcement" (a floating window of the game view):
// one announcement text, given as the coded text of its create parameter,
// shown as markup in a scroll view. The game view destroys a shown one before
// it opens the next.
#include "base/rtl/assert.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/game/gmwindowprocs.h"

namespace {

constexpr uint32_t kViewStyles = 0x20080;
constexpr int32_t kChildView = 0;

}  // namespace

uintptr_t GmAnnouncementFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = CtlDefDlgProc;
      *static_cast<FrameClassInfo*>(param)->baseParam = 0;
      return 0;
    case FRAME_MSG_CREATE: {
      const auto* coded = reinterpret_cast<const wchar*>(*static_cast<const uintptr_t*>(param));
      ASSERTMSG(coded, "msg.createParam");
      const CtlViewFrameParams page{0, CtlTextMlProc, 0};
      const FrameId view = FrameCreate(hdr->frameId, kViewStyles, kChildView, UiCtlViewProc,
                                       reinterpret_cast<uintptr_t>(&page), nullptr);
      CtlTextMlSetCodedText(CtlViewGetPageFrame(view), coded);
      break;
    }
    case FRAME_MSG_REMEASURED: {
      // The view fills the window.
      const auto* size = static_cast<const FrameMsgRemeasured*>(param);
      FrameRect margins{0, 0, size->clientWidth, size->clientHeight};
      if (const FrameId view = FrameGetChild(hdr->frameId, kChildView))
        FrameSetMargins(view, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &margins,
                        nullptr);
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
