// The progress tracker.
//
// The file client's counters are 32 bits; the tracker keeps a 64-bit running
// total of the bytes received since the snapshot (each poll adds its 32-bit
// difference from the last), and computes the estimate and the rate in signed
// 64-bit arithmetic, so sets past 4 GiB or of thousands of files neither wrap
// nor stall.
#include "krz/download/dntrack.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "krz/const/consttxtemb.h"
#include "krz/download/dnapi.h"
#include "krz/download/dninternal.h"
#include "net/filecli/filecli.h"

namespace {

constexpr unsigned MARK_PENDING = 1;
constexpr unsigned MARK_LOADING_SCREEN = 2;
constexpr unsigned RING = 8;
constexpr int64_t DEFAULT_AVG = 15360;

struct Sample {
  uint64_t bytes;
  uint32_t time;
};

// One static instance serves the whole tracker. ITrackBegin fills it; the report, byte and
// estimate calls then change it on each use, so it has no locking and belongs to one thread.
struct Tracker {
  unsigned marks = 0;
  FcProgress snap{};
  // Running byte total since the snapshot.
  uint64_t bytes = 0;
  uint32_t lastRaw = 0;
  // Estimator.
  uint32_t lastExpanded = 0;
  uint32_t lastTime = 0;
  int64_t credit = 0;
  int64_t used = 0;
  unsigned estimate = 0;
  uint32_t lastFlush = 0;
  Sample ring[RING]{};
  // The newest sample starts on a zeroed slot, so the first report with any bytes is recorded as a
  // sample.
  unsigned newest = RING - 1;
  unsigned next = 0;
};

Tracker s_track;

// Unsigned subtraction gives the right difference across a counter wrap: from 0xFFFFFF00 to 0x100
// adds 0x200. Fewer than 4 GiB may arrive between two calls. Passing the same progress twice adds
// nothing, so several callers can share one poll.
void UpdateBytes(const FcProgress& p) {
  s_track.bytes += uint32_t(p.totalBytes - s_track.lastRaw);
  s_track.lastRaw = p.totalBytes;
}

// The signed result stays right when the millisecond clock wraps, for gaps below 2^31 ms, and
// turns negative if then lies after now.
int32_t TimeSince(uint32_t now, uint32_t then) { return int32_t(now - then); }

}  // namespace

void ITrackBegin(bool pending, bool loadingScreen) {
  DownloadTableFlush(false);
  s_track.marks = (pending ? MARK_PENDING : 0) | (loadingScreen ? MARK_LOADING_SCREEN : 0);
  const DownloadFcCalls& fc = DownloadFc();
  fc.poll();
  fc.getProgress(&s_track.snap);
  const uint32_t now = DownloadNowMs();
  s_track.bytes = 0;
  // The raw counter need not start at zero; taking it as the base makes the running total start at
  // zero.
  s_track.lastRaw = s_track.snap.totalBytes;
  s_track.lastExpanded = s_track.snap.bloatIndex;
  s_track.lastTime = now;
  s_track.credit = s_track.used = 0;
  s_track.estimate = 0;
  s_track.lastFlush = now;
  memset(s_track.ring, 0, sizeof(s_track.ring));
  s_track.newest = RING - 1;
  s_track.next = 0;
}

// Only the marks are cleared. Totals, samples and the estimate stay until the next ITrackBegin.
void ITrackEnd() {
  DownloadTableFlush(true);
  s_track.marks = 0;
}

void ITrackTestReset() { s_track = Tracker(); }

void ITrackClearPending() { s_track.marks &= ~MARK_PENDING; }
bool ITrackIsPending() { return (s_track.marks & MARK_PENDING) != 0; }
bool ITrackIsLoadingScreenActive() { return (s_track.marks & MARK_LOADING_SCREEN) != 0; }

// The total is updated even when the state makes the result 0, so those bytes appear once the
// client is connected.
uint64_t ITrackGetBytes(unsigned state, const FcProgress& progress) {
  UpdateBytes(progress);
  return (state == FILECLI_STATE_CONNECTED || state == FILECLI_STATE_COMPLETE) ? s_track.bytes : 0;
}

