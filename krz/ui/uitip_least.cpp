// LEAST FORM, replaced by the login screens' text tool tip: a tip frame that
// shows nothing.
#include "krz/ui/uitip.h"

uintptr_t UiTipTextProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}
