// LEAST FORMS of the trade window's slot callbacks, replaced by the trade
// window's issue: the slots in one row in child order.
#include "krz/ui/game/gmtrade.h"

#include <algorithm>

#include "engine/frame/frrect.h"

void GmTradeSortSlots(const TArray<FrameId>& items, const FrameMsgRemeasured& msg) {
  float x = 0;
  for (FrameId item : items) {
    const Vec2 size = FrameCalcSize(item, {FRAME_SIZE_UNLIMITED, msg.clientHeight});
    FrameSetRect(item, {x, msg.clientHeight - size.y}, {size.x, size.y});
    x += size.x;
  }
}

void GmTradeMeasureSlot(const TArray<FrameId>& items, const FrameMsgMeasure& msg) {
  Vec2 size{0, 0};
  for (FrameId item : items) {
    const Vec2 itemSize = FrameCalcSize(item, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
    size.x += itemSize.x;
    size.y = std::max(size.y, itemSize.y);
  }
  if (msg.result) *msg.result = size;
}
