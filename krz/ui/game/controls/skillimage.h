// The skill image control (Controls::SkillImage): the icon of one skill with
// its overlays, and the control's helpers.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Loads a list of icon file ids into the skill icon texture cache.
void SkillImagePreloadIcons(uint32_t count, const uint32_t* fileIds);

// Messages of the control. Flags, ids and the key label go as the message's
// integer parameter; records as the address of the record.
enum : uint32_t {
  SKILL_IMAGE_MSG_FLASH = 70,             // none
  SKILL_IMAGE_MSG_GET_MODEL = 71,         // reply: HGrModel (null: none)
  SKILL_IMAGE_MSG_AGENT = 72,             // agent id
  SKILL_IMAGE_MSG_ADRENALINE = 73,        // const SkillImageAdrenaline*, null for none
  SKILL_IMAGE_MSG_ADRENALINE_TIMER = 74,  // timer value
  SKILL_IMAGE_MSG_DISABLED = 75,          // flag
  SKILL_IMAGE_MSG_DESATURATED = 76,       // flag
  SKILL_IMAGE_MSG_CLOCK = 77,             // const SkillImageTimes* {time left, total}
  SKILL_IMAGE_MSG_NOT_ALLOWED = 78,       // flag
  SKILL_IMAGE_MSG_CHOSEN = 79,            // flag
  SKILL_IMAGE_MSG_KEY_LABEL = 80,         // key index 0..116, 117 none
  SKILL_IMAGE_MSG_HOVER = 81,             // flag
  SKILL_IMAGE_MSG_USE_PENDING = 82,       // flag
  SKILL_IMAGE_MSG_ACTIVATING = 83,        // flag
  SKILL_IMAGE_MSG_RECHARGE = 84,          // const SkillImageTimes* {remaining, total seconds}
  SKILL_IMAGE_MSG_DROP_TARGET = 85,       // flag
  SKILL_IMAGE_MSG_USABLE = 86,            // flag
  SKILL_IMAGE_MSG_SKILL = 87,             // skill id (below 3433)
};
constexpr uint32_t SKILL_IMAGE_KEY_NONE = 117;

struct SkillImageAdrenaline {
  uint32_t charge, cost;
};
struct SkillImageTimes {
  float remaining, total;
};

// What the messages set.
struct SkillImageState {
  uint32_t skill = 0, agent = 0;
  bool hasAdrenaline = false;
  SkillImageAdrenaline adrenaline = {};
  uint32_t adrenalineTimer = 0;
  bool disabled = false, desaturated = false, notAllowed = false, chosen = false;
  bool hover = false, usePending = false, activating = false, dropTarget = false, usable = false;
  uint32_t keyLabel = SKILL_IMAGE_KEY_NONE;
  SkillImageTimes recharge = {}, clock = {};
  uint32_t flashes = 0;
};

// The control's frame procedure.
uintptr_t SkillImageProc(const FrameMsgHeader* hdr, void* param, void* reply);
// Tests: the state of a skill image frame; false for another frame.
bool SkillImageGetStateForTest(FrameId frame, SkillImageState* state);
