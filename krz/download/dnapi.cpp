// Download requests: batching, the remembered cancelable requests, suspension,
// the download mode and the completion callbacks.
#include "krz/download/dnapi.h"

#include <list>
#include <set>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/prop.h"
#include "krz/const/constprogram.h"
#include "krz/download/dnbloat.h"
#include "krz/download/dninternal.h"
#include "krz/download/dntrack.h"
#include "net/filecli/filecli.h"

namespace {

// Requests enter through DownloadRequest, which either collects them in the layer's batch or hands
// them over with DownloadRequestNow and files a record in one of two lists. Cancelling,
// suspending, changing mode and polling for progress flush that batch first, so they also act on
// requests still being collected. Both progress polls end in CompletionStep, which clears the busy
// mark, runs the callbacks that are due and drops the records once the file client is complete.
struct DownloadRequestRec {
  std::vector<uint32_t> ids;
  uint32_t flags = 0;
  int32_t sequence = 0;  // -1 while held back by suspension
};
using RequestList = std::list<DownloadRequestRec>;

struct Layer {
  bool disabled = false;
  // Set by a hand-over in DownloadRequestNow and cleared only by CompletionStep; cancelling
  // requests leaves it as it is.
  bool busy = false;
  bool suspended = false;
  unsigned mode = 0;
  RequestList cancelable;
  RequestList extra;
  // Ids of several requests joined into one; they share batchFlags, so a request with other flags
  // has to flush first.
  std::vector<uint32_t> batch;
  uint32_t batchFlags = 0;
  // Sets of function pointers: a callback added twice before it runs is called once.
  std::set<DownloadDoneCallback> downloadedSet;
  std::set<DownloadDoneCallback> completeSet;
};

Layer s_layer;

// The extra bit is tested first, so a request with both bits lands in the extra list alone. With
// neither bit nothing is kept and the request cannot be cancelled later.
void Remember(unsigned count, const uint32_t* ids, uint32_t flags, int32_t sequence) {
  RequestList* list = (flags & DOWNLOAD_FLAG_CANCELABLE_EXTRA) ? &s_layer.extra
                      : (flags & DOWNLOAD_FLAG_CANCELABLE)   ? &s_layer.cancelable
                                                             : nullptr;
  if (!list) return;
  DownloadRequestRec& rec = list->emplace_back();
  // Copied, because a held-back or cancelled request is sent again from this record long after the
  // caller's array may be gone.
  rec.ids.assign(ids, ids + count);
  rec.flags = flags;
  rec.sequence = sequence;
}

// Cancels the file-client requests of the list that are not finished.
void CancelList(RequestList* list) {
  const DownloadFcCalls& fc = DownloadFc();
  for (DownloadRequestRec& rec : *list) {
    // A held-back record has no file-client sequence; as unsigned, -1 would name task 0xFFFFFFFF.
    if (rec.sequence == -1) continue;
    if (fc.getState(uint32_t(rec.sequence)) < FILECLI_STATE_COMPLETE)
      fc.cancel(uint32_t(rec.sequence));
  }
  list->clear();
}

// Suspending: unfinished requests are cancelled and kept (to go out again on
// resume), finished ones forgotten, held ones kept.
void ReleaseFinished(RequestList* list) {
  const DownloadFcCalls& fc = DownloadFc();
  for (auto it = list->begin(); it != list->end();) {
    if (it->sequence != -1) {
      if (fc.getState(uint32_t(it->sequence)) < FILECLI_STATE_COMPLETE) {
        fc.cancel(uint32_t(it->sequence));
      } else {
        // erase already yields the next record, so the increment below must be skipped.
        it = list->erase(it);
        continue;
      }
    }
    ++it;
  }
}

// Calls DownloadRequestNow, not DownloadRequest: the latter would append new records to the list
// being walked.
void Resubmit(RequestList* list) {
  for (DownloadRequestRec& rec : *list)
    rec.sequence = DownloadRequestNow(unsigned(rec.ids.size()), rec.ids.data(), rec.flags);
}

// Empties the set from its end; a callback may add callbacks, which run in the
// same loop.
void RunSet(std::set<DownloadDoneCallback>* set) {
  while (!set->empty()) {
    auto last = std::prev(set->end());
    DownloadDoneCallback callback = *last;
    // Removed before the call, so the callback may change the set without spoiling an iterator
    // still in use.
    set->erase(last);
    callback();
  }
}

void CompletionStep(unsigned state, const FcProgress& p) {
  // Nothing is due until all indexed files are downloaded: 1 of 2 returns here, 2 of 2 goes on.
  if (p.downloadIndex != p.indexTotal) return;
  // Cleared before the callbacks run: one that adds another callback without making a new request
  // has it called at once by DownloadAddDoneCallback.
  s_layer.busy = false;
  RunSet(&s_layer.downloadedSet);
  // Downloaded but not complete: the complete set waits for a later poll.
  if (state != FILECLI_STATE_COMPLETE) return;
  // While suspended the lists hold requests that must go out on resume, so completion may not drop
  // them.
  if (!s_layer.suspended) {
    s_layer.cancelable.clear();
    s_layer.extra.clear();
  }
  RunSet(&s_layer.completeSet);
}

void RequestManifest(unsigned kind, uint32_t flags) {
  unsigned count = 0;
  const uint32_t* ids = ConstManifestGetBaseIds(kind, &count);
  DownloadRequest(count, ids, flags);
}

}  // namespace

