// The player trade window "DlgTrade" (a floating window of the game view) and
// the frame-list callbacks that arrange and measure its trade carts' slots.
//
// The game view opens the window when the trade client announces a trade
// (notice 0x10000160): kind 1 (the partner asked) first shows a prompt, kind 0
// shows both offers at once. The player composes the own offer (items dragged
// into the player's cart, gold in the gold edit), submits it, takes it back,
// accepts the partner's submitted offer (after a warning when it holds items
// that carry an extra name or are flagged) or cancels. Every step is one
// request of the trade client, which allows one at a time; the window keeps
// its own state and the request it waits for, and keeps its buttons disabled
// until the answer (notice 0x10000166 done, 0x10000165 refused) arrives. A
// request the trade client refuses at once (the server's messages undid what
// the window relied on) is logged once and handled as a failed request. The
// outcome is printed to the chat on channel 10.
//
// Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/controls/ctlframelist.h"
#include "engine/frame/frame.h"

// The window's frame procedure (row 53 of the floating window table); the
// create parameter is a const TradeNoticeOpened* {kind, partner player id},
// read while the window is made.
uintptr_t GmTradeFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The slots' arrangement (the frame list's layout handler): the slots side by
// side from the left in child order, each as its measured size, top-aligned.
void GmTradeSortSlots(const TArray<FrameId>& items, const FrameMsgRemeasured& msg);
// The frame list's measure handler: the row's size (the slots' widths added,
// the tallest slot's height).
void GmTradeMeasureSlot(const TArray<FrameId>& items, const FrameMsgMeasure& msg);

// The window's states.
enum : uint32_t {
  TRADE_STATE_NONE = 0,        // the request prompt is shown
  TRADE_STATE_COMPOSING = 1,
  TRADE_STATE_SUBMITTED = 2,
  TRADE_STATE_ACCEPTED = 3,
  TRADE_STATE_COMPLETING = 4,
  TRADE_STATE_CANCELLED = 5,
};
// The request the window waits for.
enum : uint32_t {
  TRADE_TRANSACT_NONE = 0,
  TRADE_TRANSACT_CANCEL = 1,
  TRADE_TRANSACT_ACCEPT = 2,
  TRADE_TRANSACT_UNACCEPT = 3,
  TRADE_TRANSACT_ADD_ITEM = 4,
  TRADE_TRANSACT_REMOVE_ITEM = 5,
  TRADE_TRANSACT_SUBMIT = 6,
  TRADE_TRANSACT_CHANGE = 7,
};

// Class messages.
enum : uint32_t {
  GM_TRADE_MSG_REDECODE = 70,    // the view button's caption decodes again
  GM_TRADE_MSG_IS_RUNNING = 71,  // reply uint32_t: 1 past the prompt
  GM_TRADE_MSG_GET_PARTNER = 72, // reply uint32_t: the partner's player id
  GM_TRADE_MSG_GET_STATE = 73,   // reply GmTradeStateInfo
};
struct GmTradeStateInfo {
  uint32_t state;
  uint32_t transaction;
  uint32_t partnerFlags;  // GM_TRADE_PARTNER_*
  uint32_t queued;        // entries of the take-back queue
};
// The partner flags.
enum : uint32_t {
  GM_TRADE_PARTNER_CHANGED = 0x1,    // changed his offer after submitting it once
  GM_TRADE_PARTNER_SUBMITTED = 0x2,  // his offer is submitted
};

// Notifications to the parent (the game view).
enum : uint32_t {
  GM_TRADE_NOTIFY_ENDED = 6,  // a shown trade ended
  GM_TRADE_NOTIFY_SHOWN = 7,  // the player chose to view a request
};

