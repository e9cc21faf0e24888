// The download start and its splashes, with the scripted file client, the
// recording UI and recording program runners.
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/crypt/codeverify_testsign.h"
#include "base/os/install/install.h"
#include "base/os/install/ospatch.h"
#include "base/os/osreg.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "krz/const/constprogram.h"
#include "krz/const/consttxtemb.h"
#include "krz/download/dnapi.h"
#include "krz/download/dntest_util.h"
#include "krz/download/dnuidrawn.h"
#include "base/os/osinput.h"
#include "base/os/oswindow.h"
#include "krz/alert/alertctl.h"
#include "platform/window/desktop.h"
#include "testing/testdir.h"

namespace {

const char* const kTexts[INSTALL_TEXT_COUNT] = {"Zentharo Game", "t1", "t2", "t3", "t4", "t5",
                                                "t6", "t7", "t8", "t9", "t10", "t11", "t12",
                                                "t13", "t14"};
const uint8_t kGameId[16] = {9};
constexpr uint32_t kNewProgram = 999;
const std::string kImage = "new program image";

struct RunRecord {
  std::vector<uint8_t> image;
  std::u16string target;
  bool imageFlag = false;
  unsigned calls = 0;
};
RunRecord s_install, s_patch;
bool s_runnerResult = true;
bool RecordInstall(const void* image, unsigned size, const wchar* target, bool imageFlag) {
  s_install.image.assign(static_cast<const uint8_t*>(image), static_cast<const uint8_t*>(image) + size);
  s_install.target = target;
  s_install.imageFlag = imageFlag;
  ++s_install.calls;
  return s_runnerResult;
}
bool RecordPatch(const void* image, unsigned size, const wchar* target, bool imageFlag) {
  s_patch.image.assign(static_cast<const uint8_t*>(image), static_cast<const uint8_t*>(image) + size);
  s_patch.target = target;
  s_patch.imageFlag = imageFlag;
  ++s_patch.calls;
  return s_runnerResult;
}
bool Allow() { return true; }
void NoRegisteredFolder(unsigned, wchar* out) { out[0] = 0; }
void RegisteredFolder(unsigned, wchar* out) { StrCopy(out, u"\\registered", 64); }

class DownloadSplash : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    m_dir = TestMakeDir("dnsplash_" + name);
    DownloadTestSetProgramPath(TestWidePath(m_dir + "/Krz").c_str());
    RegSetInstallRoot(TestMakeDir("dnsplashroot_" + name).c_str());
    unlink((TestDataDir() + "/registry/store").c_str());
    InstallResetForTest();
    InstallInit(kTexts, kGameId);
    InstallSetFreeSpaceForTest(1000000);
    RegKey key = RegKeyCreate(REG_HKEY_CURRENT_USER, u"Software\\Zentharo\\Kestrune", REG_ACCESS_ALL);
    RegWriteString(key, u"Path", TestWidePath(m_dir + "/inst").c_str());
    RegKeyClose(key);
    s_install = RunRecord();
    s_patch = RunRecord();
    s_runnerResult = true;
    DownloadTestSetRunners(RecordInstall, RecordPatch);
    DownloadTestSetCheckAdmin(Allow);
    ASSERT_TRUE(DownloadOpenArchiveFile(true));
    unsigned error = 0;
    HFile file = FileOpenId(kNewProgram, FILE_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    FileWrite(file, kImage.data(), unsigned(kImage.size()));
    HandleClose(file);
    m_fc.programId = ConstManifestGetProgramFileId();
    // Every request completes at once.
    m_fc.onPoll = [this] {
      for (const FakeFcRequest& r : m_fc.requests)
        if (!m_fc.taskState.count(r.sequence)) m_fc.taskState[r.sequence] = FILECLI_STATE_COMPLETE;
      if (m_fc.programSequence && !m_fc.taskState.count(m_fc.programSequence))
        m_fc.taskState[m_fc.programSequence] = FILECLI_STATE_COMPLETE;
    };
    EnterInteractive();
  }
  void TearDown() override {
    DownloadCloseSplash();
    InstallSetFreeSpaceForTest(~0ull);
    unlink((TestDataDir() + "/registry/store").c_str());
    LeaveInteractive();
    DownloadReleaseArchive();
    DownloadTest::TearDown();
  }
  std::vector<uint8_t> Image() const { return {kImage.begin(), kImage.end()}; }

  std::string m_dir;
};

