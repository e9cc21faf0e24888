// The game-account choice (see actdlgchooseacct.h).
#include "krz/ui/account/actdlgchooseacct.h"

#include <cstring>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/net/cli/gcapi.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlpanel.h"
#include "krz/ui/game/controls/selectionframe.h"
#include "krz/ui/uiapi.h"
#include "platform/portal/portal.h"

namespace {

// Shows the game accounts the portal reports in a sorted list and hands the chosen name to the
// parent. ChooseAcctDialog fills the list with one ChooseAcctItem per account; an item keeps its
// own copy of the name and returns it on request. Clicks travel from the item to the list and from
// there to the dialog's OnNotify, which updates or presses the choose button. Choose copies the
// selected name, sets the issued flag and notifies the parent, after which the button stays
// disabled.
constexpr uint32_t kTextIntro = 88097, kTextCancel = 24, kTextChoose = 173;
constexpr uint32_t kTextMlStyle = 256;
constexpr uint32_t kViewStyles = 0x20000, kListStyles = 0x18000;
constexpr uint32_t kButtonStyles = 0x20100;
constexpr uint32_t kItemTextStyles = 0x20300;
constexpr uint32_t kItemTextEffects = 64;
constexpr uint32_t kPortalLink = 1;
constexpr uint32_t FLAG_TRANSACTION_ISSUED = 0x2;
// One unit more than the portal's name field, because a name that fills the field has no
// terminator there.
constexpr unsigned kNameBuffer = ACT_DLG_CHOOSE_ACCT_NAME_CHARS + 1;

// Borrowed, not copied. It may be null or lack its entry; UpdateChoose then treats the logged-in
// name as unknown.
const ActDlgChooseAcctCalls* g_calls = nullptr;

// --- the list item

class ChooseAcctItem : public CtlInstance {
 public:
  // createParam points to a name that lives only for one pass of the loop in Fill, so the item
  // takes its own copy. With a null pointer the name stays empty.
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    const FrameId id = hdr->frameId;
    if (const auto* name = reinterpret_cast<const wchar*>(createParam)) {
      unsigned n = 0;
      // The bound leaves room for the terminator: a name of the full 64 units stops at n = 64, and
      // the 0 goes into the last of the 65 places.
      for (; n < ACT_DLG_CHOOSE_ACCT_NAME_CHARS && name[n]; ++n) m_name[n] = name[n];
      m_name[n] = 0;
    }
    const FrameId selection =
        FrameCreate(id, 0, ACT_DLG_CHOOSE_ACCT_ITEM_CHILD_SELECTION, SelectionFrameProc, 0, nullptr);
    if (selection) FrameSetLayer(selection, -1);
    const FrameId text =
        FrameCreate(id, kItemTextStyles, ACT_DLG_CHOOSE_ACCT_ITEM_CHILD_NAME, CtlTextProc, 0, nullptr);
    if (text) {
      CtlTextSetText(text, m_name);
      CtlTextSetEffectFlags(text, kItemTextEffects);
    }
    // Comes after both children are created, since SetSelected looks them up to set their first
    // colour and state.
    SetSelected(false);
  }

  void OnLayout(Ui::CLayout& layout) override {
    using L = Ui::CLayout;
    layout.BeginColumn(L::PLACE_FILL, L::PLACE_FILL, true);
    layout.AddFrame(ACT_DLG_CHOOSE_ACCT_ITEM_CHILD_SELECTION, L::PLACE_FILL, L::PLACE_FILL, false);
    layout.AddFrame(ACT_DLG_CHOOSE_ACCT_ITEM_CHILD_NAME, L::PLACE_FILL, L::PLACE_CENTER, false)
        ->SetMargins(8, 0, 8, 0);
    layout.End();
  }

