// Registers the mission client's context for module slot 17 (every thread
// with a module context gets one) and its channel-0 rows.
#include "base/rtl/prop.h"
#include "krz/mission/missioncli.h"

namespace {

void* MissionCliSlotCreate() { return MissionCliCreate(); }
void MissionCliSlotDestroy(void* object) {
  MissionCliDestroy(static_cast<MissionCliContext*>(object));
}

[[maybe_unused]] const bool s_registered = [] {
  PropSetCreateProc(PROP_SLOT_MISSION, &MissionCliSlotCreate);
  PropSetDestroyProc(PROP_SLOT_MISSION, &MissionCliSlotDestroy);
  MissionCliRegisterMessages();
  return true;
}();

}  // namespace
