// Least forms of the sex and body scale panes until they are built: plain
// frames.
#include "krz/ui/game/charcreate/crcontext.h"

namespace {
uintptr_t Plain(const FrameMsgHeader* hdr, void* param, void* reply) { return FrameDefProc(hdr, param, reply); }
}  // namespace

uintptr_t CrBodyScaleFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Plain(h, p, r); }
uintptr_t CrSexFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Plain(h, p, r); }
