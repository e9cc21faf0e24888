// The floating window table and its opener on the product controls' fixture:
// the table's rows, opening, re-making and closing, the hide reasons, the
// placement restore and save, reopening at creation and the windows'
// notifications to the game view.
#include "krz/ui/game/gmviewdialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/frame/frapi.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frkeyremap.h"
#include "engine/text/text.h"
#include "krz/const/constfmt.h"
#include "engine/frame/frrect.h"
#include "krz/const/constdata.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/param/param.h"
#include "krz/pref/prapi.h"
#include "krz/trade/tradecli.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmview.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmwindowprocs.h"
#include "krz/ui/game/gmwindows_least.h"

// The coded titles (kept by the wrapper in gmview_test.cpp) and hot-key texts
// (kept here: FrameSetHotkeyText is wrapped at link time, see CMakeLists.txt).
void GmViewTestKeepTitles(bool keep);
const std::u16string* GmViewTestTitle(FrameId frame);
namespace {
std::map<FrameId, std::u16string> g_hotkeys;
}  // namespace
extern "C" {
void __real__Z18FrameSetHotkeyTextjPKDs(FrameId, const wchar*);
void __wrap__Z18FrameSetHotkeyTextjPKDs(FrameId frame, const wchar* encodedHotkey) {
  if (encodedHotkey) g_hotkeys[frame] = encodedHotkey;
  __real__Z18FrameSetHotkeyTextjPKDs(frame, encodedHotkey);
}
}  // extern "C"

namespace {

// A child stand-in that keeps the messages it gets.
std::vector<std::pair<int32_t, uint32_t>> g_received;
uintptr_t RecorderProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId >= 70 && hdr->msgId <= 73)
    g_received.push_back({FrameGetChildCode(hdr->frameId), hdr->msgId});
  return FrameDefProc(hdr, param, reply);
}

class GmViewDialogsTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    // The preferences are initialized once per process: the window
    // placements go back to their defaults, so a move saves a placement that
    // differs from the stored one whatever ran before in this process.
    PrefResetAccount();
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    GmContextCreate();
    m_game = Parent("Game", 0, 0, 1024, 768);
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = 1;
    mission->mapId = mission->ownMapId = 10;
    ParamSetFlag(PARAM_FLAG_PERF, 0);
    for (uint32_t row = 0; row < GMVIEW_DLG_ROWS; ++row)
      if (s_floatingDialogs[row].windowPref < GMVIEW_DLG_NO_PREF)
        PrefSetWindowVisible(s_floatingDialogs[row].windowPref, false);
    g_received.clear();
    g_gmWindowsLeastCalls = &m_calls;
  }
  void TearDown() override {
    g_gmWindowsLeastCalls = nullptr;
    if (m_view && FrameIsValid(m_view)) FrameDestroy(m_view);
    MissionCliGetContext()->playerFlags = 0;
    GmCamReset();
    GmContextDestroy();
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlFixture::TearDown();
  }
  FrameId Create() {
    m_view = FrameCreate(m_game, 0x80, 6, GmViewFrameProc, 0, nullptr);
    FrameSetLayer(m_view, -1);
    m_calls.clear();
    return m_view;
  }
  FrameId Window(uint32_t row) const { return FrameGetChild(m_view, int32_t(18 + row)); }
  size_t Made(const char* proc) const { return size_t(std::count(m_calls.begin(), m_calls.end(), proc)); }

  std::vector<uint8_t> m_maps;
  std::vector<std::string> m_calls;
  FrameId m_game = 0;
  FrameId m_view = 0;
};

