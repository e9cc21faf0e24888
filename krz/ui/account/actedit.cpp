// The account edit wizard, its web page and its reset button.
#include "krz/ui/account/actedit.h"

#include <iterator>

#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/text/text.h"
#include "krz/net/cli/gcapi.h"
#include "krz/ui/account/actbanner.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/controls/uictltextshy.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uiart.h"
#include "krz/ui/uiinterfacestate.h"
#include "krz/ui/uiwizard.h"

namespace {

constexpr uint32_t kWizardClassFlags = 0x80;

// --- States

constexpr uint32_t Bit(uint32_t state) { return 1u << state; }
// With 24 states this is 0xFFFFFF, bits 0 to 23.
constexpr uint32_t kAllStates = (1u << ACT_EDIT_STATES) - 1;
// States 15 and 17..21: the topic pages.
constexpr uint32_t kTopicStates = Bit(15) | Bit(17) | Bit(18) | Bit(19) | Bit(20) | Bit(21);

// The title text and form of a state that has its own. States without an entry get the fallbacks
// in ActEditStateTitle and ActEditStateForm.
struct StateInfo {
  uint32_t state;
  uint32_t title;
  const wchar* form;
};
constexpr const wchar* kFormBase = u"ActEdit-Base";
constexpr const wchar* kFormDefault = u"ActEdit-TypeDefault";
constexpr const wchar* kFormCoin = u"ActEdit-TypeMGCoin";
constexpr const wchar* kFormLinked = u"ActEdit-TypeVorlink";
constexpr StateInfo kStates[] = {
    {ACT_EDIT_STATE_PASSWORD_RESET, 339, kFormBase}, {ACT_EDIT_STATE_NO_EDIT, 47370, kFormBase},
    {ACT_EDIT_STATE_TYPE_DEFAULT, 149, kFormDefault}, {ACT_EDIT_STATE_TYPE_DEFAULT_B, 149, kFormDefault},
    {ACT_EDIT_STATE_TYPE_COIN_9, 151, kFormCoin},   {ACT_EDIT_STATE_TYPE_COIN, 150, kFormCoin},
    {ACT_EDIT_STATE_TYPE_COIN_B, 152, kFormCoin},   {ACT_EDIT_STATE_TYPE_LINKED, 153, kFormLinked},
};

const StateInfo* Info(uint32_t state) {
  for (const StateInfo& info : kStates)
    if (info.state == state) return &info;
  return nullptr;
}

// --- The page table

enum : uint32_t {
  ROW_FOCUS = 0x1,      // takes the focus when shown
  ROW_NEEDS_BACK = 0x2,  // shown only while the state has a back state
  ROW_NEEDS_NEXT = 0x4,  // enabled only while the state has a next state
  ROW_BORDER = 0x8,      // the panel border class
};
// One page of the wizard. UpdatePages decides by the states and flags whether it shows, and
// CreatePage builds it from the other fields the first time it does.
struct Row {
  const wchar* name;
  FrameProc proc;
  uint32_t styles;
  uint32_t text;        // the coded text of the create parameter, 0 none
  int32_t textStyle;    // -1 none
  uint32_t banner;      // the banner class's parameter, 0 none
  // One bit for each state that shows the page; 0 shows it in none.
  uint32_t states;
  int32_t layer;
  uint32_t flags;
};
constexpr uint32_t kTopicButtonStyles = 0x40000;
// The position in the table is the child code, so the empty rows must stay: removing one would
// shift the codes of all pages after it. An empty row has no proc and gives null, as does a code
// outside 0 to 24.
const Row* RowOf(int32_t code) {
  static const Row kRows[ACT_EDIT_ROWS] = {
      {},
      {},
      {},
      /* 3 */ {u"BottomBar", ActBottomBarProc, 0, 0, -1, 0, kAllStates, -1, 0},
      {},
      {},
      {},
      /* 7 */
      {u"BtnCancel", StoreBtnCancelProc, 0, 0, -1, 0, Bit(13) | Bit(15) | kTopicStates | Bit(16), 1,
       0},
      {},
      {},
      /* 10 */ {u"BtnNext", StoreBtnNextProc, 0, 0, -1, 0, kTopicStates, 1, ROW_NEEDS_NEXT},
      /* 11 */ {u"BtnPrev", StoreBtnPrevProc, 0, 0, -1, 0, 0, 1, ROW_NEEDS_BACK},
      /* 12 */ {u"BtnReset", ActEditBtnResetProc, 0, 0, -1, 0, Bit(13), 1, ROW_NEEDS_NEXT},
      /* 13 */ {u"TopBarText", ActWizardTitleProc, 0, 0, -1, 0, kAllStates, 1, 0},
      {},
      {},
      /* 16 */
      {u"PasswordReset", ActEditWebProc, 0, 0, -1, 0, Bit(13), 0, ROW_FOCUS | ROW_BORDER},
      /* 17 */
      {u"TypeExplainText", CtlTextProc, 0, 136, 8, ACT_EDIT_EXPLAIN_BANNER_PARAM, kTopicStates, -1,
       ROW_BORDER},
      /* 18 */
      {u"TypeAccountNameBtn", UiCtlBtnProc, kTopicButtonStyles, 137, -1, 0, Bit(15) | Bit(17), 0, 0},
      {},
      /* 20 */
      {u"TypePasswordBtn", UiCtlBtnProc, kTopicButtonStyles, 140, -1, 0, kTopicStates, 0, 0},
      /* 21 */
      {u"TypeAddressBtn", UiCtlBtnProc, kTopicButtonStyles, 138, -1, 0, kTopicStates, 0, 0},
      {},
      /* 23 */ {u"VorlinkExplain", CtlTextMlProc, 0, 41047, -1, 0, kTopicStates, 1, 0},
      {},
  };
  return code >= 0 && code < ACT_EDIT_ROWS && kRows[code].proc ? &kRows[code] : nullptr;
}

// The layouts used when no form file brought them (y from the top). The
// wizard fills its parent; the buttons sit on the bottom bar.
constexpr uint32_t kLT = FRAME_FORM_LEFT | FRAME_FORM_TOP;
constexpr uint32_t kRB = FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM;
constexpr uint32_t kLRT = FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP;
constexpr uint32_t kAll = FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP | FRAME_FORM_BOTTOM;
constexpr uint32_t kLRB = FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM;
constexpr int32_t kFormWidth = 1024, kFormHeight = 768;
// The bar covers y 704 to 768, the bottom of the form. The buttons (720 to 752) lie within it, and
// the reset page ends above it at 680.
constexpr FrameFormControl kBaseControls[] = {
    {ACT_EDIT_CHILD_BOTTOM_BAR, 0, 704, 1024, 64, kLRB, 0, 0},
    {ACT_EDIT_CHILD_TITLE, 112, 24, 800, 40, kLRT, 0, 0},
    {ACT_EDIT_CHILD_PASSWORD_RESET, 112, 80, 800, 600, kAll, 0, 0},
    {ACT_EDIT_CHILD_RESET, 744, 720, 120, 32, kRB, 0, 0},
    {ACT_EDIT_CHILD_CANCEL, 880, 720, 120, 32, kRB, 0, 0},
};
// The three topic buttons are 36 high and 44 apart, which leaves gaps of 8. Not every control
// listed exists in every topic state: the account name button shows in 15 and 17 only.
constexpr FrameFormControl kTopicControls[] = {
    {ACT_EDIT_CHILD_BOTTOM_BAR, 0, 704, 1024, 64, kLRB, 0, 0},
    {ACT_EDIT_CHILD_TITLE, 112, 24, 800, 40, kLRT, 0, 0},
    {ACT_EDIT_CHILD_TYPE_EXPLAIN, 112, 80, 800, 400, kLRT, 0, 0},
    {ACT_EDIT_CHILD_ACCOUNT_NAME_BTN, 312, 500, 400, 36, kLT, 0, 0},
    {ACT_EDIT_CHILD_PASSWORD_BTN, 312, 544, 400, 36, kLT, 0, 0},
    {ACT_EDIT_CHILD_ADDRESS_BTN, 312, 588, 400, 36, kLT, 0, 0},
    {ACT_EDIT_CHILD_LINKED_EXPLAIN, 112, 640, 800, 48, kLRT, 0, 0},
    {ACT_EDIT_CHILD_NEXT, 744, 720, 120, 32, kRB, 0, 0},
    {ACT_EDIT_CHILD_CANCEL, 880, 720, 120, 32, kRB, 0, 0},
};
// The three topic forms share one layout but need a registration each, because UpdatePages chooses
// the form by the state's own form name.
void RegisterForms(FrameId id) {
  FrameRegisterForm(id, kFormBase, kFormWidth, kFormHeight, uint32_t(std::size(kBaseControls)),
                    kBaseControls);
  for (const wchar* form : {kFormDefault, kFormCoin, kFormLinked})
    FrameRegisterForm(id, form, kFormWidth, kFormHeight, uint32_t(std::size(kTopicControls)),
                      kTopicControls);
}

// --- The wizard

class EditWizard : public UiCtlInstance {
 public:
  // The forms and the first state must be in place before UpdatePages, which checks the state,
  // creates its pages and sets its form by name.
  void OnCreate(const uintptr_t*) override {
    const FrameId id = m_frameId;
    FrameSetClassFlags(id, ActEditProc, kWizardClassFlags, 0);
    FrameRegisterMessage(id, FRAME_MSG_LANGUAGE);
    RegisterForms(id);
    // Testing against all bits gives the whole style word, from which the initial state is chosen.
    const uint32_t styles = FrameTestStyles(id, 0xFFFFFFFF);
    m_state.SetState(ActEditInitialState(styles, GcApiGetAccountKind()));
    UpdatePages();
  }

