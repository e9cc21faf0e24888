// The portal second-factor dialog (see actdlgportalcode.h).
#include "krz/ui/account/actdlgportalcode.h"

#include <cstring>

#include "base/crypt/crypt.h"
#include "base/rtl/log.h"
#include "base/services/url.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/uiapi.h"

namespace {

// Asks for the portal's second-factor code and passes it to the connection, then waits for the
// login result. OnCreate builds the children and registers for posted data; child notifications
// reach OnNotify, where the send button leads to Send. Sending does not end the dialog: the posted
// login result does, through OnPosted, and the cancel button ends it directly. Both ways send the
// parent the same notification without a value, so the parent cannot tell them apart by it. The
// dialog does not destroy itself.
constexpr uint32_t kTextPromptKind4 = 99707, kTextPrompt = 88922, kTextLink = 100278,
                   kTextLabel = 100276, kTextRemember = 100277, kTextSend = 173, kTextCancel = 24;
constexpr uint32_t kTextMlStyle = 256;
constexpr uint32_t kEditStyle = 0xC00100;
constexpr uint32_t kCheckStyle = 0x8000;
constexpr uint32_t kSendStyle = 0x24100, kCancelStyle = 0x22100;
constexpr uint32_t kPortalUrl = 10;
constexpr unsigned kUrlChars = 256;
constexpr uint32_t kPortalLink = 1;
constexpr float kEditWidth = 100, kButtonWidth = 100;
// Login results that end the dialog without disabling the cancel button first.
constexpr uint32_t kQuietResults[] = {42, 49, 241, 244};

class PortalCodeDialog : public CtlInstance {
 public:
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    const FrameId id = hdr->frameId;
    // Kind 4 alone has its own prompt; any other value, 0 included, gets the general one.
    const uint32_t prompt =
        createParam == ACT_DLG_PORTAL_CODE_PROMPT_KIND_4 ? kTextPromptKind4 : kTextPrompt;
    FrameCreate(id, kTextMlStyle, ACT_DLG_PORTAL_CODE_CHILD_PROMPT, CtlTextMlProc,
                uintptr_t(TextEncode(prompt)), nullptr);
    // The portal's web address as the link text's literal.
    char narrow[kUrlChars] = {};
    UrlGet(kPortalUrl, kUrlChars, narrow);
    wchar url[kUrlChars] = {};
    // The cast to unsigned char keeps a byte above 127 from being sign-extended: 0xE9 becomes
    // 0x00E9, not 0xFFE9. The loop copies at most 255 characters, so the last element stays zero
    // and ends the text.
    for (unsigned i = 0; i + 1 < kUrlChars && narrow[i]; ++i)
      url[i] = wchar(static_cast<unsigned char>(narrow[i]));
    FrameCreate(id, kTextMlStyle, ACT_DLG_PORTAL_CODE_CHILD_LINK, CtlTextMlProc,
                uintptr_t(TextEncodeParams(kTextLink, TEXT_PARAM_LITERAL_1, url, 0)), nullptr);
    FrameCreate(id, 0, ACT_DLG_PORTAL_CODE_CHILD_LABEL, CtlTextProc,
                uintptr_t(TextEncode(kTextLabel)), nullptr);
    const FrameId edit =
        FrameCreate(id, kEditStyle, ACT_DLG_PORTAL_CODE_CHILD_EDIT, UiCtlEditProc, 0, nullptr);
    CtlEditSetMaxChars(edit, ACT_DLG_PORTAL_CODE_EDIT_CHARS);
    const FrameId remember = FrameCreate(id, kCheckStyle, ACT_DLG_PORTAL_CODE_CHILD_REMEMBER,
                                         UiCtlBtnProc, uintptr_t(TextEncode(kTextRemember)), nullptr);
    CtlBtnSetChecked(remember, true);
    FrameCreate(id, kSendStyle, ACT_DLG_PORTAL_CODE_CHILD_SEND, UiCtlBtnProc,
                uintptr_t(TextEncode(kTextSend)), nullptr);
    FrameCreate(id, kCancelStyle, ACT_DLG_PORTAL_CODE_CHILD_CANCEL, UiCtlBtnProc,
                uintptr_t(TextEncode(kTextCancel)), nullptr);
    // Centred on the parent.
    FrameSetPlacement(id, {0, 0, 0, 0, 0});
    FrameSetSize(id, {ACT_DLG_PORTAL_CODE_WIDTH, ACT_DLG_PORTAL_CODE_HEIGHT});
    // Without this registration OnPosted would not see the login result and the dialog would wait
    // on; OnDestroy undoes it.
    FrameRegisterMessage(id, FRAME_MSG_POSTED_DATA);
    FrameSetFocus(edit);
  }

