// The connection layer: finds the authentication servers, opens the TCP
// connections to the authentication and game servers, retries failed connects,
// and turns every socket and host-lookup notification into a posted event
// (event 35) for the interactive context, where the dispatcher (gcsrv.h) hands
// them to the protocol handlers. It knows protocols only by number (3
// authentication, 0 game) and by the bytes each connection sends first.
//
// Everything here is guarded by one connection lock. The socket and lookup calls
// are made with that lock held; their notifications arrive on the socket and
// lookup threads with no lock of theirs held and take the connection lock.
#pragma once

#include "base/os/addr.h"
#include "base/os/exe/exe.h"
#include "base/os/lookup.h"
#include "base/rtl/types.h"

struct ExeSocket;
struct GcConnRecord;

enum : uint32_t {
  GC_PROTOCOL_GAME = 0,
  GC_PROTOCOL_AUTH = 3,
};

// "Not yet known": a connection state still being established.
constexpr uint32_t NET_PENDING = 0xFFFFFFFF;
// Connection results of the authentication connection.
enum : uint32_t {
  GC_ERROR_NO_ADDRESS = 26,   // the lookup found no authentication server
  GC_ERROR_NO_CONNECT = 58,   // addresses are known, none could be reached
};

// Posted codes (event 35) of the connection layer and the dispatcher.
enum : uint32_t {
  GC_EVENT_CONNECT_FAILED = 4,  // source 0, u32 protocol
  GC_EVENT_CONNECTED = 5,       // source 0, GcConnectedEvent
  GC_EVENT_CLOSED = 6,          // source = record id, no data
  GC_EVENT_DESTROY = 7,         // source = record id (posted by the dispatcher)
  GC_EVENT_DATA = 8,            // source = record id, the received bytes
  GC_EVENT_ADDRESSES = 9,       // source 0, no data: the address list is ready
};

// The data of code 5. It is written to event record files, so it carries no
// pointers: the socket and record words are 0, and the dispatcher takes the
// record over by its id (GcConnTakeConnected).
struct GcConnectedEvent {
  uint32_t socket;  // 0
  uint32_t record;  // 0
  NetAddress address;
  uint32_t protocol;
  uint32_t recordId;
  uint8_t secret[20];  // the client secret of the handshake
};
static_assert(sizeof(GcConnectedEvent) == 60);

// Connect bytes of an authentication connection: 0x000C0400, the build number,
// the program id and 4 (u32 little-endian each).
constexpr uint32_t GC_AUTH_CONNECT_WORD = 0x000C0400;
constexpr uint32_t GC_CONNECT_DATA_MAX = 64;

// Remembers the active event context and the servers' TCP port, seeds the
// layer's random generator; the generation becomes 1 (none yet). An address set
// with GcConnSetAuthServer before stays in force.
void GcConnInit(uint32_t port);
// Asks for an authentication connection of a generation (0 the login
// generation, 1 "keep the current one"). A new generation drops every
// authentication record and, without an override, the address list; the result
// tells whether a new generation started. Then an attempt starts, or the name
// lookup when there are no addresses yet. lastAddress may be null.
bool GcConnConnectAuth(uint32_t generation, const NetAddress* lastAddress);
// Connects to a game server (protocol 0) at the address with the layer's port,
// sending data (at most 64 bytes) first. Nothing during event playback.
void GcConnConnectGame(uint32_t protocol, const NetAddress* address, const void* data,
                       uint32_t bytes);
// NET_PENDING while a lookup or an attempt is in progress, else 58 with
// addresses, 26 without.
uint32_t GcConnGetAuthState();
// Disconnects every record of the protocol with a socket and aborts its pending
// connects (those then end without a retry).
void GcConnCloseProtocol(uint32_t protocol);
// The only authentication address from now on: no lookup is made.
void GcConnSetAuthServer(const NetAddress* address);
// Aborts every pending connect and lookup, forgets the event context (nothing is
// posted any more) and disconnects or aborts every record; the address list and
// the override are dropped.
void GcConnStop();
// After GcConnStop: waits until no record or lookup is outstanding.
void GcConnWait();
// Drops a reference of a record taken over by GcConnTakeConnected.
void GcConnRelease(GcConnRecord* record);

// The dispatcher's take-over of a connected record: finds the record of the id,
// clears its posted mark and returns it (with the reference its code 5 took)
// and its socket; null when no record of the id is alive or marked.
GcConnRecord* GcConnTakeConnected(uint32_t recordId, ExeSocket** outSocket);
// Shutdown, after the dispatcher destroyed its connections: drops the reference
// of every record whose code 5 was posted but never dispatched.
void GcConnDropUndispatched();

// ---- Test seams

// Replaces AddrLookup (and AddrLookupCancel) for the layer; null restores them.
struct GcConnLookupSeam {
  void (*lookup)(uint32_t* cancelId, AddrLookupProc proc, const wchar* name, unsigned defaultPort,
                 uintptr_t parameter);
  void (*cancel)(AddrLookupProc proc, uint32_t cancelId);
};
void GcConnSetLookupSeam(const GcConnLookupSeam* seam);
// Replaces ExeSocketConnect and ExeSocketAbortConnect for the layer; null
// restores them. The seam reports outcomes through the notify procedure.
struct GcConnSocketSeam {
  unsigned (*connect)(uint32_t* key, const NetAddress* address, ExeSocketNotifyProc notify,
                      uintptr_t userValue);
  void (*abort)(ExeSocketNotifyProc notify, uint32_t key);
};
void GcConnSetSocketSeam(const GcConnSocketSeam* seam);
// Records and lookups outstanding; connected events posted and not yet taken.
uint32_t GcConnOutstanding();
uint32_t GcConnUndispatched();
