// Test helpers of the server connections.
#include "testing/peers/fakeauthsrv.h"

#include <chrono>
#include <cstring>

#include "base/os/socket.h"
#include "engine/event/eventpriv.h"
#include "krz/net/cli/gcauthcmd.h"
#include "krz/net/cli/gcconn.h"
#include "krz/net/cli/gcgamecmd.h"
#include "net/msg/msgtest.h"
#include "testing/peers/msgpeer.h"
#include "testing/refusedport.h"

namespace {

// A read that would pass the end yields 0 instead of failing: in an 8-byte record offset 4 reads
// bytes 4 to 7, while offset 5 gives 0. The memcpy also permits unaligned offsets.
uint32_t Load32(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t v = 0;
  if (offset + 4 <= bytes.size()) memcpy(&v, bytes.data() + offset, 4);
  return v;
}

// Packed record sizes of the client's messages, by id.
uint32_t s_clientRecordBytes[256];
// An entry left at 0 means that no row was registered for the id; OnPeerRecord then keeps just the
// 4-byte id.
uint32_t s_gameRecordBytes[256];

}  // namespace

uint32_t FakeMsg::U32(size_t offset) const { return Load32(record, offset); }
uint32_t HarnessPost::U32(size_t offset) const { return Load32(data, offset); }

// The condition is tested before the clock, so one that already holds succeeds even with ms 0. It
// runs repeatedly on the calling thread, so it must take whatever locks it needs itself.
bool WaitUntil(const std::function<bool()>& done, unsigned ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void FakeAuthRegister() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  const MsgSendRow* clientSend;
  const MsgRecvRow* clientRecv;
  GcAuthCmdGetRows(&clientSend, &clientRecv);
  static MsgSendRow send[GC_AUTH_RECV_ROWS];
  static MsgRecvRow recv[GC_AUTH_SEND_ROWS];
  // What the client receives is what the server sends. The client's handler is dropped because a
  // send row holds just the definition and its count.
  for (unsigned n = 0; n < GC_AUTH_RECV_ROWS; ++n) send[n] = {clientRecv[n].def, clientRecv[n].count};
  for (unsigned n = 0; n < GC_AUTH_SEND_ROWS; ++n) {
    recv[n] = {clientSend[n].def, clientSend[n].count, PeerSink::Dispatch};
    // The first word of a definition is its message id and serves as the index here, so this needs
    // client ids below 256.
    s_clientRecordBytes[clientSend[n].def[0]] =
        MsgDefGetSendBytes(clientSend[n].def, clientSend[n].count);
  }
  MsgChannelRegister(FAKE_AUTH_PROTOCOL, nullptr, send, GC_AUTH_RECV_ROWS, recv,
                     GC_AUTH_SEND_ROWS);
}

void FakeGameRegister() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  // The client's rows: the handshake rows, then whatever else channel 0 holds.
  static std::vector<MsgSendRow> clientSend;
  static std::vector<MsgRecvRow> clientRecv;
  const MsgSendRow* gameSend;
  const MsgRecvRow* gameRecv;
  GcGameCmdGetRows(&gameSend, &gameRecv);
  clientSend.assign(gameSend, gameSend + GC_GAME_SEND_ROWS);
  clientRecv.assign(gameRecv, gameRecv + GC_GAME_RECV_ROWS);
  // The handshake rows copied above may turn up again in the channel's own tables; this check
  // keeps an id from being registered twice.
  auto has = [](const auto& rows, uint32_t id) {
    for (const auto& row : rows)
      if (row.def[0] == id) return true;
    return false;
  };
  // Client messages have ids below 256 (their record sizes are kept by id);
  // the server's reach as far as the receive table does.
  unsigned sendIds = 0, recvIds = 0;
  MsgChannelGetTableSizes(GC_PROTOCOL_GAME, nullptr, &sendIds, &recvIds);
  if (MsgChannel* channel = MsgChannelAcquire(GC_PROTOCOL_GAME, nullptr, nullptr)) {
    // The loop covers 0 to 255 at least and goes further if the receive table does: with recvIds
    // 300 it ends at 299, but send rows are looked up no higher than 255.
    for (uint32_t id = 0; id < 256 || id < recvIds; ++id) {
      const MsgSendRow* send = id < 256 ? MsgChannelFindSendRow(channel, id) : nullptr;
      if (send && !has(clientSend, id)) clientSend.push_back(*send);
      const MsgRecvRow* recv = MsgChannelGetRecvRow(channel, id);
      if (recv && !has(clientRecv, id)) clientRecv.push_back(*recv);
    }
    MsgChannelRelease(channel);
  }
  static std::vector<MsgSendRow> send;
  static std::vector<MsgRecvRow> recv;
  // Both vectors are filled completely before data() is taken below, since a later push_back could
  // move their storage.
  for (const MsgRecvRow& row : clientRecv) send.push_back({row.def, row.count});
  for (const MsgSendRow& row : clientSend) {
    recv.push_back({row.def, row.count, PeerSink::Dispatch});
    s_gameRecordBytes[row.def[0]] = MsgDefGetSendBytes(row.def, row.count);
  }
  MsgChannelRegister(FAKE_GAME_PROTOCOL, nullptr, send.data(), unsigned(send.size()), recv.data(),
                     unsigned(recv.size()));
}

