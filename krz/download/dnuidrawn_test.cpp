// The drawn UI of the download windows on the software desktop: page contents
// by control ids and texts, a few pixels, the commands the pump reports, and
// the single-instance "window shown" mark.
#include "krz/download/dnuidrawn.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/os/osinput.h"
#include "base/os/ospath.h"
#include "base/os/oswindow.h"
#include "krz/alert/alertctl.h"
#include "krz/const/consttxtemb.h"
#include "krz/download/dnctl.h"
#include "platform/d3d9/testlib/golden.h"
#include "platform/window/desktop.h"

namespace {

// The picture is tightly packed rows of three bytes per pixel, blue first, and the result is
// 0xRRGGBB. In a 512-pixel-wide window (40,257) starts at byte (257 * 512 + 40) * 3 = 394872.
// Neither the coordinates nor the pointer is checked, so the window must have been painted,
// normally by Redraw, and the point must lie inside it.
uint32_t Rgb(const CDrawnDialog* d, int32_t x, int32_t y) {
  const uint8_t* p = d->GetPixels() + (size_t(y) * d->GetWidth() + size_t(x)) * 3;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The ids of the page's controls above the background (pattern and banner).
std::vector<unsigned> Ids(const CDrawnDialog* d) {
  // The ids keep the order of the control list, which runs bottom to top, so comparing the vector
  // checks the stacking as well as the content.
  std::vector<unsigned> ids;
  for (unsigned i = 2; i < d->GetControlCount(); ++i) ids.push_back(d->GetControl(i)->GetId());
  return ids;
}

// Compares whole strings by content, so a text that merely contains the wanted words does not
// count. Unlike Ids, the search starts at control 0.
bool HasText(const CDrawnDialog* d, const char* text) {
  for (unsigned i = 0; i < d->GetControlCount(); ++i)
    if (std::string(d->GetControl(i)->GetText()) == text) return true;
  return false;
}

// Goes through the desktop's input path: the pointer is moved first, then button 0 goes down and
// up at that place. The resulting command is not returned here; the caller collects it with
// PumpCommand.
void Click(CDrawnDialog* d, int32_t x, int32_t y) {
  WinInputMouseMove(d->GetWindow(), x, y);
  WinInputButton(d->GetWindow(), 0, true, 1);
  WinInputButton(d->GetWindow(), 0, false, 1);
}

// Pumps until a command comes or the queue is empty; returns the command.
unsigned PumpCommand(IDownloadUi* ui, DownloadWindow* w, bool* alive = nullptr) {
  unsigned command = 0;
  // Runs at most 50 passes that do not wait, so a page that sends nothing yields 0 instead of
  // hanging the test. One command ends the loop, and commands queued behind it stay for the next
  // call.
  for (int i = 0; i < 50; ++i) {
    bool ok = ui->Pump(w, false, &command);
    // Written on every pass, so the caller sees the answer of the last Pump: false once the window
    // is gone.
    if (alive) *alive = ok;
    if (!ok || command) break;
  }
  return command;
}

// The desktop, the input state, the headless switch and the language are process-wide, so they are
// set before each test and put back after it. Tests in this fixture start without a display.
class DownloadDrawnUiTest : public testing::Test {
 protected:
  void SetUp() override {
    WinSoftReset();
    OsInputResetForTest();
    OsWindowSetHeadlessForTest(1);
    OsWindowSetLanguageForTest(1, 0);
  }
  // Undoes the overrides even when a test changed them midway, as AWindowIsShownOnlyOnADisplay
  // does with the headless switch.
  void TearDown() override {
    OsWindowSetHeadlessForTest(-1);
    OsWindowSetLanguageForTest(0, 0);
    WinSoftReset();
    OsInputResetForTest();
  }
  // Borrowed from the process-wide UI and not freed here; tests destroy just the windows they
  // create.
  IDownloadUi* m_ui = DownloadDrawnUi();
};

TEST_F(DownloadDrawnUiTest, TheDrawnUiIsTheDefault) {
  // Passing null drops a UI that an earlier test may have set, so the next line sees the fallback.
  DownloadSetUi(nullptr);
  EXPECT_EQ(DownloadGetUi(), DownloadDrawnUi());
}

TEST_F(DownloadDrawnUiTest, UpdateSplashShowsProgressAndTheFailurePanel) {
  DownloadWindow* w = m_ui->Create(DOWNLOAD_WINDOW_UPDATE);
  ASSERT_NE(w, nullptr);
  CDrawnDialog* d = DownloadDrawnDialog(w);
  EXPECT_EQ(d->GetWidth(), 512u);
  EXPECT_EQ(d->GetHeight(), 360u);
  DownloadPageArgs args;
  args.text = ConstTxtEmbGet(14);
  m_ui->ShowPage(w, DOWNLOAD_PAGE_UPDATE_CONNECTING, args);
  EXPECT_EQ(Ids(d), (std::vector<unsigned>{2, 4, 3}));
  EXPECT_STREQ(d->FindById(3)->GetText(), ConstTxtEmbGet(14));
  m_ui->SetValue(w, 2, 50);
  m_ui->SetText(w, 3, "Downloading 1.5 MB");
  m_ui->SetText(w, 4, "12 files remaining");
  m_ui->SetValue(w, 9, 1);  // not on this page: dropped
  m_ui->Redraw(w);
  // The value 50 also shows that setting the absent id 9 did not spill over to another control.
  EXPECT_EQ(d->FindById(2)->GetValue(), 50u);
  EXPECT_STREQ(d->FindById(4)->GetText(), "12 files remaining");
  // The percent bar's fill runs to about half of (28,254)-(484,278).
  EXPECT_EQ(Rgb(d, 40, 257), 0x464646u);
  // The bar is 484 - 28 = 456 pixels wide, so 50 percent ends near x = 28 + 228 = 256. Column 40
  // is well inside the fill and 470 well outside, which leaves room for borders and rounding.
  EXPECT_NE(Rgb(d, 470, 257), 0x464646u);

  // This page is added over the progress page instead of replacing it, so ids 2, 4 and 3 stay at
  // the front of the list and the panel's controls follow them.
  m_ui->ShowPage(w, DOWNLOAD_PAGE_UPDATE_FAILURE, DownloadPageArgs());
  EXPECT_EQ(Ids(d), (std::vector<unsigned>{2, 4, 3, 0, 0, 0, 6}));  // on top
  EXPECT_TRUE(HasText(d, ConstTxtEmbGet(8)));
  m_ui->Redraw(w);
  // The frame of the panel in 0xC02040.
  EXPECT_EQ(Rgb(d, 20, 250), 0xC02040u);
  // Opaque: the bar's fill and its text do not show through.
  EXPECT_EQ(Rgb(d, 40, 257), 0xAD354Du);
  EXPECT_EQ(Rgb(d, 40, 275), 0xAD354Du);
  Click(d, 440, 320);
  EXPECT_EQ(PumpCommand(m_ui, w), 6u);
  m_ui->Destroy(w);
  // Destroy must also release the window's entry in the system layer's table, not just the dialog.
  EXPECT_EQ(OsWindowTableSize(), 0u);
}

TEST_F(DownloadDrawnUiTest, ClosingASplashReportsItGone) {
  DownloadWindow* w = m_ui->Create(DOWNLOAD_WINDOW_UPDATE);
  ASSERT_NE(w, nullptr);
  m_ui->ShowPage(w, DOWNLOAD_PAGE_UPDATE_CONNECTING, DownloadPageArgs());
  // Starts at a value other than 0 so that the check below proves Pump clears the command when
  // nothing is queued.
  unsigned command = 9;
  EXPECT_TRUE(m_ui->Pump(w, false, &command));
  EXPECT_EQ(command, 0u);
  // Posted, not handled on the spot: the close takes effect in a later Pump.
  WinPostMessage(DownloadDrawnDialog(w)->GetWindow(), WM_CLOSE, 0, 0);
  bool alive = true;
  PumpCommand(m_ui, w, &alive);
  EXPECT_FALSE(alive);
  // The answer stays false on repeated calls. Destroy is still called after that, because closing
  // the window does not end the caller's use of the DownloadWindow handle.
  EXPECT_FALSE(m_ui->Pump(w, false, &command));
  m_ui->Destroy(w);
}

TEST_F(DownloadDrawnUiTest, AWaitingPumpWithoutADisplayEndsTheWindow) {
  DownloadWindow* w = m_ui->Create(DOWNLOAD_WINDOW_INSTALL);
  ASSERT_NE(w, nullptr);
  m_ui->ShowPage(w, DOWNLOAD_PAGE_INSTALL_CONNECT_FAILURE, DownloadPageArgs());
  unsigned command = 0;
  bool alive = true;
  // With waiting on and no display, no user input can arrive, so the pump has to give up by
  // itself. It may return true a few times first; ten passes bound that.
  for (int i = 0; i < 10 && alive; ++i) alive = m_ui->Pump(w, true, &command);
  EXPECT_FALSE(alive);
  m_ui->Destroy(w);
}

TEST_F(DownloadDrawnUiTest, InstallSplashPages) {
  const std::u16string folder = u"/home/player/Kestrune";
  struct Case {
    unsigned page;
    std::vector<unsigned> ids;
    const char* text;
    unsigned command;  // 0: none to click
    WinPoint at;
  } cases[] = {
      {DOWNLOAD_PAGE_INSTALL_CONNECTING, {0, 5}, ConstTxtEmbGet(15), 0, {}},
      {DOWNLOAD_PAGE_INSTALL_FOLDER, {0, 0, 0, 0, 0, 0, 3, 2, 8}, "/home/player/Kestrune", 3,
       {450, 270}},
      {DOWNLOAD_PAGE_INSTALL_FOLDER, {0, 0, 0, 0, 0, 0, 3, 2, 8}, ConstTxtEmbGet(12), 2, {450, 242}},
      {DOWNLOAD_PAGE_INSTALL_FOLDER, {0, 0, 0, 0, 0, 0, 3, 2, 8}, ConstTxtEmbGet(34), 8, {360, 270}},
      {DOWNLOAD_PAGE_INSTALL_DOWNLOAD, {0, 0, 5}, ConstTxtEmbGet(16), 0, {}},
      {DOWNLOAD_PAGE_INSTALL_CONNECT_FAILURE, {0, 0, 0, 4}, ConstTxtEmbGet(8), 4, {420, 334}},
      {DOWNLOAD_PAGE_INSTALL_FAILURE, {0, 0, 0, 0, 4}, ConstTxtEmbGet(9), 4, {360, 334}},
  };
  // A fresh window per case keeps pages from stacking up. The folder page appears three times so
  // that its three buttons, ids 3, 2 and 8, can be clicked one by one; the command reported equals
  // the id of the clicked button.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    DownloadWindow* w = m_ui->Create(DOWNLOAD_WINDOW_INSTALL);
    ASSERT_NE(w, nullptr);
    CDrawnDialog* d = DownloadDrawnDialog(w);
    DownloadPageArgs args;
    // The argument holds a bare pointer; folder outlives the loop, so it stays valid through the
    // window's use.
    args.path = folder.c_str();
    m_ui->ShowPage(w, c.page, args);
    m_ui->Redraw(w);
    EXPECT_EQ(Ids(d), c.ids);
    EXPECT_TRUE(HasText(d, c.text));
    if (c.command) {
      Click(d, c.at.x, c.at.y);
      EXPECT_EQ(PumpCommand(m_ui, w), c.command);
    }
    m_ui->Destroy(w);
  }
}

// Every failure panel lies below the banner (which ends at y 186), and its
// message wraps within the rows above its OK button: a line that starts in
// the text's box ends before the button.
TEST_F(DownloadDrawnUiTest, FailurePanelsKeepTheirTextAboveOk) {
  struct Case {
    unsigned window, page, ok;
  } cases[] = {
      {DOWNLOAD_WINDOW_UPDATE, DOWNLOAD_PAGE_UPDATE_FAILURE, 6},
      {DOWNLOAD_WINDOW_INSTALL, DOWNLOAD_PAGE_INSTALL_CONNECT_FAILURE, 4},
      {DOWNLOAD_WINDOW_INSTALL, DOWNLOAD_PAGE_INSTALL_FAILURE, 4},
      {DOWNLOAD_WINDOW_ERROR, DOWNLOAD_PAGE_ERROR, 1},
  };
  // kLine is the height in rows allowed for one line of the message, used in the check against the
  // OK button.
  constexpr int32_t kBannerBottom = 186, kLine = 15;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    DownloadWindow* w = m_ui->Create(c.window);
    ASSERT_NE(w, nullptr);
    CDrawnDialog* d = DownloadDrawnDialog(w);
    DownloadPageArgs args;
    args.text = ConstTxtEmbGet(9);
    // The update splash's panel goes on top of its progress page.
    if (c.page == DOWNLOAD_PAGE_UPDATE_FAILURE)
      m_ui->ShowPage(w, DOWNLOAD_PAGE_UPDATE_CONNECTING, DownloadPageArgs());
    m_ui->ShowPage(w, c.page, args);
    // The button's id differs between pages (6, 4 or 1), so the case names it; its top edge is the
    // limit for the message.
    const CDrawnControl* ok = d->FindById(c.ok);
    ASSERT_NE(ok, nullptr);
    unsigned panels = 0;
    for (unsigned i = 2; i < d->GetControlCount(); ++i) {
      const CDrawnControl* control = d->GetControl(i);
      // Controls with an id, such as the button and the progress controls beneath the update
      // panel, are not part of the panel's static pieces.
      if (control->GetId() != 0) continue;
      const WinRect& r = control->GetRect();
      // The width separates the panel's large pieces from small id-0 controls, which may lie
      // elsewhere.
      if (r.right - r.left > 300) {  // the panel's fill, frame and message
        ++panels;
        EXPECT_GE(r.top, kBannerBottom);
      }
      if (control->GetWord3() & DRAWN_TEXT_WRAP) {
        // The last row in which a line can start is bottom - 1, and the line takes 15 rows from
        // there. With a button top of 320 the box may end at 306 at the latest: 306 - 1 + 15 =
        // 320.
        EXPECT_LE(r.bottom - 1 + kLine, ok->GetRect().top);
      }
    }
    // Without this count the loop could pass by matching no controls at all.
    EXPECT_GE(panels, 3u);
    m_ui->Destroy(w);
  }
}

