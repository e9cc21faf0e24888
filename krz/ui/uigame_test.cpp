// The "Game" frame: its UI state, transitions, notices, download pacing,
// map load, world entry and travel, over recording screens and neighbours.
#include "krz/ui/uigame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/text/text.h"
#include "krz/const/constdata.h"
#include "krz/lang/langapi.h"
#include "krz/mission/missionclinotice.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/pref/prapi.h"
#include "krz/ui/char/uichselect.h"
#include "krz/ui/char/uichsummary.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/charcreate/charcreate.h"
#include "krz/ui/store/store.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uierror.h"
#include "krz/ui/uigame_testfakes.h"
#include "krz/ui/uipregame.h"
#include "krz/ui/uireconnect.h"
#include "krz/ui/uishell.h"
#include "testing/logcapture.h"

namespace {

std::vector<std::string> s_notices;

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof(b), "0x%x", v);
  return b;
}

// Records the notices the Game frame broadcasts.
uintptr_t ListenerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  static const uint32_t kNotices[] = {UI_GAME_MSG_WORLD_ENTERED, UI_MSG_LOGIN_OPENED,
                                      UI_MSG_LOGOUT_REQUEST, UI_MSG_RETURN_TO_LOGIN};
  if (hdr->msgId == FRAME_MSG_CREATE)
    for (uint32_t n : kNotices) FrameRegisterMessage(hdr->frameId, n);
  for (uint32_t n : kNotices) {
    if (hdr->msgId != n) continue;
    std::string line = "notice " + Hex(n);
    if (param && (n == UI_GAME_MSG_WORLD_ENTERED || n == UI_MSG_RETURN_TO_LOGIN)) {
      const auto* w = static_cast<const uintptr_t*>(param);
      line += " " + std::to_string(w[0]) + " " + std::to_string(w[1]);
    }
    g_game.calls.push_back(line);
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

class UiGame : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    GameFakesReset();
    UiGetTravelTarget() = UiTravelTarget();
    m_root = Parent("root", 0, 0, 1024, 768);
    FrameCreate(0, FRAME_STYLE_HIDDEN, 78, ListenerProc, 0, u"Listener");
  }
  void TearDown() override {
    if (m_game) FrameDestroy(m_game);
    UiCtlFixture::TearDown();
  }
  FrameId Create() {
    m_game = FrameCreate(m_root, 0, UI_ROOT_CHILD_GAME, UiGameFrameProc, 0, u"Game");
    return m_game;
  }
  // A Game frame at character selection, with its pacing done and the
  // record cleared.
  FrameId Ready() {
    Create();
    Tick();
    Tick();
    g_game.calls.clear();
    return m_game;
  }
  static void Tick() {
    FrameMsgTick tick{0.016f, 0.016f};
    CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
  }
  FrameId Child(int32_t code) const { return FrameGetChild(m_game, code); }
  void Notify(int32_t code, uint32_t notification, uintptr_t value = 0) {
    const FrameId child = Child(code);
    ASSERT_TRUE(child) << code;
    FrameNotifyParent(child, notification, value, 0);
  }
  static void Notice(uint32_t msg, void* param = nullptr) { FrameBroadcast(msg, param, nullptr); }
  std::vector<std::string> Children() const {
    std::vector<std::string> out;
    for (int32_t code = 0; code <= 18; ++code)
      if (const FrameId c = FrameGetChild(m_game, code))
        if (!FrameIsDestroying(c)) out.push_back(std::to_string(code));
    return out;
  }
  static bool Has(const std::string& line) {
    return std::find(g_game.calls.begin(), g_game.calls.end(), line) != g_game.calls.end();
  }
  // The coded message of a reconnect dialog child.
  std::u16string ReconnectText(int32_t code) const {
    const FrameId dialog = Child(code);
    if (!dialog) return u"(none)";
    const FrameId view = FrameGetChild(dialog, UI_RECONNECT_CHILD_MESSAGE);
    if (!view) return u"(no message)";
    TArray<wchar> coded;
    CtlTextMlGetCodedText(CtlViewGetPageFrame(view), &coded);
    return coded.Count() ? std::u16string(coded.Data()) : u"";
  }
  static std::u16string Coded(uint32_t textId) { return TextEncode(textId); }
  // The calls that start with a prefix, in order.
  static std::vector<std::string> Calls(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& c : g_game.calls)
      if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
  }

  FrameId m_root = 0;
  FrameId m_game = 0;
};

using V = std::vector<std::string>;

}  // namespace

// The creation frame is a recording screen here (ui_charcreate_test tests it).
uintptr_t CharCreateFrameProc(const FrameMsgHeader* h, void* p, void* r) { return GameFakesRecordingProc(h, p, r); }

TEST_F(UiGame, CreateListensNamesTheAccountAndOpensThePregameWithItsAutomaticLogin) {
  UiLoginRecord* login = GameFakesLoginRecord();
  std::memcpy(login->email, u"ann@x", 12);
  std::memcpy(login->password, u"pw", 6);
  std::memcpy(login->securityCharacterName, u"Ann", 8);
  ASSERT_TRUE(Create());
  EXPECT_EQ(g_game.calls, (V{"FriendListStart", "MissionCliRegisterConnectHandler",
                             "MissionCliSetAccountName ann@x", "ErrSetReplyAddress ann@x",
                             "SkillImage::AddRefIconTextureCache", "child5 create ann@x styles 0x80",
                             "child5 msg 79 ann@x/pw/Ann", "notice 0x10000143"}));
  EXPECT_EQ(UiGetState(), UI_STATE_PREGAME_CHAR_SELECT);
  g_game.calls.clear();
  FrameDestroy(m_game);
  m_game = 0;
  EXPECT_TRUE(Has("MissionCliDisconnect"));
  EXPECT_TRUE(Has("FriendListStop"));
  EXPECT_TRUE(Has("SkillImage::ReleaseIconTextureCache"));
  // Without a map to leave, the reset sends the summary question only.
  EXPECT_FALSE(Has("MapDestroy"));
}

TEST_F(UiGame, WithoutAPasswordThereIsNoAutomaticLogin) {
  std::memcpy(GameFakesLoginRecord()->email, u"ann", 8);
  Create();
  EXPECT_TRUE(Calls("child5 msg 79").empty());
}

TEST_F(UiGame, ADownloadModeTakesEffectOnTheSecondTick) {
  Create();
  EXPECT_TRUE(Calls("DownloadSetMode").empty());
  Tick();
  EXPECT_TRUE(Calls("DownloadSetMode").empty());
  Tick();
  EXPECT_EQ(Calls("Download"), (V{"DownloadSetMode 1", "DownloadRequestBackgroundManifests"}));
  Tick();  // unregistered: nothing more, and no assertion
  EXPECT_EQ(Calls("Download").size(), 2u);
}

