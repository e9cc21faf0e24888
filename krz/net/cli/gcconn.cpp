// The connection layer: records, the authentication address list and its
// lookup, attempts and retries, and the posts of socket and lookup events.
#include "krz/net/cli/gcconn.h"

#include <atomic>
#include <cstring>

#include "base/os/exe/exe.h"
#include "base/os/exe/mem.h"
#include "base/os/socket.h"
#include "base/rtl/assert.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/random.h"
#include "base/services/url.h"
#include "engine/event/event.h"
#include "krz/param/param.h"
#include "net/gamelib/gmcrypt.h"

// Makes and tracks the client's connections and turns socket and lookup notifications, which may
// come on other threads, into events for one event context. A record lives from its connect to the
// last of up to two references: the creator's, dropped when the connect fails or the socket
// disconnects, and one that travels with the connected event to whoever takes it. Authentication
// goes through an address lookup, a choice of address and one attempt at a time, while game
// connections go straight to a given address. The shared state and the counts are guarded by one
// lock. Shutdown is GcConnStop first, then GcConnWait.
struct GcConnRecord : THashKeyVal<unsigned> {
  THashLink<GcConnRecord> link;
  uint32_t refCount = 1;  // the creator's reference
  uint32_t protocol = 0;
  uint32_t generation = 1;
  uint32_t connectKey = 0;  // while the connect is pending
  ExeSocket* socket = nullptr;
  // Further tries after the first failure: an authentication record starts with 1, so it connects
  // at most twice, and a game record starts with 2.
  uint32_t retries = 0;
  bool aborted = false;    // closed while connecting: no retry
  bool posted = false;     // code 5 posted, its reference not yet taken over
  NetAddress address{};
  uint32_t dataBytes = 0;
  uint8_t data[GC_CONNECT_DATA_MAX] = {};

  uint32_t Id() const { return m_value; }
  ~GcConnRecord() { ASSERTMSG(!refCount, "!m_refCount"); }
};

