// The panel skin: the background of panels and groups, pushed on a frame
// with class flags choosing its look:
//   0x1  an overlay on content layer 9 instead of a background (no insets)
//   0x8, 0x2, 0x4, 0x10, none: the background art, first match in that order
//   0x20 half transparent
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

enum : uint32_t {
  UI_CTL_PANEL_OVERLAY = 0x1,
  UI_CTL_PANEL_STYLE_2 = 0x2,
  UI_CTL_PANEL_STYLE_4 = 0x4,
  UI_CTL_PANEL_STYLE_8 = 0x8,
  UI_CTL_PANEL_STYLE_10 = 0x10,
  UI_CTL_PANEL_TRANSLUCENT = 0x20,
};

// The art (content file ids, 32 x 32 nine-slice).
enum : uint32_t {
  UI_CTL_PANEL_ART_OVERLAY = 144524,
  UI_CTL_PANEL_ART_8 = 156340,
  UI_CTL_PANEL_ART_2 = 134696,
  UI_CTL_PANEL_ART_4 = 134697,
  UI_CTL_PANEL_ART_10 = 191395,
  UI_CTL_PANEL_ART_PLAIN = 134698,
};

uintptr_t UiCtlPanelProc(const FrameMsgHeader* hdr, void* param, void* reply);
