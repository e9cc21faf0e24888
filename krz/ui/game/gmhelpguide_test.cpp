// The help guide on the controls' fixture with the game UI context: the
// recent lists (their limits, moves to the front, notices and refusals), the
// groups' links per type, the mission kind table with its missing pairs, a
// group hidden until one of its links has a page, the search and the
// layout, and the open bits released with the last group.
#include "krz/ui/game/gmhelpguide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "base/services/url.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlframelist.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclichallenge.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charcliskill.h"
#include "krz/const/constdata.h"
#include "krz/guild/cli/guclipriv.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictlgroupheader.h"
#include "krz/ui/controls/uictlweblink.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/uiapi.h"

namespace {

using Lines = std::vector<std::string>;
constexpr uint32_t kPlayer = 3, kAgent = 30;

// The notices the guide broadcasts and the addresses it opens.
struct Heard {
  unsigned missions = 0, skills = 0;
  std::vector<std::string> urls;
};
Heard g_heard;
uintptr_t ListenerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case GM_HELP_GUIDE_NOTICE_MISSIONS:
      ++g_heard.missions;
      return 0;
    case GM_HELP_GUIDE_NOTICE_SKILLS:
      ++g_heard.skills;
      return 0;
    case UI_MSG_LAUNCH_URL:
      g_heard.urls.emplace_back(static_cast<const char*>(param));
      return 0;
    default:
      return FrameDefProc(hdr, param, reply);
  }
}

std::vector<uint32_t> Missions() {
  std::vector<uint32_t> out;
  uint32_t id = 0, map = 0;
  for (unsigned i = 0; GmHelpGuideGetRecentMission(i, &id, &map); ++i) out.push_back(id * 10 + map);
  return out;
}
std::vector<uint32_t> Skills() {
  std::vector<uint32_t> out;
  uint32_t id = 0;
  for (unsigned i = 0; GmHelpGuideGetRecentSkill(i, &id); ++i) out.push_back(id);
  return out;
}

class GmHelpGuideTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    LogMsgOnceForgetForTest();
    m_log = LogQueueCreate(0);
    m_skills.assign(size_t(CONST_SKILLS) * CONST_SKILL_BYTES, 0);
    for (uint32_t s = 0; s < CONST_SKILLS; ++s) StoreU32(&m_skills[size_t(s) * CONST_SKILL_BYTES + CONST_SKILL_NAME_BYTE], 50000 + s);
    m_maps.assign(size_t(CONST_MISSION_MAPS) * CONST_MISSION_CLIENT_BYTES, 0);
    for (uint32_t m = 0; m < CONST_MISSION_MAPS; ++m) MapWordSet(m, 29, 60000 + m);
    ConstDataOverrideForTest(CONST_TABLE_SKILL, m_skills.data());
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    GmContextCreate();
    const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
    CharCliPlayerSet(kPlayer, kAgent, data, u"Player");
    MissionCliGetContext()->playerId = kPlayer;
    m_listener = FrameCreate(0, FRAME_STYLE_HIDDEN, 90, ListenerProc, 0, u"GuideListener");
    for (uint32_t notice : {uint32_t(GM_HELP_GUIDE_NOTICE_MISSIONS), uint32_t(GM_HELP_GUIDE_NOTICE_SKILLS),
                            uint32_t(UI_MSG_LAUNCH_URL)})
      FrameRegisterMessage(m_listener, notice);
    m_parent = Parent("owner", 0, 0, 1024, 768);
    g_heard = {};
  }
  void TearDown() override {
    FrameDestroy(m_listener);
    if (FrameIsValid(m_parent)) FrameDestroy(m_parent);
    CharCliPlayerRemove(kPlayer);
    CharSkillStoreClear(CharCliGetContext());
    CharCliChallengeReset(CharCliGetContext());
    GuildCliClearAll(GuildCliGetContext());
    MissionCliContext* mission = MissionCliGetContext();
    mission->playerId = 0;
    mission->map = 0;
    mission->mapId = 0;
    GmContextDestroy();
    ConstDataOverrideForTest(CONST_TABLE_SKILL, nullptr);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    LogQueueDestroy(m_log);
    UiCtlFixture::TearDown();
  }
  void MapWordSet(uint32_t map, unsigned word, uint32_t value) {
    StoreU32(&m_maps[size_t(map) * CONST_MISSION_CLIENT_BYTES + 4 * word], value);
  }
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    int severity = 0;
    while (const wchar* text = LogQueueNext(m_log, &severity))
      // The text service's own lines (ids past the fixture's strings) aside.
      if (severity == 2 && Narrow(text).rfind("Text:", 0) != 0) lines.push_back(Narrow(text));
    return lines;
  }
  FrameId Group(uint32_t type, bool header = false) {
    const FrameId group = FrameCreate(m_parent, header ? GM_HELP_GROUP_STYLE_HEADER : 0, int32_t(10 + type),
                                      GmHelpGuideGroupProc, type, nullptr);
    FrameSetRect(group, {0, 0}, {300, 400});
    return group;
  }
  static void Bar(std::vector<uint32_t> skills) {
    skills.resize(CHAR_SKILL_HOTKEYS, 0);
    const std::vector<uint32_t> copies(CHAR_SKILL_HOTKEYS, 0);
    HotKeyLoad(kAgent, CHAR_SKILL_HOTKEYS, skills.data(), copies.data(), 1);
  }
  static std::u16string Coded(uint32_t id) { return TextEncode(id); }

  std::vector<uint8_t> m_skills, m_maps;
  FrameId m_listener = 0, m_parent = 0;
  LogQueue* m_log = nullptr;
};

