// The chat window "Chat" (game view child 12).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmChatFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