namespace {

using RecordTable = HASHTABLE_DECLARE(GcConnRecord, THashKeyVal<unsigned>, link);

constexpr unsigned kMaxAddresses = 64;

// Never destroyed: socket and lookup notifications may arrive during exit.
struct ConnState {
  CritSect lock;
  // Null before initialisation and after GcConnStop. While it is null nothing is posted and no
  // failed connect is retried.
  EventContext* context = nullptr;
  uint32_t port = 0;
  CRandom random;
  uint32_t generation = 1;
  // One bit per generation number, so a generation must be below 32. A lookup of an old generation
  // keeps its bit until it reports back.
  uint32_t lookupBits = 0;  // generations whose lookup is pending
  // Stays set after the connect succeeds, until the socket disconnects or a new generation starts;
  // as long as it is set no second authentication attempt begins.
  GcConnRecord* attempt = nullptr;
  NetAddress addresses[kMaxAddresses] = {};
  unsigned addressCount = 0;
  NetAddress lastGood{};
  // The address list was set by GcConnSetAuthServer; a new generation then keeps it, and the
  // caller's last address is ignored.
  bool overrideSet = false;
  uint32_t lastId = 0;
  RecordTable records;
  uint32_t lookupCancel = 0;
  const GcConnLookupSeam* seam = nullptr;
  const GcConnSocketSeam* socketSeam = nullptr;
  // Live records plus lookups that have not reported back; GcConnWait waits for this to reach 0.
  std::atomic<uint32_t> outstanding{0};
  std::atomic<uint32_t> undispatched{0};
};

ConnState& S() {
  static ConnState* state = new ConnState;
  return *state;
}

uint32_t SocketProc(ExeSocket* socket, unsigned code, void* record, uintptr_t* userWord);
void LookupProc(uintptr_t parameter, const wchar* name, unsigned count, const NetAddress* list);

const char* ProtocolName(uint32_t protocol) {
  return protocol == GC_PROTOCOL_AUTH ? "auth" : "game";
}

void StoreU32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// After 0xFFFFFFFF the counter wraps to 0, which is skipped because source 0 marks events that
// belong to no record. Ids still in the table are skipped too, so an event cannot reach the wrong
// record after a wrap.
uint32_t NextId(ConnState& s) {
  for (;;) {
    if (++s.lastId == 0) continue;
    if (!s.records.Find(THashKeyVal<unsigned>(s.lastId))) return s.lastId;
  }
}

// Called with the lock held. The new record has one reference, which the failure or disconnect
// notification gives back; data may be null when bytes is 0.
GcConnRecord* NewRecord(ConnState& s, uint32_t protocol, uint32_t generation, uint32_t retries,
                        const NetAddress& address, const void* data, uint32_t bytes) {
  ASSERT(bytes <= GC_CONNECT_DATA_MAX);
  GcConnRecord* record = new GcConnRecord;
  record->m_value = NextId(s);
  record->protocol = protocol;
  record->generation = generation;
  record->retries = retries;
  record->address = address;
  record->dataBytes = bytes;
  if (bytes) memcpy(record->data, data, bytes);
  s.records.Add(record);
  s.outstanding.fetch_add(1);
  return record;
}

// Under the lock.
void Release(ConnState& s, GcConnRecord* record) {
  ASSERTMSG(record->refCount, "prevCount");
  if (--record->refCount) return;
  s.records.Remove(record);
  if (record->socket) ExeSocketDelete(record->socket);
  record->socket = nullptr;
  if (s.attempt == record) s.attempt = nullptr;
  delete record;
  // Comes last, so that GcConnWait does not return while the record or its socket still exists.
  s.outstanding.fetch_sub(1);
}

// The record's address travels as the user value and comes back in SocketProc, so the record must
// live until the connect has succeeded or failed. The creator's reference ensures that.
void StartConnect(GcConnRecord* record) {
  if (const GcConnSocketSeam* seam = S().socketSeam) {
    seam->connect(&record->connectKey, &record->address, SocketProc,
                  reinterpret_cast<uintptr_t>(record));
    return;
  }
  ExeSocketConnect(&record->connectKey, &record->address, SocketProc, 0,
                   reinterpret_cast<uintptr_t>(record), record->data, record->dataBytes, 0, 0,
                   65535, 65535);
}

// Under the lock: starts an authentication attempt when none runs.
void StartAttempt(ConnState& s) {
  if (s.attempt || !s.addressCount) return;
  uint8_t data[16];
  StoreU32(data, GC_AUTH_CONNECT_WORD);
  StoreU32(data + 4, BuildGetNumber());
  StoreU32(data + 8, 1);  // program id
  StoreU32(data + 12, 4);
  // The address count stands for no match. With three addresses and a last good one that is not
  // among them, pick stays 3 and a random index from 0 to 2 is taken.
  unsigned pick = s.addressCount;
  for (unsigned n = 0; n < s.addressCount; ++n)
    if (!memcmp(&s.addresses[n], &s.lastGood, sizeof(NetAddress))) pick = n;
  if (pick == s.addressCount) pick = s.random.Get() % s.addressCount;
  s.attempt = NewRecord(s, GC_PROTOCOL_AUTH, s.generation, 1, s.addresses[pick], data, 16);
  StartConnect(s.attempt);
}

void AbortConnect(uint32_t key) {
  if (const GcConnSocketSeam* seam = S().socketSeam)
    seam->abort(SocketProc, key);
  else
    ExeSocketAbortConnect(SocketProc, key);
}

// Only starts the closing; the record itself goes when the notification arrives. The aborted flag
// is set before the abort so that the failure it causes is not taken for a reason to retry.
void CloseRecord(GcConnRecord* record) {
  if (record->socket) {
    ExeSocketDisconnect(record->socket, 1);
  } else if (record->connectKey) {
    record->aborted = true;
    AbortConnect(record->connectKey);
  }
}

unsigned Post(ConnState& s, uint32_t source, uint32_t code, const void* data, uint32_t bytes) {
  return s.context ? EventPost(s.context, source, code, data, bytes) : 0;
}

uint32_t SocketProc(ExeSocket* socket, unsigned code, void* info, uintptr_t* userWord) {
  ConnState& s = S();
  CritSectLock lock(&s.lock);
  switch (code) {
    case SOCKET_NOTIFY_FAILED: {
      auto* record = reinterpret_cast<GcConnRecord*>(
          static_cast<ExeSocketConnectRecord*>(info)->userValue);
      record->connectKey = 0;
      // A retry returns here with the reference and the attempt untouched, so to the rest of the
      // layer it is still the same connect.
      if (s.context && !record->aborted) {
        if (record->retries) {
          // The record stays the current attempt while it retries.
          --record->retries;
          LogMsgA(2, "Retrying %s server connection", ProtocolName(record->protocol));
          StartConnect(record);
          return 0;
        }
      }
      // An aborted authentication connect ends without an event, since this layer closed it
      // itself. An aborted game connect is still reported.
      if (s.context && (!record->aborted || record->protocol == GC_PROTOCOL_GAME)) {
        uint32_t protocol = record->protocol;
        Post(s, 0, GC_EVENT_CONNECT_FAILED, &protocol, 4);
      }
      if (s.attempt == record) s.attempt = nullptr;
      // After a real failure the remembered address loses its preference, and the next attempt
      // picks one at random.
      if (!record->aborted) memset(&s.lastGood, 0, sizeof(s.lastGood));
      Release(s, record);
      return 0;
    }
    case SOCKET_NOTIFY_CONNECTED: {
      auto* record = reinterpret_cast<GcConnRecord*>(
          static_cast<ExeSocketConnectRecord*>(info)->userValue);
      record->socket = socket;
      record->connectKey = 0;
      *userWord = reinterpret_cast<uintptr_t>(record);
      // The user word is already set, so the disconnect notification can still find the record and
      // drop the creator's reference.
      if (record->aborted) return 0;
      GcConnectedEvent event{};
      event.address = record->address;
      event.protocol = record->protocol;
      event.recordId = record->Id();
      GmRandom(sizeof(event.secret), event.secret);
      if (!Post(s, 0, GC_EVENT_CONNECTED, &event, sizeof(event))) return 0;
      // Taken only once the post has succeeded. The event's receiver may run at once on another
      // thread, but GcConnTakeConnected needs this lock, so it cannot look at the record before
      // the reference and the flag are in place.
      ++record->refCount;
      record->posted = true;
      s.undispatched.fetch_add(1);
      return 1;
    }
    case SOCKET_NOTIFY_DISCONNECTED: {
      auto* record = reinterpret_cast<GcConnRecord*>(*userWord);
      if (!record) return 0;
      *userWord = 0;
      if (s.attempt == record) s.attempt = nullptr;
      // Posted before the release, which may delete the record whose id is needed here.
      Post(s, record->Id(), GC_EVENT_CLOSED, nullptr, 0);
      Release(s, record);
      return 0;
    }
    case SOCKET_NOTIFY_RECEIVED: {
      auto* record = reinterpret_cast<GcConnRecord*>(*userWord);
      auto* data = static_cast<ExeSocketDataRecord*>(info);
      if (!record) return 0;
      // The bytes count as consumed only if the event was posted.
      if (Post(s, record->Id(), GC_EVENT_DATA, data->data, data->bytes))
        data->consumed = data->bytes;
      return 1;
    }
    default:
      return 1;
  }
}

void LookupProc(uintptr_t parameter, const wchar*, unsigned count, const NetAddress* list) {
  ConnState& s = S();
  CritSectLock lock(&s.lock);
  uint32_t generation = uint32_t(parameter);
  // Done for an outdated generation as well; otherwise GcConnGetAuthState would report a pending
  // lookup for good. Only the addresses of an outdated lookup are dropped.
  s.lookupBits &= ~(1u << generation);
  if (generation == s.generation && s.context) {
    s.addressCount = 0;
    for (unsigned n = 0; n < count && s.addressCount < kMaxAddresses; ++n)
      s.addresses[s.addressCount++] = list[n];
    StartAttempt(s);
    Post(s, 0, GC_EVENT_ADDRESSES, nullptr, 0);
  }
  s.outstanding.fetch_sub(1);
}

void StartLookup(ConnState& s) {
  ASSERTMSG(s.generation == 0, "No valid case for switch variable 'dns'");
  wchar name[129];
  DnsNameBuild(DNS_BASE_OWN, u"Auth", 1, 1, 128, name,
               ParamGetFlag(PARAM_FLAG_FQDN) ? unsigned(DNS_FLAG_QUALIFIED) : 0u);
  // The bit and the count are set before the lookup starts, because LookupProc takes both back.
  s.lookupBits |= 1u << s.generation;
  s.outstanding.fetch_add(1);
  if (s.seam)
    s.seam->lookup(&s.lookupCancel, LookupProc, name, s.port, s.generation);
  else
    AddrLookup(&s.lookupCancel, LookupProc, name, s.port, s.generation);
}

}  // namespace

