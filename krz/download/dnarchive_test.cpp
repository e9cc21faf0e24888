// The content archive, single instance and the disc installation, on
// temporary program, data and disc folders.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/os/file.h"
#include "base/os/install/install.h"
#include "base/os/osmsgbox.h"
#include "base/os/osreg.h"
#include "base/os/ospath.h"
#include "base/os/oswindow.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "krz/const/consttxtemb.h"
#include "krz/download/dnapi.h"
#include "krz/alert/alertctl.h"
#include "krz/download/dntest_util.h"
#include "krz/download/dnuidrawn.h"
#include "platform/window/desktop.h"
#include "platform/window/window.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

// Exercises opening, sharing, repairing and releasing the archive, and copying discs into it, with
// real files on disk and a fake UI that records windows. One fixture gives each test its own
// program and runtime folders; a second builds on it with registry values, a switchable drive and
// an archive already open. An open takes a reference even when it fails, so the tests pair it with
// a release. The two disabled helper tests are bodies for child processes, which the
// single-instance tests start by running this binary again and which answer through a pipe or an
// exit code.
const char* const kTexts[INSTALL_TEXT_COUNT] = {"Zentharo Game", "t1", "t2", "t3", "t4", "t5",
                                                "t6", "t7", "t8", "t9", "t10", "t11", "t12",
                                                "t13", "t14"};
const uint8_t kGameId[16] = {7};
// The disc fixture writes "Path" and "CD" under this key, and Chapter() reads the installed
// chapters back from it.
const wchar kKey[] = u"Software\\Zentharo\\Kestrune";

// Writes an archive holding the given (file id, content) pairs.
void MakeArchive(const std::string& path,
                 const std::vector<std::pair<uint32_t, std::string>>& files) {
  unsigned error = 0;
  HArchive archive = FileArchiveOpen(TestWidePath(path).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                     &error);
  // A failed ASSERT leaves only this helper; the calling test runs on.
  ASSERT_NE(archive, nullptr) << path;
  for (const auto& [id, content] : files) {
    HFile file = FileOpenArchiveId(archive, id, 0, FILE_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    FileWrite(file, content.data(), unsigned(content.size()));
    HandleClose(file);
  }
  // Flushed explicitly so that a write error fails here instead of being lost in the close.
  ASSERT_TRUE(FileArchiveFlush(archive, &error));
  HandleClose(archive);
}

// Fixture for a program that lives in a folder of its own. Process-wide settings changed in SetUp
// are put back in TearDown, because later tests run in the same process.
class DownloadArchive : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    m_dir = TestMakeDir(std::string("dnarchive_") + info->name());
    m_program = m_dir + "/Krz";
    // The archive is looked for beside the program under the same name, so "<dir>/Krz" leads to
    // the "<dir>/Krz.dat" of ArchivePath().
    DownloadTestSetProgramPath(TestWidePath(m_program).c_str());
    const char* old = getenv("XDG_RUNTIME_DIR");
    m_oldRuntime = old ? old : "";
    // Kept apart from the text, since a variable set to nothing and one not set at all must be
    // restored differently.
    m_hadRuntime = old != nullptr;
    // Children started by fork and exec inherit this variable, so a title holder and a second
    // start share one runtime folder.
    setenv("XDG_RUNTIME_DIR", TestMakeDir(std::string("dnrun_") + info->name()).c_str(), 1);
    OsSingleInstanceSetWait(10, 100);
  }
  void TearDown() override {
    OsSingleInstanceSetWait(250, 60000);
    if (m_hadRuntime)
      setenv("XDG_RUNTIME_DIR", m_oldRuntime.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    DownloadTest::TearDown();
  }
  std::string ArchivePath() const { return m_dir + "/Krz.dat"; }
  // Counts the recorded sleeps of exactly this length; the comparison adds 0 or 1, and pauses of
  // other lengths do not disturb the count.
  unsigned Sleeps(unsigned ms) const {
    unsigned n = 0;
    for (unsigned s : g_sleeps) n += s == ms;
    return n;
  }

  std::string m_dir, m_program, m_oldRuntime;
  bool m_hadRuntime = false;
};

