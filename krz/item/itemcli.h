// The item client's interface: how windows, the agent view, the composite
// models and the character client read items, bags and inventories and send the
// player's item requests. Items are named by item id, inventories by agent id,
// the player's bags by bag slot (0..20, 21 the equipment bag). Text results are
// coded strings valid until the next text operation or item change.
//
// The assertions here guard callers (an item or inventory the caller must know
// exists); server data never reaches them.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// The player's bag slots 0..20; as a value, no bag slot.
constexpr uint32_t ITEM_BAG_SLOTS = 21;

// An item's data block.
struct ItemData {
  uint32_t fileId;  // never 0 for a valid item
  uint8_t type;     // 0..45
  uint8_t material;
  uint16_t color;  // packed dye colour
  uint32_t value;
  uint32_t flags;
  uint32_t extra;
};
static_assert(sizeof(ItemData) == 20, "other modules read the block in place");

// An equipment loadout: count entries of {equipment slot, PvP item
// index, upgrade count, three unlock ids, dye}.
struct ItemEquipLoadout {
  uint32_t count;
  uint32_t entries[7][7];
};

// ---- module control and validation
bool ItemCliValidate(uint32_t item);
// Whether the item is known with its detail (the "detail" queries need it).
bool ItemCliHasDetail(uint32_t item);
bool ItemCliHasInventory();
// Whether the client holds the inventory of an agent (the player's or a
// hero's): the inventory queries that name an agent need it.
bool ItemCliHasAgentInventory(uint32_t agent);

// ---- item queries (the item must exist; "detail" ones need its detail)
// Asserts "item" for an item the client does not know: check with ItemCliValidate.
const ItemData* ItemCliGetData(uint32_t item);
uint32_t ItemCliGetQuantity(uint32_t item);
bool ItemCliIsPlain(uint32_t item);
bool ItemCliHasExtraName(uint32_t item);
bool ItemCliIsInInventory(uint32_t item);
uint32_t ItemCliGetSlot(uint32_t item);
uint32_t ItemCliGetItemBagSlot(uint32_t item);  // 21 without a bag
uint32_t ItemCliGetEquipSlot(uint32_t item);    // 9 outside the equipment bag
bool ItemCliCanEquip(uint32_t item);
uint32_t ItemCliGetEquipMask(uint32_t item);
uint32_t ItemCliGetEquipSetMask(uint32_t item);
uint32_t ItemCliGetOwnerAgent(uint32_t item);  // 0 for an unknown item
uint32_t ItemCliGetFormula(uint32_t item);     // 1498 none
uint32_t ItemCliGetFormulaExtra(uint32_t item);
uint32_t ItemCliGetProfession(uint32_t item);  // 11 none
bool ItemCliGetExtraValue(uint32_t item, uint32_t* outValue);
bool ItemCliGetSpecialValue(uint32_t item, uint32_t* outValue);
// The kind getters: a value at or beyond the table the callers index reads as
// the getter's "none".
uint32_t ItemCliGetDamageType(uint32_t item);     // 14 none
uint32_t ItemCliGetElement(uint32_t item);        // 41 none
uint32_t ItemCliGetTool(uint32_t item);           // 10 none
uint32_t ItemCliGetUpgradeTarget(uint32_t item);  // item type, 46 none
// The item's sub-type as the character view reads it (the projectile sound
// class of a weapon): its damage type, 14 ("none") for an item the client
// does not know or whose detail has not arrived (never fatal).
uint32_t ItemCliGetSubType(uint32_t item);
// Result 14 none (out 0).
uint32_t ItemCliGetDyeColor(uint32_t item, uint32_t* outValue);
uint32_t ItemCliGetBook(uint32_t item);  // 33 none
uint32_t ItemCliGetKind598(uint32_t item);
uint32_t ItemCliGetKind614(uint32_t item);
uint32_t ItemCliGetKind648(uint32_t item);
uint32_t ItemCliGetPvpItemIndex(uint32_t item);
// The four texts of the item's book at the page (valid until the next item
// message); false and nulls without one.
bool ItemCliGetBookPage(uint32_t item, uint32_t page, const wchar* outTexts[4]);
const wchar* ItemCliGetElementText(uint32_t element);
// Texts 2498 {units}, 2499 {thousands}, 2500 (long form) or 2501 {thousands, units}.
const wchar* ItemCliFormatCoins(uint32_t amount, bool longForm);
uint32_t ItemCliGetTypeEquipSlot(uint32_t type);
uint32_t ItemCliTypeGetEquipMask(uint32_t type);
uint32_t ItemCliTypeGetNameText(uint32_t type);
bool ItemCliCanUpgrade(uint32_t baseItem, uint32_t componentItem);

// ---- item texts (flags: 0x2 the name with quantity, 0x4 the extra name line,
// 0x10 the line of item flag 0x40000000; all set: the stored texts)
const wchar* ItemCliGetName(uint32_t item, uint32_t flags, uint32_t quantity);
void ItemCliGetDescription(uint32_t item, uint32_t flags, uint32_t quantity, uint32_t value,
                           const wchar** outName, const wchar** outDescription);
