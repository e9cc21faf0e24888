#include "engine/controls/ctlframelist.h"

uintptr_t CtlFrameListProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

uintptr_t CtlFrameListSelectionProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CLASS_INFO)
    *static_cast<FrameClassInfo*>(param)->baseProc = CtlFrameListProc;
  return FrameDefProc(hdr, param, reply);
}

void CtlFrameListCollectItems(FrameId list, TArray<FrameId>* items) {
  (void)list;
  items->SetCount(0);
}
