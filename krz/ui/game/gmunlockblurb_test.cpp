// The unlock blurb in its queue: the reading time from the decoded
// description, the fades and the timer, the announcement on each show, the
// queue's removal, the press that closes it, the ids outside their tables
// and the layout.
#include "krz/ui/game/gmunlockblurb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frinput_testutil.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/account/acctcli.h"
#include "krz/char/charclinotice.h"
#include "krz/comm/commcli.h"
#include "krz/const/constdata.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/uiframequeue.h"
#include "krz/ui/uiicon.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kTextLiteral = 1100, kTextSkillName = 1101;
constexpr float kEpsilon = 0.05f;

std::vector<std::pair<uint32_t, std::u16string>> g_prints;

uintptr_t PrintListener(const FrameMsgHeader* hdr, void* param, void*) {
  if (hdr->msgId == COMM_NOTICE_PRINT && param) {
    const auto* print = static_cast<const CommNoticePrint*>(param);
    g_prints.emplace_back(print->channel, print->coded ? print->coded : u"");
  }
  return 0;
}

FrameRect RectOf(FrameId frame) {
  Vec2 position{}, size{};
  FrameGetGeometry(frame, &position, &size, nullptr, nullptr);
  return {position.x, position.y, position.x + size.x, position.y + size.y};
}

std::u16string Literal(const std::u16string& text) {
  return TextEncodeParams(kTextLiteral, TEXT_PARAM_LITERAL_1, text.c_str(), 0);
}

class GmUnlockBlurbTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    UseTexts({{1, u""},
              {kTextLiteral, kSlotTag[7]},
              {kTextSkillName, u"Healing Breeze"},
              {GM_UNLOCK_TEXT_TITLE[GM_UNLOCK_ITEM], u"New item"},
              {GM_UNLOCK_TEXT_TITLE[GM_UNLOCK_SKILL], u"New skill"}});
    m_parent = Parent("owner", 0, 0, 1024, 768);
    static const uint32_t kPriority = 1;
    m_queue = FrameCreate(m_parent, 0, 97, UiFrameQueueProc, uintptr_t(&kPriority), nullptr);
    FrameSetRect(m_queue, {0, 0}, {1024, 768});
    m_listener = FrameCreate(0, FRAME_STYLE_HIDDEN, 77, PrintListener, 0, u"Listener");
    FrameRegisterMessage(m_listener, COMM_NOTICE_PRINT);
    g_prints.clear();
    UiIconInitOverlays();
  }
  void TearDown() override {
    UiIconShutdown();
    FrameDestroy(m_listener);
    if (FrameIsValid(m_queue)) FrameDestroy(m_queue);
    g_prints.clear();
    UiCtlFixture::TearDown();
  }
  static void UseTexts(const std::map<uint32_t, std::u16string>& texts) {
    const uint32_t count = texts.rbegin()->first + 1;
    std::string records;
    for (uint32_t id = 0; id < count; ++id) {
      const auto it = texts.find(id);
      records += RecordUtf16(it == texts.end() ? u"" : it->second);
    }
    // In place of the fixture's own files (a language registers its files once).
    TextCacheDestroy(TextGetContext());
    const std::string dir = TestMakeDir("unlockblurb_strings");
    TestWriteFile(dir + "/0.dat", records);
    TextSetDownloadFunc([](uint32_t) {}, count);
    const std::u16string path = TestWidePath(dir + "/0.dat");
    const wchar* paths[] = {path.c_str()};
    TextSetLanguageFiles(0, 1, paths);
    TextUpdate(61000);
    TextUpdate(61000);
  }
  FrameId Enqueue(int32_t code, uint32_t kind, const void* record) {
    GmUnlockBlurbCreate create{kind, record};
    UiPlacementItemCreate item{0, code, GmUnlockBlurbProc, uintptr_t(&create)};
    FrameId blurb = 0;
    FrameSendMessage(m_queue, UI_FRAME_QUEUE_MSG_ENQUEUE, &item, &blurb);
    return blurb;
  }
  // An item blurb with a literal name and description (empty: none).
  FrameId Item(int32_t code, const std::u16string& name, const std::u16string& description) {
    m_names.push_back(Literal(name));
    m_descriptions.push_back(description.empty() ? std::u16string() : Literal(description));
    m_items.push_back(AccountNoticePvp{1, m_names.back().c_str(),
                                       m_descriptions.back().empty() ? nullptr : m_descriptions.back().c_str(), 0});
    return Enqueue(code, GM_UNLOCK_ITEM, &m_items.back());
  }
  void Settle() {
    TextPumpUntilSettled([this] { Step(0); });
    Step(0);
  }
  // Advances in steps of 0.25 s.
  void Wait(float seconds) {
    for (float t = 0; t < seconds - 1e-4f; t += 0.25f) Step(0.25f);
  }
  static std::u16string Announcement(uint32_t kind, const std::u16string& codedName) {
    return TextEncodeParams(GM_UNLOCK_TEXT_ANNOUNCE[kind], TEXT_PARAM_SEGMENT_1, codedName.c_str(), 0);
  }

  FrameId m_queue = 0, m_listener = 0;
  std::vector<std::u16string> m_names, m_descriptions;
  std::vector<AccountNoticePvp> m_items;

 public:
  GmUnlockBlurbTest() {
    m_names.reserve(8);
    m_descriptions.reserve(8);
    m_items.reserve(8);
  }
};

