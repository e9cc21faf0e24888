// A pick-up: the item view waits for the picking character's moment, or goes
// at once when the picking agent has no character view.
// One function per object file: the item client's tests link fakes of the
// item view commands together with the rest of the agent view.
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avitem.h"
#include "krz/agentview/avitemview.h"

void AvItemPickUp(uint32_t agent, uint32_t pickingAgent) {
  IAgentView::CItemView* view = AvItemViewFind(agent);
  if (!view) return;
  if (pickingAgent && IAgentView::AvCharFind(pickingAgent)) view->PickUp(pickingAgent);
  else view->Remove();
}
