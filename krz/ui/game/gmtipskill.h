// The skill tool tip: the tip frame over a skill icon with the skill's name,
// a row of stat icons (costs and times) and the skill's description at a
// rank, optionally followed by a hint that names a key. Skill icons set it
// with FrameSetTip and a TipSkillMsgCreate record (copied: plain values
// only). Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

struct TipSkillMsgCreate {
  enum : uint32_t {
    FLAG_SHOW_KEY_HINT = 0x1,         // append hint 54515
    FLAG_SHOW_ENABLE_AI_HINT = 0x2,   // append hint 56680 (never with bit 0)
  };
  enum : uint32_t {
    POWER_AGENT = 0,  // the rank the agent has
    POWER_TOP = 1,    // the top rank
    POWER_RANK = 2,   // the rank given
  };
  uint32_t skillId;  // not 0
  uint32_t flags;
  uint32_t powerType;
  uint32_t agentId;  // POWER_AGENT
  uint32_t rank;     // POWER_RANK
};

uintptr_t GmTipSkillProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Children.
enum : int32_t {
  GM_TIP_SKILL_CHILD_DESCRIPTION = 11,
  GM_TIP_SKILL_CHILD_TITLE = 12,
  // Stat children: child code = stat type (below GM_CTL_SKILL_STAT_TYPES).
};
// The stat types the skill's record asks for, as a bit mask (bit n: type n).
uint32_t GmTipSkillStats(uint32_t skillId);
