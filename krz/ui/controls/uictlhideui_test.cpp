// The hide-interface button: the wait, the countdown on its caption, hiding
// and showing the interface and the cursor, input during the countdown, one
// button at a time, its input handlers; and the fading bar's opacity.
#include "krz/ui/controls/uictlhideui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/controls/ctlbtn.h"
#include "engine/event/event.h"
#include "engine/event/eventinput.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frcursor.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictlshell_testutil.h"
#include "krz/ui/uireconnect.h"

// The scheduler's handler registrations, recorded: this test's definitions
// win over the event library's (the executable allows multiple definitions).
namespace {
std::vector<std::pair<unsigned, EventHandler>> s_handlers;
}  // namespace

void EventHandlerRegister(unsigned id, EventHandler handler, int32_t) {
  s_handlers.emplace_back(id, handler);
}
void EventHandlerUnregister(unsigned id, EventHandler handler) {
  auto it = std::find(s_handlers.begin(), s_handlers.end(), std::make_pair(id, handler));
  if (it != s_handlers.end()) s_handlers.erase(it);
}

namespace {

class UiCtlHideUi : public UiCtlShellFixture {
 protected:
  void SetUp() override {
    UiCtlShellFixture::SetUp();
    s_handlers.clear();
  }
  void TearDown() override {
    UiCtlShellFixture::TearDown();
    EXPECT_EQ(UiCtlHideUiGetInstance(), 0u);
  }
  FrameId Button() { return Ctl("hide", UiCtlHideUiProc, 0, 0, 10, 10, 200, 24); }
  // Time passes in steps of a tenth of a second, each with its tick.
  void Wait(float seconds) {
    for (int i = 0; i < int(seconds * 10 + 0.5f); ++i) {
      Step(0.1f);
      FrameMsgTick tick{0.1f, 0.1f};
      CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
    }
  }
  // The event handlers the scheduler would call for an input event.
  static void Input(unsigned eventId) {
    const auto copy = s_handlers;
    uint32_t stop = 0;
    EventInfo info{EVENT_MODE_LIVE, eventId, 0, &stop, nullptr};
    for (const auto& h : copy)
      if (h.first == eventId) h.second(&info, nullptr);
  }
  static size_t Handlers() { return s_handlers.size(); }
  static int32_t CursorCount() { return FrCursorGetStateForTest().showCount; }
  // The captions the button was given since the last call, as coded words.
  static std::vector<std::u16string> Captions() {
    std::vector<std::u16string> out;
    out.swap(s_captions);
    return out;
  }
  // Records the captions set on the button (a class above the button's own).
  static uintptr_t CaptionRecorder(const FrameMsgHeader* hdr, void* param, void* reply) {
    if (hdr->msgId == CTL_BTN_MSG_SET_TEXT && param) s_captions.emplace_back(static_cast<const wchar*>(param));
    return FrameDefProc(hdr, param, reply);
  }
  FrameId Recorded() {
    const FrameId b = Button();
    FrameAddClass(b, CaptionRecorder, 0);
    return b;
  }
  static std::u16string Plain() { return TextEncode(UI_CTL_HIDEUI_CAPTION); }
  // The caption while counting at whole seconds s (-10 .. -1).
  static std::u16string Counting(int32_t s) {
    UiCountdown c;
    c.Set(s);
    TextBuffer buffer;
    TextEncodeInto(&buffer, UI_CTL_HIDEUI_CAPTION);
    TextAppendCodedInto(&buffer, TextEncodeParams(8u, uint32_t(TEXT_PARAM_LITERAL_1), u" ", 0u));
    TextAppendCodedInto(&buffer, c.Format());
    return buffer.Ptr();
  }
  static std::vector<std::u16string> s_captions;
};


std::vector<std::u16string> UiCtlHideUi::s_captions;

TEST_F(UiCtlHideUi, WaitsCountsDownThenHides) {
  const FrameId b = Recorded();
  EXPECT_TRUE(FrameTestStyles(b, CTL_BTN_STYLE_CHECK));
  EXPECT_EQ(UiCtlHideUiGetInstance(), b);
  const int32_t cursor = CursorCount();
  Captions();
  CtlBtnSetChecked(b, true);
  EXPECT_EQ(Handlers(), 3u);
  Wait(0.9f);
  EXPECT_TRUE(Captions().size() <= 1);  // the plain caption at most
  Wait(0.2f);
  EXPECT_EQ(Captions(), std::vector<std::u16string>{Counting(-10)});
  // Once a second, a new caption; nothing between.
  for (int32_t s = -9; s < 0; ++s) {
    SCOPED_TRACE(s);
    Wait(0.5f);
    EXPECT_TRUE(Captions().empty());
    Wait(0.5f);
    EXPECT_EQ(Captions(), std::vector<std::u16string>{Counting(s)});
    EXPECT_TRUE(FrameIsInterfaceShown());
  }
  Wait(1.0f);
  EXPECT_EQ(Captions(), std::vector<std::u16string>{Plain()});
  EXPECT_FALSE(FrameIsInterfaceShown());
  EXPECT_EQ(CursorCount(), cursor - 1);
  // Further time changes nothing.
  Wait(3.0f);
  EXPECT_TRUE(Captions().empty());
  // Input shows both again and waits anew.
  Input(EVENT_KEY_DOWN);
  EXPECT_TRUE(FrameIsInterfaceShown());
  EXPECT_EQ(CursorCount(), cursor);
  Wait(1.1f);
  EXPECT_EQ(Captions().back(), Counting(-10));
  FrameDestroy(b);
  EXPECT_EQ(Handlers(), 0u);
}

TEST_F(UiCtlHideUi, InputDuringTheCountdownRestartsTheWait) {
  const FrameId b = Recorded();
  CtlBtnSetChecked(b, true);
  Wait(1.0f + 5.0f);
  Captions();
  Input(EVENT_MOUSE_MOVE);
  EXPECT_EQ(Captions(), std::vector<std::u16string>{Plain()});
  // One timer only: nothing until a second has passed, then the count again.
  Wait(0.9f);
  EXPECT_TRUE(Captions().empty());
  Wait(0.2f);
  EXPECT_EQ(Captions(), std::vector<std::u16string>{Counting(-10)});
  Wait(10.0f);
  EXPECT_FALSE(FrameIsInterfaceShown());
  // Unchecking shows nothing new (input does) and stops everything.
  Input(EVENT_BUTTON_DOWN);
  CtlBtnSetChecked(b, false);
  EXPECT_EQ(Handlers(), 0u);
  Wait(12.0f);
  EXPECT_TRUE(FrameIsInterfaceShown());
  FrameDestroy(b);
}

TEST_F(UiCtlHideUi, DestroyingWhileHiddenShowsAgain) {
  const int32_t cursor = CursorCount();
  const FrameId b = Button();
  CtlBtnSetChecked(b, true);
  Wait(11.2f);
  ASSERT_FALSE(FrameIsInterfaceShown());
  FrameDestroy(b);
  EXPECT_TRUE(FrameIsInterfaceShown());
  EXPECT_EQ(CursorCount(), cursor);
  EXPECT_EQ(Handlers(), 0u);
}

TEST_F(UiCtlHideUi, ASecondButtonDestroysTheFirst) {
  const FrameId first = Button();
  CtlBtnSetChecked(first, true);
  const FrameId second = Button();
  EXPECT_FALSE(FrameIsValid(first));
  EXPECT_EQ(UiCtlHideUiGetInstance(), second);
  EXPECT_EQ(Handlers(), 0u);
  FrameDestroy(second);
}

// Checking twice registered the handlers twice; destroying removed one of
// each, and the next input reached a handler without a button.
TEST_F(UiCtlHideUi, CheckingTwiceLeavesNoHandler) {
  const FrameId b = Button();
  CtlBtnSetChecked(b, true);
  CtlBtnSetChecked(b, true);
  EXPECT_EQ(Handlers(), 3u);
  FrameDestroy(b);
  EXPECT_EQ(Handlers(), 0u);
  Input(EVENT_KEY_DOWN);  // harmless
}

TEST_F(UiCtlHideUi, TheFadingBarFollowsThePointer) {
  const FrameId bar = Ctl("bar", UiCtlFadeBarProc, 0, 0, 0, 0, 300, 40);
  const FrameId inner = Ctl("inner", UiCtlFadeBarProc, 0, 0, 5, 5, 50, 20, bar, 1);
  EXPECT_FLOAT_EQ(FrameGetOpacity(bar), UI_CTL_FADEBAR_OPACITY);
  auto over = [](FrameId current, FrameId previous) {
    FrameMsgMouseOverFrame m{current, previous};
    CMsg::Broadcast(FRAME_MSG_MOUSE_OVER_FRAME, &m, nullptr);
  };
  over(inner, 0);
  Step(0.1f);
  const float half = FrameGetOpacity(bar);
  EXPECT_GT(half, UI_CTL_FADEBAR_OPACITY);
  EXPECT_LT(half, 1.0f);
  Step(0.2f);
  EXPECT_FLOAT_EQ(FrameGetOpacity(bar), 1.0f);
  over(bar, inner);  // still inside: no new fade
  Step(0.3f);
  EXPECT_FLOAT_EQ(FrameGetOpacity(bar), 1.0f);
  over(0, bar);
  Step(0.3f);
  EXPECT_FLOAT_EQ(FrameGetOpacity(bar), UI_CTL_FADEBAR_OPACITY);
}

}  // namespace
