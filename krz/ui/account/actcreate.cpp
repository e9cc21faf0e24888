// The account creation wizard.
#include "krz/ui/account/actcreate.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/crypt/crypt.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frmouse.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex2d.h"
#include "engine/text/text.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/ui/account/actbanner.h"
#include "krz/ui/account/actcremail.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/controls/uictlpanel.h"
#include "krz/ui/controls/uictltextshy.h"
#include "krz/ui/dialog/dlgnetcancel.h"
#include "krz/ui/uiart.h"
#include "krz/ui/uierror.h"
#include "krz/ui/uiinterfacestate.h"
#include "krz/ui/uiwizard.h"

namespace {

// OnCreate registers the layout under this name and UpdatePages applies it by the same name, so
// the two uses must agree.
constexpr const wchar* kForm = u"ActCreate-Base";
constexpr const wchar* kIntroForm = u"ActCreate-CreateLogin";
// GetNext() gives this value when the current state has nowhere to go; UpdatePages then disables
// the rows flagged ROW_ENABLE_WITH_NEXT.
constexpr uint32_t kStateNone = UiInterfaceState::kNone;

// ---------------------------------------------------------------------------
// The page table

enum : uint32_t {
  ROW_FOCUS = 0x1,            // focused when shown (unless the focus is inside)
  ROW_ENABLE_WITH_NEXT = 0x4,  // enabled only while the state has a next state
  ROW_BORDER = 0x8,           // the panel border class on top
};
// One bit per state: with 7 states this is 0x7F, bits 0 to 6.
constexpr uint32_t kAllStates = (1u << ACT_CREATE_STATES) - 1;


// A row's index in kRows is also its child code, so moving a row changes which control it makes. A
// null proc marks an unused row. states holds one bit per state (1u << state) in which the row is
// shown; layer is applied once, when the child is created.
struct Row {
  const wchar* name;
  FrameProc proc;
  uint32_t states;
  int32_t layer;
  uint32_t flags;
};
// Rows 0..13; the rows the wizard does not use stay empty.
const Row kRows[ACT_CREATE_PAGE_ROWS] = {
    {u"BottomBar", ActBottomBarProc, kAllStates, -1, 0},
    {},
    {},
    {},
    {u"Email", ActCrEmailProc, 1u << ACT_CREATE_STATE_EMAIL, 0, ROW_FOCUS | ROW_BORDER},
    {},
    {u"BtnCancel", StoreBtnCancelProc, 1u << ACT_CREATE_STATE_INTRO, 1, 0},
    {u"BtnCreate", ActCreateBtnCreateProc, 1u << ACT_CREATE_STATE_EMAIL, 1, ROW_ENABLE_WITH_NEXT},
    {u"Login", ActCreateIntroProc, 1u << ACT_CREATE_STATE_INTRO, 0, ROW_BORDER},
    {},
    {u"BtnNext", StoreBtnNextProc, 1u << ACT_CREATE_STATE_INTRO, 1, ROW_ENABLE_WITH_NEXT},
    {},
    {u"BtnPrev", StoreBtnPrevProc, 1u << ACT_CREATE_STATE_EMAIL, 1, 0},
    {u"TopBarText", ActWizardTitleProc, kAllStates, 1, 0},
};

// States without a title of their own fall to 0. The wizard's moves reach only the two states
// listed.
uint32_t TitleOf(uint32_t state) {
  switch (state) {
    case ACT_CREATE_STATE_INTRO: return ACT_CREATE_TITLE_INTRO;
    case ACT_CREATE_STATE_EMAIL: return ACT_CREATE_TITLE_EMAIL;
    default: return 0;
  }
}

// The layouts used when no form file brought one (y from the top).
constexpr uint32_t kTL = FRAME_FORM_LEFT | FRAME_FORM_TOP;
constexpr uint32_t kBL = FRAME_FORM_LEFT | FRAME_FORM_BOTTOM;
constexpr uint32_t kBR = FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM;
// Two pairs share a rectangle: cancel and back at x 24, next and create at x 860. This works
// because their state masks in kRows do not overlap, so one of each pair is shown at a time. The
// margins match: 1024 - 860 - 140 leaves 24 on the right.
constexpr FrameFormControl kFormControls[] = {
    {ACT_CREATE_CHILD_BOTTOM_BAR, 0, 704, 1024, 64, kBL | FRAME_FORM_RIGHT, 0, 0},
    {ACT_CREATE_CHILD_TITLE, 212, 40, 600, 40, kTL | FRAME_FORM_RIGHT, 0, 0},
    {ACT_CREATE_CHILD_EMAIL, 212, 100, 600, 460, kTL, 0, 0},
    {ACT_CREATE_CHILD_INTRO, 212, 100, 600, 460, kTL, 0, 0},
    {ACT_CREATE_CHILD_BTN_CANCEL, 24, 720, 140, 32, kBL, 0, 0},
    {ACT_CREATE_CHILD_BTN_PREV, 24, 720, 140, 32, kBL, 0, 0},
    {ACT_CREATE_CHILD_BTN_NEXT, 860, 720, 140, 32, kBR, 0, 0},
    {ACT_CREATE_CHILD_BTN_CREATE, 860, 720, 140, 32, kBR, 0, 0},
};
constexpr int32_t kFormWidth = 1024, kFormHeight = 768;

// Laid out in the 600 x 460 rectangle that kFormControls gives the introduction page, so a change
// of size there belongs here too. The banner is centred: 44 + 512 + 44 = 600. The border covers
// the whole page, the button's area included, which is why IntroBorderProc gives up the mouse.
constexpr FrameFormControl kIntroControls[] = {
    {ACT_CREATE_INTRO_CHILD_BORDER, 0, 0, 600, 460, kTL | FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM, 0,
     0},
    {ACT_CREATE_INTRO_CHILD_BANNER, 44, 24, 512, 64, kTL, 0, 0},
    {ACT_CREATE_INTRO_CHILD_HEADER, 40, 120, 520, 80, kTL, 0, 0},
    {ACT_CREATE_INTRO_CHILD_BTN_CREATE, 200, 240, 200, 32, kTL, 0, 0},
};
constexpr int32_t kIntroWidth = 600, kIntroHeight = 460;

// ---------------------------------------------------------------------------
// Small classes

// The introduction page's border: a panel that takes no mouse input.
uintptr_t IntroBorderProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = UiCtlPanelProc;
      return 0;
    case FRAME_MSG_CREATE:
      FrameSetMouseFlags(hdr->frameId, 0, ~0u);
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

// Coded captions made once: the class records keep the pointers.
const wchar* Caption(wchar* words, uint32_t textId) {
  // An empty first character means the text was not encoded yet; later calls return the same
  // buffer unchanged. The 16 must match the size of the caller's array.
  if (!words[0]) StrCopy(words, TextEncode(textId), 16);
  return words;
}
const wchar* CreateCaption() {
  static wchar s_words[16] = {};
  return Caption(s_words, 447);
}

// ---------------------------------------------------------------------------
// The introduction page

class IntroPage : public UiCtlInstance {
 public:
  // Creating a child can end with this page gone, so id is a local copy and is tested after each
  // FrameCreate before the page is used again.
  void OnCreate(const uintptr_t*) override {
    const FrameId id = m_frameId;
    const FrameId border = FrameCreate(id, 0, ACT_CREATE_INTRO_CHILD_BORDER, IntroBorderProc, 0,
                                       u"BorderCreate");
    if (!FrameIsValid(id)) return;
    if (FrameIsValid(border)) FrameSetLayer(border, -1);
    FrameCreate(id, CTL_BTN_STYLE_RADIO, ACT_CREATE_INTRO_CHILD_BTN_CREATE, UiCtlBtnProc,
                uintptr_t(TextEncode(162)), u"BtnCreate");
    if (!FrameIsValid(id)) return;
    const FrameId header = FrameCreate(id, 0, ACT_CREATE_INTRO_CHILD_HEADER, CtlTextProc,
                                       uintptr_t(TextEncode(160)), u"Header");
    if (!FrameIsValid(id)) return;
    if (FrameIsValid(header)) FrameSetTextStyle(header, 8);
    // The banner: a material over the whole art. The page keeps the texture
    // open as long as the material may still load it.
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(ACT_CREATE_INTRO_BANNER_ART, path);
    m_texture = GrTextureCreateFromFile(path, FRAME_ART_TEXTURE_FLAGS);
    const uint32_t texOp = 7, layerValue = 0x192;
    HGrMaterial material =
        GrMaterialCreate(1, &m_texture, &texOp, &layerValue, nullptr, nullptr, 0x3E0, 0);
    // image lives on the stack, so its address is good only during this call. The 512 x 64 size
    // repeats the banner's rectangle in kIntroControls.
    const CtlImgImage image{material, {1, 1}, {0, 0}, {512, 64}};
    const FrameId banner = FrameCreate(id, 0, ACT_CREATE_INTRO_CHILD_BANNER, CtlImgProc,
                                       uintptr_t(&image), u"ImgBanner");
    // The local material handle is closed before the validity test, so it is released on the early
    // return as well.
    HandleCloseSafe(material);
    if (!FrameIsValid(id)) return;
    if (FrameIsValid(banner)) FrameSetLayer(banner, 1);
    FrameRegisterForm(id, kIntroForm, kIntroWidth, kIntroHeight,
                      uint32_t(std::size(kIntroControls)), kIntroControls);
    FrameSetForm(id, kIntroForm);
  }

