// Skill text helpers shared by the in-game windows.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

// The coded description of a skill for a rank range (concise or full text).
const wchar* GmSkillGetDescription(uint32_t skillId, uint32_t rankLow, uint32_t rankHigh,
                                   uint32_t concise);