  // The update encodes the title text again. Pages that exist already are shown or hidden, not
  // created anew.
  void OnLanguageChange(const FrameMsgLanguage*) override { UpdatePages(); }

  // Each case checks the notification code as well as the child, because a control also sends
  // codes other than its click.
  void OnChildNotify(const FrameNotifyRecord* rec) override {
    if (m_ending) return;
    const FrameId id = m_frameId;
    switch (rec->childCode) {
      case ACT_EDIT_CHILD_ACCOUNT_NAME_BTN:
      case ACT_EDIT_CHILD_PASSWORD_BTN:
      case ACT_EDIT_CHILD_ADDRESS_BTN:
        if (rec->code != CTL_BTN_NOTIFY_CLICKED) return;
        // A topic button changes only the next state; the current one, and so the pages shown,
        // stay. In state 15 a click on the password button sets next to 3, and the update then
        // enables the next button.
        m_state.SetNext(rec->childCode == ACT_EDIT_CHILD_ACCOUNT_NAME_BTN ? ACT_EDIT_TOPIC_ACCOUNT_NAME
                        : rec->childCode == ACT_EDIT_CHILD_PASSWORD_BTN  ? ACT_EDIT_TOPIC_PASSWORD
                                                                         : ACT_EDIT_TOPIC_ADDRESS);
        UpdatePages();
        return;
      case ACT_EDIT_CHILD_NEXT: {
        if (rec->code != CTL_BTN_NOTIFY_CLICKED) return;
        const uint32_t next = m_state.GetNext();
        // The next button is disabled without a next state; this also covers a click that arrives
        // regardless.
        if (next == UiInterfaceState::kNone) return;
        // Topics 2 to 11 have no pages to move to. State and next state are left as they are, so a
        // further click opens the web page again.
        if (next >= ACT_EDIT_TOPIC_FIRST && next <= ACT_EDIT_TOPIC_LAST) {
          // The topics are edited on the account management page.
          UiLaunchUrl(ACT_EDIT_URL_ACCOUNT);
          return;
        }
        m_state.Next();
        UpdatePages();
        return;
      }
      case ACT_EDIT_CHILD_LINKED_EXPLAIN:
        if (rec->code == CTL_TEXTML_NOTIFY_CLICKED && rec->value1 == 1) UiLaunchUrl(ACT_EDIT_URL_LINK);
        return;
      case ACT_EDIT_CHILD_CANCEL:
        if (rec->code != CTL_BTN_NOTIFY_CLICKED) return;
        // Once: the fade destroys the wizard, and the parent hears of it now.
        m_ending = true;
        // The wizard may be gone when this returns. The check below therefore uses the local copy
        // of the id, not the member.
        ActWizardFadeOut(id);
        if (!FrameIsValid(id)) return;
        FrameNotifyParent(id, ACT_EDIT_NOTIFY_ENDED, 0, 0);
        return;
      default:
        // The reset page's notifications (its 71 among them) leave the state.
        return;
    }
  }

