// Least form of the character model's weapon streak, kept until the character
// model module brings its own: a streak of the class on the main-hand model
// (or the character's model without one), once the view has been drawn.
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avstreak.h"
#include "krz/composite/composite.h"

namespace IAgentView {

void AvCharStreak(CCharView* view, uint32_t streakClass, float duration) {
  if (streakClass >= STREAK_CLASSES || !(duration > 0) || !(view->State() & VIEW_STATE_DRAWN))
    return;
  HandleRec* model = view->m_composite ? CompositeGetSlotLinkModel(view->m_composite, 0) : nullptr;
  if (!model) model = view->m_model;
  if (model) AvStreakCreate(streakClass, model, duration, STREAK_FLAG_LIST_ONLY);
}

}  // namespace IAgentView
