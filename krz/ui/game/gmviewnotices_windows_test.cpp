// The game notices that open, close or feed the floating windows, the item,
// party and hero notices, and the NPC and pet-commander functions, as scripted
// sessions over the recording fakes of the windows (the trade window is the
// real one, asked for its partner and state): notices in order, then the
// windows made (procedure, child code, create parameter), the messages they
// got and the log lines of the refused records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "engine/map/testlib/maptestlib.h"
#include "krz/ui/game/gmitemhelpers.h"
#include "base/rtl/log.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frrect.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentpriv.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/map/mapapi.h"
#include "engine/text/text.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avselect.h"
#include "krz/char/charcli.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclistats.h"
#include "krz/char/testlib/charagents.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/const/constdata.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/friend/friendcli.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/party/cli/pyclipriv.h"
#include "krz/party/partycli.h"
#include "krz/party/partynotice.h"
#include "krz/param/param.h"
#include "krz/pref/prapi.h"
#include "krz/trade/tradecli.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmdeckbuilder.h"
#include "krz/ui/game/gmherocommander.h"
#include "krz/ui/game/gmhelpguide.h"
#include "krz/ui/game/gmsktome.h"
#include "krz/ui/game/gmtrade.h"
#include "krz/ui/game/gmtrade_testutil.h"
#include "krz/ui/game/gmview.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmviewdialogs.h"
#include "krz/ui/game/gmwindowprocs.h"
#include "krz/ui/game/gmwindows_least.h"
#include "krz/ui/game/testlib/gmwindowfakes.h"

const std::u16string* GmViewTestTitle(FrameId frame);
void GmViewTestKeepTitles(bool keep);

namespace {

// The class flags of the frame's dialog frame class.
uint32_t FrameGetClassFlags(FrameId frame, FrameProc proc) {
  for (const FrameClassEntry& entry : FrameLookup(frame)->msg.m_classes)
    if (entry.proc == proc) return entry.flags;
  return 0;
}

class GmViewWindowNoticesTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    // Refusals are logged once per 10 s of the clock, and the clock starts
    // alike in every test: forget what the tests before this one logged.
    LogMsgOnceForgetForTest();
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    GmContextCreate();
    m_game = Parent("Game", 0, 0, 1024, 768);
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = 0;
    mission->mapId = mission->ownMapId = 10;
    ParamSetFlag(PARAM_FLAG_PERF, 0);
    for (uint32_t row = 0; row < GMVIEW_DLG_ROWS; ++row)
      if (s_floatingDialogs[row].windowPref < GMVIEW_DLG_NO_PREF)
        PrefSetWindowVisible(s_floatingDialogs[row].windowPref, false);
    m_view = FrameCreate(m_game, 0x80, 6, GmViewFrameProc, 0, nullptr);
    FrameSetLayer(m_view, -1);
    GmWindowFakeClear();
    m_log = LogQueueCreate(0);
  }
  void TearDown() override {
    LogQueueDestroy(m_log);
    GmWindowFakeClear();
    if (m_view && FrameIsValid(m_view)) FrameDestroy(m_view);
    if (m_controlled) {
      CharCliPlayerRemove(kControlledPlayer);
      MissionCliGetContext()->playerId = 0;
      CompositeDataFree();
    }
    MissionCliGetContext()->playerFlags = 0;
    GmCamReset();
    GmContextDestroy();
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlFixture::TearDown();
  }
  uintptr_t Notice(uint32_t id, const void* param, void* reply = nullptr) {
    return FrameSendMessage(m_view, id, const_cast<void*>(param), reply);
  }
  uintptr_t NoticeValue(uint32_t id, uintptr_t value) {
    return FrameSendMessage(m_view, id, reinterpret_cast<void*>(value), nullptr);
  }
  FrameId Window(uint32_t row) const { return FrameGetChild(m_view, int32_t(18 + row)); }
  // The local player's controlled character: the deck builder's picker
  // needs one, and its dolls the player's composite.
  static constexpr uint32_t kControlledPlayer = 3, kControlledAgent = 42;
  void Controlled() {
    const std::vector<uint8_t> composites = CpsTestBuild(CpsTestPlayerData(0x7200, 0x7210));
    ASSERT_TRUE(CompositeDataParse(composites.data(), unsigned(composites.size())));
    const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
    CharCliPlayerSet(kControlledPlayer, kControlledAgent, data, u"Me");
    MissionCliGetContext()->playerId = kControlledPlayer;
    m_controlled = true;
  }
  // The log lines since the last call.
  std::vector<std::u16string> LogLines() {
    std::vector<std::u16string> lines;
    int severity = 0;
    while (const wchar* text = LogQueueNext(m_log, &severity))
      if (severity == 2) lines.push_back(text);
    return lines;
  }
  static std::u16string Refusal(uint32_t id, const char* reason) {
    char text[160];
    std::snprintf(text, sizeof text, "GmView: notice 0x%08x ignored: %s", id, reason);
    return std::u16string(text, text + std::strlen(text));
  }
  // The coded text an announcement window shows (its view's page).
  static std::u16string AnnouncementText(FrameId window) {
    TArray<wchar> coded;
    CtlTextMlGetCodedText(CtlViewGetPageFrame(FrameGetChild(window, 0)), &coded);
    return coded.Count() ? std::u16string(coded.Data()) : std::u16string();
  }
  size_t Created(const char* proc) const { return GmWindowFakeEvents(proc, FRAME_MSG_CREATE).size(); }
  // The trade window's answers: its partner, and whether it is past the prompt.
  static uint32_t TradePartner(FrameId trade) {
    uint32_t partner = 0;
    FrameSendMessage(trade, GM_TRADE_MSG_GET_PARTNER, nullptr, &partner);
    return partner;
  }
  static bool TradeRunning(FrameId trade) {
    uint32_t running = 0;
    FrameSendMessage(trade, GM_TRADE_MSG_IS_RUNNING, nullptr, &running);
    return running != 0;
  }

  std::vector<uint8_t> m_maps;
  bool m_controlled = false;
  FrameId m_game = 0;
  FrameId m_view = 0;
  LogQueue* m_log = nullptr;
};

