/*
 * Checks COsWindow and the OsWindow functions by injecting input and then comparing the recorded
 * callbacks and the pixel buffer. Input calls queue messages, which reach a window when Drain or
 * OsWindowPump dispatches them; a test therefore drains what creation left, clears its record,
 * injects, drains again and compares. The text tests draw from a paint callback, since measuring
 * and drawing work just while painting, and judge the result by the box of changed pixels. The
 * window table, language and headless setting are shared by the whole process, so the tests put
 * back what they change.
 */
#include "base/os/oswindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/window/desktop.h"

namespace {

// Records what the window is told: counts of idle and paint calls, and the input types in arrival
// order. Tests clear types after draining, so that messages from creation don't mix with the
// injected ones.
class TestWindow : public COsWindow {
 public:
  TestWindow(unsigned width = 100, unsigned height = 60, bool closeBox = true)
      : COsWindow(u"Test", width, height, closeBox) {}
  void OnIdle() override { ++idles; }
  void OnInput(const OsMsg& msg) override { types.push_back(msg.type); }
  // Pixels are three bytes each with rows packed without padding, so pixel (x, y) starts at (y *
  // width + x) * 3. Byte 2 carries red.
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
  // Peeks before it pumps because OsWindowPump(false) also returns true with an empty queue while
  // a window exists; looping on its result would not end.
  static void Drain() {
    while (WinPeekMessage(nullptr)) OsWindowPump(false);
  }
};

TEST_F(OsWindowTest, SizesRoundUpAndIndexesAreReused) {
  EXPECT_FALSE(OsWindowPump(false));  // no window
  {
    TestWindow a(301, 150);
    // 304 and 152 are the next multiples of 8 (301 = 37 * 8 + 5, 150 = 18 * 8 + 6). They are also
    // the next multiples of 4, so these two sizes don't tell the two steps apart.
    EXPECT_EQ(a.GetWidth(), 304u);
    EXPECT_EQ(a.GetHeight(), 152u);
    auto b = std::make_unique<TestWindow>();
    EXPECT_EQ(b->GetIndex(), 1u);
    EXPECT_EQ(OsWindowGetLast(), b->GetWindow());
    b.reset();
    // Destroying the last window leaves no last window; the older one doesn't take its place.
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
  // Draining may idle as well, so the count is taken afresh and compared by difference.
  int idles = w.idles;
  EXPECT_TRUE(OsWindowPump(false));
  EXPECT_EQ(w.idles, idles + 1);
  EXPECT_TRUE(w.types.empty() || w.types.back() != OS_INPUT_KEY_DOWN);
  w.types.clear();
  // The fifth argument is the key's state: true arrives as OS_INPUT_KEY_DOWN, false as
  // OS_INPUT_KEY_UP.
  WinInputKey(w.GetWindow(), 0x1E, false, 0, true, false);
  // A waiting pump must not be called on an empty queue here; the key queued just above lets it
  // return.
  EXPECT_TRUE(OsWindowPump(true));
  ASSERT_FALSE(w.types.empty());
  EXPECT_EQ(w.types[0], OS_INPUT_KEY_DOWN);
}

TEST_F(OsWindowTest, ButtonsCaptureAndCloseFollowTheCloseBox) {
  TestWindow w, fixed(100, 60, false);
  Drain();
  // Capture follows the button: taken when the press is dispatched, given up at the release.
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
  // The close has already destroyed the window, so a second destroy reports false.
  EXPECT_FALSE(w.DestroyWindow());
}

TEST_F(OsWindowTest, AModalWindowKeepsInputFromTheOthers) {
  TestWindow below, chooser;
  Drain();
  chooser.SetModal(true);
  // Cleared after the modal state is set, so that the comparison below sees just the three
  // injected messages.
  below.types.clear();
  WinInputKey(below.GetWindow(), 0x1E, false, 0, true, false);
  WinInputButton(below.GetWindow(), 0, true, 1);
  below.TimerStart(1000);
  // Injects the tick instead of waiting out the 1000 ms; the timer must be running for a tick to
  // be delivered.
  WinInputTimer(below.GetWindow(), 1);
  Drain();
  EXPECT_EQ(below.types, std::vector<int32_t>{OS_INPUT_TIMER});  // ticks go on
  chooser.SetModal(false);
  // Input dropped while the other window was modal isn't delivered later: Drain has already
  // emptied the queue, and the newest entry is this key's release.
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
  // The tick is still in the queue at this point. It must be discarded at dispatch, so the count
  // stays at the one tick from before.
  w.TimerStop();
  Drain();
  EXPECT_EQ(w.types.size(), 1u);
}

TEST_F(OsWindowTest, PaintingFillsTheFaceAndShowsTheBuffer) {
  TestWindow w(8, 4);
  Drain();
  // Paints at once, without the pump, so the buffer can be read right after it.
  w.Redraw();
  ASSERT_NE(w.GetPixels(), nullptr);
  const uint8_t* p = w.GetPixels();
  EXPECT_EQ(p[0], OS_WINDOW_FACE[0]);
  // Width 8 is kept as it is, so the pixel at (2, 1) starts at byte (8 + 2) * 3 = 30.
  const uint8_t* red = p + (1 * 8 + 2) * 3;
  EXPECT_EQ(red[2], 0xFF);
  EXPECT_EQ(red[0], 0);
  int paints = w.paints;
  WinInputExposed(w.GetWindow());
  Drain();
  // One exposure gives one paint, counted from the value after Redraw.
  EXPECT_EQ(w.paints, paints + 1);
}

TEST_F(OsWindowTest, HeadlessWaitingPumpClosesTheWindows) {
  TestWindow a, b;
  Drain();
  OsWindowSetHeadlessForTest(1);
  // A running timer could still bring work, so it keeps the windows open in headless mode; once it
  // stops, a waiting pump has nothing to wait for and closes both.
  a.TimerStart(1000);
  EXPECT_TRUE(OsWindowPump(false));  // a timer runs: nothing closes
  a.TimerStop();
  EXPECT_FALSE(OsWindowPump(true));
  EXPECT_EQ(a.GetWindow(), nullptr);
  EXPECT_EQ(b.GetWindow(), nullptr);
  // With no window left the pump returns false at once, even when asked to wait.
  EXPECT_FALSE(OsWindowPump(true));
}

TEST(OsAppInfo, TheValueIsKept) {
  OsSetAppInfo("Name", 5);
  EXPECT_EQ(OsGetAppValue(), 5u);
  // The value belongs to the process, so it is set back for later tests.
  OsSetAppInfo("Name", 0);
}

}  // namespace

// --- fonts and text
namespace {

// Paints through a callback that gets the window while painting.
class TextWindow : public COsWindow {
 public:
  // The font is added in the constructor, which gives each TextWindow the same first font and lets
  // a font number from one window be used in another that adds its fonts in the same order.
  TextWindow() : COsWindow(u"Text", 200, 80, true) { font = FontAdd(-15, false, false); }
  void OnPaint(uint8_t*, unsigned) override {
    if (paint) paint(*this);
  }
  // May be empty; the window then shows the bare face colour.
  std::function<void(TextWindow&)> paint;
  unsigned font;
};

constexpr uint8_t kBlack[3] = {0, 0, 0};

// The box of pixels that differ from the face colour.
WinRect Ink(const COsWindow& w) {
  // Starts inverted so that the first differing pixel sets all four sides. Right and bottom are
  // exclusive: a single pixel at (2, 1) gives {2, 1, 3, 2}. Without a differing pixel the box
  // stays inverted.
  WinRect box = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  const uint8_t* p = w.GetPixels();
  for (unsigned y = 0; y < w.GetHeight(); ++y)
    for (unsigned x = 0; x < w.GetWidth(); ++x)
      if (memcmp(p + (y * w.GetWidth() + x) * 3, OS_WINDOW_FACE, 3) != 0) {
        box.left = std::min(box.left, int32_t(x));
        box.top = std::min(box.top, int32_t(y));
        box.right = std::max(box.right, int32_t(x) + 1);
        box.bottom = std::max(box.bottom, int32_t(y) + 1);
      }
  return box;
}

// Edges may coincide, as both boxes have exclusive right and bottom sides.
bool Inside(const WinRect& inner, const WinRect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

}  // namespace

TEST_F(OsWindowTest, TextPlacementFlags) {
  struct Case {
    unsigned flags;
    bool right, centre, bottom, vcentre;
  } cases[] = {
      {0, false, false, false, false},
      {OS_TEXT_RIGHT, true, false, false, false},
      {OS_TEXT_CENTER, false, true, false, false},
      {OS_TEXT_BOTTOM, false, false, true, false},
      {OS_TEXT_VCENTER | OS_TEXT_CENTER, false, true, false, true},
  };
  // The centre is (100, 40). With the slack below, right-aligned ink must reach x = 177,
  // left-aligned ink must start by x = 23, and bottom-aligned ink must reach y = 64.
  const WinRect rect = {20, 10, 180, 70};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    TextWindow w;
    unsigned width = 0;
    w.paint = [&](TextWindow& t) {
      // Measured inside the callback because TextGetWidth returns 0 outside painting. "Hg" has a
      // tall letter and one with a descender, so its ink nearly fills the line.
      width = t.TextGetWidth(t.font, "Hg");
      t.TextDraw(t.font, kBlack, rect, c.flags, "Hg", nullptr);
    };
    w.Redraw();
    WinRect ink = Ink(w);
    ASSERT_TRUE(Inside(ink, rect));
    ASSERT_GT(width, 0u);
    EXPECT_LE(unsigned(ink.right - ink.left), width);
    // Glyphs don't fill their cells to the edge, so the ink may miss the rectangle's side by a few
    // pixels; vertically twice as much is allowed for.
    int slack = 3;
    if (c.right)
      EXPECT_GE(ink.right, rect.right - slack);
    else if (c.centre)
      EXPECT_NEAR((ink.left + ink.right) / 2, (rect.left + rect.right) / 2, slack);
    else
      EXPECT_LE(ink.left, rect.left + slack);
    if (c.bottom)
      EXPECT_GE(ink.bottom, rect.bottom - 2 * slack);
    else if (c.vcentre)
      EXPECT_NEAR((ink.top + ink.bottom) / 2, (rect.top + rect.bottom) / 2, 2 * slack);
    else
      EXPECT_LE(ink.top, rect.top + 2 * slack);
  }
}

TEST_F(OsWindowTest, TextIsClippedUnlessWrapping) {
  for (unsigned flags : {0u, unsigned(OS_TEXT_WRAP)}) {
    TextWindow w;
    WinRect rect = {};
    w.paint = [&](TextWindow& t) {
      // Half the height of a line and half the width of the text.
      rect = {10, 10, int32_t(10 + t.TextGetWidth(t.font, "WWWW") / 2), 10 + 6};
      t.TextDraw(t.font, kBlack, rect, flags, "WWWW", nullptr);
    };
    w.Redraw();
    WinRect ink = Ink(w);
    // Without flags the ink stays in the rectangle; with OS_TEXT_WRAP it goes past it, since a
    // line is drawn whole even where it is higher than the rectangle.
    EXPECT_EQ(Inside(ink, rect), flags == 0) << flags;
  }
}

TEST_F(OsWindowTest, TextWrapsAndGivesTheNextLine) {
  struct Case {
    const char* text;
    const char* fits;  // the part the rectangle is made for
    unsigned codePage, language;
    size_t next;        // offset of the next line
    const char* drawn;  // what the ink is as wide as
  } cases[] = {
      {"abc def", "abc d", 0, 0, 4, "abc"},     // cut after the blank
      {"abcdefgh", "abcd", 0, 0, 4, "abcd"},    // a long word is cut
      {"ab\ncd", "abcdefgh", 0, 0, 3, "ab"},    // a line feed ends the line
      {"ab  \ncd", "abcdefgh", 0, 0, 5, "ab"},  // blanks and one line feed skipped
      {"abc def", "abc d", 5, 8, 5, "abc d"},   // East-Asian pair: cut anywhere
      {"abc def", "abc d", 5, 1, 4, "abc"},     // not a pair
      {"\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9", 0, 0, 2, "\xC3\xA9"},  // whole sequences
      {"Wide", "", 0, 0, 1, "W"},  // at least one character a line
  };
  // Each rectangle is exactly as wide as the text in fits. For "abc def" with room for "abc d",
  // the line breaks after the blank: "abc" is drawn and next points at offset 4, the "d".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    OsWindowSetLanguageForTest(c.codePage, c.language);
    TextWindow w;
    const char* next = nullptr;
    unsigned drawnWidth = 0;
    w.paint = [&](TextWindow& t) {
      int32_t width = int32_t(t.TextGetWidth(t.font, c.fits));
      drawnWidth = t.TextGetWidth(t.font, c.drawn);
      t.TextDraw(t.font, kBlack, {10, 10, 10 + width, 40}, OS_TEXT_WRAP, c.text, &next);
    };
    w.Redraw();
    // Put back before the first assertion, as a failing ASSERT leaves the function and would hand
    // the setting to later tests.
    OsWindowSetLanguageForTest(0, 0);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(size_t(next - c.text), c.next);
    WinRect ink = Ink(w);
    // The rectangle starts at x = 10, so right - 10 is the drawn width. One pixel of excess is
    // allowed, and the lower bound of half shows that the expected part was drawn at all.
    EXPECT_LE(unsigned(ink.right - 10), drawnWidth + 1);
    EXPECT_GT(unsigned(ink.right - 10), drawnWidth / 2);
  }
}

