/*
 * Exercises the network diagnostic at three levels: the command runner alone, whole runs without a
 * display, and the modal dialog on the software desktop. Small shell scripts play the configured
 * tools and loopback sockets play the servers, so the expected log text can be worked out in
 * advance. The fixture puts harmless settings in place, a test overrides what it needs and calls
 * DiagRun, which blocks until the run is over, and then the log file is compared. Settings and
 * hooks outlive a single run, so a test that changes more than the fixture resets has to restore
 * it itself.
 */
#include "net/diaglib/diaglib.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/os/addr.h"
#include "base/os/oswindow.h"
#include "base/rtl/prop.h"
#include "base/services/url.h"
#include "net/diaglib/diaginternal.h"
#include "platform/window/desktop.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

// Widens byte by byte, which holds for ASCII text; a multi-byte UTF-8 character would come out as
// several wrong units.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The runner starts the file as a program of its own, so it needs both the interpreter line and
// the execute bits.
std::string Script(const std::string& dir, const std::string& name, const std::string& body) {
  std::string path = dir + "/" + name;
  TestWriteFile(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
  return path;
}

void SetCommand(unsigned which, const std::vector<std::string>& args) {
  std::vector<std::u16string> wide;
  for (const std::string& a : args) wide.push_back(Wide(a));
  // The pointers are collected in a second pass, once wide has stopped growing; taken during the
  // first loop they could dangle when the vector moves its strings.
  std::vector<const wchar*> list;
  for (const std::u16string& w : wide) list.push_back(w.c_str());
  DiagSetCommand(which, list.data(), unsigned(list.size()));
}

void SetTarget(unsigned which, const std::string& host) { DiagSetTarget(which, Wide(host).c_str()); }

// Waits for a condition the code under test brings about; the bound only keeps
// a broken build from hanging.
template <typename Done>
bool WaitUntil(Done done) {
  // 3000 rounds of 10 ms bound the wait at about 30 seconds.
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One more look after the last sleep, so a condition met during that sleep still counts.
  return done();
}

// Processes of the group that are not zombies.
unsigned LiveInGroup(pid_t group) {
  // Scans the process table instead of asking about one pid, because a group can outlive its
  // leader: a background child keeps the group id after the shell has gone.
  unsigned live = 0;
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    // Entries of /proc that begin with a digit are processes; the rest is system information.
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself contain spaces or a closing
    // parenthesis, so the fields are parsed from the last one: " S 120 118 ..." gives state S,
    // parent 120 and group 118.
    size_t close = text.rfind(')');
    // A process that ended between the directory read and the open leaves an empty text and is
    // skipped.
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0, pgrp = 0;
    if (sscanf(text.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 && pgrp == group &&
        state != 'Z')
      ++live;
  }
  closedir(proc);
  return live;
}

// Gives 0 while the file does not exist or is still empty, so callers can poll for a value above
// 0.
pid_t ReadPid(const std::string& path) {
  std::string text = TestReadFile(path);
  return text == "<missing>" ? 0 : pid_t(atoi(text.c_str()));
}

// A listening socket on 127.0.0.1.
struct Listener {
  int fd = -1;
  unsigned port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which lets the kernel pick a free one; getsockname
    // below reads back which it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    // No accept is needed for a client to see its connect succeed: the kernel completes the
    // handshake for connections waiting in the backlog.
    EXPECT_EQ(listen(fd, 16), 0);
    socklen_t length = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
  }
  ~Listener() {
    if (fd >= 0) close(fd);
  }
};

// A loopback web peer: takes one request, answers with reply and closes.
struct WebPeer {
  Listener listener;
  std::string request;
  std::thread thread;
  // The thread serves a single connection, so a test needs a new peer for every run that queries
  // it. The request is stored before the reply goes out, so it is complete once the client has
  // seen that reply.
  explicit WebPeer(std::string reply) {
    thread = std::thread([this, reply] {
      // The 30-second polls keep the join in the destructor from hanging when no client comes or
      // the client stops sending.
      pollfd p = {listener.fd, POLLIN, 0};
      if (poll(&p, 1, 30000) != 1) return;
      int c = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      char buf[1024];
      // Reads up to the blank line that ends an HTTP request header; the request may arrive in
      // pieces, and the size check stops a client that never sends that line.
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 4096) {
        pollfd q = {c, POLLIN, 0};
        if (poll(&q, 1, 30000) != 1) break;
        ssize_t got = recv(c, buf, sizeof(buf), 0);
        if (got <= 0) break;
        request.append(buf, size_t(got));
      }
      // send may take less than it was given, so the loop goes on from the first unsent byte.
      // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that
      // would end the test program.
      for (size_t done = 0; done < reply.size();) {
        ssize_t sent = send(c, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) break;
        done += size_t(sent);
      }
      // Closing matters as much as the reply: the web query waits for the disconnect before it
      // looks at the text.
      close(c);
    });
  }
  ~WebPeer() { thread.join(); }
};

