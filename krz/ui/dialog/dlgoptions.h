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

uintptr_t UiOptionsFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