// How long a blurb stays up by its description: max(6, 1 s + 0.075 s per
// character) plus the 1 s fade in; then it fades out over 1 s and is gone.
TEST_F(GmUnlockBlurbTest, ReadingTimeByDescription) {
  struct Case {
    const char* what;
    std::u16string description;
    float seconds;
  } cases[] = {
      {"no description", u"", 6 + 1},
      {"a short one", u"Ten chars.", 6 + 1},
      {"200 characters", std::u16string(200, u'x'), 1 + 15 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FrameId blurb = Item(1, u"Sword", c.description);
    ASSERT_TRUE(blurb);
    Settle();
    ASSERT_EQ(UiFrameQueueGetActive(), blurb);
    EXPECT_TRUE(FrameIsShown(blurb));
    Wait(1);
    EXPECT_NEAR(FrameGetOpacity(blurb), 1, kEpsilon) << "faded in over 1 s";
    Wait(c.seconds - 1 - 0.25f);
    ASSERT_TRUE(FrameIsValid(blurb));
    EXPECT_NEAR(FrameGetOpacity(blurb), 1, kEpsilon) << "still up just before its time";
    EXPECT_EQ(UiFrameQueueGetActive(), blurb);
    Wait(0.5f);
    ASSERT_TRUE(FrameIsValid(blurb));
    EXPECT_LT(FrameGetOpacity(blurb), 1) << "fading out after its time";
    EXPECT_NE(UiFrameQueueGetActive(), blurb) << "the queue dequeued it";
    Wait(1);
    EXPECT_FALSE(FrameIsValid(blurb)) << "gone when the fade ends";
  }
}

// The announcement is printed on each show: when the reading time becomes
// known for the shown blurb, and again on message 70.
TEST_F(GmUnlockBlurbTest, AnnouncementOnEachShow) {
  const FrameId blurb = Item(1, u"Sword", u"");
  Settle();
  ASSERT_EQ(g_prints.size(), 1u);
  EXPECT_EQ(g_prints[0].first, GM_UNLOCK_CHANNEL);
  EXPECT_EQ(g_prints[0].second, Announcement(GM_UNLOCK_ITEM, Literal(u"Sword")));
  Wait(3);
  FrameSendMessage(blurb, UI_FRAME_QUEUE_ITEM_ACTIVATE, nullptr, nullptr);
  EXPECT_EQ(g_prints.size(), 2u);
  // The show restarted the timer: 6 + 1 s from now.
  Wait(6.75f);
  EXPECT_NEAR(FrameGetOpacity(blurb), 1, kEpsilon);
  Wait(1.5f);
  EXPECT_FALSE(FrameIsValid(blurb));
}

// A blurb queued behind another waits unannounced and unshown, then shows
// with its own time when the first is done.
TEST_F(GmUnlockBlurbTest, SecondBlurbWaitsItsTurn) {
  const FrameId first = Item(1, u"Sword", u"");
  const FrameId second = Item(2, u"Shield", u"");
  Settle();
  EXPECT_EQ(UiFrameQueueGetActive(), first);
  EXPECT_FALSE(FrameIsShown(second));
  EXPECT_EQ(g_prints.size(), 1u);
  Wait(7.25f);
  EXPECT_EQ(UiFrameQueueGetActive(), second);
  ASSERT_EQ(g_prints.size(), 2u);
  EXPECT_EQ(g_prints[1].second, Announcement(GM_UNLOCK_ITEM, Literal(u"Shield")));
}

// Message 71 fades it out over 1 s and replies 0, so the queue keeps it shown.
TEST_F(GmUnlockBlurbTest, RemovalFadesOutAndReplies0) {
  const FrameId blurb = Item(1, u"Sword", u"");
  Settle();
  Wait(2);
  uintptr_t keep = 1;
  FrameSendMessage(blurb, UI_FRAME_QUEUE_ITEM_REMOVE, nullptr, &keep);
  EXPECT_EQ(keep, 0u);
  Wait(0.5f);
  ASSERT_TRUE(FrameIsValid(blurb));
  EXPECT_NEAR(FrameGetOpacity(blurb), 0.5f, 0.15f);
  Wait(0.75f);
  EXPECT_FALSE(FrameIsValid(blurb));
}

// A left press closes it at once; another button does not.
TEST_F(GmUnlockBlurbTest, LeftPressCloses) {
  const FrameId blurb = Item(1, u"Sword", u"");
  Settle();
  Wait(1);
  const FrameRect rect = RectOf(blurb);
  ASSERT_GT(rect.x1 - rect.x0, 0);
  Vec2 point{};
  FrameMapPoint(&point, blurb, {(rect.x1 - rect.x0) / 2, (rect.y1 - rect.y0) / 2}, 0);
  const auto feed = [](const FrameEventRecord& r) {
    FrameFeedEvent(r.id, r.words.data(), uint32_t(r.words.size() * 4));
  };
  feed(MoveRec(point.x, point.y));
  feed(DownRec(FRAME_MOUSE_BUTTON_RIGHT, point.x, point.y, 4));
  feed(UpRec(FRAME_MOUSE_BUTTON_RIGHT, point.x, point.y, 0));
  Step(0);
  EXPECT_TRUE(FrameIsValid(blurb));
  feed(DownRec(FRAME_MOUSE_BUTTON_LEFT, point.x, point.y, 1));
  Step(0);
  EXPECT_FALSE(FrameIsValid(blurb));
  feed(UpRec(FRAME_MOUSE_BUTTON_LEFT, point.x, point.y, 0));
}

// Ids from the server outside their tables make no blurb: nothing is shown
// or printed, and the queue goes on to the next at once.
TEST_F(GmUnlockBlurbTest, IdsOutsideTheirTablesMakeNoBlurb) {
  const AccountNoticeFlag hero{CONST_HEROES, 1, 0, 0};
  const CharNoticeMapExtra map{CONST_MISSION_MAPS, 1};
  const AccountNoticeSkill skill{CONST_SKILLS, 0};
  struct Case {
    const char* what;
    uint32_t kind;
    const void* record;
  } cases[] = {{"hero 38", GM_UNLOCK_HERO, &hero},
               {"map 877", GM_UNLOCK_MISSION, &map},
               {"skill 3433", GM_UNLOCK_SKILL, &skill}};
  int32_t code = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_prints.clear();
    const FrameId bad = Enqueue(code++, c.kind, c.record);
    const FrameId next = Item(code++, u"Sword", u"");
    Settle();
    EXPECT_EQ(UiFrameQueueGetActive(), next) << "the queue shows the next one";
    ASSERT_EQ(g_prints.size(), 1u);
    EXPECT_EQ(g_prints[0].second, Announcement(GM_UNLOCK_ITEM, Literal(u"Sword")));
    EXPECT_FALSE(FrameIsValid(bad)) << "the empty blurb went away";
    FrameDestroy(next);
    Step(0);
  }
  // Alone in its queue: it is shown for no time and goes.
  const FrameId alone = Enqueue(code++, GM_UNLOCK_SKILL, &skill);
  Settle();
  EXPECT_FALSE(FrameIsValid(alone));
  EXPECT_EQ(UiFrameQueueGetActive(), 0u);
}

