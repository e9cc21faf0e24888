// The drop menu: a button that opens a popup list of menu entries below it
// (the in-game windows' action menus), its toggle button, its entries and the
// separator line. Interactive thread only.
//
// The parent hears notification 6 when the list opens and fills it then
// (class messages 70..72), and notification 7 with the entry's value when the
// player chooses one; the list is gone by then.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/frame/frame.h"
#include "engine/gr/img/imgfmt.h"

// The drop menu's create parameter (the create word points at it).
struct UiCtlDropMenuCreate {
  FrameProc buttonProc;  // the button's class, usually UiCtlDropMenuButtonProc
  uintptr_t buttonParam;
};

// An entry's create parameter: the entry record from its entry class on.
struct UiCtlDropMenuEntryParam {
  FrameProc entryProc;   // none: UiCtlDropMenuEntryProc
  FrameProc iconProc;    // optional
  uintptr_t iconParam;
  const wchar* text;     // coded, optional
};
// The record of class messages 70 and 71.
struct UiCtlDropMenuEntry {
  uintptr_t value;
  UiCtlDropMenuEntryParam entry;
};

enum : int32_t {
  UI_CTL_DROPMENU_CHILD_BUTTON = 0,
  UI_CTL_DROPMENU_CHILD_LIST = 1,  // CTL_LIST_ENTRIES
};
constexpr uint32_t UI_CTL_DROPMENU_BUTTON_STYLES = 0x80;
constexpr uint32_t UI_CTL_DROPMENU_LIST_STYLES = 0x4028;  // an ephemeral popup sized to its items

enum : uint32_t {
  UI_CTL_DROPMENU_MSG_ADD = 70,           // const UiCtlDropMenuEntry*
  UI_CTL_DROPMENU_MSG_ADD_DISABLED = 71,  // const UiCtlDropMenuEntry*
  UI_CTL_DROPMENU_MSG_ADD_SEPARATOR = 72, // reply: the separator's class (null: UiCtlSeparatorProc)
  UI_CTL_DROPMENU_MSG_GET_BUTTON = 73,    // FrameId*
  UI_CTL_DROPMENU_MSG_REFILL = 74,        // the open list is emptied and the parent asked again
  UI_CTL_DROPMENU_MSG_SET_ELEMENT = 75,   // value: the button's element value
};
enum : uint32_t {
  UI_CTL_DROPMENU_NOTIFY_OPENED = 6,
  UI_CTL_DROPMENU_NOTIFY_CHOSEN = 7,  // value: the entry's value
};

uintptr_t UiCtlDropMenuProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The toggle button: class messages 70 {hover}, 71 {element value}, 72 {open};
// notifies 7 when it opens and 6 when it closes. Style 0x1000: no background
// and no mouse.
enum : uint32_t {
  UI_CTL_DROPMENU_BUTTON_MSG_HOVER = 70,
  UI_CTL_DROPMENU_BUTTON_MSG_ELEMENT = 71,
  UI_CTL_DROPMENU_BUTTON_MSG_OPEN = 72,
  UI_CTL_DROPMENU_BUTTON_NOTIFY_CLOSED = 6,
  UI_CTL_DROPMENU_BUTTON_NOTIFY_OPENED = 7,
};
constexpr uint32_t UI_CTL_DROPMENU_BUTTON_STYLE_BARE = 0x1000;
constexpr float UI_CTL_DROPMENU_BUTTON_MAX = 24;
uintptr_t UiCtlDropMenuButtonProc(const FrameMsgHeader* hdr, void* param, void* reply);

// An entry: icon (child 0) and text (child 1); the icon hears class message 70
// with 1 while the entry is enabled and hovered, else 0.
enum : int32_t { UI_CTL_DROPMENU_ENTRY_CHILD_ICON = 0, UI_CTL_DROPMENU_ENTRY_CHILD_TEXT = 1 };
constexpr uint32_t UI_CTL_DROPMENU_ICON_MSG_HOT = 70;
constexpr uint32_t UI_CTL_DROPMENU_TEXT_COLOR = 0xfff0f0f0;
constexpr uint32_t UI_CTL_DROPMENU_TEXT_DISABLED = 0xffa0a0a0;
constexpr uint32_t UI_CTL_DROPMENU_TEXT_HOVERED = 0xffffeab8;
uintptr_t UiCtlDropMenuEntryProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The entry's text colour for its state.
uint32_t UiCtlDropMenuEntryColor(bool enabled, bool hovered);

// The separator: a thin line, horizontal unless UI_CTL_SEPARATOR_VERTICAL.
// One pixel thick (UI_CTL_SEPARATOR_BORDER_PIXELS with the border style),
// inset 3 before and 4 after across a horizontal line, 3 on both sides of a
// vertical one, none with the border style; sizes in pixels.
enum : uint32_t {
  UI_CTL_SEPARATOR_ALT = 0x1000,      // the other line art
  UI_CTL_SEPARATOR_BORDER = 0x2000,   // a nine-slice strip, widened 7 before and 8 after
  UI_CTL_SEPARATOR_VERTICAL = 0x4000,
};
// Art: the nine-slice strip 32 x 32 with corners of 5; the lines 32 x 32,
// each stretched from the 32 x 4 cut at its art's origin. A vertical
// separator is the horizontal one's model turned a quarter turn.
constexpr uint32_t UI_CTL_SEPARATOR_ART_BORDER = 294789;
constexpr uint32_t UI_CTL_SEPARATOR_ART_ALT = 329728;
constexpr uint32_t UI_CTL_SEPARATOR_ART = 143760;
constexpr ImgDims UI_CTL_SEPARATOR_BORDER_DIMS{32, 32};
constexpr float UI_CTL_SEPARATOR_BORDER_CORNER = 5;
constexpr ImgDims UI_CTL_SEPARATOR_LINE_ART_DIMS{32, 32};
constexpr ImgDims UI_CTL_SEPARATOR_LINE_CUT{32, 4};
constexpr float UI_CTL_SEPARATOR_WIDEN_BEFORE = 7, UI_CTL_SEPARATOR_WIDEN_AFTER = 8;
constexpr float UI_CTL_SEPARATOR_BORDER_PIXELS = 12;
uintptr_t UiCtlSeparatorProc(const FrameMsgHeader* hdr, void* param, void* reply);
