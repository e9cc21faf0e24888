// The installation folder chooser, driven by queued window messages on the
// software desktop (each step runs when the dialog waits for input), and once
// over SDL's offscreen driver with pushed SDL events.
#include "base/os/install/installdlg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/os/install/install.h"
#include "base/os/osmsgbox.h"
#include "base/os/ospath.h"
#include "base/os/osstr.h"
#include "base/os/osinput.h"
#include "platform/window/desktop.h"
#include "platform/window/sdl/windowsdl.h"
#include "testing/testdir.h"

namespace {

// The tests pick entries by number: 1 and 6 are the Location and OK labels, 3 is the window title,
// and 4 starts the box about a path that is not found. Entry 0 is also the folder name that the
// dialog adds to a folder selected in the tree. An "&" marks the access key, so "&Folders" answers
// to Alt+F.
const char* const kTexts[INSTALL_TEXT_COUNT] = {
    "Zentharo Game", "&Location", "&Folders", "Select installation folder", "Path not found:",
    "Cannot use this folder:", "&OK", "Cancel", "t8", "Support", "Forum",
    "http://127.0.0.1/support", "http://127.0.0.1/forum", "Needs %u MB, has %u MB.", "Done."};
const uint8_t kGameId[16] = {7};
// These colours are compared byte by byte with the painted buffer in Count, so their three bytes
// must stand in the buffer's own order.
constexpr uint8_t kHighlight[3] = {0xD7, 0x78, 0x00};
constexpr uint8_t kInactive[3] = {0xD9, 0xD9, 0xD9};

using Step = std::function<void(CInstallFolderDialog*)>;
// A step sees the dialog after the input queued by the step before it has been handled. Input and
// the checks of its effect therefore belong in two successive steps; a check placed right after
// the input in one step would still see the old state.
std::vector<Step> s_steps;
size_t s_next = 0;
std::vector<std::u16string> s_boxes;
std::vector<HWindow> s_boxOwners;

// s_next moves on before the step runs, so it counts the steps that were started, including one
// that a failed ASSERT left early. Tests compare it with the number of steps to notice a dialog
// that ended too soon. Past the last step nothing is queued, and the headless setting from SetUp
// then ends the dialog.
void RunStep(void*, CInstallFolderDialog* dialog) {
  if (s_next < s_steps.size()) s_steps[s_next++](dialog);
}

// Takes the place of the message box and returns at once. Text and owner are pushed together, so
// the same index in s_boxes and s_boxOwners belongs to one box; the text is copied into a string
// and outlives the call.
int RecordBox(void*, HWindow owner, const wchar* text, const wchar*, uint32_t) {
  s_boxes.push_back(text);
  s_boxOwners.push_back(owner);
  return -1;
}

// Events of the software desktop.
void Key(HWindow w, uint32_t scan, bool extended, uint32_t vk) {
  // Press and release are queued as a pair, so no key stays down between steps. A key that must be
  // held around others, such as Control or Alt, has to go through WinInputKey directly.
  WinInputKey(w, scan, extended, vk, true, false);
  WinInputKey(w, scan, extended, vk, false, false);
}
void Tab(HWindow w) { Key(w, 0x0F, false, VK_TAB); }
void Enter(HWindow w) { Key(w, 0x1C, false, VK_RETURN); }
void Escape(HWindow w) { Key(w, 0x01, false, VK_ESCAPE); }
// The extended flag tells the separate arrow, End and Page Up keys from the numeric keypad keys,
// which have the same scan codes.
void Down(HWindow w) { Key(w, 0x50, true, VK_DOWN); }
void Up(HWindow w) { Key(w, 0x48, true, VK_UP); }
void Right(HWindow w) { Key(w, 0x4D, true, VK_RIGHT); }
void Left(HWindow w) { Key(w, 0x4B, true, VK_LEFT); }
void End(HWindow w) { Key(w, 0x4F, true, VK_END); }
void PageUp(HWindow w) { Key(w, 0x49, true, VK_PRIOR); }
void Backspace(HWindow w) { Key(w, 0x0E, false, VK_BACK); }
// The caller states the click's place in a run: 1 for a single click, 2 for the second press of a
// double click, 3 for the third. The pointer is moved first, so the press and release happen at x,
// y.
void Click(HWindow w, int32_t x, int32_t y, unsigned clicks = 1) {
  WinInputMouseMove(w, x, y);
  WinInputButton(w, 0, true, clicks);
  WinInputButton(w, 0, false, clicks);
}
void ClickCentre(HWindow w, const WinRect& r) {
  Click(w, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Pixels of one colour inside a rectangle of the painted buffer.
unsigned Count(const CInstallFolderDialog* d, const WinRect& r, const uint8_t colour[3]) {
  // The buffer holds rows of GetWidth() pixels with three bytes each and no padding. In a window
  // 400 wide, the pixel at x 10, y 2 starts at byte (2 * 400 + 10) * 3 = 2430. The right and
  // bottom edges are excluded, so an empty rectangle counts 0. Nothing is clipped here: the
  // rectangle must lie inside the window.
  const uint8_t* pixels = d->GetPixels();
  if (!pixels) return 0;
  unsigned n = 0;
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x)
      if (!memcmp(pixels + (size_t(y) * d->GetWidth() + size_t(x)) * 3, colour, 3)) ++n;
  return n;
}

// Going through unsigned char keeps a byte above 0x7F from being sign-extended where char is
// signed.
std::u16string Wide(const std::string& text) {
  std::u16string out;
  for (unsigned char c : text) out += char16_t(c);  // the tests' paths are ASCII
  return out;
}

class ChooserTest : public testing::Test {
 protected:
  void SetUp() override {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    // The folder carries the running test's name, which keeps the folders made by one test out of
    // another's tree and path checks.
    m_dir = TestMakeDir(std::string("chooser_") + info->name());
    m_home = m_dir + "/home";
    mkdir(m_home.c_str(), 0755);
    const char* old = getenv("HOME");
    // The value is copied before setenv, which may invalidate the pointer that getenv returned.
    m_oldHome = old ? old : "";
    // HOME decides the first root of the tree. Pointing it at a new folder gives the tests known
    // rows instead of those of the user's real home.
    setenv("HOME", m_home.c_str(), 1);
    InstallResetForTest();
    InstallInit(kTexts, kGameId);
    InstallSetFreeSpaceForTest(100000);
    WinSoftReset();
    OsInputResetForTest();
    OsWindowSetHeadlessForTest(1);  // out of steps, the dialog ends
    s_steps.clear();
    s_next = 0;
    s_boxes.clear();
    s_boxOwners.clear();
    OsMessageBoxSetTestHook(RecordBox, nullptr);
    InstallChooserSetTestHook(RunStep, nullptr);
  }
  // The hooks go first. Steps stay in s_steps until the next SetUp and may hold references to
  // locals of a test that has already returned, so nothing may run them from here on.
  void TearDown() override {
    InstallChooserSetTestHook(nullptr, nullptr);
    OsMessageBoxSetTestHook(nullptr, nullptr);
    OsWindowSetHeadlessForTest(-1);
    InstallSetFreeSpaceForTest(~uint64_t(0));
    WinSoftReset();
    OsInputResetForTest();
    setenv("HOME", m_oldHome.c_str(), 1);
  }
  // Runs the chooser from initial; the result, and path afterwards.
  int Run(const std::string& initial, std::u16string* path, unsigned chars = MAX_PATH) {
    // The buffer serves both ways: it brings the initial path in and, after an accepted OK, holds
    // the chosen one. After a Cancel it still holds the initial path.
    std::u16string start = TestWidePath(initial);
    // Strictly less, because the terminator needs a place too. The copy below relies on this, and
    // EXPECT does not stop the run, so callers must pass a chars that is large enough.
    EXPECT_LT(start.size(), chars);
    // The zero fill supplies the terminator, as the memcpy below copies the characters without
    // one.
    std::vector<wchar> buffer(chars, 0);
    memcpy(buffer.data(), start.c_str(), start.size() * sizeof(wchar));
    int result = InstallChooseFolder(chars, buffer.data());
    *path = buffer.data();
    return result;
  }
  std::string m_dir, m_home, m_oldHome;
};

TEST_F(ChooserTest, EscapeCancelsAndNoInputEndsTheRun) {
  std::u16string path;
  s_steps = {[](CInstallFolderDialog* d) {
    char title[64];
    ASSERT_TRUE(WinGetTitle(d->GetWindow(), title, sizeof(title)));
    EXPECT_STREQ(kTexts[3], title);
    EXPECT_STREQ(kTexts[1], d->GetItemText(CInstallFolderDialog::ITEM_LOCATION));
    EXPECT_STREQ(kTexts[6], d->GetItemText(CInstallFolderDialog::ITEM_OK));
    // "/start/here" has 11 characters. Just this tail is compared, since the part before it
    // depends on where the test folder lies.
    EXPECT_EQ(u"/start/here", d->EditText().substr(d->EditText().size() - 11));
    Escape(d->GetWindow());
  }};
  EXPECT_EQ(0, Run(m_dir + "/start/here", &path));
  EXPECT_EQ(1u, s_next);
  EXPECT_EQ(path, TestWidePath(m_dir + "/start/here"));  // unchanged
  struct stat st;
  EXPECT_NE(0, stat((m_dir + "/start").c_str(), &st));  // nothing made

  // No input at all: the dialog ends as a Cancel instead of waiting.
  s_steps.clear();
  s_next = 0;
  EXPECT_EQ(0, Run(m_dir + "/x", &path));
  // A close request (the close box) cancels too.
  s_steps = {[](CInstallFolderDialog* d) { WinInputClose(d->GetWindow()); }};
  s_next = 0;
  EXPECT_EQ(0, Run(m_dir + "/x", &path));
  // Checked after three runs that ended in different ways (Escape, no input, close request): each
  // must have destroyed its window.
  EXPECT_EQ(0u, WinCount());
}

// A window below the chooser: it keeps painting and ticking, but gets no
// key or mouse input while the chooser runs.
class Below : public COsWindow {
 public:
  Below() : COsWindow(u"Below", 100, 60, false) {}
  void OnInput(const OsMsg& msg) override { types.push_back(msg.type); }
  std::vector<int32_t> types;
};

TEST_F(ChooserTest, WindowsBelowGetNoInputWhileItRuns) {
  Below below;
  while (WinPeekMessage(nullptr)) OsWindowPump(false);
  // Creating the window queues messages of its own. They are pumped out and forgotten here, so
  // that what is recorded later arrived during the run.
  below.types.clear();
  std::u16string path;
  s_steps = {[&](CInstallFolderDialog* d) {
    // These events are addressed to the lower window, not to the dialog, and are queued ahead of
    // the Escape that ends the run. They have therefore been dealt with by the time Run returns.
    Key(below.GetWindow(), 0x1E, false, 'A');
    Click(below.GetWindow(), 5, 5);
    Escape(d->GetWindow());
  }};
  EXPECT_EQ(0, Run(m_dir + "/x", &path));
  EXPECT_EQ(1u, s_next);
  // Other message types are allowed to arrive, so the list need not be empty.
  for (int32_t type : below.types) {
    EXPECT_NE(OS_INPUT_KEY_DOWN, type);
    EXPECT_NE(OS_INPUT_BUTTON_DOWN, type);
  }
  // Afterwards it gets input again.
  Key(below.GetWindow(), 0x1E, false, 'A');
  while (WinPeekMessage(nullptr)) OsWindowPump(false);
  EXPECT_NE(std::find(below.types.begin(), below.types.end(), OS_INPUT_KEY_DOWN), below.types.end());
}

TEST_F(ChooserTest, TypedFolderIsCheckedAndAcceptedWithEnter) {
  std::u16string path;
  // The caret starts at the end of the initial path, without a selection, which is why Backspace
  // takes the last letter and the typed text continues from there.
  s_steps = {[](CInstallFolderDialog* d) {
               EXPECT_EQ(unsigned(CInstallFolderDialog::ITEM_EDIT), d->Focus());
               Backspace(d->GetWindow());  // "in" becomes "i"
               WinInputText(d->GetWindow(), "n/Game Dir");
             },
             [this](CInstallFolderDialog* d) {
               EXPECT_EQ(Wide(m_dir + "/in/Game Dir"), d->EditText());
               EXPECT_EQ(d->EditText().size(), d->EditCaret());
               Enter(d->GetWindow());
             }};
  ASSERT_EQ(1, Run(m_dir + "/in", &path));
  EXPECT_EQ(path, TestWidePath(m_dir + "/in/Game Dir"));
  EXPECT_TRUE(s_boxes.empty());
  // The confirmed folder did not exist: it was made, as an installer does.
  struct stat st;
  // Neither "in" nor "Game Dir" existed before, so this also shows that the missing parent was
  // made.
  ASSERT_EQ(0, stat((m_dir + "/in/Game Dir").c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// The Location field selects as text fields do: Ctrl+A all (typing then
// replaces the proposed path), a double click the word, a triple click the
// line; Back removes a selection, an arrow key drops it.
TEST_F(ChooserTest, TheLocationFieldSelectsAllAWordAndTheLine) {
  std::u16string path;
  const std::string initial = "/srv/games/Zentharo Game";
  // Control is pressed and released around the whole of the A key; Key alone would let go of it
  // too early.
  auto ctrlA = [](HWindow w) {
    WinInputKey(w, 0x1D, false, VK_CONTROL, true, false);
    Key(w, 0x1E, false, 'A');
    WinInputKey(w, 0x1D, false, VK_CONTROL, false, false);
  };
  // Where a unit of the field's text is drawn (x, y): the text starts 4
  // pixels into the field, in the dialog's font.
  auto at = [](CInstallFolderDialog* d, size_t units) {
    WinRect edit = d->ItemRect(CInstallFolderDialog::ITEM_EDIT);
    // The extra 2 pixels put the point just inside the unit instead of on the border between two.
    // The sum holds as long as the field shows its text from the start, so the text must be short
    // enough not to scroll.
    int32_t x = edit.left + 4 + 2;
    for (size_t i = 0; i < units; ++i) x += int32_t(d->FontGetAdvance(d->Font(), d->EditText()[i]));
    return WinPoint{x, (edit.top + edit.bottom) / 2};
  };
  s_steps = {
      [&](CInstallFolderDialog* d) {
        ctrlA(d->GetWindow());
      },
      [&](CInstallFolderDialog* d) {
        EXPECT_EQ(0u, d->EditSelectionStart());
        EXPECT_EQ(d->EditText().size(), d->EditSelectionEnd());
        // Painted as a selection: the highlight in the field.
        EXPECT_GT(Count(d, d->ItemRect(CInstallFolderDialog::ITEM_EDIT), kHighlight), 100u);
        WinInputText(d->GetWindow(), "/opt");
      },
      [&](CInstallFolderDialog* d) {
        EXPECT_EQ(u"/opt", d->EditText());
        EXPECT_EQ(d->EditSelectionStart(), d->EditSelectionEnd());
        // Back turns "/opt" into "/op"; then all of it is selected and replaced by typing. The
        // three inputs are handled in order before the next step looks.
        Key(d->GetWindow(), 0x0E, false, VK_BACK);
        ctrlA(d->GetWindow());
        WinInputText(d->GetWindow(), initial.c_str());
      },
      [&](CInstallFolderDialog* d) {
        ASSERT_EQ(Wide(initial), d->EditText());
        // A double click on "games" selects that word only.
        const size_t games = d->EditText().find(u"games");
        // In the initial path "games" takes units 5 to 9, so games + 1 aims into its "a" and the
        // selection expected next runs from 5 to 10.
        WinPoint p = at(d, games + 1);
        Click(d->GetWindow(), p.x, p.y, 1);
        Click(d->GetWindow(), p.x, p.y, 2);
      },
      [&](CInstallFolderDialog* d) {
        const size_t games = d->EditText().find(u"games");
        EXPECT_EQ(games, d->EditSelectionStart());
        EXPECT_EQ(games + 5, d->EditSelectionEnd());
        // The third click of the run: the whole line.
        WinPoint p = at(d, games + 1);
        // The count of 3 makes this the third click of the run, although the first two were queued
        // in an earlier step.
        Click(d->GetWindow(), p.x, p.y, 3);
      },
      [&](CInstallFolderDialog* d) {
        EXPECT_EQ(0u, d->EditSelectionStart());
        EXPECT_EQ(d->EditText().size(), d->EditSelectionEnd());
        Left(d->GetWindow());  // drops it, the caret at its start
      },
      [&](CInstallFolderDialog* d) {
        EXPECT_EQ(0u, d->EditCaret());
        EXPECT_EQ(d->EditSelectionStart(), d->EditSelectionEnd());
        // A double click and Back: the word goes.
        const size_t word = d->EditText().find(u"Game");
        // The search is case-sensitive: "Game" is found at unit 20 and not in "games" at 5.
        // Removing it leaves the 20 units before it, the space included.
        WinPoint p = at(d, word + 1);
        Click(d->GetWindow(), p.x, p.y, 2);
        Backspace(d->GetWindow());
      },
      [&](CInstallFolderDialog* d) {
        EXPECT_EQ(u"/srv/games/Zentharo ", d->EditText());
        Escape(d->GetWindow());
      }};
  EXPECT_EQ(0, Run(m_dir + "/start", &path));
  EXPECT_EQ(s_steps.size(), s_next);
}

TEST_F(ChooserTest, AFailedOkTellsWhyAndStaysOpen) {
  // A plain file in the middle of the path makes the folder impossible to reach or create and
  // gives ENOTDIR, a failure that does not depend on the user's rights.
  TestWriteFile(m_dir + "/file", "not a folder");
  std::u16string path;
  HWindow window = nullptr;
  s_steps = {[&](CInstallFolderDialog* d) {
               window = d->GetWindow();
               Enter(d->GetWindow());
             },
             [](CInstallFolderDialog* d) {
               EXPECT_EQ(-1, d->Result());  // still open after the box
               ASSERT_EQ(1u, s_boxes.size());
               // Focus is still on the edit field after the box. Three Tabs go from there over the
               // tree and OK to Cancel, following kFocusOrder.
               Tab(d->GetWindow());
               Tab(d->GetWindow());
               Tab(d->GetWindow());  // to Cancel: Enter presses it
               Enter(d->GetWindow());
             }};
  EXPECT_EQ(0, Run(m_dir + "/file/sub", &path));
  EXPECT_EQ(2u, s_next);
  ASSERT_EQ(1u, s_boxes.size());
  EXPECT_EQ(s_boxOwners[0], window);
  wchar error[256];
  OsFormatError(ENOTDIR, 256, error);
  // The box is text 4, a space, the system's message and the error number in brackets, "(20)" on
  // Linux.
  EXPECT_EQ(s_boxes[0], u"Path not found: " + std::u16string(error) + u" (" +
                            Wide(std::to_string(ENOTDIR)) + u")");
}

TEST_F(ChooserTest, AFolderThatWouldNotFitTheCallersBufferIsRefused) {
  std::u16string path;
  std::string initial = m_dir + "/n";
  s_steps = {[](CInstallFolderDialog* d) {
               WinInputText(d->GetWindow(), "nnn");
               Enter(d->GetWindow());
             },
             [](CInstallFolderDialog* d) { Escape(d->GetWindow()); }};
  // Room for two more characters and the terminator: three more do not fit.
  unsigned chars = unsigned(TestWidePath(initial).size()) + 3;
  // With an initial path of 20 characters chars is 23. The path itself fits, but with "nnn" it has
  // 23 characters and needs 24 places.
  EXPECT_EQ(0, Run(initial, &path, chars));
  EXPECT_EQ(2u, s_next);
  ASSERT_EQ(1u, s_boxes.size());
  wchar error[256];
  OsFormatError(ENAMETOOLONG, 256, error);
  EXPECT_NE(std::u16string::npos, s_boxes[0].find(error));
}

TEST_F(ChooserTest, TheTreeListsFoldersAndSelectionFillsTheEdit) {
  // Hidden folders, files and names that are not UTF-8 are not offered.
  for (const char* sub : {"/b", "/A", "/.hidden", "/c", "/c/deep", "/not-utf8-\xff"})
    mkdir((m_home + sub).c_str(), 0755);
  TestWriteFile(m_home + "/file.txt", "a file");
  // A link that leads to a folder is expected among the rows, like the folder itself.
  symlink((m_home + "/c").c_str(), (m_home + "/link").c_str());
  std::u16string path;
  const std::u16string product = u"/Zentharo Game";
  s_steps = {
      [](CInstallFolderDialog* d) {
        ASSERT_EQ(2u, d->RowCount());
        EXPECT_EQ("/", d->RowPath(1));
        Tab(d->GetWindow());
        // Nothing is selected at first, so Down takes row 0 instead of moving on to row 1.
        Down(d->GetWindow());  // the first row: the home folder
        Right(d->GetWindow());  // expanded
      },
      [&](CInstallFolderDialog* d) {
        EXPECT_EQ(unsigned(CInstallFolderDialog::ITEM_TREE), d->Focus());
        EXPECT_EQ(0, d->Selected());
        EXPECT_EQ(Wide(m_home) + product, d->EditText());
        // The home folder, its four offered folders and "/" make six rows. "deep" is not among
        // them because "c" has not been expanded.
        ASSERT_EQ(6u, d->RowCount());
        std::vector<std::string> rows;
        for (unsigned i = 0; i < d->RowCount(); ++i) rows.push_back(d->RowPath(i));
        // "b" was made before "A", so this order comes from sorting and not from the order of
        // creation.
        EXPECT_EQ((std::vector<std::string>{m_home, m_home + "/A", m_home + "/b", m_home + "/c",
                                            m_home + "/link", "/"}),
                  rows);
        // The selected row is marked in the focused colour.
        EXPECT_GT(Count(d, d->RowRect(0), kHighlight), 0u);
        Down(d->GetWindow());
        Right(d->GetWindow());  // A has no folders: its box goes
      },
      [&](CInstallFolderDialog* d) {
        EXPECT_EQ(1, d->Selected());
        EXPECT_EQ(Wide(m_home + "/A") + product, d->EditText());
        EXPECT_FALSE(d->RowHasExpander(1));
        // "b" is as empty as "A", but a folder that has not been listed keeps its box, since its
        // contents are not known until the first expansion.
        EXPECT_TRUE(d->RowHasExpander(2));  // b is not listed yet
        EXPECT_EQ(0u, Count(d, d->ExpanderRect(1), kInactive));
        Tab(d->GetWindow());  // focus to OK: the selection turns grey
      },
      [&](CInstallFolderDialog* d) {
        EXPECT_EQ(0u, Count(d, d->RowRect(1), kHighlight));
        EXPECT_GT(Count(d, d->RowRect(1), kInactive), 0u);
        // Alt+F (the "&Folders" label) goes back to the tree.
        WinInputKey(d->GetWindow(), 0x38, false, VK_MENU, true, false);
        Key(d->GetWindow(), 0x21, false, 'F');
        WinInputKey(d->GetWindow(), 0x38, false, VK_MENU, false, false);
        // "A" has nothing open to close, so the first Left moves to the home folder; the second
        // finds that one expanded and closes it.
        Left(d->GetWindow());  // to the parent
        Left(d->GetWindow());  // collapsed
      },
      [&](CInstallFolderDialog* d) {
        EXPECT_EQ(unsigned(CInstallFolderDialog::ITEM_TREE), d->Focus());
        EXPECT_EQ(2u, d->RowCount());
        EXPECT_EQ(0, d->Selected());
        EXPECT_EQ(Wide(m_home) + product, d->EditText());
        // Enter accepts from the tree as well, without moving to OK first.
        Enter(d->GetWindow());
      }};
  ASSERT_EQ(1, Run(m_dir + "/elsewhere", &path));
  EXPECT_EQ(5u, s_next);
  EXPECT_EQ(path, TestWidePath(m_home + "/Zentharo Game"));
}

TEST_F(ChooserTest, TheTreeScrollsByKeysWheelAndScrollbar) {
  // Numbers from 100 to 139 have the same length, so sorting by name and by number gives the same
  // order.
  for (int i = 0; i < 40; ++i) mkdir((m_home + "/f" + std::to_string(100 + i)).c_str(), 0755);
  std::u16string path;
  unsigned page = 0;
  s_steps = {
      [](CInstallFolderDialog* d) {
        Tab(d->GetWindow());
        Down(d->GetWindow());
        Right(d->GetWindow());
        End(d->GetWindow());
      },
      [&](CInstallFolderDialog* d) {
        page = d->PageRows();
        // Two roots and 40 folders. The last row, 41, is "/", which End selects.
        ASSERT_EQ(42u, d->RowCount());
        ASSERT_LT(page, 42u);
        EXPECT_EQ(41, d->Selected());
        EXPECT_EQ(42u - page, d->TopRow());  // the selection is in view
        EXPECT_NE(d->RowRect(41).bottom, 0);
        EXPECT_EQ(d->RowRect(0).bottom, 0);
        WinInputWheel(d->GetWindow(), 1);  // up three rows
      },
      [&](CInstallFolderDialog* d) {
        EXPECT_EQ(42u - page - 3, d->TopRow());
        // Five notches are 15 rows, but three rows are left below, so the view must stop at the
        // last full page.
        WinInputWheel(d->GetWindow(), -5);  // down, as far as it goes
      },
      [&](CInstallFolderDialog* d) {
        EXPECT_EQ(42u - page, d->TopRow());
        PageUp(d->GetWindow());  // the selection moves a page up
        Up(d->GetWindow());
      },
      [&](CInstallFolderDialog* d) {
        // Page Up moves by one row less than a page, and Up by one more. With 12 rows to a page
        // the selection goes from 41 to 30 and then to 29. Row 30 was the top row, so the last
        // move has to scroll, and 29 becomes the top.
        EXPECT_EQ(41 - int(page - 1) - 1, d->Selected());
        EXPECT_EQ(unsigned(d->Selected()), d->TopRow());
        // A click on the scrollbar's track above the thumb pages up.
        WinRect tree = d->ItemRect(CInstallFolderDialog::ITEM_TREE);
        Click(d->GetWindow(), tree.right - 5, tree.top + 4);
      },
      [&](CInstallFolderDialog* d) {
        // The track moves the view by a whole page and leaves the selection alone: in the same
        // example the top row goes from 29 to 17. The max covers a page taller than the rows
        // above.
        EXPECT_EQ(unsigned(std::max(0, d->Selected() - int(page))), d->TopRow());
        Escape(d->GetWindow());
      }};
  EXPECT_EQ(0, Run(m_dir + "/x", &path));
  EXPECT_EQ(6u, s_next);
}

TEST_F(ChooserTest, TheScrollbarThumbDrags) {
  for (int i = 0; i < 40; ++i) mkdir((m_home + "/f" + std::to_string(100 + i)).c_str(), 0755);
  std::u16string path;
  WinRect tree{};
  s_steps = {[](CInstallFolderDialog* d) {
               Tab(d->GetWindow());
               Down(d->GetWindow());
               Right(d->GetWindow());
             },
             [&](CInstallFolderDialog* d) {
               ASSERT_EQ(0u, d->TopRow());
               tree = d->ItemRect(CInstallFolderDialog::ITEM_TREE);
               WinInputMouseMove(d->GetWindow(), tree.right - 8, tree.top + 6);  // on the thumb
               // The button stays down when this step ends, so the moves of the next two steps
               // belong to the drag.
               WinInputButton(d->GetWindow(), 0, true, 1);
             },
             [&](CInstallFolderDialog* d) {
               WinInputMouseMove(d->GetWindow(), tree.right - 8, tree.bottom + 40);  // past the end
             },
             [&](CInstallFolderDialog* d) {
               EXPECT_EQ(d->RowCount() - d->PageRows(), d->TopRow());
               // Back at the point where the thumb was grabbed, the view must be back at row 0,
               // since the drag keeps the pointer's distance from the thumb's top.
               WinInputMouseMove(d->GetWindow(), tree.right - 8, tree.top + 6);
             },
             [&](CInstallFolderDialog* d) {
               EXPECT_EQ(0u, d->TopRow());
               WinInputButton(d->GetWindow(), 0, false, 1);
               // This move comes after the release. Had the drag gone on, it would have scrolled
               // the tree almost to its end.
               WinInputMouseMove(d->GetWindow(), tree.right - 8, tree.bottom - 4);
             },
             [&](CInstallFolderDialog* d) {
               EXPECT_EQ(0u, d->TopRow());  // released: moves no longer scroll
               Escape(d->GetWindow());
             }};
  EXPECT_EQ(0, Run(m_dir + "/x", &path));
  EXPECT_EQ(6u, s_next);
}

TEST_F(ChooserTest, MouseOpensFoldersSelectsAndPressesOk) {
  mkdir((m_home + "/games").c_str(), 0755);
  std::u16string path;
  s_steps = {[](CInstallFolderDialog* d) {
               ASSERT_TRUE(d->RowHasExpander(0));
               // The box expands the folder by itself; the row does not have to be selected first.
               ClickCentre(d->GetWindow(), d->ExpanderRect(0));
             },
             [&](CInstallFolderDialog* d) {
               ASSERT_TRUE(d->RowExpanded(0));
               ASSERT_EQ(m_home + "/games", d->RowPath(1));
               ClickCentre(d->GetWindow(), d->RowRect(1));
             },
             [&](CInstallFolderDialog* d) {
               EXPECT_EQ(1, d->Selected());
               EXPECT_EQ(Wide(m_home + "/games/Zentharo Game"), d->EditText());
               // Pressed on OK, released elsewhere: nothing.
               WinRect ok = d->ItemRect(CInstallFolderDialog::ITEM_OK);
               WinInputMouseMove(d->GetWindow(), ok.left + 3, ok.top + 3);
               WinInputButton(d->GetWindow(), 0, true, 1);
               // The release at 2, 2 lies outside the button, and a button acts when it is
               // released over itself.
               WinInputMouseMove(d->GetWindow(), 2, 2);
               WinInputButton(d->GetWindow(), 0, false, 1);
             },
             [](CInstallFolderDialog* d) {
               EXPECT_EQ(-1, d->Result());
               ClickCentre(d->GetWindow(), d->ItemRect(CInstallFolderDialog::ITEM_OK));
             }};
  ASSERT_EQ(1, Run(m_dir + "/x", &path));
  EXPECT_EQ(4u, s_next);
  EXPECT_EQ(path, TestWidePath(m_home + "/games/Zentharo Game"));
}

TEST_F(ChooserTest, EditingKeysAndClicksMoveTheCaret) {
  std::u16string path;
  s_steps = {[](CInstallFolderDialog* d) {
               Key(d->GetWindow(), 0x47, true, VK_HOME);
               Key(d->GetWindow(), 0x53, true, VK_DELETE);  // the leading "/" goes
               Key(d->GetWindow(), 0x4D, true, VK_RIGHT);
               // Four UTF-8 bytes that become the two units D83D DE42. The caret stood at 1 after
               // Right, so it must be at 3 afterwards.
               WinInputText(d->GetWindow(), "\xF0\x9F\x99\x82");  // a pair of UTF-16 units
             },
             [](CInstallFolderDialog* d) {
               std::u16string text = d->EditText();
               ASSERT_GE(text.size(), 3u);
               EXPECT_EQ(3u, d->EditCaret());
               EXPECT_EQ(u'\xD83D', text[1]);
               // The caret must go from 3 to 1. Stopping at 2 would leave it between the halves of
               // one character, where typing or deleting would break the pair.
               Left(d->GetWindow());  // over the whole pair
             },
             [](CInstallFolderDialog* d) {
               EXPECT_EQ(1u, d->EditCaret());
               Right(d->GetWindow());
               Backspace(d->GetWindow());  // removes the pair
             },
             [](CInstallFolderDialog* d) {
               EXPECT_EQ(1u, d->EditCaret());
               EXPECT_EQ(std::u16string::npos, d->EditText().find(u'\xD83D'));
               // A click at the field's left end puts the caret first.
               WinRect edit = d->ItemRect(CInstallFolderDialog::ITEM_EDIT);
               // The text starts 4 pixels into the field, so this point lies before the first
               // character.
               Click(d->GetWindow(), edit.left + 2, (edit.top + edit.bottom) / 2);
             },
             [](CInstallFolderDialog* d) {
               EXPECT_EQ(0u, d->EditCaret());
               Escape(d->GetWindow());
             }};
  EXPECT_EQ(0, Run(m_dir + "/abc", &path));
  EXPECT_EQ(5u, s_next);
}

// Over SDL's offscreen driver: pushed SDL events reach the chooser.
class ChooserSdlTest : public ChooserTest {
 protected:
  // The base fixture resets the software desktop first, and the check makes sure that no window is
  // open when the backend changes. TearDown goes the other way round and removes the SDL backend
  // before the base cleans up.
  void SetUp() override {
    ChooserTest::SetUp();
    ASSERT_EQ(0u, WinCount());
    WinSdlUseOffscreen();
    WinSdlInstall();
  }
  void TearDown() override {
    WinSetBackend(nullptr);
    ChooserTest::TearDown();
  }
};

void PushKey(HWindow w, SDL_Scancode scancode) {
  for (uint32_t type : {uint32_t(SDL_KEYDOWN), uint32_t(SDL_KEYUP)}) {
    // A new zeroed event for press and release, so the fields not set here are 0 in both. The
    // window id is what directs the event to the dialog's window.
    SDL_Event e{};
    e.type = type;
    e.key.windowID = WinSdlWindowId(w);
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
    // value on an error. A failure ends this helper but not the step that called it.
    ASSERT_EQ(1, SDL_PushEvent(&e));
  }
}

void PushText(HWindow w, const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = WinSdlWindowId(w);
  // The event was zeroed and its last byte is left alone, so the text is terminated even when a
  // long one is cut.
  strncpy(e.text.text, text, sizeof(e.text.text) - 1);
  ASSERT_EQ(1, SDL_PushEvent(&e));
}

TEST_F(ChooserSdlTest, PushedEventsTypeAndAccept) {
  std::u16string path;
  s_steps = {[](CInstallFolderDialog* d) {
               SDL_Window* sdl = SDL_GetWindowFromID(WinSdlWindowId(d->GetWindow()));
               ASSERT_NE(nullptr, sdl);
               EXPECT_STREQ(kTexts[3], SDL_GetWindowTitle(sdl));
               ASSERT_NE(nullptr, d->GetPixels());
               // The OK button's frame is painted.
               WinRect ok = d->ItemRect(CInstallFolderDialog::ITEM_OK);
               constexpr uint8_t kDark[3] = {0x40, 0x40, 0x40};
               EXPECT_GT(Count(d, ok, kDark), 0u);
               // SDL reports typed characters as text events, apart from key events, so the "2" is
               // pushed as text and the Return below as a key.
               PushText(d->GetWindow(), "2");
             },
             [](CInstallFolderDialog* d) {
               EXPECT_EQ(u'2', d->EditText().back());
               PushKey(d->GetWindow(), SDL_SCANCODE_RETURN);
             }};
  ASSERT_EQ(1, Run(m_dir + "/sdl", &path));
  EXPECT_EQ(path, TestWidePath(m_dir + "/sdl2"));
  // SDL has stopped once the dialog is gone. The second run therefore also shows that it can be
  // started again in the same process.
  EXPECT_FALSE(WinSdlIsStarted());

  s_steps = {[](CInstallFolderDialog* d) { PushKey(d->GetWindow(), SDL_SCANCODE_ESCAPE); }};
  s_next = 0;
  EXPECT_EQ(0, Run(m_dir + "/sdl", &path));
  EXPECT_EQ(1u, s_next);
}

}  // namespace
