// The least form of the UI shell's entry layer until the UI exists: the record
// is kept, and the device step takes its failure path (without its alert): it
// ends the interactive context, whose quit event follows.
#include <cstring>

#include "base/rtl/log.h"
#include "engine/event/event.h"
#include "krz/ui/uiapi.h"

namespace {
UiLoginRecord s_record;
}  // namespace

bool UiCreateDevice(const UiLoginRecord* record) {
  std::memcpy(&s_record, record, sizeof(s_record));
  LogMsgA(0, "Ui: this build has no user interface yet; the client ends here.");
  EventQuit();
  return false;
}
const UiLoginRecord* UiGetLoginRecord() { return &s_record; }
void UiStart() {}
void UiShutdown() {}
