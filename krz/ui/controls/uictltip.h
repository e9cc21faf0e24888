// The tip frame skin: the look of tool-tip windows and other small popups, a
// light border with an optional close box (class flag UI_CTL_TIP_CLOSABLE)
// and a tint (UiCtlSetTint, uictlart.h; kept in its per-frame word). And the
// tip button, a product button framed by the tip look.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

constexpr uint32_t UI_CTL_TIP_CLOSABLE = 0x1;

// The art (content file ids, 32 x 32 nine-slice).
enum : uint32_t {
  UI_CTL_TIP_ART_BORDER = 143005,
  UI_CTL_TIP_ART_BORDER_TINTED = 284000,
};

uintptr_t UiCtlTipProc(const FrameMsgHeader* hdr, void* param, void* reply);

// A tip frame (its base) holding child 0, a product button (UiCtlBtnProc with
// class flag 1) made with the frame's styles from 0x1000 up plus 0x280 and the
// frame's create parameter. Enabling reaches the button, and both frames take
// the mouse (flags 17) only while enabled. Its insets are the tip's less 2 on
// every side, it measures as the button, passes the button's notifications
// from 6 up to its parent and sends its class messages (70 and up) to the
// button.
uintptr_t UiCtlTipButtonProc(const FrameMsgHeader* hdr, void* param, void* reply);