TEST_F(UiGame, StateComesFromTheFirstLiveChildInOrder) {
  Ready();
  struct Case {
    int32_t code;
    uint32_t state;
  };
  // Children added one by one, each new one outranking the last, then
  // removed from the top: the answer follows the table's order.
  FrameDestroyChildren(m_game);
  EXPECT_EQ(UiGetState(), UI_STATE_NONE);
  const Case order[] = {{5, UI_STATE_PREGAME_CHAR_SELECT}, {2, UI_STATE_ACCOUNT_EDIT},
                        {0, UI_STATE_LOADING},             {6, UI_STATE_GAME},
                        {4, UI_STATE_STORE},               {3, UI_STATE_CHAR_CREATE}};
  for (const Case& c : order) {
    FrameCreate(m_game, 0, c.code, UiPregameFrameProc, 0, nullptr);
    EXPECT_EQ(UiGetState(), c.state) << c.code;
  }
  // The account-creation wizard has no state of its own.
  FrameDestroy(Child(3));
  FrameDestroy(Child(4));
  FrameCreate(m_game, 0, 1, UiPregameFrameProc, 0, nullptr);
  EXPECT_EQ(UiGetState(), UI_STATE_GAME);
  UiGameLeaveNotice leave{1, 1};
  Notice(UI_MSG_RETURN_TO_LOGIN, &leave);
  EXPECT_EQ(UiGetState(), UI_STATE_LEAVING_GAME);
  FrameDestroy(Child(6));
  FrameDestroy(Child(0));
  FrameDestroy(Child(2));
  g_game.pregameState = UI_STATE_PREGAME_LOGIN;
  EXPECT_EQ(UiGetState(), UI_STATE_PREGAME_LOGIN);
}

TEST_F(UiGame, LeaveNoticeSetsTheLeavingAndLoginFlags) {
  Ready();
  struct Case {
    uintptr_t leave, toSelect;
    uint32_t flags;
  };
  const Case cases[] = {{0, 1, 0}, {1, 1, UI_GAME_FLAG_LEAVING},
                        {1, 0, UI_GAME_FLAG_LEAVING | UI_GAME_FLAG_TO_LOGIN}};
  for (const Case& c : cases) {
    UiGameReturnToPregame(m_game);  // flags 0
    UiGameLeaveNotice n{c.leave, c.toSelect};
    Notice(UI_MSG_RETURN_TO_LOGIN, &n);
    EXPECT_EQ(UiGameGetFlags(), c.flags) << c.leave << c.toSelect;
  }
  // {1, 1} after {1, 0}: the login flag goes again.
  UiGameLeaveNotice n{1, 1};
  Notice(UI_MSG_RETURN_TO_LOGIN, &n);
  EXPECT_EQ(UiGameGetFlags(), UI_GAME_FLAG_LEAVING);
}

TEST_F(UiGame, MapConnectReplacesTheScreensWithTheLoadingScreenUnlessFromThePregame) {
  Ready();
  Notify(5, UI_PREGAME_NOTIFY_CARD_CHOSEN, 1);  // flags 0x3
  EXPECT_EQ(UiGameGetFlags(), UI_GAME_FLAG_FROM_PREGAME | UI_GAME_FLAG_PVP);
  EXPECT_TRUE(Has("MissionCliConnect 1"));
  EXPECT_TRUE(Has("child5 enable 0"));
  MissionNoticeMapConnect connect{120, 1, 9};
  Notice(MISSION_NOTICE_MAP_CONNECT, &connect);
  EXPECT_EQ(Children(), (V{"5", "8"}));
  // A connection from the world: every screen goes, the loading screen comes.
  UiGameReturnToPregame(m_game);
  g_game.calls.clear();
  Notice(MISSION_NOTICE_MAP_CONNECT, &connect);
  EXPECT_EQ(Children(), (V{"0"}));
  EXPECT_TRUE(Has("UiSetBackgroundDownloadFlag 0"));
  EXPECT_TRUE(Has("child0 create 120,1,9 styles 0x80"));
  EXPECT_EQ(UiGetState(), UI_STATE_LOADING);
  EXPECT_EQ(UiGameGetPendingDownloadMode(), UI_GAME_DOWNLOAD_LOADING);
}

TEST_F(UiGame, MapLoadLoadsRendersOnceAndReportsThroughTheRecord) {
  Ready();
  uint32_t result = 77;
  MissionNoticeMapLoad record{u"map.dat", 33, 0, 10.0f, 20.0f, 1.5f, UI_GAME_CONNECT_NO_LOADING, &result};
  Notice(MISSION_NOTICE_MAP_LOAD, &record);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(UiGameGetConnectFlags(), UI_GAME_CONNECT_NO_LOADING);
  EXPECT_EQ(g_game.calls,
            (V{"DownloadSetMode 4", "SndStopAll 500", "MapLoad map.dat", "MapSetId 33", "SndSetMapId 33",
               "SndSetMusicState 1 0", "AvResetForMap",
               "GmCamGetOverviewPlacement 10 20 150", "MapUpdate eye 10 up -1",
               "ModelSetTexturesForcedReady 1", "MapRenderReflection", "ModelSetView 10 dirY -1",
               "MapRender 0", "ModelSetTexturesForcedReady 0"}));
  // A failed load ends after the map: no id, no render, result 0.
  g_game.calls.clear();
  g_game.mapLoads = false;
  record.mapKind = 1;
  Notice(MISSION_NOTICE_MAP_LOAD, &record);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(g_game.calls, (V{"DownloadSetMode 4", "SndStopAll 500", "MapLoad map.dat"}));
}

TEST_F(UiGame, AgentInitCreatesTheGameViewAndRemembersAValidDistrict) {
  Ready();
  MissionNoticeMapConnect connect{120, 0, 0};
  Notice(MISSION_NOTICE_MAP_CONNECT, &connect);
  g_game.districtLanguage = 2;
  g_game.territory = 3;
  g_game.calls.clear();
  Notice(UI_GAME_MSG_AGENT_INIT_REPORTING);
  EXPECT_EQ(Children(), (V{"0", "6"}));
  EXPECT_TRUE(Has("child6 create 0 styles 0x80"));
  EXPECT_TRUE(Has("child0 msg 70 0"));
  EXPECT_TRUE(Has("UiSetBackgroundDownloadFlag 1"));
  EXPECT_EQ(PrefGetValue(3), 2u);
  EXPECT_EQ(PrefGetValue(4), 3u);
  EXPECT_EQ(PrefGetValue(5), 2u);
  EXPECT_EQ(PrefGetValue(6), 3u);
  EXPECT_EQ(UiGetState(), UI_STATE_GAME);
}

