// The start menu's shared item model: the 17 items, the tests whether one is
// shown, and the icons the player placed on the screen.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

constexpr uint32_t GM_START_MENU_ITEMS = 17;

// Whether the item (below 17) is offered on this map.
bool GmStartMenuIsItemVisible(uint32_t item);
// Whether the item (below 17) is available to open its window (the floating
// windows reopen at the game view's creation only while it is).
bool GmStartMenuIsItemAvailable(uint32_t item);
// Whether the player placed the item on the screen as an icon of its own (its
// icon window preference lacks flag 0x2).
bool GmStartMenuIsIconPlaced(uint32_t item);
// (Re)creates the item's icon frame as the parent's child with that code.
void GmStartMenuCreateIcon(uint32_t item, FrameId parent, int32_t childCode);
