// The test thread "Diag" and its test kinds: commands, the web query, the
// connect test and the route trace; the log text and the log file.
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/os/addr.h"
#include "base/os/lookup.h"
#include "base/os/ospath.h"
#include "base/os/ostime.h"
#include "base/os/socket.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "net/diaglib/diaginternal.h"

// The position in this table is the test's number: RunTest switches on it and the status records
// carry it, so a reordering has to be made in RunTest as well.
const char* const kDiagTestLabels[DIAG_TESTS] = {
    "Gathering adapter settings",   "Detecting network connections",
    "Discovering external address", "Checking server connectivity",
    "Tracing network paths",        "Running DirectX diagnostic",
};

// --- the log text

void DiagText::Append(const char* bytes, unsigned count) {
  CritSectLock hold(&m_lock);
  // The count includes the closing NUL, so new bytes begin on top of it. With "abc" stored the
  // count is 4: two more bytes go to positions 3 and 4 and the count becomes 6.
  unsigned at = m_text.Count() ? m_text.Count() - 1 : 0;
  m_text.SetCount(at + count + 1);
  memcpy(m_text.Data() + at, bytes, count);
  m_text[at + count] = 0;
}

void DiagText::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The lock covers the whole formatting, because socket notifications can write to the log while
  // the test thread does; a line therefore arrives in one piece.
  CritSectLock hold(&m_lock);
  StrAppendPrintfArgsA(&m_text, format, args);
  va_end(args);
}

// Hands the text over and leaves the buffer empty, so a second call gives just what was added
// since. The closing NUL is not part of the result, and a buffer never written to gives an empty
// text.
std::string DiagText::Take() {
  CritSectLock hold(&m_lock);
  std::string text(m_text.Data() ? m_text.Data() : "", m_text.Count() ? m_text.Count() - 1 : 0);
  m_text.SetCount(0);
  return text;
}

// --- state

DiagState* DiagStateCreate() {
  DiagState* state = new DiagState;
  state->cancelFd = eventfd(0, EFD_CLOEXEC);
  // Not fatal: the descriptor stays negative, DiagCancel leaves it out, and the flag and the event
  // still work.
  if (state->cancelFd < 0) LogMsgA(1, "Diag: no cancel descriptor (%s)", strerror(errno));
  return state;
}

void DiagStateDestroy(DiagState* state) {
  // The test thread works on this state until it ends, so it must have been waited for and its
  // handle cleared first.
  ASSERT(!state->thread);
  if (state->cancelFd >= 0) close(state->cancelFd);
  delete state;
}

