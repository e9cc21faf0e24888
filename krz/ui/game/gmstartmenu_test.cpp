// The start menu on the product controls' fixture: the item model's tests as
// truth tables over the mission client's state, the key look-ups, the icons'
// anchoring and saved placement; the icon's drag, image list and tip
// placement; the bar's popup, its placement, hit test, highlight, choosing
// and dragging an entry out.
#include "krz/ui/game/gmstartmenu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/controls/ctltext.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frkeyremap.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frinput_testutil.h"
#include "engine/text/text.h"
#include "krz/char/cli/charcliobserve.h"
#include "krz/const/constdata.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/party/cli/pyclipriv.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/controls/selectionframe.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmstartmenubase.h"
#include "krz/ui/game/gmstartmenuicon.h"

namespace {

// A drop target that accepts the start menu's entry drags.
uintptr_t EntryTargetProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_DRAG_OVER) {
    const auto* drag = static_cast<const FrameMsgDrag*>(param);
    if (drag->kind == GM_START_MENU_DRAG_ENTRY && drag->resultPtr) *drag->resultPtr = 1;
  }
  return FrameDefProc(hdr, param, reply);
}

// Keeps the drop point of the bar's drop notification (9).
Vec2 g_dropPoint{-1, -1};
uintptr_t DropPointProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    if (n->code == GM_START_MENU_NOTIFY_DROP && n->value2) g_dropPoint = *reinterpret_cast<const Vec2*>(n->value2);
  }
  return FrameDefProc(hdr, param, reply);
}

class GmStartMenuTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    GmContextCreate();
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = 1;
    mission->mapId = mission->ownMapId = kMap;
    FrameGetKeyRemapTable(FRAME_KEY_REMAP_COUNT, m_savedKeys);
    uint32_t keys[FRAME_KEY_REMAP_COUNT];
    for (uint32_t i = 0; i < FRAME_KEY_REMAP_COUNT; ++i) keys[i] = i;
    FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, keys);
    m_game = Parent("Game", 0, 0, 1000, 800);
    TakeNotifications(0);
  }
  void TearDown() override {
    FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, m_savedKeys);
    MissionCliGetContext()->playerFlags = 0;
    PartyCliGetContext()->state.own = nullptr;
    ScoreSetAll(0, 0, 0, nullptr);
    for (uint32_t item = 0; item < GM_START_MENU_ITEMS; ++item)
      PrefSetWindow(GmStartMenuGetIconPref(item), PrefWindowPlacement{3, {0, 0, 0, 0}});
    GmContextDestroy();
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlFixture::TearDown();
  }
  void SetMapWord(unsigned word, uint32_t value) {
    std::memcpy(&m_maps[size_t{kMap} * CONST_MISSION_CLIENT_BYTES + 4 * word], &value, 4);
  }
  static void Observe(bool on) {
    MissionCliGetContext()->playerFlags = on ? uint32_t(MISSION_PLAYER_OBSERVER) : 0u;
  }
  static uint32_t Mask(bool (*test)(uint32_t)) {
    uint32_t mask = 0;
    for (uint32_t item = 0; item < GM_START_MENU_ITEMS; ++item)
      if (test(item)) mask |= 1u << item;
    return mask;
  }
  static FrameRect Rect(FrameId id) {
    Vec2 pos{}, size{};
    FrameGetGeometry(id, &pos, &size, nullptr, nullptr);
    return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
  }
  // The bar at (x, y) of the game frame, with its popup open.
  FrameId OpenBar(float x, float y) {
    m_bar = FrameCreate(m_game, 0, 110, GmStartMenuBarProc, 0, nullptr);
    FrameSetRect(m_bar, {x, y}, {84, 21});
    Step();
    FrameSendMessage(m_bar, GM_START_MENU_BAR_MSG_TOGGLE, nullptr, nullptr);
    Step();
    return FrameGetChild(m_bar, 0);
  }
  // A point of the game frame at the middle of the popup's entry of item.
  Vec2 EntryPoint(uint32_t item) {
    const FrameId entry = FrameGetChild(FrameGetChild(m_bar, 0), int32_t(item));
    Vec2 out{};
    const FrameRect r = Rect(entry);
    FrameMapPoint(&out, entry, {(r.x1 - r.x0) * 0.5f, (r.y1 - r.y0) * 0.5f}, m_game);
    return out;
  }

  static constexpr uint32_t kMap = 10;
  std::vector<uint8_t> m_maps;
  uint32_t m_savedKeys[FRAME_KEY_REMAP_COUNT] = {};
  FrameId m_game = 0;
  FrameId m_bar = 0;
};