TEST_F(DownloadSplash, EqualIdsFetchTheCoreManifestAndLeaveTheSplashOpen) {
  DownloadSetHostOverride(u"127.0.0.1:9");
  EXPECT_TRUE(DownloadStart(false, false, false, 0, 1));
  EXPECT_TRUE(m_fc.started);
  EXPECT_EQ(m_fc.hostOverride, u"127.0.0.1:9");
  EXPECT_EQ(m_fc.fqdn, 1u);
  EXPECT_EQ(m_fc.modes, (std::vector<unsigned>{1}));
  EXPECT_EQ(m_fc.programSequence, 0u);
  unsigned count = 0;
  const uint32_t* ids = ConstManifestGetBaseIds(0, &count);
  ASSERT_EQ(m_fc.requests.size(), 1u);
  EXPECT_EQ(m_fc.requests[0].ids, std::vector<uint32_t>(ids, ids + count));
  EXPECT_EQ(m_fc.requests[0].options, 0x02u);
  ASSERT_EQ(m_ui.Open(), 1u);
  FakeWindow* splash = m_ui.Last(DOWNLOAD_WINDOW_UPDATE);
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(splash->pages, (std::vector<unsigned>{DOWNLOAD_PAGE_UPDATE_CONNECTING}));
  DownloadCloseSplash();
  EXPECT_EQ(m_ui.Open(), 0u);
  DownloadCloseSplash();  // nothing open: nothing happens
  DownloadSetHostOverride(nullptr);
}

TEST_F(DownloadSplash, TheImageOptionFetchesEverythingAndEnds) {
  EXPECT_FALSE(DownloadStart(false, true, false, 0, 0));
  ASSERT_EQ(m_fc.requests.size(), 1u);
  EXPECT_EQ(m_fc.requests[0].options, 0x42u);
  EXPECT_EQ(m_ui.Open(), 1u);  // still open until closed
}

TEST_F(DownloadSplash, ANewProgramIsHandedToThePatchRunnerAsStored) {
  m_fc.programId = kNewProgram;
  EXPECT_FALSE(DownloadStart(false, false, false, 1, 0));
  EXPECT_NE(m_fc.programSequence, 0u);
  EXPECT_EQ(s_patch.calls, 1u);
  EXPECT_EQ(s_patch.image, Image());
  EXPECT_TRUE(s_patch.imageFlag);
  EXPECT_EQ(s_install.calls, 0u);
  EXPECT_TRUE(m_fc.requests.empty());
  // The folder probe leaves nothing behind.
  EXPECT_NE(access((m_dir + "/Krz.tmp").c_str(), F_OK), 0);
}

TEST_F(DownloadSplash, ARefusedProgramGoesOnToTheManifest) {
  m_fc.programId = kNewProgram;
  s_runnerResult = false;
  EXPECT_TRUE(DownloadStart(false, false, false, 0, 0));
  EXPECT_EQ(s_patch.calls, 1u);
  ASSERT_EQ(m_fc.requests.size(), 1u);
  EXPECT_EQ(m_fc.requests[0].options, 0x02u);
}

TEST_F(DownloadSplash, AMissingProgramFileGoesOnToTheManifest) {
  m_fc.programId = kNewProgram + 1;
  EXPECT_TRUE(DownloadStart(false, false, false, 0, 0));
  EXPECT_EQ(s_patch.calls, 0u);
  EXPECT_EQ(m_fc.requests.size(), 1u);
}

TEST_F(DownloadSplash, NoServerShowsTheFailurePanelUntilOk) {
  m_fc.programIdState = FILECLI_STATE_CONNECT_FAILURE;
  m_ui.commands = {0, 6};
  EXPECT_FALSE(DownloadStart(false, false, false, 0, 0));
  FakeWindow* splash = m_ui.Last(DOWNLOAD_WINDOW_UPDATE);
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(splash->pages, (std::vector<unsigned>{DOWNLOAD_PAGE_UPDATE_CONNECTING,
                                                  DOWNLOAD_PAGE_UPDATE_FAILURE}));
  EXPECT_EQ(splash->pageTexts[1], ConstTxtEmbGet(8));
  EXPECT_TRUE(splash->destroyed);
  // Headless: the waiting panel ends at once.
  m_ui.commands.clear();
  const unsigned waits = m_ui.waitingPumps;
  EXPECT_FALSE(DownloadStart(false, false, false, 0, 0));
  EXPECT_EQ(m_ui.waitingPumps, waits + 1);
}

