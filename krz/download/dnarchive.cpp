// The content archive: single instance, opening (with the repair window) and
// the reference count, and the installation from the product discs.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/os/datadir.h"
#include "base/os/exe/exe.h"
#include "base/os/install/install.h"
#include "base/os/install/ospatch.h"
#include "base/os/ospath.h"
#include "base/os/ostime.h"
#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/services/profile.h"
#include "krz/const/consttxtemb.h"
#include "krz/download/dnapi.h"
#include "krz/download/dninternal.h"
#include "krz/download/dnui.h"

namespace {

constexpr unsigned PATH_CHARS = 1024;
constexpr unsigned OPEN_ATTEMPTS = 10;
constexpr unsigned OPEN_RETRY_MS = 500;

HArchive s_archive;
CExeArchive* s_archiveInterface;
uint32_t s_archiveRefCount;
// The repair window of the open attempt running, and whether the UI could not
// make one for it (asked once per attempt).
DownloadWindow* s_repair;
bool s_repairWithoutWindow;

std::u16string s_programPath;
std::atomic<bool (*)()> s_patchFinish{nullptr};
std::atomic<bool (*)()> s_checkAdmin{nullptr};

// Called by the archive layer while it repairs the archive: draws and pumps
// only, and calls no file function.
void DownloadRepairProgress(void*, uint32_t done, uint32_t total) {
  IDownloadUi* ui = DownloadGetUi();
  unsigned command = 0;
  if (done != total) {
    if (s_repairWithoutWindow) return;
    if (!s_repair) {
      s_repair = ui->Create(DOWNLOAD_WINDOW_REPAIR);
      if (!s_repair) {
        s_repairWithoutWindow = true;
        return;
      }
      DownloadPageArgs args;
      args.text = ConstTxtEmbGet(7);
      ui->ShowPage(s_repair, DOWNLOAD_PAGE_REPAIR, args);
    }
    ui->SetValue(s_repair, 1, total ? uint32_t(uint64_t(done) * 4096 / total) : 0);
    ui->Redraw(s_repair);
    ui->Pump(s_repair, false, &command);
  } else if (s_repair) {
    ui->SetValue(s_repair, 1, 4096);
    ui->Redraw(s_repair);
    ui->Pump(s_repair, false, &command);
    ui->Destroy(s_repair);
    s_repair = nullptr;
  }
}

// Ends an open attempt's repair window whatever the attempt came to. Only a
// repair that succeeds reports its end; one that finds no intact table (the
// file is then formatted afresh) or whose open then fails stops reporting with
// the window still up, and no window of this thread may outlive the open.
void EndRepairWindow() {
  if (s_repair) DownloadGetUi()->Destroy(s_repair);
  s_repair = nullptr;
  s_repairWithoutWindow = false;
}

// --- disc installation

struct DiscWindow {
  DownloadWindow* window = nullptr;
  uint64_t sectionStart = 0;
  uint64_t seriesBytes = 0;
  uint32_t discBytes = 0;
  uint32_t lastRefresh = 0;
};

void BuildDiscPage(DiscWindow* w) {
  DownloadPageArgs args;
  args.text = ConstTxtEmbGet(24);
  DownloadGetUi()->ShowPage(w->window, DOWNLOAD_PAGE_DISC, args);
}

// Waits until OK is pressed or a disc arrives (true) or the window is gone
// (false).
bool AskForDisc(DiscWindow* w, unsigned n) {
  IDownloadUi* ui = DownloadGetUi();
  char text[256];
  StrPrintfA(text, sizeof(text), ConstTxtEmbGet(25), n);
  DownloadPageArgs args;
  args.text = text;
  args.number = n;
  ui->ShowPage(w->window, DOWNLOAD_PAGE_DISC_PROMPT, args);
  bool okPressed = false, deviceArrived = false;
  bool result = false;
  for (;;) {
    unsigned command = 0;
    if (!ui->Pump(w->window, false, &command)) break;
    if (command == 1) okPressed = true;
    if (command == DOWNLOAD_COMMAND_DEVICE_ARRIVED) deviceArrived = true;
    if (okPressed || deviceArrived) {
      result = true;
      break;
    }
    DownloadSleep(10);
  }
  if (result) BuildDiscPage(w);
  return result;
}

int DiscCopyProgress(void* context, uint64_t done, uint64_t total) {
  auto* w = static_cast<DiscWindow*>(context);
  IDownloadUi* ui = DownloadGetUi();
  const uint32_t now = DownloadNowMs();
  if (int32_t(now - w->lastRefresh) > 500) {
    float percent = 0;
    if (total && w->seriesBytes) {
      percent = (float(done) / float(total) * float(w->discBytes) / float(w->seriesBytes) +
                 float(w->sectionStart) / float(w->seriesBytes)) *
                100.0f;
    }
    if (!(percent > 0)) percent = 0;
    if (percent > 100) percent = 100;
    ui->SetValue(w->window, 2, uint32_t(percent));
    w->lastRefresh = now;
    ui->Redraw(w->window);
  }
  unsigned command = 0;
  return ui->Pump(w->window, false, &command) ? 1 : 0;
}

// A path beside the registered disc path ("..\name" joined to it, folded by
// text so that a file name in the disc path is stepped over).
void BesideDisc(wchar* out, const wchar* discPath, const wchar* name) {
  wchar joined[PATH_CHARS];
  wchar relative[80];
  StrPrintf(relative, 80, u"..\\%s", name);
  PathCombine(joined, discPath, relative, PATH_CHARS);
  if (!PathFromString(out, joined, PATH_CHARS)) StrCopy(out, joined, PATH_CHARS);
}

}  // namespace

