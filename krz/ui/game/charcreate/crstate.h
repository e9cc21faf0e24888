// The creation wizard's state bar (frame "State", CrStateFrameProc in
// crcontext.h) and its state buttons.
#pragma once

#include <cstdint>

#include "krz/ui/game/charcreate/crcontext.h"

// The state button's create parameter (a pointer to it as uintptr_t).
struct CrStateButtonParam {
  uint32_t index;
  uint32_t state;       // < CR_STATES
  uint32_t layoutType;  // < CR_STATE_LAYOUT_TYPES
};
constexpr uint32_t CR_STATE_LAYOUT_TYPES = 3;
// The button's class message: the wizard's current state (param: uintptr_t).
constexpr uint32_t CR_STATE_MSG_CURRENT = 70;
constexpr int32_t CR_STATE_BUTTON_CHILD_LABEL = 1;
// Art (content files): the state images (64 x 64, four 32 x 32 images: 1 done
// mark, 2 state) and the current state's label background (64 x 64).
constexpr uint32_t CR_STATE_ART_IMAGES = 175140;
constexpr uint32_t CR_STATE_ART_LABEL = 175141;

// The label text of a state 0..5.
uint32_t CrStateLabelText(uint32_t state);
// The pregame camera mode of a state (appearanceReached: a state 3..5 was shown).
uint32_t CrStateCameraMode(uint32_t state, bool appearanceReached);

uintptr_t CrStateButtonProc(const FrameMsgHeader* hdr, void* param, void* reply);