// Binding first and releasing the port again yields a number that was free a moment ago, so a
// connect to it is refused instead of timing out.
unsigned ClosedPort() {
  Listener l;
  return l.port;  // closed again when l goes
}

class Diag : public testing::Test {
 protected:
  // Commands all run a script that succeeds silently and targets are all switched off, so a test
  // that sets nothing starts no system tool and contacts no host. Each test then turns on just the
  // parts it checks.
  void SetUp() override {
    DiagResetSettings();
    dir = TestMakeDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string ok = Script(dir, "ok.sh", "exit 0\n");
    for (unsigned i = 0; i < DIAG_COMMANDS; ++i) SetCommand(i, {ok});
    for (unsigned i = 0; i < DIAG_TARGETS; ++i) DiagSetTarget(i, u"");
    // With no display reported, DiagRun returns by itself after the log is written; a dialog would
    // wait for a click.
    OsWindowSetHeadlessForTest(1);
  }
  void TearDown() override {
    // Drops settings such as the script paths, which belong to this test's folder, before the next
    // test runs.
    DiagResetSettings();
    OsWindowSetHeadlessForTest(-1);
  }
  std::string LogPath() const { return dir + "/NetworkDiag.log"; }
  // DiagRun blocks until the test thread has written the log, so the file can be read straight
  // away. The result is 0 without a display, whether the run completed or was cancelled.
  std::string Run(int expect = 0) {
    EXPECT_EQ(DiagRun(Wide(LogPath()).c_str()), expect);
    return TestReadFile(LogPath());
  }
  std::string dir;
};

// --- the command runner

struct Runner {
  // Gives DiagExec a state of its own with no test thread, so the command runs on the calling
  // thread and its output lands in out instead of a log.
  DiagState* state = DiagStateCreate();
  DiagText out;
  ~Runner() { DiagStateDestroy(state); }
  std::string Exec(const std::vector<std::string>& command, const char* target = nullptr) {
    DiagExec(state, &out, command, target);
    return out.Take();
  }
};