// ---- the recent lists

TEST_F(GmHelpGuideTest, RecentMissionsKeepFiveMostRecentFirst) {
  struct Step {
    uint32_t id, map;
    std::vector<uint32_t> after;  // id * 10 + map
  };
  const Step steps[] = {
      {1, 0, {10}},
      {2, 1, {21, 10}},
      {3, 0, {30, 21, 10}},
      {4, 0, {40, 30, 21, 10}},
      {5, 1, {51, 40, 30, 21, 10}},
      {6, 0, {60, 51, 40, 30, 21}},  // a sixth drops the oldest
      {30, 0, {300, 60, 51, 40, 30}},
      {4, 0, {40, 300, 60, 51, 30}},  // a repeat moves to the front
      {4, 1, {41, 40, 300, 60, 51}},  // the pair counts, not the id alone
      {41, 1, {411, 41, 40, 300, 60}},
  };
  unsigned notices = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.id * 10 + s.map);
    GmHelpGuideAddMission(s.id, s.map);
    EXPECT_EQ(Missions(), s.after);
    EXPECT_EQ(g_heard.missions, ++notices);  // either way
  }
  EXPECT_EQ(g_heard.skills, 0u);
}

TEST_F(GmHelpGuideTest, RecentSkillsKeepEighteen) {
  for (uint32_t s = 1; s <= 18; ++s) GmHelpGuideAddSkill(s);
  EXPECT_EQ(Skills().size(), 18u);
  EXPECT_EQ(Skills().front(), 18u);
  EXPECT_EQ(Skills().back(), 1u);
  GmHelpGuideAddSkill(19);
  EXPECT_EQ(Skills().size(), 18u);
  EXPECT_EQ(Skills().front(), 19u);
  EXPECT_EQ(Skills().back(), 2u);  // the oldest went
  GmHelpGuideAddSkill(10);
  EXPECT_EQ(Skills().size(), 18u);
  EXPECT_EQ(Skills()[0], 10u);
  EXPECT_EQ(Skills()[1], 19u);
  EXPECT_EQ(Skills().back(), 2u);  // nothing dropped by a repeat
  EXPECT_EQ(g_heard.skills, 20u);
  EXPECT_EQ(g_heard.missions, 0u);
}