// A skill blurb: the skill's name, its icon on the left and the texts to its
// right, the title above the name.
TEST_F(GmUnlockBlurbTest, SkillLayout) {
  std::vector<uint8_t> skills(size_t{CONST_SKILLS} * CONST_SKILL_BYTES, 0);
  const uint32_t skillId = 5;
  std::memcpy(&skills[size_t{skillId} * CONST_SKILL_BYTES + CONST_SKILL_NAME_BYTE], &kTextSkillName, 4);
  ConstDataOverrideForTest(CONST_TABLE_SKILL, skills.data());
  const AccountNoticeSkill skill{skillId, 0};
  const FrameId blurb = Enqueue(1, GM_UNLOCK_SKILL, &skill);
  Settle();
  Step(0);
  ASSERT_EQ(g_prints.size(), 1u);
  EXPECT_EQ(g_prints[0].second, Announcement(GM_UNLOCK_SKILL, TextEncode(kTextSkillName)));
  const FrameRect icon = RectOf(FrameGetChild(blurb, GM_UNLOCK_CHILD_SKILL_ICON));
  const FrameRect title = RectOf(FrameGetChild(blurb, GM_UNLOCK_CHILD_TITLE));
  const FrameRect name = RectOf(FrameGetChild(blurb, GM_UNLOCK_CHILD_NAME));
  EXPECT_FLOAT_EQ(icon.x1 - icon.x0, 64);
  EXPECT_FLOAT_EQ(icon.y1 - icon.y0, 64);
  EXPECT_FLOAT_EQ(title.x0, icon.x1 + 8);
  EXPECT_FLOAT_EQ(name.x0, title.x0);
  EXPECT_GT(title.y0, name.y0) << "the title is above the name (y grows upward)";
  EXPECT_EQ(FrameGetUserData(FrameGetChild(blurb, GM_UNLOCK_CHILD_NAME)), GM_UNLOCK_SKILL);
  ConstDataOverrideForTest(CONST_TABLE_SKILL, nullptr);
}

