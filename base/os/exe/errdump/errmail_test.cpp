// The crash-report mail against a loopback mail sink of the test's own, the
// dialog's texts and settings, and the reporter process started by a failing
// child: consent decides whether anything is sent.
#include "base/os/exe/errdump/errmail.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/os/exe/errdump/err.h"
#include "base/os/exe/errdump/errdialog.h"
#include "base/os/exe/errdump/errmail_testsink.h"
#include "base/os/osprocess.h"
#include "base/os/oswindow.h"
#include "testing/testdir.h"

namespace {

// Builds settings whose texts all fit their fixed buffers. The 20 s limit is far more than a
// loopback send needs, so only tests that set timeoutMs themselves depend on it.
ErrMailSettings Settings(const std::string& server, const char* recipients = "ops@example") {
  ErrMailSettings s{};
  // The struct starts zeroed and at most size - 1 bytes are copied, so the last byte stays 0 and
  // the text stays terminated. A longer text is cut without notice.
  strncpy(s.server, server.c_str(), sizeof(s.server) - 1);
  strcpy(s.senderDomain, "crash.example");
  strcpy(s.sender, "crash@example");
  strncpy(s.recipients, recipients, sizeof(s.recipients) - 1);
  s.timeoutMs = 20000;
  return s;
}

// The request stores only pointers, so the settings, report and notes passed in must outlive the
// send. The source path mixes "\" and "/" on purpose: "src\dir/file.cpp" must come out as
// "file.cpp".
ErrMailRequest Request(const ErrMailSettings* settings, const char* report = "the report",
                       const char* notes = "") {
  return ErrMailRequest{settings, "Krz", "Assertion", "src\\dir/file.cpp", 12,
                        notes,    "player@example", report};
}

std::string Local(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// --- the dialogue

TEST(ErrMail, ThePortNamedSendsTheByte8FirstAndOneRecipientCommandEachAfterA2xx) {
  // The script asks for two "250-" lines before each final 250 and for replies sent a byte at a
  // time, so the client has to join partial lines and read past the continuation lines.
  Sink sink(SinkScript{CloseAt::AfterQuitReply, true, true, false});
  ErrMailSettings settings = Settings(Local(sink.port), "a@example; b@example");
  EXPECT_TRUE(ErrMailSend(Request(&settings)));
  // The sink's thread fills raw, commands and message without a lock and sets the atomic m_done
  // last. Only after WaitDone returns true may the test read them.
  ASSERT_TRUE(sink.WaitDone());
  ASSERT_FALSE(sink.raw.empty());
  // The sink drops the leading 8 from its pending text but keeps it in raw. That is why it is
  // checked here while the first command below is a plain "helo".
  EXPECT_EQ(sink.raw[0], 8);
  const std::vector<std::string> expected = {"helo crash.example", "mail from:<crash@example>",
                                             "rcpt to:<a@example>", "rcpt to:<b@example>",
                                             "data", "quit"};
  EXPECT_EQ(sink.commands, expected);
  EXPECT_TRUE(sink.messageEnded);
  EXPECT_EQ(Count(sink.raw, "quit\r\n"), 1u);
}

// The message's pieces in their order; the notes block only with notes.
TEST(ErrMail, MessageCarriesHeadersReportReplyAddressAndNotes) {
  for (bool notes : {false, true}) {
    Sink sink;
    ErrMailSettings settings = Settings(Local(sink.port), "a@example;b@example");
    EXPECT_TRUE(ErrMailSend(Request(&settings, "Assertion: x", notes ? "it broke" : "")));
    ASSERT_TRUE(sink.WaitDone());
    // The whole message is compared, so a changed header, blank line or order fails. The
    // recipients go into "To:" as configured, with their ";". Without notes the block vanishes and
    // the mail ends with two blank lines after the reply address.
    std::string expected = std::string("From: crash@example <crash@example>\r\n") +
                           "To: a@example;b@example\r\n" +
                           "Subject: Error:Assertion Krz (file.cpp:12)" +
                           (notes ? " (notes)" : "") + "\r\n" +
                           "Content-Type: text/plain; charset=\"utf-8\"\r\n\r\n" +
                           "Assertion: x\r\n*--> Email from <--*\r\nplayer@example\r\n\r\n" +
                           (notes ? "User notes:\r\nit broke\r\n" : "") + "\r\n";
    EXPECT_EQ(sink.message, expected) << notes;
  }
}

TEST(ErrMail, SubjectTable) {
  ErrMailSettings settings = Settings("h");
  struct Case {
    const char* kind;
    const char* source;
    unsigned line;
    const char* notes;
    const char* subject;
  } cases[] = {
      {"Assertion", "file.cpp", 12, "notes", "Error:Assertion Krz (file.cpp:12) (notes)"},
      {"Assertion", "a/b/file.cpp", 12, "", "Error:Assertion Krz (file.cpp:12)"},
      {"Exception", "p:\\code\\err.cpp", 1085, "", "Error:Exception Krz (err.cpp:1085)"},
      {"Exception", "", 0, "x", "Error:Exception Krz (:0) (notes)"},
  };
  for (const Case& c : cases) {
    ErrMailRequest r{&settings, "Krz", c.kind, c.source, c.line, c.notes, "", ""};
    char subject[512];
    ErrMailSubject(r, subject, sizeof(subject));
    EXPECT_STREQ(subject, c.subject);
  }
}

// A body line "." would end the mail early and let the rest be read as
// commands: dots are stuffed and every bare CR and LF becomes CR LF, so the
// body arrives whole and the next command is quit.
TEST(ErrMail, BodyWithDotLinesAndBareLineEndsArrivesWhole) {
  Sink sink;
  ErrMailSettings settings = Settings(Local(sink.port));
  // Each kind of line end occurs here: "\n", a lone "\r" and "\r\n", which must stay one line end.
  // The "." line travels as ".." and ".x" as "..x", and the sink removes the added dot again. The
  // dot in "end." does not start a line.
  const char* report = "first\n.\nquit\n.x\rlone cr\r\nend.";
  EXPECT_TRUE(ErrMailSend(Request(&settings, report)));
  ASSERT_TRUE(sink.WaitDone());
  EXPECT_NE(sink.message.find("\r\n\r\nfirst\r\n.\r\nquit\r\n.x\r\nlone cr\r\nend.\r\n"
                              "*--> Email from <--*\r\n"),
            std::string::npos)
      << sink.message;
  EXPECT_EQ(sink.commands.back(), "quit");
  EXPECT_EQ(Count(sink.raw, "\r\nquit\r\n"), 2u);  // the body's own (in the message) and the command
  // The five are helo, mail from, one rcpt to, data and quit. A sixth would mean that a body line
  // was taken for a command.
  EXPECT_EQ(sink.commands.size(), 5u);
}

TEST(ErrMail, SuccessOnlyOnceTheMessageWasAccepted) {
  // The first two cases close before any reply to the message, so the client cannot know it was
  // accepted and must report failure. In the last two the 250 after the message has arrived, and
  // what the server does around quit no longer matters.
  struct Case {
    CloseAt closeAt;
    bool sent;
  } cases[] = {{CloseAt::After354, false}, {CloseAt::AfterMessage, false},
               {CloseAt::AfterQuitReply, true}, {CloseAt::Never, true}};
  for (const Case& c : cases) {
    Sink sink(SinkScript{c.closeAt, false, false, false});
    ErrMailSettings settings = Settings(Local(sink.port));
    settings.timeoutMs = 5000;
    EXPECT_EQ(ErrMailSend(Request(&settings)), c.sent) << int(c.closeAt);
    ASSERT_TRUE(sink.WaitDone());
    // At most one rather than exactly one, because a dialogue cut off by the server may end
    // without a quit.
    EXPECT_LE(Count(sink.raw, "quit\r\n"), 1u);
  }
}

struct SeamLog {
  uint16_t sinkPort;
  std::vector<uint32_t> ports;
};
// Stands in for the socket connect: notes the port that was asked for, then connects to the sink's
// real port. This lets a test cover port 25 without having to listen on it. The open socket goes
// to the caller; on failure it is closed here and -1 returned.
int ConnectToSink(void* context, uint32_t address, uint32_t port) {
  auto* log = static_cast<SeamLog*>(context);
  log->ports.push_back(port);
  EXPECT_EQ(address, 0x7F000001u);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(log->sinkPort);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(ErrMail, AServerWithoutPortUsesPort25AndNoLeadingByte) {
  Sink sink;
  SeamLog log{sink.port, {}};
  ErrMailSetConnectSeamForTest(ConnectToSink, &log);
  ErrMailSettings settings = Settings("127.0.0.1");
  EXPECT_TRUE(ErrMailSend(Request(&settings)));
  // Removed straight after the send, before an assertion can leave the test. The seam holds a
  // pointer to the local log, and later tests need the real connect.
  ErrMailSetConnectSeamForTest(nullptr, nullptr);
  ASSERT_TRUE(sink.WaitDone());
  EXPECT_EQ(log.ports, std::vector<uint32_t>{25});
  EXPECT_EQ(sink.raw.substr(0, 5), "helo ");
}

TEST(ErrMail, ServerTextsAndFailuresBeforeTheDialogue) {
  // The hexadecimal case follows from base 0: 0x17e0 is 4096 + 1792 + 224 = 6112. "host:" has no
  // digits, "host:x" no number and ":25" no host, so each is refused. The port is compared only
  // for accepted texts.
  struct Case {
    const char* server;
    bool ok;
    uint32_t port;
  } cases[] = {{"host", true, 25},   {"host:6112", true, 6112}, {"host:0x17e0", true, 6112},
               {"host:0", false, 0}, {"host:70000", false, 0},  {"host:", false, 0},
               {":25", false, 0},    {"host:x", false, 0}};
  for (const Case& c : cases) {
    char host[128];
    uint32_t port = 0;
    EXPECT_EQ(ErrMailSplitServer(c.server, host, sizeof(host), &port), c.ok) << c.server;
    if (c.ok) {
      EXPECT_EQ(port, c.port) << c.server;
    }
  }
  // Ports 0 and 70000 never reach a connect.
  SeamLog log{1, {}};
  // The seam logs the port before it tries to connect, so an empty log afterwards shows that the
  // send stopped earlier, not merely that a connection failed.
  ErrMailSetConnectSeamForTest(ConnectToSink, &log);
  for (const char* server : {"127.0.0.1:0", "127.0.0.1:70000"}) {
    ErrMailSettings settings = Settings(server);
    EXPECT_FALSE(ErrMailSend(Request(&settings))) << server;
  }
  ErrMailSetConnectSeamForTest(nullptr, nullptr);
  EXPECT_TRUE(log.ports.empty());
  // An unresolvable host and a refused address.
  ErrMailSettings unresolvable = Settings("no-such-host.invalid:6112");
  // The top-level name "invalid" is reserved and never resolves, so this fails at the lookup.
  EXPECT_FALSE(ErrMailSend(Request(&unresolvable)));
  // Binding to port 0 lets the system pick a free port, and getsockname reads which one. Closing
  // the socket without ever listening leaves an address that refuses connections.
  int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  socklen_t size = sizeof(a);
  getsockname(probe, reinterpret_cast<sockaddr*>(&a), &size);
  close(probe);  // nobody listens there now
  ErrMailSettings refused = Settings(Local(ntohs(a.sin_port)));
  EXPECT_FALSE(ErrMailSend(Request(&refused)));
}

TEST(ErrMail, AServerThatNeverAnswersFailsAtTheTimeOut) {
  Sink sink(SinkScript{CloseAt::Never, false, false, true});
  ErrMailSettings settings = Settings(Local(sink.port));
  // Replaces the 20 s of the helper, so the wait for a greeting that never comes ends after 300
  // ms.
  settings.timeoutMs = 300;
  EXPECT_FALSE(ErrMailSend(Request(&settings)));
  ASSERT_TRUE(sink.WaitDone());
}

// A fake connection that hands out its replies a byte at a time: partial
// lines, over-long lines and multi-line replies.
class TrickleTransport : public ErrMailTransport {
 public:
  explicit TrickleTransport(std::string replies) : m_replies(std::move(replies)) {}
  bool Send(const char* data, size_t bytes) override {
    sent.append(data, bytes);
    return true;
  }
  // Ignores the buffer size because it writes a single byte, so the caller must offer room for at
  // least one. Once the replies are used up it returns 0, which the dialogue sees as the peer
  // closing.
  long Receive(char* buffer, size_t) override {
    if (m_at >= m_replies.size()) return 0;
    buffer[0] = m_replies[m_at++];
    return 1;
  }
  std::string sent;

 private:
  std::string m_replies;
  size_t m_at = 0;
};

TEST(ErrMail, RepliesSplitAnywhereLongLinesSkippedAndRefusalsEndTheDialogue) {
  ErrMailSettings settings = Settings("h");
  // A "250 " inside a line longer than the reader keeps is not a reply.
  std::string longLine = std::string(ERR_MAIL_LINE_BYTES + 10, 'x') + "\r\n";
  // The replies are fixed in advance and do not react to what is sent, so they must follow the
  // dialogue's order: greeting, the skipped line, then helo, mail from, the one rcpt to, data, the
  // message and quit.
  std::string replies = "220-hello\r\n220 hi\r\n" + longLine + "250-a\r\n250 ok\r\n250 ok\r\n" +
                        "250 ok\r\n354 go\r\n250 queued\r\n221 bye\r\n";
  TrickleTransport ok(replies);
  EXPECT_TRUE(ErrMailConverse(&ok, Request(&settings)));
  EXPECT_EQ(Count(ok.sent, "quit\r\n"), 1u);
  EXPECT_NE(ok.sent.find("\r\n.\r\nquit\r\n"), std::string::npos);

  // The 550 answers rcpt to, so data must not follow, yet the server still gets its one quit. No
  // text in the request contains "data", so any hit below would be the command itself.
  TrickleTransport refused("220 hi\r\n250 ok\r\n250 ok\r\n550 no such user\r\n221 bye\r\n");
  EXPECT_FALSE(ErrMailConverse(&refused, Request(&settings)));
  EXPECT_EQ(refused.sent.find("data"), std::string::npos);
  EXPECT_EQ(Count(refused.sent, "quit\r\n"), 1u);

  // A server that closes before the message was accepted.
  TrickleTransport closed("220 hi\r\n250 ok\r\n250 ok\r\n250 ok\r\n354 go\r\n");
  // The replies stop after the 354: the message goes out, but the next read finds the connection
  // closed. An unanswered message counts as not sent.
  EXPECT_FALSE(ErrMailConverse(&closed, Request(&settings)));
}

// --- texts, settings, hash, flags

TEST(ErrDialog, HashDataOfKnownBytes) {
  EXPECT_EQ(HashData("", 0), 0x325D1EAEu);
  EXPECT_EQ(HashData("abc", 3), 0xC88E0EAEu);
  // The second form writes its result through the pointer; started from 0 it must match the form
  // that returns the hash.
  uint32_t hash = 0;
  HashData(&hash, "abc", 3);
  EXPECT_EQ(hash, 0xC88E0EAEu);
}

TEST(ErrDialog, TextsIndexTenOrMoreIsIgnored) {
  // Keeps copies as strings, so later calls to ErrSetDialogText cannot change what is compared.
  std::vector<std::string> before;
  for (unsigned i = 0; i < ERR_DIALOG_TEXTS; ++i) before.push_back(ErrGetDialogText(i));
  ErrSetDialogText(10, "ignored");
  ErrSetDialogText(1000, "ignored");
  for (unsigned i = 0; i < ERR_DIALOG_TEXTS; ++i) EXPECT_EQ(before[i], ErrGetDialogText(i));
  EXPECT_EQ(before[0], "&Send report to Zentharo");
  ErrSetDialogText(6, "Merci");
  EXPECT_STREQ(ErrGetDialogText(6), "Merci");
  // Null brings back the default text, which also undoes the change for tests that run later in
  // this process.
  ErrSetDialogText(6, nullptr);
  EXPECT_EQ(before[6], ErrGetDialogText(6));
}

TEST(ErrDialog, ReplyAddressFitsWithoutCuttingACharacter) {
  // 126 letters leave room for one more byte, and the two-byte character does not fit. It must be
  // dropped whole, since keeping its first byte would leave broken UTF-8.
  std::u16string address(126, u'a');
  address += u"\u00e9";  // two bytes in UTF-8: one more than the room left
  ErrSetReplyAddress(address.c_str());
  EXPECT_EQ(std::string(ErrGetReplyAddress()), std::string(126, 'a'));
  ErrSetReplyAddress(u"j\u00f6rg@example");
  EXPECT_STREQ(ErrGetReplyAddress(), "j\xc3\xb6rg@example");
}

TEST(ErrDialog, MailSettingsRefuseControlCharactersAndNeedServerDomainAndRecipient) {
  EXPECT_FALSE(ErrMailConfigured());
  EXPECT_EQ(ErrGetMailSettings().timeoutMs, ERR_MAIL_DEFAULT_TIMEOUT_MS);
  // " ; " is accepted as text, being short and free of control characters, but it names no
  // recipient, so the mail still counts as not configured.
  EXPECT_TRUE(ErrSetMailSettings("h:1", "d", "s@d", " ; ", 0));
  EXPECT_FALSE(ErrMailConfigured());
  // A line break inside the domain would end the helo line and turn "rset" into a command of its
  // own.
  EXPECT_FALSE(ErrSetMailSettings("h:1", "d\r\nrset", "s@d", "r@d", 0));
  // 600 characters exceed the 512-byte recipients buffer; the call is refused rather than the list
  // cut. The next check shows that refused calls leave the earlier settings in place.
  EXPECT_FALSE(ErrSetMailSettings("h:1", "d", "s@d", std::string(600, 'r').c_str(), 0));
  EXPECT_STREQ(ErrGetMailSettings().recipients, " ; ");
  EXPECT_TRUE(ErrSetMailSettings("h:1", "d", "s@d", "r@d", 5));
  EXPECT_TRUE(ErrMailConfigured());
  EXPECT_EQ(ErrGetMailSettings().timeoutMs, 5u);
  // Clears the process-wide settings, so later tests start without a configured mail.
  EXPECT_TRUE(ErrSetMailSettings(nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_FALSE(ErrMailConfigured());
}

TEST(ErrDialog, FlagsLineFollowsTheApplicationValue) {
  // The line shows a flag, not the value itself: 7 gives "0x1" and 0 gives "0".
  for (uint32_t value : {7u, 0u}) {
    OsSetAppInfo("Krz", value);
    ErrReport* report = ErrReportCreate();
    ASSERT_NE(report, nullptr);
    ErrWriteSystemInfo(report);
    std::string text = report->text;
    ErrReportRelease(report);
    EXPECT_NE(text.find(value ? "\r\nFlags: 0x1\r\n" : "\r\nFlags: 0\r\n"), std::string::npos)
        << text.substr(0, 200);
  }
}

// --- the reporter process

// The failing child: mail configured for the sink, the reporter seam as the
// parent asks, then an assertion.
TEST(TestHelper, DISABLED_ReporterChild) {
  // Runs only as the child of RunChild, which sets both variables and enables disabled tests.
  // Without the variables it returns at once, so enabling disabled tests by hand does not trigger
  // the assertion.
  const char* port = getenv("KRZ_TEST_SINK_PORT");
  const char* mode = getenv("KRZ_TEST_REPORTER_MODE");
  if (!port || !mode) return;
  // "none" leaves the mail unconfigured, the case in which no reporter may start.
  if (std::string(port) != "none")
    ErrSetMailSettings(("127.0.0.1:" + std::string(port)).c_str(), "crash.example",
                       "crash@example", "ops@example", 20000);
  ErrReporterSetTestMode(ErrReporterTest(atoi(mode)));
  ErrAssert("x", "src/file.cpp", 12);
}

struct ChildRun {
  int exitCode = -1;
  std::string output;  // standard output and error of the child and its reporter
};

// Runs the child; returns once it and every process holding its output (the
// reporter) have ended.
ChildRun RunChild(const std::string& port, ErrReporterTest mode) {
  ChildRun run;
  setenv("KRZ_TEST_SINK_PORT", port.c_str(), 1);
  setenv("KRZ_TEST_REPORTER_MODE", std::to_string(int(mode)).c_str(), 1);
  int out[2];
  // With O_CLOEXEC both pipe ends close in the started program. Only the copies made as standard
  // output and error stay open there.
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  const char* argv[] = {self.c_str(), "--gtest_also_run_disabled_tests",
                        "--gtest_filter=TestHelper.DISABLED_ReporterChild", nullptr};
  OsProcessStart start;
  start.argv = argv;
  start.fileActions = &actions;
  pid_t pid = -1;
  EXPECT_EQ(OsProcessSpawn(start, &pid), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its own write end, or the read loop below would never see the end of
  // the output.
  close(out[1]);
  unsetenv("KRZ_TEST_SINK_PORT");
  unsetenv("KRZ_TEST_REPORTER_MODE");
  if (pid > 0) {
    OsProcessResult result = OsProcessWait(pid, -1, false);
    // A child that ended in any way other than a normal exit keeps the -1, so the callers' check
    // for 1 fails.
    if (result.end == OsProcessEnd::Exited) run.exitCode = result.value;
  }
  // End of file once the reporter (which holds the same output) has ended too.
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    // Gives up after 60 s without output, so a reporter that hangs cannot block the test forever.
    if (poll(&p, 1, 60000) <= 0) break;
    char buffer[4096];
    ssize_t n = read(out[0], buffer, sizeof(buffer));
    if (n <= 0) break;
    run.output.append(buffer, size_t(n));
  }
  close(out[0]);
  return run;
}

class ErrReporter : public testing::Test {
 protected:
  // Removes what earlier runs left, so a log or dump found afterwards comes from this run.
  // Removing a file that does not exist is no error.
  void SetUp() override {
    std::filesystem::remove(TestDataDir() + "/Zentharo.log");
    std::filesystem::remove(TestDataDir() + "/Crash.dmp");
  }
};

TEST_F(ErrReporter, SendDeliversTheReportAfterTheChildEnded) {
  Sink sink;
  ChildRun run = RunChild(std::to_string(sink.port), ErrReporterTest::AnswerSend);
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_TRUE(sink.WaitDone()) << run.output;
  EXPECT_NE(sink.message.find("\r\nAssertion: x\r\n"), std::string::npos) << sink.message;
  EXPECT_NE(sink.message.find("Subject: Error:Assertion "), std::string::npos);
  // The scripted player typed notes into the dialog and clicked send.
  EXPECT_NE(sink.message.find(" (file.cpp:12) (notes)\r\n"), std::string::npos);
  // The scripted notes hold two lines, so this also checks that a line end inside the notes
  // arrives as CR LF.
  EXPECT_NE(sink.message.find("User notes:\r\nScripted notes: it broke\r\nwhile loading\r\n"),
            std::string::npos)
      << sink.message;
  EXPECT_NE(run.output.find("crash reporter: the report was sent"), std::string::npos)
      << run.output;
  EXPECT_TRUE(std::filesystem::exists(TestDataDir() + "/Crash.dmp"));
}

TEST_F(ErrReporter, NothingIsSentWithoutTheSendButton) {
  struct Case {
    bool configured;
    ErrReporterTest mode;
    const char* says;
  } cases[] = {
      {true, ErrReporterTest::AnswerDontSend, "crash reporter: the player chose not to send"},
      {true, ErrReporterTest::NoDisplay, "no crash reporter started: no display"},
      {false, ErrReporterTest::AnswerSend,
       "no crash reporter started: the report mail is not configured"},
      {true, ErrReporterTest::FailStart,
       "no crash reporter started: the reporter process could not be started"},
  };
  for (const Case& c : cases) {
    // The test framework calls SetUp once per test, not per case. Without this call the first
    // case's dump would satisfy the checks of the others.
    SetUp();
    Sink sink;
    ChildRun run = RunChild(c.configured ? std::to_string(sink.port) : "none", c.mode);
    EXPECT_EQ(run.exitCode, 1) << c.says;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    // No WaitDone here, since no connection is expected. The sink's thread keeps polling for one
    // until its destructor tells it to stop.
    EXPECT_FALSE(sink.connected) << c.says;
    // The report and the minidump are written whatever the reporter does.
    EXPECT_NE(TestReadCrashLog().find("Assertion: x"), std::string::npos) << c.says;
    EXPECT_TRUE(std::filesystem::exists(TestDataDir() + "/Crash.dmp")) << c.says;
  }
}

}  // namespace
