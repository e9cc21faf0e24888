// The hint frame: the tip frame's pattern (a light nine-slice border and an
// optional close box) in three looks chosen by class flags: standard,
// UI_CTL_HINT_WARNING and UI_CTL_HINT_ALT. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

enum : uint32_t {
  UI_CTL_HINT_CLOSABLE = 0x1,
  UI_CTL_HINT_WARNING = 0x2,
  UI_CTL_HINT_ALT = 0x4,
};

enum : uint32_t {
  UI_CTL_ART_HINT = 151817,          // 32 x 32 nine-slice, each look's border
  UI_CTL_ART_HINT_ALT = 344369,
  UI_CTL_ART_HINT_WARNING = 151819,
  UI_CTL_ART_HINT_CLOSE = 151818,    // 32 x 16: two 16 x 16 close boxes
  UI_CTL_ART_HINT_CLOSE_WARNING = 151820,
};

uintptr_t UiCtlHintProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The close box's rect in a frame rect of width x height: 16 x 16, its top
// right corner 2 left of and 10 below the rect's.
FrameRect UiCtlHintCloseBox(float width, float height);
