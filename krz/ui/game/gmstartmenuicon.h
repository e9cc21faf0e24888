// The start-menu icon: a 24 x 24 button that shows the picture of one start-
// menu item. The game view puts one on the screen for each item the player
// placed (child 114 + item) and every popup entry of the start menu shows one.
// An icon can be dragged (drag kind 10, carrying the item as a 4-byte value);
// dropped where a drag of kind 10 is accepted it tells its parent.
#pragma once

#include <cstdint>

#include "base/rtl/math.h"
#include "engine/frame/frame.h"

struct HandleRec;

// Styles: no tool tip; the hover cursor while the mouse is over the icon.
enum : uint32_t {
  GM_START_MENU_ICON_STYLE_NO_TIP = 0x800000,
  GM_START_MENU_ICON_STYLE_HOVER_CURSOR = 0x1000000,
};

// Messages.
enum : uint32_t {
  // Makes a model of the icon's picture: param const GmStartMenuIconModelRequest*,
  // reply HandleRec** (a new model of the caller's).
  GM_START_MENU_ICON_MSG_MAKE_MODEL = 81,
  // Sets the highlight: param the flag as an integer.
  GM_START_MENU_ICON_MSG_SET_HIGHLIGHT = 82,
};
struct GmStartMenuIconModelRequest {
  float width, height;
  Vec2 hotSpot;
};

// Notifications to the parent: value1 is the item; for the drop, value2 is
// the address of the drop point (Vec2, in the parent's coordinates, valid
// during the notification).
enum : uint32_t {
  GM_START_MENU_ICON_NOTIFY_CLICKED = 6,    // the button's click
  GM_START_MENU_ICON_NOTIFY_RETURNED = 9,   // dropped on the start menu bar
  GM_START_MENU_ICON_NOTIFY_HOVER = 10,     // value1: 1 entered, 0 left
  GM_START_MENU_ICON_NOTIFY_MOVED = 11,     // dropped where icons are accepted
};

// Drag kinds and drop results of start-menu items: an entry dragged out of
// the popup (kind 9) and an icon (kind 10); the bar answers kind 10 with 9.
constexpr uint32_t GM_START_MENU_DRAG_ENTRY = 9;
constexpr uint32_t GM_START_MENU_DRAG_ICON = 10;
constexpr int32_t GM_START_MENU_DROP_BAR = 9;
constexpr int32_t GM_START_MENU_DROP_ICON = 10;

// Art: the icon pictures (24 x 24 images of a 256 x 256 art, four per group),
// the hover cursor, and the drag feedback cursors.
constexpr uint32_t GM_START_MENU_ART_ICONS = 143781;
constexpr uint32_t GM_START_MENU_ART_HOVER_CURSOR = 134684;
constexpr uint32_t GM_START_MENU_ART_REFUSE_CURSOR = 8957;
constexpr uint32_t GM_START_MENU_ART_REFUSE_MARK = 89820;
constexpr uint32_t GM_START_MENU_ART_ACCEPT_CURSOR = 9075;

// Create parameter: the item (below 17).
uintptr_t GmStartMenuIconProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The picture group of an item (four images each: normal, hot, pushed, both).
uint32_t GmStartMenuIconGroup(uint32_t item);
// The image drawn: base + state while pushed, base + (state & 1) otherwise,
// with state 3 when hovered, focused or highlighted, else 2.
uint32_t GmStartMenuIconImage(uint32_t item, bool pushed, bool hot);
// The tool tip's placement for an icon at position in a parent of parentSize.
void GmStartMenuIconTipPlacement(Vec2 position, Vec2 parentSize, uint32_t* ownerFlags,
                                 uint32_t* tipFlags);
// The number of live icons and the shared image list (null when none live).
uint32_t GmStartMenuIconCount();
HandleRec* GmStartMenuIconImageList();
