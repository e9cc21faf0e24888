// Fuzzes the agent messages: arbitrary plain byte streams go through a keyed
// channel 0 connection (enciphered with the server's mirror state first, so the
// fuzzer steers the parser and the handlers rather than the cipher) into the
// agent handlers, with a world, two registered classes and a controlled agent,
// and a local frame between the pieces the stream arrives in. The first byte
// sets the piece size.
#include <cstring>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/agent/agentpriv.h"
#include "net/msg/msgconn.h"

namespace {
void Factory(uint32_t, uint32_t, uint32_t, AgentNotifyProc* callback, void** instance, float[3],
             uint32_t[3]) {
  *callback = [](const AgentNotice*) {};
  *instance = nullptr;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!size) return 0;
  PropContext* context = PropContextCreate(0);
  PropContextSet(context);
  AgentDefRegister(1, Factory);
  AgentDefRegister(2, Factory);
  const float rect[4] = {0, 0, 10000, 10000};
  AgentSetWorldRect(rect);
  AgentCreateInfo info = {};
  info.agent = 1;
  info.agentDef = 1;
  info.flags = AGENT_FLAG_COLLIDE;
  info.point = {1000, 1000, 0, 0};
  info.facing = {1, 0};
  info.facingCode = 1;
  info.maxSpeed = 200;
  info.moveSpeed = 1;
  info.boundingRadius = 10;
  info.targetPoint = AGENT_INVALID_POINT;
  info.segmentPoint = AGENT_INVALID_POINT;
  AgentCreateTwins(info);
  AgentMoveToPoint(1, {2000, 1500, 0, 0}, 1, 1, 0);  // the client controls agent 1

  static const uint8_t key[20] = {0x5A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  // Without key agreement the connection secret is zero and the key record's
  // payload is the key itself.
  MsgConn* mc = MsgConnCreate(nullptr, 0, [](uintptr_t, uint32_t) -> uint32_t { return 1; }, 0,
                              nullptr, 20, key);
  uint8_t record[22] = {MSGCONN_RECORD_KEY, 22};
  memcpy(record + 2, key, 20);
  MsgConnReceive(mc, record, 22, 0);
  MsgCipher server;
  MsgCipherInit(&server, 20, key);
  uint32_t piece = data[0] ? data[0] : 4096;
  std::vector<uint8_t> stream(data + 1, data + size);
  MsgCipherProcess(&server, uint32_t(stream.size()), stream.data(), stream.data());
  for (size_t at = 0; at < stream.size(); at += piece) {
    uint32_t n = uint32_t(stream.size() - at < piece ? stream.size() - at : piece);
    if (!MsgConnReceive(mc, stream.data() + at, n, 0)) break;
    AgentAdvanceLocalTime(16);
  }
  MsgConnDestroy(mc, 0, 0);
  AgentRemoveAll(1);
  PropContextDestroy(context);
  PropContextSet(nullptr);
  return 0;
}
