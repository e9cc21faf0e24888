// LEAST FORM, replaced by the login screens' authentication dialog: a message
// dialog with one button (caption text 24) whose press tells the parent that
// the player cancelled (7).
#include "engine/controls/ctlbtn.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/text/text.h"
#include "krz/ui/account/actdlgauth.h"

uintptr_t ActDlgAuthProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO: {
      auto* info = static_cast<FrameClassInfo*>(param);
      *info->baseProc = DlgMsgProc;
      *info->styles |= DLG_MSG_STYLE_BTN_DEFAULT5;
      break;
    }
    case FRAME_MSG_CREATED:
      DlgMsgSetButtonText(hdr->frameId, DLG_MSG_MSG_SET_BTN5_TEXT, TextEncode(24));
      break;
    case FRAME_MSG_NOTIFY: {
      const auto* n = static_cast<const FrameNotifyRecord*>(param);
      if (n->childCode == DLG_MSG_CHILD_BTN_5 && n->code == CTL_BTN_NOTIFY_CLICKED) {
        DlgMsgNotify(hdr->frameId, ACT_DLG_AUTH_NOTIFY_CANCELLED, 0);
        return 0;
      }
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
