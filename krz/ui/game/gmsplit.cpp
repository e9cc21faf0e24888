// The gold and item split dialogs (see gmitemsplit.h).
#include <cstdio>

#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/text/text.h"
#include "krz/item/itemcli.h"
#include "krz/item/itemnotice.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/game/gmgoldedit.h"
#include "krz/ui/game/gmitemsplit.h"

namespace {

// Both dialogs add these styles to their frame.
constexpr uint32_t kDialogStyles = 0x30;
constexpr uint32_t kGoldOkStyles = 0x24000, kGoldCancelStyles = 0x22000;
constexpr uint32_t kItemEditStyles = 0x800000, kItemOkStyles = 0x224000, kItemMaxStyles = 0x220000,
                   kItemCancelStyles = 0x222000;
// A count's text: seven digits and the terminator.
constexpr unsigned kCountChars = GM_ITEM_SPLIT_EDIT_CHARS + 1;

// Message 4: the engine's default dialog procedure is the base; the dialog
// styles are added.
bool ClassInfo(const FrameMsgHeader* hdr, void* param, uintptr_t* result) {
  // Any other message leaves the result untouched and goes on to the caller's own handling.
  if (hdr->msgId != FRAME_MSG_CLASS_INFO) return false;
  auto* info = static_cast<FrameClassInfo*>(param);
  *info->styles |= kDialogStyles;
  *info->baseProc = CtlDefDlgProc;
  *info->baseParam = 0;
  *result = 0;
  return true;
}

// Makes a button of either dialog. The name identifies the frame, while the coded text is what it
// shows; an empty text is filled in later, as for BtnMax.
FrameId Button(FrameId dialog, uint32_t styles, int32_t code, const wchar* name,
               const wchar* coded) {
  const FrameId button = FrameCreate(dialog, styles, code, UiCtlBtnProc, 0, name);
  CtlBtnSetText(button, coded);
  return button;
}

// A null prompt is shown as empty text, so creators may leave it out.
FrameId Prompt(FrameId dialog, int32_t code, const wchar* coded) {
  const FrameId prompt = FrameCreate(dialog, 0, code, CtlTextProc, 0, u"TxtPrompt");
  CtlTextSetCodedText(prompt, coded ? coded : u"");
  return prompt;
}

// ---------------------------------------------------------------- gold split

class GoldSplit : public UiCtlInstance {
 public:
  // Only the class setup is taken here; the gold dialog has no messages of its own.
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    return ClassInfo(hdr, param, result);
  }

  // Builds the children in an order that matters: the edit comes first because the maximum shown
  // on BtnMax is asked from it. The create parameter is a pointer to a word that holds the
  // record's address, so it is followed twice.
  void OnCreate(const uintptr_t* createParam) override {
    const auto* create =
        createParam ? reinterpret_cast<const GmGoldSplitCreate*>(*createParam) : nullptr;
    ASSERTMSG(create, "msg.createParam");
    const FrameId self = m_frameId;
    Prompt(self, GM_GOLD_SPLIT_CHILD_PROMPT, create->prompt);
    // The dialog's own deposit or withdraw style is handed on to the edit to choose its limit.
    // With neither set, the edit is limited by the carried gold.
    uint32_t limit =
        FrameTestStyles(self, GM_GOLD_EDIT_STYLE_DEPOSIT | GM_GOLD_EDIT_STYLE_WITHDRAW);
    if (!limit) limit = GM_GOLD_EDIT_STYLE_CARRIED;
    const FrameId edit =
        FrameCreate(self, limit, GM_GOLD_SPLIT_CHILD_EDIT, GmGoldEditProc, 0, u"GoldEdit");
    FrameSendMessage(edit, GM_GOLD_EDIT_MSG_SUBSCRIBE, reinterpret_cast<void*>(uintptr_t{1}),
                     nullptr);
    Button(self, 0, GM_GOLD_SPLIT_CHILD_MAX, u"BtnMax", u"");
    // The edit told its maximum while it was made, before the button was.
    uint32_t maximum = 0;
    FrameSendMessage(edit, GM_GOLD_EDIT_MSG_GET_MAXIMUM, nullptr, &maximum);
    ShowMaximum(maximum);
    const FrameId ok = Button(self, kGoldOkStyles, GM_GOLD_SPLIT_CHILD_OK, u"BtnOk",
                              create->caption ? create->caption : u"");
    // BtnOk starts disabled and is enabled once the edit reports a value other than 0.
    FrameEnable(ok, 0);
    Button(self, kGoldCancelStyles, GM_GOLD_SPLIT_CHILD_CANCEL, u"BtnCancel",
           TextEncode(GM_SPLIT_TEXT_CANCEL));
    FrameSetForm(self, u"GmGoldSplit");
    FrameSetFocus(edit);
  }

