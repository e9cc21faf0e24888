// Message connections: one protocol's messages over one TCP socket.
//
// A connection starts in the handshake mode: the client sends its key-agreement
// record, and the server answers with a key record (or a status record that ends
// the connection). From then on both directions are enciphered with the
// connection cipher and carry messages back to back: a 16-bit message id followed
// by the message's fields as the channel's definitions say, with no framing.
// Senders build messages straight into a 1460-byte send buffer, which is
// enciphered and written whenever it fills and when the owner flushes it; the
// receiver deciphers what the socket delivers and parses it field by field,
// resuming wherever a read left off, and calls each complete message's handler
// with its packed record.
//
// Packed record: the message id as a 32-bit word, then each field's record form
// in definition order (msgchannel.h). Records are arrays of 4-byte units: the
// structs that map them have no 8-byte members, and each is checked with
// static_assert against MsgDefGetSendBytes of its definition.
//
// A connection is used by one thread at a time (its owner's); nothing in it is
// locked.
#pragma once

#include "base/crypt/crypt.h"
#include "base/rtl/types.h"
#include "net/msg/msgchannel.h"

struct ExeSocket;
struct MsgConn;
struct MsgQueue;

enum : uint32_t {
  MSGCONN_MODE_HANDSHAKE = 1,
  MSGCONN_MODE_ENCRYPTED = 2,
};

constexpr uint32_t MSGCONN_SEND_BUFFER = 1460;
constexpr uint32_t MSGCONN_SECRET_BYTES = 20;

// The handshake callback: (the receive call's parameter, code) -> non-zero to go
// on receiving. Code 0 ends a successful handshake; any other code is a status
// sent by the server, after which receiving ends.
using MsgConnCallback = uint32_t (*)(uintptr_t param, uint32_t code);

// ---- Creation

// Acquires the channel of (protocolId, no owner); null when it has none. Runs the
// opening steps of the handshake: the 20-byte connection secret (the first 20 of
// secretBytes given bytes, or random bytes when secretBytes is 0), the key
// agreement against the parameter block, and the client's record written to the
// socket (when there is one). params is normally the data of MsgGetKeyParams's copy.
MsgConn* MsgConnCreate(ExeSocket* socket, uint32_t protocolId, MsgConnCallback callback,
                       uint32_t paramBytes, const void* params, uint32_t secretBytes,
                       const void* secret);
// Releases the channel, disconnects the socket when asked, clears the player's
// entry of the connection table when playerId is non-zero, leaves the queue and
// frees the connection. Pending send bytes are not flushed.
void MsgConnDestroy(MsgConn* msgConn, uint32_t closeSocket, uint32_t playerId);
// Turns the socket's send delay off (on = 0) or on.
void MsgConnSetNagle(MsgConn* msgConn, uint32_t on);
void MsgConnSetQueue(MsgConn* msgConn, MsgQueue* queue);
uint32_t MsgConnGetMode(const MsgConn* msgConn);
// Where a connection without a socket hands its flushed (enciphered) bytes:
// tests, benchmarks and tools that run the layer without a network.
using MsgConnWriteProc = void (*)(void* context, const void* data, uint32_t bytes);
void MsgConnSetWriteProc(MsgConn* msgConn, MsgConnWriteProc proc, void* context);

// ---- Sending (only in the encrypted mode; sends before it are dropped)

// One message from a packed record of bytes bytes.
void MsgConnSend(MsgConn* msgConn, uint32_t bytes, const void* record);
// One message from argument slots: slot 0 the id, then per field: one slot for
// types 0, 1, 4, 8 and 11 (the value, low 32 bits), two for type 2, three for
// type 3, one pointer for types 5, 6, 7 (a zero-terminated UTF-16 string), 9 and
// 10, and for type 12 the item count followed by every item's slots in turn.
void MsgConnSendArgs(MsgConn* msgConn, const uintptr_t* args, uint32_t count);
// Enciphers and writes the pending bytes.
void MsgConnFlush(MsgConn* msgConn);
void MsgConnFlushIfPending(MsgConn* msgConn);

// ---- Receiving

// Takes the bytes the socket delivered. Returns 0 when receiving has ended (the
// owner then destroys the connection), else 1. param goes to every handler and
// to the handshake callback.
uint32_t MsgConnReceive(MsgConn* msgConn, const void* data, uint32_t bytes, uintptr_t param);

