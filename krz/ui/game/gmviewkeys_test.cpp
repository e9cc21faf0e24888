// The game view's key actions and child notifications on the game view's
// fixture: keys pressed and released as frame messages 30 and 32, the
// services they call recorded by the keys' and mouse's fakes
// (testlib/gminputfakes.h), the floating windows by the windows' fakes, and
// the HUD windows the keys talk to (chat, compass, weapon bar, start menu bar,
// mission status) replaced by recording frames of the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentpriv.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapupdate.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avselect.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclihero.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/testlib/charagents.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/const/constdata.h"
#include "krz/const/construles.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/party/cli/pyclipriv.h"
#include "krz/party/partycli.h"
#include "krz/param/param.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmdeckbuilder.h"
#include "krz/ui/game/gmherocommander.h"
#include "krz/ui/game/gmhelpguide.h"
#include "krz/ui/game/gmview.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmviewdialogs.h"
#include "krz/ui/game/gmwindowprocs.h"
#include "krz/ui/game/testlib/gminputfakes.h"
#include "krz/ui/game/testlib/gmwindowfakes.h"

namespace {

// A HUD window replaced by the test: records its class messages and answers
// message 72 (the chat's "is the edit line closed") with g_chatClosed.
struct Received {
  int32_t code;
  uint32_t msg;
  uintptr_t param;
};
std::vector<Received> g_received;
uint32_t g_chatClosed = 1;

uintptr_t RecorderProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId >= 70 && hdr->msgId < 0x100) {
    g_received.push_back({FrameGetChildCode(hdr->frameId), hdr->msgId,
                          reinterpret_cast<uintptr_t>(param)});
    if (hdr->msgId == 72 && reply) *static_cast<uint32_t*>(reply) = g_chatClosed;
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

constexpr uint32_t kMapId = 10;
constexpr uint32_t kDevModifiers = FRAME_MODIFIER_CTRL | FRAME_MODIFIER_SHIFT;

class GmViewKeysTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    GmContextCreate();
    m_game = Parent("Game", 0, 0, 1024, 768);
    SetMap(0);
    ParamSetFlag(PARAM_FLAG_PERF, 0);
    for (unsigned pref : {36u, 50u, 89u, 90u}) PrefSetFlag(pref, 0);
    GmInputFakeReset();
    g_received.clear();
    g_chatClosed = 1;
    m_log = LogQueueCreate(0);
  }
  void TearDown() override {
    LogQueueDestroy(m_log);
    GmInputFakeReset();
    ClearMade();
    if (m_view && FrameIsValid(m_view)) FrameDestroy(m_view);
    MissionCliContext* mission = MissionCliGetContext();
    mission->playerFlags = 0;
    mission->playerId = 0;
    GmCamReset();
    GmContextDestroy();
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlFixture::TearDown();
  }
  void SetMap(uint32_t kind) {
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = kind;
    mission->mapId = mission->ownMapId = kMapId;
  }
  void SetMapWord(unsigned word, uint32_t value) {
    std::memcpy(&m_maps[size_t{kMapId} * CONST_MISSION_CLIENT_BYTES + 4 * word], &value, 4);
  }
  // The game view (observing or playing, a game master or not), with the
  // recording frames in place of the HUD windows the keys talk to.
  void MakeView(bool observing = false, bool gameMaster = false) {
    if (m_view && FrameIsValid(m_view)) FrameDestroy(m_view);
    MissionCliContext* mission = MissionCliGetContext();
    // No floating window reopens with the view.
    for (uint32_t row = 0; row < GMVIEW_DLG_ROWS; ++row)
      if (s_floatingDialogs[row].windowPref < GMVIEW_DLG_NO_PREF)
        PrefSetWindowVisible(s_floatingDialogs[row].windowPref, false);
    mission->playerFlags = (observing ? uint32_t{MISSION_PLAYER_OBSERVER} : 0u) |
                           (gameMaster ? uint32_t{MISSION_PLAYER_GAME_MASTER} : 0u);
    m_friendsSeen = 0;
    m_view = FrameCreate(m_game, 0x80, 6, GmViewFrameProc, 0, nullptr);
    FrameSetLayer(m_view, -1);
    FrameSetRect(m_view, Vec2{0, 0}, Vec2{1024, 768});
    for (int32_t code : {GMVIEW_CODE_CHAT, GMVIEW_CODE_COMPASS, GMVIEW_CODE_WEAPON_BAR,
                         GMVIEW_CODE_START_MENU_BAR, GMVIEW_CODE_MISSION_STATUS}) {
      GmViewDestroyChildren(m_view, code);
      FrameCreate(m_view, FRAME_STYLE_HIDDEN, code, RecorderProc, 0, nullptr);
    }
    ClearMade();
    GmInputFakeEngage(true);
    GmInputFakeTake();
    g_received.clear();
  }
  // The frame system's messages 30, 32 and 46 as the frame procedure gets them.
  void Deliver(uint32_t msg, void* param) {
    FrameMsgHeader hdr{};
    hdr.frameId = m_view;
    hdr.msgId = msg;
    GmViewFrameProc(&hdr, param, nullptr);
  }
  void Press(uint32_t action, uint32_t modifiers = 0) {
    FrameMsgKey key{action, 0, modifiers};
    Deliver(FRAME_MSG_KEY_DOWN, &key);
  }
  void Release(uint32_t action) {
    FrameMsgKey key{action, 0, 0};
    Deliver(FRAME_MSG_KEY_UP, &key);
  }
  void Notify(int32_t code, uint32_t notification, uintptr_t value1 = 0, FrameId child = 0,
              uintptr_t value2 = 0) {
    FrameNotifyRecord record{child, code, notification, value1, value2};
    Deliver(FRAME_MSG_NOTIFY, &record);
  }
  FrameId Window(uint32_t row) const { return FrameGetChild(m_view, int32_t(18 + row)); }
  uint32_t Flags() const { return GmViewGetState().flags; }
  // The floating windows made since the last clear, as "proc@code".
  // The windows made: the recording fakes' since the log's last clear, then
  // the real friends window (row 13) the first time a call finds it open, and
  // the real help guide when its frame is new since the last ClearMade.
  std::vector<std::string> Made() {
    std::vector<std::string> made;
    for (const GmWindowFakeEvent& event : GmWindowFakeEvents(nullptr, FRAME_MSG_CREATE))
      made.push_back(event.proc + "@" + std::to_string(event.code));
    const FrameId friends = m_view ? FrameGetChild(m_view, 18 + 13) : 0;
    if (friends && friends != m_friendsSeen && FrameHasClass(friends, GmFriendsFrameProc)) {
      made.push_back("GmFriendsFrameProc@31");
      m_friendsSeen = friends;
    }
    const FrameId guide = m_view && FrameIsValid(m_view) ? Window(16) : 0;
    if (guide && guide != m_guideAtClear && FrameHasClass(guide, GmHelpGuideProc))
      made.push_back("GmHelpGuideProc@" + std::to_string(FrameGetChildCode(guide)));
    return made;
  }
  FrameId m_friendsSeen = 0;
  void ClearMade() {
    GmWindowFakeClear();
    m_guideAtClear = m_view && FrameIsValid(m_view) ? Window(16) : 0;
  }
  // The messages the recording frames got, as "code:msg=param".
  static std::vector<std::string> Got() {
    std::vector<std::string> got;
    for (const Received& r : g_received)
      got.push_back(std::to_string(r.code) + ":" + std::to_string(r.msg) + "=" +
                    std::to_string(r.param));
    g_received.clear();
    return got;
  }
  std::vector<std::u16string> LogLines(int wanted) {
    std::vector<std::u16string> lines;
    int severity = 0;
    while (const wchar* text = LogQueueNext(m_log, &severity))
      if (severity == wanted) lines.push_back(text);
    return lines;
  }

  std::vector<uint8_t> m_maps;
  FrameId m_game = 0;
  FrameId m_view = 0;
  FrameId m_guideAtClear = 0;
  LogQueue* m_log = nullptr;
};