// Ids from the server outside the tables are logged and left out, with no
// notice; the lists stay as they were.
TEST_F(GmHelpGuideTest, OutOfRangeIdsAreRefused) {
  GmHelpGuideAddMission(7, 1);
  GmHelpGuideAddSkill(12);
  g_heard = {};
  LogLines();
  GmHelpGuideAddMission(877, 0);
  GmHelpGuideAddMission(0xFFFFFFFFu, 1);
  GmHelpGuideAddMission(5, 2);
  GmHelpGuideAddSkill(3433);
  EXPECT_EQ(Missions(), (std::vector<uint32_t>{71}));
  EXPECT_EQ(Skills(), (std::vector<uint32_t>{12}));
  EXPECT_EQ(g_heard.missions + g_heard.skills, 0u);
  EXPECT_EQ(LogLines(), (Lines{"GmHelpGuide: map 877 (mission map 0) left out of the recent maps",
                               "GmHelpGuide: map 4294967295 (mission map 1) left out of the recent maps",
                               "GmHelpGuide: map 5 (mission map 2) left out of the recent maps",
                               "GmHelpGuide: skill 3433 left out of the recent skills"}));
}

TEST_F(GmHelpGuideTest, ClearEmptiesBothLists) {
  GmHelpGuideAddMission(7, 1);
  GmHelpGuideAddSkill(12);
  GmHelpGuideContextClear();
  EXPECT_TRUE(Missions().empty());
  EXPECT_TRUE(Skills().empty());
}

// ---- the groups

TEST_F(GmHelpGuideTest, GeneralPagesAreFiveUrls) {
  const auto entries = GmHelpGuideGroupEntriesForTest(Group(GM_HELP_GROUP_GENERAL));
  const uint32_t want[][2] = {{69093, 4}, {69091, 5}, {70158, 19}, {69090, 3}, {91435, 39}};
  ASSERT_EQ(entries.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(entries[i].codedTitle, Coded(want[i][0])) << i;
    EXPECT_EQ(entries[i].kind, uint32_t(UI_CTL_WEBLINK_MSG_SET_URL));
    EXPECT_EQ(entries[i].value, want[i][1]);
    EXPECT_TRUE(entries[i].shown);
  }
}

// A skill on the controlled character's bar is listed with the own
// professions (group 4) and not among the recent skills (group 3).
TEST_F(GmHelpGuideTest, BarSkillsBelongToTheOwnGroupOnly) {
  CharCliProfessionSet(kAgent, 2, 5, 0);
  Bar({100, 0, 200});
  for (uint32_t s : {300u, 200u, 400u}) GmHelpGuideAddSkill(s);  // 400 most recent
  const auto recent = GmHelpGuideGroupEntriesForTest(Group(GM_HELP_GROUP_SKILLS));
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].value, 400u);
  EXPECT_EQ(recent[1].value, 300u);
  EXPECT_EQ(recent[0].codedTitle, Coded(50400));
  EXPECT_EQ(recent[0].kind, uint32_t(UI_CTL_WEBLINK_MSG_SET_SKILL));

  const auto own = GmHelpGuideGroupEntriesForTest(Group(GM_HELP_GROUP_OWN));
  ASSERT_EQ(own.size(), 4u);
  EXPECT_EQ(own[0].kind, uint32_t(UI_CTL_WEBLINK_MSG_SET_PROFESSION));
  EXPECT_EQ(own[0].value, 2u);
  const std::u16string name2 = Coded(ConstCharGetProfessionNameId(2));
  EXPECT_EQ(own[0].codedTitle, std::u16string(TextEncodeParams(70157, 10, name2.c_str(), 0)));
  EXPECT_EQ(own[1].value, 5u);
  EXPECT_EQ(own[2].kind, uint32_t(UI_CTL_WEBLINK_MSG_SET_SKILL));
  EXPECT_EQ(own[2].value, 100u);
  EXPECT_EQ(own[3].value, 200u);
}

// The recent skills group shows ten at most, and follows its notice.
TEST_F(GmHelpGuideTest, RecentSkillsGroupShowsTenAndRefreshes) {
  const FrameId group = Group(GM_HELP_GROUP_SKILLS);
  EXPECT_TRUE(GmHelpGuideGroupEntriesForTest(group).empty());
  for (uint32_t s = 1; s <= 12; ++s) GmHelpGuideAddSkill(s);
  const auto entries = GmHelpGuideGroupEntriesForTest(group);
  ASSERT_EQ(entries.size(), 10u);
  EXPECT_EQ(entries.front().value, 12u);
  EXPECT_EQ(entries.back().value, 3u);
}