// The estimate is bought with received bytes, one unit at a time, and capped by a ceiling derived
// from the files expanded. It is only ever incremented or set to 4096, so it cannot fall between
// two begins.
unsigned ITrackEstimate(const FcProgress& p) {
  Tracker& t = s_track;
  UpdateBytes(p);
  // While held, bytes have already been added above, but lastExpanded and lastTime stay put. The
  // first call after the hold therefore measures expansion over the whole held period.
  if ((t.marks & MARK_PENDING) || p.waiting) return t.estimate;
  if (p.bloatIndex == p.indexTotal) return t.estimate = 4096;
  // Once full it stays full, even if more files are added to the total later.
  if (t.estimate == 4096) return 4096;

  const int64_t bytes = int64_t(t.bytes);
  // Files downloaded since the snapshot, leaving out those already present. With 30 downloaded and
  // 10 present now, against 12 and 10 in the snapshot, n is 18.
  const int64_t n = (int64_t(p.downloadIndex) - p.alreadyIndex) - t.snap.downloadIndex +
                    t.snap.alreadyIndex;
  int64_t avg = DEFAULT_AVG;
  // Below 32 files the measured average is blended with the default, weighted n to 32 - n, so a
  // few odd files cannot swing it. With n = 8 and a measured 100000 the result is 36520.
  if (n > 0) {
    avg = std::max<int64_t>(0, bytes - p.bytesReceived) / n;
    if (n < 32) avg = ((avg - DEFAULT_AVG) * n + DEFAULT_AVG * 32) / 32;
  }
  avg = std::max<int64_t>(avg, 0);

  // A file in transfer is counted by its own remaining bytes, so it is taken out of the files
  // priced at the average.
  const unsigned inTransfer = (p.downloadIndex != p.indexTotal && p.bytesTotal != 0) ? 1 : 0;
  ASSERTMSG(uint64_t(p.downloadIndex) + inTransfer <= p.indexTotal,
            "progress.downloadIndex + downloadingFile <= progress.totalFileCount");
  const int64_t r = int64_t(p.indexTotal) - p.downloadIndex - inTransfer;
  const int64_t expected = r * avg + (r ? 131072 : 0) +
                           std::max<int64_t>(0, int64_t(p.bytesTotal) - p.bytesReceived);

  // At most one expansion per 10 ms counts as smooth progress; the rest is
  // credit that moves the ceiling.
  const uint32_t now = DownloadNowMs();
  const int64_t expandedSince = int64_t(p.bloatIndex) - t.lastExpanded;
  const int64_t allowed = std::max<int32_t>(0, TimeSince(now, t.lastTime)) / 10;
  // Five files expanded within 20 ms are allowed two; the other three become credit.
  if (expandedSince > allowed) t.credit += expandedSince - allowed;
  t.lastExpanded = p.bloatIndex;
  t.lastTime = now;

  // Credit is taken from both the files done and the total, so a burst does not lift the ceiling
  // as steady work would. With 50 of 100 files expanded from a zero snapshot, the ceiling is 2089
  // without credit and 751 with a credit of 40. The + 1 admits the file being worked on.
  const int64_t e = int64_t(p.bloatIndex) - t.credit - t.snap.bloatIndex;
  const int64_t total = int64_t(p.indexTotal) - t.credit - t.snap.bloatIndex;
  int64_t ceiling = total > 0 ? ((e + 1) * 4096 + total / 2) / total : 4096;
  ceiling = std::clamp<int64_t>(ceiling, 0, 4096);

  if (t.estimate >= 4095) return t.estimate;
  // Each unit costs an even share, rounded up, of the bytes unspent plus those expected. With
  // 40950 bytes in and 368550 expected, a unit costs 100 and 409 units are bought, if the ceiling
  // allows. With nothing left to spend or expect the cost is 0 and only the ceiling stops the
  // loop. It ends at 4095; 4096 needs every file expanded.
  while (t.estimate < 4095) {
    const int64_t left = std::max<int64_t>(0, bytes - t.used + expected);
    const int64_t units = 4095 - t.estimate;
    const int64_t step = (left + units - 1) / units;
    if (bytes - t.used < step || int64_t(t.estimate) >= ceiling) break;
    t.used += step;
    ++t.estimate;
  }
  return t.estimate;
}