// The system's own paths use "\\"; the pages show the display form the
// folder chooser shows.
TEST_F(DownloadDrawnUiTest, PathsAreShownInTheDisplayForm) {
  const std::u16string path = u"\\tmp\\game\\prog";
  for (unsigned page : {DOWNLOAD_PAGE_INSTALL_FOLDER, DOWNLOAD_PAGE_INSTALL_CHOICE}) {
    SCOPED_TRACE(page);
    // The two pages that display a path belong to different window kinds, so the window is chosen
    // from the page.
    DownloadWindow* w = m_ui->Create(page == DOWNLOAD_PAGE_INSTALL_FOLDER
                                         ? DOWNLOAD_WINDOW_INSTALL
                                         : DOWNLOAD_WINDOW_INSTALL_CHOICE);
    ASSERT_NE(w, nullptr);
    DownloadPageArgs args;
    args.path = path.c_str();
    m_ui->ShowPage(w, page, args);
    EXPECT_TRUE(HasText(DownloadDrawnDialog(w), "/tmp/game/prog"));
    m_ui->Destroy(w);
  }
}

// Escape and the close request of the install splash reach its owner as a
// cancel and leave the window open (the owner may ask first); other windows
// close as before.
TEST_F(DownloadDrawnUiTest, TheInstallSplashHandsEscapeAndCloseToItsOwner) {
  DownloadWindow* w = m_ui->Create(DOWNLOAD_WINDOW_INSTALL);
  ASSERT_NE(w, nullptr);
  CDrawnDialog* d = DownloadDrawnDialog(w);
  m_ui->ShowPage(w, DOWNLOAD_PAGE_INSTALL_DOWNLOAD, DownloadPageArgs());
  WinInputKey(d->GetWindow(), 0x01, false, VK_ESCAPE, true, false);
  WinInputKey(d->GetWindow(), 0x01, false, VK_ESCAPE, false, false);
  // Starts false so that the check below proves the pump reported a living window.
  bool alive = false;
  EXPECT_EQ(PumpCommand(m_ui, w, &alive), DOWNLOAD_COMMAND_CANCEL);
  EXPECT_TRUE(alive);
  WinInputClose(d->GetWindow());
  EXPECT_EQ(PumpCommand(m_ui, w, &alive), DOWNLOAD_COMMAND_CANCEL);
  EXPECT_TRUE(alive);
  // The dialog still has its system window, so the close request was turned into a command and not
  // carried out.
  EXPECT_NE(d->GetWindow(), nullptr);
  // The folder page's Cancel button sends the same command.
  m_ui->ShowPage(w, DOWNLOAD_PAGE_INSTALL_FOLDER, DownloadPageArgs());
  m_ui->Redraw(w);
  // The same button position as in InstallSplashPages, where the command is given as 8, so
  // DOWNLOAD_COMMAND_CANCEL and that button's id are the same number.
  Click(d, 360, 270);
  EXPECT_EQ(PumpCommand(m_ui, w), DOWNLOAD_COMMAND_CANCEL);
  m_ui->Destroy(w);
}

