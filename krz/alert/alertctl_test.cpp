#include "krz/alert/alertctl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "base/os/osinput.h"
#include "platform/window/desktop.h"
#include "testing/testdir.h"

namespace {

// A control of the test's own: given flags, drawing through a function.
class CTestControl : public CDrawnControl {
 public:
  CTestControl(unsigned id, const WinRect& rect, uint32_t flags,
               std::function<void(CDrawnDialog*)> draw = nullptr)
      : CDrawnControl(id, rect, flags, 0, 0, 0, nullptr, 0), m_draw(std::move(draw)) {}
  void Draw(CDrawnDialog* dialog) override {
    if (m_draw) m_draw(dialog);
  }

 private:
  std::function<void(CDrawnDialog*)> m_draw;
};

class TestDialog : public CDrawnDialog {
 public:
  TestDialog(unsigned width = 200, unsigned height = 100)
      : CDrawnDialog(u"Test", width, height, true) {}
  void OnCommand(unsigned id) override {
    commands.push_back(id);
    if (onCommand) onCommand(id);
  }
  std::vector<unsigned> commands;
  std::function<void(unsigned)> onCommand;

  // The blue, green, red bytes at a pixel of the painted buffer.
  const uint8_t* Pixel(int32_t x, int32_t y) const {
    return GetPixels() + (size_t(y) * GetWidth() + size_t(x)) * 3;
  }
  uint32_t Rgb(int32_t x, int32_t y) const {
    const uint8_t* p = Pixel(x, y);
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
};

// Events of the software desktop.
void Key(HWindow w, uint32_t scan, bool extended, uint32_t vk, bool down) {
  WinInputKey(w, scan, extended, vk, down, false);
}
void Press(HWindow w, uint32_t scan, bool extended, uint32_t vk) {
  Key(w, scan, extended, vk, true);
  Key(w, scan, extended, vk, false);
}
void Tab(HWindow w) { Press(w, 0x0F, false, VK_TAB); }
void Enter(HWindow w) { Press(w, 0x1C, false, VK_RETURN); }
void Space(HWindow w) { Press(w, 0x39, false, VK_SPACE); }
void Shift(HWindow w, bool down) { Key(w, 0x2A, false, VK_SHIFT, down); }

class DrawnDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    WinSoftReset();
    OsInputResetForTest();
    OsWindowSetHeadlessForTest(0);
  }
  void TearDown() override {
    OsWindowSetHeadlessForTest(-1);
    WinSoftReset();
    OsInputResetForTest();
  }
  static void Drain() {
    while (WinPeekMessage(nullptr)) OsWindowPump(false);
  }
};

const WinRect kA = {10, 10, 60, 30}, kB = {70, 10, 120, 30}, kC = {130, 10, 180, 30};

// The ids of the controls holding all of the bits.
std::vector<unsigned> Holding(const CDrawnDialog& d, uint32_t bits) {
  std::vector<unsigned> ids;
  for (unsigned i = 0; i < d.GetControlCount(); ++i)
    if ((d.GetControl(i)->GetFlags() & bits) == bits) ids.push_back(d.GetControl(i)->GetId());
  return ids;
}

