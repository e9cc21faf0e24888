// The e-mail validation error dialog.
#include "krz/ui/account/actdlgvalidation.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltextml.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/ui/account/actdlglogin.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/dialog/dlgnetcancel.h"
#include "krz/ui/uierror.h"

namespace {

// Shows that the account's e-mail address could not be validated and offers to change it, have the
// mail sent again, continue or cancel. Change, continue and cancel are passed straight to the
// parent as notifications. Sending again is handled here: Resend disables the dialog, puts up a
// cancel dialog and makes the request, and OnPostedData takes the answer, which leads to a
// notification, an enabled dialog or an error box. Closing that box enables the dialog again, and
// its retry goes back to Resend.
constexpr uint32_t kAccountStyles = 0x20300;
constexpr uint32_t kLinkTextStyles = 768;
constexpr uint32_t kButtonStyles = 0x222300;
constexpr uint32_t kHoverColor = 0xFFF0F0F0, kLinkColor = 0xFFFFEAB8;
constexpr unsigned kAccountChars = 64;
constexpr uint32_t kResultOk = 0, kResultCancelled = 1;

// The order counts: OnCreate pairs these codes by index with its list of texts, and OnResized
// places them from top to bottom in this order.
constexpr int32_t kTexts[] = {ACT_DLG_VALIDATION_CHILD_CHANGE, ACT_DLG_VALIDATION_CHILD_RESEND,
                              ACT_DLG_VALIDATION_CHILD_CONTINUE};

class ValidationDialog : public UiCtlInstance {
 public:
  // The create parameter holds the address of the login's done record. It is read during creation
  // only and no pointer to it is kept, so the record need not outlive this call.
  void OnCreate(const uintptr_t* createParam) override {
    const FrameId id = m_frameId;
    const auto* done =
        createParam ? reinterpret_cast<const ActDlgLoginDone*>(*createParam) : nullptr;
    ASSERTMSG(done && done->result, "login result");
    ASSERTMSG(done->emailStatus == ACT_DLG_VALIDATION_REJECTED ||
                  done->emailStatus == ACT_DLG_VALIDATION_RETURNED,
              "status == NET_MAIL_VALIDATION_REJECTED || status == NET_MAIL_VALIDATION_RETURNED");
    // The server's name, cut at its field.
    wchar account[kAccountChars + 1];
    // Copies a fixed 64 characters without looking for a terminator; the extra element set to zero
    // ends the text even when the name fills its field.
    std::memcpy(account, done->result->accountName, kAccountChars * sizeof(wchar));
    account[kAccountChars] = 0;
    FrameCreate(id, kAccountStyles, ACT_DLG_VALIDATION_CHILD_ACCOUNT, CtlTextMlProc,
                uintptr_t(TextEncodeParams(ACT_DLG_VALIDATION_TEXT_ACCOUNT, TEXT_PARAM_LITERAL_1,
                                           account, 0)),
                nullptr);
    // The dialog's own frame is checked after creating a child, since it may be gone by then;
    // going on would add children to a dead frame.
    if (!FrameIsValid(id)) return;
    const uint32_t texts[] = {ACT_DLG_VALIDATION_TEXT_CHANGE, ACT_DLG_VALIDATION_TEXT_RESEND,
                              ACT_DLG_VALIDATION_TEXT_CONTINUE};
    for (size_t i = 0; i < std::size(kTexts); ++i) {
      const FrameId text = FrameCreate(id, kLinkTextStyles, kTexts[i], CtlTextMlProc,
                                       uintptr_t(TextEncode(texts[i])), nullptr);
      if (!FrameIsValid(id)) return;
      // A text that could not be created is passed over and the rest are still made. The layout
      // and measuring code looks up each child before using it for the same reason.
      if (!FrameIsValid(text)) continue;
      CtlTextMlSetHoverColor(text, &kHoverColor);
      CtlTextMlSetLinkColor(text, &kLinkColor);
    }
    FrameCreate(id, kButtonStyles, ACT_DLG_VALIDATION_CHILD_CANCEL, UiCtlBtnProc,
                uintptr_t(TextEncode(ACT_DLG_VALIDATION_TEXT_CANCEL)), nullptr);
  }