// Must run with the event context active that is to receive the events, since that context is
// remembered here.
void GcConnInit(uint32_t port) {
  ConnState& s = S();
  CritSectLock lock(&s.lock);
  s.context = EventContextGetActive();
  s.port = port;
  uint32_t seed = 0;
  GmRandom32(&seed);
  s.random.Seed(seed);
  s.generation = 1;
  s.attempt = nullptr;
}

// Returns true only when the generation changes. Generation 1 leaves the current one as it is and
// merely asks for an attempt or a lookup if none is running.
bool GcConnConnectAuth(uint32_t generation, const NetAddress* lastAddress) {
  ConnState& s = S();
  CritSectLock lock(&s.lock);
  bool started = false;
  if (generation != s.generation && generation != 1) {
    s.generation = generation;
    // Cleared at once, so a new attempt can start while the old records are still closing.
    s.attempt = nullptr;
    for (GcConnRecord* r = s.records.Head(); r; r = s.records.Next(r))
      if (r->protocol == GC_PROTOCOL_AUTH) CloseRecord(r);
    if (!s.overrideSet) s.addressCount = 0;
    started = true;
  }
  if (!s.overrideSet) {
    if (lastAddress)
      s.lastGood = *lastAddress;
    else
      memset(&s.lastGood, 0, sizeof(s.lastGood));
  }
  if (s.addressCount)
    StartAttempt(s);
  else if (!(s.lookupBits & (1u << s.generation)) && s.context)
    StartLookup(s);
  return started;
}

