// Fuzzes a connection's receive path after the handshake. The input is the
// plain message stream: it is enciphered with the server's mirror state first,
// so the fuzzer steers the parser rather than the cipher. The first byte sets
// the size of the pieces the stream arrives in.
#include <cstring>
#include <vector>

#include "net/msg/msgconn.h"
#include "net/msg/msgtest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!size) return 0;
  static const uint8_t key[20] = {0x5A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  MsgTestReceived().clear();
  g_msgTestAccept = ~0u;
  // Without key agreement the connection secret is zero and the key record's
  // payload is the key itself: the same keyed state, without two 512-bit
  // exponentiations per input.
  MsgTestRegister();
  MsgConn* mc = MsgConnCreate(nullptr, MSGTEST_PROTOCOL, [](uintptr_t, uint32_t) -> uint32_t {
    return 1;
  }, 0, nullptr, 20, key);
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
  }
  MsgConnDestroy(mc, 0, 0);
  return 0;
}
