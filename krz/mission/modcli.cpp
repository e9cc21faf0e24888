// What every game module client shares: the refusal line, the notice
// broadcast and the sender on the game connection.
#include "krz/mission/modcli.h"

#include "base/rtl/log.h"
#include "engine/event/event.h"
#include "engine/frame/frame.h"
#include "krz/net/cli/gcgamecmd.h"
#include "net/msg/msgconn.h"

// Stateless helpers that take a client's refusals to the log, its notices to the UI frames and its
// packed records to the game connection, and that unpack posted results.
uint32_t ModCliRefuse(const char* client, uint32_t messageId, const char* reason) {
  LogMsgA(2, "%s: message 0x%x ignored (%s)", client, messageId, reason);
  return 1;
}

bool ModCliListHasRoom(const char* client, uint32_t messageId, size_t count) {
  // A count of 65535 still passes and 65536 is refused, so the list never outgrows the limit.
  if (count < MODCLI_LIST_LIMIT) return true;
  ModCliRefuse(client, messageId, "list full");
  return false;
}

void ModCliNotify(uint32_t code, const void* record) {
  FrameBroadcast(code, const_cast<void*>(record), nullptr);
}

void ModCliNotifyValue(uint32_t code, uintptr_t value) {
  FrameBroadcast(code, reinterpret_cast<void*>(value), nullptr);
}

bool ModCliReadPosted(const EventInfo* info, const void* data, uint32_t* code,
                      const uint8_t** payload, uint32_t* bytes) {
  PostedEvent posted;
  // Must come before the subtraction below, which would wrap for a shorter event; the outputs stay
  // unset on false.
  if (info->bytes < sizeof(posted)) return false;
  memcpy(&posted, data, sizeof(posted));
  *code = posted.code;
  *payload = static_cast<const uint8_t*>(data) + sizeof(posted);
  *bytes = info->bytes - uint32_t(sizeof(posted));
  // With 12 bytes after the header, a posted count of 40 yields 12 and one of 8 yields 8.
  if (posted.bytes < *bytes) *bytes = posted.bytes;
  return true;
}

void ModCliSend(const void* record, uint32_t bytes) {
  if (MsgConn* conn = GcGameCmdGetConnection()) MsgConnSend(conn, bytes, record);
}