// The port in the address is replaced by the one from GcConnInit. There is no limit of one attempt
// here: each call makes its own record. During playback no connection is made.
void GcConnConnectGame(uint32_t protocol, const NetAddress* address, const void* data,
                       uint32_t bytes) {
  ASSERT(address);
  if (EventContextIsPlayback()) return;
  ConnState& s = S();
  CritSectLock lock(&s.lock);
  NetAddress to = *address;
  AddrSetPort(s.port, &to);
  GcConnRecord* record = NewRecord(s, protocol, 1, 2, to, data, bytes);
  StartConnect(record);
}

uint32_t GcConnGetAuthState() {
  ConnState& s = S();
  CritSectLock lock(&s.lock);
  // Also pending while an authentication socket is up, because the attempt is cleared only at its
  // disconnect. After that the result tells whether there are addresses to try again.
  if (s.lookupBits || s.attempt) return NET_PENDING;
  return s.addressCount ? GC_ERROR_NO_CONNECT : GC_ERROR_NO_ADDRESS;
}

void GcConnCloseProtocol(uint32_t protocol) {
  ConnState& s = S();
  CritSectLock lock(&s.lock);
  for (GcConnRecord* r = s.records.Head(); r; r = s.records.Next(r))
    if (r->protocol == protocol) CloseRecord(r);
}

