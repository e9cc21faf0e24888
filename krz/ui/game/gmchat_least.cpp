// LEAST FORM, replaced by the chat window's issue: an empty frame.
#include "krz/ui/game/gmchat.h"

#include "krz/ui/game/gmwindows_least.h"

uintptr_t GmChatFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
