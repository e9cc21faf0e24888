// Screenshots: the names, the settings raised for the shot and restored, and
// the reports.
#include "krz/ui/uiscreen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/controls/controls_testutil.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "engine/frame/frapi.h"
#include "engine/text/text.h"
#include "krz/ui/uishell_testfakes.h"
#include "testing/testdir.h"

namespace fs = std::filesystem;

namespace {

// Tests how shots are named, armed and restored, using real files in the folder and recording
// fakes for the calls around it. The fixture resets the records and empties the folder before each
// test, because the next name depends on what lies there. The naming test puts small files in
// place and asks for a name; the others run Begin and Capture as a pair, then read g_prefs for the
// values and g_shell for the calls and reports.
std::string Screens() { return TestDataDir() + "/Screens"; }

// Keeps the low byte of each UTF-16 unit, which is right only for ASCII such as the shot names
// compared here.
std::string Narrow16(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += char(c);
  return out;
}

class UiScreen : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    ShellFakesReset();
    fs::remove_all(Screens());
  }
  void TearDown() override {
    fs::remove_all(Screens());
    UiCtlFixture::TearDown();
  }
  // Creates the folder even for an empty list. The content of the files does not matter, since
  // naming looks only at their names.
  static void Touch(const std::vector<std::string>& names) {
    fs::create_directories(Screens());
    for (const std::string& name : names) TestWriteFile(Screens() + "/" + name, "x");
  }
  static std::string MakeName() {
    wchar path[260];
    if (!UiScreenshotMakeName(260, path)) return "<none>";
    const std::string full = Narrow16(path);
    return full.substr(full.find_last_of("\\/") + 1);
  }
};

}  // namespace

TEST_F(UiScreen, TheNextNameByTheFolder) {
  std::vector<std::string> all;
  for (int i = 1; i <= 999; ++i) {
    char name[32];
    snprintf(name, sizeof(name), "krz%03d.jpg", i);
    all.push_back(name);
  }
  std::vector<std::string> allBut7 = all;
  // The list starts at number 1, so index 6 holds krz007.jpg.
  allBut7.erase(allBut7.begin() + 6);
  struct Case {
    std::vector<std::string> present;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "krz001.jpg"},
      {{"krz005.jpg", "krz012.bmp"}, "krz013.jpg"},
      {{"krz999.jpg"}, "krz001.jpg"},
      {{"krz001.jpg", "krz002.bmp", "krz999.jpg"}, "krz003.jpg"},
      {allBut7, "krz007.jpg"},
      {all, "<none>"},
      // Not shots: letters or a sign before the extension, other names.
      {{"krzabc.jpg", "krz-01.jpg", "krz004.jpg"}, "krz005.jpg"},
      {{"krz-01.jpg"}, "krz001.jpg"},
      {{"shot998.jpg", "krz0100.jpg", "krz010.jpeg"}, "krz001.jpg"},
  };
  for (const Case& c : cases) {
    // Files of the previous case would otherwise still count towards this one's name.
    fs::remove_all(Screens());
    Touch(c.present);
    EXPECT_EQ(MakeName(), c.expected) << c.present.size();
  }
}

TEST_F(UiScreen, BeginRaisesTheSettingsAndCaptureRestoresThem) {
  g_prefs.map[1] = 0;
  g_prefs.map[2] = 1;
  // 4 lies above the level Begin asks for and must stay, while 1 lies below it and must become 3.
  for (uint32_t shadows : {4u, 1u}) {
    g_prefs.av[0] = shadows;
    g_shell.calls.clear();
    UiScreenshotBegin(true);
    EXPECT_TRUE(UiScreenshotIsWaiting());
    EXPECT_TRUE(FrameIsInterfaceShown());
    EXPECT_EQ(g_prefs.map[1], 3);
    EXPECT_EQ(g_prefs.map[2], 3);
    EXPECT_EQ(g_prefs.av[0], shadows == 4 ? 4u : 3u);
    // A second press before the render changes nothing.
    g_prefs.av[0] = 9;
    // If this call were not ignored, it would hide the interface and save the 9 as the value to
    // restore, and the checks below would fail.
    UiScreenshotBegin(false);
    EXPECT_TRUE(FrameIsInterfaceShown());
    g_prefs.av[0] = shadows == 4 ? 4u : 3u;
    UiScreenshotCapture();
    EXPECT_FALSE(UiScreenshotIsWaiting());
    EXPECT_EQ(g_prefs.map[1], 0);
    EXPECT_EQ(g_prefs.map[2], 1);
    EXPECT_EQ(g_prefs.av[0], shadows);
    // With the interface kept, AvHideOverlays is not called, so this is the first recorded call.
    EXPECT_EQ(g_shell.calls.front(), "ModelSetImpostorsSuppressed 1");
    EXPECT_EQ(g_shell.calls.back(), "MapApplyTerrainPrefs");
  }
}

TEST_F(UiScreen, ShiftHidesTheInterfaceForTheShotOnly) {
  UiScreenshotBegin(false);
  EXPECT_FALSE(FrameIsInterfaceShown());
  UiScreenshotCapture();
  EXPECT_TRUE(FrameIsInterfaceShown());
  EXPECT_EQ(g_shell.calls[0], "AvHideOverlays");
  EXPECT_NE(std::find(g_shell.calls.begin(), g_shell.calls.end(), "AvShowOverlays"),
            g_shell.calls.end());
}

TEST_F(UiScreen, NoNameReportsAndRestoresAllTheSame) {
  // "Screens" is a file: the folder cannot be made.
  TestWriteFile(Screens(), "not a folder");
  // 2 differs from both the reset value 0 and the raised 3, so finding it afterwards proves that
  // it was restored.
  g_prefs.map[2] = 2;
  UiScreenshotBegin(false);
  UiScreenshotCapture();
  ASSERT_EQ(g_shell.printed.size(), 1u);
  EXPECT_EQ(g_shell.printed[0].first, 10u);
  EXPECT_EQ(g_shell.printed[0].second, std::u16string(TextEncode(1863)));
  EXPECT_EQ(g_prefs.map[2], 2);
  EXPECT_TRUE(FrameIsInterfaceShown());
  fs::remove(Screens());
}