TEST_F(UiGame, ServerOrderAndValuesThatUsedToAssertAreLoggedAndIgnored) {
  Ready();
  TestLogCapture log;
  // The remembered district language before (preferences outlive a test, and
  // its default is itself 18).
  PrefSetValue(3, 5);
  // No loading screen: the game view still comes.
  g_game.districtLanguage = 18;  // none
  g_game.territory = 3;
  Notice(UI_GAME_MSG_AGENT_INIT_REPORTING);
  EXPECT_EQ(Children(), (V{"6"}));
  EXPECT_EQ(PrefGetValue(3), 5u);
  // Both refusals were reached: the missing loading screen and then the
  // district (not an earlier return).
  EXPECT_EQ(log.Severity(u"while there was no load screen"), 2);
  EXPECT_EQ(log.Severity(u"District not remembered: language 18, territory 3."), 2);
  // The character client's "log cleared" with a game view: nothing.
  g_game.calls.clear();
  Notice(UI_GAME_MSG_LOG_CLEARED);
  Notice(UI_GAME_MSG_AGENT_INIT_REPORTING);
  EXPECT_TRUE(Calls("child6 create").empty());
  EXPECT_EQ(Children(), (V{"6"}));
  // A territory out of range is not remembered either.
  FrameDestroy(Child(6));
  g_game.districtLanguage = 1;
  g_game.territory = 9;
  Notice(UI_GAME_MSG_LOG_CLEARED);
  EXPECT_EQ(Children(), (V{"6"}));
  EXPECT_NE(PrefGetValue(3), 1u);
  EXPECT_EQ(log.Severity(u"District not remembered: language 1, territory 9."), 2);
  // International: 3 and 4 only.
  FrameDestroy(Child(6));
  g_game.territory = -2;
  PrefSetValue(5, 0);
  Notice(UI_GAME_MSG_LOG_CLEARED);
  EXPECT_EQ(PrefGetValue(3), 1u);
  EXPECT_EQ(int32_t(PrefGetValue(4)), -2);
  EXPECT_EQ(PrefGetValue(5), 0u);
}

TEST_F(UiGame, CreationGoAheadOpensTheCreationFrameOnceAndOnlyFromTheChoice) {
  Ready();
  // Outside a connection from the pregame: only the net-cancel dialog goes.
  Notice(MISSION_NOTICE_CREATE_ASK);
  EXPECT_TRUE(Calls("child3").empty());
  Notify(5, UI_PREGAME_NOTIFY_CARD_CHOSEN, 0);
  EXPECT_EQ(UiGameGetFlags(), UI_GAME_FLAG_FROM_PREGAME);
  // Not at the choice pane: logged and ignored.
  Notice(MISSION_NOTICE_CREATE_ASK);
  EXPECT_TRUE(Calls("child3").empty());
  EXPECT_EQ(Children(), (V{"5"}));  // the net-cancel dialog went
  g_game.pregameState = UI_STATE_PREGAME_CHAR_CREATE_PREPARE;
  g_game.calls.clear();
  Notice(MISSION_NOTICE_CREATE_ASK);
  EXPECT_EQ(g_game.calls, (V{"DownloadCancelRequests", "child5 msg 71 0", "child3 create pvp 0 pregame styles 0x80"}));
  EXPECT_EQ(UiGetState(), UI_STATE_CHAR_CREATE);
  // A second go-ahead: no second frame, no assertion.
  g_game.calls.clear();
  Notice(MISSION_NOTICE_CREATE_ASK);
  EXPECT_TRUE(Calls("child3 create").empty());
}

TEST_F(UiGame, ConnectionResults) {
  Ready();
  // 0: only the travel dialog goes.
  MissionNoticeConnectEnded ended{};
  FrameCreate(m_game, 0, UI_GAME_CHILD_TRAVEL_CANCEL, UiPregameFrameProc, 0, nullptr);
  Notice(MISSION_NOTICE_CONNECT_ENDED, &ended);
  EXPECT_EQ(Children(), (V{"5"}));
  // 5 with a reconnect record: the reconnect dialog with its countdown.
  ended.result = 5;
  g_game.reconnectRecord = true;
  Notice(MISSION_NOTICE_CONNECT_ENDED, &ended);
  EXPECT_EQ(Children(), (V{"5", "9"}));
  EXPECT_FALSE(Has("MissionCliDeleteReconnectRecord"));
  EXPECT_EQ(ReconnectText(9), Coded(47343));
  EXPECT_FALSE(FrameIsEnabled(FrameGetChild(Child(9), UI_RECONNECT_CHILD_YES)));  // counting down
  // 5 without one: the record goes and the error box has the eight words.
  FrameDestroy(Child(9));
  g_game.reconnectRecord = false;
  for (int i = 0; i < 24; ++i) ended.target[i] = uint8_t(i + 1);
  Notice(MISSION_NOTICE_CONNECT_ENDED, &ended);
  EXPECT_TRUE(Has("MissionCliDeleteReconnectRecord"));
  ASSERT_EQ(g_game.errorBoxes.size(), 1u);
  EXPECT_EQ(g_game.errorBoxes[0][0], 29u);
  EXPECT_EQ(g_game.errorBoxes[0][1], 5u);
  EXPECT_EQ(g_game.errorBoxes[0][2], 0x04030201u);
  EXPECT_EQ(g_game.errorBoxes[0][7], 0x18171615u);
  EXPECT_EQ(g_game.errorBoxes[0][8], 0u);  // the record's last word
  EXPECT_TRUE(Has("UiErrorBoxCreate 16 29"));
  // 106: the account editor and its error dialog.
  ended.result = 106;
  Notice(MISSION_NOTICE_CONNECT_ENDED, &ended);
  EXPECT_TRUE(Has("child2 create 0 styles 0x4000"));
  EXPECT_TRUE(Has("UiErrorDlgCreate game 14"));
  // 1 from the world: leave the world.
  g_game.calls.clear();
  ended.result = 1;
  Notice(MISSION_NOTICE_CONNECT_ENDED, &ended);
  EXPECT_TRUE(Has("GcApiLogout"));
  EXPECT_TRUE(Has("notice 0x10000050 0 0"));
}

