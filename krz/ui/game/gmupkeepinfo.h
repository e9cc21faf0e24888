// The upkeep tip: the tool-tip content over a maintained (upkeep) effect in
// the effects window: the skill's name, who keeps it up, and a fixed line, in
// the tip skin. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// The create record (read during creation).
struct GmUpkeepInfoCreate {
  uint32_t unused;
  uint32_t skill;
  uint32_t caster;  // agent id
};

enum : int32_t {
  GM_UPKEEP_INFO_CHILD_SKILL = 0,
  GM_UPKEEP_INFO_CHILD_CASTER = 1,
  GM_UPKEEP_INFO_CHILD_LINE = 2,
};
constexpr uint32_t GM_UPKEEP_INFO_SKILL_COLOR = 0xFFFFFF80;
constexpr uint32_t GM_UPKEEP_INFO_COLOR = 0xFFFFFFFF;
constexpr uint32_t GM_UPKEEP_INFO_TEXT_NO_CASTER = 704;
constexpr uint32_t GM_UPKEEP_INFO_TEXT_LINE = 1114;

uintptr_t GmUpkeepInfoProc(const FrameMsgHeader* hdr, void* param, void* reply);
