// LEAST FORM, replaced by the start menu's issue: no item is offered, every
// item is enabled and no icon is made; every item is available unless a test
// marks it (g_gmStartMenuLeastUnavailable); an icon counts as placed by its icon
// window preference; the texts and key look-ups follow the item table.
#include "krz/ui/game/gmstartmenubase.h"

#include "base/rtl/assert.h"
#include "engine/frame/frkey.h"
#include "krz/pref/prapi.h"
#include "krz/ui/game/gmwindows_least.h"

uint32_t g_gmStartMenuLeastUnavailable;

namespace {
// The icon window preference of each start-menu item.
constexpr unsigned kIconPref[GM_START_MENU_ITEMS] = {35, 36, 37, 38, 39, 40, 41, 42, 43,
                                                     44, 45, 45, 46, 47, 47, 49, 50};
// The key action of each start-menu item.
constexpr uint32_t kKeyAction[GM_START_MENU_ITEMS] = {184, 138, 143, 135, 185, 186, 228, 139, 140,
                                                      182, 194, 194, 141, 191, 191, 142, 189};
// The title text of each start-menu item.
constexpr uint32_t kTitleText[GM_START_MENU_ITEMS] = {843, 844, 35893, 846, 847, 848, 69098, 849, 850,
                                                      851, 852, 853, 854, 855, 47732, 856, 1151};
constexpr uint32_t kNoKeyBound = 117;
}  // namespace

bool GmStartMenuIsItemVisible(uint32_t item) {
  ASSERTMSG(item < GM_START_MENU_ITEMS, "item < START_MENU_ITEMS");
  return false;
}

const wchar* GmStartMenuGetItemText(uint32_t item) {
  ASSERTMSG(item < GM_START_MENU_ITEMS, "item < START_MENU_ITEMS");
  return TextEncode(kTitleText[item]);
}

bool GmStartMenuIsItemEnabled(uint32_t item) {
  ASSERTMSG(item < GM_START_MENU_ITEMS, "item < START_MENU_ITEMS");
  return true;
}

bool GmStartMenuIsItemAvailable(uint32_t item) {
  ASSERTMSG(item < GM_START_MENU_ITEMS, "item < START_MENU_ITEMS");
  return !(g_gmStartMenuLeastUnavailable & (1u << item));
}

bool GmStartMenuIsIconPlaced(uint32_t item) {
  ASSERTMSG(item < GM_START_MENU_ITEMS, "item < START_MENU_ITEMS");
  PrefWindowPlacement placement = {};
  PrefGetWindow(kIconPref[item], &placement);
  return !(placement.flags & PREF_WINDOW_DEFAULT);
}

void GmStartMenuGetItemKey(uint32_t item, uint32_t* keyAction, uint32_t* key) {
  ASSERTMSG(item < GM_START_MENU_ITEMS, "item < START_MENU_ITEMS");
  if (keyAction) *keyAction = kKeyAction[item];
  if (key) {
    uint32_t index = 0;
    if (!FrameEnumKeys(kKeyAction[item], &index, key)) *key = kNoKeyBound;
  }
}

uint32_t GmStartMenuFindItemByKeyAction(uint32_t keyAction, uint32_t* counter) {
  uint32_t seen = 0;
  for (uint32_t item = 0; item < GM_START_MENU_ITEMS; ++item) {
    if (kKeyAction[item] != keyAction) continue;
    if (seen++ == *counter) {
      ++*counter;
      return item;
    }
  }
  return GM_START_MENU_NO_ITEM;
}

void GmStartMenuCreateIcon(uint32_t item, FrameId, int32_t) {
  ASSERTMSG(item < GM_START_MENU_ITEMS, "item < START_MENU_ITEMS");
}

void GmStartMenuPlaceIcon(uint32_t item, FrameId, int32_t, Vec2) {
  ASSERTMSG(item < GM_START_MENU_ITEMS, "item < START_MENU_ITEMS");
}

void GmStartMenuRemoveIcon(uint32_t item, FrameId, int32_t) {
  ASSERTMSG(item < GM_START_MENU_ITEMS, "item < START_MENU_ITEMS");
}
