// The message connection: encoding from packed records and argument slots into
// the send buffer, the send queue, and the incremental parser of received bytes.
#include "net/msg/msgconn.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/os/exe/mem.h"
#include "base/os/socket.h"
#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "net/msg/msgconn_internal.h"

namespace {

// Stops with the id of the message whose definition and record disagree. DEF_CHECK passes its own
// line, so the report points at the failed check and not at this function.
[[noreturn]] void DefError(uint32_t messageId, int line) {
  char text[32];
  snprintf(text, sizeof(text), "MsgDefErr: %u", messageId);
  ErrAssert(text, __FILE__, line);
}
#define DEF_CHECK(expr, id) ((expr) ? (void)0 : DefError((id), __LINE__))


// ---- Writing into the send buffer

void Put(MsgConn* mc, const void* data, uint32_t bytes) {
  // Both writers flush as soon as the buffer is full, so each pass has room for at least one byte.
  // Data longer than the space left is split at the end of the buffer and goes on in the emptied
  // one.
  const uint8_t* from = static_cast<const uint8_t*>(data);
  while (bytes) {
    uint32_t chunk = MSGCONN_SEND_BUFFER - mc->sendPos;
    if (chunk > bytes) chunk = bytes;
    memcpy(mc->sendBuffer + mc->sendPos, from, chunk);
    mc->sendPos += chunk;
    from += chunk;
    bytes -= chunk;
    if (mc->sendPos == MSGCONN_SEND_BUFFER) MsgConnFlush(mc);
  }
}

// The low `bytes` bytes of value, little-endian.
inline void PutValue(MsgConn* mc, uint32_t value, uint32_t bytes) {
  // The fast way stores all four bytes and advances by only the wanted ones, so it needs four free
  // even for one. Nearer the end the value goes through Put, which can split it across a flush.
  if (mc->sendPos + 4 <= MSGCONN_SEND_BUFFER) {
    StoreU32(mc->sendBuffer + mc->sendPos, value);  // the bytes past `bytes` are overwritten later
    mc->sendPos += bytes;
    if (mc->sendPos == MSGCONN_SEND_BUFFER) MsgConnFlush(mc);
    return;
  }
  uint8_t le[4];
  StoreU32(le, value);
  Put(mc, le, bytes);
}

// Units of a string up to its terminator, looking at no more than capacity units.
uint32_t BoundedLen(const wchar* s, uint32_t capacity) {
  uint32_t n = 0;
  while (n < capacity && s[n]) ++n;
  return n;
}

// The send record size of the struct items: the fields after the struct field.
uint32_t ItemBytes(const uint32_t* def, uint32_t first, uint32_t count) {
  uint32_t bytes = 0, varBytes = 0;
  for (uint32_t n = first; n < count; ++n) {
    uint32_t w = def[n], c = MSG_FIELD_COUNT_GET(w);
    switch (MSG_FIELD_TYPE_GET(w)) {
      case MSG_FIELD_VEC2: bytes += 8; break;
      case MSG_FIELD_VEC3: bytes += 12; break;
      case MSG_FIELD_DATA: case MSG_FIELD_DATA_ALT: bytes += c; break;
      case MSG_FIELD_VARCOUNT: bytes += 4; varBytes = c << MSG_FIELD_INDEX_GET(w); break;
      case MSG_FIELD_VARDATA: case MSG_FIELD_VARDATA_ALT: bytes += varBytes; break;
      case MSG_FIELD_STRING: bytes += 2 * c; break;
      default: bytes += 4; break;
    }
  }
  return bytes;
}

// A connection without a queue keeps its bytes until the buffer fills or someone flushes it.
// Otherwise every complete message moves it to the tail of the list.
void QueueLink(MsgConn* mc) {
  if (!mc->queue) return;
  mc->queueLink.Unlink();
  mc->queue->conns.InsertTail(mc);
}

// ---- Reading received bytes

// Reads a value of bits bits (8, 16, 24 or 32), little-endian. On running out of
// input keeps what it has in the bit buffer and fails; the next call resumes.
inline bool ReadBits(MsgConn* mc, uint32_t bits, uint32_t* value) {
  // Example for a 16-bit id 0x1234 cut between its bytes: 0x34 stays in bitBuffer with bitCount 8
  // and the call fails; the next one adds 0x12 shifted by 8 and succeeds.
  while (mc->bitCount < bits) {
    if (mc->inPos == mc->inEnd) return false;
    mc->bitBuffer |= uint32_t(*mc->inPos++) << mc->bitCount;
    mc->bitCount += 8;
  }
  // Shifting a 32-bit word by 32 is undefined, so the full width has its own branch.
  if (bits == 32) {
    *value = mc->bitBuffer;
    mc->bitBuffer = 0;
  } else {
    *value = mc->bitBuffer & ((1u << bits) - 1);
    mc->bitBuffer >>= bits;
  }
  mc->bitCount -= bits;
  return true;
}

// Reads the field's bytes [recvFieldOffset, bytes) to dest; true when complete.
inline bool ReadBlock(MsgConn* mc, uint8_t* dest, uint32_t bytes) {
  while (mc->recvFieldOffset < bytes && mc->bitCount) {
    dest[mc->recvFieldOffset++] = uint8_t(mc->bitBuffer);
    mc->bitBuffer >>= 8;
    mc->bitCount -= 8;
  }
  // dest is the start of the field on each call and recvFieldOffset says how much of it is there,
  // so a field cut by the end of input resumes where it stopped. The caller resets the offset once
  // the field is complete.
  uint32_t want = bytes - mc->recvFieldOffset;
  uint32_t have = uint32_t(mc->inEnd - mc->inPos);
  uint32_t take = want < have ? want : have;
  memcpy(dest + mc->recvFieldOffset, mc->inPos, take);
  mc->inPos += take;
  mc->recvFieldOffset += take;
  return mc->recvFieldOffset == bytes;
}

uint32_t Broken(MsgConn* mc, const char* what, uint32_t value, uint32_t limit) {
  LogMsgA(2, "Message connection %u: message %u breaks its definition: %s %u above %u",
          mc->protocolId, mc->recvRow ? mc->recvRow->def[0] : 0, what, value, limit);
  return 0;
}

// Resets what belongs to one message, which is what the assertions at the start of the next one
// check. bitBuffer and bitCount stay, as they belong to the byte stream and not to the message.
void ClearMessage(MsgConn* mc) {
  mc->recvRow = nullptr;
  mc->recvField = 0;
  mc->recvStructFirst = 0;
  mc->recvStructCount = 0;
  mc->recvFieldOffset = mc->recvFieldBytes = mc->recvFieldMaxBytes = 0;
  mc->recordPos = 0;
}

}  // namespace

