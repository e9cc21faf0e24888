// The file-server protocol: finding the file servers, connecting to several,
// keeping the one that answers fastest, and the small binary protocol spoken
// with it. Runs on the socket, lookup and timer threads under the server lock;
// every call into the file client is made with that lock released.
#include <chrono>
#include <cstring>
#include <list>
#include <thread>
#include <vector>

#include "base/os/addr.h"
#include "base/os/exe/mem.h"
#include "base/os/lookup.h"
#include "base/os/ostime.h"
#include "base/os/socket.h"
#include "base/os/timer.h"
#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/fileengine.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "base/rtl/str.h"
#include "base/services/profile.h"
#include "base/services/url.h"
#include "net/filecli/fcinternal.h"

namespace {

constexpr unsigned HOSTS = 12;
constexpr uint32_t DNS_TO_DC[HOSTS] = {0, 1, 2, 0, 0, 0, 2, 2, 2, 1, 1, 1};
constexpr unsigned DEFAULT_PORT = 6112;
constexpr unsigned ALT_PORT = 80;
constexpr unsigned MAX_ATTEMPTS = 5;
constexpr unsigned MAX_PER_DC = 2;
constexpr int32_t DC_GAP_MS = 5000;
constexpr int32_t RETRY_MS = 10000;
constexpr int32_t LOOKUP_ROUND_MS = 30000;
constexpr int32_t KEEPALIVE_MS = 299999;
constexpr int32_t SILENT_BUSY_MS = 30000;
constexpr int32_t SILENT_IDLE_MS = 360000;
constexpr int32_t TIMER_MS = 300;
constexpr uint32_t PORT_SAVE_TICKS = 17;
constexpr unsigned MSG_MIN = 4;
constexpr unsigned MSG_MAX = 32772;
constexpr unsigned MSG_IN_PLACE = 1460;
constexpr uint32_t FILE_MAX = 66060288;  // 0x3F00000
constexpr uint32_t CHUNK_MIN = 512;
constexpr uint32_t CHUNK_MAX = 32768;
constexpr uint32_t PROFILE_CHUNK[2] = {16384, 512};
constexpr int32_t PROFILE_THRESHOLD[2] = {10000, 500};
constexpr uint8_t SEQ_START = 0xF1;

enum : uint32_t {
  SRV_READY = 0x1,
  SRV_FAILED = 0x4,  // the last connection failed: switch port
  // Its last finished attempt failed: refused, or the connection ended before
  // its information message. Cleared when that message arrives; unlike
  // SRV_FAILED it stays set while the server is tried again. A server that
  // answered and was lost later is not down.
  SRV_DOWN = 0x8,
};

enum : uint8_t {
  MSG_REQUEST = 3,
  MSG_ACK = 7,
  MSG_KEEPALIVE = 8,
  MSG_CANCEL = 15,
  MSG_CHUNK = 16,
};

struct Server {
  NetAddress key;   // as the lookup returned it
  NetAddress addr;  // what is dialled (the port may alternate)
  uint32_t dc = 0;
  uint32_t flags = 0;
  bool attempting = false;
  bool answered = false;  // the information message came on this connection
  uint32_t connectedAt = 0;  // when this connection was made
  bool unanswered = false;   // ended for want of its information message
  unsigned waitTicks = 0;    // timer ticks that saw this connection unanswered
  uint32_t latency = 0;
  uint32_t lastAttempt = 0;
  ExeSocket* sock = nullptr;
  uint32_t unacked = 0;
  uint32_t lastReceive = 0;
  uint32_t lastKeepAlive = 0;
  uint32_t programFileId = 0, depFileId = 0, third = 0;
  uint8_t sendSeq = SEQ_START;
  uint8_t recvSeq = SEQ_START;
  FcChunkState chunk{};
  uint32_t roundStart = 0;
  uint8_t* reasm = nullptr;  // MSG_MAX bytes, allocated once per connection
  uint32_t reasmPos = 0;
  uint32_t reasmEnd = 0;  // 0: none in progress
};

struct Incoming {
  bool active = false;
  uint32_t fileId = 0, outputBytes = 0, compressedBytes = 0, crc = 0;
  uint8_t* buffer = nullptr;
  uint32_t received = 0;
};

struct Call {
  // INFO: FcServerInfo(a, b, c). LOST: FcServerLost(a: servers known).
  enum Kind { INFO, LOST } kind;
  uint32_t a, b, c;
};

struct SrvState {
  CritSect lock;
  CExeArchive* archive = nullptr;
  std::vector<Server*> servers;
  std::list<Server*> dcList[3];
  Server* current = nullptr;
  bool shuttingDown = false;
  uint32_t pendingLookups = 0;  // one bit per host
  uint32_t resolved = 0;
  uint32_t lookupIds[HOSTS] = {};
  unsigned attemptsPending = 0;
  unsigned dcCount[3] = {};
  unsigned profile = 0;
  bool busy = false;
  Incoming file;
  uint32_t totalBytes = 0;
  uint32_t portSaveCountdown = 0;
  unsigned port = DEFAULT_PORT;
  bool pinned = false;
  unsigned fqdn = 0;
  wchar hostOverride[260] = {};
  Timer* timer = nullptr;
  uint32_t lastLookupRound = 0;
  SrvState() { CritSectInit(&lock); }
};

SrvState& G() {
  static SrvState* s = new SrvState;  // never destroyed: threads may outlive exit
  return *s;
}

std::atomic<FcClockProc> s_clock{nullptr};
std::atomic<FcConnectHook> s_connectHook{nullptr};

// Calls into the file client collected under the server lock; made when the
// thread's outermost hold of the lock ends.
thread_local std::vector<Call> t_calls;
thread_local unsigned t_depth = 0;

void Lock() {
  CritSectEnter(&G().lock);
  ++t_depth;
}

void RunCalls() {
  while (!t_calls.empty()) {
    std::vector<Call> calls;
    calls.swap(t_calls);
    for (const Call& c : calls) {
      if (g_fcShuttingDown) continue;
      if (c.kind == Call::INFO) FcServerInfo(c.a, c.b, c.c);
      if (c.kind == Call::LOST) FcServerLost(c.a);
    }
  }
}

void Unlock() {
  bool outermost = --t_depth == 0;
  CritSectLeave(&G().lock);
  if (outermost) RunCalls();
}

struct ScopedLock {
  ScopedLock() { Lock(); }
  ~ScopedLock() { Unlock(); }
};

// Leaves every hold of the lock (the caller holds it exactly once) for a call
// into the file client, then takes it again.
template <class F>
auto Outside(F f) {
  ASSERT(t_depth == 1);
  Unlock();
  auto result = f();
  Lock();
  return result;
}

void SendMsg(Server* srv, uint8_t type, const uint8_t* body, unsigned bodyBytes) {
  if (!srv->sock) return;
  uint8_t msg[64];
  ASSERT(bodyBytes + 4 <= sizeof(msg));
  msg[0] = srv->sendSeq;
  msg[1] = type;
  StoreU16(msg + 2, uint16_t(4 + bodyBytes));
  if (bodyBytes) memcpy(msg + 4, body, bodyBytes);
  ExeSocketSend(srv->sock, msg, 4 + bodyBytes);
}

// A client message that starts a round moves the send sequence on when the
// server has answered the last one.
void StartRound(Server* srv) {
  if (srv->sendSeq == srv->recvSeq) ++srv->sendSeq;
  srv->roundStart = FcNowMs();
}

void SendChunkSize(Server* srv, uint32_t size) {
  uint8_t body[8];
  StoreU32(body, 4);
  StoreU32(body + 4, size);
  srv->chunk.sent = size;
  SendMsg(srv, MSG_CHUNK, body, 8);
}

void SendAck(Server* srv) {
  uint8_t body[4];
  StoreU32(body, srv->unacked);
  srv->unacked = 0;
  SendMsg(srv, MSG_ACK, body, 4);
}

void ForgetFile() {
  SrvState& g = G();
  FREE(g.file.buffer);
  g.file = Incoming{};
}

// failed: the server went (closed, silent, refused a message, sent a bad file
// twice) rather than giving way to a faster one; the file client then counts a
// failed round for every file it had asked of it.
void Lose(Server* srv, bool failed) {
  SrvState& g = G();
  srv->flags &= ~uint32_t(SRV_READY);
  srv->lastAttempt = FcNowMs();
  if (g.current == srv) {
    g.current = nullptr;
    ForgetFile();
    if (failed) t_calls.push_back({Call::LOST, uint32_t(g.servers.size()), 0, 0});
    t_calls.push_back({Call::INFO, 0, 0, 0});
  }
}

void Choose();

void Drop(Server* srv, const char* why) {
  LogMsgA(2, "File server dropped: %s", why);
  if (srv->sock) ExeSocketDisconnect(srv->sock, 1);
  Lose(srv, true);
  Choose();
}

unsigned OtherPort(unsigned port) { return port == DEFAULT_PORT ? ALT_PORT : DEFAULT_PORT; }

uint32_t ConnectNotify(ExeSocket* socket, unsigned code, void* record, uintptr_t* userWord);

void Connect(Server* srv) {
  SrvState& g = G();
  static const uint8_t opening[21] = {1, 0, 0, 0, 0, 0xF1, 0, 0x10, 0, 1, 0,
                                      0, 0, 0, 0, 0, 0,    0, 0,    0, 0};
  NetAddress dial = srv->addr;
  FcConnectHook hook = s_connectHook.load();
  if (hook && !hook(&dial)) {
    // Refused before dialling: the same as a connection that failed.
    srv->attempting = false;
    --g.attemptsPending;
    --g.dcCount[srv->dc];
    srv->flags |= SRV_FAILED | SRV_DOWN;
    return;
  }
  uint32_t key = 0;
  ExeSocketConnect(&key, &dial, ConnectNotify, 0, reinterpret_cast<uintptr_t>(srv), opening,
                   sizeof(opening), 0, 0, 0, 0);
}

void Attempts(int onlyDc) {
  SrvState& g = G();
  if (g.shuttingDown || g.current) return;
  uint32_t now = FcNowMs();
  for (unsigned d = 0; d < 3; ++d) {
    if (onlyDc >= 0 && unsigned(onlyDc) != d) continue;
    if (g.attemptsPending >= MAX_ATTEMPTS) break;
    if (g.dcCount[d] >= MAX_PER_DC) continue;
    bool recent = false;
    for (Server* s : g.dcList[d])
      if (int32_t(now - s->lastAttempt) < DC_GAP_MS) recent = true;
    if (recent) continue;
    for (auto it = g.dcList[d].begin(); it != g.dcList[d].end(); ++it) {
      Server* s = *it;
      if (s->attempting || s->sock || int32_t(now - s->lastAttempt) < RETRY_MS) continue;
      g.dcList[d].erase(it);
      g.dcList[d].push_back(s);
      s->lastAttempt = now;
      if (s->flags & SRV_FAILED) {
        s->flags &= ~uint32_t(SRV_FAILED);
        if (!g.pinned) AddrSetPort(OtherPort(AddrGetPort(&s->addr)), &s->addr);
      }
      s->attempting = true;
      ++g.attemptsPending;
      ++g.dcCount[d];
      Connect(s);
      break;
    }
  }
}

void Choose() {
  SrvState& g = G();
  if (g.shuttingDown) return;
  std::vector<FcSrvView> views;
  int currentIndex = -1;
  uint32_t now = FcNowMs();
  for (Server* s : g.servers) {
    if (s == g.current) currentIndex = int(views.size());
    views.push_back(
        {s->dc, (s->flags & SRV_READY) != 0, s->latency, int32_t(now - s->lastAttempt)});
  }
  int pick = FcChooseServer(views.data(), unsigned(views.size()), currentIndex);
  if (pick < 0) return;
  Server* best = g.servers[unsigned(pick)];
  if (g.current) Lose(g.current, false);
  for (Server* s : g.servers)
    if (s != best && s->sock) ExeSocketDisconnect(s->sock, 1);
  g.current = best;
  best->lastReceive = best->lastKeepAlive = now;
  if (best->chunk.sent != best->chunk.sizes[g.profile])
    SendChunkSize(best, best->chunk.sizes[g.profile]);
  // The port in use is the chosen server's: the one FcSrvGetPort reports and
  // the game connections take. A port the host override names is in use but
  // is not saved as the next start's.
  unsigned port = AddrGetPort(&best->addr);
  if (port != g.port) {
    g.port = port;
    if (!g.pinned && !g.portSaveCountdown) g.portSaveCountdown = PORT_SAVE_TICKS;
  }
  t_calls.push_back({Call::INFO, best->programFileId, best->depFileId, best->third});
}

// Handlers: true to accept the message.
bool OnInfo(Server* srv, const uint8_t* m, unsigned len) {
  if (len < 32) return false;
  uint32_t third = LoadU32(m + 4);
  uint32_t depFileId = LoadU32(m + 8);
  uint32_t programFileId = LoadU32(m + 12);
  if (uint32_t later = LoadU32(m + 28)) programFileId = later;
  // A program id of 0 would read as a lost server; bit 31 names older versions;
  // a file the client writes itself is never stored as the program. (A list id
  // naming one is refused by the file client, which goes on without a list.)
  if (!programFileId || (programFileId & 0x80000000) || FcIsLocalFileId(programFileId) ||
      (depFileId & 0x80000000))
    return false;
  srv->programFileId = programFileId;
  srv->depFileId = depFileId;
  srv->third = third;
  srv->flags = (srv->flags | SRV_READY) & ~uint32_t(SRV_DOWN);
  srv->answered = true;
  srv->latency = FcNowMs() - srv->lastAttempt;
  Choose();
  return true;
}

bool OnFileHeader(Server* srv, const uint8_t* m, unsigned len) {
  SrvState& g = G();
  if (srv != g.current || len < 20) return false;
  if (g.file.active) {
    ForgetFile();
    return false;
  }
  uint32_t fileId = LoadU32(m + 4);
  uint32_t outputBytes = LoadU32(m + 8);
  uint32_t compressedBytes = LoadU32(m + 12);
  if (!fileId || (fileId & 0x80000000) || !outputBytes || outputBytes > FILE_MAX ||
      !compressedBytes || compressedBytes > FILE_MAX)
    return false;
  g.file.active = true;
  g.file.fileId = fileId;
  g.file.outputBytes = outputBytes;
  g.file.compressedBytes = compressedBytes;
  g.file.crc = LoadU32(m + 16);
  g.file.buffer = static_cast<uint8_t*>(ALLOC(compressedBytes));
  g.file.received = 0;
  return true;
}

bool OnFileData(Server* srv, const uint8_t* m, unsigned len) {
  SrvState& g = G();
  if (srv != g.current || len <= 4 || !g.file.active) return false;
  unsigned n = len - 4;
  if (n > g.file.compressedBytes - g.file.received) return false;
  memcpy(g.file.buffer + g.file.received, m + 4, n);
  g.file.received += n;
  srv->unacked += n;
  g.totalBytes += n;
  bool complete = g.file.received == g.file.compressedBytes;
  if (complete) {
    Incoming f = g.file;
    g.file = Incoming{};
    ExeSocket* sock = srv->sock;
    unsigned taken = Outside([&] {
      return FcStoreDownload(f.fileId, f.crc, f.outputBytes, f.compressedBytes, f.buffer);
    });
    // The lock was left: the connection may have been dropped meanwhile.
    if (g.current != srv || srv->sock != sock) return true;
    if (!taken) return false;
  }
  if (g.busy || !complete) {
    if (srv->unacked >= srv->chunk.sizes[g.profile]) {
      StartRound(srv);
      SendAck(srv);
    }
  } else {
    SendAck(srv);
  }
  return true;
}

bool OnReset(Server* srv, const uint8_t* m, unsigned len) {
  SrvState& g = G();
  if (srv != g.current || len < 8) return false;
  uint32_t fileId = LoadU32(m + 4);
  Outside([&] {
    FcServerReset(fileId);
    return 0;
  });
  return true;
}

bool Handle(Server* srv, const uint8_t* m, unsigned len) {
  SrvState& g = G();
  switch (m[1]) {
    case 1:
      return len >= 8;
    case 2:
      return OnInfo(srv, m, len);
    case 5:
      return OnFileHeader(srv, m, len);
    case 6:
      return OnFileData(srv, m, len);
    case 9:
      return srv == g.current && len >= 4;
    case 15:
      return OnReset(srv, m, len);
    default:
      return false;
  }
}

// The sequence byte of a server message: the last one or the next one.
bool CheckSequence(Server* srv, uint8_t seq) {
  if (seq == srv->recvSeq) return true;
  if (seq != uint8_t(srv->recvSeq + 1)) return false;
  srv->recvSeq = seq;
  int32_t roundMs = int32_t(FcNowMs() - srv->roundStart);
  unsigned profile = G().profile;
  if (FcChunkAdapt(&srv->chunk, profile, roundMs)) SendChunkSize(srv, srv->chunk.sizes[profile]);
  return true;
}

// True while the connection is still the one being parsed.
bool Alive(Server* srv, ExeSocket* sock) { return srv->sock == sock; }

void Parse(Server* srv, ExeSocket* sock, ExeSocketDataRecord* rec) {
  const uint8_t* data = rec->data;
  uint32_t bytes = rec->bytes;
  uint32_t at = 0;
  uint32_t now = FcNowMs();
  srv->lastReceive = srv->lastKeepAlive = now;
  bool dropped = false;
  while (at < bytes && !dropped) {
    if (srv->reasmEnd) {
      uint32_t n = std::min(bytes - at, srv->reasmEnd - srv->reasmPos);
      memcpy(srv->reasm + srv->reasmPos, data + at, n);
      srv->reasmPos += n;
      at += n;
      if (srv->reasmPos < srv->reasmEnd) break;
      uint32_t len = srv->reasmEnd;
      srv->reasmEnd = 0;
      bool wasCurrent = G().current == srv;
      if (!Handle(srv, srv->reasm, len)) dropped = true;
      if (!Alive(srv, sock)) break;
      if (wasCurrent && G().current != srv && !dropped) {
        at = bytes;  // dropped while the lock was left: the rest is of no use
        break;
      }
      continue;
    }
    if (bytes - at < 4) break;
    const uint8_t* m = data + at;
    if (!CheckSequence(srv, m[0])) {
      dropped = true;
      break;
    }
    unsigned len = LoadU16(m + 2);
    if (len < MSG_MIN || len > MSG_MAX) {
      dropped = true;
      break;
    }
    if (len > MSG_IN_PLACE) {
      if (!srv->reasm) srv->reasm = static_cast<uint8_t*>(ALLOC(MSG_MAX));
      srv->reasmPos = 0;
      srv->reasmEnd = len;
      continue;
    }
    if (bytes - at < len) break;
    at += len;
    bool wasCurrent = G().current == srv;
    if (!Handle(srv, m, len)) dropped = true;
    if (!Alive(srv, sock)) break;
    if (wasCurrent && G().current != srv && !dropped) {
      at = bytes;  // dropped while the lock was left: the rest is of no use
      break;
    }
  }
  rec->consumed = at;
  if (dropped && Alive(srv, sock)) Drop(srv, "protocol violation");
}

uint32_t ConnectNotify(ExeSocket* socket, unsigned code, void* record, uintptr_t* userWord) {
  SrvState& g = G();
  ScopedLock lock;
  switch (code) {
    case SOCKET_NOTIFY_FAILED: {
      auto* srv =
          reinterpret_cast<Server*>(static_cast<ExeSocketConnectRecord*>(record)->userValue);
      srv->attempting = false;
      --g.attemptsPending;
      --g.dcCount[srv->dc];
      srv->flags |= SRV_FAILED | SRV_DOWN;
      srv->lastAttempt = FcNowMs();
      Attempts(int(srv->dc));
      Choose();
      return 0;
    }
    case SOCKET_NOTIFY_CONNECTED: {
      auto* srv =
          reinterpret_cast<Server*>(static_cast<ExeSocketConnectRecord*>(record)->userValue);
      *userWord = reinterpret_cast<uintptr_t>(srv);
      srv->attempting = false;
      --g.attemptsPending;
      srv->sock = socket;
      srv->answered = false;
      srv->unanswered = false;
      srv->waitTicks = 0;
      srv->connectedAt = FcNowMs();
      srv->unacked = 0;
      srv->lastReceive = srv->lastKeepAlive = FcNowMs();
      srv->sendSeq = srv->recvSeq = SEQ_START;
      FcChunkReset(&srv->chunk);
      srv->reasmEnd = 0;
      return g.shuttingDown ? 0 : 1;
    }
    case SOCKET_NOTIFY_DISCONNECTED: {
      auto* srv = reinterpret_cast<Server*>(*userWord);
      if (!srv) return 0;
      ExeSocketDelete(socket);
      srv->sock = nullptr;
      *userWord = 0;
      if (!(srv->flags & SRV_READY)) srv->flags |= SRV_FAILED;
      if (!srv->answered) srv->flags |= SRV_DOWN;
      --g.dcCount[srv->dc];
      FREE(srv->reasm);
      srv->reasm = nullptr;
      srv->reasmEnd = 0;
      Lose(srv, true);
      Attempts(int(srv->dc));
      Choose();
      return 0;
    }
    case SOCKET_NOTIFY_RECEIVED: {
      auto* srv = reinterpret_cast<Server*>(*userWord);
      if (!srv || srv->sock != socket || g.shuttingDown) {
        static_cast<ExeSocketDataRecord*>(record)->consumed =
            static_cast<ExeSocketDataRecord*>(record)->bytes;
        return 1;
      }
      Parse(srv, socket, static_cast<ExeSocketDataRecord*>(record));
      return 1;
    }
    default:
      return 1;
  }
}

void LookupAnswer(uintptr_t parameter, const wchar*, unsigned count, const NetAddress* addresses) {
  SrvState& g = G();
  ScopedLock lock;
  unsigned host = unsigned(parameter);
  ASSERTMSG(host < HOSTS, "dnsIndex < arrsize(s_dns2dc)");
  g.pendingLookups &= ~(1u << host);
  if (g.shuttingDown) return;
  uint32_t dc = DNS_TO_DC[host];
  for (unsigned i = 0; i < count; ++i) {
    bool known = false;
    for (Server* s : g.servers)
      if (!memcmp(&s->key, &addresses[i], sizeof(NetAddress))) known = true;
    if (known) continue;
    auto* s = new Server;
    s->key = s->addr = addresses[i];
    s->dc = dc;
    s->lastAttempt = FcNowMs() - (RETRY_MS + 1);
    FcChunkReset(&s->chunk);
    g.servers.push_back(s);
    g.dcList[dc].push_back(s);
  }
  if (count) {
    g.resolved |= 1u << host;
    Attempts(int(dc));
  }
}

void HostName(unsigned host, wchar* out, unsigned chars) {
  SrvState& g = G();
  if (g.hostOverride[0]) {
    StrCopy(out, g.hostOverride, chars);
    return;
  }
  DnsNameBuild(DNS_BASE_OWN, u"File", host + 1, 1, chars, out,
               g.fqdn ? unsigned(DNS_FLAG_QUALIFIED) : 0u);
}

void LookupRound(bool force) {
  SrvState& g = G();
  uint32_t now = FcNowMs();
  if (!force && int32_t(now - g.lastLookupRound) < LOOKUP_ROUND_MS) return;
  g.lastLookupRound = now;
  unsigned order[HOSTS];
  unsigned n = 0;
  for (unsigned h = 0; h < HOSTS; ++h)
    if (!(g.resolved & (1u << h))) order[n++] = h;
  CRandom random(ExeTimeGetMs());
  for (unsigned i = 0; n > 1 && i < 2 * n; ++i) {
    unsigned a = random.GetRange(0, n - 1);
    unsigned b = random.GetRange(0, n - 1);
    std::swap(order[a], order[b]);
  }
  for (unsigned i = 0; i < n; ++i) {
    unsigned h = order[i];
    if (g.pendingLookups & (1u << h)) continue;
    g.pendingLookups |= 1u << h;
    wchar name[128];
    HostName(h, name, 128);
    AddrLookup(&g.lookupIds[h], LookupAnswer, name, g.port, h);
  }
}

void SavePort(CExeArchive* archive, unsigned port) {
  HProfile profile = ProfileCreate();
  ProfileSetUnsigned(profile, u"File", u"ClientPort", port);
  uint8_t* bytes = nullptr;
  unsigned size = 0;
  ProfileSaveToBytes(profile, &bytes, &size);
  uintptr_t hold = 0;
  ExeArchiveStreamOpen(archive, FC_FILE_ID_PROFILE, 0, FILE_OPEN_WRITE, &hold);
  ExeArchiveStreamWrite(archive, FC_FILE_ID_PROFILE, 0, bytes, size, 0, &hold);
  ExeArchiveStreamClose(archive, FC_FILE_ID_PROFILE, 0, &hold);
  FREE(bytes);
  HandleClose(profile);
}

unsigned ReadPort(CExeArchive* archive) {
  unsigned port = DEFAULT_PORT;
  uintptr_t hold = 0;
  if (!ExeArchiveHasStream(archive, FC_FILE_ID_PROFILE, 0) ||
      !ExeArchiveStreamOpen(archive, FC_FILE_ID_PROFILE, 0, FILE_OPEN_READ, &hold))
    return port;
  unsigned bytes = 0;
  const void* data = ExeArchiveStreamLock(archive, FC_FILE_ID_PROFILE, 0, hold, &bytes);
  if (data) {
    unsigned textBytes = 0;
    const void* text = ExeBufferToText(data, bytes, &textBytes);
    HProfile profile = ProfileCreate();
    ProfileParseText(profile, static_cast<const wchar*>(text), textBytes / 2);
    uint32_t value = ProfileGetUnsigned(profile, u"File", u"ClientPort", DEFAULT_PORT);
    if (value >= 1 && value <= 65535) port = value;
    HandleClose(profile);
    ExeBufferUnlock(text);
  }
  ExeArchiveStreamClose(archive, FC_FILE_ID_PROFILE, 0, &hold);
  return port;
}

int32_t ServerTimerProc(uintptr_t) {
  SrvState& g = G();
  unsigned savePort = 0;
  CExeArchive* archive = nullptr;
  {
    ScopedLock lock;
    if (g.shuttingDown) return TIMER_STOPPED;
    if (g.portSaveCountdown && --g.portSaveCountdown == 0) {
      savePort = g.port;
      archive = g.archive;
    }
    uint32_t now = FcNowMs();
    if (Server* cur = g.current) {
      if (int32_t(now - cur->lastKeepAlive) > KEEPALIVE_MS) {
        SendMsg(cur, MSG_KEEPALIVE, nullptr, 0);
        cur->lastKeepAlive = now;
      }
      if (int32_t(now - cur->lastReceive) >= (g.busy ? SILENT_BUSY_MS : SILENT_IDLE_MS))
        Drop(cur, "silent");
    }
    // A connection is held to the silence limit from the moment it is made: a
    // server that accepts and never sends its information message is dropped
    // (and counts as down, like a refusal), so the next one is tried and, once
    // every server was, the state says the connection failed. Two ticks at
    // least must have seen it waiting: a clock that jumps does not end a
    // connection that had no time to answer.
    for (Server* s : g.servers) {
      if (!s->sock || s->answered || s->unanswered) continue;
      if (++s->waitTicks < 2 || int32_t(now - s->connectedAt) < SILENT_BUSY_MS) continue;
      s->unanswered = true;
      wchar name[64];
      AddrFormat(&s->addr, name, 64, ADDR_FORMAT_HOST_PORT);
      LogMsg(2, u"File server %s: no answer within %d s of connecting; dropped", name,
             int(SILENT_BUSY_MS / 1000));
      ExeSocketDisconnect(s->sock, 1);
    }
    if (!g.current) {
      LookupRound(false);
      Attempts(-1);
      Choose();
    }
  }
  if (archive) SavePort(archive, savePort);
  return TIMER_MS;
}

}  // namespace