using Lines = std::vector<std::string>;

// One press and what it must do: the floating windows made, the services
// called (the fakes' lines) and the messages to the HUD windows.
struct KeyCase {
  const char* what;
  bool observing;
  uint32_t mapKind;
  uint32_t action;
  uint32_t modifiers;
  Lines made;
  Lines calls;
  Lines got;
};

TEST_F(GmViewKeysTest, PressesAsATable) {
  const KeyCase cases[] = {
      {"inventory", false, 0, 139, 0, {"Inventory@35"}, {}, {}},
      {"attributes", false, 0, 138, 0, {"Attributes@26"}, {}, {}},
      {"help guide", false, 0, 228, 0, {"GmHelpGuideProc@34"}, {}, {}},
      {"map window", false, 0, 182, 0, {"MapWindow@41"}, {}, {}},
      {"friends, also observing", true, 0, 185, 0, {"GmFriendsFrameProc@31"}, {}, {}},
      {"score chart", false, 1, 189, 0, {"ScoreChart@59"}, {}, {}},
      {"party search outside game maps", false, 0, 191, 0, {"PartySearch@47"}, {}, {}},
      {"observe selection while playing", false, 0, 194, 0, {"ObserveSelect@44"}, {}, {}},
      {"bag key opens the inventory", false, 0, 179, 0, {"Inventory@35"}, {}, {}},
      {"weapon set 3", false, 1, 131, 0, {}, {}, {"113:70=2"}},
      {"weapon cycle", false, 1, 134, 0, {}, {}, {"113:71=1"}},
      {"weapon cycle back with Shift", false, 1, 134, FRAME_MODIFIER_SHIFT, {}, {}, {"113:71=0"}},
      {"chat opens and takes the focus", false, 0, 136, 0, {}, {}, {"12:74=0", "12:71=0"}},
      {"chat toggle: closed opens", false, 0, 161, 0, {}, {}, {"12:72=0", "12:73=0"}},
      {"start menu popup", false, 0, 303, 0, {}, {}, {"110:81=0"}},
      {"skill slot 3", false, 1, 167, 0, {}, {}, {}},
      {"cancel", false, 1, 175, 0, {}, {"send.cancel38", "send.position"}, {"13:74=8"}},
      {"bundle drop", false, 1, 205, 0, {}, {"send.dropbundle"}, {}},
      {"an action past the table", false, 0, 307, 0, {}, {}, {}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetMap(c.mapKind);
    MakeView(c.observing);
    Press(c.action, c.modifiers);
    EXPECT_EQ(Made(), c.made);
    EXPECT_EQ(GmInputFakeTake(), c.calls);
    EXPECT_EQ(Got(), c.got);
  }
}

// A key bound to a start-menu item that is not available does nothing, not
// even its other meaning; one of two items of the key is enough.
TEST_F(GmViewKeysTest, UnavailableStartMenuItemStopsItsKey) {
  MakeView();
  GmInputFakeState().unavailableItems = 1u << 7;  // inventory (key 139)
  Press(139);
  EXPECT_TRUE(Made().empty());
  // Key 194 is the key of items 10 and 11: one available lets it act.
  GmInputFakeState().unavailableItems = 1u << 10;
  Press(194);
  EXPECT_EQ(Made(), Lines{"ObserveSelect@44"});
  ClearMade();
  GmInputFakeState().unavailableItems = (1u << 10) | (1u << 11);
  Press(194);
  EXPECT_TRUE(Made().empty());
  // A key of no item acts.
  Press(138);
  EXPECT_EQ(Made(), Lines{"Attributes@26"});
}

// Bag keys do nothing while the inventory is open or on a chapter-5 map.
TEST_F(GmViewKeysTest, BagKeys) {
  MakeView();
  Press(178);
  EXPECT_EQ(GmWindowFakeEvents("Inventory", 72).size(), 1u);
  EXPECT_EQ(GmWindowFakeEvents("Inventory", 72)[0].param, 0u);
  Press(181);  // the inventory is open
  EXPECT_EQ(GmWindowFakeEvents("Inventory", 72).size(), 1u);
  EXPECT_EQ(GmWindowFakeEvents("Inventory", FRAME_MSG_CREATE).size(), 1u);
  FrameDestroy(Window(DLG_INVENTORY));
  SetMapWord(0, 5);
  ClearMade();
  Press(180);
  EXPECT_TRUE(Made().empty());
}

// The held keys act while held; a release restores the preference, not the
// state before the press.
TEST_F(GmViewKeysTest, HeldKeysRestoreThePreferences) {
  MakeView();
  // Preference 89 on, but the state bit cleared (as by a notice): the press
  // inverts the preference, the release restores it.
  PrefSetFlag(89, 1);
  GmViewGetState().flags &= ~GMVIEW_STATE_NAMES_1;
  Press(137);
  EXPECT_FALSE(Flags() & GMVIEW_STATE_NAMES_1);
  Release(137);
  EXPECT_TRUE(Flags() & GMVIEW_STATE_NAMES_1);
  Press(148);
  EXPECT_TRUE(Flags() & GMVIEW_STATE_NAMES_2);
  Release(148);
  EXPECT_FALSE(Flags() & GMVIEW_STATE_NAMES_2);
  // 304 shows both while held; the release keeps what the preferences say.
  Press(304);
  EXPECT_EQ(Flags() & (GMVIEW_STATE_NAMES_1 | GMVIEW_STATE_NAMES_2),
            GMVIEW_STATE_NAMES_1 | GMVIEW_STATE_NAMES_2);
  Release(304);
  EXPECT_EQ(Flags() & (GMVIEW_STATE_NAMES_1 | GMVIEW_STATE_NAMES_2), GMVIEW_STATE_NAMES_1);
  Press(208);
  EXPECT_TRUE(Flags() & GMVIEW_STATE_HOLD_208);
  Release(208);
  EXPECT_FALSE(Flags() & GMVIEW_STATE_HOLD_208);
  Press(176);
  EXPECT_TRUE(GmCamIsFreeLook());
  Release(176);
  EXPECT_FALSE(GmCamIsFreeLook());
  // Every change applied the name filter.
  const Lines calls = GmInputFakeTake();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& line) { return line.rfind("names.filter", 0) == 0; }),
            6);
}

