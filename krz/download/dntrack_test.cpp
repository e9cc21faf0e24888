// The progress tracker on scripted progress and the test clock.
#include "krz/download/dntrack.h"

#include <string>

#include "krz/const/consttxtemb.h"
#include "krz/download/dnapi.h"
#include "krz/download/dntest_util.h"

namespace {

using DownloadTrack = DownloadTest;

// Fields not passed stay zero: totals are final, no file was present beforehand and none is in
// transfer.
FcProgress Progress(uint32_t total, uint32_t downloaded, uint32_t expanded, uint32_t bytes) {
  FcProgress p{};
  p.indexTotal = total;
  p.downloadIndex = downloaded;
  p.bloatIndex = expanded;
  p.totalBytes = bytes;
  return p;
}

TEST_F(DownloadTrack, APendingMarkHoldsTheEstimate) {
  ITrackBegin(true, true);
  EXPECT_TRUE(ITrackIsLoadingScreenActive());
  g_testNow += 1000;
  // The bytes of this call are stored although the estimate is held. The same counter after the
  // clear adds nothing, so these stored bytes are what pays for the rise.
  EXPECT_EQ(ITrackEstimate(Progress(10, 5, 5, 5 * 15360)), 0u);
  ITrackClearPending();
  g_testNow += 1000;
  EXPECT_GT(ITrackEstimate(Progress(10, 5, 5, 5 * 15360)), 0u);
  ITrackEnd();
  EXPECT_FALSE(ITrackIsLoadingScreenActive());
}

TEST_F(DownloadTrack, EverythingPresentGives4096AndPhase4) {
  // Set before ITrackBegin, which takes its snapshot from the fake client. The set is complete
  // with no byte received, so 4096 must come from the file counts alone.
  m_fc.progress = Progress(20, 20, 20, 0);
  m_fc.progress.alreadyIndex = 20;
  ITrackBegin(false, false);
  DownloadProgressReport r{};
  ITrackGetProgress(FILECLI_STATE_COMPLETE, m_fc.progress, &r);
  EXPECT_EQ(r.estimate, 4096u);
  EXPECT_EQ(r.percent, 100u);
  EXPECT_EQ(r.phase, unsigned(DOWNLOAD_PHASE_LOADING));
  EXPECT_EQ(r.filesRemaining, 0);
}

// 10,000 files of 1 MB, one every 10 ms: the 32-bit byte counter wraps twice.
TEST_F(DownloadTrack, ALargeSetNeverFallsNeverFillsEarlyAndKeepsASteadyRate) {
  constexpr uint32_t kFiles = 10000, kFile = 1 << 20;
  ITrackBegin(false, false);
  unsigned last = 0;
  uint32_t minRate = UINT32_MAX, maxRate = 0;
  uint64_t bytes = 0;
  for (uint32_t i = 1; i <= kFiles; ++i) {
    g_testNow += 10;
    bytes += kFile;
    // Expansion trails by one file, so the set is never complete inside the loop and 4095 is the
    // highest estimate allowed. One expansion per 10 ms is exactly the smooth allowance, so no
    // credit builds up.
    FcProgress p = Progress(kFiles, i, i - 1, uint32_t(bytes));
    DownloadProgressReport r{};
    ITrackGetProgress(FILECLI_STATE_CONNECTED, p, &r);
    ASSERT_GE(r.estimate, last) << i;
    ASSERT_LE(r.estimate, 4095u) << i;
    last = r.estimate;
    EXPECT_EQ(r.bytes, bytes);
    // The first report has a single sample and so a rate of 0, which would spoil the minimum.
    // After 16 files the ring has long been full.
    if (i > 16) {
      minRate = std::min(minRate, r.rate);
      maxRate = std::max(maxRate, r.rate);
    }
  }
  EXPECT_GT(last, 4000u);
  EXPECT_EQ(minRate, maxRate);
  // 1 MiB every 10 ms is 104857600 bytes per second: seven pairs hold 7 MiB over 70 ms.
  EXPECT_EQ(minRate, uint32_t(uint64_t(kFile) * 100));
  DownloadProgressReport r{};
  ITrackGetProgress(FILECLI_STATE_COMPLETE, Progress(kFiles, kFiles, kFiles, uint32_t(bytes)), &r);
  EXPECT_EQ(r.estimate, 4096u);
}

TEST_F(DownloadTrack, TheRateFallsWhenNoBytesArrive) {
  ITrackBegin(false, false);
  uint32_t bytes = 0;
  DownloadProgressReport r{};
  for (int i = 0; i < 10; ++i) {
    g_testNow += 100;
    bytes += 10000;
    ITrackGetProgress(FILECLI_STATE_CONNECTED, Progress(100, 0, 0, bytes), &r);
  }
  const uint32_t steady = r.rate;
  // The ring keeps the last eight of ten samples: 70000 bytes over 700 ms.
  EXPECT_EQ(steady, 100000u);
  // Twice the average interval is 200 ms, so 9800 of the 10000 idle ms are added to the 700. 70000
  // bytes over 10500 ms gives 6667 per second, below the limit of 10000.
  g_testNow += 10000;
  ITrackGetProgress(FILECLI_STATE_CONNECTED, Progress(100, 0, 0, bytes), &r);
  EXPECT_LT(r.rate, steady / 10);
}

TEST_F(DownloadTrack, TheTableIsWrittenEveryFiveSeconds) {
  ITrackBegin(false, false);
  // Read after ITrackBegin, whose own flush call is counted as well.
  const unsigned begun = g_tableFlushes;  // the begin turns automatic writes off
  DownloadProgressReport r{};
  g_testNow += 4999;
  ITrackGetProgress(FILECLI_STATE_CONNECTED, Progress(1, 0, 0, 0), &r);
  EXPECT_EQ(g_tableFlushes, begun);
  // This reaches exactly 5000 ms, which is enough to flush. The interval then restarts from this
  // report, as the next 4999 ms without a flush show.
  g_testNow += 1;
  ITrackGetProgress(FILECLI_STATE_CONNECTED, Progress(1, 0, 0, 0), &r);
  EXPECT_EQ(g_tableFlushes, begun + 1);
  g_testNow += 4999;
  ITrackGetProgress(FILECLI_STATE_CONNECTED, Progress(1, 0, 0, 0), &r);
  EXPECT_EQ(g_tableFlushes, begun + 1);
  g_testNow += 1;
  ITrackGetProgress(FILECLI_STATE_CONNECTED, Progress(1, 0, 0, 0), &r);
  EXPECT_EQ(g_tableFlushes, begun + 2);
}

TEST_F(DownloadTrack, PhasesFollowTheStateAndCounts) {
  ITrackBegin(false, false);
  DownloadProgressReport r{};
  ITrackGetProgress(FILECLI_STATE_LOOKUP, Progress(3, 0, 0, 0), &r);
  EXPECT_EQ(r.phase, unsigned(DOWNLOAD_PHASE_CONNECTING));
  EXPECT_EQ(r.bytes, 0u);
  // All three files are downloaded but one is expanded, so two remain and the phase is
  // decompressing.
  ITrackGetProgress(FILECLI_STATE_CONNECTED, Progress(3, 3, 1, 0), &r);
  EXPECT_EQ(r.phase, unsigned(DOWNLOAD_PHASE_DECOMPRESSING));
  EXPECT_EQ(r.filesRemaining, 2);
  ITrackGetProgress(FILECLI_STATE_CONNECT_FAILURE, Progress(3, 3, 1, 0), &r);
  EXPECT_EQ(r.phase, unsigned(DOWNLOAD_PHASE_FAILED));
  FcProgress waiting = Progress(3, 1, 1, 0);
  waiting.waiting = 1;
  ITrackGetProgress(FILECLI_STATE_CONNECTED, waiting, &r);
  EXPECT_EQ(r.filesRemaining, -1);
  // State 5 has no case and ends in the assertion. The call runs in a child process, so the
  // tracker and r are unchanged here.
  EXPECT_EXIT(ITrackGetProgress(5, waiting, &r), testing::ExitedWithCode(1), "");
  // Disabled: done at once unless pending.
  DownloadInitialize(false);
  // Tracking began without the pending mark, so the disabled layer reports completion whatever the
  // state and counts say. The signature is then just the percent.
  ITrackGetProgress(FILECLI_STATE_LOOKUP, waiting, &r);
  EXPECT_EQ(r.percent, 100u);
  EXPECT_EQ(r.signature, 100u);
}

// Files that arrive as fast as they are asked for: everything asked so far is
// in while more is still to be asked. Once a file came, that is downloading,
// never "connecting" again.
TEST_F(DownloadTrack, AfterTheFirstFileTheSetIsDownloadingUntilItIsLoaded) {
  ITrackBegin(false, false);
  DownloadProgressReport r{};
  FcProgress p = Progress(0, 0, 0, 0);
  p.waiting = 1;
  // The counts are all equal, but the waiting flag holds the estimate at 0. With no bytes and no
  // file beyond the snapshot, the phase falls through to connecting.
  ITrackGetProgress(FILECLI_STATE_CONNECTED, p, &r);
  EXPECT_EQ(r.phase, unsigned(DOWNLOAD_PHASE_CONNECTING));  // nothing yet
  for (uint32_t n = 1; n <= 50; ++n) {
    // All three counts stay equal in every round, so only the waiting flag keeps the estimate from
    // jumping to 4096. The phase then rests on the bytes received and the moved download index.
    p = Progress(n * 10, n * 10, n * 10, n * 4000);
    p.waiting = 1;
    ITrackGetProgress(FILECLI_STATE_CONNECTED, p, &r);
    ASSERT_EQ(r.phase, unsigned(DOWNLOAD_PHASE_DOWNLOADING)) << n;
  }
  // Totals final and everything in: loading.
  p.waiting = 0;
  ITrackGetProgress(FILECLI_STATE_COMPLETE, p, &r);
  EXPECT_EQ(r.phase, unsigned(DOWNLOAD_PHASE_LOADING));
}

TEST_F(DownloadTrack, StatusTexts) {
  // The first two cases sit on either side of the switch from KB to MB. The rate 1536 is 1.5 KB
  // and rounds up to 2; 5427200 bytes give 5 whole MB and the tenths digit 3.
  struct Case {
    uint64_t bytes;
    uint32_t rate;
    const char* status;
  } cases[] = {
      {1023999, 1536, "Downloading 999KB (2KB/sec)"},
      {1024000, 0, "Downloading 1.0MB (0KB/sec)"},
      {5 * 1024000 + 3 * 102400, 1024, "Downloading 5.3MB (1KB/sec)"},
  };
  char status[DOWNLOAD_STATUS_BYTES], files[DOWNLOAD_STATUS_BYTES];
  for (const Case& c : cases) {
    DownloadProgressReport r{};
    r.phase = DOWNLOAD_PHASE_DOWNLOADING;
    r.bytes = c.bytes;
    r.rate = c.rate;
    r.filesRemaining = 1;
    DownloadFormatStatus(r, status, files);
    EXPECT_STREQ(status, c.status);
    EXPECT_STREQ(files, "1 file remaining");
  }
  DownloadProgressReport r{};
  r.phase = DOWNLOAD_PHASE_FAILED;
  // -1 must give an empty text rather than a count.
  r.filesRemaining = -1;
  DownloadFormatStatus(r, status, files);
  EXPECT_STREQ(status, ConstTxtEmbGet(21));
  EXPECT_STREQ(files, "");
  r.filesRemaining = 7;
  DownloadFormatStatus(r, status, files);
  EXPECT_STREQ(files, "7 files remaining");
}

TEST(DownloadStatus, LongTextsAreCutAtACharacterBoundary) {
  char out[DOWNLOAD_STATUS_BYTES];
  const std::string ascii(70, 'a');
  // No ASCII byte is a continuation byte, so the cut stays at the full 63 bytes.
  DownloadCopyStatus(out, ascii.c_str());
  EXPECT_EQ(std::string(out), ascii.substr(0, 63));
  // 62 bytes then a two-byte character: byte 63 would split it.
  const std::string two = std::string(62, 'a') + "\xC3\xA9" + "b";
  // Index 63 holds the continuation byte, so the cut steps back to index 62 and the lead byte goes
  // as well.
  DownloadCopyStatus(out, two.c_str());
  EXPECT_EQ(std::string(out), std::string(62, 'a'));
  // A three-byte character ending exactly at byte 63 stays.
  const std::string three = std::string(60, 'a') + "\xE2\x80\x99" + "bc";
  // Index 63 holds the plain "b", so the cut does not move and the whole character is kept.
  DownloadCopyStatus(out, three.c_str());
  EXPECT_EQ(std::string(out), std::string(60, 'a') + "\xE2\x80\x99");
  DownloadCopyStatus(out, "short");
  EXPECT_STREQ(out, "short");
}

}  // namespace
