// The agent label: an agent's or player's name beside its professions and
// level, kept current from the agent view's and the character client's
// notices. Party markers over other players show it. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Styles of the label frame.
enum : uint32_t {
  GM_AGENT_LABEL_STYLE_NO_LEVEL = 0x1000,   // professions without the level
  GM_AGENT_LABEL_STYLE_NO_NAME = 0x2000,    // no name line (child 0)
  GM_AGENT_LABEL_STYLE_FADED = 0x4000,      // opacity 0.5
  GM_AGENT_LABEL_STYLE_CHARACTER = 0x8000,  // the agent is named as a character
};

// Messages of the label.
enum : uint32_t {
  GM_AGENT_LABEL_MSG_SET_AGENT = 70,        // value: agent id
  GM_AGENT_LABEL_MSG_SET_HOVER_COLOR = 71,  // const uint32_t* ARGB, to both lines
  GM_AGENT_LABEL_MSG_SET_SHOWN = 72,        // value: 0 hides the texts
  GM_AGENT_LABEL_MSG_SET_LAYOUT = 73,       // value: the lines' layout option
  GM_AGENT_LABEL_MSG_SET_PLAYER = 74,       // value: player id
  GM_AGENT_LABEL_MSG_SET_NAME = 75,         // const wchar* coded name
  GM_AGENT_LABEL_MSG_SET_PROFESSIONS = 76,  // const GmAgentLabelProfessions*
};

// Children of the label.
constexpr int32_t GM_AGENT_LABEL_CHILD_NAME = 0;
constexpr int32_t GM_AGENT_LABEL_CHILD_PROFESSIONS = 1;
// The gap after the professions line.
constexpr float GM_AGENT_LABEL_GAP = 6;

struct GmAgentLabelProfessions {
  uint32_t primary;
  uint32_t secondary;
  int32_t level;  // -1: none
};

// Format flag of GmFormatAgentProfessionLevel: leave out the level.
constexpr uint32_t GM_FORMAT_NO_LEVEL = 1;

// The coded text of professions and level (scratch): both professions'
// short names and the level (text 826), one profession (825), the level
// alone (705), or the empty text 1. A level of -1 is left out.
const wchar* GmFormatProfessionLevel(uint32_t primary, uint32_t secondary, int32_t level);
// The same for an agent's professions and level.
const wchar* GmFormatAgentProfessionLevel(uint32_t agent, uint32_t flags);

// The label's frame procedure (create parameter unused).
uintptr_t GmAgentNameProfProc(const FrameMsgHeader* hdr, void* param, void* reply);
