// The Customize page of the Options window (present only in a game): while
// it exists the game view's customizable interface windows carry placement
// handles (UiCtlPlaceProc) with which the player moves and resizes them. The
// page lists those windows with a check button each to show or hide them,
// and offers two buttons: restore every window's default placement, and undo
// every placement change made since the page opened. Placements are window
// preferences: every change is stored at once.
//
// At creation the page broadcasts DLG_CUSTOMIZE_MSG_QUERY with a zeroed
// GmViewCustomizeInfo as the reply; the game view fills it (no answer, or a
// count of 0, gives an empty page). The record's arrays need only live
// during the broadcast: the page copies what it keeps. The handles are
// created hidden in the record's host frame; the Options window's notice
// 0x10000175 shows them while the page is current. Destroying the page
// broadcasts DLG_CUSTOMIZE_MSG_ENDED, which destroys the handles.
//
// Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"
#include "krz/ui/game/gmview.h"

// Children by child code.
enum : int32_t {
  DLG_CUSTOMIZE_RESTORE = 0,  // restore every window's default placement
  DLG_CUSTOMIZE_UNDO = 1,     // undo every change since the page opened
  DLG_CUSTOMIZE_TEXT_1 = 2,
  DLG_CUSTOMIZE_TEXT_2 = 3,
  DLG_CUSTOMIZE_HEADER = 4,
  DLG_CUSTOMIZE_WINDOWS = 5,  // scroll view over the window list
};

// Broadcast by the page at creation; reply: GmViewCustomizeInfo.
constexpr uint32_t DLG_CUSTOMIZE_MSG_QUERY = 0x10000169;
// Broadcast, without a parameter, when the page goes away.
constexpr uint32_t DLG_CUSTOMIZE_MSG_ENDED = 0x10000174;

// The page: the Options window's page 4.
uintptr_t DlgCustomizeProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The window list (the content of child 5; create parameter: the
// GmViewCustomizeInfo): a check button for each listed window that exists
// in the host and is not always visible, its child code the window's
// preference id, ticked while the preference's visible bit is set. Ticking
// or clearing a button stores the bit; a stored placement from elsewhere
// ticks or clears the button. The buttons stack top to bottom at the list's
// width.
uintptr_t DlgCustomizeListProc(const FrameMsgHeader* hdr, void* param, void* reply);
