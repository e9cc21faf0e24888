// The time-out dialog: its countdown by step lengths, the owner's
// notifications and an owner that destroys it on time-out.
#include "krz/ui/dialog/dlgtimeout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctlbtn.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frapi.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/uimsgdlg.h"

namespace {

using Lines = std::vector<std::string>;
constexpr int32_t kCode = 4;

// The body texts the dialog was given, as the numbers they show (-1: another text).
std::vector<std::u16string> g_bodies;
uintptr_t BodySpyProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == DLG_MSG_MSG_SET_TEXT) g_bodies.emplace_back(static_cast<const wchar*>(param));
  return FrameDefProc(hdr, param, reply);
}

class DlgTimeout : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    g_bodies.clear();
    s_destroyOn = 0;
  }
  void TearDown() override {
    s_destroyOn = 0;
    UiCtlFixture::TearDown();
  }
  // Created as the owner creates it, the countdown started.
  FrameId Create(uint32_t seconds) {
    m_prompt = std::u16string(TextEncode(2));
    const FrameId id =
        FrameCreate(m_parent, 0x20, kCode, DlgTimeoutProc, uintptr_t(m_prompt.c_str()), nullptr);
    FrameAddClass(id, UiCtlDlgProc, 0);
    DlgMsgSetButtonText(id, DLG_MSG_MSG_SET_BTN4_TEXT, TextEncode(0));
    DlgMsgSetButtonText(id, DLG_MSG_MSG_SET_BTN6_TEXT, TextEncode(1));
    FrameAddClass(id, BodySpyProc, 0);
    // The prompt was copied: the caller's string may change.
    m_prompt.assign(m_prompt.size(), u'x');
    FrameSetTimer(id, seconds, 0);
    Notes();
    return id;
  }
  // The numbers shown since the last call (-1 for a text that is no countdown).
  std::vector<int> Shown() {
    std::vector<int> out;
    const std::u16string prompt(TextEncode(2));
    for (const std::u16string& body : g_bodies) {
      int n = -1;
      for (uint32_t k = 0; k <= 60 && n < 0; ++k)
        if (body == std::u16string(TextEncodeParams(DLG_TIMEOUT_TEXT_BODY, TEXT_PARAM_SEGMENT_1,
                                                    prompt.c_str(), TEXT_PARAM_NUMBER_1, k, 0)))
          n = int(k);
      out.push_back(n);
    }
    g_bodies.clear();
    return out;
  }
  std::u16string m_prompt;
};

}  // namespace

TEST_F(DlgTimeout, TheMessageDialogWithButtonsSixAndFour) {
  const FrameId dlg = Create(15);
  EXPECT_TRUE(FrameHasClass(dlg, UiMsgDlgBodyProc));
  EXPECT_EQ(FrameTestStyles(dlg, 0xFFF000u), 0x14000u);
  EXPECT_TRUE(FrameGetChild(dlg, DLG_MSG_CHILD_BTN_4));
  EXPECT_TRUE(FrameGetChild(dlg, DLG_MSG_CHILD_BTN_6));
  EXPECT_FALSE(FrameGetChild(dlg, DLG_MSG_CHILD_BTN_5));
  FrameDestroy(dlg);
}

// The frame timers advance a timer set during their walk by that walk's time
// (it fires from the next walk on), so the countdown is driven as the game
// drives it: frames of 1/16 s, a late tick being one long frame.
TEST_F(DlgTimeout, CountdownByStepLengths) {
  constexpr float kFrame = 0.0625f;
  struct Case {
    const char* name;
    std::vector<float> frames;  // after the first frame, which shows 15
    std::vector<int> shown;
  };
  std::vector<float> late = {2.4f};
  late.resize(1 + 13 * 16, kFrame);
  const std::vector<Case> cases = {
      {"frames of 1/16 s", std::vector<float>(15 * 16, kFrame),
       {14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      // The timer re-armed in the late walk is advanced by its 2.4 s as well,
      // so the next frame skips 12 too.
      {"a late tick of 2.4 s skips 14", late, {13, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {"a tick of 20 s ends it", {20.0f}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameId dlg = Create(15);
    Step(kFrame);
    EXPECT_EQ(Shown(), std::vector<int>{15});
    std::vector<int> shown;
    for (float frame : c.frames) {
      if (!FrameIsValid(dlg)) break;
      EXPECT_EQ(Notes(), Lines{}) << shown.size();
      Step(frame);
      for (int n : Shown()) shown.push_back(n);
    }
    // Each number once, in order; notification 9 with 0, and the dialog is gone.
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(Notes(), Lines{"9 4 0"});
    EXPECT_FALSE(FrameIsValid(dlg));
    Step(1.0f);
    EXPECT_EQ(Shown(), std::vector<int>{});
  }
}

TEST_F(DlgTimeout, AnOwnerThatDestroysItOnTimeOut) {
  s_destroyOn = DLG_MSG_NOTIFY_BTN4;
  const FrameId dlg = Create(2);
  Step(0);
  Step(0.5f);
  Step(0.5f);  // the re-armed timer got the first 0.5 s in its own walk
  Step(1.0f);
  EXPECT_EQ(Shown(), (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(Notes(), Lines{"9 4 0"});
  EXPECT_FALSE(FrameIsValid(dlg));
  Step(1.0f);
  EXPECT_EQ(Notes(), Lines{});
}

TEST_F(DlgTimeout, ButtonFourTakesBackAndButtonSixKeeps) {
  for (auto [button, note] : {std::pair{DLG_MSG_CHILD_BTN_4, "9 4 0"},
                              std::pair{DLG_MSG_CHILD_BTN_6, "11 4 0"}}) {
    const FrameId dlg = Create(15);
    Step(0);
    Step(1.0f);
    CtlBtnClick(FrameGetChild(dlg, button));
    EXPECT_EQ(Notes(), Lines{note});
    EXPECT_FALSE(FrameIsValid(dlg));
    Step(1.0f);
    EXPECT_EQ(Notes(), Lines{});
  }
}

TEST_F(DlgTimeout, ZeroSecondsTimesOutAtTheFirstTimer) {
  const FrameId dlg = Create(0);
  EXPECT_TRUE(FrameIsValid(dlg));
  Step(0);
  EXPECT_EQ(Shown(), std::vector<int>{0});
  EXPECT_EQ(Notes(), Lines{"9 4 0"});
  EXPECT_FALSE(FrameIsValid(dlg));
}
