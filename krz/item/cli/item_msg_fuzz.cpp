// Fuzzes the item client's receive rows through a keyed channel-0 connection
// into the real parser and dispatch: the input after its first byte is the
// plain message stream (enciphered with the server's mirror state first, so
// the fuzzer steers the parser and the handlers rather than the cipher). The
// first byte's bit 0 enables the file notices; its upper bits advance the
// agents' synchronised clock by that many seconds after the stream, so that
// assignment timers fire. After each input the records are checked for
// pointers that disagree and the pending quotes for their cap, and the client
// is reset; nothing may crash, assert or leak.

#include "base/rtl/assert.h"
#include "engine/agent/agentpriv.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/mission/modcli.h"
#include "testing/modcli/modclitest.h"

using namespace ItemClient;

namespace {

// Every slot names an item that names the slot; every installed bag names its
// inventory; every placed item's bag is in the table.
void CheckRecords() {
  ItemCliContext* context = ItemCliGetContext();
  for (CBag* bag : context->bagArray) {
    if (!bag) continue;
    unsigned count = 0;
    for (unsigned n = 0; n < bag->slots.Count(); ++n) {
      CItem* item = bag->slots[n];
      if (!item) continue;
      ++count;
      ASSERT(ItemCliFindItem(item->id) == item);
      ASSERT(item->parentBag == bag && item->slot == n);
    }
    ASSERT(count == bag->itemCount);
    if (bag->bagItem) ASSERT(ItemCliFindItem(bag->bagItem->id) == bag->bagItem);
  }
  for (CItem* item = context->itemTable.Head(); item; item = context->itemTable.Next(item)) {
    if (item->parentBag) ASSERT(ItemCliFindBag(item->parentBag->bagId));
    if (item->ownBag) ASSERT(item->ownBag->bagItem == item);
  }
  for (CInventory* inventory = context->inventoryTable.Head(); inventory;
       inventory = context->inventoryTable.Next(inventory)) {
    for (CBag* bag : inventory->bag)
      if (bag) ASSERT(bag->inventory == inventory && context->bagArray[bag->arrayIndex] == bag);
    if (inventory->bagEquip) ASSERT(inventory->bagEquip->inventory == inventory);
    if (inventory->heldItem) ASSERT(ItemCliFindItem(inventory->heldItem->id) == inventory->heldItem);
    for (auto& set : inventory->sets)
      for (CItem* item : set)
        if (item) ASSERT(ItemCliFindItem(item->id) == item);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ModCliSession& session = ModCliFuzzSession("item_msg_fuzz");
  if (!size) return 0;
  static const uint8_t key[20] = {0x4f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  const bool notices = data[0] & 1;
  const uint32_t advanceMs = uint32_t(data[0] >> 1) * 1000;
  session.Run([&] {
    if (notices) ItemCliFileEnableNotices(ItemCliGetContext());
    ModCliReceivePlainStream(key, data + 1, size - 1);
    CheckRecords();
    ASSERT(ItemCliGetContext()->pendingQuotes.Count() <= MODCLI_LIST_LIMIT);
    if (advanceMs) AgentTimerAdvance(&AgentGetContext()->world[WORLD_SYNC].timerQueue, advanceMs);
    CheckRecords();
    ItemCliReset();
    ItemCliContext* context = ItemCliGetContext();
    ASSERT(context->itemTable.Empty() && context->inventoryTable.Empty() && context->timers.Empty());
  });
  return 0;
}