TEST_F(DownloadSplash, ProgressIsShownWhileDownloading) {
  m_fc.onPoll = nullptr;
  unsigned passes = 0;
  m_fc.progress.indexTotal = 10;
  m_fc.onPoll = [&] {
    ++passes;
    if (m_fc.requests.empty()) return;
    m_fc.progress.downloadIndex = std::min(10u, passes / 50);
    m_fc.progress.bloatIndex = m_fc.progress.downloadIndex;
    m_fc.progress.totalBytes = m_fc.progress.downloadIndex * 200000;
    if (m_fc.progress.bloatIndex == 10) m_fc.taskState[m_fc.requests[0].sequence] = FILECLI_STATE_COMPLETE;
  };
  EXPECT_TRUE(DownloadStart(false, false, false, 0, 0));
  FakeWindow* splash = m_ui.Last(DOWNLOAD_WINDOW_UPDATE);
  ASSERT_NE(splash, nullptr);
  const std::vector<uint32_t>& bar = splash->values[2];
  ASSERT_GE(bar.size(), 3u);
  for (size_t i = 1; i < bar.size(); ++i) EXPECT_GE(bar[i], bar[i - 1]);
  EXPECT_EQ(bar.back(), 100u);
  EXPECT_FALSE(splash->texts[3].empty());
}

// A slow download whose files arrive as fast as they are asked for, the
// totals final only after a while: the splash says "Downloading" from the
// first file on, its figures move at the refresh rate, and its percent never
// runs backwards and agrees with the files-remaining line.
TEST_F(DownloadSplash, TheUpdateSplashFollowsASlowDownload) {
  constexpr uint32_t kTotal = 4711;
  unsigned pass = 0;
  uint32_t firstFileAt = 0;
  m_fc.onPoll = [&] {
    ++pass;
    if (m_fc.requests.empty()) return;
    FcProgress& p = m_fc.progress;
    // First every file asked for is in at once while more are still asked
    // for; then the totals are final and the rest comes.
    uint32_t done;
    if (pass < 500) {
      p.indexTotal = done = pass * 3;
      p.waiting = 1;
    } else {
      p.indexTotal = kTotal;
      p.waiting = 0;
      done = std::min(kTotal, 1500 + (pass - 500) * 3);
    }
    p.downloadIndex = p.bloatIndex = done;
    p.totalBytes = done * 3000;
    if (done && !firstFileAt) firstFileAt = g_testNow;
    if (!p.waiting && done == kTotal)
      m_fc.taskState[m_fc.requests[0].sequence] = FILECLI_STATE_COMPLETE;
  };
  EXPECT_TRUE(DownloadStart(false, false, false, 0, 0));
  FakeWindow* splash = m_ui.Last(DOWNLOAD_WINDOW_UPDATE);
  ASSERT_NE(splash, nullptr);
  ASSERT_NE(firstFileAt, 0u);
  unsigned percent = 0, statusSets = 0, downloadingSets = 0, agreeing = 0;
  bool downloading = false;
  for (const auto& [id, value] : splash->sets) {
    if (id == 2) {
      const unsigned next = unsigned(std::stoul(value));
      EXPECT_GE(next, percent);
      percent = next;
    } else if (id == 3) {
      ++statusSets;
      // The first refresh after the first file already says so.
      if (value.rfind("Downloading", 0) == 0) {
        downloading = true;
        ++downloadingSets;
      }
      if (downloading) {
        EXPECT_NE(value, ConstTxtEmbGet(14));
      }
    } else if (id == 4 && !value.empty()) {
      const uint32_t left = uint32_t(std::stoul(value));
      EXPECT_EQ(percent, (kTotal - left) * 100 / kTotal) << value;
      ++agreeing;
    }
  }
  EXPECT_TRUE(downloading);
  // Connecting only before the first file (the first pass), loading at the end.
  EXPECT_GE(downloadingSets + 3, statusSets);
  EXPECT_GT(agreeing, 5u);
  EXPECT_EQ(percent, 100u);
  // About 16 s of download at one refresh per 200 ms.
  EXPECT_GT(statusSets, 50u);
}