// Name displays: (bits, map kind, observing) -> the agents' name filter.
TEST_F(GmViewKeysTest, NameDisplayFilter) {
  struct Case {
    uint32_t bits;
    uint32_t mapKind;
    bool observing;
    uint32_t filter;
  };
  const Case cases[] = {
      {0, 0, false, 0},
      {GMVIEW_STATE_NAMES_2, 1, false, 8200},
      {GMVIEW_STATE_NAMES_2, 0, false, 0x2000001},
      {GMVIEW_STATE_NAMES_1, 0, false, 1696},
      {GMVIEW_STATE_NAMES_1, 1, true, 134219411},
      {GMVIEW_STATE_NAMES_1, 1, false, 167773843},
      {GMVIEW_STATE_NAMES_1 | GMVIEW_STATE_NAMES_2, 1, false, 8200 | 167773843},
      {GMVIEW_STATE_NAMES_1 | GMVIEW_STATE_NAMES_2, 0, true, 0x2000001 | 1696},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    SetMap(c.mapKind);
    MakeView(c.observing);
    GmViewGetState().flags &= ~(GMVIEW_STATE_NAMES_1 | GMVIEW_STATE_NAMES_2);
    GmViewGetState().flags |= c.bits;
    GmViewApplyNameDisplay();
    EXPECT_EQ(GmInputFakeTake(), Lines{"names.filter " + std::to_string(c.filter)});
  }
}

