// Registers the party client's context for module slot 19 (every thread with a
// module context gets one) and its channel-0 rows.
#include "base/rtl/prop.h"
#include "krz/party/cli/pyclipriv.h"

namespace {

void* PartyCliSlotCreate() { return PartyCliCreate(); }
void PartyCliSlotDestroy(void* object) { PartyCliDestroy(static_cast<PartyCliContext*>(object)); }

[[maybe_unused]] const bool s_registered = [] {
  PropSetCreateProc(PROP_SLOT_PARTY, &PartyCliSlotCreate);
  PropSetDestroyProc(PROP_SLOT_PARTY, &PartyCliSlotDestroy);
  PartyCliRegisterMessages();
  return true;
}();

}  // namespace
