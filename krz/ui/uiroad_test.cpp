// The road from the login to the world's door: the real "Game" frame creates
// the real pregame, whose login frame logs in through the scripted portal
// provider against the loopback authentication server; the pregame then opens
// the real character selection with the account's two characters, and the
// player's choice goes to the server (message 10) and, on its answer, back to
// the Game frame as the play record. One interactive event context runs the
// frames and the connection API: every frame step and check runs on its thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/os/install/install.h"
#include "engine/controls/controls_testutil.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/event/event.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/friend/friendcli.h"
#include "krz/mission/missioncli.h"
#include "krz/mission/missionclinotice.h"
#include "testing/peers/fakeauthsrv.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcauthcmd.h"
#include "krz/net/cli/gcportal.h"
#include "krz/net/cli/gcportal_testscript.h"
#include "krz/net/cli/gcresults.h"
#include "krz/net/cli/gctest_util.h"
#include "krz/pref/prapi.h"
#include "krz/ui/account/actctllogin.h"
#include "krz/ui/account/actdlglogin.h"
#include "krz/ui/account/actfrlogin.h"
#include "krz/ui/char/uichselect.h"
#include "krz/ui/char/uichselector.h"
#include "krz/ui/char/uichsummary.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uicontext.h"
#include "krz/ui/uigame.h"
#include "krz/ui/uipregame.h"
#include "krz/ui/uipregame_internal.h"
#include "krz/ui/uishell.h"
#include "net/msg/msgconn.h"
#include "testing/testdir.h"

// The world entry's outside calls, recorded: the player's status (its first
// call) and the redirect to the map that starts the travel. The friend and
// mission clients' login resets count nothing here.
namespace {
std::mutex g_worldLock;
std::vector<std::string> g_world;
void World(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_worldLock);
  g_world.push_back(line);
}
std::vector<std::string> WorldCalls() {
  std::lock_guard<std::mutex> lock(g_worldLock);
  return g_world;
}
}  // namespace

void FriendSetPlayerStatus(uint32_t status) { World("status " + std::to_string(status)); }
void FriendListReset() {}
void FriendListStart() {}
void FriendListStop() {}
void MissionCliResetChapterMasks() {}
void MissionCliGetReconnectTarget(uint8_t target[MISSION_TARGET_BYTES]) {
  memset(target, 0, MISSION_TARGET_BYTES);
}
void MissionCliRedirect(uint32_t gameType, uint32_t mapId, int32_t territory, uint32_t district,
                        int32_t language) {
  World("redirect " + std::to_string(gameType) + " " + std::to_string(mapId) + " " +
        std::to_string(territory) + " " + std::to_string(district) + " " + std::to_string(language));
}
void MissionCliConnectDistrict(uint32_t gameType, const uint8_t[16]) {
  World("district " + std::to_string(gameType));
}

namespace {

constexpr char16_t kAccount[] = u"me@example.org";
constexpr char16_t kPassword[] = u"pa55word";

class UiRoad : public UiCtlFixture {
 protected:
  void SetUp() override {
    g_portalScript = &m_script;
    m_provider = PortalScriptedProvider();
    GcPortalSetProviderForTest(&m_provider);
    FakeAuthUseTestKeys();
    GcAuthCmdResetForTest();
    UseLookupProbe();
    {
      std::lock_guard<std::mutex> lock(g_worldLock);
      g_world.clear();
    }
    m_home = TestMakeDir(std::string("uiroad_") +
                         testing::UnitTest::GetInstance()->current_test_info()->name());
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
      setenv(name, m_home.c_str(), 1);
    OpenArchive();
    m_harness = std::make_unique<ApiHarness>();
    m_adoptPropContext = true;
    OnContext([&] {
      CtlViewFixture::SetUp();
      EventHandlerRegister(EVENT_POSTED, FrameGetEventHandler(EVENT_POSTED), 0);
      InstallResetForTest();
      const char* texts[INSTALL_TEXT_COUNT] = {};
      const uint8_t gameId[16] = {};
      InstallInit(texts, gameId);
      UiContextCreate();
      // The least composite data: the cards' models find a player's parts
      // (their model files are absent and draw nothing).
      const std::vector<uint8_t> parts = CpsTestBuild(CpsTestPlayerData(0x5100, 0x5200));
      ASSERT_TRUE(CompositeDataParse(parts.data(), unsigned(parts.size())));
      m_game = FrameCreate(0, 0, 1, UiGameFrameProc, 0, u"Game");
      FrameSetRect(m_game, {0, 0}, {1024, 768});
      Update();
    });
  }
  void TearDown() override {
    OnContext([&] {
      if (m_game && FrameIsValid(m_game)) FrameDestroy(m_game);
      UiContextDestroy();
      EventHandlerUnregister(EVENT_POSTED, FrameGetEventHandler(EVENT_POSTED));
      CtlViewFixture::TearDown();
    });
    m_harness.reset();
    CloseArchive();
    RestoreLookup();
    MsgResetKeyParams();
    MsgResetFoldConstants();
    m_script.Join();
    GcPortalSetProviderForTest(nullptr);
    g_portalScript = nullptr;
  }

