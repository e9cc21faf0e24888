// LEAST FORM, replaced by the shell's creation preparation frame (the
// PvP/role-play choice): a frame with the default behaviour.
#include "krz/ui/uishell.h"

uintptr_t UiCharCreatePrepareFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}