void DownloadInitialize(bool enabled) {
  FcSetBloatHooks(DownloadBloatNeeds, DownloadBloatFile);
  s_layer.disabled = !enabled;
  if (!enabled) {
    s_layer.cancelable.clear();
    s_layer.extra.clear();
  }
}

bool DownloadIsEnabled() { return !s_layer.disabled; }

int32_t DownloadRequestNow(unsigned count, const uint32_t* ids, uint32_t flags) {
  // DownloadRequest filters out both cases; a direct caller has to do so itself.
  ASSERTMSG(count && DownloadIsEnabled(), "count && DownloadIsEnabled()");
  ASSERTMSG(!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) ||
                (flags & (DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_CANCELABLE_EXTRA)),
            "!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || (flags & (DOWNLOAD_FLAG_CANCELABLE | "
            "DOWNLOAD_FLAG_CANCELABLE_EXTRA))");
  if (flags & DOWNLOAD_FLAG_LOW_PRIORITY)
    ASSERTMSG(!ITrackIsLoadingScreenActive(),
              "!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || !ITrackIsLoadingScreenActive()");
  // Returns before the file client is called and before busy is set; the caller stores the -1 as
  // the mark of a held record.
  if (s_layer.suspended && (flags & (DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_CANCELABLE_EXTRA)))
    return -1;
  // High is tested before low: 0x19 gives 2, 0x9 gives 0 and no priority bit gives 1. The option
  // bits are then added on top.
  unsigned options = (flags & DOWNLOAD_FLAG_HIGH_PRIORITY)  ? 2u
                     : (flags & DOWNLOAD_FLAG_LOW_PRIORITY) ? 0u
                                                            : 1u;
  if (flags & DOWNLOAD_FLAG_DEPENDENCY_MARK) options |= FC_REQUEST_NO_EXPAND;
  if (flags & DOWNLOAD_FLAG_ALL_KNOWN_FILES) options |= FC_REQUEST_ALL;
  const int32_t result = int32_t(DownloadFc().request(ids, count, options));
  s_layer.busy = true;
  return result;
}

int32_t DownloadRequest(unsigned count, const uint32_t* ids, uint32_t flags) {
  int32_t result = 0;
  if (count && DownloadIsEnabled()) {
    // Flushing on a change of flags keeps the order of requests: two with 0x10 followed by one
    // with 0x11 send the first two as one request, then start a new batch.
    if (!s_layer.batch.empty() && (s_layer.mode == 0 || flags != s_layer.batchFlags))
      DownloadFlushBatch();
    if (s_layer.mode != 0) {
      s_layer.batch.insert(s_layer.batch.end(), ids, ids + count);
      s_layer.batchFlags = flags;
      // The loading-done flag is not acted on yet; DownloadFlushBatch does it once the ids are
      // handed over.
      return 0;
    }
    result = DownloadRequestNow(count, ids, flags);
    Remember(count, ids, flags, result);
  }
  // Reached for count 0 and while disabled too, so a loading set with nothing to fetch still ends.
  if (flags & DOWNLOAD_FLAG_LOADING_DONE) ITrackClearPending();
  return result;
}

void DownloadFlushBatch() {
  if (s_layer.batch.empty()) return;
  std::vector<uint32_t> ids;
  // The batch is emptied before the hand-over, so a nested flush finds nothing to send twice.
  ids.swap(s_layer.batch);
  const uint32_t flags = s_layer.batchFlags;
  const int32_t result = DownloadRequestNow(unsigned(ids.size()), ids.data(), flags);
  // The whole batch becomes one record and is cancelled or held back as a unit.
  Remember(unsigned(ids.size()), ids.data(), flags, result);
  if (flags & DOWNLOAD_FLAG_LOADING_DONE) ITrackClearPending();
}

void DownloadCancelRequests() {
  DownloadFlushBatch();
  CancelList(&s_layer.cancelable);
  CancelList(&s_layer.extra);
}

