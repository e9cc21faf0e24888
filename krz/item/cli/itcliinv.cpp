// Inventories: creation and destruction, installing and removing bags, the
// shown state of equipped items, the held item, the player's equipment sets,
// the basic bag swap and the equipment loadout.
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemnotice.h"
#include "krz/mission/modcli.h"

using namespace ItemClient;

namespace {

// The table is keyed by agent id. Adding and finding must use the same hash, or an inventory could
// not be found again.
uint32_t InvHash(uint32_t agent) { return THashKeyVal<unsigned>::Hash(agent); }

void NotifyWords(uint32_t code, uint32_t agent, uint32_t a, uint32_t b) {
  ItemNoticeBag notice = {agent, a, b};
  ModCliNotify(code, &notice);
}

// Tells of a basic bag first and of its items afterwards, so a receiver knows the bag before
// anything is placed in it. A bag without a bag item reports 0 as the item id, empty slots are
// passed over, and other bag types send nothing.
void AnnounceInstalled(CInventory* inventory, CBag* bag) {
  if (bag->type != ITEM_BAG_BASIC) return;
  NotifyWords(ITEM_NOTICE_BAG_INSTALLED, inventory->agent, bag->bagSlot,
              bag->bagItem ? bag->bagItem->id : 0);
  for (unsigned n = 0; n < bag->slots.Count(); ++n) {
    if (CItem* item = bag->slots[n]) {
      ItemNoticeSlot notice = {inventory->agent, item->id, bag->bagSlot, n};
      ModCliNotify(ITEM_NOTICE_PLACED, &notice);
    }
  }
}

// Runs in the opposite order to AnnounceInstalled: the items leave first, then the bag. Both
// callers have unlinked the bag by then, so a receiver that looks at the inventory no longer finds
// it there, while bag->slots still holds the items being reported.
void AnnounceRemoved(CInventory* inventory, CBag* bag, uint32_t bagSlot) {
  if (bag->type != ITEM_BAG_BASIC) return;
  for (unsigned n = 0; n < bag->slots.Count(); ++n) {
    if (CItem* item = bag->slots[n]) {
      ItemNoticeSlot notice = {inventory->agent, item->id, bagSlot, n};
      ModCliNotify(ITEM_NOTICE_TAKEN_OUT, &notice);
    }
  }
  ItemNoticeBagSlot notice = {inventory->agent, bagSlot};
  ModCliNotify(ITEM_NOTICE_BAG_REMOVED, &notice);
}

// Gives null both for an empty slot and for an inventory that has no equip bag yet, so callers
// need no check of their own.
CItem* EquipItem(const CInventory* inventory, uint32_t slot) {
  return inventory->bagEquip ? inventory->bagEquip->GetItem(slot) : nullptr;
}

}  // namespace

// Different agents can share a hash, which is why the chain is walked and the id itself compared.
// Returns null for an agent without an inventory.
CInventory* ItemCliFindInventory(uint32_t agent) {
  ItemCliContext* context = ItemCliGetContext();
  uint32_t hash = InvHash(agent);
  for (CInventory* inventory = context->inventoryTable.FindFirst(hash); inventory;
       inventory = context->inventoryTable.FindNext(inventory))
    if (inventory->agent == agent) return inventory;
  return nullptr;
}

// The table links the new record but the context owns it until ItemCliDestroyInventory deletes it.
// A zero notPlayer also makes it context->player, replacing whatever was named there.
CInventory* ItemCliCreateInventory(uint32_t agent, uint32_t notPlayer) {
  ItemCliContext* context = ItemCliGetContext();
  auto* inventory = new CInventory();
  inventory->agent = agent;
  inventory->notPlayer = notPlayer ? 1 : 0;
  context->inventoryTable.Add(inventory, InvHash(agent));
  if (!notPlayer) context->player = inventory;
  return inventory;
}

