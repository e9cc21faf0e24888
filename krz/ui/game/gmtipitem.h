// The item tool tips: the tip frames that windows attach to a control showing
// an item, a PvP item, an account unlock, an element or a stack of items
// (FrameSetTip with one of these procedures and its create record; the frame
// system copies the record). Each tip fills multi-line texts from the item
// client's description texts, lays them out one above the other, measures
// itself within a width of at most 400 and fills itself again when its item
// changes (notice 0x10000104). All of them draw on the product's tip skin
// (UiCtlTipProc). Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/math.h"
#include "engine/frame/frame.h"

// Child codes: the description pair (and the compare tip's second pair), and
// the stack tip's stack line.
enum : int32_t {
  GM_TIP_ITEM_CHILD_SECOND = 0,       // the second text (text 1 when there is none)
  GM_TIP_ITEM_CHILD_DESCRIPTION = 1,  // the description, text style 7
  GM_TIP_ITEM_CHILD_SECOND_2 = 2,     // compare tip: the second item's second text
  GM_TIP_ITEM_CHILD_STACK = 2,        // stack tip: the stack line
  GM_TIP_ITEM_CHILD_DESCRIPTION_2 = 3,  // compare tip: the second item's description
};

// The tip frame's style that asks the item description for the per-character
// value of the agent whose inventory holds the item.
constexpr uint32_t GM_TIP_ITEM_STYLE_OWNER_VALUE = 0x1000;
// The children: multi-line texts with these styles (the stack line: none).
constexpr uint32_t GM_TIP_ITEM_TEXT_STYLES = 0x300;
constexpr int32_t GM_TIP_ITEM_DESCRIPTION_TEXT_STYLE = 7;
// The widest a tip measures, the gap between its texts.
constexpr float GM_TIP_ITEM_WIDTH_MAX = 400.0f;
constexpr float GM_TIP_ITEM_GAP = 5.0f;
// Texts of the stack line: {name, stacks, stack size} and {name, stack size}.
constexpr uint32_t GM_TIP_ITEM_TEXT_STACKS = 1060;
constexpr uint32_t GM_TIP_ITEM_TEXT_STACK_PART = 1061;
// The element tip's second text: plain, or with bit 0 of the element's
// second table word.
constexpr uint32_t GM_TIP_ITEM_TEXT_ELEMENT = 2457;
constexpr uint32_t GM_TIP_ITEM_TEXT_ELEMENT_FLAGGED = 2458;

// Variants of the description pair.
enum : uint32_t {
  GM_TIP_ITEM_VARIANT_ITEM = 0,    // an item of the item client
  GM_TIP_ITEM_VARIANT_PVP = 1,     // a PvP item index (below 340)
  GM_TIP_ITEM_VARIANT_UNLOCK = 2,  // an account unlock id
};

// Create records (32-bit words, copied by FrameSetTip).
struct GmTipItemElementCreate {
  uint32_t element;
};
struct GmTipItemCreate {  // GmTipItemProc, GmTipItemPvpProc, GmTipItemUnlockProc
  uint32_t id;
  uint32_t flags;  // description flags of the item client's texts
};
struct GmTipItemContextCreate {
  uint32_t item;
  uint32_t context;  // the description's context word
  uint32_t flags;
};
struct GmTipItemStackCreate {
  uint32_t item;
  uint32_t stackSize;  // not 0
  uint32_t flags;
};
struct GmTipItemCompareCreate {
  uint32_t item;
  uint32_t secondItem;
  uint32_t flags;
};

// The state of an item tip: its frame, its item (or index or unlock), the
// second word (context, stack size or second item), the description flags and
// the variant.
struct GmTipItem {
  FrameId frame = 0;
  uint32_t itemId = 0;
  uint32_t second = 0;
  uint32_t flags = 0;
  uint32_t variant = GM_TIP_ITEM_VARIANT_ITEM;
};

uintptr_t GmTipItemElementProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t GmTipItemProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t GmTipItemPvpProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t GmTipItemUnlockProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t GmTipItemContextProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t GmTipItemStackProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t GmTipItemCompareProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Fills the tip's description pair (children 1 and 0) for its item and variant
// (asserts "itemId"); an item's description takes context 0 and the owner's
// value under GM_TIP_ITEM_STYLE_OWNER_VALUE.
void GmTipItemSetText(const GmTipItem& tip);
// Writes the stack tip's line (child 2): text 1060 {name, quantity / stack
// size, stack size} when the item holds at least one whole stack, else 1061
// {name, stack size}.
void GmTipItemSetStackText(const GmTipItem& tip);
// The size of a pair of texts one above the other within limits {w, h}: the
// first child, a gap of 5 when the second has height, the second child.
Vec2 GmTipItemMeasure(FrameId tip, FrameId first, FrameId second, const Vec2& limits);