// Each notice opens its row, with the notice's record as create parameter
// where the row takes one.
TEST_F(GmViewWindowNoticesTest, NoticesOpenTheirRows) {
  struct Case {
    uint32_t id;
    uint32_t row;
    const char* proc;
    bool withParam;
  };
  const Case cases[] = {
      {0x10000040, 18, "InvAccount", true},
      {0x10000041, 9, "AutoTourn", true},
      {0x10000043, 15, "GmHairFrameProc", false},
      {0x10000193, 15, "GmHairFrameProc", false},
      {0x10000044, 24, "GmMercenaryRosterProc", false},
      {0x10000190, 11, "GmDyeFrameProc", true},
      {0x100001A8, 29, "PartySearch", false},
      {0x1000016A, 9, "AutoTourn", false},
  };
  uint32_t record[4] = {5, 6, 7, 8};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    if (const FrameId old = Window(c.row)) FrameDestroy(old);
    GmWindowFakeClear();
    Notice(c.id, record);
    const auto made = GmWindowFakeEvents(c.proc, FRAME_MSG_CREATE);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].code, int32_t(18 + c.row));
    EXPECT_EQ(made[0].param, c.withParam ? reinterpret_cast<uintptr_t>(record) : 0u);
    EXPECT_EQ(Window(c.row), made[0].frame);
  }
  // A toggle closes what it opened.
  Notice(0x1000016A, nullptr);
  EXPECT_FALSE(Window(9));
  // The help guide is the real window: row 16, code 34.
  if (const FrameId old = Window(16)) FrameDestroy(old);
  Notice(0x10000196, record);
  const FrameId guide = Window(16);
  ASSERT_TRUE(guide);
  EXPECT_TRUE(FrameHasClass(guide, GmHelpGuideProc));
  EXPECT_TRUE(FrameGetChild(guide, GM_HELP_GUIDE_CHILD_VIEW));
}

// The announcement and the vote are always made again with the new record;
// the feat board is fed only when it opens.
TEST_F(GmViewWindowNoticesTest, FreshWindowsAndTheFeatBoard) {
  const std::u16string first = TextEncode(5001), second = TextEncode(5002);
  Notice(0x10000028, first.c_str());
  const FrameId firstWindow = Window(7);
  ASSERT_TRUE(firstWindow);
  EXPECT_EQ(AnnouncementText(firstWindow), first);
  Notice(0x10000028, second.c_str());
  EXPECT_FALSE(FrameIsValid(firstWindow));
  ASSERT_TRUE(Window(7));
  EXPECT_EQ(AnnouncementText(Window(7)), second);

  CharNoticeVoteStart vote{u"vote", 3};
  Notice(0x1000006D, &vote);
  const FrameId firstVote = Window(56);
  ASSERT_TRUE(firstVote);
  vote.value = 4;
  Notice(0x1000006D, &vote);
  EXPECT_FALSE(FrameIsValid(firstVote));
  const auto votes = GmWindowFakeEvents("GmVoteProc", FRAME_MSG_CREATE);
  ASSERT_EQ(votes.size(), 2u);
  EXPECT_NE(votes[1].param, 0u);

  uint32_t words[2] = {1, 2};
  Notice(0x10000042, words);
  Notice(0x10000042, words);
  EXPECT_EQ(Created("FeatBoard"), 1u);
  const auto fed = GmWindowFakeEvents("FeatBoard", 0x10000042);
  ASSERT_EQ(fed.size(), 1u);
  EXPECT_EQ(fed[0].param, reinterpret_cast<uintptr_t>(words));
}

// The credits are made once and fed each time; so are the credits in a
// dialog, the book, the quest completion (made once, fed once) and the score
// summary (made with its record, then fed).
TEST_F(GmViewWindowNoticesTest, CreditsAndOtherChildrenMadeOnce) {
  uint32_t chapter[1] = {3};
  Notice(0x10000097, chapter);
  Notice(0x10000097, chapter);
  EXPECT_EQ(Created("CreditsProc"), 1u);
  const auto credits = GmWindowFakeEvents("CreditsProc", 70);
  ASSERT_EQ(credits.size(), 2u);
  EXPECT_EQ(credits[0].param, 3u);
  EXPECT_EQ(credits[0].code, GMVIEW_CODE_CREDITS);

  Notice(0x1000016B, nullptr);
  Notice(0x1000016B, nullptr);
  const FrameId dialog = FrameGetChild(m_view, GMVIEW_CODE_CREDITS_DIALOG);
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(FrameHasClass(dialog, UiCtlDlgProc));
  EXPECT_EQ(Created("CreditsProc"), 2u);
  EXPECT_EQ(GmWindowFakeEvents("CreditsProc", 70).back().param, 5u);

  uint32_t block[3] = {};
  Notice(0x10000150, block);
  Notice(0x10000151, block);
  EXPECT_EQ(Created("GmQuestCompleteProc"), 1u);
  EXPECT_EQ(GmWindowFakeEvents("GmQuestCompleteProc", 0x10000150).size(), 1u);
  EXPECT_TRUE(GmWindowFakeEvents("GmQuestCompleteProc", 0x10000151).empty());

  Notice(0x10000158, block);
  Notice(0x10000158, block);
  EXPECT_EQ(Created("ScoreSummaryProc"), 1u);
  EXPECT_EQ(GmWindowFakeEvents("ScoreSummaryProc", FRAME_MSG_CREATE)[0].param,
            reinterpret_cast<uintptr_t>(block));
  EXPECT_EQ(GmWindowFakeEvents("ScoreSummaryProc", 70).size(), 1u);

  Notice(0x100000F2, block);
  Notice(0x100000F2, block);
  EXPECT_EQ(Created("Book"), 1u);
  EXPECT_EQ(GmWindowFakeEvents("Book", 70).size(), 2u);

  Notice(0x10000015, block);
  Notice(0x10000015, block);
  EXPECT_EQ(Created("GmAnimMonitorProc"), 1u);
  EXPECT_EQ(GmWindowFakeEvents("GmAnimMonitorProc", 0x10000015).size(), 2u);
}

