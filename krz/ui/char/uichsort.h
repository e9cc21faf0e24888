// The sort chooser of the character selection screen (frame "Sort"): a drop
// list of the three slot orders (child 0; item data = the order, the saved
// order selected) and its label (child 1). It passes every notification of its
// children whose code is above 5 to the screen unchanged: 6 from the list
// carries the chosen order.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

enum : int32_t {
  UI_CH_SORT_CHILD_LIST = 0,
  UI_CH_SORT_CHILD_LABEL = 1,
};

uintptr_t UiChSortFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
