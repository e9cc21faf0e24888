// The agent view's character services that the character client calls. Until
// the agent view is built its least form (krz_agentview_least) stands in: with
// no views, every command does nothing and deferred actions run at once.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

void AvCreateChar(uint32_t agent, uint32_t classId);
void AvCreatePlayerChar(uint32_t agent, uint32_t classId, uint32_t playerId);
void AvCharSetAllegiance(uint32_t agent, uint32_t allegiance);
// Resets what the agent view keeps of an agent.
void AvCharDataReset(uint32_t agent);
void AvDestroyAgent(uint32_t agent);
void AvSetFocusAgent(uint32_t agent);
void AvSetFocusMarker(uint32_t markerId);
void AvSelectSetTarget(uint32_t agent);
// Plays the sound file (a path) at the agent's character view.
void AvCharPlaySound(uint32_t agent, const wchar* path, uint32_t flags);
// Whether the view manager is in its cinematic mode.
bool AvIsCinematic();
uint32_t AvSelectGetManualTarget();
// Calls proc(param) once the global action list is idle.
using AvAfterActionsProc = void (*)(void* param);
void AvRunAfterActions(AvAfterActionsProc proc, void* param);

// Character events the character client passes to the agent view: one entry
// point, the entry id saying what the arguments mean.
enum : uint32_t {
  AV_CHAR_EVENT_TYPE = 0x1000,   // + agent value type
  AV_CHAR_EVENT_FLOAT = 0x2000,  // + float value id
  AV_CHAR_EVENT_MSG = 0x3000,    // + forwarded message id
  // A statistic of the controlled character grew: statistic 0 {delta}; the
  // others shown {kind 0..3, delta}.
  AV_CHAR_EVENT_STAT_0 = 0x4000,
  AV_CHAR_EVENT_STAT = 0x4001,
  // An aura shown (1) or taken away (0): {aura, 1 or 0} (value types 6 and 7,
  // costume auras).
  AV_CHAR_EVENT_AURA = 0x4002,
  // An item shown on a view part 0..8, or the part cleared (item 0): {part,
  // item}.
  AV_CHAR_EVENT_PART = 0x4003,
};
// Message 0x86's forward carries 18 values.
constexpr unsigned AV_CHAR_EVENT_MAX_ARGS = 18;
union AvCharEventArg {
  uint32_t u;
  float f;
};
struct AvCharEventArgs {
  uint32_t entry;
  uint32_t agent;
  unsigned argCount;
  AvCharEventArg args[AV_CHAR_EVENT_MAX_ARGS];
};
void AvCharEvent(const AvCharEventArgs& event);

// Refreshes the ally colours of every character view / of one agent's view
// (party and team changes).
void AvRefreshAllAllies();
void AvCharRefreshAlly(uint32_t agent);