  // The edit owns the amount and its limits. The dialog keeps no copy: it mirrors the edit's
  // notifications onto the buttons and asks the edit for its value when it needs one.
  void OnChildNotify(const FrameNotifyRecord* rec) override {
    const FrameId self = m_frameId;
    switch (rec->childCode) {
      case GM_GOLD_SPLIT_CHILD_EDIT:
        if (rec->code == GM_GOLD_EDIT_NOTIFY_VALUE)
          FrameEnable(Child(GM_GOLD_SPLIT_CHILD_OK), rec->value1 != 0);
        else if (rec->code == GM_GOLD_EDIT_NOTIFY_MAXIMUM)
          ShowMaximum(uint32_t(rec->value1));
        else if (rec->code == GM_GOLD_EDIT_NOTIFY_BELOW_MIN)
          FrameDestroy(self);
        return;
      case GM_GOLD_SPLIT_CHILD_MAX:
        if (rec->code != CTL_BTN_NOTIFY_CLICKED) return;
        {
          // The maximum is asked again at the click instead of being remembered, so the value
          // written is the edit's current one.
          const FrameId edit = Child(GM_GOLD_SPLIT_CHILD_EDIT);
          uint32_t maximum = 0;
          FrameSendMessage(edit, GM_GOLD_EDIT_MSG_GET_MAXIMUM, nullptr, &maximum);
          FrameSendMessage(edit, GM_GOLD_EDIT_MSG_SET_VALUE, &maximum, nullptr);
        }
        FrameEnable(Child(GM_GOLD_SPLIT_CHILD_OK), 1);
        return;
      case GM_GOLD_SPLIT_CHILD_OK: {
        if (rec->code != CTL_BTN_NOTIFY_CLICKED) return;
        uint32_t amount = 0;
        FrameSendMessage(Child(GM_GOLD_SPLIT_CHILD_EDIT), GM_GOLD_EDIT_MSG_GET_VALUE, nullptr,
                         &amount);
        // The amount goes to the parent as notification 6 while the dialog still exists. The local
        // frame id is used afterwards because the parent's handler may destroy this dialog, and
        // the instance may go with it.
        FrameNotifyParent(self, 6, amount, 0);
        // The parent may have closed it already.
        if (FrameIsValid(self)) FrameDestroy(self);
        return;
      }
      case GM_GOLD_SPLIT_CHILD_CANCEL:
        if (rec->code == CTL_BTN_NOTIFY_CLICKED) FrameDestroy(self);
        return;
      default:
        return;
    }
  }

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
  void ShowMaximum(uint32_t maximum) {
    // The edit can report its maximum while OnCreate is still making it, when there is no BtnMax
    // yet. That report is dropped here, and OnCreate asks again once the button exists.
    if (const FrameId button = Child(GM_GOLD_SPLIT_CHILD_MAX))
      CtlBtnSetText(button, TextEncodeParams(GM_GOLD_SPLIT_TEXT_MAX, TEXT_PARAM_SEGMENT_1,
                                             ItemCliFormatCoins(maximum, true), 0));
  }
};

// ---------------------------------------------------------------- item split

class ItemSplit : public UiCtlInstance {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);

  void OnCreate(const uintptr_t* createParam) override;
  // Undoes the two registrations made in OnCreate.
  void OnDestroy() override {
    FrameUnregisterMessage(m_frameId, ITEM_NOTICE_ITEM_CHANGED);
    FrameUnregisterMessage(m_frameId, ITEM_NOTICE_TAKEN_OUT);
  }
  void OnChildNotify(const FrameNotifyRecord* rec) override;

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
  void ReadMaximum();
  void SetCount(uint32_t count);
  void OnItemChanged(const ItemNoticeWords& notice);
  void OnTakenOut(const ItemNoticeSlot& notice);

  uint32_t m_item = 0;
  // The number BtnOk sends. It is 0 while the edit is empty, and otherwise lies between 1 and
  // m_maxCount once the dialog is made.
  uint32_t m_count = 0;
  // The stack's quantity; -1 before the first read.
  int64_t m_maxCount = -1;
  // The creator's two words (messages 71 and 70), kept unchanged.
  uint32_t m_slot[2] = {0, 0};
  // Set while the dialog writes its edit: the edit's change is its own.
  bool m_writing = false;
};

