// The channel registry, the validation of definitions and the row tables.
#include "net/msg/msgchannel.h"

#include <mutex>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/handle.h"

// One protocol's definitions, reference counted: the registry holds one reference and
// MsgChannelAcquire adds one for its caller. In this file references are taken and dropped under
// s_lock.
class MsgChannel : public CHandleObject {
 public:
  MsgChannel(uint32_t protocolId, const void* owner) : m_protocolId(protocolId), m_owner(owner) {}

  MsgChannel* m_next = nullptr;  // registry order: oldest first
  uint32_t m_protocolId;
  const void* m_owner;
  // The largest record of the receive rows alone; send rows do not raise it. A connection sizes
  // its record buffer from this value.
  uint32_t m_maxRecvBytes = 0;
  // Both tables are indexed by message id, so ids without a definition leave rows whose count is
  // 0.
  TArray<MsgSendRow> m_sendMsgs{32};
  TArray<MsgRecvRow> m_recvMsgs{21};
};

namespace {

// Registration may run from any static initialiser, before this file's own: the
// lock needs no construction at run time and the list starts as a null head.
constinit std::mutex s_lock;
constinit MsgChannel* s_head = nullptr;

// Returns the link that points at the channel, or the null link at the end of the list when there
// is none. Through it a caller can append or unlink without treating the head as a special case.
// Call with s_lock held.
MsgChannel** FindLink(uint32_t protocolId, const void* owner) {
  MsgChannel** link = &s_head;
  while (*link && ((*link)->m_protocolId != protocolId || (*link)->m_owner != owner))
    link = &(*link)->m_next;
  return link;
}

// Drops the registry's references at exit; channels still held by a connection
// live on until it releases them.
struct RegistryTeardown {
  ~RegistryTeardown() {
    std::lock_guard<std::mutex> guard(s_lock);
    while (MsgChannel* channel = s_head) {
      s_head = channel->m_next;
      channel->m_next = nullptr;
      channel->Release();
    }
  }
} s_teardown;

// Checks each row before reading its id, since this runs ahead of the registration loops that copy
// the rows. The callers add one to the result to get a table size, as ids count from 0.
template <class Row>
uint32_t LargestId(const Row* rows, unsigned count) {
  uint32_t largest = 0;
  for (unsigned i = 0; i < count; ++i) {
    ASSERTMSG(rows[i].count, "msgs[i].count");
    ASSERTMSG(rows[i].def, "cmds");
    if (rows[i].def[0] > largest) largest = rows[i].def[0];
  }
  return largest;
}

// Only ever enlarges. The new rows are reset so that count is 0, which the duplicate check and the
// lookups read as an empty row; ids 3 and 10 give 11 rows, nine of them empty.
template <class Row>
void GrowTable(TArray<Row>* table, uint32_t rows) {
  if (table->Count() >= rows) return;
  unsigned old = table->Count();
  table->SetCount(rows);
  for (unsigned i = old; i < rows; ++i) table->Data()[i] = Row{};
}

}  // namespace

