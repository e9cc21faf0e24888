// The quantity dialogs and the bag move of the in-game item windows: the item
// split dialog (a quantity of a stack), the gold split dialog (an amount of the
// carried gold) and the move of a quantity of an item into a bag slot. Their
// own issue replaces the least forms (gmitemsplit_least.cpp).
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Create record of GmItemSplitProc: the item and the dialog's coded prompt and
// caption. The dialog notifies its parent with 6 {value1 item, value2 chosen
// quantity}.
struct GmItemSplitCreate {
  uint32_t item;
  const wchar* prompt;
  const wchar* caption;
};
uintptr_t GmItemSplitProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Create record of GmGoldSplitProc: the coded prompt and caption. The dialog
// notifies its parent with 6 {value1 chosen amount}.
struct GmGoldSplitCreate {
  const wchar* prompt;
  const wchar* caption;
};
uintptr_t GmGoldSplitProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Moves a quantity of an item to a bag slot (bag slots 0..20; cell 255 any):
// a split, a merge or a move through the item client.
void GmItemMoveToBag(uint32_t item, uint32_t quantity, uint32_t bagSlot, uint32_t cell);
