// The item view of the agent is removed (nothing without one).
// One function per object file: the item client's tests link fakes of the
// item view commands together with the rest of the agent view.
#include "krz/agentview/avitem.h"
#include "krz/agentview/avitemview.h"

void AvItemRemove(uint32_t agent) {
  if (IAgentView::CItemView* view = AvItemViewFind(agent)) view->Remove();
}
