// The game view's item confirmations: dropping an item or gold on the world,
// moving a quantity of a stack into a bag, and the item client's combination
// requests (a tool used on an item). The item ids come from the inventory
// windows and the item client, that is from the server: an item the item
// client no longer knows when the request arrives is refused and logged once.
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frapi.h"
#include "engine/text/text.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/comm/commcli.h"
#include "krz/item/itemcli.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/game/gmitemsplit.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmviewdialogs.h"
#include "krz/ui/uimsgdlgbody.h"

namespace {

constexpr uint32_t kNoticeMove = 0x1000019E;
constexpr uint32_t kNoticeCombine = 0x100000FB;

// Texts.
// The quantity dialogs' prompts and confirm captions.
constexpr uint32_t kTextDropPrompt = 807, kTextDropCaption = 806;
constexpr uint32_t kTextGoldPrompt = 809, kTextGoldCaption = 808;
constexpr uint32_t kTextMovePrompt = 32945, kTextMoveCaption = 32942;
constexpr uint32_t kTextDropDuringTrade = 1111, kTextDropAfterTrade = 1112;
constexpr uint32_t kTextNotCombinable = 2516;
constexpr uint32_t kTextToolConfirm = 31618, kTextSalvageConfirm = 44178;
constexpr uint32_t kTextYes = 25, kTextNo = 26;
constexpr uint32_t kChatChannelItems = 7;

// Styles of the dialogs.
constexpr uint32_t kSplitStyles = 0x30;
constexpr uint32_t kDropConfirmStyles = 0x94000;
constexpr uint32_t kToolConfirmStyles = 0x254030;

// Item rules of a combination.
constexpr uint32_t kFormulaNone = 1498;
constexpr uint32_t kFlagsNotCombinable = 0x1100;
constexpr uint32_t kFlagsSalvage = 0x4110000;
constexpr uint32_t kFlagsProtected = 0x420000;
constexpr uint32_t kFlagRare = 0x800000;
constexpr uint32_t kToolKindThree = 3;
constexpr uint32_t kToolNone = 10;
constexpr uint32_t kNameAllFlags = 255;
constexpr uint32_t kRowSalvage = 40;

// The split dialogs' answer: the chosen quantity (amount).
constexpr uint32_t kNotifySplitChosen = 6;

// An item the item client knows; else the request is refused (the notice's, or
// a drop on the view when noticeId is 0) and logged once.
bool KnownItem(uint32_t noticeId, uint32_t item) {
  if (item && ItemCliValidate(item)) return true;
  if (noticeId)
    GmViewRefuseNotice(noticeId, "ItemCliValidate(itemId)");
  else
    LOG_MSG_ONCE(2, u"GmView: drop of unknown item %u ignored", item);
  return false;
}

// The item's name as a coded text; empty while its detail has not arrived.
const wchar* ItemName(uint32_t item, uint32_t flags) {
  if (!ItemCliHasDetail(item)) return u"";
  return ItemCliGetName(item, flags, 0);
}

// A yes/no message dialog under the view: the body with the coded text, the
// dialog frame class, captions 25 (button 6) and 26 (button 4).
FrameId CreateConfirmation(FrameId view, int32_t code, uint32_t styles, const wchar* coded) {
  if (const FrameId old = FrameGetChild(view, code)) FrameDestroy(old);
  const FrameId dialog =
      FrameCreate(view, styles, code, UiMsgDlgBodyProc, reinterpret_cast<uintptr_t>(coded), nullptr);
  FrameAddClass(dialog, UiCtlDlgProc, 0);
  DlgMsgSetButtonText(dialog, DLG_MSG_MSG_SET_BTN6_TEXT, TextEncode(kTextYes));
  DlgMsgSetButtonText(dialog, DLG_MSG_MSG_SET_BTN4_TEXT, TextEncode(kTextNo));
  return dialog;
}

FrameId CreateItemSplit(FrameId view, int32_t code, uint32_t item, uint32_t prompt,
                        uint32_t caption) {
  if (const FrameId old = FrameGetChild(view, code)) FrameDestroy(old);
  // The dialog copies what it keeps of the record while it is made.
  GmItemSplitCreate create{item, TextEncode(prompt), nullptr};
  create.caption = TextEncode(caption);
  const FrameId dialog = FrameCreate(view, kSplitStyles, code, GmItemSplitProc,
                                     reinterpret_cast<uintptr_t>(&create), nullptr);
  FrameAddClass(dialog, UiCtlDlgProc, 0);
  return dialog;
}

bool TradeRunning(FrameId view) {
  const FrameId trade = FrameGetChild(view, GMVIEW_CODE_FLOATING_FIRST + int32_t{DLG_TRADE});
  if (!trade) return false;
  uintptr_t running = 0;
  FrameSendMessage(trade, GMVIEW_TRADE_MSG_IS_RUNNING, nullptr, &running);
  return running != 0;
}

void DropItemNow(uint32_t item) { CharCliSendRequest42(item); }

}  // namespace