// --- the item model

TEST_F(GmStartMenuTest, VisibilityAndEnablingAsTruthTables) {
  struct Case {
    const char* name;
    bool developer, gameMaster;
    uint32_t mapKind;
    bool observing, mapType4, chapter5;
    uint32_t mapFlags;
    bool scores;
    uint32_t visible, enabled;
  };
  const Case cases[] = {
      {"game map", false, false, 1, false, false, false, 0, false, 0x1B7FF, 0x0FBFF},
      {"developer and game master", true, true, 1, false, false, false, 0, false, 0x1B7FF, 0x0FBFF},
      {"outpost", false, false, 0, false, false, false, 0, false, 0x1D7FF, 0x0FFFF},
      {"no map", false, false, 2, false, false, false, 0, false, 0x197FF, 0x0FBFF},
      {"observing", false, false, 1, true, false, false, 0, false, 0x1BBFF, 0x07B78},
      {"map type 4", false, false, 1, false, true, false, 0, false, 0x1B7FF, 0x0F9FF},
      {"chapter 5 game map", false, false, 1, false, false, true, 0, false, 0x1B7FF, 0x0FB7C},
      {"chapter 5 outpost", false, false, 0, false, false, true, 0, false, 0x1D7FF, 0x0FFFF},
      {"scored game map", false, false, 1, false, false, false, 0x40000, false, 0x1B7FF, 0x1FBFF},
      {"scored outpost", false, false, 0, false, false, false, 0x40000, false, 0x1D7FF, 0x0FFFF},
      {"no parties", false, false, 0, false, false, false, 0x80000, false, 0x1D7FF, 0x0BFFF},
      {"score data", false, false, 0, false, false, false, 0, true, 0x1D7FF, 0x1FFFF},
  };
  for (const Case& c : cases) {
    MissionCliGetContext()->playerFlags = (c.developer ? uint32_t(MISSION_PLAYER_DEVELOPER) : 0u) |
                                          (c.gameMaster ? uint32_t(MISSION_PLAYER_GAME_MASTER) : 0u) |
                                          (c.observing ? uint32_t(MISSION_PLAYER_OBSERVER) : 0u);
    MissionCliGetContext()->map = c.mapKind;
    SetMapWord(0, c.chapter5 ? 5 : 1);
    SetMapWord(3, c.mapType4 ? 4 : 2);
    SetMapWord(4, c.mapFlags);
    const uint32_t words[3] = {1, 2, 3};
    if (c.scores)
      ScoreSetAll(1, 0x2, 3, words);
    else
      ScoreSetAll(0, 0, 0, nullptr);
    EXPECT_EQ(Mask(GmStartMenuIsItemVisible), c.visible) << c.name;
    EXPECT_EQ(Mask(GmStartMenuIsItemEnabled), c.enabled) << c.name;
  }
}