TEST(GmViewDialogsTable, RowsAndTheirOddities) {
  EXPECT_EQ(std::u16string(s_floatingDialogs[25].name), u"NPCInteract");
  EXPECT_EQ(std::u16string(s_floatingDialogs[55].name), u"NPCInteract");
  EXPECT_EQ(s_floatingDialogs[48].windowPref, 85u);
  EXPECT_EQ(s_floatingDialogs[49].windowPref, 85u);
  EXPECT_EQ(s_floatingDialogs[20].styles, 0u);
  EXPECT_EQ(s_floatingDialogs[20].flags, 0x20u);
  EXPECT_EQ(std::u16string(s_floatingDialogs[DLG_TRADE].name), u"DlgTrade");
  EXPECT_EQ(std::u16string(s_floatingDialogs[DLG_TEMPLATES_MANAGE].name), u"TempltManage");
  EXPECT_EQ(std::u16string(s_floatingDialogs[DLG_AGENT_COMMANDERS].name), u"Announcement");
  unsigned reopen = 0;
  for (uint32_t row = 0; row < GMVIEW_DLG_ROWS; ++row) {
    const GmFloatingDialogDef& def = s_floatingDialogs[row];
    EXPECT_TRUE(def.proc && def.name) << row;
    EXPECT_LE(def.startMenuItem, GMVIEW_DLG_NO_ITEM) << row;
    EXPECT_LE(def.windowPref, GMVIEW_DLG_NO_PREF) << row;
    reopen += (def.flags & GMVIEW_DLG_FLAG_REOPEN) != 0;
  }
  EXPECT_EQ(reopen, 1u);
  EXPECT_TRUE(s_floatingDialogs[28].flags & GMVIEW_DLG_FLAG_REOPEN);
  for (uint32_t kind = 0; kind < 7; ++kind) EXPECT_EQ(GmViewTemplateDialogRow(kind), 46 + kind);
}

TEST_F(GmViewDialogsTest, OpenTwiceActivatesAndAParameterMakesAFreshFrame) {
  Create();
  for (uint32_t row : {15u, 17u, 54u, 56u}) {
    SCOPED_TRACE(row);
    m_calls.clear();
    const FrameId first = GmViewShowFloatingDialog(m_view, row, true, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(Window(row), first);
    EXPECT_TRUE(FrameHasClass(first, UiCtlDlgProc));
    EXPECT_EQ(GmViewShowFloatingDialog(m_view, row, true, 0), first);
    EXPECT_EQ(m_calls.size(), 1u);
    const FrameId fresh = GmViewShowFloatingDialog(m_view, row, true, 42);
    EXPECT_TRUE(fresh);
    EXPECT_FALSE(FrameIsValid(first));
    EXPECT_EQ(Window(row), fresh);
    EXPECT_EQ(m_calls.size(), 2u);
    EXPECT_EQ(GmViewShowFloatingDialog(m_view, row, false, 0), 0u);
    EXPECT_FALSE(Window(row));
  }
}

TEST_F(GmViewDialogsTest, RememberedRowsKeepTheirOpenStateInThePreference) {
  Create();
  // Row 13 remembers (preference 58); row 11 does not (preference 57).
  PrefSetWindowVisible(58, true);
  GmViewShowFloatingDialog(m_view, 13, false, 0);  // not open: the bit clears all the same
  EXPECT_FALSE(PrefGetWindowVisible(58));
  GmViewShowFloatingDialog(m_view, 13, true, 0);
  EXPECT_TRUE(PrefGetWindowVisible(58));
  GmViewShowFloatingDialog(m_view, 11, true, 0);
  EXPECT_FALSE(PrefGetWindowVisible(57));
  GmViewToggleFloatingDialog(m_view, 13, 0);
  EXPECT_FALSE(Window(13));
  EXPECT_FALSE(PrefGetWindowVisible(58));
  GmViewToggleFloatingDialog(m_view, 13, 0);
  EXPECT_TRUE(Window(13));
}

TEST_F(GmViewDialogsTest, WindowMadeWhileHiddenStartsHidden) {
  Create();
  GmViewShowHudRange(m_view, GMVIEW_SHOW_CINEMATIC, false);
  const FrameId hidden = GmViewShowFloatingDialog(m_view, 17, true, 0);
  EXPECT_FALSE(FrameIsVisible(hidden));
  GmViewShowHudRange(m_view, GMVIEW_SHOW_CINEMATIC, true);
  EXPECT_TRUE(FrameIsVisible(hidden));
  EXPECT_TRUE(FrameIsVisible(GmViewShowFloatingDialog(m_view, 13, true, 0)));
}

TEST_F(GmViewDialogsTest, TitlesAndHotkeysFromTheRowAndAfterARemap) {
  uint32_t saved[FRAME_KEY_REMAP_COUNT];
  FrameGetKeyRemapTable(FRAME_KEY_REMAP_COUNT, saved);
  uint32_t table[FRAME_KEY_REMAP_COUNT] = {};
  table[40] = 185;  // "Friends"' key action on key 40
  FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, table);
  GmViewTestKeepTitles(true);
  g_hotkeys.clear();
  Create();
  const FrameId friends = GmViewShowFloatingDialog(m_view, 13, true, 0);  // title 1343, key 185
  const FrameId guild = GmViewShowFloatingDialog(m_view, 14, true, 0);    // title 1344, key 186 unbound
  const FrameId vote = GmViewShowFloatingDialog(m_view, 56, true, 0);     // neither
  ASSERT_TRUE(GmViewTestTitle(friends));
  EXPECT_EQ(*GmViewTestTitle(friends), std::u16string(TextEncode(1343)));
  ASSERT_TRUE(GmViewTestTitle(guild));
  EXPECT_EQ(*GmViewTestTitle(guild), std::u16string(TextEncode(1344)));
  EXPECT_FALSE(GmViewTestTitle(vote));
  EXPECT_EQ(g_hotkeys[friends], std::u16string(ConstKeyGetName(40)));
  EXPECT_FALSE(g_hotkeys.count(guild));
  EXPECT_FALSE(g_hotkeys.count(vote));
  // Message 63: the remap moved the friends' key and bound the guild's.
  table[40] = 0;
  table[41] = 185;
  table[42] = 186;
  FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, table);  // broadcasts message 63
  EXPECT_EQ(g_hotkeys[friends], std::u16string(ConstKeyGetName(41)));
  EXPECT_EQ(g_hotkeys[guild], std::u16string(ConstKeyGetName(42)));
  EXPECT_FALSE(g_hotkeys.count(vote));
  GmViewTestKeepTitles(false);
  FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, saved);
}

