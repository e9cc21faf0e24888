// The skill capture dialog opened by the game view on the character client's
// offer (notice 0x10000052): the boss names, the offered skills with the
// owned ones greyed, the status text, the capture button's rule, the one
// answer (89 on capture, 88 on cancel and the close box), a skill gained while
// open, the offer's end, the caption, and the offers the server can get wrong.
#include "krz/ui/game/gmskcapture.h"

#include <gtest/gtest.h>

#include "engine/frame/frapi.h"
#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclientry.h"
#include "krz/const/constdata.h"
#include "krz/ui/game/gmskdialogs_testutil.h"
#include "krz/ui/game/gmwindowprocs.h"

namespace {

constexpr uint32_t kRow = 43;
constexpr uint32_t kBossA = 70, kBossB = 71;

class GmSkCaptureTest : public GmSkDialogTest {
 protected:
  void SetUp() override {
    GmSkDialogTest::SetUp();
    CharCliAgentSetName(kBossA, TextEncode(9001));
    CharCliAgentSetName(kBossB, TextEncode(9002));
  }
  // The offer as the character client broadcasts it; its lists are gone
  // (overwritten) once the notice returns.
  FrameId Offer(std::vector<uint32_t> bosses, std::vector<uint32_t> skills) {
    const CharNoticeAccum52 offer{uint32_t(bosses.size()), bosses.data(), uint32_t(skills.size()), skills.data()};
    Notice(0x10000052, &offer);
    for (uint32_t& word : bosses) word = 0xDEAD;
    for (uint32_t& word : skills) word = 0xDEAD;
    return Window(kRow);
  }
  FrameId List() const { return FrameGetChild(Window(kRow), GM_SKCAPTURE_CHILD_LIST); }
  FrameId Capture() const { return FrameGetChild(Window(kRow), GM_SKCAPTURE_CHILD_CAPTURE); }
  std::u16string Status() const { return CodedText(FrameGetChild(Window(kRow), GM_SKCAPTURE_CHILD_STATUS)); }
  std::vector<std::u16string> Bosses() const {
    std::vector<std::u16string> names;
    const FrameId bosses = FrameGetChild(Window(kRow), GM_SKCAPTURE_CHILD_BOSSES);
    for (int32_t code = 0; FrameId item = FrameGetChild(bosses, code); ++code) names.push_back(CodedText(item));
    return names;
  }
};

// The offered skills in order, owned ones flagged 3; the status text by what
// is owned; the bosses by name (copied while the dialog was made).
TEST_F(GmSkCaptureTest, ListsTheOfferAndCopiesIt) {
  struct Case {
    const char* name;
    std::vector<uint32_t> owned, offered;
    std::vector<std::string> entries;
    uint32_t status;
  } cases[] = {
      {"one of three owned", {kPlainB}, {kPlainA, kPlainB, kEliteA}, {"100/0", "101/3", "110/0"}, 865},
      {"all owned", {kPlainA, kPlainB}, {kPlainA, kPlainB}, {"100/3", "101/3"}, 866},
      {"none offered", {}, {}, {}, 867},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Own(c.owned);
    const FrameId dialog = Offer({kBossA, kBossB}, c.offered);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(FrameHasClass(dialog, GmSkCaptureProc));
    EXPECT_EQ(Entries(List()), c.entries);
    EXPECT_EQ(Status(), TextEncode(c.status));
    EXPECT_EQ(Bosses(), (std::vector<std::u16string>{TextEncode(9001), TextEncode(9002)}));
    EXPECT_EQ(CodedText(FrameGetChild(dialog, GM_SKCAPTURE_CHILD_TEXT)), TextEncode(861));
    EXPECT_FALSE(FrameIsEnabled(Capture()));
    FrameDestroy(dialog);
  }
  EXPECT_TRUE(Sent().empty());
}

// The capture button: enabled only for a selected skill not owned; all owned
// never enables it; capture sends 89 with the skill and closes.
TEST_F(GmSkCaptureTest, CaptureTheSelectedSkill) {
  Own({kPlainB});
  ASSERT_TRUE(Offer({kBossA}, {kPlainA, kPlainB, kEliteA}));
  Choose(List(), kPlainB);
  EXPECT_FALSE(FrameIsEnabled(Capture()));
  ClickButton(Capture());
  EXPECT_TRUE(Window(kRow));
  EXPECT_TRUE(Sent().empty());
  Choose(List(), kEliteA);
  EXPECT_TRUE(FrameIsEnabled(Capture()));
  ClickButton(Capture());
  EXPECT_FALSE(Window(kRow));
  EXPECT_EQ(Sent(), std::vector<std::string>{"89 110"});
}

TEST_F(GmSkCaptureTest, AllOwnedNeverEnablesCapture) {
  Own({kPlainA, kPlainB});
  ASSERT_TRUE(Offer({kBossA}, {kPlainA, kPlainB}));
  for (uint32_t skill : {kPlainA, kPlainB}) {
    Choose(List(), skill);
    EXPECT_FALSE(FrameIsEnabled(Capture())) << skill;
  }
}

// Cancel and the close box refuse the offer (88) once; the offer's end closes
// without an answer.
TEST_F(GmSkCaptureTest, CancelCloseAndTheOffersEnd) {
  struct Case {
    const char* how;
    std::vector<std::string> sent;
  } cases[] = {{"cancel", {"88"}}, {"close box", {"88"}}, {"offer ended", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const FrameId dialog = Offer({kBossA}, {kPlainA});
    ASSERT_TRUE(dialog);
    Choose(List(), kPlainA);
    const std::string how = c.how;
    if (how == "cancel")
      ClickButton(FrameGetChild(dialog, GM_SKCAPTURE_CHILD_CANCEL));
    else if (how == "close box")
      FrameClose(dialog);
    else
      FrameBroadcast(CHAR_NOTICE_53, nullptr, nullptr);
    EXPECT_FALSE(FrameIsValid(dialog));
    EXPECT_EQ(Sent(), c.sent);
  }
}

// A skill gained while the dialog is open is greyed in place and can no
// longer be captured; another skill changes nothing.
TEST_F(GmSkCaptureTest, SkillGainedWhileOpenIsGreyed) {
  ASSERT_TRUE(Offer({kBossA}, {kPlainA, kPlainB}));
  Choose(List(), kPlainB);
  EXPECT_TRUE(FrameIsEnabled(Capture()));
  Own({kPlainC});
  const CharNoticeSkillCopyAdded other{kPlainC, 0, -1};
  FrameBroadcast(CHAR_NOTICE_SKILL_COPY_ADDED, const_cast<CharNoticeSkillCopyAdded*>(&other), nullptr);
  EXPECT_EQ(Entries(List()), (std::vector<std::string>{"100/0", "101/0"}));
  Own({kPlainC, kPlainB});
  const CharNoticeSkillCopyAdded gained{kPlainB, 0, -1};
  FrameBroadcast(CHAR_NOTICE_SKILL_COPY_ADDED, const_cast<CharNoticeSkillCopyAdded*>(&gained), nullptr);
  EXPECT_EQ(Entries(List()), (std::vector<std::string>{"100/0", "101/3"}));
  EXPECT_FALSE(FrameIsEnabled(Capture()));
}

// The caption names the player's professions: both, or the primary alone.
TEST_F(GmSkCaptureTest, CaptionNamesTheProfessions) {
  const std::u16string third = TextEncode(ConstCharGetProfessionNameId(3));
  const std::u16string fifth = TextEncode(ConstCharGetProfessionNameId(5));
  struct Case {
    uint32_t secondary;
    std::u16string caption;
  } cases[] = {
      {5, TextEncodeParams(868, TEXT_PARAM_SEGMENT_1, third.c_str(), TEXT_PARAM_SEGMENT_1 + 1, fifth.c_str(), 0)},
      {0, TextEncodeParams(869, TEXT_PARAM_SEGMENT_1, third.c_str(), 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondary);
    CharCliProfessionSet(kMe, 3, c.secondary, 0);
    const FrameId dialog = Offer({kBossA}, {kPlainA});
    SkillListState state;
    ASSERT_TRUE(SkillListGetStateForTest(List(), &state));
    EXPECT_EQ(state.caption, c.caption);
    EXPECT_EQ(state.agent, kMe);
    FrameDestroy(dialog);
  }
}

// Offers the server can get wrong: no boss shows an empty boss list, skills
// outside the table are left out; each logged once.
TEST_F(GmSkCaptureTest, RefusedPartsOfAnOffer) {
  struct Case {
    const char* name;
    std::vector<uint32_t> bosses, offered;
    std::vector<std::string> entries;
    size_t bossCount;
  } cases[] = {
      {"no boss", {}, {kPlainA}, {"100/0"}, 0},
      {"skill 3433", {kBossA}, {3433, kPlainA}, {"100/0"}, 1},
      {"skill 0xFFFFFFFF", {kBossA}, {kPlainA, 0xFFFFFFFF}, {"100/0"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogMsgOnceForgetForTest();
    LogLines();
    const FrameId dialog = Offer(c.bosses, c.offered);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(Entries(List()), c.entries);
    EXPECT_EQ(Bosses().size(), c.bossCount);
    EXPECT_EQ(Lines(u"GmSkCapture"), 1u);
    FrameDestroy(dialog);
  }
}

// The layout: the buttons 120 wide on the bottom edge at both corners; from
// the top the status, the body a font height lower and the boss list inset
// 20; the skill list fills the space down to the buttons.
TEST_F(GmSkCaptureTest, Layout) {
  const FrameId dialog = Offer({kBossA, kBossB}, {kPlainA});
  ASSERT_TRUE(dialog);
  FrameSetRect(dialog, {50, 50}, {400, 360});
  Update();
  Vec2 client{};
  const FrameRect capture = ChildRect(Capture(), &client);
  const FrameRect cancel = ChildRect(FrameGetChild(dialog, GM_SKCAPTURE_CHILD_CANCEL));
  ASSERT_GT(client.x, 240.0f);
  EXPECT_FLOAT_EQ(capture.x1 - capture.x0, 120);
  EXPECT_FLOAT_EQ(cancel.x1 - cancel.x0, 120);
  EXPECT_FLOAT_EQ(capture.x0, 0);
  EXPECT_FLOAT_EQ(cancel.x1, client.x);
  EXPECT_FLOAT_EQ(capture.y0, 0);
  EXPECT_FLOAT_EQ(cancel.y0, 0);
  const FrameRect status = ChildRect(FrameGetChild(dialog, GM_SKCAPTURE_CHILD_STATUS));
  const FrameRect body = ChildRect(FrameGetChild(dialog, GM_SKCAPTURE_CHILD_TEXT));
  const FrameRect bosses = ChildRect(FrameGetChild(dialog, GM_SKCAPTURE_CHILD_BOSSES));
  const FrameRect list = ChildRect(List());
  EXPECT_FLOAT_EQ(status.y1, client.y);
  EXPECT_GT(status.y0, body.y1);
  EXPECT_FLOAT_EQ(bosses.x0, 20);
  EXPECT_FLOAT_EQ(bosses.y1, body.y0);
  EXPECT_GT(bosses.y1 - bosses.y0, 0);
  EXPECT_FLOAT_EQ(list.y1, bosses.y0);
  EXPECT_FLOAT_EQ(list.y0, capture.y1);
  EXPECT_FLOAT_EQ(list.x1 - list.x0, client.x);
}

}  // namespace
