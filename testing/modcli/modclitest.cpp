// Test support of the game module clients.
#include "testing/modcli/modclitest.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/wait.h>
#include <unistd.h>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/event/event.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "krz/mission/modcli.h"
#include "krz/net/cli/gcgamecmd.h"
#include "krz/pref/prapi.h"

namespace {

// Both ends of the fake pair and the RecvBytes cipher use this key, so bytes enciphered by one
// side decipher on the other. ModCliPlainConn copies it and replaces the first byte.
constexpr uint8_t kKey[20] = {0x4d, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

std::string Hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof(text), "0x%x", value);
  return text;
}

// The process's default archive, opened once in a fresh folder.
void EnsureArchive(const std::string& folder) {
  // Set before the work is tried, so a failed attempt is not repeated, and a later session that
  // names another folder keeps the archive of the first. An empty name returns before the flag is
  // touched.
  static bool opened = false;
  if (opened || folder.empty()) return;
  opened = true;
  std::string base = "/tmp/krz_" + folder + "_XXXXXX";
  // mkdtemp writes the folder's real name over the six X characters in place, so it needs a
  // writable, null-terminated copy.
  std::vector<char> name(base.begin(), base.end());
  name.push_back(0);
  if (!mkdtemp(name.data())) return;
  std::string path = std::string(name.data()) + "/archive.dat";
  // Widens byte by byte, which is right only while the path is ASCII.
  std::u16string wide(path.begin(), path.end());
  unsigned error = 0;
  HArchive archive = FileArchiveOpen(wide.c_str(), FILE_OPEN_WRITE, &error);
  if (archive) FileArchiveSetDefault(archive);
}

// A connection without a socket that has taken its key record.
MsgConn* KeyedConn(uint32_t protocol, const uint8_t key[20] = kKey) {
  MsgConn* conn = MsgConnCreate(nullptr, protocol, [](uintptr_t, uint32_t) -> uint32_t { return 1; },
                                0, nullptr, 20, key);
  // The record is a type byte, a length byte that counts the whole record, then the key: 2 + 20 =
  // 22 bytes.
  uint8_t record[22] = {MSGCONN_RECORD_KEY, 22};
  memcpy(record + 2, key, 20);
  MsgConnReceive(conn, record, 22, 0);
  return conn;
}

}  // namespace

// State shared by the calling thread and the context's thread. The connections, byte buffers and
// recorded lines are touched inside tasks that Run passes to the context; the task pointer, the
// done flag and the post counter are atomic because both threads use them directly.
struct ModCliSession::Impl {
  MsgConn* client = nullptr;
  MsgConn* server = nullptr;
  // Bytes one side has written and the other has not yet parsed. The write procedures only append
  // here; Recv and Sent carry the bytes across, so delivery happens just when a test asks for it.
  std::vector<uint8_t> toServer, toClient;
  FakeGameServer sink;  // the recorder of the client's messages
  // How many of the sink's messages Sent has already returned.
  size_t taken = 0;
  FrameId root = 0, frame = 0;
  std::map<uint32_t, ModCliFormatter> formatters;
  std::vector<std::string> lines;
  LogQueue* log = nullptr;
  // Counts upward for the session's whole life and is never reset; PostAll compares it with a
  // reading taken before its posts.
  std::atomic<unsigned> handled{0};
  // Carries its state from one RecvBytes call to the next, as the client's receiving cipher does,
  // so it is set up once and not per call.
  MsgCipher plainCipher = {};
  bool plainStarted = false;
  // Run's task for the context's render step (null: none) and its end; the
  // condition wakes the waiting thread at once for it and for each handled
  // post.
  std::atomic<const std::function<void()>*> task{nullptr};
  std::atomic<bool> taskDone{false};
  // False until the constructor has registered OnRender. Until then Run has to go through the
  // harness, since nothing would pick up a task.
  bool renderHooked = false;
  std::mutex waitLock;
  std::condition_variable waitCondition;

  // The empty locked block matters. A waiter holds waitLock from testing done() until it sleeps,
  // so passing through the lock puts the notification either before that test or after the sleep
  // has begun, and the wake is not lost in between.
  void Wake() {
    { std::lock_guard<std::mutex> guard(waitLock); }
    waitCondition.notify_all();
  }
  // Waits until done() or the context is gone.
  template <class Done>
  void WaitFor(ApiHarness& harness, Done done) {
    // The condition is tested under the lock that Wake passes through. The 5 ms limit is there for
    // IsGone, which nothing in this class signals: a context that ends is noticed at the next
    // timeout.
    std::unique_lock<std::mutex> lock(waitLock);
    while (!done() && !harness.IsGone())
      waitCondition.wait_for(lock, std::chrono::milliseconds(5));
  }