// ---- Creation and destruction

MsgConn* MsgConnCreate(ExeSocket* socket, uint32_t protocolId, MsgConnCallback callback,
                       uint32_t paramBytes, const void* params, uint32_t secretBytes,
                       const void* secret) {
  uint32_t maxRecvBytes;
  MsgChannel* channel = MsgChannelAcquire(protocolId, nullptr, &maxRecvBytes);
  if (!channel) return nullptr;
  // Rounds to a multiple of four with at least three bytes to spare: 520 gives 524, and so does
  // 521.
  uint32_t recordBytes = (maxRecvBytes + 3 + 3) & ~3u;
  // The record buffer lies directly behind the connection in one zeroed block, so one FREE
  // releases both.
  void* block = ALLOCZERO(sizeof(MsgConn) + recordBytes);
  MsgConn* mc = new (block) MsgConn;
  mc->socket = socket;
  mc->protocolId = protocolId;
  mc->channel = channel;
  mc->recvEnabled = 1;
  mc->mode = MSGCONN_MODE_HANDSHAKE;
  mc->callback = callback;
  mc->record = reinterpret_cast<uint8_t*>(mc + 1);
  mc->recordBytes = recordBytes;
  MsgConnOpenHandshake(mc, paramBytes, params, secretBytes, secret);
  return mc;
}

