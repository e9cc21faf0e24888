// The crash report dialog: the texts and settings the crash path hands over, the
// start of the reporter process from the crash path, and the reporter itself.
#include "base/os/exe/errdump/errdialog.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/os/exe/errdump/errfmt.h"
#include "base/os/exe/errdump/errpriv.h"
#include "base/os/exe/errdump/errreportdlg.h"
#include "base/os/osmsgbox.h"
#include "base/os/oswindow.h"
#include "platform/window/desktop.h"
#include "base/os/osstr.h"
#include "base/os/osutf.h"
#include "base/rtl/bytehash.h"

// Shows a crash report dialog in a second process, so that the interface and the mail never run
// inside the crashed one. Texts, reply address and mail settings are stored ahead of time in
// file-level state. ErrReportDialog writes them with the crash details into a memory file, forks,
// and executes the same program again with a switch. There ErrReporterRun recognises the switch,
// reads the request back, waits on a pipe until the crashed process has ended, and only then asks
// the player. Writer and reader share one layout, so WriteRequest and ReadRequest have to change
// together.
extern char** environ;

namespace {

// Used by position: the message box takes 0 and 1 as its buttons, 2 and 3 as the question, and 6
// or 7 as the result. Reordering the table would change which text appears where.
const char* const kDefaultTexts[ERR_DIALOG_TEXTS] = {
    "&Send report to Zentharo",
    "Don't send",
    ("A serious error has occurred that prevents the program from continuing to run; however, "
     "your help can help prevent this error from occurring in the future by reporting the error "
     "to Zentharo. Please press the send button to report this error."),
    ("Your assistance in tracking this error is greatly appreciated, and your email address will "
     "not be used for any purpose other than in relation to this error report."),
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Your error log has been sent to Zentharo. Your help is appreciated!",
    "An error prevented your email from being sent to Zentharo!",
    "Cancel send:%u",
    "Sho&w details >>",
};

// Holds only the pointers, not copies, so a text passed to ErrSetDialogText has to stay valid
// until it is replaced or the process ends. Null means the default of the same index.
std::atomic<const char*> s_texts[ERR_DIALOG_TEXTS];

// Filled by ErrSetReplyAddress and read only while s_replySet is true.
char s_replyAddress[128];
std::atomic<bool> s_replySet{false};

// Has no atomic guard, unlike the texts, so settings should be made while no other thread reads
// them. The timeout starts at the default and the strings start empty.
ErrMailSettings s_mail{{}, {}, {}, {}, ERR_MAIL_DEFAULT_TIMEOUT_MS};

// Keeps an ErrReporterTest value as an int. Real asks for an actual display; the other modes
// script an answer or force one of the failure paths.
std::atomic<int> s_testMode{int(ErrReporterTest::Real)};
// Set in the reporter process: a reporter never starts another.
std::atomic<bool> s_isReporter{false};

// The descriptors the reporter finds its request and the crashed process's
// pipe on.
constexpr int kRequestFd = 3;
// WriteRequest's file and the pipe's read end are moved onto these numbers by StartReporter, and
// RunReporter relies on them without being told.
constexpr int kPipeFd = 4;

constexpr uint32_t kRequestMagic = 0x4D43524B;  // "KRCM"
// ReadRequest accepts exactly this number, so raise it whenever the words or strings of the layout
// change.
constexpr uint32_t kRequestVersion = 1;
// Strings of a request, in order.
enum : unsigned {
  REQ_PROGRAM,
  REQ_KIND,
  REQ_SOURCE,
  REQ_TEXT0,
  // The dialog texts take one slot each from REQ_TEXT0 on, so this and the later indices move
  // along when ERR_DIALOG_TEXTS changes. REQ_STRINGS stays last because it serves as the count.
  REQ_REPLY = REQ_TEXT0 + ERR_DIALOG_TEXTS,
  REQ_SERVER,
  REQ_DOMAIN,
  REQ_SENDER,
  REQ_RECIPIENTS,
  REQ_REPORT,
  REQ_STRINGS
};
// 4 MiB, or 4194304 bytes. ReadRequest refuses a larger file before allocating memory for it, so a
// report capacity close to this figure would leave no room for the other strings.
constexpr size_t kRequestMaxBytes = 4u << 20;

// --- the crash path: system calls only

// One line on standard error: why no reporter runs.
void SayNoReporter(const char* why) {
  const ErrProcessInfo& info = ErrGetProcessInfo();
  char line[256];
  size_t n = ErrFormat(line, sizeof(line), "%s: no crash reporter started: %s\n",
                       info.exeName && info.exeName[0] ? info.exeName : "Krz", why);
  ssize_t ignored = write(STDERR_FILENO, line, n);
  (void)ignored;
}

// Loops because write may take only part of the data or be interrupted by a signal. Zero bytes
// succeed without a call, which empty strings depend on.
bool WriteAll(int fd, const void* data, size_t bytes) {
  const char* p = static_cast<const char*>(data);
  while (bytes) {
    ssize_t n = write(fd, p, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    bytes -= size_t(n);
  }
  return true;
}

// Writes the low byte first whatever the machine's byte order: 0x4D43524B goes out as 4B 52 43 4D.
// ReadRequest puts the bytes together in the same order.
bool WriteWord(int fd, uint32_t value) {
  uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  return WriteAll(fd, b, 4);
}

// Writes a length word and then the bytes, without a terminator. Null becomes an empty string, and
// text beyond the limit is cut. The limit is tested before the character is read, so a text that
// fills its whole buffer needs no terminating zero.
bool WriteString(int fd, const char* text, size_t limit) {
  if (!text) text = "";
  size_t n = 0;
  while (n < limit && text[n]) ++n;
  return WriteWord(fd, uint32_t(n)) && WriteAll(fd, text, n);
}

// Lays down five words (magic, version, answer, line, timeout) and then REQ_STRINGS strings in
// enum order. The first failed write stops the rest and gives false.
bool WriteRequest(int fd, const char* program, const char* kind, const char* source,
                  unsigned line, unsigned capacity, const char* text, int testMode) {
  uint32_t answer = testMode == int(ErrReporterTest::AnswerSend)       ? 1
                    : testMode == int(ErrReporterTest::AnswerDontSend) ? 2
                                                                       : 0;
  bool ok = WriteWord(fd, kRequestMagic) && WriteWord(fd, kRequestVersion) &&
            WriteWord(fd, answer) && WriteWord(fd, line) && WriteWord(fd, s_mail.timeoutMs);
  const char* fields[REQ_STRINGS] = {};
  fields[REQ_PROGRAM] = program;
  fields[REQ_KIND] = kind;
  fields[REQ_SOURCE] = source;
  for (unsigned i = 0; i < ERR_DIALOG_TEXTS; ++i) fields[REQ_TEXT0 + i] = ErrGetDialogText(i);
  fields[REQ_REPLY] = ErrGetReplyAddress();
  fields[REQ_SERVER] = s_mail.server;
  fields[REQ_DOMAIN] = s_mail.senderDomain;
  fields[REQ_SENDER] = s_mail.sender;
  fields[REQ_RECIPIENTS] = s_mail.recipients;
  fields[REQ_REPORT] = text;
  // The report is bounded by the caller's capacity, every other string by 65536 bytes.
  for (unsigned i = 0; ok && i < REQ_STRINGS; ++i)
    ok = WriteString(fd, fields[i], i == REQ_REPORT ? capacity : 65536);
  return ok;
}

// The child between _Fork and execve: async-signal-safe calls only.
[[noreturn]] void StartReporter(int requestFd, int pipeFd) {
  // The crash path runs with the fatal signals blocked; the reporter must not.
  sigset_t none;
  sigemptyset(&none);
  // A signal mask survives execve, so it has to be emptied before that call.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Out of the way of 3 and 4 first, then onto them; dup2 clears close-on-exec.
  int request = fcntl(requestFd, F_DUPFD, 10);
  // Copies start at 10 so that neither dup2 can overwrite a descriptor still needed. If the
  // request were on 4 and the pipe on 3, a direct dup2 of the request onto 3 would close the pipe.
  int pipe = fcntl(pipeFd, F_DUPFD, 10);
  if (request < 0 || pipe < 0 || dup2(request, kRequestFd) < 0 || dup2(pipe, kPipeFd) < 0)
    _exit(127);
  close(request);
  close(pipe);
  const ErrProcessInfo& info = ErrGetProcessInfo();
  char* argv[] = {const_cast<char*>(info.exePath[0] ? info.exePath : "Krz"),
                  const_cast<char*>(ERR_REPORTER_SWITCH), nullptr};
  // Runs the same executable again, with the switch as argv[1] for ErrReporterRun to find. The
  // pipe's write end is close-on-exec and vanishes here; if it stayed open, the reporter would
  // wait for its own end and never see end-of-file.
  execve("/proc/self/exe", argv, environ);
  _exit(127);
}

// --- the reporter process

struct Request {
  uint32_t answer = 0;  // test seam: 1 send, 2 don't send
  uint32_t line = 0;
  uint32_t timeoutMs = 0;
  std::string strings[REQ_STRINGS];
};

// Takes the whole file into memory and then parses it, giving false for anything that does not fit
// the layout exactly. The request may be partly filled in that case, so use it only after true.
bool ReadRequest(int fd, Request* r) {
  struct stat st {};
  // 20 bytes are the five leading words, the least a request can have.
  if (fstat(fd, &st) != 0 || st.st_size < 20 || size_t(st.st_size) > kRequestMaxBytes)
    return false;
  std::string bytes(size_t(st.st_size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    // Reads at explicit offsets because the descriptor shares its file position with the writer,
    // which left it at the end; a plain read would return nothing.
    ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += size_t(n);
  }
  size_t at = 0;
  auto word = [&](uint32_t* out) {
    // The position never passes the size, so this subtraction cannot wrap.
    if (bytes.size() - at < 4) return false;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    *out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    at += 4;
    return true;
  };
  uint32_t magic, version;
  if (!word(&magic) || !word(&version) || magic != kRequestMagic || version != kRequestVersion ||
      !word(&r->answer) || !word(&r->line) || !word(&r->timeoutMs))
    return false;
  for (std::string& s : r->strings) {
    uint32_t length;
    // Compares with the bytes left instead of adding to the position, so a huge length cannot
    // overflow the test.
    if (!word(&length) || bytes.size() - at < length) return false;
    s.assign(bytes.data() + at, length);
    at += length;
  }
  // Leftover bytes mean that writer and reader disagree on the layout, so they fail the request
  // too.
  return at == bytes.size();
}

// A button text without its "&" marks ("&&" stands for one "&").
std::string WithoutMnemonic(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') out += '&', ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

// The scripted player of the test seam (message boxes): the first box gets
// the scripted button, every later one OK.
struct ScriptedPlayer {
  int answer;
  // Counts the calls of both hooks together, so once the dialog has taken the scripted answer, a
  // later message box gets OK.
  int boxes = 0;
};
int ScriptedAnswer(void* context, HWindow, const wchar*, const wchar*, uint32_t) {
  auto* player = static_cast<ScriptedPlayer*>(context);
  return player->boxes++ == 0 ? player->answer : OS_ID_OK;
}

// The scripted player of the dialog: types notes and clicks the send button
// (answer 1) or clicks the cancel button (answer 2) on the window layer's
// desktop, then lets the dialog's timer tick until the send has ended.
void ScriptedDialog(void* context, CErrReportDialog* dialog) {
  auto* player = static_cast<ScriptedPlayer*>(context);
  HWindow window = dialog->GetWindow();
  if (player->boxes++ == 0) {
    if (player->answer == 1) {
      WinInputText(window, "Scripted notes: it broke");
      WinInputKey(window, 0x1C, false, VK_RETURN, true, false);  // a new line
      WinInputKey(window, 0x1C, false, VK_RETURN, false, false);
      WinInputText(window, "while loading");
    }
    WinRect r = dialog->ItemRect(player->answer == 1 ? CErrReportDialog::ITEM_SEND
                                                     : CErrReportDialog::ITEM_CANCEL);
    WinInputMouseMove(window, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    WinInputButton(window, 0, true, 1);
    WinInputButton(window, 0, false, 1);
  } else if (dialog->Sending()) {
    // Gives the mail thread time to advance between ticks, so the loop does not spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    WinInputTimer(window, 1);
  }
}

// Cuts the text to fit and always terminates it: a 128-byte field keeps at most 127 bytes. The
// size must be at least 1, as 0 would wrap in the subtraction.
void CopyText(char* out, size_t bytes, const std::string& text) {
  size_t n = text.size() < bytes - 1 ? text.size() : bytes - 1;
  memcpy(out, text.data(), n);
  out[n] = 0;
}

ErrReportInput InputOf(const Request& r) {
  ErrReportInput input;
  input.program = r.strings[REQ_PROGRAM];
  input.kind = r.strings[REQ_KIND];
  input.source = r.strings[REQ_SOURCE];
  input.line = r.line;
  for (unsigned i = 0; i < ERR_DIALOG_TEXTS; ++i) input.texts[i] = r.strings[REQ_TEXT0 + i];
  input.reply = r.strings[REQ_REPLY];
  input.report = r.strings[REQ_REPORT];
  CopyText(input.settings.server, sizeof(input.settings.server), r.strings[REQ_SERVER]);
  CopyText(input.settings.senderDomain, sizeof(input.settings.senderDomain),
           r.strings[REQ_DOMAIN]);
  CopyText(input.settings.sender, sizeof(input.settings.sender), r.strings[REQ_SENDER]);
  CopyText(input.settings.recipients, sizeof(input.settings.recipients),
           r.strings[REQ_RECIPIENTS]);
  // Zero stands for the default timeout, the same rule as in ErrSetMailSettings.
  input.settings.timeoutMs = r.timeoutMs ? r.timeoutMs : ERR_MAIL_DEFAULT_TIMEOUT_MS;
  return input;
}

// Without a display: the question in a message box, and the send waited for
// (a little beyond the mail's own time-out, which it keeps itself).
ErrReportOutcome AskInMessageBox(const ErrReportInput& input) {
  std::u16string caption = OsTextUtf16(input.program);
  std::u16string text = OsTextUtf16(input.texts[2] + "\n\n" + input.texts[3]);
  std::string send = WithoutMnemonic(input.texts[0]);
  std::string cancel = WithoutMnemonic(input.texts[1]);
  const WinBoxButton buttons[] = {{1, send.c_str()}, {2, cancel.c_str()}};
  // Return and Escape both mean "don't send": only a click sends.
  int chosen = OsMessageBoxButtons(nullptr, text.c_str(), caption.c_str(),
                                   OS_MB_ICON_ERROR | OS_MB_TASK_MODAL, buttons, 2, 2, 2);
  if (chosen != 1) return ErrReportOutcome::NotSent;
  bool sent = false, ended = false;
  // If no job can be started, sent stays false and the failure text is shown.
  if (std::shared_ptr<ErrMailJob> job = ErrMailJobStart(input, "", true)) {
    auto until = std::chrono::steady_clock::now() +
                 std::chrono::milliseconds(uint64_t(input.settings.timeoutMs) + 2000);
    while (!(ended = ErrMailJobEnded(job, &sent)) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  OsMessageBox(nullptr, OsTextUtf16(input.texts[sent ? 6 : 7]).c_str(), caption.c_str(),
               OS_MB_OK | OS_MB_TASK_MODAL | (sent ? OS_MB_ICON_INFORMATION : OS_MB_ICON_ERROR));
  return sent ? ErrReportOutcome::Sent : ErrReportOutcome::Failed;
}

void Say(const char* program, const char* text) {
  std::string line = std::string(program[0] ? program : "Krz") + ": crash reporter: " + text + "\n";
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

int RunReporter() {
  Request r;
  // The result is looked at only after the wait below, so even an unreadable request is reported
  // once the crashed process is gone.
  bool read = ReadRequest(kRequestFd, &r);
  close(kRequestFd);
  // The crashed process holds the pipe's only write end: end-of-file says it
  // is gone, and with it its full-screen window and any pointer grab.
  char byte;
  for (;;) {
    ssize_t n = ::read(kPipeFd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  close(kPipeFd);
  if (!read) {
    Say("", "the request could not be read");
    return 1;
  }
  ErrReportInput input = InputOf(r);
  ScriptedPlayer player{r.answer == 1 ? 1 : 2};
  ErrReportOutcome outcome;
  // A nonzero answer exists only in the two scripted modes; a real crash writes 0 and goes on to
  // the display check.
  if (r.answer) {
    // The test seam: a display whose player answers through the dialog.
    OsWindowSetHeadlessForTest(1);
    OsMessageBoxSetTestHook(ScriptedAnswer, &player);
    ErrReportDialogSetTestHook(ScriptedDialog, &player);
    outcome = ErrReportDialogRun(input);
    // The hooks point at the player on this stack frame, so they are removed before it goes out of
    // scope.
    ErrReportDialogSetTestHook(nullptr, nullptr);
    OsMessageBoxSetTestHook(nullptr, nullptr);
  } else if (OsWindowHasDisplay()) {
    outcome = ErrReportDialogRun(input);
  } else {
    outcome = AskInMessageBox(input);
  }
  const char* said = outcome == ErrReportOutcome::Sent     ? "the report was sent"
                     : outcome == ErrReportOutcome::Failed ? "the report could not be sent"
                     : outcome == ErrReportOutcome::Abandoned
                         ? "the dialog was closed while the report was being sent"
                         : "the player chose not to send the report";
  Say(input.program.c_str(), said);
  // The exit code tells only whether the request could be read; a refused or failed send also ends
  // with 0.
  return 0;
}

// The cast keeps bytes from 128 up, as in UTF-8 text, from counting as negative and so as control
// characters.
bool HasControl(const char* text) {
  for (const char* p = text; *p; ++p)
    if (static_cast<unsigned char>(*p) < 32 || *p == 127) return true;
  return false;
}

}  // namespace

// --- texts and settings

void ErrSetDialogText(unsigned index, const char* text) {
  if (index >= ERR_DIALOG_TEXTS) return;
  s_texts[index].store(text, std::memory_order_release);
}

// Never returns null: an index out of range gives an empty string, an unset text its default.
const char* ErrGetDialogText(unsigned index) {
  if (index >= ERR_DIALOG_TEXTS) return "";
  const char* text = s_texts[index].load(std::memory_order_acquire);
  return text ? text : kDefaultTexts[index];
}

void ErrSetReplyAddress(const wchar* address) {
  // Cleared during the rewrite, so a caller that checks the flag meanwhile gets the mail sender
  // instead of a half-written address.
  s_replySet.store(false, std::memory_order_release);
  StrWideToAnsi(s_replyAddress, address ? address : u"", sizeof(s_replyAddress));
  s_replySet.store(true, std::memory_order_release);
}

const char* ErrGetReplyAddress() {
  return s_replySet.load(std::memory_order_acquire) ? s_replyAddress : s_mail.sender;
}

// Null counts as empty. Returns false if a text is too long for its field, terminator included, or
// holds a control character such as a line break.
bool ErrSetMailSettings(const char* server, const char* senderDomain, const char* sender,
                        const char* recipients, uint32_t timeoutMs) {
  struct Field {
    const char* text;
    char* out;
    size_t bytes;
  } fields[] = {{server, s_mail.server, sizeof(s_mail.server)},
                {senderDomain, s_mail.senderDomain, sizeof(s_mail.senderDomain)},
                {sender, s_mail.sender, sizeof(s_mail.sender)},
                {recipients, s_mail.recipients, sizeof(s_mail.recipients)}};
  // All fields are checked before the first is copied, so a refused call leaves the earlier
  // settings whole.
  for (Field& f : fields) {
    if (!f.text) f.text = "";
    if (strlen(f.text) >= f.bytes || HasControl(f.text)) return false;
  }
  for (Field& f : fields) {
    // Clearing the field first supplies the terminator and removes the tail of a longer earlier
    // value.
    memset(f.out, 0, f.bytes);
    memcpy(f.out, f.text, strlen(f.text));
  }
  s_mail.timeoutMs = timeoutMs ? timeoutMs : ERR_MAIL_DEFAULT_TIMEOUT_MS;
  return true;
}

const ErrMailSettings& ErrGetMailSettings() { return s_mail; }

// Needs a server, a sender domain and at least one recipient character other than a space or
// semicolon, so "; ;" counts as no recipient. An empty sender does not matter here.
bool ErrMailConfigured() {
  bool recipient = false;
  for (const char* p = s_mail.recipients; *p && !recipient; ++p) recipient = *p != ' ' && *p != ';';
  return s_mail.server[0] && s_mail.senderDomain[0] && recipient;
}

// Replaces the value in hash; the earlier content does not enter the result.
void HashData(uint32_t* hash, const void* data, unsigned count) { *hash = ByteHash(data, count); }

uint32_t HashData(const void* data, unsigned count) { return ByteHash(data, count); }

// --- the crash path

unsigned ErrReportDialog(const char* programFileName, const char* kind, const char* sourceFile,
                         unsigned line, unsigned capacity, const char* text) {
  // A crash inside the reporter ends here without a message, otherwise reporters could start one
  // another without end.
  if (s_isReporter.load()) return 0;
  int mode = s_testMode.load();
  // Only the real mode looks for a display; the test modes claim one, except NoDisplay.
  bool display = mode == int(ErrReporterTest::Real) ? ErrDisplayPresent()
                                                     : mode != int(ErrReporterTest::NoDisplay);
  if (!display) {
    SayNoReporter("no display");
    return 0;
  }
  if (!ErrMailConfigured()) {
    SayNoReporter("the report mail is not configured");
    return 0;
  }
  int request = memfd_create("krz-crash-report", MFD_CLOEXEC);
  if (request < 0) {
    SayNoReporter("no memory file for the request");
    return 0;
  }
  int ends[2] = {-1, -1};
  // The request is complete before the fork, so the size the reporter sees is final.
  if (!WriteRequest(request, programFileName, kind, sourceFile, line, capacity, text, mode)) {
    SayNoReporter("the request could not be written");
  } else if (pipe2(ends, O_CLOEXEC) != 0) {
    SayNoReporter("no pipe");
  } else {
    // FailStart pretends the fork failed, after the request and pipe were really made, so the
    // failure branch below runs as it would in earnest.
    pid_t pid = mode == int(ErrReporterTest::FailStart) ? -1 : _Fork();
    if (pid == 0) StartReporter(request, ends[0]);
    if (pid < 0) {
      SayNoReporter("the reporter process could not be started");
      close(ends[1]);
    }
    // The write end stays open until this process ends: the reporter waits
    // for that.
    close(ends[0]);
  }
  // The memory file lives as long as any descriptor to it, so the child's copy remains readable.
  close(request);
  return 0;
}

// --- the reporter

bool ErrReporterRun(int argc, char** argv, int* exitCode) {
  // Any other command line gives false and leaves exitCode untouched, so the caller carries on
  // with its normal start.
  if (argc < 2 || !argv[1] || strcmp(argv[1], ERR_REPORTER_SWITCH) != 0) return false;
  // Set before anything else runs, so that a crash while reporting already finds it.
  s_isReporter.store(true);
  *exitCode = RunReporter();
  // A mail thread still running must not meet the exit handlers: end here
  // (which ends the thread too).
  if (ErrMailThreadsRunning()) _exit(*exitCode);
  return true;
}

void ErrReporterSetTestMode(ErrReporterTest mode) { s_testMode.store(int(mode)); }
