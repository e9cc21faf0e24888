// The start menu's item model: the item table, the tests whether an item is
// shown, enabled and available in the current situation, the key look-ups,
// the icons' creation, placement and removal with their saved placement, and
// the popup's placement and hit test.
#include "krz/ui/game/gmstartmenubase.h"

#include <cmath>

#include "base/rtl/assert.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "krz/char/cli/charclientry.h"
#include "krz/mission/missioncli.h"
#include "krz/party/partycli.h"
#include "krz/pref/prapi.h"
#include "krz/ui/game/gmstartmenu.h"
#include "krz/ui/game/gmstartmenuicon.h"

namespace {

struct Item {
  uint32_t titleText;
  uint32_t keyAction;
  unsigned iconPref;
  uint32_t flags;
};

// The flag word's bits.
enum : uint32_t {
  SHOW_DEVELOPER = 0x1,       // shown only to a developer
  SHOW_GAME_MASTER = 0x2,     // shown only to a developer or game master
  OFF_MAP_TYPE_4 = 0x4,       // disabled on maps of type 4
  OFF_CHAPTER_5 = 0x8,        // disabled on chapter-5 game maps
  SHOW_GAME_MAP = 0x10,       // shown only on a game map
  OFF_OBSERVING = 0x40,       // disabled while observing
  HIDE_OBSERVING = 0x80,      // hidden while observing
  SHOW_OBSERVING = 0x100,     // shown only while observing
  SHOW_OUTPOST = 0x200,       // shown only on an outpost-like map
  ON_OUTPOST = 0x400,         // enabled only on an outpost-like map
  ON_FLAGGED_GAME_MAP = 0x800,  // enabled only on game maps with map flag 0x40000
  OFF_MAP_FLAG_80000 = 0x1000,  // disabled with map flag 0x80000
  ON_SCORES = 0x2000,         // enabled on flagged game maps, else with score data
};
constexpr uint32_t kMapFlagScored = 0x40000, kMapFlagNoParty = 0x80000;
constexpr uint32_t kMapKindOutpost = 0, kMapKindGame = 1;
constexpr uint32_t kMapType4 = 4;
constexpr uint32_t kItemPartySearch = 14;
constexpr uint32_t kItemDeck = 2;
constexpr uint32_t kTitleDeckChapter5 = 78943;
constexpr uint32_t kNoKeyBound = 117;

constexpr Item kItems[GM_START_MENU_ITEMS] = {
    {843, 184, 35, 0x48},   {844, 138, 36, 0x48},     {35893, 143, 37, 0x40}, {846, 135, 38, 0},
    {847, 185, 39, 0},      {848, 186, 40, 0},        {69098, 228, 41, 0},    {849, 139, 42, 0x48},
    {850, 140, 43, 0},      {851, 182, 44, 0x4},      {852, 194, 45, 0x480},  {853, 194, 45, 0x100},
    {854, 141, 46, 0},      {855, 191, 47, 0x10},     {47732, 191, 47, 0x1200}, {856, 142, 49, 0x40},
    {1151, 189, 50, 0x2000},
};

// The preference record's anchor bits and the frame placement's, pair by pair.
struct FlagPair {
  uint32_t pref, frame;
};
constexpr uint32_t kPrefOpen = 0x1, kPrefUnplaced = 0x2;
constexpr FlagPair kFlagPairs[] = {{0x2, FRAME_PLACE_UNPLACED}, {0x4, FRAME_PLACE_LEFT},
                                   {0x20, FRAME_PLACE_BOTTOM}, {0x10, FRAME_PLACE_RIGHT},
                                   {0x8, FRAME_PLACE_TOP}};
// The preference record keeps the four numbers in the order 1, 4, 3, 2.
constexpr unsigned kNumberOrder[4] = {0, 3, 2, 1};

const Item& Row(uint32_t item) {
  ASSERTMSG(item < GM_START_MENU_ITEMS, "item < START_MENU_ITEMS");
  return kItems[item];
}

bool ScoredGameMap() {
  return MissionCliGetMap() == kMapKindGame && (MissionCliGetMapFlags() & kMapFlagScored);
}

bool HasScores() {
  unsigned index = 0;
  return CharCliScoreEnumKinds(&index) != 0;
}

FramePlacement PlacementFromPref(const PrefWindowPlacement& pref) {
  FramePlacement placement{0, 0, 0, 0, 0};
  for (const FlagPair& pair : kFlagPairs)
    if (pref.flags & pair.pref) placement.flags |= pair.frame;
  float* numbers[4] = {&placement.x1, &placement.y1, &placement.x2, &placement.y2};
  for (unsigned i = 0; i < 4; ++i) *numbers[i] = pref.pos[kNumberOrder[i]];
  return placement;
}

PrefWindowPlacement PrefFromPlacement(const FramePlacement& placement) {
  PrefWindowPlacement pref{kPrefOpen, {0, 0, 0, 0}};
  for (const FlagPair& pair : kFlagPairs)
    if ((placement.flags & pair.frame) && pair.pref != kPrefUnplaced) pref.flags |= pair.pref;
  const float numbers[4] = {placement.x1, placement.y1, placement.x2, placement.y2};
  for (unsigned i = 0; i < 4; ++i) pref.pos[kNumberOrder[i]] = numbers[i];
  return pref;
}

FrameId RecreateIcon(uint32_t item, FrameId parent, int32_t childCode) {
  if (const FrameId old = FrameGetChild(parent, childCode)) FrameDestroy(old);
  return FrameCreate(parent, 0, childCode, GmStartMenuIconProc, item, nullptr);
}

}  // namespace

