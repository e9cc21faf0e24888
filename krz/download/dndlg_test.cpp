/*
 * Checks the dialog helpers and the error window through real controls, synthetic input and the
 * painted pixel buffer. The fixture resets window and input state around each of its tests and
 * installs RunStep as the loop hook. A test that calls the blocking DownloadShowError can
 * therefore queue work in s_steps beforehand and have it run inside that loop. Headless mode is
 * the fixture's default, and tests that need a display turn it off themselves.
 */
#include "krz/download/dndlg.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/os/osinput.h"
#include "base/rtl/crc32.h"
#include "krz/download/dnctl.h"
#include "krz/download/dnerror.h"
#include "platform/window/desktop.h"
#include "platform/window/sdl/windowsdl.h"
#include "testing/testdir.h"

namespace {

// Pixels are 3 bytes each, blue first, in rows without padding. The result is 0xRRGGBB, so
// expected values read like the controls' colours without their alpha byte.
uint32_t Rgb(const CDrawnDialog* d, int32_t x, int32_t y) {
  const uint8_t* p = d->GetPixels() + (size_t(y) * d->GetWidth() + size_t(x)) * 3;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The whole buffer's CRC; on a mismatch the buffer goes to a PPM file in the
// test's build folder for a look.
void CheckBuffer(const CDrawnDialog* d, uint32_t expected, const char* name) {
  const uint8_t* pixels = d->GetPixels();
  ASSERT_NE(pixels, nullptr);
  size_t bytes = size_t(d->GetWidth()) * d->GetHeight() * 3;
  uint32_t crc = Crc32(0, pixels, bytes);
  if (crc == expected) return;
  std::string path = std::string(KRZ_TEST_OUTPUT_DIR) + "/" + name + ".ppm";
  if (FILE* f = fopen(path.c_str(), "wb")) {
    fprintf(f, "P6\n%u %u\n255\n", d->GetWidth(), d->GetHeight());
    for (size_t i = 0; i < bytes; i += 3) {
      uint8_t rgb[3] = {pixels[i + 2], pixels[i + 1], pixels[i]};
      fwrite(rgb, 1, 3, f);
    }
    fclose(f);
  }
  ADD_FAILURE() << name << ": buffer CRC " << std::hex << crc << ", expected " << expected
                << "; written to " << path;
}

// Work to run inside a dialog's own loop, one entry per pass. s_next counts the entries started,
// so a test can see that its step ran; passes after the last entry do nothing.
std::vector<std::function<void(CDrawnDialog*)>> s_steps;
size_t s_next = 0;
void RunStep(CDrawnDialog* dialog, void*) {
  if (s_next < s_steps.size()) s_steps[s_next++](dialog);
}

class DownloadDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    WinSoftReset();
    OsInputResetForTest();
    OsWindowSetHeadlessForTest(1);
    // The page banner depends on the code page class and user language, so the language is fixed
    // to keep the painted pixels and their CRC from varying with the machine.
    OsWindowSetLanguageForTest(1, 0);
    s_steps.clear();
    s_next = 0;
    DrawnDialogSetLoopHook(RunStep, nullptr);
  }
  void TearDown() override {
    DrawnDialogSetLoopHook(nullptr, nullptr);
    OsWindowSetHeadlessForTest(-1);
    OsWindowSetLanguageForTest(0, 0);
    WinSoftReset();
    OsInputResetForTest();
  }
};

