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
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/os/exe/errdump/errfmt.h"
#include "base/os/exe/errdump/errpriv.h"
#include "base/os/osmsgbox.h"
#include "base/os/osstr.h"
#include "base/os/osutf.h"
#include "base/rtl/bytehash.h"

extern char** environ;

namespace {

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

std::atomic<const char*> s_texts[ERR_DIALOG_TEXTS];

char s_replyAddress[128];
std::atomic<bool> s_replySet{false};

ErrMailSettings s_mail{{}, {}, {}, {}, ERR_MAIL_DEFAULT_TIMEOUT_MS};

std::atomic<int> s_testMode{int(ErrReporterTest::Real)};
// Set in the reporter process: a reporter never starts another.
std::atomic<bool> s_isReporter{false};
// A mail thread the reporter stopped waiting for (its time-out passed).
std::atomic<bool> s_mailAbandoned{false};

// The descriptors the reporter finds its request and the crashed process's
// pipe on.
constexpr int kRequestFd = 3;
constexpr int kPipeFd = 4;

constexpr uint32_t kRequestMagic = 0x4D43524B;  // "KRCM"
constexpr uint32_t kRequestVersion = 1;
// Strings of a request, in order.
enum : unsigned {
  REQ_PROGRAM,
  REQ_KIND,
  REQ_SOURCE,
  REQ_TEXT0,
  REQ_REPLY = REQ_TEXT0 + ERR_DIALOG_TEXTS,
  REQ_SERVER,
  REQ_DOMAIN,
  REQ_SENDER,
  REQ_RECIPIENTS,
  REQ_REPORT,
  REQ_STRINGS
};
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

bool WriteWord(int fd, uint32_t value) {
  uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  return WriteAll(fd, b, 4);
}

bool WriteString(int fd, const char* text, size_t limit) {
  if (!text) text = "";
  size_t n = 0;
  while (n < limit && text[n]) ++n;
  return WriteWord(fd, uint32_t(n)) && WriteAll(fd, text, n);
}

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
  for (unsigned i = 0; ok && i < REQ_STRINGS; ++i)
    ok = WriteString(fd, fields[i], i == REQ_REPORT ? capacity : 65536);
  return ok;
}

// The child between _Fork and execve: async-signal-safe calls only.
[[noreturn]] void StartReporter(int requestFd, int pipeFd) {
  // The crash path runs with the fatal signals blocked; the reporter must not.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Out of the way of 3 and 4 first, then onto them; dup2 clears close-on-exec.
  int request = fcntl(requestFd, F_DUPFD, 10);
  int pipe = fcntl(pipeFd, F_DUPFD, 10);
  if (request < 0 || pipe < 0 || dup2(request, kRequestFd) < 0 || dup2(pipe, kPipeFd) < 0)
    _exit(127);
  close(request);
  close(pipe);
  const ErrProcessInfo& info = ErrGetProcessInfo();
  char* argv[] = {const_cast<char*>(info.exePath[0] ? info.exePath : "Krz"),
                  const_cast<char*>(ERR_REPORTER_SWITCH), nullptr};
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

bool ReadRequest(int fd, Request* r) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size < 20 || size_t(st.st_size) > kRequestMaxBytes)
    return false;
  std::string bytes(size_t(st.st_size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += size_t(n);
  }
  size_t at = 0;
  auto word = [&](uint32_t* out) {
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
    if (!word(&length) || bytes.size() - at < length) return false;
    s.assign(bytes.data() + at, length);
    at += length;
  }
  return at == bytes.size();
}

std::u16string Wide(const std::string& text) {
  std::u16string out(text.size() + 1, u'\0');
  OsUtf8ToUtf16(out.data(), out.size(), text.c_str());
  out.resize(std::char_traits<char16_t>::length(out.c_str()));
  return out;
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

// The scripted player of the test seam: the first box gets the scripted
// button, every later one OK.
struct ScriptedPlayer {
  int answer;
  int boxes = 0;
};
int ScriptedAnswer(void* context, HWindow, const wchar*, const wchar*, uint32_t) {
  auto* player = static_cast<ScriptedPlayer*>(context);
  return player->boxes++ == 0 ? player->answer : OS_ID_OK;
}

// The send, on a thread of its own; the reporter waits for it within the
// time-out (a host lookup is the one step the mail cannot bound itself).
struct MailJob {
  ErrMailSettings settings{};
  Request request;
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  bool sent = false;
};

void* MailThread(void* argument) {
  auto* holder = static_cast<std::shared_ptr<MailJob>*>(argument);
  std::shared_ptr<MailJob> job = *holder;
  delete holder;
  const Request& r = job->request;
  ErrMailRequest mail{};
  mail.settings = &job->settings;
  mail.programName = r.strings[REQ_PROGRAM].c_str();
  mail.kind = r.strings[REQ_KIND].c_str();
  mail.sourceFile = r.strings[REQ_SOURCE].c_str();
  mail.line = r.line;
  mail.notes = "";
  mail.replyAddress = r.strings[REQ_REPLY].c_str();
  mail.report = r.strings[REQ_REPORT].c_str();
  bool sent = ErrMailSend(mail);
  std::lock_guard<std::mutex> guard(job->lock);
  job->sent = sent;
  job->finished = true;
  job->done.notify_all();
  return nullptr;
}

void CopyText(char* out, size_t bytes, const std::string& text) {
  size_t n = text.size() < bytes - 1 ? text.size() : bytes - 1;
  memcpy(out, text.data(), n);
  out[n] = 0;
}

bool SendMail(const Request& r) {
  auto job = std::make_shared<MailJob>();
  job->request = r;
  CopyText(job->settings.server, sizeof(job->settings.server), r.strings[REQ_SERVER]);
  CopyText(job->settings.senderDomain, sizeof(job->settings.senderDomain), r.strings[REQ_DOMAIN]);
  CopyText(job->settings.sender, sizeof(job->settings.sender), r.strings[REQ_SENDER]);
  CopyText(job->settings.recipients, sizeof(job->settings.recipients),
           r.strings[REQ_RECIPIENTS]);
  job->settings.timeoutMs = r.timeoutMs ? r.timeoutMs : ERR_MAIL_DEFAULT_TIMEOUT_MS;
  auto* holder = new std::shared_ptr<MailJob>(job);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, MailThread, holder) != 0) {
    delete holder;
    return false;  // no mail thread: nothing was sent
  }
  pthread_detach(thread);
  std::unique_lock<std::mutex> guard(job->lock);
  // A little beyond the mail's own time-out, which it keeps itself.
  job->done.wait_for(guard, std::chrono::milliseconds(uint64_t(job->settings.timeoutMs) + 2000),
                     [&] { return job->finished; });
  if (!job->finished) s_mailAbandoned.store(true);
  return job->finished && job->sent;
}

