// The agent view's item commands the item client calls for items lying in the
// world. Each does nothing for an agent without an item view.
#pragma once

#include <cstdint>

// Makes the item view of the agent (replacing any view it had).
void AvCreateItem(uint32_t agent, uint32_t item);
// Removes the item view of the agent.
void AvItemRemove(uint32_t agent);
// Tells the item view which agent the item is assigned to (0: nobody).
void AvItemSetAssigned(uint32_t agent, uint32_t assignedAgent);
// The item's data changed: the view rebuilds its model.
void AvItemRefresh(uint32_t agent);
// The item was picked up: the view goes to the picking agent's character view,
// or is removed when that agent has none.
void AvItemPickUp(uint32_t agent, uint32_t pickingAgent);
// The acting agent drops the item agent: the item appears at the actor's
// animation moment.
void AvAgentItemAction(uint32_t itemAgent, uint32_t actingAgent);
// The item id the agent's item view shows; 0 without one.
uint32_t AvItemGetItemId(uint32_t agent);
