// The frame's tool-tip record. Least form: the tool-tip module replaces this
// file.
#pragma once

#include "base/rtl/types.h"

struct IFrame;

struct FrTipRef {
  void* record = nullptr;
};

inline void FrTipDestroy(IFrame*) {}
