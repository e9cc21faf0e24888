/*
 * Replaces the file client, clock, sleep and window layer under the download code with in-memory
 * fakes, so that its tests run without real waiting or real windows. SetUp points g_fakeFc at the
 * fixture's own state and installs the fakes, and TearDown takes them out again. The Fc fakes
 * record what they are asked and answer from fields that the test sets. FakeUi does the same for
 * windows, and its Pump feeds scripted commands back to the caller.
 */
#include "krz/download/dntest_util.h"

#include "base/rtl/prop.h"
#include "krz/download/dnapi.h"

FakeFc* g_fakeFc;
uint32_t g_testNow;
std::vector<unsigned> g_sleeps;
unsigned g_tableFlushes;

namespace {

void FcStartFake(CExeArchive*, const wchar* hostOverride, unsigned fqdn) {
  g_fakeFc->started = true;
  g_fakeFc->hostOverride = hostOverride ? hostOverride : u"";
  g_fakeFc->fqdn = fqdn;
}
void FcShutdownFake() { g_fakeFc->stopped = true; }
uint32_t FcRequestFake(const uint32_t* ids, unsigned count, unsigned options) {
  FakeFcRequest& r = g_fakeFc->requests.emplace_back();
  r.ids.assign(ids, ids + count);
  r.options = options;
  // Shares one counter with program requests, so a sequence number identifies a single request of
  // either kind.
  r.sequence = g_fakeFc->nextSequence++;
  return r.sequence;
}
uint32_t FcRequestProgramFake() {
  g_fakeFc->programSequence = g_fakeFc->nextSequence++;
  return g_fakeFc->programSequence;
}
void FcCancelFake(uint32_t sequence) { g_fakeFc->cancelled.push_back(sequence); }
unsigned FcGetStateFake(uint32_t sequence) {
  auto it = g_fakeFc->taskState.find(sequence);
  // A sequence the test has given no state reports as connected, not as complete or failed.
  return it == g_fakeFc->taskState.end() ? unsigned(FILECLI_STATE_CONNECTED) : it->second;
}
unsigned FcGetProgressFake(FcProgress* progress) {
  *progress = g_fakeFc->progress;
  return g_fakeFc->wholeState;
}
// The id is written as 0 until the state is complete, even if the test has already set programId.
unsigned FcGetProgramFileIdFake(uint32_t* fileId) {
  *fileId = g_fakeFc->programIdState == FILECLI_STATE_COMPLETE ? g_fakeFc->programId : 0;
  return g_fakeFc->programIdState;
}
void FcSetModeFake(unsigned mode) { g_fakeFc->modes.push_back(mode); }
unsigned FcPollFake() {
  ++g_fakeFc->polls;
  // The hook runs before pollResult is read, so it can change the result of this same poll.
  if (g_fakeFc->onPoll) g_fakeFc->onPoll();
  return g_fakeFc->pollResult;
}

const DownloadFcCalls s_fakeCalls = {
    FcStartFake,   FcShutdownFake,    FcRequestFake,          FcRequestProgramFake, FcCancelFake,
    FcGetStateFake, FcGetProgressFake, FcGetProgramFileIdFake, FcSetModeFake,        FcPollFake,
};

uint32_t TestClock() { return g_testNow; }
void TestSleep(unsigned ms) {
  g_sleeps.push_back(ms);
  // Sleeping moves the test clock, so a loop that waits for a deadline gets there without real
  // delay.
  g_testNow += ms;
}
void CountFlush(bool on) {
  // Counts only the switch to off, so an on/off pair adds one.
  if (!on) ++g_tableFlushes;
}

}  // namespace

const DownloadFcCalls* FakeFcCalls() { return &s_fakeCalls; }

DownloadWindow* FakeUi::Create(unsigned kind) {
  auto& w = windows.emplace_back(std::make_unique<FakeWindow>());
  w->kind = kind;
  // The handle is really a FakeWindow, so only FakeUi may look inside it.
  return reinterpret_cast<DownloadWindow*>(w.get());
}

void FakeUi::Destroy(DownloadWindow* window) {
  auto* w = reinterpret_cast<FakeWindow*>(window);
  EXPECT_FALSE(w->destroyed);
  // The window is only marked, not freed, so tests can still read its record and later use of it
  // is caught.
  w->destroyed = true;
}