// Each rectangle is placed in a 512 x 360 client. The full-window art would start at 28 + 230 -
// 256 = 2 and end at 514, so it moves left to 0; vertically, 50 + 68 - 180 = -62 is raised to 0.
TEST(DownloadCentreRect, CentresAndKeepsInsideTheClient) {
  struct Case {
    const char* name;
    WinRect rect;
    int32_t width, height;
    WinRect expect;
  } cases[] = {
      {"the banner", {28, 50, 488, 186}, 460, 136, {28, 50, 488, 186}},
      {"smaller", {28, 50, 488, 186}, 80, 64, {218, 86, 298, 150}},
      {"past the right edge", {400, 10, 500, 30}, 200, 10, {312, 15, 512, 25}},
      {"past the bottom", {0, 340, 100, 360}, 100, 40, {0, 320, 100, 360}},
      {"the full-window art", {28, 50, 488, 186}, 512, 360, {0, 0, 512, 360}},
      {"starting before 0, wider than the client", {0, 0, 100, 100}, 600, 400, {0, 0, 512, 360}},
      {"starting before 0 only", {-50, -50, 10, 10}, 20, 20, {0, 0, 20, 20}},
  };
  for (const Case& c : cases) {
    WinRect r = DownloadCentreRect(c.rect, c.width, c.height, 512, 360);
    EXPECT_EQ(r.left, c.expect.left) << c.name;
    EXPECT_EQ(r.top, c.expect.top) << c.name;
    EXPECT_EQ(r.right, c.expect.right) << c.name;
    EXPECT_EQ(r.bottom, c.expect.bottom) << c.name;
  }
}

class TestDialog : public CDownloadDialog {
 public:
  TestDialog() : CDownloadDialog(u"Test", 64, 32, true) {}
  void OnDeviceChange() override { ++arrivals; }
  int arrivals = 0;
};

// Records its destruction.
class CTracked : public CDrawnControl {
 public:
  // The log is borrowed and written from the destructor, so it must outlive the dialog that owns
  // the control.
  CTracked(unsigned id, std::vector<unsigned>* log)
      : CDrawnControl(id, {0, 0, 1, 1}, 0, 0, 0, 0, nullptr, 0), m_log(log) {}
  ~CTracked() override { m_log->push_back(m_id); }
  void Draw(CDrawnDialog*) override {}

 private:
  std::vector<unsigned>* m_log;
};

TEST_F(DownloadDialogTest, SetDataReplacesByIdAndMarksDirty) {
  TestDialog d;
  auto* text = new CDnText(3, {0, 0, 64, 16}, 0xFF000000, 0, "before");
  auto* bar = new CDnProgressBar(5, {0, 20, 64, 24}, 0xFF000000);
  d.AddControls({text, bar});
  // The first idle pass paints and clears the dirty mark, so the mark checked next can only come
  // from the setter.
  d.OnIdle();
  EXPECT_FALSE(d.IsDirty());
  DownloadDialogSetText(&d, 3, "after");
  EXPECT_STREQ(text->GetText(), "after");
  EXPECT_TRUE(d.IsDirty());
  d.OnIdle();
  DownloadDialogSetValue(&d, 5, 0x01020304);
  EXPECT_EQ(bar->GetValue(), 0x01020304u);
  EXPECT_EQ(bar->GetDataBytes(), 4u);
  EXPECT_TRUE(d.IsDirty());
  DownloadDialogSetText(&d, 3, nullptr);
  EXPECT_STREQ(text->GetText(), "");
  // Data without a terminator shows as empty, never read past.
  DownloadDialogSetData(&d, 3, "abc", 3);
  EXPECT_STREQ(text->GetText(), "");
  EXPECT_ASSERTS(DownloadDialogSetText(&d, 9, "x"), "control");
}

TEST_F(DownloadDialogTest, RemovingAllDestroysLastToFirst) {
  std::vector<unsigned> log;
  {
    TestDialog d;
    d.AddControls({new CTracked(1, &log), new CTracked(2, &log), new CTracked(3, &log)});
    d.RemoveAllControls();
    EXPECT_EQ(log, (std::vector<unsigned>{3, 2, 1}));
    // This batch stays in place until the block ends, which shows that a cleared dialog can be
    // filled again and that its destructor also goes backwards.
    d.AddControls({new CTracked(4, &log), new CTracked(5, &log)});
  }
  EXPECT_EQ(log, (std::vector<unsigned>{3, 2, 1, 5, 4}));  // the destructor too
}

