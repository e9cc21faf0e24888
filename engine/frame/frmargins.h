// Margin placement: children cut out of a margins rect, each placed against an
// edge of the free area (or centred, or stretched across it).
#pragma once

#include "base/rtl/math.h"
#include "engine/frame/frame.h"

// Placement flags.
enum : uint32_t {
  FRAME_MARGINS_BOTTOM = 0x1,
  FRAME_MARGINS_CENTER = 0x2,
  FRAME_MARGINS_LEFT = 0x4,
  FRAME_MARGINS_RIGHT = 0x8,
  FRAME_MARGINS_TOP = 0x10,
  FRAME_MARGINS_FILL_WIDTH = 0x20,
  FRAME_MARGINS_FILL_HEIGHT = 0x40,
  FRAME_MARGINS_ADVANCE_X = 0x80,
  FRAME_MARGINS_ADVANCE_Y = 0x100,
  EDGE_FLAGS = 0x1D,
};

struct FrameMarginsParams {
  enum : uint32_t {
    INPUT_WIDTH = 0x1,
    INPUT_WIDTH_AT_MOST = 0x2,
    INPUT_WIDTH_AT_LEAST = 0x4,
    INPUT_HEIGHT = 0x8,
    INPUT_HEIGHT_AT_MOST = 0x10,
    INPUT_HEIGHT_AT_LEAST = 0x20,
    INPUT_ILLEGAL_BIT_FIRST = 0x40,
  };
  uint32_t inputMask;
  float width, height;
  // Out: the placed frame.
  float outX, outY, outWidth, outHeight;
};

void FrameSetMargins(FrameId frameId, uint32_t flags, FrameRect* margins,
                     FrameMarginsParams* params);
void FrameMarginsMeasure(FrameId frameId, uint32_t flags, FrameRect* margins, Vec2* occupiedDims,
                         FrameMarginsParams* params);
void FrameMarginsAdvance(float amount, uint32_t marginsFlags, FrameRect* margins,
                         Vec2* occupiedDims);
void FrameMarginsShrink(float amount, uint32_t marginsFlags, FrameRect* margins);