void DownloadSuspendCancelable(bool suspend) {
  // Flushed under the old state. On suspend the batch is sent, then cancelled and kept; on resume
  // it is first recorded as held, then sent with the others.
  DownloadFlushBatch();
  if (suspend) {
    s_layer.suspended = true;
    ReleaseFinished(&s_layer.cancelable);
    ReleaseFinished(&s_layer.extra);
  } else if (s_layer.suspended) {
    // Must come before Resubmit, or DownloadRequestNow would answer -1 again.
    s_layer.suspended = false;
    Resubmit(&s_layer.cancelable);
    Resubmit(&s_layer.extra);
  }
}

void DownloadSetMode(unsigned mode) {
  // What was collected goes out before the new mode word is set.
  DownloadFlushBatch();
  unsigned word = 0;
  switch (mode) {
    case 0:
    // Shares the word of mode 0 but still collects a batch, since only mode 0 sends at once.
    case 3:
      word = 1;
      break;
    case 1:
    case 2:
      word = 0x40000002;
      break;
    case 4:
      word = 0xC0000002;
      break;
    default:
      ASSERTMSG(false, "No valid case for switch variable 'mode'");
  }
  s_layer.mode = mode;
  DownloadFc().setMode(word);
}

void DownloadRequestBackgroundManifests() {
  DownloadFlushBatch();
  // Drops the manifests of an earlier call, so repeated calls replace them instead of piling up.
  CancelList(&s_layer.extra);
  RequestManifest(CONST_MANIFEST_BACKGROUND, DOWNLOAD_FLAG_CANCELABLE_EXTRA);
  RequestManifest(CONST_MANIFEST_BACKGROUND2,
                  DOWNLOAD_FLAG_CANCELABLE_EXTRA | DOWNLOAD_FLAG_LOW_PRIORITY);
}

void DownloadRequestCoreManifest() {
  DownloadFlushBatch();
  CancelList(&s_layer.extra);
  // Without flags the request is not remembered, so later cancelling or suspension does not touch
  // it.
  RequestManifest(CONST_MANIFEST_BACKGROUND, 0);
}

void DownloadAddDoneCallback(DownloadDoneCallback callback, bool whenComplete) {
  // Sending the batch sets busy, so the callback waits for requests still being collected.
  DownloadFlushBatch();
  if (!s_layer.busy) {
    callback();
    return;
  }
  (whenComplete ? s_layer.completeSet : s_layer.downloadedSet).insert(callback);
}

void DownloadRemoveDoneCallback(DownloadDoneCallback callback) {
  DownloadFlushBatch();
  s_layer.completeSet.erase(callback);
  s_layer.downloadedSet.erase(callback);
}

bool DownloadIsBusy() { return s_layer.busy; }

bool DownloadPump() {
  ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
  DownloadFlushBatch();
  return DownloadFc().poll() != 0;
}

// Unlike DownloadPump it neither flushes nor checks the context.
bool DownloadPollArchive() { return DownloadFc().poll() != 0; }

void DownloadPoll(uint64_t* bytes) {
  DownloadFlushBatch();
  const DownloadFcCalls& fc = DownloadFc();
  fc.poll();
  FcProgress p{};
  const unsigned state = fc.getProgress(&p);
  *bytes = ITrackGetBytes(state, p);
  // Last, because callbacks may start new requests; the values reported are from before them.
  CompletionStep(state, p);
}

void DownloadPollProgress(uint32_t* signature, unsigned* percent, unsigned* phase, uint64_t* bytes,
                          uint32_t* rate, int32_t* filesRemaining) {
  DownloadFlushBatch();
  const DownloadFcCalls& fc = DownloadFc();
  fc.poll();
  FcProgress p{};
  const unsigned state = fc.getProgress(&p);
  DownloadProgressReport report{};
  ITrackGetProgress(state, p, &report);
  *signature = report.signature;
  *percent = report.percent;
  *phase = report.phase;
  *bytes = report.bytes;
  *rate = report.rate;
  *filesRemaining = report.filesRemaining;
  CompletionStep(state, p);
}

void DownloadTrackBegin(bool pending, bool loadingScreen) {
  // Flushed before tracking begins, or a batched loading-done flag would later clear the new
  // pending mark.
  DownloadFlushBatch();
  ITrackBegin(pending, loadingScreen);
}

void DownloadTrackEnd() {
  DownloadFlushBatch();
  ITrackEnd();
}

bool DownloadIsLoadingScreenActive() { return ITrackIsLoadingScreenActive(); }

void DownloadShutdown() {
  ASSERTMSG(PropIsDefault(), "PropIsDefault()");
  DownloadSplashShutdown();
  // The file client stops while the archive is still held, and only then is the reference given
  // back.
  DownloadFc().shutdown();
  DownloadReleaseArchive();
  s_layer.cancelable.clear();
  s_layer.extra.clear();
}

void DownloadTestReset() {
  s_layer = Layer();
  ITrackTestReset();
}