TEST_F(DownloadDialogTest, APageWithoutATabStopHasNoFocus) {
  // The repair window's page: background, text and bar, nothing to focus.
  OsWindowSetHeadlessForTest(0);
  CDownloadDialog d(u"Kestrune", 512, 360, false);
  DownloadAddPageBackground(&d);
  d.AddControls({new CDnText(0, {80, 298, 404, 326}, 0xFF464646, 0x100, "Repairing"),
                 new CDnProgressBar(1, {80, 330, 404, 334}, 0xFF464646)});
  HWindow w = d.GetWindow();
  // Tab could move the focus, Return press a default button and Space a focused one; on this page
  // they must find nothing to act on.
  for (uint32_t vk : {VK_TAB, VK_RETURN, VK_SPACE}) {
    uint32_t scan = WinMapVirtualKey(vk, MAPVK_VK_TO_VSC, nullptr);
    WinInputKey(w, scan, false, vk, true, false);
    WinInputKey(w, scan, false, vk, false, false);
  }
  WinInputMouseMove(w, 100, 332);
  WinInputButton(w, 0, true, 1);
  WinInputButton(w, 0, false, 1);
  while (WinPeekMessage(nullptr)) OsWindowPump(false);
  EXPECT_EQ(d.GetFocused(), nullptr);
  EXPECT_EQ(d.FindByFlags(DRAWN_DEFAULT), nullptr);
  EXPECT_EQ(d.FindByFlags(DRAWN_PRESSED), nullptr);
  // With 4096 as the full value, 2048 fills 324 * 2048 / 4096 = 162 pixels, columns 80 to 241, and
  // 242 is the first left unfilled.
  DownloadDialogSetValue(&d, 1, 2048);
  d.OnIdle();
  EXPECT_EQ(Rgb(&d, 80, 331), 0x464646u);
  EXPECT_EQ(Rgb(&d, 241, 331), 0x464646u);  // half of 324 pixels
  EXPECT_NE(Rgb(&d, 242, 331), 0x464646u);
}

TEST_F(DownloadDialogTest, DeviceArrivalReachesTheOperation) {
  TestDialog d;
  OsMsg arrival = {OS_INPUT_DEVICE_CHANGE, 0, 0, 1, 0, nullptr};
  // Differs from the arrival only in its zero code, so OnInput drops it and the count stays at 1.
  OsMsg removal = {OS_INPUT_DEVICE_CHANGE, 0, 0, 0, 0, nullptr};
  d.OnInput(arrival);
  d.OnInput(removal);
  EXPECT_EQ(d.arrivals, 1);
}

TEST_F(DownloadDialogTest, ErrorWindowHeadlessReturns) {
  DownloadShowError("Nothing can show this.");
  EXPECT_EQ(s_next, 0u);
  EXPECT_EQ(OsWindowTableSize(), 0u);
}