// --- chunk adaptation and choice

void FcChunkReset(FcChunkState* state) {
  state->fast = state->slow = 0;
  state->sent = PROFILE_CHUNK[0];
  state->sizes[0] = PROFILE_CHUNK[0];
  state->sizes[1] = PROFILE_CHUNK[1];
}

bool FcChunkAdapt(FcChunkState* state, unsigned profile, int32_t roundMs) {
  int32_t t = PROFILE_THRESHOLD[profile];
  uint32_t& size = state->sizes[profile];
  uint32_t before = size;
  if (roundMs <= t) {
    if (state->slow) {
      state->fast = state->slow = 0;
    } else if (++state->fast == 4) {
      size = std::min(size * 2, CHUNK_MAX);
      state->fast = state->slow = 0;
    }
  } else if (roundMs < 2 * t) {
    state->fast = state->slow = 0;
  } else if (state->fast) {
    state->fast = state->slow = 0;
  } else if (++state->slow == 4) {
    size = std::max(size / 2, CHUNK_MIN);
    state->fast = state->slow = 0;
  }
  if (size == before || size == state->sent) return false;
  state->sent = size;
  return true;
}

int FcChooseServer(const FcSrvView* servers, unsigned count, int currentIndex) {
  int best = -1;
  unsigned decided = 0;
  for (uint32_t d = 0; d < 3; ++d) {
    int bestHere = -1;
    unsigned n = 0, ready = 0, recent = 0;
    for (unsigned i = 0; i < count; ++i) {
      const FcSrvView& s = servers[i];
      if (s.dataCentre != d) continue;
      ++n;
      if (s.ready) {
        ++ready;
        if (bestHere < 0 || s.latency < servers[bestHere].latency) bestHere = int(i);
      } else if (s.sinceAttempt >= 3001 && s.sinceAttempt <= 9999) {
        ++recent;
      }
    }
    if (bestHere >= 0 || n == 0 || ready + recent >= std::min(n, 2u)) ++decided;
    if (bestHere >= 0 && (best < 0 || servers[bestHere].latency < servers[best].latency))
      best = bestHere;
  }
  if (best < 0 || best == currentIndex) return -1;
  if (servers[best].latency >= 200 && decided < 3) return -1;
  if (currentIndex >= 0 && servers[currentIndex].latency < servers[best].latency + 50) return -1;
  return best;
}

