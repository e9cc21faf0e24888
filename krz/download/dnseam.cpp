// The seams of the download layer and the headless stand-in of its UI.
#include <atomic>

#include "base/os/exe/exe.h"
#include "base/os/ostime.h"
#include "base/rtl/log.h"
#include "krz/download/dnapi.h"
#include "krz/download/dnerror.h"
#include "krz/download/dninternal.h"
#include "krz/download/dnui.h"
#include "net/filecli/filecli.h"

namespace {

const DownloadFcCalls s_realFc = {
    FcStart, FcShutdown, FcRequest, FcRequestProgram, FcCancelTask, FcGetTaskState,
    FcGetProgress, FcGetProgramFileId, FcSetMode, FcPoll,
};
std::atomic<const DownloadFcCalls*> s_fc{&s_realFc};
std::atomic<uint32_t (*)()> s_clock{nullptr};
std::atomic<void (*)(unsigned)> s_sleep{nullptr};
std::atomic<void (*)(bool)> s_tableFlush{nullptr};

// Until the UI adapter of the splashes exists: the error window is the drawn
// one of dnerror.h (shown and waited for when its page is built); every other
// window shows nothing, pumps that wait for the player (and a disc prompt
// nobody can answer) report the window gone.
struct HeadlessWindow {
  unsigned kind = 0;
  bool prompt = false;
};

class CHeadlessUi final : public IDownloadUi {
 public:
  DownloadWindow* Create(unsigned kind) override {
    auto* window = new HeadlessWindow;
    window->kind = kind;
    return reinterpret_cast<DownloadWindow*>(window);
  }
  void Destroy(DownloadWindow* window) override { delete reinterpret_cast<HeadlessWindow*>(window); }
  void ShowPage(DownloadWindow* window, unsigned page, const DownloadPageArgs& args) override {
    auto* w = reinterpret_cast<HeadlessWindow*>(window);
    if (page == DOWNLOAD_PAGE_ERROR && args.text) {
      LogMsgA(2, "%s", args.text);
      DownloadShowError(args.text);
      w->prompt = true;  // answered: the window is gone
    }
    if (page == DOWNLOAD_PAGE_DISC_PROMPT) w->prompt = true;
    if (page == DOWNLOAD_PAGE_DISC) w->prompt = false;
  }
  void SetValue(DownloadWindow*, unsigned, uint32_t) override {}
  void SetText(DownloadWindow*, unsigned, const char*) override {}
  void Redraw(DownloadWindow*) override {}
  bool Pump(DownloadWindow* window, bool wait, unsigned* command) override {
    *command = 0;
    return !wait && !reinterpret_cast<HeadlessWindow*>(window)->prompt;
  }
};

CHeadlessUi s_headless;
std::atomic<IDownloadUi*> s_ui{nullptr};

}  // namespace

const DownloadFcCalls& DownloadFc() { return *s_fc.load(); }
void DownloadTestSetFcCalls(const DownloadFcCalls* calls) { s_fc = calls ? calls : &s_realFc; }

uint32_t DownloadNowMs() {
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
  return ui ? ui : &s_headless;
}
