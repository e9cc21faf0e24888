#include "base/os/oswindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/window/desktop.h"

namespace {

class TestWindow : public COsWindow {
 public:
  TestWindow(unsigned width = 100, unsigned height = 60, bool closeBox = true)
      : COsWindow(u"Test", width, height, closeBox) {}
  void OnIdle() override { ++idles; }
  void OnInput(const OsMsg& msg) override { types.push_back(msg.type); }
  void OnPaint(uint8_t* pixels, unsigned width) override {
    ++paints;
    // One red pixel at (2, 1).
    uint8_t* p = pixels + (1 * width + 2) * 3;
    p[0] = 0;
    p[1] = 0;
    p[2] = 0xFF;
  }
  int idles = 0, paints = 0;
  std::vector<int32_t> types;
};

class OsWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    WinSoftReset();
    OsWindowSetHeadlessForTest(0);
  }
  void TearDown() override { OsWindowSetHeadlessForTest(-1); }
  static void Drain() {
    while (WinPeekMessage(nullptr)) OsWindowPump(false);
  }
};

TEST_F(OsWindowTest, SizesRoundUpAndIndexesAreReused) {
  EXPECT_FALSE(OsWindowPump(false));  // no window
  {
    TestWindow a(301, 150);
    EXPECT_EQ(a.GetWidth(), 304u);
    EXPECT_EQ(a.GetHeight(), 152u);
    auto b = std::make_unique<TestWindow>();
    EXPECT_EQ(b->GetIndex(), 1u);
    EXPECT_EQ(OsWindowGetLast(), b->GetWindow());
    b.reset();
    EXPECT_EQ(OsWindowGetLast(), nullptr);
    TestWindow c;
    EXPECT_EQ(c.GetIndex(), 1u);  // the freed index
    EXPECT_EQ(OsWindowTableSize(), 2u);
  }
  EXPECT_EQ(OsWindowTableSize(), 0u);  // released after the last window
}

TEST_F(OsWindowTest, PumpIdlesAndDispatches) {
  TestWindow w;
  Drain();
  int idles = w.idles;
  EXPECT_TRUE(OsWindowPump(false));
  EXPECT_EQ(w.idles, idles + 1);
  EXPECT_TRUE(w.types.empty() || w.types.back() != OS_INPUT_KEY_DOWN);
  w.types.clear();
  WinInputKey(w.GetWindow(), 0x1E, false, 0, true, false);
  EXPECT_TRUE(OsWindowPump(true));
  ASSERT_FALSE(w.types.empty());
  EXPECT_EQ(w.types[0], OS_INPUT_KEY_DOWN);
}

TEST_F(OsWindowTest, ButtonsCaptureAndCloseFollowTheCloseBox) {
  TestWindow w, fixed(100, 60, false);
  Drain();
  WinInputButton(w.GetWindow(), 0, true, 1);
  Drain();
  EXPECT_EQ(WinGetCapture(), w.GetWindow());
  WinInputButton(w.GetWindow(), 0, false, 1);
  Drain();
  EXPECT_EQ(WinGetCapture(), nullptr);
  EXPECT_NE(std::find(w.types.begin(), w.types.end(), OS_INPUT_BUTTON_DOWN), w.types.end());

  WinInputClose(fixed.GetWindow());
  Drain();
  EXPECT_NE(fixed.GetWindow(), nullptr);  // no close box: ignored
  WinInputClose(w.GetWindow());
  Drain();
  EXPECT_EQ(w.GetWindow(), nullptr);
  EXPECT_FALSE(w.DestroyWindow());
}

TEST_F(OsWindowTest, AModalWindowKeepsInputFromTheOthers) {
  TestWindow below, chooser;
  Drain();
  chooser.SetModal(true);
  below.types.clear();
  WinInputKey(below.GetWindow(), 0x1E, false, 0, true, false);
  WinInputButton(below.GetWindow(), 0, true, 1);
  below.TimerStart(1000);
  WinInputTimer(below.GetWindow(), 1);
  Drain();
  EXPECT_EQ(below.types, std::vector<int32_t>{OS_INPUT_TIMER});  // ticks go on
  chooser.SetModal(false);
  WinInputKey(below.GetWindow(), 0x1E, false, 0, false, false);
  Drain();
  EXPECT_EQ(below.types.back(), OS_INPUT_KEY_UP);
}

TEST_F(OsWindowTest, TimerTicksStopWithTimerStop) {
  TestWindow w;
  Drain();
  w.types.clear();
  w.TimerStart(50);
  WinInputTimer(w.GetWindow(), 1);
  Drain();
  EXPECT_EQ(w.types, std::vector<int32_t>{OS_INPUT_TIMER});
  WinInputTimer(w.GetWindow(), 1);  // queued, then the timer stops
  w.TimerStop();
  Drain();
  EXPECT_EQ(w.types.size(), 1u);
}

TEST_F(OsWindowTest, PaintingFillsTheFaceAndShowsTheBuffer) {
  TestWindow w(8, 4);
  Drain();
  w.Redraw();
  ASSERT_NE(w.GetPixels(), nullptr);
  const uint8_t* p = w.GetPixels();
  EXPECT_EQ(p[0], OS_WINDOW_FACE[0]);
  const uint8_t* red = p + (1 * 8 + 2) * 3;
  EXPECT_EQ(red[2], 0xFF);
  EXPECT_EQ(red[0], 0);
  int paints = w.paints;
  WinInputExposed(w.GetWindow());
  Drain();
  EXPECT_EQ(w.paints, paints + 1);
}

TEST_F(OsWindowTest, HeadlessWaitingPumpClosesTheWindows) {
  TestWindow a, b;
  Drain();
  OsWindowSetHeadlessForTest(1);
  a.TimerStart(1000);
  EXPECT_TRUE(OsWindowPump(false));  // a timer runs: nothing closes
  a.TimerStop();
  EXPECT_FALSE(OsWindowPump(true));
  EXPECT_EQ(a.GetWindow(), nullptr);
  EXPECT_EQ(b.GetWindow(), nullptr);
  EXPECT_FALSE(OsWindowPump(true));
}

TEST(OsAppInfo, TheValueIsKept) {
  OsSetAppInfo("Name", 5);
  EXPECT_EQ(OsGetAppValue(), 5u);
  OsSetAppInfo("Name", 0);
}

}  // namespace