TEST_F(UiGame, ConnectionEndedGoesBackToTheRightScreen) {
  Ready();
  // From the world: the pregame at character selection, and the error box
  // kind 31 for a result other than 0 and 1.
  MissionNoticeValue lost{42};
  g_game.mapCreated = true;
  g_game.composite = {};
  Notice(MISSION_NOTICE_CONNECTION_LOST, &lost);
  EXPECT_TRUE(Has("AvShutdown"));
  EXPECT_TRUE(Has("MapDestroy"));
  EXPECT_TRUE(Has("SkillImage::TrimIconTextureCache"));
  EXPECT_TRUE(Has("child5 create 0 styles 0x80"));
  EXPECT_TRUE(Has("UiErrorBoxCreate 17 31"));
  EXPECT_EQ(g_game.errorBoxes.back()[1], 42u);
  // Result 7 with a reconnect record: the reconnect dialog and nothing else.
  g_game.calls.clear();
  g_game.reconnectRecord = true;
  lost.value = 7;
  Notice(MISSION_NOTICE_CONNECTION_LOST, &lost);
  EXPECT_EQ(Children(), (V{"5", "9"}));
  EXPECT_TRUE(Calls("UiErrorBoxCreate").empty());
  EXPECT_EQ(ReconnectText(9), Coded(47342));
  EXPECT_TRUE(FrameIsEnabled(FrameGetChild(Child(9), UI_RECONNECT_CHILD_YES)));  // no countdown
  // While connecting nothing more happens.
  FrameDestroy(Child(9));
  g_game.calls.clear();
  g_game.connecting = true;
  Notice(MISSION_NOTICE_CONNECTION_LOST, &lost);
  EXPECT_TRUE(Calls("child5 create").empty());
  // Leaving to the login: the login screen.
  g_game.connecting = false;
  g_game.reconnectRecord = false;
  UiGameLeaveNotice leave{1, 0};
  Notice(UI_MSG_RETURN_TO_LOGIN, &leave);
  lost.value = 0;
  g_game.calls.clear();
  Notice(MISSION_NOTICE_CONNECTION_LOST, &lost);
  EXPECT_TRUE(Has("GcApiLogout"));
  EXPECT_TRUE(Has("notice 0x10000143"));
  EXPECT_EQ(UiGameGetFlags(), 0u);
}

TEST_F(UiGame, TransitionsOfThePregameAndTheAccountScreens) {
  Ready();
  Notify(5, 8);
  EXPECT_TRUE(Has("child5 msg 83 0"));
  EXPECT_TRUE(Has("child1 create 0 styles 0x8000"));
  Notify(1, 6);
  EXPECT_TRUE(Has("child5 msg 83 1"));
  Notify(5, UI_PREGAME_NOTIFY_EDIT_ACCOUNT_LOGIN);
  EXPECT_TRUE(Has("child2 create 0 styles 0x2000"));
  Notify(2, 7);
  EXPECT_TRUE(Has("UiLaunchUrl 48"));
  // The restricted language in territory 5 opens the web page instead.
  g_game.language = 7;
  g_game.installTerritory = 5;
  g_game.calls.clear();
  Notify(5, UI_PREGAME_NOTIFY_CREATE_ACCOUNT, 4);
  EXPECT_EQ(g_game.calls, (V{"UiLaunchUrl 26"}));
  // The store: downloads paced to mode 2, the pregame hidden.
  StoreParam store{{1, 2, 3}};
  Notify(5, UI_PREGAME_NOTIFY_STORE, uintptr_t(&store));
  EXPECT_TRUE(Has("DownloadCancelRequests"));
  EXPECT_TRUE(Has("child4 create 1,2,3 styles 0x40"));
  EXPECT_EQ(UiGetState(), UI_STATE_STORE);
  g_game.calls.clear();
  Notify(4, 6);
  EXPECT_EQ(g_game.calls, (V{"child5 msg 83 1", "child5 msg 82 0"}));
}

TEST_F(UiGame, LoginDoneTakesTheReplysKeyTerritoryAndOffers) {
  Ready();
  GcResultPortal reply{};
  std::memcpy(reply.accountName, u"acc", 8);
  std::memcpy(reply.characterName, u"Hero", 10);
  for (int i = 0; i < 16; ++i) reply.accountBlock[i] = uint8_t(i);
  g_game.accountTerritory = -1;
  g_game.authData = {1, 2, 3};
  g_game.reconnectRecord = true;
  g_game.languageReason = 1;
  PrefSetFlag(37, 1);
  const GcResultPortal* holder = &reply;
  Notify(5, UI_PREGAME_NOTIFY_LOGIN_DONE, uintptr_t(&holder));
  EXPECT_EQ(UiGameLoginAccountKey(reply), reply.accountBlock);
  EXPECT_EQ(UiGameLoginReconnectId(reply), reply.characterId);
  EXPECT_EQ(g_game.calls[0], "UiContextSetAccount 0.1.2.3.4.5.6.7.8.9.10.11.12.13.14.15");
  for (const char* line : {"PrefResetAccount", "GuildCliRefresh", "MissionCliSetAccountName acc",
                           "PrefApplyAccountData 3", "child5 msg 80", "child2 create 0 styles 0x4000",
                           "InstallSetTerritory -1", "UiLanguageChooseDefault", "UiErrorDlgCreate screen 0",
                           "child7 create 0 styles 0x0"})
    EXPECT_TRUE(Has(line)) << line;
  EXPECT_EQ(Children(), (V{"2", "5", "7", "10"}));
  EXPECT_EQ(ReconnectText(UI_GAME_CHILD_RECONNECT_OFFER), Coded(47344));
  // The fallback dialog names the language that is not available (text
  // parameter 10).
  ASSERT_EQ(g_game.errorTexts.size(), 1u);
  const std::u16string language = Coded(LangGetNameId(0));
  EXPECT_EQ(g_game.errorTexts[0], std::u16string(TextEncodeParams(1382, TEXT_PARAM_SEGMENT_1, language.c_str(), 0)));
  // A known territory: no account editor; the preference keeps it.
  g_game.accountTerritory = 3;
  reply.characterName[0] = 0;
  g_game.calls.clear();
  Notify(5, UI_PREGAME_NOTIFY_LOGIN_DONE, uintptr_t(&holder));
  EXPECT_TRUE(Calls("child2 create").empty());
  EXPECT_TRUE(Calls("child10 create").empty());
  EXPECT_EQ(PrefGetValue(21), 3u);
}

