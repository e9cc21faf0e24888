// The frame background painter: a class that fills its frame's rectangle and
// draws a border around it, in the look its class flags (the parameter the
// window gives FrameAddClass) pick from one table. Windows push it under their
// own classes: 0 the plain panel of lists and invite panels, 1 the frame of
// portraits and banners, 4 the chat window's background, 36 the observer's
// panels. Every message but paint passes on.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// The look of one parameter: fill and border colours (ARGB; alpha 0 draws
// nothing) and the border's width in units.
struct UiCtlFrameBorderLook {
  uint32_t param;
  uint32_t fill;
  float borderWidth;
  uint32_t border;
};
// The table, and the row of a parameter (null for a parameter it lacks, which
// draws nothing).
extern const UiCtlFrameBorderLook UI_CTL_FRAME_BORDER_LOOKS[4];
const UiCtlFrameBorderLook* UiCtlFrameBorderFind(uint32_t param);

// Paints on layer 0 (the background): the fill over the whole frame
// rectangle, then the border as four bands along its inner edges.
uintptr_t UiCtlFrameBorderProc(const FrameMsgHeader* hdr, void* param, void* reply);
