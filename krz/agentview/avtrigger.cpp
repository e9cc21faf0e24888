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
// A binary heap of the queued triggers, earliest due time on top. Entries
// keep the due time beside the trigger, so sifting compares without visiting
// the triggers; each trigger keeps its index.
constexpr unsigned kArity = 2;
struct HeapEntry {
  float due;
  CTrigger* trigger;
};
TArray<HeapEntry> s_heap;
TBlockPool<CTrigger> s_triggerPool;
TBlockPool<ActionChar> s_actionPool;
TBlockPool<EffectChar> s_effectPool;

void Place(HeapEntry* heap, const HeapEntry& entry, unsigned index) {
  heap[index] = entry;
  entry.trigger->heapIndex = index;
}

// An entry rises while its parent is strictly later.
void SiftUp(HeapEntry entry, unsigned index) {
  HeapEntry* heap = s_heap.Data();
  while (index > 0) {
    const unsigned parent = (index - 1) / kArity;
    if (!(heap[parent].due > entry.due)) break;
    Place(heap, heap[parent], index);
    index = parent;
  }
  Place(heap, entry, index);
}

void SiftDown(HeapEntry entry, unsigned index) {
  HeapEntry* heap = s_heap.Data();
  const unsigned count = s_heap.Count();
  for (;;) {
    const unsigned first = index * kArity + 1;
    if (first >= count) break;
    const unsigned end = first + kArity < count ? first + kArity : count;
    unsigned child = first;
    for (unsigned c = first + 1; c < end; ++c)
      if (heap[c].due < heap[child].due) child = c;
    if (!(heap[child].due < entry.due)) break;
    Place(heap, heap[child], index);
    index = child;
  }
  Place(heap, entry, index);
}

void QueueRemove(CTrigger* trigger) {
  if (!trigger->queue) return;
  const unsigned index = trigger->heapIndex;
  ASSERT(index < s_heap.Count() && s_heap[index].trigger == trigger);
  const HeapEntry last = s_heap.Pop();
  trigger->queue = nullptr;
  if (last.trigger == trigger) return;
  if (index > 0 && s_heap[(index - 1) / kArity].due > last.due) SiftUp(last, index);
  else SiftDown(last, index);
}

// Off the queue, its owner list and its parked actions, back to the pool.
void Destroy(CTrigger* trigger) {
  QueueRemove(trigger);
  if (trigger->ownerLink.IsLinked()) trigger->ownerLink.Unlink();
  if (!trigger->parkedActions.Empty()) trigger->parkedActions.UnlinkAll();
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
  s_heap.Add({trigger->dueTime, trigger});
  SiftUp({trigger->dueTime, trigger}, s_heap.Count() - 1);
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
  while (!s_heap.Empty() && s_heap[0].due <= now) {
    CTrigger* trigger = s_heap[0].trigger;
    Dispatch(trigger);
    Destroy(trigger);
  }
}

void TriggerResetClock() { s_clock = 0; }
double TriggerGetClock() { return s_clock; }
unsigned TriggerGetCount() { return s_heap.Count(); }

void TriggerShutdown() {
  while (!s_heap.Empty()) Destroy(s_heap[s_heap.Count() - 1].trigger);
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