TEST_F(UiGame, ReconnectDialogs) {
  Ready();
  // The offer after a login, Yes: the connection API's character enters.
  FrameCreate(m_game, 0, UI_GAME_CHILD_RECONNECT_OFFER, UiPregameFrameProc, 0, nullptr);
  Notify(UI_GAME_CHILD_RECONNECT_OFFER, 6);
  EXPECT_TRUE(Has("MissionCliSetCharacterName Current"));
  EXPECT_TRUE(Has("notice 0x10000050 1 0"));
  EXPECT_TRUE(Has("FriendSetPlayerStatus 1"));
  EXPECT_TRUE(Has("MissionCliReconnect"));
  EXPECT_FALSE(Child(UI_GAME_CHILD_RECONNECT_OFFER));
  // The reconnect dialog, Yes, failing: back to the login with the error.
  g_game.reconnectOk = false;
  FrameCreate(m_game, 0, UI_GAME_CHILD_RECONNECT, UiPregameFrameProc, 0, nullptr);
  g_game.calls.clear();
  Notify(UI_GAME_CHILD_RECONNECT, 6);
  EXPECT_EQ(g_game.calls.front(), "child9 destroy");
  EXPECT_TRUE(Has("ChatLogClear"));
  EXPECT_TRUE(Has("GcApiLogout"));
  EXPECT_TRUE(Has("UiErrorDlgCreate game 17"));
  // No: the record goes and the world is left.
  FrameCreate(m_game, 0, UI_GAME_CHILD_RECONNECT, UiPregameFrameProc, 0, nullptr);
  g_game.calls.clear();
  Notify(UI_GAME_CHILD_RECONNECT, 7);
  EXPECT_EQ(g_game.calls[0], "MissionCliDeleteReconnectRecord");
  EXPECT_TRUE(Has("GcApiLogout"));
}

TEST_F(UiGame, NetCancelDialogsCancelAndReenableTheScreens) {
  Ready();
  Notify(5, UI_PREGAME_NOTIFY_CARD_CHOSEN, 0);
  ASSERT_TRUE(Child(UI_GAME_CHILD_NET_CANCEL));
  g_game.calls.clear();
  Notify(UI_GAME_CHILD_NET_CANCEL, 7);
  EXPECT_EQ(g_game.calls[0], "MissionCliCancelRequests");
  EXPECT_TRUE(Has("child5 enable 1"));
  EXPECT_FALSE(Child(UI_GAME_CHILD_NET_CANCEL));
  EXPECT_FALSE(Has("notice 0x10000171"));
  // The travel's dialog also tells the windows that the travel failed.
  UiGameStartTravel(m_game, UiTravelTarget(5u), 0);
  ASSERT_TRUE(Child(UI_GAME_CHILD_TRAVEL_CANCEL));
  g_game.calls.clear();
  Notify(UI_GAME_CHILD_TRAVEL_CANCEL, 7);
  EXPECT_TRUE(Has("notice 0x10000171"));
}

TEST_F(UiGame, TravelSendsAPartyMessageInAMapAndConnectsOtherwise) {
  Ready();
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  UiTravelTarget other;
  other.kind = UI_TRAVEL_OTHER;
  struct Case {
    UiTravelTarget target;
    const char* party;
    const char* connect;
  };
  const Case cases[] = {
      {UiTravelTarget(key), "PartyCliSendTravelToKey 1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16 1",
       "MissionCliConnectDistrict 2 1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16"},
      {UiTravelTarget(40u, 2, 3, 1), "PartyCliSendTravelToMap 40 1 2 3 1", "MissionCliRedirect 400 40 1 2 3"},
      {UiTravelTarget(900u), "PartyCliSendTravelToMap 900 -3 0 -1 1", "MissionCliRedirect 9000 900 -3 0 -1"},
      {other, "PartyCliSendTravelOther 1", "MissionCliRedirect 1 0 -3 0 -1"},
      {UiTravelTarget(), "", ""},
  };
  for (const Case& c : cases) {
    for (int inMap = 1; inMap >= 0; --inMap) {
      for (int observing = 0; observing <= inMap; ++observing) {
        g_game.connected = inMap;
        g_game.observer = observing;
        g_game.calls.clear();
        UiGameStartTravel(m_game, c.target, 1);
        EXPECT_EQ(UiGetTravelTarget().kind, c.target.kind);
        const std::string want = (inMap && !observing) ? c.party : c.connect;
        const V sent = Calls(inMap && !observing ? "Party" : "MissionCli");
        EXPECT_EQ(sent, want.empty() ? V{} : V{want}) << want << " in map " << inMap << " obs " << observing;
        EXPECT_EQ(!Calls("child5 enable 0").empty(), !(inMap && !observing));
        if (const FrameId d = Child(UI_GAME_CHILD_TRAVEL_CANCEL)) FrameDestroy(d);
      }
    }
  }
}

TEST_F(UiGame, TravelNoticesMakeTheirTargets) {
  Ready();
  g_game.connected = true;
  Notice(UI_GAME_MSG_TRAVEL_OUTPOST);
  UiGameTravelKeyNotice key{{7}};
  Notice(UI_GAME_MSG_TRAVEL_KEY, &key);
  Notice(UI_GAME_MSG_TRAVEL_HERE);  // off a map: nothing
  g_game.ownMapId = 12;
  Notice(UI_GAME_MSG_TRAVEL_HERE);
  Notice(UI_GAME_MSG_TRAVEL_OTHER);
  UiGameTravelMapNotice map{30, 2, 4, 1};
  Notice(UI_GAME_MSG_TRAVEL_MAP, &map);
  EXPECT_EQ(Calls("Party"), (V{"PartyCliSendTravelToMap 549 -3 0 -1 1",
                               "PartyCliSendTravelToKey 7.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0 1",
                               "PartyCliSendTravelToMap 12 -3 0 -1 0", "PartyCliSendTravelOther 1",
                               "PartyCliSendTravelToMap 30 2 1 4 1"}));
  // The travel question's Yes repeats the current target with option 0.
  UiGameTravelQuestionNotice question{0, u"\x0101\x0001"};
  Notice(UI_GAME_MSG_TRAVEL_QUESTION, &question);
  ASSERT_TRUE(Child(UI_GAME_CHILD_TRAVEL_QUESTION));
  g_game.calls.clear();
  Notify(UI_GAME_CHILD_TRAVEL_QUESTION, 11);
  EXPECT_EQ(Calls("Party"), (V{"PartyCliSendTravelToMap 30 2 1 4 0"}));
}

