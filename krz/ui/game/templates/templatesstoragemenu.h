// The template storage menu: the deck builder's menu of saved skill templates
// of an agent.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Messages of the control (words as the message's integer parameter).
enum : uint32_t {
  TEMPLATES_STORAGE_MSG_AGENT = 70,  // agent id
  TEMPLATES_STORAGE_MSG_INIT = 71,   // word; its owner sends it once it is made
};

uintptr_t TemplatesStorageMenuProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Tests: what the messages set; false for another frame.
struct TemplatesStorageMenuState {
  uint32_t agent = 0;
  uint32_t initCount = 0, initWord = 0;
};
bool TemplatesStorageMenuGetStateForTest(FrameId frame, TemplatesStorageMenuState* state);
