// The state bar: its buttons and labels, the centred row, jumps by click and
// the pregame camera mode per state.
#include "krz/ui/game/charcreate/crstate.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frinput_testutil.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/charcreate/cr_testfakes.h"
#include "krz/ui/uipregame.h"

namespace {

// Runs a real bar beside a stub pregame frame that records the camera modes it receives in this
// list. SetUp empties the list before the bar exists, so the first entry comes from the bar's
// creation. Some tests feed mouse input and others call the context directly, which covers both
// ways into the bar's update; the last checks the mode function without frames.
std::vector<uint32_t> s_modes;

uintptr_t Pregame(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->frameId && hdr->msgId == UI_PREGAME_MSG_CAMERA_MODE) {
    s_modes.push_back(uint32_t(reinterpret_cast<uintptr_t>(param)));
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

class CrStateTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    CrFakesReset();
    s_modes.clear();
    m_root = CtlFixture::Parent("root", 0, 0, 1024, 768);
    m_pregame = FrameCreate(m_root, 0, 1, Pregame, 0, u"Pregame");
    // The context needs the pregame frame, and the bar reads the context while it is being
    // created, so this order matters.
    m_context.Init(m_pregame, 5);
    m_context.SetPvp(false);
    m_bar = FrameCreate(m_root, 0, 9, CrStateFrameProc, uintptr_t(&m_context), u"State");
    FrameSetRect(m_bar, {0, 0}, {1024, 64});
    Step();
  }
  // Looks up the button's centre on each call, because the row shifts whenever another button
  // becomes the wide one.
  void Click(uint32_t code, uint32_t button = FRAME_MOUSE_BUTTON_LEFT) {
    Vec2 pos, size, parent;
    FrameGetGeometry(FrameGetChild(m_bar, int32_t(code)), &pos, &size, &parent, nullptr);
    const float x = pos.x + size.x / 2, y = pos.y + size.y / 2;
    Feed({MoveRec(x, y), DownRec(button, x, y, 1u << button), UpRec(button, x, y, 0)});
    Step();
  }
  bool LabelShown(uint32_t code) {
    return FrameIsVisible(FrameGetChild(FrameGetChild(m_bar, int32_t(code)), CR_STATE_BUTTON_CHILD_LABEL));
  }
  FrameId m_root = 0, m_pregame = 0, m_bar = 0;
  CrContext m_context;
};

TEST_F(CrStateTest, SixButtonsInACentredRowWithTheCurrentLabel) {
  float total = 0, x0 = 0;
  for (uint32_t code = 0; code < CR_STATES; ++code) {
    const FrameId button = FrameGetChild(m_bar, int32_t(code));
    ASSERT_TRUE(button) << code;
    EXPECT_EQ(LabelShown(code), code == 0) << code;
    Vec2 pos, size, parent;
    FrameGetGeometry(button, &pos, &size, &parent, nullptr);
    if (code == 0) x0 = pos.x;
    EXPECT_EQ(size.y, 32.0f);
    if (code) EXPECT_EQ(size.x, 32.0f) << code;
    else EXPECT_GE(size.x, 32.0f);  // plus the label (of whatever the text service gave)
    EXPECT_FLOAT_EQ(pos.x, x0 + total) << code;  // side by side
    total += size.x;
  }
  EXPECT_FLOAT_EQ(x0, (1024 - total) / 2);
  EXPECT_EQ(CrStateLabelText(0), 348u);
  EXPECT_EQ(CrStateLabelText(5), 350u);
}

TEST_F(CrStateTest, ClickJumpsAndTheCameraFollows) {
  // Exactly one message is expected from creating the bar.
  EXPECT_EQ(s_modes, std::vector<uint32_t>{0});
  Click(5, FRAME_MOUSE_BUTTON_RIGHT);
  EXPECT_EQ(m_context.GetState(), 0u);
  Click(5);  // from 0 straight to 5
  EXPECT_EQ(m_context.GetState(), 5u);
  EXPECT_TRUE(LabelShown(5));
  EXPECT_FALSE(LabelShown(0));
  // Once an appearance state was shown, the first three keep mode 3.
  const uint32_t modes[CR_STATES] = {3, 3, 3, 2, 1, 3};
  // The test enters this loop in state 5, so each click, starting with 0, is a real change of
  // state.
  for (uint32_t state : {0u, 1u, 2u, 3u, 4u, 5u}) {
    s_modes.clear();
    Click(state);
    ASSERT_FALSE(s_modes.empty());
    EXPECT_EQ(s_modes.back(), modes[state]) << state;
  }
}

TEST_F(CrStateTest, TheCameraStaysInModeZeroUntilAnAppearanceState) {
  // Ends on 0 rather than starting there, since the context is already in state 0. No click is
  // involved: the bar hears of the change by message.
  for (uint32_t state : {1u, 2u, 0u}) {
    m_context.SetState(state);
    EXPECT_EQ(s_modes.back(), 0u) << state;
  }
  m_context.SetState(3);
  EXPECT_EQ(s_modes.back(), 2u);
  m_context.SetState(1);
  EXPECT_EQ(s_modes.back(), 3u);
}

TEST(CrStateCamera, ModePerState) {
  // The two tables differ just in states 0 to 2, where the flag turns mode 0 into 3.
  const uint32_t before[CR_STATES] = {0, 0, 0, 2, 1, 3}, after[CR_STATES] = {3, 3, 3, 2, 1, 3};
  for (uint32_t s = 0; s < CR_STATES; ++s) {
    EXPECT_EQ(CrStateCameraMode(s, false), before[s]) << s;
    EXPECT_EQ(CrStateCameraMode(s, true), after[s]) << s;
  }
}

}  // namespace
