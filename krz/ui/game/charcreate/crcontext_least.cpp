// Least forms of the creation wizard's panes still to come (the equipment
// colours): plain frames. Replace each with its real file.
#include "krz/ui/game/charcreate/crcontext.h"

namespace {
uintptr_t Plain(const FrameMsgHeader* hdr, void* param, void* reply) { return FrameDefProc(hdr, param, reply); }
}  // namespace

uintptr_t CrItemColorFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Plain(h, p, r); }