TEST_F(DownloadDialogTest, ErrorWindowPaintsItsPanelAndEndsOnOk) {
  s_steps = {[](CDrawnDialog* d) {
    // The hook runs before the pump of the same pass, so the step paints the page itself before
    // reading pixels.
    d->OnIdle();
    EXPECT_EQ(d->GetWidth(), 512u);
    EXPECT_EQ(d->GetHeight(), 360u);
    // The stripes (x mod 4 < 2: 0x73, else 0x7D) around the banner.
    EXPECT_EQ(Rgb(d, 0, 300), 0x737373u);
    EXPECT_EQ(Rgb(d, 1, 300), 0x737373u);
    EXPECT_EQ(Rgb(d, 2, 300), 0x7D7D7Du);
    EXPECT_EQ(Rgb(d, 511, 20), 0x7D7D7Du);
    // The frame, 2 pixels inside (32,190)-(480,352), below the banner.
    for (auto [x, y] : {std::pair{32, 200}, {33, 200}, {479, 200}, {478, 200}, {100, 190},
                        {100, 191}, {100, 351}, {100, 350}})
      EXPECT_EQ(Rgb(d, x, y), 0u) << x << "," << y;
    // The panel's fill, 0xF0804040 over the stripes, left of the text.
    EXPECT_EQ(Rgb(d, 34, 200), 0x804444u);
    // Alpha 0xF0 is 240 of 255: over 0x7D, (64 * 240 + 125 * 15) / 255 = 67.6 rounds to 0x44, and
    // red likewise gives 0x80. Over a 0x73 stripe the 0x44 would be 0x43, so the column matters.
    EXPECT_EQ(Rgb(d, 35, 340), 0x804444u);
    EXPECT_EQ(Rgb(d, 34, 340), 0x804444u);  // 34 mod 4 = 2: over 0x7D
    // OK: the focused default button's black frame.
    EXPECT_EQ(Rgb(d, 388, 334), 0u);
    EXPECT_EQ(Rgb(d, 467, 334), 0u);
    // Covers what the sampled pixels leave out, such as the banner and the text.
    CheckBuffer(d, 0x4B793E6Eu, "download_error");
    WinInputMouseMove(d->GetWindow(), 420, 334);
    WinInputButton(d->GetWindow(), 0, true, 1);
    WinInputButton(d->GetWindow(), 0, false, 1);
  }};
  DownloadShowError(
      "Unable To Open Archive File\n\nKestrune is unable to access its archive file. Please "
      "verify that this file is accessible and writeable.");
  EXPECT_EQ(s_next, 1u);
  EXPECT_EQ(OsWindowTableSize(), 0u);
}

TEST_F(DownloadDialogTest, ErrorWindowWithADisplayWaitsForOk) {
  OsWindowSetHeadlessForTest(0);
  int passes = 0;
  s_steps.assign(20, [&passes](CDrawnDialog* d) {
    // Return reaches OK as the focused default button. Waiting for the fifth pass shows that the
    // window stays open by itself; ending before 20 shows that the key closed it.
    if (++passes == 5) {
      WinInputKey(d->GetWindow(), 0x1C, false, VK_RETURN, true, false);
      WinInputKey(d->GetWindow(), 0x1C, false, VK_RETURN, false, false);
    }
  });
  DownloadShowError("Message");
  EXPECT_GE(passes, 5);
  EXPECT_LT(passes, 20);
}

// Over SDL's offscreen driver: a click pushed to SDL before pumping presses OK.
TEST_F(DownloadDialogTest, ErrorWindowTakesAClickPushedToSdl) {
  ASSERT_EQ(0u, WinCount());
  WinSdlUseOffscreen();
  WinSdlInstall();
  {
    CDownloadErrorWindow window("Message");
    uint32_t id = WinSdlWindowId(window.GetWindow());
    ASSERT_NE(id, 0u);
    for (uint32_t type : {uint32_t(SDL_MOUSEBUTTONDOWN), uint32_t(SDL_MOUSEBUTTONUP)}) {
      SDL_Event e{};
      e.type = type;
      // The event names its target window by id, so the click needs this one to reach the dialog.
      e.button.windowID = id;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.clicks = 1;
      e.button.x = 420;
      e.button.y = 334;
      ASSERT_EQ(1, SDL_PushEvent(&e));
    }
    while (!window.Done() && DrawnDialogPumpPoll(10)) {
    }
    EXPECT_TRUE(window.Done());  // pressed, not ended by the no-display rule
    // The command destroys the OS window at once, while the dialog object lives on to the end of
    // the block.
    EXPECT_EQ(window.GetWindow(), nullptr);
  }
  EXPECT_FALSE(WinSdlIsStarted());
  // The backend is put back only after the block has destroyed the window that used it.
  WinSetBackend(nullptr);
}

}  // namespace