TEST_F(UiGame, EnterWorldChoosesTheTarget) {
  Ready();
  const uint8_t zero[16] = {};
  const uint8_t key[16] = {5};
  const uint8_t good[1] = {0xAA};
  const uint8_t bad[1] = {0x01};
  struct Case {
    const char* what;
    uint32_t map;
    const uint8_t* key;
    const uint8_t* summary;
    bool resetMap;
    uint32_t summaryMap;
    uint8_t hall;
    int32_t preferredTerritory;
    const char* travel;
  };
  const Case cases[] = {
      {"map", 40, key, good, false, 0, 0, 0, "MissionCliRedirect 400 40 -3 0 -1"},
      {"key", 877, key, good, false, 0, 0, 0, "MissionCliConnectDistrict 2 5.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0"},
      {"resetmap", 877, zero, good, true, 40, 0, 0, "MissionCliRedirect 0 0 -3 0 -1"},
      {"undecodable", 877, zero, bad, false, 40, 0, 0, "MissionCliRedirect 0 0 -3 0 -1"},
      {"preferred district", 877, zero, good, false, 40, 0, 1, "MissionCliRedirect 400 40 1 0 6"},
      {"incompatible district", 877, zero, good, false, 40, 0, 5, "MissionCliRedirect 400 40 -3 0 -1"},
      {"summary map without record", 877, zero, good, false, 900, 0, 0, "MissionCliRedirect 0 0 -3 0 -1"},
      {"guild hall", 877, zero, good, false, 40, 8, 0, "MissionCliConnectDistrict 2 8.8.8.8.8.8.8.8.8.8.8.8.8.8.8.8"},
      {"given map without record", 1000, zero, good, false, 0, 0, 0, "MissionCliRedirect 0 0 -3 0 -1"},
      // Record type 21 is no place to travel to: map 0 instead.
      {"map of record type 21", 41, zero, good, false, 0, 0, 0, "MissionCliRedirect 0 0 -3 0 -1"},
      {"summary map of record type 21", 877, zero, good, false, 41, 0, 1, "MissionCliRedirect 0 0 -3 0 -1"},
      // Record types 2, 14 and 18 travel with the game-type flag.
      {"map of record type 14", 42, zero, good, false, 0, 0, 0, "MissionCliRedirect 421 42 -3 0 -1"},
  };
  // Map records of the test: 41 of type 21, 42 of type 14 (word 3).
  std::vector<uint8_t> records(size_t(CONST_MISSION_MAPS) * CONST_MISSION_CLIENT_BYTES);
  const uint32_t types[2] = {21, 14};
  std::memcpy(&records[41 * CONST_MISSION_CLIENT_BYTES + 12], &types[0], 4);
  std::memcpy(&records[42 * CONST_MISSION_CLIENT_BYTES + 12], &types[1], 4);
  ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, records.data());
  for (const Case& c : cases) {
    g_game.calls.clear();
    g_game.resetMap = c.resetMap;
    g_game.summaryMap = c.summaryMap;
    std::memset(g_game.summaryHall, c.hall, 16);
    g_game.accountTerritory = 1;
    g_game.preferredTerritory = c.preferredTerritory;
    g_game.preferredLanguage = 6;
    g_game.summaryChapter = 4;
    g_game.chapterKnown = false;
    UiGameEnterWorld(m_game, c.map, c.key, 4, 1, c.summary);
    EXPECT_EQ(g_game.calls.front(), "notice 0x10000050 1 0") << c.what;
    // The character client learns the summary's chapter, or that it is unknown.
    EXPECT_EQ(g_game.chapterKnown, c.summary == good) << c.what;
    if (g_game.chapterKnown) {
      EXPECT_EQ(g_game.chapter, 4u) << c.what;
    }
    EXPECT_TRUE(Has("FriendSetPlayerStatus 1")) << c.what;
    EXPECT_EQ(Calls("MissionCliRedirect").size() + Calls("MissionCliConnectDistrict").size(), 1u) << c.what;
    EXPECT_TRUE(Has(c.travel)) << c.what;
    EXPECT_FALSE(Has("UiGetPreferredDistrict 900")) << c.what;
    if (const FrameId d = Child(UI_GAME_CHILD_TRAVEL_CANCEL)) FrameDestroy(d);
  }
  ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
  // Another status passes as it stands.
  g_game.calls.clear();
  g_game.chapterKnown = true;
  UiGameEnterWorld(m_game, 40, zero, 2, 0, nullptr);
  EXPECT_TRUE(Has("FriendSetPlayerStatus 2"));
  EXPECT_FALSE(g_game.chapterKnown);
}

TEST_F(UiGame, PlayAndCreatedCharactersEnterTheWorld) {
  Ready();
  // The selection screen's play record, as the pregame passes it on.
  UiChSelectPlayRecord c{};
  c.status = 2;
  c.summaryBytes = 1;
  c.id[0] = 42;
  std::memcpy(c.name, u"Ann", 8);
  c.summary[0] = 0xAA;
  g_game.summaryMap = 40;
  Notify(5, UI_PREGAME_NOTIFY_PLAY, uintptr_t(&c));
  EXPECT_TRUE(Has("MissionCliSetCharacterGuid 42"));
  EXPECT_TRUE(Has("MissionCliSetCharacterName Ann"));
  EXPECT_TRUE(Has("FriendSetPlayerStatus 2"));
  EXPECT_TRUE(Has("UiChSummary::Unpack 1"));
  EXPECT_TRUE(Has("MissionCliRedirect 400 40 0 0 0"));
  // A stored byte count beyond the record is no summary at all.
  FrameDestroy(Child(UI_GAME_CHILD_TRAVEL_CANCEL));
  c.summaryBytes = 1000;
  g_game.calls.clear();
  Notify(5, UI_PREGAME_NOTIFY_PLAY, uintptr_t(&c));
  EXPECT_TRUE(Has("UiChSummary::Unpack 0"));
  EXPECT_TRUE(Has("MissionCliRedirect 0 0 -3 0 -1"));
  // The creation frame's character goes to its map.
  FrameDestroy(Child(UI_GAME_CHILD_TRAVEL_CANCEL));
  FrameCreate(m_game, 0, UI_GAME_CHILD_CHAR_CREATE, UiPregameFrameProc, 0, nullptr);
  CharCreateRecord record{};
  record.words[0] = 99;
  std::memcpy(record.name, u"NewOne", 14);
  record.mapId = 148;
  g_game.calls.clear();
  Notify(UI_GAME_CHILD_CHAR_CREATE, CHAR_CREATE_NOTIFY_CREATED, uintptr_t(&record));
  EXPECT_TRUE(Has("MissionCliSetCharacterGuid 99"));
  EXPECT_TRUE(Has("MissionCliSetCharacterName NewOne"));
  EXPECT_TRUE(Has("MissionCliRedirect 1480 148 -3 0 -1"));
  // Cancel: back to the choice.
  g_game.calls.clear();
  Notify(UI_GAME_CHILD_CHAR_CREATE, CHAR_CREATE_NOTIFY_CANCEL);
  EXPECT_TRUE(Has("notice 0x1000009b 0 0"));
}

