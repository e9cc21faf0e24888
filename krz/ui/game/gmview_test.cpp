// The game view frame on the product controls' fixture: the children it makes
// per map and mode, the hide reasons, the HUD customization, the world map,
// the error text, the score summary's layout, the party markers and the
// destruction.
#include "krz/ui/game/gmhelpguide.h"
#include "krz/ui/game/gmview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frmouse.h"
#include "engine/gr/grdevice.h"
#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/comm/commcli.h"
#include "krz/const/constdata.h"
#include "krz/char/cli/charcliattrib.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclihero.h"
#include "krz/chat/ctchatedit.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/param/param.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/agenttext/atparty.h"
#include "krz/ui/game/agenttext/attexttest.h"
#include "engine/controls/ctltext.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmcamstate.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmwalk.h"

// The titles the game view gives its windows, as coded texts (their decoded
// form waits for the texts): FrameSetTitle is wrapped at link time (the option
// --wrap of this executable, listed in CMakeLists.txt); the wrapper keeps the
// last coded title per frame, then calls the real function.
namespace {
bool g_keepTitles = false;
std::map<FrameId, std::u16string> g_titles;
}  // namespace
extern "C" {
void __real__Z13FrameSetTitlejPKDs(FrameId, const wchar*);
void __wrap__Z13FrameSetTitlejPKDs(FrameId frame, const wchar* encodedTitle) {
  if (g_keepTitles && encodedTitle) g_titles[frame] = encodedTitle;
  __real__Z13FrameSetTitlejPKDs(frame, encodedTitle);
}
}  // extern "C"

// For the floating windows' tests of this executable: keep the coded titles
// and read the last one of a frame (null when it has none).
void GmViewTestKeepTitles(bool keep) {
  g_keepTitles = keep;
  g_titles.clear();
}
const std::u16string* GmViewTestTitle(FrameId frame) {
  const auto title = g_titles.find(frame);
  return title == g_titles.end() ? nullptr : &title->second;
}

namespace {

// The words of a map's client record.
uint32_t MapWord(uint32_t mapId, unsigned word) {
  uint32_t value;
  std::memcpy(&value, ConstMissionGetClientData(mapId) + 4 * word, sizeof value);
  return value;
}

// The first map whose client record fits (CONST_MISSION_MAPS when none).
uint32_t FindMap(const std::function<bool(uint32_t)>& fits) {
  for (uint32_t map = 1; map < CONST_MISSION_MAPS; ++map)
    if (fits(map)) return map;
  return CONST_MISSION_MAPS;
}

// An outpost-like map that takes party markers and has an ordinary record.
bool PlainMap(uint32_t map) {
  return MapWord(map, 1) != 1 && MapWord(map, 3) != 19 && MapWord(map, 3) != 13 &&
         !(MapWord(map, 4) & (0x10 | 0x80000 | 0x40000 | 0x20000)) && MapWord(map, 0) != 5 &&
         MapWord(map, 3) != 4 && MapWord(map, 10) == 0;
}

// Notices the game view broadcasts.
std::vector<std::pair<uint32_t, std::vector<uint32_t>>> g_notices;
std::vector<std::pair<uint32_t, std::u16string>> g_printed;
uintptr_t ListenerProc(const FrameMsgHeader* hdr, void* param, void*) {
  if (hdr->msgId == COMM_NOTICE_PRINT) {
    const auto* print = static_cast<const CommNoticePrint*>(param);
    g_printed.push_back({print->channel, print->coded});
  }
  if (hdr->msgId == 0x1000009B) {
    const auto* words = static_cast<const uint32_t*>(param);
    g_notices.push_back({hdr->msgId, {words[0], words[1]}});
  }
  return 0;
}

// The score summary stand-in: measures 200 x 50.
uintptr_t SummaryProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_MEASURE) {
    *static_cast<FrameMsgMeasure*>(param)->result = Vec2{200, 50};
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

// The maps' client records of the tests: map 10 plain, then one map per rule.
struct TestMap {
  uint32_t id;
  unsigned word;
  uint32_t value;
};
constexpr TestMap kTestMaps[] = {
    {11, 1, 1},        // world 1
    {12, 3, 19},       // type 19
    {13, 3, 13},       // type 13
    {14, 4, 0x10},     // flags 0x10
    {15, 4, 0x80000},  // flags 0x80000
    {16, 0, 5},        // chapter 5
    {17, 4, 0x40000},  // flags 0x40000
};

class GmViewTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    // Refusals are logged once per 10 s of the clock, and the clock starts
    // alike in every test: forget what the tests before this one logged.
    LogMsgOnceForgetForTest();
    // The preferences are initialized once per process: the HUD windows'
    // placements (their customization hide reason) go back to their defaults,
    // whatever a test before this one changed.
    PrefResetAccount();
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    for (const TestMap& map : kTestMaps)
      std::memcpy(&m_maps[map.id * CONST_MISSION_CLIENT_BYTES + 4 * map.word], &map.value, 4);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    GmContextCreate();
    m_game = Parent("Game", 0, 0, 1024, 768);
    // The forms, registered through a frame of their own: each places the
    // damage monitor (child 14) at its own x. A form name is registered once
    // per process (the first registration holds): the notices' tests register
    // the same forms.
    const FrameId holder = FrameCreate(0, FRAME_STYLE_HIDDEN, 76, ListenerProc, 0, u"Forms");
    int32_t x = 10;
    for (const wchar* form : {u"GmView", u"GmView-Popup", u"GmView-FullScreen", u"GmView-Windowed"}) {
      const FrameFormControl control{GMVIEW_CODE_DAMAGE_MONITOR, x, 10, 50, 20, FRAME_FORM_LEFT | FRAME_FORM_BOTTOM, 0, 0};
      FrameRegisterForm(holder, form, 1024, 768, 1, &control);
      x += 10;
    }
    FrameDestroy(holder);
    const FrameId listener = FrameCreate(0, FRAME_STYLE_HIDDEN, 77, ListenerProc, 0, u"Listener");
    FrameRegisterMessage(listener, 0x1000009B);
    FrameRegisterMessage(listener, COMM_NOTICE_PRINT);
    g_notices.clear();
    g_printed.clear();
    m_plainMap = FindMap(PlainMap);
    ASSERT_LT(m_plainMap, CONST_MISSION_MAPS);
    SetMap(0, m_plainMap);
    ParamSetFlag(PARAM_FLAG_PERF, 0);
  }
  void TearDown() override {
    if (m_view && FrameIsValid(m_view)) FrameDestroy(m_view);
    MissionCliContext* mission = MissionCliGetContext();
    mission->playerFlags = 0;
    mission->districtNumber = 0;
    GmCamReset();
    GmContextDestroy();
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlFixture::TearDown();
  }
  static void SetMap(uint32_t kind, uint32_t mapId) {
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = kind;
    mission->mapId = mapId;
    mission->ownMapId = mapId;
  }
  static void SetObserver(bool on) {
    MissionCliGetContext()->playerFlags = on ? uint32_t{MISSION_PLAYER_OBSERVER} : 0u;
  }
  FrameId Create(uintptr_t flags = 0) {
    m_view = FrameCreate(m_game, 0x80, 6, GmViewFrameProc, flags, nullptr);
    FrameSetLayer(m_view, -1);
    return m_view;
  }
  FrameId Child(int32_t code) const { return FrameGetChild(m_view, code); }
  uint8_t Hide(int32_t code) const { return GmViewGetState().hide[code]; }
  std::set<int32_t> Children() const {
    std::set<int32_t> codes;
    for (FrameId c = FrameGetRelative(m_view, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(m_view, FRAME_REL_NEXT_SIBLING, c))
      codes.insert(FrameGetChildCode(c));
    return codes;
  }

  std::vector<uint8_t> m_maps;
  FrameId m_game = 0;
  FrameId m_view = 0;
  uint32_t m_plainMap = 0;
};