// Records a hostile server could make break an invariant are logged once and
// change nothing.
TEST_F(GmViewWindowNoticesTest, RefusedRecordsAreLoggedAndIgnored) {
  // A trade start while a trade window exists: the window stays with its
  // partner and prompt (whose texts the string files hold).
  GmTradeTestUseStrings();
  const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
  CharCliPlayerSet(7, 40, data, u"Ann");
  CharCliPlayerSet(8, 41, data, u"Bob");
  TradeNoticeOpened asked{1, 7};
  Notice(TRADE_NOTICE_OPENED, &asked);
  const FrameId trade = Window(DLG_TRADE);
  ASSERT_TRUE(trade);
  TradeNoticeOpened opened{0, 8};
  Notice(TRADE_NOTICE_OPENED, &opened);
  EXPECT_EQ(Window(DLG_TRADE), trade);
  EXPECT_EQ(TradePartner(trade), 7u);
  EXPECT_TRUE(FrameGetChild(trade, GM_TRADE_CHILD_TXT_PROMPT));
  EXPECT_FALSE(Window(DLG_INVENTORY));
  EXPECT_EQ(LogLines(), std::vector<std::u16string>{Refusal(0x10000160, "!DialogGetFrame(frame, DLG_TRADE)")});
  FrameDestroy(trade);
  CharCliPlayerRemove(7);
  CharCliPlayerRemove(8);
  GmWindowFakeClear();

  // A hero without a commander record or without an agent.
  NoticeValue(0x10000197, 31);
  NoticeValue(0x10000198, 31);
  NoticeValue(0x10000199, 31);
  GmHeroCommanderFindOrCreate(32);
  NoticeValue(0x10000198, 32);
  const std::vector<std::u16string> heroLines = {
      Refusal(0x10000197, "commander"), Refusal(0x10000198, "commander"),
      Refusal(0x10000199, "commander"), Refusal(0x10000198, "heroData")};
  EXPECT_EQ(LogLines(), heroLines);
  for (uint32_t row = 0; row < DLG_AGENT_COMMANDERS; ++row) EXPECT_FALSE(Window(row));

  // A trade with a target that is gone, a pet the character client does not
  // know.
  uint32_t target[1] = {4242};
  Notice(0x100001A0, target);
  NoticeValue(0x100001AD, 4343);
  const std::vector<std::u16string> otherLines = {
      Refusal(0x100001A0, "AvValidate(targetAgentId)"), Refusal(0x100001AD, "success")};
  EXPECT_EQ(LogLines(), otherLines);
  EXPECT_TRUE(GmWindowFakeEvents(nullptr, FRAME_MSG_CREATE).empty());
}

// The template notices: kinds to rows, the query, and the code window made
// again.
TEST_F(GmViewWindowNoticesTest, TemplateWindows) {
  uint32_t record[2] = {1, 0};
  Notice(0x100001B6, record);  // flag 1: kind 2, row 48
  EXPECT_TRUE(Window(48));
  uint32_t query[2] = {2, 0};
  uint32_t shown = 7;
  Notice(0x100001B5, query, &shown);
  EXPECT_EQ(shown, 1u);
  Notice(0x100001B4, query);
  EXPECT_FALSE(Window(48));
  Notice(0x100001B5, query, &shown);
  EXPECT_EQ(shown, 0u);
  record[0] = 0;
  Notice(0x100001B8, record);  // flag 0: kind 6, row 52
  EXPECT_TRUE(Window(52));
  uint32_t code[2] = {0, 1};
  Notice(0x100001B9, code);  // flag 1: kind 0, row 46
  const FrameId first = Window(46);
  Notice(0x100001B9, code);
  EXPECT_FALSE(FrameIsValid(first));
  EXPECT_TRUE(Window(46));
  Notice(0x100001B7, record);
  EXPECT_TRUE(Window(DLG_TEMPLATES_MANAGE));
  // Not on game maps.
  MissionCliGetContext()->map = 1;
  record[0] = 0;
  Notice(0x100001B6, record);
  EXPECT_FALSE(Window(49));
}

// A moved dialog of the game view saves its placement: the vendor under 92.
TEST_F(GmViewWindowNoticesTest, MovedVendorSavesUnderItsOwnPreference) {
  const FrameId vendor = GmViewShowFloatingDialog(m_view, DLG_VENDOR, true, 0);
  FrameSetPlacement(vendor, FramePlacement{0x2 | 0x4, 120, 80, 420, 380});
  PrefWindowPlacement before;
  PrefGetWindow(GMVIEW_PREF_VENDOR, &before);
  NoticeValue(UI_CTL_DLG_MSG_PLACED, vendor);
  PrefWindowPlacement after;
  PrefGetWindow(GMVIEW_PREF_VENDOR, &after);
  EXPECT_NE(std::memcmp(&before, &after, sizeof before), 0);
}

// ---------------------------------------------------------------- NPC windows

TEST_F(GmViewWindowNoticesTest, VendorOpenedNormalThenBig) {
  CharNoticeEvent normal{3, 0, 0, 0};
  Notice(0x100000B3, &normal);
  const FrameId vendor = Window(DLG_VENDOR);
  ASSERT_TRUE(vendor);
  EXPECT_EQ(FrameGetUserData(vendor), 0u);
  EXPECT_FALSE(FrameGetClassFlags(vendor, UiCtlDlgProc) & 4);
  EXPECT_EQ(GmWindowFakeEvents("Vendor", 70).size(), 1u);
  // The same kind again only feeds the window.
  Notice(0x100000B3, &normal);
  EXPECT_EQ(Window(DLG_VENDOR), vendor);
  EXPECT_EQ(GmWindowFakeEvents("Vendor", 70).size(), 2u);
  // A big kind switches the open window.
  CharNoticeEvent big{8, 0, 0, 0};
  Notice(0x100000B3, &big);
  EXPECT_EQ(Window(DLG_VENDOR), vendor);
  EXPECT_EQ(FrameGetUserData(vendor), 1u);
  EXPECT_TRUE(FrameGetClassFlags(vendor, UiCtlDlgProc) & 4);
  EXPECT_EQ(GmWindowFakeEvents("Vendor", 70).size(), 3u);
  EXPECT_EQ(Created("Vendor"), 1u);
  // The reset flag destroys the window and closes the dialogues first.
  GmViewShowFloatingDialog(m_view, DLG_NPC_INTERACT, true, 0);
  CharNoticeEvent reset{3, 77, 0, 1};
  Notice(0x100000B3, &reset);
  EXPECT_FALSE(FrameIsValid(vendor));
  EXPECT_FALSE(Window(DLG_NPC_INTERACT));
  EXPECT_EQ(GmViewGetState().npcAgent, 77u);
  EXPECT_TRUE(Window(DLG_VENDOR));
}

