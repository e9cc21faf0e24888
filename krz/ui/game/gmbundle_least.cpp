// LEAST FORM, replaced by the window's own issue: an empty frame.
#include "krz/ui/game/gmbundle.h"

#include "krz/ui/game/gmwindows_least.h"

uintptr_t GmBundleFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
uintptr_t GmServerNoticeBlurbProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
