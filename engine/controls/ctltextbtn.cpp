#include "engine/controls/ctltextbtn.h"

#include "base/rtl/str.h"
#include "engine/controls/ctldef.h"

uintptr_t CtlTextBtnProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CLASS_INFO)
    *static_cast<FrameClassInfo*>(param)->baseProc = CtlDefProc;
  return FrameDefProc(hdr, param, reply);
}

uintptr_t CtlTextSelectableProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CLASS_INFO)
    *static_cast<FrameClassInfo*>(param)->baseProc = CtlDefProc;
  return FrameDefProc(hdr, param, reply);
}

bool CtlTextSelectableCompare(FrameId a, FrameId b) {
  (void)a;
  (void)b;
  return false;
}

int StrCmpNatural(const wchar* a, const wchar* b) {
  ASSERTMSG(a, "str1");
  ASSERTMSG(b, "str2");
  return StrCmp(a, b) < 0 ? -1 : StrCmp(a, b) > 0 ? 1 : 0;
}