// Serves both as the patch-finish hook and as the rights check, each time answering no.
bool Refuse() { return false; }

TEST_F(DownloadArchive, APatchedCopyTakesAReferenceWithoutOpening) {
  DownloadTestSetPatchFinish(Refuse);
  EXPECT_FALSE(DownloadOpenArchive());
  // The refusal comes before the archive is touched, so no "Krz.dat" has been created.
  EXPECT_NE(access(ArchivePath().c_str(), F_OK), 0);
  DownloadReleaseArchive();  // the shutdown's release balances it
  // One release too many ends the process with code 1. EXPECT_EXIT runs the statement in a child,
  // so this process keeps its own count.
  EXPECT_EXIT(DownloadReleaseArchive(), testing::ExitedWithCode(1), "");
}

TEST_F(DownloadArchive, OpensCreatesAndTheLastReleaseFlushesAndCloses) {
  ASSERT_TRUE(DownloadOpenArchive());
  EXPECT_TRUE(DownloadOpenArchiveFile(true));  // a second reference, same archive
  CExeArchive* engine = DownloadGetArchiveInterface();
  ASSERT_NE(engine, nullptr);
  // The handle of the same archive (the markup's "fileId=" images read it).
  ASSERT_NE(DownloadGetArchive(), nullptr);
  EXPECT_EQ(static_cast<CExeArchive*>(FileArchiveGetEngine(DownloadGetArchive())), engine);
  // With automatic flushing off, finding file 77 after the reopen shows that the last release
  // wrote it.
  DownloadArchiveSetAutoFlush(false);
  unsigned error = 0;
  HFile file = FileOpenId(77, FILE_OPEN_WRITE, &error);
  ASSERT_NE(file, nullptr);
  FileWrite(file, "content", 7);
  HandleClose(file);
  DownloadReleaseArchive();
  // Two opens less one release leave one reference, so the engine is still the same object.
  EXPECT_EQ(DownloadGetArchiveInterface(), engine);
  DownloadReleaseArchive();
  // With no reference left this getter ends the process, while DownloadGetArchive() below just
  // returns null.
  EXPECT_EXIT(DownloadGetArchiveInterface(), testing::ExitedWithCode(1), "");
  EXPECT_EQ(DownloadGetArchive(), nullptr);
  // Written out on the last release.
  HArchive reopened = FileArchiveOpen(TestWidePath(ArchivePath()).c_str(), FILE_OPEN_READ, &error);
  ASSERT_NE(reopened, nullptr);
  EXPECT_TRUE(FileArchiveHasFile(reopened, 77, 0));
  HandleClose(reopened);
}

TEST_F(DownloadArchive, AnUnopenableArchiveIsTriedTenTimesThenReported) {
  // A folder cannot be opened for writing even by root, so the failure does not depend on who runs
  // the test.
  mkdir(ArchivePath().c_str(), 0755);  // a folder where the archive should be
  EXPECT_FALSE(DownloadOpenArchive());
  // Ten attempts have nine pauses between them; there is none after the last.
  EXPECT_EQ(Sleeps(500), 9u);
  FakeWindow* error = m_ui.Last(DOWNLOAD_WINDOW_ERROR);
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->destroyed);
  ASSERT_EQ(error->pageTexts.size(), 1u);
  const std::string& text = error->pageTexts[0];
  EXPECT_NE(text.find("Unable To Open Archive File"), std::string::npos);
  EXPECT_NE(text.find(m_dir + "/Krz.dat"), std::string::npos) << text;
  // The failed open still counted a reference, which has to be given back.
  DownloadReleaseArchive();
}

