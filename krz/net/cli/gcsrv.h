// The dispatcher of the connection layer's posted events: codes 4..9 (gcconn.h)
// become calls of the protocol handlers, one server connection per connected
// record, kept in a table keyed by record id. Runs on the event context's thread.
#pragma once

#include "base/rtl/types.h"
#include "engine/event/event.h"

struct ExeSocket;

// Handler codes.
enum : uint32_t {
  GC_CONN_FAILED = 0,
  GC_CONN_CONNECTED = 1,
  GC_CONN_DISCONNECTED = 2,
  GC_CONN_DESTROYED = 3,
  GC_CONN_DATA = 4,
};

// A protocol's handler of connection events: (code, socket or null, bytes,
// data, the connection's slot) -> false to refuse (the socket is then
// disconnected for codes 1 and 4).
using GcSrvHandler = bool (*)(uint32_t code, ExeSocket* socket, uint32_t bytes, const void* data,
                              uintptr_t* slot);

// Sets the handler of protocol 0 or 3 (null: events of the protocol are logged
// and ignored).
void GcSrvSetHandler(uint32_t protocol, GcSrvHandler handler);
// Registers GcSrvOnEvent for event 35 at priority 1 on the active context.
void GcSrvRegister();
void GcSrvOnEvent(const EventInfo* info, const void* data);
// Shutdown: disconnects the socket of every server connection.
void GcSrvDisconnectAll();
// Shutdown: every server connection sees the destroyed code, releases its record
// and is freed. Events of those records that arrive later are ignored.
void GcSrvDestroyAll();
// Server connections alive (tests).
unsigned GcSrvCount();
