// The message dialog's body (see uimsgdlgbody.h).
#include "krz/ui/uimsgdlgbody.h"

#include "engine/dialog/dlgmsg.h"
#include "krz/ui/controls/uictlbtn.h"

// Answers the class info query with the base procedure and the skin query with two procedures,
// then passes every message, these two included, on to FrameDefProc.
uintptr_t UiMsgDlgBodyProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = DlgMsgProc;
      break;
    case DLG_MSG_MSG_GET_SKINS:
      *static_cast<DlgMsgSkins*>(reply) = {UiCtlBtnProc, UiCtlViewProc};
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
