// LEAST FORM, replaced by the item helpers' issue: the mask test and the two
// inventory mappings the dolls and tips need; the item actions are not here.
#include "krz/ui/game/gmitemhelpers.h"

#include "base/rtl/assert.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclientry.h"
#include "krz/item/itemcli.h"

bool GmItemEquipMaskIsArmor(uint32_t equipMask) {
  ASSERT(!(equipMask & ~EQUIP_MASK_ALL));
  return (equipMask & 0x1FC) != 0;
}

uint32_t GmItemGetInventoryAgent(uint32_t inventoryId) {
  ASSERT(inventoryId);
  if (inventoryId == ItemCliGetInventoryAgent()) return CharCliAgentGetControlled();
  unsigned index = 0;
  while (const CharHeroActive* hero = CharCliHeroEnum(&index))
    if (hero->inventoryId == inventoryId) return hero->agent;
  return 0;
}

uint32_t GmItemGetAgentInventory(uint32_t agentId) {
  ASSERT(agentId);
  if (agentId == CharCliAgentGetControlled()) return ItemCliGetInventoryAgent();
  if (const CharHeroActive* hero = CharCliHeroFindByAgent(agentId)) return hero->inventoryId;
  return 0;
}
