// The diagnostic's shared state of a run, its log text and the command runner.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "base/os/event.h"
#include "base/os/exe/mem.h"
#include "base/os/thread.h"
#include "base/rtl/array.h"
#include "net/diaglib/diaglib.h"

constexpr unsigned DIAG_TESTS = 6;
constexpr unsigned DIAG_WAIT_MS = 10000;         // lookups, the web query, the connect test
constexpr unsigned DIAG_REPLY_LIMIT = 64 * 1024;  // bytes of a web reply kept

// A growable text (terminated) appended to by several threads under its lock.
class DiagText {
 public:
  void Append(const char* bytes, unsigned count);
  void Printf(const char* format, ...);
  // Takes the text (the caller holds no lock of this object).
  std::string Take();

 private:
  CritSect m_lock;
  TArray<char> m_text;
};

// Records from the test thread to the dialog.
struct DiagUiRecord {
  enum Kind { STATUS, BUTTON, END } kind;
  unsigned value;  // test index, button state or dialog result
  const char* text;  // status text (a constant)
};

struct DiagState {
  // What the run uses, copied from the settings at its start.
  std::vector<std::string> commands[DIAG_COMMANDS];  // UTF-8 arguments
  std::u16string targets[DIAG_TARGETS];
  std::vector<unsigned> ports;
  DiagLookupStandIn lookupStandIn = nullptr;
  std::u16string logPath;

  // Cancellation: the flag, the event every wait includes, and a descriptor
  // that becomes readable (for poll).
  std::atomic<bool> cancelled{false};
  Event cancelEvent{Event::MANUAL_RESET};
  Event testEvent{Event::AUTO_RESET};  // an asynchronous step finished
  int cancelFd = -1;

  DiagText log;
  ThreadHandle* thread = nullptr;

  // To the dialog: records under their lock, one wake-up per record.
  CritSect uiLock;
  std::vector<DiagUiRecord> ui;
  HWindow window = nullptr;  // null without a display
  Event uiEvent{Event::AUTO_RESET};
  bool logWritten = false;
};

DiagState* DiagStateCreate();
void DiagStateDestroy(DiagState* state);  // the thread must be over
void DiagCancel(DiagState* state);
// Appends a record and wakes the dialog.
void DiagPost(DiagState* state, DiagUiRecord record);
// Starts the test thread "Diag".
void DiagStartTests(DiagState* state);

// Runs the command with the target as one more argument (when not null),
// writing its header, its output lines and its failures into out. Returns when
// the command and its readers are over; a cancel ends the command's whole
// process group.
void DiagExec(DiagState* state, DiagText* out, const std::vector<std::string>& command,
              const char* target);

// The test labels and the texts of a run.
extern const char* const kDiagTestLabels[DIAG_TESTS];
// The log file from the text: every line feed written as CR LF, CR and NUL
// dropped; through a temporary sibling, mode 0600, never following a link.
bool DiagWriteLogFile(const std::u16string& path, const std::string& text);
