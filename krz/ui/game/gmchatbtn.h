// The chat window's state button "BtnStateSwitch": a product button whose
// image follows a state the chat window sets (images 0, 1, 1 for states 0, 1,
// 2; state 3, the start, draws nothing).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

constexpr uint32_t GM_CHAT_BTN_ART = 143014;  // 40 x 32 images in 64 x 64 art
constexpr uint32_t GM_CHAT_BTN_STATES = 4;
constexpr uint32_t GM_CHAT_BTN_STATE_NONE = 3;
constexpr uint32_t GM_CHAT_BTN_MSG_SET_STATE = 81;  // value: state 0..3

uintptr_t GmChatBtnProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The image a state draws, or -1 for none.
int32_t GmChatBtnStateImage(uint32_t state);
