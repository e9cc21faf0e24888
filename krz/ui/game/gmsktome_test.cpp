// The skill tome dialog opened by the game view on the item client's notice
// 0x10000101: the unlocked skills of the tome's profession and kind with the
// owned ones not learnable, the refill on the skill notices, learning (item
// message 107), the closings on a profession change and on the tome's
// removal, and tomes of no profession refused.
#include "krz/ui/game/gmsktome.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/frame/frapi.h"
#include "engine/text/text.h"
#include "krz/account/acctcli.h"
#include "krz/account/cli/acctclipriv.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclientry.h"
#include "krz/const/constdata.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/item/itemnotice.h"
#include "krz/ui/game/gmskdialogs_testutil.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmviewdialogs.h"
#include "krz/ui/game/gmwindowprocs.h"

namespace {

constexpr uint32_t kRow = 45, kTome = 80;

class GmSkTomeTest : public GmSkDialogTest {
 protected:
  void SetUp() override {
    GmSkDialogTest::SetUp();
    ASSERT_FALSE(ItemCliGeneral(ItemGeneral{kTome, 300, 2, 0, 0, 0, 0, 0, 0}));
    const std::u16string name = TextEncode(37000);
    ItemCliDetail(ItemCliFindItem(kTome), 0, 1, name.c_str(), 0, nullptr);
    Unlock({kPlainA, kPlainB, kEliteA, kEliteB, kOtherPlain, kOtherElite});
  }
  FrameId Open(uint32_t profession, uint32_t elite) {
    const uint32_t tome[3] = {kTome, profession, elite};
    Notice(0x10000101, tome);
    return Window(kRow);
  }
  FrameId List() const { return FrameGetChild(Window(kRow), GM_SKTOME_CHILD_LIST); }
  FrameId Learn() const { return FrameGetChild(Window(kRow), GM_SKTOME_CHILD_LEARN); }
};

// The list by the tome's kind and profession: unlocked skills only, in id
// order, owned ones flagged 3; the caption by the kind.
TEST_F(GmSkTomeTest, ListsTheUnlockedSkillsOfTheTomesKind) {
  Own({kEliteB, kPlainA});
  AccountCliGetContext()->skillUnlocks.ClearBit(kPlainB);
  struct Case {
    uint32_t profession, elite;
    std::vector<std::string> entries;
    uint32_t caption;
  } cases[] = {
      {3, 1, {"110/0", "111/3"}, 58898},
      {3, 0, {"100/3"}, 58899},
      {5, 1, {"121/0"}, 58898},
      {5, 0, {"120/0"}, 58899},
      {4, 0, {}, 58899},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.profession << " elite " << c.elite);
    const FrameId dialog = Open(c.profession, c.elite);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(FrameHasClass(dialog, GmSkTomeProc));
    EXPECT_EQ(Entries(List()), c.entries);
    SkillListState state;
    ASSERT_TRUE(SkillListGetStateForTest(List(), &state));
    const std::u16string profession = TextEncode(ConstCharGetProfessionNameId(c.profession));
    EXPECT_EQ(state.caption, TextEncodeParams(c.caption, TEXT_PARAM_SEGMENT_1, profession.c_str(), 0));
    EXPECT_EQ(state.agent, kMe);
    EXPECT_EQ(state.modeA, uint32_t(-3));
    EXPECT_EQ(state.modeB, 2u);
    EXPECT_EQ(CodedText(FrameGetChild(dialog, GM_SKTOME_CHILD_TEXT)), TextEncode(58764));
    EXPECT_FALSE(FrameIsEnabled(Learn()));
  }
}

// Owned skills cannot be learned; learning a new one sends 107 {tome, skill}
// and closes; cancel closes without a request.
TEST_F(GmSkTomeTest, LearnTheSelectedSkill) {
  Own({kEliteB});
  ASSERT_TRUE(Open(3, 1));
  Choose(List(), kEliteB);
  EXPECT_FALSE(FrameIsEnabled(Learn()));
  ClickButton(Learn());
  EXPECT_TRUE(Window(kRow));
  EXPECT_TRUE(Sent().empty());
  Choose(List(), kEliteA);
  EXPECT_TRUE(FrameIsEnabled(Learn()));
  ClickButton(Learn());
  EXPECT_FALSE(Window(kRow));
  EXPECT_EQ(Sent(), std::vector<std::string>{"107 80 110"});

  ASSERT_TRUE(Open(3, 1));
  Choose(List(), kEliteA);
  ClickButton(FrameGetChild(Window(kRow), GM_SKTOME_CHILD_CANCEL));
  EXPECT_FALSE(Window(kRow));
  EXPECT_TRUE(Sent().empty());
}