// --- seams

void DownloadTestSetProgramPath(const wchar* path) { s_programPath = path ? path : u""; }

void DownloadGetProgramPath(unsigned chars, wchar* path) {
  if (!s_programPath.empty()) {
    StrCopy(path, s_programPath.c_str(), chars);
    return;
  }
  OsGetModuleFileName(path, chars);
}

void DownloadTestSetPatchFinish(bool (*proc)()) { s_patchFinish = proc; }
void DownloadTestSetCheckAdmin(bool (*proc)()) { s_checkAdmin = proc; }
bool DownloadCheckAdmin() { return DownloadCheckAdminFor(nullptr); }
bool DownloadCheckAdminFor(const char* failure) {
  bool (*proc)() = s_checkAdmin.load();
  return proc ? proc() : InstallCheckAdminFor(failure);
}

namespace {

// What opening the archive for writing meets, as a line for the player: the
// path and the system's error text (the archive layer's code when the system
// gives none).
std::string ArchiveOpenFailure(const wchar* path, unsigned fileError) {
  char os[4 * PATH_CHARS];
  if (!PathToOs(os, sizeof(os), path)) return std::string();
  int error = 0;
  int fd = open(os, O_RDWR | O_CLOEXEC);
  if (fd < 0) error = errno;
  if (fd < 0 && error == ENOENT) {
    // Missing: whether it can be made (the probe leaves nothing behind).
    fd = open(os, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    error = fd < 0 ? errno : 0;
    if (fd >= 0) unlink(os);
  }
  if (fd >= 0) close(fd);
  char line[4 * PATH_CHARS + 128];
  if (error)
    snprintf(line, sizeof(line), "Opening %s for writing: %s", os, strerror(error));
  else
    snprintf(line, sizeof(line), "Opening %s for writing: error %u", os, fileError);
  return line;
}

}  // namespace

// --- the archive

void DownloadGetArchivePath(unsigned chars, wchar* path) {
  wchar program[PATH_CHARS];
  wchar dir[PATH_CHARS];
  wchar name[64];
  DownloadGetProgramPath(PATH_CHARS, program);
  PathGetDirectory(dir, program, PATH_CHARS);
  StrPrintf(name, 64, u"%s.dat", ProductGetShortName());
  PathCombine(path, dir, name, chars);
}

bool DownloadOpenArchive() {
  ASSERTMSG(PropIsDefault(), "PropIsDefault()");
  bool (*finish)() = s_patchFinish.load();
  if (!(finish ? finish() : OsPatchFinish())) {
    DownloadOpenArchiveFile(false);
    return false;
  }
  bool undecided = false;
  if (OsCheckSingleInstance(u"Kestrune", &undecided)) {
    // Said on the terminal (this copy ends at once) and, where the first copy
    // has a window, that window comes to the front.
    char why[1024];
    if (undecided) {
      snprintf(why, sizeof(why),
               "another copy of the program holds the data folder %s but showed no window in "
               "time (or its lock could not be read); this copy ends",
               DataDirGetOs());
    } else {
      const bool raised = OsSingleInstanceRaiseHolder(u"Kestrune");
      snprintf(why, sizeof(why),
               "another copy of the program is running with the data folder %s%s; this copy "
               "ends",
               DataDirGetOs(), raised ? " (its window was asked to the front)" : "");
    }
    ExeSetExitStatus(0, why);  // the program's last line
    if (undecided) DownloadReportError(ConstTxtEmbGet(11));
    DownloadOpenArchiveFile(false);
    return false;
  }
  return DownloadOpenArchiveFile(true);
}

bool DownloadOpenArchiveFile(bool open) {
  ++s_archiveRefCount;
  if (s_archive || !open) return true;
  wchar path[PATH_CHARS];
  DownloadGetArchivePath(PATH_CHARS, path);
  unsigned error = 0;
  for (unsigned attempt = 1; attempt <= OPEN_ATTEMPTS; ++attempt) {
    s_archive = FileArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                                DownloadRepairProgress, nullptr);
    EndRepairWindow();
    if (s_archive) break;
    LogMsgA(2, "Unable to open the archive (attempt %u, error %u)", attempt, error);
    // Without installation rights retrying cannot help; the check has told
    // the player why.
    if (attempt == 1 && !DownloadCheckAdminFor(ArchiveOpenFailure(path, error).c_str()))
      return false;
    if (attempt < OPEN_ATTEMPTS) DownloadSleep(OPEN_RETRY_MS);
  }
  if (!s_archive) {
    // Shown with the separators of the system.
    for (wchar* c = path; *c; ++c)
      if (*c == u'\\') *c = u'/';
    char text[2048];
    StrPrintfA(text, sizeof(text), ConstTxtEmbGet(10), path);
    char why[2048 + 64];
    snprintf(why, sizeof(why), "the content archive was not opened (error %u): %s", error, text);
    ExeSetExitStatus(1, why);
    DownloadReportError(text);
    return false;
  }
  OsSetFileEveryoneAccess(path);
  FileArchiveSetDefault(s_archive);
  s_archiveInterface = static_cast<CExeArchive*>(FileArchiveGetEngine(s_archive));
  return true;
}

