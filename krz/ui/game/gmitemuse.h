// Using an item on an agent (the controlled character or a hero): the item
// helpers of the in-game windows. Its own issue replaces the least form
// (gmitemuse_least.cpp).
#pragma once

#include <cstdint>

// Both ids non-zero.
void GmItemUseOnAgent(uint32_t sourceItemId, uint32_t targetAgentId);