// Clears the references to the inventory before the record goes: the player pointer, the bags in
// its slots, the equip bag and finally any bag that still names it. The loadout belongs to the
// inventory and is freed along with it.
void ItemCliDestroyInventory(CInventory* inventory) {
  ItemCliContext* context = ItemCliGetContext();
  if (context->player == inventory) context->player = nullptr;
  for (CBag* bag : inventory->bag)
    if (bag) ItemCliDestroyBag(bag);
  if (inventory->bagEquip) ItemCliDestroyBag(inventory->bagEquip);
  // Bags installed without a slot keep their records; none keeps naming the
  // inventory.
  for (CBag* bag : context->bagArray)
    if (bag && bag->inventory == inventory) bag->inventory = nullptr;
  FREE(inventory->equipLoadout);
  context->inventoryTable.Remove(inventory);
  delete inventory;
}

// Links a bag that may already hold items. The equip bag has a pointer of its own; other bags go
// by slot number, and one whose number is ITEM_BAG_SLOTS or more is reachable only through its own
// inventory pointer. Flags and links are set before the notices, so receivers see the finished
// state.
void ItemCliInstallBag(CInventory* inventory, CBag* bag) {
  if (bag->type == ITEM_BAG_EQUIP)
    inventory->bagEquip = bag;
  else if (bag->bagSlot < ITEM_BAG_SLOTS)
    inventory->bag[bag->bagSlot] = bag;
  // ItemCliDetachBag takes this count back, so a storage bag must be installed once for each time
  // it is detached.
  if (bag->type == ITEM_BAG_STORAGE) ++inventory->storageBagCount;
  for (CItem* item : bag->slots)
    if (item) item->internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
  bag->inventory = inventory;
  AnnounceInstalled(inventory, bag);
}

// Installs a basic bag together with the item it was made from. The bag's slot number indexes the
// array directly and must be below ITEM_BAG_SLOTS. The notice reads bag->bagItem, which is not set
// here, so the caller links it beforehand if the item id is to be reported.
void ItemCliInstallBasicBag(CInventory* inventory, CBag* bag, CItem* bagItem) {
  if (bagItem) {
    // An item in use as a bag counts as in the inventory but lies in no slot, hence the cleared
    // parentBag.
    bagItem->internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
    bagItem->ownBag = bag;
    bagItem->parentBag = nullptr;
  }
  bag->inventory = inventory;
  inventory->bag[bag->bagSlot] = bag;
  AnnounceInstalled(inventory, bag);
}

// Unlinks the bag without destroying it; an empty slot is ignored silently. The slot number must
// be below ITEM_BAG_SLOTS.
void ItemCliUninstallBasicBag(CInventory* inventory, uint32_t bagSlot) {
  CBag* bag = inventory->bag[bagSlot];
  if (!bag) return;
  inventory->bag[bagSlot] = nullptr;
  bag->inventory = nullptr;
  AnnounceRemoved(inventory, bag, bagSlot);
  // The item may already belong to another bag, in which case that newer link is left in place.
  if (bag->bagItem && bag->bagItem->ownBag == bag) bag->bagItem->ownBag = nullptr;
}

// Compares pointers as well as the slot number, since another bag may by now occupy the slot this
// one names. A bag with no valid slot is reported as not held, even if its inventory pointer is
// set.
bool ItemCliInventoryHoldsBag(const CInventory* inventory, const CBag* bag) {
  if (bag->type == ITEM_BAG_EQUIP) return inventory->bagEquip == bag;
  return bag->bagSlot < ITEM_BAG_SLOTS && inventory->bag[bag->bagSlot] == bag;
}

// Undoes the links of ItemCliInstallBag without sending a notice or touching the items. bagSlot
// keeps its value, which ItemCliRemoveBag still needs for its notices.
void ItemCliDetachBag(CInventory* inventory, CBag* bag) {
  if (inventory->bagEquip == bag) inventory->bagEquip = nullptr;
  if (bag->bagSlot < ITEM_BAG_SLOTS && inventory->bag[bag->bagSlot] == bag)
    inventory->bag[bag->bagSlot] = nullptr;
  // The test for zero keeps the unsigned count from wrapping.
  if (bag->type == ITEM_BAG_STORAGE && inventory->storageBagCount) --inventory->storageBagCount;
  bag->inventory = nullptr;
}

