// Test seams of the tips (tests only).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// The frame's stored tip: the tip frame's styles, procedure, create
// parameter and the byte count of its copied data (0: the caller's pointer).
// False when the frame has no tip.
struct FrTipForTest {
  uint32_t styles;
  FrameProc proc;
  const void* param;
  uint32_t bytes;
};
bool FrTipGetForTest(FrameId frameId, FrTipForTest* out);