  // The event handlers and the frame procedure are static and find their session here, so one
  // session can exist at a time; a second one would take over the callbacks of the first.
  static Impl* s_current;
  static void OnRender(const EventInfo*, const void*) {
    Impl* self = s_current;
    if (!self) return;
    // Taking the pointer out before the call makes each task run once. It points at the caller's
    // function object, which may be gone by the next render.
    if (const std::function<void()>* fn = self->task.exchange(nullptr)) {
      (*fn)();
      // Once this is set the thread in Run may return and its function object may die, so fn must
      // not be used after this line.
      self->taskDone = true;
      self->Wake();
    }
  }
  static void ToServer(void* context, const void* data, uint32_t bytes) {
    auto* self = static_cast<Impl*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    self->toServer.insert(self->toServer.end(), p, p + bytes);
  }
  static void ToClient(void* context, const void* data, uint32_t bytes) {
    auto* self = static_cast<Impl*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    self->toClient.insert(self->toClient.end(), p, p + bytes);
  }
  // Turns a notice into one line: the code in hex, then the formatter's text. With no formatter,
  // code 0x10000001 and parameter 5 give "0x10000001 5". Ids below 0x10000000 are ignored.
  static uintptr_t Recorder(const FrameMsgHeader* hdr, void* param, void*) {
    Impl* self = s_current;
    if (!self || hdr->msgId < 0x10000000) return 0;
    auto it = self->formatters.find(hdr->msgId);
    std::string line = Hex(hdr->msgId);
    // Listen's default stores an empty function under the code, so finding the entry is not
    // enough; calling an empty function would throw.
    if (it != self->formatters.end() && it->second) {
      std::string text = it->second(param);
      if (!text.empty()) line += " " + text;
    } else {
      line += " " + std::to_string(reinterpret_cast<uintptr_t>(param));
    }
    self->lines.push_back(line);
    return 0;
  }
  // Counts each posted event it is handed, whether or not PostAll made the post.
  static void OnPostDone(const EventInfo*, const void*) {
    if (!s_current) return;
    ++s_current->handled;
    s_current->Wake();
  }
};
ModCliSession::Impl* ModCliSession::Impl::s_current = nullptr;

// Builds the session from the inside out: the state the callbacks need, then the context, then the
// frames and handlers on it. When it returns, Run works through the session's own render handler.
ModCliSession::ModCliSession(const std::string& archiveFolder, bool startPair) {
  EnsureArchive(archiveFolder);
  // The ready check reads the language preferences.
  PrefInitialize();
  m_impl = std::make_unique<Impl>();
  // Set before any handler is registered, because the handlers do nothing while it is null.
  Impl::s_current = m_impl.get();
  m_impl->log = LogQueueCreate(0);
  m_harness = std::make_unique<ApiHarness>();
  Impl* impl = m_impl.get();
  m_harness->Run([impl] {
    // The context runs on the context clock (the event layer started it from
    // the system's time); tests move it with Advance.
    TimeUseContextClock();
    IFrame* root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
    impl->root = root->msg.m_id;
    // The recorder is a child of the session's root frame. Listen registers codes on this frame,
    // and destroying the root ends the session's frames.
    impl->frame = FrameCreate(impl->root, 0, 0, &Impl::Recorder, 0, nullptr);
    EventHandlerRegister(EVENT_POSTED, &Impl::OnPostDone, -1000);
    EventHandlerRegister(EVENT_RENDER, &Impl::OnRender, 0);
  });
  // Set only after the task above has registered OnRender; with it set earlier, Run would wait for
  // a handler that does not exist.
  impl->renderHooked = true;
  if (startPair) StartPair();
}

void ModCliSession::StartPair() {
  // Comes before the two connections are made, since the channel's rows cannot be registered while
  // a connection holds it.
  FakeGameRegister();
  Impl* impl = m_impl.get();
  Run([impl] {
    // Both ends are made with the same default key and differ in protocol: 0 for the client, the
    // fake's own for the server.
    impl->client = KeyedConn(0);
    impl->server = KeyedConn(FAKE_GAME_PROTOCOL);
    // The write procedures are crossed: what the client writes collects in toServer, what the
    // server writes in toClient.
    MsgConnSetWriteProc(impl->client, &Impl::ToServer, impl);
    MsgConnSetWriteProc(impl->server, &Impl::ToClient, impl);
    GcGameCmdSetConnectionForTest(impl->client);
  });
}