TEST_F(DownloadArchive, WithoutRightsOneAttemptIsEnough) {
  mkdir(ArchivePath().c_str(), 0755);
  // Without rights a retry cannot help: no 500 pause is made and no error window appears, only the
  // false result.
  DownloadTestSetCheckAdmin(Refuse);
  EXPECT_FALSE(DownloadOpenArchiveFile(true));
  EXPECT_EQ(Sleeps(500), 0u);
  EXPECT_EQ(m_ui.Last(DOWNLOAD_WINDOW_ERROR), nullptr);
  DownloadReleaseArchive();
}

// Neither "Krz.dat" nor a file beside the program can be written: the one box
// names both paths and what the system answered.
std::vector<std::u16string> s_boxes;
// Keeps the text alone and answers 1 in place of a user, so that no real box waits for input.
int RecordBox(void*, HWindow, const wchar* text, const wchar*, uint32_t) {
  s_boxes.push_back(text);
  return 1;
}

TEST_F(DownloadArchive, AnUnwritableProgramFolderIsNamedWithTheSystemsReason) {
  InstallResetForTest();
  InstallInit(kTexts, kGameId);
  // A plain file used as a folder makes each path below it fail with ENOTDIR, whatever the user's
  // rights.
  TestWriteFile(m_dir + "/plain", "a file where the program folder should be");
  const std::string program = m_dir + "/plain/Krz";
  DownloadTestSetProgramPath(TestWidePath(program).c_str());
  // The download code and the install code each have their own program path, and both must point
  // below the plain file.
  InstallSetProgramFileForTest(program.c_str());
  s_boxes.clear();
  OsMessageBoxSetTestHook(RecordBox, nullptr);
  EXPECT_FALSE(DownloadOpenArchiveFile(true));
  OsMessageBoxSetTestHook(nullptr, nullptr);
  InstallSetProgramFileForTest(nullptr);
  ASSERT_EQ(s_boxes.size(), 1u);
  const std::string reason = strerror(ENOTDIR);
  std::u16string expected;
  // "t5" is entry 5 of kTexts. Each byte is widened to one UTF-16 unit, which is right for ASCII
  // text; the uint8_t cast keeps a byte above 127 from being sign-extended.
  for (char c : "t5\n\nOpening " + m_dir + "/plain/Krz.dat for writing: " + reason +
                    "\nCreating a file in " + m_dir + "/plain: " + reason)
    expected += char16_t(uint8_t(c));
  EXPECT_EQ(s_boxes[0], expected);
  DownloadReleaseArchive();
}

TEST_F(DownloadArchive, ADamagedArchiveOpensThroughTheRepairWindow) {
  MakeArchive(ArchivePath(), {{5, "five"}});
  std::string image = TestReadFile(ArchivePath());
  // Byte 28 must exist before it is changed. The OR sets a single bit and leaves the others of
  // that byte as they were.
  ASSERT_GT(image.size(), 28u);
  image[28] = char(image[28] | 2);  // the next open repairs
  TestWriteFile(ArchivePath(), image);
  ASSERT_TRUE(DownloadOpenArchiveFile(true));
  FakeWindow* repair = m_ui.Last(DOWNLOAD_WINDOW_REPAIR);
  ASSERT_NE(repair, nullptr);
  EXPECT_TRUE(repair->destroyed);
  EXPECT_EQ(repair->pages, (std::vector<unsigned>{DOWNLOAD_PAGE_REPAIR}));
  EXPECT_EQ(repair->pageTexts[0], ConstTxtEmbGet(7));
  // Calling back() on an empty vector is undefined, so this check has to stop the test first.
  ASSERT_FALSE(repair->values[1].empty());
  EXPECT_EQ(repair->values[1].back(), 4096u);
  EXPECT_TRUE(FileArchiveHasFile(nullptr, 5, 0));
  DownloadReleaseArchive();
}