TEST_F(OsWindowTest, TextOnlyWhilePainting) {
  TextWindow w;
  w.Redraw();
  const uint8_t* pixels = w.GetPixels();
  ASSERT_NE(pixels, nullptr);
  std::vector<uint8_t> before(pixels, pixels + w.GetWidth() * w.GetHeight() * 3);
  // Starts non-null so that the null below proves TextDraw wrote it even though it drew nothing.
  const char* next = "x";
  w.TextDraw(w.font, kBlack, {0, 0, 100, 40}, 0, "abc", &next);
  EXPECT_EQ(next, nullptr);
  EXPECT_EQ(w.TextGetWidth(w.font, "abc"), 0u);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), w.GetPixels()));
}

TEST_F(OsWindowTest, FontStylesAccessKeysAndBoxes) {
  TextWindow w;
  unsigned plain = w.font, bold = w.FontAdd(-15, true, false), under = w.FontAdd(-15, false, true);
  unsigned widths[6] = {};
  w.paint = [&](TextWindow& t) {
    widths[0] = t.TextGetWidth(plain, "Open");
    widths[1] = t.TextGetWidth(bold, "Open");
    widths[2] = t.TextGetWidth(plain, "&Open", OS_TEXT_ACCESS_KEY);
    widths[3] = t.TextGetWidth(plain, "a&&b", OS_TEXT_ACCESS_KEY);
    widths[4] = t.TextGetWidth(plain, "a&b");
    widths[5] = t.TextGetWidth(plain, "\xE4\xB8\xAD");  // no glyph: a box
  };
  w.Redraw();
  // "Open" has four characters, hence 4 pixels more in bold.
  EXPECT_EQ(widths[1], widths[0] + 4);  // one pixel a character
  EXPECT_EQ(widths[2], widths[0]);
  // With access keys on, "&&" stands for one plain "&", so the width equals that of "a&b" drawn
  // without the flag.
  EXPECT_EQ(widths[3], widths[4]);
  EXPECT_GT(widths[5], 0u);

  // The underline lies below the ink of the plain text; the access key's
  // underline spans only its character. Each ink box comes with the extent of
  // its bottom row.
  auto inkOf = [&](unsigned font, const char* text, unsigned flags, WinRect* bottomRow) {
    TextWindow t;
    // Same fonts in the same order as in w, so that the numbers plain, bold and under mean the
    // same here.
    t.FontAdd(-15, true, false);
    t.FontAdd(-15, false, true);
    t.paint = [&](TextWindow& p) {
      p.TextDraw(font, kBlack, {10, 10, 190, 70}, flags, text, nullptr);
    };
    t.Redraw();
    WinRect box = Ink(t);
    if (bottomRow) {
      *bottomRow = {INT32_MAX, box.bottom - 1, INT32_MIN, box.bottom};
      for (int32_t x = 0; x < int32_t(t.GetWidth()); ++x)
        if (memcmp(t.GetPixels() + (size_t(box.bottom - 1) * t.GetWidth() + x) * 3, OS_WINDOW_FACE,
                   3)) {
          bottomRow->left = std::min(bottomRow->left, x);
          bottomRow->right = std::max(bottomRow->right, x + 1);
        }
    }
    return box;
  };
  unsigned a = 0, ac = 0;
  w.paint = [&](TextWindow& t) {
    a = t.TextGetWidth(plain, "a");
    ac = t.TextGetWidth(plain, "ac");
  };
  w.Redraw();
  // "ace" has no descenders, so ink below the plain text can come from nothing but the underline.
  WinRect plainInk = inkOf(plain, "ace", 0, nullptr), underRow;
  WinRect underInk = inkOf(under, "ace", 0, &underRow);
  EXPECT_GT(underInk.bottom, plainInk.bottom);
  EXPECT_EQ(underRow.left, 10);
  WinRect firstRow, lastRow;
  EXPECT_EQ(inkOf(plain, "&ace", OS_TEXT_ACCESS_KEY, &firstRow).bottom, underInk.bottom);
  EXPECT_EQ(inkOf(plain, "ac&e", OS_TEXT_ACCESS_KEY, &lastRow).bottom, underInk.bottom);
  EXPECT_EQ(firstRow.left, 10);
  EXPECT_EQ(firstRow.right, int32_t(10 + a));
  // The text starts at x = 10, so the underline of "e" begins after the width of "ac" and ends
  // where a full underline does.
  EXPECT_EQ(lastRow.left, int32_t(10 + ac));
  EXPECT_EQ(lastRow.right, underRow.right);
  WinRect boxInk = inkOf(plain, "\xE4\xB8\xAD", 0, nullptr);
  EXPECT_GT(boxInk.right - boxInk.left, 2);
}

