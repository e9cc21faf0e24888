// The message connection's record, shared by the files of the message layer.
#pragma once

#include "base/rtl/list.h"
#include "net/msg/msgconn.h"

struct MsgConn {
  ExeSocket* socket = nullptr;
  uint32_t protocolId = 0;
  MsgChannel* channel = nullptr;
  TLink<MsgConn> queueLink;
  MsgQueue* queue = nullptr;
  MsgConnWriteProc writeProc = nullptr;  // without a socket
  void* writeContext = nullptr;

  // Receive state of the message in progress (recvRow null between messages).
  const MsgRecvRow* recvRow = nullptr;
  uint32_t recvField = 0;        // descriptor index
  uint32_t recvStructFirst = 0;  // first item descriptor, 0 without a struct
  uint32_t recvStructCount = 0;  // items still to read after the current one
  uint32_t recvFieldOffset = 0;  // bytes or words of the current field already read
  uint32_t recvFieldBytes = 0;   // bytes of the current block or string
  uint32_t recvFieldMaxBytes = 0;  // record room of the current block or string
  uint32_t recvEnabled = 0;
  uint32_t recordPos = 0;
  uint32_t sendPos = 0;

  // Bit reader over the deciphered input.
  const uint8_t* inPos = nullptr;
  const uint8_t* inEnd = nullptr;
  uint32_t bitBuffer = 0;
  uint32_t bitCount = 0;

  uint32_t mode = 0;
  MsgConnCallback callback = nullptr;
  // MsgConnReceive calls running on this connection, and a MsgConnDestroy asked
  // for by a handler or the callback meanwhile: carried out when the outermost
  // receive returns, so nothing reads the connection after it is freed.
  uint32_t receiving = 0;
  bool destroyPending = false;
  uint32_t destroyCloseSocket = 0;
  uint32_t destroyPlayerId = 0;
  uint8_t secret[MSGCONN_SECRET_BYTES] = {};
  MsgCipher recvCipher = {};
  MsgCipher sendCipher = {};
  // A handshake record that arrived in pieces (records are at most 255 bytes).
  uint8_t handshake[255] = {};
  uint32_t handshakeBytes = 0;
  uint8_t sendBuffer[MSGCONN_SEND_BUFFER] = {};

  // The record buffer follows the connection in the same block.
  uint8_t* record = nullptr;
  uint32_t recordBytes = 0;
};

struct MsgQueue {
  LIST_DECLARE(MsgConn, queueLink) conns;
  uint32_t lastFlush = 0;
  uint32_t interval = 0;
};

// The opening steps of the handshake: secret, key agreement, the client's record.
void MsgConnOpenHandshake(MsgConn* mc, uint32_t paramBytes, const void* params,
                          uint32_t secretBytes, const void* secret);
// The record layer over the bytes of one receive in the handshake mode. Returns 0
// when receiving must end, else 1 + the bytes it used (the rest, if any, follows
// the key record and is enciphered).
uint32_t MsgConnReceiveRecords(MsgConn* mc, const uint8_t* data, uint32_t bytes, uintptr_t param);
// Zeroes the connection's secret and cipher states.
void MsgCipherWipe(MsgConn* mc);
// Parses the deciphered bytes in the bit reader; 0 when receiving must end.
uint32_t MsgConnParse(MsgConn* mc, uintptr_t param);
