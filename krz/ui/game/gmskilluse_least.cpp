// LEAST FORM of the skill use, replaced by its own issue: checks its
// arguments and uses nothing.
#include "krz/ui/game/gmskilluse.h"

#include "base/rtl/assert.h"

void GmSkillUseHotKey(uint32_t agent, uint32_t slot) {
  ASSERTMSG(agent, "agentId");
  ASSERTMSG(slot < 8, "hotkeyIndex < CHAR_SKILL_HOTKEYS");
}
