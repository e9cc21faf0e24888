// The re-authentication prompt: its button opens the frame and stays disabled
// until the frame reports that it finished.
#include "krz/ui/uireauth.h"

#include <gtest/gtest.h>

#include "engine/controls/ctlbtn.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/uierror.h"

namespace {

class UiReauthTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    m_parent = Parent("friends", 0, 0, 800, 600);
    // The prompt is child 1 of the parent. Its 400 x 200 size, set next, is the base of the
    // numbers in the layout test.
    m_prompt = FrameCreate(m_parent, 0, 1, UiReauthPromptProc, 0, nullptr);
    FrameSetRect(m_prompt, {0, 0}, {400, 200});
  }
  // Looked up anew on each call, so a frame made by a click is found without storing its id.
  FrameId Button() const { return FrameGetChild(m_prompt, UI_REAUTH_CHILD_BUTTON); }
  FrameId Frame() const { return FrameGetChild(m_prompt, UI_REAUTH_CHILD_FRAME); }

  FrameId m_parent = 0, m_prompt = 0;
};

}  // namespace

TEST_F(UiReauthTest, ClickOpensTheFrameUntilItFinishes) {
  ASSERT_TRUE(Button());
  EXPECT_TRUE(FrameGetChild(m_prompt, UI_REAUTH_CHILD_TEXT));
  EXPECT_FALSE(Frame());
  // Sent in the button's name, which exercises the prompt's handler without mouse input. The
  // checks that follow at once rely on the notice being handled before the call returns.
  FrameNotifyParent(Button(), CTL_BTN_NOTIFY_CLICKED, 0, 0);
  EXPECT_FALSE(FrameIsEnabled(Button()));
  ASSERT_TRUE(Frame());
  EXPECT_TRUE(FrameHasClass(Frame(), UiErrorAuthProc));
  // The frame's other notification (a login) leaves the button disabled.
  FrameNotifyParent(Frame(), 7, 0, 0);
  EXPECT_FALSE(FrameIsEnabled(Button()));
  // 6 is the prompt's finished code, the one frame notice here that enables the button again.
  FrameNotifyParent(Frame(), 6, 0, 0);
  EXPECT_TRUE(FrameIsEnabled(Button()));
}

// With a 400 x 200 prompt the text starts at 0.125 * 400 = 50 and 0.45 * 200 = 90, and measures
// 0.75 * 400 = 300 by 0.5 * 200 = 100.
TEST_F(UiReauthTest, LayoutPlacesTheTextAndCentresTheButton) {
  // Needed before the geometry is read, because the prompt places its children only on the
  // remeasured message.
  Update();
  Vec2 pos, size, parent;
  uint32_t flags;
  FrameGetGeometry(FrameGetChild(m_prompt, UI_REAUTH_CHILD_TEXT), &pos, &size, &parent, &flags);
  EXPECT_EQ(pos.x, 50);
  EXPECT_EQ(pos.y, 90);
  EXPECT_EQ(size.x, 300);
  EXPECT_EQ(size.y, 100);
  FrameGetGeometry(Button(), &pos, &size, &parent, &flags);
  // The button's width is its own choice, so the expected x is derived from the measured size
  // instead of a fixed number.
  EXPECT_FLOAT_EQ(pos.x, (400 - size.x) / 2);
  EXPECT_EQ(pos.y, 50);
}