// Clears the items' inventory flag and set positions while the bag is still linked, then detaches
// it and announces the removal. The items stay in the bag's slots; only their tie to the inventory
// ends.
void ItemCliRemoveBag(CInventory* inventory, CBag* bag) {
  for (CItem* item : bag->slots) {
    if (!item) continue;
    item->internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
    if (item->setMask) ItemCliTakeOutOfSets(inventory, item);
  }
  ItemCliDetachBag(inventory, bag);
  AnnounceRemoved(inventory, bag, bag->bagSlot);
}

// Returns 1 if an equipped item is to be seen on the agent. A held item hides slots 0 and 1, and a
// two-handed item in slot 0 hides slot 1; other slots are shown. A null inventory counts as
// holding nothing, and an item outside the inventory gives 0.
uint32_t ItemCliIsShown(const CInventory* inventory, const CItem* item) {
  if (!item->IsInInventory()) return 0;
  const CItem* held = inventory ? inventory->heldItem : nullptr;
  if (item->slot == 0) return !held;
  if (item->slot == 1) {
    if (held) return 0;
    const CItem* main = item->parentBag ? item->parentBag->GetItem(0) : nullptr;
    return !main || !(main->data.flags & ITEM_FLAG_TWO_HANDED);
  }
  return 1;
}

// Slot 0 can send two notices. If item 5 is equipped there and item 7 of type 6 is held, the first
// reports item 5 with shown 0 and the second item 7 with shown 1. An empty slot without such a
// held item sends nothing.
void ItemCliAnnounceSlot(CInventory* inventory, uint32_t slot) {
  if (CItem* item = EquipItem(inventory, slot)) {
    ItemNoticeSlot notice = {inventory->agent, item->id, slot, ItemCliIsShown(inventory, item)};
    ModCliNotify(ITEM_NOTICE_EQUIPPED, &notice);
  }
  if (slot == 0 && inventory->heldItem && inventory->heldItem->data.type == 6) {
    ItemNoticeSlot notice = {inventory->agent, inventory->heldItem->id, 0, 1};
    ModCliNotify(ITEM_NOTICE_EQUIPPED, &notice);
  }
}

// The new value goes in first, because ItemCliIsShown reads heldItem while the notices are built.
// Slots 0 and 1 are the two whose shown state depends on it. Null means that nothing is held any
// longer.
void ItemCliSetHeldItem(CInventory* inventory, CItem* item) {
  inventory->heldItem = item;
  ItemCliAnnounceSlot(inventory, 0);
  ItemCliAnnounceSlot(inventory, 1);
}

// Brings one set to the wanted pair and keeps the items' setMask bits in step: bit n stands for
// set n. A position that already holds the wanted item is skipped. The closing notice goes out
// even if neither position changed. Inventories of others and set numbers out of range are
// ignored.
void ItemCliSetEquipSet(CInventory* inventory, uint32_t set, CItem* main, CItem* off) {
  if (inventory->notPlayer || set >= ITEM_PLAYER_EQUIP_SETS) return;
  CItem* wanted[2] = {main, off};
  for (unsigned pos = 0; pos < 2; ++pos) {
    CItem* old = inventory->sets[set][pos];
    if (old == wanted[pos]) continue;
    if (old) {
      // For set 2 the bit is 4, so an item with mask 5, in sets 0 and 2, is left with mask 1.
      old->setMask = uint8_t(old->setMask & ~(1u << set));
      NotifyWords(ITEM_NOTICE_SET_MASK, inventory->agent, old->id, old->setMask);
    }
    if (CItem* item = wanted[pos]) {
      item->setMask = uint8_t(item->setMask | 1u << set);
      NotifyWords(ITEM_NOTICE_SET_MASK, inventory->agent, item->id, item->setMask);
    }
    inventory->sets[set][pos] = wanted[pos];
  }
  ItemNoticeBagSlot notice = {inventory->agent, set};
  ModCliNotify(ITEM_NOTICE_SET_CHANGED, &notice);
}

