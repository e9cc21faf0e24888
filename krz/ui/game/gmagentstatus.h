// The agent status control: one agent (or one player's agent) as a name row
// and, by style, a health bar and an energy bar with numbers and regeneration
// pips, a ready mark and a status dot. It is the HUD's "StatEnergy" and
// "StatHealth" (game view children 108, 109) and the bar of the target window;
// the bars follow the agent every tick, the flags follow the agent view's
// notices, and a click asks the game view to select the agent. Interactive
// thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"
#include "krz/agentview/avchar.h"

// The creator's style bits.
enum : uint32_t {
  AGENT_STATUS_STYLE_NO_DOT = 0x1000,         // no status dot; the name row without the level
  AGENT_STATUS_STYLE_THIN = 0x2000,           // measured as a bar; frameless bars
  // Child 0 is the core actions control (gmcoreaction.h), at the left; it
  // gets the shown agent too.
  AGENT_STATUS_STYLE_CORE_ACTIONS = 0x4000,
  AGENT_STATUS_STYLE_HIGHLIGHT = 0x8000,      // bar highlights; the selected name row is yellow
  AGENT_STATUS_STYLE_SHOW_ENERGY = 0x10000,   // energy bar (child 4)
  AGENT_STATUS_STYLE_SHOW_HEALTH = 0x20000,   // health bar (child 3)
  AGENT_STATUS_STYLE_TRACK_PRESENCE = 0x40000,  // flag 8 follows the agent's view
  AGENT_STATUS_STYLE_BAR_MODE = 0x80000,      // no name row or dot; numbers and pips; calls
  AGENT_STATUS_STYLE_TEAM_HEALTH = 0x100000,  // health skin 5 in the team's colour id
  AGENT_STATUS_STYLE_FAINT = 0x200000,        // faint bars, faded name row
  AGENT_STATUS_STYLE_FULL_RECORD = 0x400000,  // indented character name; full bar without data
};

// The state flags.
enum : uint32_t {
  AGENT_STATUS_FLAG_DEAD = 0x1,
  AGENT_STATUS_FLAG_INACTIVE = 0x2,
  AGENT_STATUS_FLAG_MOUSE_OVER = 0x4,
  AGENT_STATUS_FLAG_GONE = 0x8,
  AGENT_STATUS_FLAG_SELECTED = 0x10,
};

// Children.
enum : int32_t {
  AGENT_STATUS_CHILD_CORE_ACTIONS = 0,
  AGENT_STATUS_CHILD_READY_MARK = 1,
  AGENT_STATUS_CHILD_NAME = 2,
  AGENT_STATUS_CHILD_HEALTH = 3,
  AGENT_STATUS_CHILD_ENERGY = 4,
  AGENT_STATUS_CHILD_DOT = 5,
};

// Class messages.
enum : uint32_t {
  AGENT_STATUS_MSG_SET_AGENT = 70,     // value: agent id (0 none)
  AGENT_STATUS_MSG_SET_ACTIVE = 71,    // value: 0 inactive
  AGENT_STATUS_MSG_SET_PLAYER = 72,    // value: player id
  AGENT_STATUS_MSG_SET_SELECTED = 73,  // value: selected
  AGENT_STATUS_MSG_SET_NAME = 74,      // const wchar* coded name, to the name row
  AGENT_STATUS_MSG_SET_PROFESSIONS = 75,  // const GmAgentLabelProfessions*, to the name row
};

// The name row's colours.
constexpr uint32_t AGENT_STATUS_COLOR_INACTIVE = 0xFF808080;
constexpr uint32_t AGENT_STATUS_COLOR_DEAD = 0xFFA0A0A0;
constexpr uint32_t AGENT_STATUS_COLOR_GONE = 0xFFC0C0C0;
constexpr uint32_t AGENT_STATUS_COLOR_SELECTED = 0xFFFFEB46;
constexpr uint32_t AGENT_STATUS_COLOR_NORMAL = 0xFFFFFFFF;

// The bars' range and the measured sizes.
constexpr uint32_t AGENT_STATUS_BAR_RANGE = 2048;
constexpr float AGENT_STATUS_HEIGHT = 22;
constexpr float AGENT_STATUS_ENERGY_STRIP = 12;
// The ready mark's art (content file id): 128 x 32, three 32 x 32 images.
constexpr uint32_t AGENT_STATUS_MARK_ART = 143006;
constexpr uint32_t AGENT_STATUS_MARK_IMAGE = 1;
constexpr float AGENT_STATUS_MARK_SIDE = 24;

// Create parameter: the agent id (0 none).
uintptr_t GmAgentStatusProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The ready mark: image 1 of the class-wide list, made with the first mark and
// closed with the last.
uintptr_t GmAgentStatusMarkProc(const FrameMsgHeader* hdr, void* param, void* reply);
// Whether the ready marks' image list exists (tests).
bool GmAgentStatusMarkListExistsForTest();

// What a bar shows of a record: the filled value and the fillable cap (both
// out of AGENT_STATUS_BAR_RANGE), the signed pip count and, in bar mode, the
// number. The record's numbers come from the server: NaN counts as 0, the
// fraction and the cap are held to 0..1, and every result is held to the
// 32-bit range.
struct GmAgentStatusBarValues {
  uint32_t value;
  uint32_t cap;
  int32_t pips;
  bool hasNumber;
  uint32_t number;
};
// Pip unit u, minimum number m, scale k (0: none).
GmAgentStatusBarValues GmAgentStatusBarCompute(const AvCharBarRecord& record, float pipUnit,
                                               uint32_t minimum, float scale, bool barMode);
// Sends the record to the stat bar: 72 value, 76 text, 81 cap, 82 pips, 85
// colour id, 84 skin. A null record sends the empty bar of the skin.
void GmAgentStatusSetBar(FrameId bar, uint32_t skin, uint32_t colorId,
                         const AvCharBarRecord* record, float pipUnit, uint32_t minimum,
                         float scale, bool barMode);