// Walks the descriptors after the id and adds up the record size, which starts at 4 for the id
// word. varBytes carries the size of a counted field to the data field that must follow it;
// structStart is non-zero once a struct field was seen.
uint32_t MsgChannelGetMaxBytes(const uint32_t* def, uint32_t n, uint32_t maxFieldBytes) {
  ASSERTMSG(n, "count");
  ASSERTMSG(def, "cmds");
  uint32_t bytes = 4;
  if (n == 1) return bytes;
  uint32_t varBytes = 0, structStart = 0, structMax = 0;
  for (uint32_t i = 1; i < n; ++i) {
    const uint32_t w = def[i];
    const uint32_t c = MSG_FIELD_COUNT_GET(w);
    const uint32_t type = MSG_FIELD_TYPE_GET(w);
    switch (type) {
      case MSG_FIELD_DWORD:
      case MSG_FIELD_VEC1:
        bytes += 4;
        break;
      case MSG_FIELD_VEC2:
        bytes += 8;
        break;
      case MSG_FIELD_VEC3:
        bytes += 12;
        break;
      case MSG_FIELD_INT:
      case MSG_FIELD_INT_ALT:
        ASSERTMSG(c && c <= maxFieldBytes, "cmdBytes && (cmdBytes <= maxFieldBytes)");
        ASSERTMSG(c <= sizeof(uint32_t), "cmdBytes <= sizeof(dword)");
        bytes += 4;
        break;
      case MSG_FIELD_DATA:
      case MSG_FIELD_DATA_ALT:
        ASSERTMSG(c && c <= maxFieldBytes, "cmdBytes && (cmdBytes <= maxFieldBytes)");
        bytes += c;
        break;
      case MSG_FIELD_VARCOUNT: {
        ASSERTMSG(!varBytes, "!lastFieldMaxVarBytes");
        // The shift may not lose bits: a count of 2^24 - 1 shifted by 15 would.
        uint64_t size = uint64_t(c) << MSG_FIELD_INDEX_GET(w);
        // 0x802b allows 128 elements of 4 bytes, 512 in all, and just fits the small limit; 129
        // elements would need 516.
        ASSERTMSG(size && size <= maxFieldBytes,
                  "currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes)");
        bytes += 4;
        varBytes = uint32_t(size);
        break;
      }
      case MSG_FIELD_VARDATA:
      case MSG_FIELD_VARDATA_ALT:
        ASSERTMSG(varBytes && varBytes <= maxFieldBytes,
                  "lastFieldMaxVarBytes && (lastFieldMaxVarBytes <= maxFieldBytes)");
        bytes += varBytes;
        varBytes = 0;
        break;
      case MSG_FIELD_STRING:
        ASSERTMSG(c && c <= maxFieldBytes / sizeof(wchar),
                  "strChars && (strChars <= maxFieldBytes / sizeof(wchar))");
        ASSERTMSG(!(c & (sizeof(uint32_t) / sizeof(wchar) - 1)),
                  "! (strChars & (sizeof(dword) / sizeof(wchar) - 1))");
        ASSERTMSG(1u << MSG_FIELD_INDEX_GET(w) == sizeof(wchar),
                  "1 << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(wchar)");
        bytes += 2 * c;
        break;
      case MSG_FIELD_STRUCT:
        ASSERTMSG(!structStart, "!structCmdStartBytes");
        ASSERTMSG(c && c <= MSG_FIELD_MAX_STRUCT_COUNT,
                  "structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT)");
        structMax = c;
        bytes += 4;
        structStart = bytes;
        break;
      default:
        ErrAssert("No valid case for switch variable 'cmds[i]'", __FILE__, __LINE__);
    }
    // The field after a count must be its data: another type finds varBytes still set and stops
    // here.
    if (type != MSG_FIELD_VARDATA && type != MSG_FIELD_VARDATA_ALT && type != MSG_FIELD_VARCOUNT)
      ASSERTMSG(!varBytes, "!lastFieldMaxVarBytes");
  }
  // bytes already holds one item, so adding structMax more gives room for one above the maximum.
  // For {1, 0x80C, 0x104} the item is 4 bytes after offset 8: 12 + 4 x 8 = 44.
  if (structStart) {
    uint32_t item = bytes - structStart;
    ASSERTMSG(item, "structItemBytes");
    bytes += item * structMax;
  }
  ASSERTMSG(!varBytes, "!lastFieldMaxVarBytes");
  return bytes;
}

