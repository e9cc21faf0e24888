// Plain frames in place of the creation wizard's appearance group, for the
// creation tests of executables without composites and character dolls
// (linked first, they win over the real pane).
#include "krz/ui/game/charcreate/crcontext.h"

uintptr_t CrAppearanceFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}