TEST_F(DownloadSplash, InstallModeShowsTheFolderPageUntilOk) {
  DownloadTestSetInstallPathProc(NoRegisteredFolder);
  uint32_t firstCall = 0, full = 0;
  unsigned pumps = 0;
  m_ui.onPump = [&](FakeWindow* w, bool wait, unsigned* command) {
    if (++pumps > 5000) {
      std::string pages;
      for (unsigned p : w->pages) pages += std::to_string(p) + " ";
      ADD_FAILURE() << "pages " << pages;
      return false;
    }
    if (!firstCall) firstCall = g_testNow;
    if (!full && !w->values[5].empty() && w->values[5].back() == 4096) full = g_testNow;
    if (w->pages.back() == DOWNLOAD_PAGE_INSTALL_FOLDER) {
      EXPECT_TRUE(wait);
      *command = 3;
    }
    return true;
  };
  wchar folder[260];
  InstallGetDefaultFolder(260, folder);
  m_fc.programId = kNewProgram;
  EXPECT_FALSE(DownloadStart(true, false, false, 0, 0));
  FakeWindow* splash = m_ui.Last(DOWNLOAD_WINDOW_INSTALL);
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(splash->pages,
            (std::vector<unsigned>{DOWNLOAD_PAGE_INSTALL_CONNECTING, DOWNLOAD_PAGE_INSTALL_CONNECTED,
                                   DOWNLOAD_PAGE_INSTALL_FOLDER, DOWNLOAD_PAGE_INSTALL_DOWNLOAD,
                                   DOWNLOAD_PAGE_INSTALL_DOWNLOAD}));
  EXPECT_EQ(splash->pagePaths[2], std::u16string(folder));
  EXPECT_EQ(s_install.calls, 1u);
  EXPECT_EQ(s_install.image, Image());
  EXPECT_EQ(s_install.target, std::u16string(folder) + u"\\Krz");
  EXPECT_GE(int32_t(full - firstCall), 750);
  // The connecting bar rose before the connection showed.
  const std::vector<uint32_t>& bar = splash->values[5];
  ASSERT_GE(bar.size(), 2u);
  EXPECT_EQ(bar[0], 0u);
  for (size_t i = 1; i < bar.size() && bar[i] != 4096; ++i) EXPECT_GT(bar[i], bar[i - 1]);
}

TEST_F(DownloadSplash, InstallModeWithARegisteredFolderGoesStraightToTheDownload) {
  DownloadTestSetInstallPathProc(RegisteredFolder);
  m_fc.programId = kNewProgram;
  EXPECT_FALSE(DownloadStart(true, false, false, 0, 0));
  FakeWindow* splash = m_ui.Last(DOWNLOAD_WINDOW_INSTALL);
  ASSERT_NE(splash, nullptr);
  for (unsigned page : splash->pages) EXPECT_NE(page, unsigned(DOWNLOAD_PAGE_INSTALL_FOLDER));
  EXPECT_EQ(s_install.calls, 1u);
  EXPECT_EQ(m_ui.waitingPumps, 0u);
}

TEST_F(DownloadSplash, AFailedInstallShowsTheInstallationFailurePage) {
  DownloadTestSetInstallPathProc(RegisteredFolder);
  m_fc.programId = kNewProgram;
  s_runnerResult = false;
  m_ui.onPump = [&](FakeWindow* w, bool wait, unsigned* command) {
    if (w->pages.back() == DOWNLOAD_PAGE_INSTALL_FAILURE) {
      EXPECT_TRUE(wait);
      *command = 4;
    }
    return true;
  };
  EXPECT_FALSE(DownloadStart(true, false, false, 0, 0));
  FakeWindow* splash = m_ui.Last(DOWNLOAD_WINDOW_INSTALL);
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(splash->pages.back(), unsigned(DOWNLOAD_PAGE_INSTALL_FAILURE));
  EXPECT_EQ(splash->pageTexts.back(), ConstTxtEmbGet(9));
  EXPECT_TRUE(splash->destroyed);
}

// With no UpdateKey the real installer refuses the unsigned download: the page
// says so rather than blaming the folder.
TEST_F(DownloadSplash, AnUnsignedDownloadIsReportedAsSuch) {
  DownloadTestSetInstallPathProc(RegisteredFolder);
  DownloadTestSetRunners(nullptr, RecordPatch);
  CodeVerifyClearKey();
  m_fc.programId = kNewProgram;
  m_ui.onPump = [&](FakeWindow* w, bool, unsigned* command) {
    if (w->pages.back() == DOWNLOAD_PAGE_INSTALL_FAILURE) *command = 4;
    return true;
  };
  EXPECT_FALSE(DownloadStart(true, false, false, 0, 0));
  FakeWindow* splash = m_ui.Last(DOWNLOAD_WINDOW_INSTALL);
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(splash->pages.back(), unsigned(DOWNLOAD_PAGE_INSTALL_FAILURE));
  EXPECT_EQ(splash->pageTexts.back(), ConstTxtEmbGet(TEXTEMB_INSTALL_UNSIGNED));
  EXPECT_NE(splash->pageTexts.back().find("signature check"), std::string::npos);
}

