// Registers the gadget client's context for module slot 14 and its channel-0
// rows.
#include "base/rtl/prop.h"
#include "krz/gadget/cli/gdclipriv.h"

namespace {

void* GadgetCliSlotCreate() { return GadgetCliCreate(); }
void GadgetCliSlotDestroy(void* object) { GadgetCliDestroy(static_cast<GadgetCliContext*>(object)); }

[[maybe_unused]] const bool s_registered = [] {
  PropSetCreateProc(PROP_SLOT_GADGET, &GadgetCliSlotCreate);
  PropSetDestroyProc(PROP_SLOT_GADGET, &GadgetCliSlotDestroy);
  GadgetCliRegisterMessages();
  return true;
}();

}  // namespace
