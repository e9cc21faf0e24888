// The divider (see uictldivider.h): the separator's procedure, unchanged.
#include "krz/ui/controls/uictldivider.h"

uintptr_t UiCtlDividerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlSeparatorProc(hdr, param, reply);
}
