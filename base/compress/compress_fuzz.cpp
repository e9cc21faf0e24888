// Feeds arbitrary bytes to CmpDecompress, plain and delta, and checks that
// whatever CmpCompress makes of them expands back to the same bytes.
//
// Input: u16 extra output bytes, u16 old-data bytes (0: none; both taken
// modulo 4096), u8 flags, then
// the compressed bytes. The output size is the compressed size plus the extra
// bytes (flag 1: minus them); the old data is a fixed pattern. Flag 2 also
// compresses the bytes (against the same old data) and expands them again.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/compress/compress.h"

namespace {

void CheckRoundTrip(const uint8_t* data, size_t size, const std::vector<uint8_t>* old) {
  std::vector<uint8_t> packed(size);
  unsigned packedBytes = 0;
  CmpCompress(packed.data(), &packedBytes, data, unsigned(size), old ? old->data() : nullptr,
              old ? unsigned(old->size()) : 0, 0);
  if (packedBytes > size) __builtin_trap();
  packed.resize(packedBytes);
  std::vector<uint8_t> back(size);
  if (!CmpDecompress(back.data(), unsigned(size), packed.data(), packedBytes,
                     old ? old->data() : nullptr, old ? unsigned(old->size()) : 0))
    __builtin_trap();
  if (size && std::memcmp(back.data(), data, size) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  // Sizes stay below 4096 so that each run is short.
  const unsigned extra = data[0] | ((data[1] & 0x0F) << 8);
  const unsigned oldBytes = data[2] | ((data[3] & 0x0F) << 8);
  const unsigned flags = data[4];
  const uint8_t* compressed = data + 5;
  const unsigned compressedBytes = unsigned(size - 5);

  std::vector<uint8_t> old(oldBytes);
  for (unsigned i = 0; i < oldBytes; ++i) old[i] = uint8_t(i * 13 + (i >> 7));
  const std::vector<uint8_t>* base = oldBytes ? &old : nullptr;

  // A compressed size above the output size is rejected as corrupt data.
  const unsigned outputBytes =
      (flags & 1) ? compressedBytes - std::min(compressedBytes, extra) : compressedBytes + extra;
  std::vector<uint8_t> output(outputBytes);
  CmpDecompress(output.data(), outputBytes, compressed, compressedBytes,
                base ? base->data() : nullptr, oldBytes);

  if (flags & 2) CheckRoundTrip(compressed, compressedBytes, base);
  return 0;
}