// The script's first command checks the input side: read fails at once when standard input is at
// its end, so the tool cannot sit waiting for somebody to type.
TEST_F(Diag, RunnerCapturesBothStreamsAndAnUnfinishedLastLine) {
  std::string long_line(20000, 'x');
  std::string script = Script(dir, "streams.sh",
                              "read line || echo 'input ended'\n"
                              "printf 'out one\\nout two\\n'\n"
                              "printf 'err one\\n' >&2\n"
                              "printf 'no line feed'\n");
  Runner r;
  std::string text = r.Exec({script, "a b"}, "127.0.0.1");
  // Finding the heading at position 0 proves it comes before any output. The argument "a b" is
  // passed as one but shown without quotes, and the target follows the configured arguments.
  EXPECT_EQ(text.rfind("*--> " + script + " a b 127.0.0.1 <--*\n", 0), 0u) << text;
  for (const char* line : {"input ended\n", "out one\nout two\n", "err one\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // The unfinished last line comes at the end of its stream (the other
  // stream's reader may still add its line after it).
  size_t last = text.find("no line feed");
  ASSERT_NE(last, std::string::npos) << text;
  // "no line feed" has 12 characters, so this is whatever follows the unfinished line.
  std::string after = text.substr(last + 12);
  EXPECT_TRUE(after.empty() || after == "err one\n") << after;

  // A line longer than the reader's block arrives whole when nothing else writes.
  std::string longer = Script(dir, "long.sh", "printf '%s\\n' " + long_line + "\n");
  EXPECT_EQ(r.Exec({longer}), "*--> " + longer + " <--*\n" + long_line + "\n");
  // This looks at the first script's text: an exit code of 0 is not mentioned in the log.
  EXPECT_EQ(text.find("exit code"), std::string::npos);
}

TEST_F(Diag, RunnerReportsExitCodesAndMissingTools) {
  Runner r;
  std::string three = Script(dir, "three.sh", "exit 3\n");
  EXPECT_NE(r.Exec({three}).find("'" + three + "' exit code 3\n"), std::string::npos);
  std::string killed = Script(dir, "killed.sh", "kill -TERM $$\n");
  // A tool killed by a signal is reported the way shells do it, as 128 plus the signal number:
  // SIGTERM is 15, hence 143.
  EXPECT_NE(r.Exec({killed}).find("exit code 143\n"), std::string::npos);
  // One path and one bare name, so both the direct start and the PATH search are covered; the 2
  // expected below is ENOENT.
  for (const char* missing : {"/nonexistent/diag-tool", "krz-no-such-diag-tool"}) {
    std::string text = r.Exec({missing, "-x"});
    EXPECT_NE(text.find("Exec() failed 2\n"), std::string::npos) << text;
  }
}

TEST_F(Diag, CancelEndsTheCommandAndItsWholeGroup) {
  std::string pidFile = dir + "/pid";
  // The pid is written to a temporary name and moved into place, so the polling test cannot read a
  // half-written number.
  std::string script = Script(dir, "slow.sh",
                              "echo $$ > " + pidFile + ".tmp; mv " + pidFile + ".tmp " + pidFile +
                                  "\nsleep 300\necho never\n");
  Runner r;
  // DiagExec blocks while the script sleeps, so it runs on a second thread and this one is free to
  // cancel it.
  std::thread run([&] { DiagExec(r.state, &r.out, {script}, nullptr); });
  ASSERT_TRUE(WaitUntil([&] { return ReadPid(pidFile) > 0; }));
  // The script's own pid serves as the group id, which holds because the runner starts a command
  // as the leader of a new process group.
  pid_t group = ReadPid(pidFile);
  DiagCancel(r.state);
  run.join();  // without waiting for the sleep
  std::string text = r.out.Take();
  EXPECT_NE(text.find("exit code 1\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("never"), std::string::npos);
  // The sleep is a child of the shell, so ending the shell alone would leave it behind; the whole
  // group has to go. The check polls because the processes disappear a little after the signal.
  EXPECT_TRUE(WaitUntil([&] { return LiveInGroup(group) == 0; }));
}

TEST_F(Diag, AGrandchildLeftBehindDoesNotHoldTheRun) {
  std::string pidFile = dir + "/pid";
  // The background sleep inherits the output pipes and holds them open after the shell exits, so a
  // runner that read until end of file would wait the full 300 seconds.
  std::string script = Script(dir, "leaves.sh",
                              "echo $$ > " + pidFile + "\nsleep 300 &\necho started\nexit 0\n");
  Runner r;
  std::string text = r.Exec({script});
  EXPECT_NE(text.find("started\n"), std::string::npos);
  // The shell itself ended with 0, so clearing away its leftover child must not show up as a
  // failure.
  EXPECT_EQ(text.find("exit code"), std::string::npos);
  pid_t group = ReadPid(pidFile);
  ASSERT_GT(group, 0);
  EXPECT_TRUE(WaitUntil([&] { return LiveInGroup(group) == 0; }));
}

// --- whole runs (no display: the run ends by itself once the log is written)

std::string Rule() { return std::string(78, '=') + "\r\n"; }
// What the log holds at the start of a block, with line ends as they are in the file; the blank
// line in front is part of it.
std::string Block(const char* label) { return "\r\n" + Rule() + "= " + label + "\r\n" + Rule(); }

// Returns the text after from up to the next to, or up to the end when to is absent. A missing
// from gives a marker text, so the comparison fails and shows what was not found.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  size_t a = text.find(from);
  if (a == std::string::npos) return "<no " + from + ">";
  a += from.size();
  size_t b = text.find(to, a);
  return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// The return of -1 hands other names to the real lookup. The three addresses are deliberately not
// in numeric order, so a log that sorted them would fail the test.
int StandIn(const wchar* name, unsigned port, NetAddress* out, unsigned max) {
  if (std::u16string(name) != u"echo.test") return -1;
  const wchar* addresses[] = {u"127.0.0.3", u"127.0.0.1", u"127.0.0.2"};
  for (unsigned i = 0; i < 3 && i < max; ++i) AddrFromString(&out[i], addresses[i], port);
  return 3;
}

TEST_F(Diag, AWholeRunWritesItsLog) {
  SetCommand(DIAG_COMMAND_ADAPTERS, {Script(dir, "adapters.sh", "echo 'eth0 up'\n")});
  SetCommand(DIAG_COMMAND_CONNECTIONS, {Script(dir, "conns.sh", "echo 'tcp 1'\nexit 3\n")});
  // The first address's trace ends last, so the order of the log is the order
  // of the addresses, not of completion.
  std::string marker = dir + "/marker";
  SetCommand(DIAG_COMMAND_ROUTE_TRACE,
             {Script(dir, "trace.sh",
                     "if [ \"$2\" = 127.0.0.3 ]; then i=0; while [ ! -e " + marker +
                         " ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done; fi\n"
                         "touch " + marker + "\necho \"trace $*\"\n"),
              "-q"});
  // Feeds the log writer the awkward bytes: a CR LF pair, a NUL within a line, a lone CR and a
  // last line without a line feed.
  SetCommand(DIAG_COMMAND_GRAPHICS,
             {Script(dir, "gpu.sh", "printf 'gpu one\\r\\nnul\\0byte\\n'\nprintf 'cr\\ronly'\n")});
  WebPeer web("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>203.0.113.7</body></html>");
  SetTarget(DIAG_TARGET_ADDRESS_SERVICE, "127.0.0.1:" + std::to_string(web.listener.port));
  // The connect test gets one port that answers and one that refuses, so both result lines appear
  // for the same host.
  Listener open;
  unsigned refused = ClosedPort();
  unsigned ports[] = {open.port, refused};
  DiagSetConnectPortsForTest(ports, 2);
  SetTarget(DIAG_TARGET_DIAG_HOST, "127.0.0.1");
  // Port 70000 is above the 65535 limit, so this target fails in the lookup without depending on a
  // name server.
  SetTarget(DIAG_TARGET_FILE_SERVER, "localhost:70000");
  DiagSetTarget(DIAG_TARGET_LOGIN_GATEWAY, nullptr);
  SetTarget(DIAG_TARGET_ECHO_HOST, "echo.test");
  DiagSetLookupForTest(StandIn);

  std::string log = Run();
  utsname name{};
  uname(&name);
  unsigned v[3] = {};
  // The expected numbers come from the running kernel, so the header check holds on whatever
  // machine runs the test.
  sscanf(name.release, "%u.%u.%u", &v[0], &v[1], &v[2]);
  std::string header = "Zentharo diagnostic utility [" + std::to_string(BuildGetNumber()) +
                       "]\r\n\r\nWindows version: " + std::to_string(v[0]) + "." +
                       std::to_string(v[1]) + "\r\nBuild " + std::to_string(v[2]) + "\r\n" +
                       name.version + "\r\n\r\n";
  EXPECT_EQ(log.rfind(header, 0), 0u) << log.substr(0, 200);

  // The blocks in order, each ending with its time.
  size_t at = 0;
  for (const char* label : kDiagTestLabels) {
    size_t block = log.find(Block(label), at);
    ASSERT_NE(block, std::string::npos) << label;
    size_t done = log.find("Completed in ", block);
    ASSERT_NE(done, std::string::npos) << label;
    EXPECT_NE(log.find(" seconds\r\n\r\n", done), std::string::npos);
    // The next search begins just after this block's start, so a label that appears out of order
    // is not found.
    at = block + 1;
  }
  EXPECT_NE(log.find("\r\neth0 up\r\nCompleted in "), std::string::npos);
  EXPECT_NE(log.find("tcp 1\r\n'" + dir + "/conns.sh' exit code 3\r\n"), std::string::npos);

  // The web query: the request as sent, the body of the reply.
  EXPECT_EQ(web.request, "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" +
                             std::to_string(web.listener.port) + "\r\n\r\n");
  EXPECT_EQ(Between(log, Block("Discovering external address"), "Completed in "),
            "Host: 127.0.0.1:" + std::to_string(web.listener.port) + "\r\n203.0.113.7\r\n\r\n");

  // The connect test: one line per port, right-aligned addresses; the failed
  // lookup and the empty settings go on to the next host.
  std::string connect = Between(log, Block("Checking server connectivity"), "Completed in ");
  char line[128];
  snprintf(line, sizeof(line), "%20s - connect succeeded\r\n",
           ("127.0.0.1:" + std::to_string(open.port)).c_str());
  EXPECT_NE(connect.find(line), std::string::npos) << connect;
  snprintf(line, sizeof(line), "%20s - connect failed\r\n",
           ("127.0.0.1:" + std::to_string(refused)).c_str());
  EXPECT_NE(connect.find(line), std::string::npos) << connect;
  EXPECT_EQ(connect.find("Host: 127.0.0.1\r\n"), 0u) << connect;
  EXPECT_NE(connect.find("failed\r\n\r\nHost: localhost:70000\r\nlocalhost:70000 - address lookup "
                         "failed\r\nAuthentication server: no host configured, skipped\r\nLogin "
                         "gateway: no host configured, skipped\r\n"),
            std::string::npos)
      << connect;

  // The route trace: one command per address, the address last, in address order.
  std::string trace = Between(log, Block("Tracing network paths"), "Completed in ");
  std::string expect = "Host: echo.test\r\n";
  for (const char* address : {"127.0.0.3", "127.0.0.1", "127.0.0.2"})
    expect += "*--> " + dir + "/trace.sh -q " + address + " <--*\r\ntrace -q " + address + "\r\n";
  EXPECT_EQ(trace, expect);

  // Line ends: CR LF only; no CR or NUL of the text itself.
  EXPECT_NE(log.find("gpu one\r\nnulbyte\r\ncronly"), std::string::npos);
  EXPECT_EQ(log.find('\0'), std::string::npos);
  // Checks the pairing in both directions: an LF without a CR before it and a CR without an LF
  // after it both fail.
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i] == '\n') {
      EXPECT_EQ(log[i - 1], '\r') << i;
    }
    if (log[i] == '\r') {
      EXPECT_EQ(log[i + 1], '\n') << i;
    }
  }
  std::string end = Block("Result") + "Test complete\r\n<EOF>\r\n";
  EXPECT_EQ(log.substr(log.size() - end.size()), end);
  struct stat st;
  ASSERT_EQ(stat(LogPath().c_str(), &st), 0);
  // The log describes the player's machine and network, so only its owner may read it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Diag, WebRepliesWithoutTheBodyMarkersAreInvalid) {
  struct Case {
    std::string reply;
    const char* expect;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n<html>no body</html>", "Invalid http response\r\n"},
      {"HTTP/1.1 200 OK\r\n\r\n<body>unclosed", "Invalid http response\r\n"},
      // Past the 64 KiB kept of a reply, the markers are not seen.
      {"HTTP/1.1 200 OK\r\n\r\n" + std::string(70000, 'x') + "<body>late</body>",
       "Invalid http response\r\n"},
      {"HTTP/1.1 200 OK\r\n\r\n<body></body>", "\r\n\r\n"},
  };
  // Four runs with a new peer each. The last case has both markers with nothing between them: that
  // is a valid reply, logged as an empty line and the usual blank line.
  for (const Case& c : cases) {
    WebPeer web(c.reply);
    SetTarget(DIAG_TARGET_ADDRESS_SERVICE, "127.0.0.1:" + std::to_string(web.listener.port));
    std::string log = Run();
    std::string block = Between(log, Block("Discovering external address"), "Completed in ");
    EXPECT_EQ(block, "Host: 127.0.0.1:" + std::to_string(web.listener.port) + "\r\n" + c.expect);
  }
  SetTarget(DIAG_TARGET_ADDRESS_SERVICE, "127.0.0.1:" + std::to_string(ClosedPort()));
  EXPECT_NE(Run().find("\r\nConnect failed\r\n"), std::string::npos);
}

// Answers 0 addresses instead of -1, so the lookup counts as failed and no built server name
// reaches the real resolver.
int RefuseAll(const wchar*, unsigned, NetAddress*, unsigned) { return 0; }

TEST_F(Diag, ServerTargetsFollowTheHostNameSettings) {
  HProfile settings = ProfileCreate();
  ProfileSetString(settings, u"Web", u"DnsBaseOwn", u"own.test");
  UrlApplySettings(settings);
  HandleClose(settings);
  // Null brings back the built name, undoing the fixture's setting; with the base "own.test" the
  // file server becomes File1.own.test.
  DiagSetTarget(DIAG_TARGET_FILE_SERVER, nullptr);
  DiagSetTarget(DIAG_TARGET_AUTH_SERVER, nullptr);
  DiagSetLookupForTest(RefuseAll);
  for (bool qualified : {false, true}) {
    DiagSetQualifiedHostNames(qualified);
    std::string dot = qualified ? "." : "";
    std::string connect = Between(Run(), Block("Checking server connectivity"), "Completed in ");
    EXPECT_EQ(connect,
              "Diagnostic host: no host configured, skipped\r\n"
              "Host: File1.own.test" + dot + "\r\nFile1.own.test" + dot +
                  " - address lookup failed\r\n"
                  "Host: Auth1.own.test" + dot + "\r\nAuth1.own.test" + dot +
                  " - address lookup failed\r\n"
                  "Login gateway: no host configured, skipped\r\n");
  }
  // The fixture resets the diagnostic's settings but not these, so the changed host base would
  // carry over into later tests.
  UrlResetSettings();
}

// Cancels during the first of the six tests. The rest must not start, yet the log still ends with
// its result block.
TEST_F(Diag, CancellingARunEndsItsCommandAndLogsCanceled) {
  std::string pidFile = dir + "/pid";
  SetCommand(DIAG_COMMAND_ADAPTERS,
             {Script(dir, "slow.sh", "echo $$ > " + pidFile + ".tmp; mv " + pidFile + ".tmp " +
                                         pidFile + "\nsleep 300\n")});
  // Run blocks this thread, so a second one waits for the tool's pid, which proves the command has
  // started, and then cancels.
  std::thread canceller([&] {
    if (WaitUntil([&] { return ReadPid(pidFile) > 0; })) DiagCancelForTest();
  });
  std::string log = Run();
  canceller.join();
  pid_t group = ReadPid(pidFile);
  ASSERT_GT(group, 0);
  EXPECT_TRUE(WaitUntil([&] { return LiveInGroup(group) == 0; }));
  std::string end = Block("Result") + "Test canceled\r\n<EOF>\r\n";
  EXPECT_EQ(log.substr(log.size() - end.size()), end);
  // The second test's heading is missing because the run checks for a cancel before it begins
  // another test.
  EXPECT_EQ(log.find(Block("Detecting network connections")), std::string::npos);
}

TEST_F(Diag, TheLogReplacesAFileAndNeverFollowsALink) {
  std::string target = dir + "/elsewhere";
  TestWriteFile(target, "keep");
  // Links stand at both names the writer touches, the log and its temporary sibling. Following
  // either would overwrite the file that holds "keep".
  ASSERT_EQ(symlink(target.c_str(), LogPath().c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), (LogPath() + ".tmp").c_str()), 0);
  std::string log = Run();
  EXPECT_EQ(TestReadFile(target), "keep");
  struct stat st;
  // lstat looks at the entry itself; stat would follow a surviving link and report a regular file.
  ASSERT_EQ(lstat(LogPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_NE(log.find("Test complete"), std::string::npos);
}

TEST_F(Diag, ALogThatCannotBeWrittenIsReported) {
  TestLogCapture capture;
  // The folder does not exist, so creating the temporary file fails. The run still ends normally
  // with 0; the failure shows in the program's own log.
  EXPECT_EQ(DiagRun(Wide(dir + "/missing/NetworkDiag.log").c_str()), 0);
  EXPECT_TRUE(capture.Contains(u"Diag: cannot write the log"));
  // Nothing is left behind, not even the temporary file.
  EXPECT_EQ(TestReadFile(dir + "/missing/NetworkDiag.log.tmp"), "<missing>");
}

// --- the dialog on the software desktop, with a display reported

struct DialogScript {
  // What the script does to the dialog, once, at the first idle moment in which the button state
  // equals atState.
  enum Action { CLICK, CLOSE, ESCAPE } action;
  unsigned atState;
  // The button states in the order they appeared, with repeats collapsed: 0, 0, 0, 1, 1 is stored
  // as 0, 1.
  std::vector<unsigned> seen;
  bool acted = false;
  HWindow hidden = nullptr;
  // Stays at 99 if the hook never looked at the window, so the later comparison with SW_HIDE fails
  // in that case too.
  unsigned hiddenState = 99;
};
// The hook is a plain function pointer without a user argument, so it reaches the current script
// through this global; it is set before the hook is installed and must outlive the run.
DialogScript* g_script = nullptr;

void Hook(HWindow dialog, unsigned state) {
  DialogScript& s = *g_script;
  if (s.seen.empty() || s.seen.back() != state) s.seen.push_back(state);
  if (s.hidden) s.hiddenState = WinGetShowState(s.hidden);
  // The state is recorded above this line, so states that follow the action are still collected
  // although nothing more is done.
  if (s.acted || state != s.atState) return;
  s.acted = true;
  switch (s.action) {
    case DialogScript::CLICK: {
      // The button's middle: (70 + 25, 80 + 6) dialog units.
      int x = 95 * 3 / 2, y = 86 * 13 / 8;
      // In whole pixels the position is 142, 139. The button calls carry no position, so the move
      // has to come first, and a click needs both the press and the release.
      WinInputMouseMove(dialog, x, y);
      WinInputButton(dialog, 0, true, 1);
      WinInputButton(dialog, 0, false, 1);
      break;
    }
    case DialogScript::CLOSE:
      WinInputClose(dialog);
      break;
    case DialogScript::ESCAPE:
      WinInputKey(dialog, 0x01, false, 0, true, false);
      break;
  }
}

intptr_t PlainProc(HWindow w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return WinDefWindowProc(w, m, wp, lp);
}

// Runs the dialog once per way of ending it, and checks the result, the button states passed
// through, the log and what becomes of the window that was active before.
TEST_F(Diag, DialogButtonStates) {
  OsWindowSetHeadlessForTest(0);
  WinSoftReset();
  std::string opened = dir + "/opened";
  HProfile settings = ProfileCreate();
  // The opener writes its first argument to a file, which shows whether the log was opened and
  // with which path.
  std::u16string opener = Wide(Script(dir, "opener.sh", "printf '%s' \"$1\" > " + opened + "\n"));
  ProfileSetString(settings, u"Web", u"Opener", opener.c_str());
  UrlApplySettings(settings);
  HandleClose(settings);
  std::string slow = Script(dir, "slow.sh", "sleep 300\n");

  // A slow run holds state 0 long enough for a cancel to hit it; a quick one gets to state 2,
  // where ending the dialog gives result 1.
  struct Case {
    DialogScript::Action action;
    unsigned atState;
    bool slowRun;
    int result;
    std::vector<unsigned> seen;
  } cases[] = {
      {DialogScript::CLICK, 0, true, 0, {0, 1}},   // Cancel, then "Canceling"
      {DialogScript::ESCAPE, 0, true, 0, {0, 1}},  // Escape presses the cancel button
      {DialogScript::CLOSE, 0, true, 0, {0}},      // closing while running cancels
      {DialogScript::CLICK, 2, false, 1, {0, 2}},  // "View results"
      {DialogScript::CLOSE, 2, false, 1, {0, 2}},  // closing after the run views too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    SetCommand(DIAG_COMMAND_ADAPTERS, {c.slowRun ? slow : dir + "/ok.sh"});
    // Removes what the previous case's opener wrote, so an old path cannot make this case pass.
    remove(opened.c_str());
    WinCreateInfo info;
    info.proc = PlainProc;
    HWindow device = WinCreate(info);
    // Focus makes this the active window, the one DiagRun hides and later brings back.
    WinSetFocus(device);
    DialogScript script{c.action, c.atState, {}, false, device, 99};
    g_script = &script;
    DiagSetIdleHookForTest(Hook);
    EXPECT_EQ(DiagRun(Wide(LogPath()).c_str()), c.result);
    g_script = nullptr;
    DiagSetIdleHookForTest(nullptr);
    EXPECT_TRUE(script.acted);
    EXPECT_EQ(script.seen, c.seen);
    // The last sample was taken while the dialog was still up, so this proves the window was
    // hidden during the run; the next check covers its state afterwards.
    EXPECT_EQ(script.hiddenState, unsigned(SW_HIDE));
    EXPECT_EQ(WinGetShowState(device), unsigned(c.result == 1 ? SW_SHOWMINIMIZED : SW_SHOW));
    std::string log = TestReadFile(LogPath());
    EXPECT_NE(log.find(c.result ? "Test complete" : "Test canceled"), std::string::npos);
    if (c.result == 1) {
      // The opener is a separate process, so its file may be read only after it has ended.
      EXPECT_TRUE(WaitUntil([] { return UrlOpenersRunning() == 0; }));
      EXPECT_EQ(TestReadFile(opened), LogPath());
    }
    WinDestroy(device);
    // With the test's own window destroyed the table must be empty; anything left would be a
    // window the dialog failed to release.
    EXPECT_EQ(OsWindowTableSize(), 0u);
  }
  UrlResetSettings();
}

}  // namespace