 private:
  // Brings the child frames in line with the current state: each row's page is hidden, shown or
  // created, then title and form are set. Callers change the state or the next state first, since
  // both are read here. It may be run again at any time with the same result.
  void UpdatePages() {
    const FrameId id = m_frameId;
    const uint32_t state = m_state.GetState();
    ASSERTMSG(m_state.ValidateState(state), "m_state.ValidateState(state)");
    const bool hasBack = m_state.GetBack() != UiInterfaceState::kNone;
    const bool hasNext = m_state.GetNext() != UiInterfaceState::kNone;
    for (int32_t code = 0; code < ACT_EDIT_ROWS; ++code) {
      const Row* row = RowOf(code);
      if (!row) continue;
      FrameId page = FrameGetChild(id, code);
      // In state 13, for example, this picks rows 3, 7, 12, 13 and 16; in state 16 only 3, 7 and
      // 13.
      const bool shown = (row->states & Bit(state)) && (!(row->flags & ROW_NEEDS_BACK) || hasBack);
      if (!shown) {
        // A page is hidden rather than destroyed, so it can be shown again later. One that was
        // never needed is not created just to be hidden.
        if (page) FrameShow(page, 0);
        continue;
      }
      if (page) {
        FrameShow(page, 1);
      } else {
        page = CreatePage(code, *row);
        // Creating a page runs its proc, and the wizard may be destroyed meanwhile. If only the
        // page failed, its row is skipped and the others go on.
        if (!FrameIsValid(id)) return;
        if (!page) continue;
      }
      if (row->flags & ROW_FOCUS) {
        const FrameId focus = FrameGetFocus();
        // Focus that is already on the page or inside it stays there, so that a repeated update
        // does not pull it away from a control of the page.
        if (focus != page && !FrameIsAncestor(page, focus)) FrameSetFocus(page);
      }
      // Set on every update, because a page that is already shown must follow a changed next
      // state.
      if (row->flags & ROW_NEEDS_NEXT) FrameEnable(page, hasNext ? 1 : 0);
      // Showing, focusing and enabling can also run code that ends the wizard, so it is checked
      // again before the next row.
      if (!FrameIsValid(id)) return;
    }
    // The title is a page of the loop above (row 13, shown in all states), so it can get its text
    // only now. It is missing only if its creation failed.
    if (const FrameId title = FrameGetChild(id, ACT_EDIT_CHILD_TITLE))
      CtlTextSetCodedText(title, TextEncode(ActEditStateTitle(state)));
    // The form comes last, when the pages it places exist.
    FrameSetForm(id, ActEditStateForm(state));
  }

