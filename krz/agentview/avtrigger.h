// The agent view's triggers: moments a view or a ghost asks to be told about
// later, on one agent-view clock (seconds, restarted on every map). A trigger
// either belongs to an agent (its view's OnTrigger is called) or carries a
// callback. Also the block pools of the character actions and effects.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/list.h"

namespace IAgentView {

struct ActionChar;
struct CTrigger;
using TriggerCallback = void (*)(CTrigger* trigger);

// The character action and effect records (their fields' meaning belongs to
// the character queues).
struct EffectChar {
  uint32_t code = 0;
  uint32_t target = 0;
  ActionChar* action = nullptr;
  TLink<EffectChar> queueLink;
  TLink<EffectChar> effectLink;
  uint32_t e1 = 0, e2 = 0;
  float e3 = 0, e4 = 0;
  uint32_t e5 = 0;
  uint8_t e6 = 0, e7 = 0;
  uint32_t e8 = 0;
};
struct ActionChar {
  uint32_t code = 0;
  uint32_t agent = 0;
  float time = 0;
  TLink<ActionChar> queueLink;
  TLink<ActionChar> sequenceLink;
  TLink<ActionChar> triggerLink;
  LIST_DECLARE(EffectChar, effectLink) effects;
  uint32_t params[6] = {0, 0, 0, 0, 0, 0};
};

// The hot fields (those the queue and the dispatch read) come first, within
// 64 bytes; the pool lays records out on 128-byte steps.
struct CTrigger {
  // The record's number in the trigger pool. The queue keeps each slot's heap
  // position (or that it is not queued) in a compact table of its own.
  uint32_t slot = 0;
  // (float) clock + delay at creation.
  float dueTime = 0;
  uint32_t agent = 0;  // 0 for callback triggers
  uint32_t fired = 0;  // 1 once dispatch has begun
  TriggerCallback callback = nullptr;
  // Membership in the list of whoever made it (a view's or a ghost's list).
  TLink<CTrigger> ownerLink;
  // Actions parked until this trigger fires.
  LIST_DECLARE(ActionChar, triggerLink) parkedActions;
  uint32_t type = 0;
  uintptr_t value = 0;
  uintptr_t value2 = 0;
};

}  // namespace IAgentView

// A NaN or infinite delay counts as 0; a negative one is due at once.
IAgentView::CTrigger* TriggerCreate(uint32_t type, float delay, uintptr_t value, uintptr_t value2,
                                    uint32_t agent);
IAgentView::CTrigger* TriggerCreateCallback(uint32_t type, float delay, uintptr_t value,
                                            uintptr_t value2, IAgentView::TriggerCallback callback);
// Whether the trigger waits on the queue (false once its dispatch has begun or
// it was cancelled).
bool TriggerIsQueued(const IAgentView::CTrigger* trigger);
// Dispatches now, then takes the trigger off the queue and its owner list and
// frees it.
void TriggerFire(IAgentView::CTrigger* trigger);
// Takes it off the queue and its owner list; frees it unless it is being
// dispatched (the dispatcher frees it then).
void TriggerCancel(IAgentView::CTrigger* trigger);
// Advances the clock by dt and fires every due trigger, also those made during
// the pass with delay 0.
void TriggerUpdate(float dt);
void TriggerResetClock();
double TriggerGetClock();
// Removes and frees every queued trigger, the pool and the queue.
void TriggerShutdown();
// The number of queued triggers.
unsigned TriggerGetCount();

IAgentView::ActionChar* ActionCharAlloc();
void ActionCharFree(IAgentView::ActionChar* action);
IAgentView::EffectChar* EffectCharAlloc();
void EffectCharFree(IAgentView::EffectChar* effect);
void ActionPoolsShutdown();