// ---- The send queue: connections that sent since the last flush

MsgQueue* MsgQueueCreate(uint32_t intervalMs);
void MsgQueueDestroy(MsgQueue* queue);  // null is allowed
void MsgQueueFlush(MsgQueue* queue);
// Seconds until the next flush is due; +infinity when no connection is queued.
float MsgQueueGetFlushDelay(MsgQueue* queue);
void MsgQueueSetInterval(MsgQueue* queue, uint32_t ms);

// ---- Handshake and the connection cipher

// Handshake record: type, length of the whole record including these two bytes,
// payload. Type 0 carries the client's public value, type 1 the server's 20 key
// bytes (length exactly 22), type 2 a 32-bit status code (length at least 6).
enum : uint8_t {
  MSGCONN_RECORD_PUBLIC = 0,
  MSGCONN_RECORD_KEY = 1,
  MSGCONN_RECORD_STATUS = 2,
};

// Key-agreement parameter block: version (u32 = 1), generator g (u32), prime P
// (64 bytes) and the server's public value S (64 bytes), all little-endian.
constexpr uint32_t MSG_KEY_PARAM_BYTES = 136;
constexpr uint32_t MSG_KEY_PARAM_VERSION = 1;
// A copy of the block in use (the compiled-in default until MsgSetKeyParams
// replaces it), taken under the settings lock: bytes is 136.
struct MsgKeyParamBlock {
  uint32_t bytes;
  uint8_t data[MSG_KEY_PARAM_BYTES];
};
MsgKeyParamBlock MsgGetKeyParams();
const void* MsgGetDefaultKeyParams();
// Replaces the block (from the settings). Refused with a log line, the block in
// use staying, unless it is 136 bytes of version 1 whose prime P is odd with its
// top bit set, whose generator g has 1 < g < P and whose server value S has
// 1 < S < P - 1 (other groups would leave the key in the clear). Returns whether
// it was taken.
bool MsgSetKeyParams(uint32_t bytes, const void* params);
void MsgResetKeyParams();

class CBigNum;
// shared = S^x mod P and public = g^x mod P, x drawn from the secret. Leaves both
// untouched unless paramBytes is 136 and the version is 1.
void MsgKeyAgree(uint32_t paramBytes, const void* params, uint32_t secretBytes,
                 const void* secret, CBigNum* outShared, CBigNum* outPublic);

// The connection cipher: the stream cipher of the crypt library (its state and
// generator), keyed through the connection's own fold of the key.
using MsgCipher = CryptRc4State;
// The fold's seven addends and three masks: deployment values that must equal the
// server's.
struct MsgFoldConstants {
  uint32_t k[7];  // K1..K7
  uint32_t m[3];  // M1..M3
};
const MsgFoldConstants& MsgFoldDefaults();
// Replaces the constants (from the settings). All-zero constants (a setting left
// empty) are refused with a log line and the constants in use stay.
bool MsgSetFoldConstants(const MsgFoldConstants& constants);
MsgFoldConstants MsgGetFoldConstants();
void MsgResetFoldConstants();

void MsgCipherInit(MsgCipher* cipher, uint32_t keyBytes, const void* key);
// out = in XOR the next bytes of the stream; out may be in.
void MsgCipherProcess(MsgCipher* cipher, uint32_t bytes, const void* in, void* out);

// ---- Traffic counters

enum : uint32_t {
  MSGPERF_RECV = 0,
  MSGPERF_SEND = 1,
  MSGPERF_COUNTERS = 2,
};
// Bytes per TCP/IP packet header that the counters add to each block.
constexpr uint32_t MSGPERF_PACKET_OVERHEAD = 52;
void MsgPerfCount(uint32_t counterId, uint32_t bytes);
// Bytes per second over the last (at most) 4096 ms.
uint32_t MsgPerfGetRate(uint32_t counterId);
void MsgPerfReset();  // tests: zeroes both tables

// ---- The connection table of module slot 9 (connections by player id)

void MsgPropRemoveConn(MsgConn* msgConn, uint32_t playerId);
// Stores a connection (tests; nothing in the system stores one).
void MsgPropSetConn(MsgConn* msgConn, uint32_t playerId);
MsgConn* MsgPropGetConn(uint32_t playerId);
