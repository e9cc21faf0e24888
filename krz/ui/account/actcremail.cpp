// The e-mail and password page.
#include "krz/ui/account/actcremail.h"

#include <cstring>
#include <iterator>

#include "base/crypt/crypt.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/text/text.h"
#include "krz/net/cli/gcapi.h"
#include "krz/ui/account/actbanner.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/controls/uictlpanel.h"
#include "net/gamelib/gmemail.h"

namespace {

// Lets the user enter an address and a password, each twice, and shows beside every field whether
// its rule holds. OnCreate builds the controls from the tables below; after that every change in
// an edit box leads through OnChildNotify to Evaluate, which sets the four marks and tells the
// parent whether the whole page is valid. The parent fetches the entered values with
// ACT_CR_EMAIL_MSG_GET_RECORD. All pages share one image list that belongs to the class, so it
// exists before the first page is created.
constexpr const wchar* kForm = u"ActCrEmail";
constexpr uint32_t kPasswordStyles = 0x1000000;  // masked
constexpr uint32_t kRuleTextStyles = 0x2000;
constexpr int32_t kSmallTextStyle = 8;
constexpr uint32_t kBorderPanelFlags = 16;
// Used for the displayed text only; the rule itself asks GcApiPasswordIsLongEnough, so a change of
// the minimum there has to be repeated here.
constexpr uint32_t kPasswordLengthShown = 7;  // the number in text 297

struct TextChild {
  int32_t code;
  uint32_t text;
  const wchar* name;
  // Gives the text kSmallTextStyle once it is created.
  bool small;
};
constexpr TextChild kTexts[] = {
    {ACT_CR_EMAIL_CHILD_EXPLAIN, 31429, u"EmailExplain", false},
    {ACT_CR_EMAIL_CHILD_POLICY, 54, u"EmailPolicyText", true},
    {ACT_CR_EMAIL_CHILD_AGE, 79267, u"EmailAgeText", true},
    {ACT_CR_EMAIL_CHILD_EMAIL_TEXT, 55, u"EmailText", false},
    {ACT_CR_EMAIL_CHILD_EMAIL_VERIFY_TEXT, 56, u"EmailVerifyText", false},
    {ACT_CR_EMAIL_CHILD_PASSWORD_TEXT, 172, u"PasswordText", false},
    {ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY_TEXT, 57, u"PasswordVerifyText", false},
};

// Per rule: its edit box, image, text and their names.
struct Rule {
  int32_t edit;
  uint32_t editStyles;
  // Given to the edit box as its limit; Evaluate sizes its buffers by the same constants,
  // terminator included.
  unsigned chars;
  const wchar* editName;
  const wchar* imageName;
  uint32_t text;
  const wchar* textName;
};
// The index is the rule number everywhere: entry r owns holds[r] and the children RULE_IMAGE + r
// and RULE_TEXT + r. The order must therefore match ActCrEmailEvaluate.
constexpr Rule kRules[ACT_CR_EMAIL_RULES] = {
    {ACT_CR_EMAIL_CHILD_EMAIL, 0, ACT_CR_EMAIL_ADDRESS_CHARS, u"EmailEdit", u"ErrorEmailImg", 52,
     u"ErrorEmail"},
    {ACT_CR_EMAIL_CHILD_EMAIL_VERIFY, 0, ACT_CR_EMAIL_ADDRESS_CHARS, u"EmailVerifyEdit",
     u"ErrorEmailVerifyImg", 129, u"ErrorEmailVerify"},
    {ACT_CR_EMAIL_CHILD_PASSWORD, kPasswordStyles, ACT_CR_EMAIL_PASSWORD_CHARS, u"PasswordEdit",
     u"ErrorPasswordImg", 297, u"ErrorPassword"},
    {ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, kPasswordStyles, ACT_CR_EMAIL_PASSWORD_CHARS,
     u"PasswordVerifyEdit", u"ErrorPasswordVerifyImg", 53, u"ErrorPasswordVerify"},
};

// The layout used when no form file brought one (y from the top).
constexpr uint32_t kTL = FRAME_FORM_LEFT | FRAME_FORM_TOP;
// The four entries repeat every 56 units: for rule r the label is at 164 + 56r, the edit box at
// 160 + 56r, the mark at 156 + 56r and the rule's text at 188 + 56r. The password, r = 2, thus has
// its box at 160 + 112 = 272.
constexpr FrameFormControl kFormControls[] = {
    {ACT_CR_EMAIL_CHILD_BORDER, 0, 0, 600, 460, kTL | FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM, 0, 0},
    {ACT_CR_EMAIL_CHILD_EXPLAIN, 24, 24, 552, 40, kTL, 0, 0},
    {ACT_CR_EMAIL_CHILD_POLICY, 24, 68, 552, 36, kTL, 0, 0},
    {ACT_CR_EMAIL_CHILD_AGE, 24, 108, 552, 36, kTL, 0, 0},
    {ACT_CR_EMAIL_CHILD_EMAIL_TEXT, 24, 164, 200, 20, kTL, 0, 0},
    {ACT_CR_EMAIL_CHILD_EMAIL, 230, 160, 300, 24, kTL, 0, 0},
    {ACT_CR_EMAIL_CHILD_RULE_IMAGE + 0, 540, 156, 32, 32, kTL, 0, 0},
    {ACT_CR_EMAIL_CHILD_RULE_TEXT + 0, 230, 188, 340, 18, kTL, 0, 0},
    {ACT_CR_EMAIL_CHILD_EMAIL_VERIFY_TEXT, 24, 220, 200, 20, kTL, 0, 0},
    {ACT_CR_EMAIL_CHILD_EMAIL_VERIFY, 230, 216, 300, 24, kTL, 0, 0},
    {ACT_CR_EMAIL_CHILD_RULE_IMAGE + 1, 540, 212, 32, 32, kTL, 0, 0},
    {ACT_CR_EMAIL_CHILD_RULE_TEXT + 1, 230, 244, 340, 18, kTL, 0, 0},
    {ACT_CR_EMAIL_CHILD_PASSWORD_TEXT, 24, 276, 200, 20, kTL, 0, 0},
    {ACT_CR_EMAIL_CHILD_PASSWORD, 230, 272, 300, 24, kTL, 0, 0},
    {ACT_CR_EMAIL_CHILD_RULE_IMAGE + 2, 540, 268, 32, 32, kTL, 0, 0},
    {ACT_CR_EMAIL_CHILD_RULE_TEXT + 2, 230, 300, 340, 18, kTL, 0, 0},
    {ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY_TEXT, 24, 332, 200, 20, kTL, 0, 0},
    {ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, 230, 328, 300, 24, kTL, 0, 0},
    {ACT_CR_EMAIL_CHILD_RULE_IMAGE + 3, 540, 324, 32, 32, kTL, 0, 0},
    {ACT_CR_EMAIL_CHILD_RULE_TEXT + 3, 230, 356, 340, 18, kTL, 0, 0},
};
// The same size as the border's entry above, which fills the form.
constexpr int32_t kFormWidth = 600, kFormHeight = 460;

// The shared image list of the class: made when the class registers, released
// when its last page is gone.
HFrameImageList sm_imageList = nullptr;

// The border: a panel that takes no mouse input, behind the page's controls.
uintptr_t BorderProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO: {
      auto* info = static_cast<FrameClassInfo*>(param);
      *info->baseProc = UiCtlPanelProc;
      *info->baseFlags = kBorderPanelFlags;
      return 0;
    }
    case FRAME_MSG_CREATE:
      // Sets no mouse flag and clears all of them; the create message still goes on to
      // FrameDefProc.
      FrameSetMouseFlags(hdr->frameId, 0, ~0u);
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

// One instance per page frame. It keeps no copy of the input: the edit boxes hold the values, and
// they are read anew whenever they are needed.
class EmailPage : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t*) override {
    // Creating a child can run code that destroys this page, so each creation is followed by a
    // check of the frame and a return if it is gone. The checks use this local copy because the
    // instance may no longer exist by then.
    const FrameId id = m_frameId;
    for (const TextChild& t : kTexts) {
      const FrameId text = FrameCreate(id, 0, t.code, CtlTextProc, uintptr_t(TextEncode(t.text)),
                                       t.name);
      if (!FrameIsValid(id)) return;
      if (t.small && FrameIsValid(text)) FrameSetTextStyle(text, kSmallTextStyle);
    }
    for (uint32_t r = 0; r < ACT_CR_EMAIL_RULES; ++r) {
      const Rule& rule = kRules[r];
      const FrameId edit = FrameCreate(id, rule.editStyles, rule.edit, UiCtlEditProc, 0,
                                       rule.editName);
      if (!FrameIsValid(id)) return;
      if (FrameIsValid(edit)) CtlEditSetMaxChars(edit, rule.chars);
      // Every mark starts as failed, since no rule has been evaluated yet.
      const CtlImageListImage image{sm_imageList, ACT_CR_EMAIL_IMAGE_FAILS};
      FrameCreate(id, 0, ACT_CR_EMAIL_CHILD_RULE_IMAGE + int32_t(r), CtlImageListProc,
                  uintptr_t(&image), rule.imageName);
      if (!FrameIsValid(id)) return;
      // Text 297 has a slot for a number, filled here with kPasswordLengthShown; the other rule
      // texts take no parameter.
      const wchar* coded = rule.text == 297
                               ? TextEncodeParams(rule.text, TEXT_PARAM_NUMBER_1,
                                                  kPasswordLengthShown, 0)
                               : TextEncode(rule.text);
      const FrameId text = FrameCreate(id, kRuleTextStyles, ACT_CR_EMAIL_CHILD_RULE_TEXT + int32_t(r),
                                       CtlTextProc, uintptr_t(coded), rule.textName);
      if (!FrameIsValid(id)) return;
      // A text control ignores the mouse; a rule's text takes the click that
      // leads to its field.
      if (FrameIsValid(text)) FrameSetMouseFlags(text, FRAME_MOUSE_FLAGS_DEFAULT, 0);
    }
    const FrameId border = FrameCreate(id, 0, ACT_CR_EMAIL_CHILD_BORDER, BorderProc, 0, u"Border");
    if (!FrameIsValid(id)) return;
    // Created last, but placed on layer -1 to lie behind the controls.
    if (FrameIsValid(border)) FrameSetLayer(border, -1);
    FrameAddClass(id, ActBannerArtProc, ACT_CR_EMAIL_BANNER);
    // The form is registered before it is set, with the table as its fallback layout, and by now
    // all the children it places have been created.
    FrameRegisterForm(id, kForm, kFormWidth, kFormHeight, uint32_t(std::size(kFormControls)),
                      kFormControls);
    FrameSetForm(id, kForm);
  }

  void OnChildNotify(const FrameNotifyRecord* rec) override {
    const int32_t code = rec->childCode;
    if (rec->code == CTL_EDIT_NOTIFY_CHANGED) {
      // Only the four rule fields count; a change reported by any other child is ignored.
      for (const Rule& rule : kRules) {
        if (rule.edit == code) {
          Evaluate();
          return;
        }
      }
      return;
    }
    if (rec->code == FRAME_NOTIFY_MOUSE_DOWN && code >= ACT_CR_EMAIL_CHILD_RULE_TEXT &&
        code < ACT_CR_EMAIL_CHILD_RULE_TEXT + int32_t(ACT_CR_EMAIL_RULES)) {
      // The range check above keeps the index within kRules. A click on RULE_TEXT + 2 gives entry
      // 2 and puts the focus in the password box.
      if (const FrameId edit = Child(kRules[code - ACT_CR_EMAIL_CHILD_RULE_TEXT].edit))
        FrameSetFocus(edit);
    }
  }

  // Static because the class messages concern no single page; only the record request looks up its
  // instance. Returns true when the message has been answered here, with a result of 0.
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    *result = 0;
    switch (hdr->msgId) {
      case FRAME_MSG_CLASS_INFO:
        *static_cast<FrameClassInfo*>(param)->baseProc = CtlDefDlgProc;
        return true;
      case FRAME_MSG_CLASS_REGISTER: {
        ASSERTMSG(!sm_imageList, "!sm_imageList");
        // Made once for the class; the assertions here and at unregistering hold only if the two
        // messages alternate.
        sm_imageList = UiArtCreateRuleMarks();
        return true;
      }
      case FRAME_MSG_CLASS_UNREGISTER:
        ASSERTMSG(sm_imageList, "sm_imageList");
        HandleClose(sm_imageList);
        // Cleared so that a later registration finds no list.
        sm_imageList = nullptr;
        return true;
      case ACT_CR_EMAIL_MSG_GET_RECORD: {
        auto* record = static_cast<ActCrEmailRecord*>(param);
        ASSERTMSG(record, "record");
        auto* self = UiCtlInstanceGet<EmailPage>(hdr);
        // Zeroes the whole record first, so nothing of its old contents remains behind the texts.
        // The rules are not checked here: the caller goes by the last valid or invalid
        // notification.
        std::memset(record, 0, sizeof(*record));
        self->Read(ACT_CR_EMAIL_CHILD_EMAIL, record->address, ACT_CR_EMAIL_ADDRESS_CHARS);
        self->Read(ACT_CR_EMAIL_CHILD_PASSWORD, record->password, ACT_CR_EMAIL_PASSWORD_CHARS);
        return true;
      }
      default:
        return false;
    }
  }

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

  void Read(int32_t code, wchar* out, unsigned chars) const {
    // Gives an empty string when the edit box is missing. chars must be at least 1, and the last
    // element is forced to zero so the text always ends inside the buffer.
    out[0] = 0;
    if (const FrameId edit = Child(code)) CtlEditGetText(edit, out, chars);
    out[chars - 1] = 0;
  }

  // Reads all four fields whichever one changed, because the repeats depend on their first
  // entries: a new password can break the rule of a repeat that was not touched.
  void Evaluate() {
    wchar address[ACT_CR_EMAIL_ADDRESS_CHARS], again[ACT_CR_EMAIL_ADDRESS_CHARS];
    wchar password[ACT_CR_EMAIL_PASSWORD_CHARS], passwordAgain[ACT_CR_EMAIL_PASSWORD_CHARS];
    Read(ACT_CR_EMAIL_CHILD_EMAIL, address, ACT_CR_EMAIL_ADDRESS_CHARS);
    Read(ACT_CR_EMAIL_CHILD_EMAIL_VERIFY, again, ACT_CR_EMAIL_ADDRESS_CHARS);
    Read(ACT_CR_EMAIL_CHILD_PASSWORD, password, ACT_CR_EMAIL_PASSWORD_CHARS);
    Read(ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, passwordAgain, ACT_CR_EMAIL_PASSWORD_CHARS);
    bool holds[ACT_CR_EMAIL_RULES];
    ActCrEmailEvaluate(address, again, password, passwordAgain, holds);
    // The clear passwords are needed only for the evaluation, so both stack copies are wiped
    // straight after it.
    CryptWipe(password, sizeof(password));
    CryptWipe(passwordAgain, sizeof(passwordAgain));
    bool all = true;
    // Runs through all the rules even after one has failed, since every mark has to be brought up
    // to date.
    for (uint32_t r = 0; r < ACT_CR_EMAIL_RULES; ++r) {
      all = all && holds[r];
      if (const FrameId image = Child(ACT_CR_EMAIL_CHILD_RULE_IMAGE + int32_t(r)))
        CtlImageListSetImageIndex(image, holds[r] ? ACT_CR_EMAIL_IMAGE_HOLDS
                                                  : ACT_CR_EMAIL_IMAGE_FAILS);
    }
    // Sent after each evaluation, also when the outcome is the same as before, so the parent must
    // accept repeats.
    FrameNotifyParent(m_frameId, all ? ACT_CR_EMAIL_NOTIFY_VALID : ACT_CR_EMAIL_NOTIFY_INVALID, 0,
                      0);
  }
};

}  // namespace

// Each repeat holds only if its first entry does, so two equal but unacceptable entries fail both
// rules: "short" typed twice gives holds[2] = false and holds[3] = false.
void ActCrEmailEvaluate(const wchar* address, const wchar* addressAgain, const wchar* password,
                        const wchar* passwordAgain, bool holds[ACT_CR_EMAIL_RULES]) {
  // Takes the validator's output and is then dropped; the repeat is compared with the address as
  // it was typed.
  wchar checked[ACT_CR_EMAIL_ADDRESS_CHARS];
  holds[0] = GmEmailValidate(checked, address, ACT_CR_EMAIL_ADDRESS_CHARS, 0) == GM_RESULT_OK;
  holds[1] = holds[0] && !StrCmp(addressAgain, address);
  holds[2] = GcApiPasswordIsLongEnough(password);
  holds[3] = holds[2] && !StrCmp(passwordAgain, password);
}

// The page's frame procedure: the template connects the frame's messages with the EmailPage
// instance that belongs to it.
uintptr_t ActCrEmailProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<EmailPage>(hdr, param, reply);
}
