// Message definitions and channels. A message is described by data: a short
// array of 32-bit words, the message id followed by one field descriptor per
// field in wire order. A channel gathers one protocol's definitions in a send
// table and a receive table indexed by message id; the message connection
// (msgconn.h) encodes and parses messages only by walking these descriptors.
//
// Channels are registered by each protocol's owner from static initialisers or at
// network start-up, before any connection uses them. Errors in definitions are
// programming errors and fatal assertions at registration.
#pragma once

#include "base/rtl/types.h"

// Field types (bits 0..3 of a descriptor).
enum MsgField : uint32_t {
  MSG_FIELD_DWORD = 0,          // 4 bytes
  MSG_FIELD_VEC1 = 1,           // 4 bytes
  MSG_FIELD_VEC2 = 2,           // 8 bytes
  MSG_FIELD_VEC3 = 3,           // 12 bytes
  MSG_FIELD_INT = 4,            // count = wire bytes 1..4; a 32-bit word in the record
  MSG_FIELD_DATA = 5,           // count = bytes
  MSG_FIELD_VARDATA = 6,        // size from the type-11 field just before it
  MSG_FIELD_STRING = 7,         // count = capacity in UTF-16 units with the terminator
  MSG_FIELD_INT_ALT = 8,        // as 4
  MSG_FIELD_DATA_ALT = 9,       // as 5
  MSG_FIELD_VARDATA_ALT = 10,   // as 6
  MSG_FIELD_VARCOUNT = 11,      // count = maximum elements; index = log2 element size
  MSG_FIELD_STRUCT = 12,        // count = maximum items; the items are the fields after it
  MSG_FIELD_TYPES = 13,
};

constexpr uint32_t MSG_FIELD_TYPE_GET(uint32_t w) { return w & 0xF; }
constexpr uint32_t MSG_FIELD_INDEX_GET(uint32_t w) { return (w >> 4) & 0xF; }
constexpr uint32_t MSG_FIELD_COUNT_GET(uint32_t w) { return w >> 8; }
// A descriptor word from its parts.
constexpr uint32_t MsgFieldMake(uint32_t type, uint32_t count, uint32_t index = 0) {
  return type | (index << 4) | (count << 8);
}

constexpr uint32_t MSG_MAX_BUFFER_SIZE = 8192;
constexpr uint32_t MSG_FIELD_MAX_STRUCT_COUNT = 128;
// Field limits of a table (see MsgChannelRegister).
constexpr uint32_t MSG_FIELD_LIMIT_SMALL = 512;
constexpr uint32_t MSG_FIELD_LIMIT_LARGE = 4096;

// A received message's handler: (the packed record, the receive call's parameter)
// -> non-zero to go on, zero to end the connection's receiving. The record is
// reused for the next message: a handler copies what it keeps.
using MsgHandler = uint32_t (*)(const void* record, uintptr_t param);

struct MsgSendRow {
  const uint32_t* def;  // word 0: message id; then the descriptors
  uint32_t count;       // words of def; 0: empty row
};
struct MsgRecvRow {
  const uint32_t* def;
  uint32_t count;
  MsgHandler dispatch;
};

class MsgChannel;

// Adds rows to the channel of (protocolId, owner), creating it on first use.
// Either count may be 0. Fatal on any definition error, on an id registered twice
// in one table, on a receive row without a handler and while a connection holds
// the channel. Field limits: receive tables take fields of up to 512 bytes when
// the channel has an owner and bit 7 of the protocol id is clear, else 4096; send
// tables 4096 when the channel has an owner or bit 7 is set, else 512.
void MsgChannelRegister(uint32_t protocolId, const void* owner, const MsgSendRow* sendRows,
                        unsigned sendCount, const MsgRecvRow* recvRows, unsigned recvCount);
// Removes the channel and drops the registry's reference; no-op when absent.
void MsgChannelUnregister(uint32_t protocolId, const void* owner);
// Validates one definition against the field limit and returns its record size:
// for a struct field of at most S items starting at record offset B with items of
// I bytes, B + I x (S + 1) (one item more than a send record reserves: the
// receive buffer's room). Fatal on any error.
uint32_t MsgChannelGetMaxBytes(const uint32_t* def, uint32_t wordCount, uint32_t maxFieldBytes);
// The size of a sender's packed record of a valid definition: as above, but
// B + I x S. Usable in constant expressions, so that the structs mapping packed
// records are checked against their definitions with static_assert.
constexpr uint32_t MsgDefGetSendBytes(const uint32_t* def, uint32_t wordCount) {
  uint32_t bytes = 4, structStart = 0, structMax = 0, varBytes = 0;
  for (uint32_t n = 1; n < wordCount; ++n) {
    uint32_t w = def[n], c = MSG_FIELD_COUNT_GET(w);
    switch (MSG_FIELD_TYPE_GET(w)) {
      case MSG_FIELD_DWORD: case MSG_FIELD_VEC1: case MSG_FIELD_INT: case MSG_FIELD_INT_ALT:
        bytes += 4; break;
      case MSG_FIELD_VEC2: bytes += 8; break;
      case MSG_FIELD_VEC3: bytes += 12; break;
      case MSG_FIELD_DATA: case MSG_FIELD_DATA_ALT: bytes += c; break;
      case MSG_FIELD_VARCOUNT: bytes += 4; varBytes = c << MSG_FIELD_INDEX_GET(w); break;
      case MSG_FIELD_VARDATA: case MSG_FIELD_VARDATA_ALT: bytes += varBytes; varBytes = 0; break;
      case MSG_FIELD_STRING: bytes += 2 * c; break;
      case MSG_FIELD_STRUCT: bytes += 4; structStart = bytes; structMax = c; break;
      default: return 0;
    }
  }
  if (structStart) bytes = structStart + (bytes - structStart) * structMax;
  return bytes;
}
template <size_t N>
constexpr uint32_t MsgDefGetSendBytes(const uint32_t (&def)[N]) {
  return MsgDefGetSendBytes(def, uint32_t(N));
}

// Finds the channel, takes a reference and stores its largest receive record;
// null (and 0) when there is none.
MsgChannel* MsgChannelAcquire(uint32_t protocolId, const void* owner, uint32_t* outMaxRecvBytes);
void MsgChannelRelease(MsgChannel* channel);
// The send row of a registered id (fatal otherwise).
const MsgSendRow* MsgChannelGetSendRow(MsgChannel* channel, uint32_t messageId);
// The send row, or null when the id has none.
const MsgSendRow* MsgChannelFindSendRow(MsgChannel* channel, uint32_t messageId);
// The receive row, or null when the id has none.
const MsgRecvRow* MsgChannelGetRecvRow(MsgChannel* channel, uint32_t messageId);

// Diagnostics and tests: registered channels, and the row counts of one.
unsigned MsgChannelCount();
bool MsgChannelGetTableSizes(uint32_t protocolId, const void* owner, unsigned* sendRows,
                             unsigned* recvRows);
