// The player trade window's services to its trade carts: the frame-list
// callbacks that arrange and measure a cart's slots. The trade window's own
// issue replaces their least forms (gmtrade_least.cpp).
#pragma once

#include "base/rtl/array.h"
#include "engine/controls/ctlframelist.h"
#include "engine/frame/frame.h"

// The slots' arrangement (the frame list's layout handler): the slots side by
// side from the left in child order, each as its measured size, top-aligned.
void GmTradeSortSlots(const TArray<FrameId>& items, const FrameMsgRemeasured& msg);
// The frame list's measure handler: the row's size (the slots' widths added,
// the tallest slot's height).
void GmTradeMeasureSlot(const TArray<FrameId>& items, const FrameMsgMeasure& msg);
