// The "Options" window: a header with the build number and a tabbed page
// control holding the option pages (General, Graphics, Audio, Keys and
// Customize). The root frame creates it as its child 0 on the options key
// command (styles 0x20 in a game, 0x1020 outside one; 0x2020 for the
// customize key command), adds the dialog frame class and attaches the form
// "UiOptions":
//   FrameCreate(root, styles, 0, UiOptionsFrameProc, 0, u"Options")
// The window starts on the page the player last chose (process-wide; never
// changed while the window was opened for customizing), tells the game view
// through notice 0x10000175 whether the Customize page shows, and stores its
// placement in window preference 69 (in a game) or 70 (outside one) after
// each move or resize.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Frame styles the window reads.
constexpr uint32_t UI_OPTIONS_STYLE_PREGAME = 0x1000;    // outside a game
constexpr uint32_t UI_OPTIONS_STYLE_CUSTOMIZE = 0x2000;  // opened to customize

// Children by child code.
constexpr int32_t UI_OPTIONS_CHILD_HEADER = 0;  // the header text
constexpr int32_t UI_OPTIONS_CHILD_PAGES = 1;   // the tabbed page control

// Page codes of the page control.
enum : int32_t {
  UI_OPTIONS_PAGE_GENERAL = 0,
  UI_OPTIONS_PAGE_GRAPHICS = 1,
  UI_OPTIONS_PAGE_AUDIO = 2,
  UI_OPTIONS_PAGE_KEYS = 3,
  UI_OPTIONS_PAGE_CUSTOMIZE = 4,
  UI_OPTIONS_PAGES = 5,
};

// Broadcast whenever the window chooses or changes its page; the parameter
// value is 1 when the Customize page is the current page, else 0.
constexpr uint32_t UI_OPTIONS_MSG_CUSTOMIZE_SHOWN = 0x10000175;

// The window preferences of its placement.
constexpr unsigned UI_OPTIONS_PREF_WINDOW_GAME = 69;
constexpr unsigned UI_OPTIONS_PREF_WINDOW_PREGAME = 70;

uintptr_t UiOptionsFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The page the player last chose (0 at start; process-wide).
int32_t UiOptionsGetRememberedPage();
// Tests: sets the remembered page (0..4).
void UiOptionsSetRememberedPageForTest(int32_t page);
