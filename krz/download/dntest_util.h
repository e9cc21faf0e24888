// Test support of the download layer: a scripted file client, a recording UI,
// a test clock whose sleeps advance it, and a fixture that installs them.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "krz/download/dninternal.h"
#include "krz/download/dnui.h"
#include "net/filecli/filecli.h"

struct PropContext;

struct FakeFcRequest {
  std::vector<uint32_t> ids;
  unsigned options = 0;
  uint32_t sequence = 0;
};

// The file client's calls, answered from fields the test sets.
struct FakeFc {
  std::vector<FakeFcRequest> requests;
  std::vector<uint32_t> cancelled;
  std::vector<unsigned> modes;
  std::map<uint32_t, unsigned> taskState;  // by sequence; missing: 2
  FcProgress progress{};
  unsigned wholeState = FILECLI_STATE_CONNECTED;
  unsigned programIdState = FILECLI_STATE_COMPLETE;
  uint32_t programId = 0;
  uint32_t programSequence = 0;
  uint32_t nextSequence = 1;
  unsigned polls = 0;
  unsigned pollResult = 0;
  bool started = false;
  bool stopped = false;
  std::u16string hostOverride;
  unsigned fqdn = 0;
  std::function<void()> onPoll;  // runs on every poll (scripts progress)
};
extern FakeFc* g_fakeFc;
const DownloadFcCalls* FakeFcCalls();

// A window of the recording UI.
struct FakeWindow {
  unsigned kind = 0;
  std::vector<unsigned> pages;
  std::vector<std::string> pageTexts;
  std::vector<std::u16string> pagePaths;
  std::map<unsigned, std::vector<uint32_t>> values;  // every value set, by control
  std::map<unsigned, std::string> texts;
  // Every value and text set, in order: {control, value or text}.
  std::vector<std::pair<unsigned, std::string>> sets;
  bool destroyed = false;
  bool gone = false;
};

// Records windows; a pump returns the next scripted command, or the result of
// onPump when set; without either a waiting pump reports the window gone.
class FakeUi : public IDownloadUi {
 public:
  DownloadWindow* Create(unsigned kind) override;
  void Destroy(DownloadWindow* window) override;
  void ShowPage(DownloadWindow* window, unsigned page, const DownloadPageArgs& args) override;
  void SetValue(DownloadWindow* window, unsigned id, uint32_t value) override;
  void SetText(DownloadWindow* window, unsigned id, const char* text) override;
  void Redraw(DownloadWindow*) override {}
  bool Pump(DownloadWindow* window, bool wait, unsigned* command) override;
  // Records the question ("message|detail") and answers answerYes.
  bool AskYesNo(DownloadWindow* window, const char* message, const char* detail) override;

  FakeWindow* Last(unsigned kind);
  unsigned Open() const;  // windows not destroyed

  std::vector<std::unique_ptr<FakeWindow>> windows;
  std::deque<unsigned> commands;
  std::function<bool(FakeWindow*, bool wait, unsigned* command)> onPump;
  unsigned waitingPumps = 0;
  std::vector<std::string> questions;
  bool answerYes = false;
};

extern uint32_t g_testNow;
extern std::vector<unsigned> g_sleeps;
extern unsigned g_tableFlushes;  // DownloadArchiveSetAutoFlush(false) calls

// Installs the fakes, the test clock (sleeps advance it) and a table flush
// that only counts; removes them again.
class DownloadTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void EnterInteractive();
  void LeaveInteractive();

  FakeFc m_fc;
  FakeUi m_ui;
  PropContext* m_context = nullptr;
};
