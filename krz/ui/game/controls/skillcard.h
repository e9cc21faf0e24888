// The skill card: one skill shown large with its texts, for an agent.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Messages of the control (words as the message's integer parameter).
enum : uint32_t {
  SKILL_CARD_MSG_AGENT = 70,  // agent id
  SKILL_CARD_MSG_SKILL = 72,  // skill id
};

uintptr_t SkillCardProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Tests: what the messages set; false for another frame.
struct SkillCardState {
  uint32_t agent = 0, skill = 0;
};
bool SkillCardGetStateForTest(FrameId frame, SkillCardState* state);
