#include "krz/agentview/avtrigger.h"

#include <cmath>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/pool.h"
#include "krz/agentview/avagent.h"
#include "krz/agentview/avmanager.h"

using IAgentView::ActionChar;
using IAgentView::CTrigger;
using IAgentView::EffectChar;

namespace {

double s_clock;
// A binary heap of the queued triggers, earliest due time on top; each
// trigger keeps its index.
TArray<CTrigger*> s_heap;
TBlockPool<CTrigger> s_triggerPool;
TBlockPool<ActionChar> s_actionPool;
TBlockPool<EffectChar> s_effectPool;

void Place(CTrigger* trigger, unsigned index) {
  s_heap[index] = trigger;
  trigger->heapIndex = index;
}

// A new or changed entry rises while its parent is strictly later.
void SiftUp(unsigned index) {
  CTrigger* trigger = s_heap[index];
  while (index > 0) {
    const unsigned parent = (index - 1) / 2;
    if (!(s_heap[parent]->dueTime > trigger->dueTime)) break;
    Place(s_heap[parent], index);
    index = parent;
  }
  Place(trigger, index);
}

void SiftDown(unsigned index) {
  CTrigger* trigger = s_heap[index];
  const unsigned count = s_heap.Count();
  for (;;) {
    unsigned child = index * 2 + 1;
    if (child >= count) break;
    if (child + 1 < count && s_heap[child + 1]->dueTime < s_heap[child]->dueTime) ++child;
    if (!(s_heap[child]->dueTime < trigger->dueTime)) break;
    Place(s_heap[child], index);
    index = child;
  }
  Place(trigger, index);
}

void QueueRemove(CTrigger* trigger) {
  if (!trigger->queue) return;
  const unsigned index = trigger->heapIndex;
  ASSERT(index < s_heap.Count() && s_heap[index] == trigger);
  CTrigger* last = s_heap.Pop();
  trigger->queue = nullptr;
  if (last == trigger) return;
  Place(last, index);
  SiftUp(index);
  SiftDown(last->heapIndex);
}

// Off the queue, its owner list and its parked actions, back to the pool.
void Destroy(CTrigger* trigger) {
  QueueRemove(trigger);
  trigger->ownerLink.Unlink();
  trigger->parkedActions.UnlinkAll();
  s_triggerPool.Delete(trigger);
}

void Dispatch(CTrigger* trigger) {
  trigger->fired = 1;
  if (trigger->agent) {
    if (IAgentView::CView* view = ManagerFindAgent(trigger->agent)) view->OnTrigger(trigger);
  } else if (trigger->callback) {
    trigger->callback(trigger);
  }
}

CTrigger* Create(uint32_t type, float delay, uintptr_t value, uintptr_t value2) {
  // A delay from server times may be NaN or infinite: such a trigger would
  // never come due and its view would wait for ever.
  if (!std::isfinite(delay)) delay = 0;
  CTrigger* trigger = s_triggerPool.New();
  trigger->queue = &s_heap;
  trigger->dueTime = float(s_clock) + delay;
  trigger->type = type;
  trigger->value = value;
  trigger->value2 = value2;
  s_heap.Add(trigger);
  trigger->heapIndex = s_heap.Count() - 1;
  SiftUp(trigger->heapIndex);
  return trigger;
}

}  // namespace

CTrigger* TriggerCreate(uint32_t type, float delay, uintptr_t value, uintptr_t value2,
                        uint32_t agent) {
  CTrigger* trigger = Create(type, delay, value, value2);
  trigger->agent = agent;
  return trigger;
}

CTrigger* TriggerCreateCallback(uint32_t type, float delay, uintptr_t value, uintptr_t value2,
                                IAgentView::TriggerCallback callback) {
  CTrigger* trigger = Create(type, delay, value, value2);
  trigger->callback = callback;
  return trigger;
}

void TriggerFire(CTrigger* trigger) {
  ASSERTMSG(trigger, "trigger");
  Dispatch(trigger);
  Destroy(trigger);
}

void TriggerCancel(CTrigger* trigger) {
  ASSERTMSG(trigger, "trigger");
  QueueRemove(trigger);
  trigger->ownerLink.Unlink();
  if (!trigger->fired) Destroy(trigger);
}

void TriggerUpdate(float dt) {
  s_clock += dt;
  // Due times were made in float: compare in float, or a delay-0 trigger made
  // at a clock that rounds upwards would miss this pass.
  const float now = float(s_clock);
  while (!s_heap.Empty() && s_heap[0]->dueTime <= now) {
    CTrigger* trigger = s_heap[0];
    Dispatch(trigger);
    Destroy(trigger);
  }
}

void TriggerResetClock() { s_clock = 0; }
double TriggerGetClock() { return s_clock; }
unsigned TriggerGetCount() { return s_heap.Count(); }

void TriggerShutdown() {
  while (!s_heap.Empty()) Destroy(s_heap[s_heap.Count() - 1]);
  s_triggerPool.Destroy();
  s_heap.Free();
}

ActionChar* ActionCharAlloc() { return s_actionPool.New(); }

void ActionCharFree(ActionChar* action) {
  if (!action) return;
  action->effects.UnlinkAll();
  action->queueLink.Unlink();
  action->sequenceLink.Unlink();
  action->triggerLink.Unlink();
  s_actionPool.Delete(action);
}

EffectChar* EffectCharAlloc() { return s_effectPool.New(); }

void EffectCharFree(EffectChar* effect) {
  if (!effect) return;
  effect->queueLink.Unlink();
  effect->effectLink.Unlink();
  s_effectPool.Delete(effect);
}

void ActionPoolsShutdown() {
  s_actionPool.Destroy();
  s_effectPool.Destroy();
}
