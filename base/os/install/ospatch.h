// Self-patching: the program replaces its own file with a downloaded one.
//
// 1. The running program verifies the signed image, writes the program bytes
//    beside itself as "Krz.tmp" and starts it with its own arguments and
//    "-image"; it keeps the patch lock until it ends.
// 2. "Krz.tmp" waits for the lock (the old process's end), copies itself over
//    "Krz", starts it with the arguments it got, and ends.
// 3. "Krz" empties "Krz.tmp", deletes numbered leftovers and runs.
//
// Every file is written through a hidden temporary sibling that is synced and
// renamed over the target, so a crash never leaves a torn program, and a running
// copy keeps its old file. Nothing downloaded is written or started unless
// CodeVerify accepts it for the program role.
#pragma once

#include <cstdint>
#include <string>

#include "base/rtl/types.h"

// The program file's extension wherever a program name is made ("" here).
extern const wchar OS_PROGRAM_EXT[];

// Writes and starts a new program file. image/size is the image as downloaded,
// signature trailer included; with size 0 only the start happens. target (may
// be null) names the file to replace; when it names no existing file the
// program's own file is meant. False only when the image was refused (logged;
// nothing written or started); a file that cannot be written or started ends
// the program through the assertion handler.
bool OsPatchRun(const void* image, unsigned size, const wchar* target, bool imageFlag);

// Early in start-up: false when this process handed over to the real program
// file and must end now; true to go on.
bool OsPatchFinish();

// Starts a program file with this process's arguments (and "-image" when
// asked); the child is reaped when it ends. False (logged, the line of
// OsPatchShownCommandLine) when it cannot start.
bool OsPatchLaunch(const wchar* path, bool imageFlag);
// A program's argument list (argv[0] the program, null-terminated) as one line
// for the log: the program quoted, arguments that are empty or hold a blank or
// tab quoted, and the value of the password option masked in every spelling
// the command-line parser takes ("-password=x", "-password:x", "-passwordx",
// "-password x", "/PASSWORD x", after switches in the same argument).
std::string OsPatchShownCommandLine(const char* const* argv);

// Writes a whole file (mode 0755) through a temporary sibling. waitMs is kept
// for callers; a rename never waits for other openers.
bool OsPatch(const wchar* path, const void* data, unsigned size, unsigned waitMs);

// Opens a file for the patch steps: a descriptor, or -1. A busy program file
// (ETXTBSY) is retried every 50 ms until waitMs is used up.
int OsPatchOpenFile(const wchar* path, bool write, unsigned waitMs);

// Takes the patch lock (an exclusive flock on "ZT-Mutex-OsPatch"), waiting for
// the process that holds it.
void OsPatchLock();
void OsPatchUnlock();

// Test seam: the program's own file (null: the real one).
void OsPatchSetProgramPathForTest(const wchar* path);
