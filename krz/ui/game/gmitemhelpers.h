// Item helpers shared by the in-game windows: tests on equipment masks, the
// mapping between an inventory and the agent that owns it (the controlled
// character or one of the player's heroes), and the requests that turn a drop
// into an item request: using an item on an agent (gmitemuse.h), moving an item
// or part of its stack into a bag (gmitemsplit.h) and moving an equipped item
// into a bag (below). Inventories are named by the id the item client keeps
// them under. They hold no state. Interactive thread only.
#pragma once

#include <cstdint>

// The equipment slots a mask may name: 0 and 1 the weapons, 2..8 armour and
// costume.
constexpr uint32_t EQUIP_MASK_ALL = 0x1FF;

// The interface sounds of an item used on an agent and of an item taken off.
constexpr uint32_t GM_ITEM_SOUND_USE = 91608, GM_ITEM_SOUND_UNEQUIP = 91625;

// Whether the mask holds an armour or costume slot (bits 2..8), a weapon slot
// (bit 0 or 1). A bit outside EQUIP_MASK_ALL is a caller error.
bool GmItemEquipMaskIsArmor(uint32_t equipMask);
bool GmItemEquipMaskIsWeapon(uint32_t equipMask);
// The agent that owns an inventory: the controlled character for the player's
// inventory, else the hero whose record holds it, else 0.
uint32_t GmItemGetInventoryAgent(uint32_t inventoryId);
// The inventory of an agent: the player's for the controlled character, else
// the hero's own, else 0.
uint32_t GmItemGetAgentInventory(uint32_t agentId);

// Moves the item the agent wears in an equipment slot into a bag slot of the
// player's inventory (0..20) at a position (passed on unchanged), with the
// take-off sound: the controlled character's through request 77, a hero's
// through 78, each with the bag's id (0 for an empty bag slot). An agent 0 (an
// owner nobody knows) or any other agent sends nothing; 0 plays nothing.
void GmItemUnequipToBag(uint32_t sourceAgentId, uint32_t equipSlot, uint32_t targetBag, uint32_t position);
