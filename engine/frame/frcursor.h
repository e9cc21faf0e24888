// The frame's cursor part and the drag frame. Least form: the cursor module
// replaces this file. Until then no frame is the drag frame unless a test names
// one with FrCursorSetDragFrame.
#pragma once

#include "base/rtl/types.h"

struct IFrame;

struct FrCursorPart {};

inline IFrame* s_dragFrame = nullptr;

inline void FrCursorCreate(IFrame*) {}
inline void FrCursorDestroy(IFrame* frame) {
  if (s_dragFrame == frame) s_dragFrame = nullptr;
}
inline bool FrCursorIsDragFrame(const IFrame* frame) { return frame && frame == s_dragFrame; }
inline void FrCursorSetDragFrame(IFrame* frame) { s_dragFrame = frame; }