// The compass commands: messages 74 {0..8} and 75 {0}; nothing without the
// compass.
TEST_F(GmViewKeysTest, CompassCommands) {
  SetMap(1);
  MakeView();
  const uint32_t actions[] = {214, 215, 216, 217, 258, 259, 260, 261};
  for (uint32_t flag = 0; flag < 8; ++flag) {
    Press(actions[flag]);
    EXPECT_EQ(Got(), Lines{"13:74=" + std::to_string(flag)}) << actions[flag];
  }
  Press(219);
  EXPECT_EQ(Got(), Lines{"13:75=0"});
  GmViewOnCompassCommand(m_view, 175);
  EXPECT_EQ(Got(), Lines{"13:74=8"});
  GmViewDestroyChildren(m_view, GMVIEW_CODE_COMPASS);
  Press(214);
  EXPECT_TRUE(Got().empty());
}

// 209 and 212 only for a PvP-only character; the others ask whether their
// template window is open and open it (kind 3: the build template of row 48).
TEST_F(GmViewKeysTest, TemplateKeys) {
  MakeView();
  Press(209);
  Press(212);
  EXPECT_TRUE(Made().empty());
  Press(210);
  const Lines made = Made();
  ASSERT_EQ(made.size(), 1u);
  // A second press closes what the first opened.
  ClearMade();
  Press(210);
  EXPECT_TRUE(Made().empty());
  EXPECT_EQ(GmWindowFakeEvents(nullptr, FRAME_MSG_DESTROY).size(), 1u);
}

