// The target window "Target" (game view child 111): the health of the agent
// the player selected by hand, tinted by the agent's colour, with a small
// button that clears the selection. Only shown while a target is selected by
// hand. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Children.
enum : int32_t {
  AGENT_SELECTION_CHILD_STATUS = 0,  // agent status control, health bar and name row
  AGENT_SELECTION_CHILD_PANEL = 1,   // tinted tip panel behind the others
  AGENT_SELECTION_CHILD_CLEAR = 2,   // the clear button
};
constexpr uint32_t AGENT_SELECTION_STATUS_STYLE = 0x20100;
// The fade of a new target while the window is shown.
constexpr float AGENT_SELECTION_FADE_FROM = 0.65f;
constexpr float AGENT_SELECTION_FADE_SECONDS = 0.25f;
constexpr uint32_t AGENT_SELECTION_TINT_ALPHA = 0x80;
// The clear button's art (content file id): 64 x 16, three 16 x 16 images
// (0 normal, 1 mouse over, 2 pushed).
constexpr uint32_t AGENT_SELECTION_CLEAR_ART = 143007;
constexpr float AGENT_SELECTION_CLEAR_SIDE = 16;

uintptr_t GmAgentSelectionProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The clear button (a button; notifies 6 when clicked).
uintptr_t GmAgentSelectionClearButtonProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The tint of the panel for target t (0: untinted).
uint32_t GmAgentSelectionTint(uint32_t target);
// Whether the clear buttons' image list exists (tests).
bool GmAgentSelectionClearListExistsForTest();
