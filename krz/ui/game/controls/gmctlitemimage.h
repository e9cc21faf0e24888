// The item image control: one item shown as a framed icon (a back plate
// tinted by the item's rarity, the icon, a state overlay, an optional key
// badge, an optional corner overlay and the stack count), with a placeholder
// while the icon's file is still downloading and the item's tool tip. The
// inventory, equipment, trade, vendor, storage and PvP windows embed it by the
// dozen. An engine control instance; the class's art and its ten quads live
// from the class's registration (frame message 5) to its unregistration (6).
// Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmCtlItemImageProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The placeholder (child 0 of the control): the waiting image until the
// item's file is in the archive, then a fade of 0.75 s and notification 6 to
// the control.
uintptr_t GmCtlItemImagePlaceholderProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Class messages.
enum : uint32_t {
  GM_CTL_ITEM_IMAGE_MSG_GET_ITEM = 70,       // reply: uint32_t item id
  GM_CTL_ITEM_IMAGE_MSG_GET_COUNT = 71,      // reply: uint32_t count (override, else quantity)
  GM_CTL_ITEM_IMAGE_MSG_SET_COUNT = 72,      // param: const uint32_t* count (-1 none)
  GM_CTL_ITEM_IMAGE_MSG_SET_STYLE = 73,      // param: const uint32_t* style
  GM_CTL_ITEM_IMAGE_MSG_SET_KEY = 74,        // param: const uint32_t* character (0 none)
  GM_CTL_ITEM_IMAGE_MSG_SET_ITEM = 75,       // param: const GmCtlItemImageSetItem*
  GM_CTL_ITEM_IMAGE_MSG_SET_SIZE = 76,       // param: const Vec2* measured size
};

// Style bits (create record, message 73).
enum : uint32_t {
  GM_CTL_ITEM_IMAGE_STYLE_NO_PLATE = 0x3,        // either bit: no back plate
  GM_CTL_ITEM_IMAGE_STYLE_PLATE3 = 0x4,          // back plate cell 3 and state cell 3
  GM_CTL_ITEM_IMAGE_STYLE_DIMMED = 0x8,          // state cell 2, icon at alpha 192, no tip
  GM_CTL_ITEM_IMAGE_STYLE_COUNT = 0x20,          // show the stack count
  GM_CTL_ITEM_IMAGE_STYLE_OVERLAY_A = 0x40,      // corner overlay A
  GM_CTL_ITEM_IMAGE_STYLE_OVERLAY_B = 0x80,      // corner overlay B (wins over A)
  GM_CTL_ITEM_IMAGE_STYLE_TIP_LOW = 0x100,       // tip placement (10, 5), else (12, 3)
  GM_CTL_ITEM_IMAGE_STYLE_FIXED_ICON = 0x200,    // the fixed image instead of the icon
  GM_CTL_ITEM_IMAGE_STYLE_NO_TIP = 0x400,        // no tool tip
  GM_CTL_ITEM_IMAGE_STYLE_STATE1 = 0x800,        // state cell 1 (without 0x4 and 0x8)
  GM_CTL_ITEM_IMAGE_STYLE_PLATE2 = 0x1000,       // back plate cell 2 (without 0x4)
};

// Item types: the item id names an item of the item client, a PvP item index
// or a PvP unlock; GM_CTL_ITEM_TYPES means none.
enum : uint32_t {
  GM_CTL_ITEM_TYPE_ITEM = 0,
  GM_CTL_ITEM_TYPE_PVP_ITEM = 1,
  GM_CTL_ITEM_TYPE_PVP_UNLOCK = 2,
  GM_CTL_ITEM_TYPES = 3,
};

// The create record (optional).
struct GmCtlItemImageCreate {
  uint32_t style;
  uint32_t iconParam;  // the PvP item icon's variant
  uint32_t itemId;
  uint32_t itemType;
};
// Message 75's record.
struct GmCtlItemImageSetItem {
  uint32_t iconParam;
  uint32_t itemId;
  uint32_t itemType;
};

// The count override's "none" and its usual largest value (a larger one from
// the server is logged once and kept).
constexpr uint32_t GM_CTL_ITEM_IMAGE_NO_COUNT = 0xFFFFFFFF;
constexpr uint32_t GM_CTL_ITEM_IMAGE_STACK_SIZE_MAX = 250;
// The largest count shown: four digit slots.
constexpr uint32_t GM_CTL_ITEM_IMAGE_COUNT_SHOWN_MAX = 9999;
constexpr uint32_t GM_CTL_ITEM_IMAGE_DIGIT_SLOTS = 4;
// The flag preference that tints the back plate by rarity.
constexpr unsigned GM_CTL_ITEM_IMAGE_PREF_RARITY = 88;
// The placeholder's style, its check period and fade.
constexpr uint32_t GM_CTL_ITEM_IMAGE_PLACEHOLDER_STYLES = 128;
constexpr float GM_CTL_ITEM_IMAGE_PLACEHOLDER_PERIOD = 0.1f;
constexpr float GM_CTL_ITEM_IMAGE_PLACEHOLDER_FADE = 0.75f;
constexpr uint32_t GM_CTL_ITEM_IMAGE_NOTIFY_READY = 6;

// Content layers of the parts.
enum : uint32_t {
  GM_CTL_ITEM_IMAGE_LAYER_PLATE = 1,
  GM_CTL_ITEM_IMAGE_LAYER_ICON = 2,
  GM_CTL_ITEM_IMAGE_LAYER_STATE = 4,
  GM_CTL_ITEM_IMAGE_LAYER_BADGE = 5,  // corner overlay and key badge
  GM_CTL_ITEM_IMAGE_LAYER_DIGITS = 6,
};

// The art (content file ids).
enum : uint32_t {
  GM_CTL_ITEM_IMAGE_ART_BASE = 108152,        // 52 x 64 cells in 128 x 128
  GM_CTL_ITEM_IMAGE_ART_STATE = 108154,       // 52 x 64 cells in 128 x 128
  GM_CTL_ITEM_IMAGE_ART_KEY = 143031,         // 24 x 24 cells in 128 x 128
  GM_CTL_ITEM_IMAGE_ART_DIGITS = 107278,      // 20 x 20 cells in 128 x 64
  GM_CTL_ITEM_IMAGE_ART_OVERLAY_B = 337391,   // 32 x 32
  GM_CTL_ITEM_IMAGE_ART_FIXED_ICON = 197730,  // whole
  GM_CTL_ITEM_IMAGE_ART_PLACEHOLDER = 257172, // a 56 x 56 image in 64 x 64
};

// The paint's choices, alone for their tables.
// The back plate's cell, or -1 for none.
int32_t GmCtlItemImagePlateCell(uint32_t style);
uint32_t GmCtlItemImageStateCell(uint32_t style);
// The plate's colour: white unless the cell is 0, an item is set and the
// rarity preference is on; then by the item's flags (none for unlocks).
uint32_t GmCtlItemImagePlateColor(bool rarityPref, int32_t plateCell, bool hasItem,
                                  uint32_t itemType, uint32_t itemFlags);
// The key badge's cell of a character, or -1 for no badge.
int32_t GmCtlItemImageKeyCell(uint32_t character);
// The stack count's digits from the left (digit slots 0 up): the thousands
// when n >= 1000, the hundreds when n >= 100, the tens when n > 9, the units
// when n > 1; n is shown at most 9999. Returns how many.
uint32_t GmCtlItemImageCountDigits(uint32_t n, uint8_t digits[GM_CTL_ITEM_IMAGE_DIGIT_SLOTS]);
