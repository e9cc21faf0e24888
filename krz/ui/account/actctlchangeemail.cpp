// The change-of-e-mail dialog.
#include "krz/ui/account/actctlchangeemail.h"

#include <algorithm>
#include <cstring>

#include "base/crypt/crypt.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/text/text.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/dialog/dlgnetcancel.h"
#include "krz/ui/uierror.h"
#include "net/gamelib/gmemail.h"
#include "net/gamelib/gmresult.h"

namespace {

constexpr const wchar* kForm = u"ActCtlChangeEmail";
constexpr uint32_t kTitleStyles = 0x40000;
constexpr uint32_t kPasswordStyles = 0x1000000;
constexpr uint32_t kSubmitStyles = 0x224002, kCancelStyles = 0x222000;
constexpr uint32_t kLabelColor = 0xFFFFEAB8;
constexpr uint32_t kTextEmail1 = 312, kTextEmail2 = 313, kTextPass = 172, kTextSubmit = 33,
                   kTextCancel = 24;
constexpr unsigned kAccountChars = 64;
constexpr uint32_t kResultOk = 0, kResultCancelled = 1;

// The layout used when no form file brought one (y from the top).
constexpr FrameFormControl kFormControls[] = {
    {ACT_CTL_CHANGE_EMAIL_CHILD_TITLE, 10, 10, 380, 40, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
    {ACT_CTL_CHANGE_EMAIL_CHILD_TXT_EMAIL1, 10, 60, 140, 20, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
    {ACT_CTL_CHANGE_EMAIL_CHILD_EMAIL1, 160, 60, 230, 22, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
    {ACT_CTL_CHANGE_EMAIL_CHILD_TXT_EMAIL2, 10, 90, 140, 20, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
    {ACT_CTL_CHANGE_EMAIL_CHILD_EMAIL2, 160, 90, 230, 22, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
    {ACT_CTL_CHANGE_EMAIL_CHILD_TXT_PASS, 10, 120, 140, 20, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
    {ACT_CTL_CHANGE_EMAIL_CHILD_PASS, 160, 120, 230, 22, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
    {ACT_CTL_CHANGE_EMAIL_CHILD_SUBMIT, 170, 160, 105, 24, FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM, 0,
     0},
    {ACT_CTL_CHANGE_EMAIL_CHILD_CANCEL, 285, 160, 105, 24, FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM, 0,
     0},
};
constexpr int32_t kFormWidth = 400, kFormHeight = 194;

class ChangeEmailDialog : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t*) override {
    const FrameId id = m_frameId;
    wchar account[kAccountChars + 1] = {};
    GcApiGetAccountName(account, kAccountChars);
    account[kAccountChars] = 0;
    FrameCreate(id, kTitleStyles, ACT_CTL_CHANGE_EMAIL_CHILD_TITLE, CtlTextProc,
                uintptr_t(TextEncodeParams(ACT_CTL_CHANGE_EMAIL_TEXT_TITLE, TEXT_PARAM_LITERAL_1,
                                           account, 0)),
                u"TxtTitle");
    if (!FrameIsValid(id)) return;
    const struct {
      int32_t code;
      uint32_t styles;
      unsigned chars;
      const wchar* name;
    } edits[] = {
        {ACT_CTL_CHANGE_EMAIL_CHILD_EMAIL1, 0, ACT_CTL_CHANGE_EMAIL_ADDRESS_CHARS, u"EditEmail1"},
        {ACT_CTL_CHANGE_EMAIL_CHILD_EMAIL2, 0, ACT_CTL_CHANGE_EMAIL_ADDRESS_CHARS, u"EditEmail2"},
        {ACT_CTL_CHANGE_EMAIL_CHILD_PASS, kPasswordStyles, ACT_CTL_CHANGE_EMAIL_PASSWORD_CHARS,
         u"EditPass"},
    };
    for (const auto& e : edits) {
      const FrameId edit = FrameCreate(id, e.styles, e.code, UiCtlEditProc, 0, e.name);
      if (!FrameIsValid(id)) return;
      if (FrameIsValid(edit)) CtlEditSetMaxChars(edit, e.chars);
    }
    const struct {
      int32_t code;
      uint32_t text;
      const wchar* name;
    } labels[] = {
        {ACT_CTL_CHANGE_EMAIL_CHILD_TXT_EMAIL1, kTextEmail1, u"TxtEmail1"},
        {ACT_CTL_CHANGE_EMAIL_CHILD_TXT_EMAIL2, kTextEmail2, u"TxtEmail2"},
        {ACT_CTL_CHANGE_EMAIL_CHILD_TXT_PASS, kTextPass, u"TxtPass"},
    };
    for (const auto& l : labels) {
      const FrameId label =
          FrameCreate(id, 0, l.code, CtlTextProc, uintptr_t(TextEncode(l.text)), l.name);
      if (!FrameIsValid(id)) return;
      if (FrameIsValid(label)) CtlTextSetColor(label, &kLabelColor);
    }
    FrameCreate(id, kSubmitStyles, ACT_CTL_CHANGE_EMAIL_CHILD_SUBMIT, UiCtlBtnProc,
                uintptr_t(TextEncode(kTextSubmit)), u"BtnSubmit");
    if (!FrameIsValid(id)) return;
    FrameCreate(id, kCancelStyles, ACT_CTL_CHANGE_EMAIL_CHILD_CANCEL, UiCtlBtnProc,
                uintptr_t(TextEncode(kTextCancel)), u"BtnCancel");
    if (!FrameIsValid(id)) return;
    UpdateSubmit();
    FrameRegisterForm(id, kForm, kFormWidth, kFormHeight, uint32_t(std::size(kFormControls)),
                      kFormControls);
    FrameSetForm(id, kForm);
  }

  void OnDestroy() override { FrameUnregisterMessage(m_frameId, FRAME_MSG_POSTED_DATA); }

  void OnChildNotify(const FrameNotifyRecord* rec) override {
    const FrameId id = m_frameId;
    switch (rec->childCode) {
      case ACT_CTL_CHANGE_EMAIL_CHILD_EMAIL1:
      case ACT_CTL_CHANGE_EMAIL_CHILD_EMAIL2:
      case ACT_CTL_CHANGE_EMAIL_CHILD_PASS:
        if (rec->code == CTL_EDIT_NOTIFY_CHANGED) UpdateSubmit();
        break;
      case ACT_CTL_CHANGE_EMAIL_CHILD_SUBMIT:
        if (rec->code == CTL_BTN_NOTIFY_CLICKED) Submit();
        break;
      case ACT_CTL_CHANGE_EMAIL_CHILD_CANCEL:
        if (rec->code == CTL_BTN_NOTIFY_CLICKED)
          FrameNotifyParent(id, ACT_CTL_CHANGE_EMAIL_NOTIFY_CANCELLED, 0, 0);
        break;
      case ACT_CTL_CHANGE_EMAIL_CHILD_NET_CANCEL:
        if (rec->code == DLG_MSG_NOTIFY_BTN2) {
          if (const FrameId cancel = Child(ACT_CTL_CHANGE_EMAIL_CHILD_NET_CANCEL))
            FrameEnable(cancel, 0);
          GcApiCancelRequests(ACT_CTL_CHANGE_EMAIL_REQUEST_KIND);
        }
        break;
      case ACT_CTL_CHANGE_EMAIL_CHILD_ERROR:
        if (rec->code == UI_ERROR_NOTIFY_RETRY) {
          if (const FrameId error = Child(ACT_CTL_CHANGE_EMAIL_CHILD_ERROR)) FrameDestroy(error);
          Submit();
        } else if (rec->code == UI_ERROR_NOTIFY_CLOSED) {
          if (const FrameId pass = Child(ACT_CTL_CHANGE_EMAIL_CHILD_PASS)) CtlEditSetText(pass, u"");
          if (const FrameId error = Child(ACT_CTL_CHANGE_EMAIL_CHILD_ERROR)) FrameDestroy(error);
          FrameEnable(id, 1);
          if (const FrameId pass = Child(ACT_CTL_CHANGE_EMAIL_CHILD_PASS)) FrameSetFocus(pass);
          UpdateSubmit();
        }
        break;
      default:
        break;
    }
  }

  void OnPostedData(const FrameMsgPostedData* msg) override {
    if (msg->words[0] != GC_RESULT_CODE_CHANGE_EMAIL) return;
    GcResultChangeEmail rec;
    std::memset(&rec, 0, sizeof(rec));
    if (msg->words[2] < sizeof(rec.result) || !msg->data) {
      LogMsgA(2, "ChangeEmail: a result of %u bytes ignored", msg->words[2]);
      return;
    }
    std::memcpy(&rec, msg->data, std::min<size_t>(msg->words[2], sizeof(rec)));
    const FrameId id = m_frameId;
    if (const FrameId cancel = Child(ACT_CTL_CHANGE_EMAIL_CHILD_NET_CANCEL)) FrameDestroy(cancel);
    FrameUnregisterMessage(id, FRAME_MSG_POSTED_DATA);
    if (!FrameIsValid(id)) return;
    switch (rec.result) {
      case kResultOk:
        FrameNotifyParent(id, ACT_CTL_CHANGE_EMAIL_NOTIFY_CHANGED, uintptr_t(&rec), 0);
        break;
      case kResultCancelled:
        FrameEnable(id, 1);
        break;
      default:
        if (const FrameId old = Child(ACT_CTL_CHANGE_EMAIL_CHILD_ERROR)) FrameDestroy(old);
        UiErrorBoxCreate(id, ACT_CTL_CHANGE_EMAIL_CHILD_ERROR, UI_ERROR_KIND_EMAIL, &rec);
        break;
    }
  }

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

  void UpdateSubmit() {
    const FrameId submit = Child(ACT_CTL_CHANGE_EMAIL_CHILD_SUBMIT);
    if (!submit) return;
    bool filled = true;
    for (int32_t code : {ACT_CTL_CHANGE_EMAIL_CHILD_EMAIL1, ACT_CTL_CHANGE_EMAIL_CHILD_EMAIL2,
                         ACT_CTL_CHANGE_EMAIL_CHILD_PASS}) {
      const FrameId edit = Child(code);
      if (!edit || !CtlEditGetTextLength(edit)) filled = false;
    }
    FrameEnable(submit, filled ? 1 : 0);
  }

  void ShowError(const wchar* coded) {
    if (const FrameId old = Child(ACT_CTL_CHANGE_EMAIL_CHILD_ERROR)) FrameDestroy(old);
    UiErrorDlgCreate(m_frameId, ACT_CTL_CHANGE_EMAIL_CHILD_ERROR, coded, false, false);
  }

  void Submit() {
    const FrameId id = m_frameId;
    if (Child(ACT_CTL_CHANGE_EMAIL_CHILD_NET_CANCEL)) return;  // one request at a time
    const FrameId edit1 = Child(ACT_CTL_CHANGE_EMAIL_CHILD_EMAIL1);
    const FrameId edit2 = Child(ACT_CTL_CHANGE_EMAIL_CHILD_EMAIL2);
    const FrameId pass = Child(ACT_CTL_CHANGE_EMAIL_CHILD_PASS);
    if (!edit1 || !edit2 || !pass) return;
    // 1. The address, checked locally; the tested copy marks what is refused.
    wchar address[ACT_CTL_CHANGE_EMAIL_ADDRESS_CHARS] = {};
    CtlEditGetText(edit1, address, ACT_CTL_CHANGE_EMAIL_ADDRESS_CHARS);
    wchar tested[ACT_CTL_CHANGE_EMAIL_ADDRESS_CHARS] = {};
    if (GmEmailValidate(tested, address, ACT_CTL_CHANGE_EMAIL_ADDRESS_CHARS, 0) != GM_RESULT_OK) {
      ShowError(TextEncodeParams(ACT_CTL_CHANGE_EMAIL_TEXT_BAD_ADDRESS, TEXT_PARAM_LITERAL_1, tested,
                                 0));
      return;
    }
    // 2. The address the account has now.
    wchar account[kAccountChars + 1] = {};
    GcApiGetAccountName(account, kAccountChars);
    account[kAccountChars] = 0;
    if (!StrCmp(address, account)) {
      ShowError(TextEncode(ACT_CTL_CHANGE_EMAIL_TEXT_SAME_ADDRESS));
      return;
    }
    // 3. Both fields alike.
    wchar again[ACT_CTL_CHANGE_EMAIL_ADDRESS_CHARS] = {};
    CtlEditGetText(edit2, again, ACT_CTL_CHANGE_EMAIL_ADDRESS_CHARS);
    if (StrCmp(address, again)) {
      ShowError(TextEncode(ACT_CTL_CHANGE_EMAIL_TEXT_MISMATCH));
      return;
    }
    // 4. The request; the password is wiped once the request holds its copy.
    wchar password[ACT_CTL_CHANGE_EMAIL_PASSWORD_CHARS] = {};
    CtlEditGetText(pass, password, ACT_CTL_CHANGE_EMAIL_PASSWORD_CHARS);
    FrameEnable(id, 0);
    FrameCreate(id, 0, ACT_CTL_CHANGE_EMAIL_CHILD_NET_CANCEL, DlgNetCancelProc, 0, nullptr);
    if (!FrameIsValid(id)) {
      CryptWipe(password, sizeof(password));
      return;
    }
    FrameRegisterMessage(id, FRAME_MSG_POSTED_DATA);
    GcApiChangeEmail(address, password);
    CryptWipe(password, sizeof(password));
  }
};

}  // namespace

uintptr_t ActCtlChangeEmailProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<ChangeEmailDialog>(hdr, param, reply);
}