void FakeAuthUseTestKeys() {
  MsgSetKeyParams(MSG_KEY_PARAM_BYTES, MsgTestServerParams().params);
  MsgSetFoldConstants(MsgTestFold());
}

// ---------------------------------------------------------------- the server

FakeServer::FakeServer(uint32_t protocol, size_t connectBytes, const uint32_t* recordBytes)
    : m_protocol(protocol), m_connectSize(connectBytes), m_recordBytes(recordBytes) {}

// The reader must be joined before the members go away: it uses them, and destroying a joinable
// std::thread terminates the program.
FakeServer::~FakeServer() { EndConnection(); }

// The comma expression registers the protocol while the base's arguments are evaluated, so the
// rows and the record sizes are in place before the base is constructed.
FakeAuthServer::FakeAuthServer()
    : FakeServer((FakeAuthRegister(), FAKE_AUTH_PROTOCOL), 16, s_clientRecordBytes) {}

FakeGameServer::FakeGameServer()
    : FakeServer((FakeGameRegister(), FAKE_GAME_PROTOCOL), GC_GAME_HEADER_BYTES,
                 s_gameRecordBytes) {}

// The order matters: the reader uses m_conn and m_fd, so it is joined before either is released.
// m_lock is taken after the join, because ReadLoop needs it to finish its pass. Clearing m_stop
// lets the next accepted connection's reader run.
void FakeServer::EndConnection() {
  m_stop = true;
  if (m_reader.joinable()) m_reader.join();
  m_stop = false;
  if (m_conn) MsgConnDestroy(m_conn, 0, 0);
  m_conn = nullptr;
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  std::lock_guard<std::mutex> guard(m_lock);
  m_received.clear();
  m_closed = false;
}

std::u16string FakeServer::AddressText() const {
  std::string text = "127.0.0.1:" + std::to_string(ntohs(m_listener.address.port));
  return std::u16string(text.begin(), text.end());
}

uint32_t FakeServer::Port() const { return ntohs(m_listener.address.port); }

bool FakeServer::Accept(int timeoutMs) {
  EndConnection();
  m_fd = m_listener.Accept(timeoutMs);
  if (m_fd < 0) return false;
  PeerOpening opening;
  opening.beforeKey = m_beforeKey;
  opening.refuseStatus = m_refuseStatus;
  bool refused = false;
  m_conn = PeerOpen(m_fd, m_protocol, m_connectSize, opening, &m_connectBytes, &refused);
  // A refusal counts as success but leaves no connection and no reader; the socket stays open
  // until EndConnection runs.
  if (refused) return true;
  if (!m_conn) return false;
  MsgConnSetWriteProc(m_conn, Write, this);
  m_reader = std::thread([this] { ReadLoop(); });
  return true;
}