TEST_F(GmStartMenuTest, AvailabilityTextsAndKeyLookUps) {
  // Party search (item 14) on an outpost needs a party id.
  MissionCliGetContext()->map = 0;
  EXPECT_TRUE(GmStartMenuIsItemVisible(14));
  EXPECT_TRUE(GmStartMenuIsItemEnabled(14));
  EXPECT_FALSE(GmStartMenuIsItemAvailable(14));
  PartyClient::Party party{};
  party.partyId = 7;
  PartyCliGetContext()->state.own = &party;
  EXPECT_TRUE(GmStartMenuIsItemAvailable(14));
  PartyCliGetContext()->state.own = nullptr;
  // While observing, key action 194 finds item 10 (hidden, so not
  // available), then item 11, then none.
  MissionCliGetContext()->map = 1;
  Observe(true);
  uint32_t counter = 0;
  EXPECT_EQ(GmStartMenuFindItemByKeyAction(194, &counter), 10u);
  EXPECT_FALSE(GmStartMenuIsItemAvailable(10));
  EXPECT_EQ(GmStartMenuFindItemByKeyAction(194, &counter), 11u);
  EXPECT_TRUE(GmStartMenuIsItemAvailable(11));
  EXPECT_EQ(GmStartMenuFindItemByKeyAction(194, &counter), GM_START_MENU_NO_ITEM);
  EXPECT_EQ(counter, 2u);
  counter = 0;
  EXPECT_EQ(GmStartMenuFindItemByKeyAction(999, &counter), GM_START_MENU_NO_ITEM);
  // The deck's title on chapter-5 maps.
  EXPECT_EQ(std::u16string(GmStartMenuGetItemText(2)), std::u16string(TextEncode(35893)));
  SetMapWord(0, 5);
  EXPECT_EQ(std::u16string(GmStartMenuGetItemText(2)), std::u16string(TextEncode(78943)));
  EXPECT_EQ(std::u16string(GmStartMenuGetItemText(16)), std::u16string(TextEncode(1151)));
  // The key: the first key bound to the action, 117 when none is.
  uint32_t action = 0, key = 0;
  uint32_t keys[FRAME_KEY_REMAP_COUNT];
  for (uint32_t i = 0; i < FRAME_KEY_REMAP_COUNT; ++i) keys[i] = i;
  keys[40] = keys[50] = 139;
  FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, keys);
  GmStartMenuGetItemKey(7, &action, &key);
  EXPECT_EQ(action, 139u);
  EXPECT_EQ(key, 40u);
  GmStartMenuGetItemKey(8, nullptr, &key);
  EXPECT_EQ(key, 117u);
}