// Developer actions need exactly Ctrl+Shift; with other modifiers the key's
// other meaning applies; a player is never a developer.
TEST_F(GmViewKeysTest, DeveloperKeysNeedCtrlShift) {
  MakeView(false, true);
  Press(41, kDevModifiers);
  Press(90, kDevModifiers);
  EXPECT_EQ(GmInputFakeTake(), (Lines{"chat.send /.write 0", "chat.send /.hotkey 1 4 0"}));
  Press(41, FRAME_MODIFIER_CTRL);
  Press(41, kDevModifiers | FRAME_MODIFIER_ALT);
  EXPECT_TRUE(GmInputFakeTake().empty());
  // A player's action with Ctrl+Shift is the player's.
  Press(139, kDevModifiers);
  EXPECT_EQ(Made(), Lines{"Inventory@35"});
  MakeView(false, false);
  Press(41, kDevModifiers);
  EXPECT_TRUE(GmInputFakeTake().empty());
  // The developer dialogs toggle.
  MakeView(false, true);
  Press(36, kDevModifiers);
  EXPECT_TRUE(FrameGetChild(m_view, GMVIEW_CODE_DEV_SOUND));
  Press(36, kDevModifiers);
  EXPECT_FALSE(FrameGetChild(m_view, GMVIEW_CODE_DEV_SOUND));
  // The visibility debug image's preference toggles (and back, for the
  // process's other tests), each time with the map's log line.
  const int32_t visibility = MapGetPref(0);
  Press(86, kDevModifiers);
  EXPECT_NE(MapGetPref(0), visibility);
  EXPECT_EQ(LogLines(0).back(), u"Occlusion plane rendering is only enabled for Dev. build versions.");
  Press(86, kDevModifiers);
  EXPECT_EQ(MapGetPref(0), visibility);
}

// The quick toggle of concise descriptions engages on press and disengages on
// release, each time inverting preference 50 with its log line.
TEST_F(GmViewKeysTest, ConciseQuickToggle) {
  MakeView(false, true);
  LogLines(0);
  Press(68, kDevModifiers);
  EXPECT_EQ(PrefGetFlag(50), 1u);
  EXPECT_TRUE(Flags() & GMVIEW_STATE_GM_CONCISE);
  Press(68, kDevModifiers);  // a repeat while engaged changes nothing
  EXPECT_EQ(PrefGetFlag(50), 1u);
  Release(68);
  EXPECT_EQ(PrefGetFlag(50), 0u);
  EXPECT_FALSE(Flags() & GMVIEW_STATE_GM_CONCISE);
  EXPECT_EQ(LogLines(0), (std::vector<std::u16string>{
                             u"Engaging quick-toggle of concise skill descriptions.",
                             u"Disengaging quick-toggle of concise skill descriptions."}));
  Release(68);
  EXPECT_EQ(PrefGetFlag(50), 0u);
}

// The free camera's developer key requests mode 2 and registers the keys
// again; a second press ends it.
TEST_F(GmViewKeysTest, FreeCameraKey) {
  MakeView(false, true);
  Press(70, kDevModifiers);
  EXPECT_TRUE(GmCamGetMode(GMCAM_MODE_FREE));
  Press(70, kDevModifiers);
  EXPECT_FALSE(GmCamGetMode(GMCAM_MODE_FREE));
}

// Hero skills: the commander of the roster index, its hero's slot.
TEST_F(GmViewKeysTest, HeroSkills) {
  SetMap(1);
  MakeView();
  constexpr uint32_t kHero = 5, kAgent = 60;
  CharHeroActive hero{kHero, kAgent, 0, 0, {}, 0};
  CharCliGetContext()->heroes.active.Add(hero);
  GmHeroCommander* commander = GmHeroCommanderFindOrCreate(kHero);
  ASSERT_TRUE(commander);
  commander->rosterIndex = 1;
  GmInputFakes& fakes = GmInputFakeState();
  // A skill of no target type and one of a target type.
  uint32_t plainSkill = 0, targetSkill = 0;
  for (uint32_t skill = 1; skill < CONST_SKILLS; ++skill) {
    const bool target = ConstSkillIsTargetType(ConstSkillGetData(skill)[CONST_SKILL_TYPE_BYTE]);
    uint32_t& found = target ? targetSkill : plainSkill;
    if (!found) found = skill;
  }
  ASSERT_TRUE(plainSkill);
  fakes.skills[{kAgent, 2}] = plainSkill;
  Press(237 + 0);  // commander 1, slot 0: no skill
  EXPECT_TRUE(GmInputFakeTake().empty());
  Press(229 + 2);  // commander 0: none
  EXPECT_TRUE(GmInputFakeTake().empty());
  Press(237 + 2);
  EXPECT_EQ(GmInputFakeTake(), Lines{"hotkey.use 60 2 0"});
  Press(208);
  Press(237 + 2);
  Release(208);
  EXPECT_EQ(GmInputFakeTake(), Lines{"hotkey.toggle 60 2"});
  if (targetSkill) {
    fakes.skills[{kAgent, 3}] = targetSkill;
    Press(237 + 3);
    EXPECT_EQ(GmInputFakeTake(), Lines{"hotkey.use 60 3 " + std::to_string(AvSelectGetTarget())});
  }
  // Outside game maps the hero uses nothing.
  SetMap(0);
  Press(237 + 2);
  EXPECT_TRUE(GmInputFakeTake().empty());
  CharCliGetContext()->heroes.active.Clear();
}