TEST_F(GmViewWindowNoticesTest, NpcWindowTitleFallsBackToText3) {
  GmViewTestKeepTitles(true);
  CharNoticeEvent dialogue{6, 4711, 0, 0};  // an agent nobody knows
  Notice(0x100000B3, &dialogue);
  const FrameId window = Window(DLG_NPC_VENDOR);
  ASSERT_TRUE(window);
  ASSERT_TRUE(GmViewTestTitle(window));
  EXPECT_EQ(*GmViewTestTitle(window), std::u16string(TextEncode(3)));
  EXPECT_EQ(GmWindowFakeEvents("Vendor", 70).size(), 1u);
  GmViewTestKeepTitles(false);
}

// ---------------------------------------------------------------- pet commanders

TEST_F(GmViewWindowNoticesTest, PetCommandersOpenAndCloseByPet) {
  // The window's portrait dresses the composite test player.
  const std::vector<uint8_t> composites = CpsTestBuild(CpsTestPlayerData(0x7200, 0x7210));
  ASSERT_TRUE(CompositeDataParse(composites.data(), unsigned(composites.size())));
  CharCliPetAdd(500, CharCliAgentGetControlled(), u"Rex", 0, 0, 0);
  NoticeValue(0x100001AD, 500);
  const FrameId window = Window(30);
  ASSERT_TRUE(window);
  EXPECT_TRUE(FrameHasClass(window, GmPetCommanderProc));
  // The window answers which pet it shows: the create parameter.
  uint32_t shown = 0;
  FrameSendMessage(window, GMVIEW_PET_COMMANDER_MSG_QUERY, nullptr, &shown);
  EXPECT_EQ(shown, 500u);
  NoticeValue(0x100001AA, 501);
  EXPECT_TRUE(Window(30));
  NoticeValue(0x100001AA, 500);
  EXPECT_FALSE(Window(30));
  CharCliPetRemove(500);
  CompositeDataFree();
}

}  // namespace

namespace {

// ---------------------------------------------------------------- preferences

TEST_F(GmViewWindowNoticesTest, FlagAndWindowPreferencesFollowed) {
  struct Case {
    uint32_t pref;
    uintptr_t value;
    uint32_t bit;
    bool set;
  };
  const Case cases[] = {
      {21, 0, GMVIEW_STATE_NO_CLICK_INTERACT, true}, {21, 1, GMVIEW_STATE_NO_CLICK_INTERACT, false},
      {23, 0, GMVIEW_STATE_NO_CLICK_WALK, true},     {23, 1, GMVIEW_STATE_NO_CLICK_WALK, false},
      {89, 1, GMVIEW_STATE_NAMES_1, true},           {89, 0, GMVIEW_STATE_NAMES_1, false},
      {90, 1, GMVIEW_STATE_NAMES_2, true},           {90, 0, GMVIEW_STATE_NAMES_2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pref);
    PrefNotice notice{c.pref, c.value};
    Notice(0x1000013F, &notice);
    EXPECT_EQ((GmViewGetState().flags & c.bit) != 0, c.set);
  }
  // The chat's HUD entry (child 12, window preference 4) follows its preference.
  PrefSetWindowVisible(4, false);
  PrefNotice window{4, 0};
  Notice(0x10000141, &window);
  EXPECT_TRUE(GmViewGetState().hide[GMVIEW_CODE_CHAT] & (1u << GMVIEW_SHOW_CUSTOMIZE));
  PrefSetWindowVisible(4, true);
  Notice(0x10000141, &window);
  EXPECT_FALSE(GmViewGetState().hide[GMVIEW_CODE_CHAT] & (1u << GMVIEW_SHOW_CUSTOMIZE));
}

// The inventory's notification 10 opens the PvP items window for a PvP-only
// character on an outpost-like map.
TEST_F(GmViewWindowNoticesTest, PvpItemsWindowForAPvpCharacter) {
  constexpr uint32_t kLocal = 9;
  uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
  data[CHAR_CLASS_WORD_FLAGS] = 0x800;
  CharCliPlayerSet(kLocal, 40, data, u"Me");
  CharCliGetContext()->localPlayerId = kLocal;
  const FrameId inventory = GmViewShowFloatingDialog(m_view, DLG_INVENTORY, true, 0);
  FrameNotifyParent(inventory, 10, 0, 0);
  EXPECT_TRUE(Window(DLG_PVP_ITEM_CREATE));
  FrameNotifyParent(inventory, 10, 0, 0);
  EXPECT_FALSE(Window(DLG_PVP_ITEM_CREATE));
  // Not on game maps.
  MissionCliGetContext()->map = 1;
  FrameNotifyParent(inventory, 10, 0, 0);
  EXPECT_FALSE(Window(DLG_PVP_ITEM_CREATE));
  CharCliGetContext()->localPlayerId = 0;
  CharCliPlayerRemove(kLocal);
}

// The upgrade window's record gathers the words of the upgrade's notices; a
// step without a known upgrade item sends nothing.
TEST_F(GmViewWindowNoticesTest, UpgradeWindowRecord) {
  uint32_t ask[5] = {0, 12, 0, 0, 0};
  Notice(0x10000106, ask);
  EXPECT_EQ(LogLines(), std::vector<std::u16string>{Refusal(0x10000106, "upgradeItemId")});
  uint32_t open[2] = {1, 2};
  Notice(0x10000107, open);
  const auto made = GmWindowFakeEvents("InvUpgrade", FRAME_MSG_CREATE);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].code, 18 + 22);
  Notice(0x10000108, nullptr);
  EXPECT_FALSE(Window(22));
}

}  // namespace

namespace {

// The HUD opens the auxiliary inventory (row 20) on outpost-like maps while
// bag slot 6 holds a bag.
class GmViewAuxiliaryInventoryTest : public GmViewWindowNoticesTest {};

TEST_F(GmViewAuxiliaryInventoryTest, OpenedWithABagInSlot6OnOutposts) {
  FrameDestroy(m_view);
  ItemClient::CInventory* inventory = ItemCliCreateInventory(50, 0);
  ASSERT_TRUE(ItemCliHasInventory());
  struct Case {
    const char* name;
    uint32_t map;
    bool bag;
    bool opened;
  };
  const Case cases[] = {
      {"outpost without the bag", 0, false, false},
      {"outpost with the bag", 0, true, true},
      {"game map with the bag", 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bag && !ItemCliGetBagId(6)) {
      ItemClient::CBag* bag = ItemCliCreateBag(ITEM_BAG_BASIC, 6, 906, 5, nullptr);
      ItemCliInstallBag(inventory, bag);
      ASSERT_EQ(ItemCliGetBagId(6), 906u);
    }
    MissionCliGetContext()->map = c.map;
    GmWindowFakeClear();
    m_view = FrameCreate(m_game, 0x80, 6, GmViewFrameProc, 0, nullptr);
    EXPECT_EQ(Window(20) != 0, c.opened);
    EXPECT_EQ(Created("InvAuxiliary"), c.opened ? 1u : 0u);
    FrameDestroy(m_view);
  }
  m_view = 0;
  ItemCliReset();
}

}  // namespace

