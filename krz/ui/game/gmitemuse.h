// Using an item on an agent (the controlled character or a hero): one of the
// item helpers of the in-game windows (gmitemhelpers.cpp).
#pragma once

#include <cstdint>

// Plays the use sound, then asks the server to use the item on the controlled
// character (request 46) or on an active hero of the player (47); any other
// agent gets nothing. Both ids non-zero.
void GmItemUseOnAgent(uint32_t sourceItemId, uint32_t targetAgentId);