// Copies equip slots 0 and 1 into the current set. The size check is there because both slots are
// read.
void ItemCliRefreshCurrentSet(CInventory* inventory) {
  if (inventory->notPlayer || !inventory->bagEquip || inventory->bagEquip->Size() < 2) return;
  ItemCliSetEquipSet(inventory, inventory->currentSet, EquipItem(inventory, 0),
                     EquipItem(inventory, 1));
}

// Empties the item's position in each set its mask names and passes the other position on
// unchanged. The position follows from the item's type, and types that equip outside slots 0 and 1
// belong to no set.
void ItemCliTakeOutOfSets(CInventory* inventory, CItem* item) {
  if (inventory->notPlayer) return;
  const uint32_t slot = ItemTypeGetEquipSlot(item->data.type);
  if (slot > 1) return;
  // Taken as a copy because ItemCliSetEquipSet clears bits of item->setMask during the loop. A
  // mask of 5 visits sets 0 and 2.
  const uint32_t mask = item->setMask & ITEM_EQUIP_SET_MASK;
  for (uint32_t set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set) {
    if (!(mask & 1u << set)) continue;
    if (slot == 1)
      ItemCliSetEquipSet(inventory, set, inventory->sets[set][0], nullptr);
    else
      ItemCliSetEquipSet(inventory, set, nullptr, inventory->sets[set][1]);
  }
}

// Records the number and tells of it, no more: equipped items and set contents stay as they are.
// Choosing the current set again sends nothing.
void ItemCliChooseSet(CInventory* inventory, uint32_t set) {
  if (inventory->notPlayer || set == inventory->currentSet) return;
  inventory->currentSet = set;
  ItemNoticeBagSlot notice = {inventory->agent, set};
  ModCliNotify(ITEM_NOTICE_CURRENT_SET, &notice);
}

// Either slot may be empty, which turns the swap into a move. Both numbers must be below
// ITEM_BAG_SLOTS. Each bag's own slot number has to follow, as ItemCliInventoryHoldsBag and
// ItemCliDetachBag find the bag through it.
void ItemCliSwapBasicBags(CInventory* inventory, uint32_t a, uint32_t b) {
  CBag* bagA = inventory->bag[a];
  inventory->bag[a] = inventory->bag[b];
  inventory->bag[b] = bagA;
  if (inventory->bag[a]) inventory->bag[a]->bagSlot = a;
  if (inventory->bag[b]) inventory->bag[b]->bagSlot = b;
  NotifyWords(ITEM_NOTICE_BAGS_SWAPPED, inventory->agent, a, b);
}

// Clears each inventory's held and set pointers to an item that is about to be deleted. It sends
// no notices and leaves setMask alone; ItemCliRemoveItem takes an item out of its sets with
// notices before it comes here.
void ItemCliForgetItem(CItem* item) {
  ItemCliContext* context = ItemCliGetContext();
  for (CInventory* inventory = context->inventoryTable.Head(); inventory;
       inventory = context->inventoryTable.Next(inventory)) {
    if (inventory->heldItem == item) inventory->heldItem = nullptr;
    for (auto& set : inventory->sets)
      for (CItem*& position : set)
        if (position == item) position = nullptr;
  }
}

// Allocates the loadout zeroed on first use and hands out the same block afterwards. Each call
// lowers ready but leaves the other contents standing. The inventory keeps ownership, so callers
// must not free the block. Returns null for an agent without an inventory.
EquipLoadout* ItemCliEnsureEquipLoadout(uint32_t agent) {
  CInventory* inventory = ItemCliFindInventory(agent);
  if (!inventory) return nullptr;
  if (!inventory->equipLoadout)
    inventory->equipLoadout = static_cast<EquipLoadout*>(ALLOCZERO(sizeof(EquipLoadout)));
  inventory->equipLoadout->ready = 0;
  return inventory->equipLoadout;
}