bool ItemSplit::OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
  if (ClassInfo(hdr, param, result)) return true;
  // Lower message numbers are left to the base handling. The instance pointer is also tested,
  // since a message can arrive when no instance is attached and the cast below would have nothing
  // to work on.
  if (hdr->msgId < FRAME_MSG_EX || !hdr->param || !*hdr->param) return false;
  auto* split = UiCtlInstanceGet<ItemSplit>(hdr);
  *result = 0;
  switch (hdr->msgId) {
    // The two words are only stored and handed back for the creator; nothing in the dialog's
    // counting depends on them.
    case GM_ITEM_SPLIT_MSG_GET_SLOT: {
      ASSERTMSG(reply, "inventorySlot");
      auto* words = static_cast<uint32_t*>(reply);
      words[0] = split->m_slot[0];
      words[1] = split->m_slot[1];
      return true;
    }
    case GM_ITEM_SPLIT_MSG_SET_SLOT: {
      ASSERTMSG(param, "inventorySlot");
      const auto* words = static_cast<const uint32_t*>(param);
      split->m_slot[0] = words[0];
      split->m_slot[1] = words[1];
      return true;
    }
    case ITEM_NOTICE_ITEM_CHANGED:
      if (param) split->OnItemChanged(*static_cast<const ItemNoticeWords*>(param));
      return true;
    case ITEM_NOTICE_TAKEN_OUT:
      if (param) split->OnTakenOut(*static_cast<const ItemNoticeSlot*>(param));
      return true;
    default:
      return false;
  }
}

// Makes the children first, then registers for the item notices, and only then reads the stack,
// because ReadMaximum writes to BtnMax and may write to the edit through SetCount.
void ItemSplit::OnCreate(const uintptr_t* createParam) {
  const auto* create =
      createParam ? reinterpret_cast<const GmItemSplitCreate*>(*createParam) : nullptr;
  ASSERTMSG(create, "msg.createParam");
  ASSERTMSG(create->item, "param->itemId");
  const FrameId self = m_frameId;
  m_item = create->item;
  // Set before the first ReadMaximum, which compares the count with the quantity.
  m_count = 1;
  Prompt(self, GM_ITEM_SPLIT_CHILD_PROMPT, create->prompt);
  const FrameId edit =
      FrameCreate(self, kItemEditStyles, GM_ITEM_SPLIT_CHILD_EDIT, UiCtlEditProc, 0, u"EditValue");
  CtlEditSetMaxChars(edit, kCountChars);
  const FrameId spinner =
      FrameCreate(self, 0, GM_ITEM_SPLIT_CHILD_SPINNER, UiCtlScrollProc, 0, u"Spinner");
  // The spinner's position is not used. It serves only for its line steps, which OnChildNotify
  // turns into changes of m_count.
  CtlScrollSetRange(spinner, {0, 1});
  Button(self, kItemOkStyles, GM_ITEM_SPLIT_CHILD_OK, u"BtnOk",
         create->caption ? create->caption : u"");
  Button(self, kItemMaxStyles, GM_ITEM_SPLIT_CHILD_MAX, u"BtnMax", u"");
  Button(self, kItemCancelStyles, GM_ITEM_SPLIT_CHILD_CANCEL, u"BtnCancel",
         TextEncode(GM_SPLIT_TEXT_CANCEL));
  FrameSetForm(self, u"GmItemSplit");
  FrameRegisterMessage(self, ITEM_NOTICE_ITEM_CHANGED);
  FrameRegisterMessage(self, ITEM_NOTICE_TAKEN_OUT);
  ReadMaximum();
  // A stack of one cannot be split, so the creator must open the dialog only for a quantity of 2
  // or more.
  ASSERTMSG(m_maxCount > 1, "(*data)->maxCount > 1");
  // Fills the edit and enables BtnOk, neither of which has happened yet when ReadMaximum left the
  // count alone.
  SetCount(1);
  FrameSetFocus(edit);
}

// The stack's quantity: BtnMax follows it, and a count above it comes down.
void ItemSplit::ReadMaximum() {
  const uint32_t quantity = ItemCliGetQuantity(m_item);
  // An unchanged quantity needs no new text. The starting -1 is outside the range of an unsigned
  // 32-bit quantity, so the first read always passes.
  if (int64_t{quantity} == m_maxCount) return;
  m_maxCount = quantity;
  CtlBtnSetText(Child(GM_ITEM_SPLIT_CHILD_MAX),
                TextEncodeParams(GM_ITEM_SPLIT_TEXT_MAX, TEXT_PARAM_NUMBER_1, quantity, 0));
  // With a count of 40, a stack falling from 50 to 30 brings the count to 30; a count of 10 stays
  // as it is.
  if (m_count > quantity) SetCount(quantity);
}

