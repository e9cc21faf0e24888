// The skill stat control: one number of a skill (cost, activation, recharge,
// upkeep or sacrifice) as an icon and a short text.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// The stat types (create parameter word 1).
constexpr uint32_t GM_CTL_SKILL_STAT_TYPES = 10;

// The create parameter: the skill and the stat type to show.
struct GmCtlSkillStatCreate {
  uint32_t skillId;
  uint32_t statType;  // < GM_CTL_SKILL_STAT_TYPES
};

uintptr_t GmCtlSkillStatProc(const FrameMsgHeader* hdr, void* param, void* reply);