TEST_F(DownloadDrawnUiTest, InstallConnectingBarAndTheConnectedSweep) {
  DownloadWindow* w = m_ui->Create(DOWNLOAD_WINDOW_INSTALL);
  ASSERT_NE(w, nullptr);
  CDrawnDialog* d = DownloadDrawnDialog(w);
  m_ui->ShowPage(w, DOWNLOAD_PAGE_INSTALL_CONNECTING, DownloadPageArgs());
  m_ui->SetValue(w, 5, 4096);
  m_ui->Redraw(w);
  // This bar counts to 4096, not to 100. At the full value both its first column, 80, and its
  // last, 403, must be filled.
  EXPECT_EQ(Rgb(d, 80, 331), 0x464646u);
  EXPECT_EQ(Rgb(d, 403, 331), 0x464646u);
  // Taken before the emblem exists, for comparison. The corner sample further down puts offset
  // (79,63) at (494,355), so the emblem starts at (415,292) and the middle of its 80 x 64 picture
  // is (455,324).
  const uint32_t beforeEmblem = Rgb(d, 455, 324);
  m_ui->ShowPage(w, DOWNLOAD_PAGE_INSTALL_CONNECTED, DownloadPageArgs());
  // The connected page keeps the connecting page's controls 0 and 5 and adds the emblem (0) and
  // the sweep (1) above them.
  EXPECT_EQ(Ids(d), (std::vector<unsigned>{0, 5, 0, 1}));
  m_ui->Redraw(w);
  const uint32_t emblem = Rgb(d, 455, 324);
  EXPECT_NE(emblem, beforeEmblem);  // the emblem's centre is opaque
  // The sweep at position 0 draws nothing; in the middle of the band it
  // brightens the emblem's texels it passes.
  m_ui->SetValue(w, 1, 40 + 32 + 64);
  // The value set above is 40 + 32 + 64 = 136. Setting a value does not give new pixels by itself;
  // the comparison needs this repaint.
  m_ui->Redraw(w);
  EXPECT_EQ(d->FindById(1)->GetValue(), 136u);
  const uint32_t swept = Rgb(d, 455, 324);
  // Compares the blue byte alone and accepts equality, since the sweep may leave a texel as it is
  // but must not darken it.
  EXPECT_GE(swept & 0xFF, emblem & 0xFF);
  // The band lights the emblem by its alpha: the stripes under its
  // transparent corner (offset 79, 63 inside the band of position 200) stay.
  m_ui->SetValue(w, 1, 200);
  m_ui->Redraw(w);
  // The samples at x 494 and x 416 fall on two different shades of the stripes, so a uniform tint
  // over the corner would be noticed in both.
  EXPECT_EQ(Rgb(d, 494, 355), 0x7D7D7Du);
  EXPECT_EQ(Rgb(d, 416, 355), 0x737373u);
  m_ui->Destroy(w);
}