namespace {

// Lets go of the channel, the player entry and the send queue while the connection is still whole,
// then wipes the cipher states. The destructor is called by hand because the object was placed in
// a raw block that FREE takes back.
void DestroyNow(MsgConn* msgConn, uint32_t closeSocket, uint32_t playerId) {
  MsgChannelRelease(msgConn->channel);
  if (msgConn->socket && closeSocket) ExeSocketDisconnect(msgConn->socket, 0);
  if (playerId) MsgPropRemoveConn(msgConn, playerId);
  msgConn->queueLink.Unlink();
  MsgCipherWipe(msgConn);
  msgConn->~MsgConn();
  FREE(msgConn);
}

}  // namespace

void MsgConnDestroy(MsgConn* msgConn, uint32_t closeSocket, uint32_t playerId) {
  ASSERTMSG(msgConn, "mc");
  if (!msgConn) return;
  if (msgConn->receiving) {
    // From a handler or the handshake callback: receiving ends now, the
    // connection goes when the receive call returns.
    msgConn->recvEnabled = 0;
    msgConn->destroyPending = true;
    // Several calls may come before the receive returns: a request to close the socket sticks, and
    // a zero playerId does not erase an earlier one.
    msgConn->destroyCloseSocket |= closeSocket;
    if (playerId) msgConn->destroyPlayerId = playerId;
    return;
  }
  DestroyNow(msgConn, closeSocket, playerId);
}

void MsgConnSetNagle(MsgConn* msgConn, uint32_t on) {
  ASSERTMSG(msgConn, "mc");
  if (msgConn->socket) ExeSocketSetDelay(msgConn->socket, on ? 1 : 0);
}

void MsgConnSetQueue(MsgConn* msgConn, MsgQueue* queue) {
  ASSERTMSG(msgConn, "mc");
  // Only the old link is removed. The next message sent links the connection into the new queue;
  // bytes already pending do not do so by themselves.
  if (msgConn->queue != queue) msgConn->queueLink.Unlink();
  msgConn->queue = queue;
}

uint32_t MsgConnGetMode(const MsgConn* msgConn) { return msgConn->mode; }

void MsgConnSetWriteProc(MsgConn* msgConn, MsgConnWriteProc proc, void* context) {
  ASSERTMSG(msgConn, "mc");
  msgConn->writeProc = proc;
  msgConn->writeContext = context;
}

// ---- Sending

