// The crash report dialog of the reporter process: it explains the failure,
// takes the player's notes and the choice of a reply address, shows the report
// text on request, and mails the report on a thread of its own when the player
// presses the send button, with the time left counting down on that button.
// Nothing is sent without that press. Declared here for the reporter and its
// tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/os/exe/errdump/errdialog.h"
#include "base/os/exe/errdump/errmail.h"
#include "base/os/osedit.h"
#include "base/os/oswindow.h"

// What the crash path handed the reporter.
struct ErrReportInput {
  std::string program;  // the program file name (the caption)
  std::string kind;     // "Assertion", "Exception"
  std::string source;
  unsigned line = 0;
  std::string texts[ERR_DIALOG_TEXTS];  // UTF-8
  std::string reply;                    // the player's reply address
  std::string report;                   // the report text
  ErrMailSettings settings{};
};

// How a dialog ended.
enum class ErrReportOutcome {
  NotSent,    // closed before a send started
  Sent,       // the report server took the report
  Failed,     // the send failed or ran out of time
  Abandoned,  // closed while the send ran: its thread is left to the process's end
};

// The send on a thread of its own (the reply address, or the anonymous
// sender when withReply is false); null when no thread could start.
struct ErrMailJob;
std::shared_ptr<ErrMailJob> ErrMailJobStart(const ErrReportInput& input, const std::string& notes,
                                            bool withReply);
// Whether the send has ended, and whether the server took the report.
bool ErrMailJobEnded(const std::shared_ptr<ErrMailJob>& job, bool* sent);
// Mail threads still running: a process with one must end through _exit.
int ErrMailThreadsRunning();

class CErrReportDialog : public COsWindow {
 public:
  // Control ids.
  enum : unsigned {
    ITEM_SEND = 1,
    ITEM_CANCEL = 2,
    ITEM_EXPLANATION = 1000,
    ITEM_PRIVACY = 1001,
    ITEM_NOTES_PROMPT = 1002,
    ITEM_REPORT = 1003,
    ITEM_NOTES = 1004,
    ITEM_REPLY = 1005,
    ITEM_DETAILS = 1006,
  };
  // The notes box holds this many UTF-16 units; the mail carries them as
  // UTF-8 of at most NOTES_BYTES bytes.
  static constexpr unsigned NOTES_CHARS = 512;
  static constexpr unsigned NOTES_BYTES = 1536;

  explicit CErrReportDialog(const ErrReportInput& input);
  ~CErrReportDialog() override;

  void OnIdle() override;
  void OnInput(const OsMsg& msg) override;
  void OnPaint(uint8_t* pixels, unsigned width) override;

  // NotSent while open and nothing was sent.
  ErrReportOutcome Outcome() const { return m_outcome; }
  bool Open() const { return m_open; }

  // --- what tests look at
  WinRect ItemRect(unsigned id) const;
  bool IsVisible(unsigned id) const;
  bool IsEnabled(unsigned id) const;
  unsigned Focus() const { return m_focus; }
  bool ReplyTicked() const { return m_replyTicked; }
  bool Sending() const { return m_timerRunning; }
  const std::u16string& NotesText() const { return m_notes.Text(); }
  const COsEdit& ReportBox() const { return m_report; }

 private:
  void SetFocusItem(unsigned id);
  void MoveFocus(bool back);
  void Press(unsigned id);
  void ShowDetails();
  void StartSend();
  void Tick();
  void ShowCountDown();
  void End(ErrReportOutcome outcome);
  bool OnAccessKey(uint32_t key);
  void OnKey(uint32_t key);
  void OnButtonDown(int32_t x, int32_t y, bool doubleClick);
  void OnButtonUp(int32_t x, int32_t y);
  void PaintStatic(unsigned id);
  void PaintCheckBox(const OsCanvas& canvas);

  const ErrReportInput& m_input;
  unsigned m_font = 0;
  COsEdit m_notes;
  COsEdit m_report;
  bool m_open = true;
  bool m_details = false;       // the report box is shown
  bool m_replyTicked = true;
  bool m_replyShown = true;
  bool m_cancelShown = true;
  bool m_sendShown = true;
  bool m_inputLocked = false;   // notes and check box disabled by a send
  unsigned m_focus = ITEM_NOTES;
  unsigned m_pressed = 0;
  unsigned m_attempts = 0;
  bool m_timerRunning = false;
  std::shared_ptr<ErrMailJob> m_job;  // null when no thread could start
  std::chrono::steady_clock::time_point m_deadline;
  int64_t m_secondsShown = -1;
  std::string m_countDown;
  ErrReportOutcome m_outcome = ErrReportOutcome::NotSent;
};

// Shows the dialog modally until the player closes it (or a send ends it);
// the outcome.
ErrReportOutcome ErrReportDialogRun(const ErrReportInput& input);

// Test hooks: called each time the dialog waits for input (its idle handler),
// so a test can queue the next events and look at the dialog.
using ErrReportDialogHook = void (*)(void* context, CErrReportDialog* dialog);
void ErrReportDialogSetTestHook(ErrReportDialogHook hook, void* context);
// Makes the start of the mail thread fail, as when the system has no thread
// left to give.
void ErrReportDialogFailThreadStartForTest(bool fail);