TEST_F(GmHelpGuideTest, QuestsAndTheCurrentMission) {
  const CharMapPosition none{};
  const std::u16string a = TextEncodeParams(8, 7, u"Quest A", 0), b = TextEncodeParams(8, 7, u"Quest B", 0);
  const std::u16string far = TextEncodeParams(8, 7, u"Beyond the links", 0);
  const std::u16string objective = TextEncodeParams(8, 7, u"Objective", 0);
  CharCliChallengeAdd(17, none, 0, 0, a.c_str(), nullptr, nullptr, 0);
  CharCliChallengeAdd(3, none, 0, 0, b.c_str(), nullptr, nullptr, 0);
  CharCliChallengeAdd(2000, none, 0, 0, far.c_str(), nullptr, nullptr, 0);
  MissionCliContext* mission = MissionCliGetContext();
  mission->map = 1;
  mission->mapId = 40;
  MapWordSet(40, 3, 5);  // a mission map: kind text 70148 on a game map
  auto entries = GmHelpGuideGroupEntriesForTest(Group(GM_HELP_GROUP_QUESTS));
  ASSERT_EQ(entries.size(), 2u);  // no objectives: no mission entry; 2000 has no page
  EXPECT_EQ(entries[0].kind, uint32_t(UI_CTL_WEBLINK_MSG_SET_QUEST));
  // In the order added until the titles are decoded (then by title).
  std::vector<uint32_t> ids{entries[0].value, entries[1].value};
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<uint32_t>{3, 17}));
  EXPECT_EQ(entries[0].value == 3 ? entries[0].codedTitle : entries[1].codedTitle, b);
  CharCliMissionLogAdd(1, 0, objective.c_str());
  entries = GmHelpGuideGroupEntriesForTest(Group(GM_HELP_GROUP_QUESTS));
  ASSERT_EQ(entries.size(), 3u);
  const auto& last = entries.back().kind == uint32_t(UI_CTL_WEBLINK_MSG_SET_MAP) ? entries.back() : entries.front();
  EXPECT_EQ(last.kind, uint32_t(UI_CTL_WEBLINK_MSG_SET_MAP));
  EXPECT_EQ(last.value, 40u);
  EXPECT_EQ(last.value2, 1u);
  const std::u16string name = Coded(60040), kind = Coded(70148);
  EXPECT_EQ(last.codedTitle, std::u16string(TextEncodeParams(70139, 10, name.c_str(), 11, kind.c_str(), 0)));
}

