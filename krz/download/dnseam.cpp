// The seams of the download layer and the choice of its UI.
#include <atomic>

#include "base/os/exe/exe.h"
#include "base/os/ostime.h"
#include "base/rtl/log.h"
#include "krz/download/dnapi.h"
#include "krz/download/dninternal.h"
#include "krz/download/dnui.h"
#include "krz/download/dnuidrawn.h"
#include "net/filecli/filecli.h"

namespace {

// Routes the layer's file client calls, clock, sleep, table flush and UI through replaceable
// pointers, so that tests can put their own in place. Each setter stores one atomic pointer and
// the matching call loads it at use, so a change takes effect from the next call. A null pointer
// selects the real implementation.
const DownloadFcCalls s_realFc = {
    FcStart, FcShutdown, FcRequest, FcRequestProgram, FcCancelTask, FcGetTaskState,
    FcGetProgress, FcGetProgramFileId, FcSetMode, FcPoll,
};
std::atomic<const DownloadFcCalls*> s_fc{&s_realFc};
std::atomic<uint32_t (*)()> s_clock{nullptr};
std::atomic<void (*)(unsigned)> s_sleep{nullptr};
std::atomic<void (*)(bool)> s_tableFlush{nullptr};

std::atomic<IDownloadUi*> s_ui{nullptr};

}  // namespace

const DownloadFcCalls& DownloadFc() { return *s_fc.load(); }
// Null is mapped to the real table here, so DownloadFc can dereference the pointer unchecked.
void DownloadTestSetFcCalls(const DownloadFcCalls* calls) { s_fc = calls ? calls : &s_realFc; }

uint32_t DownloadNowMs() {
  // Loaded once, so the test and the call see the same pointer even if the setter runs between
  // them.
  uint32_t (*clock)() = s_clock.load();
  return clock ? clock() : ExeTimeGetMs();
}
void DownloadSleep(unsigned ms) {
  void (*sleep)(unsigned) = s_sleep.load();
  if (sleep)
    sleep(ms);
  else
    ThreadSleep(ms);
}
void DownloadTestSetClock(uint32_t (*clock)()) { s_clock = clock; }
void DownloadTestSetSleep(void (*sleep)(unsigned ms)) { s_sleep = sleep; }

void DownloadTestSetTableFlush(void (*flush)(bool on)) { s_tableFlush = flush; }
void DownloadTableFlush(bool on) {
  void (*flush)(bool) = s_tableFlush.load();
  (flush ? flush : DownloadArchiveSetAutoFlush)(on);
}

void DownloadSetUi(IDownloadUi* ui) { s_ui = ui; }
IDownloadUi* DownloadGetUi() {
  IDownloadUi* ui = s_ui.load();
  return ui ? ui : DownloadDrawnUi();
}