// Cancel (the folder page's button, Escape or the close request) ends the
// installation without installing; the player is asked first only once the
// download stored files.
TEST_F(DownloadSplash, CancellingTheInstallEndsItWithoutInstalling) {
  // On the folder page, before anything was stored: no question.
  DownloadTestSetInstallPathProc(NoRegisteredFolder);
  m_fc.programId = kNewProgram;
  m_ui.onPump = [&](FakeWindow* w, bool, unsigned* command) {
    if (w->pages.back() == DOWNLOAD_PAGE_INSTALL_FOLDER) *command = DOWNLOAD_COMMAND_CANCEL;
    return true;
  };
  EXPECT_FALSE(DownloadStart(true, false, false, 0, 0));
  EXPECT_EQ(m_ui.Last(DOWNLOAD_WINDOW_INSTALL)->pages.back(), unsigned(DOWNLOAD_PAGE_INSTALL_FOLDER));
  EXPECT_TRUE(m_ui.Last(DOWNLOAD_WINDOW_INSTALL)->destroyed);
  EXPECT_TRUE(m_ui.questions.empty());
  EXPECT_EQ(s_install.calls, 0u);

  // While downloading, with bytes stored: asked; No goes on, Yes ends it.
  DownloadTestSetInstallPathProc(RegisteredFolder);
  m_fc.onPoll = [this] { m_fc.progress.totalBytes += 1000; };  // the program never completes
  unsigned downloadPumps = 0;
  m_ui.onPump = [&](FakeWindow* w, bool, unsigned* command) {
    if (w->pages.back() != DOWNLOAD_PAGE_INSTALL_DOWNLOAD) return true;
    ++downloadPumps;
    if (downloadPumps == 5) *command = DOWNLOAD_COMMAND_CANCEL;
    if (downloadPumps == 10) {
      m_ui.answerYes = true;
      *command = DOWNLOAD_COMMAND_CANCEL;
    }
    return downloadPumps < 100;
  };
  EXPECT_FALSE(DownloadStart(true, false, false, 0, 0));
  EXPECT_EQ(downloadPumps, 10u);
  ASSERT_EQ(m_ui.questions.size(), 2u);
  EXPECT_EQ(m_ui.questions[0], std::string(ConstTxtEmbGet(TEXTEMB_INSTALL_CANCEL)) + "|" +
                                   ConstTxtEmbGet(TEXTEMB_INSTALL_CANCEL_DETAIL));
  EXPECT_EQ(s_install.calls, 0u);
}

TEST_F(DownloadSplash, WithoutInstallRightsTheInstallEndsAtOnce) {
  DownloadTestSetCheckAdmin([] { return false; });
  EXPECT_FALSE(DownloadStart(true, false, false, 0, 0));
  EXPECT_TRUE(m_ui.windows.empty());
}

TEST_F(DownloadSplash, ADisabledLayerStartsAtOnce) {
  DownloadInitialize(false);
  EXPECT_TRUE(DownloadStart(false, false, false, 0, 0));
  EXPECT_FALSE(m_fc.started);
}

TEST_F(DownloadSplash, InstallChoice) {
  struct Case {
    std::deque<unsigned> commands;
    unsigned result;
  } cases[] = {{{0, 1}, 0}, {{2}, 1}, {{3}, 2}, {{}, 3}};
  for (const Case& c : cases) {
    m_ui.commands = c.commands;
    EXPECT_EQ(DownloadRunInstallSplash(u"\\opt\\game", true, false), c.result);
    EXPECT_EQ(m_ui.Open(), 0u);
  }
  EXPECT_EQ(m_ui.Last(DOWNLOAD_WINDOW_INSTALL_CHOICE)->pagePaths[0], u"\\opt\\game");
}