  // Covers a dialog that goes away while a re-send is still waiting for its answer.
  void OnDestroy() override { FrameUnregisterMessage(m_frameId, FRAME_MSG_POSTED_DATA); }

  void OnChildNotify(const FrameNotifyRecord* rec) override {
    const FrameId id = m_frameId;
    switch (rec->childCode) {
      // The link of each text (a multi-line text reports a clicked link as 7).
      case ACT_DLG_VALIDATION_CHILD_CHANGE:
        if (rec->code == CTL_TEXTML_NOTIFY_CLICKED)
          FrameNotifyParent(id, ACT_DLG_VALIDATION_NOTIFY_CHANGE, 0, 0);
        break;
      case ACT_DLG_VALIDATION_CHILD_RESEND:
        if (rec->code == CTL_TEXTML_NOTIFY_CLICKED) Resend();
        break;
      case ACT_DLG_VALIDATION_CHILD_CONTINUE:
        if (rec->code == CTL_TEXTML_NOTIFY_CLICKED)
          FrameNotifyParent(id, ACT_DLG_VALIDATION_NOTIFY_CONTINUE, 0, 0);
        break;
      case ACT_DLG_VALIDATION_CHILD_CANCEL:
        if (rec->code == CTL_BTN_NOTIFY_CLICKED)
          FrameNotifyParent(id, ACT_DLG_VALIDATION_NOTIFY_CANCEL, 0, 0);
        break;
      case ACT_DLG_VALIDATION_CHILD_ERROR:
        if (rec->code != UI_ERROR_NOTIFY_RETRY && rec->code != UI_ERROR_NOTIFY_CLOSED) break;
        // The box is removed before anything else, so a retry starts without an old error on top.
        // The dialog has been disabled since Resend: a retry keeps it so, while a plain close
        // enables it.
        if (const FrameId error = FrameGetChild(id, ACT_DLG_VALIDATION_CHILD_ERROR))
          FrameDestroy(error);
        if (rec->code == UI_ERROR_NOTIFY_RETRY)
          Resend();
        else
          FrameEnable(id, 1);
        break;
      case ACT_DLG_VALIDATION_CHILD_NET_CANCEL:
        // The re-send is request kind 3: cancelling that is what ends the wait.
        if (rec->code == DLG_MSG_NOTIFY_BTN2) {
          // Disabling the cancel dialog keeps the request from being cancelled twice. It stays up
          // until the answer arrives in OnPostedData, which destroys it.
          if (const FrameId cancel = FrameGetChild(id, ACT_DLG_VALIDATION_CHILD_NET_CANCEL))
            FrameEnable(cancel, 0);
          GcApiCancelRequests(ACT_DLG_VALIDATION_REQUEST_KIND);
        }
        break;
      default:
        break;
    }
  }

  // Ends the wait for a re-send. Records with another code are passed over, and one too short is
  // logged and dropped before any state changes, so the dialog keeps waiting for a proper answer.
  void OnPostedData(const FrameMsgPostedData* msg) override {
    if (msg->words[0] != GC_RESULT_CODE_VALIDATION) return;
    GcResultCode rec{};
    if (msg->words[2] < sizeof(rec) || !msg->data) {
      LogMsgA(2, "Validation: a re-send result of %u bytes ignored", msg->words[2]);
      return;
    }
    std::memcpy(&rec, msg->data, sizeof(rec));
    const FrameId id = m_frameId;
    // One answer ends one request, so the registration is dropped here; Resend makes a new one
    // each time.
    FrameUnregisterMessage(id, FRAME_MSG_POSTED_DATA);
    if (const FrameId cancel = FrameGetChild(id, ACT_DLG_VALIDATION_CHILD_NET_CANCEL))
      FrameDestroy(cancel);
    if (!FrameIsValid(id)) return;
    switch (rec.result) {
      case kResultOk:
        // The dialog is still disabled at this point and is not enabled here; what happens next is
        // up to the parent.
        FrameNotifyParent(id, ACT_DLG_VALIDATION_NOTIFY_SENT, 0, 0);
        break;
      case kResultCancelled:
        FrameEnable(id, 1);
        break;
      default:
        if (const FrameId old = FrameGetChild(id, ACT_DLG_VALIDATION_CHILD_ERROR))
          FrameDestroy(old);
        // The dialog stays disabled under the error box; OnChildNotify decides what follows when
        // the box is closed or asks for a retry.
        UiErrorBoxCreate(id, ACT_DLG_VALIDATION_CHILD_ERROR, GC_RESULT_CODE_VALIDATION, &rec);
        break;
    }
  }

