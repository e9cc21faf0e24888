// The core action module's world actions: what clicking an agent does for the
// player's character (attack, talk or walk to it, pick it up, trade, use a
// gadget). The game view chooses the kind and asks the module to perform it.
// Their own issue replaces the least forms (gmcoreaction_least.cpp).
#pragma once

#include <cstdint>

// The world actions; GM_CORE_ACTION_NONE (WORLD_ACTIONS) is no interaction.
enum : uint32_t {
  GM_CORE_ACTION_ATTACK = 0,
  GM_CORE_ACTION_APPROACH = 1,
  GM_CORE_ACTION_TALK = 2,
  GM_CORE_ACTION_PICK_UP = 3,
  GM_CORE_ACTION_TRADE = 4,
  GM_CORE_ACTION_GADGET = 5,
  GM_CORE_ACTION_NONE = 6,
};

// The world action for clicking the agent (a valid agent): 0..5, or
// GM_CORE_ACTION_NONE. Trade (4) is never the answer: the game view keeps it
// for the second action.
uint32_t GmCoreActionGetDefault(uint32_t agent);
// Performs the world action (below GM_CORE_ACTION_NONE) on the valid agent;
// singleClick tells a single click from a double click or a key.
void GmCoreActionPerform(uint32_t action, uint32_t agent, bool singleClick);