TEST_F(DrawnDialogTest, KeysMoveTheFocusAndPressButtons) {
  using Ids = std::vector<unsigned>;
  struct Case {
    const char* name;
    std::function<void(TestDialog*)> build;
    std::function<void(HWindow)> input;
    Ids focused, isDefault, commands;
  };
  auto twoButtons = [](TestDialog* d) {
    d->AddControls({new CDrawnButton(1, kA, 0xFFD4D0C8, 0xFF000000, 0, "A"),
                    new CDrawnButton(2, kB, 0xFFD4D0C8, 0xFF000000, 0, "B")});
  };
  const Case cases[] = {
      {"start on the first tab stop", twoButtons, [](HWindow) {}, {1}, {1}, {}},
      {"tab moves", twoButtons, [](HWindow w) { Tab(w); }, {2}, {2}, {}},
      {"tab wraps", twoButtons, [](HWindow w) { Tab(w), Tab(w); }, {1}, {1}, {}},
      {"shift+tab from the first goes to the last", twoButtons,
       [](HWindow w) { Shift(w, true), Tab(w), Shift(w, false); }, {2}, {2}, {}},
      {"right and down move forward", twoButtons,
       [](HWindow w) { Press(w, 0x4D, true, VK_RIGHT); }, {2}, {2}, {}},
      {"left moves backward", twoButtons, [](HWindow w) { Press(w, 0x4B, true, VK_LEFT); }, {2},
       {2}, {}},
      {"up then down comes back", twoButtons,
       [](HWindow w) { Press(w, 0x48, true, VK_UP), Press(w, 0x50, true, VK_DOWN); }, {1}, {1},
       {}},
      {"space presses the focused button", twoButtons, [](HWindow w) { Tab(w), Space(w); }, {2},
       {2}, {2}},
      {"enter presses the focused button", twoButtons, [](HWindow w) { Enter(w); }, {1}, {1}, {1}},
      // A link is a button (0x01): focused, it is the default and Enter
      // presses it; the candidate 0x05 stays a candidate.
      {"a focused link takes enter",
       [](TestDialog* d) {
         d->AddControls({new CTestControl(5, kA, 0x05),
                         new CDrawnLink(7, kB, 0xFF003399, 0xFFFF3300, 0, "link")});
       },
       [](HWindow w) { Enter(w); }, {7}, {7}, {7}},
      // Focus on a tab stop that is no button: the candidate is the default and
      // Enter presses it.
      {"enter presses the default candidate",
       [](TestDialog* d) {
         d->AddControls({new CTestControl(5, kA, 0x05), new CTestControl(6, kB, 0x10)});
       },
       [](HWindow w) { Enter(w); }, {6}, {5}, {5}},
      // A text-and-bar page: no tab stop, so nothing is focused, and keys
      // change nothing.
      {"no tab stop",
       [](TestDialog* d) {
         d->AddControls({new CDrawnText(3, kA, 0xFF000000, 0, "text"), new CTestControl(4, kB, 0),
                         new CTestControl(5, kC, 0x05)});
       },
       [](HWindow w) { Tab(w), Shift(w, true), Tab(w), Shift(w, false), Space(w), Enter(w); }, {},
       {5}, {5}},
      // A key while a control is pressed leaves the focus alone.
      {"no move while pressed", twoButtons,
       [](HWindow w) {
         Key(w, 0x39, false, VK_SPACE, true);
         Tab(w);
         Key(w, 0x39, false, VK_SPACE, false);
       },
       {1}, {1}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDialog d;
    c.build(&d);
    Drain();
    c.input(d.GetWindow());
    Drain();
    EXPECT_EQ(Holding(d, DRAWN_FOCUSED), c.focused);
    EXPECT_EQ(Holding(d, DRAWN_DEFAULT), c.isDefault);
    EXPECT_EQ(d.commands, c.commands);
    EXPECT_TRUE(Holding(d, DRAWN_PRESSED).empty());
    WinSoftReset();
  }
}

TEST_F(DrawnDialogTest, PressAndReleaseOutsideSendsNothing) {
  TestDialog d;
  d.AddControls({new CDrawnButton(1, kA, 0xFFD4D0C8, 0xFF000000, 0, "A")});
  Drain();
  HWindow w = d.GetWindow();
  WinInputMouseMove(w, 20, 20);
  WinInputButton(w, 0, true, 1);
  Drain();
  EXPECT_EQ(Holding(d, DRAWN_PRESSED), std::vector<unsigned>{1});
  WinInputMouseMove(w, 150, 80);
  WinInputButton(w, 0, false, 1);
  Drain();
  EXPECT_TRUE(d.commands.empty());
  EXPECT_TRUE(Holding(d, DRAWN_PRESSED).empty());

  // Inside: the command runs once.
  WinInputMouseMove(w, 20, 20);
  WinInputButton(w, 0, true, 1);
  WinInputButton(w, 0, false, 1);
  Drain();
  EXPECT_EQ(d.commands, std::vector<unsigned>{1});
}

TEST_F(DrawnDialogTest, HoveringALinkFocusesItWhenTheTimerTicks) {
  TestDialog d;
  d.AddControls({new CDrawnButton(1, kA, 0xFFD4D0C8, 0xFF000000, 0, "A"),
                 new CDrawnText(0, kB, 0xFF000000, 0, "not tracked"),
                 new CDrawnLink(7, kC, 0xFF003399, 0xFFFF3300, 0, "link")});
  Drain();
  HWindow w = d.GetWindow();
  WinInputMouseMove(w, 80, 20);  // over the text: not hover-tracked
  Drain();
  EXPECT_FALSE(d.HoverTimerRunning());
  WinInputMouseMove(w, 140, 20);
  Drain();
  EXPECT_EQ(Holding(d, DRAWN_HOVERED), std::vector<unsigned>{7});
  EXPECT_TRUE(d.HoverTimerRunning());
  EXPECT_TRUE(WinSoftTimerSet(w, 1));
  EXPECT_EQ(Holding(d, DRAWN_FOCUSED), std::vector<unsigned>{1});
  WinInputTimer(w, 1);
  Drain();
  EXPECT_EQ(Holding(d, DRAWN_FOCUSED), std::vector<unsigned>{7});
  // The delay fires once.
  EXPECT_FALSE(d.HoverTimerRunning());
  EXPECT_FALSE(WinSoftTimerSet(w, 1));

  // Leaving the link clears the hover; a key kills a running timer.
  WinInputMouseMove(w, 190, 90);
  Drain();
  EXPECT_TRUE(Holding(d, DRAWN_HOVERED).empty());
  WinInputMouseMove(w, 20, 20);
  Drain();
  EXPECT_TRUE(d.HoverTimerRunning());
  Tab(w);
  Drain();
  EXPECT_FALSE(d.HoverTimerRunning());
}

TEST_F(DrawnDialogTest, ACommandThatRebuildsThePageLeavesNoStalePointer) {
  TestDialog d;
  auto build = [&d] {
    d.AddControls({new CDrawnLink(7, kC, 0xFF003399, 0xFFFF3300, 0, "link"),
                   new CDrawnButton(1, kA, 0xFFD4D0C8, 0xFF000000, 4, "A"),
                   new CDrawnButton(2, kB, 0xFFD4D0C8, 0xFF000000, 0, "B")});
  };
  build();
  d.onCommand = [&](unsigned) {
    d.RemoveAllControls();
    build();
  };
  Drain();
  HWindow w = d.GetWindow();
  // Hover the link (its pointer would be remembered), then click a button that
  // rebuilds the page during its release.
  WinInputMouseMove(w, 140, 20);
  WinInputMouseMove(w, 20, 20);
  WinInputButton(w, 0, true, 1);
  WinInputButton(w, 0, false, 1);
  Drain();
  EXPECT_EQ(d.commands, std::vector<unsigned>{1});
  EXPECT_EQ(d.GetControlCount(), 3u);
  EXPECT_TRUE(Holding(d, DRAWN_PRESSED).empty());
  EXPECT_TRUE(Holding(d, DRAWN_HOVERED).empty());
  // Keys, moves and ticks on the new page touch only live controls.
  Enter(w);
  WinInputMouseMove(w, 140, 20);
  WinInputTimer(w, 1);
  WinInputMouseMove(w, 90, 20);
  Drain();
  EXPECT_EQ(d.commands, (std::vector<unsigned>{1, 7}));
  EXPECT_EQ(Holding(d, DRAWN_HOVERED), std::vector<unsigned>{2});
  d.OnIdle();
  ASSERT_NE(d.GetPixels(), nullptr);
}

// --- painting

TEST_F(DrawnDialogTest, BlendRounds) {
  // (C x A + P x (255 - A) + 128) / 255.
  struct {
    uint8_t colour, alpha, pixel, expect;
  } cases[] = {
      {240, 0, 10, 10},    {240, 255, 10, 240}, {255, 127, 0, 127}, {255, 128, 0, 128},
      {240, 127, 10, 125}, {240, 128, 10, 125}, {0, 128, 255, 127}, {0, 127, 255, 128},
  };
  for (auto& c : cases)
    EXPECT_EQ(DrawnBlend(c.colour, c.alpha, c.pixel), c.expect)
        << int(c.colour) << " " << int(c.alpha) << " " << int(c.pixel);
  // On the buffer, per channel: red at each alpha over the face.
  for (uint8_t alpha : {0, 127, 128, 255}) {
    TestDialog d(16, 8);
    d.AddControls({new CDrawnFill(0, {0, 0, 4, 4}, uint32_t(alpha) << 24 | 0x00FF0000u)});
    d.OnIdle();
    const uint8_t* p = d.Pixel(1, 1);
    EXPECT_EQ(p[2], DrawnBlend(0xFF, alpha, OS_WINDOW_FACE[2]));
    EXPECT_EQ(p[1], DrawnBlend(0x00, alpha, OS_WINDOW_FACE[1]));
    EXPECT_EQ(p[0], DrawnBlend(0x00, alpha, OS_WINDOW_FACE[0]));
    EXPECT_EQ(d.Rgb(4, 1), 0xF0F0F0u);
  }
}

// The painted buffer as a map of characters: '#' where the pixel has the
// colour, '.' elsewhere, for rows top..bottom and columns left..right.
std::vector<std::string> Map(const TestDialog& d, const WinRect& r, uint32_t rgb) {
  std::vector<std::string> rows;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    std::string row;
    for (int32_t x = r.left; x < r.right; ++x) row += d.Rgb(x, y) == rgb ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST_F(DrawnDialogTest, FrameDottedRectAndClipping) {
  TestDialog d(16, 12);
  d.AddControls({new CTestControl(0, {}, 0, [](CDrawnDialog* dd) {
    dd->DrawFrame(0xFF000000, {1, 1, 8, 7}, 2);
    dd->DrawDottedRect(0xFFFF0000, {9, 1, 15, 6});
  })});
  d.OnIdle();
  std::vector<std::string> frame = {
      "#######", "#######", "##...##", "##...##", "#######", "#######",
  };
  EXPECT_EQ(Map(d, {1, 1, 8, 7}, 0x000000), frame);
  // Pixels whose x + y (from the top left) is even.
  std::vector<std::string> dots = {"#.#.#.", ".....#", "#.....", ".....#", "#.#.#."};
  EXPECT_EQ(Map(d, {9, 1, 15, 6}, 0xFF0000), dots);
}

TEST_F(DrawnDialogTest, ControlsPartlyOutsideTheBitmapWriteOnlyInside) {
  TestDialog d(20, 10);
  d.AddControls({
      new CDrawnFill(0, {-5, -5, 3, 3}, 0xFF000000),
      new CDrawnFill(0, {17, 4, 40, 6}, 0xFF000000),  // must not wrap into the next row
      new CTestControl(0, {}, 0, [](CDrawnDialog* dd) {
        dd->DrawFrame(0xFF000000, {15, 7, 30, 30}, 2);
        dd->DrawDottedRect(0xFF000000, {-3, 8, 3, 20});
        dd->DrawBevel(0xFF808080, {18, -4, 25, 2}, 1, 2, 64, -64);
      }),
      new CDrawnButton(1, {-10, -10, 4, 4}, 0xFF808080, 0xFF000000, 0, "clipped"),
      new CDrawnText(0, {12, 0, 60, 9}, 0xFF000000, 0, "long text past the edge"),
  });
  d.OnIdle();  // the sanitizers check the writes; rows must not bleed
  EXPECT_EQ(d.Rgb(0, 5), 0xF0F0F0u);
  EXPECT_EQ(d.Rgb(1, 5), 0xF0F0F0u);
  EXPECT_EQ(d.Rgb(16, 4), 0xF0F0F0u);
  EXPECT_EQ(d.Rgb(17, 4), 0x000000u);
  EXPECT_EQ(d.Rgb(19, 5), 0x000000u);
}

TEST_F(DrawnDialogTest, BevelEdgesFollowPressedAndDefault) {
  // The face and its lighter and darker shades.
  const uint32_t face = 0xFF808080, light = 0xC0C0C0, dark = 0x404040, pressedLight = 0x404040;
  struct Case {
    const char* name;
    uint32_t state;
    int32_t inset;           // the default's frame
    int32_t lightW, darkW;
    uint32_t lightRgb;
  } cases[] = {
      {"plain", 0, 0, 1, 2, light},
      {"pressed", DRAWN_PRESSED, 0, 2, 2, pressedLight},
      {"default", DRAWN_DEFAULT, 1, 1, 2, light},
      {"pressed default", DRAWN_PRESSED | DRAWN_DEFAULT, 1, 1, 1, pressedLight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDialog d(60, 40);
    auto* button = new CDrawnButton(0, {10, 10, 50, 30}, face, 0xFF000000, 0, "");
    d.AddControls({button});
    button->SetFlags(c.state, DRAWN_PRESSED | DRAWN_DEFAULT | DRAWN_FOCUSED);
    d.OnIdle();
    int32_t l = 10 + c.inset, t = 10 + c.inset, r = 50 - c.inset, b = 30 - c.inset;
    if (c.inset) {
      EXPECT_EQ(d.Rgb(20, 10), 0x000000u);
      EXPECT_EQ(d.Rgb(10, 20), 0x000000u);
      EXPECT_EQ(d.Rgb(49, 20), 0x000000u);
    }
    // Away from the corners: light rows on top and columns on the left, dark
    // ones at the bottom and right, the face after them.
    for (int32_t i = 0; i < 3; ++i) {
      uint32_t top = i < c.lightW ? c.lightRgb : 0x808080;
      uint32_t bottom = i < c.darkW ? dark : 0x808080;
      EXPECT_EQ(d.Rgb(20, t + i), top) << i;
      EXPECT_EQ(d.Rgb(l + i, 20), top) << i;
      EXPECT_EQ(d.Rgb(20, b - 1 - i), bottom) << i;
      EXPECT_EQ(d.Rgb(r - 1 - i, 20), bottom) << i;
    }
  }
}

// The rows and columns of the pixels of one colour inside a rectangle.
WinRect Extent(const TestDialog& d, const WinRect& r, uint32_t rgb) {
  WinRect e = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x)
      if (d.Rgb(x, y) == rgb) {
        e.left = std::min(e.left, x), e.top = std::min(e.top, y);
        e.right = std::max(e.right, x + 1), e.bottom = std::max(e.bottom, y + 1);
      }
  return e;
}

TEST_F(DrawnDialogTest, PressedButtonTextMovesOneRightAndDown) {
  const WinRect rect = {10, 10, 90, 40};
  TestDialog d(100, 50);
  auto* button = new CDrawnButton(0, rect, 0xFF808080, 0xFFFFFF00, 0, "Ok");
  d.AddControls({button});
  button->SetFlags(0, DRAWN_FOCUSED | DRAWN_DEFAULT);
  d.OnIdle();
  WinRect inner = {14, 14, 86, 36};
  WinRect up = Extent(d, inner, 0xFFFF00);
  ASSERT_LT(up.left, up.right);
  button->SetFlags(DRAWN_PRESSED, DRAWN_PRESSED);
  d.SetDirty();
  d.OnIdle();
  WinRect down = Extent(d, inner, 0xFFFF00);
  EXPECT_EQ(down.left, up.left + 1);
  EXPECT_EQ(down.top, up.top + 1);
  EXPECT_EQ(down.right, up.right + 1);
  EXPECT_EQ(down.bottom, up.bottom + 1);
}

TEST_F(DrawnDialogTest, FocusedButtonGetsItsDottedRectangle) {
  TestDialog d(100, 50);
  auto* button = new CDrawnButton(0, {10, 10, 90, 40}, 0xFF808080, 0xFF808080, 0, "");
  d.AddControls({button});
  d.OnIdle();
  EXPECT_EQ(d.Rgb(14, 14), 0x000000u);
  EXPECT_EQ(d.Rgb(15, 14), 0x808080u);
  EXPECT_EQ(d.Rgb(16, 14), 0x000000u);
}

TEST_F(DrawnDialogTest, WrappedTextStopsAtTheLastLineStartingAboveTheBottom) {
  // 15-pixel lines (no extra spacing in English): a rectangle 40 high holds
  // lines starting at 0, 15 and 30; the fourth would start at 45.
  OsWindowSetLanguageForTest(1, 0);
  TestDialog d(60, 80);
  d.AddControls({new CDrawnText(0, {0, 0, 60, 40}, 0xFF000000, DRAWN_TEXT_WRAP,
                                "aaaa bbbb cccc dddd eeee ffff")});
  d.OnIdle();
  WinRect ink = Extent(d, {0, 0, 60, 80}, 0x000000);
  EXPECT_GE(ink.bottom, 31);  // the third line is drawn (past the bottom)
  EXPECT_LE(ink.bottom, 45 + 1);
  EXPECT_EQ(Extent(d, {0, 46, 60, 80}, 0x000000).right, INT32_MIN);  // no fourth line
  // Three lines: ink in each band.
  for (int32_t top : {0, 15, 30}) EXPECT_NE(Extent(d, {0, top, 60, top + 15}, 0x000000).right, INT32_MIN);
  OsWindowSetLanguageForTest(0, 0);
}

TEST_F(DrawnDialogTest, LinkDrawsUnderlinedInTheHoverColourAndDottedWhenFocused) {
  TestDialog d(120, 40);
  auto* link = new CDrawnLink(1, {4, 4, 116, 24}, 0xFF0000FF, 0xFFFF0000, 0, "link");
  d.AddControls({link});
  d.OnIdle();
  EXPECT_NE(Extent(d, {4, 4, 116, 24}, 0x0000FF).right, INT32_MIN);
  EXPECT_EQ(d.Rgb(4, 4), 0x000000u);  // the focus dots start at the top left
  link->SetFlags(DRAWN_HOVERED, DRAWN_HOVERED | DRAWN_FOCUSED);
  d.SetDirty();
  d.OnIdle();
  EXPECT_EQ(Extent(d, {4, 4, 116, 24}, 0x0000FF).right, INT32_MIN);
  WinRect red = Extent(d, {4, 4, 116, 24}, 0xFF0000);
  ASSERT_NE(red.right, INT32_MIN);
  // Underlined: a full row of the hover colour.
  bool row = false;
  for (int32_t y = red.top; y < red.bottom; ++y) {
    bool full = true;
    for (int32_t x = red.left; x < red.right; ++x) full = full && d.Rgb(x, y) == 0xFF0000;
    row = row || full;
  }
  EXPECT_TRUE(row);
}

TEST_F(DrawnDialogTest, RemovingControlsForgetsTheHoverAndStopsTheTimer) {
  TestDialog d;
  d.AddControls({new CDrawnLink(7, kC, 0xFF003399, 0xFFFF3300, 0, "link")});
  Drain();
  WinInputMouseMove(d.GetWindow(), 140, 20);
  Drain();
  ASSERT_TRUE(d.HoverTimerRunning());
  d.RemoveAllControls();
  EXPECT_FALSE(d.HoverTimerRunning());
  EXPECT_EQ(d.GetControlCount(), 0u);
  WinInputTimer(d.GetWindow(), 1);
  Drain();
}

TEST_F(DrawnDialogTest, AnotherThreadIsRefusedInDebugBuilds) {
#ifndef NDEBUG
  EXPECT_ASSERTS(
      {
        TestDialog d;
        std::thread([&d] { d.OnIdle(); }).join();
      },
      "thread that made them");
#endif
}

TEST_F(DrawnDialogTest, PumpPollEndsHeadlessWindows) {
  OsWindowSetHeadlessForTest(1);
  TestDialog d;
  d.AddControls({new CDrawnFill(0, {0, 0, 10, 10}, 0xFF000000)});
  int passes = 0;
  while (DrawnDialogPumpPoll(10)) ++passes;
  EXPECT_EQ(d.GetWindow(), nullptr);
  EXPECT_NE(d.GetPixels(), nullptr);  // painted before it ended
  EXPECT_LT(passes, 10);
}

}  // namespace
