// Fuzzes the record layer of the handshake mode (and whatever follows a key
// record). The first byte sets the size of the pieces the input arrives in.
#include "net/msg/msgconn.h"
#include "net/msg/msgtest.h"

namespace {
uint32_t Callback(uintptr_t, uint32_t) { return 1; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!size) return 0;
  static const uint8_t secret[20] = {7, 6, 5, 4, 3, 2, 1};
  MsgTestRegister();
  MsgTestReceived().clear();
  // No key agreement: the records are what is fuzzed, not the exponentiation.
  MsgConn* mc = MsgConnCreate(nullptr, MSGTEST_PROTOCOL, Callback, 0, nullptr, 20, secret);
  uint32_t piece = data[0] ? data[0] : 4096;
  for (size_t at = 1; at < size; at += piece) {
    uint32_t n = uint32_t(size - at < piece ? size - at : piece);
    if (!MsgConnReceive(mc, data + at, n, 0)) break;
  }
  MsgConnDestroy(mc, 0, 0);
  return 0;
}