TEST_F(DownloadDrawnUiTest, RepairAndDiscPages) {
  DownloadWindow* w = m_ui->Create(DOWNLOAD_WINDOW_REPAIR);
  ASSERT_NE(w, nullptr);
  CDrawnDialog* d = DownloadDrawnDialog(w);
  m_ui->ShowPage(w, DOWNLOAD_PAGE_REPAIR, DownloadPageArgs());
  EXPECT_EQ(Ids(d), (std::vector<unsigned>{0, 1}));
  EXPECT_TRUE(HasText(d, ConstTxtEmbGet(7)));
  m_ui->SetValue(w, 1, 2048);
  m_ui->Redraw(w);
  // Half of 4096 fills half of the 324 columns from 80 to 403. That is 162 columns, 80 to 241, so
  // 241 is the last filled one and 242 is still empty.
  EXPECT_EQ(Rgb(d, 241, 331), 0x464646u);
  EXPECT_NE(Rgb(d, 242, 331), 0x464646u);
  // No close box: a close request leaves the window.
  WinPostMessage(d->GetWindow(), WM_CLOSE, 0, 0);
  bool alive = false;
  PumpCommand(m_ui, w, &alive);
  EXPECT_TRUE(alive);
  m_ui->Destroy(w);

  // The repair window is destroyed first, so the variables can be reused for the disc window.
  w = m_ui->Create(DOWNLOAD_WINDOW_DISC);
  ASSERT_NE(w, nullptr);
  d = DownloadDrawnDialog(w);
  m_ui->ShowPage(w, DOWNLOAD_PAGE_DISC, DownloadPageArgs());
  EXPECT_EQ(Ids(d), (std::vector<unsigned>{0, 2, 0}));
  EXPECT_TRUE(HasText(d, ConstTxtEmbGet(24)));
  EXPECT_TRUE(HasText(d, ConstTxtEmbGet(26)));
  DownloadPageArgs prompt;
  prompt.text = "Please insert disc 2.";
  prompt.number = 2;
  m_ui->ShowPage(w, DOWNLOAD_PAGE_DISC_PROMPT, prompt);
  // The prompt adds two static controls and its button, id 1, above the disc page. The bar with id
  // 2 stays in the list, which lets progress go on while the prompt is up.
  EXPECT_EQ(Ids(d), (std::vector<unsigned>{0, 2, 0, 0, 0, 1}));
  EXPECT_TRUE(HasText(d, "Please insert disc 2."));
  m_ui->Redraw(w);
  // The prompt's stripes cover the disc page's lower part.
  EXPECT_EQ(Rgb(d, 0, 340), 0x737373u);
  EXPECT_EQ(Rgb(d, 2, 340), 0x7D7D7Du);
  Click(d, 400, 320);
  EXPECT_EQ(PumpCommand(m_ui, w), 1u);
  // A disc arrival reaches the pump as its own command.
  OsMsg arrival = {OS_INPUT_DEVICE_CHANGE, 0, 0, 1, 0, nullptr};
  // Handed straight to the dialog, without the desktop's queue. The dialog must store it as a
  // command, because the check reads it through Pump.
  d->OnInput(arrival);
  EXPECT_EQ(PumpCommand(m_ui, w), DOWNLOAD_COMMAND_DEVICE_ARRIVED);
  // The progress still finds the disc page's bar.
  m_ui->SetValue(w, 2, 75);
  EXPECT_EQ(d->FindById(2)->GetValue(), 75u);
  m_ui->Destroy(w);
}

