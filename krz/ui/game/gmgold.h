// The gold display: an amount of coins as platinum and gold (1 platinum =
// 1000 gold), each with its coin icon; it may follow the gold the character
// carries or the gold in account storage, show the amount red when the player
// cannot afford it, and let the player drag coins out of its icons. The
// inventory, storage, trade, vendor and price windows embed it. Interactive
// thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmGoldProc(const FrameMsgHeader* hdr, void* param, void* reply);
// A coin icon (children 0 and 1 of the display); create parameter: a
// GmGoldIconCreate*.
uintptr_t GmGoldIconProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The display's styles.
enum : uint32_t {
  GM_GOLD_STYLE_LEFT = 0x1000,           // pack the row to the left (else right)
  GM_GOLD_STYLE_PLATINUM = 0x2000,       // always show the platinum part
  GM_GOLD_STYLE_NO_DRAG = 0x4000,        // the icons are no drag sources
  GM_GOLD_STYLE_CARRIED = 0x8000,        // follow the carried gold; icons drag it
  GM_GOLD_STYLE_STORAGE = 0x10000,       // follow the storage gold; icons drag it
  GM_GOLD_STYLE_AFFORD = 0x20000,        // red when the carried gold is short
  GM_GOLD_STYLE_AFFORD_ACCOUNT = 0x40000,  // red when carried plus storage is short
  GM_GOLD_STYLE_PLAIN = 0x80000,         // one plain amount with the label 31685
};
// The icons' styles: the gold their drag carries.
enum : uint32_t {
  GM_GOLD_ICON_STYLE_CARRIED = 0x1000,  // drag kind 3
  GM_GOLD_ICON_STYLE_STORAGE = 0x2000,  // drag kind 4
};
// Message 70: const uint32_t* amount.
constexpr uint32_t GM_GOLD_MSG_SET_AMOUNT = 70;
// Children.
enum : int32_t {
  GM_GOLD_CHILD_GOLD_ICON = 0,
  GM_GOLD_CHILD_PLATINUM_ICON = 1,
  GM_GOLD_CHILD_GOLD_TEXT = 2,
  GM_GOLD_CHILD_PLATINUM_TEXT = 3,
  GM_GOLD_CHILD_LABEL = 4,
};
// Drag kinds of the coins (the data: the uint32_t amount), and the
// notification (6, value 1: the drop result) when an icon's drag ends.
constexpr uint32_t GM_GOLD_DRAG_CARRIED = 3, GM_GOLD_DRAG_STORAGE = 4;
constexpr uint32_t GM_GOLD_NOTIFY_DRAG_END = 6;
// Colours: the texts' and the shortfall's.
constexpr uint32_t GM_GOLD_COLOR = 0xFFFFEAB8, GM_GOLD_COLOR_SHORT = 0xFFFC423B;
// The art (content file ids): the coins (two 32 x 32 images), the hand
// cursor, and the drag feedback's refusal art with its mark and accept art.
constexpr uint32_t GM_GOLD_ART_COINS = 122674, GM_GOLD_ART_HAND = 134684;
constexpr uint32_t GM_GOLD_ART_REFUSE = 8957, GM_GOLD_ART_REFUSE_MARK = 89820,
                   GM_GOLD_ART_ACCEPT = 9075;

struct GmGoldIconCreate {
  uint32_t image;          // 0 platinum, 1 gold
  HandleRec* imageList;    // the display's coin images (the icon keeps a reference)
};

// The display's split of an amount: platinum n div 1000, gold n mod 1000.
struct GmGoldSplit {
  uint32_t platinum, gold;
  bool showPlatinum;
};
GmGoldSplit GmGoldSplitAmount(uint32_t amount, uint32_t styles);