namespace {

// Listens to the notices the game view broadcasts for its own windows.
std::vector<std::pair<uint32_t, uintptr_t>> g_broadcast;
uintptr_t BroadcastListener(const FrameMsgHeader* hdr, void* param, void*) {
  if (hdr->msgId == 0x10000197 || hdr->msgId == 0x1000017E)
    g_broadcast.push_back({hdr->msgId, reinterpret_cast<uintptr_t>(param)});
  return 0;
}

// A session of NPC, party, hero and item notices: the windows they open and
// close, what they remember and what they broadcast.
TEST_F(GmViewWindowNoticesTest, NpcPartyHeroAndItemSession) {
  const FrameId listener = FrameCreate(0, FRAME_STYLE_HIDDEN, 78, BroadcastListener, 0, u"Listener");
  FrameRegisterMessage(listener, 0x10000197);
  FrameRegisterMessage(listener, 0x1000017E);
  g_broadcast.clear();

  // An NPC interaction with a text opens row 25 and remembers the NPC; one
  // without a text closes it. Skill placement closes it for row 44.
  CharNoticeText2 talk{1, 61, u"Hello"};
  Notice(0x100000A4, &talk);
  EXPECT_TRUE(Window(DLG_NPC_INTERACT));
  EXPECT_EQ(GmViewGetState().npcAgent, 61u);
  CharNoticeText2 silent{1, 61, u""};
  Notice(0x100000A4, &silent);
  EXPECT_FALSE(Window(DLG_NPC_INTERACT));
  Notice(0x100000A4, &talk);
  uint32_t place[3] = {5, 62, 1};
  Notice(0x100000A3, place);
  EXPECT_FALSE(Window(DLG_NPC_INTERACT));
  EXPECT_TRUE(Window(44));
  EXPECT_EQ(GmViewGetState().npcAgent, 62u);

  // The party search closed by its notice clears its open state.
  GmViewShowFloatingDialog(m_view, 29, true, 0);
  EXPECT_TRUE(PrefGetWindowVisible(73));
  uint32_t closed[1] = {1};
  Notice(0x10000128, closed);
  EXPECT_FALSE(Window(29));
  EXPECT_FALSE(PrefGetWindowVisible(73));

  // The redirect dialog: the tip skin, layer 2, made again each time.
  Notice(0x1000012D, closed);
  const FrameId redirect = FrameGetChild(m_view, GMVIEW_CODE_REDIRECT);
  ASSERT_TRUE(redirect);
  EXPECT_TRUE(FrameHasClass(redirect, UiCtlTipProc));
  EXPECT_EQ(FrameLookup(redirect)->relation.m_layer, 2);
  Notice(0x1000012D, closed);
  EXPECT_FALSE(FrameIsValid(redirect));
  EXPECT_EQ(Created("PtRedirectProc"), 2u);

  // The tournament window fed by 0x10000187; the deck builder toggled.
  Notice(0x10000187, closed);
  EXPECT_EQ(GmWindowFakeEvents("AutoTourn", 70).size(), 1u);
  // The deck builder is the real window, bound to the record's agent.
  Controlled();
  uint32_t deckAgent[1] = {kControlledAgent};
  Notice(0x1000018D, deckAgent);
  ASSERT_TRUE(Window(10));
  EXPECT_TRUE(FrameHasClass(Window(10), GmDeckBuilderProc));
  EXPECT_EQ(GmDeckBuilderGetAgent(Window(10)), kControlledAgent);
  Notice(0x1000018D, deckAgent);
  EXPECT_FALSE(Window(10));

  // A hero that left the local player's party: its commander closes (the
  // game view's own broadcast) and its record goes.
  MissionCliGetContext()->playerId = 9;
  GmHeroCommanderFindOrCreate(33);
  uint32_t left[4] = {0, 0, 9, 33};
  Notice(0x1000011D, left);
  EXPECT_FALSE(GmHeroCommanderFind(33));
  ASSERT_EQ(g_broadcast.size(), 1u);
  EXPECT_EQ(g_broadcast[0], (std::pair<uint32_t, uintptr_t>{0x10000197, 33}));
  // Another player's hero changes nothing.
  GmHeroCommanderFindOrCreate(34);
  uint32_t other[4] = {0, 0, 8, 34};
  Notice(0x1000011D, other);
  EXPECT_TRUE(GmHeroCommanderFind(34));
  MissionCliGetContext()->playerId = 0;

  // The root message.
  Notice(0x10000045, nullptr);
  EXPECT_EQ(g_broadcast.back(), (std::pair<uint32_t, uintptr_t>{0x1000017E, 1}));

  // A new item in bag 2 sets its vendor flag (63); bag 7 maps to none.
  PrefSetFlag(63, 0);
  uint32_t bag[3] = {0, 2, 0};
  Notice(0x100000E1, bag);
  EXPECT_TRUE(PrefGetFlag(63));
  // A picked-up item off world 1 only clears the hint preference.
  PrefSetFlag(48, 1);
  uint32_t picked[1] = {0};
  Notice(0x100000F4, picked);
  EXPECT_FALSE(PrefGetFlag(48));
  EXPECT_FALSE(Window(DLG_INVENTORY));
  // The salvage and upgrade windows close only when shown.
  const FrameId salvage = GmViewShowFloatingDialog(m_view, 40, true, 0);
  Notice(0x100000FC, nullptr);
  EXPECT_FALSE(FrameIsValid(salvage));
  // An item use with both ids reaches the item helper: its use sound plays
  // (agent 71 is nobody the player commands: nothing is sent).
  MapTestFakesReset();
  uint32_t use[2] = {70, 71};
  Notice(0x1000019D, use);
  wchar sound[FILE_ID_MAX_PATH];
  FileIdToPath(GM_ITEM_SOUND_USE, sound);
  ASSERT_EQ(MapTestFakes().plays.size(), 1u);
  EXPECT_EQ(MapTestFakes().plays[0].name, std::u16string(sound));
  MapTestFakesReset();

  FrameDestroy(listener);
}

}  // namespace