  void OnContext(const std::function<void()>& fn) { m_harness->Run(fn); }
  bool StepUntil(const std::function<bool()>& done) {
    return WaitUntil([&] {
      bool held = false;
      OnContext([&] {
        Update();
        held = done();
      });
      return held;
    });
  }

  FrameId Pregame() const { return FrameGetChild(m_game, UI_GAME_CHILD_PREGAME); }
  FrameId Login() const { return FrameGetChild(Pregame(), UI_PREGAME_CHILD_LOGIN); }
  FrameId Dialog() const { return FrameGetChild(Login(), ACT_FR_LOGIN_CHILD_LOGIN); }
  FrameId Edit(int32_t code) const {
    return FrameGetChild(FrameGetChild(Dialog(), ACT_DLG_LOGIN_CHILD_LOGIN), code);
  }
  FrameId Select() const {
    const UiPregameScene* scene = UiPregameGetScene();
    return scene ? FrameGetChild(scene->frameId, UI_PREGAME_CHILD_CHAR_SELECT) : 0;
  }

  void Connect(FakeAuthServer& server) {
    const std::u16string text = server.AddressText();
    OnContext([&] {
      EXPECT_TRUE(GcApiSetAuthServer(text.c_str()));
      EXPECT_TRUE(GcApiInitialize(6112));
    });
    ASSERT_TRUE(server.Accept());
    ASSERT_TRUE(server.WaitFor(2));
    server.Send({1, 77, 5, 0, 0});
    ASSERT_TRUE(server.WaitFor(35));
    ASSERT_TRUE(m_harness->WaitPosts(GC_NOTICE_GREETING));
    OnContext([] { GcApiLogout(); });
  }

  void TypeAndLogIn() {
    ASSERT_TRUE(StepUntil([&] { return Edit(ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD) != 0; }));
    OnContext([&] {
      FrameSetFocus(Edit(ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT));
      Feed(TypingScript(kAccount));
      FrameSetFocus(Edit(ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD));
      Feed(TypingScript(kPassword));
      Update();
      const FrameId button = FrameGetChild(Dialog(), ACT_DLG_LOGIN_CHILD_BTN_LOGIN);
      ASSERT_TRUE(FrameIsEnabled(button));
      const FrameRect r = FrameLookup(button)->rect.frame;
      ASSERT_GT(r.x1 - r.x0, 4);
      const float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
      Feed({MoveRec(x, y), DownRec(0, x, y, 1), UpRec(0, x, y, 0)});
    });
  }

  // The server's side: the e-mail status 0 (message 20), the authentication
  // data, two characters (message 7), the account with territory 5 and
  // agreement version 0 (message 17), no message 34, and the completion.
  void AnswerLogin(FakeAuthServer& server) {
    FakeMsg login;
    ASSERT_TRUE(server.WaitFor(56, 1, &login));
    const uint32_t id = login.U32(4);
    server.Send({20, id, 0});
    uint8_t blob[5] = {1, 2, 3, 4, 5};
    server.Send({22, id, 5, PtrOf(blob)});
    uint8_t ident[16] = {9, 9, 9};
    // Play code 0: both may be played.
    server.Send({7, id, PtrOf(ident), 0, PtrOf(u"Hero"), 3, PtrOf(blob)});
    ident[0] = 8;
    const std::vector<uint8_t> alt = AltSummary();
    server.Send({7, id, PtrOf(ident), 0, PtrOf(u"Alt"), alt.size(), PtrOf(alt.data())});
    uint8_t blank[200] = {};
    uint8_t block[16] = {0xB1, 0xB2};
    uint8_t features[4] = {7, 0, 2, 0};
    server.Send({17, id, 5, 6, PtrOf(blank), PtrOf(blank), PtrOf(block), PtrOf(ident), 0x40, 4,
                 PtrOf(features), 0, 2});
    server.Send({27, id, 70, 71, 0});
  }

  // The summary the server keeps for "Alt": chapter 2, level 7.
  static std::vector<uint8_t> AltSummary() {
    UiChSummary summary;
    summary.chapter = kAltChapter;
    summary.level = kAltLevel;
    TArray<uint8_t> bytes;
    summary.Pack(&bytes);
    return std::vector<uint8_t>(bytes.Data(), bytes.Data() + bytes.Count());
  }
  static constexpr uint32_t kAltChapter = 2, kAltLevel = 7;

  // The selector's card index of a name (-1: no card).
  int32_t CardOf(const char16_t* name) {
    const FrameId selector = FrameGetChild(Select(), UI_CH_SELECT_CHILD_SELECTOR);
    FrameSendMessage(selector, UI_CH_SELECTOR_MSG_SELECT, const_cast<char16_t*>(name), nullptr);
    int32_t index = -1;
    FrameSendMessage(selector, UI_CH_SELECTOR_MSG_GET_SELECTED, nullptr, &index);
    return index;
  }

