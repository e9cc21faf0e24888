#include "engine/controls/ctledit.h"

#include "engine/controls/ctledit_internal.h"

uintptr_t CtlEditProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}