void MsgConnSend(MsgConn* mc, uint32_t bytes, const void* record) {
  ASSERTMSG(mc, "mc");
  ASSERTMSG(record, "msg");
  ASSERTMSG(bytes >= sizeof(uint32_t), "bytes >= sizeof(dword)");
  // In any mode but the encrypted one the message is dropped without an error.
  if (mc->mode != MSGCONN_MODE_ENCRYPTED) return;

  const uint8_t* msg = static_cast<const uint8_t*>(record);
  const uint32_t id = LoadU32(msg);
  const MsgSendRow* row = MsgChannelGetSendRow(mc->channel, id);
  const uint32_t* def = row->def;
  const uint32_t count = row->count;
  PutValue(mc, id, 2);

  uint32_t pos = 4;
  uint32_t varBytes = 0, varMax = 0;
  uint32_t structFirst = 0, structLeft = 0, itemsStart = 0, itemsBytes = 0;
  uint32_t field = 1;
  for (;;) {
    if (field >= count) {
      if (!structLeft) break;
      --structLeft;
      field = structFirst;
    }
    const uint32_t w = def[field];
    const uint32_t c = MSG_FIELD_COUNT_GET(w);
    switch (MSG_FIELD_TYPE_GET(w)) {
      case MSG_FIELD_DWORD:
      case MSG_FIELD_VEC1:
      case MSG_FIELD_VEC2:
      case MSG_FIELD_VEC3: {
        // The type numbers of the vector fields equal their component counts, so type 3 is 12
        // bytes.
        uint32_t size = MSG_FIELD_TYPE_GET(w) == MSG_FIELD_DWORD ? 4 : 4 * MSG_FIELD_TYPE_GET(w);
        DEF_CHECK(pos + size <= bytes, id);
        Put(mc, msg + pos, size);
        pos += size;
        break;
      }
      case MSG_FIELD_INT:
      case MSG_FIELD_INT_ALT:
        DEF_CHECK(pos + 4 <= bytes, id);
        // The record holds a full word, but only its low c bytes go out.
        PutValue(mc, LoadU32(msg + pos), c);
        pos += 4;
        break;
      case MSG_FIELD_DATA:
      case MSG_FIELD_DATA_ALT:
        DEF_CHECK(pos + c <= bytes, id);
        Put(mc, msg + pos, c);
        pos += c;
        break;
      case MSG_FIELD_VARCOUNT: {
        DEF_CHECK(pos + 4 <= bytes, id);
        uint32_t elements = LoadU32(msg + pos);
        ASSERTMSG(elements <= c, "varBytes <= maxVarBytes");
        PutValue(mc, elements, 2);
        // varBytes is what is sent and varMax what the record reserves. With 0x802b and 3 elements
        // 12 bytes go out while pos moves on by 512.
        varBytes = elements << MSG_FIELD_INDEX_GET(w);
        varMax = c << MSG_FIELD_INDEX_GET(w);
        pos += 4;
        break;
      }
      case MSG_FIELD_VARDATA:
      case MSG_FIELD_VARDATA_ALT:
        DEF_CHECK(pos + varMax <= bytes, id);
        Put(mc, msg + pos, varBytes);
        pos += varMax;
        varBytes = varMax = 0;
        break;
      case MSG_FIELD_STRING: {
        DEF_CHECK(pos + 2 * c <= bytes, id);
        wchar units[1];  // the record may be unaligned for wchar: read through memcpy
        uint32_t len = 0;
        for (; len < c; ++len) {
          memcpy(units, msg + pos + 2 * len, 2);
          if (!units[0]) break;
        }
        ASSERTMSG(len < c, "strLen < MSG_FIELD_COUNT_GET(*cmd)");
        // The wire carries a length and no terminator; the receiver adds one. The record still
        // uses the full 2 x c bytes.
        PutValue(mc, len, 2);
        Put(mc, msg + pos, 2 * len);
        pos += 2 * c;
        break;
      }
      case MSG_FIELD_STRUCT: {
        DEF_CHECK(pos + 4 <= bytes, id);
        uint32_t items = LoadU32(msg + pos);
        ASSERTMSG(items <= c, "structCount <= MSG_FIELD_COUNT_GET(*cmd)");
        PutValue(mc, items, 1);
        pos += 4;
        structFirst = field + 1;
        itemsStart = pos;
        itemsBytes = ItemBytes(def, structFirst, count) * c;
        // With no items the item fields are skipped altogether; falling through would send one.
        if (!items) {
          field = count;
          continue;
        }
        structLeft = items - 1;
        break;
      }
      default:
        ErrAssert("No valid case for switch variable '*cmd'", __FILE__, __LINE__);
    }
    ++field;
  }
  // The record reserves room for every item of a struct, sent or not.
  if (structFirst) {
    // For {1, 0x80C, 0x104} with 3 items pos stops at 20 and moves to 8 + 4 x 8 = 40, the record
    // size the caller must pass. The wire carries 2 + 1 + 3 = 6 bytes.
    DEF_CHECK(pos <= itemsStart + itemsBytes, id);
    pos = itemsStart + itemsBytes;
  }
  DEF_CHECK(pos == bytes, id);
  QueueLink(mc);
}

