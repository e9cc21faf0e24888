/*
 * Adds the 3D view style to the frame class and passes messages to FrameDefProc.
 */
#include "krz/ui/game/gmdoll.h"

#include "engine/frame/frame.h"

uintptr_t GmDollFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // OR-ing keeps the style bits already set.
  if (hdr->msgId == FRAME_MSG_CLASS_INFO)
    *static_cast<FrameClassInfo*>(param)->styles |= FRAME_STYLE_3D_VIEW;
  return FrameDefProc(hdr, param, reply);
}