// --- the server layer's interface

void FcTestSetClock(FcClockProc clock) { s_clock = clock; }
uint32_t FcNowMs() {
  FcClockProc clock = s_clock.load();
  return clock ? clock() : ExeTimeGetMs();
}
void FcTestSetConnectHook(FcConnectHook hook) { s_connectHook = hook; }

void FcSrvStart(CExeArchive* archive, const wchar* hostOverride, unsigned fqdn) {
  SrvState& g = G();
  unsigned port = ReadPort(archive);
  // The file client's lock comes before ours: its context is asked for first.
  PropContext* module = FcGetModuleContext();
  ScopedLock lock;
  g.shuttingDown = false;
  g.archive = archive;
  g.fqdn = fqdn;
  g.hostOverride[0] = 0;
  g.pinned = false;
  if (hostOverride && hostOverride[0]) {
    StrCopy(g.hostOverride, hostOverride, 260);
    for (const wchar* p = hostOverride; *p; ++p)
      if (*p == u':') g.pinned = true;
  }
  g.port = port;
  g.portSaveCountdown = 0;
  g.busy = false;
  g.totalBytes = 0;
  g.resolved = 0;
  g.pendingLookups = 0;
  LookupRound(true);
  TimerCreate(&g.timer, ServerTimerProc, TIMER_MS, 0, module);
}

