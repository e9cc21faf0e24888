// Fuzz target: SightImport on the input, then 64 queries (segments taken from
// the input's first bytes and fixed ones, with and without a radius, with every
// flag kind) and state changes of the keys the data holds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/rtl/endian.h"
#include "engine/map/sight/sight.h"

namespace {

const float kMap[4] = {0, 0, 1024, 1024};

float Coordinate(const uint8_t* data, size_t size, size_t i) {
  if (size == 0) return float(i * 37 % 1100) - 40.0f;
  const uint8_t b = data[i % size];
  if (b == 0xFF) return NAN;
  if (b == 0xFE) return INFINITY;
  return float(b) * 4.3f - 20.0f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sight* sight = SightImport(kMap, kMap, data, unsigned(size));
  if (!sight) return 0;
  for (int q = 0; q < 64; ++q) {
    float p0[3], p1[3];
    for (int k = 0; k < 3; ++k) {
      p0[k] = Coordinate(data, size, size_t(q) * 6 + k + 8);
      p1[k] = Coordinate(data, size, size_t(q) * 6 + k + 11);
    }
    float fraction = 2.0f;
    const float radius = (q & 1) ? float(q % 40) : 0.0f;
    const bool hit = SightQuerySegment(sight, p0, p1, uint32_t(q % 16), &fraction, radius);
    if (hit && !(fraction < 1.0f)) __builtin_trap();
    if ((q & 7) == 7) {
      const uint32_t key = size >= 4 ? LoadU32(data + (q * 13) % (size - 3)) : uint32_t(q);
      SightSetState(sight, key, 1 + (q & 8) / 8);
      SightSetState(sight, uint32_t(q / 8), 2);
    }
  }
  SightDestroy(sight);
  return 0;
}
