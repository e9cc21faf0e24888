// Item assignments: the timer per assigned item that ends the assignment, and
// the assignment's start and end.
#include <cmath>

#include "krz/agentview/avitem.h"
#include "krz/item/cli/itclipriv.h"

using namespace ItemClient;

namespace {

uint32_t TimerHash(uint32_t itemId) { return THashKeyVal<unsigned>::Hash(itemId); }

// Clears the assigned state and tells the item's world view.
void Unassign(CItem* item) {
  if (item->agent) AvItemSetAssigned(item->agent, 0);
  item->internalFlags &= ~ITEM_FLAG_INTERNAL_ASSIGNED;
}

}  // namespace

void CAssignTimer::DestroySelf() {
  Destroy();
  ItemCliGetContext()->timers.Remove(this);
  delete this;
}

void CAssignTimer::OnFire(void*, uint32_t) {
  CItem* item = ItemCliFindItem(itemId);
  if (item && item->IsAssigned()) Unassign(item);
  Cancel(nullptr);
  DestroySelf();
}

CAssignTimer* ItemCliFindTimer(uint32_t itemId) {
  ItemCliContext* context = ItemCliGetContext();
  for (CAssignTimer* timer = context->timers.FindFirst(TimerHash(itemId)); timer;
       timer = context->timers.FindNext(timer))
    if (timer->itemId == itemId) return timer;
  return nullptr;
}

uint32_t ItemCliDurationMs(float seconds) {
  const double ms = double(seconds) * 1000.0;
  if (!(ms > 0)) return 0;  // NaN too
  if (ms >= double(0x7FFFFFFF)) return 0x7FFFFFFF;
  return uint32_t(std::llround(ms));
}

void ItemCliAssign(CItem* item, uint32_t assignedAgent, uint32_t ms) {
  if (item->IsAssigned()) ItemCliEndAssignment(item);
  item->internalFlags |= ITEM_FLAG_INTERNAL_ASSIGNED;
  CAssignTimer* timer = ItemCliFindTimer(item->id);
  if (!timer) {
    timer = new CAssignTimer(item->id);
    ItemCliGetContext()->timers.Add(timer, TimerHash(item->id));
  }
  timer->assignedAgent = assignedAgent;
  // A duration of 0 fires at once: the assignment ends and the timer goes.
  timer->Add(nullptr, ms, 0);
}

void ItemCliEndAssignment(CItem* item) {
  if (!item->IsAssigned()) return;
  if (CAssignTimer* timer = ItemCliFindTimer(item->id)) timer->DestroySelf();
  Unassign(item);
}

uint32_t ItemCliAssignedAgent(uint32_t itemId) {
  CAssignTimer* timer = ItemCliFindTimer(itemId);
  return timer ? timer->assignedAgent : 0;
}

void ItemCliDestroyTimers(ItemCliContext* context) {
  while (CAssignTimer* timer = context->timers.Head()) timer->DestroySelf();
}
