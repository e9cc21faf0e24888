// The frame's node in the draw cache. Least form: the draw cache replaces this
// file with the real node, its state hook and the draw-order re-sort.
#pragma once

#include "base/rtl/types.h"

struct IFrame;

struct FrCacheNode {};

inline void FrCacheCreate(IFrame*) {}
inline void FrCacheOnState(IFrame*, uint32_t /*state*/, uint32_t /*changed*/) {}
inline void FrCacheDestroy(IFrame*) {}
// Marks the draw order for re-sorting.
inline void FrCacheInvalidateOrder() {}