TEST(DownloadAnimation, RisesFromOneAtOneMillisecondAndSlowsDown) {
  EXPECT_EQ(DownloadConnectAnimationValue(0), 0u);
  EXPECT_EQ(DownloadConnectAnimationValue(1), 1u);
  unsigned last = 0;
  for (uint32_t ms = 1; ms <= 60000; ++ms) {
    const unsigned value = DownloadConnectAnimationValue(ms);
    ASSERT_GE(value, last);
    last = value;
  }
  // Each step costs more: the first second moves the bar further than the tenth.
  const unsigned first = DownloadConnectAnimationValue(1000);
  const unsigned tenth = DownloadConnectAnimationValue(10000) - DownloadConnectAnimationValue(9000);
  EXPECT_GT(first, tenth);
}

TEST_F(DownloadSplash, ShutdownAssertsThatTheSplashWasClosed) {
  EXPECT_TRUE(DownloadStart(false, false, false, 0, 0));
  LeaveInteractive();
  EXPECT_EXIT(DownloadShutdown(), testing::ExitedWithCode(1), "");
  EnterInteractive();
  DownloadCloseSplash();
  LeaveInteractive();
  DownloadOpenArchiveFile(false);  // the shutdown releases one reference
  DownloadShutdown();
  EXPECT_TRUE(m_fc.stopped);
  EnterInteractive();
}

// The same flows through the drawn UI on the software desktop: a loop hook
// looks at the page before each pump and clicks as a player would.
std::function<void(CDrawnDialog*)> s_drawnHook;
void RunDrawnHook(CDrawnDialog* dialog, void*) {
  if (s_drawnHook) s_drawnHook(dialog);
}

void ClickAt(CDrawnDialog* d, int32_t x, int32_t y) {
  WinInputMouseMove(d->GetWindow(), x, y);
  WinInputButton(d->GetWindow(), 0, true, 1);
  WinInputButton(d->GetWindow(), 0, false, 1);
}

class DrawnSplash : public DownloadSplash {
 protected:
  void SetUp() override {
    WinSoftReset();
    OsInputResetForTest();
    OsWindowSetHeadlessForTest(0);
    OsWindowSetLanguageForTest(1, 0);
    DownloadSplash::SetUp();
    // The window layer logs (and reads the context clock) when it closes
    // windows nobody can see; the event layer starts the clock of a real
    // interactive context before its create handler.
    TimeSetRealTime(0x01D0000000000000ull, g_testNow);
    DownloadSetUi(DownloadDrawnUi());
    s_drawnHook = nullptr;
    DrawnDialogSetLoopHook(RunDrawnHook, nullptr);
  }
  void TearDown() override {
    DownloadSplash::TearDown();
    DrawnDialogSetLoopHook(nullptr, nullptr);
    s_drawnHook = nullptr;
    EXPECT_EQ(OsWindowTableSize(), 0u);
    OsWindowSetHeadlessForTest(-1);
    OsWindowSetLanguageForTest(0, 0);
    WinSoftReset();
    OsInputResetForTest();
  }
};