TEST(GmStartMenuAnchor, EdgesWinTiesTheCentreOnlyWhenStrictlyNearer) {
  struct Case {
    Vec2 point, size, parent;
    uint32_t flags;
  };
  const Case cases[] = {
      {{0, 0}, {24, 24}, {1000, 800}, FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM},
      {{970, 770}, {24, 24}, {1000, 800}, FRAME_PLACE_RIGHT | FRAME_PLACE_TOP},
      // Left and right equally near: left; bottom and top: bottom.
      {{0, 0}, {100, 80}, {100, 80}, FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM},
      // The centre as near as the edge: the edge.
      {{20, 20}, {20, 20}, {100, 100}, FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM},
      // The centre strictly nearer: no anchor on that axis.
      {{35, 20}, {20, 20}, {100, 100}, FRAME_PLACE_BOTTOM},
      {{20, 35}, {20, 20}, {100, 100}, FRAME_PLACE_LEFT},
      {{41, 41}, {20, 20}, {100, 100}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GmStartMenuAnchorFlags(c.point, c.size, c.parent), c.flags)
        << c.point.x << "," << c.point.y;
}

TEST_F(GmStartMenuTest, PlacedIconSavesItsPlacementAndRemovalResetsIt) {
  const unsigned pref = GmStartMenuGetIconPref(4);
  EXPECT_EQ(pref, 39u);
  EXPECT_FALSE(GmStartMenuIsIconPlaced(4));
  GmStartMenuPlaceIcon(4, m_game, 118, {10, 700});
  Step();
  const FrameId icon = FrameGetChild(m_game, 118);
  ASSERT_TRUE(icon);
  EXPECT_EQ(Rect(icon), (FrameRect{10, 700, 34, 724}));
  FramePlacement position{};
  FrameGetPosition(icon, &position);
  EXPECT_EQ(position.flags, uint32_t(FRAME_PLACE_LEFT | FRAME_PLACE_TOP));
  PrefWindowPlacement saved{};
  PrefGetWindow(pref, &saved);
  // Open, left (0x4) and top (0x8); the numbers in the order 1, 4, 3, 2.
  EXPECT_EQ(saved.flags, 0x1u | 0x4u | 0x8u);
  EXPECT_EQ(saved.pos[0], position.x1);
  EXPECT_EQ(saved.pos[3], position.y1);
  EXPECT_EQ(saved.pos[2], position.x2);
  EXPECT_EQ(saved.pos[1], position.y2);
  EXPECT_TRUE(GmStartMenuIsIconPlaced(4));
  // Made again from the preference, it stands where it was.
  GmStartMenuCreateIcon(4, m_game, 118);
  Step();
  EXPECT_NE(FrameGetChild(m_game, 118), icon);
  EXPECT_EQ(Rect(FrameGetChild(m_game, 118)), (FrameRect{10, 700, 34, 724}));
  GmStartMenuRemoveIcon(4, m_game, 118);
  EXPECT_FALSE(FrameGetChild(m_game, 118));
  PrefGetWindow(pref, &saved);
  EXPECT_EQ(saved.flags, 0x3u);
  for (float number : saved.pos) EXPECT_EQ(number, 0.0f);
  EXPECT_FALSE(GmStartMenuIsIconPlaced(4));
}

// --- the icon

TEST_F(GmStartMenuTest, IconDragStartsAtEightUnitsAndOnlyAnAcceptedDropMovesIt) {
  const FrameId icon = FrameCreate(m_game, 0, 118, GmStartMenuIconProc, 4, nullptr);
  FrameSetRect(icon, {100, 100}, {24, 24});
  const FrameId other = FrameCreate(m_game, 0, 119, GmStartMenuIconProc, 5, nullptr);
  FrameSetRect(other, {400, 400}, {24, 24});
  Step();
  Feed({MoveRec(110, 110), DownRec(0, 110, 110, 1), MoveRec(117, 110, 1)});
  EXPECT_FALSE(FrameGetChild(0, FRAME_CODE_DRAG));
  Feed({MoveRec(118, 110, 1)});
  EXPECT_TRUE(FrameGetChild(0, FRAME_CODE_DRAG));
  // Released where nothing accepts it: no notification 11.
  TakeNotifications(0);
  Feed({MoveRec(600, 200, 1), UpRec(0, 600, 200, 0)});
  EXPECT_FALSE(FrameGetChild(0, FRAME_CODE_DRAG));
  for (const std::string& note : TakeNotifications(9)) EXPECT_NE(note.substr(0, 3), "11 ") << note;
  // Dropped on an icon: notification 11 with the item.
  Feed({MoveRec(110, 110), DownRec(0, 110, 110, 1), MoveRec(120, 110, 1), MoveRec(410, 410, 1),
        UpRec(0, 410, 410, 0)});
  bool moved = false;
  for (const std::string& note : TakeNotifications(11)) moved |= note.rfind("11 118 4", 0) == 0;
  EXPECT_TRUE(moved);
}

TEST_F(GmStartMenuTest, IconImageListLivesWithTheIconsAndPicturesFollowTheGroups) {
  ASSERT_EQ(GmStartMenuIconCount(), 0u);
  EXPECT_FALSE(GmStartMenuIconImageList());
  const FrameId a = FrameCreate(m_game, 0, 1, GmStartMenuIconProc, 0, nullptr);
  const FrameId b = FrameCreate(m_game, 0, 2, GmStartMenuIconProc, 16, nullptr);
  EXPECT_TRUE(GmStartMenuIconImageList());
  FrameDestroy(a);
  EXPECT_TRUE(GmStartMenuIconImageList());
  FrameDestroy(b);
  EXPECT_EQ(GmStartMenuIconCount(), 0u);
  EXPECT_FALSE(GmStartMenuIconImageList());
  const FrameId c = FrameCreate(m_game, 0, 3, GmStartMenuIconProc, 3, nullptr);
  EXPECT_TRUE(GmStartMenuIconImageList());
  FrameDestroy(c);
  EXPECT_FALSE(GmStartMenuIconImageList());
  // Items 13 and 14 share a picture; the state picks the image in the group.
  for (bool pushed : {false, true})
    for (bool hot : {false, true})
      EXPECT_EQ(GmStartMenuIconImage(13, pushed, hot), GmStartMenuIconImage(14, pushed, hot));
  EXPECT_EQ(GmStartMenuIconImage(0, false, false), 8u);
  EXPECT_EQ(GmStartMenuIconImage(0, false, true), 9u);
  EXPECT_EQ(GmStartMenuIconImage(0, true, false), 10u);
  EXPECT_EQ(GmStartMenuIconImage(0, true, true), 11u);
  EXPECT_EQ(GmStartMenuIconImage(6, false, false), 68u);
}

TEST(GmStartMenuIconTip, PlacementByQuadrant) {
  struct Case {
    Vec2 position;
    uint32_t owner, tip;
  };
  const Case cases[] = {
      {{10, 10}, 10, 3}, {{900, 10}, 12, 5}, {{10, 700}, 3, 10}, {{900, 700}, 5, 12}};
  for (const Case& c : cases) {
    uint32_t owner = 0, tip = 0;
    GmStartMenuIconTipPlacement(c.position, {1000, 800}, &owner, &tip);
    EXPECT_EQ(owner, c.owner) << c.position.x << "," << c.position.y;
    EXPECT_EQ(tip, c.tip) << c.position.x << "," << c.position.y;
  }
}

// --- the bar, the popup and the entries

TEST_F(GmStartMenuTest, PopupLimitsToVisibleItemsAndHitTestsInOrder) {
  const FrameId popup = OpenBar(900, 10);
  ASSERT_TRUE(popup);
  // On a game map: every item but 11 and 14, and three separators.
  EXPECT_FALSE(FrameGetChild(popup, 11));
  EXPECT_FALSE(FrameGetChild(popup, 14));
  for (int32_t code : {-16, -15, -14}) EXPECT_TRUE(FrameGetChild(popup, code)) << code;
  // Stacked upward in the order, item 3 lowest.
  const FrameRect lowest = Rect(FrameGetChild(popup, 3));
  EXPECT_EQ(lowest.y0, 0.0f);
  EXPECT_EQ(Rect(FrameGetChild(popup, 12)).y0, lowest.y1);
  EXPECT_GT(Rect(FrameGetChild(popup, 1)).y0, Rect(FrameGetChild(popup, 7)).y0);
  EXPECT_EQ(GmStartMenuHitTest(popup, {5, 1}), 3u);
  EXPECT_EQ(GmStartMenuHitTest(popup, {5, lowest.y1}), 12u);  // the bottom edge belongs inside
  EXPECT_EQ(GmStartMenuHitTest(popup, {5, lowest.y1 - 0.01f}), 3u);
  // Between entries, on a separator: none.
  const FrameRect separator = Rect(FrameGetChild(popup, -16));
  ASSERT_GT(separator.y1, separator.y0);
  EXPECT_EQ(GmStartMenuHitTest(popup, {5, (separator.y0 + separator.y1) * 0.5f}), GM_START_MENU_NO_ITEM);
  EXPECT_EQ(GmStartMenuHitTest(popup, {-1, 1}), GM_START_MENU_NO_ITEM);
  // The message toggles it away.
  FrameSendMessage(m_bar, GM_START_MENU_BAR_MSG_TOGGLE, nullptr, nullptr);
  EXPECT_FALSE(FrameGetChild(m_bar, 0));
}

TEST_F(GmStartMenuTest, PopupPlacementByQuadrantWithSwappedInsets) {
  struct Case {
    Vec2 bar;
    bool below, rightAligned;
    FrameMsgInsets insets;
  };
  const Case cases[] = {
      {{10, 10}, false, false, {4, 24, 10, 10}},
      {{900, 10}, false, true, {10, 24, 4, 10}},
      {{10, 770}, true, false, {4, 10, 10, 24}},
      {{900, 770}, true, true, {10, 10, 4, 24}},
  };
  for (const Case& c : cases) {
    const FrameId popup = OpenBar(c.bar.x, c.bar.y);
    ASSERT_TRUE(popup);
    const FrameRect r = Rect(popup);
    const float height = r.y1 - r.y0, width = r.x1 - r.x0;
    EXPECT_GE(width, 180.0f);
    EXPECT_EQ(r.y0, c.below ? 15.0f - height : 21.0f - 15.0f) << c.bar.x << "," << c.bar.y;
    EXPECT_EQ(r.x0, c.rightAligned ? 84.0f - width : 0.0f) << c.bar.x << "," << c.bar.y;
    const FrameMsgInsets insets = FrameGetInsets(popup);
    EXPECT_EQ(insets.left, c.insets.left);
    EXPECT_EQ(insets.bottom, c.insets.bottom);
    EXPECT_EQ(insets.right, c.insets.right);
    EXPECT_EQ(insets.top, c.insets.top);
    FrameDestroy(m_bar);
  }
}

TEST_F(GmStartMenuTest, EntriesGreyWhenDisabledAndNarrowerWithoutAKey) {
  uint32_t keys[FRAME_KEY_REMAP_COUNT];
  for (uint32_t i = 0; i < FRAME_KEY_REMAP_COUNT; ++i) keys[i] = i;
  keys[30] = 139;  // the inventory (item 7)
  FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, keys);
  Observe(true);  // the inventory is disabled while observing
  const FrameId popup = OpenBar(10, 10);
  const FrameId inventory = FrameGetChild(popup, 7), map = FrameGetChild(popup, 8);
  ASSERT_TRUE(inventory && map);
  EXPECT_EQ(CtlTextGetColor(FrameGetChild(inventory, 2)), 0xFFA0A0A0u);
  EXPECT_EQ(CtlTextGetColor(FrameGetChild(map, 2)), 0xFFFFEAB8u);
  EXPECT_TRUE(FrameGetChild(inventory, 3));
  EXPECT_FALSE(FrameGetChild(map, 3));
  const Vec2 unlimited{FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED};
  const auto titleWidth = [&](FrameId entry) { return FrameCalcSize(FrameGetChild(entry, 2), unlimited).x; };
  EXPECT_EQ(FrameCalcSize(map, unlimited).x, 24 + titleWidth(map) + 4);
  EXPECT_EQ(FrameCalcSize(inventory, unlimited).x, 24 + titleWidth(inventory) + 4 + 30);
  EXPECT_EQ(FrameCalcSize(map, unlimited).y, 24.0f);
  // Choosing the disabled entry keeps the popup open and tells nothing.
  TakeNotifications(0);
  const Vec2 at = EntryPoint(7);
  Feed({MoveRec(at.x, at.y), DownRec(0, at.x, at.y, 1), UpRec(0, at.x, at.y, 0)});
  EXPECT_TRUE(FrameGetChild(m_bar, 0));
  EXPECT_TRUE(TakeNotifications(9).empty());
  // An enabled one is told to the game view and closes the popup.
  const Vec2 mapAt = EntryPoint(8);
  Feed({MoveRec(mapAt.x, mapAt.y), DownRec(0, mapAt.x, mapAt.y, 1), UpRec(0, mapAt.x, mapAt.y, 0)});
  EXPECT_FALSE(FrameGetChild(m_bar, 0));
  EXPECT_EQ(TakeNotifications(9), (std::vector<std::string>{"10 110 8"}));
}