// The rows are copied but their def pointers are kept, so the definition arrays must outlive the
// channel.
void MsgChannelRegister(uint32_t protocolId, const void* owner, const MsgSendRow* sendRows,
                        unsigned sendCount, const MsgRecvRow* recvRows, unsigned recvCount) {
  std::lock_guard<std::mutex> guard(s_lock);
  MsgChannel** link = FindLink(protocolId, owner);
  if (!*link) {
    *link = new MsgChannel(protocolId, owner);
    (*link)->AddRef();  // the registry's
  }
  MsgChannel* channel = *link;
  // A connection keeps pointers into the receive table and a record buffer sized from
  // m_maxRecvBytes; growing the table or raising the maximum under it would break both.
  ASSERTMSG(channel->RefCount() == 1, "channel->GetRefCount() == 1");

  if (sendCount) {
    ASSERT(sendRows);
    uint32_t rows = LargestId(sendRows, sendCount) + 1;
    GrowTable(&channel->m_sendMsgs, rows);
    uint32_t limit = (owner || (protocolId & 0x80)) ? MSG_FIELD_LIMIT_LARGE : MSG_FIELD_LIMIT_SMALL;
    for (unsigned i = 0; i < sendCount; ++i) {
      const MsgSendRow* src = &sendRows[i];
      MsgSendRow* dst = &channel->m_sendMsgs[src->def[0]];
      // Also catches an id repeated within the same call, since earlier rows are already stored.
      ASSERTMSG(!dst->count, "!dst->count");
      *dst = *src;
      uint32_t bytes = MsgChannelGetMaxBytes(src->def, src->count, limit);
      ASSERTMSG(bytes <= MSG_MAX_BUFFER_SIZE, "bytes <= MSG_MAX_BUFFER_SIZE");
    }
  }
  if (recvCount) {
    ASSERT(recvRows);
    uint32_t rows = LargestId(recvRows, recvCount) + 1;
    GrowTable(&channel->m_recvMsgs, rows);
    // With bit 7 clear the two tables have opposite limits: without an owner 512 to send and 4096
    // to receive, with one the reverse. With bit 7 set both take 4096.
    uint32_t limit = (owner && !(protocolId & 0x80)) ? MSG_FIELD_LIMIT_SMALL : MSG_FIELD_LIMIT_LARGE;
    for (unsigned i = 0; i < recvCount; ++i) {
      const MsgRecvRow* src = &recvRows[i];
      ASSERTMSG(src->dispatch, "src->dispatch");
      MsgRecvRow* dst = &channel->m_recvMsgs[src->def[0]];
      ASSERTMSG(!dst->count, "!dst->count");
      *dst = *src;
      uint32_t bytes = MsgChannelGetMaxBytes(src->def, src->count, limit);
      if (bytes > channel->m_maxRecvBytes) channel->m_maxRecvBytes = bytes;
      ASSERTMSG(bytes <= MSG_MAX_BUFFER_SIZE, "bytes <= MSG_MAX_BUFFER_SIZE");
    }
  }
}

void MsgChannelUnregister(uint32_t protocolId, const void* owner) {
  std::lock_guard<std::mutex> guard(s_lock);
  MsgChannel** link = FindLink(protocolId, owner);
  MsgChannel* channel = *link;
  if (!channel) return;
  *link = channel->m_next;
  channel->m_next = nullptr;
  channel->Release();
}

MsgChannel* MsgChannelAcquire(uint32_t protocolId, const void* owner, uint32_t* outMaxRecvBytes) {
  std::lock_guard<std::mutex> guard(s_lock);
  MsgChannel* channel = *FindLink(protocolId, owner);
  if (channel) channel->AddRef();
  if (outMaxRecvBytes) *outMaxRecvBytes = channel ? channel->m_maxRecvBytes : 0;
  return channel;
}

void MsgChannelRelease(MsgChannel* channel) {
  ASSERT(channel);
  std::lock_guard<std::mutex> guard(s_lock);
  channel->Release();
}

// Reads the table without the lock: the caller's reference keeps registration from changing it.
const MsgSendRow* MsgChannelGetSendRow(MsgChannel* channel, uint32_t messageId) {
  ASSERTMSG(messageId < channel->m_sendMsgs.Count(), "messageId < channel->m_sendMsgs.Count()");
  const MsgSendRow* sendMsg = channel->m_sendMsgs.Data() + messageId;
  ASSERTMSG(sendMsg->count, "sendMsg->count");
  return sendMsg;
}

const MsgSendRow* MsgChannelFindSendRow(MsgChannel* channel, uint32_t messageId) {
  if (messageId >= channel->m_sendMsgs.Count()) return nullptr;
  const MsgSendRow* row = channel->m_sendMsgs.Data() + messageId;
  return row->count ? row : nullptr;
}

const MsgRecvRow* MsgChannelGetRecvRow(MsgChannel* channel, uint32_t messageId) {
  if (messageId >= channel->m_recvMsgs.Count()) return nullptr;
  const MsgRecvRow* row = channel->m_recvMsgs.Data() + messageId;
  return row->count ? row : nullptr;
}

unsigned MsgChannelCount() {
  std::lock_guard<std::mutex> guard(s_lock);
  unsigned n = 0;
  for (MsgChannel* channel = s_head; channel; channel = channel->m_next) ++n;
  return n;
}

// The counts include empty rows: the largest registered id plus one, or 0 for a table never
// filled.
bool MsgChannelGetTableSizes(uint32_t protocolId, const void* owner, unsigned* sendRows,
                             unsigned* recvRows) {
  std::lock_guard<std::mutex> guard(s_lock);
  MsgChannel* channel = *FindLink(protocolId, owner);
  if (!channel) return false;
  if (sendRows) *sendRows = channel->m_sendMsgs.Count();
  if (recvRows) *recvRows = channel->m_recvMsgs.Count();
  return true;
}
