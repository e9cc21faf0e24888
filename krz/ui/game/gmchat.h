// The chat window "Chat" (game view child 12) and the chat's shared helpers:
// the two colours of a channel and the space below a chat log line.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmChatFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);

// ARGB colour of a channel's anchors (speaker names, composed links).
uint32_t GmChatGetChannelColor(uint32_t channel);
// ARGB colour of a channel's message text.
uint32_t GmChatGetChannelMessageColor(uint32_t channel);
// The last inset of a chat log line for a text language.
float GmChatGetLogInset(uint32_t language);