// The entries' command message 15: the second word of its record is the
// command, 1 choosing the entry and 2 closing the menu, both answered as
// handled (reply 1); other commands fall through to the default procedure.
// The frame system raises message 15 from no key, click or button of its own
// and refuses it to FrameSendMessage (ids below 70 are its own), so it comes
// through the frame's message part, the dispatch that every message of the
// frame system takes (the class chain with each class's word).
TEST_F(GmStartMenuTest, CommandMessageChoosesOrClosesAndAnswersHandled) {
  constexpr uint32_t kCommandMsg = 15;
  struct Case {
    uint32_t command;
    uint32_t item;
    bool observing;  // the inventory (item 7) is disabled
    std::vector<std::string> notes;
    bool popupLeft;
    uint32_t reply;
  };
  const Case cases[] = {
      {1, 8, false, {"10 110 8"}, false, 1},
      {2, 8, false, {}, false, 1},
      {1, 7, true, {}, true, 1},  // a disabled entry: answered, nothing chosen
      {2, 7, true, {}, false, 1},
      {0, 8, false, {}, true, 0},
      {3, 8, false, {}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << c.command << " item " << c.item);
    Observe(c.observing);
    const FrameId popup = OpenBar(10, 10);
    const FrameId entry = FrameGetChild(popup, int32_t(c.item));
    ASSERT_TRUE(entry);
    TakeNotifications(0);
    uint32_t words[4] = {0, c.command, 0, 0};
    uint32_t reply = 0;
    FrameLookup(entry)->msg.Send(kCommandMsg, words, &reply);
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(TakeNotifications(9), c.notes);
    EXPECT_EQ(FrameGetChild(m_bar, 0) != 0, c.popupLeft);
    FrameDestroy(m_bar);
    Observe(false);
  }
}