  // Creates one page and gives it its classes, text style and layer. A return of 0 means that the
  // page failed or that the wizard itself is gone, so the caller must check the wizard's id before
  // going on.
  FrameId CreatePage(int32_t code, const Row& row) {
    const FrameId id = m_frameId;
    const uintptr_t param = row.text ? uintptr_t(TextEncode(row.text)) : 0;
    const FrameId page = FrameCreate(id, row.styles, code, row.proc, param, row.name);
    if (!FrameIsValid(id) || !FrameIsValid(page)) return 0;
    if (row.flags & ROW_BORDER) FrameAddClass(page, UiArtPanelProc, 0);
    if (row.banner) FrameAddClass(page, ActBannerArtProc, row.banner);
    // Style 0 counts as a real text style, which is why none is written as -1.
    if (row.textStyle >= 0) FrameSetTextStyle(page, row.textStyle);
    FrameSetLayer(page, row.layer);
    // The calls above may have destroyed the page, so its id is handed out only if it is still
    // valid.
    return FrameIsValid(page) ? page : 0;
  }

  UiInterfaceState m_state{ACT_EDIT_STATES};
  // Set by the first click on cancel and never cleared. From then on OnChildNotify drops
  // everything, so clicks during the fade cannot end the wizard twice or open a page.
  bool m_ending = false;
};

// --- The web page

constexpr const wchar* kWebForm = u"ActEditWeb";
constexpr uint32_t kWebTitleText = 97913, kWebTitleStyles = 0x24000;
constexpr int32_t kWebTitleTextStyle = 8;
// The title leaves a margin of 20 on both sides: 20 + 760 + 20 is the form's width of 800.
constexpr FrameFormControl kWebControls[] = {
    {ACT_EDIT_WEB_CHILD_TITLE, 20, 20, 760, 40, kLRT, 0, 0},
};
constexpr int32_t kWebWidth = 800, kWebHeight = 600;

// The password-reset page: a title over banner art, laid out by its own form. It tells its parent
// 71 at the end of its create and whenever it is shown again. The wizard takes no action on that
// code.
class WebPage : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t*) override {
    const FrameId id = m_frameId;
    const FrameId title = FrameCreate(id, kWebTitleStyles, ACT_EDIT_WEB_CHILD_TITLE, CtlTextProc,
                                      uintptr_t(TextEncode(kWebTitleText)), u"Title");
    // A lost page ends the create here, while a lost title only goes without its text style.
    if (!FrameIsValid(id)) return;
    if (FrameIsValid(title)) FrameSetTextStyle(title, kWebTitleTextStyle);
    FrameAddClass(id, ActBannerArtProc, ACT_EDIT_WEB_BANNER_PARAM);
    if (!FrameIsValid(id)) return;
    FrameRegisterForm(id, kWebForm, kWebWidth, kWebHeight, uint32_t(std::size(kWebControls)),
                      kWebControls);
    FrameSetForm(id, kWebForm);
    // Told last, when the title and the form are in place.
    TellShown();
  }

  void OnShow(uintptr_t shown) override {
    if (shown) TellShown();
  }

 private:
  // The reply word is a local, so its address is good for the parent only during the notification.
  void TellShown() {
    uintptr_t reply = 0;
    FrameNotifyParent(m_frameId, ACT_EDIT_WEB_NOTIFY_SHOWN, uintptr_t(&reply), 0);
  }
};

