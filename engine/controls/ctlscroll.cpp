#include "engine/controls/ctlscroll.h"

#include "engine/controls/ctldef.h"

uintptr_t CtlScrollProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CLASS_INFO)
    *static_cast<FrameClassInfo*>(param)->baseProc = CtlDefProc;
  return FrameDefProc(hdr, param, reply);
}

uintptr_t CtlSliderProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CLASS_INFO)
    *static_cast<FrameClassInfo*>(param)->baseProc = CtlDefProc;
  return FrameDefProc(hdr, param, reply);
}

bool CtlScrollIsScrollable(FrameId frameId) {
  uint32_t page = CtlScrollGetPageSize(frameId);
  CtlScrollRange range = CtlScrollGetRange(frameId);
  return int64_t(page) < int64_t(range.max) - range.min + 1;
}