// The skill notices fill the list again: a new unlock appears, a skill now
// owned is flagged.
TEST_F(GmSkTomeTest, RefilledOnTheSkillNotices) {
  ASSERT_TRUE(Open(3, 0));
  EXPECT_EQ(Entries(List()), (std::vector<std::string>{"100/0", "101/0"}));
  Unlock({kPlainC});
  const AccountNoticeSkill unlocked{kPlainC, 0};
  FrameBroadcast(ACCOUNT_NOTICE_SKILL_ADDED, const_cast<AccountNoticeSkill*>(&unlocked), nullptr);
  EXPECT_EQ(Entries(List()), (std::vector<std::string>{"100/0", "101/0", "102/0"}));
  Own({kPlainB});
  FrameBroadcast(CHAR_NOTICE_SKILLS_OWNED, nullptr, nullptr);
  EXPECT_EQ(Entries(List()), (std::vector<std::string>{"100/0", "101/3", "102/0"}));
}

// The closings: the controlled character without the tome's profession, the
// tome taken out; other agents and other items change nothing.
TEST_F(GmSkTomeTest, ClosesOnProfessionChangeAndTomeRemoval) {
  struct Case {
    const char* name;
    std::function<void()> act;
    bool open;
  } cases[] = {
      {"secondary changed away", [] { CharCliProfessionSet(kMe, 5, 6, 0); }, false},
      {"primary changed away", [] { CharCliProfessionSet(kMe, 6, 3, 0); }, true},
      {"primary kept", [] { CharCliProfessionSet(kMe, 5, 3, 0); }, true},
      {"another agent", [] {
         const CharNoticeProfession other{kMe + 1, 1, 2};
         FrameBroadcast(CHAR_NOTICE_PROFESSION, const_cast<CharNoticeProfession*>(&other), nullptr);
       }, true},
      {"the tome taken out", [] {
         const ItemNoticeSlot out{kMe, kTome, 0, 0};
         FrameBroadcast(ITEM_NOTICE_TAKEN_OUT, const_cast<ItemNoticeSlot*>(&out), nullptr);
       }, false},
      {"another item taken out", [] {
         const ItemNoticeSlot out{kMe, kTome + 1, 0, 0};
         FrameBroadcast(ITEM_NOTICE_TAKEN_OUT, const_cast<ItemNoticeSlot*>(&out), nullptr);
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CharCliProfessionSet(kMe, 5, 3, 0);
    const FrameId dialog = Open(3, 0);
    ASSERT_TRUE(dialog);
    c.act();
    EXPECT_EQ(FrameIsValid(dialog), c.open);
    if (FrameIsValid(dialog)) FrameDestroy(dialog);
    EXPECT_TRUE(Sent().empty());
  }
}

// A tome of no profession is not opened (logged once); a dialog made with one
// anyway hides and goes on its first timer.
TEST_F(GmSkTomeTest, TomeOfNoProfessionRefused) {
  for (uint32_t profession : {11u, 255u}) {
    SCOPED_TRACE(profession);
    LogMsgOnceForgetForTest();
    LogLines();
    EXPECT_FALSE(Open(profession, 1));
    EXPECT_EQ(Lines(u"GmSkTome"), 1u);
    const GmSkTomeCreate tome{kTome, profession, 1};
    const FrameId made =
        GmViewShowFloatingDialog(m_view, kRow, true, reinterpret_cast<uintptr_t>(&tome));
    ASSERT_TRUE(made);
    EXPECT_FALSE(FrameIsShown(made));
    Step(0.1f);
    EXPECT_FALSE(FrameIsValid(made));
  }
}

// The layout: the buttons 100 wide on the bottom edge at both corners, the
// text along the top, the list between them half a font height from each.
TEST_F(GmSkTomeTest, Layout) {
  const FrameId dialog = Open(3, 0);
  ASSERT_TRUE(dialog);
  FrameSetRect(dialog, {50, 50}, {360, 320});
  Update();
  Vec2 client{};
  const FrameRect learn = ChildRect(Learn(), &client);
  const FrameRect cancel = ChildRect(FrameGetChild(dialog, GM_SKTOME_CHILD_CANCEL));
  const FrameRect text = ChildRect(FrameGetChild(dialog, GM_SKTOME_CHILD_TEXT));
  const FrameRect list = ChildRect(List());
  ASSERT_GT(client.x, 200.0f);
  EXPECT_FLOAT_EQ(learn.x1 - learn.x0, 100);
  EXPECT_FLOAT_EQ(cancel.x1 - cancel.x0, 100);
  EXPECT_FLOAT_EQ(learn.x0, 0);
  EXPECT_FLOAT_EQ(cancel.x1, client.x);
  EXPECT_FLOAT_EQ(learn.y0, 0);
  EXPECT_FLOAT_EQ(text.y1, client.y);
  const float gap = list.y0 - learn.y1;
  EXPECT_GT(gap, 0);
  EXPECT_FLOAT_EQ(text.y0 - list.y1, gap);
}

}  // namespace
