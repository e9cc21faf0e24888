// Registers the item client's context for module slot 16 (every thread with a
// module context gets one) and its channel-0 rows.
#include "base/rtl/prop.h"
#include "krz/item/cli/itclipriv.h"

namespace {

void* ItemCliSlotCreate() { return ItemCliContextCreate(); }
void ItemCliSlotDestroy(void* object) { ItemCliContextDestroy(static_cast<ItemCliContext*>(object)); }

[[maybe_unused]] const bool s_registered = [] {
  PropSetCreateProc(PROP_SLOT_ITEM, &ItemCliSlotCreate);
  PropSetDestroyProc(PROP_SLOT_ITEM, &ItemCliSlotDestroy);
  ItemCliRegisterMessages();
  return true;
}();

}  // namespace
