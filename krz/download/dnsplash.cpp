// The download start: connects the file client, keeps the program current and
// fetches the core content while a splash window shows progress. In install
// mode the same run fetches the program and installs it into a folder the
// player chooses. Runs on the interactive context's thread; the splash window
// is owned here until DownloadCloseSplash.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "base/os/exe/exe.h"
#include "base/os/install/install.h"
#include "base/os/install/ospatch.h"
#include "base/os/ospath.h"
#include "base/os/ostime.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "krz/const/constprogram.h"
#include "krz/const/consttxtemb.h"
#include "krz/download/dnapi.h"
#include "krz/download/dninternal.h"
#include "krz/download/dntrack.h"
#include "krz/download/dnui.h"
#include "net/filecli/filecli.h"

namespace {

// Runs the download start as one loop over numbered steps: each pass polls the file client, then
// lets the open splash draw the state and take the player's input. One path leads from the program
// id through the program's request to a runner; the other leads from the id, or from a refused
// program, to the request for the core files. The splash behind s_dlg keeps a page state of its
// own, and a fetched program is handed over only when that page allows it. DownloadStart comes
// first, since it starts the client and records the mode that picks the runner.
constexpr unsigned FOLDER_CHARS = 260;
constexpr unsigned PATH_CHARS = 1024;
// Marks that no client state was read yet; the loop asserts that it is gone before a splash sees
// the state.
constexpr unsigned STATE_NONE = ~0u;

// Page states.
enum : unsigned {
  UPDATE_NEW = 0,
  UPDATE_RUNNING = 1,
  UPDATE_FAILURE = 2,
  UPDATE_ACKNOWLEDGED = 3,
};
// The usual path is NEW, CONNECTING, FOLDER, FOLDER_CHOSEN, DOWNLOADING. A registered folder skips
// FOLDER, and a folder that fails its check leads from FOLDER_CHOSEN back to FOLDER.
enum : unsigned {
  INSTALL_NEW = 0,
  INSTALL_CONNECTING = 1,
  INSTALL_FOLDER = 2,
  INSTALL_FOLDER_CHOSEN = 3,
  INSTALL_DOWNLOADING = 4,
  INSTALL_CONNECT_FAILURE = 5,
  INSTALL_FAILED = 6,
  INSTALL_CANCELLED = 7,
};

struct Splash {
  DownloadWindow* window = nullptr;
  bool install = false;
  unsigned page = 0;
  // Update splash.
  uint32_t lastSignature = 0;
  uint32_t lastRefresh = 0;
  // The floor for the next percent. It lives in the splash, so a splash created anew starts again
  // from 0.
  unsigned lastPercent = 0;
  // Install splash.
  unsigned lastValue = ~0u;
  // A separate flag, because 0 is a valid clock value for animStart.
  bool haveStart = false;
  uint32_t animStart = 0;  // T0
  bool connected = false;
  uint32_t connectedAt = 0;  // T1
  bool wroteFiles = false;   // the download stored something since the splash began
};

std::atomic<Splash*> s_dlg{nullptr};
std::u16string s_hostOverride;
bool s_installMode;
// Starts as the default folder, can be changed by the folder choice, and becomes the directory of
// the target path given to the runner.
wchar s_folder[FOLDER_CHARS];
// A null runner or path procedure here means the real one is used.
std::atomic<DownloadProgramRunner> s_installRunner{nullptr};
std::atomic<DownloadProgramRunner> s_patchRunner{nullptr};
std::atomic<void (*)(unsigned, wchar*)> s_installPath{nullptr};

IDownloadUi* Ui() { return DownloadGetUi(); }

void ShowPage(Splash* s, unsigned page, unsigned text, const wchar* path = nullptr) {
  DownloadPageArgs args;
  args.text = ConstTxtEmbGet(text);
  args.path = path;
  Ui()->ShowPage(s->window, page, args);
  Ui()->Redraw(s->window);
}

bool CreateSplash(bool install) {
  auto* s = new Splash;
  s->install = install;
  s->window = Ui()->Create(install ? DOWNLOAD_WINDOW_INSTALL : DOWNLOAD_WINDOW_UPDATE);
  if (!s->window) {
    delete s;
    return false;
  }
  // Tracking begins only once the window exists, and DestroySplash ends it, so a failed creation
  // leaves nothing to undo.
  ITrackBegin(false, false);
  s_dlg = s;
  return true;
}

void DestroySplash() {
  // The exchange clears the pointer before the teardown, so a second call finds null and does
  // nothing.
  Splash* s = s_dlg.exchange(nullptr);
  if (!s) return;
  ITrackEnd();
  Ui()->Destroy(s->window);
  delete s;
}

// --- update splash

// The percent the update splash shows: the share of the set's files that are
// in, once the set's totals are final (so it agrees with the files-remaining
// line); the value shown so far while they are not. It never runs backwards.
unsigned SplashPercent(Splash* s, const DownloadProgressReport& report, const FcProgress& p) {
  unsigned percent = s->lastPercent;
  if (report.phase == DOWNLOAD_PHASE_LOADING) {
    percent = 100;
  } else if (report.filesRemaining >= 0 && p.indexTotal) {
    // With 10 files in total and 3 remaining, 7 are done and the bar shows 70. The 64-bit type
    // keeps the multiplication by 100 from overflowing.
    const uint64_t done = p.indexTotal - uint64_t(uint32_t(report.filesRemaining));
    percent = unsigned(done * 100 / p.indexTotal);
  }
  return s->lastPercent = std::max(percent, s->lastPercent);
}

void UpdateShowProgress(Splash* s, unsigned state, const FcProgress& p) {
  DownloadProgressReport report{};
  ITrackGetProgress(state, p, &report);
  const uint32_t now = DownloadNowMs();
  const unsigned percent = SplashPercent(s, report, p);
  // At most one refresh per 200 ms, except that 100 percent is let through at once. Subtracting
  // before comparing keeps the interval right when the millisecond clock wraps between two
  // refreshes.
  if (int32_t(now - s->lastRefresh) < 200 && percent != 100) return;
  // An unchanged report draws nothing and leaves lastRefresh alone, so the next real change need
  // not wait another 200 ms.
  if (report.signature == s->lastSignature) return;
  s->lastSignature = report.signature;
  s->lastRefresh = now;
  char status[DOWNLOAD_STATUS_BYTES], files[DOWNLOAD_STATUS_BYTES];
  DownloadFormatStatus(report, status, files);
  Ui()->SetValue(s->window, 2, percent);
  Ui()->SetText(s->window, 3, status);
  Ui()->SetText(s->window, 4, files);
  Ui()->Redraw(s->window);
}

bool PumpUpdate(Splash* s, bool wait) {
  unsigned command = 0;
  const bool alive = Ui()->Pump(s->window, wait, &command);
  // The OK command only changes the page here; UpdateUpdateSplash returns false for it on the next
  // pass.
  if (command == 6) s->page = UPDATE_ACKNOWLEDGED;
  return alive;
}

// The connection-failure page is shown: one line for the log (headless, no
// one sees the page).
void LogConnectFailure() {
  LogMsgA(2,
          "Download: Unable To Connect (no file server answered); the start ends when the "
          "page is closed");
  ExeSetExitStatus(1, "Unable To Connect: no file server answered");
}

// Returns false when the start should end, which makes the loop destroy the splash.
bool UpdateUpdateSplash(Splash* s, unsigned state, const FcProgress& p) {
  if (s->page == UPDATE_NEW) {
    ShowPage(s, DOWNLOAD_PAGE_UPDATE_CONNECTING, 14);
    s->page = UPDATE_RUNNING;
  }
  // Checked before drawing, so an acknowledged splash is not touched again.
  if (s->page == UPDATE_ACKNOWLEDGED) return false;
  // The failure panel only waits for the player.
  if (s->page == UPDATE_FAILURE) return PumpUpdate(s, true);
  UpdateShowProgress(s, state, p);
  // States above COMPLETE count as failures throughout this code. The page changes once; later
  // passes return earlier and wait for the player.
  if (state > FILECLI_STATE_COMPLETE) {
    ShowPage(s, DOWNLOAD_PAGE_UPDATE_FAILURE, 8);
    s->page = UPDATE_FAILURE;
    LogConnectFailure();
  }
  return PumpUpdate(s, false);
}

// --- install splash

void SetBar(Splash* s, unsigned value) {
  // Skips redraws for an unchanged value. Setting lastValue to ~0u, as ShowDownloadPage does,
  // forces the next value out to a freshly shown page.
  if (value == s->lastValue) return;
  s->lastValue = value;
  Ui()->SetValue(s->window, 5, value);
  Ui()->Redraw(s->window);
}

// Returns true once the connecting animation has run its course. The bar rises for at least 750 ms
// even if the connection is quicker, then the connected page runs for 500 ms. A connection made
// after 300 ms therefore changes the page at about 750 ms and returns true at about 1250 ms.
bool AnimateConnect(Splash* s, bool connected) {
  const uint32_t now = DownloadNowMs();
  if (!s->haveStart) {
    s->haveStart = true;
    s->animStart = now;
  }
  if (connected && int32_t(now - s->animStart) >= 750) {
    if (!s->connected) {
      s->connected = true;
      s->connectedAt = now;
      Ui()->ShowPage(s->window, DOWNLOAD_PAGE_INSTALL_CONNECTED, DownloadPageArgs());
    }
    // Half the elapsed time, so this control has reached 250 when the 500 ms are over.
    Ui()->SetValue(s->window, 1, uint32_t(now - s->connectedAt) / 2);
    s->lastValue = 4096;
    Ui()->SetValue(s->window, 5, 4096);
    Ui()->Redraw(s->window);
    return int32_t(now - s->connectedAt) >= 500;
  }
  SetBar(s, DownloadConnectAnimationValue(now - s->animStart));
  return false;
}

void ShowDownloadPage(Splash* s) {
  ShowPage(s, DOWNLOAD_PAGE_INSTALL_DOWNLOAD, 16);
  s->lastValue = ~0u;
}

void ShowFolderPage(Splash* s) {
  ShowPage(s, DOWNLOAD_PAGE_INSTALL_FOLDER, 12, s_folder);
  s->page = INSTALL_FOLDER;
}

// Only tells whether a path is registered; the path itself is not copied into s_folder.
bool RegisteredFolder() {
  wchar path[PATH_CHARS];
  void (*proc)(unsigned, wchar*) = s_installPath.load();
  (proc ? proc : InstallGetPath)(PATH_CHARS, path);
  return path[0] != 0;
}

void ShowInstallConnectFailure(Splash* s) {
  ShowPage(s, DOWNLOAD_PAGE_INSTALL_CONNECT_FAILURE, 8);
  s->page = INSTALL_CONNECT_FAILURE;
  LogConnectFailure();
}

// The player asked to end the installation (Cancel, Escape, the close
// request): it ends without installing, after asking only when the download
// already stored files.
void CancelInstall(Splash* s) {
  // On the two failure pages the question is skipped, even if files were stored.
  const bool failed = s->page == INSTALL_CONNECT_FAILURE || s->page == INSTALL_FAILED;
  if (!failed && s->wroteFiles && !Ui()->AskYesNo(s->window, ConstTxtEmbGet(TEXTEMB_INSTALL_CANCEL),
                                       ConstTxtEmbGet(TEXTEMB_INSTALL_CANCEL_DETAIL)))
    return;
  LogMsgA(1, "Download: the installation was cancelled by the player");
  s->page = INSTALL_CANCELLED;
}

// The page checks are separate ifs, so one call can pass through several pages: with a registered
// folder that passes its check, CONNECTING reaches DOWNLOADING in a single pass. Returns false
// when the installation should end.
bool UpdateInstallSplash(Splash* s, unsigned state, const FcProgress& p) {
  // Set once and never cleared, so a later pass that reports no bytes cannot suppress the cancel
  // question.
  if (ITrackGetBytes(state, p)) s->wroteFiles = true;
  if (s->page == INSTALL_NEW) {
    ShowPage(s, DOWNLOAD_PAGE_INSTALL_CONNECTING, 15);
    s->page = INSTALL_CONNECTING;
  }
  if (s->page == INSTALL_CONNECTING) {
    if (state > FILECLI_STATE_COMPLETE) {
      ShowInstallConnectFailure(s);
    } else if (AnimateConnect(s, state != FILECLI_STATE_LOOKUP &&
                                     state != FILECLI_STATE_CONNECTING)) {
      if (RegisteredFolder()) {
        ShowDownloadPage(s);
        s->page = INSTALL_FOLDER_CHOSEN;
      } else {
        ShowFolderPage(s);
      }
    }
  }
  if (s->page == INSTALL_FOLDER_CHOSEN) {
    // The check runs for a registered folder as well as for one accepted on the page; a failure
    // puts the player back on the folder page.
    if (InstallCheckFolder(nullptr, FOLDER_CHARS, s_folder)) {
      ShowDownloadPage(s);
      s->page = INSTALL_DOWNLOADING;
    } else {
      ShowFolderPage(s);
    }
  }
  if (s->page == INSTALL_DOWNLOADING) {
    if (state > FILECLI_STATE_COMPLETE) {
      ShowInstallConnectFailure(s);
    } else {
      SetBar(s, ITrackEstimate(p));
    }
  }
  if (s->page == INSTALL_CANCELLED) return false;
  // The folder page and the two failure pages only wait for the player.
  const bool wait = s->page == INSTALL_FOLDER || s->page == INSTALL_CONNECT_FAILURE ||
                    s->page == INSTALL_FAILED;
  unsigned command = 0;
  const bool alive = Ui()->Pump(s->window, wait, &command);
  switch (command) {
    case 2:
      // A folder dialog that returns false leaves the page as it is; otherwise the page is shown
      // again with the new path.
      if (InstallChooseFolder(FOLDER_CHARS, s_folder)) ShowFolderPage(s);
      break;
    case 3:
      ShowDownloadPage(s);
      s->page = INSTALL_FOLDER_CHOSEN;
      break;
    case 4:
      s->page = INSTALL_CANCELLED;
      break;
    case DOWNLOAD_COMMAND_CANCEL:
      CancelInstall(s);
      break;
    default:
      break;
  }
  // A cancel takes effect in the same pass, without waiting for the window to close.
  return alive && s->page != INSTALL_CANCELLED;
}

// Gates the hand-over of a fetched program. In install mode the download can finish while the
// folder page is still open, and running the installer then would use a folder the player has not
// accepted.
bool SplashReady(const Splash* s) {
  return s->install ? s->page == INSTALL_DOWNLOADING : s->page == UPDATE_RUNNING;
}

// Why the last DownloadInstallProgram failed (INSTALL_RUN_*).
unsigned s_installFailure = INSTALL_RUN_OK;

// A download the signature check refused has its own text; every other
// failure is the folder's (text 9).
void ShowInstallFailure(Splash* s) {
  const bool unsigned_ = s_installFailure == INSTALL_RUN_SIGNATURE;
  ShowPage(s, DOWNLOAD_PAGE_INSTALL_FAILURE, unsigned_ ? unsigned(TEXTEMB_INSTALL_UNSIGNED) : 9u);
  s->page = INSTALL_FAILED;
}

// Whether the program's folder can take a new program file: opens (and
// closes) a scratch file beside the program, deleting it when the probe made
// it. False only when the folder is not writable and the rights check says no.
bool ProbeProgramFolder() {
  wchar program[PATH_CHARS];
  DownloadGetProgramPath(PATH_CHARS, program);
  // Tries up to three names: .tmp, then .000 and .001. An attempt with no clear answer moves on to
  // the next name, and running out of names counts as writable.
  for (unsigned attempt = 0; attempt < 3; ++attempt) {
    wchar ext[8];
    if (attempt == 0)
      StrCopy(ext, u".tmp", 8);
    else
      StrPrintf(ext, 8, u".%03u", attempt - 1);
    wchar path[PATH_CHARS];
    PathSetExt(path, program, ext, PATH_CHARS);
    // Noted before the open, since opening for writing creates a missing file and the probe may
    // delete only what it made.
    const bool existed = PathFileExists(path);
    unsigned error = 0;
    HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
    if (file) {
      HandleClose(file);
      if (!existed) FileDelete(path, nullptr);
    }
    if (!file && error == FILE_RESULT_ACCESS && !DownloadCheckAdmin()) return false;
    if (file || error == FILE_RESULT_OK) {
      OsSetFileEveryoneAccess(path);
      return true;
    }
  }
  return true;
}

bool DiscAndManifestPhase(bool install, bool disc) {
  if (!disc && !install) return true;
  // The splash is closed while the discs are read; the loop creates a new one on its next need.
  DestroySplash();
  return DownloadInstallFromDiscs();
}

// Reads the state of a request (or of the program file id) after the archive
// work, again when the whole client finished meanwhile.
template <typename Read>
unsigned ReadState(Read read, FcProgress* p) {
  const DownloadFcCalls& fc = DownloadFc();
  fc.poll();
  unsigned state = read();
  const unsigned whole = fc.getProgress(p);
  // The client may finish between the two reads; without the second read the caller would pair
  // finished progress with an unfinished state.
  if (whole >= FILECLI_STATE_COMPLETE && state < FILECLI_STATE_COMPLETE) state = read();
  return state;
}

// Steps: 0 reads the program id, 1 fetches the program, 2 hands it over, 4 fetches the core files,
// 5 is done and 6 is failed. Returns true when this program should go on, false when the start
// ends here, which includes a successful hand-over.
bool RunUpdateSplash(bool install, bool image, bool disc, bool runArgument) {
  if (install && !DownloadCheckAdmin()) return false;
  InstallGetDefaultFolder(FOLDER_CHARS, s_folder);
  const DownloadFcCalls& fc = DownloadFc();
  unsigned step = 0;
  // True while the current step's request is outstanding, so each step asks once; it is cleared
  // when the request ends so that step 4 can make its own after step 1.
  bool held = false;
  uint32_t sequence = 0;
  uint32_t id = 0;
  unsigned state = STATE_NONE;
  FcProgress p{};
  for (;;) {
    if (step == 0) {
      state = ReadState([&] { return fc.getProgramFileId(&id); }, &p);
      if (state > FILECLI_STATE_COMPLETE) {
        // No branch handles step 6, so the failed state stays as it is and the splash sees it on
        // each pass until the player closes the page.
        step = 6;
      } else if (state == FILECLI_STATE_COMPLETE) {
        const bool differ = id != ConstManifestGetProgramFileId();
        // Probed before the program is requested, so a folder that cannot take it ends the start
        // without a download.
        if (differ && !ProbeProgramFolder()) return false;
        if (install || differ) {
          step = 1;
        } else {
          if (!DiscAndManifestPhase(install, disc)) return false;
          step = 4;
        }
      }
    }
    if (step == 1) {
      if (!held) {
        sequence = fc.requestProgram();
        held = true;
      }
      state = ReadState([&] { return fc.getState(sequence); }, &p);
      if (state >= FILECLI_STATE_COMPLETE) {
        step = state == FILECLI_STATE_COMPLETE ? 2 : 6;
        held = false;
      }
    }
    if (step == 4) {
      if (!held) {
        unsigned count = 0;
        const uint32_t* ids = ConstManifestGetBaseIds(CONST_MANIFEST_CORE, &count);
        // The image option changes the request flags here and also makes the finished run return
        // false below.
        sequence = fc.request(ids, count, image ? 0x42u : 0x02u);
        held = true;
      }
      state = ReadState([&] { return fc.getState(sequence); }, &p);
      if (state >= FILECLI_STATE_COMPLETE) {
        step = state == FILECLI_STATE_COMPLETE ? 5 : 6;
        held = false;
      }
    }
    // Created only after a state was read, and created again if the disc phase closed the earlier
    // one.
    if (!s_dlg.load() && !CreateSplash(install)) return false;
    Splash* s = s_dlg.load();
    ASSERTMSG(s, "s_dlg");
    ASSERTMSG(state != STATE_NONE, "state != (EFileCliState)-1");
    const bool alive = s->install ? UpdateInstallSplash(s, state, p) : UpdateUpdateSplash(s, state, p);
    if (!alive) {
      DestroySplash();
      return false;
    }
    // Tested after the splash update, because that update is what moves the page to the state
    // SplashReady asks for.
    if (step == 2 && SplashReady(s)) {
      if (DownloadInstallProgram(id, runArgument)) return false;  // the new program takes over
      if (install) {
        ShowInstallFailure(s);
        // Keeps the loop running with nothing left to fetch, so the failure page stays until the
        // player answers it.
        step = 6;
      } else {
        // A refused program image: go on with this one.
        LogMsgA(2, "The downloaded program %#x was not started; continuing with this build", id);
        if (!DiscAndManifestPhase(install, disc)) return false;
        step = 4;
        // Goes straight to the core request; the splash may have been destroyed by the disc phase,
        // and the next pass creates one if needed.
        continue;
      }
    }
    if (step == 5) {
      // The splash is deliberately left open on this path; DownloadCloseSplash ends it.
      if (Splash* open = s_dlg.load()) Ui()->Redraw(open->window);
      return !image;
    }
    // Paces the polling. On pages that wait for the player, Pump does the waiting instead.
    DownloadSleep(10);
  }
}

}  // namespace

