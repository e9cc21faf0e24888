// The chat window's tabs page "Tabs": the product's tab control with the chat
// page border on each page and a state the chat window sets.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

constexpr uint32_t GM_CHAT_PAGE_ART_BORDER = 134756;  // 32 x 32 nine-slice
constexpr uint32_t GM_CHAT_PAGE_STATE_START = 3;
constexpr uint32_t GM_CHAT_PAGE_MSG_SET_STATE = 79;  // value: state
constexpr uint32_t GM_CHAT_PAGE_MSG_GET_STATE = 80;  // reply uint32_t (tests)

uintptr_t GmChatPageProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The class on each page: the border art on layer 0, insets of 0.
uintptr_t GmChatPageBorderProc(const FrameMsgHeader* hdr, void* param, void* reply);
