// The time-out confirmation dialog: asks the player to keep a change and
// counts down; when the time runs out it tells the owner to take the change
// back. The owner creates it with the prompt (a coded string, copied), adds
// the dialog frame class, captions buttons 4 and 6 and starts the countdown
// with a timer whose code is the number of seconds:
//   FrameId d = FrameCreate(owner, 0x20, code, DlgTimeoutProc, uintptr_t(prompt), nullptr);
//   FrameAddClass(d, UiCtlDlgProc, 0);
//   DlgMsgSetButtonText(d, DLG_MSG_MSG_SET_BTN4_TEXT, ...);  // take back
//   DlgMsgSetButtonText(d, DLG_MSG_MSG_SET_BTN6_TEXT, ...);  // keep
//   FrameSetTimer(d, seconds, 0);
// The owner gets DLG_MSG_NOTIFY_BTN4 (9) from button 4 or when the time is up
// (the dialog then destroys itself unless the owner did), DLG_MSG_NOTIFY_BTN6
// (11) from button 6. The body reads text 1416: the prompt and the seconds left.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// The frame styles the dialog adds: buttons 6 and 4, 6 the default.
constexpr uint32_t DLG_TIMEOUT_STYLES = 0x14000;
constexpr uint32_t DLG_TIMEOUT_TEXT_BODY = 1416;

uintptr_t DlgTimeoutProc(const FrameMsgHeader* hdr, void* param, void* reply);