// Teardown runs in the reverse order of the start. The task unregisters the very handler that is
// running it, which works because OnRender still sets taskDone after the task returns; no Run may
// follow this one.
ModCliSession::~ModCliSession() {
  Impl* impl = m_impl.get();
  Run([impl] {
    EventHandlerUnregister(EVENT_RENDER, &Impl::OnRender);
    EventHandlerUnregister(EVENT_POSTED, &Impl::OnPostDone);
    // A session whose StartPair was never called has neither connection; the two are made
    // together, so testing one is enough.
    if (impl->client) {
      // The game command layer has to let go of the client before the connection is destroyed.
      GcGameCmdSetConnectionForTest(nullptr);
      MsgConnDestroy(impl->client, 0, 0);
      MsgConnDestroy(impl->server, 0, 0);
    }
    if (impl->root) FrameDestroy(impl->root);
    FrameReleaseIds();
  });
  // The harness goes first, because its context may still call the static handlers. Only then can
  // s_current be cleared and the state they use be freed.
  m_harness.reset();
  DropLogs();
  Impl::s_current = nullptr;
  m_impl.reset();
}

// Must not be called from a task or another callback on the context's thread: it would block the
// thread whose render it waits for. There is one task slot, so only one thread may use it at a
// time.
void ModCliSession::Run(const std::function<void()>& fn) {
  Impl* impl = m_impl.get();
  if (!impl->renderHooked) {
    m_harness->Run(fn);
    return;
  }
  // The session's own render handler runs fn and wakes this thread at once
  // (the harness's Run looks every millisecond): a fuzz input is a Run or two.
  impl->taskDone = false;
  // Published after taskDone is cleared; the other way round, a quick render could finish first
  // and have its flag wiped. Only the address is stored, which is enough because this call waits
  // for the task.
  impl->task = &fn;
  // Also returns when the context is gone, in which case fn may not have run. Callers then see
  // their starting values, such as the 0 that Recv begins with.
  impl->WaitFor(*m_harness, [impl] { return impl->taskDone.load(); });
}

uint32_t ModCliSession::Recv(std::initializer_list<uintptr_t> args) {
  return Recv(std::vector<uintptr_t>(args));
}

// One task does the whole trip: the server encodes the slots and flushes, ToClient collects the
// bytes, and the client parses them. Notices the client raises while parsing are therefore
// recorded before this returns.
uint32_t ModCliSession::Recv(const std::vector<uintptr_t>& args) {
  Impl* impl = m_impl.get();
  uint32_t result = 0;
  Run([&] {
    MsgConnSendArgs(impl->server, args.data(), uint32_t(args.size()));
    MsgConnFlush(impl->server);
    std::vector<uint8_t> bytes;
    bytes.swap(impl->toClient);
    result = MsgConnReceive(impl->client, bytes.data(), uint32_t(bytes.size()), 0);
  });
  return result;
}

// Sends bytes past the server connection, whose cipher does not move. The client's cipher advances
// with both ways of sending, which is why a session has to keep to one of them.
uint32_t ModCliSession::RecvBytes(const std::vector<uint8_t>& plain) {
  Impl* impl = m_impl.get();
  uint32_t result = 0;
  Run([&] {
    if (!impl->plainStarted) {
      MsgCipherInit(&impl->plainCipher, 20, kKey);
      impl->plainStarted = true;
    }
    std::vector<uint8_t> bytes = plain;
    MsgCipherProcess(&impl->plainCipher, uint32_t(bytes.size()), bytes.data(), bytes.data());
    result = MsgConnReceive(impl->client, bytes.data(), uint32_t(bytes.size()), 0);
  });
  return result;
}

// Flushes the client, lets the server connection parse what has collected, and returns the
// messages the sink gained. With nothing new it returns an empty list.
std::vector<FakeMsg> ModCliSession::Sent() {
  Impl* impl = m_impl.get();
  Run([impl] {
    MsgConnFlush(impl->client);
    std::vector<uint8_t> bytes;
    bytes.swap(impl->toServer);
    if (!bytes.empty())
      MsgConnReceive(impl->server, bytes.data(), uint32_t(bytes.size()),
                     impl->sink.Param());
  });
  std::vector<FakeMsg> all = impl->sink.Received();
  // The sink hands out its full history. With 3 messages already taken and 5 received, this
  // returns the last 2 and moves the mark to 5.
  std::vector<FakeMsg> fresh(all.begin() + long(impl->taken), all.end());
  impl->taken = all.size();
  return fresh;
}

// Starts at offset 4 because the id fills the first word and is already printed in hex. Trailing
// bytes short of a word are left out: a 14-byte record prints the words at 4 and 8 and drops the
// last two bytes.
std::string ModCliSession::Format(const FakeMsg& msg) {
  std::string line = Hex(msg.id);
  for (size_t offset = 4; offset + 4 <= msg.record.size(); offset += 4)
    line += " " + std::to_string(msg.U32(offset));
  return line;
}

std::vector<std::string> ModCliSession::SentLines() {
  std::vector<std::string> lines;
  for (const FakeMsg& msg : Sent()) lines.push_back(Format(msg));
  return lines;
}

