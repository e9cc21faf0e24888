// Registers the character client's context for module slot 11: every thread
// with a module context gets one.
#include "base/rtl/prop.h"
#include "krz/char/charcli.h"

namespace {

void* CharCliSlotCreate() { return CharCliContextCreate(); }
void CharCliSlotDestroy(void* object) { CharCliContextFree(static_cast<CharCliContext*>(object)); }

[[maybe_unused]] const bool s_registered = [] {
  PropSetCreateProc(PROP_SLOT_CHAR, &CharCliSlotCreate);
  PropSetDestroyProc(PROP_SLOT_CHAR, &CharCliSlotDestroy);
  return true;
}();

}  // namespace
