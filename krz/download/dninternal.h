// Seams of the download layer for its tests: the file client's calls, the
// clock, the sleep and the archive-table flush.
#pragma once

#include <cstdint>

#include <cstddef>

#include "base/rtl/array.h"
#include "base/rtl/types.h"

class CExeArchive;
struct FcProgress;

struct DownloadFcCalls {
  void (*start)(CExeArchive* archive, const wchar* hostOverride, unsigned fqdn);
  void (*shutdown)();
  uint32_t (*request)(const uint32_t* baseIds, unsigned count, unsigned flags);
  uint32_t (*requestProgram)();
  void (*cancel)(uint32_t taskId);
  unsigned (*getState)(uint32_t taskId);
  unsigned (*getProgress)(FcProgress* progress);
  unsigned (*getProgramFileId)(uint32_t* fileId);
  void (*setMode)(unsigned mode);
  unsigned (*poll)();
};
// The calls in use (the real file client unless a test set others).
const DownloadFcCalls& DownloadFc();
void DownloadTestSetFcCalls(const DownloadFcCalls* calls);

uint32_t DownloadNowMs();
void DownloadSleep(unsigned ms);
void DownloadTestSetClock(uint32_t (*clock)());
void DownloadTestSetSleep(void (*sleep)(unsigned ms));

// The tracker's periodic table write (DownloadArchiveSetAutoFlush(false)).
void DownloadTestSetTableFlush(void (*flush)(bool on));
void DownloadTableFlush(bool on);

// The splash side of DownloadShutdown: asserts that no splash is left.
void DownloadSplashShutdown();
void ITrackTestReset();

// The expansions the classes call (tests script them; null: the owners').
struct DownloadExpanders {
  int (*atex)(size_t bytes, const void* data, TArray<uint8_t>* output, void** incremental);
  bool (*map)(uint32_t fileId, unsigned bytes, const void* data, TArray<uint8_t>* output,
              void (*progress)(uintptr_t, void*, float), void* user);
  bool (*model)(uint32_t fileId, unsigned bytes, const void* data, void** incremental);
  bool (*tile)(const void* data, unsigned bytes, TArray<uint8_t>* output);
};
void DownloadTestSetExpanders(const DownloadExpanders* expanders);

// Copies a status text into DOWNLOAD_STATUS_BYTES (64) bytes, cut at a UTF-8
// character boundary.
void DownloadCopyStatus(char* out, const char* text);

// Forgets the layer's requests, callbacks, modes and tracker (tests only).
void DownloadTestReset();
// The connection animation's bar value after elapsed milliseconds (0..4096).
unsigned DownloadConnectAnimationValue(uint32_t elapsedMs);
// The program's own file (null: the real one): its folder holds the archive,
// and the folder probe replaces its extension.
void DownloadTestSetProgramPath(const wchar* path);
void DownloadGetProgramPath(unsigned chars, wchar* path);
// OsPatchFinish and InstallCheckAdmin as the archive opening sees them (null:
// the real ones).
void DownloadTestSetPatchFinish(bool (*proc)());
void DownloadTestSetCheckAdmin(bool (*proc)());
bool DownloadCheckAdmin();
// The same with a line naming what failed first (shown with the folder's own
// failure).
bool DownloadCheckAdminFor(const char* failure);
// What takes the downloaded program (null: InstallRun and OsPatchRun).
using DownloadProgramRunner = bool (*)(const void* image, unsigned size, const wchar* target,
                                       bool imageFlag);
void DownloadTestSetRunners(DownloadProgramRunner install, DownloadProgramRunner patch);
// The registered-folder check of the install splash (null: InstallGetPath).
void DownloadTestSetInstallPathProc(void (*proc)(unsigned chars, wchar* out));