void ModCliSession::Post(uint32_t code, const std::vector<uint8_t>& payload) {
  PostAll({{code, payload}});
}

void ModCliSession::PostAll(const std::vector<ModCliPosted>& posts) {
  Impl* impl = m_impl.get();
  // Read before posting, since the context may handle a post before this thread gets to wait.
  unsigned before = impl->handled;
  // Counts only the posts that EventPost accepted; waiting for a refused one would not end.
  unsigned posted = 0;
  Run([&] {
    for (const ModCliPosted& post : posts)
      posted += EventPost(EventContextGetActive(), 0, post.code, post.payload.data(),
                          uint32_t(post.payload.size())) != 0;
  });
  // The wait is on the calling thread, outside the task, so the context is free to handle the
  // posts. With a count of 7 before and 3 accepted, it ends at 10; the unsigned difference stays
  // right if the counter wraps.
  if (posted) impl->WaitFor(*m_harness, [&] { return impl->handled - before >= posted; });
}

void ModCliSession::Advance(uint32_t ms) {
  Run([ms] { TimeAdvance(ms); });
  // One step for the tick that takes the clock over and the render that runs
  // the due timers.
  Run([] {});
  // An empty task still needs a render to finish, so each of these calls lets one more frame pass
  // before Advance returns.
  Run([] {});
}

// The formatter is stored before the code is registered, so the first notice already finds it. It
// runs on the context's thread inside the recorder, while the notice's parameter is at hand.
void ModCliSession::Listen(uint32_t code, ModCliFormatter formatter) {
  Impl* impl = m_impl.get();
  impl->formatters[code] = std::move(formatter);
  Run([impl, code] { FrameRegisterMessage(impl->frame, code); });
}

std::vector<std::string> ModCliSession::Notices() {
  std::vector<std::string> lines;
  // Swapped on the context's thread, where the recorder appends, so no line is lost or read half
  // written.
  Run([&] { lines.swap(m_impl->lines); });
  return lines;
}

// Empties the queue down to its null end mark. After DropLogs there is no queue and the result is
// empty.
std::vector<std::string> ModCliSession::Logs() {
  std::vector<std::string> lines;
  int severity;
  while (m_impl->log) {
    const wchar* text = LogQueueNext(m_impl->log, &severity);
    if (!text) break;
    lines.push_back(ModCliAscii(text));
  }
  return lines;
}

void ModCliSession::DropLogs() {
  if (m_impl->log) LogQueueDestroy(m_impl->log);
  // The null pointer lets DropLogs be called again, as the destructor does after a fuzz session
  // has already dropped its queue.
  m_impl->log = nullptr;
}

namespace {

// Lines as "[a | b]" (failure messages).
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text = "[";
  for (size_t n = 0; n < lines.size(); ++n) text += (n ? " | " : "") + lines[n];
  return text + "]";
}

}  // namespace

// Runs every step even after a mismatch; a step can add two lines, one for its sends and one for
// its notices. Both must match exactly, in order and in number, so a step with empty lists asserts
// that nothing happened.
std::vector<std::string> ModCliSession::RunTable(const std::vector<ModCliStep>& steps) {
  std::vector<std::string> faults;
  // These two calls throw away what earlier work left behind, so that it is not charged to the
  // first step.
  Sent();
  Notices();
  for (size_t n = 0; n < steps.size(); ++n) {
    const ModCliStep& step = steps[n];
    switch (step.kind) {
      case ModCliStep::RECEIVE: Recv(step.args); break;
      case ModCliStep::POST: Post(step.code, step.payload); break;
      case ModCliStep::CALL: Run(step.call); break;
      case ModCliStep::ADVANCE: Advance(step.ms); break;
    }
    std::vector<std::string> notices = Notices();
    std::vector<std::string> sends = SentLines();
    std::string name = "step " + std::to_string(n) + (step.what.empty() ? "" : " (" + step.what + ")");
    if (sends != step.sends)
      faults.push_back(name + ": sends " + JoinLines(sends) + ", expected " +
                       JoinLines(step.sends));
    if (notices != step.notices)
      faults.push_back(name + ": notices " + JoinLines(notices) + ", expected " +
                       JoinLines(step.notices));
  }
  return faults;
}

