// The crash report dialog and the report mail's settings.
//
// After a report was appended to "Zentharo.log" the crash path starts a
// reporter: this program again (/proc/self/exe) with ERR_REPORTER_SWITCH,
// handed the report through a sealed-off memory file. The reporter waits until
// the crashed process is gone and shows the report dialog (errreportdlg.h: the
// explanation, the player's notes, the reply-address choice, the report text on
// request); it mails the report, with the notes, only when the player presses
// the send button. Nothing leaves the machine without that press. A reporter
// that finds no display any more asks in a message box instead. The crash path itself only writes the
// request and starts the process (system calls, no allocation, no lock); it
// does not wait. Without a display, or without configured mail, no reporter
// starts and one line on standard error says why.
#pragma once

#include <cstdint>

#include "base/os/exe/errdump/errmail.h"
#include "base/rtl/types.h"

// --- the dialog texts

constexpr unsigned ERR_DIALOG_TEXTS = 10;
// Replaces dialog text `index` (0 send button, 1 cancel button, 2 explanation,
// 3 privacy note, 4 notes prompt, 5 reply check box, 6 sent, 7 not sent,
// 8 count-down, 9 details button); an index of 10 or more is ignored. The
// text (UTF-8) must stay valid for the process's life.
void ErrSetDialogText(unsigned index, const char* text);
// The current text (the built-in English one until replaced); "" for an index
// of 10 or more.
const char* ErrGetDialogText(unsigned index);

// The player's reply address, converted into 128 bytes (never cutting a
// character). It goes with a report the player chose to send; until it is set
// the anonymous sender stands in its place.
void ErrSetReplyAddress(const wchar* address);
// The reply address a report would carry now.
const char* ErrGetReplyAddress();

// --- the mail settings

constexpr uint32_t ERR_MAIL_DEFAULT_TIMEOUT_MS = 60000;
// Hands over the deployment's mail settings (the client's start routine reads
// them from "Krz.ini"): the report server "host:port", the sender's mail
// domain, the anonymous sender and the recipients (";"-separated). Null texts
// count as empty; a time-out of 0 keeps 60000 ms. A text that does not fit its
// buffer or holds a control character (it would end a mail command) is
// refused: false, and the settings stay as they were.
bool ErrSetMailSettings(const char* server, const char* senderDomain, const char* sender,
                        const char* recipients, uint32_t timeoutMs);
// The settings as handed over (read without a lock by the crash path).
const ErrMailSettings& ErrGetMailSettings();
// Whether sending can be offered: a server, a sender domain and a recipient.
bool ErrMailConfigured();

// --- the byte hash

// The byte hash of `count` bytes (seed 0x325D1EAE for none), in both forms.
void HashData(uint32_t* hash, const void* data, unsigned count);
uint32_t HashData(const void* data, unsigned count);

// --- the dialog

// Offers the report (called by the crash path after the log was written):
// starts the reporter process when there is a display and mail is configured,
// else writes one line to standard error saying why not. Never waits; 0.
unsigned ErrReportDialog(const char* programFileName, const char* kind, const char* sourceFile,
                         unsigned line, unsigned capacity, const char* text);

// The reporter's entry: the first thing of main. When argv[1] is the switch it
// runs the reporter (the dialog and the mail), stores its exit code and returns
// true: main then returns that code at once (no lock file, no archive, no
// client). False for every other command line.
constexpr const char* ERR_REPORTER_SWITCH = "--krz-crash-reporter";
bool ErrReporterRun(int argc, char** argv, int* exitCode);

// --- test seams (set in a child process before it fails)

enum class ErrReporterTest : int {
  Real = 0,        // the display check decides
  NoDisplay,       // as without a display
  AnswerSend,      // a display whose player types notes and clicks the send button
  AnswerDontSend,  // a display whose player clicks the cancel button
  FailStart,       // a display, but the reporter cannot be started
};
void ErrReporterSetTestMode(ErrReporterTest mode);