void GmViewConfirmItemDrop(FrameId view, uint32_t item) {
  if (!KnownItem(0, item)) return;
  // 1. A stack: the quantity first.
  if (ItemCliGetQuantity(item) > 1) {
    CreateItemSplit(view, GMVIEW_CODE_ITEM_SPLIT, item, kTextDropPrompt, kTextDropCaption);
    return;
  }
  // 2. A single item: asked while a trade runs or within a minute of the last
  // trade activity (the clock wraps: compared as a difference).
  uint32_t text;
  if (TradeRunning(view)) {
    text = kTextDropDuringTrade;
  } else if (TimeDiff(TimeGetMs(), GmViewGetState().lastTradeMs) > int32_t(GMVIEW_TRADE_QUIET_MS)) {
    DropItemNow(item);
    return;
  } else {
    text = kTextDropAfterTrade;
  }
  // 3. The confirmation; the item rides as the dialog's user value.
  const wchar* coded =
      TextEncodeParams(text, TEXT_PARAM_SEGMENT_1, ItemName(item, 0), 0);
  const FrameId dialog = CreateConfirmation(view, GMVIEW_CODE_ITEM_DROP_CONFIRM, kDropConfirmStyles, coded);
  FrameSetUserData(dialog, item);
}

void GmViewMoveItem(FrameId view, const GmViewMoveRecord& record) {
  if (!KnownItem(kNoticeMove, record.item)) return;
  // The split was asked for the stack the player dragged; the server may have
  // brought it down to one since, and one item has no quantity to choose.
  if (record.split && ItemCliGetQuantity(record.item) > 1) {
    GmViewShowStackSplit(view, record.item, record.bag, record.slot);
    return;
  }
  GmItemMoveToBag(record.item, ItemCliGetQuantity(record.item), record.bag, record.slot);
}

void GmViewShowStackSplit(FrameId view, uint32_t item, uint32_t bag, uint32_t slot) {
  const FrameId dialog =
      CreateItemSplit(view, GMVIEW_CODE_STACK_SPLIT, item, kTextMovePrompt, kTextMoveCaption);
  uint32_t target[2] = {bag, slot};
  FrameSendMessage(dialog, GMVIEW_SPLIT_MSG_SET_TARGET, target, nullptr);
}

void GmViewDropGold(FrameId view) {
  if (!ItemCliHasInventory()) {
    LOG_MSG_ONCE(2, u"GmView: gold drop without an inventory ignored");
    return;
  }
  if (ItemCliGetGold() < 2) {
    CharCliSendRequest45(1);
    return;
  }
  if (const FrameId old = FrameGetChild(view, GMVIEW_CODE_GOLD_SPLIT)) FrameDestroy(old);
  GmGoldSplitCreate create{TextEncode(kTextGoldPrompt), nullptr};
  create.caption = TextEncode(kTextGoldCaption);
  const FrameId dialog = FrameCreate(view, 0, GMVIEW_CODE_GOLD_SPLIT, GmGoldSplitProc,
                                     reinterpret_cast<uintptr_t>(&create), nullptr);
  FrameAddClass(dialog, UiCtlDlgProc, 0);
}

