// The item client's context in module slot 16: creation, the reset after a
// lost connection and the slot's destruction.
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/mission/modcli.h"

using namespace ItemClient;

ItemCliContext::ItemCliContext() = default;
ItemCliContext::~ItemCliContext() = default;

ItemCliContext* ItemCliGetContext() {
  auto* context = static_cast<ItemCliContext*>(PropGet(PROP_SLOT_ITEM));
  ASSERTMSG(context, "context");
  return context;
}

uint32_t ItemCliRefuse(uint32_t messageId, const char* reason) {
  return ModCliRefuse(ITEM_CLI_NAME, messageId, reason);
}

ItemCliContext* ItemCliContextCreate() {
  auto* context = new ItemCliContext();
  // Slot 2 (the agents) is created before slot 16: the class goes on this
  // thread's agent context.
  ItemCliAgentRegister();
  return context;
}

namespace {

// Inventories, bags and items go, in that order: a bag is emptied before its
// items are removed, so no removal reaches a freed bag.
void ResetRecords(ItemCliContext* context) {
  while (CInventory* inventory = context->inventoryTable.Head()) ItemCliDestroyInventory(inventory);
  for (unsigned n = 0; n < context->bagArray.Count(); ++n)
    if (CBag* bag = context->bagArray[n]) ItemCliDestroyBag(bag);
  context->bagArray.Free();
  context->bagFree.Free();
  while (CItem* item = context->itemTable.Head()) ItemCliRemoveItem(item);
}

}  // namespace

void ItemCliReset() {
  ItemCliContext* context = ItemCliGetContext();
  ResetRecords(context);
  ItemCliFileReset(context);
  ItemCliQuoteReset(context, true);
}

void ItemCliContextDestroy(ItemCliContext* context) {
  if (!context) return;
  ResetRecords(context);
  ItemCliDestroyTimers(context);
  ItemCliFileFree(context);
  ItemCliQuoteReset(context, false);
  ItemCliAgentFreeAll(context);
  ItemCliApiFree(context);
  for (TArray<BookCell>& row : context->bookTexts) row.Free();
  context->itemTable.Clear();
  context->inventoryTable.Clear();
  context->timers.Clear();
  context->itemPool.Destroy();
  context->bagPool.Destroy();
  delete context;
}
