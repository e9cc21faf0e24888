// Fuzz target: the height codec over arbitrary bytes. The first two bytes give
// the chunks per axis (1..8 each), the rest is the stream.
#include <cstddef>
#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "engine/map/terrain/trnheightcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t dims[2] = {32u * (data[0] % 8u + 1), 32u * (data[1] % 8u + 1)};
  const uint8_t* begin = data + 2;
  const uint8_t* end = data + size;
  const uint8_t* cursor = begin;
  TArray<uint8_t> out;
  if (HeightDecode(dims, &cursor, end, &out)) {
    ASSERT(cursor >= begin && cursor <= end);
    ASSERT(out.Count() == dims[0] * dims[1] * 4);
  } else {
    ASSERT(cursor == begin && out.Count() == 0);
  }
  return 0;
}
