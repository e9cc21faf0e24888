// LEAST FORM, replaced by the window's own issue: an empty frame.
#include "krz/ui/game/gmskmonitor.h"

#include "krz/ui/game/gmwindows_least.h"

uintptr_t GmSkillMonitorProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