TEST_F(GmViewDialogsTest, PlacementKeepsWidthAndHeightOnlyByTheDialogFlags) {
  Create();
  struct Case {
    uint32_t row;
    bool keepWidth, keepHeight;
  };
  // 13 (0x59) keeps both, 17 (0x41) neither.
  for (const Case c : {Case{13, true, true}, Case{17, false, false}}) {
    SCOPED_TRACE(c.row);
    const uint32_t pref = s_floatingDialogs[c.row].windowPref;
    PrefWindowPlacement placement = {};
    PrefGetWindow(pref, &placement);
    PrefWindowLayout layout{FRAME_PLACE_LEFT | FRAME_PLACE_TOP, {100, 200, 300, 150}};
    PrefWindowSetFromLayout(pref, layout, &placement);
    PrefSetWindow(pref, placement);
    const FrameId window = GmViewShowFloatingDialog(m_view, c.row, true, 0);
    FramePlacement got = {};
    FrameGetPosition(window, &got);
    // Left and top anchored: x1 the left edge, x2 - x1 the width, y1 - y2 the height.
    EXPECT_EQ(got.x1, 100);
    EXPECT_EQ(got.x2 - got.x1 != 0, c.keepWidth);
    EXPECT_EQ(got.y1 - got.y2 != 0, c.keepHeight);
  }
}