// The count; the edit shows it ("" for 0) and BtnOk is enabled unless it is 0.
void ItemSplit::SetCount(uint32_t count) {
  m_count = count;
  wchar text[kCountChars] = {};
  if (count) {
    // With seven digits allowed this is 12 bytes, enough for any 32-bit int with its sign and
    // terminator.
    char digits[kCountChars + 4];
    const int n = std::snprintf(digits, sizeof digits, "%d", int(count));
    // The copy stops one place short of the end, so the zeroed last element stays as the
    // terminator.
    for (int i = 0; i < n && unsigned(i) + 1 < kCountChars; ++i) text[i] = wchar(digits[i]);
  }
  // A change notification raised by this write would otherwise reach OnChildNotify, which calls
  // SetCount again and writes the edit once more.
  m_writing = true;
  CtlEditSetText(Child(GM_ITEM_SPLIT_CHILD_EDIT), text);
  m_writing = false;
  FrameEnable(Child(GM_ITEM_SPLIT_CHILD_OK), count != 0);
}

// Changes to other items are ignored. For this one, the item is validated before its quantity is
// read.
void ItemSplit::OnItemChanged(const ItemNoticeWords& notice) {
  if (notice.words[0] != m_item) return;
  // The item went without leaving a bag slot: the dialog has nothing to split.
  if (!ItemCliValidate(m_item)) {
    FrameDestroy(m_frameId);
    return;
  }
  ReadMaximum();
}

void ItemSplit::OnTakenOut(const ItemNoticeSlot& notice) {
  if (notice.item == m_item) FrameDestroy(m_frameId);
}

void ItemSplit::OnChildNotify(const FrameNotifyRecord* rec) {
  const FrameId self = m_frameId;
  switch (rec->childCode) {
    case GM_ITEM_SPLIT_CHILD_EDIT: {
      if (rec->code != CTL_EDIT_NOTIFY_CHANGED || m_writing) return;
      wchar text[kCountChars] = {};
      CtlEditGetText(rec->childId, text, kCountChars);
      // The C runtime's base prefixes: a leading 0 reads octal, 0x hexadecimal.
      const uint32_t value = StrToUnsigned(text, nullptr, 0);
      // The text is always written back, even when the value is refused. With a stack of 50 and a
      // count of 5, typing 51 restores 5, while typing 010 reads as 8 and is shown as 8. A value
      // of 0 empties the edit and disables BtnOk.
      SetCount(int64_t{value} > m_maxCount ? m_count : value);
      return;
    }
    case GM_ITEM_SPLIT_CHILD_SPINNER: {
      // Signed and wider than the count, so that stepping down from 0 gives -1 and fails the range
      // test instead of wrapping to a huge number.
      int64_t next;
      if (rec->code == CTL_SCROLL_NOTIFY_LINE_PREV)
        next = int64_t{m_count} + 1;
      else if (rec->code == CTL_SCROLL_NOTIFY_LINE_NEXT)
        next = int64_t{m_count} - 1;
      else
        return;
      // A step outside the range is ignored, not clamped: with a stack of 50, going up from 50 or
      // down from 1 changes nothing, while going up from an empty edit gives 1.
      if (next >= 1 && next <= m_maxCount) SetCount(uint32_t(next));
      return;
    }
    case GM_ITEM_SPLIT_CHILD_MAX:
      if (rec->code != CTL_BTN_NOTIFY_CLICKED) return;
      // After creation m_maxCount holds an unsigned 32-bit quantity, so the cast loses nothing.
      SetCount(uint32_t(m_maxCount));
      FrameSetFocus(Child(GM_ITEM_SPLIT_CHILD_EDIT));
      return;
    case GM_ITEM_SPLIT_CHILD_OK:
      if (rec->code != CTL_BTN_NOTIFY_CLICKED) return;
      // Item and count go out together, so the parent needs nothing from the dialog afterwards. As
      // in the gold dialog, only the local frame id is used after this call.
      FrameNotifyParent(self, 6, m_item, m_count);
      // The parent may have closed it already.
      if (FrameIsValid(self)) FrameDestroy(self);
      return;
    case GM_ITEM_SPLIT_CHILD_CANCEL:
      if (rec->code == CTL_BTN_NOTIFY_CLICKED) FrameDestroy(self);
      return;
    default:
      return;
  }
}

}  // namespace

uintptr_t GmGoldSplitProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<GoldSplit>(hdr, param, reply);
}

// Messages come through the instance template to ItemSplit, whose OnFrameMsg handles the class
// setup, the slot messages and the item notices.
uintptr_t GmItemSplitProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<ItemSplit>(hdr, param, reply);
}
