// AvCreateItem, in an object file of its own: the item client's tests link
// fakes of all the item view commands together with the rest of the API.
#include "base/rtl/log.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/avmodules.h"

void AvCreateItem(uint32_t agent, uint32_t item) {
  if (IAgentView::CView* old = ManagerFindAgent(agent)) {
    LogMsg(2, u"Agentview type %d replaced by item", int(old->Type()));
    ManagerRemoveView(old);
  }
  ManagerAddView(AvItemViewCreate(agent, item));
}