void FakeServer::ReadLoop() {
  uint8_t buffer[8192];
  while (!m_stop) {
    pollfd p{m_fd, POLLIN, 0};
    // The 20 ms timeout bounds how long a join in EndConnection waits for m_stop to be noticed.
    if (poll(&p, 1, 20) != 1) continue;
    ssize_t got = recv(m_fd, buffer, sizeof(buffer), 0);
    std::lock_guard<std::mutex> guard(m_lock);
    if (got <= 0) {
      m_closed = true;
      m_changed.notify_all();
      return;
    }
    // The rows dispatch to OnPeerRecord within this call, so m_lock is already held there. That
    // method must not lock it again, as std::mutex is not recursive.
    MsgConnReceive(m_conn, buffer, uint32_t(got), Param());
    m_changed.notify_all();
  }
}

bool FakeServer::OnPeerRecord(const uint8_t* record) {
  FakeMsg msg;
  memcpy(&msg.id, record, 4);
  uint32_t bytes = msg.id < 256 && m_recordBytes[msg.id] ? m_recordBytes[msg.id] : 4;
  msg.record.assign(record, record + bytes);
  m_received.push_back(std::move(msg));  // under m_lock (ReadLoop)
  return true;
}

// Takes no lock, because Send holds m_lock while the connection flushes through here.
void FakeServer::Write(void* context, const void* data, uint32_t bytes) {
  SendAll(static_cast<FakeServer*>(context)->m_fd, data, bytes);
}

// Rescans from the start at each wake-up and stops at the count-th match, so later arrivals do not
// change *out. For ids 23, 5, 23 and count 2, *out gets the third message. count must be at least
// 1.
bool FakeServer::WaitFor(uint32_t id, size_t count, FakeMsg* out) {
  std::unique_lock<std::mutex> guard(m_lock);
  auto have = [&] {
    size_t n = 0;
    for (const FakeMsg& m : m_received)
      if (m.id == id && ++n == count) {
        if (out) *out = m;
        return true;
      }
    return false;
  };
  return m_changed.wait_for(guard, std::chrono::seconds(10), have);
}

std::vector<FakeMsg> FakeServer::Received() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_received;
}

// Filters a copy from the other overload, which does the locking; taking m_lock here as well would
// deadlock.
std::vector<FakeMsg> FakeServer::Received(uint32_t id) {
  std::vector<FakeMsg> out;
  for (const FakeMsg& m : Received())
    if (m.id == id) out.push_back(m);
  return out;
}

// Needs an accepted connection. The lock keeps sending apart from MsgConnReceive on the reader
// thread, which works on the same MsgConn.
void FakeServer::Send(std::initializer_list<uintptr_t> args) {
  std::lock_guard<std::mutex> guard(m_lock);
  MsgConnSendArgs(m_conn, args.begin(), uint32_t(args.size()));
  MsgConnFlush(m_conn);
}

// Shuts the socket down without closing it, so the descriptor stays valid for the reader, whose
// recv then ends its loop. EndConnection closes it later.
void FakeServer::Drop() {
  if (m_fd >= 0) shutdown(m_fd, SHUT_RDWR);
}

bool FakeServer::WaitClientClosed() {
  std::unique_lock<std::mutex> guard(m_lock);
  return m_changed.wait_for(guard, std::chrono::seconds(10), [this] { return m_closed; });
}

// ---------------------------------------------------------------- the harness

ApiHarness* ApiHarness::s_current = nullptr;

namespace {

// The event data is a PostedEvent followed by the payload, so an event of sizeof(PostedEvent) + 8
// bytes records 8 bytes. Shorter events than the header are ignored.
void OnPosted(const EventInfo* info, const void* data) {
  ApiHarness* h = ApiHarness::s_current;
  PostedEvent posted;
  if (!h || info->bytes < sizeof(posted)) return;
  memcpy(&posted, data, sizeof(posted));
  HarnessPost post{posted.code, posted.source, {}};
  const uint8_t* payload = static_cast<const uint8_t*>(data) + sizeof(posted);
  post.data.assign(payload, payload + (info->bytes - sizeof(posted)));
  std::lock_guard<std::mutex> guard(h->m_lock);
  h->m_posts.push_back(std::move(post));
}

void OnRender(const EventInfo*, const void*) {
  ApiHarness* h = ApiHarness::s_current;
  if (!h) return;
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard<std::mutex> guard(h->m_lock);
    // The tasks are swapped out and run without the lock, so a task may call Post or Posts itself.
    // One that it posts waits for the next render step.
    tasks.swap(h->m_tasks);
  }
  for (auto& task : tasks) task();
}