// Checks both sides of the limit. With a limit of 4, add puts in entries 0 to 2, the message for
// entry 3 must be taken silently, and the message for entry 4 must leave the count at 4 and log
// the refusal.
std::vector<std::string> ModCliCheckListCap(ModCliSession& session, const ModCliListCase& list) {
  std::vector<std::string> faults;
  auto count = [&] {
    size_t entries = 0;
    session.Run([&] { entries = list.count(); });
    return entries;
  };
  // Reading the logs also empties them, so each check covers just the lines written since the one
  // before. The session must still have its log queue, or the refusal line can't be found.
  auto expect = [&](const char* step, size_t entries, const std::vector<std::string>& logs) {
    const size_t counted = count();
    if (counted != entries)
      faults.push_back(list.name + ", " + step + ": " + std::to_string(counted) +
                       " entries, expected " + std::to_string(entries));
    const std::vector<std::string> written = session.Logs();
    if (written != logs)
      faults.push_back(list.name + ", " + step + ": logs " + JoinLines(written) + ", expected " +
                       JoinLines(logs));
  };
  session.Logs();
  session.Run([&] {
    // Stops at n = MODCLI_LIST_LIMIT - 2, which leaves room for exactly one entry.
    for (uint32_t n = 0; n + 1 < MODCLI_LIST_LIMIT; ++n) list.add(n);
  });
  expect("filled", MODCLI_LIST_LIMIT - 1, {});
  session.Recv(list.message(MODCLI_LIST_LIMIT - 1));
  expect("the last entry", MODCLI_LIST_LIMIT, {});
  session.Recv(list.message(MODCLI_LIST_LIMIT));
  expect("one more", MODCLI_LIST_LIMIT, {list.refusal});
  return faults;
}

namespace {

ModCliStep Step(ModCliStep::Kind kind, std::vector<std::string> sends,
                std::vector<std::string> notices) {
  ModCliStep step;
  step.kind = kind;
  step.sends = std::move(sends);
  step.notices = std::move(notices);
  return step;
}

}  // namespace

ModCliStep ModCliRecv(std::initializer_list<uintptr_t> args, std::vector<std::string> sends,
                      std::vector<std::string> notices) {
  ModCliStep step = Step(ModCliStep::RECEIVE, std::move(sends), std::move(notices));
  step.args = args;
  return step;
}
ModCliStep ModCliPost(uint32_t code, std::vector<uint8_t> payload, std::vector<std::string> sends,
                      std::vector<std::string> notices) {
  ModCliStep step = Step(ModCliStep::POST, std::move(sends), std::move(notices));
  step.code = code;
  step.payload = std::move(payload);
  return step;
}
ModCliStep ModCliCall(std::function<void()> call, std::vector<std::string> sends,
                      std::vector<std::string> notices) {
  ModCliStep step = Step(ModCliStep::CALL, std::move(sends), std::move(notices));
  step.call = std::move(call);
  return step;
}
ModCliStep ModCliAdvance(uint32_t ms, std::vector<std::string> sends,
                         std::vector<std::string> notices) {
  ModCliStep step = Step(ModCliStep::ADVANCE, std::move(sends), std::move(notices));
  step.ms = ms;
  return step;
}

// Each stage must succeed before the next: the API starts on the context's thread, the fake
// accepts and answers, and the greeting notice arrives. The pair comes last, so a false result
// means it was not started.
bool ModCliConnectAuth(ModCliSession& session, FakeAuthServer& server) {
  std::u16string address = server.AddressText();
  bool initialized = false;
  session.Run([&] {
    initialized = GcApiSetAuthServer(address.c_str()) && GcApiInitialize(6112);
  });
  if (!initialized || !server.Accept() || !server.WaitFor(2)) return false;
  server.Send({1, 77, 5, 0, 0});
  if (!session.Harness().WaitPosts(GC_NOTICE_GREETING)) return false;
  session.StartPair();
  return true;
}

int ModCliRunHelper(const char* program, const char* testName) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    std::string filter = std::string("--gtest_filter=") + testName;
    // On Linux this path names the running executable, so program serves only as the child's
    // argv[0]. Replacing the process also avoids going on in a forked copy that has just the one
    // thread.
    execl("/proc/self/exe", program, "--gtest_also_run_disabled_tests", filter.c_str(), nullptr);
    // Reached only if execl fails. _exit skips the exit handlers and stream buffers copied from
    // the parent, which must not run twice.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// For the bytes 7 3 1 2 3 9 5 4, fn gets selector 7 with {1, 2, 3}, then selector 9 with {4}, as
// only one of its five bytes is left. A single byte at the end makes no step.
void ModCliForEachStep(const uint8_t* data, size_t size,
                       const std::function<void(uint8_t selector, std::vector<uint8_t>& bytes)>& fn) {
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t selector = data[at];
    size_t length = data[at + 1];
    at += 2;
    // The loop condition keeps at no larger than size, so the subtraction cannot wrap.
    if (length > size - at) length = size - at;
    std::vector<uint8_t> bytes(data + at, data + at + length);
    at += length;
    fn(selector, bytes);
  }
}

// The connection and the mirror cipher get the same changed key and start together; keyFirst gives
// connections different keys.
ModCliPlainConn::ModCliPlainConn(uint8_t keyFirst) {
  uint8_t key[20];
  memcpy(key, kKey, sizeof(key));
  key[0] = keyFirst;
  m_conn = KeyedConn(0, key);
  MsgCipherInit(&m_cipher, 20, key);
}