// Two alliance guilds of one name give one entry.
TEST_F(GmHelpGuideTest, AllianceNamesOnce) {
  const uint8_t guidA[16] = {1}, guidB[16] = {2}, guidC[16] = {3};
  const uint32_t cape[7] = {};
  GuildCliOnInfo({6, guidA, u"Gamma", u"GA", 20, 2, cape, 0, 0, 0, 0, 0, 0}, false);
  GuildCliOnInfo({7, guidB, u"Gamma", u"GB", 20, 2, cape, 0, 0, 0, 0, 0, 0}, false);
  GuildCliOnInfo({8, guidC, u"Delta", u"DE", 20, 2, cape, 0, 0, 0, 0, 0, 0}, false);
  GuildCliAllianceAdd(6, guidA, 2, 0);
  GuildCliAllianceAdd(7, guidB, 2, 0);
  GuildCliAllianceAdd(8, guidC, 2, 0);
  const auto entries = GmHelpGuideGroupEntriesForTest(Group(GM_HELP_GROUP_GUILDS));
  std::vector<std::u16string> names;
  for (const auto& e : entries) {
    EXPECT_EQ(e.kind, uint32_t(UI_CTL_WEBLINK_MSG_SET_GUILD));
    EXPECT_EQ(e.codedTitle, std::u16string(TextEncodeParams(8, 7, e.guild.c_str(), 0)));
    names.push_back(e.guild);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Delta", u"Gamma"}));
}

TEST_F(GmHelpGuideTest, MissionKindTable) {
  struct Row {
    uint32_t type, map, text;
  };
  const Row rows[] = {
      {0, 0, 70144},  {0, 1, 70143},  {1, 0, 70151},  {12, 1, 70150}, {2, 0, 0},      {2, 1, 70145},
      {3, 0, 0},      {3, 1, 70146},  {4, 0, 70147},  {4, 1, 0},      {5, 0, 70149},  {9, 1, 70148},
      {10, 0, 70152}, {10, 1, 0},     {11, 0, 70154}, {11, 1, 70153}, {13, 0, 70155}, {14, 0, 0},
      {15, 0, 70142}, {16, 0, 70141}, {16, 1, 70140}, {17, 1, 0},     {18, 1, 71286}, {18, 0, 0},
      {19, 0, 77604}, {20, 1, 3},     {20, 0, 0},     {21, 0, 0},
  };
  for (const Row& r : rows)
    EXPECT_EQ(GmHelpGuideMissionKindText(r.type, r.map), r.text) << r.type << " " << r.map;
}

// A visited map whose pair has no kind text says text 3 and is logged.
TEST_F(GmHelpGuideTest, MissingKindPairsAreLogged) {
  MapWordSet(20, 3, 2);  // type 2 on an outpost: no text
  MapWordSet(21, 3, 2);
  GmHelpGuideAddMission(21, 1);
  GmHelpGuideAddMission(20, 0);
  LogLines();
  const auto entries = GmHelpGuideGroupEntriesForTest(Group(GM_HELP_GROUP_MISSIONS));
  ASSERT_EQ(entries.size(), 2u);
  const std::u16string name20 = Coded(60020), three = Coded(3);
  EXPECT_EQ(entries[0].codedTitle, std::u16string(TextEncodeParams(70139, 10, name20.c_str(), 11, three.c_str(), 0)));
  EXPECT_EQ(entries[0].value, 20u);
  EXPECT_EQ(entries[1].value, 21u);
  EXPECT_EQ(LogLines(), (Lines{"CHelpEntryGroupFrame::CreateEntryForWikiMission() ERROR: There's no type string "
                               "for missionId 20 and missionMap (0)"}));
}

// ---- the page and the window

// A group without links is hidden on the page until it gets one with a page.
TEST_F(GmHelpGuideTest, EmptyGroupsHideUntilALinkHasAPage) {
  const FrameId page = FrameCreate(m_parent, 0x300, 1, GmHelpGuidePageProc, 0, nullptr);
  FrameSetRect(page, {0, 0}, {300, 600});
  const FrameId groups = FrameGetChild(page, GM_HELP_GUIDE_PAGE_LIST_GROUPS);
  const FrameId general = FrameGetChild(page, GM_HELP_GUIDE_PAGE_LIST_GENERAL);
  ASSERT_TRUE(groups && general);
  EXPECT_TRUE(CtlFrameListIsItemShown(general, GM_HELP_GROUP_GENERAL));
  // The order of list 1: types 0, 4, 3, 2, 1.
  std::vector<int32_t> order;
  for (FrameId item = FrameGetRelative(groups, FRAME_REL_FIRST_CHILD, 0); item;
       item = FrameGetRelative(item, FRAME_REL_NEXT_SIBLING, item))
    order.push_back(FrameGetChildCode(item));
  EXPECT_EQ(order, (std::vector<int32_t>{0, 4, 3, 2, 1}));
  for (int32_t type : order) EXPECT_FALSE(CtlFrameListIsItemShown(groups, type)) << type;
  GmHelpGuideAddMission(12, 0);
  EXPECT_TRUE(CtlFrameListIsItemShown(groups, GM_HELP_GROUP_MISSIONS));
  EXPECT_FALSE(CtlFrameListIsItemShown(groups, GM_HELP_GROUP_SKILLS));
  // Each group with a header; closed until opened, and the open bit lives
  // while a group does.
  const FrameId missions = CtlFrameListGetItemFrameId(groups, GM_HELP_GROUP_MISSIONS);
  const FrameId header = FrameGetChild(missions, GM_HELP_GROUP_CHILD_HEADER);
  ASSERT_TRUE(header);
  EXPECT_FALSE(UiCtlGroupHeaderIsOpen(header));
  EXPECT_FALSE(FrameIsShown(FrameGetChild(missions, GM_HELP_GROUP_CHILD_ENTRIES)));
  FrameNotifyParent(header, UI_CTL_GROUPHEADER_NOTIFY_TOGGLED, 1, 0);
  EXPECT_TRUE(FrameIsShown(FrameGetChild(missions, GM_HELP_GROUP_CHILD_ENTRIES)));
  // A second page opens the group of the same type as the first left it.
  const FrameId second = FrameCreate(m_parent, 0x300, 2, GmHelpGuidePageProc, 0, nullptr);
  const FrameId again = CtlFrameListGetItemFrameId(FrameGetChild(second, GM_HELP_GUIDE_PAGE_LIST_GROUPS),
                                                   GM_HELP_GROUP_MISSIONS);
  EXPECT_TRUE(UiCtlGroupHeaderIsOpen(FrameGetChild(again, GM_HELP_GROUP_CHILD_HEADER)));
  EXPECT_TRUE(GmHelpGuideGroupOpenBitsExistForTest());
  FrameDestroy(page);
  EXPECT_TRUE(GmHelpGuideGroupOpenBitsExistForTest());
  FrameDestroy(second);
  EXPECT_FALSE(GmHelpGuideGroupOpenBitsExistForTest());
}

class GmHelpGuideWindowTest : public GmHelpGuideTest {
 protected:
  void SetUp() override {
    GmHelpGuideTest::SetUp();
    m_window = FrameCreate(m_parent, 0, 34, GmHelpGuideProc, 0, u"HelpGuide");
    FrameSetRect(m_window, {100, 100}, {400, 300});
    Update();
  }
  FrameId Child(int32_t code) const { return FrameGetChild(m_window, code); }
  FrameId m_window = 0;
};

TEST_F(GmHelpGuideWindowTest, SearchOpensTheMainPageOrTheSearchPage) {
  char main[256], search[256];
  UrlGet(GM_HELP_GUIDE_URL_MAIN, sizeof main, main);
  UrlGetSearch(u"fire storm", sizeof search, search);
  ASSERT_TRUE(main[0] && search[0]);
  // An empty box: the click opens the main page.
  FrameNotifyParent(Child(GM_HELP_GUIDE_CHILD_SEARCH), 6, 0, 0);
  EXPECT_EQ(g_heard.urls, (std::vector<std::string>{main}));
  // Two words, by Enter in the box: the box presses the button.
  CtlEditSetText(Child(GM_HELP_GUIDE_CHILD_BOX), u"fire storm");
  g_heard.urls.clear();
  FrameNotifyParent(Child(GM_HELP_GUIDE_CHILD_BOX), 9, 0, 0);
  EXPECT_EQ(g_heard.urls, (std::vector<std::string>{search}));
  EXPECT_NE(std::string(search).find("fire+storm"), std::string::npos);
}

TEST_F(GmHelpGuideWindowTest, ChildrenAndLayout) {
  const FrameId button = Child(GM_HELP_GUIDE_CHILD_SEARCH), box = Child(GM_HELP_GUIDE_CHILD_BOX);
  const FrameId divider = Child(GM_HELP_GUIDE_CHILD_DIVIDER), view = Child(GM_HELP_GUIDE_CHILD_VIEW);
  ASSERT_TRUE(button && box && divider && view);
  const FrameRect b = FrameLookup(button)->rect.frame, e = FrameLookup(box)->rect.frame;
  const FrameRect d = FrameLookup(divider)->rect.frame, v = FrameLookup(view)->rect.frame;
  const FrameRect w = FrameLookup(m_window)->rect.frame;
  // The button in the lower right, at least 100 wide.
  EXPECT_FLOAT_EQ(b.x1, w.x1);
  EXPECT_FLOAT_EQ(b.y0, w.y0);
  EXPECT_GE(b.x1 - b.x0, 100.f);
  // The box to its left, 3 units away, centred on it.
  EXPECT_FLOAT_EQ(e.x0, w.x0);
  EXPECT_FLOAT_EQ(b.x0 - e.x1, 3.f);
  EXPECT_FLOAT_EQ((e.y0 + e.y1) / 2, (b.y0 + b.y1) / 2);
  // Above the button the divider, and the view over the rest.
  EXPECT_FLOAT_EQ(d.y0, b.y1);
  EXPECT_FLOAT_EQ(v.y0, d.y1);
  EXPECT_FLOAT_EQ(v.y1, w.y1);
  EXPECT_FLOAT_EQ(v.x1 - v.x0, w.x1 - w.x0);
}

}  // namespace