void GcConnSetAuthServer(const NetAddress* address) {
  ASSERT(address);
  ConnState& s = S();
  CritSectLock lock(&s.lock);
  s.addresses[0] = *address;
  s.addressCount = 1;
  s.overrideSet = true;
}

void GcConnStop() {
  ConnState& s = S();
  {
    // The context goes first, under the lock: a notification that comes after
    // this (an aborted connect's failure among them) posts nothing and retries
    // nothing.
    CritSectLock lock(&s.lock);
    s.context = nullptr;
    for (GcConnRecord* r = s.records.Head(); r; r = s.records.Next(r)) CloseRecord(r);
    // The layer starts afresh at its next initialisation.
    s.attempt = nullptr;
    s.addressCount = 0;
    s.overrideSet = false;
    memset(&s.lastGood, 0, sizeof(s.lastGood));
  }
  // Outside the lock: LookupProc takes the same lock, so a cancel that waits for a running
  // callback would otherwise block for ever.
  if (s.seam) {
    if (s.seam->cancel) s.seam->cancel(LookupProc, 0);
  } else {
    AddrLookupCancel(LookupProc, 0);
  }
}

// Polls without holding the lock, so the closing notifications can get through. A connected event
// whose reference was neither released nor dropped by GcConnDropUndispatched keeps this from
// returning.
void GcConnWait() {
  ConnState& s = S();
  {
    CritSectLock lock(&s.lock);
    ASSERTMSG(!s.context, "!s_context");
  }
  while (s.outstanding.load()) ThreadSleep(10);
}

void GcConnRelease(GcConnRecord* record) {
  ASSERT(record);
  ConnState& s = S();
  CritSectLock lock(&s.lock);
  Release(s, record);
}

// Hands the event's reference to the caller, who gives it back with GcConnRelease. An unknown id,
// or an event already taken or dropped, gives null and a null socket.
GcConnRecord* GcConnTakeConnected(uint32_t recordId, ExeSocket** outSocket) {
  ConnState& s = S();
  CritSectLock lock(&s.lock);
  *outSocket = nullptr;
  GcConnRecord* record = s.records.Find(THashKeyVal<unsigned>(recordId));
  if (!record || !record->posted) return nullptr;
  record->posted = false;
  s.undispatched.fetch_sub(1);
  *outSocket = record->socket;
  return record;
}

// Gives back the references of connected events that nobody took. The creator's reference is
// separate and still waits for the disconnect.
void GcConnDropUndispatched() {
  ConnState& s = S();
  CritSectLock lock(&s.lock);
  GcConnRecord* next;
  for (GcConnRecord* r = s.records.Head(); r; r = next) {
    // Read first, because the release below may delete the current record.
    next = s.records.Next(r);
    if (!r->posted) continue;
    r->posted = false;
    s.undispatched.fetch_sub(1);
    Release(s, r);
  }
}

// Only the pointer is kept, so the object must outlive its use; null goes back to the real lookup.
void GcConnSetLookupSeam(const GcConnLookupSeam* seam) {
  ConnState& s = S();
  CritSectLock lock(&s.lock);
  s.seam = seam;
}

void GcConnSetSocketSeam(const GcConnSocketSeam* seam) {
  ConnState& s = S();
  CritSectLock lock(&s.lock);
  s.socketSeam = seam;
}

uint32_t GcConnOutstanding() { return S().outstanding.load(); }
uint32_t GcConnUndispatched() { return S().undispatched.load(); }
