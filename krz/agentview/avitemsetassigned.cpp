// The item view learns the agent its item is reserved for (nothing without a
// view).
// One function per object file: the item client's tests link fakes of the
// item view commands together with the rest of the agent view.
#include "krz/agentview/avitem.h"
#include "krz/agentview/avitemview.h"

void AvItemSetAssigned(uint32_t agent, uint32_t assignedAgent) {
  if (IAgentView::CItemView* view = AvItemViewFind(agent)) view->SetAssigned(assignedAgent);
}
