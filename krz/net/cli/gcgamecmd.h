// The game-server connection (protocol 0): at most one encrypted message
// connection, over which every module client sends and receives its game
// messages. It is opened for the game connect request, runs the small handshake
// channel (rows 8-14 of channel 0), hands the ready connection to the agents and
// closes it with a goodbye. Everything here runs on the event context's thread;
// the socket thread reaches it only through the connection layer's posted events.
#pragma once

#include "base/os/addr.h"
#include "base/rtl/types.h"
#include "net/msg/msgchannel.h"

struct ExeSocket;
struct MsgConn;

// The first word of the 64-byte connect header.
constexpr uint32_t GC_GAME_CONNECT_WORD = 0x000C0500;
constexpr uint32_t GC_GAME_HEADER_BYTES = 64;

// Channel 0's handshake rows: the client sends 8 and 9, the server 10 to 14.
constexpr uint32_t GC_GAME_SEND_ROWS = 2;
constexpr uint32_t GC_GAME_RECV_ROWS = 5;
enum : uint32_t {
  GC_GAME_MSG_GOODBYE = 8,      // (client) the client closes the connection
  GC_GAME_MSG_FRAME_RATE = 9,   // (client) i32: the answer to message 12
  GC_GAME_MSG_DONE = 10,        // (server) i32 transaction id, i32 code
  GC_GAME_MSG_REFUSED = 11,     // (server) i32 code: the connection is refused
  GC_GAME_MSG_ASK_RATE = 12,    // (server) asks for message 9
  GC_GAME_MSG_LATENCY = 13,     // (server) i32 milliseconds
  GC_GAME_MSG_NOTICE = 14,      // (server) i32, i32, two texts of 256
};

// The 64-byte connect header sent before the handshake (u32 little-endian each):
// the connect word, the build number, the program id, the first three values of
// the game connect, the 16-byte account block of the login, the current
// character's identifier and the last two values.
void GcGameCmdBuildHeader(uint8_t header[GC_GAME_HEADER_BYTES], const uint32_t values[5],
                          const uint8_t accountBlock[16], const uint8_t characterId[16]);

void GcGameCmdRegisterChannel();
void GcGameCmdUnregisterChannel();
// Starts the connection for the game connect request transId: the state becomes
// 0 and the connection layer connects with the header as the first bytes.
void GcGameCmdConnect(uint32_t transId, const NetAddress* address, uint32_t headerBytes,
                      const void* header);
// Whether a connect is under way or a connection exists (until it is destroyed).
bool GcGameCmdIsBusy();
// 0 while connecting and while up; else why it ended: 1 closed by the client, 5
// the connect failed, 7 lost, or the code of the server's refusal.
uint32_t GcGameCmdGetState();
// The message connection once made, or null.
MsgConn* GcGameCmdGetConnection();
// Closes the connection: the goodbye once (when open), then the connection
// records after at most 4 seconds; without a message connection at once.
void GcGameCmdClose();
// The protocol-0 handler of connection events (gcsrv.h).
bool GcGameCmdOnConnEvent(uint32_t code, ExeSocket* socket, uint32_t bytes, const void* data,
                          uintptr_t* slot);
// The handshake callback of the game connection.
uint32_t GcGameCmdOnHandshakeDone(uintptr_t param, uint32_t code);
// Shutdown, after the connections were destroyed: a connect still pending is
// forgotten (the connection layer posts nothing after it stopped).
void GcGameCmdReset();

// ---- The channel's definitions (tests build a server from them)
void GcGameCmdGetRows(const MsgSendRow** sendRows, const MsgRecvRow** recvRows);

// ---- Test seams
// Makes conn the game connection the module clients send on (null: none),
// without a socket or handshake: tests give the senders a keyed connection.
void GcGameCmdSetConnectionForTest(MsgConn* conn);
// The close timer's delay in seconds (negative: the default 4).
void GcGameCmdSetCloseDelayForTest(float seconds);
// Close timers started since the process began.
uint32_t GcGameCmdCloseTimersStarted();