// A UI that cannot show a repair window (no display it can reach): counts how
// often it is asked.
struct NoRepairWindowUi : FakeUi {
  unsigned asked = 0;
  DownloadWindow* Create(unsigned kind) override {
    // Other kinds still become fake windows, so an error window would be recorded. A refused
    // repair window is not, which is why its case expects 0 of them.
    if (kind != DOWNLOAD_WINDOW_REPAIR) return FakeUi::Create(kind);
    ++asked;
    return nullptr;
  }
};

// However the open ends, no window of the repair is left when it returns: the
// start goes on (or ends) on a thread without windows.
TEST_F(DownloadArchive, TheRepairWindowIsGoneHoweverTheOpenEnds) {
  MakeArchive(ArchivePath(), {{5, "five"}});
  const std::string good = TestReadFile(ArchivePath());
  // Guards the 500-byte cases: a shorter archive would not be cut at all and would stay intact.
  ASSERT_GT(good.size(), 500u);
  std::string flagged = good;
  flagged[28] = char(flagged[28] | 2);  // the next open repairs
  std::string random(300000, '\0');
  // The fixed seed gives the same bytes in each run. Unsigned arithmetic wraps at 2^32 and the top
  // 8 bits are used: the first step gives 230605041, and shifted by 24 that is byte 13.
  uint32_t seed = 152;
  for (char& c : random) c = char((seed = seed * 1103515245u + 12345u) >> 24);
  struct Case {
    const char* name;
    std::string image;
    bool playerCloses = false;   // the window goes during the repair
    bool writesFail = false;     // the repaired or new table cannot be written
    bool noWindow = false;
    // The expected result of the open; an error window is expected exactly when this is false.
    bool opened;
    bool kept;                   // file 5 survives
    // One for each attempt that gets a window: 1 when the first attempt succeeds, 10 when each of
    // the ten attempts fails on writing.
    unsigned repairWindows;      // the repair windows made
  } cases[] = {
      {"repaired", flagged, false, false, false, true, true, 1},
      {"no intact table: random bytes", random, false, false, false, true, false, 1},
      {"no intact table: the first 500 bytes", good.substr(0, 500), false, false, false, true,
       false, 1},
      {"closed by the player", flagged, true, false, false, true, true, 1},
      {"without a window", flagged, false, false, true, true, true, 0},
      {"nothing can be written", good.substr(0, 500), false, true, false, false, false, 10},
  };
  unsigned index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder of its own: the engine may still be closing the last case's file.
    const std::string dir = TestMakeDir("repair" + std::to_string(index++));
    DownloadTestSetProgramPath(TestWidePath(dir + "/Krz").c_str());
    TestWriteFile(dir + "/Krz.dat", c.image);
    NoRepairWindowUi noWindowUi;
    FakeUi& ui = c.noWindow ? noWindowUi : m_ui;
    DownloadSetUi(&ui);
    // The shared UI keeps the windows of earlier cases, so this case's windows start at this
    // index.
    const size_t first = ui.windows.size();
    // Returning false ends a window's loop. A waiting window, such as the error window, ends at
    // once, since nobody is there to answer it.
    ui.onPump = [&](FakeWindow* w, bool wait, unsigned*) {
      if (c.playerCloses && w->kind == DOWNLOAD_WINDOW_REPAIR) w->gone = true;
      return !wait && !w->gone;
    };
    // The failure applies to the whole process, so it is lifted straight after the open, before
    // anything else needs to write.
    if (c.writesFail) ExeIoFileTestFailWrites(EIO);
    EXPECT_EQ(DownloadOpenArchiveFile(true), c.opened);
    ExeIoFileTestFailWrites(0);
    unsigned repairs = 0;
    for (size_t i = first; i < ui.windows.size(); ++i)
      repairs += ui.windows[i]->kind == DOWNLOAD_WINDOW_REPAIR;
    EXPECT_EQ(repairs, c.repairWindows);
    EXPECT_EQ(ui.Open(), 0u);
    if (c.noWindow) {
      EXPECT_EQ(noWindowUi.asked, 1u);  // once for the open, not at every step
    }
    if (c.opened) {
      // Reopening alone is not enough: an archive rebuilt without an intact table opens too, but
      // has lost file 5.
      EXPECT_EQ(FileArchiveHasFile(nullptr, 5, 0), c.kept);
    }
    // Refused: the error window said so.
    bool error = false;
    for (size_t i = first; i < ui.windows.size(); ++i)
      error |= ui.windows[i]->kind == DOWNLOAD_WINDOW_ERROR;
    EXPECT_EQ(error, !c.opened);
    DownloadReleaseArchive();
    // The UI without repair windows lives only for this pass of the loop, so the shared one must
    // be current again before the pass ends.
    DownloadSetUi(&m_ui);
    // The callback holds a reference to this case and must not outlive it.
    ui.onPump = nullptr;
  }
}