TEST_F(GmStartMenuTest, PressDragAndReleaseOnTheBarPicksAnEntryPastFourUnits) {
  m_bar = FrameCreate(m_game, 0, 110, GmStartMenuBarProc, 0, nullptr);
  FrameSetRect(m_bar, {10, 10}, {84, 21});
  Step();
  Feed({MoveRec(50, 20), DownRec(0, 50, 20, 1)});
  const FrameId popup = FrameGetChild(m_bar, 0);
  ASSERT_TRUE(popup);
  Step();
  const FrameId entry = FrameGetChild(popup, 3);
  const Vec2 at = EntryPoint(3);
  // Three units: not dragging yet, nothing highlighted.
  Feed({MoveRec(50, 23, 1)});
  EXPECT_EQ(SelectionFrameGetBits(FrameGetChild(entry, 1)), 0u);
  Feed({MoveRec(50, 24, 1), MoveRec(at.x, at.y, 1)});
  EXPECT_EQ(SelectionFrameGetBits(FrameGetChild(entry, 1)), uint32_t(SELECTION_FRAME_BIT_HOVER));
  TakeNotifications(0);
  Feed({UpRec(0, at.x, at.y, 0)});
  EXPECT_EQ(TakeNotifications(9), (std::vector<std::string>{"10 110 3"}));
  EXPECT_FALSE(FrameGetChild(m_bar, 0));
  // A second press closes what a first opened.
  Feed({MoveRec(50, 20), DownRec(0, 50, 20, 1), UpRec(0, 50, 20, 0)});
  EXPECT_TRUE(FrameGetChild(m_bar, 0));
  Feed({DownRec(0, 50, 20, 1), UpRec(0, 50, 20, 0)});
  EXPECT_FALSE(FrameGetChild(m_bar, 0));
}

