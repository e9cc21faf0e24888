// The network-cancel dialog: hidden for three seconds, then shown with the
// focus; Cancel (button or keys) tells the owner 7 and leaves the dialog to
// the owner.
#include "krz/ui/dialog/dlgnetcancel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctledit.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/uimsgdlg.h"

namespace {

using Lines = std::vector<std::string>;
constexpr int32_t kCode = 5;

class DlgNetCancel : public UiCtlFixture {
 protected:
  FrameId Create() {
    const FrameId id = FrameCreate(m_parent, 0, kCode, DlgNetCancelProc, 0, nullptr);
    Notes();
    return id;
  }
  void Key(uint32_t key) { Feed({KeyDownRec(key), KeyUpRec(key)}); }
};

}  // namespace

TEST_F(DlgNetCancel, HiddenForThreeSecondsThenShown) {
  const FrameId dlg = Create();
  ASSERT_TRUE(dlg);
  EXPECT_TRUE(FrameHasClass(dlg, UiMsgDlgBodyProc));
  EXPECT_TRUE(FrameHasClass(dlg, DlgMsgProc));
  EXPECT_TRUE(FrameHasClass(dlg, UiCtlDlgProc));
  EXPECT_EQ(FrameTestStyles(dlg, 0xFFF000u), 0x101000u);
  // One button, Cancel.
  EXPECT_TRUE(FrameGetChild(dlg, DLG_MSG_CHILD_BTN_CANCEL));
  for (int32_t code : {3, 4, 5, 6}) EXPECT_FALSE(FrameGetChild(dlg, code)) << code;
  Step(2.9f);
  EXPECT_FALSE(FrameIsVisible(dlg));  // 2.9 s
  Step(0.1f);
  EXPECT_TRUE(FrameIsVisible(dlg));  // 3.0 s
  EXPECT_TRUE(FrameIsValid(dlg));
}

TEST_F(DlgNetCancel, AnAnswerWithinThreeSecondsLeavesNothing) {
  const FrameId dlg = Create();
  Step(1.0f);
  FrameDestroy(dlg);
  EXPECT_FALSE(FrameIsValid(dlg));
  EXPECT_FALSE(FrameGetChild(m_parent, kCode));
  // Its timer went with it: nothing fires or shows later.
  Step(2.0f);
  Step(2.0f);
  EXPECT_FALSE(FrameGetChild(m_parent, kCode));
  EXPECT_EQ(Notes(), Lines{});
}

TEST_F(DlgNetCancel, CancelTellsTheOwnerSevenAndTheDialogStays) {
  const FrameId dlg = Create();
  Step(3.0f);
  CtlBtnClick(FrameGetChild(dlg, DLG_MSG_CHILD_BTN_CANCEL));
  EXPECT_EQ(Notes(), Lines{"7 5 0"});
  EXPECT_TRUE(FrameIsValid(dlg));
  Step(1.0f);
  EXPECT_TRUE(FrameIsVisible(dlg));
  FrameDestroy(dlg);
  EXPECT_FALSE(FrameIsValid(dlg));
}

TEST_F(DlgNetCancel, NoCloseBoxAndEscapeClicksCancel) {
  const FrameId dlg = Create();
  Step(3.0f);
  // The dialog frame class without its close flag: no close box.
  FrameId child = FrameGetRelative(dlg, FRAME_REL_FIRST_CHILD, 0);
  for (; child; child = FrameGetRelative(child, FRAME_REL_NEXT_SIBLING, child))
    EXPECT_TRUE(FrameGetChildCode(child) >= DLG_MSG_CHILD_ICON &&
                FrameGetChildCode(child) <= DLG_MSG_CHILD_BTN_6)
        << FrameGetChildCode(child);
  for (uint32_t key : {uint32_t(FRAME_KEY_ESCAPE), 20u}) {
    Key(key);
    EXPECT_EQ(Notes(), Lines{"7 5 0"}) << key;
    EXPECT_TRUE(FrameIsValid(dlg));
  }
}

TEST_F(DlgNetCancel, AfterTheTimerTheOwnersEditHasLostTheFocus) {
  const FrameId edit = Ctl("edit", CtlEditProc, CTL_STYLE_TABSTOP, 0, 10, 10, 200, 20);
  FrameSetFocus(edit);
  ASSERT_EQ(FrameGetFocus(), edit);
  const FrameId dlg = Create();
  Step(3.0f);
  // The dialog took the focus; with no tab stop of its own it holds it by
  // keeping it off the owner's controls.
  const FrameId focus = FrameGetFocus();
  EXPECT_NE(focus, edit);
  EXPECT_TRUE(focus == 0 || focus == dlg || FrameIsAncestor(dlg, focus)) << focus;
  // Cancel still answers its keys.
  Key(20);
  EXPECT_EQ(Notes(), Lines{"7 5 0"});
}
