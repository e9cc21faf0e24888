// LEAST FORM, replaced by the login screens' message dialog body: until then a
// message dialog keeps the engine's plain look (it names DlgMsgProc as its
// base and adds nothing).
#include "engine/dialog/dlgmsg.h"
#include "krz/ui/uimsgdlg.h"

uintptr_t UiMsgDlgBodyProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CLASS_INFO)
    *static_cast<FrameClassInfo*>(param)->baseProc = DlgMsgProc;
  return FrameDefProc(hdr, param, reply);
}