const wchar* GmStartMenuGetItemText(uint32_t item) {
  const Item& row = Row(item);
  if (item == kItemDeck && MissionCliIsChapterFiveMap()) return TextEncode(kTitleDeckChapter5);
  return TextEncode(row.titleText);
}

bool GmStartMenuIsItemVisible(uint32_t item) {
  const uint32_t flags = Row(item).flags;
  const bool developer = MissionCliIsDeveloper();
  if ((flags & SHOW_DEVELOPER) && !developer) return false;
  if ((flags & SHOW_GAME_MASTER) && !developer && !MissionCliIsGameMaster()) return false;
  if ((flags & SHOW_GAME_MAP) && MissionCliGetMap() != kMapKindGame) return false;
  if ((flags & SHOW_OUTPOST) && MissionCliGetMap() != kMapKindOutpost) return false;
  if ((flags & SHOW_OBSERVING) && !MissionCliIsObserver()) return false;
  if ((flags & HIDE_OBSERVING) && MissionCliIsObserver()) return false;
  return true;
}

bool GmStartMenuIsItemEnabled(uint32_t item) {
  const uint32_t flags = Row(item).flags;
  if ((flags & ON_FLAGGED_GAME_MAP) && !ScoredGameMap()) return false;
  if ((flags & ON_OUTPOST) && MissionCliGetMap() != kMapKindOutpost) return false;
  if ((flags & OFF_OBSERVING) && MissionCliIsObserver()) return false;
  if ((flags & OFF_MAP_TYPE_4) && MissionCliGetMapType() == kMapType4) return false;
  if ((flags & OFF_MAP_FLAG_80000) && (MissionCliGetMapFlags() & kMapFlagNoParty)) return false;
  if ((flags & ON_SCORES) && !ScoredGameMap() && !HasScores()) return false;
  if ((flags & OFF_CHAPTER_5) && MissionCliGetMap() == kMapKindGame && MissionCliIsChapterFiveMap())
    return false;
  return true;
}

bool GmStartMenuIsItemAvailable(uint32_t item) {
  if (!GmStartMenuIsItemVisible(item) || !GmStartMenuIsItemEnabled(item)) return false;
  return item != kItemPartySearch || PartyCliGetPartyId() != 0;
}

bool GmStartMenuIsIconPlaced(uint32_t item) {
  PrefWindowPlacement placement = {};
  PrefGetWindow(Row(item).iconPref, &placement);
  return !(placement.flags & kPrefUnplaced);
}

void GmStartMenuGetItemKey(uint32_t item, uint32_t* keyAction, uint32_t* key) {
  const Item& row = Row(item);
  if (keyAction) *keyAction = row.keyAction;
  if (key) {
    uint32_t index = 0;
    if (!FrameEnumKeys(row.keyAction, &index, key)) *key = kNoKeyBound;
  }
}

uint32_t GmStartMenuFindItemByKeyAction(uint32_t keyAction, uint32_t* counter) {
  ASSERTMSG(counter, "counter");
  uint32_t seen = 0;
  for (uint32_t item = 0; item < GM_START_MENU_ITEMS; ++item) {
    if (kItems[item].keyAction != keyAction) continue;
    if (seen++ == *counter) {
      ++*counter;
      return item;
    }
  }
  return GM_START_MENU_NO_ITEM;
}

unsigned GmStartMenuGetIconPref(uint32_t item) { return Row(item).iconPref; }