void MsgConnSendArgs(MsgConn* mc, const uintptr_t* args, uint32_t count) {
  ASSERTMSG(mc, "mc");
  ASSERTMSG(args, "msg");
  ASSERTMSG(count, "count");
  if (mc->mode != MSGCONN_MODE_ENCRYPTED) return;

  // Unlike a packed record, the slots reserve nothing: only the items sent take slots, and data
  // and strings take one slot each with a pointer. Three items of {1, 0x80C, 0x104} need 5 slots:
  // the id, the count and three values.
  const uint32_t id = uint32_t(args[0]);
  const MsgSendRow* row = MsgChannelGetSendRow(mc->channel, id);
  const uint32_t* def = row->def;
  const uint32_t words = row->count;
  PutValue(mc, id, 2);

  uint32_t slot = 1;
  uint32_t varBytes = 0;
  uint32_t structFirst = 0, structLeft = 0;
  uint32_t field = 1;
  for (;;) {
    if (field >= words) {
      if (!structLeft) break;
      --structLeft;
      field = structFirst;
    }
    const uint32_t w = def[field];
    const uint32_t c = MSG_FIELD_COUNT_GET(w);
    switch (MSG_FIELD_TYPE_GET(w)) {
      case MSG_FIELD_DWORD:
      case MSG_FIELD_VEC1:
      case MSG_FIELD_VEC2:
      case MSG_FIELD_VEC3: {
        uint32_t n = MSG_FIELD_TYPE_GET(w) == MSG_FIELD_DWORD ? 1 : MSG_FIELD_TYPE_GET(w);
        DEF_CHECK(slot + n <= count, id);
        // Each component has its own slot, and its low 32 bits are sent as they are, so a float
        // has to be passed as its bit pattern.
        for (uint32_t k = 0; k < n; ++k) PutValue(mc, uint32_t(args[slot + k]), 4);
        slot += n;
        break;
      }
      case MSG_FIELD_INT:
      case MSG_FIELD_INT_ALT:
        DEF_CHECK(slot < count, id);
        PutValue(mc, uint32_t(args[slot++]), c);
        break;
      case MSG_FIELD_DATA:
      case MSG_FIELD_DATA_ALT:
        DEF_CHECK(slot < count, id);
        ASSERTMSG(args[slot], "data");
        Put(mc, reinterpret_cast<const void*>(args[slot++]), c);
        break;
      case MSG_FIELD_VARCOUNT: {
        DEF_CHECK(slot < count, id);
        uint32_t elements = uint32_t(args[slot++]);
        ASSERTMSG(elements <= c, "*msg <= MSG_FIELD_COUNT_GET(*cmd)");
        PutValue(mc, elements, 2);
        varBytes = elements << MSG_FIELD_INDEX_GET(w);
        break;
      }
      case MSG_FIELD_VARDATA:
      case MSG_FIELD_VARDATA_ALT:
        DEF_CHECK(slot < count, id);
        // The pointer may be null when the count was 0, but its slot must be there all the same.
        ASSERTMSG(args[slot] || !varBytes, "data");
        if (varBytes) Put(mc, reinterpret_cast<const void*>(args[slot]), varBytes);
        ++slot;
        varBytes = 0;
        break;
      case MSG_FIELD_STRING: {
        DEF_CHECK(slot < count, id);
        const wchar* text = reinterpret_cast<const wchar*>(args[slot++]);
        ASSERTMSG(text, "str");
        uint32_t len = BoundedLen(text, c);
        ASSERTMSG(len < c, "strLen < MSG_FIELD_COUNT_GET(*cmd)");
        PutValue(mc, len, 2);
        Put(mc, text, 2 * len);
        break;
      }
      case MSG_FIELD_STRUCT: {
        DEF_CHECK(slot < count, id);
        uint32_t items = uint32_t(args[slot++]);
        ASSERTMSG(items <= c, "structCount <= MSG_FIELD_COUNT_GET(*cmd)");
        PutValue(mc, items, 1);
        structFirst = field + 1;
        if (!items) {
          field = words;
          continue;
        }
        structLeft = items - 1;
        break;
      }
      default:
        ErrAssert("No valid case for switch variable '*cmd'", __FILE__, __LINE__);
    }
    ++field;
  }
  DEF_CHECK(slot == count, id);
  QueueLink(mc);
}

