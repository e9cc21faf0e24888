// Plain frames in place of the creation wizard's appearance group and
// equipment colour panes, for the creation tests of executables without
// composites, character dolls and item images (linked first, they win over
// the real panes).
#include "krz/ui/game/charcreate/crcontext.h"

uintptr_t CrAppearanceFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}
uintptr_t CrItemColorFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}