  // The cases that return true have set *result first; those that return false leave it untouched.
  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    switch (hdr->msgId) {
      case FRAME_MSG_MOUSE_DOWN: {
        const auto* mouse = static_cast<const FrameMsgMouse*>(param);
        // Only a left press over the item counts. With bit 0 of doubleClick set, the item reports
        // a double click in place of the select request. It does not mark itself selected here:
        // its look changes on the SELECT and DESELECT messages.
        if (mouse && mouse->button == FRAME_MOUSE_BUTTON_LEFT && mouse->over)
          FrameNotifyParent(m_frameId,
                            mouse->doubleClick & 1 ? uint32_t(ACT_DLG_CHOOSE_ACCT_ITEM_NOTIFY_DOUBLE_CLICK)
                                                   : uint32_t(CTL_FRAMELIST_ITEM_NOTIFY_SELECT_ME),
                            0, 0);
        return false;
      }
      case FRAME_MSG_MOUSE_OVER:
        // param serves as a flag: non-null means the mouse is over the item.
        if (const FrameId sel = Child(ACT_DLG_CHOOSE_ACCT_ITEM_CHILD_SELECTION))
          SelectionFrameSetHover(sel, param != nullptr);
        return false;
      case FRAME_MSG_MEASURE: {
        const auto* msg = static_cast<const FrameMsgMeasure*>(param);
        // Takes whatever width is offered and answers with a fixed height.
        if (msg->result) *msg->result = {msg->width, ACT_DLG_CHOOSE_ACCT_ITEM_HEIGHT};
        *result = 0;
        return true;
      }
      case ACT_DLG_CHOOSE_ACCT_ITEM_MSG_DESELECT:
      case ACT_DLG_CHOOSE_ACCT_ITEM_MSG_SELECT:
        SetSelected(hdr->msgId == ACT_DLG_CHOOSE_ACCT_ITEM_MSG_SELECT);
        *result = 0;
        return true;
      case ACT_DLG_CHOOSE_ACCT_ITEM_MSG_GET_NAME: {
        const auto* query = static_cast<const VnAcctNameQuery*>(param);
        ASSERTMSG(query && query->buffer, "name query");
        // With a size of 0 there is no room even for a terminator, so nothing is written.
        // Otherwise the copy is bounded by the caller's size.
        if (query->chars) StrCopy(query->buffer, m_name, query->chars);
        *result = 0;
        return true;
      }
      default:
        return false;
    }
  }

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

  // Changes the text colour and the selection frame together, so the two show the same state. A
  // missing child is skipped.
  void SetSelected(bool selected) {
    const uint32_t color =
        selected ? ACT_DLG_CHOOSE_ACCT_ITEM_COLOR_SELECTED : ACT_DLG_CHOOSE_ACCT_ITEM_COLOR;
    if (const FrameId text = Child(ACT_DLG_CHOOSE_ACCT_ITEM_CHILD_NAME)) CtlTextSetColor(text, &color);
    if (const FrameId sel = Child(ACT_DLG_CHOOSE_ACCT_ITEM_CHILD_SELECTION))
      SelectionFrameSetSelected(sel, selected);
  }

  wchar m_name[kNameBuffer] = {};
};

// --- the dialog

