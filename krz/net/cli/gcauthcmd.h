// The authentication-server protocol (protocol 3): its channel of 51 client and
// 32 server messages, the handler of the protocol's connection events, the
// connection from the handshake to the greeting and the keep-alive, the
// logged-in state, the machine identifier and the last good server address in
// the local archive, the server data file, and the senders of the client
// messages. Replies that concern a request are routed to it by transaction id.
// Runs on the event context's thread.
#pragma once

#include "base/os/addr.h"
#include "base/rtl/types.h"
#include "net/msg/msgchannel.h"

struct ExeSocket;
struct MsgConn;

constexpr uint32_t GC_AUTH_SEND_ROWS = 51;
constexpr uint32_t GC_AUTH_RECV_ROWS = 32;
// The build number the client announces.
constexpr uint32_t GC_BUILD_NUMBER = 37116;

// Archive files: file id 2 stream 1 (machine identifier), stream 2 (last good
// address); file id 10 (the server data file).
constexpr uint32_t GC_AUTH_STATE_FILE = 2;
constexpr uint8_t GC_AUTH_STREAM_MACHINE = 1;
constexpr uint8_t GC_AUTH_STREAM_ADDRESS = 2;
constexpr uint32_t GC_AUTH_DATA_FILE = 10;
constexpr uint32_t GC_AUTH_DATA_FILE_MAX = 32768;
// A stored last address older than this many seconds is not used.
constexpr uint64_t GC_AUTH_ADDRESS_MAX_AGE = 43199;

void GcAuthCmdRegisterChannel();
void GcAuthCmdUnregisterChannel();
// The protocol-3 handler of connection events (gcsrv.h).
bool GcAuthCmdOnConnEvent(uint32_t code, ExeSocket* socket, uint32_t bytes, const void* data,
                          uintptr_t* slot);
// The handshake callback (param: the connection object).
uint32_t GcAuthCmdOnConnected(uintptr_t param, uint32_t code);
// 0 with the current connection's record id; else serial 0 and NET_PENDING
// while a connection is pending, or the connection layer's state.
uint32_t GcAuthCmdGetState(uint32_t* serial);
bool GcAuthCmdIsLoggedIn();
// Asks for a connection with the last good address; a new generation drops
// the current connection.
void GcAuthCmdConnect(uint32_t generation);
NetAddress GcAuthCmdGetLastAddress();
void GcAuthCmdSaveLastAddress(const NetAddress& address);
const uint8_t* GcAuthCmdGetMachineId();
uint32_t GcAuthCmdGetLanguage();
void GcAuthCmdSetLanguage(uint32_t index);
// The current connection's challenge (0 without one).
uint32_t GcAuthCmdGetChallenge();
// Number of connections pending (handshake and greeting outstanding).
uint32_t GcAuthCmdPendingCount();

// ---- Senders (on the current connection; nothing without one)

// Any client message from argument slots (MsgConnSendArgs: slot 0 the id).
void GcAuthCmdSendArgs(const uintptr_t* args, uint32_t count);
// Message 13 (also clears the logged-in flag).
void GcAuthCmdLogout(uint32_t value);
void GcAuthCmdSendFriendStatus(uint32_t status);  // 14
void GcAuthCmdSendText(const wchar* text);        // 17
void GcAuthCmdSendLanguage(uint32_t index);       // 22
void GcAuthCmdSendAnswer(uint8_t answer);         // 38
void GcAuthCmdSendValidation(uint32_t transId);   // 23

// ---- The protocol's definitions (tests build a server from them)

void GcAuthCmdGetRows(const MsgSendRow** sendRows, const MsgRecvRow** recvRows);

// ---- Test seams

// Seconds since 2001 for the stored address's age (null: TimeGetSeconds).
void GcAuthCmdSetClock(uint64_t (*seconds)());
// Forgets the cached machine identifier and last address (as a new run).
void GcAuthCmdResetForTest();

// Sizes of the packed records (for the fuzz target and tests).
uint32_t GcAuthCmdRecvRecordBytes(uint32_t messageId);
