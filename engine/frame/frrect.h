// The frame's rect part: placement, rectangles and its place in the layout
// queue. Least form: the rectangle and layout module replaces this file.
#pragma once

#include "base/rtl/types.h"

struct IFrame;

struct FrRectPart {};

// Construction enters the layout queue.
inline void FrRectCreate(IFrame*) {}
// Creation hook: styles 0x100 and 0x200 update the parent.
inline void FrRectOnCreate(IFrame*) {}
// Destroy hook: the same parent update, then the frame leaves the layout queue.
inline void FrRectDestroy(IFrame*) {}
