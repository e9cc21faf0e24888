/*
 * Drives the alert boxes with simulated input and checks their answers, their painted pixels and
 * what the link does. A box holds its caller until it ends, so a test first queues its actions in
 * s_steps; RunStep, installed as the dialog loop's hook, carries out one of them per turn of that
 * loop. The fixture runs headless, which ends a box whose steps have run out without an answer. A
 * derived fixture answers the box through events pushed to SDL instead.
 */
#include "krz/alert/alert.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/os/osinput.h"
#include "base/rtl/crc32.h"
#include "base/services/url.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/testlib/grrecorder.h"
#include "krz/alert/alertctl.h"
#include "platform/window/desktop.h"
#include "platform/window/sdl/windowsdl.h"
#include "testing/testdir.h"

namespace {

std::vector<std::function<void(CDrawnDialog*)>> s_steps;
// Counts the steps already run; tests compare it with the number they queued to prove that the box
// got that far.
size_t s_next = 0;

void RunStep(CDrawnDialog* dialog, void*) {
  if (s_next < s_steps.size()) s_steps[s_next++](dialog);
}

// The button calls carry no position, so the move before them decides where the click lands.
void Click(HWindow w, int32_t x, int32_t y) {
  WinInputMouseMove(w, x, y);
  WinInputButton(w, 0, true, 1);
  WinInputButton(w, 0, false, 1);
}
void Enter(HWindow w) {
  WinInputKey(w, 0x1C, false, VK_RETURN, true, false);
  WinInputKey(w, 0x1C, false, VK_RETURN, false, false);
}

// The text gets a byte order mark in front, as a UTF-16 file would have. The caller closes the
// profile.
HProfile Settings(const std::u16string& text) {
  HProfile p = ProfileCreate();
  std::u16string t = u"\uFEFF" + text;
  ProfileParseText(p, t.data(), unsigned(t.size()));
  return p;
}

// The whole buffer's CRC; on a mismatch the buffer goes to a PPM file in the
// test's build folder for a look.
void CheckBuffer(const CDrawnDialog* d, uint32_t expected, const char* name) {
  const uint8_t* pixels = d->GetPixels();
  ASSERT_NE(pixels, nullptr);
  // Three bytes per pixel and no padding between rows: 600 * 200 * 3 = 360000 bytes for an alert
  // box.
  size_t bytes = size_t(d->GetWidth()) * d->GetHeight() * 3;
  uint32_t crc = Crc32(0, pixels, bytes);
  if (crc == expected) return;
  std::string path = std::string(KRZ_TEST_OUTPUT_DIR) + "/" + name + ".ppm";
  if (FILE* f = fopen(path.c_str(), "wb")) {
    fprintf(f, "P6\n%u %u\n255\n", d->GetWidth(), d->GetHeight());
    for (size_t i = 0; i < bytes; i += 3) {
      // The buffer holds blue first, while PPM wants red first.
      uint8_t rgb[3] = {pixels[i + 2], pixels[i + 1], pixels[i]};
      fwrite(rgb, 1, 3, f);
    }
    fclose(f);
  }
  ADD_FAILURE() << name << ": buffer CRC " << std::hex << crc << ", expected " << expected
                << "; written to " << path;
}

// Returns 0xRRGGBB, so a colour compares with its constant in the box less the alpha byte. Pixel
// (300, 167) of a box 600 wide starts at byte (167 * 600 + 300) * 3 = 301500.
uint32_t Rgb(const CDrawnDialog* d, int32_t x, int32_t y) {
  const uint8_t* p = d->GetPixels() + (size_t(y) * d->GetWidth() + size_t(x)) * 3;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

class AlertTest : public testing::Test {
 protected:
  void SetUp() override {
    WinSoftReset();
    OsInputResetForTest();
    OsWindowSetHeadlessForTest(1);  // out of steps, the box ends
    OsWindowSetLanguageForTest(1, 0);
    UrlResetSettings();
    // Url10 is the entry that kUrl names, and the link test expects exactly this address.
    HProfile p = Settings(u"[Web]\nSupportSite=https://s.test\nUrl10=http://fixed.test/help\n");
    UrlApplySettings(p);
    HandleClose(p);
    s_steps.clear();
    s_next = 0;
    DrawnDialogSetLoopHook(RunStep, nullptr);
  }
  // The hook, the headless mode, the language and the URL settings outlive a test, so each is put
  // back for whichever test runs next.
  void TearDown() override {
    DrawnDialogSetLoopHook(nullptr, nullptr);
    OsWindowSetHeadlessForTest(-1);
    OsWindowSetLanguageForTest(0, 0);
    UrlResetSettings();
    WinSoftReset();
    OsInputResetForTest();
  }
};

constexpr unsigned kUrl = 10;

TEST_F(AlertTest, HeadlessBoxesEndAndAnswerNo) {
  AlertShow("Nothing can show this.", kUrl);
  EXPECT_EQ(s_next, 0u);
  EXPECT_FALSE(AlertAskYesNo("Continue?", "Detail", kUrl));
  EXPECT_EQ(OsWindowTableSize(), 0u);
}

TEST_F(AlertTest, ShowPaintsItsFillFrameAndControls) {
  s_steps = {[](CDrawnDialog* d) {
    // Paints the box; the pixels are read only after this.
    d->OnIdle();
    EXPECT_EQ(d->GetWidth(), 600u);
    EXPECT_EQ(d->GetHeight(), 200u);
    EXPECT_EQ(Rgb(d, 0, 0), 0xECE9D8u);      // the background fill
    EXPECT_EQ(Rgb(d, 599, 199), 0xECE9D8u);
    EXPECT_EQ(Rgb(d, 300, 167), 0x000000u);  // the focused default OK: its black frame
    EXPECT_EQ(Rgb(d, 262, 180), 0x000000u);
    EXPECT_EQ(Rgb(d, 337, 180), 0x000000u);
    // Each channel of 0xECE9D8 moves by 0x40. Adding it passes 0xFF in all three, hence white;
    // taking it away turns 0xEC, 0xE9 and 0xD8 into 0xAC, 0xA9 and 0x98.
    EXPECT_EQ(Rgb(d, 300, 168), 0xFFFFFFu);  // the light edge (+64, clamped)
    EXPECT_EQ(Rgb(d, 300, 188), 0xACA998u);  // the dark edge (-64)
    EXPECT_EQ(Rgb(d, 266, 171), 0x000000u);  // the focus dots, inset by 4
    EXPECT_EQ(Rgb(d, 267, 171), 0xECE9D8u);
    // The CRC covers the whole buffer, so a change to the message, the font or the layout needs a
    // new value here.
    CheckBuffer(d, 0x2093B28Eu, "alert_show");
    Enter(d->GetWindow());
  }};
  AlertShow("The graphics driver failed. Clicking on the address below opens a page about it.",
            kUrl);
  EXPECT_EQ(s_next, 1u);
  EXPECT_EQ(OsWindowTableSize(), 0u);
}

TEST_F(AlertTest, AskYesNoAnswers) {
  struct Case {
    const char* name;
    std::function<void(HWindow)> input;
    // Yes spans x 220 to 296 and No 304 to 380, both y 167 to 190, so the clicks at 250 and 340
    // with y 178 fall inside them.
    bool yes;
  } cases[] = {
      {"click on Yes", [](HWindow w) { Click(w, 250, 178); }, true},
      {"Enter on the default", [](HWindow w) { Enter(w); }, true},
      {"click on No", [](HWindow w) { Click(w, 340, 178); }, false},
      {"no input: the headless rule ends it", [](HWindow) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for all the cases, so each case has to rewind the steps itself.
    s_next = 0;
    s_steps = {[&c](CDrawnDialog* d) { c.input(d->GetWindow()); }};
    EXPECT_EQ(AlertAskYesNo("Continue?", "The detail.", kUrl), c.yes);
    EXPECT_EQ(OsWindowTableSize(), 0u);
    WinSoftReset();
  }
}

TEST_F(AlertTest, AskYesNoPaintsItsLayout) {
  s_steps = {[](CDrawnDialog* d) {
    d->OnIdle();
    EXPECT_EQ(Rgb(d, 220, 178), 0x000000u);  // Yes is the default: framed
    EXPECT_EQ(Rgb(d, 304, 178), 0xFFFFFFu);  // No: light left edge, no frame
    // The right edge of a control's rectangle is exclusive: No ends at 380, so its last column is
    // 379.
    EXPECT_EQ(Rgb(d, 379, 178), 0xACA998u);  // and its dark right edge
    CheckBuffer(d, 0x0CE0841Fu, "alert_yesno");
    Click(d->GetWindow(), 340, 178);
  }};
  EXPECT_FALSE(AlertAskYesNo("Continue?", "The detail.", kUrl));
}

intptr_t DeviceProc(HWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return WinDefWindowProc(window, message, wParam, lParam);
}

TEST_F(AlertTest, TheLinkMinimisesTheDeviceWindowAndOpensTheAddress) {
  std::string dir = TestMakeDir("alert_link");
  std::string script = dir + "/opener.sh";
  std::string record = dir + "/opened.txt";
  // The script writes its argument count and first argument, so the expected "1|" shows that the
  // address arrived as one argument.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << record << "'\n";
  chmod(script.c_str(), 0755);
  // The path is widened byte by byte, which is right only for an ASCII path.
  HProfile p = Settings(u"[Web]\nOpener=" + std::u16string(script.begin(), script.end()) + u"\n");
  UrlApplySettings(p);
  HandleClose(p);

  // A stand-in device whose driver names a window of the desktop.
  WinCreateInfo info;
  info.title = u"Device";
  info.proc = DeviceProc;
  HWindow deviceWindow = WinCreate(info);
  ASSERT_NE(deviceWindow, nullptr);
  CGrRecorder recorder;
  // The link handler minimises the window the device reports, so the recorder is given this one
  // before the device is created.
  recorder.window = deviceWindow;
  HGrDevice device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(GrDeviceExists());

  // The point (20, 136) lies in the link's rectangle, x 16 to 584 and y 128 to 144. The link gives
  // no answer, so a second step follows to end the box.
  s_steps = {[](CDrawnDialog* d) { Click(d->GetWindow(), 20, 136); },
             [](CDrawnDialog* d) { Enter(d->GetWindow()); }};
  AlertShow("Message", kUrl);
  EXPECT_EQ(s_next, 2u);
  EXPECT_TRUE(WinIsMinimized(deviceWindow));
  // The opener runs as a process of its own, so its record may come late; this waits at most 500 *
  // 10 ms, or 5 seconds.
  for (int i = 0; i < 500 && UrlOpenersRunning(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::stringstream got;
  got << std::ifstream(record).rdbuf();
  EXPECT_EQ(got.str(), "1|http://fixed.test/help");

  GrDeviceRelease(device);
  WinDestroy(deviceWindow);
}

// Over SDL's offscreen driver: events pushed to SDL before pumping reach the box.
class AlertSdlTest : public AlertTest {
 protected:
  void SetUp() override {
    AlertTest::SetUp();
    // The backend is about to change, so no window of the previous one may remain.
    ASSERT_EQ(0u, WinCount());
    WinSdlUseOffscreen();
    WinSdlInstall();
  }
  void TearDown() override {
    // The backend is taken out before the base fixture resets the window state.
    WinSetBackend(nullptr);
    AlertTest::TearDown();
  }
};

TEST_F(AlertSdlTest, PushedEventsAnswer) {
  struct Case {
    SDL_Scancode first;  // a Tab before Enter moves from Yes to No
    bool yes;
  } cases[] = {{SDL_SCANCODE_RETURN, true}, {SDL_SCANCODE_TAB, false}};
  for (const Case& c : cases) {
    s_next = 0;
    s_steps = {[&c](CDrawnDialog* d) {
      // SDL events name their window by SDL's own id, so the box's handle has to be translated
      // first.
      uint32_t id = WinSdlWindowId(d->GetWindow());
      ASSERT_NE(id, 0u);
      std::vector<SDL_Scancode> keys = {c.first};
      if (c.first != SDL_SCANCODE_RETURN) keys.push_back(SDL_SCANCODE_RETURN);
      for (SDL_Scancode key : keys)
        for (uint32_t type : {uint32_t(SDL_KEYDOWN), uint32_t(SDL_KEYUP)}) {
          SDL_Event e{};
          e.type = type;
          e.key.windowID = id;
          e.key.keysym.scancode = key;
          e.key.keysym.sym = SDL_GetKeyFromScancode(key);
          // SDL_PushEvent returns 1 only when the event was queued; 0 means that a filter dropped
          // it.
          ASSERT_EQ(1, SDL_PushEvent(&e));
        }
    }};
    EXPECT_EQ(AlertAskYesNo("Continue?", "Detail", kUrl), c.yes);
    EXPECT_EQ(s_next, 1u);
  }
  // Checks that SDL does not stay started once the boxes are gone.
  EXPECT_FALSE(WinSdlIsStarted());
}

}  // namespace
