// The damage monitor "DamageMonitor" (game view child 14): the skills that
// lately damaged the controlled character, one row per skill with its icon
// (arriving through the effect floater), its name and, from the second hit
// on, a hit count. Rows fade out about five seconds after their last hit and
// are reused. Child 0 is the frame list of the rows. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmDmgMonitorProc(const FrameMsgHeader* hdr, void* param, void* reply);
// A row (create parameter: the address of a GmDmgMonitorHit).
uintptr_t GmDmgMonitorRowProc(const FrameMsgHeader* hdr, void* param, void* reply);

struct GmDmgMonitorHit {
  uint32_t damage;
  uint32_t skill;
};

// Row messages.
enum : uint32_t {
  GM_DMGMON_ROW_MSG_RESET = 70,     // count 1, count text hidden
  GM_DMGMON_ROW_MSG_GET_AGE = 71,   // reply: float* seconds
  GM_DMGMON_ROW_MSG_GET_HIT = 72,   // reply: GmDmgMonitorHit* {total damage, skill}
  GM_DMGMON_ROW_MSG_ONE_MORE = 73,  // count + 1, count text shown
  GM_DMGMON_ROW_MSG_SHOW = 74,      // const GmDmgMonitorHit*
};
// Row children.
enum : int32_t {
  GM_DMGMON_ROW_CHILD_ICON = 0,
  GM_DMGMON_ROW_CHILD_NAME = 1,
  GM_DMGMON_ROW_CHILD_COUNT = 2,
};
constexpr int32_t GM_DMGMON_CHILD_LIST = 0;
constexpr uint32_t GM_DMGMON_TEXT_COUNT = 55319;  // {number 1: hits}
constexpr float GM_DMGMON_ICON_SIDE = 32;
constexpr float GM_DMGMON_FADE_SECONDS = 0.25f;
constexpr float GM_DMGMON_AGE_SECONDS = 4.75f;
// A row fading below this opacity is free again.
constexpr float GM_DMGMON_FREE_OPACITY = 0.05f;
// The character state flag that holds the rows.
constexpr uint32_t GM_DMGMON_HOLD_STATE = 0x10;
// Summed damage stops here.
constexpr uint32_t GM_DMGMON_TOTAL_MAX = 0x7FFFFFFF;

// A row's height in a window of that font height.
float GmDmgMonitorRowHeight(float fontHeight);
// The total after one more hit, saturating.
uint32_t GmDmgMonitorAddDamage(uint32_t total, uint32_t damage);
// Whether the frame's right end lies beyond three quarters of the screen.
bool GmDamageMonitorIsRightSide(FrameId frame);
// What a row shows, for tests.
struct GmDmgMonitorRowState {
  uint32_t total = 0, skill = 0, count = 0;
  float age = 0;
  bool countShown = false, mirrored = false;
};
bool GmDmgMonitorRowGetStateForTest(FrameId row, GmDmgMonitorRowState* state);