void OnShutdown(const EventInfo*, const void*) {
  if (GcApiIsInitialized()) GcApiShutdown();
}

void OnCreate(const EventInfo*, const void*) {
  EventHandlerRegister(EVENT_POSTED, OnPosted, 2);
  EventHandlerRegister(EVENT_RENDER, OnRender, 0);
  EventHandlerRegister(EVENT_SHUTDOWN, OnShutdown, 0);
}

}  // namespace

ApiHarness::ApiHarness() {
  // Set before the context exists, since its handlers find the harness through this pointer. This
  // allows one harness at a time.
  s_current = this;
  EventSetFrameRate(500);
  EventContextCreate(OnCreate, 0, nullptr, nullptr);
}

ApiHarness::~ApiHarness() {
  Shutdown();
  s_current = nullptr;
}

void ApiHarness::Post(const std::function<void()>& fn) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_tasks.push_back(fn);
}

void ApiHarness::Run(const std::function<void()>& fn) {
  // The flag is shared with the task because Run may give up after 60 s, or when no context is
  // left, and return before the task has run. Don't call Run from a task: the wait would block the
  // thread that has to run fn.
  auto done = std::make_shared<std::atomic<bool>>(false);
  Post([fn, done] {
    fn();
    *done = true;
  });
  WaitUntil([&] { return done->load() || EventSchedulerContextCount() == 0; }, 60000);
}

std::vector<HarnessPost> ApiHarness::Posts() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_posts;
}

std::vector<HarnessPost> ApiHarness::Posts(uint32_t code) {
  std::vector<HarnessPost> out;
  for (const HarnessPost& p : Posts())
    if (p.code == code) out.push_back(p);
  return out;
}

bool ApiHarness::WaitPosts(uint32_t code, size_t count, unsigned ms) {
  return WaitUntil([&] { return Posts(code).size() >= count; }, ms);
}

// A repeated call posts no second shutdown but still waits, up to 30 s. The scheduler is reset
// only once no context remains; false means that one was still there.
bool ApiHarness::Shutdown() {
  if (!m_shutdownAsked) {
    m_shutdownAsked = true;
    Post([] { EventContextShutdown(); });
  }
  bool gone = WaitUntil([] { return EventSchedulerContextCount() == 0; }, 30000);
  if (gone) EventSchedulerResetForTest();
  return gone;
}

bool ApiHarness::IsGone() { return EventSchedulerContextCount() == 0; }

// ---------------------------------------------------------------- requests

std::atomic<unsigned> TestRequest::s_replies{0};

void TestRequest::Send() { GcAuthCmdSendValidation(m_transId); }

void TestRequest::Complete() {
  uint32_t result[2] = {m_error, m_transId};
  // The mask removes the kind's flag bits, so kind number 5 posts code 1005. In the recorded post
  // U32(0) is the error and U32(4) the transaction id.
  GcApiPost(TEST_RESULT_BASE + (m_kind & 0xFFFF), result, sizeof(result));
}

void TestRequest::ReceiveReply(uint32_t, const void*) { ++s_replies; }

uint32_t QueueTestRequest(uint32_t kindNumber) {
  auto* request = new TestRequest(kindNumber);
  // The id is read before queueing, because afterwards the request belongs to the API and may
  // complete at any moment.
  uint32_t id = request->m_transId;
  GcApiQueueRequest(request);
  return id;
}

// ---------------------------------------------------------------- lookups

namespace {

// Remembers one lookup at a time: a second replaces the callback of the first, while names keeps
// both.
void ProbeLookup(uint32_t* cancelId, AddrLookupProc proc, const wchar* name, unsigned,
                 uintptr_t parameter) {
  LookupProbe& p = TheLookupProbe();
  std::lock_guard<std::mutex> guard(p.lock);
  p.names.push_back(name);
  p.proc = proc;
  p.parameter = parameter;
  p.pending = true;
  *cancelId = 1;
}

void ProbeCancel(AddrLookupProc, uint32_t) {
  LookupProbe& p = TheLookupProbe();
  AddrLookupProc proc;
  uintptr_t parameter;
  {
    std::lock_guard<std::mutex> guard(p.lock);
    if (!p.pending) return;
    // Clearing pending under the lock lets either this or Answer call the callback, not both. The
    // call itself is made after unlocking, as it may start another lookup and so re-enter
    // ProbeLookup.
    p.pending = false;
    proc = p.proc;
    parameter = p.parameter;
  }
  proc(parameter, u"", 0, nullptr);
}

const GcConnLookupSeam kProbeSeam = {ProbeLookup, ProbeCancel};

}  // namespace

