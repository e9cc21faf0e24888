// Registers the character client's context for module slot 11: every thread
// with a module context gets one. The same set-up registers the character
// messages sent and received on channel 0 and hands the preferences their character blob
// sender (the preferences cannot link the character client, which links them).
#include "base/rtl/prop.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclirecv.h"
#include "krz/char/cli/charclisend.h"
#include "krz/pref/prapi.h"

namespace {

void* CharCliSlotCreate() { return CharCliContextCreate(); }
void CharCliSlotDestroy(void* object) { CharCliContextFree(static_cast<CharCliContext*>(object)); }

[[maybe_unused]] const bool s_registered = [] {
  PropSetCreateProc(PROP_SLOT_CHAR, &CharCliSlotCreate);
  PropSetDestroyProc(PROP_SLOT_CHAR, &CharCliSlotDestroy);
  CharChannelRegister();
  PrefGetServices()->sendCharacter = &CharCliSendBlob67;
  return true;
}();

}  // namespace
