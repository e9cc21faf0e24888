// Skill text helpers shared by the in-game windows.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

// The coded description of a skill for a rank range (concise or full text).
const wchar* GmSkillGetDescription(uint32_t skillId, uint32_t rankLow, uint32_t rankHigh,
                                   uint32_t concise);
// The agent's rank 0..15 in the skill's attribute (the title tier for
// title-track skills).
uint32_t GmSkillGetRank(uint32_t skillId, uint32_t agentId);
// The coded description of the skill at one rank, concise or full by flag
// preference 50.
const wchar* GmSkillGetDescriptionAtRank(uint32_t skillId, uint32_t rank);
// The coded description of the skill over its ranks 0 to its top rank (12, or
// 15 for title-track skills), concise or full by flag preference 50.
const wchar* GmSkillGetMaxRankDescription(uint32_t skillId);