  void OnDestroy() override { HandleCloseSafe(m_texture); }

  // The page changes no state itself. It passes the click up, and the wizard receives it under
  // child code ACT_CREATE_CHILD_INTRO.
  void OnChildNotify(const FrameNotifyRecord* rec) override {
    if (rec->childCode == ACT_CREATE_INTRO_CHILD_BTN_CREATE && rec->code == CTL_BTN_NOTIFY_CLICKED)
      FrameNotifyParent(m_frameId, ACT_CREATE_INTRO_NOTIFY_CREATE, 0, 0);
  }

 private:
  HGrTexture m_texture = nullptr;
};

// ---------------------------------------------------------------------------
// The wizard

class Wizard : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t* createParam) override {
    const auto* territory = reinterpret_cast<const int32_t*>(*createParam);
    m_territory = territory && *territory != -1 ? *territory : 0;
    FrameRegisterMessage(m_frameId, FRAME_MSG_POSTED_DATA);
    FrameRegisterMessage(m_frameId, FRAME_MSG_LANGUAGE);
    // The form has to be registered before UpdatePages, which applies it by name at its end. That
    // first call builds the introduction state: rows 0, 6, 8, 10 and 13.
    FrameRegisterForm(m_frameId, kForm, kFormWidth, kFormHeight,
                      uint32_t(std::size(kFormControls)), kFormControls);
    UpdatePages();
  }

  void OnDestroy() override {
    FrameUnregisterMessage(m_frameId, FRAME_MSG_POSTED_DATA);
    FrameUnregisterMessage(m_frameId, FRAME_MSG_LANGUAGE);
  }

  // UpdatePages encodes the title again. Once the wizard is ending it must not run, since it would
  // show and enable children during the fade.
  void OnLanguageChange(const FrameMsgLanguage*) override {
    if (!m_ending) UpdatePages();
  }

  // Each case tests the notification code as well as the child, and the cases that change the
  // state finish with UpdatePages so that the frames follow it. Nothing is handled once m_ending
  // is set.
  void OnChildNotify(const FrameNotifyRecord* rec) override {
    if (m_ending) return;
    switch (rec->childCode) {
      case ACT_CREATE_CHILD_INTRO:
        if (rec->code == ACT_CREATE_INTRO_NOTIFY_CREATE &&
            m_state.GetState() == ACT_CREATE_STATE_INTRO) {
          // This only names the next state, which enables the next button. The page changes when
          // that button is clicked: state 1 with next 2 becomes state 2, rows 6, 8 and 10 are
          // hidden and rows 4, 7 and 12 shown.
          m_state.SetNext(ACT_CREATE_STATE_EMAIL);
          UpdatePages();
        }
        break;
      case ACT_CREATE_CHILD_BTN_NEXT:
        if (rec->code == CTL_BTN_NOTIFY_CLICKED && m_state.ValidateState(m_state.GetNext())) {
          m_state.Next();
          UpdatePages();
        }
        break;
      case ACT_CREATE_CHILD_EMAIL:
        // The e-mail page still exists while hidden. Without this test a late notification from it
        // could overwrite the introduction's next state with the marker.
        if (m_state.GetState() != ACT_CREATE_STATE_EMAIL) break;
        if (rec->code == ACT_CR_EMAIL_NOTIFY_VALID) {
          m_state.SetNext(ACT_CREATE_STATE_VALID_MARKER);
          UpdatePages();
        } else if (rec->code == ACT_CR_EMAIL_NOTIFY_INVALID) {
          // With no next state UpdatePages disables the create button, and Create() would refuse
          // as well.
          m_state.SetNext(kStateNone);
          UpdatePages();
        }
        break;
      case ACT_CREATE_CHILD_BTN_PREV:
        if (rec->code == CTL_BTN_NOTIFY_CLICKED && m_state.ValidateState(m_state.GetBack())) {
          m_state.Back();
          UpdatePages();
        }
        break;
      case ACT_CREATE_CHILD_BTN_CREATE:
        if (rec->code == CTL_BTN_NOTIFY_CLICKED) Create();
        break;
      case ACT_CREATE_CHILD_BTN_CANCEL:
        if (rec->code == CTL_BTN_NOTIFY_CLICKED) End();
        break;
      case ACT_CREATE_CHILD_NET_CANCEL:
        // Only the cancellation is asked for here. m_waiting and the dialog stay as they are until
        // OnPostedData receives a result.
        if (rec->code == DLG_MSG_NOTIFY_BTN2) GcApiCancelRequests(ACT_CREATE_REQUEST_KIND);
        break;
      case ACT_CREATE_CHILD_ERROR:
        if (rec->code == UI_ERROR_NOTIFY_CLOSED) {
          if (const FrameId error = Child(ACT_CREATE_CHILD_ERROR)) FrameDestroy(error);
          // Create() disabled the page's children and the failure left them so; UpdatePages
          // enables them again for another try.
          if (FrameIsValid(m_frameId)) UpdatePages();
        }
        break;
      case ACT_CREATE_CHILD_DONE:
        if (rec->code == UI_ERROR_NOTIFY_CLOSED || rec->code == UI_ERROR_NOTIFY_RETRY) End();
        break;
      default:
        break;
    }
  }

  // words[0] is the kind of result and words[2] the size of data in bytes. A usable result ends
  // the wait, removes the cancel dialog and then leads to the done dialog, the page again or an
  // error box.
  void OnPostedData(const FrameMsgPostedData* msg) override {
    if (msg->words[0] != GC_RESULT_CODE_CREATE_ACCOUNT || m_ending) return;
    if (!m_waiting) {
      LogMsgA(2, "ActCreate: a creation result with no request waiting ignored");
      return;
    }
    GcResultCode rec{};
    // A shorter record would make the copy below read past its end. A longer one is accepted and
    // only its first sizeof(rec) bytes are used.
    if (msg->words[2] < sizeof(rec) || !msg->data) {
      LogMsgA(2, "ActCreate: a creation result of %u bytes ignored", msg->words[2]);
      return;
    }
    std::memcpy(&rec, msg->data, sizeof(rec));
    // Cleared before any dialog appears, so a second result is ignored and Create() can send again
    // after a failure.
    m_waiting = false;
    const FrameId id = m_frameId;
    if (const FrameId cancel = Child(ACT_CREATE_CHILD_NET_CANCEL)) FrameDestroy(cancel);
    if (!FrameIsValid(id)) return;
    // Only a cancelled request enables the page at once. After success the children stay disabled
    // until the done dialog closes and End() runs; after a failure they stay disabled until the
    // error box closes.
    switch (rec.result) {
      case GC_RESULT_OK:
        UiErrorDlgCreate(id, ACT_CREATE_CHILD_DONE, TextEncode(ACT_CREATE_TEXT_CREATED), true,
                         false);
        break;
      case GC_RESULT_CANCELLED:
        UpdatePages();
        break;
      default:
        // The child code is reused, so an older box is removed first.
        if (const FrameId old = Child(ACT_CREATE_CHILD_ERROR)) FrameDestroy(old);
        if (FrameIsValid(id)) UiErrorBoxCreate(id, ACT_CREATE_CHILD_ERROR, UI_ERROR_KIND_13, &rec);
        break;
    }
  }

  static bool OnFrameMsg(const FrameMsgHeader*, void*, void*, uintptr_t*) { return false; }

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

  // Brings the children in line with the current state. It can be called at any time after a
  // change, since existing children are reused and only missing ones are made.
  void UpdatePages() {
    const FrameId id = m_frameId;
    const uint32_t state = m_state.GetState();
    ASSERTMSG(m_state.ValidateState(state), "m_state.ValidateState(state)");
    const bool hasNext = m_state.GetNext() != kStateNone;
    for (int32_t code = 0; code < ACT_CREATE_PAGE_ROWS; ++code) {
      const Row& row = kRows[code];
      if (!row.proc) continue;
      FrameId child = Child(code);
      // The shift binds tighter than the &. In state 2 the bit is 4: BtnCancel's mask is 2, so it
      // is hidden, while Email's mask is 4, so it is shown. A row whose state was never entered
      // has no child to hide.
      if (!(row.states & 1u << state)) {
        if (child) FrameShow(child, 0);
        continue;
      }
      if (!child) {
        child = FrameCreate(id, 0, code, row.proc, 0, row.name);
        if (!FrameIsValid(id)) return;
        // A child that could not be made is skipped, and the next UpdatePages tries it again.
        if (!FrameIsValid(child)) continue;
        // Class and layer are set only on creation; doing it on each pass would add the border
        // class again and again.
        if (row.flags & ROW_BORDER) FrameAddClass(child, UiArtPanelProc, 0);
        FrameSetLayer(child, row.layer);
      }
      FrameShow(child, 1);
      if (row.flags & ROW_FOCUS) {
        const FrameId focus = FrameGetFocus();
        // The e-mail page's own notifications lead here while the player is typing. Taking the
        // focus then would pull it out of the field inside the page, so it moves only when it is
        // elsewhere.
        if (focus != child && !FrameIsAncestor(child, focus)) FrameSetFocus(child);
      }
      // Reads as (no flag || hasNext) ? 1 : 0. BtnCreate is enabled with the marker as next state
      // and disabled with kStateNone; rows without the flag are always enabled, which also undoes
      // the disabling done by Create().
      FrameEnable(child, !(row.flags & ROW_ENABLE_WITH_NEXT) || hasNext ? 1 : 0);
      if (!FrameIsValid(id)) return;
    }
    // Row 13 is made in the loop above, so the title is set after it, on every pass.
    if (const FrameId title = Child(ACT_CREATE_CHILD_TITLE))
      CtlTextSetCodedText(title, TextEncode(TitleOf(state)));
    FrameSetForm(id, kForm);
  }

  void Create() {
    const FrameId id = m_frameId;
    // Only from the e-mail page, once it reported valid input, one request at a time.
    if (m_waiting || m_state.GetState() != ACT_CREATE_STATE_EMAIL ||
        m_state.GetNext() != ACT_CREATE_STATE_VALID_MARKER)
      return;
    const FrameId email = Child(ACT_CREATE_CHILD_EMAIL);
    if (!email) return;
    // Hidden children are disabled too and are enabled again when UpdatePages next shows them. The
    // dialogs' codes start at 15, beyond this loop, so the cancel dialog stays usable.
    for (int32_t code = 0; code < ACT_CREATE_PAGE_ROWS; ++code)
      if (const FrameId child = Child(code)) FrameEnable(child, 0);
    FrameCreate(id, 0, ACT_CREATE_CHILD_NET_CANCEL, DlgNetCancelProc, 0, nullptr);
    if (!FrameIsValid(id)) return;
    // Declared after the last early return, so every path that fills the record also reaches the
    // wipe below.
    ActCrEmailRecord record;
    FrameSendMessage(email, ACT_CR_EMAIL_MSG_GET_RECORD, &record, nullptr);
    // Set before the request goes out, because OnPostedData drops a result that arrives while this
    // is false.
    m_waiting = true;
    GcApiCreateAccount(record.address, record.password);
    // The record holds the password in this stack frame, so it is wiped as soon as the call
    // returns.
    CryptWipe(&record, sizeof(record));
  }

  // Reached by the cancel button and by closing the done dialog. m_ending is set first, so a
  // second call returns and notifications raised by the steps below are ignored. After that only
  // the local id is used, not the members.
  void End() {
    if (m_ending) return;
    m_ending = true;
    const FrameId id = m_frameId;
    FrameEnable(id, 0);
    ActWizardFadeOut(id);
    FrameNotifyParent(id, ACT_CREATE_NOTIFY_DONE, 0, 0);
    GcApiLogout();
  }

  UiInterfaceState m_state{ACT_CREATE_STATES, ACT_CREATE_STATE_INTRO};
  int32_t m_territory = 0;
  // True from the sending of a request until a usable result arrives; it keeps Create() to one
  // request at a time.
  bool m_waiting = false;
  // Set once by End() and never cleared.
  bool m_ending = false;
};

}  // namespace

uintptr_t ActCreateProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<Wizard>(hdr, param, reply);
}

uintptr_t ActCreateIntroProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<IntroPage>(hdr, param, reply);
}

// Only adds to the class information and then goes on to FrameDefProc, unlike IntroBorderProc,
// which returns at that point. The styles are or-ed in, so bits already set remain. The caption
// must outlive the call, hence the static buffer in CreateCaption.
uintptr_t ActCreateBtnCreateProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CLASS_INFO) {
    auto* info = static_cast<FrameClassInfo*>(param);
    *info->styles |= 0x4000 | 0x20000;
    *info->baseProc = UiCtlBtnProc;
    *info->baseParam = reinterpret_cast<uintptr_t>(CreateCaption());
  }
  return FrameDefProc(hdr, param, reply);
}