TEST_F(GmViewDialogsTest, MovedWindowsSaveUnderTheirPreference) {
  Create();
  struct Case {
    int32_t code;
    FrameProc proc;
    uint32_t pref;  // 0: saved nowhere
  };
  const Case cases[] = {{18 + 13, GmFriendsFrameProc, 58}, {18 + 54, Vendor, 92},
                        {89, RecorderProc, 72}, {18 + 55, Vendor, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const FrameId window = FrameCreate(m_view, 0x20, c.code, c.proc, 0, nullptr);
    FrameSetPlacement(window, FramePlacement{FRAME_PLACE_LEFT | FRAME_PLACE_TOP, 33, 44, 55, 66});
    std::vector<PrefWindowPlacement> before(103);
    for (uint32_t pref = 0; pref < 102; ++pref) PrefGetWindow(pref, &before[pref]);
    GmViewOnDialogMoved(m_view, window);
    for (uint32_t pref = 0; pref < 102; ++pref) {
      PrefWindowPlacement now = {};
      PrefGetWindow(pref, &now);
      const bool changed = std::memcmp(&now, &before[pref], sizeof now) != 0;
      EXPECT_EQ(changed, pref == c.pref && c.pref != 0) << pref;
    }
    FrameDestroy(window);
  }
  // A dialog of another parent is not the game view's.
  const FrameId other = FrameCreate(m_game, 0x20, 18 + 13, GmFriendsFrameProc, 0, nullptr);
  FrameSetPlacement(other, FramePlacement{FRAME_PLACE_LEFT | FRAME_PLACE_TOP, 1, 2, 3, 4});
  PrefWindowPlacement before = {}, after = {};
  PrefGetWindow(58, &before);
  GmViewOnDialogMoved(m_view, other);
  PrefGetWindow(58, &after);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST_F(GmViewDialogsTest, ReopeningAtCreation) {
  // Commander 0 (no item, bit 1 clear), "PartyMinions" (no item, bit 1),
  // "Friends" (item 4, available), "MapWindow" (item 9, not available on a
  // map of type 4), "Dye" (not remembered).
  for (uint32_t pref : {51u, 93u, 58u, 66u, 57u}) PrefSetWindowVisible(pref, true);
  constexpr unsigned kMapTypeByte = 4 * 3;
  m_maps[size_t{10} * CONST_MISSION_CLIENT_BYTES + kMapTypeByte] = 4;
  m_view = FrameCreate(m_game, 0x80, 6, GmViewFrameProc, 0, nullptr);
  EXPECT_FALSE(Window(0));
  EXPECT_TRUE(Window(28));
  EXPECT_TRUE(Window(13));
  EXPECT_FALSE(Window(23));
  EXPECT_FALSE(Window(11));
  EXPECT_TRUE(PrefGetWindowVisible(51));  // kept for a later open
}

TEST_F(GmViewDialogsTest, CloseNpcAndAllDialogs) {
  Create();
  for (uint32_t row : {13u, 25u, 55u}) GmViewShowFloatingDialog(m_view, row, true, 0);
  // The trade window takes the trade's record: a request prompt.
  const TradeNoticeOpened trade{1, 7};
  GmViewShowFloatingDialog(m_view, 53, true, reinterpret_cast<uintptr_t>(&trade));
  GmViewCloseNpcDialogs(m_view);
  EXPECT_FALSE(Window(25));
  EXPECT_FALSE(Window(55));
  EXPECT_TRUE(Window(13));
  GmViewCloseAllDialogs(m_view);
  EXPECT_FALSE(Window(13));
  EXPECT_TRUE(Window(53));  // the trade window stays
}

TEST_F(GmViewDialogsTest, NotificationsFromTheWindows) {
  Create();
  // A close request (code 1) closes any row through the opener.
  PrefSetWindowVisible(58, true);
  for (uint32_t row : {0u, 13u, 56u}) {
    FrameClose(GmViewShowFloatingDialog(m_view, row, true, 0));
    EXPECT_FALSE(Window(row)) << row;
  }
  EXPECT_FALSE(PrefGetWindowVisible(58));
  // Stand-ins of the children the notifications reach: the inventory (row 17),
  // the compass and the party window.
  GmViewDestroyChildren(m_view, GMVIEW_CODE_COMPASS);
  const FrameId inventory = FrameCreate(m_view, 0x20, 18 + 17, RecorderProc, 0, nullptr);
  FrameCreate(m_view, 0, GMVIEW_CODE_COMPASS, RecorderProc, 0, nullptr);
  FrameCreate(m_view, 0, GMVIEW_CODE_PARTY, RecorderProc, 0, nullptr);
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::pair<int32_t, uint32_t>> received;
  };
  const Step steps[] = {
      {"aggregate made: 2 to the inventory as 70", [&] { GmViewShowFloatingDialog(m_view, 19, true, 0); },
       {{35, 70}}},
      {"aggregate destroyed: 3 as 71", [&] { GmViewShowFloatingDialog(m_view, 19, false, 0); }, {{35, 71}}},
      {"map window 6 to the compass", [&] { FrameNotifyParent(GmViewShowFloatingDialog(m_view, 23, true, 0), 6, 0, 0); },
       {{13, 71}}},
      {"mission selection gone: 3 to the party as 73", [&] {
         GmViewShowFloatingDialog(m_view, 42, true, 0);
         GmViewShowFloatingDialog(m_view, 42, false, 0);
       }, {{89, 73}}},
      {"mission selection 6 to the party as 71", [&] { FrameNotifyParent(GmViewShowFloatingDialog(m_view, 42, true, 0), 6, 1, 2); },
       {{89, 71}}},
      {"other codes and rows do nothing", [&] {
         FrameNotifyParent(Window(42), 7, 0, 0);
         FrameNotifyParent(GmViewShowFloatingDialog(m_view, 13, true, 0), 6, 0, 0);
       }, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    g_received.clear();
    step.act();
    EXPECT_EQ(g_received, step.received);
  }
  // Inventory 8: whether the aggregate window exists; 7 closes it.
  GmViewShowFloatingDialog(m_view, 19, true, 0);
  uint32_t answer = 7;
  FrameNotifyParent(inventory, 8, reinterpret_cast<uintptr_t>(&answer), 0);
  EXPECT_EQ(answer, 1u);
  FrameNotifyParent(inventory, 7, 0, 0);
  EXPECT_FALSE(Window(19));
  EXPECT_FALSE(PrefGetWindowVisible(64));
  FrameNotifyParent(inventory, 8, reinterpret_cast<uintptr_t>(&answer), 0);
  EXPECT_EQ(answer, 0u);
  // 9 toggles the equipment sets; 10 the PvP items only for a PvP character.
  FrameNotifyParent(inventory, 9, 0, 0);
  EXPECT_TRUE(Window(21));
  FrameNotifyParent(inventory, 9, 0, 0);
  EXPECT_FALSE(Window(21));
  FrameNotifyParent(inventory, 10, 0, 0);
  EXPECT_FALSE(Window(38));
  // Trade 6 notes the time; 7 opens the inventory and hides the trade button;
  // the window's end (3) without a target keeps it hidden.
  FrameDestroy(inventory);
  const TradeNoticeOpened record{1, 7};
  const FrameId trade = GmViewShowFloatingDialog(m_view, 53, true, reinterpret_cast<uintptr_t>(&record));
  GmViewGetState().lastTradeMs = 0;
  FrameNotifyParent(trade, 6, 0, 0);
  EXPECT_NE(GmViewGetState().lastTradeMs, 0u);
  GmViewSetControlShown(m_view, GMVIEW_CODE_BTN_TRADE, true, GMVIEW_SHOW_DIRECT);
  FrameNotifyParent(trade, 7, 0, 0);
  EXPECT_TRUE(Window(17));
  EXPECT_TRUE(GmViewGetState().hide[GMVIEW_CODE_BTN_TRADE] & 1);
  GmViewSetControlShown(m_view, GMVIEW_CODE_BTN_TRADE, true, GMVIEW_SHOW_DIRECT);
  GmViewShowFloatingDialog(m_view, 53, false, 0);
  EXPECT_TRUE(GmViewGetState().hide[GMVIEW_CODE_BTN_TRADE] & 1);
}

TEST_F(GmViewDialogsTest, BadRowOrTemplateKindIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Create();
  EXPECT_EXIT(GmViewShowFloatingDialog(m_view, 57, true, 0), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(GmViewTemplateDialogRow(7), testing::ExitedWithCode(1), "");
}

}  // namespace
