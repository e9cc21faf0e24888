// The hide-interface countdown button and the fading bar that holds it.
// Interactive thread only.
//
// UiCtlHideUiProc is a check button: while checked, one second after the
// player's last key press, mouse press or mouse move it counts ten seconds
// down on its caption, then hides the whole interface and the mouse cursor.
// Any such input shows them again and starts the wait anew. At most one such
// button lives at a time: creating another destroys the first.
//
// UiCtlFadeBarProc is the bar the login screen puts such buttons on: 0.7
// opaque, fading to fully opaque in 0.2 s while the pointer is over it or
// its children, and back when it leaves.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// The caption, and with " mm:ss" appended while counting.
constexpr uint32_t UI_CTL_HIDEUI_CAPTION = 50513;
// The frame timer of the wait before counting, and the wait.
constexpr uint32_t UI_CTL_HIDEUI_TIMER_DELAY = 1;
constexpr float UI_CTL_HIDEUI_DELAY = 1.0f;
// The countdown starts at -10 and counts up to zero.
constexpr int32_t UI_CTL_HIDEUI_COUNTDOWN = -10;

constexpr float UI_CTL_FADEBAR_OPACITY = 0.7f;
constexpr float UI_CTL_FADEBAR_FADE_SECONDS = 0.2f;

uintptr_t UiCtlHideUiProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t UiCtlFadeBarProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The live button's frame, or 0.
FrameId UiCtlHideUiGetInstance();
