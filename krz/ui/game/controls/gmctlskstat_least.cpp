// LEAST FORM, replaced by the skill controls' issue: an empty frame.
#include "krz/ui/game/controls/gmctlskstat.h"

#include "krz/ui/game/gmwindows_least.h"

uintptr_t GmCtlSkillStatProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
