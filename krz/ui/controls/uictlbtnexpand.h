// The expand button: a check box shown as an arrow (closed or open, each with
// a hover look), the toggle of the group header. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

constexpr uint32_t UI_CTL_ART_BTN_EXPAND = 193142;  // 32 x 32: four 16 x 16 images

// Over UiCtlBtnProc, with the check box and click-on-press styles added.
uintptr_t UiCtlBtnExpandProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The image shown: 0 closed, 1 closed and hovered, 2 open, 3 open and hovered.
inline uint32_t UiCtlBtnExpandImage(bool hovered, bool checked) {
  return 3 - (hovered ? 0 : 1) - (checked ? 0 : 2);
}
