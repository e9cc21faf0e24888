// The progress tracker: turns the file client's raw counters into one smooth
// estimate (0..4096) that never runs backwards, a percentage, a phase, the
// bytes received, a transfer rate and the files remaining. Interactive thread.
#pragma once

#include <cstdint>

struct FcProgress;

enum : unsigned {
  DOWNLOAD_PHASE_CONNECTING = 0,
  DOWNLOAD_PHASE_DOWNLOADING = 2,
  DOWNLOAD_PHASE_DECOMPRESSING = 3,
  DOWNLOAD_PHASE_LOADING = 4,
  DOWNLOAD_PHASE_FAILED = 5,
};

struct DownloadProgressReport {
  uint32_t signature;  // changes whenever anything shown changes
  unsigned percent;
  unsigned estimate;  // 0..4096
  unsigned phase;
  uint64_t bytes;     // received since tracking began
  uint32_t rate;      // bytes per second over the recent samples
  int32_t filesRemaining;  // -1 while totals are not final
};

void ITrackBegin(bool pending, bool loadingScreen);
void ITrackEnd();
void ITrackClearPending();
bool ITrackIsPending();
bool ITrackIsLoadingScreenActive();
uint64_t ITrackGetBytes(unsigned state, const FcProgress& progress);
void ITrackGetProgress(unsigned state, const FcProgress& progress, DownloadProgressReport* report);
unsigned ITrackEstimate(const FcProgress& progress);

// The status line of a report: the phase's text (embedded texts 14, 17..21)
// and the files-remaining text (22, 23; empty while -1), each at most 63 bytes
// of UTF-8 cut at a character boundary.
constexpr unsigned DOWNLOAD_STATUS_BYTES = 64;
void DownloadFormatStatus(const DownloadProgressReport& report, char status[DOWNLOAD_STATUS_BYTES],
                          char files[DOWNLOAD_STATUS_BYTES]);
