// The countdown value and the reconnect dialog.
#include "krz/ui/uireconnect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/controls_testutil.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"

namespace {

// Copies the text, so comparisons look at contents, not pointers, and a result outlives the
// scratch text it came from. Null becomes an empty string.
std::u16string S(const wchar* coded) { return coded ? std::u16string(coded) : u""; }
// Writes the parameter ids out as 7 and 8, independently of the named constant that Format uses.
const wchar* Expected(const char16_t* minutes, const char16_t* seconds) {
  return TextEncodeParams(1130, 7, minutes, 8, seconds, 0);
}

class UiCountdownTest : public TextFixture {};

}  // namespace

TEST_F(UiCountdownTest, FormatPrintsMinutesAndSecondsOfTheWholeSeconds) {
  struct Case {
    float value;
    const char16_t *minutes, *seconds;
  };
  // The fractions show the rounding: -2.5 floors to -3 and prints 03, 2.5 floors to 2 and prints
  // 02, and -0.25 still prints 01. -75 splits into 1 * 60 + 15, and 6000 shows minutes growing
  // past two digits.
  const Case cases[] = {{-3.0f, u"00", u"03"}, {-2.5f, u"00", u"03"}, {2.5f, u"00", u"02"},
                        {-75.0f, u"01", u"15"}, {0.0f, u"00", u"00"}, {-0.25f, u"00", u"01"},
                        {6000.0f, u"100", u"00"}};
  for (const Case& c : cases) {
    UiCountdown countdown;
    countdown.Set(0);
    bool changed;
    // Set takes whole seconds only, so a fractional value has to be reached by advancing from
    // zero.
    countdown.Advance(c.value, &changed);
    EXPECT_EQ(S(countdown.Format()), S(Expected(c.minutes, c.seconds))) << c.value;
  }
}

TEST_F(UiCountdownTest, AdvanceReportsEveryWholeSecondCrossed) {
  UiCountdown countdown;
  countdown.Set(-3);
  EXPECT_EQ(countdown.GetSeconds(), -3);
  std::vector<int> changes;
  // Twelve halves cover the six seconds from -3 to 3. A half is exact in a float, so no rounding
  // error shifts a crossing.
  for (int step = 0; step < 12; ++step) {
    bool changed = false;
    countdown.Advance(0.5f, &changed);
    if (changed) changes.push_back(countdown.GetSeconds());
  }
  // -3 .. +3 in halves: every whole number is crossed once, -0.5 -> 0.0 among them.
  EXPECT_EQ(changes, (std::vector<int>{-2, -1, 0, 1, 2, 3}));
  // Starts as true to prove that Advance writes false when 3.0 moves to 3.25, rather than leaving
  // the variable alone.
  bool changed = true;
  countdown.Advance(0.25f, &changed);
  EXPECT_FALSE(changed);
}

namespace {

class UiReconnect : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    m_parent = Parent("parent", 0, 0, 800, 600);
  }
  // The record dies when this helper returns, so the dialog must have read it during creation. The
  // child code 9 given here reappears in the expected notifications.
  FrameId Dialog(uintptr_t countdown) {
    const UiReconnectCreateParam p{countdown, TextEncode(3)};
    const FrameId id = FrameCreate(m_parent, FRAME_STYLE_POPUP, 9, UiReconnectDialogProc,
                                   uintptr_t(&p), u"DlgReconnect");
    FrameSetRect(id, {100, 100}, {400, 200});
    return id;
  }
  // Fills both fields of the tick with the same step and broadcasts it, so it reaches every
  // registered dialog, not one chosen frame.
  static void Tick(float seconds) {
    FrameMsgTick tick{seconds, seconds};
    CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
  }
  // An empty string means that the timer is gone; the countdown test relies on this to skip it.
  static std::u16string TimerText(FrameId dialog) {
    const FrameId timer = FrameGetChild(dialog, UI_RECONNECT_CHILD_TIMER);
    if (!timer) return u"";
    TArray<wchar> coded;
    CtlTextGetCodedText(timer, &coded);
    return std::u16string(coded.Data());
  }
  FrameId m_parent = 0;
};

}  // namespace

TEST_F(UiReconnect, WithoutTheFlagYesIsReadyAndNoTimerRuns) {
  const FrameId dlg = Dialog(0);
  ASSERT_TRUE(dlg);
  // All the children except the timer, which is code 2.
  for (int32_t code : {0, 1, 3, 4}) EXPECT_TRUE(FrameGetChild(dlg, code)) << code;
  EXPECT_FALSE(FrameGetChild(dlg, UI_RECONNECT_CHILD_TIMER));
  EXPECT_TRUE(FrameIsEnabled(FrameGetChild(dlg, UI_RECONNECT_CHILD_YES)));
  CtlBtnClick(FrameGetChild(dlg, UI_RECONNECT_CHILD_YES));
  CtlBtnClick(FrameGetChild(dlg, UI_RECONNECT_CHILD_NO));
  // Each entry starts with the notification code, 6 for Yes and 7 for No, followed by the dialog's
  // own child code 9.
  EXPECT_EQ(TakeNotifications(6), (std::vector<std::string>{"6 9 0", "7 9 0"}));
}

TEST_F(UiReconnect, TheCountdownHoldsYesForThreeSeconds) {
  const FrameId dlg = Dialog(1);
  const FrameId yes = FrameGetChild(dlg, UI_RECONNECT_CHILD_YES);
  EXPECT_FALSE(FrameIsEnabled(yes));
  // Seeded with the text from creation, so the list includes what is shown before the first tick.
  std::vector<std::u16string> shown{TimerText(dlg)};
  // Five halves bring the value from -3 to -0.5. The text changes at -2 and at -1, and -0.5 still
  // floors to -1, so Yes must remain disabled.
  for (int i = 0; i < 5; ++i) {
    Tick(0.5f);
    if (TimerText(dlg) != shown.back() && !TimerText(dlg).empty()) shown.push_back(TimerText(dlg));
  }
  EXPECT_EQ(shown, (std::vector<std::u16string>{S(Expected(u"00", u"03")), S(Expected(u"00", u"02")),
                                                S(Expected(u"00", u"01"))}));
  EXPECT_FALSE(FrameIsEnabled(yes));
  // -0.5 + 0.5 reaches exactly 0, which already counts as finished.
  Tick(0.5f);  // 3 s
  EXPECT_TRUE(FrameIsEnabled(yes));
  EXPECT_FALSE(FrameGetChild(dlg, UI_RECONNECT_CHILD_TIMER));
  // A long first step finishes at once.
  const FrameId other = Dialog(1);
  // -3 + 4 = 1 skips zero entirely, so the end must be recognised by passing zero, not by hitting
  // it.
  Tick(4.0f);
  EXPECT_TRUE(FrameIsEnabled(FrameGetChild(other, UI_RECONNECT_CHILD_YES)));
  EXPECT_FALSE(FrameGetChild(other, UI_RECONNECT_CHILD_TIMER));
}