ModCliPlainConn::~ModCliPlainConn() { MsgConnDestroy(m_conn, 0, 0); }

// Enciphers its own copy of the piece in place. An empty piece returns the present state, 1 or 0,
// without moving the cipher; after the connection has ended nothing is passed on.
uint32_t ModCliPlainConn::Feed(std::vector<uint8_t> plain) {
  if (!m_open || plain.empty()) return m_open;
  MsgCipherProcess(&m_cipher, uint32_t(plain.size()), plain.data(), plain.data());
  uint32_t result = MsgConnReceive(m_conn, plain.data(), uint32_t(plain.size()), 0);
  m_open = result != 0;
  return result;
}

// Keeps the low 8 bits: 0x1ff is stored as 0xff.
ModCliBytes& ModCliBytes::U8(uint32_t v) {
  bytes.push_back(uint8_t(v));
  return *this;
}
ModCliBytes& ModCliBytes::U32(uint32_t v) {
  // Lowest byte first: 0x12345678 becomes 78 56 34 12.
  for (int n = 0; n < 4; ++n) bytes.push_back(uint8_t(v >> (8 * n)));
  return *this;
}
ModCliBytes& ModCliBytes::Raw(const void* data, size_t count) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + count);
  return *this;
}
ModCliBytes& ModCliBytes::Zeros(size_t count) {
  bytes.insert(bytes.end(), count, 0);
  return *this;
}

// Both the connection and the cipher are new on each call, so no cipher state passes from one
// input to the next. The caller's data is copied because enciphering works in place.
uint32_t ModCliReceivePlainStream(const uint8_t key[20], const uint8_t* data, size_t size) {
  MsgConn* conn = KeyedConn(0, key);
  std::vector<uint8_t> stream(data, data + size);
  MsgCipher server;
  MsgCipherInit(&server, 20, key);
  MsgCipherProcess(&server, uint32_t(stream.size()), stream.data(), stream.data());
  uint32_t result = MsgConnReceive(conn, stream.data(), uint32_t(stream.size()), 0);
  MsgConnDestroy(conn, 0, 0);
  return result;
}

// A null text gives an empty string. A character outside the basic plane takes two UTF-16 units
// and so gives two question marks.
std::string ModCliAscii(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) out += *text < 0x80 ? char(*text) : '?';
  return out;
}

std::string ModCliWords(const void* record, unsigned count) {
  std::string line;
  for (unsigned n = 0; n < count; ++n) {
    uint32_t word;
    // Copied because the record may not be aligned for a 32-bit read. The caller guarantees 4 *
    // count readable bytes.
    memcpy(&word, static_cast<const uint8_t*>(record) + 4 * n, 4);
    line += (n ? " " : "") + std::to_string(word);
  }
  return line;
}

// Bytes {0x34, 0x12} with at 0 and count 4 give 0x1234. count must not exceed 4: a fifth byte
// would need a shift by 32, which is undefined for a 32-bit value.
uint32_t ModCliNumber(const std::vector<uint8_t>& bytes, size_t at, size_t count) {
  uint32_t value = 0;
  for (size_t n = 0; n < count && at + n < bytes.size(); ++n) value |= uint32_t(bytes[at + n]) << (8 * n);
  return value;
}

// The folder name counts only on the first call; later calls return the same session whatever they
// pass.
ModCliSession& ModCliFuzzSession(const char* archiveFolder) {
  static ModCliSession* session = [archiveFolder] {
    auto* s = new ModCliSession(archiveFolder, false);
    s->DropLogs();
    // Each input waits for a frame or two of the context: shorter frames.
    EventSetFrameRate(2000);
    // Before the process's own exit handlers (registered earlier, so they run
    // later): the session's context goes with its idle procedure.
    atexit([] { delete session; });
    return s;
  }();
  return *session;
}

// ---------------------------------------------------------------- formatters

#include "krz/comm/commcli.h"
#include "krz/item/itemnotice.h"
#include "krz/mission/missionclinotice.h"

namespace {

std::string N(uint32_t v) { return std::to_string(v); }
// Prints up to six significant digits without trailing zeros, so 2.0 appears as 2 and 1.5 as 1.5.
std::string F(float v) {
  char text[32];
  snprintf(text, sizeof(text), "%g", double(v));
  return text;
}
// Keeps a null text apart from an empty one, which prints as two quotes.
std::string T(const char16_t* text) { return text ? "'" + ModCliAscii(text) + "'" : "null"; }
template <typename R>
const R& Rec(const void* p) {
  // The cast is unchecked: a formatter must name the very record type that is sent with its code.
  return *static_cast<const R*>(p);
}

}  // namespace

