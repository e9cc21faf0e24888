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

// The icon window preference of the item (35..47, 49, 50).
unsigned GmStartMenuGetIconPref(uint32_t item);
// The frame placement flags of an icon of size dropped at point in a parent
// of parentSize: left (or right when strictly nearer), bottom (or top when
// strictly nearer), or none on an axis whose centre is strictly nearer.
uint32_t GmStartMenuAnchorFlags(Vec2 point, Vec2 size, Vec2 parentSize);
// Creates the popup as the bar's child 0 and places it over or under the bar
// (overlapping it by 15 units), aligned with the bar's nearer side.
FrameId GmStartMenuOpenPopup(FrameId bar);
// The item of the popup's first shown child that holds the point (popup
// coordinates, left and bottom edges inside); GM_START_MENU_NO_ITEM when none.
uint32_t GmStartMenuHitTest(FrameId popup, Vec2 point);
// The drag feedback cursor of the start menu's drags: the refusal mark for
// result 0, the accept cursor for results 9 and 10; others leave it.
void GmStartMenuSetDragCursor(FrameId frameId, int32_t result);
