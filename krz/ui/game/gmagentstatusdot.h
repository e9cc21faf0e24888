// The agent status dots: a row of up to five 16 x 16 images next to an
// agent's name in the agent status window, four for character flag bits and
// one for the agent's combo state (the agent view's marker byte, which the
// server's effect sets). Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Children (image-list image controls, hidden until their state shows).
enum : int32_t {
  GM_AGENT_STATUS_DOT_CHILD_COMBO = 0,  // combo image by state
  GM_AGENT_STATUS_DOT_CHILD_FIRST = 1,  // dots 0..3 for flags 0x80, 0x2, 0x800, 0x8000
  GM_AGENT_STATUS_DOT_CHILDREN = 5,
};
constexpr uint32_t GM_AGENT_STATUS_DOT_FLAGS[4] = {0x80, 0x2, 0x800, 0x8000};
constexpr uint32_t GM_AGENT_STATUS_DOT_CHANGED_MASK = 0x8882;
// Combo states: 0 none (hidden), 1..3 combo images 0..2; the server's values
// from 4 up hide the image as 0 does.
constexpr uint32_t CHAR_COMBO_STATE_NONE = 0;
constexpr uint32_t CHAR_COMBO_STATES = 4;
constexpr float GM_AGENT_STATUS_DOT_SIDE = 16;
// The art (archive file ids, 32 x 32 art of 16 x 16 images).
constexpr uint32_t GM_AGENT_STATUS_DOT_ART = 143004;    // four dots
constexpr uint32_t GM_AGENT_STATUS_COMBO_ART = 164481;  // three combo images

enum : uint32_t {
  GM_AGENT_STATUS_DOT_MSG_SET_AGENT = 70,  // value: agent id
};

// Create parameter: the agent id (0: none).
uintptr_t GmAgentStatusDotProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The agent view's answers the row reads; tests put their own in place (null
// restores the agent view's).
struct GmAgentStatusDotCalls {
  bool (*isCharacter)(uint32_t agent);  // a valid agent with a character view
  uint32_t (*flags)(uint32_t agent);    // AvGetCharFlags
  uint32_t (*comboState)(uint32_t agent);  // AvCharGetMarker
};
void GmAgentStatusDotSetCallsForTest(const GmAgentStatusDotCalls* calls);
