// The skill list context: per skill-list user (the controlled character and
// the player's heroes) the attributes it knows.
#pragma once

#include <cstdint>

void SkillListContextAddUsers();
void SkillListContextClear();
// An attribute of the agent changed (notices 0x1000002D and 0x10000030).
void SkillListOnAttributeChanged(uint32_t agent, uint32_t attribute);
// A skill-list user changed (notice 0x1000011C, its record).
void SkillListOnUserChanged(const void* record);
