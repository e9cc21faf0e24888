// Item helpers shared by the in-game windows: tests on equipment masks and the
// mapping between an inventory and the agent that owns it (the controlled
// character or one of the player's heroes). Inventories are named by the id
// the item client keeps them under. Interactive thread only.
#pragma once

#include <cstdint>

// The equipment slots a mask may name: 0 and 1 the weapons, 2..8 armour and
// costume.
constexpr uint32_t EQUIP_MASK_ALL = 0x1FF;

// Whether the mask holds an armour or costume slot (bits 2..8). A bit outside
// EQUIP_MASK_ALL is a caller error.
bool GmItemEquipMaskIsArmor(uint32_t equipMask);
// The agent that owns an inventory: the controlled character for the player's
// inventory, else the hero whose record holds it, else 0.
uint32_t GmItemGetInventoryAgent(uint32_t inventoryId);
// The inventory of an agent: the player's for the controlled character, else
// the hero's own, else 0.
uint32_t GmItemGetAgentInventory(uint32_t agentId);