TEST_F(OsWindowTest, FontHeightAndSizeClass) {
  TextWindow w;
  struct Case {
    int height;
    unsigned stored, sizeClass;
  } cases[] = {{11, 11, 1}, {12, 12, 2}, {-15, 15, 2}, {-17, 17, 2}, {-18, 18, 3}, {-22, 22, 3}};
  // The height is stored without its sign, and the classes change at 12 and at 18: 11 gives 1, 12
  // to 17 give 2, 18 and above give 3. This holds with a known language; an unknown one gives 0.
  OsWindowSetLanguageForTest(1, 9);
  for (const Case& c : cases) {
    unsigned font = w.FontAdd(c.height, false, false);
    EXPECT_EQ(w.FontGetHeight(font), c.stored);
    EXPECT_EQ(w.FontGetSizeClass(font), c.sizeClass) << c.height;
  }
  OsWindowSetLanguageForTest(1, 0);  // language unknown
  EXPECT_EQ(w.FontGetSizeClass(w.font), 0u);
  OsWindowSetLanguageForTest(0, 0);
}

TEST_F(OsWindowTest, HelpersCentreMinimiseRestoreAndTitle) {
  WinSoftSetScreenSize(1024, 768);
  TestWindow w(301, 150);
  WinPoint origin{};
  ASSERT_TRUE(WinGetOrigin(w.GetWindow(), &origin));  // centred at creation
  // (1024 - 304) / 2 = 360 and (768 - 152) / 2 = 308, using the rounded window size.
  EXPECT_EQ((1024 - 304) / 2, origin.x);
  EXPECT_EQ((768 - 152) / 2, origin.y);
  // Larger than the screen: no negative coordinate.
  WinSoftSetScreenSize(200, 100);
  // Plain centring would give (200 - 304) / 2 = -52; the origin is held at 0 so the window's top
  // left corner stays reachable.
  OsWindowCenter(w.GetWindow());
  ASSERT_TRUE(WinGetOrigin(w.GetWindow(), &origin));
  EXPECT_EQ(0, origin.x);
  EXPECT_EQ(0, origin.y);
  WinSoftSetScreenSize(1023, 767);  // odd: the half rounds down
  OsWindowCenter(w.GetWindow());
  ASSERT_TRUE(WinGetOrigin(w.GetWindow(), &origin));
  // 719 >> 1 = 359 and 615 >> 1 = 307.
  EXPECT_EQ((1023 - 304) >> 1, origin.x);
  EXPECT_EQ((767 - 152) >> 1, origin.y);

  Drain();
  w.types.clear();
  EXPECT_TRUE(OsWindowMinimize(w.GetWindow()));
  EXPECT_TRUE(WinIsMinimized(w.GetWindow()));
  EXPECT_TRUE(OsWindowMinimize(w.GetWindow()));  // already minimised
  OsWindowRestore(w.GetWindow());
  EXPECT_FALSE(WinIsMinimized(w.GetWindow()));
  Drain();
  // One size message from minimising and one from restoring; the repeated minimise succeeds but
  // sends none.
  EXPECT_EQ(w.types, (std::vector<int32_t>{OS_INPUT_SIZE, OS_INPUT_SIZE}));

  w.SetItemText(0, "Select installation folder");
  char title[64];
  ASSERT_TRUE(WinGetTitle(w.GetWindow(), title, sizeof(title)));
  EXPECT_STREQ("Select installation folder", title);
  w.SetItemText(101, "&Location");  // other items leave the title alone
  ASSERT_TRUE(WinGetTitle(w.GetWindow(), title, sizeof(title)));
  EXPECT_STREQ("Select installation folder", title);

  // Kept beforehand, since GetWindow returns null after the destroy. The helpers have to accept a
  // handle whose window is gone.
  HWindow gone = w.GetWindow();
  w.DestroyWindow();
  EXPECT_FALSE(OsWindowMinimize(gone));
  OsWindowRestore(gone);
  OsWindowCenter(gone);
}
