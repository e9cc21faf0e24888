// The hero commander window ("AgentCommander0".."AgentCommander6", floating
// rows 0..6): one of the player's heroes with its portrait, skill bar,
// effects, upkeeps, health and energy, three buttons that choose the hero's
// behaviour and one that locks the hero onto the selected foe, releases it or
// makes it drop a carried bundle. The game view opens the window and names the
// hero's agent with message 70; every click is one request of the character
// client. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Children of the window.
enum : int32_t {
  AGENT_COMMANDER_CHILD_AI_FIRST = 0,  // 0, 1, 2: the AI-mode buttons
  AGENT_COMMANDER_CHILD_DOLL = 3,
  AGENT_COMMANDER_CHILD_EFFECTS = 4,
  AGENT_COMMANDER_CHILD_SKILL_BAR = 5,
  AGENT_COMMANDER_CHILD_ENERGY = 6,
  AGENT_COMMANDER_CHILD_HEALTH = 7,
  AGENT_COMMANDER_CHILD_TARGET = 8,
  AGENT_COMMANDER_CHILD_UPKEEPS = 9,
};

// Class messages of the window and of its buttons.
enum : uint32_t {
  AGENT_COMMANDER_MSG_SET_AGENT = 70,  // value: the agent id
  AGENT_COMMANDER_MSG_SET_MODE = 71,   // value: an AI-mode button's mode (below 3)
  AGENT_COMMANDER_MSG_GET_IMAGE = 72,  // to a button; result: the image it draws now
};

// Notices the commanders exchange with the party window and the game view.
enum : uint32_t {
  AGENT_COMMANDER_NOTICE_CLOSED = 0x10000181,      // {hero agent id}
  AGENT_COMMANDER_NOTICE_QUERY_OPEN = 0x10000182,  // GmCommanderOpenQuery
  AGENT_COMMANDER_NOTICE_SHOWN = 0x10000183,       // {hero agent id}
  AGENT_COMMANDER_NOTICE_RENUMBERED = 0x10000184,  // {hero agent id}
};

// The record of the questions "is a commander open for this agent" (0x10000182
// for heroes, 0x100001AC for pets): the window showing the agent writes 1
// through the pointer.
struct GmCommanderOpenQuery {
  uint32_t agent;
  uint32_t* open;
};

// The buttons' art (content file ids of ours): the AI-mode buttons' six
// 32 x 32 images (2 x mode + selected) cut from a 128 x 64 art, the target
// button's four (0 hostile target, 1 locked, 2 disabled, 3 bundle) from a
// 128 x 32 art, and the hover highlight of both, one 32 x 32 image.
constexpr uint32_t AGENT_COMMANDER_AI_ART = 293030;
constexpr uint32_t AGENT_COMMANDER_TARGET_ART = 293031;
constexpr uint32_t AGENT_COMMANDER_HIGHLIGHT_ART = 293032;

// Tool tip texts.
enum : uint32_t {
  AGENT_COMMANDER_TEXT_AI_FIRST = 44156,  // 44156..44158 for modes 0..2
  AGENT_COMMANDER_TEXT_BUNDLE = 57912,
  AGENT_COMMANDER_TEXT_OUTPOST = 56288,
  AGENT_COMMANDER_TEXT_LOCKED = 56286,
  AGENT_COMMANDER_TEXT_HOSTILE = 56285,
  AGENT_COMMANDER_TEXT_NO_TARGET = 56287,
  AGENT_COMMANDER_TEXT_NO_NAME = 704,
  AGENT_COMMANDER_TEXT_HERO_TITLE = 50497,
  AGENT_COMMANDER_TEXT_AGENT_TITLE = 44155,
};

// Whether the agent is a live hostile character: a character view (agent
// type 219) whose allegiance is 2 or 3.
bool GmAgentIsHostileCharacter(uint32_t agent);
// The agent's name as a coded text for the tips: the character client's name
// of a valid character, else text 704.
const wchar* GmAgentCommanderAgentName(uint32_t agent);

uintptr_t GmAgentCommanderProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t GmAgentCommanderAiButtonProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t GmAgentCommanderTargetButtonProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Whether the buttons' class-wide image lists exist (tests).
bool GmAgentCommanderImageListsExistForTest();