namespace {

// A trade begins: the partner becomes a recent contact of kind 4; without the
// prompt the inventory opens and the trade button hides; a player without an
// agent opens nothing. A party member that joins becomes one of kind 3.
TEST_F(GmViewWindowNoticesTest, TradeBeginsAndRecentContacts) {
  const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
  CharCliPlayerSet(7, 40, data, u"Ann");
  CharCliPlayerSet(8, 41, data, u"Bob");
  FriendListReset();
  TradeNoticeOpened nobody{0, 12};
  Notice(TRADE_NOTICE_OPENED, &nobody);
  EXPECT_FALSE(Window(DLG_TRADE));

  GmViewSetControlShown(m_view, GMVIEW_CODE_BTN_TRADE, true, GMVIEW_SHOW_DIRECT);
  TradeNoticeOpened direct{0, 7};
  Notice(TRADE_NOTICE_OPENED, &direct);
  ASSERT_TRUE(Window(DLG_TRADE));
  // The window took the record: the trade with Ann shown at once.
  EXPECT_EQ(TradePartner(Window(DLG_TRADE)), 7u);
  EXPECT_TRUE(TradeRunning(Window(DLG_TRADE)));
  EXPECT_TRUE(FrameGetChild(Window(DLG_TRADE), GM_TRADE_CHILD_CART_PLAYER));
  EXPECT_TRUE(TradeCliIsPartner(u"Ann"));
  EXPECT_TRUE(Window(DLG_INVENTORY));
  EXPECT_TRUE(GmViewGetState().hide[GMVIEW_CODE_BTN_TRADE] & 1);
  const FriendRecord* ann = FriendFindByName(u"Ann");
  ASSERT_TRUE(ann);
  EXPECT_EQ(ann->category, 4u);

  // With the prompt: no inventory.
  GmViewShowFloatingDialog(m_view, DLG_TRADE, false, 0);
  GmViewShowFloatingDialog(m_view, DLG_INVENTORY, false, 0);
  TradeNoticeOpened prompt{1, 8};
  Notice(TRADE_NOTICE_OPENED, &prompt);
  ASSERT_TRUE(Window(DLG_TRADE));
  EXPECT_EQ(TradePartner(Window(DLG_TRADE)), 8u);
  EXPECT_FALSE(TradeRunning(Window(DLG_TRADE)));
  EXPECT_TRUE(FrameGetChild(Window(DLG_TRADE), GM_TRADE_CHILD_TXT_PROMPT));
  EXPECT_FALSE(Window(DLG_INVENTORY));
  GmViewShowFloatingDialog(m_view, DLG_TRADE, false, 0);
  TradeCliSetPartnerName(nullptr);

  // A player who joins the party.
  PartyPlayerEntry entry{8, 0, 0};
  PartyNoticePlayer joined{0, &entry};
  FriendListReset();
  Notice(0x10000121, &joined);
  const FriendRecord* bob = FriendFindByName(u"Bob");
  ASSERT_TRUE(bob);
  EXPECT_EQ(bob->category, 3u);

  FriendListReset();
  CharCliPlayerRemove(7);
  CharCliPlayerRemove(8);
}

}  // namespace

namespace {

// A party formed: the other players with an agent become recent contacts of
// kind 3 and the party window is made again, placed from preference 72.
TEST_F(GmViewWindowNoticesTest, PartyFormedMakesThePartyWindowAgain) {
  PartyNoticeParty formed{0, 9};
  Notice(PARTY_NOTICE_PARTY, &formed);
  EXPECT_FALSE(FrameGetChild(m_view, GMVIEW_CODE_PARTY));  // no party yet

  const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
  CharCliPlayerSet(8, 41, data, u"Bob");
  CharCliPlayerSet(9, 42, data, u"Me");
  CharCliPlayerSet(10, 0, data, u"Gone");
  MissionCliGetContext()->playerId = 9;
  PartyClient::Party party;
  party.partyId = 5;
  for (uint32_t player : {8u, 9u, 10u}) party.players.Add(PartyPlayerEntry{player, 0, 0});
  PartyCliGetContext()->state.own = &party;
  FriendListReset();
  GmViewShowFloatingDialog(m_view, DLG_SELECT_MISSION, true, 0);

  Notice(PARTY_NOTICE_PARTY, &formed);
  const FrameId first = FrameGetChild(m_view, GMVIEW_CODE_PARTY);
  ASSERT_TRUE(first);
  EXPECT_EQ(GmWindowFakeEvents("Party", FRAME_MSG_CREATE).size(), 1u);
  const auto told = GmWindowFakeEvents("Party", 73);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].param, 1u);
  ASSERT_TRUE(FriendFindByName(u"Bob"));
  EXPECT_EQ(FriendFindByName(u"Bob")->category, 3u);
  EXPECT_FALSE(FriendFindByName(u"Me"));
  EXPECT_FALSE(FriendFindByName(u"Gone"));
  Notice(PARTY_NOTICE_PARTY, &formed);
  EXPECT_FALSE(FrameIsValid(first));
  EXPECT_TRUE(FrameGetChild(m_view, GMVIEW_CODE_PARTY));
  EXPECT_EQ(GmWindowFakeEvents("Party", FRAME_MSG_CREATE).size(), 2u);

  PartyCliGetContext()->state.own = nullptr;
  MissionCliGetContext()->playerId = 0;
  FriendListReset();
  for (uint32_t player : {8u, 9u, 10u}) CharCliPlayerRemove(player);
}

}  // namespace

