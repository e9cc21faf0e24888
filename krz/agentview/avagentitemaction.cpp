// An agent drops an item: the item waits on the pending drops until its
// actor's moment, the character's animation event or the gadget's active
// animation event. Nothing when the actor has neither view.
// One function per object file: the item client's tests link fakes of the
// item view commands together with the rest of the agent view.
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avgadget.h"
#include "krz/agentview/avitem.h"
#include "krz/agentview/avitemview.h"
#include "krz/agentview/avmanager.h"

void AvAgentItemAction(uint32_t itemAgent, uint32_t actingAgent) {
  IAgentView::CView* actor = actingAgent ? ManagerFindAgent(actingAgent) : nullptr;
  if (!actor) return;
  if (IAgentView::CCharView* character = IAgentView::AvCharViewOf(actor)) {
    AvItemAddPendingDrop(itemAgent);
    AvCharAddItemDrop(character, itemAgent);
  } else if (IAgentView::AvGadgetViewOf(actor)) {
    AvItemAddPendingDrop(itemAgent);
    AvGadgetAddPendingDrop(itemAgent, actingAgent);
  }
}