void ITrackGetProgress(unsigned state, const FcProgress& p, DownloadProgressReport* out) {
  Tracker& t = s_track;
  out->bytes = 0;
  out->rate = 0;
  out->filesRemaining = -1;
  if (!DownloadIsEnabled()) {
    const bool pending = (t.marks & MARK_PENDING) != 0;
    out->percent = pending ? 0 : 100;
    out->estimate = pending ? 0 : 4096;
    out->signature = out->percent;
    out->phase = DOWNLOAD_PHASE_LOADING;
    return;
  }
  const uint32_t now = DownloadNowMs();
  if (TimeSince(now, t.lastFlush) >= 5000) {
    t.lastFlush = now;
    DownloadTableFlush(false);
  }
  const unsigned estimate = ITrackEstimate(p);
  out->estimate = estimate;
  // Rounds down, so 4095 still shows 99 and only 4096 shows 100.
  out->percent = estimate * 100 >> 12;

  // Rate over the ring of samples, counting idle time beyond twice the average
  // sample interval so that a stalled transfer shows a falling rate.
  const uint64_t b = t.bytes;
  // Only new bytes make a sample; polls without any would otherwise push the useful samples out of
  // the ring.
  if (b > t.ring[t.newest].bytes) {
    t.ring[t.next] = {b, now};
    t.newest = t.next;
    t.next = (t.next + 1) % RING;
  }
  uint64_t sumBytes = 0;
  int64_t sumTime = 0;
  unsigned pairs = 0;
  // Walks from the oldest slot to the newest, at most seven pairs. Slots not yet filled have zero
  // bytes and are skipped.
  for (unsigned i = t.next; i % RING != t.newest; ++i) {
    const Sample& first = t.ring[i % RING];
    const Sample& second = t.ring[(i + 1) % RING];
    if (!first.bytes) continue;
    sumBytes += second.bytes - first.bytes;
    sumTime += TimeSince(second.time, first.time);
    ++pairs;
  }
  uint64_t rate = 0;
  if (pairs) {
    const int64_t twice = 2 * sumTime / pairs;
    const int64_t idle = TimeSince(now, t.ring[t.newest].time);
    if (idle > twice) sumTime += idle - twice;
    if (sumTime > 0) rate = (sumBytes * 1000 + uint64_t(sumTime) / 2) / uint64_t(sumTime);
  }

  switch (state) {
    case FILECLI_STATE_LOOKUP:
    case FILECLI_STATE_CONNECTING:
      out->phase = DOWNLOAD_PHASE_CONNECTING;
      break;
    case FILECLI_STATE_CONNECTED:
    case FILECLI_STATE_COMPLETE:
      out->bytes = b;
      out->rate = uint32_t(std::min<uint64_t>(rate, UINT32_MAX));
      if (p.downloadIndex != p.indexTotal)
        out->phase = DOWNLOAD_PHASE_DOWNLOADING;
      else if (p.bloatIndex != p.indexTotal)
        out->phase = DOWNLOAD_PHASE_DECOMPRESSING;
      else if (estimate == 4096)
        out->phase = DOWNLOAD_PHASE_LOADING;
      else if (b || p.downloadIndex != t.snap.downloadIndex)
        // Every file asked for so far is in while more are still to be asked
        // for: once a file was received the set is downloading, never back to
        // connecting.
        out->phase = DOWNLOAD_PHASE_DOWNLOADING;
      else
        out->phase = DOWNLOAD_PHASE_CONNECTING;
      // Files count as remaining until expanded, not merely downloaded.
      if (!(t.marks & MARK_PENDING) && !p.waiting)
        out->filesRemaining = int32_t(p.indexTotal - p.bloatIndex);
      break;
    case FILECLI_STATE_CONNECT_FAILURE:
      out->phase = DOWNLOAD_PHASE_FAILED;
      break;
    default:
      ASSERTMSG(false, "No valid case for switch variable 'state'");
  }
  // The product is estimate * 100 shifted left by 13, so the mask keeps the whole percent in the
  // top seven bits: 2048 gives 50 << 25. Estimate steps within one percent leave the signature
  // alone.
  out->signature = out->phase * 0x400000u + ((estimate * 819200u) & 0xFE000000u) +
                   uint32_t(out->bytes) + out->rate + uint32_t(out->filesRemaining);
}

// Keeps at most DOWNLOAD_STATUS_BYTES - 1 bytes, never splitting a UTF-8
// character.
void DownloadCopyStatus(char* out, const char* text) {
  size_t len = strlen(text);
  // The loop tests the first byte to be dropped. While that is a continuation byte the cut lies
  // inside a character, so it moves back to the lead byte, which is dropped too.
  if (len >= DOWNLOAD_STATUS_BYTES) {
    len = DOWNLOAD_STATUS_BYTES - 1;
    while (len && (uint8_t(text[len]) & 0xC0) == 0x80) --len;
  }
  memcpy(out, text, len);
  out[len] = 0;
}

void DownloadFormatStatus(const DownloadProgressReport& r, char status[DOWNLOAD_STATUS_BYTES],
                          char files[DOWNLOAD_STATUS_BYTES]) {
  char buf[512];
  buf[0] = 0;
  // Rounds to the nearest KB; the 64-bit sum keeps a rate near UINT32_MAX from wrapping.
  const unsigned rateKb = unsigned((uint64_t(r.rate) + 512) / 1024);
  switch (r.phase) {
    case DOWNLOAD_PHASE_CONNECTING:
      StrPrintfA(buf, sizeof(buf), "%s", ConstTxtEmbGet(14));
      break;
    case DOWNLOAD_PHASE_DOWNLOADING:
      // From 1000 KB up the text changes to MB, where one MB is 1000 KB of 1024 bytes and the
      // second number is the tenths digit.
      if (r.bytes < 1024000)
        StrPrintfA(buf, sizeof(buf), ConstTxtEmbGet(18), unsigned(r.bytes / 1024), rateKb);
      else
        StrPrintfA(buf, sizeof(buf), ConstTxtEmbGet(17), unsigned(r.bytes / 1024000),
                   unsigned((r.bytes / 102400) % 10), rateKb);
      break;
    case DOWNLOAD_PHASE_DECOMPRESSING:
      StrPrintfA(buf, sizeof(buf), "%s", ConstTxtEmbGet(19));
      break;
    case DOWNLOAD_PHASE_LOADING:
      StrPrintfA(buf, sizeof(buf), "%s", ConstTxtEmbGet(20));
      break;
    case DOWNLOAD_PHASE_FAILED:
      StrPrintfA(buf, sizeof(buf), "%s", ConstTxtEmbGet(21));
      break;
  }
  DownloadCopyStatus(status, buf);
  buf[0] = 0;
  if (r.filesRemaining != -1)
    StrPrintfA(buf, sizeof(buf), ConstTxtEmbGet(r.filesRemaining == 1 ? 22 : 23),
               unsigned(r.filesRemaining));
  DownloadCopyStatus(files, buf);
}