namespace {

// The party leader's battle guide and error dialog, the locked party's
// battle guide, and the observer's party window remade with the map window.
TEST_F(GmViewWindowNoticesTest, LeaderAndObserverPartyNotices) {
  uint32_t& flags = PartyCliGetContext()->state.flags;
  const uint32_t saved = flags;
  // Not the leader: the battle guide stays shut.
  NoticeValue(0x100001A3, 1);
  EXPECT_FALSE(Window(27));
  flags |= PARTY_FLAG_LEADER;
  NoticeValue(0x100001A3, 1);
  EXPECT_TRUE(Window(27));
  uint32_t changed[1] = {0};
  Notice(0x10000116, changed);
  EXPECT_FALSE(Window(27));
  // Unlocked after a lock: the leader gets the battle guide unless the error
  // dialog (child 6) is up.
  flags |= PARTY_FLAG_LOCKED;
  Notice(0x1000012E, changed);
  EXPECT_TRUE(Window(27));
  GmViewShowFloatingDialog(m_view, 27, false, 0);
  PartyNoticeEntryResult result{80, 8, u"\x0108\x0101"};
  Notice(0x10000138, &result);
  EXPECT_TRUE(FrameGetChild(m_view, 6));
  Notice(0x1000012E, changed);
  EXPECT_FALSE(Window(27));
  flags = saved;

  // While playing, the observer's notice does nothing.
  Notice(0x10000129, nullptr);
  EXPECT_FALSE(FrameGetChild(m_view, GMVIEW_CODE_PARTY));
  GmViewGetState().observing = true;
  PrefSetFlag(36, 0);
  Notice(0x10000129, nullptr);
  const FrameId party = FrameGetChild(m_view, GMVIEW_CODE_PARTY);
  ASSERT_TRUE(party);
  EXPECT_FALSE(FrameIsVisible(party));
  EXPECT_TRUE(Window(DLG_MAP_WINDOW));
  PrefSetFlag(36, 1);
  Notice(0x10000129, nullptr);
  EXPECT_FALSE(FrameIsValid(party));
  EXPECT_TRUE(FrameIsVisible(FrameGetChild(m_view, GMVIEW_CODE_PARTY)));
  GmViewGetState().observing = false;
}

}  // namespace

namespace {

// The records only the UI makes keep their assertions: an item use without
// its ids, a template kind past the table, a second template manager.
TEST_F(GmViewWindowNoticesTest, UiRecordsKeepTheirAssertions) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  uint32_t use[2] = {0, 5};
  EXPECT_EXIT(Notice(0x1000019D, use), testing::ExitedWithCode(1), "");
  uint32_t kind[2] = {7, 0};
  EXPECT_EXIT(Notice(0x100001B5, kind, &kind[1]), testing::ExitedWithCode(1), "");
  Notice(0x100001B7, kind);
  EXPECT_EXIT(Notice(0x100001B7, kind), testing::ExitedWithCode(1), "");
}

}  // namespace

