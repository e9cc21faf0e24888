// LEAST FORM, replaced by the window's own issue: an empty frame, one colour
// for every channel and the inset of most languages.
#include "krz/ui/game/gmchat.h"

#include "krz/ui/game/gmwindows_least.h"

uintptr_t GmChatFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return GmWindowsLeastFrameProc(hdr, param, reply);
}

uint32_t GmChatGetChannelColor(uint32_t) { return 0xFFF0F0F0; }
uint32_t GmChatGetChannelMessageColor(uint32_t) { return 0xFFF0F0F0; }
float GmChatGetLogInset(uint32_t) { return 2; }