unsigned DownloadConnectAnimationValue(uint32_t elapsedMs) {
  // In units of 1/4096 ms: each step costs 1/1024 more than the one before.
  uint64_t budget = uint64_t(elapsedMs) * 4096;
  // At 1 ms the budget is 4096, which pays the first cost of 4000 and gives 1; the next cost is
  // 4000 + 3 = 4003, and 2 ms give 2. The 64-bit budget matters because the product leaves 32 bits
  // after 1048576 ms, and the cap of 4096 bounds the loop for long waits.
  uint64_t cost = 4000;
  unsigned value = 0;
  while (value < 4096 && budget >= cost) {
    budget -= cost;
    cost += cost >> 10;
    ++value;
  }
  return value;
}

void DownloadTestSetRunners(DownloadProgramRunner install, DownloadProgramRunner patch) {
  s_installRunner = install;
  s_patchRunner = patch;
}

void DownloadTestSetInstallPathProc(void (*proc)(unsigned chars, wchar* out)) { s_installPath = proc; }

// Null or an empty string removes the override, and DownloadStart then passes null to the client.
void DownloadSetHostOverride(const wchar* hostOverride) {
  s_hostOverride = hostOverride ? hostOverride : u"";
}

bool DownloadStart(bool installMode, bool imageOption, bool discOption, unsigned runArgument,
                   unsigned fqdn) {
  ASSERTMSG(!PropIsDefault(), "!PropIsDefault()");
  ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
  // A disabled layer reports success before the client is touched, so the caller goes on without
  // any download.
  if (!DownloadIsEnabled()) return true;
  // Must be set before the run, since DownloadInstallProgram reads it to choose between the
  // install and patch runners.
  s_installMode = installMode;
  DownloadFc().start(DownloadGetArchiveInterface(),
                     s_hostOverride.empty() ? nullptr : s_hostOverride.c_str(), fqdn);
  DownloadFlushBatch();
  DownloadSetMode(0);
  return RunUpdateSplash(installMode, imageOption, discOption, runArgument != 0);
}

