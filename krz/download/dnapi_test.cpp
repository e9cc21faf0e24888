// Download requests against the scripted file client.
#include "krz/download/dnapi.h"

#include "base/rtl/prop.h"
#include "krz/const/constprogram.h"
#include "krz/download/dntest_util.h"
#include "krz/download/dntrack.h"

namespace {

using DownloadRequests = DownloadTest;

// The tests drive the download layer against m_fc, a scripted file client that records requests,
// cancellations and mode words. Each test issues calls, sets the scripted task states, progress or
// poll result where it needs them, and compares the ids, options and sequences that arrived. Fatal
// assertions are checked with EXPECT_EXIT, which runs the statement in a child process, so the
// test's own layer state is unchanged afterwards.
const uint32_t kIds[] = {101, 102, 103, 104};

TEST_F(DownloadRequests, BatchesRunsOfEqualFlagsAndRemembersOnlyTheCancelable) {
  // A mode other than 0 makes requests collect.
  DownloadSetMode(2);
  DownloadRequest(1, &kIds[0], DOWNLOAD_FLAG_HIGH_PRIORITY);
  DownloadRequest(1, &kIds[1], DOWNLOAD_FLAG_HIGH_PRIORITY);
  EXPECT_TRUE(m_fc.requests.empty());
  // The added cancelable bit differs from the batch's flags, so 101 and 102 go out together and
  // 103 starts a new batch.
  DownloadRequest(1, &kIds[2], DOWNLOAD_FLAG_HIGH_PRIORITY | DOWNLOAD_FLAG_CANCELABLE);
  ASSERT_EQ(m_fc.requests.size(), 1u);
  EXPECT_EQ(m_fc.requests[0].ids, (std::vector<uint32_t>{101, 102}));
  EXPECT_EQ(m_fc.requests[0].options, 2u);
  DownloadFlushBatch();
  ASSERT_EQ(m_fc.requests.size(), 2u);
  EXPECT_EQ(m_fc.requests[1].ids, (std::vector<uint32_t>{103}));
  // Only the last one is remembered: cancelling asks for it alone.
  DownloadCancelRequests();
  EXPECT_EQ(m_fc.cancelled, (std::vector<uint32_t>{m_fc.requests[1].sequence}));
}

TEST_F(DownloadRequests, CountZeroReturnsZeroAndStillEndsTheLoadingSet) {
  ITrackBegin(true, false);
  EXPECT_TRUE(ITrackIsPending());
  // The ids are ignored for count 0, yet the loading-done flag still clears the pending mark.
  EXPECT_EQ(DownloadRequest(0, kIds, DOWNLOAD_FLAG_LOADING_DONE), 0);
  EXPECT_FALSE(ITrackIsPending());
  EXPECT_TRUE(m_fc.requests.empty());
  // Disabled: nothing is requested either.
  DownloadInitialize(false);
  EXPECT_EQ(DownloadRequest(1, kIds, 0), 0);
  EXPECT_TRUE(m_fc.requests.empty());
}

TEST_F(DownloadRequests, OptionsFollowTheFlags) {
  // The high and low case carries a cancelable bit because the low-priority assertion is checked
  // before high wins. The two option cases keep priority 1 and add their bit.
  struct Case {
    uint32_t flags;
    unsigned options;
  } cases[] = {
      {0, 1},
      {DOWNLOAD_FLAG_HIGH_PRIORITY | DOWNLOAD_FLAG_LOW_PRIORITY | DOWNLOAD_FLAG_CANCELABLE, 2},
      {DOWNLOAD_FLAG_LOW_PRIORITY | DOWNLOAD_FLAG_CANCELABLE, 0},
      {DOWNLOAD_FLAG_DEPENDENCY_MARK, 1 | FC_REQUEST_NO_EXPAND},
      {DOWNLOAD_FLAG_ALL_KNOWN_FILES, 1 | FC_REQUEST_ALL},
  };
  for (const Case& c : cases) {
    const int32_t sequence = DownloadRequest(1, kIds, c.flags);
    ASSERT_FALSE(m_fc.requests.empty());
    EXPECT_EQ(m_fc.requests.back().options, c.options) << c.flags;
    // Without batching the request is handed over at once, so the return value is the file
    // client's own sequence.
    EXPECT_EQ(uint32_t(sequence), m_fc.requests.back().sequence);
  }
  // Nothing has polled since, and only a poll's completion step clears the mark.
  EXPECT_TRUE(DownloadIsBusy());
}

TEST_F(DownloadRequests, BothCancelableBitsLandOnlyInTheExtraList) {
  const int32_t sequence =
      DownloadRequest(1, kIds, DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_CANCELABLE_EXTRA);
  // The core manifest request cancels the extra list ...
  DownloadRequestCoreManifest();
  EXPECT_EQ(m_fc.cancelled, (std::vector<uint32_t>{uint32_t(sequence)}));
  // ... and the cancelable list never held it.
  m_fc.cancelled.clear();
  // Would cancel the task a second time had it been filed in both lists, since its scripted state
  // never became complete.
  DownloadCancelRequests();
  EXPECT_TRUE(m_fc.cancelled.empty());
}

// Relies on both manifests having ids: an empty one would send no request and the counts below
// would not hold.
TEST_F(DownloadRequests, ManifestRequestsAskForTheirKindsAndFlags) {
  unsigned count1 = 0, count2 = 0;
  const uint32_t* ids1 = ConstManifestGetBaseIds(1, &count1);
  const uint32_t* ids2 = ConstManifestGetBaseIds(2, &count2);
  DownloadRequestCoreManifest();
  ASSERT_EQ(m_fc.requests.size(), 1u);
  EXPECT_EQ(m_fc.requests[0].ids, std::vector<uint32_t>(ids1, ids1 + count1));
  EXPECT_EQ(m_fc.requests[0].options, 1u);
  // Not remembered: the background request cancels nothing of it.
  DownloadRequestBackgroundManifests();
  EXPECT_TRUE(m_fc.cancelled.empty());
  // One core request plus two background ones.
  ASSERT_EQ(m_fc.requests.size(), 3u);
  EXPECT_EQ(m_fc.requests[1].ids, std::vector<uint32_t>(ids1, ids1 + count1));
  EXPECT_EQ(m_fc.requests[1].options, 1u);
  EXPECT_EQ(m_fc.requests[2].ids, std::vector<uint32_t>(ids2, ids2 + count2));
  // Priority 0: the second background manifest is asked for with the low-priority flag.
  EXPECT_EQ(m_fc.requests[2].options, 0u);
  // Both are in the extra list now; a finished one is only forgotten.
  m_fc.taskState[m_fc.requests[1].sequence] = FILECLI_STATE_COMPLETE;
  DownloadRequestBackgroundManifests();
  EXPECT_EQ(m_fc.cancelled, (std::vector<uint32_t>{m_fc.requests[2].sequence}));
}

TEST_F(DownloadRequests, SuspensionHoldsBackCancelableRequestsUntilResumed) {
  const int32_t running = DownloadRequest(1, &kIds[0], DOWNLOAD_FLAG_CANCELABLE);
  const int32_t finished = DownloadRequest(1, &kIds[1], DOWNLOAD_FLAG_CANCELABLE);
  // Only this task is finished; the other keeps a state below complete and therefore counts as
  // running.
  m_fc.taskState[uint32_t(finished)] = FILECLI_STATE_COMPLETE;
  DownloadSuspendCancelable(true);
  // The running one is cancelled and kept, the finished one forgotten.
  EXPECT_EQ(m_fc.cancelled, (std::vector<uint32_t>{uint32_t(running)}));
  // Held back, so the file client still has just the two earlier requests.
  EXPECT_EQ(DownloadRequest(1, &kIds[2], DOWNLOAD_FLAG_CANCELABLE_EXTRA), -1);
  EXPECT_EQ(m_fc.requests.size(), 2u);
  // Without a cancelable bit a request passes through the suspension.
  EXPECT_GT(DownloadRequest(1, &kIds[3], 0), 0);
  ASSERT_EQ(m_fc.requests.size(), 3u);
  DownloadSuspendCancelable(false);
  // Three so far plus two sent again: 101 from the cancelable list, then 103 from the extra list.
  // 102 had finished and 104 was never remembered.
  ASSERT_EQ(m_fc.requests.size(), 5u);
  EXPECT_EQ(m_fc.requests[3].ids, (std::vector<uint32_t>{101}));
  EXPECT_EQ(m_fc.requests[4].ids, (std::vector<uint32_t>{103}));
  // The records carry their new sequences.
  m_fc.cancelled.clear();
  // Would name the sequence from before the suspension if resuming had not stored the new ones.
  DownloadCancelRequests();
  EXPECT_EQ(m_fc.cancelled,
            (std::vector<uint32_t>{m_fc.requests[3].sequence, m_fc.requests[4].sequence}));
}

// File-wide, because the callbacks are plain function pointers and carry no context.
std::vector<int> s_calls;
void CallbackA() { s_calls.push_back(1); }
void CallbackB() { s_calls.push_back(2); }
void CallbackAddsA() {
  s_calls.push_back(3);
  // When this runs from the completion step busy is already false, so CallbackA is called before
  // this call returns.
  DownloadAddDoneCallback(CallbackA, false);
}

TEST_F(DownloadRequests, CallbacksRunOnceWhenTheirSetIsDue) {
  s_calls.clear();
  DownloadAddDoneCallback(CallbackA, true);  // idle: at once
  EXPECT_EQ(s_calls, (std::vector<int>{1}));
  s_calls.clear();
  // Makes the layer busy, so the callbacks below are stored instead of run.
  DownloadRequest(1, kIds, 0);
  DownloadAddDoneCallback(CallbackA, false);
  // The same pointer again: the set keeps one entry, and one call is expected later.
  DownloadAddDoneCallback(CallbackA, false);
  DownloadAddDoneCallback(CallbackB, true);
  DownloadAddDoneCallback(CallbackAddsA, true);
  uint64_t bytes = 0;
  m_fc.progress.indexTotal = 2;
  m_fc.progress.downloadIndex = 1;
  // 1 of 2 files downloaded, so neither set is due.
  DownloadPoll(&bytes);
  EXPECT_TRUE(s_calls.empty());
  // All downloaded, not yet expanded: only the downloaded set.
  m_fc.progress.downloadIndex = 2;
  m_fc.wholeState = FILECLI_STATE_CONNECTED;
  // 2 of 2 downloaded but the state is below complete: CallbackA runs once, and the two in the
  // complete set stay there.
  DownloadPoll(&bytes);
  EXPECT_EQ(s_calls, (std::vector<int>{1}));
  EXPECT_FALSE(DownloadIsBusy());
  // Busy again; complete: the complete set, and what a callback adds runs in
  // the same loop.
  s_calls.clear();
  DownloadRequest(1, kIds, 0);
  // Both are still in the complete set from before, so adding them again changes nothing and each
  // runs once.
  DownloadAddDoneCallback(CallbackB, true);
  DownloadAddDoneCallback(CallbackAddsA, true);
  m_fc.wholeState = FILECLI_STATE_COMPLETE;
  DownloadPoll(&bytes);
  // The set is ordered by function address, which the test cannot know, so the calls are compared
  // sorted.
  std::vector<int> sorted = s_calls;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3}));
  // CallbackA ran after CallbackAddsA added it to the downloaded set.
  EXPECT_EQ(s_calls.back(), 1);
}

