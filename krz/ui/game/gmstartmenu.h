// The start menu: the HUD button "StartMenuBar" (game view child 110), the
// popup list it opens (its child 0) and the popup's entries, one per visible
// start-menu item with its icon, title and key name, between separators.
#pragma once

#include <cstdint>

#include "base/rtl/math.h"
#include "engine/frame/frame.h"

// The popup's styles.
constexpr uint32_t GM_START_MENU_POPUP_STYLES = 0x300;

// Messages: the bar's toggle (key action 303); the popup's choose and
// highlight at a point (param const Vec2*, popup coordinates); an entry's
// highlight (param the flag as an integer).
enum : uint32_t {
  GM_START_MENU_BAR_MSG_TOGGLE = 81,
  GM_START_MENU_POPUP_MSG_CHOOSE = 70,
  GM_START_MENU_POPUP_MSG_HIGHLIGHT = 71,
  GM_START_MENU_ENTRY_MSG_HIGHLIGHT = 70,
};

// Notifications of the bar to its parent: value1 is the item; for the drop,
// value2 is the address of the drop point (Vec2, in the parent's coordinates,
// valid during the notification).
enum : uint32_t {
  GM_START_MENU_NOTIFY_DROP = 9,
  GM_START_MENU_NOTIFY_CHOSEN = 10,
};
// Notifications of an entry to the popup and of the popup to the bar: a drop
// (value1 item, value2 address of the point in the popup's parent), a choice
// (value1 item), a close.
enum : uint32_t {
  GM_START_MENU_ENTRY_NOTIFY_DROP = 6,
  GM_START_MENU_ENTRY_NOTIFY_CHOSEN = 7,
  GM_START_MENU_ENTRY_NOTIFY_CLOSE = 8,
};

// The content files: the bar's images (128 x 27 of a 128 x 128 art) and the
// popup's border (128 x 128).
constexpr uint32_t GM_START_MENU_ART_BAR = 143780;
constexpr uint32_t GM_START_MENU_ART_POPUP = 143778;

// The order of the popup's entries from the bottom up (GM_START_MENU_NO_ITEM:
// a separator).
constexpr uint32_t GM_START_MENU_ORDER_ENTRIES = 20;
extern const uint32_t s_startMenuOrder[GM_START_MENU_ORDER_ENTRIES];

uintptr_t GmStartMenuBarProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t GmStartMenuPopupProc(const FrameMsgHeader* hdr, void* param, void* reply);
// Create parameter: the item (below 17).
uintptr_t GmStartMenuEntryProc(const FrameMsgHeader* hdr, void* param, void* reply);
// Toggles the bar's popup (message 81).
void GmStartMenuBarToggle(FrameId bar);
// The image of the bar's art list the button's state chooses.
uint32_t GmStartMenuBarImage(bool down, bool hot);
