// The network-cancel dialog: a screen that waits for a server creates it as a
// child. It stays hidden for three seconds, so quick answers never show it,
// then shows a waiting text with one Cancel button and takes the keyboard
// focus. The owner destroys it when the answer arrives; Cancel (and Enter or
// Escape, the button's keys) tells the owner DLG_MSG_NOTIFY_BTN2 (7) and the
// dialog stays until the owner destroys it.
//   FrameCreate(owner, 0, childCode, DlgNetCancelProc, 0, nullptr)
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// The frame styles the dialog adds: created hidden, one button (child 2),
// open after its button.
constexpr uint32_t DLG_NET_CANCEL_STYLES = 0x101001;
// The seconds before the dialog shows, and its texts.
constexpr float DLG_NET_CANCEL_DELAY = 3.0f;
constexpr uint32_t DLG_NET_CANCEL_TEXT_BUTTON = 24;
constexpr uint32_t DLG_NET_CANCEL_TEXT_BODY = 342;

uintptr_t DlgNetCancelProc(const FrameMsgHeader* hdr, void* param, void* reply);