  // Stacks the children in one column, with a font height of space after the prompt and after the
  // link. The two buttons share a row placed at the far end. The first End closes that row and the
  // second the column, so both are needed.
  void OnLayout(Ui::CLayout& layout) override {
    const float font = FrameGetFontHeight(m_frameId);
    using L = Ui::CLayout;
    layout.BeginColumn(L::PLACE_FILL, L::PLACE_FILL, true);
    layout.AddFrame(ACT_DLG_PORTAL_CODE_CHILD_PROMPT, L::PLACE_FILL, L::PLACE_NEAR, true);
    layout.AddSpace(font, L::PLACE_NEAR, L::PLACE_NEAR);
    layout.AddFrame(ACT_DLG_PORTAL_CODE_CHILD_LINK, L::PLACE_FILL, L::PLACE_NEAR, true);
    layout.AddSpace(font, L::PLACE_NEAR, L::PLACE_NEAR);
    layout.AddFrame(ACT_DLG_PORTAL_CODE_CHILD_LABEL, L::PLACE_NEAR, L::PLACE_NEAR, true);
    layout.AddFrame(ACT_DLG_PORTAL_CODE_CHILD_EDIT, L::PLACE_NEAR, L::PLACE_NEAR, true)
        ->SetDims({kEditWidth, 0}, 2);
    layout.AddFrame(ACT_DLG_PORTAL_CODE_CHILD_REMEMBER, L::PLACE_NEAR, L::PLACE_NEAR, true);
    layout.BeginRow(L::PLACE_FAR, L::PLACE_FAR, true);
    layout.AddFrame(ACT_DLG_PORTAL_CODE_CHILD_SEND, L::PLACE_NEAR, L::PLACE_FILL, true)
        ->SetDims({kButtonWidth, 0}, 2);
    layout.AddFrame(ACT_DLG_PORTAL_CODE_CHILD_CANCEL, L::PLACE_NEAR, L::PLACE_FILL, true)
        ->SetDims({kButtonWidth, 0}, 2);
    layout.End();
    layout.End();
  }

  // Only the measure message is answered here, with a fixed size and true. Notifications and
  // posted data are acted on but reported as not consumed.
  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    switch (hdr->msgId) {
      case FRAME_MSG_MEASURE: {
        const auto* msg = static_cast<const FrameMsgMeasure*>(param);
        // The sender may leave out the place for the size, so the pointer is tested first.
        if (msg->result) *msg->result = {ACT_DLG_PORTAL_CODE_WIDTH, ACT_DLG_PORTAL_CODE_HEIGHT};
        *result = 0;
        return true;
      }
      case FRAME_MSG_NOTIFY:
        OnNotify(static_cast<const FrameNotifyRecord*>(param));
        return false;
      case FRAME_MSG_POSTED_DATA:
        OnPosted(static_cast<const FrameMsgPostedData*>(param));
        return false;
      default:
        return false;
    }
  }

  void OnDestroy(const FrameMsgHeader* hdr) { FrameUnregisterMessage(hdr->frameId, FRAME_MSG_POSTED_DATA); }

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

  // Takes the code from the edit to the connection. The send button is disabled first and nothing
  // in this class enables it again, so one dialog sends one code. The buffer holds 16 characters
  // and a terminator, more than the 8 the edit accepts. A missing check button counts as not
  // ticked.
  void Send() {
    if (const FrameId send = Child(ACT_DLG_PORTAL_CODE_CHILD_SEND)) FrameEnable(send, 0);
    wchar code[ACT_DLG_PORTAL_CODE_READ_CHARS + 1] = {};
    if (const FrameId edit = Child(ACT_DLG_PORTAL_CODE_CHILD_EDIT))
      CtlEditGetText(edit, code, ACT_DLG_PORTAL_CODE_READ_CHARS + 1);
    const FrameId remember = Child(ACT_DLG_PORTAL_CODE_CHILD_REMEMBER);
    const uint32_t flag = remember && CtlBtnGetChecked(remember) ? 1 : 0;
    GcApiPortalSecondaryAuth(flag, code);
    // The wipe comes after the call, which still reads the code, and covers the whole buffer
    // rather than just the typed length.
    CryptWipe(code, sizeof(code));
  }

  void OnNotify(const FrameNotifyRecord* n) {
    switch (n->childCode) {
      case ACT_DLG_PORTAL_CODE_CHILD_LINK:
        if (n->code == CTL_TEXTML_NOTIFY_CLICKED && n->value1 == kPortalLink) UiLaunchUrl(kPortalUrl);
        break;
      case ACT_DLG_PORTAL_CODE_CHILD_SEND:
        if (n->code == CTL_BTN_NOTIFY_CLICKED) Send();
        break;
      case ACT_DLG_PORTAL_CODE_CHILD_CANCEL:
        if (n->code == CTL_BTN_NOTIFY_CLICKED) {
          // The button is disabled before the parent is told, and the notification comes last: the
          // parent may destroy this dialog in response, so nothing may use it afterwards.
          if (const FrameId cancel = Child(ACT_DLG_PORTAL_CODE_CHILD_CANCEL)) FrameEnable(cancel, 0);
          FrameNotifyParent(m_frameId, ACT_DLG_PORTAL_CODE_NOTIFY_DONE, 0, 0);
        }
        break;
      default:
        break;
    }
  }

  // Reacts to the portal login result alone. Only the leading 4 bytes are needed, so a record
  // shorter than the full structure still counts; one of 2 bytes is logged and leaves the dialog
  // waiting.
  void OnPosted(const FrameMsgPostedData* posted) {
    if (posted->words[0] != GC_RESULT_CODE_PORTAL) return;
    if (posted->words[2] < sizeof(uint32_t) || !posted->data) {
      LogMsg(2, u"Portal code: a login result of %u bytes is too short; ignored.", posted->words[2]);
      return;
    }
    uint32_t code;
    // Copied rather than read through a cast pointer, since the posted bytes carry no promise of
    // alignment.
    std::memcpy(&code, posted->data, sizeof(code));
    bool quiet = false;
    // Code 42 is in the list, so cancel stays enabled; code 7, or 0 for success, is not, so cancel
    // is disabled. The parent is told in both cases.
    for (const uint32_t q : kQuietResults) quiet = quiet || code == q;
    if (!quiet)
      if (const FrameId cancel = Child(ACT_DLG_PORTAL_CODE_CHILD_CANCEL)) FrameEnable(cancel, 0);
    FrameNotifyParent(m_frameId, ACT_DLG_PORTAL_CODE_NOTIFY_DONE, 0, 0);
  }
};

}  // namespace

uintptr_t ActDlgPortalCodeProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<PortalCodeDialog>(hdr, param, reply);
}