TEST_F(GmStartMenuTest, DraggingAnEntryOutTellsTheItemAndTheDropPoint) {
  FrameAddClass(m_game, DropPointProc, CLASS_FLAG_DISPATCHABLE);
  g_dropPoint = {-1, -1};
  const FrameId target = FrameCreate(m_game, 0, 5, EntryTargetProc, 0, nullptr);
  FrameSetRect(target, {400, 300}, {300, 300});
  FrameSetLayer(target, -1);
  FrameSetMouseFlags(target, FRAME_MOUSE_FLAG_DROP, 0);
  OpenBar(10, 10);
  Step();
  const Vec2 at = EntryPoint(9);
  TakeNotifications(0);
  Feed({MoveRec(at.x, at.y), DownRec(0, at.x, at.y, 1), MoveRec(at.x + 3, at.y, 1)});
  EXPECT_FALSE(FrameGetChild(0, FRAME_CODE_DRAG));
  Feed({MoveRec(at.x + 4, at.y, 1)});
  EXPECT_TRUE(FrameGetChild(0, FRAME_CODE_DRAG));
  Feed({MoveRec(500, 400, 1), UpRec(0, 500, 400, 0)});
  EXPECT_FALSE(FrameGetChild(0, FRAME_CODE_DRAG));
  EXPECT_EQ(TakeNotifications(9), (std::vector<std::string>{"9 110 9"}));
  // The drop point less (12, 12), in the game frame's coordinates.
  EXPECT_EQ(g_dropPoint.x, 488.0f);
  EXPECT_EQ(g_dropPoint.y, 388.0f);
  EXPECT_FALSE(FrameGetChild(m_bar, 0));
}

TEST_F(GmStartMenuTest, AnIconDroppedOnTheBarReturnsToIt) {
  m_bar = FrameCreate(m_game, 0, 110, GmStartMenuBarProc, 0, nullptr);
  FrameSetRect(m_bar, {500, 10}, {84, 21});
  const FrameId icon = FrameCreate(m_game, 0, 118, GmStartMenuIconProc, 4, nullptr);
  FrameSetRect(icon, {100, 100}, {24, 24});
  Step();
  TakeNotifications(0);
  Feed({MoveRec(110, 110), DownRec(0, 110, 110, 1), MoveRec(120, 110, 1), MoveRec(540, 20, 1),
        UpRec(0, 540, 20, 0)});
  bool returned = false;
  for (const std::string& note : TakeNotifications(9)) returned |= note.rfind("9 118 4", 0) == 0;
  EXPECT_TRUE(returned);
}

}  // namespace
