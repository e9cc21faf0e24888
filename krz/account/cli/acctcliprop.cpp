// Registers the account client's context for module slot 10 (every thread with
// a module context gets one) and the account channel's receive rows.
#include "base/rtl/prop.h"
#include "krz/account/acctcli.h"

namespace {

void* AccountCliSlotCreate() { return AccountCliContextCreate(); }
void AccountCliSlotDestroy(void* object) {
  AccountCliContextFree(static_cast<AccountCliContext*>(object));
}

[[maybe_unused]] const bool s_registered = [] {
  PropSetCreateProc(PROP_SLOT_ACCOUNT, &AccountCliSlotCreate);
  PropSetDestroyProc(PROP_SLOT_ACCOUNT, &AccountCliSlotDestroy);
  AccountCliRegisterChannel();
  return true;
}();

}  // namespace