TEST_F(UiGame, CharacterSummaryIsSentOnlyWhenValid) {
  Ready();
  g_game.characterName = u"Ann";
  g_game.characterGuid[0] = 5;
  // {appearance, count, ids x5, colours x5, second colours x5}
  g_game.composite = {0x13, 2, 1001, 1002, 0, 0, 0, 11, 12, 0, 0, 0, 21, 22, 0, 0, 0};
  g_game.controlledAgent = 9;
  g_game.agentValid = true;
  g_game.secondary = 4;
  // The character client knows neither chapter nor level: the summary's own.
  UiChSummaryGetCurrent().chapter = 2;
  UiChSummaryGetCurrent().level = 15;
  MissionNoticeSummaryAsk ask{60, 1, 77};
  Notice(MISSION_NOTICE_SUMMARY_ASK, &ask);
  EXPECT_EQ(g_game.setArgs, "0 1 60 77 hall0 0x13 2 2 [1001,11,21] [1002,12,22] 4 15 0");
  EXPECT_TRUE(Has("GcApiCreateCharacter Ann 5 10"));
  // Known: the client's.
  g_game.chapterKnown = true;
  g_game.chapter = 3;
  g_game.level = 20;
  Notice(MISSION_NOTICE_SUMMARY_ASK, &ask);
  EXPECT_EQ(g_game.setArgs, "0 1 60 77 hall0 0x13 3 2 [1001,11,21] [1002,12,22] 4 20 0");
  // An agent without a view has no level to give: the summary's own again.
  g_game.agentValid = false;
  Notice(MISSION_NOTICE_SUMMARY_ASK, &ask);
  EXPECT_EQ(g_game.setArgs, "0 1 60 77 hall0 0x13 3 2 [1001,11,21] [1002,12,22] 0 15 0");
  g_game.agentValid = true;
  // The current map: in a guild hall of a member, the guild's identity.
  g_game.mapId = 70;
  g_game.mapType = 4;
  g_game.mapKind = 0;
  g_game.summaryValue = 8;
  g_game.guildState = 40;
  g_game.flaggedGuild = 2;
  UiGameSendCharacterSummary(877, 0);
  EXPECT_EQ(g_game.setArgs, "0 1 70 8 hall9 0x13 3 2 [1001,11,21] [1002,12,22] 4 20 0");
  // An outpost flag of 0 for an explorable map of kind 1.
  g_game.mapType = 0;
  UiGameSendCharacterSummary(877, 0);
  EXPECT_EQ(g_game.setArgs.substr(0, 4), "0 0 ");
  // Invalid from the server: logged, nothing sent.
  struct Bad {
    std::vector<uint32_t> composite;
  };
  const Bad bad[] = {{{0x1B, 0}}, {{0x13, 1, 5}}, {{0x13, 6}}};
  for (const Bad& b : bad) {
    g_game.calls.clear();
    g_game.setArgs.clear();
    g_game.composite = b.composite;
    UiGameSendCharacterSummary(60, 1);
    EXPECT_TRUE(g_game.setArgs.empty());
    EXPECT_TRUE(Calls("GcApiCreateCharacter").empty());
  }
  // Unchanged, too long, no current map, no composite: nothing sent.
  g_game.composite = {0x13, 0};
  g_game.setChanged = false;
  g_game.calls.clear();
  UiGameSendCharacterSummary(60, 1);
  g_game.setChanged = true;
  g_game.packBytes = 65;
  UiGameSendCharacterSummary(60, 1);
  g_game.mapId = 877;
  UiGameSendCharacterSummary(877, 1);
  g_game.composite.clear();
  UiGameSendCharacterSummary(60, 1);
  EXPECT_TRUE(Calls("GcApiCreateCharacter").empty());
}

TEST_F(UiGame, ServerMessageDialogShowsNonEmptyTexts) {
  Ready();
  MissionNoticeText empty{u""};
  Notice(MISSION_NOTICE_DIALOG_TEXT, &empty);
  EXPECT_FALSE(Child(UI_GAME_CHILD_SERVER_MSG));
  MissionNoticeText text{u"\x0101\x0001"};
  Notice(MISSION_NOTICE_DIALOG_TEXT, &text);
  const FrameId dialog = Child(UI_GAME_CHILD_SERVER_MSG);
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(FrameTestStyles(dialog, 0x288000) == 0x288000);
  MissionNoticeSkillFiles files{2, nullptr};
  const uint32_t ids[2] = {11, 12};
  files.ids = ids;
  Notice(MISSION_NOTICE_SKILL_FILES, &files);
  EXPECT_TRUE(Has("SkillImage::PreloadIcons 2 11"));
}

// The normal road in one session: login, character selection, play, travel,
// the loading screen, the map, the world, leaving to the login and the lost
// connection that ends it.
TEST_F(UiGame, TheNormalRoadAsOneSession) {
  Ready();
  GcResultPortal reply{};
  std::memcpy(reply.accountName, u"acc", 8);
  g_game.accountTerritory = 3;
  PrefSetFlag(37, 0);  // no offer of concise skill texts
  const GcResultPortal* holder = &reply;
  Notify(5, UI_PREGAME_NOTIFY_LOGIN_DONE, uintptr_t(&holder));
  EXPECT_EQ(Children(), (V{"5"}));
  EXPECT_EQ(UiGetState(), UI_STATE_PREGAME_CHAR_SELECT);
  // Play: the character's summary names map 40, whose district goes out.
  UiChSelectPlayRecord character{};
  character.status = 4;
  character.summaryBytes = 1;
  character.id[0] = 42;
  std::memcpy(character.name, u"Ann", 8);
  character.summary[0] = 0xAA;
  g_game.summaryMap = 40;
  g_game.calls.clear();
  Notify(5, UI_PREGAME_NOTIFY_PLAY, uintptr_t(&character));
  EXPECT_EQ(Calls("MissionCli"), (V{"MissionCliSetCharacterGuid 42", "MissionCliSetCharacterName Ann",
                                    "MissionCliRedirect 400 40 0 0 0"}));
  EXPECT_EQ(Children(), (V{"5", "13"}));
  EXPECT_TRUE(Has("child5 enable 0"));
  EXPECT_EQ(UiGetState(), UI_STATE_PREGAME_CHAR_SELECT);
  // The map connection: every screen goes for the loading screen.
  MissionNoticeMapConnect connect{40, 0, 0};
  Notice(MISSION_NOTICE_MAP_CONNECT, &connect);
  EXPECT_EQ(Children(), (V{"0"}));
  EXPECT_EQ(UiGetState(), UI_STATE_LOADING);
  uint32_t result = 0;
  MissionNoticeMapLoad load{u"map.dat", 40, 0, 1.0f, 2.0f, 0.0f, 0, &result};
  g_game.calls.clear();
  Notice(MISSION_NOTICE_MAP_LOAD, &load);
  EXPECT_EQ(result, 1u);
  EXPECT_TRUE(Has("MapSetId 40"));
  EXPECT_EQ(UiGetState(), UI_STATE_LOADING);
  g_game.connected = true;
  g_game.calls.clear();
  Notice(UI_GAME_MSG_AGENT_INIT_REPORTING);
  EXPECT_EQ(Children(), (V{"0", "6"}));
  EXPECT_TRUE(Has("child0 msg 70 0"));
  EXPECT_EQ(UiGetState(), UI_STATE_GAME);
  // Leaving to the login.
  UiGameLeaveNotice leave{1, 0};
  Notice(UI_MSG_RETURN_TO_LOGIN, &leave);
  EXPECT_EQ(UiGameGetFlags(), UI_GAME_FLAG_LEAVING | UI_GAME_FLAG_TO_LOGIN);
  EXPECT_EQ(UiGetState(), UI_STATE_LEAVING_GAME);
  g_game.connected = false;
  g_game.calls.clear();
  MissionNoticeValue lost{0};
  Notice(MISSION_NOTICE_CONNECTION_LOST, &lost);
  EXPECT_EQ(Children(), (V{"5"}));
  EXPECT_TRUE(Has("MapDestroy"));
  EXPECT_TRUE(Has("GcApiLogout"));
  EXPECT_TRUE(Has("notice 0x10000050 0 0"));
  EXPECT_TRUE(Has("child5 create acc styles 0x80"));
  EXPECT_TRUE(Calls("UiErrorBoxCreate").empty());
  EXPECT_EQ(UiGameGetFlags(), 0u);
  g_game.pregameState = UI_STATE_PREGAME_LOGIN;
  EXPECT_EQ(UiGetState(), UI_STATE_PREGAME_LOGIN);
}