void MsgConnFlush(MsgConn* mc) {
  ASSERTMSG(mc, "mc");
  ASSERTMSG(mc->mode == MSGCONN_MODE_ENCRYPTED, "mc->mode == MSGCONN_MODE_ENCRYPTED");
  uint32_t n = mc->sendPos;
  // The pending bytes are enciphered in place: the buffer starts over afterwards.
  MsgCipherProcess(&mc->sendCipher, n, mc->sendBuffer, mc->sendBuffer);
  // A socket takes precedence over the write procedure. With neither, the bytes are dropped after
  // enciphering, which still moves the cipher state on.
  if (mc->socket && n)
    ExeSocketSend(mc->socket, mc->sendBuffer, n);
  else if (mc->writeProc && n)
    mc->writeProc(mc->writeContext, mc->sendBuffer, n);
  mc->sendPos = 0;
  if (PropIsInteractive()) MsgPerfCount(MSGPERF_SEND, n + MSGPERF_PACKET_OVERHEAD);
}

void MsgConnFlushIfPending(MsgConn* mc) {
  ASSERTMSG(mc, "mc");
  if (mc->sendPos) MsgConnFlush(mc);
}

// ---- Receiving

uint32_t MsgConnParse(MsgConn* mc, uintptr_t param) {
  // Each pass of the outer loop handles one message. When input runs out in the middle, the
  // function returns 1 with its place kept in mc (row, field, offsets, bit buffer), and the next
  // call goes on from there.
  for (;;) {
    if (!mc->recvRow) {
      if (mc->inPos == mc->inEnd && !mc->bitCount) return 1;
      uint32_t id;
      if (!ReadBits(mc, 16, &id)) return 1;
      const MsgRecvRow* row = MsgChannelGetRecvRow(mc->channel, id);
      if (!row) {
        LogMsgA(2, "Message connection %u: no handler for message %u", mc->protocolId, id);
        return 0;
      }
      ASSERTMSG(!mc->recvFieldOffset, "!mc->recvFieldOffset");
      ASSERTMSG(!mc->recvFieldBytes, "!mc->recvFieldBytes");
      ASSERTMSG(!mc->recvFieldMaxBytes, "!mc->recvFieldMaxBytes");
      ASSERTMSG(!mc->recvStructCount, "!mc->recvStructCount");
      mc->recvRow = row;
      StoreU32(mc->record, id);
      mc->recordPos = 4;
      mc->recvField = 1;
    }

    const MsgRecvRow* row = mc->recvRow;
    const uint32_t* def = row->def;
    uint8_t* record = mc->record;
    for (;;) {
      if (mc->recvField >= row->count) {
        if (!mc->recvStructCount) break;
        --mc->recvStructCount;
        mc->recvField = mc->recvStructFirst;
      }
      const uint32_t w = def[mc->recvField];
      const uint32_t c = MSG_FIELD_COUNT_GET(w);
      const uint32_t type = MSG_FIELD_TYPE_GET(w);
      // Every write below stays inside the record buffer: counts from the peer
      // are checked against their definition, and the buffer holds the largest
      // record of the channel's definitions.
      ASSERT(mc->recordPos <= mc->recordBytes);
      uint32_t value;
      switch (type) {
        case MSG_FIELD_DWORD:
        case MSG_FIELD_VEC1:
        case MSG_FIELD_VEC2:
        case MSG_FIELD_VEC3: {
          uint32_t words = type == MSG_FIELD_DWORD ? 1 : type;
          // Here recvFieldOffset counts words and recordPos moves with each one; in the block
          // cases the offset counts bytes and recordPos stays at the field's start until it is
          // complete.
          while (mc->recvFieldOffset < words) {
            if (!ReadBits(mc, 32, &value)) return 1;
            StoreU32(record + mc->recordPos, value);
            mc->recordPos += 4;
            ++mc->recvFieldOffset;
          }
          mc->recvFieldOffset = 0;
          break;
        }
        case MSG_FIELD_INT:
        case MSG_FIELD_INT_ALT:
          if (!ReadBits(mc, 8 * c, &value)) return 1;
          StoreU32(record + mc->recordPos, value);
          mc->recordPos += 4;
          break;
        case MSG_FIELD_DATA:
        case MSG_FIELD_DATA_ALT:
          if (!ReadBlock(mc, record + mc->recordPos, c)) return 1;
          mc->recordPos += c;
          mc->recvFieldOffset = 0;
          break;
        case MSG_FIELD_VARCOUNT: {
          ASSERTMSG(!mc->recvFieldBytes, "!mc->recvFieldBytes");
          if (!ReadBits(mc, 16, &value)) return 1;
          // Checked before anything is stored, because the count sets how many bytes the next
          // field reads into the record.
          if (value > c) return Broken(mc, "element count", value, c);
          StoreU32(record + mc->recordPos, value);
          mc->recordPos += 4;
          mc->recvFieldBytes = value << MSG_FIELD_INDEX_GET(w);
          mc->recvFieldMaxBytes = c << MSG_FIELD_INDEX_GET(w);
          break;
        }
        case MSG_FIELD_VARDATA:
        case MSG_FIELD_VARDATA_ALT:
          if (!ReadBlock(mc, record + mc->recordPos, mc->recvFieldBytes)) return 1;
          // Moves on by the reserved size however much arrived, so the later fields keep fixed
          // offsets that a handler can map a struct on.
          mc->recordPos += mc->recvFieldMaxBytes;
          mc->recvFieldBytes = mc->recvFieldOffset = mc->recvFieldMaxBytes = 0;
          break;
        case MSG_FIELD_STRING:
          // recvFieldMaxBytes shows that the length has been read. recvFieldBytes cannot do this,
          // since an empty string has 0 there.
          if (!mc->recvFieldMaxBytes) {
            if (!ReadBits(mc, 16, &value)) return 1;
            // c itself is refused too: 0x1417 holds 20 units with the terminator, so 19 is the
            // longest length accepted.
            if (value >= c) return Broken(mc, "string length", value, c - 1);
            mc->recvFieldBytes = 2 * value;
            mc->recvFieldMaxBytes = 2 * c;
          }
          if (!ReadBlock(mc, record + mc->recordPos, mc->recvFieldBytes)) return 1;
          ASSERTMSG(mc->recvFieldOffset + sizeof(wchar) <= mc->recvFieldMaxBytes,
                    "mc->recvFieldOffset + sizeof(wchar) <= mc->recvFieldMaxBytes");
          memset(record + mc->recordPos + mc->recvFieldBytes, 0, sizeof(wchar));
          mc->recordPos += mc->recvFieldMaxBytes;
          mc->recvFieldBytes = mc->recvFieldOffset = mc->recvFieldMaxBytes = 0;
          break;
        case MSG_FIELD_STRUCT:
          if (!ReadBits(mc, 8, &value)) return 1;
          if (value > c) return Broken(mc, "item count", value, c);
          mc->recvStructFirst = mc->recvField + 1;
          StoreU32(record + mc->recordPos, value);
          mc->recordPos += 4;
          // As on the send side, the first item is taken off at once. Three items leave
          // recvStructCount at 2; with none, recvField stays at the end and the loop finishes the
          // message.
          mc->recvStructCount = value;
          mc->recvField = row->count;  // the items follow, as after the last field
          if (value) {
            --mc->recvStructCount;
            mc->recvField = mc->recvStructFirst;
          }
          continue;
        default:
          ErrAssert("No valid case for switch variable 'MsgField'", __FILE__, __LINE__);
      }
      ++mc->recvField;
    }
    // The message is complete.
    ASSERT(mc->recordPos <= mc->recordBytes);
    MsgHandler handler = row->dispatch;
    // Cleared before the handler runs, so the parser already stands between two messages when the
    // handler acts on the connection. The local handler and record still serve the call.
    ClearMessage(mc);
    if (!handler(record, param) || mc->destroyPending) return 0;
  }
}