// Child notifications: (child, code, data) -> effect.
TEST_F(GmViewKeysTest, ChildNotifications) {
  MakeView();
  // The level progress opens the deck builder, for the controlled character.
  // (Its picker's dolls make the player's composite.)
  const std::vector<uint8_t> composites = CpsTestBuild(CpsTestPlayerData(0x7200, 0x7210));
  ASSERT_TRUE(CompositeDataParse(composites.data(), unsigned(composites.size())));
  const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
  CharCliPlayerSet(3, 42, data, u"Me");
  MissionCliGetContext()->playerId = 3;
  Notify(GMVIEW_CODE_LEVEL_PROGRESS, 6);
  ASSERT_TRUE(Window(10));
  EXPECT_TRUE(FrameHasClass(Window(10), GmDeckBuilderProc));
  EXPECT_EQ(GmDeckBuilderGetAgent(Window(10)), 42u);
  FrameDestroy(Window(10));
  CharCliPlayerRemove(3);
  MissionCliGetContext()->playerId = 0;
  CompositeDataFree();
  // The start menu: a chosen item, a dropped item and the icons.
  ClearMade();
  Notify(GMVIEW_CODE_START_MENU_BAR, 10, 4);
  EXPECT_EQ(Made(), Lines{"GmFriendsFrameProc@31"});
  Vec2 drop{100, 200};
  Notify(GMVIEW_CODE_START_MENU_BAR, 9, 7, 0, reinterpret_cast<uintptr_t>(&drop));
  Vec2 point{30, 40};
  Notify(GMVIEW_CODE_START_MENU_ICON + 5, 11, 5, 0, reinterpret_cast<uintptr_t>(&point));
  Notify(GMVIEW_CODE_START_MENU_ICON + 5, 9);
  EXPECT_EQ(GmInputFakeTake(), (Lines{"startmenu.place 7 121 100 200", "startmenu.place 5 119 30 40",
                                      "startmenu.remove 5 119"}));
  ClearMade();
  Notify(GMVIEW_CODE_START_MENU_ICON + 6, 6);
  EXPECT_EQ(Made(), Lines{"GmHelpGuideProc@34"});
  // An unavailable item does nothing.
  ClearMade();
  GmInputFakeState().unavailableItems = 1u << 1;
  Notify(GMVIEW_CODE_START_MENU_BAR, 10, 1);
  EXPECT_TRUE(Made().empty());
  EXPECT_EQ(GmViewOnStartMenuItem(m_view, 1), 0u);
  EXPECT_EQ(GmViewOnStartMenuItem(m_view, 4), 1u);
  // The notification text's 11 ends the event loop.
  Notify(GMVIEW_CODE_NOTIFY_TEXT, 11);
  EXPECT_EQ(GmInputFakeTake(), Lines{"event.quit"});
  // The world map hides.
  GmViewShowWorldMap(m_view, true);
  Notify(GMVIEW_CODE_WORLD_MAP, 6);
  EXPECT_EQ(FrameGetUserData(FrameGetChild(m_view, GMVIEW_CODE_WORLD_MAP)), GMVIEW_WORLD_MAP_HIDDEN);
  // The error dialog of a locked party opens the battle guide.
  ClearMade();
  Notify(6, 6);
  EXPECT_TRUE(Made().empty());
  uint32_t& partyFlags = PartyCliGetContext()->state.flags;
  const uint32_t saved = partyFlags;
  partyFlags |= 0x40;
  Notify(6, 6);
  partyFlags = saved;
  EXPECT_EQ(Made(), Lines{"PartyBattle@45"});
  EXPECT_EQ(Got(), Lines{"85:70=1"});
}

// The leave prompt and its answer (observing).
TEST_F(GmViewKeysTest, LeavePrompt) {
  MakeView(true);
  Press(194);
  const FrameId prompt = FrameGetChild(m_view, GMVIEW_CODE_LEAVE_PROMPT);
  ASSERT_TRUE(prompt);
  uint32_t left = 0;
  const FrameId listener = FrameCreate(
      0, FRAME_STYLE_HIDDEN, 78,
      [](const FrameMsgHeader* hdr, void* param, void* reply) -> uintptr_t {
        if (hdr->msgId == 0x10000178) ++*reinterpret_cast<uint32_t*>(FrameGetUserData(hdr->frameId));
        return FrameDefProc(hdr, param, reply);
      },
      0, u"Listener");
  FrameSetUserData(listener, reinterpret_cast<uintptr_t>(&left));
  FrameRegisterMessage(listener, 0x10000178);
  Notify(GMVIEW_CODE_LEAVE_PROMPT, 9);
  EXPECT_EQ(left, 0u);
  Notify(GMVIEW_CODE_LEAVE_PROMPT, 11);
  EXPECT_EQ(left, 1u);
  FrameDestroy(listener);
}

