// The skill progress control: a skill's icon, name and progress bar with its
// completion and cancel looks, as the skill monitor and the warm-up bar show
// each use of a skill. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Messages (parameters as integers unless noted).
enum : uint32_t {
  SKILL_PROGRESS_MSG_CANCELLED = 70,      // none
  SKILL_PROGRESS_MSG_COMPLETE_NOW = 71,   // none: shown complete at once
  SKILL_PROGRESS_MSG_COMPLETED = 72,      // none
  SKILL_PROGRESS_MSG_GET_SKILL = 73,      // reply: uint32_t*
  SKILL_PROGRESS_MSG_SKILL = 74,          // skill id (below 3433)
  SKILL_PROGRESS_MSG_TIMED = 75,          // const float* seconds (finite, above 0)
};
// Notifications to the parent.
enum : uint32_t {
  SKILL_PROGRESS_NOTIFY_DONE = 6,
  SKILL_PROGRESS_NOTIFY_CLICKED = 7,  // value 0: a plain click
};

uintptr_t SkillProgressProc(const FrameMsgHeader* hdr, void* param, void* reply);

// What the control's messages set, for tests.
struct SkillProgressState {
  uint32_t skill = 0;
  float seconds = 0;       // the last timed progress
  uint32_t timed = 0;      // messages 75 received
  uint32_t ending = 0;     // 0 running, else the last of 70, 71, 72
};
bool SkillProgressGetStateForTest(FrameId frame, SkillProgressState* state);
// The control tells its parent code (6 or 7) with value, as it does itself
// when its progress ends or it is clicked.
void SkillProgressNotifyForTest(FrameId frame, uint32_t code, uintptr_t value);
