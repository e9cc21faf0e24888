// LEAST FORM, replaced by the window's own issue: an empty frame.
#include "krz/ui/game/gmcinematiceffects.h"

#include "krz/ui/game/gmwindows_least.h"

uintptr_t GmCinematicEffectsProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
