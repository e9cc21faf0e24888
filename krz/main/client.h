// The client application's start routine, its interactive context's handlers
// and the shutdown sequence, called by the program's main function.
#pragma once

#include <cstdint>

#include "krz/ui/uiapi.h"

// The start-up record handed to the interactive context: one type with the UI's.
using ClientLoginRecord = UiLoginRecord;

// Runs on the main thread before its wait; returns while the client runs on the
// worker threads. When the program must end early it calls EventQuit.
void ClientStart();
// Runs on the main thread after the wait; undoes only what the start did.
void ClientShutdown();

// Hands the install layer its texts and the program's application id.
void ClientSetInstallTexts();
// Fills the record from the options and the preferences (PrefInitialize ran).
void ClientInitLoginRecord(ClientLoginRecord* record);
// The key-state query the record uses for its safe video mode (tests inject one;
// null restores OsInputKeyIsDown).
void ClientSetKeyStateProc(bool (*isDown)(uint32_t key));

// The interactive context's handlers.
struct EventInfo;
void ClientOnContextCreate(const EventInfo* info, const void* data);
void ClientOnShutdown(const EventInfo* info, const void* data);
void ClientOnAppActivate(const EventInfo* info, const void* data);
void ClientOnFocusGained(const EventInfo* info, const void* data);
void ClientOnFocusLost(const EventInfo* info, const void* data);
void ClientOnTick(const EventInfo* info, const void* data);
void ClientSetActive(uint32_t active);
uint32_t ClientIsActive();

// The seed words of the random generator for a file time.
void ClientSeedWords(uint64_t fileTime, uint32_t* seed0, uint32_t* seed1);
// The sound device choice of the options (first match wins).
void ClientApplySoundOptions();

// The installation check (maininst.cpp): true lets the start go on.
bool ClientCheckInstall();
// Whether the running program counts as the installed copy.
bool ClientIsInstalledCopy();
// The rights check and the patch runner the check uses (tests record them;
// null restores InstallCheckAdmin and OsPatchRun).
struct ClientInstallSeam {
  bool (*checkAdmin)();
  bool (*patchRun)(const void* image, unsigned size, const wchar* target, bool imageFlag);
};
void ClientSetInstallSeam(const ClientInstallSeam* seam);
// Whether two paths name one file: same device and inode, or (when either is
// missing) the same text.
bool ClientSameFile(const wchar* a, const wchar* b);