TEST_F(DownloadRequests, CompletionForgetsRememberedRequests) {
  DownloadRequest(1, kIds, DOWNLOAD_FLAG_CANCELABLE);
  m_fc.wholeState = FILECLI_STATE_COMPLETE;
  uint64_t bytes = 0;
  DownloadPoll(&bytes);
  // The task's own state was never set to complete, so a record left in the list would be
  // cancelled here.
  DownloadCancelRequests();
  EXPECT_TRUE(m_fc.cancelled.empty());
}

TEST_F(DownloadRequests, ModeWords) {
  for (unsigned mode = 0; mode <= 4; ++mode) DownloadSetMode(mode);
  // One word for each of modes 0 to 4 in turn; 0 and 3 share a word, as do 1 and 2.
  EXPECT_EQ(m_fc.modes, (std::vector<unsigned>{1, 0x40000002, 0x40000002, 1, 0xC0000002}));
  EXPECT_EXIT(DownloadSetMode(5), testing::ExitedWithCode(1), "");
}

TEST_F(DownloadRequests, LowPriorityNeedsACancelableBitAndNoLoadingScreen) {
  EXPECT_EXIT(DownloadRequest(1, kIds, DOWNLOAD_FLAG_LOW_PRIORITY), testing::ExitedWithCode(1), "");
  ITrackBegin(false, true);
  // The cancelable bit satisfies the first low-priority rule, so the exit comes from the active
  // loading screen.
  EXPECT_EXIT(DownloadRequest(1, kIds, DOWNLOAD_FLAG_LOW_PRIORITY | DOWNLOAD_FLAG_CANCELABLE),
              testing::ExitedWithCode(1), "");
}

TEST_F(DownloadRequests, PumpNeedsTheInteractiveContextAndPassesOnTheFinishedRecord) {
  PropContext* worker = PropContextCreate(0);
  // Under this context the interactive check fails, which ends the child process.
  PropContextSet(worker);
  EXPECT_EXIT(DownloadPump(), testing::ExitedWithCode(1), "");
  // The worker context is put aside before it is destroyed, so it is not current when it goes.
  PropContextSet(nullptr);
  PropContextDestroy(worker);
  EnterInteractive();
  DownloadSetMode(1);
  DownloadRequest(1, kIds, 0);
  // A nonzero poll result is what the pump turns into true.
  m_fc.pollResult = 1;
  EXPECT_TRUE(DownloadPump());
  EXPECT_EQ(m_fc.requests.size(), 1u);  // flushed first
  m_fc.pollResult = 0;
  EXPECT_FALSE(DownloadPollArchive());
}

}  // namespace