LookupProbe& TheLookupProbe() {
  static LookupProbe probe;
  return probe;
}

void LookupProbe::Answer(const std::vector<NetAddress>& addresses) {
  AddrLookupProc answer;
  uintptr_t param;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!pending) return;
    pending = false;
    answer = proc;
    param = parameter;
  }
  // Capturing by reference works because the join keeps this frame alive until the callback has
  // returned.
  std::thread([&] {
    answer(param, u"", unsigned(addresses.size()), addresses.empty() ? nullptr : addresses.data());
  }).join();
}

void UseLookupProbe() {
  LookupProbe& p = TheLookupProbe();
  {
    std::lock_guard<std::mutex> guard(p.lock);
    p.names.clear();
    p.pending = false;
  }
  GcConnSetLookupSeam(&kProbeSeam);
}

void RestoreLookup() { GcConnSetLookupSeam(nullptr); }

// ---------------------------------------------------------------- connects

namespace {

unsigned ProbeConnect(uint32_t* key, const NetAddress*, ExeSocketNotifyProc notify,
                      uintptr_t userValue) {
  ConnectProbe& p = TheConnectProbe();
  std::lock_guard<std::mutex> guard(p.lock);
  *key = ++p.lastKey;
  p.pending.push_back({notify, userValue, *key});
  ++p.connects;
  // Reporting that the connect would block leaves the caller waiting for a notification, which
  // comes from FailNext.
  return SOCKET_ERROR_WOULD_BLOCK;
}

// Aborts are reported later, by FailNext: the layer may hold its lock here.
void ProbeAbort(ExeSocketNotifyProc, uint32_t) {
  // The aborted connect stays in pending, so its failure is still delivered.
  ConnectProbe& p = TheConnectProbe();
  std::lock_guard<std::mutex> guard(p.lock);
  ++p.aborts;
}

const GcConnSocketSeam kConnectSeam = {ProbeConnect, ProbeAbort};

}  // namespace

ConnectProbe& TheConnectProbe() {
  static ConnectProbe probe;
  return probe;
}

bool ConnectProbe::FailNext() {
  Pending next;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (pending.empty()) return false;
    next = pending.front();
    pending.erase(pending.begin());
  }
  // Notifies without the lock held, so the callback may connect again through ProbeConnect.
  std::thread([next] {
    ExeSocketConnectRecord record{};
    record.userValue = next.userValue;
    uintptr_t userWord = 0;
    next.notify(nullptr, SOCKET_NOTIFY_FAILED, &record, &userWord);
  }).join();
  return true;
}

unsigned ConnectProbe::Connects() {
  std::lock_guard<std::mutex> guard(lock);
  return connects;
}

unsigned ConnectProbe::Aborts() {
  std::lock_guard<std::mutex> guard(lock);
  return aborts;
}

// Leftover connects are forgotten without a notification. lastKey is not reset, so a new connect
// does not reuse an earlier key.
void UseConnectProbe() {
  ConnectProbe& p = TheConnectProbe();
  {
    std::lock_guard<std::mutex> guard(p.lock);
    p.pending.clear();
    p.connects = 0;
    p.aborts = 0;
  }
  GcConnSetSocketSeam(&kConnectSeam);
}

void RestoreConnect() {
  // A failure may make the client connect again, which adds a new pending entry; the loop runs
  // until none is left while the seam is still installed.
  while (TheConnectProbe().FailNext()) {
  }
  GcConnSetSocketSeam(nullptr);
}

NetAddress RefusingAddress() {
  NetAddress address{};
  address.family = NET_FAMILY_IPV4;
  address.port = htons(uint16_t(TestRefusedPort()));
  address.address = htonl(INADDR_LOOPBACK);
  return address;
}
