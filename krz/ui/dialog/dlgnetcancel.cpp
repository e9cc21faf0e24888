// The network-cancel dialog.
#include "krz/ui/dialog/dlgnetcancel.h"

#include "base/rtl/assert.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/uimsgdlg.h"

// Builds a waiting dialog on top of UiMsgDlgBodyProc: creation sets the texts and starts timer 0,
// whose message shows the frame and gives it the focus. Handled or not, a message goes on to
// FrameDefProc.
uintptr_t DlgNetCancelProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO: {
      // Or-ed in, not assigned, so style bits already set in the word survive.
      auto* info = static_cast<FrameClassInfo*>(param);
      *info->styles |= DLG_NET_CANCEL_STYLES;
      *info->baseProc = UiMsgDlgBodyProc;
      break;
    }
    case FRAME_MSG_CREATE: {
      const FrameId id = hdr->frameId;
      DlgMsgSetButtonText(id, DLG_MSG_MSG_SET_BTN2_TEXT, TextEncode(DLG_NET_CANCEL_TEXT_BUTTON));
      DlgMsgSetText(id, TextEncode(DLG_NET_CANCEL_TEXT_BODY));
      FrameSetTimer(id, 0, DLG_NET_CANCEL_DELAY);
      // No close box and no close key: closing it any other way than through
      // Cancel would leave the owner waiting.
      FrameAddClass(id, UiCtlDlgProc, 0);
      break;
    }
    // Timer 0 is the one started on create, so the assert catches a second timer added without its
    // own case.
    case FRAME_MSG_TIMER:
      ASSERTMSG(static_cast<const FrameMsgTimer*>(param)->code == 0,
                "((FrameMsgTimer const *)msg)->code == 0");
      FrameShow(hdr->frameId, 1);
      FrameSetFocus(hdr->frameId);
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