void ItemCliGetNameAndDescription(uint32_t item, uint32_t flags, uint32_t quantity,
                                  const wchar** outName, const wchar** outDescription);
const wchar* ItemCliGetDescriptionText(uint32_t item, uint32_t flags, uint32_t value);
void ItemCliGetPvpItemText(uint32_t pvpItemIndex, uint32_t flags, const wchar** outName,
                           const wchar** outDescription);
bool ItemCliGetPvpItemRequirement(uint32_t pvpItemIndex, uint32_t* outAttribute,
                                  uint32_t* outValue);
void ItemCliGetPvpUnlockText(uint32_t unlockIndex, uint32_t flags, uint32_t count,
                             const uint32_t* modifiers, const wchar** outName,
                             const wchar** outDescription);

// ---- bags, inventory and equipment (the player's inventory must exist where
// a bag slot is named)
// 0 while the player has no inventory.
uint32_t ItemCliGetInventoryAgent();
uint32_t ItemCliGetGold();
uint32_t ItemCliGetGoldStorage();
uint32_t ItemCliGetStorageBagCount();
uint32_t ItemCliGetEquipSet();
// {main hand, off hand}; the off hand is 0 under a two-handed main hand.
void ItemCliGetEquipSetItems(uint32_t set, uint32_t outItems[2]);
bool ItemCliIsBagSlotBasic(int32_t bagSlot);
uint32_t ItemCliGetBagId(int32_t bagSlot);
uint32_t ItemCliGetBagItem(int32_t bagSlot);
uint32_t ItemCliGetBagItemCount(int32_t bagSlot);
uint32_t ItemCliGetBagSize(int32_t bagSlot);
void ItemCliGetBagItems(int32_t bagSlot, TArray<uint32_t>* items);
void ItemCliGetBagItemSlot(uint32_t item, uint32_t* outBagSlot, uint32_t* outCount);
uint32_t ItemCliFindNextItem(uint32_t key, uint32_t prevItem);
void ItemCliGetCarriedItems(uint32_t agent, uint32_t max, uint32_t* outIds, uint32_t* outCount);
uint32_t ItemCliGetEquippedItem(uint32_t agent, uint32_t slot, uint32_t* outShown);
bool ItemCliGetEquipLoadout(uint32_t agent, ItemEquipLoadout* out);
bool ItemCliIsEquipLoadoutReady(uint32_t agent);

// ---- requests (one message each; nothing changes locally)
void ItemCliBookRequest(uint32_t item);
void ItemCliBookSetPage(uint32_t bookItem, uint32_t item, uint32_t page);
void ItemCliBookPageToBag(uint32_t bookItem, uint32_t page, int32_t bagSlot, uint32_t slot);
void ItemCliDestroy(uint32_t item);
void ItemCliDyeMix(uint32_t targetItem, uint32_t count, const uint32_t* dyeItems);
void ItemCliBagInstall(uint32_t bagItem, uint32_t bagSlot);
void ItemCliBagUninstall(uint32_t bagItem, int32_t bagSlot, uint32_t slot);
void ItemCliUseOnItem(uint32_t sourceItem, uint32_t targetItem);
void ItemCliUseWithSkill(uint32_t item, uint32_t skill);
void ItemCliUse(uint32_t item);
bool ItemCliMove(uint32_t item, int32_t bagSlot, uint32_t slot);
bool ItemCliMoveQuantity(uint32_t item, uint32_t quantity, int32_t bagSlot, uint32_t slot);
void ItemCliAuxiliaryBagRequest(int32_t bagSlot);
void ItemCliBagSwap(int32_t bagSlotA, int32_t bagSlotB);
void ItemCliUseOnInventoryItem(uint32_t sourceItem, uint32_t agent, uint32_t targetItem);
void ItemCliSalvageCancel();
void ItemCliRequest119();
void ItemCliSalvageItem();
void ItemCliSalvageComponent(uint32_t index);
void ItemCliTransferCoins(uint32_t carried, uint32_t storage);
void ItemCliRead(uint32_t item);
void ItemCliRequest125(uint32_t value, uint32_t item);
void ItemCliRequest126(uint32_t agent, uint32_t item);
void ItemCliUpgradeCancel();
void ItemCliUpgradeAccept();
void ItemCliSetSlotDye(uint32_t equipSlot, uint32_t color);
void ItemCliRequestEquipLoadout(uint32_t agent);
void ItemCliEquipPvpItem(uint32_t agent, uint32_t pvpItemIndex, uint32_t unlockCount,
                         const uint32_t* unlockIds, uint32_t dye, uint32_t equipSlot,
                         uint32_t value);

// Empties the item client's per-connection records after a lost connection.
void ItemCliReset();
// Lets the item client broadcast its file-ready notices from now on.
void ItemCliEnableFileNotices();
