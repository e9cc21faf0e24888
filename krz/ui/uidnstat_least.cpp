// LEAST FORM, replaced by the shell's download indicator: a 16 x 16 frame that
// draws nothing.
#include "engine/frame/frrect.h"
#include "krz/ui/uishell.h"

uintptr_t UiDnStatProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_MEASURE) {
    auto* measure = static_cast<FrameMsgMeasure*>(param);
    if (measure->result) *measure->result = {16.0f, 16.0f};
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}