uint32_t PixelAt(const CDrawnDialog* d, int32_t x, int32_t y) {
  const uint8_t* p = d->GetPixels() + (size_t(y) * d->GetWidth() + size_t(x)) * 3;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

TEST_F(DrawnSplash, UpdateSplashFailurePanelEndsOnOk) {
  m_fc.programIdState = FILECLI_STATE_CONNECT_FAILURE;
  bool clicked = false;
  s_drawnHook = [&](CDrawnDialog* d) {
    if (clicked || !d->FindById(6)) return;
    d->OnIdle();
    EXPECT_EQ(PixelAt(d, 20, 250), 0xC02040u);  // the panel's frame
    clicked = true;
    ClickAt(d, 440, 320);
  };
  EXPECT_FALSE(DownloadStart(false, false, false, 0, 0));
  EXPECT_TRUE(clicked);
  EXPECT_EQ(OsWindowTableSize(), 0u);
}

TEST_F(DrawnSplash, UpdateSplashShowsProgressAndStaysOpen) {
  unsigned passes = 0;
  m_fc.progress.indexTotal = 10;
  m_fc.onPoll = [&] {
    ++passes;
    if (m_fc.requests.empty()) return;
    m_fc.progress.downloadIndex = std::min(10u, passes / 50);
    m_fc.progress.bloatIndex = m_fc.progress.downloadIndex;
    m_fc.progress.totalBytes = m_fc.progress.downloadIndex * 200000;
    if (m_fc.progress.bloatIndex == 10) m_fc.taskState[m_fc.requests[0].sequence] = FILECLI_STATE_COMPLETE;
  };
  CDrawnDialog* splash = nullptr;
  s_drawnHook = [&](CDrawnDialog* d) { splash = d; };
  EXPECT_TRUE(DownloadStart(false, false, false, 0, 0));
  ASSERT_NE(splash, nullptr);
  ASSERT_NE(splash->GetWindow(), nullptr);
  EXPECT_EQ(splash->FindById(2)->GetValue(), 100u);
  EXPECT_STRNE(splash->FindById(3)->GetText(), "");
  // The full bar, 0x464646 to the right end of (28,254)-(484,278).
  EXPECT_EQ(PixelAt(splash, 470, 257), 0x464646u);
  EXPECT_TRUE(splash->IsShown());
  DownloadCloseSplash();
  EXPECT_EQ(OsWindowTableSize(), 0u);
}

TEST_F(DrawnSplash, InstallFolderPageWaitsForOk) {
  DownloadTestSetInstallPathProc(NoRegisteredFolder);
  m_fc.programId = kNewProgram;
  unsigned folderPumps = 0;
  bool sawConnected = false;
  s_drawnHook = [&](CDrawnDialog* d) {
    if (d->FindById(1) && d->FindById(5)) sawConnected = true;  // sweep over the connecting bar
    if (!d->FindById(3) || !d->FindById(2)) return;
    // The page waits for a message: a mouse move answers nothing, the click OK.
    if (++folderPumps < 3)
      WinInputMouseMove(d->GetWindow(), 10 + int32_t(folderPumps), 10);
    else if (folderPumps == 3)
      ClickAt(d, 450, 270);
  };
  EXPECT_FALSE(DownloadStart(true, false, false, 0, 0));
  EXPECT_TRUE(sawConnected);
  EXPECT_GE(folderPumps, 3u);  // waited for the player
  EXPECT_EQ(s_install.calls, 1u);
}

// The folder page's Cancel, Escape and the window's close request each end
// the installation without installing (nothing was stored: no question).
TEST_F(DrawnSplash, TheFolderPageCancels) {
  DownloadTestSetInstallPathProc(NoRegisteredFolder);
  m_fc.programId = kNewProgram;
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    bool sent = false;
    s_drawnHook = [&](CDrawnDialog* d) {
      if (sent || !d->FindById(3) || !d->FindById(DOWNLOAD_COMMAND_CANCEL)) return;
      sent = true;
      if (way == 0) {
        ClickAt(d, 360, 270);
      } else if (way == 1) {
        WinInputKey(d->GetWindow(), 0x01, false, VK_ESCAPE, true, false);
        WinInputKey(d->GetWindow(), 0x01, false, VK_ESCAPE, false, false);
      } else {
        WinInputClose(d->GetWindow());
      }
    };
    EXPECT_FALSE(DownloadStart(true, false, false, 0, 0));
    EXPECT_TRUE(sent);
    EXPECT_EQ(s_install.calls, 0u);
    EXPECT_EQ(OsWindowTableSize(), 0u);
  }
}

// Closing the install splash once the download stored files asks first: No
// goes on, Yes ends the installation without installing.
TEST_F(DrawnSplash, ClosingWhileDownloadingAsksFirst) {
  DownloadTestSetInstallPathProc(RegisteredFolder);
  m_fc.programId = kNewProgram;
  m_fc.onPoll = [this] { m_fc.progress.totalBytes += 1000; };  // the program never completes
  unsigned downloadPumps = 0, questions = 0;
  bool answered = false;
  s_drawnHook = [&](CDrawnDialog* d) {
    if (d->GetWidth() == 600) {  // the question, pumped until it is answered
      if (answered) return;
      answered = true;
      ++questions;
      EXPECT_TRUE(std::string(d->GetControl(1)->GetText()) ==
                  ConstTxtEmbGet(TEXTEMB_INSTALL_CANCEL));
      ClickAt(d, questions == 1 ? 342 : 258, 178);  // No, then Yes
      return;
    }
    answered = false;
    if (!d->FindById(5) || d->FindById(1)) return;  // the download page only
    if (++downloadPumps == 3 || downloadPumps == 6) WinInputClose(d->GetWindow());
    // Should the cancel not end it: the program completes and the run ends
    // (the expectations below then fail).
    if (downloadPumps > 50 && m_fc.programSequence)
      m_fc.taskState[m_fc.programSequence] = FILECLI_STATE_COMPLETE;
  };
  EXPECT_FALSE(DownloadStart(true, false, false, 0, 0));
  EXPECT_EQ(questions, 2u);
  EXPECT_GE(downloadPumps, 6u);
  EXPECT_LT(downloadPumps, 50u);
  EXPECT_EQ(s_install.calls, 0u);
}