// The view records the shown map among the help guide's recent maps with
// whether it is a game map: kind 2 (no map) counts as not a game map.
TEST_F(GmViewTest, ShownMapGoesToTheHelpGuide) {
  for (uint32_t kind : {0u, 1u, 2u}) {
    SCOPED_TRACE(kind);
    SetMap(kind, m_plainMap);
    Create();
    uint32_t mission = 0, missionMap = 9;
    ASSERT_TRUE(GmHelpGuideGetRecentMission(0, &mission, &missionMap));
    EXPECT_EQ(mission, m_plainMap);
    EXPECT_EQ(missionMap, kind == 1 ? 1u : 0u);
    FrameDestroy(m_view);
  }
}

// ---------------------------------------------------------------- children

TEST_F(GmViewTest, ChildrenPerCase) {
  const std::set<int32_t> common = {1, 12, 14, 15, 77, 85, 94, 96, 102, 110, 111};
  const std::set<int32_t> player = {11, 13, 75, 79, 84, 92, 93, 95, 101, 103, 104, 108, 109, 112};
  const uint32_t chapter5 = FindMap([](uint32_t map) { return MapWord(map, 0) == 5; });
  ASSERT_LT(chapter5, CONST_MISSION_MAPS);
  struct Case {
    const char* name;
    uint32_t kind;
    uint32_t map;
    bool observing;
    bool perf;
    int32_t district;
    std::set<int32_t> extra;    // beyond the common windows
    std::set<int32_t> missing;  // none of these
  };
  const Case cases[] = {
      {"outpost", 0, m_plainMap, false, false, 0, {113}, {7, 76, 86, 88}},
      {"outpost with a district", 0, m_plainMap, false, false, 2, {76, 113}, {7}},
      {"game map", 1, m_plainMap, false, false, 2, {113}, {76, 7}},
      {"chapter-5 game map", 1, chapter5, false, false, 0, {}, {113, 76}},
      {"chapter-5 outpost", 0, chapter5, false, false, 0, {113}, {}},
      {"observing", 1, m_plainMap, true, false, 0, {86, 88}, {11, 101, 104, 112, 113}},
      {"perf", 1, m_plainMap, false, true, 0, {7, 113}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMap(c.kind, c.map);
    SetObserver(c.observing);
    MissionCliGetContext()->districtNumber = c.district;
    ParamSetFlag(PARAM_FLAG_PERF, c.perf);
    Create();
    const std::set<int32_t> got = Children();
    for (int32_t code : common) EXPECT_TRUE(got.count(code)) << code;
    for (int32_t code : c.extra) EXPECT_TRUE(got.count(code)) << code;
    for (int32_t code : c.missing) EXPECT_FALSE(got.count(code)) << code;
    for (int32_t code : player) EXPECT_EQ(got.count(code) != 0, !c.observing) << code;
    FrameDestroy(m_view);
  }
}

TEST_F(GmViewTest, HudRowsCarryNamesTitlesAndLayers) {
  Create();
  EXPECT_EQ(FrameGetChild(m_view, 12), Child(GMVIEW_CODE_CHAT));
  // The trade button starts hidden for reason 0, the rest are shown.
  EXPECT_EQ(Hide(GMVIEW_CODE_BTN_TRADE) & 1, 1);
  EXPECT_FALSE(FrameIsVisible(Child(GMVIEW_CODE_BTN_TRADE)));
  EXPECT_TRUE(FrameIsVisible(Child(GMVIEW_CODE_CHAT)));
  EXPECT_EQ(FrameTestStyles(Child(GMVIEW_CODE_CLOCK), 0x800), 0x800u);
  EXPECT_EQ(FrameTestStyles(Child(GMVIEW_CODE_START_MENU_BAR), 0x20), 0x20u);
  // The blurb queue holds the bundle blurb entry, the mission status
  // container its window.
  EXPECT_TRUE(FrameGetRelative(Child(GMVIEW_CODE_BLURB), FRAME_REL_FIRST_CHILD, 0));
  EXPECT_TRUE(FrameGetRelative(Child(GMVIEW_CODE_MISSION_STATUS), FRAME_REL_FIRST_CHILD, 0));
  EXPECT_FALSE(FrameGetRelative(Child(GMVIEW_CODE_NOTIFY_TEXT), FRAME_REL_FIRST_CHILD, 0));
  // Styles of the skill bar by map kind.
  EXPECT_EQ(FrameTestStyles(Child(GMVIEW_CODE_SKILL_BAR), 0xE000), 0xE000u);
  FrameDestroy(m_view);
  SetMap(1, m_plainMap);
  Create();
  EXPECT_EQ(FrameTestStyles(Child(GMVIEW_CODE_SKILL_BAR), 0xE000), 0xC000u);
}

// Each HUD row's title (its text id, coded) and layer (0 where the row sets
// none).
TEST_F(GmViewTest, HudTitlesAndLayers) {
  struct Row {
    int32_t code;
    uint32_t title;  // 0: none
    int32_t layer;
  };
  const Row player[] = {
      {94, 733, 0},   {12, 845, 0},   {14, 51742, 1}, {77, 57883, 0}, {15, 78872, 9},
      {85, 59866, 4}, {96, 51771, 0}, {7, 0, 8},      {102, 746, 1},  {110, 749, 7},
      {111, 750, 0},  {92, 731, 0},   {93, 732, 0},   {11, 734, 2},   {13, 735, -1},
      {75, 737, -2},  {95, 741, 0},   {79, 739, 0},   {84, 742, 0},   {101, 745, 0},
      {104, 747, 1},  {103, 748, 0},  {108, 738, 1},  {109, 740, 1},  {112, 39368, 0},
      {113, 752, 0},  {1, 0, 5},
  };
  const Row observer[] = {{86, 743, 0}, {88, 744, -3}, {12, 845, 0}, {1, 0, 5}};
  ParamSetFlag(PARAM_FLAG_PERF, 1);
  for (const bool observing : {false, true}) {
    SCOPED_TRACE(observing ? "observing" : "playing");
    SetObserver(observing);
    g_titles.clear();
    g_keepTitles = true;
    Create();
    g_keepTitles = false;
    for (const Row& row : observing ? std::vector<Row>(std::begin(observer), std::end(observer))
                                    : std::vector<Row>(std::begin(player), std::end(player))) {
      SCOPED_TRACE(row.code);
      const FrameId child = Child(row.code);
      ASSERT_TRUE(child);
      const auto title = g_titles.find(child);
      if (row.title) {
        ASSERT_NE(title, g_titles.end());
        EXPECT_EQ(title->second, std::u16string(TextEncode(row.title)));
      } else {
        EXPECT_EQ(title, g_titles.end());
      }
      EXPECT_EQ(FrameLookup(child)->relation.m_layer, row.layer);
    }
    FrameDestroy(m_view);
  }
  SetObserver(false);
}

// ---------------------------------------------------------------- customization

TEST_F(GmViewTest, CustomizationPlacesAndHidesForReason3) {
  // The chat (preference 4) hidden by the player, the bundle (3) is forced visible.
  PrefSetWindowVisible(4, false);
  PrefSetWindowVisible(3, false);
  PrefSetWindowVisible(7, true);
  Create();
  EXPECT_EQ(Hide(GMVIEW_CODE_CHAT), 1 << GMVIEW_SHOW_CUSTOMIZE);
  EXPECT_FALSE(FrameIsVisible(Child(GMVIEW_CODE_CHAT)));
  EXPECT_EQ(Hide(GMVIEW_CODE_BUNDLE), 0);
  EXPECT_EQ(Hide(GMVIEW_CODE_COMPASS), 0);
  GmViewCustomizeInfo info{};
  GmViewGetCustomizeInfo(m_view, &info);
  EXPECT_EQ(info.view, m_view);
  EXPECT_EQ(info.codeCount, 26u);
  EXPECT_EQ(info.codes[0], 11);
  EXPECT_EQ(info.prefs[25], 34u);
  EXPECT_EQ(info.codeTerm, 135u);
  // The chat's placement is its preference's layout.
  {
    PrefWindowPlacement placement;
    PrefGetWindow(4, &placement);
    PrefWindowLayout layout;
    PrefWindowToLayout(placement, &layout);
    FramePlacement position{};
    FrameGetPosition(Child(GMVIEW_CODE_CHAT), &position);
    EXPECT_EQ(position.flags, layout.flags);
    EXPECT_EQ(position.x1, layout.pos[0]);
    EXPECT_EQ(position.y2, layout.pos[3]);
  }
  // A changed preference re-applied.
  PrefSetWindowVisible(4, true);
  GmViewApplyHudPlacement(m_view, 1);
  EXPECT_EQ(Hide(GMVIEW_CODE_CHAT), 0);
  EXPECT_TRUE(FrameIsVisible(Child(GMVIEW_CODE_CHAT)));
}

TEST_F(GmViewTest, ObserverListSkipsTheMissingWarmup) {
  SetObserver(true);
  PrefSetWindowVisible(25, true);
  Create();
  GmViewCustomizeInfo info{};
  GmViewGetCustomizeInfo(m_view, &info);
  ASSERT_EQ(info.codeCount, 9u);
  EXPECT_EQ(info.codes[6], GMVIEW_CODE_SKILL_WARMUP);
  EXPECT_FALSE(Child(GMVIEW_CODE_SKILL_WARMUP));
  EXPECT_EQ(Hide(GMVIEW_CODE_SKILL_WARMUP), 0);  // skipped: no byte set
  EXPECT_TRUE(Child(GMVIEW_CODE_OBSERVE_AUTO));
}

// ---------------------------------------------------------------- hide reasons

TEST_F(GmViewTest, HideReasonsAreIndependentBits) {
  Create();
  struct Op {
    uint32_t reason;
    bool visible;
  };
  struct Case {
    const char* name;
    std::vector<Op> ops;
    bool shown;
  };
  const Case cases[] = {
      {"customize hides", {{3, false}}, false},
      {"world map over customize", {{3, false}, {2, false}, {2, true}}, false},
      {"world map alone", {{2, false}, {2, true}}, true},
      {"cinematic and world map", {{1, false}, {2, false}, {1, true}}, false},
      {"both cleared", {{1, false}, {2, false}, {1, true}, {2, true}}, true},
      {"showing twice", {{0, true}, {0, true}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t reason = 0; reason < GMVIEW_SHOW_TYPES; ++reason)
      GmViewSetControlShown(m_view, GMVIEW_CODE_CHAT, true, reason);
    for (const Op& op : c.ops) {
      if (op.reason == 1 || op.reason == 2)
        GmViewShowHudRange(m_view, op.reason, op.visible);
      else
        GmViewSetControlShown(m_view, GMVIEW_CODE_CHAT, op.visible, op.reason);
    }
    EXPECT_EQ(FrameIsVisible(Child(GMVIEW_CODE_CHAT)), c.shown);
    EXPECT_EQ(Hide(GMVIEW_CODE_CHAT) == 0, c.shown);
  }
}

TEST_F(GmViewTest, HudRangesByReason) {
  Create();
  GmViewShowHudRange(m_view, GMVIEW_SHOW_CINEMATIC, false);
  EXPECT_EQ(Hide(10), 2);
  EXPECT_EQ(Hide(133), 2);
  EXPECT_EQ(Hide(9), 0);
  GmViewShowHudRange(m_view, GMVIEW_SHOW_CINEMATIC, true);
  GmViewShowHudRange(m_view, GMVIEW_SHOW_WORLD_MAP, false);
  EXPECT_EQ(Hide(10), 0);
  EXPECT_EQ(Hide(11), 4);
  EXPECT_EQ(Hide(131), 4);
  EXPECT_EQ(Hide(132), 0);
}

uintptr_t PartyStandIn(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

// Observing, the observed party windows follow the party window's byte
// whenever a HUD range is shown or hidden.
TEST_F(GmViewTest, ObservedPartyWindowsFollowThePartyWindow) {
  SetObserver(true);
  Create();
  const FrameId a = FrameCreate(m_view, 0, GMVIEW_CODE_OBSERVED_PARTY, PartyStandIn, 0, nullptr);
  const FrameId b = FrameCreate(m_view, 0, GMVIEW_CODE_OBSERVED_PARTY, PartyStandIn, 0, nullptr);
  GmViewSetControlShown(m_view, GMVIEW_CODE_PARTY, false, GMVIEW_SHOW_DIRECT);
  GmViewShowHudRange(m_view, GMVIEW_SHOW_WORLD_MAP, true);
  EXPECT_FALSE(FrameIsVisible(a));
  EXPECT_FALSE(FrameIsVisible(b));
  GmViewSetControlShown(m_view, GMVIEW_CODE_PARTY, true, GMVIEW_SHOW_DIRECT);
  GmViewShowHudRange(m_view, GMVIEW_SHOW_CINEMATIC, false);
  EXPECT_FALSE(FrameIsVisible(a));  // the party window's byte has reason 1 now
  GmViewShowHudRange(m_view, GMVIEW_SHOW_CINEMATIC, true);
  EXPECT_TRUE(FrameIsVisible(a));
  EXPECT_TRUE(FrameIsVisible(b));
}

TEST_F(GmViewTest, CinematicStartHidesTheHud) {
  Create(1);
  EXPECT_TRUE(GmViewGetState().flags & GMVIEW_STATE_CINEMATIC_PENDING);
  EXPECT_TRUE(GmViewGetState().flags & GMVIEW_STATE_CINEMATIC_LABEL);
  EXPECT_EQ(Hide(GMVIEW_CODE_CHAT), 1 << GMVIEW_SHOW_CINEMATIC);
  EXPECT_FALSE(FrameIsVisible(Child(GMVIEW_CODE_CHAT)));
  EXPECT_EQ(FrameTestStyles(Child(GMVIEW_CODE_CINEMATIC), 0x1080), 0x1080u);
  GmViewShowHudRange(m_view, GMVIEW_SHOW_CINEMATIC, true);
  EXPECT_TRUE(FrameIsVisible(Child(GMVIEW_CODE_CHAT)));
}

TEST_F(GmViewTest, BadShowTypeOrCodeIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Create();
  EXPECT_EXIT(GmViewShowHudRange(m_view, 3, false), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(GmViewSetControlShown(m_view, 134, false, 0), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(GmViewSetControlShown(m_view, 12, false, 4), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(GmViewApplyHudPlacement(m_view, 26), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(GmViewAgentControlCode(GMVIEW_RANGE_NAME, 0x1000000), testing::ExitedWithCode(1), "");
  EXPECT_EQ(GmViewAgentControlCode(GMVIEW_RANGE_NAME, 0xFFFFFF), 0x3FFFFFF);
}

// ---------------------------------------------------------------- world map

TEST_F(GmViewTest, WorldMapFadesInAndCoversTheScreen) {
  Create();
  GmViewToggleWorldMap(m_view);
  const FrameId map = Child(GMVIEW_CODE_WORLD_MAP);
  ASSERT_TRUE(map);
  EXPECT_EQ(FrameGetUserData(map), 0u);
  EXPECT_FALSE(GmViewIsWorldMapOpaque(m_view));
  Step(0.2f);
  EXPECT_FALSE(GmViewGetState().flags & GMVIEW_STATE_WORLD_MAP_OPAQUE);
  Step(0.11f);
  EXPECT_EQ(FrameGetUserData(map), 2u);
  EXPECT_TRUE(GmViewIsWorldMapOpaque(m_view));
  EXPECT_TRUE(GmViewGetState().flags & GMVIEW_STATE_WORLD_MAP_OPAQUE);
  EXPECT_EQ(Hide(GMVIEW_CODE_CHAT), 1 << GMVIEW_SHOW_WORLD_MAP);
  EXPECT_EQ(Hide(GMVIEW_CODE_WORLD_MAP), 0);  // beyond the range
  GmViewToggleWorldMap(m_view);
  EXPECT_EQ(FrameGetUserData(map), 1u);
  EXPECT_FALSE(GmViewGetState().flags & GMVIEW_STATE_WORLD_MAP_OPAQUE);
  EXPECT_EQ(Hide(GMVIEW_CODE_CHAT), 0);
  Step(0.31f);
  EXPECT_NEAR(FrameGetOpacity(map), 0.0f, 1e-6);
  // Shown again: the same frame.
  GmViewToggleWorldMap(m_view);
  EXPECT_EQ(Child(GMVIEW_CODE_WORLD_MAP), map);
  EXPECT_EQ(FrameGetUserData(map), 0u);
}

TEST_F(GmViewTest, ToggleDuringFadeInKillsTheTimer) {
  Create();
  GmViewShowWorldMap(m_view, true);
  Step(0.1f);
  GmViewToggleWorldMap(m_view);
  const FrameId map = Child(GMVIEW_CODE_WORLD_MAP);
  EXPECT_EQ(FrameGetUserData(map), 1u);
  Step(0.5f);
  EXPECT_EQ(FrameGetUserData(map), 1u);  // the timer never fired
  EXPECT_FALSE(GmViewGetState().flags & GMVIEW_STATE_WORLD_MAP_OPAQUE);
  EXPECT_EQ(Hide(GMVIEW_CODE_CHAT), 0);
  // Showing while shown does nothing; hiding a missing map does nothing.
  GmViewShowWorldMap(m_view, false);
  EXPECT_EQ(FrameGetUserData(map), 1u);
}

TEST_F(GmViewTest, CustomizeHiddenWindowStaysHiddenAcrossTheWorldMap) {
  PrefSetWindowVisible(4, false);
  Create();
  GmViewShowWorldMap(m_view, true);
  Step(0.31f);
  EXPECT_EQ(Hide(GMVIEW_CODE_CHAT), (1 << 3) | (1 << 2));
  GmViewShowWorldMap(m_view, false);
  EXPECT_EQ(Hide(GMVIEW_CODE_CHAT), 1 << 3);
  EXPECT_FALSE(FrameIsVisible(Child(GMVIEW_CODE_CHAT)));
  EXPECT_TRUE(FrameIsVisible(Child(GMVIEW_CODE_DAMAGE_MONITOR)));
}

// ---------------------------------------------------------------- error text

TEST_F(GmViewTest, ErrorTextFadesAfterItsTime) {
  Create();
  GmViewShowErrorText(m_view, Id(1).c_str());
  const FrameId text = Child(GMVIEW_CODE_ERROR_TEXT);
  ASSERT_TRUE(text);
  EXPECT_EQ(FrameTestStyles(text, 0x24020), 0x24020u);
  Step(1.4f);
  EXPECT_NEAR(FrameGetOpacity(text), 1.0f, 1e-6);
  Step(0.11f);
  Step(0.75f);
  EXPECT_NEAR(FrameGetOpacity(text), 0.5f, 0.08f);
  Step(0.8f);
  EXPECT_NEAR(FrameGetOpacity(text), 0.0f, 1e-6);
}

TEST_F(GmViewTest, SecondErrorTextReplacesTheFirst) {
  Create();
  GmViewShowErrorText(m_view, Id(1).c_str());
  const FrameId first = Child(GMVIEW_CODE_ERROR_TEXT);
  Step(1.0f);
  GmViewShowErrorText(m_view, Id(2).c_str());
  const FrameId second = Child(GMVIEW_CODE_ERROR_TEXT);
  EXPECT_FALSE(FrameIsValid(first));
  ASSERT_TRUE(second);
  Step(1.0f);  // the first one's timer is gone: no fade yet
  EXPECT_NEAR(FrameGetOpacity(second), 1.0f, 1e-6);
  Step(0.6f);
  Step(0.1f);
  EXPECT_LT(FrameGetOpacity(second), 1.0f);
}

// ---------------------------------------------------------------- layout

TEST_F(GmViewTest, ScoreSummaryLayout) {
  for (const bool cinematic : {false, true}) {
    SCOPED_TRACE(cinematic);
    Create(cinematic ? 1 : 0);
    const FrameId summary = FrameCreate(m_view, 0x100, GMVIEW_CODE_SCORE_SUMMARY, SummaryProc, 0,
                                        nullptr);
    Update();  // the view fills the 1024 x 768 Game frame
    Vec2 position, extent, parent;
    FrameGetGeometry(summary, &position, &extent, &parent, nullptr);
    EXPECT_EQ(extent.x, 200);
    EXPECT_EQ(extent.y, 50);
    EXPECT_EQ(position.x, (1024 - 200) / 2);
    EXPECT_EQ(position.y, 768 - 95 - 50 + (cinematic ? 100 : 0));
    float w = 0, h = 0;
    GmViewGetScreenSize(&w, &h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    FrameDestroy(m_view);
    GmViewGetScreenSize(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
  }
}

// ---------------------------------------------------------------- party markers

uintptr_t MarkerStandIn(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

// A marker left from before is destroyed on the maps that take markers and
// kept on the others (an agent the agent view does not know gets no new one).
TEST_F(GmViewTest, PartyMarkerMapRules) {
  constexpr uint32_t kPlayer = 7, kAgent = 40;
  const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
  CharCliPlayerSet(kPlayer, kAgent, data, u"Other");
  struct Case {
    const char* name;
    std::function<bool(uint32_t)> map;
    uint32_t kind;
    bool destroyed;
  };
  const Case cases[] = {
      {"plain outpost", PlainMap, 0, true},
      {"plain game map", PlainMap, 1, false},
      {"world 1", [](uint32_t m) { return MapWord(m, 1) == 1; }, 0, false},
      {"type 19", [](uint32_t m) { return MapWord(m, 3) == 19; }, 0, false},
      {"type 13", [](uint32_t m) { return MapWord(m, 3) == 13; }, 0, false},
      {"flags 0x10", [](uint32_t m) { return (MapWord(m, 4) & 0x10) != 0; }, 0, false},
      {"flags 0x80000", [](uint32_t m) { return (MapWord(m, 4) & 0x80000) != 0; }, 0, false},
  };
  Create();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t map = FindMap(c.map);
    ASSERT_LT(map, CONST_MISSION_MAPS);
    SetMap(c.kind, map);
    const int32_t code = GmViewAgentControlCode(GMVIEW_RANGE_PARTY_MARKER, kAgent);
    GmViewDestroyChildren(m_view, code);
    FrameCreate(m_view, 0, code, MarkerStandIn, 0, nullptr);
    GmViewCreatePartyMarker(m_view, kPlayer);
    EXPECT_EQ(FrameGetChild(m_view, code) == 0, c.destroyed);
  }
}

// The agents' id limit is a profile setting: an agent id past the frames'
// range logs once and makes nothing (it used to reach the code's assertion).
TEST_F(GmViewTest, PartyMarkerOfAnAgentPastTheRangeLogs) {
  LogQueue* log = LogQueueCreate(0);
  const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
  CharCliPlayerSet(8, 0x1000000, data, u"Far");
  Create();
  const std::set<int32_t> before = Children();
  GmViewCreatePartyMarker(m_view, 8);
  GmViewCreatePartyMarker(m_view, 8);
  EXPECT_EQ(Children(), before);
  int lines = 0, severity = 0;
  while (const wchar* text = LogQueueNext(log, &severity)) {
    const std::u16string line(text);
    if (line.find(u"GmView: notice 0x00000000 ignored") != std::u16string::npos) {
      ++lines;
      EXPECT_EQ(severity, 2);
    }
  }
  EXPECT_EQ(lines, 1);
  LogQueueDestroy(log);
}

// The marker's creation path over the agent texts' fixture: agents the agent
// view knows, players of the character client with their party records.
class GmViewMarkerTest : public AtTextTest {
 protected:
  static constexpr uint32_t kLocal = 9;
  void SetUp() override {
    AtTextTest::SetUp();
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    for (const TestMap& map : kTestMaps)
      std::memcpy(&m_maps[map.id * CONST_MISSION_CLIENT_BYTES + 4 * map.word], &map.value, 4);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    SetPlayer(kLocal);
    SetMap(0, 10);
  }
  void TearDown() override {
    for (uint32_t player : {7u, 8u, 9u, 10u}) CharCliPlayerRemove(player);
    SetPlayer(0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    AtTextTest::TearDown();
  }
  FrameId Marker(uint32_t agent) const {
    return FrameGetChild(m_view, GmViewAgentControlCode(GMVIEW_RANGE_PARTY_MARKER, agent));
  }
  std::vector<uint8_t> m_maps;
};

TEST_F(GmViewMarkerTest, MarkersOverOtherPlayersAgents) {
  const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
  AddView(40, 0, 0);
  AddView(41, 50, 0);
  AddView(42, 100, 0);
  // Each leads a party of its own with its team word.
  CharCliPlayerSet(7, 40, data, u"Ann");
  CharCliPlayerSetGroup(7, 7);
  CharCliPlayerSetGroupValue(7, 1);
  CharCliPlayerSet(8, 41, data, u"Bob");
  CharCliPlayerSetGroup(8, 8);
  CharCliPlayerSetGroupValue(8, 3);
  CharCliPlayerSet(kLocal, 42, data, u"Me");
  CharCliPlayerSet(10, 43, data, u"Far");  // an agent the agent view does not know
  struct Case {
    const char* name;
    uint32_t player, agent;
    bool made;
  };
  const Case cases[] = {
      {"team word 1", 7, 40, true},
      {"team word 3", 8, 41, true},
      {"the local player", kLocal, 42, false},
      {"unknown agent", 10, 43, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GmViewCreatePartyMarker(m_view, c.player);
    const FrameId marker = Marker(c.agent);
    ASSERT_EQ(marker != 0, c.made);
    if (!marker) continue;
    EXPECT_TRUE(FrameHasClass(marker, AtPartyFrameProc));
    EXPECT_EQ(FrameLookup(marker)->relation.m_layer, -7);
    EXPECT_EQ(FrameTestStyles(marker, 0x100), 0x100u);
  }
  // Team word 1 shows the player's label; another number shows itself in
  // the other colour.
  EXPECT_TRUE(FrameGetChild(Marker(40), AT_PARTY_CHILD_LABEL));
  const FrameId number = FrameGetChild(Marker(41), AT_PARTY_CHILD_NUMBER);
  ASSERT_TRUE(number);
  EXPECT_EQ(CtlTextGetColor(number), 0xFF00FFFFu);
  // Made again, the marker replaces the old one.
  const FrameId old = Marker(41);
  GmViewCreatePartyMarker(m_view, 8);
  EXPECT_FALSE(FrameIsValid(old));
  EXPECT_TRUE(Marker(41));
  // On a map without markers (world 1) the old one stays and none is made.
  SetMap(0, 11);
  const FrameId kept = Marker(41);
  GmViewCreatePartyMarker(m_view, 8);
  EXPECT_EQ(Marker(41), kept);
}

// ---------------------------------------------------------------- hints

// Whether a coded string is the text id's, or holds it as a parameter.
bool Starts(const std::u16string& coded, uint32_t id) {
  const std::u16string e = TextEncode(id);
  return coded.compare(0, e.size() - 1, e, 0, e.size() - 1) == 0;
}
bool Holds(const std::u16string& coded, uint32_t id) {
  const std::u16string e = TextEncode(id);
  return coded.find(e.substr(0, e.size() - 1), 1) != std::u16string::npos;
}
// The same with every unit of the id (ids that differ only in their last
// unit, such as 56560 and 56561, told apart).
bool HoldsExactly(const std::u16string& coded, uint32_t id) {
  return coded.find(std::u16string(TextEncode(id)), 1) != std::u16string::npos;
}

// An inventory of the item client for a hero, with an item in equipment
// slot 0 when weapon is not 0.
void MakeInventory(uint32_t inventoryId, uint32_t weapon) {
  ItemClient::CInventory* inventory = ItemCliCreateInventory(inventoryId, 1);
  if (!weapon) return;
  ASSERT_FALSE(ItemCliGeneral(ItemGeneral{weapon, 300, 2, 0, 0, 0, 0, 0, 0}));
  ItemClient::CBag* bag = ItemCliCreateBag(ITEM_BAG_EQUIP, ITEM_BAG_SLOTS, 900 + inventoryId, 9, nullptr);
  ItemCliInstallBag(inventory, bag);
  ItemCliPlaceItem(ItemCliFindItem(weapon), bag, 0);
}

TEST_F(GmViewTest, HeroHintsAtCreation) {
  const uint32_t tutorMap = FindMap([](uint32_t m) { return (MapWord(m, 4) & 0x40000) != 0; });
  ASSERT_LT(tutorMap, CONST_MISSION_MAPS);
  CharHeroMsgData hero{};
  hero.name = u"Tutor";
  CharCliHeroDataAdd(16, hero);
  hero.name = nullptr;  // speaks with its agent's name
  CharCliHeroDataAdd(3, hero);
  CharCliHeroDataAdd(4, hero);
  // Hero 16 holds a weapon, hero 3 has an empty weapon hand, the inventory of
  // hero 4 has not arrived (no weapon hint: nothing is known of its hands).
  CharCliHeroActivate(16, 60, 1, 0);
  CharCliHeroActivate(3, 61, 2, 0);
  CharCliHeroActivate(4, 62, 3, 0);
  MakeInventory(1, 77);
  MakeInventory(2, 0);
  struct Case {
    const char* name;
    uint32_t kind;
    uint32_t map;
    unsigned skillBarHints;  // text 56560 as text 1643 on channel 11
    unsigned weaponHints;    // text 56561 as text 1643 on channel 11
    unsigned tutorLines;     // text 82876 on channel 10
  };
  const Case cases[] = {
      {"outpost", 0, m_plainMap, 0, 0, 0},
      {"game map", 1, m_plainMap, 3, 1, 0},
      {"game map of flag 0x40000", 1, tutorMap, 3, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMap(c.kind, c.map);
    g_printed.clear();
    Create();
    unsigned hints = 0, weapon = 0, tutor = 0;
    for (const auto& [channel, coded] : g_printed) {
      if (channel == 11 && Starts(coded, 1643) && HoldsExactly(coded, 56560)) ++hints;
      if (channel == 11 && Starts(coded, 1643) && HoldsExactly(coded, 56561)) ++weapon;
      if (channel == 10 && Starts(coded, 82876) && Holds(coded, 82779)) ++tutor;
    }
    EXPECT_EQ(hints, c.skillBarHints);
    EXPECT_EQ(weapon, c.weaponHints);
    EXPECT_EQ(tutor, c.tutorLines);
    FrameDestroy(m_view);
  }
  ItemCliReset();
}

// The attribute-point hint: 10 free points or more and above half of the
// total. A hero whose attribute state has not arrived gets none (it used to
// reach the character client's assertion).
TEST_F(GmViewTest, AttributePointHint) {
  CharHeroMsgData hero{};
  hero.name = u"Aide";
  CharCliHeroDataAdd(5, hero);
  CharCliHeroActivate(5, 70, 1, 0);
  struct Case {
    bool state;
    uint32_t avail, total;
    bool hint;
  };
  const Case cases[] = {
      {false, 0, 0, false}, {true, 9, 10, false}, {true, 10, 20, false},
      {true, 10, 19, true}, {true, 30, 40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.avail << "/" << c.total);
    if (c.state) CharCliAttribStateCreate(70, c.avail, c.total);
    g_printed.clear();
    unsigned index = 0;
    GmViewOnHeroChanged(*CharCliHeroEnum(&index));
    unsigned hints = 0;
    for (const auto& [channel, coded] : g_printed)
      if (channel == 11 && Starts(coded, 1643) && Holds(coded, 56362)) ++hints;
    EXPECT_EQ(hints, c.hint ? 1u : 0u);
    if (c.state) AttribStateRemove(70);
  }
}

// The layout attaches the form of the screen mode: each test form places the
// damage monitor at its own x (GmView 10, GmView-Popup 20, full screen 30,
// windowed 40).
TEST_F(GmViewTest, LayoutFormByScreenMode) {
  const uint32_t saved = GrDeviceGetMode(nullptr);
  Create();
  float width = 1024;
  for (const uint32_t mode : {0u, 1u, 0u}) {
    SCOPED_TRACE(mode);
    GrDeviceSetMode(nullptr, mode);
    ASSERT_EQ(GrDeviceGetMode(nullptr), mode);
    // A new size makes the view lay out again.
    width -= 8;
    FrameSetRect(m_game, {0, 0}, {width, 768});
    Update();
    float w = 0, h = 0;
    GmViewGetScreenSize(&w, &h);
    ASSERT_EQ(w, width);
    Vec2 position, extent, parent;
    FrameGetGeometry(Child(GMVIEW_CODE_DAMAGE_MONITOR), &position, &extent, &parent, nullptr);
    EXPECT_EQ(position.x, mode == 0 ? 30 : 40);
  }
  if (saved < GR_MODES) GrDeviceSetMode(nullptr, saved);
}

// ---------------------------------------------------------------- camera input

// Message 43 hands the held buttons and the motion to the camera; message 45
// the wheel in notches of 120, unless the world map covers the screen or a
// cinematic runs. The camera's rotation timer shows each call.
TEST_F(GmViewTest, MouseMotionAndWheelReachTheCamera) {
  Create();
  GmCamState& cam = *GmCamGetState();
  const auto send = [&](uint32_t msg, FrameMsgMouse mouse) {
    FrameMsgHeader hdr{m_view, msg, nullptr, 0, 0, 0};
    return GmViewFrameProc(&hdr, &mouse, nullptr);
  };
  cam.rotationTimer = 5;
  EXPECT_EQ(send(FRAME_MSG_MOUSE_MOVE_RELATIVE, FrameMsgMouse{0, 0, 3, -2, 1, 4, 0}), 0u);
  EXPECT_EQ(cam.rotationTimer, 0);
  struct Case {
    const char* name;
    bool worldMap;
    bool cinematic;
    bool reaches;
  };
  const Case cases[] = {
      {"plain", false, false, true},
      {"world map opaque", true, false, false},
      {"cinematic", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.worldMap) {
      GmViewShowWorldMap(m_view, true);
      Step(0.31f);
      ASSERT_TRUE(GmViewIsWorldMapOpaque(m_view));
    }
    GmCamSetMode(GMCAM_MODE_CINEMATIC, c.cinematic ? 1 : 0);
    cam.rotationTimer = 5;
    EXPECT_EQ(send(FRAME_MSG_MOUSE_WHEEL, FrameMsgMouse{uint32_t(-240), 0, 0, 0, 1, 0, 0}), 0u);
    EXPECT_EQ(cam.rotationTimer == 0, c.reaches);
    GmCamSetMode(GMCAM_MODE_CINEMATIC, 0);
    if (c.worldMap) GmViewShowWorldMap(m_view, false);
  }
}

// ---------------------------------------------------------------- walking

// Creation hands the walking controls the local player (after detaching
// them, not before: the other order left walking without a player); an
// observer gets none. Message 16's first point is the steering vector.
TEST_F(GmViewTest, WalkingGetsThePlayerAndTheSteering) {
  MissionCliGetContext()->playerId = 5;
  PrefSetFlag(66, 1);
  Create();
  EXPECT_EQ(GmWalkGetState().playerId, 5u);
  EXPECT_EQ(GmWalkGetState().options & 1, 1u);
  GmViewMsgSteer steer{0, 0.5f, -0.25f, 0, 0};
  FrameMsgHeader hdr{m_view, GMVIEW_MSG_STEER, nullptr, 0, 0, 0};
  GmViewFrameProc(&hdr, &steer, nullptr);
  EXPECT_EQ(GmWalkGetState().steerVector.x, 0.5f);
  EXPECT_EQ(GmWalkGetState().steerVector.y, -0.25f);
  FrameDestroy(m_view);
  EXPECT_EQ(GmWalkGetState().playerId, 0u);
  SetObserver(true);
  Create();
  EXPECT_EQ(GmWalkGetState().playerId, 0u);
  MissionCliGetContext()->playerId = 0;
}

// ---------------------------------------------------------------- chat edit line

// The chat edit line keeps its whisper names only while a game view exists,
// and the game view's creation rebuilds the name list at once.
TEST_F(GmViewTest, ChatEditNamesFollowTheGameView) {
  ChatEditEnableNames();
  ChatEditAddWhisperName(u"Ann");
  ChatEditDisableNames();
  ChatLogClear();  // empties the names; the list stays as last built
  TArray<wchar> list;
  ChatEditGetNameList(&list);
  EXPECT_GT(list.Count(), 0u);
  ChatEditAddWhisperName(u"Before");  // no game view: not kept
  EXPECT_EQ(ChatEditGetLastWhisperName(), nullptr);
  Create();
  ChatEditGetNameList(&list);
  EXPECT_EQ(list.Count(), 0u) << "rebuilt at creation";
  ChatEditAddWhisperName(u"Bob");
  ASSERT_NE(ChatEditGetLastWhisperName(), nullptr);
  EXPECT_EQ(std::u16string(ChatEditGetLastWhisperName()), u"Bob");
  FrameDestroy(m_view);
  ChatEditAddWhisperName(u"Cid");
  EXPECT_EQ(std::u16string(ChatEditGetLastWhisperName()), u"Bob");
  ChatLogClear();
}

// ---------------------------------------------------------------- destruction

TEST_F(GmViewTest, DestroyBroadcastsAndForgets) {
  Create();
  Update();
  GmCamSetMode(GMCAM_MODE_FREE, 1);
  FrameDestroy(m_view);
  ASSERT_EQ(g_notices.size(), 1u);
  EXPECT_EQ(g_notices[0].second, (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(GmCamIsModeSet(GMCAM_MODE_FREE), 0u);
  float w = 1, h = 1;
  GmViewGetScreenSize(&w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(GmViewGetState().frame, 0u);
}

// The engine's per-frame messages go only to the frames registered for them:
// the game view registers at creation (frame begin answers the render
// event's check word, the tick counts the click time down) and is off the
// lists once destroyed.
TEST_F(GmViewTest, TheEnginesPerFrameMessagesReachTheGameView) {
  Create();
  GmViewState& state = GmViewGetState();
  state.clickCounter = 1.0f;
  FrameMsgTick tick{0.25f, 0.25f};
  CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
  EXPECT_FLOAT_EQ(state.clickCounter, 0.75f);
  EventRenderOut out = {0x123456789ABCull, 0};
  FrameMsgRender render{0.25f, 0.25f, &out};
  CMsg::Broadcast(FRAME_MSG_RENDER, &render, nullptr);
  EXPECT_LE(out.check, 0xFFFFFFFFull);  // RandomGet's word, high half 0
  FrameDestroy(m_view);
  state.clickCounter = 1.0f;
  CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
  EXPECT_EQ(state.clickCounter, 1.0f);
}

TEST_F(GmViewTest, ClassInfoAsksForNormalisedMousePoints) {
  Create();
  EXPECT_EQ(FrameTestStyles(m_view, FRAME_STYLE_3D_VIEW), uint32_t{FRAME_STYLE_3D_VIEW});
}

}  // namespace