TEST_F(DownloadDrawnUiTest, ErrorPage) {
  DownloadWindow* w = m_ui->Create(DOWNLOAD_WINDOW_ERROR);
  ASSERT_NE(w, nullptr);
  CDrawnDialog* d = DownloadDrawnDialog(w);
  DownloadPageArgs args;
  args.text = "Something failed";
  m_ui->ShowPage(w, DOWNLOAD_PAGE_ERROR, args);
  // Three static controls and then the button, so the button is topmost and receives the click.
  EXPECT_EQ(Ids(d), (std::vector<unsigned>{0, 0, 0, 1}));
  EXPECT_TRUE(HasText(d, "Something failed"));
  m_ui->Redraw(w);
  EXPECT_EQ(Rgb(d, 34, 200), 0x804444u);
  Click(d, 420, 334);
  EXPECT_EQ(PumpCommand(m_ui, w), 1u);
  m_ui->Destroy(w);
}

TEST_F(DownloadDrawnUiTest, InstallChoiceVariants) {
  const std::u16string location = u"/opt/Kestrune";
  struct Case {
    bool hideRun, patchMode;
    std::vector<unsigned> ids;
    std::vector<const char*> texts;
    uint32_t line2Colour;  // the text at (54,240)
  } cases[] = {
      {true, false, {0, 0, 0, 0, 0, 0, 2, 3}, {ConstTxtEmbGet(1), ConstTxtEmbGet(4)}, 0},
      {false, false, {0, 0, 0, 0, 0, 1, 0, 2, 3}, {ConstTxtEmbGet(3), ConstTxtEmbGet(1)},
       0xFF464646},
      {false, true, {0, 0, 0, 0, 0, 1, 0, 2, 3}, {ConstTxtEmbGet(6), ConstTxtEmbGet(2)},
       0xFFCF0000},
  };
  for (const Case& c : cases) {
    // Gives each case its own number in the trace: 1, 0 and 2 in the order of the table.
    SCOPED_TRACE(c.patchMode * 2 + c.hideRun);
    DownloadWindow* w = m_ui->Create(DOWNLOAD_WINDOW_INSTALL_CHOICE);
    ASSERT_NE(w, nullptr);
    CDrawnDialog* d = DownloadDrawnDialog(w);
    DownloadPageArgs args;
    args.path = location.c_str();
    args.hideRun = c.hideRun;
    args.patchMode = c.patchMode;
    m_ui->ShowPage(w, DOWNLOAD_PAGE_INSTALL_CHOICE, args);
    m_ui->Redraw(w);
    EXPECT_EQ(Ids(d), c.ids);
    EXPECT_TRUE(HasText(d, "/opt/Kestrune"));
    EXPECT_TRUE(HasText(d, ConstTxtEmbGet(0)));
    for (const char* text : c.texts) EXPECT_TRUE(HasText(d, text)) << text;
    // Zero marks the variant without the run link, for which the colour is not checked.
    if (c.line2Colour) {
      // Finds the text by a point just inside its corner at (54,240). Control colours carry 0xFF
      // in the top byte, unlike the values from Rgb.
      EXPECT_EQ(d->FindAt(60, 250)->GetColour1(), c.line2Colour);
    }
    // The links sit 24 rows apart: id 1 at y 276, id 2 at 300 and id 3 at 324. They are clicked in
    // turn in one window, so a reported command must leave the window open.
    for (unsigned link : {3u, 2u}) {
      Click(d, 100, link == 3 ? 324 : 300);
      EXPECT_EQ(PumpCommand(m_ui, w), link);
    }
    if (!c.hideRun) {
      Click(d, 100, 276);
      EXPECT_EQ(PumpCommand(m_ui, w), 1u);
    }
    m_ui->Destroy(w);
  }
}