void GmViewOnItemCombine(FrameId view, const GmViewCombineRecord& record) {
  if (!KnownItem(kNoticeCombine, record.item)) return;
  // 1. The item's rules.
  const uint32_t flags = ItemCliGetData(record.item)->flags;
  const bool combinable =
      ItemCliGetFormula(record.item) != kFormulaNone && !(flags & kFlagsNotCombinable);
  if (!combinable && !(flags & kFlagsSalvage)) {
    CommCliPrintMessage(kChatChannelItems, TextEncode(kTextNotCombinable));
    ItemCliSalvageCancel();
    return;
  }
  // 2. The remembered tool. A tool the item client no longer knows (or none
  // remembered) counts as no tool kind.
  const GmViewState& state = GmViewGetState();
  const uint32_t toolItem = state.itemTool[0];
  const uint32_t tool =
      toolItem && ItemCliValidate(toolItem) && ItemCliHasDetail(toolItem) ? ItemCliGetTool(toolItem)
                                                                          : kToolNone;
  uint32_t text;
  int32_t code;
  if (tool == kToolKindThree) {
    if (!(flags & kFlagsProtected)) {
      ItemCliSalvageItem();
      return;
    }
    text = kTextToolConfirm;
    code = GMVIEW_CODE_TOOL_CONFIRM;
  } else if (!combinable || (flags & (kFlagsSalvage | kFlagRare | kFlagsProtected))) {
    // 3. Salvage: the window, or a confirmation for a rare item.
    if (!(flags & kFlagRare)) {
      GmViewSalvageRecord salvage{record.item, record.word2,      record.word3,
                                  record.kind, state.itemTool[0], state.itemTool[1]};
      GmViewShowFloatingDialog(view, kRowSalvage, true, reinterpret_cast<uintptr_t>(&salvage));
      return;
    }
    text = kTextSalvageConfirm;
    code = GMVIEW_CODE_SALVAGE_CONFIRM;
  } else {
    ItemCliSalvageItem();
    return;
  }
  // 4. The confirmation; its answer arrives as a child notification.
  CreateConfirmation(view, code, kToolConfirmStyles,
                     TextEncodeParams(text, TEXT_PARAM_SEGMENT_1, ItemName(record.item, kNameAllFlags), 0));
}

bool GmViewOnItemDialogNotify(FrameId view, const FrameNotifyRecord& notify) {
  (void)view;
  switch (notify.childCode) {
    case GMVIEW_CODE_ITEM_DROP_CONFIRM:
      if (notify.code == DLG_MSG_NOTIFY_BTN6) DropItemNow(static_cast<uint32_t>(FrameGetUserData(notify.childId)));
      return true;
    case GMVIEW_CODE_GOLD_SPLIT:
      if (notify.code == kNotifySplitChosen) {
        ASSERTMSG(notify.value1, "param.notifyData");
        CharCliSendRequest45(static_cast<uint32_t>(notify.value1));
      }
      return true;
    case GMVIEW_CODE_ITEM_SPLIT:
      if (notify.code == kNotifySplitChosen)
        CharCliSendRequest42b(static_cast<uint32_t>(notify.value1), static_cast<uint32_t>(notify.value2));
      return true;
    case GMVIEW_CODE_STACK_SPLIT:
      if (notify.code == kNotifySplitChosen) {
        uint32_t target[2] = {0, 0};
        FrameSendMessage(notify.childId, GMVIEW_SPLIT_MSG_GET_TARGET, nullptr, target);
        GmItemMoveToBag(static_cast<uint32_t>(notify.value1), static_cast<uint32_t>(notify.value2),
                        target[0], target[1]);
      }
      return true;
    default:
      return false;
  }
}