// The observer's party windows: the limit of observed parties, the placement
// centred over the requesting rectangle and the requester's minimum size.
TEST_F(GmViewKeysTest, ObservedPartyWindows) {
  SetMap(1);
  MakeView(true);
  MissionTeamParty teams[2] = {};
  MissionTeamTable& table = MissionCliGetContext()->team;
  table.list.Add(&teams[0]);
  table.list.Add(&teams[1]);
  const FrameId requester = FrameCreate(m_view, 0, 300, RecorderProc, 0, nullptr);
  FrameSetMinSize(requester, 120, 80);
  GmViewPartyDetach detach{{400, 300, 440, 324}, 77};
  Notify(GMVIEW_CODE_PARTY, 7, reinterpret_cast<uintptr_t>(&detach), requester);
  Notify(GMVIEW_CODE_PARTY, 7, reinterpret_cast<uintptr_t>(&detach), requester);
  Notify(GMVIEW_CODE_PARTY, 7, reinterpret_cast<uintptr_t>(&detach), requester);
  const auto made = GmWindowFakeEvents("Party", FRAME_MSG_CREATE);
  EXPECT_EQ(made.size(), 2u);
  EXPECT_EQ(GmViewGetState().observedParties, 2u);
  ASSERT_FALSE(made.empty());
  const auto told = GmWindowFakeEvents("Party", 72);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told[0].param, 77u);
  int32_t width = 0, height = 0;
  FrameGetMinSize(made[0].frame, &width, &height);
  EXPECT_EQ(width, 120);
  EXPECT_EQ(height, 80);
  Repaint(m_view);
  Vec2 position, size, parentSize;
  uint32_t placement = 0;
  FrameGetGeometry(made[0].frame, &position, &size, &parentSize, &placement);
  EXPECT_FLOAT_EQ(position.x + size.x / 2, 420.0f);
  EXPECT_FLOAT_EQ(position.y, 324.0f);
  // A closed observed window makes room for another.
  Notify(GMVIEW_CODE_OBSERVED_PARTY, 6);
  EXPECT_EQ(GmViewGetState().observedParties, 1u);
  table.list.Clear();
}

// ---------------------------------------------------------------- party targets

// Agents of a class that ignores its notices, for the character views.
constexpr uint32_t kPlainAgentDef = 8;
int g_plainAgent;
void IgnoreAgentNotice(const AgentNotice*) {}
void PlainAgentFactory(uint32_t, uint32_t, uint32_t, AgentNotifyProc* callback, void** instance,
                       float*, uint32_t*) {
  *callback = IgnoreAgentNotice;
  *instance = &g_plainAgent;
}

// The selection notices broadcast, as "agent <id>" / "player <id>" with
// their flags.
std::vector<std::string> g_selects;
uintptr_t SelectListener(const FrameMsgHeader* hdr, void* param, void* reply) {
  if ((hdr->msgId == 0x100000B1 || hdr->msgId == 0x100000B2) && param) {
    const auto* select = static_cast<const UiMsgGameSelect*>(param);
    g_selects.push_back(std::string(hdr->msgId == 0x100000B1 ? "agent " : "player ") +
                        std::to_string(select->id) + " " + std::to_string(select->flags));
  }
  return FrameDefProc(hdr, param, reply);
}