namespace {

uint32_t ReceiveNested(MsgConn* mc, const void* data, uint32_t bytes, uintptr_t param) {
  if (!mc->recvEnabled) return 0;
  const uint8_t* in = static_cast<const uint8_t*>(data);
  // One piece can hold the end of the handshake and the first messages; what the record layer
  // leaves over goes to the cipher below.
  if (mc->mode == MSGCONN_MODE_HANDSHAKE) {
    // Adding one to the used count leaves 0 free to mean failure.
    uint32_t used = MsgConnReceiveRecords(mc, in, bytes, param);
    if (!used || mc->destroyPending) {
      mc->recvEnabled = 0;
      return 0;
    }
    in += used - 1;  // the record layer reports bytes used plus one
    bytes -= used - 1;
  }
  // Deciphered in pieces through a buffer on the stack: nothing is allocated.
  uint8_t plain[2048];
  while (bytes) {
    // A piece of 5000 bytes is parsed as 2048, 2048 and 904. Messages may be cut at these places,
    // as the parser resumes them.
    uint32_t chunk = bytes < sizeof(plain) ? bytes : uint32_t(sizeof(plain));
    MsgCipherProcess(&mc->recvCipher, chunk, in, plain);
    mc->inPos = plain;
    mc->inEnd = plain + chunk;
    uint32_t ok = MsgConnParse(mc, param);
    // plain is gone when this function returns, so no pointer to it may stay.
    mc->inPos = mc->inEnd = nullptr;
    if (!ok) {
      mc->recvEnabled = 0;
      return 0;
    }
    in += chunk;
    bytes -= chunk;
  }
  return 1;
}

}  // namespace

