// The trade cart: a row of seven item slots with a one-line description of
// what they hold. The player trade window shows the player's own offer
// ("CartPlayer", filled by dragging items in and out of it) and the partner's
// ("CartPartner", read-only). Slots fill from 0 upward without gaps: an item
// that leaves moves every later item one slot down. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmTradeCartProc(const FrameMsgHeader* hdr, void* param, void* reply);
// A slot of the cart (an item image control, child code = slot index, in the
// cart's frame list): the player's mouse, drags out of it and drops into it.
uintptr_t GmTradeCartSlotProc(const FrameMsgHeader* hdr, void* param, void* reply);

constexpr uint32_t GM_TRADE_CART_SLOTS = 7;

// Styles of the cart at creation.
constexpr uint32_t GM_TRADE_CART_STYLE_READ_ONLY = 0x1000;

// Messages.
enum : uint32_t {
  GM_TRADE_CART_MSG_ADD = 70,          // const uint32_t[2] {item, quantity}: add without notifying
  GM_TRADE_CART_MSG_CONFIRM = 71,      // clears "the player added an item" when a slot is filled
  GM_TRADE_CART_MSG_REMOVE_ALL = 72,   // empties every slot (each with notification 7)
  GM_TRADE_CART_MSG_REMOVE_LAST = 73,  // empties the last filled slot without notifying
  GM_TRADE_CART_MSG_READ_ONLY = 74,    // value: non-zero read-only (redrawn)
  GM_TRADE_CART_MSG_LOCK = 75,         // value: non-zero locks the slots against removal
};
// Notifications to the parent (value 1 the item, value 2 the quantity).
enum : uint32_t {
  GM_TRADE_CART_NOTIFY_ADDED = 6,    // the player added an item
  GM_TRADE_CART_NOTIFY_REMOVED = 7,  // an item left a slot
};
// Children.
enum : int32_t {
  GM_TRADE_CART_CHILD_TEXT = 0,   // the description (multi-line text)
  GM_TRADE_CART_CHILD_SLOTS = 1,  // the frame list of slots 0..6
  GM_TRADE_CART_CHILD_SPLIT = 2,  // the quantity dialog of a dropped stack
};
// The texts: the description's start, a single item's form, the separator
// (with ". " as its literal), the quantity dialog's confirm caption and prompt.
constexpr uint32_t GM_TRADE_CART_TEXT_START = 1, GM_TRADE_CART_TEXT_SINGLE = 75295,
                   GM_TRADE_CART_TEXT_SEPARATOR = 8;
constexpr uint32_t GM_TRADE_CART_TEXT_SPLIT_CONFIRM = 1097, GM_TRADE_CART_TEXT_SPLIT_PROMPT = 1098;
// The read-only cover: its colour and content layer.
constexpr uint32_t GM_TRADE_CART_COVER_COLOR = 0x80FFFFFF;
constexpr uint32_t GM_TRADE_CART_COVER_LAYER = 8;

// The slot: its drag kind (data: the uint32_t item), the drag threshold, the
// drag frame's size and hot spot, the drop query's accepting reply, the drag
// result that means "dropped where nothing took it", and its measure.
constexpr uint32_t GM_TRADE_CART_DRAG_ITEM = 7;
constexpr float GM_TRADE_CART_DRAG_THRESHOLD = 3.0f;
constexpr float GM_TRADE_CART_DRAG_W = 39.0f, GM_TRADE_CART_DRAG_H = 48.0f;
constexpr float GM_TRADE_CART_DRAG_HOT_X = 19.5f, GM_TRADE_CART_DRAG_HOT_Y = 24.0f;
constexpr int32_t GM_TRADE_CART_DROP_ACCEPT = 3;
constexpr int32_t GM_TRADE_CART_DRAG_RESULT_DISCARDED = 5;
constexpr float GM_TRADE_CART_SLOT_W = 52.0f, GM_TRADE_CART_SLOT_H = 64.0f;
// The slot's item image flags: the stack count always; the drop highlight
// while a drag is over a writable cart; the dragged look.
enum : uint32_t {
  GM_TRADE_CART_SLOT_IMAGE_FLAGS = 0x20,
  GM_TRADE_CART_SLOT_IMAGE_HIGHLIGHT = 0x800,
  GM_TRADE_CART_SLOT_IMAGE_DRAGGED = 0x1000,
};
// Drag kinds the slots take: an item and a bag.
constexpr uint32_t GM_TRADE_CART_DROP_ITEM = 5, GM_TRADE_CART_DROP_BAG = 6;
// An item data flag: the item may not be traded.
constexpr uint32_t GM_TRADE_CART_ITEM_FLAG_NO_TRADE = 0x100;
// An item data flag: the item is replaced when it changes or its image renews
// (such an item leaves the cart).
constexpr uint32_t GM_TRADE_CART_ITEM_FLAG_4 = 0x4;
// The drag feedback's cursors: the refusal art with its mark, the accept art.
constexpr uint32_t GM_TRADE_CART_ART_REFUSE = 8957, GM_TRADE_CART_ART_REFUSE_MARK = 89820,
                   GM_TRADE_CART_ART_ACCEPT = 9075;

