// The frame's sibling layout anchors. Least form: the anchor layout module
// replaces this file with the anchor array.
#pragma once

#include "base/rtl/types.h"

struct IFrame;

struct FrLayoutAnchors {};

inline void FrLayoutCreate(IFrame*) {}
inline void FrLayoutDestroy(IFrame*) {}
