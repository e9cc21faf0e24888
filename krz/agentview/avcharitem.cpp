// The character view's item moment: the items a character drops and picks up
// wait for the event 1 of its current sequence (at once without one); then the
// view ends its pick-ups (ItemViewOnActorTrigger) and reveals its drops with
// the drop effect.
#include <cmath>

#include "krz/agentview/avcharview.h"
#include "krz/agentview/avitemview.h"
#include "krz/agentview/avseq.h"

using IAgentView::CCharView;

namespace {

struct Drop {
  uint32_t item, actor;
};
TArray<Drop> s_drops;

constexpr uint32_t kMomentEvent = 1;

}  // namespace

void AvCharAddItemDrop(CCharView* actor, uint32_t itemAgent) {
  s_drops.Add({itemAgent, actor->Agent()});
  AvCharScheduleItemMoment(actor);
}

void AvCharScheduleItemMoment(CCharView* actor) {
  // One moment serves every pair of the actor.
  if (actor->FindPendingTrigger(AV_CHAR_TRIGGER_ITEM_MOMENT)) return;
  float event = INFINITY;
  if (actor->Model() && actor->m_seqIndex >= 0)
    event = AvSeqGetEventTime(actor->Model(), uint32_t(actor->m_seqIndex), kMomentEvent);
  if (!std::isfinite(event)) {
    AvCharItemMoment(actor);
    return;
  }
  const float scale = actor->m_timeScale > 0 ? actor->m_timeScale : 1;
  actor->CreateTrigger(AV_CHAR_TRIGGER_ITEM_MOMENT, event / scale);
}

void AvCharItemMoment(CCharView* actor) {
  const uint32_t agent = actor->Agent();
  ItemViewOnActorTrigger(agent);
  for (unsigned n = 0; n < s_drops.Count();) {
    if (s_drops[n].actor != agent) {
      ++n;
      continue;
    }
    const uint32_t item = s_drops[n].item;
    s_drops.RemoveAt(n);
    // The moment has come: an item whose view is not made yet shows when it
    // is.
    AvItemForgetPendingDrop(item);
    IAgentView::CItemView* view = AvItemViewFind(item);
    if (view && !(view->State() & IAgentView::ITEM_VIEW_SHOWN)) view->Reveal(true);
  }
}

void AvCharItemViewGone(CCharView* actor) {
  for (const Drop& drop : s_drops)
    if (drop.actor == actor->Agent()) {
      AvCharItemMoment(actor);
      return;
    }
  ItemViewOnActorTrigger(actor->Agent());
}

unsigned AvCharItemDropCount(uint32_t actor) {
  unsigned count = 0;
  for (const Drop& drop : s_drops) count += drop.actor == actor;
  return count;
}

void AvCharItemDropsShutdown() { s_drops.Free(); }
