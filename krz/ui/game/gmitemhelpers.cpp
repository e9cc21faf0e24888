// The item helpers (see gmitemhelpers.h): the mask tests, the inventory and
// agent mappings, and the item requests of a drop.
#include "krz/ui/game/gmitemhelpers.h"

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/item/itemcli.h"
#include "krz/ui/game/gmitemsplit.h"
#include "krz/ui/game/gmitemuse.h"
#include "krz/ui/uiapi.h"

namespace {

constexpr uint32_t kEquipMaskWeapons = 0x3, kEquipMaskArmor = 0x1FC;
// The equipment slot of an item that is not equipped.
constexpr uint32_t kNotEquipped = 9;

void CheckMask(uint32_t equipMask) {
  ASSERTMSG(equipMask == (equipMask & EQUIP_MASK_ALL), "equipMask == (equipMask & EQUIP_MASK_ALL)");
}

}  // namespace

bool GmItemEquipMaskIsArmor(uint32_t equipMask) {
  CheckMask(equipMask);
  return (equipMask & kEquipMaskArmor) != 0;
}

bool GmItemEquipMaskIsWeapon(uint32_t equipMask) {
  CheckMask(equipMask);
  return (equipMask & kEquipMaskWeapons) != 0;
}

uint32_t GmItemGetInventoryAgent(uint32_t inventoryId) {
  ASSERTMSG(inventoryId, "inventoryId");
  if (inventoryId == ItemCliGetInventoryAgent()) return CharCliAgentGetControlled();
  unsigned index = 0;
  while (const CharHeroActive* hero = CharCliHeroEnum(&index))
    if (hero->inventoryId == inventoryId) return hero->agent;
  return 0;
}

uint32_t GmItemGetAgentInventory(uint32_t agentId) {
  ASSERTMSG(agentId, "agentId");
  if (agentId == CharCliAgentGetControlled()) return ItemCliGetInventoryAgent();
  if (const CharHeroActive* hero = CharCliHeroFindByAgent(agentId)) return hero->inventoryId;
  return 0;
}

void GmItemUseOnAgent(uint32_t sourceItemId, uint32_t targetAgentId) {
  ASSERTMSG(sourceItemId, "sourceItemId");
  ASSERTMSG(targetAgentId, "targetAgentId");
  UiPlaySound(GM_ITEM_SOUND_USE);
  if (targetAgentId == CharCliAgentGetControlled())
    CharCliSendItemRequest46(sourceItemId);
  else if (const CharHeroActive* hero = CharCliHeroFindByAgent(targetAgentId))
    CharCliSendItemRequest47(hero->agent, sourceItemId);
}

void GmItemMoveToBag(uint32_t sourceItemId, uint32_t quantity, uint32_t targetBag,
                     uint32_t position) {
  ASSERTMSG(sourceItemId, "sourceItemId");
  ASSERTMSG(quantity, "quantity");
  ASSERTMSG(targetBag < ITEM_BAG_SLOTS, "targetBag < ITEM_BAG_SLOTS");
  // The drop carries the item and quantity the player saw when the drag
  // began; the server may have taken the item or changed its stack since.
  if (!ItemCliValidate(sourceItemId)) {
    LOG_MSG_ONCE(2, u"GmItem: move of unknown item %u ignored", sourceItemId);
    return;
  }
  // 1. A bag that fills a bag slot and still holds items stays where it is.
  uint32_t bagSlot = ITEM_BAG_SLOTS, bagItems = 0;
  ItemCliGetBagItemSlot(sourceItemId, &bagSlot, &bagItems);
  if (bagSlot != ITEM_BAG_SLOTS && bagItems) return;
  // 2. The equipment slot and the stack.
  const uint32_t equipSlot = ItemCliGetEquipSlot(sourceItemId);
  const uint32_t total = ItemCliGetQuantity(sourceItemId);
  if (quantity > total) {
    LOG_MSG_ONCE(2, u"GmItem: move of %u of item %u ignored: its stack holds %u", quantity,
                 sourceItemId, total);
    return;
  }
  // 3. Not equipped: a bag, the whole stack or a part of it.
  if (equipSlot == kNotEquipped) {
    if (bagSlot != ITEM_BAG_SLOTS)
      ItemCliBagUninstall(sourceItemId, int32_t(targetBag), position);
    else if (quantity == total)
      ItemCliMove(sourceItemId, int32_t(targetBag), position);
    else
      ItemCliMoveQuantity(sourceItemId, quantity, int32_t(targetBag), position);
    return;
  }
  // 4. Equipped: only the whole stack leaves the equipment, through its owner.
  if (quantity != total) {
    LOG_MSG_ONCE(2, u"GmItem: move of %u of equipped item %u ignored: its stack holds %u", quantity,
                 sourceItemId, total);
    return;
  }
  const uint32_t inventory = ItemCliGetOwnerAgent(sourceItemId);
  GmItemUnequipToBag(inventory ? GmItemGetInventoryAgent(inventory) : 0, equipSlot, targetBag,
                     position);
}

void GmItemUnequipToBag(uint32_t sourceAgentId, uint32_t equipSlot, uint32_t targetBag,
                        uint32_t position) {
  ASSERTMSG(targetBag < ITEM_BAG_SLOTS, "targetBag < ITEM_BAG_SLOTS");
  // 1. An owner nobody knows: nothing.
  if (!sourceAgentId) return;
  UiPlaySound(GM_ITEM_SOUND_UNEQUIP);
  const uint32_t bagId = ItemCliGetBagId(int32_t(targetBag));
  if (sourceAgentId == CharCliAgentGetControlled())
    CharCliSendItemRequest77(equipSlot, bagId, position);
  else if (const CharHeroActive* hero = CharCliHeroFindByAgent(sourceAgentId))
    CharCliSendItemRequest78(hero->agent, equipSlot, bagId, position);
}
