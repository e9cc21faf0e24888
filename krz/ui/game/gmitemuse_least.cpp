// LEAST FORM of the item use on an agent, replaced by its own issue: records
// the call for the tests (GmWindowsLeastRecord).
#include "krz/ui/game/gmitemuse.h"

#include "krz/ui/game/gmwindows_least.h"

void GmItemUseOnAgent(uint32_t, uint32_t) { GmWindowsLeastRecord("GmItemUseOnAgent"); }
