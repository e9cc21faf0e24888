// The skill place dialog opened by the game view on the character client's
// question (notice 0x100000A3): its children and texts by the learned flag,
// the slot icons fed from the controlled character's bar, choosing a slot,
// the one answer (request 58) on equip, cancel and the close box, a skill
// outside the table answered at once, and the slot icons' class.
#include "krz/ui/game/gmskplace.h"

#include <gtest/gtest.h>

#include "engine/controls/ctltext.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip_test_seams.h"
#include "engine/text/text.h"
#include "krz/char/charclinotice.h"
#include "krz/ui/game/controls/skillcard.h"
#include "krz/ui/game/controls/skillimage.h"
#include "krz/ui/game/gmskdialogs_testutil.h"
#include "krz/ui/game/gmtipskill.h"
#include "krz/ui/game/gmwindowprocs.h"

namespace {

constexpr uint32_t kRow = 44;

class GmSkPlaceTest : public GmSkDialogTest {
 protected:
  void SetUp() override {
    GmSkDialogTest::SetUp();
    GmSkPlaceTestRegisterForms();
  }
  FrameId Open(uint32_t skill, uint32_t learned) {
    const uint32_t question[3] = {skill, 61, learned};
    Notice(0x100000A3, question);
    return Window(kRow);
  }
  FrameId Icon(uint32_t slot) const {
    return FrameGetChild(Window(kRow), GM_SKPLACE_CHILD_SLOT_FIRST + int32_t(slot));
  }
  SkillImageState Image(FrameId frame) const {
    SkillImageState state;
    EXPECT_TRUE(SkillImageGetStateForTest(frame, &state));
    return state;
  }
  int32_t Chosen() const {
    int32_t slot = -2;
    EXPECT_TRUE(GmSkPlaceGetChosenForTest(Window(kRow), &slot));
    return slot;
  }
  static std::u16string Text(FrameId text) {
    TArray<wchar> coded;
    CtlTextGetCodedText(text, &coded);
    return coded.Count() ? std::u16string(coded.Data()) : std::u16string();
  }
  static Vec2 Pos(FrameId frame) {
    Vec2 pos{}, size{}, parent{};
    uint32_t flags = 0;
    FrameGetGeometry(frame, &pos, &size, &parent, &flags);
    return pos;
  }
};

// The learned flag picks the texts, the buttons' captions, the "TxtLater"
// child and the form; the card and the icons show the new skill and the bar.
TEST_F(GmSkPlaceTest, ChildrenFollowTheLearnedFlag) {
  struct Case {
    uint32_t learned;
    uint32_t learnedText, noRoom, equip, cancel;
    bool later;
  } cases[] = {
      {1, 871, 872, 874, 875, true},
      {0, 56176, 56177, 56175, 24, false},
  };
  LoadBar({kPlainA, 0, kEliteA});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.learned);
    const FrameId dialog = Open(kPlainB, c.learned);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(FrameHasClass(dialog, GmSkPlaceProc));
    EXPECT_EQ(Text(FrameGetChild(dialog, GM_SKPLACE_CHILD_TITLE)), TextEncode(870));
    EXPECT_EQ(Text(FrameGetChild(dialog, GM_SKPLACE_CHILD_LEARNED)), TextEncode(c.learnedText));
    EXPECT_EQ(Text(FrameGetChild(dialog, GM_SKPLACE_CHILD_NO_ROOM)), TextEncode(c.noRoom));
    EXPECT_EQ(FrameGetChild(dialog, GM_SKPLACE_CHILD_LATER) != 0, c.later);
    const FrameId equip = FrameGetChild(dialog, GM_SKPLACE_CHILD_EQUIP);
    ASSERT_TRUE(equip);
    EXPECT_FALSE(FrameIsEnabled(equip));
    EXPECT_TRUE(FrameGetChild(dialog, GM_SKPLACE_CHILD_CANCEL));
    SkillCardState card;
    ASSERT_TRUE(SkillCardGetStateForTest(FrameGetChild(dialog, GM_SKPLACE_CHILD_INFO), &card));
    EXPECT_EQ(card.skill, kPlainB);
    EXPECT_EQ(card.agent, kMe);
    const FrameId newSkill = FrameGetChild(dialog, GM_SKPLACE_CHILD_NEW_SKILL);
    EXPECT_EQ(Image(newSkill).skill, kPlainB);
    EXPECT_FALSE(FrameIsShown(newSkill));
    const uint32_t bar[8] = {kPlainA, 0, kEliteA, 0, 0, 0, 0, 0};
    for (uint32_t slot = 0; slot < 8; ++slot) {
      EXPECT_EQ(Image(Icon(slot)).skill, bar[slot]) << slot;
      EXPECT_TRUE(FrameHasClass(Icon(slot), GmSkillPlaceSlotIconProc)) << slot;
    }
    EXPECT_TRUE(Sent().empty());
    FrameDestroy(dialog);
  }
}

