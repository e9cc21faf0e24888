// The gold edit "GmGoldEdit": an amount of money entered as platinum
// (thousands) and gold (units) with two edit fields and two spinners, whose
// maximum can follow the character's money; and the storage limits of the
// money transfers. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmGoldEditProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The largest deposit into storage: 0 when storage holds 1,000,000 or more,
// else the smaller of the carried gold and the room left in storage.
uint32_t GmGoldGetAddable();
// The largest withdrawal from storage the character can carry: 0 when the
// character holds 100,000 or more, else the smaller of the stored gold and the
// room left on the character.
uint32_t GmGoldGetWithdrawable();
// The two formulas over given counts.
uint32_t GmGoldAddable(uint32_t carried, uint32_t stored);
uint32_t GmGoldWithdrawable(uint32_t carried, uint32_t stored);

// The limit styles (frame style bits): the maximum follows
enum : uint32_t {
  GM_GOLD_EDIT_STYLE_DEPOSIT = 0x1000,     // GmGoldGetAddable
  GM_GOLD_EDIT_STYLE_WITHDRAW = 0x2000,    // GmGoldGetWithdrawable
  GM_GOLD_EDIT_STYLE_CARRIED = 0x4000,     // the carried gold
};
constexpr uint32_t GM_GOLD_STORAGE_MAX = 1000000, GM_GOLD_CARRIED_MAX = 100000;

// Messages.
enum : uint32_t {
  GM_GOLD_EDIT_MSG_SUBSCRIBE = 70,    // value: non-zero follows the money notices
  GM_GOLD_EDIT_MSG_GET_VALUE = 71,    // reply uint32_t
  GM_GOLD_EDIT_MSG_GET_MAXIMUM = 72,  // reply uint32_t
  GM_GOLD_EDIT_MSG_SET_VALUE = 73,    // const uint32_t*
  GM_GOLD_EDIT_MSG_CLAMP = 74,
  GM_GOLD_EDIT_MSG_SET_MAXIMUM = 75,  // const uint32_t*
  GM_GOLD_EDIT_MSG_SET_MINIMUM = 76,  // const uint32_t*
};
// Notifications to the parent.
enum : uint32_t {
  GM_GOLD_EDIT_NOTIFY_VALUE = 6,      // value 1: the value
  GM_GOLD_EDIT_NOTIFY_MAXIMUM = 7,    // value 1: the maximum
  GM_GOLD_EDIT_NOTIFY_BELOW_MIN = 8,  // the maximum fell below the minimum
};
// Children.
enum : int32_t {
  GM_GOLD_EDIT_CHILD_GOLD = 0,      // "EditGold": value mod 1000
  GM_GOLD_EDIT_CHILD_PLATINUM = 1,  // "EditPlat": value div 1000, at most four digits shown
  GM_GOLD_EDIT_CHILD_GOLD_ICON = 2,
  GM_GOLD_EDIT_CHILD_PLATINUM_ICON = 3,
  GM_GOLD_EDIT_CHILD_SPIN_GOLD = 4,
  GM_GOLD_EDIT_CHILD_SPIN_PLATINUM = 5,
};
// The largest platinum number the edit shows.
constexpr uint32_t GM_GOLD_EDIT_PLATINUM_SHOWN_MAX = 9999;

// A step of a spinner (gold 1, platinum 1000) up or down: up past the 32-bit
// range gives the maximum, down below 0 leaves the value; then clamped to
// [minimum, maximum].
uint32_t GmGoldEditStep(uint32_t value, uint32_t step, bool up, uint32_t minimum, uint32_t maximum);