  PortalScript m_script;
  PortalProvider m_provider{};
  std::unique_ptr<ApiHarness> m_harness;
  std::string m_home;
  FrameId m_game = 0;
};

}  // namespace

TEST_F(UiRoad, TheLoginReachesTheCharacterSelectionAndPlayingEntersTheWorld) {
  FakeAuthServer server;
  Connect(server);
  TypeAndLogIn();
  AnswerLogin(server);
  // The pregame leaves the login for the selection screen.
  ASSERT_TRUE(StepUntil([&] { return Select() != 0; }));
  int32_t hero = -1, alt = -1;
  ASSERT_TRUE(StepUntil([&] {
    // A name without a card leaves the selection where it was: two distinct
    // indexes are two cards.
    alt = CardOf(u"Alt");
    hero = CardOf(u"Hero");
    return hero >= 0 && alt >= 0 && hero != alt && CardOf(u"Alt") == alt;
  }));
  OnContext([&] {
    uint32_t state = 0;
    FrameSendMessage(m_game, UI_MSG_GET_STATE, nullptr, &state);
    EXPECT_EQ(state, uint32_t(UI_STATE_PREGAME_CHAR_SELECT));
    // The pregame's scene shows both characters, each with its model.
    std::vector<std::u16string> shown;
    for (const UiPregameCharSlot& slot : UiPregameGetScene()->charSlots) {
      if (!slot.name[0]) continue;
      shown.emplace_back(slot.name);
      EXPECT_NE(slot.model, nullptr) << std::string(shown.back().begin(), shown.back().end());
    }
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"Alt", u"Hero"}));
    // The player chooses the second character and presses Play.
    const FrameId selector = FrameGetChild(Select(), UI_CH_SELECT_CHILD_SELECTOR);
    UiChSelectorNotice chosen{u"Alt", 0, uint32_t(alt)};
    FrameNotifyParent(selector, UI_CH_SELECTOR_NOTIFY_SELECTED, uintptr_t(&chosen), 0);
    const FrameId play = FrameGetChild(Select(), UI_CH_SELECT_CHILD_PLAY);
    ASSERT_TRUE(FrameIsEnabled(play));
    FrameSendMessage(play, CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_FALSE(FrameGetChild(Select(), UI_CH_SELECT_CHILD_ERROR));
  });
  FakeMsg sent;
  ASSERT_TRUE(server.WaitFor(10, 1, &sent));
  EXPECT_EQ(0, memcmp(sent.record.data() + 8, u"Alt", 8));
  EXPECT_TRUE(WorldCalls().empty());
  server.Send({3, sent.U32(4), 0});
  // The Game frame takes the played character and starts the world entry.
  ASSERT_TRUE(StepUntil([&] { return !WorldCalls().empty(); }));
  ASSERT_TRUE(StepUntil([&] { return WorldCalls().size() >= 2; }));
  const std::vector<std::string> calls = WorldCalls();
  // The status is the screen's first choice (1).
  EXPECT_EQ(calls[0], "status 1");
  EXPECT_EQ(calls[1].rfind("redirect ", 0), 0u) << calls[1];
  OnContext([&] {
    EXPECT_EQ(std::u16string(MissionCliGetCharacterName()), u"Alt");
    // The travel waits for the map server under the Game frame's cancel dialog.
    EXPECT_NE(FrameGetChild(m_game, UI_GAME_CHILD_TRAVEL_CANCEL), 0u);
  });

  // In the world the played character's composite is the controlled player's,
  // and the server asks for the character's summary (the mission client's
  // notice): request 0x80000012 (message 9) carries the chapter and the level
  // of the summary the server gave at the selection, which is all the client
  // knows of them here.
  HModel model = nullptr;
  HComposite composite = nullptr;
  OnContext([&] {
    const float origin[3] = {};
    float scale = 0;
    composite = CompositeCreatePlayer(0, 0, 0, origin, &model, &scale);
    ASSERT_NE(composite, nullptr);
    CompositeSetControlledPlayer(composite);
    MissionNoticeSummaryAsk ask{60, 1, 77};
    FrameBroadcast(MISSION_NOTICE_SUMMARY_ASK, &ask, nullptr);
  });
  FakeMsg create;
  ASSERT_TRUE(server.WaitFor(9, 1, &create));
  EXPECT_EQ(0, memcmp(create.record.data() + 8, u"Alt", 8));
  const uint32_t bytes = create.U32(48);
  ASSERT_LE(52 + size_t(bytes), create.record.size());
  UiChSummary summary;
  ASSERT_TRUE(summary.Unpack(bytes, create.record.data() + 52, nullptr));
  EXPECT_EQ(summary.chapter, kAltChapter);
  EXPECT_EQ(summary.level, kAltLevel);
  EXPECT_EQ(summary.mapId, 60u);
  OnContext([&] {
    CompositeSetControlledPlayer(nullptr);
    HandleClose(model);
    HandleClose(composite);
  });
}