TEST_F(DownloadDrawnUiTest, AWindowIsShownOnlyOnADisplay) {
  {
    DownloadWindow* w = m_ui->Create(DOWNLOAD_WINDOW_REPAIR);
    m_ui->ShowPage(w, DOWNLOAD_PAGE_REPAIR, DownloadPageArgs());
    m_ui->Redraw(w);
    // Without a display the page is still painted into memory; the pixel tests above depend on
    // that. Only the shown state stays off.
    EXPECT_NE(DownloadDrawnDialog(w)->GetPixels(), nullptr);
    EXPECT_FALSE(DownloadDrawnDialog(w)->IsShown());
    m_ui->Destroy(w);
  }
  // Must come before Create, so that the second window is made on a desktop with a display.
  OsWindowSetHeadlessForTest(0);
  DownloadWindow* w = m_ui->Create(DOWNLOAD_WINDOW_UPDATE);
  CDrawnDialog* d = DownloadDrawnDialog(w);
  EXPECT_FALSE(d->IsShown());  // nothing painted yet
  m_ui->ShowPage(w, DOWNLOAD_PAGE_UPDATE_CONNECTING, DownloadPageArgs());
  m_ui->Redraw(w);
  EXPECT_TRUE(d->IsShown());
  d->DestroyWindow();
  // Shown describes the present window, not its history: destroying it turns the state off. The
  // handle still needs its own Destroy.
  EXPECT_FALSE(d->IsShown());
  m_ui->Destroy(w);
}