// A party of two players (8 and 9 with characters 40 and 41), a hero of
// player 8 (51), a hero of a player outside the party (52, which the party
// client keeps no member record for), a henchman (50) and a further member
// (53). Its member list: 8, 51, 9, 50, 53; the counts say 6.
class GmViewPartyKeysTest : public GmViewKeysTest {
 protected:
  void SetUp() override {
    GmViewKeysTest::SetUp();
    ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
    AgentDefRegister(kPlainAgentDef, PlainAgentFactory);
    float rect[4];
    MapGetRect(rect);
    AgentSetWorldRect(rect);
    AvResetForMap();
    const std::vector<uint8_t> composites = CpsTestBuild(CpsTestPlayerData(0x7200, 0x7210));
    ASSERT_TRUE(CompositeDataParse(composites.data(), unsigned(composites.size())));
    const uint32_t plain[CHAR_CLASS_DATA_WORDS] = {0, 0, 0, 0, 0, 0, 0, 5};
    CharCliClassSetData(1, plain, u"plain");
    const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
    CharCliPlayerSet(8, 40, data, u"Ann");
    CharCliPlayerSet(9, 41, data, u"Ben");
    for (uint32_t agent : {40u, 41u, 50u, 51u, 53u}) {
      CharTestCreateAgent(agent, kPlainAgentDef, 0, 0, 10.0f * float(agent), 0);
      if (agent == 40 || agent == 41)
        AvCreatePlayerChar(agent, CHAR_CLASS_MONSTER_BASE + 1, agent == 40 ? 8 : 9);
      else
        AvCreateChar(agent, CHAR_CLASS_MONSTER_BASE + 1);
    }
    m_party.partyId = 5;
    m_party.players.Add(PartyPlayerEntry{8, 0, 0});
    m_party.players.Add(PartyPlayerEntry{9, 0, 0});
    m_party.henchmen.Add(PartyHenchmanEntry{50, {}, 0, 0});
    m_party.heroes.Add(PartyHeroEntry{51, 8, 1, {}, 0});
    m_party.heroes.Add(PartyHeroEntry{52, 99, 2, {}, 0});
    m_party.agents.Add(53);
    PartyCliGetContext()->state.own = &m_party;
    m_listener = FrameCreate(0, FRAME_STYLE_HIDDEN, 79, SelectListener, 0, u"Selects");
    FrameRegisterMessage(m_listener, 0x100000B1);
    FrameRegisterMessage(m_listener, 0x100000B2);
    g_selects.clear();
  }
  void TearDown() override {
    FrameDestroy(m_listener);
    PartyCliGetContext()->state.own = nullptr;
    if (m_view && FrameIsValid(m_view)) FrameDestroy(m_view);
    AvSelectSetTarget(0);
    AvShutdown();
    AgentNotifyDeliver();
    for (AgentNotifyEntry& entry : AgentGetContext()->noticeRegistry)
      if (entry.callback) entry.callback = IgnoreAgentNotice;
    AgentRemoveAll(1);
    MapDestroy();
    CompositeDataFree();
    for (uint32_t player : {8u, 9u}) CharCliPlayerRemove(player);
    GmViewKeysTest::TearDown();
  }
  // The selections since the last call.
  static std::vector<std::string> Selects() {
    std::vector<std::string> out;
    out.swap(g_selects);
    return out;
  }
  PartyClient::Party m_party;
  FrameId m_listener = 0;
};

TEST_F(GmViewPartyKeysTest, TargetPartyMemberBySlot) {
  MakeView();
  Press(150);      // slot 0: a player
  Press(151);      // slot 1: the hero
  Press(198 + 1);  // slot 9: none
  GmViewTargetPartyMember(5);  // past the member list
  EXPECT_EQ(Selects(), (Lines{"player 8 4", "agent 51 4"}));
}

// Cycling forwards and backwards wraps around, and the counted slot without a
// member record (the hero of a player outside the party) is skipped rather
// than taken for a broken invariant.
TEST_F(GmViewPartyKeysTest, CyclePartyTargetSkipsSlotsWithoutRecords) {
  MakeView();
  for (int press = 0; press < 6; ++press) Press(202);
  EXPECT_EQ(Selects(), (Lines{"player 8 4", "agent 51 4", "player 9 4", "agent 50 4",
                              "agent 53 4", "player 8 4"}));
  ASSERT_EQ(AvSelectGetTarget(), 40u);
  // Backwards from the first slot: past the slot without a record to the last.
  Press(202, FRAME_MODIFIER_SHIFT);
  Press(203);
  EXPECT_EQ(Selects(), (Lines{"agent 53 4", "agent 50 4"}));
  // From a target that is the second player's character.
  AvSelectSetTarget(41);
  GmViewCyclePartyTarget(true);
  EXPECT_EQ(Selects(), Lines{"agent 50 4"});
}

// 302 first drops the manual target; only the next press closes the windows.
TEST_F(GmViewPartyKeysTest, CancelTargetThenWindows) {
  MakeView();
  GmViewShowFloatingDialog(m_view, 13, true, 0);
  AvSelectSetTarget(40);
  Press(302);
  EXPECT_EQ(AvSelectGetManualTarget(), 0u);
  EXPECT_TRUE(Window(13));
  Press(302);
  EXPECT_FALSE(Window(13));
}

}  // namespace