void DiagCancel(DiagState* state) {
  // One cancel goes out in three forms: the flag for code that checks between steps, the event for
  // WaitFor, and the descriptor for code that polls descriptors. The flag comes first, so whoever
  // the other two wake already sees it.
  state->cancelled = true;
  state->cancelEvent.Set();
  if (state->cancelFd >= 0) {
    // Adding 1 makes the eventfd readable, and it stays so until somebody reads it; a poll that
    // starts after the cancel therefore returns at once. A write interrupted by a signal is
    // repeated.
    uint64_t one = 1;
    while (write(state->cancelFd, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
  }
}

void DiagPost(DiagState* state, DiagUiRecord record) {
  {
    // The record is queued before the wake-ups and the lock is released in between, so the woken
    // thread finds the record and need not wait for the lock.
    CritSectLock hold(&state->uiLock);
    state->ui.push_back(record);
  }
  // WM_NULL carries no meaning; it just makes a waiting message loop turn once and look at the
  // queue. Without a window the event alone does this.
  if (state->window) WinPostMessage(state->window, WM_NULL, 0, 0);
  state->uiEvent.Set();
}

namespace {

// Indexed by the DIAG_TARGET numbers; used where no host name exists that could be printed.
const char* const kTargetRoles[DIAG_TARGETS] = {
    "External address service", "Diagnostic host", "File server",
    "Authentication server",     "Login gateway",   "Echo host",
};

void Rule(DiagText* log) {
  log->Printf("%s\n", "==============================================================================");
}

// Writes the host line, or the skip line of an empty setting; false to skip.
bool HostLine(DiagState* s, unsigned target) {
  const std::u16string& host = s->targets[target];
  if (host.empty()) {
    s->log.Printf("%s: no host configured, skipped\n", kTargetRoles[target]);
    return false;
  }
  s->log.Printf("Host: %S\n", host.c_str());
  return true;
}

// Waits until done() holds, the time is up or the run is cancelled.
template <typename Done>
bool WaitFor(DiagState* s, unsigned ms, Done done) {
  // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFFF0 to 0x10
  // it gives 32.
  uint32_t start = ExeTimeGetMs();
  for (;;) {
    // The condition is tested before the time and the cancel, so a result that arrives at the last
    // moment still counts. It is tested again after every wake, so a signal left over from earlier
    // work does no harm.
    if (done()) return true;
    uint32_t elapsed = ExeTimeGetMs() - start;
    if (elapsed >= ms || s->cancelled) return false;
    Event::WaitAny(&s->testEvent, &s->cancelEvent, ms - elapsed);
  }
}

// Waits in 1-second steps for what an abort completes for sure.
template <typename Done>
void WaitAborted(DiagState* s, Done done) {
  while (!done()) s->testEvent.Wait(1000);
}

// --- lookup

struct LookupWait {
  DiagState* state;
  CritSect lock;
  // LookupWait lives on the stack of Lookup, and the callback writes into it, so Lookup must not
  // return before this is set.
  bool done = false;
  std::vector<NetAddress> addresses;
};

void LookupDone(uintptr_t parameter, const wchar*, unsigned count, const NetAddress* addresses) {
  LookupWait* w = reinterpret_cast<LookupWait*>(parameter);
  // Read now because the waiter may leave and drop w once it sees done; the Set below must not go
  // through w.
  DiagState* state = w->state;
  {
    CritSectLock hold(&w->lock);
    w->addresses.assign(addresses, addresses + count);
    w->done = true;
  }
  state->testEvent.Set();
}

// The addresses of the target; writes the failure line when there are none.
bool Lookup(DiagState* s, unsigned target, unsigned port, std::vector<NetAddress>* out) {
  // A negative answer falls through to the real lookup, while 0 counts as a failed one. A count
  // above 16 is cut to the size of the array.
  if (s->lookupStandIn) {
    NetAddress found[16];
    int count = s->lookupStandIn(s->targets[target].c_str(), port, found, 16);
    if (count >= 0) {
      out->assign(found, found + (count < 16 ? count : 16));
      if (out->empty()) s->log.Printf("%S - address lookup failed\n", s->targets[target].c_str());
      return !out->empty();
    }
  }
  LookupWait w;
  w.state = s;
  auto done = [&] {
    CritSectLock hold(&w.lock);
    return w.done;
  };
  uint32_t id = 0;
  AddrLookup(&id, LookupDone, s->targets[target].c_str(), port, reinterpret_cast<uintptr_t>(&w));
  if (!WaitFor(s, DIAG_WAIT_MS, done)) {
    // Cancelling does not remove the need to wait: w may go away only after the callback has run,
    // so the function stays until done is set.
    AddrLookupCancel(LookupDone, id);
    WaitAborted(s, done);
  }
  {
    CritSectLock hold(&w.lock);
    *out = w.addresses;
  }
  // A name that does not resolve, a timeout and a cancelled lookup that brought no address all end
  // in this one line.
  if (out->empty()) s->log.Printf("%S - address lookup failed\n", s->targets[target].c_str());
  return !out->empty();
}

// --- web query

struct WebQuery {
  DiagState* state;
  CritSect lock;
  ExeSocket* socket = nullptr;
  // Stays true after the disconnect, so at the end it tells a connection that closed from one that
  // never came about.
  bool connected = false;
  bool finished = false;
  std::string reply;
};

uint32_t WebNotify(ExeSocket* socket, unsigned code, void* record, uintptr_t* userWord) {
  WebQuery* q = nullptr;
  if (code == SOCKET_NOTIFY_FAILED || code == SOCKET_NOTIFY_CONNECTED) {
    // The connect codes carry the query in their record. It is stored in the user word, where the
    // later codes, whose records lack it, find it again.
    q = reinterpret_cast<WebQuery*>(static_cast<ExeSocketConnectRecord*>(record)->userValue);
    *userWord = reinterpret_cast<uintptr_t>(q);
  } else {
    q = reinterpret_cast<WebQuery*>(*userWord);
  }
  DiagState* state = q->state;
  CritSectLock hold(&q->lock);
  switch (code) {
    case SOCKET_NOTIFY_CONNECTED:
      q->socket = socket;
      q->connected = true;
      return 1;
    case SOCKET_NOTIFY_RECEIVED: {
      auto* data = static_cast<ExeSocketDataRecord*>(record);
      // Only the start of a long reply is kept: the page is tiny.
      size_t room = DIAG_REPLY_LIMIT - q->reply.size();
      // The reply cannot grow past the limit, so room cannot go below zero; once it is 0 nothing
      // more is appended.
      q->reply.append(reinterpret_cast<const char*>(data->data), data->bytes < room ? data->bytes : room);
      // All bytes are reported as consumed, also those not kept, so the layer goes on delivering
      // and the connection can reach its end.
      data->consumed = data->bytes;
      return 1;
    }
    case SOCKET_NOTIFY_FAILED:
    case SOCKET_NOTIFY_DISCONNECTED:
      // Failure and disconnect both end the query; from here on the waiting thread may delete the
      // socket and free the query.
      q->finished = true;
      state->testEvent.Set();
      return 0;
    default:
      return 1;
  }
}

// Uses the first address alone and sends the request along with the connect. The query ends with
// the disconnect, so a server that keeps the connection open costs the full wait; what has arrived
// by then is still examined.
void WebQueryTest(DiagState* s) {
  const unsigned target = DIAG_TARGET_ADDRESS_SERVICE;
  if (!HostLine(s, target)) return;
  std::vector<NetAddress> addresses;
  if (!Lookup(s, target, 80, &addresses)) return;
  char request[512];
  unsigned bytes = StrPrintfA(request, sizeof(request), "GET /index.html HTTP/1.1\r\nHost: %S\r\n\r\n",
                              s->targets[target].c_str());
  // The socket layer holds the bare pointer until the last notification, so there must be no
  // return between the connect and finished.
  auto q = std::make_unique<WebQuery>();
  q->state = s;
  uint32_t key = 0;
  ExeSocketConnect(&key, &addresses[0], WebNotify, 0, reinterpret_cast<uintptr_t>(q.get()), request,
                   bytes, 0, 0, 0, 0);
  auto finished = [&] {
    CritSectLock hold(&q->lock);
    return q->finished;
  };
  if (!WaitFor(s, DIAG_WAIT_MS, finished)) {
    // Out of time or cancelled: end the connection or its attempt.
    bool disconnectSent = false, abortSent = false;
    // The connect may still succeed while its abort is under way. Each round therefore looks
    // again: without a socket the attempt is aborted, and once there is one it is disconnected,
    // each at most once.
    while (!finished()) {
      ExeSocket* socket = nullptr;
      {
        CritSectLock hold(&q->lock);
        if (q->connected) socket = q->socket;
      }
      if (socket && !disconnectSent) {
        ExeSocketDisconnect(socket, 1);
        disconnectSent = true;
      } else if (!socket && !abortSent) {
        ExeSocketAbortConnect(WebNotify, key);
        abortSent = true;
      }
      s->testEvent.Wait(1000);
    }
  }
  if (!q->connected) {
    s->log.Printf("Connect failed\n");
    return;
  }
  // Allowed only now: the disconnect notification has come, so the layer calls back no more for
  // this socket.
  ExeSocketDelete(q->socket);
  const std::string& reply = q->reply;
  size_t open = reply.find("<body>");
  // The 6 is the length of the opening tag. With that tag at position 6 and an 11-character
  // address behind it, the closing tag is at 23, and 23 - 6 - 6 gives the 11 characters printed. A
  // missing opening tag carries over into close, so one check covers both.
  size_t close = open == std::string::npos ? open : reply.find("</body>", open + 6);
  if (close == std::string::npos) {
    s->log.Printf("Invalid http response\n");
    return;
  }
  s->log.Printf("%.*s\n\n", int(close - open - 6), reply.c_str() + open + 6);
}

// --- connect test

struct ConnectTest;
// One address with one port. It is allocated singly because the socket layer keeps its pointer
// while the list around it grows.
struct Attempt {
  ConnectTest* test;
  NetAddress address;
  uint32_t key = 0;
  // Set if the connect succeeded. A finished attempt without a socket has failed, and there is
  // nothing to delete for it.
  ExeSocket* socket = nullptr;
  bool finished = false;
};
struct ConnectTest {
  DiagState* state;
  CritSect lock;
  // Attempts that have not yet had their last notification. ConnectTarget may return only at 0,
  // since the callbacks use this object on its stack.
  unsigned pending = 0;
  std::vector<std::unique_ptr<Attempt>> attempts;
};

void ConnectResult(Attempt* a, bool succeeded) {
  wchar text[32];
  AddrFormat(&a->address, text, arrsize(text), ADDR_FORMAT_HOST_PORT);
  a->test->state->log.Printf("% 20S - connect %s\n", text, succeeded ? "succeeded" : "failed");
}

void AttemptFinished(Attempt* a) {
  ConnectTest* t = a->test;
  // Read first, because the decrement to 0 allows ConnectTarget to destroy both the attempt and
  // the test. It must run once per attempt; a second call would wrap the count.
  DiagState* state = t->state;
  {
    CritSectLock hold(&t->lock);
    a->finished = true;
    --t->pending;
  }
  state->testEvent.Set();
}

uint32_t ConnectNotify(ExeSocket* socket, unsigned code, void* record, uintptr_t* userWord) {
  Attempt* a;
  if (code == SOCKET_NOTIFY_FAILED || code == SOCKET_NOTIFY_CONNECTED) {
    a = reinterpret_cast<Attempt*>(static_cast<ExeSocketConnectRecord*>(record)->userValue);
    *userWord = reinterpret_cast<uintptr_t>(a);
  } else {
    a = reinterpret_cast<Attempt*>(*userWord);
  }
  switch (code) {
    case SOCKET_NOTIFY_FAILED:
      // The result is written before the attempt is finished: afterwards the attempt may be gone.
      ConnectResult(a, false);
      AttemptFinished(a);
      return 0;
    case SOCKET_NOTIFY_CONNECTED: {
      {
        // Under the lock, so the timeout path sees that this attempt has connected and does not
        // abort it.
        CritSectLock hold(&a->test->lock);
        a->socket = socket;
      }
      ConnectResult(a, true);
      return 0;  // refused at once: the layer closes it, code 2 follows
    }
    case SOCKET_NOTIFY_DISCONNECTED:
      // Finishes an attempt that had connected; its result line was already written at the
      // connect.
      AttemptFinished(a);
      return 0;
    case SOCKET_NOTIFY_RECEIVED:
      static_cast<ExeSocketDataRecord*>(record)->consumed =
          static_cast<ExeSocketDataRecord*>(record)->bytes;
      return 0;
    default:
      return 0;
  }
}

void ConnectTarget(DiagState* s, unsigned target) {
  if (!HostLine(s, target)) return;
  std::vector<NetAddress> addresses;
  // The lookup port is a placeholder, since the loop below sets the port of every attempt itself.
  if (!Lookup(s, target, s->ports.empty() ? 6112 : s->ports[0], &addresses)) return;
  ConnectTest t;
  t.state = s;
  // Ports are the outer loop: two addresses with ports 6112 and 80 make four attempts, both
  // addresses on 6112 first. They all run at the same time, so a silent port does not delay the
  // others.
  for (unsigned port : s->ports)
    for (const NetAddress& address : addresses) {
      auto a = std::make_unique<Attempt>();
      a->test = &t;
      a->address = address;
      AddrSetPort(port, &a->address);
      t.attempts.push_back(std::move(a));
    }
  {
    // The full count has to be in place before the first connect, because a notification can come
    // in while the loop is still starting the rest.
    CritSectLock hold(&t.lock);
    t.pending = unsigned(t.attempts.size());
  }
  for (auto& a : t.attempts)
    ExeSocketConnect(&a->key, &a->address, ConnectNotify, 0, reinterpret_cast<uintptr_t>(a.get()),
                     nullptr, 0, 0, 0, 0, 0);
  auto allDone = [&] {
    CritSectLock hold(&t.lock);
    return t.pending == 0;
  };
  if (!WaitFor(s, DIAG_WAIT_MS, allDone)) {
    for (auto& a : t.attempts) {
      bool open;
      {
        CritSectLock hold(&t.lock);
        // Attempts already connected are left out: they were refused in the notification and their
        // disconnect is on its way.
        open = !a->finished && !a->socket;
      }
      if (open) ExeSocketAbortConnect(ConnectNotify, a->key);
    }
    WaitAborted(s, allDone);
  }
  // Runs after the last disconnect, when no callback can touch the sockets any more.
  for (auto& a : t.attempts)
    if (a->socket) ExeSocketDelete(a->socket);
  s->log.Printf("\n");
}

void ConnectTestRun(DiagState* s) {
  for (unsigned target : {unsigned(DIAG_TARGET_DIAG_HOST), unsigned(DIAG_TARGET_FILE_SERVER),
                          unsigned(DIAG_TARGET_AUTH_SERVER), unsigned(DIAG_TARGET_LOGIN_GATEWAY)}) {
    // Checked between hosts, so after a cancel the remaining ones do not even get their heading.
    if (s->cancelled) return;
    ConnectTarget(s, target);
  }
}

// --- route trace

struct TraceJob {
  DiagState* state;
  std::string address;
  // Each trace collects its output apart from the others; writing to the log directly would mix
  // the lines of traces that run in parallel.
  DiagText out;
};

uint32_t TraceProc(uintptr_t argument) {
  TraceJob* job = reinterpret_cast<TraceJob*>(argument);
  DiagExec(job->state, &job->out, job->state->commands[DIAG_COMMAND_ROUTE_TRACE],
           job->address.c_str());
  return 0;
}

void RouteTraceTest(DiagState* s) {
  const unsigned target = DIAG_TARGET_ECHO_HOST;
  if (!HostLine(s, target)) return;
  std::vector<NetAddress> addresses;
  if (!Lookup(s, target, 80, &addresses)) return;
  std::vector<std::unique_ptr<TraceJob>> jobs;
  std::vector<ThreadHandle*> threads;
  for (const NetAddress& address : addresses) {
    auto job = std::make_unique<TraceJob>();
    job->state = s;
    // Numeric, so the argument never reads as an option.
    wchar text[32];
    AddrFormat(&address, text, arrsize(text), ADDR_FORMAT_HOST);
    // A numeric address consists of ASCII characters, so cutting each one to a byte loses nothing.
    for (const wchar* c = text; *c; ++c) job->address += char(*c);
    // The thread gets the job's heap address, which stays the same when the owning pointer moves
    // into the list below.
    threads.push_back(ThreadCreate(TraceProc, reinterpret_cast<uintptr_t>(job.get()), u"Exec"));
    jobs.push_back(std::move(job));
  }
  // All threads are waited for before any output is taken, so the jobs are no longer in use when
  // they are freed. The output then follows the order of the addresses, whichever trace ended
  // first.
  for (ThreadHandle* thread : threads) ThreadWaitClose(thread);
  for (auto& job : jobs) {
    std::string text = job->out.Take();
    s->log.Append(text.data(), unsigned(text.size()));
  }
}

void RunTest(DiagState* s, unsigned index) {
  // The cases follow the order of kDiagTestLabels, which supplies the headings.
  switch (index) {
    case 0:
      DiagExec(s, &s->log, s->commands[DIAG_COMMAND_ADAPTERS], nullptr);
      break;
    case 1:
      DiagExec(s, &s->log, s->commands[DIAG_COMMAND_CONNECTIONS], nullptr);
      break;
    case 2:
      WebQueryTest(s);
      break;
    case 3:
      ConnectTestRun(s);
      break;
    case 4:
      RouteTraceTest(s);
      break;
    case 5:
      // No tool writes a graphics report file here: the report command's
      // output goes into the log directly, so no temporary file is made.
      DiagExec(s, &s->log, s->commands[DIAG_COMMAND_GRAPHICS], nullptr);
      break;
  }
}

// The first three numbers of the kernel release ("6.1.0-18-amd64": 6, 1, 0).
void ReleaseNumbers(const char* release, unsigned numbers[3]) {
  numbers[0] = numbers[1] = numbers[2] = 0;
  const char* p = release;
  for (unsigned i = 0; i < 3; ++i) {
    // Numbers not reached stay 0: "6.8-rc1" stops at the dash and gives 6, 8, 0.
    if (*p < '0' || *p > '9') break;
    while (*p >= '0' && *p <= '9') numbers[i] = numbers[i] * 10 + unsigned(*p++ - '0');
    if (*p != '.') break;
    ++p;
  }
}

uint32_t DiagThreadProc(uintptr_t argument) {
  DiagState* s = reinterpret_cast<DiagState*>(argument);
  s->log.Printf("Zentharo diagnostic utility [%u]\n\n", BuildGetNumber());
  utsname name{};
  // Stays 0.0 and build 0 if uname fails.
  unsigned version[3] = {};
  if (uname(&name) == 0) ReleaseNumbers(name.release, version);
  s->log.Printf("Windows version: %u.%u\nBuild %u\n%s\n\n", version[0], version[1], version[2],
                name.version);
  // A cancel ends the current test early but not its block: that one still gets its time line,
  // then the loop stops and the result block follows.
  for (unsigned i = 0; i < DIAG_TESTS && !s->cancelled; ++i) {
    DiagPost(s, {DiagUiRecord::STATUS, i, "Testing..."});
    s->log.Printf("\n");
    Rule(&s->log);
    s->log.Printf("= %s\n", kDiagTestLabels[i]);
    Rule(&s->log);
    uint32_t start = ExeTimeGetMs();
    RunTest(s, i);
    // Milliseconds become seconds with two decimals: 1234 is written as 1.23.
    s->log.Printf("Completed in %3.2f seconds\n\n", double(ExeTimeGetMs() - start) / 1000.0);
    DiagPost(s, {DiagUiRecord::STATUS, i, "Complete"});
  }
  s->log.Printf("\n");
  Rule(&s->log);
  s->log.Printf("= %s\n", "Result");
  Rule(&s->log);
  // Read once, so the result line and the record sent below agree even if a cancel arrives while
  // the file is being written.
  bool cancelled = s->cancelled;
  s->log.Printf("Test %s\n<EOF>\n", cancelled ? "canceled" : "complete");
  // Comes before the last record, because the dialog's thread may open the log or return to the
  // caller as soon as it gets that record.
  s->logWritten = DiagWriteLogFile(s->logPath, s->log.Take());
  if (cancelled) DiagPost(s, {DiagUiRecord::END, 0, nullptr});
  else DiagPost(s, {DiagUiRecord::BUTTON, 2, nullptr});
  return 0;
}

}  // namespace

void DiagStartTests(DiagState* state) {
  // One run per state: a second start would overwrite the handle of a thread still in use.
  ASSERT(!state->thread);
  state->thread = ThreadCreate(DiagThreadProc, reinterpret_cast<uintptr_t>(state), u"Diag");
}

bool DiagWriteLogFile(const std::u16string& path, const std::string& text) {
  char osPath[4096];
  if (!PathToOs(osPath, sizeof(osPath), path.c_str())) {
    LogMsg(1, u"Diag: cannot write the log '%s': the path is too long", path.c_str());
    return false;
  }
  std::string data;
  // Leaves room for one line feed in 16 bytes; text with shorter lines merely makes the string
  // grow again.
  data.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    // Carriage returns and NULs of the tools' output are dropped and every line feed gets its own
    // CR, so LF and CR LF both end as a single CR LF.
    if (c == '\n') data += "\r\n";
    else if (c != '\r' && c != 0) data += c;
  }
  // A temporary sibling, renamed over the log once complete: a reader never
  // sees half a log, and a link planted at either name is never followed.
  std::string temp = std::string(osPath) + ".tmp";
  // Clears a leftover from an interrupted run. The result is not checked because O_EXCL makes the
  // open fail if anything still stands at that name.
  unlink(temp.c_str());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  int error = fd < 0 ? errno : 0;
  // A write may take just part of the data, so the loop goes on from the first unwritten byte. An
  // interrupted call is repeated, and a write of 0 bytes counts as an I/O error so that the loop
  // cannot spin.
  for (size_t done = 0; !error && done < data.size();) {
    ssize_t wrote = write(fd, data.data() + done, data.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) error = wrote < 0 ? errno : EIO;
    else done += size_t(wrote);
  }
  // The data goes to disk before the rename, so after a crash the log's name does not stand for a
  // file whose contents were never stored.
  if (!error && fsync(fd) != 0) error = errno;
  // The descriptor is closed on the error path too, but a close error does not hide the first one.
  if (fd >= 0 && close(fd) != 0 && !error) error = errno;
  if (!error && rename(temp.c_str(), osPath) != 0) error = errno;
  if (error) {
    // Removed only if this call created it; when the open failed, whatever stands there is not
    // ours.
    if (fd >= 0) unlink(temp.c_str());
    LogMsgA(1, "Diag: cannot write the log '%s' (%s)", osPath, strerror(error));
    // The player (or whoever runs the program) sees it too.
    fprintf(stderr, "Cannot write the network diagnostic log '%s' (%s)\n", osPath, strerror(error));
    return false;
  }
  return true;
}