void GmStartMenuCreateIcon(uint32_t item, FrameId parent, int32_t childCode) {
  const Item& row = Row(item);
  const FrameId icon = RecreateIcon(item, parent, childCode);
  PrefWindowPlacement pref = {};
  PrefGetWindow(row.iconPref, &pref);
  FrameSetPlacement(icon, PlacementFromPref(pref));
}

uint32_t GmStartMenuAnchorFlags(Vec2 point, Vec2 size, Vec2 parentSize) {
  uint32_t flags = 0;
  // Horizontal: right only when strictly nearer than left, the centre only
  // when strictly nearer than the chosen edge; likewise vertically.
  const float left = std::fabs(point.x), right = std::fabs(point.x + size.x - parentSize.x);
  const float midX = std::fabs(point.x + size.x * 0.5f - parentSize.x * 0.5f);
  const float edgeX = right < left ? right : left;
  if (!(midX < edgeX)) flags |= right < left ? FRAME_PLACE_RIGHT : FRAME_PLACE_LEFT;
  const float bottom = std::fabs(point.y), top = std::fabs(point.y + size.y - parentSize.y);
  const float midY = std::fabs(point.y + size.y * 0.5f - parentSize.y * 0.5f);
  const float edgeY = top < bottom ? top : bottom;
  if (!(midY < edgeY)) flags |= top < bottom ? FRAME_PLACE_TOP : FRAME_PLACE_BOTTOM;
  return flags;
}

void GmStartMenuPlaceIcon(uint32_t item, FrameId parent, int32_t childCode, Vec2 dropPoint) {
  const Item& row = Row(item);
  const FrameId icon = RecreateIcon(item, parent, childCode);
  Vec2 parentSize{0, 0};
  FrameGetGeometry(parent, nullptr, &parentSize, nullptr, nullptr);
  const Vec2 size = FrameCalcSize(icon, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
  FrameSetRectFlags(icon, dropPoint, size, GmStartMenuAnchorFlags(dropPoint, size, parentSize));
  FramePlacement position = {};
  FrameGetPosition(icon, &position);
  PrefSetWindow(row.iconPref, PrefFromPlacement(position));
}

void GmStartMenuRemoveIcon(uint32_t item, FrameId parent, int32_t childCode) {
  const Item& row = Row(item);
  if (const FrameId icon = FrameGetChild(parent, childCode)) FrameDestroy(icon);
  PrefSetWindow(row.iconPref, PrefWindowPlacement{kPrefOpen | kPrefUnplaced, {0, 0, 0, 0}});
}

FrameId GmStartMenuOpenPopup(FrameId bar) {
  const FrameId popup = FrameCreate(bar, GM_START_MENU_POPUP_STYLES, 0, GmStartMenuPopupProc, 0, nullptr);
  Vec2 position{0, 0}, size{0, 0}, parentSize{0, 0};
  FrameGetGeometry(bar, &position, &size, &parentSize, nullptr);
  const Vec2 popupSize = FrameCalcSize(popup, parentSize);
  Vec2 origin{0, 0};
  // The popup overlaps the bar by 15 units, below it in the upper half of the
  // screen and above it in the lower half; its right edge meets the bar's in
  // the right half.
  origin.y = position.y + size.y * 0.5f > parentSize.y * 0.5f ? 15.0f - popupSize.y : size.y - 15.0f;
  origin.x = position.x + size.x * 0.5f > parentSize.x * 0.5f ? size.x - popupSize.x : 0.0f;
  FrameSetSize(popup, popupSize);
  FrameSetOrigin(popup, origin);
  return popup;
}

uint32_t GmStartMenuHitTest(FrameId popup, Vec2 point) {
  for (FrameId child = FrameGetRelative(popup, FRAME_REL_FIRST_CHILD, 0); child;
       child = FrameGetRelative(popup, FRAME_REL_NEXT_SIBLING, child)) {
    // Only entries count: a separator's child code names no item.
    const int32_t code = FrameGetChildCode(child);
    if (code < 0 || uint32_t(code) >= GM_START_MENU_ITEMS || !FrameIsShown(child)) continue;
    Vec2 position{0, 0}, size{0, 0};
    FrameGetGeometry(child, &position, &size, nullptr, nullptr);
    if (point.x >= position.x && point.x < position.x + size.x && point.y >= position.y &&
        point.y < position.y + size.y)
      return uint32_t(code);
  }
  return GM_START_MENU_NO_ITEM;
}
