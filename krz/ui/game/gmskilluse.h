// Using the controlled character's skills from the HUD and the keys. Their
// own issue replaces the least form (gmskilluse_least.cpp).
#pragma once

#include <cstdint>

// Uses the skill in the skill-bar slot (0..7) of the controlled character
// (agent); nothing for an empty slot. A skill that needs a target is used on
// the first of the manual target, the agent itself and the automatic target
// that it may be used on.
void GmSkillUseHotKey(uint32_t agent, uint32_t slot);
