// Registers the cinematic client's context for module slot 12 and its
// channel-0 rows.
#include "base/rtl/prop.h"
#include "krz/cinematic/cli/ciclipriv.h"

namespace {

void* CinematicCliSlotCreate() { return CinematicCliCreate(); }
void CinematicCliSlotDestroy(void* object) {
  CinematicCliDestroy(static_cast<CinematicCliContext*>(object));
}

[[maybe_unused]] const bool s_registered = [] {
  PropSetCreateProc(PROP_SLOT_CINEMATIC, &CinematicCliSlotCreate);
  PropSetDestroyProc(PROP_SLOT_CINEMATIC, &CinematicCliSlotDestroy);
  CinematicCliRegisterMessages();
  return true;
}();

}  // namespace