// Slot 3 chosen: its chosen look, the new skill under it; a second click on it
// changes nothing; another slot moves the choice; equip answers that slot once
// and closes.
TEST_F(GmSkPlaceTest, ChoosingASlotAndEquipping) {
  const FrameId dialog = Open(kPlainB, 1);
  ASSERT_TRUE(dialog);
  FrameSetRect(dialog, {100, 100}, {460, 340});
  Update();
  ChildNotify(Icon(3), 5);
  Update();
  EXPECT_EQ(Chosen(), 3);
  EXPECT_TRUE(Image(Icon(3)).chosen);
  const FrameId newSkill = FrameGetChild(dialog, GM_SKPLACE_CHILD_NEW_SKILL);
  EXPECT_TRUE(FrameIsShown(newSkill));
  Vec2 iconPos{}, iconSize{}, parent{};
  uint32_t flags = 0;
  FrameGetGeometry(Icon(3), &iconPos, &iconSize, &parent, &flags);
  EXPECT_GT(iconSize.y, 0);
  EXPECT_FLOAT_EQ(Pos(newSkill).x, iconPos.x);
  EXPECT_FLOAT_EQ(Pos(newSkill).y, iconPos.y + iconSize.y + 2);
  const FrameId equip = FrameGetChild(dialog, GM_SKPLACE_CHILD_EQUIP);
  EXPECT_TRUE(FrameIsEnabled(equip));

  ChildNotify(Icon(3), 5);
  EXPECT_EQ(Chosen(), 3);
  EXPECT_TRUE(Image(Icon(3)).chosen);

  ChildNotify(Icon(5), 5);
  EXPECT_EQ(Chosen(), 5);
  EXPECT_FALSE(Image(Icon(3)).chosen);
  EXPECT_TRUE(Image(Icon(5)).chosen);
  ChildNotify(Icon(3), 5);
  EXPECT_EQ(Chosen(), 3);
  EXPECT_FALSE(Image(Icon(5)).chosen);
  EXPECT_TRUE(Sent().empty());

  ClickButton(equip);
  EXPECT_FALSE(FrameIsValid(dialog));
  EXPECT_EQ(Sent(), std::vector<std::string>{"58 3"});
}

// Cancel and the close box answer -1, once; a dialog the game view replaces
// or equips never answers twice.
TEST_F(GmSkPlaceTest, CancelAndCloseAnswerNone) {
  for (const char* how : {"cancel", "close box"}) {
    SCOPED_TRACE(how);
    const FrameId dialog = Open(kPlainB, 1);
    ASSERT_TRUE(dialog);
    ChildNotify(Icon(2), 5);
    if (std::string(how) == "cancel")
      ClickButton(FrameGetChild(dialog, GM_SKPLACE_CHILD_CANCEL));
    else
      FrameClose(dialog);
    EXPECT_FALSE(FrameIsValid(dialog));
    EXPECT_EQ(Sent(), std::vector<std::string>{"58 -1"});
  }
}

// The bar's change shows the controlled character's bar again.
TEST_F(GmSkPlaceTest, BarChangeShowsTheBarAgain) {
  LoadBar({kPlainA});
  const FrameId dialog = Open(kPlainB, 1);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(Image(Icon(0)).skill, kPlainA);
  LoadBar({kEliteA, kPlainC});
  const CharNoticeHotKey changed{kMe, 0, kEliteA, 0};
  FrameBroadcast(CHAR_NOTICE_HOTKEY, const_cast<CharNoticeHotKey*>(&changed), nullptr);
  EXPECT_EQ(Image(Icon(0)).skill, kEliteA);
  EXPECT_EQ(Image(Icon(1)).skill, kPlainC);
}

// A question for a skill outside the table is answered -1 at once, logged
// once, and the dialog goes on the next timer without being shown.
TEST_F(GmSkPlaceTest, SkillOutsideTheTableAnsweredAtOnce) {
  for (uint32_t skill : {3433u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(skill);
    LogMsgOnceForgetForTest();
    const FrameId dialog = Open(skill, 1);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(FrameIsShown(dialog));
    EXPECT_EQ(Sent(), std::vector<std::string>{"58 -1"});
    Step(0.1f);
    EXPECT_FALSE(FrameIsValid(dialog));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Lines(u"GmSkPlace"), 1u);
  }
}

// The slot icons' class: a tip while a skill is shown, none for an empty
// slot; hovering raises the icon to layer 1 and back.
TEST_F(GmSkPlaceTest, SlotIconTipAndHover) {
  LoadBar({kPlainA});
  const FrameId dialog = Open(kPlainB, 1);
  ASSERT_TRUE(dialog);
  FrTipForTest tip{};
  ASSERT_TRUE(FrTipGetForTest(Icon(0), &tip));
  EXPECT_EQ(tip.proc, GmTipSkillProc);
  ASSERT_EQ(tip.bytes, sizeof(TipSkillMsgCreate));
  const auto* create = static_cast<const TipSkillMsgCreate*>(tip.param);
  EXPECT_EQ(create->skillId, kPlainA);
  EXPECT_EQ(create->flags, 0u);
  EXPECT_EQ(create->powerType, 0u);
  EXPECT_EQ(create->agentId, kMe);
  EXPECT_FALSE(FrTipGetForTest(Icon(1), &tip));
  // A slot emptied loses its tip.
  FrameSendMessage(Icon(0), SKILL_IMAGE_MSG_SKILL, nullptr, nullptr);
  EXPECT_FALSE(FrTipGetForTest(Icon(0), &tip));
  FrameLookup(Icon(0))->msg.Send(FRAME_MSG_MOUSE_OVER, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
  EXPECT_EQ(FrameLookup(Icon(0))->relation.m_layer, 1);
  FrameLookup(Icon(0))->msg.Send(FRAME_MSG_MOUSE_OVER, nullptr, nullptr);
  EXPECT_EQ(FrameLookup(Icon(0))->relation.m_layer, 0);
}

}  // namespace