// The record formats here are what tests compare against, so a change of order or spacing changes
// the expected lines. Codes whose formatter returns an empty string are recorded as the code
// alone, which keeps a raw parameter value out of the line.
void ModCliListenMission(ModCliSession& s) {
  for (uint32_t code : {MISSION_NOTICE_CHAPTER_MASKS, MISSION_NOTICE_PLAYER_FLAGS,
                        MISSION_NOTICE_CLOCK_REMOVED, MISSION_NOTICE_CREATE_ASK,
                        MISSION_NOTICE_OBSERVE_LIST})
    s.Listen(code, [](const void*) { return std::string(); });
  s.Listen(MISSION_NOTICE_ANNOUNCE, [](const void* p) {
    const auto& r = Rec<MissionNoticeAnnounce>(p);
    char color[16];
    // Eight digits with leading zeros, so 0xff00 prints as 0000ff00.
    snprintf(color, sizeof(color), "%08x", r.color);
    return T(r.text) + " " + T(r.text2) + " " + N(r.zero) + " " + F(r.seconds) + " " + color;
  });
  for (uint32_t code : {MISSION_NOTICE_CREATE_REFUSED, MISSION_NOTICE_CREDITS,
                        MISSION_NOTICE_CONNECTION_LOST})
    s.Listen(code, [](const void* p) { return N(Rec<MissionNoticeValue>(p).value); });
  s.Listen(MISSION_NOTICE_CHAR_ACCEPTED, [](const void* p) {
    const auto& r = Rec<MissionNoticeCharAccepted>(p);
    return N(r.guid[0]) + " " + T(r.name) + " " + N(r.value) + " " + N(r.summaryBytes);
  });
  s.Listen(MISSION_NOTICE_MAP_LOAD, [](const void* p) {
    const auto& r = Rec<MissionNoticeMapLoad>(p);
    return N(r.mapId) + " " + N(r.mapKind) + " " + F(r.x) + " " + F(r.y) + " " + F(r.facing) +
           " " + N(r.connectFlags);
  });
  s.Listen(MISSION_NOTICE_192, [](const void* p) {
    return N(Rec<MissionNotice192>(p).zero) + " " + N(Rec<MissionNotice192>(p).isTwo);
  });
  s.Listen(MISSION_NOTICE_SUMMARY_ASK, [](const void* p) {
    const auto& r = Rec<MissionNoticeSummaryAsk>(p);
    return N(r.mapId) + " " + N(r.value8) + " " + N(r.value32);
  });
  for (uint32_t code : {MISSION_NOTICE_TEXT, MISSION_NOTICE_DIALOG_TEXT})
    s.Listen(code, [](const void* p) { return T(Rec<MissionNoticeText>(p).text); });
  // With no formatter, the recorder prints the parameter itself as a decimal number.
  s.Listen(MISSION_NOTICE_DISTRICT, nullptr);
  s.Listen(MISSION_NOTICE_MAP_CONNECT, [](const void* p) {
    const auto& r = Rec<MissionNoticeMapConnect>(p);
    return N(r.mapId) + " " + N(r.sameMap) + " " + N(r.value);
  });
  s.Listen(MISSION_NOTICE_CONNECT_ENDED, [](const void* p) {
    const auto& r = Rec<MissionNoticeConnectEnded>(p);
    return N(r.result) + " " + N(r.target[0]) + " " + N(r.value);
  });
  // The clock, bars, scores, feats and tournaments.
  s.Listen(MISSION_NOTICE_CLOCK, [](const void* p) {
    const auto& r = Rec<MissionNoticeClock>(p);
    return N(r.flag0) + " " + N(r.flag1) + " " + T(r.text);
  });
  s.Listen(MISSION_NOTICE_FEAT_GROUP, [](const void* p) {
    return N(Rec<MissionNoticeFeatGroup>(p).group) + " " + N(Rec<MissionNoticeFeatGroup>(p).subgroup);
  });
  for (uint32_t code : {MISSION_NOTICE_BAR_ADDED, MISSION_NOTICE_BAR_REMOVED,
                        MISSION_NOTICE_BAR_CHANGED, MISSION_NOTICE_SCORE_REMOVED})
    s.Listen(code, [](const void* p) { return N(Rec<MissionNoticeValue>(p).value); });
  s.Listen(MISSION_NOTICE_SCORE, [](const void* p) {
    const auto& r = Rec<MissionNoticeScore>(p);
    // Followed while the notice is being delivered; the line keeps the values and not the pointer.
    const MissionScoreFields& f = *r.fields;
    return N(r.slot) + " " + N(f.flags) + " " + N(f.limit) + " " + T(f.text) + " " + N(f.color) +
           " " + T(f.text2) + " " + N(f.color2) + " " + N(f.byte1) + " " + N(f.byte2);
  });
  for (uint32_t code : {MISSION_NOTICE_REGISTRATIONS, MISSION_NOTICE_TOURNAMENTS})
    s.Listen(code, [](const void*) { return std::string(); });
  s.Listen(MISSION_NOTICE_TOURNAMENT_REMINDER, [](const void* p) {
    const auto& r = Rec<MissionNoticeReminder>(p);
    return ModCliCodedWords(r.text) + " " + N(r.kind) + " " + N(r.tournament) + " " +
           N(r.seconds);
  });
  s.Listen(MISSION_NOTICE_TOURNAMENT_ROUND, [](const void* p) {
    return N(Rec<MissionNoticeRound>(p).tournament) + " " + N(Rec<MissionNoticeRound>(p).round);
  });
}

