// The creation wizard as the player goes through it: the creation frame over
// the real creation context and the real chapter, profession, sex, body
// scale, name and state panes (the appearance, doll and colour panes are
// plain frames), with recording game clients and character models.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/charcreate/charcreate.h"
#include "krz/ui/game/charcreate/cr_testfakes.h"
#include "krz/ui/game/charcreate/crcontext.h"
#include "krz/ui/uicardselect.h"
#include "krz/ui/uigame_testfakes.h"
#include "engine/frame/frinput_testutil.h"

namespace {

constexpr int32_t kPanes = 15;

// The context's sex changes heard.
int s_sexChanges = 0;
uintptr_t Listener(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == CR_MSG_SEX_CHANGED) ++s_sexChanges;
  return FrameDefProc(hdr, param, reply);
}
constexpr int32_t kNext = 12, kPrev = 13, kSex = 8, kName = 6;

class CrWizardTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    GameFakesReset();
    CrFakesReset();
    const FrameId root = CtlFixture::Parent("root", 0, 0, 1024, 768);
    m_game = FrameCreate(root, 0, 2, FrameDefProc, 0, u"Game");
    FrameSetRect(m_game, {0, 0}, {1024, 768});
    // The six states' forms, each placing every pane.
    std::vector<FrameFormControl> controls;
    for (int32_t code = 0; code < kPanes; ++code)
      controls.push_back(
          {code, 10 + 40 * (code % 5), 10 + 50 * (code / 5), 200, 40, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0});
    const FrameId holder = FrameCreate(m_game, 0, 50, FrameDefProc, 0, nullptr);
    for (const char16_t* form : {u"CharCreate-StateChapterSelection", u"CharCreate-StateProfession",
                                 u"CharCreate-StateSex", u"CharCreate-StateAppearance", u"CharCreate-StateBody",
                                 u"CharCreate-StateName"})
      FrameRegisterForm(holder, form, 1024, 768, uint32_t(controls.size()), controls.data());
    FrameDestroy(holder);
    const CharCreateParam param{0, 0};
    m_frame = FrameCreate(m_game, 0x80, 3, CharCreateFrameProc, uintptr_t(&param), nullptr);
    LayOut();
  }
  FrameId Pane(int32_t code) const { return FrameGetChild(m_frame, code); }
  void Click(int32_t code) {
    FrameNotifyParent(Pane(code), 6, 0, 0);
    LayOut();
  }
  static void LayOut() {
    FrRectLayoutPass();
    FrameMsgLayoutDone done{0};
    CMsg::Broadcast(FRAME_MSG_LAYOUT_DONE, &done, nullptr);
  }
  // The state the wizard shows, from the state bar's context: the title pane
  // is shown in every state, so the form names it.
  uint32_t State() const {
    for (uint32_t state = 0; state < 6; ++state)
      if (FrameIsVisible(Pane(kStatePanes[state]))) return state;
    return 6;
  }
  static bool Within(FrameId frame, FrameId pane) {
    for (; frame; frame = FrameGetParent(frame))
      if (frame == pane) return true;
    return false;
  }

  // A pane shown only in each state (5: the name pane).
  static constexpr int32_t kStatePanes[6] = {3, 7, 8, 0, 5, 6};
  FrameId m_game = 0, m_frame = 0;
};

// 0 -> 5 -> 0: a pane, once made, is the same frame whenever its state is
// shown again, and each state shows its own pane.
TEST_F(CrWizardTest, EachPaneIsCreatedOnceAcrossTheStates) {
  std::map<int32_t, FrameId> made;
  auto check = [&](uint32_t state) {
    EXPECT_EQ(State(), state);
    for (int32_t code = 0; code < kPanes; ++code) {
      const FrameId pane = Pane(code);
      if (!pane) continue;
      auto [it, first] = made.emplace(code, pane);
      EXPECT_EQ(it->second, pane) << "pane " << code << " made again in state " << state;
      (void)first;
    }
  };
  check(0);
  for (uint32_t state = 1; state <= 5; ++state) {
    Click(kNext);
    check(state);
  }
  for (int32_t state = 4; state >= 0; --state) {
    Click(kPrev);
    check(uint32_t(state));
  }
  EXPECT_EQ(made.size(), size_t(kPanes));
  // The sex pane made its two previews once and holds the character light.
  EXPECT_EQ(CrFake().modelsMade, 2);
  EXPECT_EQ(CrFake().lightRefs, 1);
  FrameDestroy(m_frame);
  EXPECT_EQ(CrFake().liveModels, 0);
  EXPECT_EQ(CrFake().lightRefs, 0);
}

// The sex and name panes (the table's dialog rows) take the focus when their
// state is shown and keep it through the layout, also when shown again: the
// name pane's edit box holds it; the sex pane has no control that takes the
// focus (its carousel answers the arrow keys it registered), so the focus
// leaves every other pane, the name's edit box too.
TEST_F(CrWizardTest, TheSexAndNamePanesHaveTheFocus) {
  struct Step {
    int32_t click;
    int32_t focus;  // pane code, or -1 for none to check
  };
  const Step steps[] = {{kNext, -1}, {kNext, kSex},  {kNext, -1}, {kNext, -1}, {kNext, kName},
                        {kPrev, -1}, {kNext, kName}, {kPrev, -1}, {kPrev, -1}, {kPrev, kSex}};
  for (const Step& s : steps) {
    Click(s.click);
    if (s.focus < 0) continue;
    const FrameId want = Pane(s.focus);
    ASSERT_TRUE(want);
    EXPECT_TRUE(FrameIsVisible(want)) << "state " << State();
    const FrameId focus = FrameGetFocus();
    if (s.focus == kName)
      EXPECT_TRUE(focus && Within(focus, want)) << "state " << State();
    else
      EXPECT_TRUE(!focus || Within(focus, want)) << "state " << State() << " focus " << focus;
  }
  // In the sex state the arrow keys choose the other card.
  ASSERT_EQ(State(), 2u);
  const FrameId carousel = FrameGetChild(Pane(kSex), 0);
  const auto sex = uint32_t(FrameSendMessage(carousel, UI_CARD_MSG_GET_SELECTED, nullptr, nullptr));
  ASSERT_LT(sex, 2u);
  const FrameId listener = FrameCreate(m_game, 0, 51, Listener, 0, nullptr);
  FrameRegisterMessage(listener, CR_MSG_SEX_CHANGED);
  s_sexChanges = 0;
  const uint32_t key = sex == 0 ? 30 : 28;
  Feed({KeyDownRec(key), KeyUpRec(key)});
  Step();
  EXPECT_EQ(FrameSendMessage(carousel, UI_CARD_MSG_GET_SELECTED, nullptr, nullptr), 1 - sex);
  EXPECT_EQ(s_sexChanges, 1);
  FrameDestroy(listener);
}

}  // namespace
