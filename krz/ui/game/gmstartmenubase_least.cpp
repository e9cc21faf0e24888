// LEAST FORM, replaced by the start menu's issue: no item is offered and no
// icon is made; every item is available unless a test marks it
// (g_gmStartMenuLeastUnavailable); an icon counts as placed by its icon window preference.
#include "krz/ui/game/gmstartmenubase.h"

#include "base/rtl/assert.h"
#include "krz/pref/prapi.h"
#include "krz/ui/game/gmwindows_least.h"

uint32_t g_gmStartMenuLeastUnavailable;

namespace {
// The icon window preference of each start-menu item.
constexpr unsigned kIconPref[GM_START_MENU_ITEMS] = {35, 36, 37, 38, 39, 40, 41, 42, 43,
                                                     44, 45, 45, 46, 47, 47, 49, 50};
}  // namespace

bool GmStartMenuIsItemVisible(uint32_t item) {
  ASSERTMSG(item < GM_START_MENU_ITEMS, "item < START_MENU_ITEMS");
  return false;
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

void GmStartMenuCreateIcon(uint32_t item, FrameId, int32_t) {
  ASSERTMSG(item < GM_START_MENU_ITEMS, "item < START_MENU_ITEMS");
}