// The first state of each splash page on the software desktop against its
// golden image.
std::string CheckGolden(CDrawnDialog* d, const std::string& name) {
  const uint8_t* pixels = d->GetPixels();
  if (!pixels) return "nothing painted";
  // Turns the window's blue-first triples into the red-first, four-byte form that GoldenCheck
  // receives, with opaque alpha: bytes 40 20 C0 become C0 20 40 FF.
  std::vector<uint8_t> rgba;
  for (size_t i = 0; i < size_t(d->GetWidth()) * d->GetHeight(); ++i)
    rgba.insert(rgba.end(), {pixels[i * 3 + 2], pixels[i * 3 + 1], pixels[i * 3], 0xFF});
  return GoldenCheck(KRZ_DOWNLOAD_GOLDEN_DIR, "software", name, rgba, d->GetWidth(),
                     d->GetHeight());
}

TEST_F(DownloadDrawnUiTest, SplashPagesMatchTheirGoldens) {
  const std::u16string folder = u"/home/player/.local/share/Zentharo/Kestrune";
  struct Case {
    const char* name;
    unsigned window;
    // Shown in this order in one window, so an overlay page such as a failure panel has the page
    // it covers beneath it.
    std::vector<unsigned> pages;
    const char* text;
  } cases[] = {
      {"update_connecting", DOWNLOAD_WINDOW_UPDATE, {DOWNLOAD_PAGE_UPDATE_CONNECTING}, nullptr},
      {"update_downloading", DOWNLOAD_WINDOW_UPDATE, {DOWNLOAD_PAGE_UPDATE_CONNECTING}, nullptr},
      {"update_failure", DOWNLOAD_WINDOW_UPDATE,
       {DOWNLOAD_PAGE_UPDATE_CONNECTING, DOWNLOAD_PAGE_UPDATE_FAILURE}, nullptr},
      {"install_connecting", DOWNLOAD_WINDOW_INSTALL, {DOWNLOAD_PAGE_INSTALL_CONNECTING}, nullptr},
      {"install_connected", DOWNLOAD_WINDOW_INSTALL,
       {DOWNLOAD_PAGE_INSTALL_CONNECTING, DOWNLOAD_PAGE_INSTALL_CONNECTED}, nullptr},
      {"install_folder", DOWNLOAD_WINDOW_INSTALL, {DOWNLOAD_PAGE_INSTALL_FOLDER}, nullptr},
      {"install_download", DOWNLOAD_WINDOW_INSTALL, {DOWNLOAD_PAGE_INSTALL_DOWNLOAD}, nullptr},
      {"install_connect_failure", DOWNLOAD_WINDOW_INSTALL, {DOWNLOAD_PAGE_INSTALL_CONNECT_FAILURE},
       nullptr},
      {"install_failure", DOWNLOAD_WINDOW_INSTALL, {DOWNLOAD_PAGE_INSTALL_FAILURE}, nullptr},
      {"install_failure_unsigned", DOWNLOAD_WINDOW_INSTALL, {DOWNLOAD_PAGE_INSTALL_FAILURE},
       ConstTxtEmbGet(TEXTEMB_INSTALL_UNSIGNED)},
      {"error", DOWNLOAD_WINDOW_ERROR, {DOWNLOAD_PAGE_ERROR}, ConstTxtEmbGet(11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadWindow* w = m_ui->Create(c.window);
    ASSERT_NE(w, nullptr);
    CDrawnDialog* d = DownloadDrawnDialog(w);
    DownloadPageArgs args;
    args.path = folder.c_str();
    args.text = c.text;
    // The pages must come before the values below, because a value for an id that is not on the
    // page is dropped.
    for (unsigned page : c.pages) m_ui->ShowPage(w, page, args);
    // Uses the same page as update_connecting; the values and texts set here are what makes the
    // picture different.
    if (std::string(c.name) == "update_downloading") {
      m_ui->SetValue(w, 2, 42);
      m_ui->SetText(w, 3, "Downloading 12.3MB (272KB/sec)");
      m_ui->SetText(w, 4, "2710 files remaining");
    }
    if (std::string(c.name) == "install_connected") {
      m_ui->SetValue(w, 5, 4096);
      m_ui->SetValue(w, 1, 100);
    }
    // Of 4096, so 1500 fills a little over a third of the bar, and the 2000 below a little under
    // half.
    if (std::string(c.name) == "install_connecting") m_ui->SetValue(w, 5, 1500);
    if (std::string(c.name) == "install_download") m_ui->SetValue(w, 5, 2000);
    m_ui->Redraw(w);
    EXPECT_EQ(CheckGolden(d, c.name), "");
    m_ui->Destroy(w);
  }
}

// A process that holds the title "KrzDrawnUiTitle" and shows (with a display)
// or only paints (without one) the update splash, then reports and waits.
TEST(TestHelper, DISABLED_DownloadDrawnHolder) {
  // The number of the pipe's write end, inherited from the test that started this process. Both
  // environment variables must be set, which is why the helper is disabled in a normal run.
  const int fd = atoi(getenv("KRZ_DN_HOLDER_FD"));
  bool timedOut = false;
  // Takes the title before the window is made, since the first paint marks the holder's window.
  // The result is sent to the parent, which expects 0 for the first holder.
  char result = char(OsCheckSingleInstance(u"KrzDrawnUiTitle", &timedOut));
  WinSoftReset();
  OsWindowSetHeadlessForTest(getenv("KRZ_DN_DISPLAY")[0] == '1' ? 0 : 1);
  IDownloadUi* ui = DownloadDrawnUi();
  DownloadWindow* w = ui->Create(DOWNLOAD_WINDOW_UPDATE);
  ui->ShowPage(w, DOWNLOAD_PAGE_UPDATE_CONNECTING, DownloadPageArgs());
  ui->Redraw(w);
  // Sent after the paint, so once the parent has read the byte the mark has been set or left out
  // for good.
  if (write(fd, &result, 1) != 1) _exit(3);
  // The process has to stay alive, as the title and the window go with it. The parent ends it with
  // SIGKILL.
  for (;;) pause();
}

// The parent makes no window of its own. Both starts are refused with 1; what tells them apart is
// whether the check had to run into its time limit.
TEST(DownloadDrawnUiShown, ASecondStartEndsAtOnceOnlyOnceTheSplashWasShown) {
  for (bool display : {true, false}) {
    SCOPED_TRACE(display);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      // The helper pauses for ever, so the kernel is asked to kill it if the parent dies early.
      // The setting survives the exec below.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(fds[0]);
      char fd[16];
      snprintf(fd, sizeof(fd), "%d", fds[1]);
      setenv("KRZ_DN_HOLDER_FD", fd, 1);
      setenv("KRZ_DN_DISPLAY", display ? "1" : "0", 1);
      // Starts the test program afresh, so the holder does not carry the parent's UI and desktop
      // state. The helper's name is disabled, so the filter alone would not run it.
      execl("/proc/self/exe", "download_test", "--gtest_also_run_disabled_tests",
            "--gtest_filter=TestHelper.DISABLED_DownloadDrawnHolder", static_cast<char*>(nullptr));
      // Reached only if the exec failed. _exit keeps the forked copy from running the rest of the
      // tests or the parent's exit handlers.
      _exit(127);
    }
    // The parent's copy of the write end must be closed, or the read below would block for ever if
    // the holder died without writing.
    close(fds[1]);
    // Not 0, so a failed read cannot pass for the holder's success.
    char result = -1;
    EXPECT_EQ(read(fds[0], &result, 1), 1);
    close(fds[0]);
    EXPECT_EQ(result, 0);
    // Shortens the wait for the case without a display, which has to run out.
    OsSingleInstanceSetWait(10, 100);
    bool timedOut = false;
    EXPECT_EQ(OsCheckSingleInstance(u"KrzDrawnUiTitle", &timedOut), 1u);
    EXPECT_EQ(timedOut, !display);  // the mark answers without waiting
    // Sets longer limits again, since the setting outlives this test.
    OsSingleInstanceSetWait(250, 60000);
    kill(pid, SIGKILL);
    // Waits until the holder is really gone. The next pass uses the same title, and its holder
    // must get it as the first one.
    waitpid(pid, nullptr, 0);
  }
}

}  // namespace
