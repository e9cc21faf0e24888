// Fuzzes the parser of file-server messages: any bytes, split anywhere, are
// handled or refused without harm.
#include <cstdint>
#include <cstring>

#include "net/filecli/fcinternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 70000) return 0;
  // The first byte picks how the data is cut into deliveries.
  unsigned pieces[16];
  unsigned step = 1 + data[0] * 13;
  for (unsigned& p : pieces) p = step;
  pieces[0] = 1 + data[1];
  FcSrvParseForTest(data + 2, unsigned(size - 2), pieces, 16);
  return 0;
}
