// Least forms of this panes not built yet: plain frames; the Name
// pane answers an empty name.
#include "krz/ui/game/charcreate/crcontext.h"

namespace {
uintptr_t Plain(const FrameMsgHeader* hdr, void* param, void* reply) { return FrameDefProc(hdr, param, reply); }
}  // namespace

uintptr_t CrBodyScaleFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Plain(h, p, r); }
uintptr_t CrChapterFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Plain(h, p, r); }
uintptr_t CrProfessionFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Plain(h, p, r); }
uintptr_t CrSexFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Plain(h, p, r); }
uintptr_t CrNameFrameProc(const FrameMsgHeader* h, void* p, void* r) {
  if (h->frameId && h->msgId == CR_NAME_MSG_GET_NAME) {
    if (r && p) static_cast<wchar*>(r)[0] = 0;
    return 0;
  }
  return Plain(h, p, r);
}