// The units 0x101 and 0x2a give "101.2a". A null string gives "null" and an empty one an empty
// text.
std::string ModCliCodedWords(const char16_t* coded) {
  if (!coded) return "null";
  std::string out;
  char word[8];
  for (; *coded; ++coded) {
    snprintf(word, sizeof(word), "%s%x", out.empty() ? "" : ".", unsigned(*coded));
    out += word;
  }
  return out;
}

void ModCliListenComm(ModCliSession& s) {
  s.Listen(COMM_NOTICE_PRINT, [](const void* p) {
    const auto& r = Rec<CommNoticePrint>(p);
    std::string line = N(r.channel);
    // A null string prints the channel alone, just as an empty one does.
    for (const char16_t* c = r.coded; c && *c; ++c) {
      char word[8];
      snprintf(word, sizeof(word), " %x", unsigned(*c));
      line += word;
    }
    return line;
  });
}

void ModCliListenItem(ModCliSession& s) {
  // Each row pairs a code with the number of 32-bit words to print. The count must not exceed the
  // record's real size, since the formatter reads that many words unchecked.
  static constexpr struct {
    uint32_t code, words;
  } kNotices[] = {
      {ITEM_NOTICE_BAG_INSTALLED, 3}, {ITEM_NOTICE_BAG_COMPACTED, 2}, {ITEM_NOTICE_BAGS_SWAPPED, 3},
      {ITEM_NOTICE_BAG_REMOVED, 2},   {ITEM_NOTICE_BAG_RESIZED, 3},   {ITEM_NOTICE_CURRENT_SET, 2},
      {ITEM_NOTICE_VALUE_E8, 2},      {ITEM_NOTICE_SET_CHANGED, 2},   {ITEM_NOTICE_COINS, 2},
      {ITEM_NOTICE_STORAGE_COINS, 2}, {ITEM_NOTICE_PLACED, 4},        {ITEM_NOTICE_EQUIPPED, 4},
      {ITEM_NOTICE_SET_MASK, 3},      {ITEM_NOTICE_TAKEN_OUT, 4},     {ITEM_NOTICE_UNEQUIPPED, 3},
      {ITEM_NOTICE_BOOK_CLOSE, 1},    {ITEM_NOTICE_BOOK_OPEN, 2},     {ITEM_NOTICE_QUOTES, 1},
      {ITEM_NOTICE_ITEM_READDED, 1},  {ITEM_NOTICE_ITEM_ADDED, 1},    {ITEM_NOTICE_ITEM_REMOVED, 1},
      {ITEM_NOTICE_EQUIP_LOADOUT, 1},    {ITEM_NOTICE_ITEM_BOTH, 1},     {ITEM_NOTICE_SALVAGE, 5},
      {ITEM_NOTICE_SALVAGE_CLOSE, 0}, {ITEM_NOTICE_FD, 0},            {ITEM_NOTICE_FE, 0},
      {ITEM_NOTICE_FF, 1},            {ITEM_NOTICE_SKILL_TOME, 3},    {ITEM_NOTICE_ITEM_CHANGED, 1},
      {ITEM_NOTICE_FILES_READY, 1},   {ITEM_NOTICE_UPGRADE_ASK, 5},   {ITEM_NOTICE_UPGRADE_OPEN, 2},
      {ITEM_NOTICE_UPGRADE_CLOSE, 0}, {ITEM_NOTICE_109, 0},           {ITEM_NOTICE_10A, 1},
  };
  for (const auto& notice : kNotices) {
    uint32_t words = notice.words;
    s.Listen(notice.code, [words](const void* p) {
      std::string line;
      // A count of 0 means the notice should carry no parameter; one that does is marked "param!",
      // so the comparison with the expected line fails.
      if (!words) return p ? std::string("param!") : line;
      const auto* record = static_cast<const uint32_t*>(p);
      for (uint32_t n = 0; n < words; ++n) line += (n ? " " : "") + N(record[n]);
      return line;
    });
  }
}
