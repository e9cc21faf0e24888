// The bag table, placing items in bag slots and taking them out, compaction
// and resize.
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemnotice.h"
#include "krz/mission/modcli.h"

using namespace ItemClient;

namespace {

// Keeps the table of bags and the links between bags and items. A placed item is recorded on both
// sides, in the bag's slot and count and in the item's parent, slot number and inventory flag, so
// placing, taking out and emptying change both together. Placing and taking out finish these links
// before they send notices. Resizing takes surplus items out one by one with notices, while
// destroying a bag empties it silently.
uint32_t AgentOf(const CBag* bag) { return bag->inventory ? bag->inventory->agent : 0; }

bool IsListedType(uint32_t type) {
  return type == ITEM_BAG_BASIC || type == ITEM_BAG_SLOT6 || type == ITEM_BAG_STORAGE ||
         type == ITEM_BAG_SLOT5;
}

// Empties every slot without notices.
void Empty(CBag* bag) {
  for (unsigned n = 0; n < bag->slots.Count(); ++n) {
    CItem* item = bag->slots[n];
    if (!item) continue;
    bag->slots[n] = nullptr;
    item->internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
    item->parentBag = nullptr;
    item->slot = 0;
  }
  bag->itemCount = 0;
}

}  // namespace

CBag* ItemCliFindBag(uint32_t bagId) {
  // Destroyed bags leave null entries in the array, hence the null test.
  for (CBag* bag : ItemCliGetContext()->bagArray)
    if (bag && bag->bagId == bagId) return bag;
  return nullptr;
}

// Shrinking drops the tail without unlinking its items, so slots from size upward must already be
// empty. Added slots are set to null.
void ItemCliBagSetSize(CBag* bag, uint32_t size) {
  unsigned old = bag->slots.Count();
  bag->slots.SetCount(size);
  for (unsigned n = old; n < size; ++n) bag->slots[n] = nullptr;
}

CBag* ItemCliCreateBag(uint32_t type, uint32_t bagSlot, uint32_t bagId, uint32_t size,
                       CItem* bagItem) {
  ItemCliContext* context = ItemCliGetContext();
  CBag* bag = context->bagPool.New();
  // Reuses a freed index before the array grows. Entries are not shifted, so the arrayIndex of
  // every other bag stays valid.
  if (context->bagFree.Count()) {
    bag->arrayIndex = context->bagFree.Pop();
    context->bagArray[bag->arrayIndex] = bag;
  } else {
    bag->arrayIndex = context->bagArray.Push(bag);
  }
  bag->type = type;
  bag->bagSlot = bagSlot;
  bag->bagId = bagId;
  bag->bagItem = bagItem;
  ItemCliBagSetSize(bag, size);
  return bag;
}

// The items and the inventory must let go of the bag before it returns to the pool, or they would
// keep pointers to a deleted record.
void ItemCliDestroyBag(CBag* bag) {
  ItemCliContext* context = ItemCliGetContext();
  if (bag->inventory) ItemCliDetachBag(bag->inventory, bag);
  Empty(bag);
  if (bag->bagItem && bag->bagItem->ownBag == bag) bag->bagItem->ownBag = nullptr;
  context->bagArray[bag->arrayIndex] = nullptr;
  context->bagFree.Push(bag->arrayIndex);
  context->bagPool.Delete(bag);
}

bool ItemCliIsPlaced(const CItem* item) {
  return item->parentBag && item->parentBag->GetItem(item->slot) == item;
}

// The slot must exist and be empty, and the item must not be in another bag; nothing is checked
// here.
void ItemCliPlaceItem(CItem* item, CBag* bag, uint32_t slot) {
  bag->slots[slot] = item;
  ++bag->itemCount;
  item->internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
  item->parentBag = bag;
  item->slot = uint8_t(slot);
  const uint32_t agent = AgentOf(bag);
  if (bag->type == ITEM_BAG_EQUIP) {
    ItemNoticeSlot equipped = {agent, item->id, slot, ItemCliIsShown(bag->inventory, item)};
    ModCliNotify(ITEM_NOTICE_EQUIPPED, &equipped);
    // Slots 0 and 1 affect each other's visibility: a two-handed weapon placed in 0 hides a shield
    // in 1. So the opposite slot, 1 - slot, is announced again.
    if (slot <= 1 && bag->inventory) {
      ItemCliAnnounceSlot(bag->inventory, 1 - slot);
      ItemCliRefreshCurrentSet(bag->inventory);
    }
  } else if (IsListedType(bag->type)) {
    ItemNoticeSlot notice = {agent, item->id, bag->bagSlot, slot};
    ModCliNotify(ITEM_NOTICE_PLACED, &notice);
  }
}

void ItemCliTakeOut(CItem* item) {
  CBag* bag = item->parentBag;
  // Saved before the item's slot is zeroed, because the notices below still need it.
  const uint32_t slot = item->slot;
  bag->slots[slot] = nullptr;
  --bag->itemCount;
  item->internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
  item->parentBag = nullptr;
  item->slot = 0;
  const uint32_t agent = AgentOf(bag);
  if (bag->type == ITEM_BAG_EQUIP) {
    ItemNoticeBag unequipped = {agent, item->id, slot};
    ModCliNotify(ITEM_NOTICE_UNEQUIPPED, &unequipped);
    if (slot <= 1 && bag->inventory) ItemCliAnnounceSlot(bag->inventory, 1 - slot);
    ItemNoticeSlot out = {agent, item->id, ITEM_BAG_SLOTS, slot};
    ModCliNotify(ITEM_NOTICE_TAKEN_OUT, &out);
    if (slot <= 1 && bag->inventory) ItemCliRefreshCurrentSet(bag->inventory);
  } else if (IsListedType(bag->type)) {
    ItemNoticeSlot out = {agent, item->id, bag->bagSlot, slot};
    ModCliNotify(ITEM_NOTICE_TAKEN_OUT, &out);
  }
}

void ItemCliCompactBag(CBag* bag) {
  unsigned to = 0;
  for (unsigned from = 0; from < bag->slots.Count(); ++from) {
    CItem* item = bag->slots[from];
    if (!item) continue;
    // Cleared before the write below, so an item that already sits at its target (from == to)
    // survives. Items in slots 1, 4 and 7 end in 0, 1 and 2, in the same order.
    bag->slots[from] = nullptr;
    bag->slots[to] = item;
    item->slot = uint8_t(to++);
  }
  if (bag->type == ITEM_BAG_BASIC) {
    ItemNoticeBagSlot notice = {AgentOf(bag), bag->bagSlot};
    ModCliNotify(ITEM_NOTICE_BAG_COMPACTED, &notice);
  }
}

void ItemCliResizeBag(CBag* bag, uint32_t size) {
  // Items beyond the new size leave as a removal from the inventory does, so
  // none keeps naming a slot that is gone.
  for (unsigned n = size; n < bag->slots.Count(); ++n) {
    CItem* item = bag->slots[n];
    if (!item) continue;
    ItemCliTakeOut(item);
    // Taking an item out of its bag leaves its set mask alone, so its equipment sets are cleared
    // separately.
    if (bag->inventory && item->setMask) ItemCliTakeOutOfSets(bag->inventory, item);
  }
  ItemCliBagSetSize(bag, size);
  ItemNoticeBag notice = {AgentOf(bag), bag->bagSlot, size};
  ModCliNotify(ITEM_NOTICE_BAG_RESIZED, &notice);
}