// --- The reset button: the product button with caption 31.

constexpr uint32_t kResetText = 31;
// Static, because its address is handed to the button class and must stay good after the proc
// returns. All reset buttons share it.
wchar s_resetCaption[16];

}  // namespace

// The reset style wins over every account kind. Without it, kind 13 gives state 19 and kind 9
// gives state 18; a kind not listed gets the default topic page, state 15.
uint32_t ActEditInitialState(uint32_t styles, uint32_t accountKind) {
  if (styles & ACT_EDIT_STYLE_PASSWORD_RESET) return ACT_EDIT_STATE_PASSWORD_RESET;
  switch (accountKind) {
    case 4:
    case 13: return ACT_EDIT_STATE_TYPE_COIN;
    case 8: return ACT_EDIT_STATE_TYPE_LINKED;
    case 9: return ACT_EDIT_STATE_TYPE_COIN_9;
    case 10:
    case 12: return ACT_EDIT_STATE_NO_EDIT;
    default: return ACT_EDIT_STATE_TYPE_DEFAULT;
  }
}

// State 18 gives text 151; a state without an entry, such as 0, gives the wizard's default title.
uint32_t ActEditStateTitle(uint32_t state) {
  ASSERTMSG(state < ACT_EDIT_STATES, "state < ACT_EDIT_STATES");
  const StateInfo* info = Info(state);
  return info ? info->title : ACT_WIZARD_TITLE_DEFAULT_TEXT;
}

// State 21 gives the linked form; a state without an entry falls back to the base form.
const wchar* ActEditStateForm(uint32_t state) {
  ASSERTMSG(state < ACT_EDIT_STATES, "state < ACT_EDIT_STATES");
  const StateInfo* info = Info(state);
  return info ? info->form : kFormBase;
}

uintptr_t ActEditProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<EditWizard>(hdr, param, reply);
}

uintptr_t ActEditWebProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<WebPage>(hdr, param, reply);
}

// Only the class query is handled here: it names UiCtlBtnProc as the base, adds the store button
// style to the styles already set and supplies the caption. Every message, the query included,
// then goes on to the default proc.
uintptr_t ActEditBtnResetProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CLASS_INFO) {
    auto* info = static_cast<FrameClassInfo*>(param);
    *info->styles |= STORE_BTN_STYLE;
    *info->baseProc = UiCtlBtnProc;
    // The caption is encoded for the first query only; later ones find its first character set and
    // reuse it.
    if (!s_resetCaption[0]) StrCopy(s_resetCaption, TextEncode(kResetText), 16);
    *info->baseParam = reinterpret_cast<uintptr_t>(s_resetCaption);
  }
  return FrameDefProc(hdr, param, reply);
}