uint32_t MsgConnReceive(MsgConn* mc, const void* data, uint32_t bytes, uintptr_t param) {
  ASSERTMSG(mc, "mc");
  if (PropIsInteractive()) MsgPerfCount(MSGPERF_RECV, bytes + MSGPERF_PACKET_OVERHEAD);
  ++mc->receiving;
  uint32_t ok = ReceiveNested(mc, data, bytes, param);
  // receiving is a depth, not a flag: only the outermost call destroys. After a return of 0 mc may
  // be gone.
  if (--mc->receiving == 0 && mc->destroyPending) {
    DestroyNow(mc, mc->destroyCloseSocket, mc->destroyPlayerId);
    return 0;
  }
  return ok;
}

// ---- The send queue

MsgQueue* MsgQueueCreate(uint32_t intervalMs) {
  MsgQueue* queue = new MsgQueue;
  queue->interval = intervalMs;
  // Makes the first flush due at once: right after creation the delay comes to -1 ms.
  queue->lastFlush = TimeGetMs() - intervalMs - 1;
  return queue;
}

void MsgQueueDestroy(MsgQueue* queue) {
  if (!queue) return;
  queue->conns.UnlinkAll();
  delete queue;
}

void MsgQueueFlush(MsgQueue* queue) {
  ASSERTMSG(queue, "msgQ");
  // An empty queue leaves lastFlush alone, so after an idle spell longer than the interval the
  // next message is already overdue.
  if (queue->conns.Empty()) return;
  queue->lastFlush = TimeGetMs();
  MsgConn* next;
  for (MsgConn* mc = queue->conns.Head(); mc; mc = next) {
    next = queue->conns.Next(mc);
    MsgConnFlushIfPending(mc);
    mc->queueLink.Unlink();
  }
}

float MsgQueueGetFlushDelay(MsgQueue* queue) {
  ASSERTMSG(queue, "msgQ");
  if (queue->conns.Empty()) return INFINITY;
  // The unsigned sum wraps with the millisecond clock and the signed cast restores small
  // differences; a negative result means the flush is overdue.
  int32_t ms = int32_t(queue->interval + queue->lastFlush - TimeGetMs());
  return float(ms) * 0.001f;
}

void MsgQueueSetInterval(MsgQueue* queue, uint32_t ms) {
  ASSERTMSG(queue, "msgQ");
  queue->interval = ms;
}
