// The start menu's shared item model: the 17 items, the tests whether one is
// shown, and the icons the player placed on the screen.
#pragma once

#include <cstdint>

#include "base/rtl/math.h"
#include "engine/frame/frame.h"
#include "engine/text/text.h"

constexpr uint32_t GM_START_MENU_ITEMS = 17;
// "No item" in every result that names an item.
constexpr uint32_t GM_START_MENU_NO_ITEM = GM_START_MENU_ITEMS;

// The item's coded title text.
const wchar* GmStartMenuGetItemText(uint32_t item);

// Whether the item (below 17) is offered on this map.
bool GmStartMenuIsItemVisible(uint32_t item);
// Whether the item (below 17) may be chosen on this map.
bool GmStartMenuIsItemEnabled(uint32_t item);
// Whether the item (below 17) is available to open its window (the floating
// windows reopen at the game view's creation only while it is).
bool GmStartMenuIsItemAvailable(uint32_t item);
// Whether the player placed the item on the screen as an icon of its own (its
// icon window preference lacks flag 0x2).
bool GmStartMenuIsIconPlaced(uint32_t item);
// Writes the item's key action and the first key bound to it (117 when none
// is); either pointer may be null.
void GmStartMenuGetItemKey(uint32_t item, uint32_t* keyAction, uint32_t* key);
// The counter-th item (from 0) whose key action is keyAction, counting the
// match in *counter; GM_START_MENU_NO_ITEM when there is none.
uint32_t GmStartMenuFindItemByKeyAction(uint32_t keyAction, uint32_t* counter);
// (Re)creates the item's icon frame as the parent's child with that code.
void GmStartMenuCreateIcon(uint32_t item, FrameId parent, int32_t childCode);
// (Re)creates the icon at a drop point in the parent's coordinates, anchors it
// and saves its placement.
void GmStartMenuPlaceIcon(uint32_t item, FrameId parent, int32_t childCode, Vec2 dropPoint);
// Destroys the item's icon and resets its saved placement.
void GmStartMenuRemoveIcon(uint32_t item, FrameId parent, int32_t childCode);
