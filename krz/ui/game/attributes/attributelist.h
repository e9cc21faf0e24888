// The attribute list: the attributes of an agent with their ranks, shown in
// the deck builder's attribute panel.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Messages of the control (words as the message's integer parameter).
enum : uint32_t {
  ATTRIBUTE_LIST_MSG_AGENT = 70,  // agent id
};

uintptr_t AttributeListProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Tests: what the messages set; false for another frame.
struct AttributeListState {
  uint32_t agent = 0;
};
bool AttributeListGetStateForTest(FrameId frame, AttributeListState* state);
