// The skill progress control: a skill's activation as a filling bar; it
// tells its parent when the progress is done and when it is clicked.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Messages of the control (words as the message's integer parameter).
enum : uint32_t {
  SKILL_PROGRESS_MSG_CANCELLED = 70,   // none: the activation was cancelled
  SKILL_PROGRESS_MSG_COMPLETE = 71,    // none: complete at once
  SKILL_PROGRESS_MSG_COMPLETED = 72,   // none: the activation completed
  SKILL_PROGRESS_MSG_GET_SKILL = 73,   // returns the skill id
  SKILL_PROGRESS_MSG_SKILL = 74,       // skill id
  SKILL_PROGRESS_MSG_TIMED = 75,       // const float* seconds: fills over that time
};

// Notifications to the parent (FRAME_MSG_NOTIFY codes).
enum : uint32_t {
  SKILL_PROGRESS_NOTIFY_DONE = 6,
  SKILL_PROGRESS_NOTIFY_CLICKED = 7,
};

uintptr_t SkillProgressProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Tests: what the messages set; false for another frame.
struct SkillProgressState {
  uint32_t skill = 0;
  float seconds = 0;  // of the last timed progress
  bool timed = false, cancelled = false, completeAtOnce = false, completed = false;
};
bool SkillProgressGetStateForTest(FrameId frame, SkillProgressState* state);
// Tests: sends the parent one of the control's notifications; returns the
// parent's answer.
uintptr_t SkillProgressNotifyForTest(FrameId frame, uint32_t code);