// The drawn windows the start shows on its own thread, headless on the
// software desktop: the install choice nobody answers, an error window and the
// repair of an archive that has no intact table left all end with no window of
// the window layer alive.
TEST_F(DownloadArchive, TheDrawnWindowsOfTheStartLeaveNoWindowBehind) {
  WinSoftReset();
  OsWindowSetHeadlessForTest(1);
  DownloadSetUi(DownloadDrawnUi());
  // The hook is a plain function pointer, so its lambda cannot capture; a static is what it can
  // reach. Being static it keeps its value, hence the reset below.
  static unsigned pumps;
  pumps = 0;
  DrawnDialogSetLoopHook([](CDrawnDialog*, void*) { ++pumps; }, nullptr);
  // Nobody answers, yet the call returns, with 3, instead of waiting.
  EXPECT_EQ(DownloadRunInstallSplash(u"\\installed\\Krz", false, false), 3u);
  EXPECT_EQ(WinCount(), 0u);
  DownloadReportError("Unable To Open Archive File");
  EXPECT_EQ(WinCount(), 0u);
  MakeArchive(ArchivePath(), {{5, "five"}});
  // Cutting the archive to 500 bytes leaves no intact table, which forces the repair.
  TestWriteFile(ArchivePath(), TestReadFile(ArchivePath()).substr(0, 500));
  // Cleared again so that the count covers the repair window and not the two windows before it.
  pumps = 0;
  EXPECT_TRUE(DownloadOpenArchiveFile(true));
  EXPECT_GT(pumps, 0u);  // the repair window was up
  EXPECT_EQ(WinCount(), 0u);
  DownloadReleaseArchive();
  DrawnDialogSetLoopHook(nullptr, nullptr);
  DownloadSetUi(&m_ui);
  OsWindowSetHeadlessForTest(-1);
  WinSoftReset();
}

// A first start holding the title, in a fresh process; it reports through
// a pipe once it holds the title.
pid_t StartHolder(bool shown) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // Ties the child to this test: if the test dies, the kernel kills the holder, which would
    // otherwise pause forever. The setting survives the exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(fds[0]);
    char fd[16];
    // The descriptor stays open across the exec, but variables do not, so its number travels as
    // text in the environment.
    snprintf(fd, sizeof(fd), "%d", fds[1]);
    setenv("KRZ_DN_HOLDER_FD", fd, 1);
    setenv("KRZ_DN_SHOWN", shown ? "1" : "0", 1);
    execl("/proc/self/exe", "download_test", "--gtest_also_run_disabled_tests",
          "--gtest_filter=TestHelper.DISABLED_DownloadHoldTitle", static_cast<char*>(nullptr));
    // Reached only when the exec fails. _exit skips the exit handlers and buffered output copied
    // from the parent.
    _exit(127);
  }
  // The parent must drop its write end, or the read below would wait forever if the child died
  // before writing.
  close(fds[1]);
  char result = -1;
  EXPECT_EQ(read(fds[0], &result, 1), 1);
  close(fds[0]);
  EXPECT_EQ(result, 0);
  return pid;
}

