// The installation check at start: whether this copy is the installed one, the
// program's own installer (install mode), or hands over to the installed copy
// or uninstalls it, as the player chooses in the install-choice splash.
#include <sys/stat.h>

#include <cstdio>

#include "base/os/exe/exe.h"
#include "base/os/install/install.h"
#include "base/os/install/ospatch.h"
#include "base/os/ospath.h"
#include "base/rtl/assert.h"
#include "base/rtl/path.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "krz/download/dnapi.h"
#include "krz/main/client.h"
#include "krz/param/param.h"

namespace {
constexpr unsigned kPathChars = 260;
bool s_installedCopy;
const ClientInstallSeam kRealSeam = {InstallCheckAdmin, OsPatchRun};
const ClientInstallSeam* s_seam = &kRealSeam;

bool Identity(const wchar* path, struct stat* st) {
  char os[4 * kPathChars];
  return PathToOs(os, sizeof(os), path) && stat(os, st) == 0;
}
}  // namespace

bool ClientIsInstalledCopy() { return s_installedCopy; }

void ClientSetInstallSeam(const ClientInstallSeam* seam) { s_seam = seam ? seam : &kRealSeam; }

bool ClientSameFile(const wchar* a, const wchar* b) {
  // The running path comes resolved (symlinks followed) while the registered
  // one may hold a link: compare the files, and the texts only when either is
  // missing.
  struct stat sa, sb;
  if (Identity(a, &sa) && Identity(b, &sb)) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return StrCmp(a, b) == 0;
}

bool ClientCheckInstall() {
  wchar installed[kPathChars];
  InstallGetPath(kPathChars, installed);
  if (!installed[0]) return true;
  bool uninstall = ParamGetFlag(PARAM_FLAG_UNINSTALL) != 0;
  wchar running[kPathChars];
  PathGetProgramFile(running, kPathChars);
  // A program file under another name (a download being installed) is the
  // installer.
  if (StrCmpI(PathFindExt(running), OS_PROGRAM_EXT)) return true;
  if (!uninstall) {
    if (ClientSameFile(running, installed)) {
      s_installedCopy = true;
      return true;
    }
    wchar dir[kPathChars], base[kPathChars], archive[kPathChars];
    PathGetProgramDir(dir, kPathChars);
    PathCombine(base, dir, ProductGetShortName(), kPathChars);
    PathSetExt(archive, base, u".dat", kPathChars);
    if (PathFileExists(archive)) {
      s_installedCopy = true;
      return true;
    }
  }
  if (!s_seam->checkAdmin()) {
    ExeSetExitStatus(1, "the rights the installation check needs were refused");
    return false;
  }
  unsigned choice = DownloadRunInstallSplash(installed, uninstall, false);
  switch (choice) {
    case 0: {
      if (!PathFileExists(installed)) return true;
      char why[4 * kPathChars + 64];
      char utf8[4 * kPathChars];
      StrToUtf8(utf8, installed, sizeof(utf8));
      snprintf(why, sizeof(why), "the installed program %s was started in this one's place", utf8);
      ExeSetExitStatus(0, why);
      s_seam->patchRun(nullptr, 0, installed, false);
      return false;
    }
    case 1:
      s_installedCopy = false;
      return true;
    case 2:
      ExeSetExitStatus(0, "the program was uninstalled");
      InstallUninstall();
      return false;
    case 3:
      ExeSetExitStatus(1, "the install-choice window was closed without a choice");
      return false;
    default:
      ASSERTMSG(false, "No valid case for switch variable 'inst'");
      return false;
  }
}
