// TCP connections served by the socket thread "W9xSock". Sockets are
// non-blocking; the thread waits for their events and makes every notification
// to a connection's owner itself, through the connection's notify procedure
// (ExeSocketNotifyProc, exe.h). Sends that cannot go out at once are buffered per
// socket and flushed when the socket becomes writable.
#pragma once

#include "base/os/addr.h"
#include "base/os/exe/exe.h"

// Notification codes.
enum : unsigned {
  SOCKET_NOTIFY_FAILED = 0,        // the connection failed: socket null, connect record
  SOCKET_NOTIFY_CONNECTED = 1,     // connect record
  SOCKET_NOTIFY_DISCONNECTED = 2,  // no record
  SOCKET_NOTIFY_RECEIVED = 4,      // data record; the owner sets consumed
  SOCKET_NOTIFY_SENT = 5,          // data record of a send-with-notify
};

struct ExeSocketConnectRecord {
  uintptr_t userValue;  // as given to ExeSocketConnect
  uint32_t reserved;
  uint8_t reserved2[24];
  NetAddress peer;     // zero when not connected
  uint32_t firstByte;  // of the initial data, 0 without
};

struct ExeSocketDataRecord {
  uintptr_t userValue;  // 0 for received data
  uint32_t reserved;
  const uint8_t* data;
  uint32_t bytes;
  uint32_t consumed;  // received data: bytes taken from the front by the owner
};

constexpr unsigned SOCKET_RECEIVE_BUFFER = 2920;

// Windows socket error codes the layer reports.
enum : unsigned {
  SOCKET_ERROR_WOULD_BLOCK = 10035,  // also a connect's normal result
  SOCKET_ERROR_NOT_CONNECTED = 10057,
};
unsigned ExeSocketErrorFromErrno(int error);

// Starts a connection (calls ExeIoInitialize first). *key receives the
// connection's key (never 0). The outcome arrives as code 0 or 1; the result is
// 0 or the connect call's error (SOCKET_ERROR_WOULD_BLOCK normally). A buffer
// size of 0 keeps the system's default. Initial data goes out once connected.
unsigned ExeSocketConnect(uint32_t* key, const NetAddress* address, ExeSocketNotifyProc notify,
                          uintptr_t reserved1, uintptr_t userValue, const void* data,
                          unsigned bytes, uintptr_t reserved2, uintptr_t reserved3,
                          unsigned sendBufferSize, unsigned receiveBufferSize);
// Forces the connect check of the connection with that key, or with key 0 of
// every connection of that notify procedure: one still connecting fails (code 0).
void ExeSocketAbortConnect(ExeSocketNotifyProc notify, uint32_t key);
// 1 when sent or buffered, 0 when the socket is disconnected already.
unsigned ExeSocketSend(ExeSocket* socket, const void* data, unsigned bytes);
// Shuts both directions down; with postClose also queues the close handling, so
// code 2 follows.
void ExeSocketDisconnect(ExeSocket* socket, unsigned postClose);
// Destroys the object: after code 2, or before it was ever connected.
void ExeSocketDelete(ExeSocket* socket);
// Turns the send delay (Nagle) on or off.
void ExeSocketSetDelay(ExeSocket* socket, unsigned on);

// Test seam: the total of bytes that ever had to wait in a send buffer.
uint64_t ExeSocketTestBufferedBytes();
