// Least form of the game view until its own frame replaces this file: a plain
// frame that shows nothing.
#include "krz/ui/game/gmview.h"

uintptr_t GmViewFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}