namespace {

// Statistic 9 at 2 opens the deck builder, except on map 212 and maps of flag
// bit 18; other statistics and values do nothing.
TEST_F(GmViewWindowNoticesTest, DeckBuilderOnStatistic9) {
  Controlled();
  uint32_t values[CHAR_STATS] = {};
  values[9] = 1;
  CharCliStatsSet(values);
  NoticeValue(0x10000066, 9);
  EXPECT_FALSE(Window(10));
  values[9] = 2;
  CharCliStatsSet(values);
  // The character client's own notice of the change reaches the subscribed
  // game view: the deck builder opens; it goes for the cases below.
  ASSERT_TRUE(Window(10));
  FrameDestroy(Window(10));
  NoticeValue(0x10000066, 8);
  EXPECT_FALSE(Window(10));
  MissionCliGetContext()->mapId = 212;
  NoticeValue(0x10000066, 9);
  EXPECT_FALSE(Window(10));
  MissionCliGetContext()->mapId = 10;
  NoticeValue(0x10000066, 9);
  EXPECT_TRUE(Window(10));
  values[9] = 0;
  CharCliStatsSet(values);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- trade button

// Agents of a class that ignores its notices, for the character views.
constexpr uint32_t kPlainAgentDef = 8;
int g_plainAgent;
void IgnoreAgentNotice(const AgentNotice*) {}
void PlainAgentFactory(uint32_t, uint32_t, uint32_t, AgentNotifyProc* callback, void** instance,
                       float*, uint32_t*) {
  *callback = IgnoreAgentNotice;
  *instance = &g_plainAgent;
}

// The trade window's end (its destruction notification) shows the trade
// button for a valid target only: another player's character that is not hostile.
TEST_F(GmViewWindowNoticesTest, TradeButtonShownForAValidTargetOnly) {
  ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
  AgentDefRegister(kPlainAgentDef, PlainAgentFactory);
  float rect[4];
  MapGetRect(rect);
  AgentSetWorldRect(rect);
  AvResetForMap();
  // The players' composite table (their model files are not needed: the
  // views are never drawn).
  const std::vector<uint8_t> composites = CpsTestBuild(CpsTestPlayerData(0x7200, 0x7210));
  ASSERT_TRUE(CompositeDataParse(composites.data(), unsigned(composites.size())));
  const uint32_t plain[CHAR_CLASS_DATA_WORDS] = {0, 0, 0, 0, 0, 0, 0, 5};
  CharCliClassSetData(1, plain, u"plain");
  constexpr uint32_t kOwnPlayer = 9;
  MissionCliGetContext()->playerId = kOwnPlayer;
  struct Case {
    const char* name;
    uint32_t agent;
    uint32_t playerId;  // 0: not a player's character
    uint32_t allegiance;
    bool shown;
  };
  const Case cases[] = {
      {"another player's character", 40, 8, 1, true},
      {"another player's character of allegiance 2", 41, 7, 2, true},
      {"a hostile player's character", 42, 6, 3, false},
      {"the own character", 43, kOwnPlayer, 1, false},
      {"a character of no player", 44, 0, 1, false},
  };
  for (const Case& c : cases) {
    CharTestCreateAgent(c.agent, kPlainAgentDef, 0, 0, 10.0f * float(c.agent), 0);
    if (c.playerId)
      AvCreatePlayerChar(c.agent, CHAR_CLASS_MONSTER_BASE + 1, c.playerId);
    else
      AvCreateChar(c.agent, CHAR_CLASS_MONSTER_BASE + 1);
    IAgentView::CCharView* view = IAgentView::AvCharFind(c.agent);
    ASSERT_TRUE(view) << c.name;
    view->m_allegiance = uint8_t(c.allegiance);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AvSelectSetTarget(c.agent);
    ASSERT_EQ(AvSelectGetTarget(), c.agent);
    EXPECT_EQ(GmViewIsTradeTarget(c.agent), c.shown);
    const TradeNoticeOpened record{1, c.playerId};
    ASSERT_TRUE(GmViewShowFloatingDialog(m_view, DLG_TRADE, true, reinterpret_cast<uintptr_t>(&record)));
    GmViewSetControlShown(m_view, GMVIEW_CODE_BTN_TRADE, !c.shown, GMVIEW_SHOW_DIRECT);
    GmViewShowFloatingDialog(m_view, DLG_TRADE, false, 0);
    ASSERT_FALSE(Window(DLG_TRADE));
    EXPECT_EQ((GmViewGetState().hide[GMVIEW_CODE_BTN_TRADE] & 1) == 0, c.shown);
    if (const FrameId button = FrameGetChild(m_view, GMVIEW_CODE_BTN_TRADE)) {
      EXPECT_EQ(FrameIsVisible(button), c.shown);
    }
  }
  AvSelectSetTarget(0);
  AvShutdown();
  // The own character's view made its composite the controlled player's,
  // which outlives the view (and would keep its model for later tests).
  CompositeSetControlledPlayer(nullptr);
  AgentNotifyDeliver();
  for (AgentNotifyEntry& entry : AgentGetContext()->noticeRegistry)
    if (entry.callback) entry.callback = IgnoreAgentNotice;
  AgentRemoveAll(1);
  MapDestroy();
  CompositeDataFree();
  MissionCliGetContext()->playerId = 0;
}

// ---------------------------------------------------------------- items

// An item the item client knows, with a name.
void MakeItem(uint32_t id) {
  ASSERT_FALSE(ItemCliGeneral(ItemGeneral{id, 300, 2, 0, 0, 0, 0, 0, 0}));
  const std::u16string name = TextEncode(37000);
  ItemCliDetail(ItemCliFindItem(id), 0, 1, name.c_str(), 0, nullptr);
}

// An upgrade start whose target item is in no inventory (unknown, or known
// but held by no agent with an inventory) is logged once and changes nothing:
// the upgrade window still gets the record of the last start that was taken.
TEST_F(GmViewWindowNoticesTest, UpgradeStartWithoutATargetInventoryIsRefused) {
  constexpr uint32_t kAgent = 70, kTarget = 71, kUpgrade = 72, kLoose = 73;
  ItemClient::CInventory* inventory = ItemCliCreateInventory(kAgent, 1);
  MakeItem(kTarget);
  MakeItem(kUpgrade);
  MakeItem(kLoose);
  ItemClient::CBag* bag = ItemCliCreateBag(ITEM_BAG_BASIC, 5, 907, 5, nullptr);
  ItemCliInstallBag(inventory, bag);
  ItemCliPlaceItem(ItemCliFindItem(kTarget), bag, 0);
  ASSERT_EQ(ItemCliGetOwnerAgent(kTarget), kAgent);
  ASSERT_EQ(ItemCliGetOwnerAgent(kLoose), 0u);

  uint32_t start[4] = {0, 11, kTarget, kUpgrade};
  Notice(0x100001A1, start);
  EXPECT_TRUE(LogLines().empty());
  uint32_t unknown[4] = {0, 12, 4711, 4712};
  uint32_t loose[4] = {0, 13, kLoose, kLoose};
  Notice(0x100001A1, unknown);
  Notice(0x100001A1, loose);
  Notice(0x100001A1, unknown);
  EXPECT_EQ(LogLines(), std::vector<std::u16string>{Refusal(0x100001A1, "targetInventoryId")});

  uint32_t step[2] = {0, 21};
  Notice(0x10000106, step);
  EXPECT_TRUE(LogLines().empty());
  GmWindowFakeSetHook([=](const GmWindowFakeEvent& event, void* param, void*, uintptr_t*) {
    if (event.proc == "InvUpgrade" && event.msg == FRAME_MSG_CREATE) {
      const auto* words = static_cast<const uint32_t*>(param);
      EXPECT_EQ(words[0], kTarget);
      EXPECT_EQ(words[1], 11u);
      EXPECT_EQ(words[2], 21u);
      EXPECT_EQ(words[3], kUpgrade);
    }
    return false;
  });
  Notice(0x10000107, nullptr);
  GmWindowFakeSetHook(nullptr);
  EXPECT_EQ(Created("InvUpgrade"), 1u);
  ItemCliReset();
}

// The skill tome: a valid item opens the real dialog in row 45 (its list
// filled for the notice's profession) and titles it with the item's name;
// each notice first destroys the window it made before, and an unknown item,
// one without its detail, or a tome of no profession opens nothing.
TEST_F(GmViewWindowNoticesTest, SkillTomeOpenedForAValidItem) {
  GmViewTestKeepTitles(true);
  MakeItem(80);
  uint32_t tome[3] = {80, 5, 6};
  Notice(0x10000101, tome);
  const FrameId window = Window(45);
  ASSERT_TRUE(window);
  EXPECT_TRUE(FrameHasClass(window, GmSkTomeProc));
  EXPECT_TRUE(FrameIsShown(window));
  EXPECT_TRUE(FrameGetChild(window, GM_SKTOME_CHILD_LIST));
  ASSERT_TRUE(GmViewTestTitle(window));
  const wchar* name = ItemCliGetName(80, 0, 1);
  ASSERT_TRUE(name && *name);
  EXPECT_EQ(*GmViewTestTitle(window), std::u16string(name));

  Notice(0x10000101, tome);
  EXPECT_FALSE(FrameIsValid(window));
  const FrameId second = Window(45);
  EXPECT_TRUE(second);
  uint32_t unknown[3] = {81, 5, 6};
  Notice(0x10000101, unknown);
  EXPECT_FALSE(FrameIsValid(second));
  EXPECT_FALSE(Window(45));
  // An item the server sent without its detail has no name to title the
  // window with: refused as well (logged once).
  ASSERT_FALSE(ItemCliGeneral(ItemGeneral{82, 300, 2, 0, 0, 0, 0, 0, 0}));
  LogLines();
  uint32_t bare[3] = {82, 5, 6};
  Notice(0x10000101, bare);
  Notice(0x10000101, bare);
  EXPECT_FALSE(Window(45));
  EXPECT_EQ(LogLines(), std::vector<std::u16string>{Refusal(0x10000101, "ItemCliHasDetail(itemId)")});
  // A tome of no profession is not shown.
  uint32_t noProfession[3] = {80, 11, 0};
  Notice(0x10000101, noProfession);
  EXPECT_FALSE(Window(45));
  EXPECT_EQ(LogLines().size(), 1u);
  GmViewTestKeepTitles(false);
  ItemCliReset();
}

}  // namespace
