// The frame's tool-tip record. Least form: the tool-tip module replaces this
// file.
#pragma once

#include "base/rtl/types.h"

struct IFrame;

struct FrTipRef {
  void* record = nullptr;
};

inline void FrTipDestroy(IFrame*) {}

// The frame under the mouse for the tool tips (none: no frame). Least form:
// the tool-tip module replaces it; until then no tip is tracked.
inline void FrTipTrack(IFrame* /*frame*/) {}
