// LEAST FORMS' shared helpers, deleted with the last least form of the
// in-game windows.
#include "krz/ui/game/gmwindows_least.h"

#include "engine/frame/frrect.h"

std::vector<std::string>* g_gmWindowsLeastCalls;

void GmWindowsLeastRecord(const char* name) {
  if (g_gmWindowsLeastCalls) g_gmWindowsLeastCalls->push_back(name);
}

uintptr_t GmWindowsLeastFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_MEASURE) {
    auto* measure = static_cast<FrameMsgMeasure*>(param);
    if (measure && measure->result) *measure->result = {0.0f, 0.0f};
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}