  // Each placed text takes its height off the top of r, and a font height is taken off before each
  // of the three link texts as a gap. The button is placed from a second, untouched rectangle, so
  // it sits at the bottom right however much the texts use.
  void OnResized(const FrameMsgRemeasured* msg) override {
    const FrameId id = m_frameId;
    const float f = FrameGetFontHeight(id);
    FrameRect r{0, 0, msg->clientWidth, msg->clientHeight};
    if (const FrameId account = FrameGetChild(id, ACT_DLG_VALIDATION_CHILD_ACCOUNT))
      FrameSetMargins(account,
                      FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_ADVANCE_Y, &r,
                      nullptr);
    for (int32_t code : kTexts) {
      FrameMarginsShrink(f, FRAME_MARGINS_TOP, &r);
      if (const FrameId text = FrameGetChild(id, code))
        FrameSetMargins(text, FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_ADVANCE_Y,
                        &r, nullptr);
    }
    FrameRect bottom{0, 0, msg->clientWidth, msg->clientHeight};
    if (const FrameId button = FrameGetChild(id, ACT_DLG_VALIDATION_CHILD_CANCEL))
      FrameSetMargins(button, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT, &bottom, nullptr);
  }

  // Must agree with OnResized: the width is taken as given and the height adds up the children and
  // four gaps, three above the link texts and one above the button. With a font height of 16, four
  // texts of 20 and a button of 24, that is 16 + 20 + 3 * 36 + 24 = 168.
  void OnMeasure(const FrameMsgMeasure* msg) override {
    if (!msg->result) return;
    const FrameId id = m_frameId;
    const float f = FrameGetFontHeight(id);
    const Vec2 limits{msg->width, FRAME_SIZE_UNLIMITED};
    float h = f;
    if (const FrameId account = FrameGetChild(id, ACT_DLG_VALIDATION_CHILD_ACCOUNT))
      h += FrameCalcSize(account, limits).y;
    for (int32_t code : kTexts)
      if (const FrameId text = FrameGetChild(id, code)) h += FrameCalcSize(text, limits).y + f;
    if (const FrameId button = FrameGetChild(id, ACT_DLG_VALIDATION_CHILD_CANCEL))
      h += FrameCalcNaturalSize(button).y;
    *msg->result = {msg->width, h};
  }

 private:
  // Starts one re-send; the cancel dialog's presence marks a request under way. The order matters:
  // input is blocked first, and the dialog registers for posted data before the request is made,
  // so that an answer cannot arrive unheard.
  void Resend() {
    const FrameId id = m_frameId;
    if (FrameGetChild(id, ACT_DLG_VALIDATION_CHILD_NET_CANCEL)) return;  // one at a time
    FrameEnable(id, 0);
    FrameCreate(id, 0, ACT_DLG_VALIDATION_CHILD_NET_CANCEL, DlgNetCancelProc, 0, nullptr);
    if (!FrameIsValid(id)) return;
    FrameRegisterMessage(id, FRAME_MSG_POSTED_DATA);
    GcApiRequestValidation();
  }
};

}  // namespace

uintptr_t ActDlgValidationErrorProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<ValidationDialog>(hdr, param, reply);
}