class ChooseAcctDialog : public CtlInstance {
 public:
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t) {
    const FrameId id = hdr->frameId;
    FrameCreate(id, kTextMlStyle, ACT_DLG_CHOOSE_ACCT_CHILD_TEXT, CtlTextMlProc,
                uintptr_t(TextEncode(kTextIntro)), nullptr);
    // The list is not a direct child of the dialog: it is the page of this view, which is why List
    // asks the view for it.
    const CtlViewFrameParams page{kListStyles, CtlFrameListSelectionProc, 0};
    const FrameId view = FrameCreate(id, kViewStyles, ACT_DLG_CHOOSE_ACCT_CHILD_LIST, UiCtlViewProc,
                                     uintptr_t(&page), nullptr);
    if (view) FrameAddClass(view, UiCtlPanelProc, 0);
    FrameCreate(id, kButtonStyles, ACT_DLG_CHOOSE_ACCT_CHILD_CANCEL, UiCtlBtnProc,
                uintptr_t(TextEncode(kTextCancel)), nullptr);
    FrameCreate(id, kButtonStyles, ACT_DLG_CHOOSE_ACCT_CHILD_CHOOSE, UiCtlBtnProc,
                uintptr_t(TextEncode(kTextChoose)), nullptr);
    FrameSetPlacement(id, {0, 0, 0, 0, 0});
    FrameSetSize(id, {ACT_DLG_CHOOSE_ACCT_WIDTH, ACT_DLG_CHOOSE_ACCT_HEIGHT});
    FrameRegisterMessage(id, ACT_DLG_CHOOSE_ACCT_NOTICE_B4);
    FrameRegisterMessage(id, ACT_DLG_CHOOSE_ACCT_NOTICE_B9);
    // Has to come after the frames above: it needs the list for the items and the choose button to
    // set its state.
    Fill();
  }

  // The order of the calls is not the order on screen: the text and the button row are placed
  // first, and the list, added last, fills what is left.
  void OnLayout(Ui::CLayout& layout) override {
    const float font = FrameGetFontHeight(m_frameId);
    using L = Ui::CLayout;
    layout.BeginColumn(L::PLACE_FILL, L::PLACE_FILL, true);
    layout.AddFrame(ACT_DLG_CHOOSE_ACCT_CHILD_TEXT, L::PLACE_FILL, L::PLACE_NEAR, true);
    layout.AddSpace(font, L::PLACE_NEAR, L::PLACE_NEAR);
    layout.BeginRow(L::PLACE_FAR, L::PLACE_FAR, true);
    layout.AddFrame(ACT_DLG_CHOOSE_ACCT_CHILD_CHOOSE, L::PLACE_NEAR, L::PLACE_FILL, true)
        ->SetDims({ACT_DLG_CHOOSE_ACCT_BUTTON_WIDTH, 0}, 2);
    layout.AddFrame(ACT_DLG_CHOOSE_ACCT_CHILD_CANCEL, L::PLACE_NEAR, L::PLACE_FILL, true)
        ->SetDims({ACT_DLG_CHOOSE_ACCT_BUTTON_WIDTH, 0}, 2);
    layout.End();
    layout.AddSpace(font / 2, L::PLACE_NEAR, L::PLACE_FAR);
    layout.AddFrame(ACT_DLG_CHOOSE_ACCT_CHILD_LIST, L::PLACE_FILL, L::PLACE_FILL, true);
    layout.End();
  }

  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply, (void)result;
    // Returns false for notifications too, so handling one here does not stop its further
    // processing.
    if (hdr->msgId == FRAME_MSG_NOTIFY) OnNotify(static_cast<const FrameNotifyRecord*>(param));
    return false;
  }

  void OnDestroy(const FrameMsgHeader* hdr) {
    FrameUnregisterMessage(hdr->frameId, ACT_DLG_CHOOSE_ACCT_NOTICE_B4);
    FrameUnregisterMessage(hdr->frameId, ACT_DLG_CHOOSE_ACCT_NOTICE_B9);
  }

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
  // Gives 0 when the view does not exist; callers check for that.
  FrameId List() const {
    const FrameId view = Child(ACT_DLG_CHOOSE_ACCT_CHILD_LIST);
    return view ? CtlViewGetPageFrame(view) : 0;
  }

  // One item per game account the portal reports, each name copied bounded
  // to its 64 units; sorted by name, the first selected.
  void Fill() {
    const FrameId list = List();
    if (!list) return;
    // Set before the first item is added, so the order applies from the start.
    CtlFrameListSetSortFunc(list, VnAcctNameCompare);
    PortalAccountList accounts{};
    // A failed call, a count of 0 and a null name array all leave the list empty; the code after
    // the loop still runs.
    if (GcApiGetPortalAccounts(&accounts) && accounts.count && accounts.names) {
      for (uint32_t i = 0; i < accounts.count; ++i) {
        wchar name[kNameBuffer];
        // The names lie in one flat array at a fixed stride: with 64 units each, account 2 starts
        // at unit 128. The bytes are copied whole, and the line after adds the terminator that a
        // full-length name lacks.
        std::memcpy(name, accounts.names + size_t(i) * ACT_DLG_CHOOSE_ACCT_NAME_CHARS,
                    ACT_DLG_CHOOSE_ACCT_NAME_CHARS * sizeof(wchar));
        name[ACT_DLG_CHOOSE_ACCT_NAME_CHARS] = 0;
        // Item codes start at 1, because 0 stands for no item where the first one is looked up
        // below.
        CtlFrameListAddItem(list, 0, int32_t(i + 1), ActDlgChooseAcctItemProc, uintptr_t(name));
        // Stops if the dialog was destroyed while the item was being added; the rest works on its
        // frames.
        if (!FrameIsValid(m_frameId)) return;
      }
    }
    int32_t first = 0;
    // First in sorted order, not in the portal's: if it reports "beta" and then "alpha", "alpha"
    // has code 2 and gets selected.
    CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, nullptr, &first);
    if (first) CtlFrameListSelectItem(list, first);
    // Called directly as well, so the button is also set, to disabled, when the list is empty and
    // nothing gets selected.
    UpdateChoose();
  }

  // The selected item's name into out; false when nothing is selected.
  bool SelectedName(wchar (&out)[kNameBuffer]) const {
    // Emptied first, so a false return still leaves a valid empty string.
    out[0] = 0;
    const FrameId list = List();
    int32_t code = 0;
    if (!list || !CtlFrameListGetSelection(list, &code)) return false;
    const FrameId item = CtlFrameListGetItemFrameId(list, code);
    if (!item) return false;
    VnAcctNameQuery query{out, kNameBuffer};
    FrameSendMessage(item, ACT_DLG_CHOOSE_ACCT_ITEM_MSG_GET_NAME, &query, nullptr);
    // Ends the string whatever the item wrote into the buffer.
    out[kNameBuffer - 1] = 0;
    return true;
  }

  // Enabled while no request was issued and the selection is not the account
  // already logged in (any selection when that name is unknown or empty).
  void UpdateChoose() {
    const FrameId choose = Child(ACT_DLG_CHOOSE_ACCT_CHILD_CHOOSE);
    if (!choose) return;
    bool enable = false;
    wchar name[kNameBuffer];
    // The flag is tested first; once a request was issued the selection is not even read and the
    // button ends up disabled.
    if (!(m_flags & FLAG_TRANSACTION_ISSUED) && SelectedName(name)) {
      wchar current[kNameBuffer] = {};
      if (!g_calls || !g_calls->loggedInAccount ||
          !g_calls->loggedInAccount(current, kNameBuffer))
        current[0] = 0;
      current[kNameBuffer - 1] = 0;
      // With "Alpha" logged in, selecting "Alpha" disables the button and "Beta" enables it. An
      // empty current name enables it for either.
      enable = !current[0] || StrCmp(current, name) != 0;
    }
    FrameEnable(choose, enable ? 1 : 0);
  }

  void Choose() {
    // Nothing in this class clears the flag, so one dialog makes at most one choice. A parent that
    // wants another needs a new dialog.
    ASSERTMSG(!(m_flags & FLAG_TRANSACTION_ISSUED), "!(m_flags & FLAG_TRANSACTION_ISSUED)");
    wchar name[kNameBuffer];
    SelectedName(name);
    // The name goes into a member, not a local, because the parent gets a pointer to it: the text
    // stays valid after this function returns, for as long as the dialog lives. The loop leaves
    // out the terminator, so it is added separately.
    m_chosen.Clear();
    for (unsigned i = 0; name[i]; ++i) m_chosen.Add(name[i]);
    m_chosen.Add(wchar(0));
    // Set before UpdateChoose, which reads it to disable the button. Both come before the
    // notification, so the button is already off when the parent reacts.
    m_flags |= FLAG_TRANSACTION_ISSUED;
    UpdateChoose();
    FrameNotifyParent(m_frameId, ACT_DLG_CHOOSE_ACCT_NOTIFY_CHOSEN, uintptr_t(m_chosen.Data()), 0);
  }

  void OnNotify(const FrameNotifyRecord* n) {
    switch (n->childCode) {
      case ACT_DLG_CHOOSE_ACCT_CHILD_TEXT:
        if (n->code == CTL_TEXTML_NOTIFY_CLICKED && n->value1 == kPortalLink)
          UiLaunchUrl(ACT_DLG_CHOOSE_ACCT_URL);
        break;
      case ACT_DLG_CHOOSE_ACCT_CHILD_LIST:
        // The list wraps the item's notification: value1 points to the item's own record, whose
        // code tells a double click from the rest.
        if (n->code == CTL_FRAMELIST_NOTIFY_ITEM) {
          // A double click on an item presses the choose button, when it can
          // be pressed.
          const auto* item = reinterpret_cast<const FrameNotifyRecord*>(n->value1);
          const FrameId choose = Child(ACT_DLG_CHOOSE_ACCT_CHILD_CHOOSE);
          // Going through the button keeps its rules: a double click on the account already logged
          // in does nothing, because the button is disabled. Otherwise the click comes back as a
          // button notification and reaches Choose that way.
          if (item && item->code == ACT_DLG_CHOOSE_ACCT_ITEM_NOTIFY_DOUBLE_CLICK && choose &&
              FrameIsEnabled(choose))
            CtlBtnClick(choose);
        } else if (n->code == CTL_FRAMELIST_NOTIFY_SELECTED ||
                   n->code == CTL_FRAMELIST_NOTIFY_UNSELECTED) {
          // Losing the selection matters as much as gaining one: with nothing selected the button
          // has to be disabled.
          UpdateChoose();
        }
        break;
      case ACT_DLG_CHOOSE_ACCT_CHILD_CANCEL:
        if (n->code == CTL_BTN_NOTIFY_CLICKED)
          FrameNotifyParent(m_frameId, ACT_DLG_CHOOSE_ACCT_NOTIFY_CANCELLED, 0, 0);
        break;
      case ACT_DLG_CHOOSE_ACCT_CHILD_CHOOSE:
        if (n->code == CTL_BTN_NOTIFY_CLICKED) Choose();
        break;
      default:
        break;
    }
  }

  // Holds FLAG_TRANSACTION_ISSUED once a choice was made.
  uint32_t m_flags = 0;
  TArray<wchar> m_chosen;
};

}  // namespace

// Only stores the pointer. UpdateChoose reads it on each run, so a new table takes effect at the
// next update, not at once.
void ActDlgChooseAcctSetCalls(const ActDlgChooseAcctCalls* calls) { g_calls = calls; }

uintptr_t ActDlgChooseAcctProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<ChooseAcctDialog>(hdr, param, reply);
}

uintptr_t ActDlgChooseAcctItemProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<ChooseAcctItem>(hdr, param, reply);
}