// The hero's and the mission's name and description come from their table
// records; each kind has its own picture child.
TEST_F(GmUnlockBlurbTest, HeroAndMissionTextsFromTheirRecords) {
  constexpr uint32_t kName = 1102, kDescription = 1103;
  std::vector<uint8_t> heroes(size_t{CONST_HEROES} * CONST_HERO_BYTES, 0);
  std::vector<uint8_t> maps(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
  const uint32_t hero = 3, map = 10;
  std::memcpy(&heroes[hero * CONST_HERO_BYTES + CONST_HERO_NAME_BYTE], &kName, 4);
  std::memcpy(&heroes[hero * CONST_HERO_BYTES + CONST_HERO_DESCRIPTION_BYTE], &kDescription, 4);
  std::memcpy(&maps[map * CONST_MISSION_CLIENT_BYTES + CONST_MISSION_NAME_BYTE], &kName, 4);
  std::memcpy(&maps[map * CONST_MISSION_CLIENT_BYTES + CONST_MISSION_DESCRIPTION_BYTE], &kDescription, 4);
  ConstDataOverrideForTest(CONST_TABLE_HERO, heroes.data());
  ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, maps.data());
  // A model file that is not there: the doll shows no model.
  const AccountNoticeFlag heroRecord{hero, 1, 0x7777, 0};
  const CharNoticeMapExtra mapRecord{map, 1};
  struct Case {
    const char* what;
    uint32_t kind;
    const void* record;
    int32_t picture;
  } cases[] = {{"hero", GM_UNLOCK_HERO, &heroRecord, GM_UNLOCK_CHILD_HERO_DOLL},
               {"mission", GM_UNLOCK_MISSION, &mapRecord, GM_UNLOCK_CHILD_MAP_PICTURE}};
  int32_t code = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_prints.clear();
    const FrameId blurb = Enqueue(code++, c.kind, c.record);
    Settle();
    const auto coded = [&](int32_t child) {
      TArray<wchar> text;
      FrameSendMessage(FrameGetChild(blurb, child), CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &text);
      return text.Count() ? std::u16string(text.Data()) : std::u16string();
    };
    EXPECT_EQ(coded(GM_UNLOCK_CHILD_TITLE), TextEncode(GM_UNLOCK_TEXT_TITLE[c.kind]));
    EXPECT_EQ(coded(GM_UNLOCK_CHILD_NAME), TextEncode(kName));
    EXPECT_EQ(coded(GM_UNLOCK_CHILD_DESCRIPTION), TextEncode(kDescription));
    EXPECT_TRUE(FrameGetChild(blurb, c.picture));
    ASSERT_EQ(g_prints.size(), 1u);
    EXPECT_EQ(g_prints[0].second, Announcement(c.kind, TextEncode(kName)));
    FrameDestroy(blurb);
    Step(0);
  }
  ConstDataOverrideForTest(CONST_TABLE_HERO, nullptr);
  ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
}

using GmUnlockBlurbDeathTest = GmUnlockBlurbTest;

TEST_F(GmUnlockBlurbDeathTest, KindFourIsFatal) {
  const AccountNoticeSkill skill{5, 0};
  EXPECT_DEATH(Enqueue(1, GM_UNLOCK_KINDS, &skill), "");
}

}  // namespace