void FcSrvStop() {
  SrvState& g = G();
  Timer* timer;
  {
    ScopedLock lock;
    timer = g.timer;
    g.timer = nullptr;
  }
  if (timer) TimerDestroy(timer, TIMER_DESTROY_WAIT);
  {
    ScopedLock lock;
    g.shuttingDown = true;
    for (Server* s : g.servers)
      if (s->sock) ExeSocketDisconnect(s->sock, 1);
    if (g.current) Lose(g.current, false);
    ForgetFile();
  }
  ExeSocketAbortConnect(ConnectNotify, 0);
  AddrLookupCancel(LookupAnswer, 0);
  // Every socket delivers its end and every lookup its answer on their own
  // threads; wait for them with no lock held.
  for (;;) {
    {
      ScopedLock lock;
      bool busy = g.pendingLookups != 0;
      for (Server* s : g.servers)
        if (s->sock || s->attempting) busy = true;
      if (!busy) {
        for (Server* s : g.servers) {
          ASSERTMSG(g.current != s, "s_currSrv != this");
          FREE(s->reasm);
          delete s;
        }
        g.servers.clear();
        for (auto& l : g.dcList) l.clear();
        g.attemptsPending = 0;
        for (unsigned& c : g.dcCount) c = 0;
        g.archive = nullptr;
        break;
      }
    }
    ExeSocketAbortConnect(ConnectNotify, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Connecting while anything is under way (a lookup, an attempt, a connection
// waiting for its information message) or a known server has not failed yet;
// a failure once every known server failed its last attempt and nothing is
// pending. Attempts go on after that (every 10 s per server), and the state
// follows them.
unsigned FcSrvGetState() {
  SrvState& g = G();
  ScopedLock lock;
  if (g.current) return FILECLI_STATE_CONNECTED;
  bool pending = g.pendingLookups != 0;
  bool allDown = true;
  for (const Server* s : g.servers) {
    if (s->attempting || s->sock) pending = true;
    if (!(s->flags & SRV_DOWN)) allDown = false;
  }
  if (pending) return g.servers.empty() ? FILECLI_STATE_LOOKUP : FILECLI_STATE_CONNECTING;
  return allDown ? FILECLI_STATE_CONNECT_FAILURE : FILECLI_STATE_CONNECTING;
}

void FcSrvSendRequests(unsigned count, const FcPair* pairs) {
  SrvState& g = G();
  ScopedLock lock;
  Server* srv = g.current;
  if (!srv || !srv->sock || !count) return;
  ASSERT(count <= 16);
  uint8_t msg[8 + 4 + 8 * 16];
  unsigned at = 0;
  StartRound(srv);
  if (srv->unacked) {
    msg[0] = srv->sendSeq;
    msg[1] = MSG_ACK;
    StoreU16(msg + 2, 8);
    StoreU32(msg + 4, srv->unacked);
    srv->unacked = 0;
    at = 8;
  }
  msg[at] = srv->sendSeq;
  msg[at + 1] = MSG_REQUEST;
  StoreU16(msg + at + 2, uint16_t(4 + 8 * count));
  for (unsigned i = 0; i < count; ++i) {
    StoreU32(msg + at + 4 + 8 * i, pairs[i].fileId);
    StoreU32(msg + at + 8 + 8 * i, pairs[i].baseId);
  }
  ExeSocketSend(srv->sock, msg, at + 4 + 8 * count);
}

void FcSrvCancelAll() {
  SrvState& g = G();
  ScopedLock lock;
  if (g.current) SendMsg(g.current, MSG_CANCEL, nullptr, 0);
}

void FcSrvSetProfile(unsigned profile) {
  SrvState& g = G();
  ScopedLock lock;
  g.profile = profile ? 1 : 0;
  if (Server* s = g.current)
    if (s->chunk.sent != s->chunk.sizes[g.profile]) SendChunkSize(s, s->chunk.sizes[g.profile]);
}

void FcSrvSetBusy(bool busy) {
  SrvState& g = G();
  ScopedLock lock;
  g.busy = busy;
  if (busy && g.current) g.current->lastReceive = g.current->lastKeepAlive = FcNowMs();
}

void FcSrvDropCurrent() {
  SrvState& g = G();
  ScopedLock lock;
  if (g.current) Drop(g.current, "a file arrived bad twice");
}

void FcSrvGetProgress(uint32_t* received, uint32_t* total, uint32_t* totalBytes) {
  SrvState& g = G();
  ScopedLock lock;
  *received = g.file.active ? g.file.received : 0;
  *total = g.file.active ? g.file.compressedBytes : 0;
  *totalBytes = g.totalBytes;
}

void FcSrvParseForTest(const uint8_t* data, unsigned bytes, const unsigned* pieces,
                       unsigned pieceCount) {
  SrvState& g = G();
  ScopedLock lock;
  if (g.current) return;  // a running client owns the layer
  auto* srv = new Server;
  FcChunkReset(&srv->chunk);
  srv->flags = SRV_READY;
  g.current = srv;
  std::vector<uint8_t> held;
  unsigned at = 0;
  for (unsigned i = 0; at < bytes; ++i) {
    unsigned n = i < pieceCount ? std::min(pieces[i], bytes - at) : bytes - at;
    if (!n) n = 1;
    held.insert(held.end(), data + at, data + at + n);
    at += n;
    ExeSocketDataRecord rec{};
    rec.data = held.data();
    rec.bytes = uint32_t(held.size());
    Parse(srv, nullptr, &rec);
    held.erase(held.begin(), held.begin() + rec.consumed);
    if (g.current != srv) break;  // dropped
  }
  if (g.current == srv) {
    g.current = nullptr;
    ForgetFile();
  }
  FREE(srv->reasm);
  delete srv;
}

unsigned FcSrvGetPort() {
  SrvState& g = G();
  ScopedLock lock;
  return g.port;
}