// The creation road: the PvP card, the server's go-ahead at the choice pane,
// the creation frame, and its cancel back to the choice.
TEST_F(UiGame, TheCreationRoadAsOneSession) {
  Ready();
  Notify(5, UI_PREGAME_NOTIFY_CARD_CHOSEN, 1);
  EXPECT_EQ(UiGameGetFlags(), UI_GAME_FLAG_FROM_PREGAME | UI_GAME_FLAG_PVP);
  EXPECT_TRUE(Has("MissionCliConnect 1"));
  EXPECT_EQ(Children(), (V{"5", "8"}));
  g_game.pregameState = UI_STATE_PREGAME_CHAR_CREATE_PREPARE;
  g_game.calls.clear();
  Notice(MISSION_NOTICE_CREATE_ASK);
  EXPECT_EQ(g_game.calls, (V{"child5 enable 1", "DownloadCancelRequests", "child5 msg 71 0",
                             "child3 create pvp 1 pregame styles 0x80"}));
  EXPECT_EQ(Children(), (V{"3", "5"}));
  EXPECT_EQ(UiGetState(), UI_STATE_CHAR_CREATE);
  Tick();
  Tick();
  EXPECT_TRUE(Has("DownloadSetMode 2"));
  g_game.calls.clear();
  Notify(3, CHAR_CREATE_NOTIFY_CANCEL);
  EXPECT_EQ(g_game.calls, (V{"notice 0x1000009b 0 0"}));
  EXPECT_EQ(UiGameGetFlags(), UI_GAME_FLAG_PVP);
  // The leave notice {0, 0} changes nothing more.
  EXPECT_EQ(UiGetState(), UI_STATE_CHAR_CREATE);
}

// The connection error box (child 16) and the party travel question (child
// 12): closing leaves the world and asks for the logout, retrying waits in
// the travel dialog, declining the travel asks for the logout.
TEST_F(UiGame, ConnectErrorAndTravelQuestionButtons) {
  Ready();
  FrameCreate(m_game, 0, UI_GAME_CHILD_CONNECT_ERROR, UiPregameFrameProc, 0, nullptr);
  g_game.calls.clear();
  Notify(UI_GAME_CHILD_CONNECT_ERROR, UI_ERROR_NOTIFY_RETRY);
  EXPECT_EQ(Calls("MissionCli"), (V{"MissionCliRepeatConnect"}));
  EXPECT_TRUE(Child(UI_GAME_CHILD_TRAVEL_CANCEL));
  EXPECT_TRUE(Has("child5 enable 0"));
  g_game.calls.clear();
  Notify(UI_GAME_CHILD_CONNECT_ERROR, UI_ERROR_NOTIFY_CLOSED);
  EXPECT_TRUE(Has("GcApiLogout"));
  EXPECT_TRUE(Has("notice 0x10000050 0 0"));
  EXPECT_EQ(g_game.calls.back(), "notice 0x10000171");
  EXPECT_EQ(Children(), (V{"5"}));
  // The travel question: Stay asks for the logout and travels nowhere.
  UiGameTravelQuestionNotice question{0, u"\x0101\x0001"};
  Notice(UI_GAME_MSG_TRAVEL_QUESTION, &question);
  ASSERT_TRUE(Child(UI_GAME_CHILD_TRAVEL_QUESTION));
  g_game.calls.clear();
  Notify(UI_GAME_CHILD_TRAVEL_QUESTION, DLG_MSG_NOTIFY_BTN4);
  EXPECT_EQ(g_game.calls, (V{"notice 0x10000171"}));
}

// Results 106 and 116 both open the account editor with its error dialog.
TEST_F(UiGame, AccountResultsOpenTheAccountEditor) {
  for (uint32_t code : {106u, 116u}) {
    Ready();
    g_game.errorTexts.clear();
    MissionNoticeConnectEnded ended{};
    ended.result = code;
    Notice(MISSION_NOTICE_CONNECT_ENDED, &ended);
    EXPECT_TRUE(Has("child2 create 0 styles 0x4000")) << code;
    EXPECT_TRUE(Has("UiErrorDlgCreate game 14")) << code;
    ASSERT_EQ(g_game.errorTexts.size(), 1u) << code;
    EXPECT_EQ(g_game.errorTexts[0], Coded(1260)) << code;
    EXPECT_EQ(UiGetState(), UI_STATE_ACCOUNT_EDIT) << code;
    FrameDestroy(m_game);
    m_game = 0;
  }
}

// A map without a record from the windows' 0x1000017A travels with the
// game-type flag 0 (no record is read), by connection or by party message.
TEST_F(UiGame, TravelToAMapWithoutARecord) {
  Ready();
  UiGameTravelMapNotice far{5000, 2, 4, 1};
  Notice(UI_GAME_MSG_TRAVEL_MAP, &far);
  EXPECT_EQ(Calls("MissionCliRedirect"), (V{"MissionCliRedirect 50000 5000 2 1 4"}));
  FrameDestroy(Child(UI_GAME_CHILD_TRAVEL_CANCEL));
  g_game.connected = true;
  g_game.calls.clear();
  Notice(UI_GAME_MSG_TRAVEL_MAP, &far);
  EXPECT_EQ(Calls("Party"), (V{"PartyCliSendTravelToMap 5000 2 1 4 1"}));
}