void FakeUi::ShowPage(DownloadWindow* window, unsigned page, const DownloadPageArgs& args) {
  auto* w = reinterpret_cast<FakeWindow*>(window);
  EXPECT_FALSE(w->destroyed);
  w->pages.push_back(page);
  w->pageTexts.push_back(args.text ? args.text : "");
  w->pagePaths.push_back(args.path ? args.path : u"");
}

void FakeUi::SetValue(DownloadWindow* window, unsigned id, uint32_t value) {
  reinterpret_cast<FakeWindow*>(window)->values[id].push_back(value);
  // Unlike the per-id maps, sets keeps the order of value and text changes across ids.
  reinterpret_cast<FakeWindow*>(window)->sets.push_back({id, std::to_string(value)});
}

void FakeUi::SetText(DownloadWindow* window, unsigned id, const char* text) {
  reinterpret_cast<FakeWindow*>(window)->texts[id] = text;
  reinterpret_cast<FakeWindow*>(window)->sets.push_back({id, text});
}

bool FakeUi::Pump(DownloadWindow* window, bool wait, unsigned* command) {
  auto* w = reinterpret_cast<FakeWindow*>(window);
  EXPECT_FALSE(w->destroyed);
  *command = 0;
  if (wait) ++waitingPumps;
  if (w->gone) return false;
  if (onPump) return onPump(w, wait, command);
  if (!commands.empty()) {
    *command = commands.front();
    commands.pop_front();
    return true;
  }
  // A real wait would block forever with nothing queued, so the window counts as closed and later
  // pumps fail too. Without wait, an empty queue returns true with command 0.
  if (wait) w->gone = true;
  return !wait;
}

bool FakeUi::AskYesNo(DownloadWindow* window, const char* message, const char* detail) {
  EXPECT_FALSE(reinterpret_cast<FakeWindow*>(window)->destroyed);
  questions.push_back(std::string(message) + "|" + detail);
  return answerYes;
}

FakeWindow* FakeUi::Last(unsigned kind) {
  // Searches newest first and also finds destroyed windows.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if ((*it)->kind == kind) return it->get();
  return nullptr;
}

unsigned FakeUi::Open() const {
  unsigned open = 0;
  for (const auto& w : windows) open += w->destroyed ? 0 : 1;
  return open;
}

void DownloadTest::SetUp() {
  g_fakeFc = &m_fc;
  // A total of 4096 ms of sleep brings the clock to 0x80000000.
  g_testNow = 0x7FFFF000;  // meets the 2^31 wrap soon
  g_sleeps.clear();
  g_tableFlushes = 0;
  DownloadTestReset();
  DownloadTestSetFcCalls(FakeFcCalls());
  DownloadTestSetClock(TestClock);
  DownloadTestSetSleep(TestSleep);
  DownloadTestSetTableFlush(CountFlush);
  DownloadSetUi(&m_ui);
  DownloadInitialize(true);
}

void DownloadTest::TearDown() {
  DownloadCloseSplash();
  LeaveInteractive();
  DownloadTestReset();
  DownloadSetUi(nullptr);
  DownloadTestSetTableFlush(nullptr);
  DownloadTestSetSleep(nullptr);
  DownloadTestSetClock(nullptr);
  DownloadTestSetFcCalls(nullptr);
  DownloadTestSetRunners(nullptr, nullptr);
  DownloadTestSetInstallPathProc(nullptr);
  DownloadTestSetPatchFinish(nullptr);
  DownloadTestSetCheckAdmin(nullptr);
  DownloadTestSetExpanders(nullptr);
  DownloadTestSetProgramPath(nullptr);
  FcSetBloatHooks(nullptr, nullptr);
  // Cleared after the fake calls are removed, because they dereference it unchecked.
  g_fakeFc = nullptr;
}

void DownloadTest::EnterInteractive() {
  if (m_context) return;
  m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
  PropContextSet(m_context);
}

void DownloadTest::LeaveInteractive() {
  if (!m_context) return;
  // Unset first, so the current context never refers to a destroyed one.
  PropContextSet(nullptr);
  PropContextDestroy(m_context);
  m_context = nullptr;
}