TEST(TestHelper, DISABLED_DownloadHoldTitle) {
  const int fd = atoi(getenv("KRZ_DN_HOLDER_FD"));
  bool timedOut = false;
  char result = char(OsCheckSingleInstance(u"Kestrune", &timedOut));
  // Set before the pipe is written, so the mark is already there when the parent starts the second
  // process.
  if (getenv("KRZ_DN_SHOWN")[0] == '1') OsSingleInstanceSetShown(true);
  if (write(fd, &result, 1) != 1) _exit(3);
  // The title is held for as long as the process lives, so it waits here for StopHolder's kill.
  for (;;) pause();
}

void StopHolder(pid_t pid) {
  kill(pid, SIGKILL);
  // Waiting reaps the child and ensures that it has ended before the test goes on.
  waitpid(pid, nullptr, 0);
}

// The second start runs in a fresh process (this one may hold the title from
// earlier tests): the helper's exit code has bit 0 for its result, bit 1 for
// "text 11 shown" and bit 2 for "a window was shown".
int SecondStart(const std::string& program, bool shortWait) {
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setenv("KRZ_DN_PROGRAM", program.c_str(), 1);
    setenv("KRZ_DN_SHORT_WAIT", shortWait ? "1" : "0", 1);
    execl("/proc/self/exe", "download_test", "--gtest_also_run_disabled_tests",
          "--gtest_filter=TestHelper.DISABLED_DownloadSecondStart", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1 and a failed exec 127; neither can be taken for a result
  // from 0 to 7.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(DownloadArchive, ASecondStartEndsAtOnceWhenTheFirstHasShownAWindow) {
  pid_t first = StartHolder(true);
  // 0 means that the archive was not opened, text 11 was not shown and no window was made.
  EXPECT_EQ(SecondStart(m_program, false), 0);  // the mark answers without waiting
  EXPECT_NE(access(ArchivePath().c_str(), F_OK), 0);
  StopHolder(first);
}

TEST_F(DownloadArchive, AnUndecidedInstanceShowsTheAlreadyRunningText) {
  pid_t first = StartHolder(false);
  // 2 | 4 is 6: the open failed, and a window showed text 11. The short wait keeps the undecided
  // case from taking long.
  EXPECT_EQ(SecondStart(m_program, true), 2 | 4);
  StopHolder(first);
}

TEST(TestHelper, DISABLED_DownloadSecondStart) {
  const char* program = getenv("KRZ_DN_PROGRAM");
  ASSERT_NE(program, nullptr);
  const char* shortWait = getenv("KRZ_DN_SHORT_WAIT");
  if (shortWait && shortWait[0] == '1') OsSingleInstanceSetWait(10, 100);
  FakeUi ui;
  DownloadSetUi(&ui);
  DownloadTestSetProgramPath(TestWidePath(program).c_str());
  const bool result = DownloadOpenArchive();
  FakeWindow* error = ui.Last(DOWNLOAD_WINDOW_ERROR);
  // The order of the tests protects the access: first a window, then a page, then its text.
  const bool text11 =
      error && !error->pageTexts.empty() && error->pageTexts[0] == ConstTxtEmbGet(11);
  // _exit does not flush stdio, and it is needed so that the exit code is this one and not the
  // test runner's.
  fflush(stdout);
  _exit((result ? 1 : 0) | (text11 ? 2 : 0) | (ui.windows.empty() ? 0 : 4));
}

// --- discs

struct Disc {
  std::string name;
  std::string ini;
  // Used only when an archive name is given; without one the disc holds just its "CDROM.ini".
  std::vector<std::pair<uint32_t, std::string>> files;
  std::string archive;  // file name of its archive
};

// Adds an installed game to the archive fixture. The drive is a link that Insert() points at one
// disc folder after another, so the registered "CD" path never changes.
class DownloadDiscs : public DownloadArchive {
 protected:
  void SetUp() override {
    DownloadArchive::SetUp();
    RegSetInstallRoot(TestMakeDir(std::string("dnroot_") + Name()).c_str());
    // Removes values stored by earlier tests; a chapter left over from one of them would spoil the
    // Chapter() checks.
    unlink((TestDataDir() + "/registry/store").c_str());
    InstallResetForTest();
    InstallInit(kTexts, kGameId);
    RegKey key = RegKeyCreate(REG_HKEY_CURRENT_USER, kKey, REG_ACCESS_ALL);
    RegWriteString(key, u"Path", TestWidePath(m_dir).c_str());
    m_drive = m_dir + "/drive";
    RegWriteString(key, u"CD", TestWidePath(m_drive + "/setup").c_str());
    RegKeyClose(key);
    // Comes last because the program path and registry must be in place. TearDown gives this
    // reference back before the base fixture restores its settings.
    ASSERT_TRUE(DownloadOpenArchiveFile(true));
  }
  void TearDown() override {
    DownloadReleaseArchive();
    unlink((TestDataDir() + "/registry/store").c_str());
    DownloadArchive::TearDown();
  }
  static std::string Name() {
    return testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void MakeDisc(const Disc& disc) {
    const std::string dir = m_dir + "/" + disc.name;
    mkdir(dir.c_str(), 0755);
    TestWriteFile(dir + "/CDROM.ini", disc.ini);
    if (!disc.archive.empty()) MakeArchive(dir + "/" + disc.archive, disc.files);
  }
  // Puts a disc in the drive (a link to its folder).
  void Insert(const std::string& name) {
    // symlink fails when the name exists, so the old link goes first. On the first insertion there
    // is none, and the failed unlink does no harm.
    unlink(m_drive.c_str());
    ASSERT_EQ(symlink((m_dir + "/" + name).c_str(), m_drive.c_str()), 0);
  }
  std::string Chapter(unsigned chapter) {
    RegKey key = RegKeyOpen(REG_HKEY_CURRENT_USER, kKey, REG_ACCESS_READ);
    wchar value[64] = {};
    // Builds one digit, so chapter must be 0 to 9: 5 gives "Chapter 5".
    std::u16string name = u"Chapter " + std::u16string(1, char16_t(u'0' + chapter));
    RegReadString(key, name.c_str(), 64, value);
    RegKeyClose(key);
    std::string out;
    // The buffer starts zeroed, so a missing value comes back as an empty string. The narrowing
    // suits the ASCII digits stored here.
    for (const wchar* c = value; *c; ++c) out += char(*c);
    return out;
  }

  std::string m_drive;
};

TEST_F(DownloadDiscs, WrongDiscsArePromptedAgainAndTheSeriesIsCopied) {
  // The three discs of 100 add up to the series of 300. "other" differs by its chapter and "zero"
  // by its series size, so both are wrong when disc 2 is wanted.
  MakeDisc({"d1", "[CDROM]\nBytes=100,300\nDisc=1,3\nChapter=5\n", {{11, "one"}, {12, "two"}}, "Krz.dat"});
  MakeDisc({"d2", "[CDROM]\nBytes=100,300\nDisc=2,3\nChapter=5\n", {{21, "three"}}, "Krz2.dat"});
  MakeDisc({"d3", "[CDROM]\nBytes=100,300\nDisc=3,3\nChapter=5\n", {}, "Krz3.dat"});
  MakeDisc({"other", "[CDROM]\nBytes=100,300\nDisc=2,3\nChapter=6\n", {}, ""});
  MakeDisc({"zero", "[CDROM]\nBytes=100,0\nDisc=2,3\nChapter=5\n", {}, ""});
  Insert("d2");  // disc 2 offered when disc 1 is asked for
  // Five prompts: d1 replaces the wrong d2, "other" and "zero" are refused in turn, then d2 and d3
  // are accepted.
  std::vector<std::string> next = {"d1", "other", "zero", "d2", "d3"};
  std::vector<unsigned> asked;
  m_ui.onPump = [&](FakeWindow* w, bool, unsigned* command) {
    if (w->kind == DOWNLOAD_WINDOW_DISC && w->pages.back() == DOWNLOAD_PAGE_DISC_PROMPT) {
      asked.push_back(unsigned(next.size()));
      EXPECT_FALSE(next.empty());
      // More prompts than discs is a failure already recorded above; closing the window keeps the
      // test from looping.
      if (next.empty()) return false;
      Insert(next.front());
      next.erase(next.begin());
      *command = 1;
    }
    return true;
  };
  TestLogCapture log;
  EXPECT_TRUE(DownloadInstallFromDiscs());
  EXPECT_TRUE(next.empty());
  EXPECT_EQ(asked.size(), 5u);
  EXPECT_TRUE(log.Contains(u"without series bytes"));
  for (uint32_t id : {11u, 12u, 21u}) EXPECT_TRUE(FileArchiveHasFile(nullptr, id, 0)) << id;
  // The chapter is marked as installed once the whole series is copied.
  EXPECT_EQ(Chapter(5), "1");
  FakeWindow* w = m_ui.Last(DOWNLOAD_WINDOW_DISC);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->destroyed);
  EXPECT_EQ(w->pageTexts[1], "Please insert disc 1.");
  for (uint32_t percent : w->values[2]) EXPECT_LE(percent, 100u);
}

TEST_F(DownloadDiscs, ASectionPastTheSeriesIsAWrongDiscAndClosingCancels) {
  // Disc 1 alone fills the series of 100. Disc 2 would start at 100, which is not below 100, so it
  // is refused despite its right number and chapter.
  MakeDisc({"d1", "[CDROM]\nBytes=100,100\nDisc=1,2\nChapter=2\n", {{31, "x"}}, "Krz.dat"});
  MakeDisc({"d2", "[CDROM]\nBytes=100,100\nDisc=2,2\nChapter=2\n", {{32, "y"}}, "Krz2.dat"});
  Insert("d1");
  unsigned prompts = 0;
  m_ui.onPump = [&](FakeWindow* w, bool, unsigned* command) {
    if (w->pages.back() != DOWNLOAD_PAGE_DISC_PROMPT) return true;
    // The first prompt is answered by a disc arriving in the drive instead of a button; the
    // refused disc brings up the second.
    if (++prompts == 1) {
      Insert("d2");
      *command = DOWNLOAD_COMMAND_DEVICE_ARRIVED;
      return true;
    }
    return false;  // the player closes the window
  };
  TestLogCapture log;
  EXPECT_FALSE(DownloadInstallFromDiscs());
  EXPECT_EQ(prompts, 2u);
  EXPECT_TRUE(log.Contains(u"at or past the series"));
  // Cancelling does not undo finished discs: file 31 stays, but the chapter remains unmarked.
  EXPECT_TRUE(FileArchiveHasFile(nullptr, 31, 0));
  EXPECT_FALSE(FileArchiveHasFile(nullptr, 32, 0));
  EXPECT_EQ(Chapter(2), "");
  EXPECT_TRUE(m_ui.Last(DOWNLOAD_WINDOW_DISC)->destroyed);
}

TEST_F(DownloadDiscs, NoRegisteredDiscPathDoesNothing) {
  RegKey key = RegKeyOpen(REG_HKEY_CURRENT_USER, kKey, REG_ACCESS_ALL);
  RegValueDelete(key, u"CD");
  RegKeyClose(key);
  // Having no disc path counts as success with nothing to do, so no window appears.
  EXPECT_TRUE(DownloadInstallFromDiscs());
  EXPECT_TRUE(m_ui.windows.empty());
}

}  // namespace
