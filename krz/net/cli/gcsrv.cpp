// The dispatcher of connection events.
#include "krz/net/cli/gcsrv.h"

#include <cstring>

#include "base/os/socket.h"
#include "base/rtl/assert.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcconn.h"

namespace {

// The key in m_value is the connection record id, which close, data and destroy events carry as
// their source. The slot belongs to the protocol handler: each call for this connection gets its
// address, so a value stored there on connect is still there for later events.
struct ServerConn : THashKeyVal<unsigned> {
  THashLink<ServerConn> link;
  ExeSocket* socket = nullptr;
  GcConnRecord* record = nullptr;
  uintptr_t slot = 0;
  uint32_t protocol = 0;
};
using ServerTable = HASHTABLE_DECLARE(ServerConn, THashKeyVal<unsigned>, link);

struct SrvState {
  ServerTable table;
  GcSrvHandler handlers[2] = {};  // protocol 0, protocol 3
};
// Allocated on first use and never deleted, so no static destructor tears the table down at exit.
SrvState& S() {
  static SrvState* state = new SrvState;
  return *state;
}

GcSrvHandler* HandlerSlot(uint32_t protocol) {
  switch (protocol) {
    case GC_PROTOCOL_GAME: return &S().handlers[0];
    case GC_PROTOCOL_AUTH: return &S().handlers[1];
    default: ErrAssert("No valid case for switch variable 'protocol'", __FILE__, __LINE__);
  }
}

// Without a handler only GC_CONN_CONNECTED returns false, so a new connection is refused and its
// socket disconnected, while the other codes are just logged.
bool Call(uint32_t protocol, uint32_t code, ExeSocket* socket, uint32_t bytes, const void* data,
          uintptr_t* slot) {
  GcSrvHandler handler = *HandlerSlot(protocol);
  if (!handler) {
    LogMsgA(2, "GcSrv: event %u of protocol %u without a handler", code, protocol);
    return code != GC_CONN_CONNECTED;
  }
  return handler(code, socket, bytes, data, slot);
}

// The handler runs first, while the slot and the record are still held. The entry must leave the
// table before the delete, or the table would link to freed memory.
void Destroy(ServerConn* conn) {
  Call(conn->protocol, GC_CONN_DESTROYED, conn->socket, 0, nullptr, &conn->slot);
  if (conn->record) GcConnRelease(conn->record);
  S().table.Remove(conn);
  delete conn;
}

}  // namespace

void GcSrvSetHandler(uint32_t protocol, GcSrvHandler handler) { *HandlerSlot(protocol) = handler; }

void GcSrvRegister() { EventHandlerRegister(EVENT_POSTED, GcSrvOnEvent, 1); }

void GcSrvOnEvent(const EventInfo* info, const void* data) {
  PostedEvent posted;
  if (info->bytes < sizeof(posted)) return;
  memcpy(&posted, data, sizeof(posted));
  if (posted.code < GC_EVENT_CONNECT_FAILED || posted.code > GC_EVENT_ADDRESSES) return;
  const uint8_t* payload = static_cast<const uint8_t*>(data) + sizeof(posted);
  uint32_t bytes = info->bytes - uint32_t(sizeof(posted));
  // The smaller of the received and the stated size counts: 20 bytes after the header with a
  // stated 12 give 12, and 8 with a stated 12 give 8.
  if (bytes > posted.bytes) bytes = posted.bytes;
  SrvState& s = S();
  switch (posted.code) {
    case GC_EVENT_CONNECT_FAILED: {
      uint32_t protocol = 0;
      if (bytes >= 4) memcpy(&protocol, payload, 4);
      // No connection exists here, so whatever the handler stores in this slot is lost.
      uintptr_t slot = 0;
      Call(protocol, GC_CONN_FAILED, nullptr, 4, &protocol, &slot);
      break;
    }
    case GC_EVENT_CONNECTED: {
      GcConnectedEvent event;
      if (bytes < sizeof(event)) break;
      memcpy(&event, payload, sizeof(event));
      HandlerSlot(event.protocol);  // an unknown protocol is fatal
      ExeSocket* socket = nullptr;
      GcConnRecord* record = nullptr;
      // In playback socket and record stay null, yet the entry is still added so that later events
      // find it. Hence the null checks before each disconnect and release.
      if (!EventContextIsPlayback()) {
        record = GcConnTakeConnected(event.recordId, &socket);
        if (!record) break;  // gone (shutdown), or taken already
      }
      ServerConn* conn = new ServerConn;
      conn->m_value = event.recordId;
      conn->socket = socket;
      conn->record = record;
      conn->protocol = event.protocol;
      // A refusal below does not remove the entry; it stays until GC_EVENT_DESTROY or
      // GcSrvDestroyAll.
      s.table.Add(conn);
      if (!Call(conn->protocol, GC_CONN_CONNECTED, socket, sizeof(event), &event, &conn->slot) &&
          socket)
        ExeSocketDisconnect(socket, 1);
      break;
    }
    case GC_EVENT_CLOSED: {
      ServerConn* conn = s.table.Find(THashKeyVal<unsigned>(posted.source));
      if (!conn) break;
      Call(conn->protocol, GC_CONN_DISCONNECTED, conn->socket, 0, nullptr, &conn->slot);
      // Destruction is posted instead of done here, so the entry and its slot outlive this call.
      EventPost(EventContextGetActive(), posted.source, GC_EVENT_DESTROY, nullptr, 0);
      break;
    }
    case GC_EVENT_DESTROY: {
      ServerConn* conn = s.table.Find(THashKeyVal<unsigned>(posted.source));
      if (conn) Destroy(conn);
      break;
    }
    case GC_EVENT_DATA: {
      ServerConn* conn = s.table.Find(THashKeyVal<unsigned>(posted.source));
      if (!conn) break;
      if (!Call(conn->protocol, GC_CONN_DATA, conn->socket, bytes, payload, &conn->slot) &&
          conn->socket)
        ExeSocketDisconnect(conn->socket, 1);
      break;
    }
    default:  // GC_EVENT_ADDRESSES: the queue run below
      break;
  }
  // Also reached when a case breaks early, such as for an unknown record id; the early returns
  // above skip both steps.
  if (info->stop) *info->stop = 1;
  GcApiRunQueue();
}

void GcSrvDisconnectAll() {
  SrvState& s = S();
  for (ServerConn* c = s.table.Head(); c; c = s.table.Next(c))
    if (c->socket) ExeSocketDisconnect(c->socket, 1);
}

void GcSrvDestroyAll() {
  // Destroy removes the head, so the loop fetches a new one each time instead of stepping from a
  // freed entry.
  SrvState& s = S();
  while (ServerConn* c = s.table.Head()) Destroy(c);
}

unsigned GcSrvCount() { return S().table.Count(); }
