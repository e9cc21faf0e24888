// The dialog frame class: the product window's skinned border and title bar,
// its title with the window's hot key, the close box, moving by the title
// bar, resizing by a grip, closing with the close-window key and an optional
// tint. Windows push it on their frames:
//   FrameAddClass(window, UiCtlDlgProc, UI_CTL_DLG_CLOSABLE | UI_CTL_DLG_TITLE)
// or name it as their base with class flags. Its per-frame word is the tint
// (UiCtlSetTint, uictlart.h); its close-box image list lives from the class's
// registration to its unregistration.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// The class flags.
enum : uint32_t {
  UI_CTL_DLG_CLOSABLE = 0x01,       // close box and close-window key
  UI_CTL_DLG_NO_CLOSE_KEY = 0x02,   // no close-window key even when closable
  UI_CTL_DLG_NO_PLACE_NOTICE = 0x04,  // no notice 0x10000083 after a move or resize
  UI_CTL_DLG_RESIZE_H = 0x08,       // resizable horizontally (implies the title bar)
  UI_CTL_DLG_RESIZE_V = 0x10,       // resizable vertically (implies the title bar)
  UI_CTL_DLG_THIN = 0x20,           // no outer border insets
  UI_CTL_DLG_TITLE = 0x40,          // title bar
  UI_CTL_DLG_TRANSLUCENT = 0x80,    // the border without title bar drawn half transparent
};

// The key action that closes a window, and the preference flag that turns it
// off ("CheckWindowDisableClose").
constexpr uint32_t UI_CTL_DLG_CLOSE_KEY = 9;
constexpr unsigned UI_CTL_DLG_PREF_NO_CLOSE_KEY = 69;
// Broadcast with the frame id as parameter when the player ended moving or
// resizing a dialog: the window's placement changed.
constexpr uint32_t UI_CTL_DLG_MSG_PLACED = 0x10000083;

// The art (content file ids).
enum : uint32_t {
  UI_CTL_DLG_ART_FRAME = 134710,          // whole frame without title bar, 128 x 128
  UI_CTL_DLG_ART_TITLE = 134731,          // title bar strip, 128 x 32
  UI_CTL_DLG_ART_BODY = 134712,           // body, not resizable, 128 x 128
  UI_CTL_DLG_ART_BODY_TINTED = 158484,    // body, resizable, tinted
  UI_CTL_DLG_ART_BODY_RESIZE_H = 293020,  // body, resizable horizontally only
  UI_CTL_DLG_ART_BODY_RESIZE_V = 293021,  // body, resizable vertically only
  UI_CTL_DLG_ART_BODY_RESIZE = 134711,    // body, resizable both ways
};

// The title drawn: the title, or "title  [hot key]" when the hot-key text is
// not empty, at most UI_CTL_DLG_TITLE_CHARS characters.
constexpr uint32_t UI_CTL_DLG_TITLE_CHARS = 64;

uintptr_t UiCtlDlgProc(const FrameMsgHeader* hdr, void* param, void* reply);