TEST_F(DrawnSplash, InstallFolderPageWithoutADisplayEndsTheStart) {
  OsWindowSetHeadlessForTest(1);
  DownloadTestSetInstallPathProc(NoRegisteredFolder);
  m_fc.programId = kNewProgram;
  EXPECT_FALSE(DownloadStart(true, false, false, 0, 0));
  EXPECT_EQ(s_install.calls, 0u);
}

TEST_F(DrawnSplash, AFailedInstallShowsTheFailurePageUntilOk) {
  DownloadTestSetInstallPathProc(RegisteredFolder);
  m_fc.programId = kNewProgram;
  s_runnerResult = false;
  bool clicked = false;
  s_drawnHook = [&](CDrawnDialog* d) {
    if (clicked || !d->FindById(4)) return;
    bool text9 = false;
    for (unsigned i = 0; i < d->GetControlCount(); ++i)
      text9 |= std::string(d->GetControl(i)->GetText()) == ConstTxtEmbGet(9);
    EXPECT_TRUE(text9);
    clicked = true;
    ClickAt(d, 360, 334);
  };
  EXPECT_FALSE(DownloadStart(true, false, false, 0, 0));
  EXPECT_TRUE(clicked);
}

TEST_F(DrawnSplash, InstallChoiceTakesAClickedLink) {
  s_drawnHook = [](CDrawnDialog* d) { ClickAt(d, 100, 300); };
  EXPECT_EQ(DownloadRunInstallSplash(u"/opt/game", false, false), 1u);
  s_drawnHook = nullptr;
  OsWindowSetHeadlessForTest(1);
  EXPECT_EQ(DownloadRunInstallSplash(u"/opt/game", false, false), 3u);
}

// The real patch runner with signed images: the image's program is a shell
// script that leaves a mark when it starts. The cases run in one child process
// (the patch runner keeps the patch lock until the process ends), the start
// last; bit i of its exit code tells that case i handed over.
TEST_F(DownloadSplash, OnlyAProgramSignedWithTheUpdateKeyStarts) {
  TestCodeSigner signer;
  struct Case {
    const char* name;
    bool key, changeByte;
  } cases[] = {
      {"a changed byte", true, true},
      {"no UpdateKey", false, false},
      {"signed with the update key", true, false},
  };
  const std::string mark = m_dir + "/started";
  const std::string script = "#!/bin/sh\necho run > '" + mark + "'\n";
  const std::vector<uint8_t> signedImage =
      signer.Sign(std::vector<uint8_t>(script.begin(), script.end()), CODE_ROLE_PROGRAM);
  EXPECT_EXIT(
      {
        DownloadTestSetRunners(nullptr, nullptr);
        OsPatchSetProgramPathForTest(TestWidePath(m_dir + "/Krz").c_str());
        m_fc.programId = kNewProgram;
        int handedOver = 0;
        for (unsigned i = 0; i < 3; ++i) {
          const Case& c = cases[i];
          std::vector<uint8_t> image = signedImage;
          if (c.changeByte) image[12] ^= 1;
          unsigned error = 0;
          HFile file = FileOpenId(kNewProgram, FILE_OPEN_WRITE, &error);
          if (!file) _exit(64);
          FileWrite(file, image.data(), unsigned(image.size()));
          HandleClose(file);
          if (c.key) {
            signer.SetKey();
          } else {
            CodeVerifyClearKey();
          }
          // Started: false (the new program takes over); refused: the start
          // goes on to the manifest and succeeds.
          if (!DownloadStart(false, false, false, 0, 0)) handedOver |= 1 << i;
          DownloadCloseSplash();
          // Nothing refused was written beside the program.
          if (i < 2 && access((m_dir + "/Krz.tmp").c_str(), F_OK) == 0) _exit(65);
        }
        _exit(handedOver);
      },
      testing::ExitedWithCode(4), "");
  for (int i = 0; i < 1000 && access(mark.c_str(), F_OK) != 0; ++i) usleep(10000);
  EXPECT_EQ(access(mark.c_str(), F_OK), 0);
}

}  // namespace
