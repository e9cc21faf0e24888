// The frame's mouse part. Least form: the mouse module replaces this file.
#pragma once

#include "base/rtl/types.h"

struct IFrame;

struct FrMousePart {};

inline void FrMouseCreate(IFrame*) {}
inline void FrMouseOnCreate(IFrame*) {}
inline void FrMouseOnState(IFrame*, uint32_t /*state*/, uint32_t /*changed*/) {}
// Destruction: the mouse state goes first, the part itself later.
inline void FrMouseFreeState(IFrame*) {}
inline void FrMouseDestroy(IFrame*) {}

// Marks the mouse hover for recomputation. Least form for the render cache's
// order invalidation: does nothing until the mouse module replaces this file.
inline void FrameMouseMarkDirty() {}