// Children.
enum : int32_t {
  GM_TRADE_CHILD_BTN_MODIFY = 0,
  GM_TRADE_CHILD_BTN_CANCEL = 1,
  GM_TRADE_CHILD_BTN_ACCEPT = 2,
  GM_TRADE_CHILD_TXT_PARTNER_OFFER = 3,
  GM_TRADE_CHILD_TXT_PARTNER_MODIFYING = 4,
  GM_TRADE_CHILD_TXT_WARN_MODIFIED = 5,
  GM_TRADE_CHILD_TXT_PLAYER_OFFER = 6,
  GM_TRADE_CHILD_CART_PARTNER = 7,
  GM_TRADE_CHILD_CART_PLAYER = 8,
  GM_TRADE_CHILD_GOLD_PARTNER = 9,
  GM_TRADE_CHILD_GOLD_EDIT_PLAYER = 10,
  GM_TRADE_CHILD_WARNING = 11,
  GM_TRADE_CHILD_TXT_PROMPT = 12,
  GM_TRADE_CHILD_BTN_DECLINE = 13,
  GM_TRADE_CHILD_BTN_VIEW = 14,
};

// Texts.
enum : uint32_t {
  GM_TRADE_TEXT_TITLE = 1099,            // {name}
  GM_TRADE_TEXT_PARTNER_GAVE = 1100,     // {name, offer list}: the completion's chat lines
  GM_TRADE_TEXT_PLAYER_GAVE = 1101,
  GM_TRADE_TEXT_MODIFY = 1102,           // BtnModify while submitted or accepted
  GM_TRADE_TEXT_NOTICE_6 = 1103,         // {name}
  GM_TRADE_TEXT_PARTNER_OFFER = 1104,    // {name}
  GM_TRADE_TEXT_PARTNER_CHANGED = 1105,  // {name, count}
  GM_TRADE_TEXT_PLAYER_OFFER = 1106,
  GM_TRADE_TEXT_SUBMIT = 1107,           // BtnModify while composing
  GM_TRADE_TEXT_PROMPT = 1108,           // {name}
  GM_TRADE_TEXT_VIEW = 1109,
  GM_TRADE_TEXT_WARN_EXTRA = 1110,       // {extra-name list}
  GM_TRADE_TEXT_BROKEN_OFF = 1113,
  GM_TRADE_TEXT_SEPARATOR = 2,
  GM_TRADE_TEXT_LIST_SEPARATOR = 9,
  GM_TRADE_TEXT_DECLINE = 19,
  GM_TRADE_TEXT_CANCEL = 24,
  GM_TRADE_TEXT_YES = 25,
  GM_TRADE_TEXT_NO = 26,
  GM_TRADE_TEXT_ACCEPT = 35,
  GM_TRADE_TEXT_WARN_MODIFIED = 40466,
  GM_TRADE_TEXT_PARTNER_MODIFYING = 73528,  // {name, count}
  GM_TRADE_TEXT_WARN_FLAGGED = 77619,       // {flagged list}
  GM_TRADE_TEXT_WARN_END = 77620,
};

// The chat channel of the reports, and the sounds.
constexpr uint32_t GM_TRADE_CHAT_CHANNEL = 10;
constexpr uint32_t GM_TRADE_SOUND_CLOSED = 134907, GM_TRADE_SOUND_COMPLETE = 134909;
// The warning's colour.
constexpr uint32_t GM_TRADE_WARN_COLOR = 0xFFFC423B;
// The accept warning's message dialog styles.
constexpr uint32_t GM_TRADE_WARNING_STYLES = 0x294030;
// Item data flags: a flagged item (warned about), an item named with its
// quantity in the chat.
constexpr uint32_t GM_TRADE_ITEM_FLAG_WARN = 0x40000000, GM_TRADE_ITEM_FLAG_STACK = 0x80000;
// The item name flags of the lists: the plain name, the name with quantity.
constexpr uint32_t GM_TRADE_NAME_FLAGS = 1, GM_TRADE_NAME_FLAGS_QUANTITY = 1027;
// The buttons' least width.
constexpr float GM_TRADE_BUTTON_W = 100.0f;
// The partner row's least height.
constexpr float GM_TRADE_ROW_MIN_H = 14.0f;
// The gold edit's size (its children are placed by its own form).
constexpr float GM_TRADE_GOLD_EDIT_W = 160.0f, GM_TRADE_GOLD_EDIT_H = 24.0f;
