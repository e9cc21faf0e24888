// The character action menu: a button showing a character's name that drops
// a menu of the actions allowed on that character (the friends list puts one
// on each entry). Choosing an action tells the owner; what it does is the
// owner's business.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

constexpr uint32_t GM_CHAR_ACTIONS = 6;
constexpr uint32_t GM_CHAR_ACTION_NONE = GM_CHAR_ACTIONS;
constexpr uint32_t GM_CHAR_ACTION_NAME_CHARS = 20;

// The button's create parameter (copied; the name up to 19 characters).
struct GmCharActionCreate {
  uint32_t mask;  // bit n: action n is offered
  wchar name[GM_CHAR_ACTION_NAME_CHARS];
};
// An entry's create parameter.
struct GmCharActionEntryCreate {
  uint32_t action;
  const wchar* name;
};

// Notification to the owner: value1 the chosen action.
constexpr uint32_t GM_CHAR_ACTION_NOTIFY_CHOSEN = 9;
// Notification of an entry to the menu on a click.
constexpr uint32_t GM_CHAR_ACTION_ENTRY_NOTIFY_CLICKED = 6;
// The entry's highlight: param the flag as an integer.
constexpr uint32_t GM_CHAR_ACTION_ENTRY_MSG_HIGHLIGHT = 70;

// The menu's styles and the entries' text colours.
constexpr uint32_t GM_CHAR_ACTION_MENU_STYLES = 0x4028;
constexpr uint32_t GM_CHAR_ACTION_COLOR = 0xFFF0F0F0;
constexpr uint32_t GM_CHAR_ACTION_COLOR_HIGHLIGHT = 0xFFFFEAB8;

// The text of each action (the name is its parameter 7).
uint32_t GmCharActionText(uint32_t action);

uintptr_t GmCharActionProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t GmCharActionEntryProc(const FrameMsgHeader* hdr, void* param, void* reply);
