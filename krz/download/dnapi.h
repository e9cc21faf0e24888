// The download layer: the one door through which the client asks for content
// files, the local content archive it fills, and the start-time splash that
// keeps the program current and fetches the core content.
//
// Requests go to the file client (net/filecli) at once (mode 0) or collect in a
// batch that the next poll, pump or other entry flushes (modes 1..4). Cancelable
// requests are remembered so that screens can cancel them or the cinematic
// client can hold them back. Everything except DownloadInitialize,
// DownloadOpenArchive and DownloadShutdown runs on the interactive context's
// thread; the layer has no lock of its own.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

class CExeArchive;

// Request flags.
enum : uint32_t {
  DOWNLOAD_FLAG_CANCELABLE = 0x1,        // remembered; cancelable; held back while suspended
  DOWNLOAD_FLAG_LOADING_DONE = 0x2,      // clears the tracker's pending mark once handed over
  DOWNLOAD_FLAG_DEPENDENCY_MARK = 0x4,   // file-client option 0x20
  DOWNLOAD_FLAG_LOW_PRIORITY = 0x8,      // priority 0; only with a cancelable bit
  DOWNLOAD_FLAG_HIGH_PRIORITY = 0x10,    // priority 2 (wins over 0x8)
  DOWNLOAD_FLAG_ALL_KNOWN_FILES = 0x20,  // file-client option 0x40
  DOWNLOAD_FLAG_CANCELABLE_EXTRA = 0x10000,  // remembered in the extra list instead
};

// --- enabling, requests and completion
void DownloadInitialize(bool enabled);
bool DownloadIsEnabled();
// The file-client sequence when handed over at once, -1 when held back by
// suspension, 0 when disabled or count is 0 (and, while a batch collects, a
// value callers do not use).
int32_t DownloadRequest(unsigned count, const uint32_t* ids, uint32_t flags);
int32_t DownloadRequestNow(unsigned count, const uint32_t* ids, uint32_t flags);
void DownloadFlushBatch();
void DownloadCancelRequests();
void DownloadSuspendCancelable(bool suspend);
// Modes 0..4; anything else is fatal.
void DownloadSetMode(unsigned mode);
void DownloadRequestBackgroundManifests();
void DownloadRequestCoreManifest();
using DownloadDoneCallback = void (*)();
void DownloadAddDoneCallback(DownloadDoneCallback callback, bool whenComplete);
void DownloadRemoveDoneCallback(DownloadDoneCallback callback);
bool DownloadIsBusy();
// Every frame on the interactive context: flushes and runs the file client's
// archive work; true when a record was finished.
bool DownloadPump();
bool DownloadPollArchive();
// Bytes received since tracking began; then runs the completion callbacks that
// are due.
void DownloadPoll(uint64_t* bytes);
void DownloadPollProgress(uint32_t* signature, unsigned* percent, unsigned* phase, uint64_t* bytes,
                          uint32_t* rate, int32_t* filesRemaining);
void DownloadTrackBegin(bool pending, bool loadingScreen);
void DownloadTrackEnd();
bool DownloadIsLoadingScreenActive();
// Main thread, default context: closes the splash (asserting none was left by
// the interactive thread), stops the file client, releases the archive and
// forgets the remembered requests.
void DownloadShutdown();

// --- the content archive (main thread, default context)
// Finishes a pending self-patch, takes the single-instance title and opens the
// archive; false when the start must end (a reference is taken all the same,
// so DownloadShutdown's release balances it).
bool DownloadOpenArchive();
bool DownloadOpenArchiveFile(bool open);
void DownloadReleaseArchive();
CExeArchive* DownloadGetArchiveInterface();
// The content archive's handle (null while none is open); the download layer
// keeps it: callers take no reference.
struct HandleRec;
HandleRec* DownloadGetArchive();
void DownloadArchiveSetAutoFlush(bool on);
// The archive's path: "<program folder>\Krz.dat".
void DownloadGetArchivePath(unsigned chars, wchar* path);
// Copies the registered product discs into the archive; false when cancelled
// or the window was closed.
bool DownloadInstallFromDiscs();
// Shows an error of the archive opening (UTF-8) through the UI's error window
// (dnui.h; by default the drawn error window of dnerror.h) and waits for OK
// or its close.
void DownloadReportError(const char* text);

// --- the start (interactive context)
// The file client's host override ("host:port", empty: the settings' base
// domain), handed over by the settings loader before DownloadStart.
void DownloadSetHostOverride(const wchar* hostOverride);
bool DownloadStart(bool installMode, bool imageOption, bool discOption, unsigned runArgument,
                   unsigned fqdn);
// Destroys the splash window if it is still open (interactive thread).
void DownloadCloseSplash();
// 0 run (or patch), 1 reinstall, 2 uninstall, 3 window closed.
unsigned DownloadRunInstallSplash(const wchar* locationText, bool hideRun, bool patchMode);
bool DownloadInstallProgram(uint32_t programFileId, bool runArgument);
