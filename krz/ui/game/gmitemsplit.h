// The quantity dialogs and the bag move of the in-game item windows: the item
// split dialog "GmItemSplit" (a quantity of a stack), the gold split dialog
// "GmGoldSplit" (an amount of the carried gold), both in gmsplit.cpp, and the
// move of a quantity of an item into a bag slot (an item helper,
// gmitemhelpers.cpp). The creator adds the product dialog class (UiCtlDlgProc);
// both dialogs take the engine's default dialog procedure as their base and
// add the styles 0x30, and destroy themselves once answered or cancelled.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Create record of GmItemSplitProc: the item (non-zero, a stack of more than
// one) and the dialog's coded prompt and confirm caption, copied while the
// dialog is made. The dialog notifies its parent with 6 {value1 item, value2
// chosen quantity}. Class message 71 stores two 32-bit words (const uint32_t[2])
// that message 70 gives back (reply uint32_t[2]). The count follows the
// stack's changes (item notice 0x10000104); the item leaving its bag slot
// (0x100000EF) closes the dialog.
struct GmItemSplitCreate {
  uint32_t item;
  const wchar* prompt;
  const wchar* caption;
};
uintptr_t GmItemSplitProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Create record of GmGoldSplitProc: the coded prompt and confirm caption. The
// dialog notifies its parent with 6 {value1 chosen amount}. Its gold edit is
// limited by the dialog's styles: 0x1000 the deposit into storage, 0x2000 the
// withdrawal, else the carried gold.
struct GmGoldSplitCreate {
  const wchar* prompt;
  const wchar* caption;
};
uintptr_t GmGoldSplitProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Children and texts of the dialogs.
enum : int32_t {
  GM_GOLD_SPLIT_CHILD_PROMPT = 0,  // "TxtPrompt"
  GM_GOLD_SPLIT_CHILD_EDIT = 1,    // "GoldEdit"
  GM_GOLD_SPLIT_CHILD_MAX = 2,     // "BtnMax"
  GM_GOLD_SPLIT_CHILD_OK = 3,      // "BtnOk"
  GM_GOLD_SPLIT_CHILD_CANCEL = 4,  // "BtnCancel"
  GM_ITEM_SPLIT_CHILD_PROMPT = 0,   // "TxtPrompt"
  GM_ITEM_SPLIT_CHILD_EDIT = 1,     // "EditValue"
  GM_ITEM_SPLIT_CHILD_SPINNER = 2,  // "Spinner"
  GM_ITEM_SPLIT_CHILD_OK = 3,       // "BtnOk"
  GM_ITEM_SPLIT_CHILD_MAX = 4,      // "BtnMax"
  GM_ITEM_SPLIT_CHILD_CANCEL = 5,   // "BtnCancel"
};
// BtnMax: 963 {the maximum as coins, long form}, 962 {the stack's quantity};
// BtnCancel 24.
constexpr uint32_t GM_GOLD_SPLIT_TEXT_MAX = 963, GM_ITEM_SPLIT_TEXT_MAX = 962, GM_SPLIT_TEXT_CANCEL = 24;
// The item split's edit takes at most this many characters.
constexpr uint32_t GM_ITEM_SPLIT_EDIT_CHARS = 7;
// Class messages of the item split.
enum : uint32_t {
  GM_ITEM_SPLIT_MSG_GET_SLOT = 70,  // reply uint32_t[2]
  GM_ITEM_SPLIT_MSG_SET_SLOT = 71,  // const uint32_t[2]
};

// Moves a quantity of an item into a bag slot of the player's inventory (bag
// slots 0..20) at a position (255 any), passed on unchanged: a bag that fills
// a bag slot and holds items stays; a bag otherwise is taken out of its slot
// (item request 0x7B), a whole stack moves (0x70), a part of it is split off
// (0x73); an equipped item's whole stack goes through GmItemUnequipToBag. The
// drop carries what the player saw when the drag began: an item the item client
// no longer knows, a quantity above the stack or a part of an equipped stack
// is logged once and sends nothing. The item id and quantity are non-zero.
void GmItemMoveToBag(uint32_t item, uint32_t quantity, uint32_t bagSlot, uint32_t cell);