void DownloadCloseSplash() { DestroySplash(); }

// The splash has to be closed with DownloadCloseSplash before the shutdown.
void DownloadSplashShutdown() { ASSERTMSG(!s_dlg.load(), "!s_dlg"); }

// Returns the player's choice as 0 to 2 for commands 1 to 3, so command 2 gives 1. The result is 3
// when no window could be made or the window ended without a choice; other commands are ignored.
unsigned DownloadRunInstallSplash(const wchar* locationText, bool hideRun, bool patchMode) {
  IDownloadUi* ui = Ui();
  DownloadWindow* window = ui->Create(DOWNLOAD_WINDOW_INSTALL_CHOICE);
  if (!window) return 3;
  DownloadPageArgs args;
  args.path = locationText;
  args.hideRun = hideRun;
  args.patchMode = patchMode;
  ui->ShowPage(window, DOWNLOAD_PAGE_INSTALL_CHOICE, args);
  ui->Redraw(window);
  unsigned result = 3;
  unsigned command = 0;
  while (ui->Pump(window, true, &command)) {
    if (command >= 1 && command <= 3) {
      result = command - 1;
      break;
    }
  }
  ui->Destroy(window);
  return result;
}

bool DownloadInstallProgram(uint32_t programFileId, bool runArgument) {
  unsigned error = 0;
  // Set first so that the early returns for a missing or empty file count as a write failure and
  // show the folder's text.
  s_installFailure = INSTALL_RUN_WRITE;
  HFile file = FileOpenId(programFileId, FILE_OPEN_READ, &error);
  if (!file) {
    LogMsgA(2, "The program file %#x is not in the archive (error %u)", programFileId, error);
    return false;
  }
  unsigned bytes = 0;
  const void* data = FileLock(file, &bytes);
  // Copied so that the archive file can be unlocked and closed before the runner is called.
  std::vector<uint8_t> image(static_cast<const uint8_t*>(data),
                             static_cast<const uint8_t*>(data) + bytes);
  FileUnlock(file, data);
  HandleClose(file);
  if (image.empty()) {
    // An empty image would make the runners start the program unchecked.
    LogMsgA(2, "The program file %#x is empty", programFileId);
    return false;
  }

  wchar name[64];
  StrPrintf(name, 64, u"%s%s", ProductGetShortName(), OS_PROGRAM_EXT);
  wchar target[PATH_CHARS];
  PathCombine(target, s_folder, name, PATH_CHARS);
  DownloadProgramRunner runner =
      s_installMode ? s_installRunner.load() : s_patchRunner.load();
  if (!runner) runner = s_installMode ? InstallRun : OsPatchRun;
  const bool ok = runner(image.data(), unsigned(image.size()), target, runArgument);
  // Only the real installer tells a refused signature from a failed write.
  s_installFailure = ok ? INSTALL_RUN_OK
                        : runner == InstallRun ? InstallGetLastRunFailure() : INSTALL_RUN_WRITE;
  if (!ok) LogMsgA(2, "The downloaded program %#x was refused", programFileId);
  // The start returns false after a hand-over as it does after a failure; the exit status of 0
  // tells the two apart.
  if (ok) ExeSetExitStatus(0, "the downloaded program was started in this one's place");
  return ok;
}
