// The world agents of items lying on the ground (agent class 4): one record
// per agent, and the item's view made and removed with it.
#include "krz/agentview/avitem.h"
#include "krz/item/cli/itclipriv.h"

using namespace ItemClient;

namespace {

constexpr uint32_t kItemAgentDef = 4;

void OnNotice(const AgentNotice* notice) {
  auto* record = static_cast<ItemAgent*>(notice->instance);
  if (!record) return;
  if (notice->code == AGENT_NOTICE_CREATED) {
    record->agent = notice->agent;
    // An item the client does not know gets no view.
    CItem* item = ItemCliFindItem(record->item);
    if (!item) return;
    item->agent = notice->agent;
    AvCreateItem(notice->agent, item->id);
    record->viewMade = true;
    if (item->IsAssigned()) AvItemSetAssigned(notice->agent, ItemCliAssignedAgent(item->id));
  } else if (notice->code == AGENT_NOTICE_REMOVED) {
    if (CItem* item = ItemCliFindItem(record->item))
      if (item->agent == record->agent) item->agent = 0;
    if (record->viewMade) AvItemRemove(record->agent);
    delete record;
  }
}

void Factory(uint32_t, uint32_t classData, uint32_t, AgentNotifyProc* outCallback,
             void** outInstance, float*, uint32_t*) {
  auto* record = new ItemAgent();
  record->item = classData;
  ItemCliGetContext()->agents.InsertTail(record);
  *outCallback = &OnNotice;
  *outInstance = record;
}

}  // namespace

void ItemCliAgentRegister() { AgentDefRegister(kItemAgentDef, &Factory); }

void ItemCliAgentFreeAll(ItemCliContext* context) {
  while (ItemAgent* record = context->agents.PopHead()) delete record;
}