void DownloadReleaseArchive() {
  ASSERTMSG(s_archiveRefCount, "s_archiveRefCount");
  if (--s_archiveRefCount || !s_archive) return;
  FileArchiveSetAutoFlush(s_archive, true);
  HandleClose(s_archive);
  s_archive = nullptr;
  s_archiveInterface = nullptr;
}

CExeArchive* DownloadGetArchiveInterface() {
  ASSERTMSG(s_archiveInterface, "s_archiveInterface");
  ASSERTMSG(s_archiveRefCount, "s_archiveRefCount");
  return s_archiveInterface;
}

HandleRec* DownloadGetArchive() { return s_archive; }

void DownloadArchiveSetAutoFlush(bool on) {
  ASSERTMSG(s_archive, "s_archive");
  ASSERTMSG(s_archiveRefCount, "s_archiveRefCount");
  // Switching automatic commits on commits pending changes at once; turning it
  // off goes through on, so a dirty table is written in either case.
  FileArchiveSetAutoFlush(s_archive, true);
  if (!on) FileArchiveSetAutoFlush(s_archive, false);
}

void DownloadReportError(const char* text) {
  IDownloadUi* ui = DownloadGetUi();
  DownloadWindow* window = ui->Create(DOWNLOAD_WINDOW_ERROR);
  if (!window) {
    LogMsgA(2, "%s", text);
    return;
  }
  DownloadPageArgs args;
  args.text = text;
  ui->ShowPage(window, DOWNLOAD_PAGE_ERROR, args);
  ui->Redraw(window);
  unsigned command = 0;
  while (ui->Pump(window, true, &command) && command != 1) {
  }
  ui->Destroy(window);
}

