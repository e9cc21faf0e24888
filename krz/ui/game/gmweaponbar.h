// The weapon bar "WeaponBar" (game view child 113): the player's four weapon
// sets as square slots "Slot1" .. "Slot4" (a slot for each set whose flag
// preference 13 + set is on). A slot shows the set's two item icons over its
// background and the key bound to the set, and grows to full size while its
// set is the active one. Clicking a slot, its key or cycling asks the server
// to switch sets; an equippable weapon or off-hand item dropped on a slot is
// equipped into that set. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmWeaponBarProc(const FrameMsgHeader* hdr, void* param, void* reply);
// A slot (child code GM_WEAPON_BAR_SLOT_CODE + set; create parameter: the set).
uintptr_t GmWeaponSlotProc(const FrameMsgHeader* hdr, void* param, void* reply);

constexpr uint32_t GM_WEAPON_BAR_SETS = 4;

// Bar messages.
enum : uint32_t {
  GM_WEAPON_BAR_MSG_SELECT = 70,  // param: const uint32_t* set (0..3)
  GM_WEAPON_BAR_MSG_CYCLE = 71,   // param: const uint32_t* direction (non-zero: next)
};
// A slot's notification to the bar: select its set (value 1).
constexpr uint32_t GM_WEAPON_BAR_NOTIFY_SELECT = 6;
constexpr int32_t GM_WEAPON_BAR_SLOT_CODE = 0x10000000;
// Flag preference 13 + set shows the set's slot.
constexpr unsigned GM_WEAPON_BAR_PREF_SET0 = 13;
// Key actions 129 + set select the sets.
constexpr uint32_t GM_WEAPON_BAR_KEY_ACTION_SET0 = 129;
// The slot's model units (a side of the picture) and its key badge's.
constexpr float GM_WEAPON_SLOT_SIDE = 52.0f;
constexpr float GM_WEAPON_SLOT_BADGE_SIDE = 24.0f;
// The key font's blank cell (no key bound).
constexpr uint32_t GM_WEAPON_SLOT_KEY_CELL_BLANK = 24;
// Drag kind of an item, the drop result that equips it, and the notice a drop
// on the active set broadcasts: uint32_t {item, controlled agent}.
constexpr uint32_t GM_WEAPON_SLOT_DRAG_ITEM = 5;
constexpr int32_t GM_WEAPON_SLOT_DROP_EQUIP = 6;
constexpr uint32_t GM_WEAPON_SLOT_NOTICE_EQUIP = 0x1000009D;
// The item client's "an item changed" notice {item}, which renews a slot
// showing the item.
constexpr uint32_t GM_WEAPON_SLOT_NOTICE_ITEM_CHANGED = 0x10000104;
// The art (content file ids).
constexpr uint32_t GM_WEAPON_BAR_ART_BACKGROUND = 144758;
constexpr uint32_t GM_WEAPON_BAR_ART_KEY_FONT = 143032;

// The grid for a size: 1, 2 or 4 columns (the one whose c * c / 4 lies
// nearest to width / height, the first on a tie; 4 when height is 0), the
// rows (4 / columns) and the cell's side (0 when height is 0). Neighbouring
// cells overlap by a quarter cell.
struct GmWeaponBarGrid {
  uint32_t columns, rows;
  float cell;
};
GmWeaponBarGrid GmWeaponBarGridFit(float width, float height);
// The key font's cell for a key code (the index of the key remap table's
// entry, 117 when none): 32..43 give 10..21, 48 and 95 give 9, 49..57 and
// 96..104 give 0..8, anything else the blank cell 24.
uint32_t GmWeaponSlotKeyCell(uint32_t key);
// The active set's glow: alpha (scale - 0.75) x 4 x 255, rounded.
uint32_t GmWeaponSlotAlpha(float scale);
