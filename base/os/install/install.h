// Installation and uninstallation: a list of reversible actions (folders, the
// program file, registry values, desktop entries) run forward, undone in
// reverse when one fails, and undone whole to uninstall. Each action belongs to
// the machine scope (HKLM, machine-wide folders) or the user's (HKCU, the
// user's folders); the first scope that works stays chosen.
#pragma once

#include <cstdint>
#include <string>

#include "base/rtl/types.h"
#include "platform/window/window.h"

class COsWindow;

constexpr unsigned INSTALL_TEXT_COUNT = 15;

// Once per process: the 15 install texts (UTF-8, kept by pointer) and the
// game's 16-byte identifier.
void InstallInit(const char* const* texts, const uint8_t* gameId);
void InstallSetStrings(const char* const* texts);
const char* InstallGetString(unsigned index);
// Sets the texts of count items of a dialog window (id 0: the dialog's own
// heading) to the install texts of the same position in textIndexes.
void InstallSetDlgTexts(COsWindow* dialog, unsigned count, const unsigned* itemIds,
                        const unsigned* textIndexes);
void InstallGetStringW(unsigned index, unsigned chars, wchar* out);
// The product folder name (install text 0, wide).
const wchar* IInStrGetLocalizedGameName();

// "Path" (the user's store, then the machine's) as a full path; empty if none.
void InstallGetPath(unsigned chars, wchar* out);
void InstallGetCdPath(wchar* out, unsigned chars);
// "Territory", else -1.
int32_t InstallGetTerritory();
// Write into each store in which "Path" was found; nothing without one.
void InstallSetTerritory(int32_t territory);
void InstallSetChapter(unsigned chapter);
// The player's data folder (the program's data folder, handed to DataDirSet).
void InstallGetUserDataPath(wchar* out, unsigned chars);

// True when the process can create files in the program's folder; otherwise
// shows install text 5 with the folder and the system's error text, and
// returns false.
bool InstallCheckAdmin();
// The same, with a line naming what failed first (a path and the system's
// error text; null: nothing) shown above the program folder's own failure.
bool InstallCheckAdminFor(const char* failure);
// Nothing to do here: the process never asks to be relaunched with more rights.
void InstallRunPending();

// Verifies the signed image (program role), installs it at target and starts
// it through OsPatchRun. False when the image was refused or an action failed
// (the finished part undone).
bool InstallRun(const void* image, unsigned size, const wchar* target, bool imageFlag);
// Why the last InstallRun returned false: the signature check refused the
// image, or writing the installation failed (a folder, the file, a value, or
// starting it). INSTALL_RUN_OK after a run that succeeded.
enum : unsigned { INSTALL_RUN_OK = 0, INSTALL_RUN_WRITE = 1, INSTALL_RUN_SIGNATURE = 2 };
unsigned InstallGetLastRunFailure();
// Undoes the recorded installation and deletes the program's keys.
void InstallUninstall();

// Folder ids of OsGetFolderPath.
enum : unsigned {
  OS_FOLDER_PERSONAL = 5,          // the documents folder
  OS_FOLDER_PROGRAMS = 2,          // the user's applications menu
  OS_FOLDER_DESKTOP = 16,          // the user's desktop
  OS_FOLDER_COMMON_PROGRAMS = 23,  // the machine's applications menu
  OS_FOLDER_COMMON_DESKTOP = 25,   // none here
  OS_FOLDER_PROGRAM_FILES = 38,    // <install root>/opt
};
bool OsGetFolderPath(unsigned folderId, unsigned chars, wchar* out);

// The Exec value of a desktop entry that starts the program at osPath: quoted
// and escaped so that any path comes back whole.
std::string InstallExecValue(const char* osPath);

// --- the installation folder
// The folder test's free-space need, in units of 1,000,000 bytes.
constexpr uint64_t INSTALL_FREE_SPACE_NEEDED = 3600;
// 1 when the folder can be used (path becomes its full form), else 0 after
// telling the player why in a box owned by owner.
int InstallCheckFolder(HWindow owner, unsigned chars, wchar* path);
// Creates the folder with its missing parents: 1 when it exists afterwards,
// else 0 after telling the player (install text 5, the folder and the
// system's error text) in a box owned by owner.
int InstallCreateFolder(HWindow owner, const wchar* path);
// Lets the player choose the installation folder in a modal dialog window
// (install text 3 its title), starting from path. 1 with the accepted folder
// (its full form, checked by InstallCheckFolder and created when it did not
// exist, as an installer does) copied into path, 0 when cancelled, closed, or
// when there is no display. A folder that cannot be created is refused with
// a box and the dialog stays open.
int InstallChooseFolder(unsigned chars, wchar* path);
// The default installation folder: the recorded one; for a new installation
// the player's own program folder by the XDG convention,
// $XDG_DATA_HOME/Zentharo/<product folder name> (~/.local/share/... when the
// variable is unset), beside the data folder.
void InstallGetDefaultFolder(unsigned chars, wchar* folder);

// Test seams: the program's own file (null: the real one), and the free space
// the folder test sees, in units of 1,000,000 bytes (~0: the real one).
void InstallSetProgramFileForTest(const char* osPath);
void InstallSetFreeSpaceForTest(uint64_t units);
// Test seam: forget the texts so InstallInit may run again.
void InstallResetForTest();