bool DownloadInstallFromDiscs() {
  wchar discPath[PATH_CHARS];
  InstallGetCdPath(discPath, PATH_CHARS);
  if (!discPath[0]) return true;

  IDownloadUi* ui = DownloadGetUi();
  DiscWindow w;
  w.window = ui->Create(DOWNLOAD_WINDOW_DISC);
  if (!w.window) return false;
  w.lastRefresh = DownloadNowMs() - 500;
  BuildDiscPage(&w);

  wchar iniPath[PATH_CHARS];
  BesideDisc(iniPath, discPath, u"CDROM.ini");
  bool haveSeries = false;
  uint64_t seriesBytes = 0;
  uint32_t discs = 0, chapter = 0;
  uint64_t sectionStart = 0;
  bool cancelled = false;
  for (unsigned n = 1;; ++n) {
    uint32_t discBytes = 0;
    // The profile of the disc in the drive, until it is disc n of the series.
    for (;;) {
      HProfile profile = ProfileCreate();
      if (!ProfileAddFile(profile, iniPath)) {
        HandleClose(profile);
        if (!AskForDisc(&w, n)) {
          cancelled = true;
          break;
        }
        continue;
      }
      discBytes = ProfileGetUnsigned(profile, u"CDROM", u"Bytes", 1, 0);
      const uint32_t series = ProfileGetUnsigned(profile, u"CDROM", u"Bytes", 1, 1);
      const uint32_t disc = ProfileGetUnsigned(profile, u"CDROM", u"Disc", 1, 0);
      const uint32_t count = ProfileGetUnsigned(profile, u"CDROM", u"Disc", 1, 1);
      const uint32_t discChapter = ProfileGetUnsigned(profile, u"CDROM", u"Chapter", 0, 0);
      HandleClose(profile);
      // The profile comes from removable media: one that cannot describe a
      // series is a wrong disc, not a fault.
      bool right = true;
      if (!series || !count) {
        LogMsgA(2, "Disc profile without series bytes or discs (disc %u of %u, %u bytes)", disc,
                count, series);
        right = false;
      } else if (!haveSeries) {
        haveSeries = true;
        seriesBytes = series;
        discs = count;
        chapter = discChapter;
      }
      if (right && sectionStart >= seriesBytes) {
        LogMsgA(2, "Disc profile: section start %llu at or past the series' %llu bytes",
                (unsigned long long)sectionStart, (unsigned long long)seriesBytes);
        right = false;
      }
      if (right && disc == n && discChapter == chapter) break;
      if (!AskForDisc(&w, n)) {
        cancelled = true;
        break;
      }
    }
    if (cancelled) break;

    wchar name[64];
    wchar archiveName[64];
    if (n == 1)
      StrPrintf(name, 64, u"%s", ProductGetShortName());
    else
      StrPrintf(name, 64, u"%s%u", ProductGetShortName(), n);
    StrPrintf(archiveName, 64, u"%s.dat", name);
    wchar discArchivePath[PATH_CHARS];
    BesideDisc(discArchivePath, discPath, archiveName);
    HArchive discArchive = nullptr;
    for (;;) {
      unsigned error = 0;
      discArchive = FileArchiveOpen(discArchivePath, FILE_OPEN_READ, &error);
      if (discArchive) break;
      if (!AskForDisc(&w, n)) {
        cancelled = true;
        break;
      }
    }
    if (cancelled) break;

    w.sectionStart = sectionStart;
    w.seriesBytes = seriesBytes;
    w.discBytes = discBytes;
    TArray<ArchiveFileInfo> list;
    auto* source = static_cast<CExeArchive*>(FileArchiveGetEngine(discArchive));
    ExeArchiveListFiles(source, &list);
    if (list.Count()) {
      uint32_t stopped = 0;
      ExeArchiveCopyFiles(source, DownloadGetArchiveInterface(), &list, DiscCopyProgress, &w,
                          &stopped);
      if (stopped) cancelled = true;
    }
    HandleClose(discArchive);
    if (cancelled) break;
    if (n >= discs) {
      InstallSetChapter(chapter);
      break;
    }
    sectionStart += discBytes;
  }
  ui->Destroy(w.window);
  return !cancelled;
}