void Say(const char* program, const char* text) {
  std::string line = std::string(program[0] ? program : "Krz") + ": crash reporter: " + text + "\n";
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

int RunReporter() {
  Request r;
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
  const std::string& program = r.strings[REQ_PROGRAM];
  ScriptedPlayer player{r.answer == 1 ? 1 : 2};
  if (r.answer) OsMessageBoxSetTestHook(ScriptedAnswer, &player);

  std::u16string caption = Wide(program);
  std::u16string text = Wide(r.strings[REQ_TEXT0 + 2] + "\n\n" + r.strings[REQ_TEXT0 + 3]);
  std::string send = WithoutMnemonic(r.strings[REQ_TEXT0 + 0]);
  std::string cancel = WithoutMnemonic(r.strings[REQ_TEXT0 + 1]);
  const WinBoxButton buttons[] = {{1, send.c_str()}, {2, cancel.c_str()}};
  // Return and Escape both mean "don't send": only a click sends.
  int chosen = OsMessageBoxButtons(nullptr, text.c_str(), caption.c_str(),
                                   OS_MB_ICON_ERROR | OS_MB_TASK_MODAL, buttons, 2, 2, 2);
  if (chosen != 1) {
    Say(program.c_str(), "the player chose not to send the report");
    OsMessageBoxSetTestHook(nullptr, nullptr);
    return 0;
  }
  bool sent = SendMail(r);
  Say(program.c_str(), sent ? "the report was sent" : "the report could not be sent");
  std::u16string result = Wide(r.strings[REQ_TEXT0 + (sent ? 6 : 7)]);
  OsMessageBox(nullptr, result.c_str(), caption.c_str(),
               OS_MB_OK | OS_MB_TASK_MODAL |
                   (sent ? OS_MB_ICON_INFORMATION : OS_MB_ICON_ERROR));
  OsMessageBoxSetTestHook(nullptr, nullptr);
  return 0;
}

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

const char* ErrGetDialogText(unsigned index) {
  if (index >= ERR_DIALOG_TEXTS) return "";
  const char* text = s_texts[index].load(std::memory_order_acquire);
  return text ? text : kDefaultTexts[index];
}

void ErrSetReplyAddress(const wchar* address) {
  s_replySet.store(false, std::memory_order_release);
  StrWideToAnsi(s_replyAddress, address ? address : u"", sizeof(s_replyAddress));
  s_replySet.store(true, std::memory_order_release);
}

const char* ErrGetReplyAddress() {
  return s_replySet.load(std::memory_order_acquire) ? s_replyAddress : s_mail.sender;
}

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
  for (Field& f : fields) {
    if (!f.text) f.text = "";
    if (strlen(f.text) >= f.bytes || HasControl(f.text)) return false;
  }
  for (Field& f : fields) {
    memset(f.out, 0, f.bytes);
    memcpy(f.out, f.text, strlen(f.text));
  }
  s_mail.timeoutMs = timeoutMs ? timeoutMs : ERR_MAIL_DEFAULT_TIMEOUT_MS;
  return true;
}

const ErrMailSettings& ErrGetMailSettings() { return s_mail; }

bool ErrMailConfigured() {
  bool recipient = false;
  for (const char* p = s_mail.recipients; *p && !recipient; ++p) recipient = *p != ' ' && *p != ';';
  return s_mail.server[0] && s_mail.senderDomain[0] && recipient;
}

void HashData(uint32_t* hash, const void* data, unsigned count) { *hash = ByteHash(data, count); }

uint32_t HashData(const void* data, unsigned count) { return ByteHash(data, count); }

// --- the crash path

unsigned ErrReportDialog(const char* programFileName, const char* kind, const char* sourceFile,
                         unsigned line, unsigned capacity, const char* text) {
  if (s_isReporter.load()) return 0;
  int mode = s_testMode.load();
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
  if (!WriteRequest(request, programFileName, kind, sourceFile, line, capacity, text, mode)) {
    SayNoReporter("the request could not be written");
  } else if (pipe2(ends, O_CLOEXEC) != 0) {
    SayNoReporter("no pipe");
  } else {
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
  close(request);
  return 0;
}

// --- the reporter

bool ErrReporterRun(int argc, char** argv, int* exitCode) {
  if (argc < 2 || !argv[1] || strcmp(argv[1], ERR_REPORTER_SWITCH) != 0) return false;
  s_isReporter.store(true);
  *exitCode = RunReporter();
  // A mail thread still running must not meet the exit handlers: end here.
  if (s_mailAbandoned.load()) _exit(*exitCode);
  return true;
}

void ErrReporterSetTestMode(ErrReporterTest mode) { s_testMode.store(int(mode)); }
