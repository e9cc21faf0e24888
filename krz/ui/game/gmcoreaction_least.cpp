// LEAST FORM of the core action module, replaced by its own issue: no agent
// has an interaction and performing one does nothing but check its action.
#include "krz/ui/game/gmcoreaction.h"

#include "base/rtl/assert.h"

uint32_t GmCoreActionGetDefault(uint32_t) { return GM_CORE_ACTION_NONE; }

void GmCoreActionPerform(uint32_t action, uint32_t, bool) {
  ASSERTMSG(action < GM_CORE_ACTION_NONE, "action < WORLD_ACTIONS");
}
