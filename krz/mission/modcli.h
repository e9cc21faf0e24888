// What every game module client shares: the field descriptors of its message
// definitions, the refusal of a server message, the cap of the lists the
// server grows and the UI notice broadcast.
//
// Field notation of the message tables, with the descriptor each takes:
//   u8, u16, u32 (8-, 16-, 32-bit)   MODCLI_U8 / MODCLI_U16 / MODCLI_U32: an
//                                     integer of 1, 2 or 4 wire bytes, a 32-bit
//                                     word in the packed record
//   f32                               MODCLI_F32: 4 wire bytes, the word's bits
//                                     read as a float
//   str[n]                            ModCliStr(n): at most n - 1 characters and
//                                     a terminator (n UTF-16 units in the record)
//   blk[n]                            ModCliBlk(n): n bytes
//   pos                               MODCLI_POS: two floats
//   bytes[<=n], list <= n             ModCliVar(n, elementBytes) then MODCLI_VARDATA:
//                                     a 16-bit count, then the elements
//   items[<=n]{...}                   ModCliItems(n): an 8-bit count, then the
//                                     item fields, always last
// Every packed record struct is checked against MsgDefGetSendBytes of its
// definition with static_assert. The message layer ends a connection on an
// over-long string or count, so a handler sees terminated strings and counts
// within their bounds.
//
// Handlers of server data never assert: a refused message logs one line
// (ModCliRefuse) and is handled, with the connection kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/msg/msgchannel.h"

constexpr uint32_t MODCLI_U8 = MsgFieldMake(MSG_FIELD_INT, 1);
constexpr uint32_t MODCLI_U16 = MsgFieldMake(MSG_FIELD_INT, 2);
constexpr uint32_t MODCLI_U32 = MsgFieldMake(MSG_FIELD_INT, 4);
constexpr uint32_t MODCLI_F32 = MODCLI_U32;
constexpr uint32_t MODCLI_POS = MsgFieldMake(MSG_FIELD_VEC2, 0);
constexpr uint32_t MODCLI_VARDATA = MsgFieldMake(MSG_FIELD_VARDATA, 0);
constexpr uint32_t ModCliStr(uint32_t chars) { return MsgFieldMake(MSG_FIELD_STRING, chars, 1); }
constexpr uint32_t ModCliBlk(uint32_t bytes) { return MsgFieldMake(MSG_FIELD_DATA, bytes); }
constexpr uint32_t ModCliVar(uint32_t count, uint32_t elementBytes) {
  return MsgFieldMake(MSG_FIELD_VARCOUNT, count,
                      elementBytes == 4 ? 2 : elementBytes == 2 ? 1 : 0);
}
constexpr uint32_t ModCliItems(uint32_t count) { return MsgFieldMake(MSG_FIELD_STRUCT, count); }

// A receive row from a definition array.
template <size_t N>
constexpr MsgRecvRow ModCliRow(const uint32_t (&def)[N], MsgHandler handler) {
  return {def, uint32_t(N), handler};
}
template <size_t N>
constexpr MsgSendRow ModCliSendRow(const uint32_t (&def)[N]) {
  return {def, uint32_t(N)};
}

// Logs "<client>: message 0x%x ignored (<reason>)" at severity 2 and returns 1
// (handled, the connection kept).
uint32_t ModCliRefuse(const char* client, uint32_t messageId, const char* reason);

// A list that the server grows by one entry per message, until a closing
// message a hostile server need never send, holds at most this many entries
// (the widest number such messages carry is 16 bits), so that a server cannot
// exhaust the client's memory.
constexpr unsigned MODCLI_LIST_LIMIT = 65536;
// True when a list of `count` entries takes one more; else refuses the message
// ("list full", one log line) and returns false: the list stays as it was.
bool ModCliListHasRoom(const char* client, uint32_t messageId, size_t count);

// Broadcasts a UI notice: the record's address (null where the notice has none).
void ModCliNotify(uint32_t code, const void* record);
// Broadcasts a notice whose parameter is a number itself.
void ModCliNotifyValue(uint32_t code, uintptr_t value);

// A posted result (event 35) as its code and payload: the payload's bytes are
// the posted count cut to what the event holds. False for an event shorter
// than its header.
struct EventInfo;
bool ModCliReadPosted(const EventInfo* info, const void* data, uint32_t* code,
                      const uint8_t** payload, uint32_t* bytes);

// Sends a packed record on the game connection; dropped without one.
void ModCliSend(const void* record, uint32_t bytes);

// A copy of a received packed record as its struct (the record may be
// unaligned for it).
template <typename R>
R ModCliRead(const void* record) {
  R r;
  memcpy(&r, record, sizeof(r));
  return r;
}

// A little-endian 32-bit value of a byte block.
inline uint32_t ModCliLoad32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
         uint32_t(bytes[3]) << 24;
}
// A little-endian 64-bit value of a byte block (a field of the wire never read
// through a 64-bit member).
inline uint64_t ModCliLoad64(const uint8_t* bytes) {
  uint64_t value = 0;
  for (int n = 7; n >= 0; --n) value = (value << 8) | bytes[n];
  return value;
}
