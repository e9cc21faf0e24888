// Fuzzes the trailer of saved downloads: a stream of any bytes is refused or
// describes data that lies before its trailer, within the message limits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "net/filecli/fcinternal.h"

#define Check(ok)                                                                    \
  do {                                                                               \
    if (!(ok)) {                                                                     \
      fprintf(stderr, "fctrailer_fuzz: check failed, line %d: %s\n", __LINE__, #ok); \
      abort();                                                                       \
    }                                                                                \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  uint32_t crc = 0, out = 0, packed = 0;
  uint32_t n = FcStoreParseTrailer(data, unsigned(size), &crc, &out, &packed);
  if (n) {
    Check(size >= 13);
    Check(n <= size - 12);
    Check(n == (packed ? packed : out));
    Check(out >= 1 && out <= 66060288 && packed <= 66060288);
  }
  return 0;
}
