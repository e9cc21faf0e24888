// The item's data changed: its view rebuilds (nothing without a view).
// One function per object file: the item client's tests link fakes of the
// item view commands together with the rest of the agent view.
#include "krz/agentview/avitem.h"
#include "krz/agentview/avitemview.h"

void AvItemRefresh(uint32_t agent) {
  if (IAgentView::CItemView* view = AvItemViewFind(agent)) view->Refresh();
}
